#pragma once

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

namespace Orvane::Engine
{
    class CCamera;
    // A node with a place in space. World data are computed lazily and in double precision;
    // render matrices are made relative to an origin before they are narrowed to float.
    class CTransformNode : public CSceneNode
    {
    public:
        CTransformNode(CNameTag name, CScene* scene, std::uint32_t creationFlags);
        CTransformNode(const CTransformNode& source);

        // The notification code components receive when the node moves.
        static std::uint32_t getInvalidateNotificationCode();

        virtual void updateTransform();
        virtual void lookAt(const SVec3DD& target, const SVec3DF& up);
        virtual void setPosition(const SVec3DD& position);
        virtual void setOrientation(const SQuaternionF& orientation);
        virtual void setRotationMatrix(const SMatrix44F& rotation);
        virtual void setScale(const SVec3DD& scale);
        virtual void getRelativeWorldMatrix(CTransformNode* origin, SMatrix44D& output);
        virtual void getRelativeWorldMatrixF(CTransformNode* origin, SMatrix44F& output);
        virtual SMatrix44F makeRelativeWorldMatrixF(CTransformNode* origin);
        virtual void invalidateTransformData();
        virtual void updateInverseWorldMatrix();
        // The camera's transform in the node's space, taken from the camera's view matrix (so the
        // camera's scale does not enter), in single precision.
        static void getMatrixRelativeTo(CTransformNode* node, SMatrix44F& output, CCamera* camera);

        void _setParent(CSceneNode* parent, std::uint32_t index) override;
        void updateNode(float frameTime) override;

        const SVec3DD& getWorldPosition();
        const SMatrix44D& getWorldMatrix();
        const SQuaternionF& getWorldOrientation();
        const SMatrix44D& getInverseWorldMatrix();

        const SVec3DD& getPosition() const { return m_position; }
        const SQuaternionF& getRotation() const { return m_rotation; }
        const SVec3DD& getScale() const { return m_scale; }
        const SMatrix44D& getLocalMatrix() const { return m_localMatrix; }
        CTransformNode* getTransformParent() const { return m_transformParent; }
        bool isTransformDirty() const { return m_transformDirty; }
        bool isInverseDirty() const { return m_inverseDirty; }

        SVec3DD m_previousWorldPosition;

    protected:
        CTransformNode* m_transformParent = nullptr;
        SVec3DD m_position;
        SQuaternionF m_rotation;
        SVec3DD m_scale{1.0, 1.0, 1.0};
        SMatrix44D m_localMatrix;
        SVec3DD m_worldPosition;
        SQuaternionF m_worldOrientation;
        SMatrix44D m_worldMatrix;
        SMatrix44D m_inverseWorldMatrix;
        bool m_transformDirty = true;
        bool m_inverseDirty = true;
    };
} // namespace Orvane::Engine
