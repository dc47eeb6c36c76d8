#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDensityNode;

    // A scene resource covering a region with an octree refined around a point or inside a box. Derived
    // classes attach content to nodes through the hooks; the tree itself stores none.
    class CDensityField : public CSceneResource
    {
    public:
        enum TCacheMode : std::int32_t
        {
            CacheNone = 0,
            CacheTime = 1
        };

        // The root is built here, while the object is still a plain density field, so the root never
        // gets the derived class's nodeCreated.
        CDensityField(CNameTag name, CScene* scene, const SBox3DD& rootBox, std::uint32_t maxDepth);
        ~CDensityField() override;

        virtual void nodeCreated(CDensityNode* node);
        virtual void nodeDestroyed(CDensityNode* node);
        virtual bool canSplit(CDensityNode* node);
        // A point in the parent's frame; dt is for derived classes.
        virtual void update(const SVec3DD& point, float dt);
        // A box in the parent's frame.
        virtual void updateBox(const SBox3DD& box);

        // The parent-to-field mapping: the inverse of transform, then translation by the position.
        SMatrix44D getInverseFrame() const;

        CDensityNode* getRoot() const { return m_root; }

        SVec3DD m_position;
        SMatrix44D m_transform;
        std::uint32_t m_maxDepth;
        float m_splitFactor = 3.0f;
        std::int32_t m_cacheMode = CacheNone;
        float m_cacheTime = 10.0f;

    protected:
        // Destroys the whole tree; a derived class whose node data needs releasing calls it from its
        // own destructor, while its nodeDestroyed still runs.
        void _destroyTree();

    private:
        using CSceneResource::update;

        CDensityNode* m_root = nullptr;
    };
} // namespace Orvane::Engine
