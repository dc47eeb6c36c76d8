#pragma once

#include "IDX11Renderer/3DRenderer/CDX11Shader.h"
#include "IRenderer/3DRenderer/CShader.h"

namespace Orvane::Engine
{
    // The vertex, pixel and geometry shaders of the Direct3D 11 renderer: the renderer's stage class with
    // one holder that compiles, loads and binds. A technique reflects and binds their resources.
    template <typename Base, std::uint32_t Stage> class CDX11GraphicsShader : public Base
    {
    public:
        // From source text or a location; compiles at once (a failure is logged and leaves no code).
        CDX11GraphicsShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name, const CString& source,
                            TShaderModel model, std::uint32_t compileFlags, CResourceLocation* location);
        // From compiled code; throws "Invalid shader type!\n" for a blob of another stage. A blob that does
        // not load is logged and leaves the shader without code.
        CDX11GraphicsShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                            CResourceLocation* location, const SShaderBlob& blob);
        ~CDX11GraphicsShader() override;

        // Compiled code from the location, or the source compiled; false (and the numbered source logged when
        // the compiler refused it) on failure, keeping the previous code.
        bool loadCode();
        void reload() override;
        std::uint8_t* getCode(std::uint32_t& size) override;
        void releaseCode(std::uint8_t* code) override;

        CDX11Shader& getDeviceShader() { return m_shader; }
        const CDX11Shader& getDeviceShader() const { return m_shader; }

    private:
        CDX11Shader m_shader;
    };

    class CDX11VertexShader : public CDX11GraphicsShader<CVertexShader, ShaderStage::Vertex>
    {
    public:
        using CDX11GraphicsShader::CDX11GraphicsShader;
    };

    class CDX11PixelShader : public CDX11GraphicsShader<CPixelShader, ShaderStage::Pixel>
    {
    public:
        using CDX11GraphicsShader::CDX11GraphicsShader;
    };

    class CDX11GeometryShader : public CDX11GraphicsShader<CGeometryShader, ShaderStage::Geometry>
    {
    public:
        using CDX11GraphicsShader::CDX11GraphicsShader;
    };

    extern template class CDX11GraphicsShader<CVertexShader, ShaderStage::Vertex>;
    extern template class CDX11GraphicsShader<CPixelShader, ShaderStage::Pixel>;
    extern template class CDX11GraphicsShader<CGeometryShader, ShaderStage::Geometry>;
} // namespace Orvane::Engine
