/*
 * Owns the root of an octree and carries points and boxes from the parent's frame into the field's
 * own before the root refines around them.
 */
#include "ISpace/Scene/CDensityField.h"

#include "ISpace/Scene/CDensityNode.h"

namespace Orvane::Engine
{
    CDensityField::CDensityField(CNameTag name, CScene* scene, const SBox3DD& rootBox, std::uint32_t maxDepth)
        : CSceneResource(name, scene, 0), m_maxDepth(maxDepth)
    {
        m_root = new CDensityNode(this, nullptr, 0, rootBox, -1);
    }

    CDensityField::~CDensityField() { _destroyTree(); }

    void CDensityField::_destroyTree()
    {
        // Cleared first, so a second call, as when a derived destructor has already made one,
        // deletes null and does nothing.
        CDensityNode* root = m_root;
        m_root = nullptr;
        delete root;
    }

    void CDensityField::nodeCreated(CDensityNode*) {}

    void CDensityField::nodeDestroyed(CDensityNode*) {}

    bool CDensityField::canSplit(CDensityNode*) { return true; }

    SMatrix44D CDensityField::getInverseFrame() const
    {
        // With an identity transform and position (10, 0, 0), the parent's point (12, 0, 0)
        // becomes (2, 0, 0).
        return (m_transform * SMatrix44D::makeTranslation(m_position)).inverse();
    }

    void CDensityField::update(const SVec3DD& point, float)
    {
        m_root->update(getInverseFrame().transformPoint(point));
    }

    void CDensityField::updateBox(const SBox3DD& box) { m_root->updateBox(box.transformed(getInverseFrame())); }
} // namespace Orvane::Engine
