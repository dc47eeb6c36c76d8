/*
 * Derives a perspective projection, the matching frustum and the horizontal field of view from a
 * vertical angle and an aspect ratio. The setters for those two store the value and call
 * updateMatrices() at once. focusOnSphere() aims the camera through these setters, and
 * projectOntoNearPlane() reads the resulting matrix and frustum. The post view and post projection
 * matrices are only stored and copied here.
 */
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    CPerspectiveCamera::CPerspectiveCamera(CNameTag name, CScene* scene) : CCamera(name, scene)
    {
        _addTypeBit(PerspectiveCameraBit);
        m_frustum = new CPerspectiveFrustum();
    }

    CPerspectiveCamera::CPerspectiveCamera(const CPerspectiveCamera& source)
        : CCamera(source), m_fieldOfView(source.m_fieldOfView), m_horizontalFieldOfView(source.m_horizontalFieldOfView),
          m_cosHalfHorizontalFov(source.m_cosHalfHorizontalFov), m_aspectRatio(source.m_aspectRatio),
          m_postViewMatrix(source.m_postViewMatrix), m_postProjectionMatrix(source.m_postProjectionMatrix)
    {
        _addTypeBit(PerspectiveCameraBit);
        m_frustum = new CPerspectiveFrustum(*static_cast<const CPerspectiveFrustum*>(source.m_frustum));
    }

    void CPerspectiveCamera::updateMatrices()
    {
        if (m_transformDirty)
        {
            updateTransform();
            return;
        }
        float nearPlane = 0.0f;
        float farPlane = 0.0f;
        _projectionPlanes(nearPlane, farPlane);
        m_projectionMatrix = SMatrix44F::perspective(m_fieldOfView, m_aspectRatio, nearPlane, farPlane);
        auto* frustum = static_cast<CPerspectiveFrustum*>(m_frustum);
        frustum->setFieldOfView(m_fieldOfView);
        frustum->setAspectRatio(m_aspectRatio);
        // The frustum gets the planes as stored, while the projection above uses the pair from
        // _projectionPlanes().
        frustum->setNear(m_nearPlane);
        frustum->setFar(m_farPlane);
        frustum->setPosition(m_worldPosition);
        frustum->setOrientation(_worldRotation());
        // The aspect ratio scales the tangent of the half angle, not the angle: 90 degrees at
        // aspect 2 gives 2 * atan(2), about 127 degrees.
        m_horizontalFieldOfView = 2.0f * std::atan(std::tan(m_fieldOfView * 0.5f) * m_aspectRatio);
        m_cosHalfHorizontalFov = std::cos(m_horizontalFieldOfView * 0.5f);
        CCamera::updateMatrices();
    }

    void CPerspectiveCamera::copyFrom(CCamera* source)
    {
        if ((source->getTypeMask() & PerspectiveCameraBit) != 0)
        {
            // The horizontal angle and its cosine are not copied, as updateMatrices() derives them
            // from these values.
            auto* perspective = static_cast<CPerspectiveCamera*>(source);
            m_fieldOfView = perspective->m_fieldOfView;
            m_aspectRatio = perspective->m_aspectRatio;
            m_postViewMatrix = perspective->m_postViewMatrix;
            m_postProjectionMatrix = perspective->m_postProjectionMatrix;
        }
        CCamera::copyFrom(source);
    }

    void CPerspectiveCamera::setFieldOfView(float fieldOfView)
    {
        m_fieldOfView = fieldOfView;
        updateMatrices();
    }

    void CPerspectiveCamera::setAspectRatio(float aspectRatio)
    {
        m_aspectRatio = aspectRatio;
        updateMatrices();
    }

    void CPerspectiveCamera::focusOnSphere(const SVec4DF& sphere)
    {
        constexpr float smallest = 1.0f / 8388608.0f;
        const SVec3DD& worldPosition = getWorldPosition();
        const SVec3DF eye(static_cast<float>(worldPosition.x), static_cast<float>(worldPosition.y),
                          static_cast<float>(worldPosition.z));
        const SVec3DF centre(sphere.x, sphere.y, sphere.z);
        const SVec3DF toCentre(centre.x - eye.x, centre.y - eye.y, centre.z - eye.z);
        const float distance =
            std::max(std::sqrt(toCentre.x * toCentre.x + toCentre.y * toCentre.y + toCentre.z * toCentre.z), smallest);
        const float radius = sphere.w;
        // The view cone touches the sphere where the sine of the half angle is radius / distance:
        // radius 1 at distance 2 gives 30 degrees to each side, 60 in all. The cap is for an eye
        // close to or inside the sphere, since asin has no result above 1.
        const float angle = 2.0f * std::asin(std::min(radius / distance, MaxFocusRatio));
        // At aspect 1 the horizontal angle equals the vertical one, so the sphere fits both ways.
        setAspectRatio(1.0f);
        setFieldOfView(angle);
        setRotationMatrix(SMatrix44F::lookAtRotation(eye, centre, SVec3DF(0.0f, 1.0f, 0.0f)));
        // The planes touch the front and back of the sphere: distance 5 and radius 2 give 3 and 7.
        // With the eye inside, the difference is negative and the floor keeps the near plane
        // positive.
        setNearPlane(std::max(distance - radius, smallest));
        setFarPlane(distance + radius);
    }

    void CPerspectiveCamera::projectOntoNearPlane(SVec2DF& output, const SVec3DD& worldPoint, SVec3DD& nearPoint)
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        const SMatrix44D toClip = getInverseWorldMatrix() * SMatrix44D(m_projectionMatrix);
        SVec3DD q = toClip.transformPointProjective(worldPoint);
        // Moves the projected range from [-1, 1] to [0, 1], so x and y become fractions of the
        // near quad.
        q = 0.5 * q + 0.5;
        SVec3DD corners[4];
        m_frustum->genQuad(m_nearPlane, corners);
        // Corner 3 is the origin, with corner 2 along x and corner 0 along y; fractions outside
        // [0, 1] land beyond the quad's edges.
        nearPoint = corners[3] + q.x * (corners[2] - corners[3]) + q.y * (corners[0] - corners[3]);
        output = SVec2DF(static_cast<float>(nearPoint.x), static_cast<float>(nearPoint.y));
    }

    void CPerspectiveCamera::setPostViewMatrix(const SMatrix44D& matrix)
    {
        m_postViewMatrix = matrix;
    }

    void CPerspectiveCamera::setPostProjectionMatrix(const SMatrix44F& matrix)
    {
        m_postProjectionMatrix = matrix;
    }
} // namespace Orvane::Engine
