#pragma once

#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    class CCamera;
    class CSceneNode;
} // namespace Orvane::Engine

// A page of the tab menu with a small 3D scene of its own (the star map, the ship preview) or widgets only
// (the missions): the menu manager builds it into its menu root, lends it the 3D view and passes it the mouse
// while it is open. Lives as long as the manager. Main thread only.
class CClientMenuPage : public Orvane::Engine::CReferenced
{
public:
    // The page's widgets under the manager's menu root, made anew at every opening.
    virtual void buildPage() = 0;
    // Once a frame, open or not: places the page's camera.
    virtual void update(float dt) = 0;
    // The camera and octree drawn in place of the game while the page's view is lent; null for none.
    virtual Orvane::Engine::CCamera* getCamera() const = 0;
    virtual Orvane::Engine::CSceneNode* getOctree() const = 0;

    // Each answers whether the event was consumed.
    virtual bool onMouseWheel(float delta) = 0;
    virtual bool onMouseButtonDown(int button, int x, int y) = 0;
    virtual bool onMouseButtonUp(int button, int x, int y) = 0;
    virtual bool onMouseMove(int x, int y) = 0;
};
