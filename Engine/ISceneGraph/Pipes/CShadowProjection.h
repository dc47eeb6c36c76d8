#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCamera;
    class CLight;
    class CPerspectiveCamera;

    // The view rotation of cube face 0..5 (-X, +X, -Y, +Y, +Z, -Z): a left-handed look-at from the
    // origin. Throws CInvalidArgumentException for another face.
    SMatrix44F cubeFaceViewMatrix(std::uint32_t face);
    // The slice of a cube texture that a sample along face's direction reads: the faces run -X, +X, -Y, +Y, +Z,
    // -Z and a cube texture's slices +X, -X, +Y, -Y, +Z, -Z, so a face drawn into the slice of its own number
    // would be seen from the opposite side along x and y.
    std::uint32_t cubeFaceSlice(std::uint32_t face);

    // The geometry of shadow maps: where the cascades of an infinite light sit around the view frustum,
    // the projections of spot and point lights, the matrices the renderer gets while a map renders, and
    // the shadow matrices the lights keep for lighting. Shadow cameras always use forward depth: the maps
    // are cleared to 1 and compared less-or-equal whatever the view camera's depth mode.
    class CShadowProjection
    {
    public:
        // Clip space to texture space: x and y from [-1, 1] to [0, 1] with y flipped, z kept.
        static const SMatrix44F& biasMatrix();

        // Decides which of the light's used cascades are due this frame (forced, interval elapsed, no
        // camera yet, or the scene asks for everything now) and fits the due ones around their slice of
        // the view camera's frustum, seen in a frame that looks along the light. Makes each cascade's
        // depth map and cameras on first need.
        static void fitCascades(CInfiniteLight* light, CCamera* viewCamera, float frameTime,
                                bool due[CInfiniteLight::CascadeSlots]);

        // The perspective projection with the depth divided by the far plane, so clip z before the
        // division is the linear depth (z - near) / (far - near).
        static SMatrix44F linearDepthProjection(float nearPlane, float farPlane, float fieldOfView, float aspectRatio);
        // The projection of the camera's current planes, field of view and aspect ratio.
        static SMatrix44F linearDepthProjection(const CPerspectiveCamera& camera);

        // Projection times the inverse of the renderer's adjustment (which so cancels), the render
        // camera's rotation-only view and the identity world.
        static void setRendererMatrices(C3DRenderer* renderer, CCamera* renderCamera, const SMatrix44F& projection);

        // The matrices that lighting reads, relative to the view camera: each cascade's view x projection
        // x bias, a spot light's view x its projection x bias, a point light's translation to the light.
        // Lights without shadows or without a shadow camera keep theirs.
        static void updateShadowMatrices(CLight* light, CCamera* viewCamera);
    };
} // namespace Orvane::Engine
