#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderObject.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CRasterStateBlock;
    class CShaderTechnique;
    class CTerrainNode;

    // One patch of terrain: a range of n x n vertices in its block's shared vertex buffer, drawn with one of
    // its pool's shared index buffers at its own base vertex.
    class CTerrainPatch : public CRenderObject
    {
    public:
        static constexpr const char* TypeName = "TerrainPatch";

        CTerrainPatch(C3DRenderer* renderer, CVertexBuffer* vertexBuffer, std::uint32_t firstVertex,
                      std::uint32_t size);
        ~CTerrainPatch() override;

        // The per-patch constants of the terrain vertex stage on the technique in use (shader model 5).
        void applyConstants() override;
        // The same on the technique of the material instance's target for the subsystem.
        virtual void bindConstants(int shaderModel, std::uint32_t subsystem);
        void bindGeometry() override;
        void unbindGeometry() override;
        // Without an index buffer: a warning and nothing drawn.
        void render() override;
        void renderInstanced(std::uint32_t instanceCount) override;
        SBox3DD getBoundingBox() override { return m_box; }
        SSphere3DD getBoundingSphere() override { return m_sphere; }

        // Writes size x size vertices at the patch's first vertex.
        virtual void updateVertices(const void* vertices);

        // The node holding the patch; empty while the patch is free.
        void setOwner(CTerrainNode* owner) { m_owner = owner; }
        CTerrainNode* getOwner() const { return m_owner.get(); }
        void setIndexBuffer(CIndexBuffer* buffer) { m_indexBuffer = buffer; }
        CIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
        CVertexBuffer* getVertexBuffer() const { return m_vertexBuffer.get(); }
        std::uint32_t getFirstVertex() const { return m_firstVertex; }
        std::uint32_t getSize() const { return m_size; }
        void setBounds(const SBox3DD& box, const SSphere3DD& sphere)
        {
            m_box = box;
            m_sphere = sphere;
        }
        // Whether the sides or the near plane of the view cut the patch: such a patch is drawn with its faces
        // culled only where they are rasterised. A rasteriser clipping a draw (llvmpipe without a guard band
        // clips every draw that reaches past the view) culls its triangles by their orientation in floats,
        // while it covers pixels by the snapped one; a sliver of the morph whose two orientations differ was
        // dropped although its neighbours leave its pixels to it, a one-pixel hole.
        void setCutByView(bool cut) { m_cutByView = cut; }
        bool isCutByView() const { return m_cutByView; }

    private:
        void _bindConstants(int shaderModel, CShaderTechnique* technique);
        // The raster state the material set for the technique in use, when it culls back faces.
        CRasterStateBlock* _backCullingState() const;

        CRefPtr<CVertexBuffer> m_vertexBuffer;
        CRefPtr<CIndexBuffer> m_indexBuffer;
        CWeakPtr<CTerrainNode> m_owner;
        std::uint32_t m_firstVertex;
        std::uint32_t m_size;
        SBox3DD m_box;
        SSphere3DD m_sphere;
        bool m_cutByView = false;
        // The last back-culling state met and the same state culling nothing.
        CRefPtr<CRasterStateBlock> m_culledState;
        CRefPtr<CRasterStateBlock> m_twoSidedState;
    };
} // namespace Orvane::Engine
