#pragma once
// A tab-menu page with a camera and an octree of the test's choosing that counts its builds and records the mouse
// events it is offered, answering each with m_consume.

#include "Client/Events/CClientMenuPage.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CTestMenuPage : public CClientMenuPage
    {
    public:
        void buildPage() override { ++m_builds; }
        void update(float dt) override { m_updated += dt; }
        CCamera* getCamera() const override { return m_camera.get(); }
        CSceneNode* getOctree() const override { return m_octree.get(); }
        bool onMouseWheel(float) override { return offered("wheel"); }
        bool onMouseButtonDown(int, int, int) override { return offered("down"); }
        bool onMouseButtonUp(int, int, int) override { return offered("up"); }
        bool onMouseMove(int, int) override { return offered("move"); }

        CRefPtr<CCamera> m_camera;
        CRefPtr<CSceneNode> m_octree;
        int m_builds = 0;
        float m_updated = 0.0f;
        bool m_consume = true;
        std::vector<std::string> m_offered;

    private:
        bool offered(const char* kind)
        {
            m_offered.emplace_back(kind);
            return m_consume;
        }
    };
} // namespace Orvane::Engine::Testing
