#pragma once

#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    // A camera with a perspective projection of a vertical field of view and an aspect ratio.
    class CPerspectiveCamera : public CCamera
    {
    public:
        // Inside the sphere a look at it would need an angle of pi; the ratio of radius to distance is
        // kept below 1 so the field of view stays finite (at most 2 asin(MaxFocusRatio), about 178 degrees).
        static constexpr float MaxFocusRatio = 0.9999f;

        // With a perspective frustum of its own; the matrices are computed by whoever sets it up.
        CPerspectiveCamera(CNameTag name, CScene* scene);
        // The frustum is copied, the matrices are taken as they are.
        CPerspectiveCamera(const CPerspectiveCamera& source);

        void updateMatrices() override;
        void copyFrom(CCamera* source) override;

        virtual void setFieldOfView(float fieldOfView);
        virtual void setAspectRatio(float aspectRatio);
        // Aims from where the camera stands so that the sphere (centre, radius in w) just fills the view.
        virtual void focusOnSphere(const SVec4DF& sphere);
        // The point where the line of sight to a world point meets the near plane.
        virtual void projectOntoNearPlane(SVec2DF& output, const SVec3DD& worldPoint, SVec3DD& nearPoint);
        // Applied by the render pipes after the view and the projection; the camera never uses them.
        virtual void setPostViewMatrix(const SMatrix44D& matrix);
        virtual void setPostProjectionMatrix(const SMatrix44F& matrix);

        float getFov() const { return m_fieldOfView; }
        float getAspectRatio() const { return m_aspectRatio; }
        float getHorizontalFieldOfView() const { return m_horizontalFieldOfView; }
        float getCosHalfHorizontalFov() const { return m_cosHalfHorizontalFov; }
        const SMatrix44D& getPostViewMatrix() const { return m_postViewMatrix; }
        const SMatrix44F& getPostProjectionMatrix() const { return m_postProjectionMatrix; }
        CPerspectiveFrustum* getPerspectiveFrustum() { return static_cast<CPerspectiveFrustum*>(getFrustum()); }

    private:
        float m_fieldOfView = 1.5707964f;
        float m_horizontalFieldOfView = 0.0f;
        float m_cosHalfHorizontalFov = 0.0f;
        float m_aspectRatio = 1.0f;
        SMatrix44D m_postViewMatrix;
        SMatrix44F m_postProjectionMatrix;
    };
} // namespace Orvane::Engine
