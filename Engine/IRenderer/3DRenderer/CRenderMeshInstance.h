#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderObject.h"

namespace Orvane::Engine
{
    // One drawable use of a render mesh; everything is the mesh's.
    class CRenderMeshInstance : public CRenderObject
    {
    public:
        static constexpr const char* TypeName = "RenderMeshInstance";

        CRenderMeshInstance(CNameTag name, C3DRenderer* renderer, CRenderMesh* mesh);
        ~CRenderMeshInstance() override;

        void applyConstants() override {}
        void bindGeometry() override;
        void unbindGeometry() override;
        void render() override;
        void renderInstanced(std::uint32_t instanceCount) override;
        bool hasSegments() override { return false; }
        std::uint32_t getSegmentCount() override { return 0; }
        // Without a mesh: the empty box and the empty sphere (radius -1).
        SBox3DD getBoundingBox() override;
        SSphere3DD getBoundingSphere() override;
        // Its own instance when set, else the mesh's default.
        CCompiledMaterialInstance* getMaterialInstance() override;
        // Without an instance of its own, takes a copy of the mesh's default one (when there is one).
        virtual void makeMaterialInstanceUnique();

        CRenderMesh* getMesh() const { return m_mesh.get(); }

    private:
        CRefPtr<CRenderMesh> m_mesh;
    };
} // namespace Orvane::Engine
