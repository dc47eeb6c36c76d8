/*
 * Gives a menu page its own octree, camera and sun, and the maths to aim the camera. The
 * constructor follows the links from menu manager to client, application and scene, and stops at
 * the first one that is absent, leaving the scene members null. Derived pages must therefore test
 * them before use. The camera is put into the octree here, but the sun is only created and
 * registered: the derived page has to position and attach it.
 */
#include "Client/GUI/Menus/CClientMenuScenePage.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include <cmath>
#include <numbers>

using namespace Orvane::Engine;

namespace MenuScenePage
{
    constexpr std::uint32_t C_LEAF_ENTITIES = 8;
    constexpr float C_BOUND = 4096.0f;
    constexpr double C_MIN_NODE_SIZE = 0.001;
    constexpr float C_SUN_KELVIN = 6500.0f;
    constexpr float C_SUN_SCALE = 1366.0f;
    constexpr double C_SUN_EFFICACY = 93.0;
    constexpr double C_SUN_INTENSITY = 125000.0;

    // Does nothing for a null node or one without a parent, so the destructor can call it however
    // far the constructor got.
    void detach(CSceneNode* node)
    {
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
    }
} // namespace MenuScenePage

CClientMenuScenePage::CClientMenuScenePage(CClientMenuManager* menuManager, const SVec3DF& sunDirection)
    : m_menuManager(menuManager)
{
    CClient* client = menuManager != nullptr ? menuManager->m_client.get() : nullptr;
    if (menuManager != nullptr)
    {
        m_client = client;
        m_guiManager = menuManager->m_guiManager.get();
    }
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    if (scene == nullptr)
    {
        return;
    }
    CResourceManager* resources = scene->getResourceManager();
    const float bound = MenuScenePage::C_BOUND;
    const SBox3DF bounds(SVec3DF(-bound, -bound, -bound), SVec3DF(bound, bound, bound));
    m_octree = resources->createOctree(CNameTag(), MenuScenePage::C_LEAF_ENTITIES, bounds, MenuScenePage::C_MIN_NODE_SIZE);
    m_octree->addLightRoot(MenuScenePage::C_LEAF_ENTITIES, bounds, MenuScenePage::C_MIN_NODE_SIZE);
    if (application->m_camera != nullptr)
    {
        CRefPtr<CCamera> clone = resources->cloneCamera(CNameTag(), application->m_camera.get());
        // The clone comes back as a general camera. If it is not a perspective camera the cast
        // gives null, and the page goes on without a camera.
        m_camera = CRefPtr<CPerspectiveCamera>(dynamic_cast<CPerspectiveCamera*>(clone.get()));
    }
    if (m_camera != nullptr)
    {
        // This forward vector is not of unit length, so the eye lands at (0, 0.25, -1), about 1.03
        // from the origin rather than 1.
        placeCamera(SVec3DD(0.0, 0.0, 0.0), 1.0, SVec3DF(0.0f, -0.25f, 1.0f));
        m_octree->addChild(m_camera.get());
    }
    m_sunLight = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag("mapSunLight"), scene, sunDirection, 0));
    resources->_register(m_sunLight.get());
    m_sunLight->setBlackbodyColor(MenuScenePage::C_SUN_KELVIN, MenuScenePage::C_SUN_SCALE, MenuScenePage::C_SUN_EFFICACY);
    m_sunLight->setIntensity(MenuScenePage::C_SUN_INTENSITY);
    m_sunLight->setShadowMode(0);
}

CClientMenuScenePage::~CClientMenuScenePage()
{
    // Both nodes leave their parent while m_octree still holds the tree; only then are the
    // references dropped, the octree's last.
    MenuScenePage::detach(m_sunLight.get());
    MenuScenePage::detach(m_camera.get());
    m_sunLight = nullptr;
    m_camera = nullptr;
    m_octree = nullptr;
}

CCamera* CClientMenuScenePage::getCamera() const
{
    return m_camera.get();
}

CSceneNode* CClientMenuScenePage::getOctree() const
{
    return m_octree.get();
}

SVec3DF CClientMenuScenePage::forwardAxis(float pitch, float yaw)
{
    // Positive pitch looks down: pitch 90 with yaw 0 gives about (0, -1, 0), and pitch 0 with yaw
    // 90 gives about (1, 0, 0).
    const double p = pitch * std::numbers::pi / 180.0;
    const double y = yaw * std::numbers::pi / 180.0;
    return SVec3DF(static_cast<float>(std::cos(p) * std::sin(y)), static_cast<float>(-std::sin(p)),
                   static_cast<float>(std::cos(p) * std::cos(y)));
}

void CClientMenuScenePage::placeCamera(const SVec3DD& target, double distance, const SVec3DF& forward)
{
    if (m_camera == nullptr)
    {
        return;
    }
    const SVec3DD eye(target.x - distance * forward.x, target.y - distance * forward.y,
                      target.z - distance * forward.z);
    m_camera->setPosition(eye);
    // The position keeps double precision, but the rotation is worked out from eye and target
    // narrowed to float. The distance between them must stay large enough to survive that
    // rounding.
    m_camera->setRotationMatrix(SMatrix44F::lookAtRotation(
        SVec3DF(static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z)),
        SVec3DF(static_cast<float>(target.x), static_cast<float>(target.y), static_cast<float>(target.z)),
        SVec3DF(0.0f, 1.0f, 0.0f)));
}
