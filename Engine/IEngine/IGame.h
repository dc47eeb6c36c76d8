#pragma once

#include <cstdint>

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    class CApplication;
    class CPhysicsBody;
    class CPhysicsSpace;
    class CWindow;
    class CXMLNode;
    struct SInputEvent;
    struct SKeyEvent;

    // The one interface through which the application drives a game. Where several games answer, the
    // application combines the answers: the first true consumes input, settings queries and notices;
    // physics steps only when every game agrees; the collision filter takes the largest answer.
    class IGame
    {
    public:
        virtual ~IGame() = default;
        virtual bool init(CApplication* application, CXMLNode* gameNode, void* userData) = 0;
        virtual bool querySetting(const CNameTag& name, std::uint32_t type, void* value) = 0;
        virtual bool onSettingChanged(const CNameTag& name, std::uint32_t type, const void* value) = 0;
        virtual void shutdown() = 0;
        virtual bool onAction(const SInputEvent& event, bool released) = 0;
        virtual bool onChar(CWindow* window, const SKeyEvent& event) = 0;
        virtual bool onKeyDown(CWindow* window, const SKeyEvent& event) = 0;
        virtual bool onKeyUp(CWindow* window, const SKeyEvent& event) = 0;
        virtual bool onMouseWheel(CWindow* window, float delta) = 0;
        virtual bool onMouseButtonDown(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) = 0;
        virtual bool onMouseButtonUp(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) = 0;
        virtual void updateInput(float frameTime) = 0;
        // Phase 0 before a physics step, 1 once a frame to ask whether physics steps, 2 after a step.
        virtual bool onPhysicsStep(float time, std::uint32_t phase) = 0;
        virtual void onPhysicsObject(CPhysicsSpace* space, float stepTime) = 0;
        // 0 no collision, 1 contacts only, 2 contacts with a physical response.
        virtual std::uint32_t filterCollision(CPhysicsBody* first, CPhysicsBody* second) = 0;
        virtual void update(float frameTime) = 0;
        virtual void preRender() = 0;
        virtual void postRender() = 0;
    };
} // namespace Orvane::Engine
