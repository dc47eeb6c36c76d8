#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CCamera;

    // The renderable node: a render object (level 0) with optional coarser levels of detail, a
    // screen-size rejection, the passes it takes part in, the atmosphere it lies in and last frame's
    // world matrix and position for motion vectors.
    class CObject : public CBoundedNode
    {
    public:
        static constexpr std::uint32_t MaxLodLevel = 256;

        // The mesh's bounds become the local bounds; the previous-frame transform is the current one.
        CObject(CNameTag name, CScene* scene, CRenderObject* mesh);
        ~CObject() override;

        // Coverage, rejection and level against the scene's default camera; at most once per frame is
        // enough, callers check the frame first.
        virtual void updateLod();
        // Level 0 is the main mesh; throws CInvalidArgumentException above MaxLodLevel.
        virtual void setLodMesh(std::uint32_t level, CRenderObject* mesh);
        virtual void setMeshInstance(CRenderObject* mesh);
        // The mesh of min(level, lod count).
        virtual CRefPtr<CRenderObject>& getLodMesh(std::uint32_t level);
        virtual CRefPtr<CRenderObject>& getCurrentMesh();
        virtual CRefPtr<CRenderObject>& getMeshForCamera(CCamera* camera);
        // Refreshes the object's own transform when dirty, then keeps the world matrix and position.
        virtual void storePreviousTransform();
        virtual void setAtmosphere(CRefPtr<CAtmosphereObject> atmosphere);
        virtual bool isRejected();

        void _onDestroy() override;
        void describe(const CString& prefix, CString& output) override;
        void updateNode(float frameTime) override;
        // A rejected object counts as disabled, so volume queries skip it.
        bool isEnabled() const override;

        // Last frame's world matrix with its translation replaced by the offset from the other node's
        // previous position.
        void getRelativePreviousWorldMatrix(CTransformNode* other, SMatrix44F& output) const;

        CRenderObject* getMeshInstance() const { return m_meshInstance.get(); }
        std::uint32_t getLodCount() const { return m_lodCount; }
        std::uint32_t getCurrentLod() const { return m_currentLod; }
        float getScreenCoverage() const { return m_screenCoverage; }
        double getCameraDistance() const { return m_cameraDistance; }
        const SMatrix44F& getPreviousWorldMatrix() const { return m_previousWorldMatrix; }
        CAtmosphereObject* getAtmosphere() const { return m_atmosphere.get(); }
        // The distance to the scene's camera, measured again when it is from an earlier frame.
        double getFrameCameraDistance();
        // A part's bounding sphere in the world: moved by the world matrix, grown by its largest axis scale.
        SSphere3DD getPartWorldSphere(CRenderObject* part);

        float m_lodPower = 20.0f;
        std::uint32_t m_minLod = 0;
        std::uint32_t m_maxLod = 999;
        // Coverage below which the object is rejected; 0 or less disables rejection.
        float m_rejectionSize = 0.0f;
        bool m_trackAtmosphere = true;
        bool m_receiveShadows = true;
        bool m_castShadows = true;
        bool m_visible = true;
        bool m_visibleInEnvironmentMaps = true;
        // Non-zero: the sorter tests each sub-mesh against the view volume.
        std::int32_t m_cullSubMeshes = 1;
        // Blended objects draw by this first, larger first, then far to near.
        std::uint32_t m_transparentSortOrder = 0;

    private:
        bool _lodIsStale() const;
        CRefPtr<CRenderObject>& _meshOfLevel(std::uint32_t level);
        void _trackAtmosphere();

        CRefPtr<CRenderObject> m_meshInstance;
        // Entry k - 1 holds level k.
        std::vector<CRefPtr<CRenderObject>> m_lodMeshes;
        std::uint32_t m_lodCount = 0;
        SMatrix44F m_previousWorldMatrix;
        bool m_previousStored = false;
        std::uint32_t m_currentLod = 0;
        float m_screenCoverage = 1.0f;
        bool m_rejected = false;
        std::uint32_t m_lodFrame = 0xFFFFFFFFu;
        CRefPtr<CAtmosphereObject> m_atmosphere;
        double m_cameraDistance = 0.0;
    };
} // namespace Orvane::Engine
