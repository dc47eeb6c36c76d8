#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CRenderObject.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStaticMesh;

    // One drawable occurrence of a static mesh: one render-mesh instance per segment, bounds shared with
    // the mesh. Without a material instance of its own it is drawn segment by segment, each segment
    // with its default material instance.
    class CStaticMeshInstance : public CRenderObject
    {
    public:
        explicit CStaticMeshInstance(CStaticMesh* mesh);
        ~CStaticMeshInstance() override;
        CStaticMeshInstance(const CStaticMeshInstance&) = delete;
        CStaticMeshInstance& operator=(const CStaticMeshInstance&) = delete;

        void applyConstants() override {}
        void bindGeometry() override;
        void unbindGeometry() override;
        void render() override;
        void renderInstanced(std::uint32_t instanceCount) override;
        // True while the instance has no material instance of its own.
        bool hasSegments() override;
        std::uint32_t getSegmentCount() override;
        // Throws "Invalid mesh segment index!\n" past the last segment.
        CRenderMeshInstance* getSegment(std::uint32_t index) override;
        SBox3DD getBoundingBox() override;
        SSphere3DD getBoundingSphere() override;
        // The mesh's own bounds, shared by every instance.
        const SBox3DD& getSharedBoundingBox() const;
        const SSphere3DD& getSharedBoundingSphere() const;

        CRefPtr<CStaticMesh> getStaticMesh() const;
        // Gives every segment a copy of its default material instance (segments that have one of their own
        // keep it), so that parameters set on this instance reach no other.
        void makeMaterialsUnique();

    private:
        CRefPtr<CStaticMesh> m_staticMesh;
        CArray<CRefPtr<CRenderMeshInstance>> m_segmentInstances;
    };
} // namespace Orvane::Engine
