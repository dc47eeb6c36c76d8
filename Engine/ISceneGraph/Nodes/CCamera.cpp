/*
 * Derives a camera's view matrix from its world transform and keeps the settings and exposure
 * targets that go with it. updateTransform ends in the virtual updateMatrices, where derived
 * cameras add their own work, and the matrix and frustum getters run a pending transform update
 * first. The plane and depth setters go through the same hook. The exposure targets are made on
 * first request and swap roles at every request.
 */
#include "ISceneGraph/Nodes/CCamera.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Orvane::Engine
{
    namespace CCameraDetail
    {
        // One 32-bit float channel.
        constexpr std::uint32_t ExposureFormat = 41;
        constexpr std::uint32_t MaxBoundTargets = 16;

        // The texture manager refuses a name twice, so every exposure target gets its own.
        CNameTag nextExposureTargetName()
        {
            // Atomic, so cameras created on different threads still draw different numbers; the
            // first name ends in 0.
            static std::atomic<std::uint32_t> counter{0};
            return CNameTag(CString("CameraExposure") + CString::fromUInt(counter.fetch_add(1)));
        }

        CRefPtr<CRenderTargetView> createExposureTarget(C3DRenderer* renderer)
        {
            return renderer->getTextureManager()->createRenderTarget(nextExposureTargetName(), 1, 1, ExposureFormat, 1,
                                                                     0, false);
        }
    } // namespace CCameraDetail

    CCamera::CCamera(CNameTag name, CScene* scene) : CBoundedNode(name, scene, 4)
    {
        _addTypeBit(CameraBit);
    }

    // m_frustum is not copied and stays null here: the destructor deletes it, so sharing it would
    // free it twice. A derived camera that uses one must make its own.
    CCamera::CCamera(const CCamera& source)
        : CBoundedNode(source), m_nearPlane(source.m_nearPlane), m_farPlane(source.m_farPlane),
          m_projectionMatrix(source.m_projectionMatrix), m_viewMatrix(source.m_viewMatrix),
          m_previousViewMatrix(source.m_previousViewMatrix), m_hasPreviousView(source.m_hasPreviousView),
          m_reversedDepth(source.m_reversedDepth),
          m_passOnFlag(source.m_passOnFlag), m_exposureTextureIndex(source.m_exposureTextureIndex),
          m_exposureTexturesCreated(source.m_exposureTexturesCreated)
    {
        _addTypeBit(CameraBit);
        _copyHDRSettings(source);
        // The created flag and the index were copied above, so the targets have to follow. Copying
        // the contents lets the new camera go on from the source's exposure, while separate
        // textures keep the two from overwriting each other.
        for (int i = 0; i < 2; ++i)
        {
            CRenderTargetView* original = source.m_exposureTextures[i].get();
            if (original != nullptr)
            {
                m_exposureTextures[i] = CCameraDetail::createExposureTarget(m_renderer);
                m_renderer->copyTextureRegion(m_exposureTextures[i]->getTexture(), 0, 0, 0, 0, original->getTexture(),
                                              0, nullptr);
            }
        }
    }

    CCamera::~CCamera()
    {
        // Allocated by derived cameras but owned here, so they must not delete it themselves.
        delete m_frustum;
    }

    void CCamera::_copyHDRSettings(const CCamera& source)
    {
        m_useAutoExposure = source.m_useAutoExposure;
        m_visibleRangeFStops = source.m_visibleRangeFStops;
        m_eyeAdaptationRate = source.m_eyeAdaptationRate;
        m_apertureSize = source.m_apertureSize;
        m_bloomThreshold = source.m_bloomThreshold;
        m_maxExposure = source.m_maxExposure;
        m_minExposure = source.m_minExposure;
        m_maxHistogramExposure = source.m_maxHistogramExposure;
        m_minHistogramExposure = source.m_minHistogramExposure;
        m_bloomMagnitude = source.m_bloomMagnitude;
        m_histogramLowPercent = source.m_histogramLowPercent;
        m_histogramHighPercent = source.m_histogramHighPercent;
        m_toneCurve = source.m_toneCurve;
        m_toneMapperId = source.m_toneMapperId;
        m_whitePointFactor = source.m_whitePointFactor;
    }

    // The base update has to run first: updateMatrices reads the fresh world position and
    // orientation, and calls back into this method while the transform is still dirty.
    void CCamera::updateTransform()
    {
        CBoundedNode::updateTransform();
        updateMatrices();
    }

    void CCamera::updateMatrices()
    {
        if (m_transformDirty)
        {
            // Ends by calling this again with a clean transform.
            updateTransform();
            return;
        }
        // The view is the inverse of the camera's placement: first move by minus its position,
        // then apply the inverse rotation, which for a pure rotation is the transpose. An
        // unrotated camera at (0, 0, 5) sees the point (0, 0, 8) at (0, 0, 3). World scale takes
        // no part.
        SMatrix44F rotation = _worldRotation();
        rotation.transpose();
        const SMatrix44D translation = SMatrix44D::makeTranslation(SVec3DD() - m_worldPosition);
        m_viewMatrix = translation * SMatrix44D(rotation);
    }

    void CCamera::_projectionPlanes(float& nearPlane, float& farPlane) const
    {
        nearPlane = m_reversedDepth ? m_farPlane : m_nearPlane;
        farPlane = m_reversedDepth ? m_nearPlane : m_farPlane;
    }

    void CCamera::setNearPlane(float nearPlane)
    {
        m_nearPlane = nearPlane;
        // The call is virtual, so a derived camera can rebuild its projection with the new plane.
        updateMatrices();
    }

    void CCamera::setFarPlane(float farPlane)
    {
        m_farPlane = farPlane;
        updateMatrices();
    }

    void CCamera::setReversedDepth(bool reversed)
    {
        m_reversedDepth = reversed;
        updateMatrices();
    }

    void CCamera::getViewMatrixRelativeTo(SMatrix44F& output, CTransformNode* node)
    {
        // Written as a negated comparison so that NaN is caught too: every comparison with NaN is
        // false, and a plain greater-than test would let it pass.
        if (!(std::fabs(m_position.x) <= 1e11))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Relative position is NaN (19)\n");
        }
        const SVec3DD& cameraPosition = getWorldPosition();
        // Subtracted in double precision and only then narrowed. Near 100000000 floats are 8
        // apart, so an offset of 3 would vanish if the positions were narrowed first.
        const SVec3DD offset = node->getWorldPosition() - cameraPosition;
        SMatrix44F rotation = _worldRotation();
        rotation.transpose();
        output = SMatrix44F::translation(SVec3DF(static_cast<float>(offset.x), static_cast<float>(offset.y),
                                                 static_cast<float>(offset.z))) *
                 rotation;
    }

    void CCamera::getViewRay(SVec3DD& output, double u, double v)
    {
        // Both the frustum and m_worldOrientation are read directly below, so a pending transform
        // has to be applied first.
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_frustum != nullptr)
        {
            output = m_frustum->genRay(u, v);
            return;
        }
        const SVec3DF forward = m_worldOrientation.rotate(SVec3DF(0.0f, 0.0f, 1.0f));
        output = SVec3DD(forward.x, forward.y, forward.z);
    }

    void CCamera::setPassOnFlag(bool flag)
    {
        m_passOnFlag = flag;
    }

    // The transform, projection matrix and exposure targets are not taken over. The closing
    // updateMatrices decides what becomes of the copied view: the version in CCamera rebuilds it
    // from this camera's own transform, while CCustomCamera keeps it and hands it to its frustum.
    void CCamera::copyFrom(CCamera* source)
    {
        m_nearPlane = source->m_nearPlane;
        m_farPlane = source->m_farPlane;
        m_viewMatrix = source->m_viewMatrix;
        m_previousViewMatrix = source->m_previousViewMatrix;
        m_hasPreviousView = source->m_hasPreviousView;
        m_reversedDepth = source->m_reversedDepth;
        m_passOnFlag = source->m_passOnFlag;
        _copyHDRSettings(*source);
        updateMatrices();
    }

    const SMatrix44D& CCamera::getViewMatrix()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_viewMatrix;
    }

    const SMatrix44F& CCamera::getProjectionMatrix()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_projectionMatrix;
    }

    CFrustum* CCamera::getFrustum()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        return m_frustum;
    }

    // Builds a curve in three pieces: a toe up to x = c, a straight line from c to b and a
    // shoulder beyond b, with heights yC and yB at the joints.
    void CCamera::computeFilmCurve(SVec3DF& p1, SVec4DF& p2, SVec2DF& p3) const
    {
        const float toe = std::clamp(m_toneCurve.x, 0.0f, 1.0f);
        const float shoulder = std::clamp(m_toneCurve.z, 0.0f, 1.0f);
        const float toeLength = std::clamp(m_toneCurve.w, 0.0f, 1.0f);
        const float white = m_visibleRangeFStops;

        // The straight part y = a x + e runs through middle grey (0.18, 0.18).
        const float a = 1.0f + toe;
        const float e = 0.18f - 0.18f * a;
        // The line crosses 0 at f and needs a run of g to climb to 1. A toe of 0.35 gives a =
        // 1.35, e = -0.063, f = 0.0467 and g = 0.7407.
        const float f = -(e / a);
        const float g = (1.0f - e) / a - f;
        // The factor before g is the height at which the line ends: a shoulder of 0.8 gives yB =
        // 0.836 at b = 0.666. The lower limit of 0.03125 always leaves the shoulder some height to
        // cover.
        const float b = (1.0f - 0.82f * std::max(0.03125f, 1.0f - shoulder)) * g + f;
        // Likewise for the toe: a length of 0.45 gives yC = 0.099 at c = 0.12. The upper limit of
        // 0.16875 stays below the smallest yB, 0.18, so b - c below cannot become zero.
        const float c = std::clamp(0.18f * (1.0f - toeLength), 0.0225f, 0.16875f) * g + f;
        const float yB = a * b + e;
        const float yC = a * c + e;
        const float k = (yB - yC) / (b - c);
        // Chosen so that yB + p (x - b) / (x + q) leaves the line at b with slope k and reaches 1
        // at x = white. This needs a white point beyond f + g, where the line itself would reach
        // 1.
        const float d = (k * (white - b) - (1.0f - yB)) / (k * (white - b));
        const float p = (1.0f - yB) / d;
        const float q = (1.0f - yB) / (d * k) - b;
        const float m = (k * c - yC) / (k * c);
        // With a toe of 0 the line already runs through the origin and m is 0. The toe is then
        // given no length, which avoids dividing by m.
        if (m == 0.0f || std::isnan(m))
        {
            p1 = SVec3DF(0.0f, 0.0f, k);
            p2 = SVec4DF(0.0f, 1.0f, b, q);
        }
        else
        {
            // These terms describe yC - (yC / m) (c - x) / (c - x + yC / (m k)), which is 0 at x =
            // 0 and meets the line at c with slope k.
            p1 = SVec3DF(-(yC / m), yC - k * c, k);
            p2 = SVec4DF(c, yC / (m * k), b, q);
        }
        p3 = SVec2DF(p, -(p * b));
    }

    float CCamera::getHistogramLowPercent() const
    {
        return std::clamp(m_histogramLowPercent, 0.0f, 1.0f);
    }

    float CCamera::getHistogramHighPercent() const
    {
        return std::clamp(m_histogramHighPercent, 0.0f, 1.0f);
    }

    void CCamera::getExposureTextures(CRefPtr<CRenderTargetView>& current, CRefPtr<CRenderTargetView>& previous)
    {
        if (!m_exposureTexturesCreated)
        {
            CRenderTargetView* boundViews[CCameraDetail::MaxBoundTargets] = {};
            CRenderTargetView* boundDepth = nullptr;
            std::uint32_t boundCount = 0;
            // Clearing a target requires binding it, so the bound set is noted first; without
            // restoring it, the caller's later drawing would go to an exposure target.
            m_renderer->getRenderTargets(CCameraDetail::MaxBoundTargets, boundCount, boundViews, boundDepth);
            for (CRefPtr<CRenderTargetView>& target : m_exposureTextures)
            {
                target = CCameraDetail::createExposureTarget(m_renderer);
                CRenderTargetView* view = target.get();
                m_renderer->setRenderTargets(1, &view, nullptr);
                m_renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
            }
            m_renderer->setRenderTargets(boundCount, boundViews, boundDepth);
            m_exposureTexturesCreated = true;
        }
        // The first call returns target 0 as current and 1 as previous, the second the reverse, so
        // what was written as current comes back as previous. An extra call within a frame would
        // upset this pairing.
        const std::uint32_t index = m_exposureTextureIndex;
        current = m_exposureTextures[index];
        previous = m_exposureTextures[1 - index];
        m_exposureTextureIndex = 1 - index;
    }
} // namespace Orvane::Engine
