#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    namespace DX11GraphicsShadersDetail
    {
        const char* codeHeading(std::uint32_t stage)
        {
            switch (stage)
            {
            case ShaderStage::Vertex:
                return "\nVertex Shader Code:\n";
            case ShaderStage::Pixel:
                return "\nPixel Shader Code:\n";
            default:
                return "\nGeometry Shader Code:\n";
            }
        }

        const char* nameText(const CNamed& shader)
        {
            const char* text = shader.getName().getString().getBuffer();
            return text != nullptr ? text : "";
        }

        void freeDefines(CArray<SNamedValue*>& defines)
        {
            for (std::uint64_t i = 0; i < defines.getSize(); ++i)
            {
                delete defines[i];
            }
            defines.clear();
        }
    } // namespace DX11GraphicsShadersDetail

    template <typename Base, std::uint32_t Stage>
    CDX11GraphicsShader<Base, Stage>::CDX11GraphicsShader(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                          CNameTag name, const CString& source, TShaderModel model,
                                                          std::uint32_t compileFlags, CResourceLocation* location)
        : Base(renderer, name, source, model, compileFlags, location), m_shader(access, Stage)
    {
        loadCode();
    }

    template <typename Base, std::uint32_t Stage>
    CDX11GraphicsShader<Base, Stage>::CDX11GraphicsShader(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                          CNameTag name, CResourceLocation* location,
                                                          const SShaderBlob& blob)
        : Base(renderer, name, CString(), static_cast<TShaderModel>(blob.m_shaderModel), blob.m_compileFlags,
               location),
          m_shader(access, Stage)
    {
        if (blob.m_shaderType != Stage)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader type!\n");
        }
        if (!m_shader.loadFromBlob(name, blob))
        {
            logPrint("Failed to load compiled %s shader '%s' from blob!\n", CDX11Shader::getStageWord(Stage),
                     DX11GraphicsShadersDetail::nameText(*this));
        }
    }

    template <typename Base, std::uint32_t Stage> CDX11GraphicsShader<Base, Stage>::~CDX11GraphicsShader() = default;

    template <typename Base, std::uint32_t Stage> bool CDX11GraphicsShader<Base, Stage>::loadCode()
    {
        SShaderBlob* blob = nullptr;
        if (!this->load(blob))
        {
            logPrint("Failed to compile shader '%s' - could not load code!\n",
                     DX11GraphicsShadersDetail::nameText(*this));
            return false;
        }
        if (blob != nullptr)
        {
            const bool loaded = m_shader.loadFromBlob(this->getName(), *blob);
            freeShaderBlob(blob);
            return loaded;
        }
        return _compileSource();
    }

    template <typename Base, std::uint32_t Stage> void CDX11GraphicsShader<Base, Stage>::reload()
    {
        SShaderBlob* blob = nullptr;
        if (!this->load(blob))
        {
            logPrint("Failed to reload %s shader '%s' - could not load code!\n", CDX11Shader::getStageWord(Stage),
                     DX11GraphicsShadersDetail::nameText(*this));
            return;
        }
        if (blob != nullptr)
        {
            m_shader.loadFromBlob(this->getName(), *blob);
            freeShaderBlob(blob);
            return;
        }
        _compileSource();
    }

    template <typename Base, std::uint32_t Stage> bool CDX11GraphicsShader<Base, Stage>::_compileSource()
    {
        CArray<SNamedValue*> defines;
        this->addDefines(defines);
        bool compiled = false;
        try
        {
            compiled = m_shader.compile(this->getName(), this->m_location.get(), this->m_source, this->m_shaderModel,
                                        this->m_compileFlags, defines);
        }
        catch (...)
        {
            DX11GraphicsShadersDetail::freeDefines(defines);
            throw;
        }
        DX11GraphicsShadersDetail::freeDefines(defines);
        if (!compiled)
        {
            logPrint("%s", DX11GraphicsShadersDetail::codeHeading(Stage));
            this->printSource();
        }
        return compiled;
    }

    template <typename Base, std::uint32_t Stage>
    std::uint8_t* CDX11GraphicsShader<Base, Stage>::getCode(std::uint32_t& size)
    {
        return m_shader.getCompressedCode(size, this->m_compileFlags);
    }

    template <typename Base, std::uint32_t Stage>
    void CDX11GraphicsShader<Base, Stage>::releaseCode(std::uint8_t* code)
    {
        CDX11Shader::releaseCompressedCode(code);
    }

    template class CDX11GraphicsShader<CVertexShader, ShaderStage::Vertex>;
    template class CDX11GraphicsShader<CPixelShader, ShaderStage::Pixel>;
    template class CDX11GraphicsShader<CGeometryShader, ShaderStage::Geometry>;
} // namespace Orvane::Engine
