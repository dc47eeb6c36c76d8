/*
 * Places the cameras and builds the matrices that shadow maps are drawn and sampled with. For
 * infinite lights, fitCascades decides which cascades are due, wraps a render and a culling camera
 * around each due slice of the view and stores them in the light. updateShadowMatrices later reads
 * those cameras, or the spot or point light's own camera, and writes matrices relative to the
 * current view camera back into the light. Matrices act on row vectors, so products read left to
 * right and translation sits in row 3. The remaining functions supply cube face views, linear
 * depth projections and renderer state.
 */
#include "ISceneGraph/Pipes/CShadowProjection.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Equal to CShadowPipe::DepthFormat but declared separately, so a change to one does not
        // reach the other.
        constexpr std::uint32_t DepthFormat = 40;
        constexpr double FitStart = 99999999999.0;

        // A zero vector comes back unchanged, since dividing by its length would fill it with NaN.
        SVec3DD normalizedUnlessZero(const SVec3DD& vector)
        {
            const double length = vector.length();
            return length != 0.0 ? vector / length : vector;
        }

        // Changes the light as well as answering: it consumes the dirty flag or advances the
        // cascade's timer. A second call in the same frame would therefore count the frame time
        // twice.
        bool cascadeDue(CInfiniteLight& light, std::uint32_t k, float frameTime, bool everythingNow)
        {
            bool due = false;
            if (light.m_cascadeDirty[k])
            {
                // A dirty cascade is redrawn at once and its timer stays where it was for this
                // frame.
                light.m_cascadeDirty[k] = false;
                due = true;
            }
            else
            {
                // Here x is the time accumulated and y the interval between redraws; an interval
                // of about zero or less means a redraw on every call.
                SVec2DF& timing = light.m_cascadeUpdate[k];
                if (timing.y > FLT_EPSILON)
                {
                    timing.x += frameTime;
                    if (timing.x >= timing.y)
                    {
                        // Keeps the overshoot so the average rate holds: with an interval of 0.1,
                        // 0.09 accumulated and a frame of 0.025, the sum 0.115 is due and 0.015
                        // carries over.
                        timing.x = std::fmod(timing.x, timing.y);
                        due = true;
                    }
                }
                else
                {
                    due = true;
                }
            }
            // A cascade without a render camera has never been fitted, so it is due whatever its
            // timer says. This test comes last so that flag and timer are updated even when the
            // redraw is forced.
            return due || !light.m_cascadeCameras[0][k] || everythingNow;
        }
    } // namespace

    // Builds a rotation from the face's direction and up vector, with the camera axes in the
    // columns. Face 0 looks along (-1, 0, 0) with up (0, 1, 0), which gives x = (0, 0, 1) and y =
    // (0, 1, 0). The up vectors of faces 2 and 3 lie along z because y would be parallel to their
    // direction.
    SMatrix44F cubeFaceViewMatrix(std::uint32_t face)
    {
        static const SVec3DD targets[6] = {SVec3DD(-1, 0, 0), SVec3DD(1, 0, 0), SVec3DD(0, -1, 0),
                                           SVec3DD(0, 1, 0),  SVec3DD(0, 0, 1), SVec3DD(0, 0, -1)};
        static const SVec3DD ups[6] = {SVec3DD(0, 1, 0), SVec3DD(0, 1, 0),  SVec3DD(0, 0, 1),
                                       SVec3DD(0, 0, -1), SVec3DD(0, 1, 0), SVec3DD(0, 1, 0)};
        if (face >= 6)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid cube face index\n");
        }
        const SVec3DD z = normalizedUnlessZero(targets[face]);
        const SVec3DD x = normalizedUnlessZero(ups[face].cross(z));
        const SVec3DD y = normalizedUnlessZero(z.cross(x));
        SMatrix44F view;
        for (int row = 0; row < 3; ++row)
        {
            const double axis[3] = {row == 0 ? x.x : row == 1 ? x.y : x.z, row == 0 ? y.x : row == 1 ? y.y : y.z,
                                    row == 0 ? z.x : row == 1 ? z.y : z.z};
            for (int column = 0; column < 3; ++column)
            {
                view(row, column) = static_cast<float>(axis[column]);
            }
        }
        // The eye is the origin: no translation.
        return view;
    }

    // The face table starts with the negative x and y directions while cube map slices start with
    // the positive ones, so 0 and 1 swap, as do 2 and 3. Faces 4 and 5 already agree.
    std::uint32_t cubeFaceSlice(std::uint32_t face)
    {
        return face < 4 ? face ^ 1u : face;
    }

    // Maps clip space to texture space: x from -1..1 to 0..1, and y flipped so that 1 lands on 0
    // and -1 on 1. Depth is not remapped. The matrix is built on first use and shared.
    const SMatrix44F& CShadowProjection::biasMatrix()
    {
        static const SMatrix44F bias = [] {
            SMatrix44F matrix;
            matrix(0, 0) = 0.5f;
            matrix(1, 1) = -0.5f;
            matrix(3, 0) = 0.5f;
            matrix(3, 1) = 0.5f;
            return matrix;
        }();
        return bias;
    }

    // Expected once per light and frame, because each call advances the cascade timers. Only the
    // first getCascadeCount() entries of due are written; the caller must not read the rest as
    // results.
    void CShadowProjection::fitCascades(CInfiniteLight* light, CCamera* viewCamera, float frameTime,
                                        bool due[CInfiniteLight::CascadeSlots])
    {
        CScene* scene = light->getScene();
        const std::uint32_t count = light->getCascadeCount();
        const bool everythingNow = scene->m_updateEverythingNow != 0;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // Maps are created on first need and kept by the light, so a later change of
            // resolution does not by itself replace them here.
            if (!light->m_cascadeShadowMaps[k])
            {
                const std::uint32_t size = light->getShadowMapResolution();
                CRefPtr<CRenderTargetView> target = light->getRenderer()->getTextureManager()->createRenderTarget(
                    CNameTag(), size, size, DepthFormat, 1, 0, false);
                light->m_cascadeShadowMaps[k] = CRefPtr<CTexture>(target->getTexture());
                // Point filtering returns one stored depth; blending neighbouring depths would
                // give a distance at which no surface lies.
                light->m_cascadeShadowMaps[k]->setFilter(TTexFilter::Point);
            }
            due[k] = cascadeDue(*light, k, frameTime, everythingNow);
        }

        // The light frame: x across the view and the light, z along the light, origin at the eye.
        const SMatrix44D inverseView = viewCamera->getViewMatrix().inverse();
        const SVec3DD eye = inverseView.getRow(3);
        const SVec3DD forward = normalizedUnlessZero(inverseView.rotateVector(SVec3DD(0, 0, 1)));
        // The light's world position serves as its direction, so only where it points from the
        // origin matters, not its length.
        const SVec3DD direction = normalizedUnlessZero(light->getWorldPosition());
        const SVec3DD xAxis = normalizedUnlessZero(forward.cross(direction));
        const SVec3DD yAxis = normalizedUnlessZero(direction.cross(xAxis));
        SMatrix44D lightFrame;
        lightFrame.setRow(0, xAxis).setRow(1, yAxis).setRow(2, direction).setRow(3, eye);
        // Takes points into the light frame, where the eye is the origin and z is the distance
        // along the light.
        const SMatrix44D toLight = lightFrame.inverse();
        SMatrix44D rotation;
        rotation.setRow(0, xAxis).setRow(1, yAxis).setRow(2, direction);
        const SQuaternionF orientation(rotation);

        SVec2DF ranges[CInfiniteLight::CascadeSlots];
        std::copy(light->m_cascadeRanges, light->m_cascadeRanges + count, ranges);
        const double shadowDistance = light->m_shadowDistance;
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // A cascade that is not due keeps its old cameras, because they must go on matching
            // the depths already in its map.
            if (!due[k])
            {
                continue;
            }
            if (viewCamera->isTransformDirty())
            {
                viewCamera->updateTransform();
            }
            const double nearDepth = ranges[k].x;
            const double farDepth = ranges[k].y;
            SVec3DD corners[8];
            CFrustum* frustum = viewCamera->getFrustum();
            frustum->genQuad(nearDepth, corners);
            frustum->genQuad(farDepth, corners + 4);
            // Starts inverted, so the first corner replaces both bounds.
            SVec3DD low(FitStart, FitStart, FitStart);
            SVec3DD high(-FitStart, -FitStart, -FitStart);
            for (const SVec3DD& corner : corners)
            {
                const SVec3DD p = toLight.transformPoint(corner);
                low = SVec3DD(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = SVec3DD(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            }

            // References into the light: slot 0 holds the render camera, slot 1 the culling
            // camera, and a camera created below stays there for later frames.
            CRefPtr<COrthoCamera>& render = light->m_cascadeCameras[0][k];
            CRefPtr<COrthoCamera>& culling = light->m_cascadeCameras[1][k];
            if (!render)
            {
                render = scene->getResourceManager()->createOrthoCamera();
            }
            if (!culling)
            {
                culling = scene->getResourceManager()->createOrthoCamera();
            }
            // Widens the box on each side by 5% of the far depth, so 5 units for a slice ending at
            // 100.
            const double margin = 0.05 * farDepth;
            // Before the slice by a tenth of its depth, so casters just in front of it still land.
            const auto nearPlane = static_cast<float>(std::max(low.z + farDepth - 0.1 * (high.z - low.z), 0.0));
            for (COrthoCamera* camera : {render.get(), culling.get()})
            {
                // Both cameras share the same side extents, so culling covers the same footprint
                // across the light as the map.
                camera->setExtents(low.x - margin, high.x + margin, low.y - margin, high.y + margin);
                camera->setNearPlane(nearPlane);
            }
            // Both far planes at the slice's deepest point; the culling camera reaches back to the light's
            // shadow distance so that casters between the light and the slice are found.
            render->setFarPlane(static_cast<float>(high.z + farDepth));
            // Moving back by farDepth adds farDepth to each light-frame z. With farDepth 100 and a
            // slice from z -40 to 60, the near plane is -40 + 100 - 10 = 50 and the far plane 160.
            render->setPosition(eye - farDepth * direction);
            culling->setFarPlane(static_cast<float>(high.z + shadowDistance));
            culling->setPosition(eye - shadowDistance * direction);
            render->setOrientation(orientation);
            culling->setOrientation(orientation);
        }
    }

    // Field of view is in radians; it and the aspect ratio must not be zero, and the two planes
    // must differ.
    SMatrix44F CShadowProjection::linearDepthProjection(float nearPlane, float farPlane, float fieldOfView,
                                                        float aspectRatio)
    {
        const float t = 1.0f / std::tan(fieldOfView * 0.5f);
        SMatrix44F projection;
        projection(0, 0) = t / aspectRatio;
        projection(1, 1) = t;
        // Clip z before the divide by w is (z - near) / (far - near): planes 1 and 101 give 0.5 at
        // z = 51, while w is 51 itself. Depth is linear only in that undivided value.
        projection(2, 2) = 1.0f / (farPlane - nearPlane);
        projection(2, 3) = 1.0f;
        projection(3, 2) = -nearPlane / (farPlane - nearPlane);
        projection(3, 3) = 0.0f;
        return projection;
    }

    SMatrix44F CShadowProjection::linearDepthProjection(const CPerspectiveCamera& camera)
    {
        return linearDepthProjection(camera.getNearPlane(), camera.getFarPlane(), camera.getFov(),
                                     camera.getAspectRatio());
    }

    void CShadowProjection::setRendererMatrices(C3DRenderer* renderer, CCamera* renderCamera,
                                                const SMatrix44F& projection)
    {
        // The inverse cancels the renderer's adjustment wherever that is multiplied back on,
        // leaving the given projection.
        renderer->setProjectionMatrix(projection * renderer->getProjectionAdjustment().inverse());
        // Without translation, geometry has to be submitted relative to the render camera's
        // position.
        renderer->setViewMatrix(SMatrix44F(renderCamera->getViewMatrix().withoutTranslation()));
        renderer->setWorldMatrix(SMatrix44F());
    }

    // Has to run again whenever the view camera moves, even if no map is redrawn, because the
    // results are relative to that camera. Lights without shadows or without a camera keep their
    // old matrices.
    void CShadowProjection::updateShadowMatrices(CLight* light, CCamera* viewCamera)
    {
        const std::uint32_t type = light->getTypeMask();
        if ((type & CSceneResource::InfiniteLightBit) != 0)
        {
            auto* infinite = static_cast<CInfiniteLight*>(light);
            if (infinite->getShadowMode() != 1)
            {
                return;
            }
            for (std::uint32_t k = 0; k < infinite->getCascadeCount(); ++k)
            {
                COrthoCamera* render = infinite->m_cascadeCameras[0][k].get();
                // Empty until fitCascades has fitted this cascade for the first time.
                if (render == nullptr)
                {
                    continue;
                }
                SMatrix44F view;
                render->getViewMatrixRelativeTo(view, viewCamera);
                infinite->m_cascadeMatrices[k] = view * render->getProjectionMatrix() * biasMatrix();
            }
        }
        else if ((type & CSceneResource::SpotLightBit) != 0)
        {
            SLightShadowMap& shadow = static_cast<CSpotLight*>(light)->getShadowMap();
            if (shadow.m_castShadows && shadow.m_camera)
            {
                SMatrix44F view;
                shadow.m_camera->getViewMatrixRelativeTo(view, viewCamera);
                // Uses the projection stored in the light, which must be the one its map was drawn
                // with.
                shadow.m_matrices[SLightShadowMap::ShadowMatrix] =
                    view * shadow.m_matrices[SLightShadowMap::Projection] * biasMatrix();
            }
        }
        else if ((type & CSceneResource::PointLightBit) != 0)
        {
            SLightShadowMap& shadow = static_cast<CPointLight*>(light)->getShadowMap();
            if (shadow.m_castShadows && shadow.m_camera)
            {
                // The faces turn the camera while the cube renders; lighting only needs the offset.
                shadow.m_camera->setOrientation(SQuaternionF());
                shadow.m_camera->getViewMatrixRelativeTo(shadow.m_matrices[SLightShadowMap::ShadowMatrix],
                                                         viewCamera);
            }
        }
    }
} // namespace Orvane::Engine
