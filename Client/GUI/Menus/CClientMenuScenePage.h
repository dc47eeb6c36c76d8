#pragma once

#include "Client/Events/CClientMenuPage.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"

namespace Orvane::Engine
{
    class CGUIManager;
    class CInfiniteLight;
    class COctree;
    class CPerspectiveCamera;
} // namespace Orvane::Engine

class CClient;
class CClientMenuManager;

// A tab-menu page with a small scene of its own, drawn instead of the game while the manager lends it the view:
// an octree with a light root over +-4096, a camera cloned from the application's main camera at (0, 0.25, -1)
// looking at the origin, and the sun "mapSunLight" (a 6500 K blackbody at intensity 125000 without shadows) of
// the given direction, placed by the page. Without an application scene there is no scene; without a main
// camera no camera.
class CClientMenuScenePage : public CClientMenuPage
{
public:
    CClientMenuScenePage(CClientMenuManager* menuManager, const Orvane::Engine::SVec3DF& sunDirection);
    ~CClientMenuScenePage() override;
    CClientMenuScenePage(const CClientMenuScenePage&) = delete;
    CClientMenuScenePage& operator=(const CClientMenuScenePage&) = delete;

    Orvane::Engine::CCamera* getCamera() const override;
    Orvane::Engine::CSceneNode* getOctree() const override;

    // The forward axis of the pitch and yaw in degrees: the third row of Rx(pitch) Ry(yaw).
    static Orvane::Engine::SVec3DF forwardAxis(float pitch, float yaw);
    // The camera looks at the target from target - distance x forward, up (0, 1, 0).
    void placeCamera(const Orvane::Engine::SVec3DD& target, double distance, const Orvane::Engine::SVec3DF& forward);

    Orvane::Engine::CWeakPtr<CClientMenuManager> m_menuManager;
    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<Orvane::Engine::CGUIManager> m_guiManager;
    Orvane::Engine::CRefPtr<Orvane::Engine::COctree> m_octree;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPerspectiveCamera> m_camera;
    Orvane::Engine::CRefPtr<Orvane::Engine::CInfiniteLight> m_sunLight;
};
