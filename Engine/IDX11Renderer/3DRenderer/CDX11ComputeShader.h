#pragma once

#include "IDX11Renderer/3DRenderer/CDX11Shader.h"
#include "IRenderer/3DRenderer/CComputeShader.h"

namespace Orvane::Engine
{
    // The compute shader of the Direct3D 11 renderer: its holder compiles or loads the code, and the shader's
    // own tables (constant buffers, textures, UAVs by register) are reflected from it and bound at dispatch.
    class CDX11ComputeShader : public CComputeShader
    {
    public:
        // From source text or a location; a failure to compile is logged and leaves the shader without code
        // (dispatching it then runs nothing).
        CDX11ComputeShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name, const CString& source,
                           TShaderModel model, std::uint32_t compileFlags, CResourceLocation* location);
        // From compiled code; a blob that does not load is logged and leaves the shader without code.
        CDX11ComputeShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                           CResourceLocation* location, const SShaderBlob& blob);
        ~CDX11ComputeShader() override;

        bool loadCode();
        // Keeps the last good code on failure; the tables are reflected again after a successful load.
        void reload() override;
        std::uint8_t* getCode(std::uint32_t& size) override;
        void releaseCode(std::uint8_t* code) override;
        // Binds the shader's resources, then runs x * y * z groups.
        virtual void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);

        CDX11Shader& getDeviceShader() { return m_shader; }
        const SShaderBindings& getBindings() const { return m_bindings; }

    private:
        void _reflect();

        CDX11Shader m_shader;
        SShaderBindings m_bindings;
    };
} // namespace Orvane::Engine
