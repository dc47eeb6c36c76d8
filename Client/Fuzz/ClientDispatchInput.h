#pragma once

#include "Client/Actors/CClientActorManager.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/TestSupport/CFuzzInputReader.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISound/TestSupport/CTestSound.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace Orvane::Engine::Fuzzing
{
    // The fuzzer's input as the values this target draws.
    class CDispatchReader : public CFuzzInputReader<float>
    {
    public:
        using CFuzzInputReader::CFuzzInputReader;

        // Mostly the world's actors, sometimes any id the wire can carry.
        std::uint32_t actorID()
        {
            const std::uint8_t kind = take<std::uint8_t>();
            return kind < 224 ? kind % 10u : take<std::uint32_t>();
        }

        SVec3DF vector() { return SVec3DF(number(), number(), number()); }
    };

    // The test world as a client sees it (the properties' authority is the server), with a client actor manager over
    // actor classes of every shared component kind, the audio and weapons lists, kept for a whole run, and one
    // client with its player, state machine, weapons and network manager. Each input gets an event manager, audio
    // and nine actors of its own.
    struct SClientDispatchWorld
    {
        static constexpr const char* C_CLASSES[] = {
            "<Full><CActorComponent><Indicator>SmallShip</Indicator><SurfaceType>Metal</SurfaceType></CActorComponent>"
            "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'>"
            "<SidesSize X='2' Y='4' Z='6'/><Mass>5</Mass></PhysicsBody></CBodyComponent><CPropulsionComponent/>"
            "<CEngineComponent/><CTurboBoostComponent/><CWarpComponent/><CWarpJamComponent/><CShipComponent/>"
            "<CHullComponent><HitPoints>100</HitPoints><DyingDuration>2</DyingDuration></CHullComponent>"
            "<CShieldComponent/><CScannerComponent/><CFrontLightComponent/><CResupplyComponent/><CCarrierComponent/>"
            "</Full>",
            "<Rock><CActorComponent><Indicator>SmallShip</Indicator><SurfaceType>Rock</SurfaceType></CActorComponent>"
            "<CNodeComponent><TransformNode/></CNodeComponent><CHullComponent/></Rock>",
            "<Loose><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CWarpComponent/><CTurboBoostComponent/><CShipComponent/><CEngineComponent/></Loose>",
            "<Station><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
            "<CNodeComponent><TransformNode><Position X='-1000'/></TransformNode></CNodeComponent>"
            "<CHullComponent/><CShieldComponent/><CFrontLightComponent/></Station>",
        };

        SClientDispatchWorld() : world(false)
        {
            world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            std::string list = "<Actors>";
            for (std::size_t i = 0; i < std::size(C_CLASSES); ++i)
            {
                const std::string file = folder / ("class" + std::to_string(i) + ".xml");
                Testing::writeText(file, C_CLASSES[i]);
                list += "<ActorType ClassName='Class" + std::to_string(i) + "' ConfigFile='" + file + "'/>";
            }
            Testing::writeText(folder / "ActorsList.xml", list + "</Actors>");
            clientActors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(world.m_application.get(), nullptr));
            clientActors->loadActorClasses(CString((folder / "ActorsList.xml").c_str()));
            Testing::writeText(folder / "Equipments.xml",
                               "<Equipments><Equipment ID='0' Name='Scan' Component='CScannerComponent'/>"
                               "<Equipment ID='1' Name='Jam' Component='CWarpJamComponent'/>"
                               "<Equipment ID='5' Name='Plate'/><Equipment ID='63' Name='Last'/></Equipments>");
            clientActors->loadEquipments(CString((folder / "Equipments.xml").c_str()));
            Testing::writeText(folder / "Audio.xml",
                               audioList());
            Testing::writeText(folder / "Weapons.xml",
                               "<Weapons><Weapon><ID>Gun</ID><Shot><Type>Projectile</Type><Name>Effects/DispatchShot</Name><Speed>100</Speed>"
                               "<LifeTime>1</LifeTime></Shot><Impact><Metal><EffectSelf>Spark</EffectSelf>"
                               "</Metal></Impact></Weapon><Weapon><ID>Beam</ID><Shot><Type>Object</Type>"
                               "<DamageType>Energy</DamageType></Shot><Impact><Metal><EffectSelf>Spark</EffectSelf>"
                               "</Metal></Impact></Weapon></Weapons>");
            CApplication* application = world.m_application.get();
            shot = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(application->m_scene.get(), CNameTag("Effects/DispatchShot"), 1));
            shot->createEmitter(CNameTag());
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("DispatchCamera"), application->m_scene.get()));
        }

        ~SClientDispatchWorld()
        {
            end();
            if (client != nullptr)
            {
                client->shutdown();
                client->m_actorManager = nullptr;
                client = nullptr;
            }
            world.m_application->m_actorLoader = world.m_manager.get();
            clientActors = nullptr;
            world.m_application->m_camera = nullptr;
            shot = nullptr;
        }

        // Every sound the reactions play but "BoostStart", and the voice sound "S".
        static std::string audioList()
        {
            std::string list = "<Audio>";
            for (const char* name : {"PowerOn", "PowerOff", "WarpCharging", "WarpLaunch", "WarpExit", "FrontLightOn",
                                     "FrontLightOff", "MineLaunch", "S"})
            {
                list += std::string("<SoundEffect3D><Name>") + name + "</Name><Path>event:/" + name +
                        "</Path></SoundEffect3D>";
            }
            return list + "</Audio>";
        }

        SClientDispatchWorld(const SClientDispatchWorld&) = delete;
        SClientDispatchWorld& operator=(const SClientDispatchWorld&) = delete;

        // The client, its player and its weapons, made once: the player's state history is large.
        void makeClient()
        {
            CApplication* application = world.m_application.get();
            client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((folder / "none.xml").c_str())));
            client->m_application = application;
            clientActors->m_client = client.get();
            client->m_actorManager = clientActors.get();
            client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(client.get()));
            client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(client.get()));
            client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CClientWeaponManager(client.get()));
            client->m_weaponManager->loadWeapons(CString((folder / "Weapons.xml").c_str()));
        }

        // What an input may change starts afresh: the audio with its sounds, the global state, the event manager
        // (with the names it logged), the player's actors, the clock, and actors 0 to 8 of the classes in turn
        // (9 and beyond stay empty).
        void begin()
        {
            if (client == nullptr)
            {
                makeClient();
            }
            CApplication* application = world.m_application.get();
            sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            application->m_soundManager = sound.get();
            client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(client.get()));
            client->m_audioManager->load(CString((folder / "Audio.xml").c_str()));
            client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(client.get()));
            client->m_eventManager = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(client.get()));
            client->m_networkManager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(client.get(), nullptr));
            client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
            client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
            client->m_player->m_pendingStates.clear();
            client->m_stateManager->setState(TClientState::Menu);
            client->m_stateManager->m_firstEntry = 1;
            client->m_time = 0.0;
            for (std::uint32_t id = 0; id < 9; ++id)
            {
                actors.push_back(clientActors->createActor(id, id % std::size(C_CLASSES)));
            }
        }

        // The actors, projectiles, chaff, sounds and managers of the input go.
        void end()
        {
            if (client == nullptr)
            {
                return;
            }
            client->m_eventManager = nullptr;
            client->m_networkManager = nullptr;
            actors.clear();
            client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
            client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
            clientActors->removeAllActors();
            client->m_weaponManager->clear();
            client->m_global = nullptr;
            client->m_audioManager = nullptr;
            world.m_application->m_soundManager = nullptr;
            sound = nullptr;
        }

        // The path aliases (made here unless a test made them) and the folder of the lists.
        Testing::CAliasScope aliases;
        const Testing::CTempFolder& folder = aliases.folder();
        Testing::CTestWorld world;
        // Made before the client, which it then serves.
        CRefPtr<CClientActorManager> clientActors;
        // The shot particles of the projectile weapon.
        CRefPtr<CParticleSystem> shot;
        CRefPtr<CTestSound> sound;
        CRefPtr<CClient> client;
        std::vector<CRefPtr<CMyEntity>> actors;
    };

    // Names the server's property records address: every name the event manager reacts to, and others.
    inline constexpr const char* C_DISPATCH_PROPERTIES[] = {
        "m_powerState",    "m_warpMode",       "m_frontLightState", "m_actorStatus",    "m_skinHashName",
        "m_primaryPaint",  "m_secondaryPaint", "m_bobbleHeadName",  "m_boostMode",      "m_globalState",
        "m_globalTimer",   "m_privEquipments", "m_pubEquipments",   "m_teamID",         "m_hitPoints",
        "m_overchargeMode", "m_targetWarpSpeed", "m_teamScore1",
    };

    // Runs bytes as what the server sends a client: whole messages through the network manager's dispatch (a length,
    // then the message, its type first), property records through the client's property manager (owner id, name,
    // value bytes, quiet or not) and the six game events with drawn ids, extreme numbers and long texts. A protocol
    // error is the dispatch's answer; a crash, another exception or a sanitizer report is a finding.
    inline void runClientDispatchInput(SClientDispatchWorld& world, const std::uint8_t* data, std::size_t size)
    {
        world.begin();
        CClient& client = *world.client;
        CClientEventManager& events = *client.m_eventManager;
        CPropertyManager* properties = world.clientActors->m_propertyManager.get();
        CDispatchReader in(data, size);
        for (int step = 0; step < 200 && !in.empty(); ++step)
        {
            switch (in.below(10))
            {
            case 0:
            {
                // One property record: owner (an actor's, the global state's or any), name, value.
                const std::uint8_t ownerKind = in.take<std::uint8_t>();
                const std::uint16_t owner = ownerKind < 200 ? static_cast<std::uint16_t>((ownerKind % 10) << 4)
                                            : ownerKind < 240 ? std::uint16_t{2}
                                                              : in.take<std::uint16_t>();
                const std::uint8_t nameKind = in.take<std::uint8_t>();
                const std::uint32_t hash = nameKind < 240
                                               ? CNameTag(C_DISPATCH_PROPERTIES[nameKind % std::size(C_DISPATCH_PROPERTIES)]).getID()
                                               : in.take<std::uint32_t>();
                const std::vector<std::uint8_t> value = in.bytes(in.below(10));
                CMemoryStream stream(64);
                const std::uint16_t count = 1;
                stream.writeBytes(&count, sizeof(count));
                stream.writeBytes(&owner, sizeof(owner));
                stream.writeBytes(&hash, sizeof(hash));
                stream.writeBytes(value.data(), value.size());
                stream.seek(TSeekOrigin::Begin, 0);
                std::uint8_t quiet = in.take<std::uint8_t>();
                properties->readProperties(&stream, (quiet & 0x80) != 0 ? &quiet : nullptr);
                break;
            }
            case 1:
            {
                const std::uint32_t actor = in.actorID();
                // Long texts too: a length byte scaled up to past the refusal limit.
                const std::size_t length = static_cast<std::size_t>(in.take<std::uint8_t>()) * 20;
                std::vector<std::uint8_t> text = in.bytes(length);
                if (length > text.size())
                {
                    text.resize(length, ';');
                }
                events.onVoiceSquad(actor, CString(reinterpret_cast<const char*>(text.data()),
                                                   static_cast<int>(text.size()), true));
                break;
            }
            case 2:
            {
                const std::uint32_t actor = in.actorID();
                const std::uint8_t material = in.take<std::uint8_t>();
                const float damage = in.number();
                events.onHitFeedback(actor, material, damage, in.take<std::uint16_t>());
                break;
            }
            case 3:
            {
                const std::uint32_t actor = in.actorID();
                client.m_player->m_viewedActorID = actor;
                const std::int32_t attacker = static_cast<std::int32_t>(in.actorID());
                const std::int32_t weapon = static_cast<std::int32_t>(in.take<std::uint8_t>() % 4) - 1;
                const SVec3DF hitPoint = in.vector();
                const SVec3DF dir = in.vector();
                const float hull = in.number();
                events.onHitSelf(actor, attacker, weapon, hitPoint, dir, hull, in.number());
                break;
            }
            case 4:
                events.onFireChaff(in.actorID());
                break;
            case 5:
                events.onMineLaunch(in.actorID());
                break;
            case 6:
            {
                const std::uint32_t actor = in.actorID();
                const std::uint16_t classID = in.take<std::uint16_t>();
                const SVec3DD position(in.vector());
                const SQuaternionF orientation(in.number(), in.number(), in.number(), in.number());
                const SVec3DF velocity = in.vector();
                const SVec3DF low = in.vector();
                events.onDeath(actor, classID, position, orientation, velocity, low, in.vector());
                break;
            }
            case 7:
                client.m_player->m_controlledActorID = in.actorID();
                break;
            case 9:
            {
                const std::vector<std::uint8_t> message = in.bytes(in.take<std::uint16_t>());
                try
                {
                    client.m_networkManager->dispatch(message.data(), message.size());
                }
                catch (const CException&)
                {
                    // The connection would close here.
                }
                break;
            }
            default:
            {
                // Poses the reactions read: position, turn and velocity of an actor.
                const std::uint32_t actor = in.actorID();
                CMyEntity* entity = world.clientActors->getActor(actor);
                CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
                const SVec3DD position(in.vector());
                const SVec3DD velocity(in.vector());
                if (actorComp != nullptr && std::isfinite(position.length()) && std::isfinite(velocity.length()))
                {
                    actorComp->setPosition(position, 1);
                    actorComp->setLinearVelocity(velocity, 1);
                }
                break;
            }
            }
        }
        world.end();
    }
} // namespace Orvane::Engine::Fuzzing

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as a replay file played from the main menu of the dispatch world's client: the header and slots
    // rebuilt, then every record dispatched in one frame. A refused file, a stopped playback and the end are the
    // answers; a crash, an exception out of the frame or a sanitizer report is a finding.
    inline void runClientReplayInput(SClientDispatchWorld& world, const std::uint8_t* data, std::size_t size)
    {
        world.begin();
        // The playback makes its own actors: the input's go first.
        world.actors.clear();
        const std::string path = world.folder / "fuzz-replay.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        CClientNetworkManager& manager = *world.client->m_networkManager;
        if (manager.startPlayback(CString(path.c_str())))
        {
            manager.update(1.0e10f);
            manager.update(1.0f);
        }
        world.end();
    }
} // namespace Orvane::Engine::Fuzzing
