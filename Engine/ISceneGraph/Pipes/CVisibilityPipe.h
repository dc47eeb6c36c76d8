#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CPipeManager;
    class CSceneNode;

    // Decides once per offscreen pass what its camera sees: queries its source (an octree or one node's
    // subtree; the scene's tree, and so its octree, when none) and rebuilds its render lists before its
    // children run, so the lighting pipes below and after it draw from this frame's lists.
    class CVisibilityPipe : public CRenderPipe
    {
    public:
        // Half a diagonal's side of the box in which light occluders are gathered around the camera.
        static constexpr double OccluderReach = 10000000.0;
        static constexpr std::int32_t ObjectQueryMask = 0x200008;

        CVisibilityPipe(CScene* scene, const CNameTag& name, CSceneNode* source);
        ~CVisibilityPipe() override;

        // A disabled pipe runs its children with the lists of its last pass.
        void prepare(CCamera* camera) override;
        virtual void buildRenderLists();
        virtual void setSource(CSceneNode* source);

        CSceneNode* getSource() const { return m_source.get(); }
        CCamera* getCamera() const { return m_camera.get(); }
        CRenderLists& getRenderLists() { return m_renderLists; }
        // The pipe manager this pipe is registered with, or null.
        CPipeManager* getPipeManager() const;

        std::int32_t m_queryRelation = 6;
        std::uint8_t m_queryFlag = 1;

    protected:
        // The source to query: the given one or the scene's root.
        CSceneNode* _querySource() const;
        // Whether a found node takes part here: its restriction allows this pipe and it is enabled.
        bool _acceptsNode(CSceneNode* node) const;

        CRefPtr<CCamera> m_camera;
        CRefPtr<CSceneNode> m_source;
        CRenderLists m_renderLists;
        // Scratch of the queries, kept from frame to frame.
        CArray<CSceneNode*> m_found;
    };

    // The visibility of an image-based-lighting capture: only objects drawn into environment maps and at
    // least MinimumDistance from the camera, no image lights, no light occluders.
    class CIBLGenVisibilityPipe : public CVisibilityPipe
    {
    public:
        static constexpr double MinimumDistance = 100.0;

        CIBLGenVisibilityPipe(CScene* scene, const CNameTag& name, CSceneNode* source)
            : CVisibilityPipe(scene, name, source)
        {
        }

        void buildRenderLists() override;
    };
} // namespace Orvane::Engine
