#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/ShaderTextureBindings.h"

#include <unordered_map>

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
        // Records that a texture variable of count elements is read at a texture unit; "Invalid TMU ID!"
        // past the renderer's units. An occupied unit keeps its first binding (a different one is warned
        // about).
        virtual void bindTexture(std::uint32_t unit, const CString& name, std::uint32_t count);
        // The unit of the first texture binding of that exact name, InvalidTextureUnit when none.
        virtual std::uint32_t findTextureUnit(const CString& name) const { return m_textures.findUnit(name); }

        static constexpr std::uint32_t InvalidTextureUnit = 0xFFFFFFFFu;

        static constexpr std::uint32_t InvalidConstantID = 0xFFFFFFFFu;

        // The id of a constant is the hash of its exact name (case counts); InvalidConstantID when the
        // technique has none of that name.
        std::uint32_t findConstantId(const CString& name, CShaderConstant** constant = nullptr) const;
        CShaderConstant* findConstant(std::uint32_t id) const;
        // Ignores ids the technique does not hold.
        void setConstantBinding(std::uint32_t id, TShaderConstantBinding kind);
        // The back end's reflection fills the table; a name met again replaces the earlier constant.
        void addConstant(CShaderConstant* constant);
        void clearConstants() { m_constants.clear(); }

        const CArray<SShaderTextureBinding*>& getTextureBindings() const { return m_textures.getBindings(); }
        void clearTextureBindings() { m_textures.clear(); }

        CVertexShader* getVertexShader() const { return m_vertexShader.get(); }
        CPixelShader* getPixelShader() const { return m_pixelShader.get(); }
        CGeometryShader* getGeometryShader() const { return m_geometryShader.get(); }

    protected:
        CRefPtr<CVertexShader> m_vertexShader;
        CRefPtr<CPixelShader> m_pixelShader;
        CRefPtr<CGeometryShader> m_geometryShader;
        // Not owned: the constants belong to their buffers.
        std::unordered_map<std::uint32_t, CShaderConstant*> m_constants;
        CShaderTextureBindings m_textures;
    };
} // namespace Orvane::Engine
