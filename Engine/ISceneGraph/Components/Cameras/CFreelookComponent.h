#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Components/CSceneComponent.h"

namespace Orvane::Engine
{
    class CInputMapper;
    class CString;

    // Flies a transform node with the keyboard and the mouse: eight named input actions move it along
    // its own axes, and while the look is held the mouse turns it, the cursor being put back at the
    // point where the look started. Yaw and pitch (pitch within 89 degrees, no roll), or free rotation
    // about the node's own axes with a roll action.
    class CFreelookComponent : public CSceneComponent
    {
    public:
        static constexpr const char* MoveForward = "MoveForward";
        static constexpr const char* MoveBackward = "MoveBackward";
        static constexpr const char* MoveLeft = "MoveLeft";
        static constexpr const char* MoveRight = "MoveRight";
        static constexpr const char* MoveSlow = "MoveSlow";
        static constexpr const char* MoveFast = "MoveFast";
        static constexpr const char* MoveLook = "MoveLook";
        static constexpr const char* MoveRoll = "MoveRoll";

        CFreelookComponent(CScene* scene, CInputMapper* inputMapper);
        ~CFreelookComponent() override;

        // Throws CInvalidArgumentException when the node is not a transform node.
        void update(float dt) override;
        std::int32_t getTypeID() const override;

        void setSpeeds(float normal, float slow, float fast);
        // Back to yaw/pitch mode looking along the parent's z axis.
        void resetAngles();
        // The action has an event in the mapper whose value is above one half.
        bool isActionDown(const char* action) const;

        void setSpeedFactor(float factor);
        float getSpeedFactor() const { return m_speedFactor; }
        void setLocalRotation(bool localRotation) { m_localRotation = localRotation; }
        bool isLocalRotation() const { return m_localRotation; }
        // Off ends a capture of the cursor at the next update.
        void setActive(bool active) { m_active = active; }
        bool isActive() const { return m_active; }
        bool isCapturing() const { return m_capturing; }
        float getYaw() const { return m_yaw; }
        float getPitch() const { return m_pitch; }

    private:
        CRefPtr<CInputMapper> m_inputMapper;
        float m_yaw = 0.0f;
        float m_pitch = 0.0f;
        bool m_capturing = false;
        float m_anchorX = 0.0f;
        float m_anchorY = 0.0f;
        float m_speed = 1.0f;
        float m_fastSpeed = 2.0f;
        float m_slowSpeed = 0.5f;
        float m_speedFactor = 1.0f;
        bool m_localRotation = false;
        bool m_active = true;
    };
} // namespace Orvane::Engine
