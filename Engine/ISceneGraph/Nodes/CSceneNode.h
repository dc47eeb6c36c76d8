#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CVolume;
    class CTransformNode;
    class CHashSpace;
    class CRenderPipe;

    // A node of the scene tree: one parent, children in a slot pool (freed slots reused, last freed
    // first), the enabled flag and the nearest spatial index above it.
    class CSceneNode : public CSceneResource
    {
    public:
        static constexpr std::uint32_t NoIndex = 0xFFFFFFFFu;

        using QueryCallback = void (*)(CSceneNode* node, const CVolume* volume, void* userData);

        CSceneNode(CNameTag name, CScene* scene, std::uint32_t creationFlags);
        CSceneNode(const CSceneNode& source);
        CSceneNode& operator=(const CSceneNode&) = delete;
        ~CSceneNode() override;

        void _onDestroy() override;

        virtual void addChild(CSceneNode* child);
        virtual void removeChild(CSceneNode* child);
        virtual void _setParent(CSceneNode* parent, std::uint32_t index);
        virtual void _setOctree(CHashSpace* hashSpace);
        virtual void describe(const CString& prefix, CString& output);
        virtual void dump(CString& output, int depth);
        virtual void updateNode(float frameTime);
        virtual void setEnabled(bool enabled);
        virtual void setEnabledRecursive(bool enabled);
        virtual bool isEnabled() const { return m_enabled; }
        virtual void queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                 bool passThrough, QueryCallback callback, void* userData, std::uint32_t forceFlags,
                                 std::uint32_t excludedID);
        virtual void collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask,
                                     bool passThrough, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                     std::uint32_t excludedID);

        std::uint32_t getNodes(CArray<CSceneNode*>& output, bool includeSelf);
        std::uint32_t getNodesByType(std::uint32_t typeMask, CArray<CSceneNode*>& output, bool includeSelf);
        CRefPtr<CTransformNode> getChildTransformNode(std::uint32_t index);
        // Objects are built by a later module; the child comes back as a node whose mask has the object bit.
        CRefPtr<CSceneNode> getChildObject(std::uint32_t index);
        CRefPtr<CSceneNode> findNode(const CString& name, bool partial, bool recursive, bool includeSelf);
        std::uint32_t findNodes(CArray<CSceneNode*>& output, const CString& name, bool partial, bool recursive,
                                bool includeSelf);
        bool hasDescendant(const CSceneNode* node) const;

        CSceneNode* getParent() const { return m_parent; }
        std::uint32_t getIndexInParent() const { return m_indexInParent; }
        CHashSpace* getHashSpace() const { return m_hashSpace; }
        std::uint32_t getChildSlotCount() const { return static_cast<std::uint32_t>(m_children.getSize()); }
        // The child in a slot, null for a freed slot.
        CSceneNode* getChild(std::uint32_t index) const { return m_children[index]; }
        // The one render pipe whose lists may hold the node; null (the default) for every pipe.
        CRenderPipe* getPipeRestriction() const { return m_pipeRestriction.get(); }
        void setPipeRestriction(CRenderPipe* pipe);

        std::uint32_t m_groupMask = 1;

    protected:
        bool _matchesName(const CString& name, bool partial) const;

        CSceneNode* m_parent = nullptr;
        std::uint32_t m_indexInParent = NoIndex;
        CPool<CSceneNode*> m_children;
        bool m_enabled = true;
        CHashSpace* m_hashSpace = nullptr;
        CRefPtr<CRenderPipe> m_pipeRestriction;
    };
} // namespace Orvane::Engine
