#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Gives its subtree a camera of its own in the offscreen pass: every frame a fresh copy of the camera
    // it receives, with the values its override bits select replaced by its own. The on-screen pass is the
    // plain one, with the frame's camera. Main thread only.
    class CCameraPipe : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t OverrideNearPlane = 1u << 0;
        static constexpr std::uint32_t OverrideFarPlane = 1u << 1;
        static constexpr std::uint32_t OverrideFieldOfView = 1u << 2;
        static constexpr std::uint32_t OverrideAspectRatio = 1u << 3;
        static constexpr std::uint32_t OverrideOrthoExtents = 1u << 4;

        CCameraPipe(CScene* scene, const CNameTag& name, int userValue);
        ~CCameraPipe() override;

        // A disabled pipe skips its subtree here; without a camera: CInvalidOperationException.
        void prepare(CCamera* camera) override;
        void removeAllDependencies() override;

        // The copy the last offscreen pass made, or null.
        CCamera* getCamera() const { return m_camera.get(); }

        // Set by the pipe's owner.
        std::uint32_t m_overrides = 0;
        // Kept for the owner; the pipe never reads it.
        int m_userValue;
        float m_nearPlane = 0.0f;
        float m_farPlane = 0.0f;
        // Perspective copies only.
        float m_fieldOfView = 0.0f;
        float m_aspectRatio = 0.0f;
        // Left, right, bottom, top; orthographic copies only.
        double m_orthoExtents[4] = {0.0, 0.0, 0.0, 0.0};

    private:
        CRefPtr<CCamera> m_camera;
    };
} // namespace Orvane::Engine
