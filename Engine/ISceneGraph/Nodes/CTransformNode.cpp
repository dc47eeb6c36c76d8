/*
 * Keeps a node's scale, rotation and position and derives its local, world and inverse world
 * matrices from them on demand. Setters store a change only when it exceeds the scene's epsilon,
 * then invalidateTransformData marks the node and the transform nodes below it dirty. Nothing is
 * computed until a getter, lookAt, updateNode or a relative matrix finds the flag set and calls
 * updateTransform, which brings dirty transform parents up to date first. The inverse has a flag
 * of its own, because it is costlier and not every reader needs it.
 */
#include "ISceneGraph/Nodes/CTransformNode.h"

#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CHashSpace.h"

namespace Orvane::Engine
{
    namespace
    {
        // q and -q stand for the same rotation, so the one with w not negative is taken before
        // comparing. Against the identity (0, 0, 0, 1), the quaternion (0, 0, 0, -1) would
        // otherwise differ by a squared 4 instead of 0.
        SQuaternionF signNormalised(const SQuaternionF& q)
        {
            return q.w >= 0.0f ? q : SQuaternionF(-q.x, -q.y, -q.z, -q.w);
        }

        float squaredDifference(const SQuaternionF& a, const SQuaternionF& b)
        {
            const float dx = a.x - b.x;
            const float dy = a.y - b.y;
            const float dz = a.z - b.z;
            const float dw = a.w - b.w;
            return dx * dx + dy * dy + dz * dz + dw * dw;
        }
    } // namespace

    CTransformNode::CTransformNode(CNameTag name, CScene* scene, std::uint32_t creationFlags)
        : CSceneNode(name, scene, creationFlags)
    {
        _addTypeBit(TransformNodeBit);
    }

    // The transform parent and both dirty flags are not copied: the copy starts without a parent
    // and dirty, so its first read recomputes the world data taken over here.
    CTransformNode::CTransformNode(const CTransformNode& source)
        : CSceneNode(source), m_previousWorldPosition(source.m_previousWorldPosition), m_position(source.m_position),
          m_rotation(source.m_rotation), m_scale(source.m_scale), m_localMatrix(source.m_localMatrix),
          m_worldPosition(source.m_worldPosition), m_worldOrientation(source.m_worldOrientation),
          m_worldMatrix(source.m_worldMatrix), m_inverseWorldMatrix(source.m_inverseWorldMatrix)
    {
        _addTypeBit(TransformNodeBit);
    }

    std::uint32_t CTransformNode::getInvalidateNotificationCode()
    {
        // Hashed only: the text is not entered into the name table.
        static const std::uint32_t code = CNameTag::computeHash(CString("CTransformNode::invalidateTransformData"));
        return code;
    }

    void CTransformNode::updateTransform()
    {
        // The cached inverse belongs to the old world matrix; it is only flagged here and rebuilt
        // when asked for.
        m_transformDirty = false;
        m_inverseDirty = true;
        const SMatrix44D rotation(m_rotation.toMatrix());
        // Vectors are rows, so the left factor acts first: scale along the node's own axes, then
        // rotation. Translation sits in row 3.
        m_localMatrix = SMatrix44D::makeScale(m_scale) * rotation;
        m_localMatrix.setRow(3, m_position);
        m_localMatrix(3, 3) = 1.0;
        if (m_transformParent != nullptr)
        {
            // A clean node must have a clean transform parent, so the update climbs as far as the
            // dirty ancestors go before the product below reads the parent's matrix.
            if (m_transformParent->m_transformDirty)
            {
                m_transformParent->updateTransform();
            }
            // Local first, then parent. Without rotation, x = 1 in a node with scale 2 at x = 10
            // becomes 12, and a parent of scale 1 at x = 5 makes it 17.
            m_worldMatrix = m_localMatrix * m_transformParent->m_worldMatrix;
            m_worldPosition = m_worldMatrix.getRow(3);
            // The parent stands on the left here, unlike in the matrix product above. Scale does
            // not enter.
            m_worldOrientation = m_transformParent->m_worldOrientation * m_rotation;
        }
        else
        {
            m_worldMatrix = m_localMatrix;
            m_worldPosition = m_position;
            m_worldOrientation = m_rotation;
        }
    }

    void CTransformNode::lookAt(const SVec3DD& target, const SVec3DF& up)
    {
        // The eye is the cached world position, which is out of date while the node is dirty.
        if (m_transformDirty)
        {
            updateTransform();
        }
        const SVec3DF eye(static_cast<float>(m_worldPosition.x), static_cast<float>(m_worldPosition.y),
                          static_cast<float>(m_worldPosition.z));
        const SVec3DF to(static_cast<float>(target.x), static_cast<float>(target.y), static_cast<float>(target.z));
        setRotationMatrix(SMatrix44F::lookAtRotation(eye, to, up));
    }

    void CTransformNode::setPosition(const SVec3DD& position)
    {
        // The epsilon is compared with a squared distance: 0.0001 would let through moves longer
        // than 0.01. A refused move leaves m_position alone, so a slow creep is measured from the
        // last accepted position and gets through once it adds up. The setters need a scene.
        if (position.squaredDistance(m_position) > m_scene->m_positionEpsilon)
        {
            m_position = position;
            invalidateTransformData();
        }
    }

    void CTransformNode::setScale(const SVec3DD& scale)
    {
        if (scale.squaredDistance(m_scale) > m_scene->m_scaleEpsilon)
        {
            m_scale = scale;
            invalidateTransformData();
        }
    }

    void CTransformNode::setOrientation(const SQuaternionF& orientation)
    {
        if (squaredDifference(signNormalised(orientation), m_rotation) > m_scene->m_rotationEpsilon)
        {
            m_rotation = orientation;
            m_rotation.normalize();
            invalidateTransformData();
        }
    }

    void CTransformNode::setRotationMatrix(const SMatrix44F& rotation)
    {
        const SQuaternionF q = signNormalised(SQuaternionF(rotation));
        // For unit quaternions a small turn by t radians gives about t * t / 4, so 0.02 radians
        // comes to about 0.0001.
        if (squaredDifference(q, m_rotation) > m_scene->m_rotationEpsilon)
        {
            m_rotation = q;
            m_rotation.normalize();
            invalidateTransformData();
        }
    }

    void CTransformNode::getRelativeWorldMatrix(CTransformNode* origin, SMatrix44D& output)
    {
        if (origin->m_transformDirty)
        {
            origin->updateTransform();
        }
        if (m_transformDirty)
        {
            updateTransform();
        }
        // Rotation and scale stay those of the world; only the translation is made relative, and
        // the origin's own rotation is not undone.
        output = m_worldMatrix;
        output.m[12] = m_worldPosition.x - origin->m_worldPosition.x;
        output.m[13] = m_worldPosition.y - origin->m_worldPosition.y;
        output.m[14] = m_worldPosition.z - origin->m_worldPosition.z;
    }

    void CTransformNode::getRelativeWorldMatrixF(CTransformNode* origin, SMatrix44F& output)
    {
        if (origin->m_transformDirty)
        {
            origin->updateTransform();
        }
        if (m_transformDirty)
        {
            updateTransform();
        }
        // The translation narrowed here is overwritten below by differences taken in double. At x
        // = 100000000.25 with the origin at 100000000 the result is 0.25, where subtracting floats
        // would give 0.
        output = SMatrix44F(m_worldMatrix);
        output.m[12] = static_cast<float>(m_worldPosition.x - origin->m_worldPosition.x);
        output.m[13] = static_cast<float>(m_worldPosition.y - origin->m_worldPosition.y);
        output.m[14] = static_cast<float>(m_worldPosition.z - origin->m_worldPosition.z);
    }

    SMatrix44F CTransformNode::makeRelativeWorldMatrixF(CTransformNode* origin)
    {
        SMatrix44F output;
        getRelativeWorldMatrixF(origin, output);
        return output;
    }

    void CTransformNode::invalidateTransformData()
    {
        // An already dirty node has dirty descendants, so the walk below it can be skipped.
        if (!m_transformDirty && m_scene != nullptr)
        {
            // The invalidator calls this method again on the nearest transform nodes below, so the
            // recursion covers the whole subtree. It relies on a node being clean only while its
            // transform parent is clean.
            CTransformNodeInvalidator* invalidator = m_scene->getInvalidator();
            for (std::uint32_t i = 0; i < m_children.getSize(); ++i)
            {
                if (m_children[i] != nullptr)
                {
                    invalidator->traverse(m_children[i]);
                }
            }
        }
        m_transformDirty = true;
        m_inverseDirty = true;
        // Sent on every call, even when the node was dirty already.
        notifyComponents(getInvalidateNotificationCode(), reinterpret_cast<std::uint64_t>(this));
    }

    void CTransformNode::updateInverseWorldMatrix()
    {
        // This check must come first, as updateTransform sets m_inverseDirty.
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_inverseDirty)
        {
            m_inverseDirty = false;
            m_inverseWorldMatrix = m_worldMatrix.inverse();
        }
    }

    void CTransformNode::_setParent(CSceneNode* parent, std::uint32_t index)
    {
        m_parent = parent;
        m_indexInParent = index;
        m_hashSpace = nullptr;
        if (parent != nullptr)
        {
            // A parent that is a hash space is itself the node's space; any other parent passes on
            // the space it is in.
            _setOctree((parent->getTypeMask() & HashSpaceBit) != 0 ? static_cast<CHashSpace*>(parent)
                                                                   : parent->getHashSpace());
            // Plain nodes in between have no transform, so the search ends at the nearest ancestor
            // that has one.
            for (CSceneNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->getParent())
            {
                if ((ancestor->getTypeMask() & TransformNodeBit) != 0)
                {
                    m_transformParent = static_cast<CTransformNode*>(ancestor);
                    invalidateTransformData();
                    break;
                }
            }
        }
        else
        {
            _setOctree(nullptr);
            if (m_transformParent != nullptr)
            {
                invalidateTransformData();
                m_transformParent = nullptr;
            }
        }
    }

    void CTransformNode::updateNode(float)
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
    }

    const SVec3DD& CTransformNode::getWorldPosition()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_worldPosition;
    }

    const SMatrix44D& CTransformNode::getWorldMatrix()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_worldMatrix;
    }

    const SQuaternionF& CTransformNode::getWorldOrientation()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_worldOrientation;
    }

    const SMatrix44D& CTransformNode::getInverseWorldMatrix()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_inverseDirty)
        {
            m_inverseDirty = false;
            m_inverseWorldMatrix = m_worldMatrix.inverse();
        }
        return m_inverseWorldMatrix;
    }

    void CTransformNode::getMatrixRelativeTo(CTransformNode* node, SMatrix44F& output, CCamera* camera)
    {
        // In row order this goes from camera to world, then from world into the node's space.
        output = SMatrix44F(camera->getViewMatrix().inverse() * node->getInverseWorldMatrix());
    }
} // namespace Orvane::Engine
