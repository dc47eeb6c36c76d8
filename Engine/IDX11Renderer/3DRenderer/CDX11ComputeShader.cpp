/*
 * Runs a compute shader on Direct3D 11 by handing code loading and binding to m_shader and keeping
 * the resource tables the dispatch needs. Both constructors get code first and reflect it
 * afterwards, since the tables are read out of the code. A reload follows the same order, and
 * dispatch binds from those tables.
 */
#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"

#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    namespace DX11ComputeShaderDetail
    {
        // A name without a buffer becomes an empty string, so the %s in the log call gets a valid
        // pointer.
        const char* nameText(const CNamed& shader)
        {
            const char* text = shader.getName().getString().getBuffer();
            return text != nullptr ? text : "";
        }
    } // namespace DX11ComputeShaderDetail

    CDX11ComputeShader::CDX11ComputeShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                           const CString& source, TShaderModel model, std::uint32_t compileFlags,
                                           CResourceLocation* location)
        : CComputeShader(renderer, name, source, model, compileFlags, location), m_shader(access, ShaderStage::Compute)
    {
        loadCode();
        _reflect();
    }

    CDX11ComputeShader::CDX11ComputeShader(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                           CResourceLocation* location, const SShaderBlob& blob)
        : CComputeShader(renderer, name, CString(), static_cast<TShaderModel>(blob.m_shaderModel),
                         blob.m_compileFlags, location),
          m_shader(access, ShaderStage::Compute)
    {
        if (!m_shader.loadFromBlob(name, blob))
        {
            logPrint("Failed to load compiled compute shader '%s' from blob!\n",
                     DX11ComputeShaderDetail::nameText(*this));
            // Leaves before reflection, so the binding tables stay as the base class built them.
            return;
        }
        _reflect();
    }

    CDX11ComputeShader::~CDX11ComputeShader() = default;

    void CDX11ComputeShader::_reflect()
    {
        // The tables belong to the base class; m_bindings only points at them, so it has to be set
        // before reflect fills them through it.
        m_bindings.reset(&m_bufferMap, &m_textures.getBindings(), &m_uavs);
        m_shader.reflect(m_renderer, m_bindings, getName());
        m_bufferList.clear();
        m_bufferList.reserve(m_bufferMap.size());
        // The list repeats the map's values in map order and is rebuilt whole, so entries from an
        // earlier reflection do not linger.
        for (const auto& entry : m_bufferMap)
        {
            m_bufferList.add(entry.second);
        }
    }

    bool CDX11ComputeShader::loadCode()
    {
        return m_shader.loadCode(*this);
    }

    void CDX11ComputeShader::reload()
    {
        if (!m_shader.reloadCode(*this))
        {
            // The old code is still in use here, so its tables must stay untouched.
            return;
        }
        // Old entries go first, otherwise registers the new code no longer uses would remain in
        // the tables.
        clearBindings();
        _reflect();
    }

    std::uint8_t* CDX11ComputeShader::getCode(std::uint32_t& size)
    {
        return m_shader.getCompressedCode(size, m_compileFlags);
    }

    void CDX11ComputeShader::releaseCode(std::uint8_t* code)
    {
        CDX11Shader::releaseCompressedCode(code);
    }

    void CDX11ComputeShader::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        // Dispatch runs with whatever is bound on the context, so binding must come first.
        m_shader.bindResources(m_renderer, m_bindings);
        m_shader.getAccess()->getD3DContext()->dispatch(x, y, z);
    }
} // namespace Orvane::Engine
