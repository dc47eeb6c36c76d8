// The client hull over the game data's corvette: its element's reader, paints and skins reached through the
// event manager's reactions, the glow and the lights that follow the engine, the in-view test with its margin,
// the front light on its socket, the repair fireflies, damage explosions, damage smoke and the thrusters' inputs,
// and the system on the thread pool.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Tests/ClientCorvetteTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Entities/CMyEntitySystemDeclaration.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Resources/CXML.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ClientHullTest = CClientCorvetteTest;

    // A hull read from the element text, on an entity of its own that has a node.
    CRefPtr<CClientHullComponent> readHull(CMyEntity* bare, const std::string& text)
    {
        auto hull = CRefPtr<CClientHullComponent>::adopt(new CClientHullComponent());
        // The component gets its entity manager and is added to the entity before load, so the
        // reader already runs on an attached component.
        hull->setEntityManager(bare->m_entityMgr.get(), getComponentTypeID<CClientHullComponent>());
        bare->addComponent(hull.get());
        CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
        EXPECT_TRUE(hull->load(xml.getRoot()));
        return hull;
    }

    // Replaces the whole status instead of adding a bit. The tests use 0x4 for hull damage, 0x200
    // for a ship under repair and 0 to end either state.
    void setStatus(CMyEntity* entity, std::uint16_t status)
    {
        (*entity->getComponent<CActorComponent>())->m_actorStatus.setStoredValues(
            static_cast<TActorStatus>(status));
    }
} // namespace

TEST_F(ClientHullTest, TheElementKeepsEveryDefaultItDoesNotNameAndSkipsWhatItCannotPlace)
{
    CMyEntity* bare = spawn(1, Bare);
    // An element without children, so each value checked below is a default of the component
    // itself.
    CRefPtr<CClientHullComponent> plain = readHull(bare, "<CClientHullComponent/>");
    EXPECT_FLOAT_EQ(plain->m_emissiveIntensity, 50000.0f);
    EXPECT_FLOAT_EQ(plain->m_mainThrustersEmissive, 35000.0f);
    EXPECT_EQ(plain->m_dyingEffect, CNameTag("DyingExplosion"));
    EXPECT_EQ(plain->m_dyingExplosions, 1);
    EXPECT_FLOAT_EQ(plain->m_dyingEffectScale, 1.0f);
    EXPECT_FLOAT_EQ(plain->m_contrailEffectSize, 0.01f);
    EXPECT_FLOAT_EQ(plain->m_damageEffectSize, 0.01f);
    EXPECT_EQ(plain->m_skins.getSize(), 0u);
    EXPECT_EQ(plain->m_paints.getSize(), 0u);
    bare->removeComponent(plain.get());

    // The log also holds what was written earlier, so the reports are counted only from this
    // offset on.
    const std::size_t logStart = m_log.read().size();
    CRefPtr<CClientHullComponent> hull = readHull(
        spawn(2, Bare),
        "<CClientHullComponent><EmissiveIntensity></EmissiveIntensity><DyingExplosions>many</DyingExplosions>"
        "<DyingEffect>Boom</DyingEffect><Skin><MeshInstance ID='3'>Lost</MeshInstance></Skin>"
        "<Skin><Name>Gold</Name><MeshInstance ID='1'/><MeshInstance ID='2'>Gilt</MeshInstance>"
        "<ColorMap>GoldMap</ColorMap></Skin><Paint><MeshInstance ID='2'>primary</MeshInstance>"
        "<MeshInstance ID='64'>None</MeshInstance><MeshInstance ID='-1'>None</MeshInstance>"
        "<MeshInstance>Tartan</MeshInstance></Paint></CClientHullComponent>");
    // An empty element leaves the default of 50000 standing, but text that is no number does not:
    // "many" turns the default of 1 explosion into 0.
    EXPECT_FLOAT_EQ(hull->m_emissiveIntensity, 50000.0f);
    EXPECT_EQ(hull->m_dyingExplosions, 0);
    EXPECT_EQ(hull->m_dyingEffect, CNameTag("Boom"));
    // The first skin has no name and is dropped, so the only one kept is the second.
    ASSERT_EQ(hull->m_skins.getSize(), 1u);
    const SClientHullSkin& gold = hull->m_skins[0];
    // The file says Gold and the test asks for gold: both give the same id, so names match
    // whatever their case.
    EXPECT_EQ(gold.m_name, CNameTag("gold").getID());
    ASSERT_EQ(gold.m_meshInstIDs.getSize(), 2u);
    // The two arrays run in parallel, an id and its material at the same index. Mesh instance 1
    // has no text, so its material is the empty tag with id 0, and it still takes its place in the
    // list.
    EXPECT_EQ(gold.m_meshInstIDs[0], 1u);
    EXPECT_EQ(gold.m_materials[0].getID(), 0u);
    EXPECT_EQ(gold.m_materials[1], CNameTag("Gilt"));
    EXPECT_EQ(gold.m_colorMap, CNameTag("GoldMap"));
    // Ids 64 and -1 are reported and leave the table as the others make it; below a listed id is Default.
    ASSERT_EQ(hull->m_paints.getSize(), 3u);
    EXPECT_EQ(hull->m_paints[0], TClientHullPaintType::Default);
    EXPECT_EQ(hull->m_paints[1], TClientHullPaintType::Default);
    EXPECT_EQ(hull->m_paints[2], TClientHullPaintType::Primary);
    const std::string log = m_log.read().substr(logStart);
    std::size_t reports = 0;
    // Each search starts one character past the last hit, so every report is counted once. Two are
    // due, for 64 and for -1; the entry without an id and with an unknown paint adds none.
    for (std::size_t at = log.find("meshInstID < 64"); at != std::string::npos; at = log.find("meshInstID < 64", at + 1))
    {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << log;
}

TEST_F(ClientHullTest, PaintsAndSkinsFollowTheHullsPropertiesOnEachCorvettesOwnMaterials)
{
    CMyEntity* painted = corvette(3, SVec3DD(0.0, 0.0, 1.0));
    CMyEntity* other = corvette(4, SVec3DD(0.1, 0.0, 1.0));
    CHullComponent* shared = component<CHullComponent>(painted);
    // The default paint, white without alpha, gives no strength.
    EXPECT_FLOAT_EQ(parameter(painted, 0, "PaintStrength"), 0.0f);

    // Alpha becomes the strength and the other channels the colour: 102 / 255 = 0.4, 255 / 255 = 1
    // for x and 51 / 255 = 0.2 for z. The colour's own w stays 1, so alpha is not applied twice.
    shared->m_primaryPaint.receiveValue(SColorB(255, 0, 51, 102), nullptr);
    // The secondary paint goes to segment 2. Full alpha gives it strength 1, and green shows up in
    // the colour's y.
    shared->m_secondaryPaint.receiveValue(SColorB(0, 255, 0, 255), nullptr);
    EXPECT_NEAR(parameter(painted, 0, "PaintStrength"), 0.4f, 1e-6f);
    const SVec4DF primary = userParameter(*segmentMaterial(painted, 0), "PaintColour");
    EXPECT_NEAR(primary.x, 1.0f, 1e-6f);
    EXPECT_NEAR(primary.z, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(primary.w, 1.0f);
    // Segment 1 lies below a listed id: Default, its material untouched.
    EXPECT_FLOAT_EQ(parameter(painted, 1, "PaintStrength"), 0.0f);
    EXPECT_FLOAT_EQ(parameter(painted, 2, "PaintStrength"), 1.0f);
    EXPECT_FLOAT_EQ(userParameter(*segmentMaterial(painted, 2), "PaintColour").y, 1.0f);
    // The second corvette has received nothing, so an unchanged strength and a different material
    // pointer show that painting one ship does not reach another that shares its model.
    EXPECT_FLOAT_EQ(parameter(other, 0, "PaintStrength"), 0.0f);
    EXPECT_NE(segmentMaterial(painted, 0), segmentMaterial(other, 0));

    // No skin while the name is 0; the named one puts its materials on its segments only.
    CCompiledMaterialInstance* own = segmentMaterial(painted, 1);
    shared->m_skinHashName.receiveValue(0u, nullptr);
    EXPECT_EQ(segmentMaterial(painted, 1), own);
    shared->m_skinHashName.receiveValue(CNameTag("Night").getID(), nullptr);
    EXPECT_EQ(segmentMaterial(painted, 0), m_skinMaterials[1].get());
    EXPECT_EQ(segmentMaterial(painted, 1), own);
    EXPECT_EQ(segmentMaterial(painted, 2), m_skinMaterials[1].get());
    EXPECT_NE(segmentMaterial(other, 0), m_skinMaterials[1].get());
    // The skin's colour map names no texture here: reported, the materials kept.
    EXPECT_NE(m_log.read().find("skinTex != nullptr"), std::string::npos);
}

TEST_F(ClientHullTest, TheEngineDrivesTheGlowOnceAndSwitchesTheHullAndFrontLights)
{
    CMyEntity* ship = corvette(5, SVec3DD(0.0, 0.0, 1.0));
    CClientHullComponent* clientHull = hull(ship);
    ASSERT_EQ(clientHull->m_hullLights.getSize(), 2u);
    ASSERT_NE(clientHull->m_frontLight, nullptr);
    EXPECT_NE(dynamic_cast<CSpotLight*>(clientHull->m_frontLight.get()), nullptr);
    EXPECT_EQ(clientHull->m_frontLight->m_groupMask, CClientHullComponent::C_FRONT_LIGHT_GROUPS);
    // The qualified call runs CSceneNode's own version whatever the light overrides, so it reads
    // the node's switch and nothing a derived class might add to it.
    EXPECT_FALSE(clientHull->m_frontLight->CSceneNode::isEnabled());

    // The light answers to the received property at once, before any system has run.
    component<CFrontLightComponent>(ship)->m_frontLightState.receiveValue(true, nullptr);
    EXPECT_TRUE(clientHull->m_frontLight->CSceneNode::isEnabled());
    runSystems(0.05f);
    EXPECT_TRUE(clientHull->m_inView);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(parameter(ship, i, "emissivepower"), 20000.0f);
    }
    for (std::uint64_t i = 0; i < clientHull->m_hullLights.getSize(); ++i)
    {
        EXPECT_TRUE(clientHull->m_hullLights[i].m_light->CSceneNode::isEnabled());
        EXPECT_EQ(clientHull->m_hullLights[i].m_light->getParent(), object(ship));
    }

    // Only the engine changes here. The front light's own state is still true, so the light going
    // out below shows that it needs both the state and power.
    component<CEngineComponent>(ship)->m_powerState.setStoredValues(TPowerState::Off);
    runSystems(0.1f);
    EXPECT_FLOAT_EQ(parameter(ship, 0, "emissivepower"), 0.0f);
    EXPECT_FALSE(clientHull->m_frontLight->CSceneNode::isEnabled());
    for (std::uint64_t i = 0; i < clientHull->m_hullLights.getSize(); ++i)
    {
        EXPECT_FALSE(clientHull->m_hullLights[i].m_light->CSceneNode::isEnabled());
    }
    // Written once: a value set since stays while the power stays off.
    segmentMaterial(ship, 0)->setFloatParameter(CString("emissivepower").getHash(), 7.0f);
    runSystems(0.1f);
    EXPECT_FLOAT_EQ(parameter(ship, 0, "emissivepower"), 7.0f);
}

TEST_F(ClientHullTest, AShipJustOutsideTheViewConeCountsInViewWithinOneAndAHalfRadii)
{
    m_camera->updateMatrices();
    CMyEntity* near = corvette(6, SVec3DD(0.0, 0.0, 1.0));
    CMyEntity* far = corvette(7, SVec3DD(0.0, 0.0, 1.0));
    // A step of no time puts the ships in place, so that the world sphere read next has its real
    // radius.
    runSystems(0.0f);
    const double r = object(near)->getWorldSphere()->getSphere().radius;
    ASSERT_GT(r, 0.0);
    // With a 90 degree view, c is (x - z) cos 45 degrees for a ship at (x, 0, z).
    const double margin = 1.0 / std::cos(M_PI / 4.0);
    component<CActorComponent>(near)->setPosition(SVec3DD(1.0 + 1.2 * r * margin, 0.0, 1.0), 1);
    component<CActorComponent>(far)->setPosition(SVec3DD(1.0 + 1.8 * r * margin, 0.0, 1.0), 1);
    runSystems(0.2f);
    EXPECT_TRUE(hull(near)->m_inView);
    EXPECT_FALSE(hull(far)->m_inView);
    // Out of view the hull's lights leave the ship and go out, at the next light pass with the lock free.
    updateShip(far, CClientHullComponent::C_LIGHT_PASS_PERIOD);
    for (std::uint64_t i = 0; i < hull(far)->m_hullLights.getSize(); ++i)
    {
        EXPECT_EQ(hull(far)->m_hullLights[i].m_light->getParent(), nullptr);
        EXPECT_FALSE(hull(far)->m_hullLights[i].m_light->CSceneNode::isEnabled());
    }
    // A light smaller on screen than its fade leaves the ship while it is in view too.
    CLight* light = hull(near)->m_hullLights[0].m_light.get();
    // A fade start of 10 is far above the size this light has on screen. The lights are collected
    // again after the change and before the update that has to act on it.
    light->setFadeStart(10.0f);
    hull(near)->collectHullLights();
    updateShip(near, 0.01f);
    EXPECT_EQ(light->getParent(), nullptr);
}

TEST_F(ClientHullTest, RepairFirefliesShowWhileRepairedAndGoOnceTheirLastParticleDies)
{
    CMyEntity* ship = corvette(8, SVec3DD(0.0, 0.0, 1.0));
    setStatus(ship, 0x200);
    runSystems(0.1f);
    // The test's own reference keeps the particle system alive after the hull has let go of it, so
    // its parent can still be checked at the end.
    CRefPtr<CParticleSystemInstance> fireflies = hull(ship)->m_repairFireflies;
    ASSERT_NE(fireflies, nullptr);
    EXPECT_EQ(fireflies->getParent(), object(ship));
    EXPECT_TRUE(fireflies->CSceneNode::isEnabled());
    EXPECT_EQ(fireflies->m_groupMask, 2u);
    const double size = component<CActorComponent>(ship)->m_boundingSize;
    // The emitters grow with the ship: a bounding size of 0.05 would give a scale of 20 * 0.05 =
    // 1.
    EXPECT_NEAR(fireflies->getEmitterInstanceAt(0)->m_scale, 20.0 * size, 1e-6);
    // The particles live 2 s and spawn 8 a second.
    for (int i = 0; i < 4; ++i)
    {
        fireflies->update(0.25f);
    }
    ASSERT_GT(fireflies->getLiveParticleCount(), 0u);

    setStatus(ship, 0);
    runSystems(0.1f);
    // The repair has ended, but live particles remain, so the hull still holds the same system
    // instead of cutting the effect off.
    EXPECT_EQ(hull(ship)->m_repairFireflies, fireflies);
    int frames = 0;
    // The limit of 20 rounds, 5 s in all, ends the loop should the fireflies never go. Particles
    // living 2 s need up to 8 rounds, so more than 2 shows that the hull waited for them.
    while (hull(ship)->m_repairFireflies != nullptr && frames < 20)
    {
        fireflies->update(0.25f);
        runSystems(0.25f);
        ++frames;
    }
    EXPECT_EQ(hull(ship)->m_repairFireflies, nullptr);
    EXPECT_GT(frames, 2);
    EXPECT_EQ(fireflies->getParent(), nullptr);
}

TEST_F(ClientHullTest, AHullDamagedShipExplodesInItsBoxUntilProjectileEffectsAreSwitchedOff)
{
    CMyEntity* ship = corvette(9, SVec3DD(0.0, 0.0, 1.0));
    setStatus(ship, 0x4);
    const SBox3DD box = component<CActorComponent>(ship)->m_bounds;
    // A ship of 45 m waits up to 13 s between two explosions.
    for (int i = 0; i < 60; ++i)
    {
        runSystems(1.0f);
    }
    const std::vector<SClientEffectInstance> requests = m_effects->requests();
    ASSERT_GT(requests.size(), 2u);
    for (const SClientEffectInstance& request : requests)
    {
        EXPECT_EQ(request.m_effectID, CNameTag("DyingExplosion").getID());
        EXPECT_EQ(request.m_node.get(), component<CNodeComponent>(ship)->m_node.get());
        const SVec3DD& p = request.m_position;
        // The request's position is relative to the ship's node, so it is compared with the
        // actor's local bounds and not with a box in the world.
        EXPECT_TRUE(p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                    p.z >= box.min.z && p.z <= box.max.z)
            << p.x << " " << p.y << " " << p.z;
        // The scale varies at random between 0.66 and 1.33 times a base of 0.5, which is 0.33 to
        // 0.665.
        EXPECT_GE(request.m_scale, 0.66f * 0.5f);
        EXPECT_LE(request.m_scale, 1.33f * 0.5f);
    }
    m_effects->clearRequests();
    // This flips a switch, so it turns the effects off only because they were on, as the
    // explosions above have shown.
    m_weapons->toggleProjectileEffects();
    // These 30 s are longer than two of the longest waits, so an empty list cannot just mean that
    // the next explosion was not yet due.
    for (int i = 0; i < 30; ++i)
    {
        runSystems(1.0f);
    }
    EXPECT_TRUE(m_effects->requests().empty());
}

TEST_F(ClientHullTest, AnAxisWithoutThrustGivesTheThrustersNoThrottleOnIt)
{
    CMyEntity* ship = corvette(10, SVec3DD(0.0, 0.0, 1.0));
    // The x axis has no thrust but does have a force of 50 below. Dividing one by the other would
    // give infinity, so the throttle must come out as 0 there.
    component<CPropulsionComponent>(ship)->m_linearThrust = SVec3DF(0.0f, 1200.0f, 3000.0f);
    component<CBodyComponent>(ship)->m_thrustForce = SVec3DD(50.0, 600.0, 0.0);
    runSystems(0.05f);
    auto* thruster = dynamic_cast<CThrusterComponent*>(object(ship)->findComponent(componentTypeID("Thruster")));
    ASSERT_NE(thruster, nullptr);
    SVec3DF linear;
    SVec3DF rotation;
    // The expected throttle divides by what getThrust returns, not by the 1200 stored above, so it
    // holds for whatever getThrust makes of that value. At exactly 1200 it would be 600 / 1200 =
    // 0.5.
    component<CPropulsionComponent>(ship)->getThrust(linear, rotation);
    EXPECT_FLOAT_EQ(thruster->m_linearInput.x, 0.0f);
    EXPECT_NEAR(thruster->m_linearInput.y, 600.0f / linear.y, 1e-6f);
    EXPECT_TRUE(thruster->m_effectsEnabled);
    EXPECT_FLOAT_EQ(thruster->m_particleColor.x, 2.0f);
}

TEST_F(ClientHullTest, TheHullSystemHasNoDependencyAndShipsUpdateOnThePoolsJobsTogether)
{
    bool declared = false;
    CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    for (std::uint64_t i = 0; i < declarations.getSize(); ++i)
    {
        if (declarations[i].m_name == CString("updateClientHull"))
        {
            declared = true;
            EXPECT_EQ(declarations[i].m_dependencies.getSize(), 0u);
        }
    }
    EXPECT_TRUE(declared);
    std::vector<CMyEntity*> ships;
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        ships.push_back(corvette(20 + i, SVec3DD(0.01 * i, 0.0, 1.0)));
        // Both states at once, 0x204, make each ship create its fireflies and raise explosions, so
        // the jobs running together all reach the one effect manager.
        setStatus(ships.back(), 0x4 | 0x200);
    }
    for (int frame = 0; frame < 10; ++frame)
    {
        runSystems(0.1f);
    }
    for (CMyEntity* ship : ships)
    {
        EXPECT_NE(hull(ship)->m_repairFireflies, nullptr);
        EXPECT_TRUE(hull(ship)->m_inView);
    }
    // The count is a total over all ships: eight ships must have raised at least eight explosions
    // within this one second.
    EXPECT_GE(m_effects->requests().size(), ships.size());
}

TEST_F(ClientHullTest, TheFrontLightLooksAlongTheCockpitViewAndOnThePlayersShipItsAnglesAreSent)
{
    CMyEntity* own = corvette(8, SVec3DD(0.0, 0.0, 1.0));
    CMyEntity* other = corvette(9, SVec3DD(0.1, 0.0, 1.0));
    // The camera actor has to exist before cameraOf can find its component.
    m_manager->createCameraActor();
    CClientCameraComponent* camera = CClientActorManager::cameraOf(m_client.get());
    ASSERT_NE(camera, nullptr);
    const auto expectLight = [this](CMyEntity* ship, float pitch, float yaw)
    {
        EXPECT_FLOAT_EQ(hull(ship)->m_smoothedPitch, pitch);
        EXPECT_FLOAT_EQ(hull(ship)->m_smoothedYaw, yaw);
        // The light pitches first and then yaws. Only the upper 3 by 3 part is compared, since
        // that is where the rotation lies.
        const SMatrix44F expected = SMatrix44F::rotationX(pitch) * SMatrix44F::rotationY(yaw);
        const SMatrix44F rotation = hull(ship)->m_frontLight->getRotation().toMatrix();
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
            {
                EXPECT_NEAR(rotation(row, column), expected(row, column), 1e-6f) << row << ", " << column;
            }
        }
    };

    // The player's own ship: the light turns with the view at once and its angles go out as its properties.
    player().setControlledActor(8);
    ASSERT_EQ(camera->m_target.get(), own);
    camera->m_cockpitPitch = 0.2f;
    camera->m_cockpitYaw = -0.3f;
    runSystems(0.05f);
    expectLight(own, 0.2f, -0.3f);
    CFrontLightComponent* ownLight = component<CFrontLightComponent>(own);
    EXPECT_FLOAT_EQ(ownLight->m_frontLightPitch.getValue(), 0.2f);
    EXPECT_FLOAT_EQ(ownLight->m_frontLightYaw.getValue(), -0.3f);

    // Another ship in view turns its light with the view too, but its angles stay its own.
    camera->setTarget(other);
    camera->m_cockpitPitch = -0.1f;
    camera->m_cockpitYaw = 0.4f;
    runSystems(0.05f);
    expectLight(other, -0.1f, 0.4f);
    // The smoothed angles of the other ship have turned with the view, but its properties still
    // hold 0, so the viewer's angles never replace the ship's own.
    EXPECT_FLOAT_EQ(component<CFrontLightComponent>(other)->m_frontLightPitch.getValue(), 0.0f);
    EXPECT_FLOAT_EQ(component<CFrontLightComponent>(other)->m_frontLightYaw.getValue(), 0.0f);
    // The player lets go of the ship before the test ends, so no controlled actor is left for the
    // teardown.
    player().setControlledActor(CClientPlayer::C_NONE);
}
