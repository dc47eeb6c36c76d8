#pragma once

#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityManager.h"
#include "IEngine/CActorLoader.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CKorvessa;

struct SActorClassEntry
{
    Orvane::Engine::CString m_className;
    Orvane::Engine::CString m_configFile;
    // Its root element is the class description.
    std::unique_ptr<Orvane::Engine::CXML> m_config;
};

struct SActorEquipmentEntry
{
    std::int32_t m_eqID = 0;
    std::uint32_t m_name = 0;
    // Name tag id of the component class the equipment attaches; 0 for none.
    std::uint32_t m_component = 0;
    bool m_private = false;
    Orvane::Engine::CXMLNode* m_node = nullptr;
};

class CGameActorManager;
using TSpawnCallback = std::function<void(CGameActorManager*, std::uint32_t)>;

struct SSpawnActorRequest
{
    std::uint32_t m_actorID = 0;
    TSpawnCallback m_callback;
};

// What getActorState answers for an actor.
struct SActorSnapshot
{
    std::int32_t m_actorID = -1;
    std::uint8_t m_teamID = 0;
    Orvane::Engine::CString m_name;
    std::uint8_t m_targetIndicator = 0;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SVec3DD m_linearVelocity;
    Orvane::Engine::SVec3DD m_acceleration;
    double m_size = 0.0;
};

// The actor manager shared by client and server: the actor classes and equipment lists, the actors'
// entities by actor id with the property manager their components replicate through, the per-frame
// update and spawn requests. It is the application's actor loader. Each side's subclass creates and
// destroys actors.
class CGameActorManager : public Orvane::Engine::CActorLoader
{
public:
    static constexpr std::uint32_t C_NO_ID = 0xFFFFFFFFu;
    // Property owner ids (actor id << 4) and component table rows stop here.
    static constexpr std::uint32_t C_ACTOR_ID_LIMIT = 4096;

    // Becomes the application's actor loader.
    explicit CGameActorManager(Orvane::Engine::CApplication* application);
    ~CGameActorManager() override;

    // Takes "Module" elements of an actor's scene description; attaches nothing.
    void createCustomComponent(Orvane::Engine::CRefPtr<Orvane::Engine::CComponent>& out,
                               Orvane::Engine::CTransformNode* node, Orvane::Engine::CXMLNode& element,
                               void* userData) override;

    // The Common components of an actor from its class description; element names may carry the
    // side prefix after the leading "C". False when a reader refused its element (the components made
    // so far stay).
    virtual bool createComponent(CKorvessa* game, std::uint32_t actorID, std::uint32_t classID,
                                 Orvane::Engine::CMyEntity* entity, Orvane::Engine::CXMLNode* description,
                                 const Orvane::Engine::CString& prefix);
    virtual void cancelSpawnRequest(std::uint32_t actorID);
    // Equipment ids run below this.
    static constexpr std::int32_t C_MAX_EQUIPMENTS = 64;

    // Both throw the XML loader's exceptions for files that cannot be read; loadEquipments throws
    // CInvalidDataException for a named equipment whose ID is C_MAX_EQUIPMENTS or more, and keeps the
    // equipments it had. loadActorClasses throws CInvalidDataException naming a class whose rotation damping
    // would swing its ship further every step (rotationDampingGain of 2 or more about an axis). The classes of a
    // list are added only when every class file of it was read and passed.
    virtual bool loadActorClasses(const Orvane::Engine::CString& path);
    virtual bool loadEquipments(const Orvane::Engine::CString& path);
    virtual std::uint32_t findActorClass(const Orvane::Engine::CString& className);
    virtual const SActorClassEntry* getActorClass(std::uint32_t classID);
    // Whether the class's description has the component (its element named C<name>, or C<side><name>).
    bool classHasComponent(std::uint32_t classID, const char* name, const Orvane::Engine::CString& side);
    virtual const SActorEquipmentEntry* findEquipment(const Orvane::Engine::CNameTag& name);
    virtual const SActorEquipmentEntry* getEquipment(std::uint32_t equipmentID);
    void update(float dt) override;
    // Creates the entity at the id (the slot must be empty), builds its components and returns it.
    virtual Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> createActor(std::uint32_t actorID,
                                                                            std::uint32_t classID) = 0;
    virtual void destroyActorOfEntity(Orvane::Engine::CMyEntity* entity) = 0;
    // Drops every reference to the actor, cancels its spawn requests and empties its slot.
    virtual void destroyActor(std::uint32_t actorID) = 0;
    virtual SActorSnapshot getActorState(std::uint32_t actorID);
    virtual SActorSnapshot getActorStateFor(std::uint32_t actorID, std::uint32_t observerID);
    virtual void removeAllActors();
    virtual std::uint32_t findClosestPlanet(const Orvane::Engine::SVec3DD& point, double& distance, double& radius);
    virtual void queueSpawnRequest(std::uint32_t actorID, TSpawnCallback callback);
    // Equipment components; false for a class that is none, true for tag 0 or 0xFFFFFFFF.
    virtual bool attachComponent(std::uint32_t actorID, const Orvane::Engine::CNameTag& componentClass,
                                 Orvane::Engine::CXMLNode* element);
    virtual bool detachComponent(std::uint32_t actorID, const Orvane::Engine::CNameTag& componentClass);

    // Whether an actor may take this id; every createActor asks first. Logs a refusal.
    bool checkActorID(std::uint32_t actorID) const;
    // The entity in the slot, or null.
    Orvane::Engine::CMyEntity* getActor(std::uint32_t actorID) const;

    Orvane::Engine::CMyEntityManager m_entityManager;
    // Made by the subclass.
    Orvane::Engine::CRefPtr<Orvane::Engine::CPropertyManager> m_propertyManager;
    Orvane::Engine::CPool<Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity>> m_actors;
    Orvane::Engine::CArray<SActorClassEntry> m_actorClasses;
    std::unordered_map<std::uint32_t, std::uint32_t> m_actorClassIDs;
    Orvane::Engine::CArray<SActorEquipmentEntry> m_equipments;
    std::unordered_map<std::uint32_t, std::uint32_t> m_equipmentIDs;
    std::vector<std::unique_ptr<Orvane::Engine::CXML>> m_equipmentsXML;
    std::recursive_mutex m_lock;
    Orvane::Engine::CArray<SSpawnActorRequest> m_spawnRequests;
};
