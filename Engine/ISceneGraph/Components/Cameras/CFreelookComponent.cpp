/*
 * Turns input actions and cursor movement into changes of a transform node's rotation and
 * position. Each update first handles the look, then the movement, so a step already follows the
 * heading of the same update. While the look or roll action is held, the cursor is measured
 * against an anchor and put back there. Yaw and pitch are accumulated in the component and
 * overwrite the node's rotation, while local rotation builds on the rotation the node already has.
 */
#include "ISceneGraph/Components/Cameras/CFreelookComponent.h"

#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace CFreelookComponentDetail
    {
        // Degrees of yaw or pitch per pixel of mouse movement.
        constexpr float DegreesPerPixel = 0.15707964f;
        constexpr float PitchLimit = 89.0f;
        constexpr double DegreesToRadians = 0.017453292519943295;
        // Radians per pixel and second in local-rotation mode, and the largest turn of one update.
        constexpr float RadiansPerPixelSecond = 0.3f;
        constexpr float MaxTurn = 0.1f;

        // Builds the quaternion of a turn by an angle in radians. The axis must have unit length,
        // or the result is not a unit quaternion.
        SQuaternionF rotationAbout(const SVec3DF& axis, float angle)
        {
            const float s = std::sin(angle * 0.5f);
            return SQuaternionF(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
        }
    } // namespace CFreelookComponentDetail

    CFreelookComponent::CFreelookComponent(CScene* scene, CInputMapper* inputMapper)
        : CSceneComponent(scene), m_inputMapper(inputMapper)
    {
    }

    CFreelookComponent::~CFreelookComponent() = default;

    std::int32_t CFreelookComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("Freelook");
        return s_typeID;
    }

    void CFreelookComponent::setSpeeds(float normal, float slow, float fast)
    {
        m_speed = normal;
        m_slowSpeed = slow;
        m_fastSpeed = fast;
    }

    void CFreelookComponent::setSpeedFactor(float factor)
    {
        // The lower bound keeps a zero or negative factor from stopping or reversing the movement.
        m_speedFactor = std::max(factor, 0.001f);
    }

    // Touches only the stored angles, not the node: the node turns to them at the next update in
    // which the look is held.
    void CFreelookComponent::resetAngles()
    {
        m_localRotation = false;
        m_yaw = 0.0f;
        m_pitch = 0.0f;
    }

    // A missing mapper or an unknown action reads as not held, so a mapper may define just some of
    // the actions.
    bool CFreelookComponent::isActionDown(const char* action) const
    {
        if (!m_inputMapper)
        {
            return false;
        }
        const std::uint32_t index = m_inputMapper->findEvent(CNameTag(action));
        return index != CInputMapper::NotFound && m_inputMapper->getEvent(index).value > 0.5f;
    }

    void CFreelookComponent::update(float dt)
    {
        namespace Detail = CFreelookComponentDetail;
        // Comes before the node test, so an inactive component never throws, whatever it is
        // attached to.
        if (!m_active)
        {
            m_capturing = false;
            return;
        }
        CSceneNode* owner = getNode();
        if (owner == nullptr || (owner->getTypeMask() & CSceneResource::TransformNodeBit) == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Freelook component can only be attached to a transform node\n");
        }
        auto* node = static_cast<CTransformNode*>(owner);

        // The roll action counts only in local-rotation mode; there it starts a capture by itself,
        // without the look action.
        const bool roll = m_localRotation && isActionDown(MoveRoll);
        if (isActionDown(MoveLook) || roll)
        {
            std::int32_t x = 0;
            std::int32_t y = 0;
            Platform::CWindowLayer::getCursorPos(x, y);
            // On the first update of a capture the anchor is the cursor's present place, so dx and
            // dy are 0 and the view does not jump.
            if (!m_capturing)
            {
                m_capturing = true;
                m_anchorX = static_cast<float>(x);
                m_anchorY = static_cast<float>(y);
            }
            // Each update sees only the movement since the last one.
            Platform::CWindowLayer::setCursorPos(static_cast<std::int32_t>(m_anchorX),
                                                 static_cast<std::int32_t>(m_anchorY));
            const float dx = static_cast<float>(x) - m_anchorX;
            const float dy = static_cast<float>(y) - m_anchorY;
            if (m_localRotation)
            {
                // At a time step of 1/60 s, 10 pixels give 10 * 0.3 / 60 = 0.05 radians; from 20
                // pixels on the turn stays at 0.1.
                const float ax = std::clamp(dx * Detail::RadiansPerPixelSecond * dt, -Detail::MaxTurn, Detail::MaxTurn);
                const float ay = std::clamp(dy * Detail::RadiansPerPixelSecond * dt, -Detail::MaxTurn, Detail::MaxTurn);
                SQuaternionF q = node->getRotation();
                if (roll)
                {
                    // While rolling, the horizontal movement turns about the view axis and the
                    // vertical movement is ignored.
                    q = q * Detail::rotationAbout(SVec3DF(0.0f, 0.0f, -1.0f), ax);
                }
                else
                {
                    q = q * Detail::rotationAbout(SVec3DF(0.0f, 1.0f, 0.0f), ax);
                    q = q * Detail::rotationAbout(SVec3DF(1.0f, 0.0f, 0.0f), ay);
                }
                node->setOrientation(q);
            }
            else
            {
                // The time step is left out on purpose of the formula: the pixels are already the
                // whole movement since the last update. 100 pixels give about 15.7 degrees.
                m_pitch += dy * Detail::DegreesPerPixel;
                m_yaw += dx * Detail::DegreesPerPixel;
                // Stopping short of 90 degrees keeps the view from tipping over the vertical.
                m_pitch = std::clamp(m_pitch, -Detail::PitchLimit, Detail::PitchLimit);
                // Pitch is applied first and yaw second, about the parent's y axis, which keeps
                // the horizon level. Rotation set on the node by other code is replaced here.
                node->setRotationMatrix(
                    SMatrix44F::rotationX(static_cast<float>(m_pitch * Detail::DegreesToRadians)) *
                    SMatrix44F::rotationY(static_cast<float>(m_yaw * Detail::DegreesToRadians)));
            }
        }
        else
        {
            // Letting go ends the capture, so the next look takes a new anchor.
            m_capturing = false;
        }

        float speed = m_speed;
        // Fast wins when both speed actions are held.
        if (isActionDown(MoveFast))
        {
            speed = m_fastSpeed;
        }
        else if (isActionDown(MoveSlow))
        {
            speed = m_slowSpeed;
        }
        const float step = speed * m_speedFactor * dt;
        const std::pair<const char*, SVec3DF> moves[] = {{MoveForward, SVec3DF(0.0f, 0.0f, step)},
                                                         {MoveBackward, SVec3DF(0.0f, 0.0f, -step)},
                                                         {MoveLeft, SVec3DF(-step, 0.0f, 0.0f)},
                                                         {MoveRight, SVec3DF(step, 0.0f, 0.0f)}};
        // Held actions add up, so opposite ones cancel out.
        for (const auto& [action, move] : moves)
        {
            if (isActionDown(action))
            {
                // The step is given in the node's own axes and turned by its rotation before it is
                // added to the position.
                const SVec3DD offset = node->getRotation().toMatrix().rotateVector(SVec3DD(move));
                node->setPosition(node->getPosition() + offset);
            }
        }
    }
} // namespace Orvane::Engine
