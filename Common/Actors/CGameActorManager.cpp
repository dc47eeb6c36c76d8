/*
 * Loads actor classes and equipment from XML into tables indexed by id, with maps from name tag to
 * id beside them, and builds an entity's components from its class description. Building follows a
 * fixed order, because many components take the actor component in their constructor and the
 * module steps at the end need the hardpoint component. Spawn requests are queued under a
 * recursive lock and handed out by the next update, outside that lock. The lookups answer an id
 * beyond their table with null, which callers must test.
 */
#include "Common/Actors/CGameActorManager.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CResupplyComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/CKorvessa.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Entities/CComponent.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/XMLValueErrors.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The direct child named C<name>, else the one with the side prefix after the "C".
    CXMLNode* findComponentElement(CXMLNode* description, const char* name, const CString& prefix)
    {
        // An empty element counts as absent. For "BodyComponent" with the prefix "Client" the
        // order is CBodyComponent, then CClientBodyComponent, so the shared form wins when both
        // are there.
        CXMLNode* element = description->getChild(CString("C") + name);
        if (element->isEmpty() && !prefix.isEmpty())
        {
            element = description->getChild(CString("C") + prefix + name);
        }
        return element->isEmpty() ? nullptr : element;
    }

    // Binds a new component to the entity's manager under its type id and adds it; the entity keeps
    // the only reference.
    template <typename T> T* bindComponent(CMyEntity* entity, T* comp)
    {
        comp->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<T>());
        entity->addComponent(comp);
        // This gives up the creator's reference. The returned pointer is borrowed and must not
        // outlive the component's place in the entity.
        comp->release();
        return comp;
    }

    // Components whose replicated properties the actor component owns cannot be made without one.
    bool needsActorComponent(CActorComponent* actorComp, const char* component)
    {
        if (actorComp == nullptr)
        {
            logPrint("Failed to create %s: the actor class has no actor component\n", component);
        }
        return actorComp != nullptr;
    }

    // Refuses a class whose ship the control schemes cannot steady: their rotation damping must take less than
    // twice a turn away in one physics step about every axis, on either side's form of the class. A box sized
    // from its mesh is known only once an actor is built, and a static body does not turn.
    void checkRotationDamping(const CString& className, CXMLNode* description)
    {
        // An unprefixed component is found for both sides and is simply checked twice.
        for (const char* side : {"Client", "Server"})
        {
            CXMLNode* body = findComponentElement(description, "BodyComponent", side);
            CXMLNode* propulsion = findComponentElement(description, "PropulsionComponent", side);
            CXMLNode* box = body != nullptr ? body->getChild("PhysicsBody") : nullptr;
            // Without propulsion there is no damping to judge, and without a dynamic box of stated
            // size there is no inertia to judge it by. A body that does not say counts as dynamic.
            if (propulsion == nullptr || box == nullptr || box->getAttribute("Type", CString()).toLower() != "box" ||
                !box->getChild("Dynamic")->getBool(true) || box->getChild("SidesSize")->isEmpty())
            {
                continue;
            }
            const SVec3DF sides = box->getVec3DF("SidesSize", SVec3DF(1.0f, 1.0f, 1.0f));
            const double mass = static_cast<double>(box->getChild("Mass")->getFloatValue(0.0f));
            const SVec3DF torque = propulsion->getVec3DF("RotationThrust", SVec3DF());
            const SVec3DF stabiliser = propulsion->getVec3DF("RotationStabilizer", SVec3DF());
            const SVec3DD inertia = boxInertia(SVec3DD(sides), mass);
            const SVec3DD gain = rotationDampingGain(torque, stabiliser, inertia, static_cast<double>(C_PHYSICS_STEP));
            // By name: indexing past a member's address is undefined, and optimised builds printed garbage.
            const double gains[3] = {gain.x, gain.y, gain.z};
            const double torques[3] = {torque.x, torque.y, torque.z};
            const double stabilisers[3] = {stabiliser.x, stabiliser.y, stabiliser.z};
            const double inertias[3] = {inertia.x, inertia.y, inertia.z};
            for (int axis = 0; axis < 3; ++axis)
            {
                // The gain is the share of a turn taken away per step. At 0.5 half the turn is
                // left, at 1 it stops, at 1.5 it comes back reversed at half speed. At 2 it comes
                // back reversed at full speed and never dies down, so 2 itself is already refused.
                if (gains[axis] < 2.0)
                {
                    continue;
                }
                char text[512];
                // The output is cut to the buffer's size, so a very long class name shortens the
                // message instead of overrunning it.
                std::snprintf(text, sizeof(text),
                              "Actor class '%s' cannot be steadied: about its %c axis the rotation damping (torque "
                              "%g x stabiliser %g) takes %g times a turn away in one physics step of its %g x %g x "
                              "%g box of mass %g (inertia %g); it must stay below 2\n",
                              className.getBuffer(), "xyz"[axis], torques[axis], stabilisers[axis], gains[axis],
                              static_cast<double>(sides.x), static_cast<double>(sides.y), static_cast<double>(sides.z),
                              mass, inertias[axis]);
                ORVANE_RAISE(CInvalidDataException, CString(text));
            }
        }
    }

    bool isEmptyTag(const CNameTag& tag)
    {
        // Either id means that no component is named; attaching and detaching then report success
        // without doing anything.
        return tag.getID() == 0 || tag.getID() == 0xFFFFFFFFu;
    }
} // namespace

CGameActorManager::CGameActorManager(CApplication* application) : CActorLoader(application)
{
    // Installs this manager as the application's actor loader; a second manager made for the same
    // application would take its place.
    application->m_actorLoader = this;
}

CGameActorManager::~CGameActorManager()
{
    m_equipmentIDs.clear();
    m_actorClassIDs.clear();
    m_equipmentsXML.clear();
    m_spawnRequests.clear();
    m_equipments.clear();
    m_actorClasses.clear();
    for (std::uint64_t i = 0; i < m_actors.getSize(); ++i)
    {
        // The references to the entities are dropped before the one to the property manager, so an
        // entity that ends here does so while that manager is still held.
        m_actors[static_cast<unsigned int>(i)] = nullptr;
    }
    m_propertyManager = nullptr;
}

void CGameActorManager::createCustomComponent(CRefPtr<CComponent>& out, CTransformNode* node, CXMLNode& element,
                                              void* userData)
{
    // The result stays null on every path: a module is stored in the entity's CModulesComponent,
    // not handed back as a component of its own.
    out = nullptr;
    if (userData != nullptr && equalsNoCaseAscii(element.getName(), CString("Module")))
    {
        CNodeComponent* nodeComp = CNodeComponent::fromLoadingContext(userData);
        ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
        CMyEntity* entity = nodeComp != nullptr ? nodeComp->m_entity.get() : nullptr;
        if (entity == nullptr)
        {
            return;
        }
        // One component gathers the modules of an entity. It is made here for the first module if
        // createComponent has not bound one already, and later modules join it.
        CModulesComponent* modules = *entity->getComponent<CModulesComponent>();
        if (modules == nullptr)
        {
            modules = bindComponent(entity, new CModulesComponent());
        }
        modules->load(&element, node);
    }
}

// Adds a component for each element found under its plain or prefixed name and passes over the
// absent ones. The first failure ends the build with false, and the components bound so far stay
// on the entity, so the caller then holds a partly built one.
bool CGameActorManager::createComponent(CKorvessa* game, std::uint32_t actorID, std::uint32_t classID,
                                        CMyEntity* entity, CXMLNode* description, const CString& prefix)
{
    // Stays null when the description has no actor component; the components that need one are
    // then refused, while bodies, nodes or planets can still be built.
    CActorComponent* actorComp = nullptr;
    if (CXMLNode* element = findComponentElement(description, "ActorComponent", prefix))
    {
        actorComp = bindComponent(entity, new CActorComponent(game, actorID, classID));
        if (!actorComp->load(element))
        {
            return false;
        }
    }
    // Bound ahead of the node component, so that createCustomComponent, when it meets a module,
    // finds this one with its settings read and does not make a bare one.
    if (CXMLNode* element = findComponentElement(description, "ModulesComponent", prefix))
    {
        if (!bindComponent(entity, new CModulesComponent())->readSettings(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "NodeComponent", prefix))
    {
        if (!bindComponent(entity, new CNodeComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "BodyComponent", prefix))
    {
        if (!bindComponent(entity, new CBodyComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "PropulsionComponent", prefix))
    {
        if (!bindComponent(entity, new CPropulsionComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "EngineComponent", prefix))
    {
        // The check must stand on the left: the "||" stops there when it fails, so no component is
        // constructed with a null owner. The blocks below that pass the actor component on follow
        // the same pattern.
        if (!needsActorComponent(actorComp, "CEngineComponent") || !bindComponent(entity, new CEngineComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "HullComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CHullComponent") || !bindComponent(entity, new CHullComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "ShieldComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CShieldComponent") || !bindComponent(entity, new CShieldComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "WarpComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CWarpComponent") || !bindComponent(entity, new CWarpComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "FrontLightComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CFrontLightComponent") || !bindComponent(entity, new CFrontLightComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "TurboBoostComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CTurboBoostComponent") || !bindComponent(entity, new CTurboBoostComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "HardpointComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CHardpointComponent") || !bindComponent(entity, new CHardpointComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "PlanetComponent", prefix))
    {
        if (!bindComponent(entity, new CPlanetComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "ResupplyComponent", prefix))
    {
        if (!bindComponent(entity, new CResupplyComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "WarpJamComponent", prefix))
    {
        if (!bindComponent(entity, new CWarpJamComponent())->load(element))
        {
            return false;
        }
    }
    if (CXMLNode* element = findComponentElement(description, "ShipComponent", prefix))
    {
        if (!needsActorComponent(actorComp, "CShipComponent") || !bindComponent(entity, new CShipComponent(actorComp))->load(element))
        {
            return false;
        }
    }
    // Presence alone decides here. With no load step, the block can fail only for want of an actor
    // component.
    if (findComponentElement(description, "CarrierComponent", prefix) != nullptr)
    {
        if (!needsActorComponent(actorComp, "CCarrierComponent"))
        {
            return false;
        }
        bindComponent(entity, new CCarrierComponent(actorComp));
    }
    // Comes after the optional components above are bound, so those it may look up on the entity
    // are already in place.
    if (actorComp != nullptr)
    {
        actorComp->computeBounds();
    }
    // Asked of the entity instead of remembered from the block above, because
    // createCustomComponent may have made the component without any element for it. Modules on an
    // entity that has no hardpoint component skip these steps.
    CModulesComponent* modules = *entity->getComponent<CModulesComponent>();
    if (modules != nullptr && *entity->getComponent<CHardpointComponent>() != nullptr)
    {
        CXMLNode* element = description->getChild("CModulesComponent");
        modules->createHardpoints();
        modules->loadWeaponTargets(element->isEmpty() ? nullptr : element);
        modules->bindModuleBodies();
    }
    return true;
}

void CGameActorManager::cancelSpawnRequest(std::uint32_t actorID)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Walks from the end so that a removal does not disturb the indices still to be visited. With
    // requests for 4, 7 and 7, cancelling 7 removes index 2, then index 1, and leaves 4. Counting
    // down to 1 and using i - 1 keeps the unsigned index from wrapping below zero. A request that
    // update has already taken from the queue is out of reach.
    for (std::uint64_t i = m_spawnRequests.getSize(); i > 0; --i)
    {
        if (m_spawnRequests[i - 1].m_actorID == actorID)
        {
            m_spawnRequests.removeAt(i - 1);
        }
    }
}

bool CGameActorManager::loadActorClasses(const CString& path)
{
    CXML list(path);
    const CArray<CXMLNode*> elements = list.getRoot()->getChildren("ActorType");
    // Every class file is read before any class is added: a file that does not load leaves the classes as
    // they were, not a list cut off at that file.
    std::vector<SActorClassEntry> entries;
    for (std::uint64_t i = 0; i < elements.getSize(); ++i)
    {
        CXMLNode* element = elements[i];
        const CString className = element->getAttribute("ClassName", CString());
        if (className.isEmpty())
        {
            continue;
        }
        SActorClassEntry entry;
        entry.m_className = className;
        entry.m_configFile = element->getAttribute("ConfigFile", CString());
        // The entry owns its parsed document, because createComponent and classHasComponent work
        // on nodes inside it long after loading.
        entry.m_config = std::make_unique<CXML>(entry.m_configFile);
        // Raises for a class that cannot be steadied. This is still the reading pass, so one such
        // class keeps the whole list out of the tables.
        checkRotationDamping(className, entry.m_config->getRoot());
        entries.push_back(std::move(entry));
    }
    for (SActorClassEntry& entry : entries)
    {
        // The tag is taken before the move, which carries the name away with the entry.
        const std::uint32_t tag = CNameTag(entry.m_className).getID();
        const std::uint32_t classID = m_actorClasses.add(std::move(entry));
        // Ids follow the order of the list. A repeated class name gets an entry and id of its own,
        // but emplace keeps the first mapping, so a search by name still finds the earlier class.
        m_actorClassIDs.emplace(tag, classID);
    }
    return true;
}

bool CGameActorManager::loadEquipments(const CString& path)
{
    auto document = std::make_unique<CXML>(path);
    const CArray<CXMLNode*> elements = document->getRoot()->getChildren("Equipment");
    const auto idOf = [](const CXMLNode* element)
    {
        const CString idText = element->getAttribute("ID", CString());
        // A missing id becomes -1, which the second pass skips without a word; other negative ids
        // are skipped with a warning.
        return idText.isEmpty() ? -1 : parseIntC(idText.getBuffer());
    };
    // The table grows to the largest id: one past the bound is refused before anything changes.
    for (std::uint64_t i = 0; i < elements.getSize(); ++i)
    {
        const std::int32_t eqID = idOf(elements[i]);
        // Elements without a name pass this check whatever their id, since the second pass never
        // stores them. Negative ids pass the signed comparison and are sorted out there too.
        if (eqID >= C_MAX_EQUIPMENTS && !elements[i]->getAttribute("Name", CString()).isEmpty())
        {
            raiseInvalidXMLInteger(*elements[i], "Invalid equipment ID", eqID);
        }
    }
    for (std::uint64_t i = 0; i < elements.getSize(); ++i)
    {
        CXMLNode* element = elements[i];
        const std::int32_t eqID = idOf(element);
        const CString name = element->getAttribute("Name", CString());
        const CString component = element->getAttribute("Component", CString());
        if (name.isEmpty() || eqID == -1)
        {
            continue;
        }
        if (eqID < 0)
        {
            logPrint("Warning: equipment '%s' has the negative id %d and is skipped\n", name.getBuffer(), eqID);
            continue;
        }
        SActorEquipmentEntry entry;
        entry.m_eqID = eqID;
        entry.m_name = CNameTag(name).getID();
        // 0 stands for equipment without a component, one of the two ids that isEmptyTag accepts
        // as none.
        entry.m_component = component.isEmpty() ? 0 : CNameTag(component).getID();
        const CString privateText = element->getAttribute("Private", CString());
        entry.m_private = !privateText.isEmpty() && privateText.toBool();
        entry.m_node = element;
        const std::uint64_t index = static_cast<std::uint64_t>(eqID);
        if (index >= m_equipments.getSize())
        {
            // Doubling keeps a list of rising ids from reallocating for each entry. With size and
            // capacity 8, id 20 takes the capacity over 16 to 32 and the size to 21. The slots
            // from 8 to 19 hold default entries until their own ids turn up.
            std::uint64_t capacity = m_equipments.getCapacity() > 0 ? m_equipments.getCapacity() : 1;
            while (capacity < index + 1)
            {
                capacity *= 2;
            }
            m_equipments.reserve(capacity);
            m_equipments.resize(index + 1, SActorEquipmentEntry());
        }
        // A repeated id overwrites its slot, whereas a repeated name keeps the id it was given
        // first.
        m_equipments[index] = entry;
        m_equipmentIDs.emplace(entry.m_name, static_cast<std::uint32_t>(eqID));
    }
    // Entries of earlier lists point into their documents, which therefore stay.
    m_equipmentsXML.push_back(std::move(document));
    return true;
}

std::uint32_t CGameActorManager::findActorClass(const CString& className)
{
    // The search compares tag ids, not text. An unknown name gives C_NO_ID, which callers must
    // test for before using the result as an index.
    const auto found = m_actorClassIDs.find(CNameTag(className).getID());
    return found != m_actorClassIDs.end() ? found->second : C_NO_ID;
}

const SActorClassEntry* CGameActorManager::getActorClass(std::uint32_t classID)
{
    return classID < m_actorClasses.getSize() ? &m_actorClasses[classID] : nullptr;
}

// Uses the same search as createComponent, so true means that a build for this side would meet the
// element, though its load may still fail. An unknown class id gives false.
bool CGameActorManager::classHasComponent(std::uint32_t classID, const char* name, const CString& side)
{
    const SActorClassEntry* entry = getActorClass(classID);
    CXMLNode* root = entry != nullptr && entry->m_config != nullptr ? entry->m_config->getRoot() : nullptr;
    return root != nullptr && findComponentElement(root, name, side) != nullptr;
}

const SActorEquipmentEntry* CGameActorManager::findEquipment(const CNameTag& name)
{
    const auto found = m_equipmentIDs.find(name.getID());
    return found != m_equipmentIDs.end() ? getEquipment(found->second) : nullptr;
}

// An id in a gap of the table yields a default entry, not null; null is kept for ids past the end.
// The pointer leads into the table, so do not hold it across another loadEquipments, which may
// move the entries.
const SActorEquipmentEntry* CGameActorManager::getEquipment(std::uint32_t equipmentID)
{
    return equipmentID < m_equipments.getSize() ? &m_equipments[equipmentID] : nullptr;
}

void CGameActorManager::update(float dt)
{
    // Entities are updated first, then the properties are ramped, and the spawn callbacks run
    // last, so a callback sees the actors as this frame left them.
    m_entityManager.update(dt);
    if (m_propertyManager.get() != nullptr)
    {
        m_propertyManager->ramp(dt);
    }
    CArray<SSpawnActorRequest> requests;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The swap empties the shared queue in one short locked step and the callbacks run without
        // the lock. A callback may therefore queue another request, which lands in the fresh queue
        // and waits for the next update.
        std::swap(requests, m_spawnRequests);
    }
    for (std::uint64_t i = 0; i < requests.getSize(); ++i)
    {
        if (requests[i].m_callback)
        {
            requests[i].m_callback(this, requests[i].m_actorID);
        }
    }
}

SActorSnapshot CGameActorManager::getActorState(std::uint32_t actorID)
{
    // An unknown id returns this default snapshot. An entity without an actor component reports
    // its id and, if it has a body with mass, its acceleration; the other fields keep their
    // defaults.
    SActorSnapshot snapshot;
    CMyEntity* entity = actorID != C_NO_ID ? getActor(actorID) : nullptr;
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (entity == nullptr)
    {
        return snapshot;
    }
    snapshot.m_actorID = static_cast<std::int32_t>(actorID);
    if (actorComp != nullptr)
    {
        snapshot.m_teamID = actorComp->m_teamID.getValue();
        snapshot.m_position = actorComp->getPosition();
        snapshot.m_linearVelocity = actorComp->getLinearVelocity();
        snapshot.m_targetIndicator = static_cast<std::uint8_t>(actorComp->m_targetIndicator);
        snapshot.m_size = actorComp->m_boundingSize;
    }
    CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
    // A body without mass (none given) has no acceleration to report rather than an infinite one.
    const float mass = bodyComp != nullptr && bodyComp->m_body.get() != nullptr ? bodyComp->m_body->getMass() : 0.0f;
    if (mass > 0.0f)
    {
        // Derived from the thrust force alone, not from a change in velocity: a thrust of 5000 on
        // a mass of 1000 reports 5, even if something else holds the ship back.
        snapshot.m_acceleration = bodyComp->m_thrustForce / static_cast<double>(mass);
    }
    return snapshot;
}

SActorSnapshot CGameActorManager::getActorStateFor(std::uint32_t actorID, std::uint32_t)
{
    // The second id has no influence, so whoever asks gets the same full state.
    return getActorState(actorID);
}

void CGameActorManager::removeAllActors()
{
    // Held for the whole removal. The mutex is recursive, so code called from here on the same
    // thread may lock it again.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (std::uint64_t i = 0; i < m_actors.getSize(); ++i)
    {
        if (m_actors[static_cast<unsigned int>(i)].get() != nullptr)
        {
            destroyActor(static_cast<std::uint32_t>(i));
        }
    }
    // Lets go of any reference still left in a slot after the first pass; the pool is then
    // replaced by an empty one, so ids from before no longer lead to their old entities.
    for (std::uint64_t i = 0; i < m_actors.getSize(); ++i)
    {
        m_actors[static_cast<unsigned int>(i)] = nullptr;
    }
    m_actors = CPool<CRefPtr<CMyEntity>>();
    // Requests still waiting are dropped and their callbacks never run.
    m_spawnRequests.clear();
}

// Picks the planet whose surface is nearest, but returns the distance to its centre. A planet of
// radius 900 at 1000 (surface 100 away) beats one of radius 300 at 500 (surface 200 away), and the
// result is 1000 and 900. Without a planet the id is C_NO_ID, the distance 1e18 and the radius 0.
std::uint32_t CGameActorManager::findClosestPlanet(const SVec3DD& point, double& distance, double& radius)
{
    distance = 1e18;
    radius = 0.0;
    double best = 1e18;
    std::uint32_t result = C_NO_ID;
    for (std::uint32_t id = 0; id < m_actors.getSize(); ++id)
    {
        CMyEntity* entity = getActor(id);
        CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
        if (planetComp == nullptr)
        {
            continue;
        }
        const double d = point.distance(planetComp->getCentre());
        // A point inside a planet counts as 0 from its surface. As the comparison below is strict,
        // the lower id wins a tie, for instance when the point lies inside two planets.
        const double surface = std::max(d - planetComp->Radius, 0.0);
        if (surface < best)
        {
            best = surface;
            result = id;
            distance = d;
            radius = planetComp->Radius;
        }
    }
    return result;
}

void CGameActorManager::queueSpawnRequest(std::uint32_t actorID, TSpawnCallback callback)
{
    // The callback runs later, inside update and on its thread, so whatever it captures must live
    // until then or the request must be cancelled. Nothing merges requests: two for the same actor
    // both run.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SSpawnActorRequest request;
    request.m_actorID = actorID;
    request.m_callback = std::move(callback);
    m_spawnRequests.add(std::move(request));
}

// Makes one of two component classes on a live actor. True also covers the cases with nothing to
// do, such as an empty tag, a missing actor or a component already there; false means another
// class, or a scanner without an actor component.
bool CGameActorManager::attachComponent(std::uint32_t actorID, const CNameTag& componentClass, CXMLNode* element)
{
    if (isEmptyTag(componentClass))
    {
        return true;
    }
    CMyEntity* actor = getActor(actorID);
    ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
    if (componentClass.getID() == CNameTag("CWarpJamComponent").getID())
    {
        CWarpJamComponent* comp = actor != nullptr ? *actor->getComponent<CWarpJamComponent>() : nullptr;
        ORVANE_ASSERT_TEXT(comp == nullptr, "comp == nullptr");
        // A component already in place is kept as it is and the new element is not read, so an
        // actor never gets a second one through here.
        if (actor != nullptr && comp == nullptr)
        {
            bindComponent(actor, new CWarpJamComponent())->load(element);
        }
        return true;
    }
    if (componentClass.getID() == CNameTag("CScannerComponent").getID())
    {
        CScannerComponent* comp = actor != nullptr ? *actor->getComponent<CScannerComponent>() : nullptr;
        ORVANE_ASSERT_TEXT(comp == nullptr, "comp == nullptr");
        if (actor == nullptr || comp != nullptr)
        {
            return true;
        }
        // "m_scan" needs its owner: without an actor component no scanner is made, and the caller hears so.
        CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
        if (!needsActorComponent(actorComp, "CScannerComponent"))
        {
            return false;
        }
        bindComponent(actor, new CScannerComponent(actorComp))->load(element);
        return true;
    }
    return false;
}

// The counterpart of attachComponent for the same two classes. A component that is not there still
// gives true, so the result tells whether the class is handled, not whether something was removed.
bool CGameActorManager::detachComponent(std::uint32_t actorID, const CNameTag& componentClass)
{
    if (isEmptyTag(componentClass))
    {
        return true;
    }
    CMyEntity* actor = getActor(actorID);
    ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
    if (componentClass.getID() == CNameTag("CWarpJamComponent").getID())
    {
        CWarpJamComponent* comp = actor != nullptr ? *actor->getComponent<CWarpJamComponent>() : nullptr;
        ORVANE_ASSERT_TEXT(comp != nullptr, "comp != nullptr");
        if (comp != nullptr)
        {
            // bindComponent left the entity with the only reference it made, so the component may
            // be destroyed by this call and the pointer must not be used afterwards.
            actor->removeComponent(comp);
        }
        return true;
    }
    if (componentClass.getID() == CNameTag("CScannerComponent").getID())
    {
        CScannerComponent* comp = actor != nullptr ? *actor->getComponent<CScannerComponent>() : nullptr;
        ORVANE_ASSERT_TEXT(comp != nullptr, "comp != nullptr");
        if (comp != nullptr)
        {
            actor->removeComponent(comp);
        }
        return true;
    }
    return false;
}

bool CGameActorManager::checkActorID(std::uint32_t actorID) const
{
    // The limit itself is refused; the highest id that passes is one below it, and that is the
    // number the log names.
    if (actorID < C_ACTOR_ID_LIMIT)
    {
        return true;
    }
    logPrint("Actor id %u refused: actor ids stop at %u\n", actorID, C_ACTOR_ID_LIMIT - 1);
    return false;
}

CMyEntity* CGameActorManager::getActor(std::uint32_t actorID) const
{
    // Null covers both an id past the pool and a slot without an actor. No lock is taken and no
    // reference is added, so the pointer is good only while the pool keeps the entity.
    return actorID < m_actors.getSize() ? m_actors[actorID].get() : nullptr;
}
