#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/SNamedValue.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/ShaderTextureBindings.h"
#include "IRenderer/3DRenderer/ShaderTypes.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/CBlob.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class C3DRenderer;

    // What one stage binds: the owner's tables (shared by the stages of a technique) and the stage's own
    // slot counts, which reflection sets.
    struct SShaderBindings
    {
        // Buffer-name hash to binding; the bindings belong to the owner.
        std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*>* m_constantBuffers = nullptr;
        // Indexed by shader-resource register; empty entries are null.
        CArray<SShaderTextureBinding*>* m_textures = nullptr;
        // Indexed by UAV register; null for the graphics stages.
        CArray<SShaderUAVBinding*>* m_uavs = nullptr;
        std::uint32_t m_constantBufferSlots = 0;
        std::uint32_t m_samplerSlots = 0;
        std::uint32_t m_uavSlots = 0;
        std::uint32_t m_resourceSlots = 0;

        // Points at the tables with every count 0.
        void reset(std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*>* constantBuffers,
                   CArray<SShaderTextureBinding*>* textures, CArray<SShaderUAVBinding*>* uavs)
        {
            m_constantBuffers = constantBuffers;
            m_textures = textures;
            m_uavs = uavs;
            m_constantBufferSlots = m_samplerSlots = m_uavSlots = m_resourceSlots = 0;
        }
    };

    // The compiled code of one stage and its device shader object: compiles source, loads and exports the
    // compressed "sha#" payload, sets the shader on its stage and binds the stage's resources from
    // reflected tables. Failures keep the previous code and object.
    class CDX11Shader
    {
    public:
        // stage: 1 vertex, 2 pixel, 4 geometry, 8 compute (16 hull and 32 domain compile without an object).
        CDX11Shader(IDX11RendererAccess* access, std::uint32_t stage);
        ~CDX11Shader();
        CDX11Shader(const CDX11Shader&) = delete;
        CDX11Shader& operator=(const CDX11Shader&) = delete;

        // The defines go before SHADER_MODEL; includes are looked up beside a file location first.
        bool compile(CNameTag name, CResourceLocation* location, const CString& source, TShaderModel model,
                     std::uint32_t compileFlags, const CArray<SNamedValue*>& defines);
        bool loadFromBlob(CNameTag name, const SShaderBlob& blob);

        // The shader's code: compiled code from its location, or its source compiled with its stage's defines
        // (the numbered source is logged when the compiler refuses it). False keeps the previous code.
        bool loadCode(CShader& shader);
        // The same for a reload, which says so when the location cannot be read; true when new code is in place.
        bool reloadCode(CShader& shader);
        // The gzip payload (bytecode length, then bytecode; stripped with flag bit 1), freed with
        // releaseCompressedCode; null with size 0 without code.
        std::uint8_t* getCompressedCode(std::uint32_t& size, std::uint32_t compileFlags) const;
        static void releaseCompressedCode(std::uint8_t* code) { delete[] code; }

        void reflect(C3DRenderer* renderer, SShaderBindings& bindings, CNameTag name) const;
        void bind() const;
        void bindResources(C3DRenderer* renderer, const SShaderBindings& bindings) const;
        void unbindResources(const SShaderBindings& bindings) const;

        // One layout per key, made from this code's input signature; null when the device refuses the elements
        // (nothing is cached then). No reference for the caller.
        D3D11::CInputLayout* createInputLayout(std::uint32_t key, const D3D11::SInputElementDesc* elements,
                                               std::uint32_t count);

        std::uint32_t getStage() const { return m_stage; }
        D3D11::CShader* getShader() const { return m_shader.get(); }
        D3DCompiler::CBlob* getCode() const { return m_code; }
        IDX11RendererAccess* getAccess() const { return m_access; }
        std::uint32_t getInputLayoutCount() const { return static_cast<std::uint32_t>(m_inputLayouts.size()); }

        // "VSMain" ... "DSMain"; "vertex" ... "domain".
        static const char* getEntryPoint(std::uint32_t stage);
        static const char* getStageWord(std::uint32_t stage);

    private:
        bool _compileSource(CShader& shader);
        void _bindUnorderedAccessViews(const SShaderBindings& bindings) const;
        D3D11::TShaderStage _deviceStage() const;
        // Creates the stage's object from the code; answers the device result (Ok for hull and domain code).
        Platform::TResult _createObject(D3DCompiler::CBlob* code, D3D11::CShader** shader) const;
        // Logs why the device refused the code, when it says.
        void _logCreationReason() const;
        void _replace(D3DCompiler::CBlob* code, D3D11::CShader* shader, const char* debugName);

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CShader> m_shader;
        D3DCompiler::CBlob* m_code = nullptr;
        std::unordered_map<std::uint32_t, D3D11::CInputLayout*> m_inputLayouts;
        std::uint32_t m_stage;
    };
} // namespace Orvane::Engine
