/*
 * Groups up to three draw shaders and keeps a table of their constants, keyed by name hash. The
 * table is filled through addConstant(); callers then turn a name into an id once with
 * findConstantId() and use the id afterwards. Texture bindings are passed on to m_textures
 * together with the technique's name.
 */
#include "IRenderer/3DRenderer/CShaderTechnique.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
        // Runs inside the initializer list, before any shader member is set. It hands the vertex
        // shader back unchanged, which may be null if another stage is present.
        CVertexShader* checked(CVertexShader* vertex, CPixelShader* pixel, CGeometryShader* geometry)
        {
            if (vertex == nullptr && pixel == nullptr && geometry == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Shader technique has no shaders");
            }
            return vertex;
        }
    } // namespace

    CShaderTechnique::CShaderTechnique(C3DRenderer* renderer, CNameTag name, CVertexShader* vertex,
                                       CPixelShader* pixel, CGeometryShader* geometry)
        : C3DRenderResource(renderer, name, CNameTag("ShaderTechnique")),
          m_vertexShader(checked(vertex, pixel, geometry)), m_pixelShader(pixel), m_geometryShader(geometry)
    {
    }

    CShaderTechnique::~CShaderTechnique()
    {
        // The table holds uncounted pointers, so it is emptied before the shader references are
        // let go.
        m_constants.clear();
        m_geometryShader = nullptr;
        m_pixelShader = nullptr;
        m_vertexShader = nullptr;
    }

    std::uint32_t CShaderTechnique::findConstantId(const CString& name, CShaderConstant** constant) const
    {
        // Only the hash is looked up, never the text itself.
        const std::uint32_t id = name.getHash();
        const auto found = m_constants.find(id);
        if (found == m_constants.end())
        {
            // The output is cleared on a miss, so the caller never reads a stale pointer.
            if (constant != nullptr)
            {
                *constant = nullptr;
            }
            return InvalidConstantID;
        }
        if (constant != nullptr)
        {
            *constant = found->second;
        }
        return id;
    }

    CShaderConstant* CShaderTechnique::findConstant(std::uint32_t id) const
    {
        const auto found = m_constants.find(id);
        return found != m_constants.end() ? found->second : nullptr;
    }

    void CShaderTechnique::setConstantBinding(std::uint32_t id, TShaderConstantBinding kind)
    {
        // Lets the result of a failed findConstantId() be passed straight in.
        if (id == InvalidConstantID)
        {
            return;
        }
        if (CShaderConstant* constant = findConstant(id))
        {
            constant->setBinding(kind);
        }
    }

    void CShaderTechnique::addConstant(CShaderConstant* constant)
    {
        m_constants[constant->getName().getHash()] = constant;
    }

    void CShaderTechnique::bindTexture(std::uint32_t unit, const CString& name, std::uint32_t count)
    {
        m_textures.bind(m_renderer, unit, name, count, CShaderTextureBindings::TOwner::Technique,
                        getName().getString());
    }
} // namespace Orvane::Engine
