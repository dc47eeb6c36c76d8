/*
 * Shows the selected ship type's model in a small scene of its own and lets the mouse turn the
 * view around it. Building the page picks the type from the player's spawn class, loads that actor
 * class's model from its XML config into the octree and resets the angles, after which the menu
 * manager builds the widgets. Mouse moves change only the pitch and yaw; the next update places
 * the camera from them, so the model itself stays still.
 */
#include "Client/GUI/Menus/CClientShipMenu.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CGameActorManager.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include <algorithm>

using namespace Orvane::Engine;

// The index into this table is what m_selectedType holds. m_className must equal the actor class
// name, since both the spawn type lookup and the model lookup go by it.
const SShipType CClientShipMenu::s_types[C_TYPE_COUNT] = {
    {"Interceptor", "UI_ShipType_Interceptor", 20}, {"Bomber", "UI_ShipType_Bomber", 30},
    {"Corvette", "UI_ShipType_Corvette", 80},       {"Destroyer", "UI_ShipType_Destroyer", 300},
    {"Cruiser", "UI_ShipType_Cruiser", 1000},       {"Carrier", "UI_ShipType_Carrier", 2000},
};

namespace ShipMenu
{
    void detach(CSceneNode* node)
    {
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node);
        }
    }

    // The preview stands at the origin of a scene of its own, where the game's world has its planet: an object
    // that looked for the atmosphere holding it would take the planet's and be lit as from inside the ground,
    // its sunlight put out and only the sky's blue left.
    void keepOutOfAtmospheres(CSceneNode* node)
    {
        if (auto* object = dynamic_cast<CObject*>(node))
        {
            // Tracking is switched off as well as the atmosphere cleared, so that the object does
            // not look for one again later.
            object->m_trackAtmosphere = false;
            object->setAtmosphere(nullptr);
        }
        const std::uint32_t count = node->getChildSlotCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Child slots can be empty, hence the test. Nodes that are no CObject are still
            // descended into, as objects may hang below them.
            if (CSceneNode* child = node->getChild(i))
            {
                keepOutOfAtmospheres(child);
            }
        }
    }
} // namespace ShipMenu

CClientShipMenu::CClientShipMenu(CClientMenuManager* menuManager)
    : CClientMenuScenePage(menuManager, SVec3DF(0.5f, 1.0f, -0.3f).normalized())
{
    if (m_sunLight != nullptr)
    {
        // The world orientation is read right below, so the transform must be current first. The
        // light then moves 10000 units back along its own forward axis: a forward of (0, -1, 0)
        // puts it at (0, 10000, 0).
        m_sunLight->updateTransform();
        const SVec3DF forward = m_sunLight->getWorldOrientation().rotate(SVec3DF(0.0f, 0.0f, 1.0f));
        m_sunLight->setPosition(SVec3DD(forward.x * -10000.0, forward.y * -10000.0, forward.z * -10000.0));
        m_octree->addChild(m_sunLight.get());
    }
}

CClientShipMenu::~CClientShipMenu()
{
    _dropShipNode();
}

void CClientShipMenu::_dropShipNode()
{
    // The node leaves its parent while the reference still gives access to it; clearing the
    // reference alone would not take the model out of the scene.
    ShipMenu::detach(m_shipNode.get());
    m_shipNode = nullptr;
}

void CClientShipMenu::buildPage()
{
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const SActorClassEntry* spawnClass =
        actors != nullptr && player != nullptr && player->m_shipClassID >= 0
            ? actors->getActorClass(static_cast<std::uint32_t>(player->m_shipClassID))
            : nullptr;
    // Type 0 stays selected when there is no spawn class or its name is not in the table. The
    // choice has to be made before loadShipModel, which reads it.
    m_selectedType = 0;
    for (std::uint32_t i = 0; spawnClass != nullptr && i < C_TYPE_COUNT; ++i)
    {
        if (spawnClass->m_className == CString(s_types[i].m_className))
        {
            m_selectedType = i;
            break;
        }
    }
    loadShipModel();
    m_pitch = C_START_PITCH;
    m_yaw = C_START_YAW;
    if (CClientMenuManager* manager = m_menuManager.get())
    {
        manager->buildShipPage();
    }
}

void CClientShipMenu::loadShipModel()
{
    // Dropping the old model first means that an early return below leaves the page empty rather
    // than showing the previous type's model.
    _dropShipNode();
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CActorLoader* loader = application != nullptr ? application->m_actorLoader.get() : nullptr;
    if (actors == nullptr || loader == nullptr || m_octree == nullptr)
    {
        return;
    }
    // The modulo keeps the index inside the table: 7 would give 7 % 6 = 1, the Bomber.
    const std::uint32_t classID = actors->findActorClass(CString(s_types[m_selectedType % C_TYPE_COUNT].m_className));
    const SActorClassEntry* actorClass = classID != CGameActorManager::C_NO_ID ? actors->getActorClass(classID) : nullptr;
    CXMLNode* root = actorClass != nullptr && actorClass->m_config != nullptr ? actorClass->m_config->getRoot() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    CXMLNode* shipConfig = root->getChild("CClientNodeComponent")->getChild("Object");
    ORVANE_ASSERT_TEXT(!shipConfig->isEmpty(), "!shipConfig->isEmpty()");
    if (shipConfig->isEmpty())
    {
        return;
    }
    CRefPtr<CTransformNode> shipNode;
    loader->loadNode(shipNode, nullptr, *shipConfig, CString("Client"), nullptr);
    ORVANE_ASSERT_TEXT(shipNode != nullptr, "shipNode != nullptr");
    if (shipNode == nullptr)
    {
        return;
    }
    // The cockpit is optional, so an empty config is skipped without an assertion, unlike the
    // ship's own.
    CXMLNode* cockpitConfig = root->getChild("CClientExternalCockpitComponent")->getChild("Object");
    if (!cockpitConfig->isEmpty())
    {
        CRefPtr<CTransformNode> cockpitNode;
        loader->loadNode(cockpitNode, shipNode.get(), *cockpitConfig, CString("Client"), nullptr);
        ORVANE_ASSERT_TEXT(cockpitNode != nullptr, "cockpitNode != nullptr");
        // The cockpit has to hang below the ship node to belong to the model; if the loader put it
        // elsewhere, it leaves that parent before it is added here.
        if (cockpitNode != nullptr && cockpitNode->getParent() != shipNode.get())
        {
            ShipMenu::detach(cockpitNode.get());
            shipNode->addChild(cockpitNode.get());
        }
    }
    shipNode->setPosition(SVec3DD(0.0, 0.0, 0.0));
    // This runs after the cockpit is attached so that the walk over the children reaches it too.
    ShipMenu::keepOutOfAtmospheres(shipNode.get());
    m_shipNode = CRefPtr<CObject>(dynamic_cast<CObject*>(shipNode.get()));
    ORVANE_ASSERT_TEXT(m_shipNode != nullptr, "m_shipNode != nullptr");
    if (m_shipNode != nullptr)
    {
        m_octree->addChild(m_shipNode.get());
    }
}

void CClientShipMenu::updateCamera()
{
    if (m_shipNode == nullptr || m_camera == nullptr)
    {
        return;
    }
    // The sphere and the world position are read from the updated transform. With a radius of 20
    // the camera stands 35 units away; without a usable sphere the distance is 0.
    m_shipNode->updateTransform();
    const CSphereVolume* sphere = m_shipNode->getWorldSphere();
    const double radius = sphere != nullptr && !sphere->isEmpty() ? sphere->getSphere().radius : 0.0;
    placeCamera(m_shipNode->getWorldPosition(), 1.75 * radius, forwardAxis(m_pitch, m_yaw));
}

bool CClientShipMenu::onMouseButtonDown(int, int, int)
{
    // The button number is ignored, so whichever button arrives starts the drag, and a release
    // ends it.
    m_dragging = true;
    return false;
}

bool CClientShipMenu::onMouseButtonUp(int, int, int)
{
    m_dragging = false;
    return false;
}

bool CClientShipMenu::onMouseMove(int x, int y)
{
    if (!m_pointerKnown)
    {
        m_pointerKnown = true;
        m_pointerX = x;
        m_pointerY = y;
    }
    // The position is recorded even when nothing is dragged, so a drag starts from the pointer's
    // current place and the view does not jump.
    const int dx = x - m_pointerX;
    const int dy = y - m_pointerY;
    m_pointerX = x;
    m_pointerY = y;
    if (!m_dragging)
    {
        return false;
    }
    // One wrap is enough for moves below 3600 pixels: a yaw of 359.5 and a move of 10 give 360.5,
    // which becomes 0.5.
    m_yaw += 0.1f * static_cast<float>(dx);
    if (m_yaw < 0.0f)
    {
        m_yaw += 360.0f;
    }
    else if (m_yaw > 360.0f)
    {
        m_yaw -= 360.0f;
    }
    // The clamp keeps the view short of straight up or down: a pitch of 79 and a move of 20 would
    // give 81 and stops at 80.
    m_pitch = std::clamp(m_pitch + 0.1f * static_cast<float>(dy), -80.0f, 80.0f);
    return true;
}
