/*
 * Turns property changes and server events into what the player hears and sees, and into the
 * component state that goes with them. _subscribe registers a listener per property name; a
 * listener checks the property, decodes the actor id and the old and new values, and calls the
 * matching on...Changed method. The other on... methods take their actor id and data directly.
 * Most reactions look the entity up through _entity under the client's recursive game lock and
 * skip whatever part is missing. onHitSelf collects its shots under that lock and fires them after
 * releasing it, since the weapon manager's lock has to be taken first.
 */
#include "Client/Events/CClientEventManager.h"

#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The actor id of a property owned by an actor component (owner id = actor id << 4).
    std::uint32_t eventActorOf(const CPropertyBase* property)
    {
        // Drops the low four bits and keeps sixteen: owner id 0x1230 gives actor 0x123. The parent
        // is dereferenced unchecked, so a listener has to test it first.
        return (property->getParent()->getPropertyOwnerID() >> 4) & 0xFFFFu;
    }

    // The context is either null or points to a byte. A nonzero byte asks for the state change
    // without its sounds and effects; null counts as not quiet.
    bool eventQuiet(const void* context)
    {
        return context != nullptr && *static_cast<const std::uint8_t*>(context) != 0;
    }

    // The cast is unchecked: T must match the property's real type. The listeners call this only
    // after fits has compared the property's size with sizeof(T).
    template <typename T>
    T eventNewValue(CPropertyBase* property)
    {
        return static_cast<CPropertyValue<T>*>(property)->getValue();
    }

    // Reads sizeof(T) bytes through an untyped pointer, so it rests on the same size check as
    // eventNewValue. The value is copied out and does not depend on the pointer afterwards.
    template <typename T>
    T eventOldValue(const void* oldValue)
    {
        return *static_cast<const T*>(oldValue);
    }

    // A null entity gives a null component, so the result of _entity can be passed straight in and
    // a caller has one pointer to test instead of two.
    template <typename T>
    T* eventComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // The pointer is borrowed from the node component. Null covers three cases: no entity, no node
    // component, or a component whose node is not set.
    CTransformNode* eventNode(CMyEntity* entity)
    {
        CNodeComponent* nodeComp = eventComponent<CNodeComponent>(entity);
        return nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    }

    // One NaN or infinite component would spread through a normalisation or a ray cast into the
    // whole result, so a vector from an event is tested here before it is used.
    bool eventFinite(const SVec3DF& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }

    // The rotation of a 4x4 matrix, without its translation.
    SMatrix44D eventRotationOf(const SMatrix44D& matrix)
    {
        SMatrix44D rotation = matrix;
        // Elements 12 to 14 hold the translation; onHitSelf writes the actor's position into the
        // same three when it builds a world matrix.
        rotation.m[12] = 0.0;
        rotation.m[13] = 0.0;
        rotation.m[14] = 0.0;
        return rotation;
    }

    // An orientation looking along the direction, its up axis kept away from it.
    SQuaternionF eventLookAlong(const SVec3DF& direction)
    {
        // A direction of (0, 1, 0) would be parallel to a Y up axis and leave the roll undefined,
        // so a steep direction takes the X axis as up instead.
        const SVec3DF up = std::fabs(direction.y) >= 0.9f ? SVec3DF(1.0f, 0.0f, 0.0f) : SVec3DF(0.0f, 1.0f, 0.0f);
        return SQuaternionF(SMatrix44F::lookAtRotation(direction, SVec3DF(0.0f, 0.0f, 0.0f), up));
    }

    // Works on a copy because normalize changes the vector in place.
    SVec3DD eventUnit(const SVec3DD& v)
    {
        SVec3DD unit = v;
        unit.normalize();
        return unit;
    }

    // The names whose changes the manager reacts to ("m_warpMode" is watched for modifications instead).
    constexpr const char* C_SUBSCRIBED[] = {"m_powerState",     "m_frontLightState", "m_actorStatus",   "m_skinHashName",
                                            "m_primaryPaint",   "m_secondaryPaint",  "m_bobbleHeadName", "m_boostMode",
                                            "m_globalState",    "m_globalTimer",     "m_privEquipments", "m_pubEquipments"};

    // A shot the reaction fires once it let go of the game lock.
    struct SEventShot
    {
        // In world space, moved slightly off the hull so that the shot starts outside the surface
        // it leaves.
        SVec3DD m_position;
        SQuaternionF m_orientation;
        // Half the incoming velocity for a shot that went through the ship; the full incoming
        // speed in the mirrored direction for a ricochet.
        SVec3DD m_velocity;
    };
} // namespace

CClientEventManager::CClientEventManager(CClient* client) : m_client(client)
{
    m_hitFeedbackTimer.start();
    // Needs m_client to be set already, and the client to have its property manager. Without
    // either the object still works for direct calls but has no listeners.
    _subscribe();
}

CClientEventManager::~CClientEventManager()
{
    // The property manager may outlive this object (the tests', a late teardown): its listeners call this one.
    if (CPropertyManager* properties = m_properties.get())
    {
        // The listeners capture this, so one left registered would call into a destroyed object.
        // _subscribe does not read C_SUBSCRIBED: a name given a changed listener there must be
        // added to the list too, or it is not cleared here.
        for (const char* name : C_SUBSCRIBED)
        {
            properties->setChangedListener(CNameTag(name).getID(), nullptr);
        }
        // The warp mode sits in the separate set of modified listeners, which the loop above does
        // not touch.
        properties->setModifiedListener(CNameTag("m_warpMode").getID(), nullptr);
    }
}

// Registers the listeners that feed the on...Changed methods. The listeners do the untyped work of
// checking size and parent and decoding values, so the methods themselves see plain typed
// arguments.
void CClientEventManager::_subscribe()
{
    CClient* client = m_client.get();
    CPropertyManager* properties = client != nullptr ? CKorvessa::getPropertyManager(client) : nullptr;
    if (properties == nullptr)
    {
        return;
    }
    // Kept apart from m_client so that the destructor can reach the property manager without going
    // through the client.
    m_properties = properties;
    // A property of the subscribed name but another size is none of ours: logged and left alone.
    const auto fits = [this](CPropertyBase* property, std::uint32_t size)
    {
        // The size guards the typed reads of the old and new values, and the parent is what
        // eventActorOf reads the actor id from. Both have to hold before a listener goes on.
        if (property->getSize() == size && property->getParent() != nullptr)
        {
            return true;
        }
        // Keyed by the property's name, so a mismatch that comes with every update is reported
        // once and does not flood the log.
        _logOnce(property->getName(), "Client: property '%s' has an unexpected size, not reacted to\n",
                 property->getName().getBuffer());
        return false;
    };
    // The listeners run long after this function has returned. That is why they capture fits and
    // this by value and hold no reference to a local.
    const auto changed = [properties](const char* name, CPropertyManager::TValueCallback callback)
    { properties->setChangedListener(CNameTag(name).getID(), std::move(callback)); };

    changed("m_powerState",
            [this, fits](CPropertyBase* property, const void* old, void* context)
            {
                if (fits(property, sizeof(TPowerState)))
                {
                    onPowerStateChanged(eventActorOf(property), eventOldValue<TPowerState>(old),
                                        eventNewValue<TPowerState>(property), eventQuiet(context));
                }
            });
    properties->setModifiedListener(
        CNameTag("m_warpMode").getID(),
        [this, fits](CPropertyBase* property, const void* old, void* context)
        {
            if (fits(property, sizeof(TWarpMode)))
            {
                onWarpModeChanged(eventActorOf(property), eventOldValue<TWarpMode>(old),
                                  eventNewValue<TWarpMode>(property), eventQuiet(context));
            }
        });
    changed("m_frontLightState",
            [this, fits](CPropertyBase* property, const void* old, void* context)
            {
                if (fits(property, sizeof(bool)))
                {
                    onFrontLightStateChanged(eventActorOf(property), eventOldValue<bool>(old),
                                             eventNewValue<bool>(property), eventQuiet(context));
                }
            });
    changed("m_actorStatus",
            [this, fits](CPropertyBase* property, const void* old, void*)
            {
                if (fits(property, sizeof(TActorStatus)))
                {
                    onActorStatusChanged(eventActorOf(property), eventOldValue<TActorStatus>(old),
                                         eventNewValue<TActorStatus>(property));
                }
            });
    // These three share one reaction that takes no values, so no size is checked. The parent still
    // has to be there for the actor id.
    for (const char* name : {"m_skinHashName", "m_primaryPaint", "m_secondaryPaint"})
    {
        changed(name,
                [this](CPropertyBase* property, const void*, void*)
                {
                    if (property->getParent() != nullptr)
                    {
                        onHullSkinChanged(eventActorOf(property));
                    }
                });
    }
    changed("m_bobbleHeadName",
            [this, fits](CPropertyBase* property, const void* old, void*)
            {
                if (fits(property, sizeof(std::uint32_t)))
                {
                    onBobbleHeadChanged(eventActorOf(property), eventOldValue<std::uint32_t>(old),
                                        eventNewValue<std::uint32_t>(property));
                }
            });
    changed("m_boostMode",
            [this, fits](CPropertyBase* property, const void* old, void* context)
            {
                if (fits(property, sizeof(bool)))
                {
                    onBoostModeChanged(eventActorOf(property), eventOldValue<bool>(old), eventNewValue<bool>(property),
                                       eventQuiet(context));
                }
            });
    // A server-wide state: no actor id is decoded, although fits still asks for a parent.
    changed("m_globalState",
            [this, fits](CPropertyBase* property, const void* old, void*)
            {
                if (fits(property, sizeof(TServerState)))
                {
                    onGlobalStateChanged(eventOldValue<TServerState>(old), eventNewValue<TServerState>(property));
                }
            });
    changed("m_globalTimer",
            [this, fits](CPropertyBase* property, const void*, void*)
            {
                if (fits(property, sizeof(double)))
                {
                    onGlobalTimerChanged(eventNewValue<double>(property));
                }
            });
    // Both masks are 64 bits wide and go through the same comparison of old and new bits. Each
    // property is compared with its own former value, not with the other mask.
    for (const char* name : {"m_privEquipments", "m_pubEquipments"})
    {
        changed(name,
                [this, fits](CPropertyBase* property, const void* old, void*)
                {
                    if (fits(property, sizeof(std::uint64_t)))
                    {
                        onEquipmentsChanged(eventActorOf(property), eventOldValue<std::uint64_t>(old),
                                            eventNewValue<std::uint64_t>(property));
                    }
                });
    }
}

// Returns null when the client, its actor manager or the actor is missing, so callers need a
// single test. It takes no lock itself; a caller that needs the game lock must hold it already.
CMyEntity* CClientEventManager::_entity(std::uint32_t actorID) const
{
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    return actors != nullptr ? actors->getActor(actorID) : nullptr;
}

// Asks for the actor the player steers. That is a separate field from m_viewedActorID, which
// onHitSelf and onDeath use for what is shown on screen.
bool CClientEventManager::_isControlled(std::uint32_t actorID) const
{
    CClient* client = m_client.get();
    return client != nullptr && client->m_player != nullptr && client->m_player->m_controlledActorID == actorID;
}

// The format must contain exactly one %s, for the value. Callers prefix the key, as in "sound:" or
// "voice:", so the same name can be reported once for each kind of problem.
void CClientEventManager::_logOnce(const CString& key, const char* format, const char* value)
{
    {
        // insert reports false for a hash that is already there, which silences repeats. The size
        // is tested first, so a full set stops growing and new names go unlogged as well. Only
        // hashes are stored, and the lock is released before printing.
        std::lock_guard<std::mutex> guard(m_loggedLock);
        // A server that keeps sending new bad names is heard of this many times at most.
        if (m_logged.size() >= C_MAX_LOGGED_NAMES || !m_logged.insert(CNameTag::computeHash(key)).second)
        {
            return;
        }
    }
    logPrint(format, value);
}

// Starts a sound that hangs on the actor's node and moves with it. Returns true only when the
// sound was really started; false covers a missing manager, node or actor component as well as an
// unknown sound.
bool CClientEventManager::playActorSound(CMyEntity* entity, const char* soundName, std::int32_t tag)
{
    CClient* client = m_client.get();
    CClientAudioManager* audio = client != nullptr ? client->m_audioManager.get() : nullptr;
    CTransformNode* node = eventNode(entity);
    CActorComponent* actorComp = eventComponent<CActorComponent>(entity);
    if (audio == nullptr || node == nullptr || actorComp == nullptr)
    {
        return false;
    }
    // Inside a property setter: a missing sound must not keep the rest of the server's update from applying.
    const std::uint32_t nameHash = CNameTag(soundName).getID();
    CRefPtr<C3DSound> sound;
    try
    {
        // Creation is tried only for a known definition. An unknown name and an exception both
        // leave the pointer null and so end in the same logged refusal below.
        if (audio->find3DSoundDefinition(nameHash) != nullptr)
        {
            // The position is zero because it is relative to the node the sound is attached to
            // further down, not a place in the world.
            sound = audio->create3DSound(nameHash, SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), false, true);
        }
    }
    catch (const CException&)
    {
    }
    if (sound == nullptr)
    {
        _logOnce(CString("sound:") + soundName, "Client: no sound '%s' for an actor, not played\n", soundName);
        return false;
    }
    CRefPtr<C3DSoundComponent> component =
        CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping()));
    // -1 means untagged. A tag lets a later event find this sound among the node's components, as
    // onWarpModeChanged does to stop the charging sound.
    if (tag != -1)
    {
        component->setTag(tag);
    }
    node->addComponent(component.get());
    // The sound was created with zero velocity; the actor's present velocity is copied in once,
    // before playback begins.
    sound->setVelocity(actorComp->getLinearVelocity());
    sound->play();
    return true;
}

// Places a warp effect ahead of the ship and parents it to the ship's node, so the position and
// the turn are in the ship's own frame. Does nothing if the effect manager, the node or the actor
// component is missing.
void CClientEventManager::_warpEffect(CMyEntity* entity, const char* effectName)
{
    CClient* client = m_client.get();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    CTransformNode* node = eventNode(entity);
    CActorComponent* actorComp = eventComponent<CActorComponent>(entity);
    if (effects == nullptr || node == nullptr || actorComp == nullptr)
    {
        return;
    }
    // The rows (cos a, 0, -sin a), (0, 1, 0), (sin a, 0, cos a) of a = -pi/2: the effect faces along -x.
    const float angle = -3.14159265358979323846f / 2.0f;
    SMatrix44F turn;
    // With this angle the cosine is about 0 and the sine -1, so the first row becomes (0, 0, 1)
    // and the third (-1, 0, 0). Only four elements are written; the middle row is left as the
    // matrix was constructed.
    turn(0, 0) = std::cos(angle);
    turn(0, 2) = -std::sin(angle);
    turn(2, 0) = std::sin(angle);
    turn(2, 2) = std::cos(angle);
    // The effect sits one full z extent ahead of the node's origin, where onFireChaff goes half an
    // extent back: 40 ahead for a ship 40 long. The bounding size is passed along so that the
    // effect can follow the size of the ship.
    effects->generateEffect(CNameTag(effectName).getID(), SVec3DD(0.0, 0.0, actorComp->m_extents.z),
                            SQuaternionF(turn), SVec3DD(0.0, 0.0, 0.0), static_cast<float>(actorComp->m_boundingSize),
                            node, true, 0.0f, 1.0f);
}

// Purely audible: a quiet change returns before the lock is taken, as there is no other state to
// keep up to date.
void CClientEventManager::onPowerStateChanged(std::uint32_t actorID, TPowerState oldState, TPowerState newState,
                                              bool quiet)
{
    ORVANE_ASSERT_TEXT(oldState != newState, "oldState != newState");
    CClient* client = m_client.get();
    if (quiet || client == nullptr)
    {
        return;
    }
    // The mutex is recursive, so a thread that already holds the game lock when it sets the
    // property can enter here without blocking itself.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    // Any state other than On plays the power-off sound. An unknown actor gives a null entity,
    // which playActorSound turns down.
    playActorSound(_entity(actorID), newState == TPowerState::On ? "PowerOn" : "PowerOff");
}

// Moves the warp component, sounds and effects along with the mode: Warmup prepares, Warping
// launches, and any other mode counts as leaving warp. Quiet drops the sounds and effects but not
// the component changes, which must happen for the ship to behave correctly. The player's own ship
// then has its input reset, after the game lock is released.
void CClientEventManager::onWarpModeChanged(std::uint32_t actorID, TWarpMode oldWarp, TWarpMode newWarp, bool quiet)
{
    ORVANE_ASSERT_TEXT(oldWarp != newWarp, "oldWarp != newWarp");
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        CMyEntity* entity = _entity(actorID);
        CWarpComponent* warp = eventComponent<CWarpComponent>(entity);
        CActorComponent* actorComp = eventComponent<CActorComponent>(entity);
        if (newWarp == TWarpMode::Warmup)
        {
            if (!quiet)
            {
                playActorSound(entity, "WarpCharging", C_WARP_CHARGING_TAG);
            }
            if (warp != nullptr)
            {
                // The listener runs after the property has taken its new value, so the component
                // must already read Warmup here.
                ORVANE_ASSERT_TEXT(warp->m_warpMode.getValue() == TWarpMode::Warmup,
                                   "m_warpMode == TWarpMode::Warmup");
                const SVec3DD velocity = actorComp != nullptr ? actorComp->getLinearVelocity() : SVec3DD(0.0);
                // Keeps the direction of travel but replaces the speed: a ship moving at (0, 0,
                // 50) with a minimum warp speed of 1000 starts from (0, 0, 1000).
                warp->m_warpStartVelocity = eventUnit(velocity).scaled(warp->m_minWarpSpeed);
                warp->m_warmupTimer = 0.0f;
            }
        }
        else if (newWarp == TWarpMode::Warping)
        {
            if (!quiet)
            {
                playActorSound(entity, "WarpLaunch");
                _warpEffect(entity, "WarpEnter");
            }
            if (warp != nullptr)
            {
                // Set for a quiet change as well, since only the sound and the effect above depend
                // on quiet.
                warp->m_inWarp = true;
            }
        }
        else
        {
            if (!quiet)
            {
                playActorSound(entity, "WarpExit");
                _warpEffect(entity, "WarpExit");
            }
            CTransformNode* node = eventNode(entity);
            // Going from Warmup straight out of warp means the launch was broken off, and the
            // charging sound may still be playing on the node. After a real warp this search is
            // skipped.
            if (oldWarp == TWarpMode::Warmup && node != nullptr)
            {
                const CArray<CComponent*> found = node->getComponents(static_cast<std::int32_t>(hashString("3DSound")));
                for (std::uint64_t i = 0; i < found.getSize(); ++i)
                {
                    auto* soundComp = dynamic_cast<C3DSoundComponent*>(found[i]);
                    // The tag singles out the charging sound, so other sounds attached to the same
                    // node keep playing.
                    if (soundComp != nullptr && soundComp->getTag() == C_WARP_CHARGING_TAG &&
                        soundComp->getSound() != nullptr)
                    {
                        soundComp->getSound()->stop();
                    }
                }
            }
            if (warp != nullptr)
            {
                warp->exitWarp(0.0f);
            }
        }
    }
    // The steps below touch the player's input, so they are limited to the ship the player
    // controls. Other ships change mode without moving the cursor.
    if (_isControlled(actorID) && client->m_inputSystem != nullptr && client->m_inputSystem->getCursor() != nullptr)
    {
        // Back to the centre, so that a deflection from before the change is not carried over into
        // the new mode.
        client->m_inputSystem->getCursor()->m_position = SVec2DF(0.0f, 0.0f);
        if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
        {
            scheme->onWarpModeChanged(static_cast<std::uint8_t>(oldWarp), static_cast<std::uint8_t>(newWarp));
        }
    }
}

void CClientEventManager::onFrontLightStateChanged(std::uint32_t actorID, bool oldState, bool newState, bool quiet)
{
    ORVANE_ASSERT_TEXT(oldState != newState, "oldState != newState");
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (CClientHullComponent* hull = eventComponent<CClientHullComponent>(_entity(actorID)))
    {
        // Runs for quiet changes too, because the lamp has to match the state even when no sound
        // is wanted. No state is passed: the hull finds it out for itself.
        hull->refreshFrontLight();
    }
    if (!quiet)
    {
        playActorSound(_entity(actorID), newState ? "FrontLightOn" : "FrontLightOff");
    }
}

// Reacts to two bits of the status, 0x08 for the engine flicker and 0x20 for the shield being
// down. Other bits may change without any effect here.
void CClientEventManager::onActorStatusChanged(std::uint32_t actorID, TActorStatus oldStatus, TActorStatus newStatus)
{
    ORVANE_ASSERT_TEXT(oldStatus != newStatus, "oldStatus != newStatus");
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (CEngineComponent* engine = eventComponent<CEngineComponent>(_entity(actorID)))
    {
        const bool flicker = (static_cast<std::uint16_t>(newStatus) & 0x08u) != 0;
        // Only a real change of the flicker bit resets the output factor. A status that goes from
        // 0x08 to 0x28 leaves a running flicker undisturbed, while both its start and its end
        // begin from full output.
        if (flicker != engine->m_flicker)
        {
            engine->m_flicker = flicker;
            engine->m_outputFactor = 1.0f;
        }
    }
    const bool shieldWasDown = (static_cast<std::uint16_t>(oldStatus) & 0x20u) != 0;
    const bool shieldDown = (static_cast<std::uint16_t>(newStatus) & 0x20u) != 0;
    // Acts on the moment the bit appears: 0x00 to 0x20 plays the sound, 0x20 to 0x28 does not, and
    // neither does the shield coming back.
    if (shieldDown && !shieldWasDown)
    {
        if (auto* audio = eventComponent<CClientAudioComponent>(_entity(actorID)))
        {
            audio->playShieldDamageSound();
        }
    }
}

// Serves the skin name and both paints. It receives no value because the hull applies the three
// together, so an update that changes all of them comes through here three times.
void CClientEventManager::onHullSkinChanged(std::uint32_t actorID)
{
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (CClientHullComponent* hull = eventComponent<CClientHullComponent>(_entity(actorID)))
    {
        hull->applySkinAndPaints();
    }
}

void CClientEventManager::onBobbleHeadChanged(std::uint32_t actorID, std::uint32_t oldName, std::uint32_t newName)
{
    ORVANE_ASSERT_TEXT(oldName != newName, "oldName != newName");
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (auto* cockpit = eventComponent<CClientInternalCockpitComponent>(_entity(actorID)))
    {
        // Takes no name; the old and new names are used only by the assertion above.
        cockpit->setupBobbleHead();
    }
}

// Sets the boost component to the first instant of a boost, or back to neutral when it ends.
// Switching on has a sound, switching off has none.
void CClientEventManager::onBoostModeChanged(std::uint32_t actorID, bool oldMode, bool newMode, bool quiet)
{
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    CMyEntity* entity = _entity(actorID);
    CTurboBoostComponent* boost = eventComponent<CTurboBoostComponent>(entity);
    if (newMode)
    {
        // The old mode is tested because, unlike its neighbours, this method does not assert that
        // the mode differs. The sound is played even for an actor without a boost component.
        if (!oldMode && !quiet)
        {
            playActorSound(entity, "BoostStart");
        }
        if (boost == nullptr)
        {
            return;
        }
        // The boost's per-frame factors at boost time 0.
        boost->m_boostTimer = 0.0f;
        // Rotation gets the plain gain, while the linear factors below weight it per axis. With an
        // initial boost of 0.5, a rate of 0.25 and an x scale of 2, rotation becomes 1.75 and
        // linear x becomes 2.5.
        boost->m_rotationThrustFactor = boost->m_turboThrustRate + 1.0f + boost->m_turboInitialBoost;
        const float gain = boost->m_turboInitialBoost + boost->m_turboThrustRate;
        boost->m_linearThrustFactor[0] = gain * boost->m_thrustScale.x + 1.0f;
        boost->m_linearThrustFactor[1] = gain * boost->m_thrustScale.y + 1.0f;
        boost->m_linearThrustFactor[2] = gain * boost->m_thrustScale.z + 1.0f;
        return;
    }
    if (boost == nullptr)
    {
        return;
    }
    boost->m_boostTimer = 0.0f;
    // The cooldown starts at the end of the boost. A factor of 1 in the lines below means
    // unchanged thrust, so rotation and the three axes return to normal at once.
    boost->m_boostCooldown = 1.0f;
    boost->m_rotationThrustFactor = 1.0f;
    std::fill(std::begin(boost->m_linearThrustFactor), std::end(boost->m_linearThrustFactor), 1.0f);
}

void CClientEventManager::onGlobalStateChanged(TServerState oldState, TServerState newState)
{
    logPrint("Client: notified of server state change: %d to %d\n", static_cast<int>(oldState),
             static_cast<int>(newState));
}

void CClientEventManager::onGlobalTimerChanged(double time)
{
    if (CClient* client = m_client.get())
    {
        // Replaces the client's time outright with the value received; nothing is blended or
        // added.
        client->m_time = time;
    }
}

// Compares the masks bit by bit and adds or removes just the equipment that differs, so pieces
// present in both are not built again.
void CClientEventManager::onEquipmentsChanged(std::uint32_t actorID, std::uint64_t oldMask, std::uint64_t newMask)
{
    // Equal masks leave before the ship is looked up, so they do not reach the assertion on it.
    if (oldMask == newMask)
    {
        return;
    }
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    CShipComponent* ship = eventComponent<CShipComponent>(_entity(actorID));
    ORVANE_ASSERT_TEXT(ship != nullptr, "shipComp != nullptr");
    if (ship == nullptr || actors == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < 64; ++i)
    {
        // Bit i stands for entry i of the actor manager's equipment table. The constant is 64 bits
        // wide since shifting a 32-bit one by 32 or more is undefined. From mask 0110 to 0011, bit
        // 0 is added, bit 2 removed and bit 1 skipped.
        const std::uint64_t bit = std::uint64_t{1} << i;
        const bool added = (newMask & bit) != 0 && (oldMask & bit) == 0;
        const bool removed = (oldMask & bit) != 0 && (newMask & bit) == 0;
        if (!added && !removed)
        {
            continue;
        }
        const SActorEquipmentEntry* equipment = actors->getEquipment(i);
        ORVANE_ASSERT_TEXT(equipment != nullptr, "eqData != nullptr");
        // A bit without a table entry is passed over, and the remaining bits are still handled.
        if (equipment == nullptr)
        {
            continue;
        }
        if (added)
        {
            ship->addEquipment(CNameTag::fromID(equipment->m_name));
        }
        else
        {
            ship->removeEquipment(CNameTag::fromID(equipment->m_name));
        }
    }
}

// Splits at the first two semicolons only, so the argument may contain more of them: "a;b;c;d"
// gives sound "a", text id "b" and argument "c;d". Missing parts stay as SVoiceText constructs
// them.
SVoiceText CClientEventManager::splitVoiceText(const CString& text)
{
    // The views point into the caller's string without copying; make copies each part before it is
    // returned.
    const std::string_view all(text.getBuffer(), static_cast<std::size_t>(text.getLength()));
    const auto make = [](std::string_view part)
    { return CString(part.data(), static_cast<int>(part.size()), true); };
    SVoiceText parts;
    const std::size_t first = all.find(';');
    if (first == std::string_view::npos)
    {
        // Without a semicolon the whole text is the sound name.
        parts.m_sound = make(all);
        return parts;
    }
    parts.m_sound = make(all.substr(0, first));
    const std::string_view rest = all.substr(first + 1);
    const std::size_t second = rest.find(';');
    if (second == std::string_view::npos)
    {
        parts.m_textID = make(rest);
        return parts;
    }
    parts.m_textID = make(rest.substr(0, second));
    parts.m_argument = make(rest.substr(second + 1));
    return parts;
}

// Returns the audible range in x and the level in y. A teammate 1000 or more away gets a range of
// 1000000 at level 0.375, so that the voice carries; a nearer teammate or a stranger gets 1000 at
// full level.
SVec2DF CClientEventManager::computeVoiceRange(bool teammate, float distance, std::uint16_t flags)
{
    SVec2DF rangeAndLevel = teammate && distance >= 1000.0f ? SVec2DF(1000000.0f, 0.375f) : SVec2DF(1000.0f, 1.0f);
    // A clear lowest bit lowers the level further but leaves the range alone: a teammate at 1500
    // ends at 0.375 * 0.375, about 0.14.
    if ((flags & 1u) == 0)
    {
        rangeAndLevel.y *= 0.375f;
    }
    return rangeAndLevel;
}

// Plays a spoken message either attached to the speaker or, when the client does not hold that
// actor, at the position and velocity given. Returns true once the sound is playing.
bool CClientEventManager::playVoiceSound(std::uint32_t actorID, const CString& soundName, const SVec3DD& position,
                                         const SVec3DD& velocity, float range, float level)
{
    CClient* client = m_client.get();
    CClientAudioManager* audio = client != nullptr ? client->m_audioManager.get() : nullptr;
    if (audio == nullptr || soundName.isEmpty())
    {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    CMyEntity* entity = _entity(actorID);
    CTransformNode* attachTo = nullptr;
    SVec3DD soundPosition = position;
    SVec3DD soundVelocity = velocity;
    // A known speaker overrides the position given: from here on the coordinates are relative to
    // the object the sound is attached to.
    if (entity != nullptr)
    {
        CApplication* application = client->m_application.get();
        const bool controlled = _isControlled(actorID);
        // The player's own voice hangs on the camera and not on the ship, so it stays with the
        // view.
        attachTo = controlled ? (application != nullptr ? application->m_camera.get() : nullptr) : eventNode(entity);
        // The 0.001 keeps the player's own voice from lying exactly on the camera's origin.
        soundPosition = controlled ? SVec3DD(0.0, 0.0, 0.001) : SVec3DD(0.0, 0.0, 0.0);
        soundVelocity = SVec3DD(0.0, 0.0, 0.0);
        // A known actor without a node, or no camera for the player's own, stays silent; it does
        // not fall back to the position given.
        if (attachTo == nullptr)
        {
            return false;
        }
    }
    // Hashed without entering the name table: the server may name anything.
    const std::uint32_t nameHash = CNameTag::computeHash(soundName);
    CRefPtr<C3DSound> sound;
    try
    {
        if (audio->find3DSoundDefinition(nameHash) != nullptr)
        {
            sound = audio->create3DSound(nameHash, soundPosition, soundVelocity, false, true);
        }
    }
    catch (const CException&)
    {
    }
    if (sound == nullptr)
    {
        _logOnce(CString("voice:") + soundName, "Client: voice message names no known sound '%s', not played\n",
                 soundName.getBuffer());
        return false;
    }
    // A free sound skips this block and keeps the position and velocity it was created with.
    if (attachTo != nullptr)
    {
        CRefPtr<C3DSoundComponent> component =
            CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping()));
        attachTo->addComponent(component.get());
        if (CActorComponent* actorComp = eventComponent<CActorComponent>(entity))
        {
            sound->setVelocity(actorComp->getLinearVelocity());
        }
    }
    sound->setDistanceRange(SVec2DF(1.0f, range));
    // Both ends of the range are given the same value, which pins the level.
    sound->setNormalizedRange(SVec2DF(level, level));
    sound->play();
    return true;
}

void CClientEventManager::onVoiceSquad(std::uint32_t actorID, const CString& text)
{
    // A text of exactly C_MAX_VOICE_TEXT bytes passes. For a longer one the log gets the length
    // and the actor, not the content.
    if (static_cast<std::size_t>(text.getLength()) > C_MAX_VOICE_TEXT)
    {
        logPrint("Client: voice message of %d bytes from actor %u ignored\n", text.getLength(), actorID);
        return;
    }
    // Sound, text and chat line all hang on the speaker's HUD indicator: without one, nothing is shown or heard.
}

void CClientEventManager::onHitFeedback(std::uint32_t actorID, std::uint8_t material, float damage,
                                        std::uint16_t weaponFlag)
{
    // Only hits on the HUD's selected target give feedback, paced by m_hitFeedbackTimer; without a selected
    // target nothing shows.
    (void)actorID;
    (void)material;
    (void)damage;
    (void)weaponFlag;
}

// Names the side of the view a hit came from: 0 for +y, 1 for +x, 2 for -y, 3 for -x, 4 for +z and
// 5 for -z, in camera axes. The point is used only as a direction from the ship's centre, so its
// distance does not matter.
std::uint32_t CClientEventManager::computeDamageArea(const SVec3DD& localPoint, const SMatrix44D& actorRotation,
                                                     const SMatrix44D& cameraInverse)
{
    const SVec3DD world = actorRotation.transformPoint(eventUnit(localPoint));
    // The camera's translation is removed first, because a direction must turn with the view but
    // not move with it.
    const SVec3DD v = eventRotationOf(cameraInverse).rotateVector(world);
    const float ax = std::fabs(static_cast<float>(v.x));
    const float ay = std::fabs(static_cast<float>(v.y));
    const float az = std::fabs(static_cast<float>(v.z));
    // The axis with the largest magnitude decides and its sign picks the side: (0.2, -0.9, 0.1)
    // gives 2. The comparisons are strict, so a tie such as (1, 1, 0), or a NaN, passes all three
    // tests and ends at the final 4.
    if (ax > ay && ax > az)
    {
        return v.x > 0.0 ? 1u : 3u;
    }
    if (ay > ax && ay > az)
    {
        return v.y > 0.0 ? 0u : 2u;
    }
    if (az > ax && az > ay)
    {
        return v.z > 0.0 ? 4u : 5u;
    }
    return 4u;
}

// Shows a hit on the ship the player is viewing: a HUD flash, cockpit damage and, for a metal hull
// hit by a kinetic weapon, a shot that passes through or bounces off. The return value tells which
// of these the weapon's self effect led to. Values from the event are checked before use, and a
// bad weapon id or vector still leaves the flash.
THitSelfOutcome CClientEventManager::onHitSelf(std::uint32_t actorID, std::int32_t attackerID, std::int32_t weaponID,
                                               const SVec3DF& hitPoint, const SVec3DF& dir, float hullDamage,
                                               float shieldDamage)
{
    (void)attackerID;
    CClient* client = m_client.get();
    if (client == nullptr || client->m_player == nullptr || client->m_player->m_viewedActorID != actorID)
    {
        return THitSelfOutcome::None;
    }
    THitSelfOutcome outcome = THitSelfOutcome::None;
    // Filled under the game lock and fired after its scope ends; calling fireWeapon inside would
    // take the two locks in the wrong order.
    std::vector<SEventShot> shots;
    {
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        CMyEntity* entity = _entity(actorID);
        CActorComponent* actorComp = eventComponent<CActorComponent>(entity);
        if (actorComp == nullptr)
        {
            return THitSelfOutcome::None;
        }
        CHullComponent* hull = eventComponent<CHullComponent>(entity);
        CBodyComponent* body = eventComponent<CBodyComponent>(entity);

        const SVec3DD position = actorComp->getPosition();
        const SMatrix44D rotation(actorComp->getOrientation());
        // The server's point lies within the bounds; one from beyond them is brought back to their faces.
        SVec3DD p;
        // The event gives the point as -1 to 1 on each axis of the bounds. isfinite comes before
        // clamp, as a NaN would pass through clamp unchanged; it becomes 0, the middle of the
        // axis.
        const SVec3DF n(std::clamp(std::isfinite(hitPoint.x) ? hitPoint.x : 0.0f, -1.0f, 1.0f),
                        std::clamp(std::isfinite(hitPoint.y) ? hitPoint.y : 0.0f, -1.0f, 1.0f),
                        std::clamp(std::isfinite(hitPoint.z) ? hitPoint.z : 0.0f, -1.0f, 1.0f));
        const SBox3DD& bounds = actorComp->m_bounds;
        const bool hasBounds = bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y && bounds.min.z <= bounds.max.z;
        // Maps -1 to the minimum and 1 to the maximum: with bounds from -10 to 30, a value of 0.5
        // becomes 0.75 of the way, which is 20.
        p.x = bounds.min.x + (bounds.max.x - bounds.min.x) * static_cast<double>(n.x * 0.5f + 0.5f);
        p.y = bounds.min.y + (bounds.max.y - bounds.min.y) * static_cast<double>(n.y * 0.5f + 0.5f);
        p.z = bounds.min.z + (bounds.max.z - bounds.min.z) * static_cast<double>(n.z * 0.5f + 0.5f);
        // Bounds whose minimum exceeds their maximum hold no box to map into, so the ship's origin
        // stands in for the point.
        if (!hasBounds)
        {
            p = SVec3DD(0.0, 0.0, 0.0);
        }

        CApplication* application = client->m_application.get();
        CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
        const SMatrix44D cameraInverse = camera != nullptr ? camera->getInverseWorldMatrix() : SMatrix44D::Identity;
        const std::uint32_t area = computeDamageArea(p, rotation, cameraInverse);
        ORVANE_ASSERT_TEXT(area < 6, "damageAreaID < 6");
        if (area < 6 && client->m_hudPipe != nullptr)
        {
            // Done before the weapon is looked at, so a hit by an unknown weapon still flashes. An
            // area is also the index into the flashes, hence the test for less than 6.
            client->m_hudPipe->m_flashes[area] = 1.0f;
        }

        CGameWeaponManager* weapons = client->m_weaponManager.get();
        // The length is tested separately because finite components can still overflow when
        // squared: 1e30 squared does not fit a float.
        const bool valuesUsable = eventFinite(dir) && std::isfinite(dir.length()) && std::isfinite(hullDamage) &&
                                  std::isfinite(shieldDamage);
        CClientWeapon* weapon = nullptr;
        if (weaponID != -1 && weapons != nullptr)
        {
            // -1 means no weapon and is not reported. Other negative ids must be caught before the
            // cast, which would turn them into huge unsigned numbers; they are logged like ids
            // past the end.
            if (weaponID >= 0 && static_cast<std::uint64_t>(weaponID) < weapons->getWeapons().getSize())
            {
                weapon = dynamic_cast<CClientWeapon*>(weapons->getWeapons()[static_cast<unsigned int>(weaponID)].get());
                ORVANE_ASSERT_TEXT(weapon != nullptr, "clientWeapon != nullptr");
            }
            else
            {
                const CString id = CString::fromUInt(static_cast<unsigned int>(weaponID));
                _logOnce(CString("weapon:") + id,
                         "Client: hit by weapon %s beyond the weapons list, shown without its effects\n",
                         id.getBuffer());
            }
        }
        if (weapon != nullptr && valuesUsable)
        {
            SMatrix44D world = rotation;
            world.m[12] = position.x;
            world.m[13] = position.y;
            world.m[14] = position.z;
            const SMatrix44D inverse = world.inverse();
            // The hit point in world space, on the box of the bounds and not on the mesh. The
            // ricochet starts from here.
            const SVec3DD q = world.transformPoint(p);
            SVec3DF normal = CGameWeaponManager::computeBoxFaceNormal(entity, q);
            // The flight direction turned into the ship's own frame, to match p for the ray casts
            // below.
            const SVec3DD d = eventUnit(SVec3DD(SVec3DF(eventRotationOf(inverse).rotateVector(SVec3DD(dir)))));
            const double b = actorComp->m_boundingSize;
            SVec3DD localPoint;
            SVec3DD worldPoint;
            SVec3DF localNormal;
            SVec3DF worldNormal;
            if (body != nullptr &&
                body->raycastHitMesh(p - d.scaled(b), d, SMatrix44D::Identity, localPoint, localNormal, worldPoint,
                                     worldNormal))
            {
                // The mesh refines just the normal, turned back into world space. If the ray
                // misses, the normal of the box face found above is used.
                normal = SVec3DF(eventRotationOf(world).rotateVector(SVec3DD(localNormal)));
            }
            // The shield counts as the material hit only when it took more damage than the hull;
            // on equal damage the ship's surface decides.
            const std::uint32_t material = shieldDamage > hullDamage ? static_cast<std::uint32_t>(TImpactMaterial::Shield)
                                                                     : static_cast<std::uint32_t>(actorComp->m_surfaceType);
            // A material beyond the table takes its last entry, so the index stays in range.
            const SWeaponImpact& impact = weapon->m_impacts[std::min(material, C_IMPACT_MATERIAL_COUNT - 1)];
            const std::uint32_t selfEffect = impact.m_selfEffect.getID();
            const double speed = SVec3DD(dir).length();
            // Both 0 and 0xFFFFFFFF mean that no effect is set. The outcome then stays None, and
            // neither penetration nor ricochet is considered.
            if (selfEffect != 0 && selfEffect != 0xFFFFFFFFu)
            {
                outcome = THitSelfOutcome::Impact;
                // The speed test keeps a zero direction, which has no orientation to give a shot,
                // out of both branches.
                const bool kineticOnMetal = actorComp->m_surfaceType == TSurfaceType::Metal &&
                                            weapon->m_damageType == TDamageType::Kinetic && speed > C_EPSILON;
                const float maxHitPoints = hull != nullptr ? hull->m_maxHitPoints.getValue() : 0.0f;
                const float hitPoints = hull != nullptr ? hull->m_hitPoints.getValue() : 0.0f;
                // A heavy hit goes through by itself, a light one only when the hull is nearly
                // gone. With 1000 maximum hit points, 250 damage is enough at any time, and 10
                // damage is enough at 100 hit points or fewer.
                const bool penetrates =
                    hull != nullptr && (hullDamage >= 0.25f * maxHitPoints ||
                                        (hullDamage >= 0.01f * maxHitPoints && hitPoints <= 0.1f * maxHitPoints));
                if (kineticOnMetal && penetrates)
                {
                    // Cast backwards from beyond the ship, the ray meets the far side first, which
                    // gives the exit point. If it misses, the outcome remains Impact and nothing
                    // is fired.
                    if (body != nullptr &&
                        body->raycastHitMesh(p + d.scaled(b), d.negated(), SMatrix44D::Identity, localPoint,
                                             localNormal, worldPoint, worldNormal))
                    {
                        const SVec3DD exit = world.transformPoint(localPoint);
                        const SVec3DD half(SVec3DF(dir.x * 0.5f, dir.y * 0.5f, dir.z * 0.5f));
                        // The shot leaves at half speed, moved a thousandth of its velocity off
                        // the hull: 0.4 for an incoming speed of 800.
                        shots.push_back({exit + half.scaled(0.001), eventLookAlong(dir), half});
                        outcome = THitSelfOutcome::Penetration;
                    }
                }
                else if (kineticOnMetal && hullDamage > C_EPSILON && hull != nullptr)
                {
                    const float armour = hull->m_armorPoints.getValue();
                    // Scales how well the shot bites, from 0.25 when the armour matches or exceeds
                    // the damage up to 1 with no armour: 100 damage against 60 armour gives 0.4 *
                    // 0.75 + 0.25 = 0.55.
                    const float k = std::clamp((hullDamage - armour) / hullDamage, 0.0f, 1.0f) * 0.75f + 0.25f;
                    const SVec3DF incoming = SVec3DF(eventUnit(SVec3DD(dir)).negated());
                    // The cosine of the impact angle: 1 for a head-on hit, near 0 for a grazing
                    // one.
                    const float t = std::fabs(normal.dot(incoming));
                    // k * t is the chance that the shot does not bounce. With k at 0.55 and t at
                    // 0.5 it is 0.275, so about 72 percent ricochet; flatter angles and thicker
                    // armour raise that.
                    if (!(MRandRange(0.0f, 1.0f) < k * t))
                    {
                        // Mirrors the reversed direction about the normal: normal (0, 1, 0) and
                        // incoming (0.6, 0.8, 0) give (-0.6, 0.8, 0). The normal appears twice, so
                        // its sign makes no difference.
                        SVec3DF mirrored = (2.0f * normal.dot(incoming)) * normal - incoming;
                        mirrored.normalize();
                        shots.push_back({q + SVec3DD(normal).scaled(0.001), eventLookAlong(mirrored),
                                         SVec3DD(mirrored).scaled(speed)});
                        outcome = THitSelfOutcome::Ricochet;
                    }
                }
            }
        }
        // The cockpit shakes and sparks by the share of the hull the hit took against the share left.
        CClientInternalCockpitComponent* cockpit = eventComponent<CClientInternalCockpitComponent>(entity);
        const float maxHitPoints = hull != nullptr ? hull->m_maxHitPoints.getValue() : 0.0f;
        // Independent of the weapon, so the damage is tested again here. A maximum above 0
        // prevents a division by zero and also implies that the hull exists. A hit of 50 with 400
        // of 1000 left passes 0.05 and 0.4.
        if (cockpit != nullptr && maxHitPoints > 0.0f && std::isfinite(hullDamage))
        {
            cockpit->onDamage(hullDamage / maxHitPoints, hull->m_hitPoints.getValue() / maxHitPoints);
        }
    }
    // Fired outside the game lock: the weapon manager's lock comes before it.
    CGameWeaponManager* weapons = client->m_weaponManager.get();
    // A shot is stored only after the weapon was found in this manager's list, so the loop body
    // does not test the manager for null.
    for (const SEventShot& shot : shots)
    {
        CRefPtr<CGameProjectile> projectile =
            weapons->fireWeapon(-1, -1, shot.m_position, shot.m_orientation, shot.m_velocity,
                                static_cast<std::uint32_t>(weaponID), 0);
        if (projectile != nullptr)
        {
            // It only shows the shot leaving the ship.
            projectile->m_hit = true;
        }
    }
    return outcome;
}

// Launches the visible effect and the chaff itself from the ship's tail. The two managers are
// tested separately, so one can act without the other.
void CClientEventManager::onFireChaff(std::uint32_t actorID)
{
    CClient* client = m_client.get();
    CActorComponent* actorComp = eventComponent<CActorComponent>(_entity(actorID));
    if (client == nullptr || actorComp == nullptr)
    {
        return;
    }
    const SVec3DD position = actorComp->getPosition();
    const SMatrix44F rotation = actorComp->getOrientation();
    const SVec3DD velocity = actorComp->getLinearVelocity();
    // Row 2 of the rotation is the ship's forward axis in world space.
    const SVec3DD zAxis(rotation.getRowXYZ(2));
    // Half the ship's length behind its centre.
    const SVec3DD start = position - zAxis.scaled(0.5 * actorComp->m_extents.z);
    const SQuaternionF orientation(rotation);
    if (CClientEffectManager* effects = client->m_effectManager.get())
    {
        SClientEffectInstance request;
        request.m_effectID = CNameTag("ChaffLaunch").getID();
        request.m_position = start;
        request.m_orientation = orientation;
        // The effect keeps the ship's full velocity, while the chaff below is slowed.
        request.m_velocity = velocity;
        request.m_cull = true;
        SClientEffectHandles handles;
        effects->createEffect(request, handles);
    }
    if (CGameWeaponManager* weapons = client->m_weaponManager.get())
    {
        // Taking C_CHAFF_BRAKE off along the forward axis makes the chaff drop back from the ship
        // that released it.
        weapons->spawnChaff(start, orientation, velocity - zAxis.scaled(C_CHAFF_BRAKE), C_CHAFF_LIFETIME);
    }
}

void CClientEventManager::onMineLaunch(std::uint32_t actorID)
{
    CMyEntity* entity = _entity(actorID);
    CShipComponent* ship = eventComponent<CShipComponent>(entity);
    // The node is required because the sound is attached to it, but without one the cooldown is
    // not started either.
    if (ship == nullptr || eventComponent<CNodeComponent>(entity) == nullptr)
    {
        return;
    }
    // Restarts the full cooldown, whatever was left of the last one.
    ship->m_mineCooldown = ship->m_mineCooldownDuration;
    playActorSound(entity, "MineLaunch");
}

// An actor the client holds enters its dying phase, using its own components; the class, pose,
// velocity and bounds from the event serve only the branch for an actor it does not hold.
void CClientEventManager::onDeath(std::uint32_t actorID, std::uint16_t classID, const SVec3DD& position,
                                  const SQuaternionF& orientation, const SVec3DF& velocity, const SVec3DF& boundsMin,
                                  const SVec3DF& boundsMax)
{
    CMyEntity* entity = _entity(actorID);
    if (entity == nullptr)
    {
        // An actor the client does not hold dies at once where the event says.
        CClient* client = m_client.get();
        if (client != nullptr && client->m_effectManager != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
            client->m_effectManager->generateDeathEffects(classID, position, orientation.toMatrix(), SVec3DD(velocity),
                                                          boundsMin, boundsMax);
        }
        return;
    }
    if (CHullComponent* hull = eventComponent<CHullComponent>(entity))
    {
        // The state and its timer are set together, so the dying phase begins at its full
        // duration.
        hull->m_deathState = CHullComponent::C_DYING;
        hull->m_dyingTimer = hull->m_dyingDuration;
        CClient* client = m_client.get();
        const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        // Follows the viewed ship, not the controlled one. The warning is given the dying timer,
        // so the two run equally long.
        if (player != nullptr && player->m_viewedActorID == actorID && client->m_hudPipe != nullptr)
        {
            static const CNameTag s_dying("UI_Dying");
            client->m_hudPipe->getWarnings()->setWarning(s_dying, localizedText(client->m_application.get(), "UI_Dying"),
                                                         CString(), hull->m_dyingTimer, 4);
        }
    }
    // Done even without a hull. The cast gives null both for a missing node and for one that is
    // not a CObject, and then nothing changes.
    if (auto* object = dynamic_cast<CObject*>(eventNode(entity)))
    {
        object->m_castShadows = false;
    }
}
