#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CShader.h"

namespace Orvane::Engine
{
    // The draw shaders used together for one pass (any of them may be absent). The back end binds them
    // and fills the bindings.
    class CShaderTechnique : public C3DRenderResource
    {
    public:
        // Throws "Shader technique has no shaders" when all three are null.
        CShaderTechnique(C3DRenderer* renderer, CNameTag name, CVertexShader* vertex, CPixelShader* pixel,
                         CGeometryShader* geometry);
        ~CShaderTechnique() override;

        // Binds each present shader to its stage.
        virtual void apply() = 0;
        virtual void bindResources() = 0;
        // Reloads the shaders and renews the bindings.
        virtual void rebuild() = 0;

        CVertexShader* getVertexShader() const { return m_vertexShader.get(); }
        CPixelShader* getPixelShader() const { return m_pixelShader.get(); }
        CGeometryShader* getGeometryShader() const { return m_geometryShader.get(); }

    protected:
        CRefPtr<CVertexShader> m_vertexShader;
        CRefPtr<CPixelShader> m_pixelShader;
        CRefPtr<CGeometryShader> m_geometryShader;
    };
} // namespace Orvane::Engine
