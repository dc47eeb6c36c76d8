/*
 * Implements the vertex, pixel and geometry shaders with one template, where the stage number
 * selects what the held m_shader compiles, loads and binds. Code arrives either from source or a
 * location at construction, or from a compiled blob. Loading, reloading and exporting code all
 * pass through m_shader, and no resource tables are reflected here.
 */
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    template <typename Base, std::uint32_t Stage>
    CDX11GraphicsShader<Base, Stage>::CDX11GraphicsShader(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                          CNameTag name, const CString& source, TShaderModel model,
                                                          std::uint32_t compileFlags, CResourceLocation* location)
        : Base(renderer, name, source, model, compileFlags, location), m_shader(access, Stage)
    {
        // The result is not checked, so a shader whose code failed to load still gets constructed.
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
        // Checked before loading, so code of another stage never reaches m_shader. A wrong stage
        // throws, whereas a blob that fails to load is only logged.
        if (blob.m_shaderType != Stage)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader type!\n");
        }
        if (!m_shader.loadFromBlob(name, blob))
        {
            // Base depends on the template parameter, so inherited members are found only through
            // this->.
            const char* text = this->getName().getString().getBuffer();
            logPrint("Failed to load compiled %s shader '%s' from blob!\n", CDX11Shader::getStageWord(Stage),
                     text != nullptr ? text : "");
        }
    }

    template <typename Base, std::uint32_t Stage> CDX11GraphicsShader<Base, Stage>::~CDX11GraphicsShader() = default;

    template <typename Base, std::uint32_t Stage> bool CDX11GraphicsShader<Base, Stage>::loadCode()
    {
        return m_shader.loadCode(*this);
    }

    template <typename Base, std::uint32_t Stage> void CDX11GraphicsShader<Base, Stage>::reload()
    {
        // Unlike the compute shader, nothing is reflected again here, because this class holds no
        // binding tables.
        m_shader.reloadCode(*this);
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

    // The template bodies live in this source file, so other files can link only against the
    // stages instantiated here. A further stage needs its own line here and a matching extern
    // declaration in the header.
    template class CDX11GraphicsShader<CVertexShader, ShaderStage::Vertex>;
    template class CDX11GraphicsShader<CPixelShader, ShaderStage::Pixel>;
    template class CDX11GraphicsShader<CGeometryShader, ShaderStage::Geometry>;
} // namespace Orvane::Engine
