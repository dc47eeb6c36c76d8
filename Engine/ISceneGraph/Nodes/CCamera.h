#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CRenderTargetView;

    // A bounded node looking down its local +z axis: a double-precision view matrix, a float projection
    // (depth 0 at near, 1 at far, or the reverse with reversed depth), a frustum, the HDR settings of
    // the camera and the two 1x1 exposure targets that carry the adapted exposure between frames.
    class CCamera : public CBoundedNode
    {
    public:
        CCamera(CNameTag name, CScene* scene);
        // Copies the settings and matrices; exposure targets are copied into new ones of their own.
        CCamera(const CCamera& source);
        CCamera& operator=(const CCamera&) = delete;
        ~CCamera() override;

        // The base derives the view from the world transform; derived cameras add their projection.
        virtual void updateMatrices();
        virtual void setNearPlane(float nearPlane);
        virtual void setFarPlane(float farPlane);
        // The view re-based on the node's world position, in single precision: points given relative to
        // the node land in view space. Throws when the camera's local x is not a number or beyond 1e11.
        virtual void getViewMatrixRelativeTo(SMatrix44F& output, CTransformNode* node);
        // The world direction through normalised screen coordinates; the forward axis without a frustum.
        virtual void getViewRay(SVec3DD& output, double u, double v);
        virtual void setPassOnFlag(bool flag);
        // Takes near, far, the view matrices, the flags and the HDR settings; the projection is recomputed.
        virtual void copyFrom(CCamera* source);

        void updateTransform() override;

        // Each refreshes a dirty transform (and so the matrices) first.
        const SMatrix44D& getViewMatrix();
        const SMatrix44F& getProjectionMatrix();
        CFrustum* getFrustum();

        const SMatrix44D& getPreviousViewMatrix() const { return m_previousViewMatrix; }
        void setPreviousViewMatrix(const SMatrix44D& matrix)
        {
            m_previousViewMatrix = matrix;
            m_hasPreviousView = true;
        }
        // False until a previous view is stored: before that the previous view is no frame's.
        bool hasPreviousView() const { return m_hasPreviousView; }
        float getNearPlane() const { return m_nearPlane; }
        float getFarPlane() const { return m_farPlane; }
        bool isReversedDepth() const { return m_reversedDepth; }
        void setReversedDepth(bool reversed);
        bool getPassOnFlag() const { return m_passOnFlag; }

        // (current, previous); the roles swap at every call. Made on the first call and cleared to
        // (0, 0, 0, 1), with the renderer's bound targets restored afterwards.
        void getExposureTextures(CRefPtr<CRenderTargetView>& current, CRefPtr<CRenderTargetView>& previous);
        bool hasExposureTextures() const { return m_exposureTexturesCreated; }

        // The film curve of the tone settings (toe, shoulder and toe length of m_toneCurve, white point
        // m_visibleRangeFStops): p1 = (toe scale, line offset, slope), p2 = (toe end, toe shape, shoulder
        // start, shoulder shift), p3 = (shoulder scale, shoulder offset).
        void computeFilmCurve(SVec3DF& p1, SVec4DF& p2, SVec2DF& p3) const;

        float getHistogramLowPercent() const;
        float getHistogramHighPercent() const;

        // HDR settings; setting one recomputes nothing.
        bool m_useAutoExposure = true;
        float m_visibleRangeFStops = 8.3f;
        float m_eyeAdaptationRate = 3.0f;
        float m_apertureSize = 8.3f;
        float m_bloomThreshold = 6.0f;
        float m_maxExposure = 16.5f;
        float m_minExposure = 2.5f;
        float m_maxHistogramExposure = 16.6f;
        float m_minHistogramExposure = 2.49f;
        float m_bloomMagnitude = 1.0f;
        float m_histogramLowPercent = 0.8f;
        float m_histogramHighPercent = 0.99f;
        // Contrast, saturation, heel, toe.
        SVec4DF m_toneCurve{0.35f, 1.0f, 0.8f, 0.45f};
        std::uint32_t m_toneMapperId = 0;
        float m_whitePointFactor = 0.3f;

    protected:
        // Near and far in projection order: swapped for reversed depth.
        void _projectionPlanes(float& nearPlane, float& farPlane) const;
        // The world rotation as a matrix (rows are the camera's axes).
        SMatrix44F _worldRotation() const { return m_worldOrientation.toMatrix(); }
        void _copyHDRSettings(const CCamera& source);

        CRefPtr<CRenderTargetView> m_exposureTextures[2];
        CFrustum* m_frustum = nullptr;
        float m_nearPlane = 1.0f;
        float m_farPlane = 1000.0f;
        SMatrix44F m_projectionMatrix;
        SMatrix44D m_viewMatrix;
        SMatrix44D m_previousViewMatrix;
        bool m_hasPreviousView = false;
        bool m_reversedDepth = false;
        bool m_passOnFlag = false;
        std::uint32_t m_exposureTextureIndex = 0;
        bool m_exposureTexturesCreated = false;
    };
} // namespace Orvane::Engine
