#pragma once

#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"

#include <unordered_map>

namespace Orvane::Engine
{
    // The draw shaders of one pass with binding tables that their stages share: a constant buffer or texture
    // two stages declare alike is one binding with both stage bits. Constants are found by name through the
    // technique's constant table.
    class CDX11ShaderTechnique : public CShaderTechnique
    {
    public:
        // Throws "Shader technique has no shaders" when all three are null.
        CDX11ShaderTechnique(C3DRenderer* renderer, CNameTag name, CDX11VertexShader* vertex, CDX11PixelShader* pixel,
                             CDX11GeometryShader* geometry);
        ~CDX11ShaderTechnique() override;

        // Sets the present shaders on their stages (absent ones leave their stage as it is).
        void apply() override;
        // Binds each present stage's constant buffers, views and samplers (vertex, geometry, pixel).
        void bindResources() override;
        // Clears the present shaders' stages: no shader and none of their slots.
        void unbindShaders();
        // Reloads the shaders (failures keep their last good code) and rebuilds every table.
        void rebuild() override;

        // Stage 1 vertex, 2 pixel, 4 geometry.
        const SShaderBindings& getBindings(std::uint32_t stage) const;
        const CArray<CShaderConstantBuffer*>& getConstantBuffers() const { return m_bufferList; }
        const std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*>& getConstantBufferBindings() const
        {
            return m_bufferMap;
        }

    private:
        void _freeTables();
        void _resetTables();
        void _reflect();
        void _fillConstantTable();
        CDX11Shader* _deviceShader(std::uint32_t index) const;

        std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*> m_bufferMap;
        CArray<CShaderConstantBuffer*> m_bufferList;
        // Vertex, pixel, geometry.
        SShaderBindings m_stageBindings[3];
    };
} // namespace Orvane::Engine
