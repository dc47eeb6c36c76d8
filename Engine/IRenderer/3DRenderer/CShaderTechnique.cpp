#include "IRenderer/3DRenderer/CShaderTechnique.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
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
        m_geometryShader = nullptr;
        m_pixelShader = nullptr;
        m_vertexShader = nullptr;
    }
} // namespace Orvane::Engine
