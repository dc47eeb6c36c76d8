/*
 * Tests how a thruster model is read from XML or built in code, attached to a ship, and turned
 * into throttle, lights and particles each update. The fixture owns a recording renderer, a scene,
 * a camera and two particle systems; a test gets a model, attaches a component to a ship, sets its
 * input and calls update, then inspects the component's thrusters. Mesh particles differ from
 * ordinary ones in living in one instance that belongs to the model, so ships with the same model
 * share it. Later tests run updates on worker threads, where changes to the node tree wait in a
 * queue until the scene's next update. Components are taken off their ships before the fixture
 * drops the scene.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Components/CThrusterComponentModel.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MainThreadScope.h"
#include "OrvaneTestPaths.h"

using namespace Orvane::Engine;

namespace
{
    // Returns the path by value, so a caller that takes c_str() from it must use the pointer
    // within the same full expression, as readModel does.
    std::string thrusterFile(const char* name)
    {
        return std::string(ORVANE_TEST_DIR) + "/Data/Thrusters/" + name;
    }

    // A scene with a camera at the origin and the particle systems the model file names; names are
    // this file's own, as a name keeps the spelling it was first made with.
    class ThrusterTest : public ::testing::Test
    {
    protected:
        ThrusterTest()
        {
            // The name manager comes first because the CNameTag values made from here on depend on
            // it; the destructor uninstalls it last for the same reason.
            CNameManager::install();
            // Held as a raw pointer, so no smart pointer lets go of it: the destructor has to call
            // release() itself, once the scene is gone.
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            // The scene receives the address of m_entities, a member. The destructor body clears
            // m_scene before members are destroyed, so the entity manager outlives the scene that
            // points to it.
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            m_camera = resources()->createPerspectiveCamera(CNameTag("ThrusterTestCamera"));
            m_scene->setCamera(m_camera.get());
            // Both systems must exist before a model file is read, since its groups find them by
            // name; a name that matches nothing leaves the group without a system. The mesh
            // exhaust has one user parameter, which the mesh particle test reads back through
            // getParticleData(0, index).
            m_exhaust = system("ThrusterFileExhaust", 0);
            m_meshExhaust = system("ThrusterFileMeshExhaust", 1);
            // Parent for the mesh particle instances of every model the fixture makes. It is not
            // added to the scene root here.
            m_meshNode = resources()->createTransformNode(CNameTag("ThrusterMeshParticleNode"));
        }

        ~ThrusterTest() override
        {
            // Teardown runs opposite to dependency: node and systems first, then the camera and
            // the scene they were made with, then the renderer the scene uses, and the names last.
            // References held by a derived fixture or a test body have already gone when this body
            // runs.
            m_meshNode = nullptr;
            m_exhaust = nullptr;
            m_meshExhaust = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // Builds a system with exactly one emitter, which is why the tests can ask any instance of
        // it for getEmitterInstanceAt(0).
        CRefPtr<CParticleSystem> system(const char* name, std::uint32_t userParams)
        {
            auto made = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag(name), userParams));
            CRefPtr<CParticleEmitter> emitter = made->createEmitter(CNameTag());
            emitter->m_cycles = 0;
            emitter->m_duration = 1.0f;
            return made;
        }

        CRefPtr<CThrusterComponentModel> readModel(const char* file)
        {
            // The model gets m_meshNode at construction because reading a mesh particle group
            // creates its instance under that node.
            auto model = CRefPtr<CThrusterComponentModel>::adopt(
                new CThrusterComponentModel(m_scene.get(), m_meshNode.get()));
            CXML document(CString(thrusterFile(file).c_str()));
            // An exception from reading passes straight through to the caller, which the test of
            // refused group numbers relies on; the adopted reference frees the half-read model on
            // the way out.
            model->readXML(*document.getRoot());
            return model;
        }

        // A ship whose static mesh has the given sockets, each at its position with the given turn.
        CRefPtr<CObject> ship(const char* name, const std::vector<std::pair<const char*, SVec3DF>>& sockets,
                              const SVec4DF& rotation = SVec4DF(0.0f, 0.0f, 0.0f, 1.0f))
        {
            // With no sockets the list stays empty, and thrusters keep the places their model
            // gives them.
            CArray<CRefPtr<CMeshSocket>> list;
            for (const auto& [socketName, position] : sockets)
            {
                CRefPtr<CMeshSocket> socket = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
                // Sockets are matched to thrusters by name ID, so the spelling here has to give
                // the same ID as the socket name in the model file.
                socket->m_nameID = CNameTag(socketName).getID();
                socket->m_position = position;
                socket->m_rotation = rotation;
                list.add(socket);
            }
            const SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
            // Mesh and segment names derive from the ship's name: "EffectsCraft" gives
            // "EffectsCraftHull" and "EffectsCraftHullPart". Tests with several ships therefore
            // number them to keep all three names distinct.
            const std::string meshName = std::string(name) + "Hull";
            const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag((meshName + "Part").c_str()), m_renderer, nullptr, box, SSphere3DD::fromBox(box), 0, 0));
            // The segment is passed as an array of one, hence its address and the count 1.
            CRefPtr<CStaticMesh> mesh = m_renderer->getGeometryManager()->createStaticMesh(
                CNameTag(meshName.c_str()), nullptr, &segment, 1, box, 0, 0, list);
            CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
            CRefPtr<CObject> object = resources()->createObject(instance.get(), CNameTag(name));
            // The ship joins the tree at once, so its effects have a place in the scene as soon as
            // they become its children.
            m_scene->getRootNode()->addChild(object.get());
            return object;
        }

        // A model built in code: one group per delta intensity, and thrusters at (position, projection
        // direction, group).
        struct SThrusterPlacement
        {
            SVec3DF position;
            SVec3DF projection;
            // Index into the deltas given to model(). It is stored unchecked, so a placement must
            // name a group that exists.
            std::uint32_t group = 0;
        };
        // Fills the model's arrays directly instead of going through readXML, so nothing derived
        // is worked out: a test that changes m_range must set m_rangeSquared too, and m_lightRange
        // likewise. The direction keeps its default, +z, whatever projection is given; only the
        // projection decides which input fires the thruster.
        CRefPtr<CThrusterComponentModel> model(const std::vector<float>& deltas,
                                               const std::vector<SThrusterPlacement>& thrusters)
        {
            auto made = CRefPtr<CThrusterComponentModel>::adopt(
                new CThrusterComponentModel(m_scene.get(), m_meshNode.get()));
            for (float delta : deltas)
            {
                SThrusterGroupModel group;
                group.m_deltaIntensity = delta;
                // A round number for the effects tests: throttle 0.2 gives light intensity 2, and
                // a cut-off of 2.5 gives range sqrt(10 / 2.5) = 2.
                group.m_lightIntensity = 10.0f;
                made->m_groups.add(group);
            }
            for (const SThrusterPlacement& placement : thrusters)
            {
                SThrusterObjectModel thruster;
                thruster.m_position = placement.position;
                thruster.m_projectionDirection = placement.projection;
                thruster.m_groupIndex = placement.group;
                made->m_thrusters.add(thruster);
            }
            return made;
        }

        CRefPtr<CThrusterComponent> attach(CObject* object, CThrusterComponentModel* model)
        {
            // The component has its own thrusters from construction on, copied from the model, so
            // throttles differ between ships while groups stay shared. Adding it to the object is
            // the step that moves thrusters to sockets.
            auto component = CRefPtr<CThrusterComponent>::adopt(new CThrusterComponent(m_scene.get(), model));
            object->addComponent(component.get());
            return component;
        }

        // Path aliases for reading the model files.
        Testing::CAliasScope m_aliases;
        // Several workers, for the test that updates ships through the entity manager.
        CEntityManager m_entities{4};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CParticleSystem> m_exhaust;
        CRefPtr<CParticleSystem> m_meshExhaust;
        CRefPtr<CTransformNode> m_meshNode;
    };

    void expectVec(const SVec3DF& actual, const SVec3DF& expected, float tolerance, const std::string& what)
    {
        // Compares each component by itself. A tolerance of 0 demands exact equality, used where
        // values should pass through without arithmetic.
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
        EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    }
} // namespace

// Walks through one file that covers the ways a group can arise: fully given (0), a gap left
// between explicit IDs (1), defaults with an unknown system (2), mesh particles (3) and no ID at
// all (4).
TEST_F(ThrusterTest, ModelFileGivesGroupsThrustersAndDefaults)
{
    CRefPtr<CThrusterComponentModel> read = readModel("fighter.xml");
    // An ASSERT, as the indexing below would run past the array if groups were missing.
    ASSERT_EQ(read->m_groups.getSize(), 5u);
    const SThrusterGroupModel& main = read->m_groups[0];
    EXPECT_EQ(main.m_deltaIntensity, 2.0f);
    EXPECT_EQ(main.m_angularAccelerationFactor, 0.5f);
    EXPECT_EQ(main.m_range, 50.0);
    // Reading stores the square beside the range, 50 x 50 = 2500, so the two must change together.
    EXPECT_EQ(main.m_rangeSquared, 2500.0);
    EXPECT_EQ(main.m_lightOffset, 0.5f);
    EXPECT_EQ(main.m_lightIntensity, 16.0f);
    EXPECT_EQ(main.m_lightRange, 2.0f) << "sqrt(16 / MLQ 4)";
    expectVec(main.m_lightColor, SVec3DF(1.0f, 0.5f, 0.25f), 0.0f, "colour");
    EXPECT_EQ(main.m_fadeStart, 0.05f);
    EXPECT_EQ(main.m_fadeEnd, 0.3f);
    // Compares pointers: the group must refer to the fixture's own system, not to another one with
    // an equal name.
    EXPECT_EQ(main.m_particleSystem.get(), m_exhaust.get()) << "found whatever the case";
    EXPECT_FALSE(main.m_useMeshParticles);
    EXPECT_EQ(main.m_particleIntensity, 5000.0f);
    EXPECT_EQ(main.m_particleOffset, 0.01f);
    EXPECT_EQ(main.m_particleLength, 3.0f);
    EXPECT_EQ(main.m_sizeScale, 2.0f);
    EXPECT_EQ(main.m_rejectionDistance, 300.0);

    // The slot between explicit IDs and a group of defaults naming a missing system.
    for (std::uint32_t index : {1u, 2u})
    {
        const SThrusterGroupModel& group = read->m_groups[index];
        EXPECT_EQ(group.m_deltaIntensity, 0.0f) << index;
        EXPECT_EQ(group.m_range, 99999.0) << index;
        EXPECT_EQ(group.m_lightIntensity, 1.0f) << index;
        EXPECT_EQ(group.m_fadeStart, 0.1f) << index;
        EXPECT_EQ(group.m_fadeEnd, 0.2f) << index;
        EXPECT_EQ(group.m_particleIntensity, 100000.0f) << index;
        EXPECT_EQ(group.m_particleOffset, -0.0012f) << index;
        EXPECT_EQ(group.m_particleSystem.get(), nullptr) << index;
    }
    EXPECT_EQ(read->m_groups[2].m_lightRange, 0.5f) << "sqrt(1 / 4)";
    EXPECT_EQ(read->m_groups[2].m_sizeScale, 4.0f);
    // Without a particle name, size scale and rejection distance are not read.
    EXPECT_EQ(read->m_groups[4].m_deltaIntensity, 3.0f) << "an absent ID takes the next index";
    // Group 0 shows these two fields do get read when a particle name is present (2 and 300); here
    // they stay at their defaults.
    EXPECT_EQ(read->m_groups[4].m_sizeScale, 1.0f);
    EXPECT_EQ(read->m_groups[4].m_rejectionDistance, 100000000.0);

    // The mesh-particle group has its own instance under the model's node.
    const SThrusterGroupModel& meshGroup = read->m_groups[3];
    // Stops the test here if the instance is missing, since the next checks go through the
    // pointer.
    ASSERT_TRUE(meshGroup.m_meshParticleInstance);
    EXPECT_EQ(meshGroup.m_meshParticleInstance->getSystem(), m_meshExhaust.get());
    EXPECT_EQ(meshGroup.m_meshParticleInstance->getParent(), m_meshNode.get());
    EXPECT_FALSE(meshGroup.m_meshParticleInstance->m_detachWhenDone);
    EXPECT_EQ(meshGroup.m_meshParticleInstance->m_groupMask, 2u);

    // The thruster without a group is absent.
    ASSERT_EQ(read->m_thrusters.getSize(), 4u);
    const SThrusterObjectModel& left = read->m_thrusters[0];
    EXPECT_EQ(left.m_socketName, CNameTag("FighterMainLeft").getID());
    EXPECT_EQ(left.m_groupIndex, 0u);
    expectVec(left.m_position, SVec3DF(-1.0f, 0.0f, -5.0f), 0.0f, "left position");
    expectVec(left.m_direction, SVec3DF(0.0f, 0.0f, -1.0f), 0.0f, "left direction normalised");
    // The value -9999 in each component stands for a projection the file did not give. Attaching
    // replaces it with the thruster's final direction, which is known only once the socket has
    // been applied.
    expectVec(left.m_projectionDirection, SVec3DF(-9999.0f, -9999.0f, -9999.0f), 0.0f, "left projection");
    // Rows right (1, 0, 0), up d x r = (0, -1, 0), direction (0, 0, -1): a half turn about x.
    EXPECT_NEAR(std::abs(left.m_orientation.x), 1.0f, 1e-6f);
    const SThrusterObjectModel& right = read->m_thrusters[1];
    EXPECT_EQ(right.m_orientation.w, 1.0f) << "defaults give the identity";
    expectVec(right.m_projectionDirection, SVec3DF(0.0f, 0.0f, -1.0f), 0.0f, "right projection");
    const SThrusterObjectModel& nose = read->m_thrusters[2];
    EXPECT_EQ(nose.m_groupIndex, 2u);
    // The orientation turns +z into the direction.
    expectVec(nose.m_orientation.rotate(SVec3DF(0.0f, 0.0f, 1.0f)), SVec3DF(0.0f, 1.0f, 0.0f), 1e-6f, "nose");
    EXPECT_EQ(read->m_thrusters[3].m_groupIndex, 3u);
}

// Three kinds of bad number, past the last group, negative and huge, must all end in the same
// exception rather than in an index outside the group array.
TEST_F(ThrusterTest, ModelFileGroupNumbersOutOfReachAreRefused)
{
    for (const char* file : {"group_id_past_groups.xml", "group_id_negative.xml", "group_index_huge.xml"})
    {
        // The message is compared whole, including its line break. EXPECT lets the remaining files
        // run after one fails.
        EXPECT_EQ(Testing::messageOf([&] { readModel(file); }), "Invalid thruster group ID\n") << file;
    }
}

TEST_F(ThrusterTest, AttachingMovesThrustersToTheirSockets)
{
    // Capture starts before the component is attached, because the missing socket is reported
    // during attaching.
    Testing::CLogCapture log;
    CRefPtr<CThrusterComponentModel> read = readModel("fighter.xml");
    // A quarter turn about x: +z becomes -y.
    const float s = std::sin(0.78539816f);
    // The angle is pi / 4, half of the quarter turn, as a quaternion holds the sine and cosine of
    // half its angle: (s, 0, 0, c).
    const float c = std::cos(0.78539816f);
    CRefPtr<CObject> fighter = ship("SocketedFighter",
                                    {{"FighterMainLeft", SVec3DF(-2.0f, 1.0f, -6.0f)},
                                     {"FighterMainRight", SVec3DF(2.0f, 1.0f, -6.0f)},
                                     {"FighterTail", SVec3DF(0.0f, 0.0f, -7.0f)}},
                                    SVec4DF(s, 0.0f, 0.0f, c));
    CRefPtr<CThrusterComponent> component = attach(fighter.get(), read.get());
    ASSERT_EQ(component->m_thrusters.getSize(), 4u);
    const SThrusterObject& left = component->m_thrusters[0];
    // The socket's place replaces the (-1, 0, -5) read from the file.
    expectVec(left.m_position, SVec3DF(-2.0f, 1.0f, -6.0f), 0.0f, "left at its socket");
    // The direction comes from the socket's turn applied to +z; the file's (0, 0, -1) no longer
    // counts.
    expectVec(left.m_direction, SVec3DF(0.0f, -1.0f, 0.0f), 1e-6f, "left direction");
    expectVec(left.m_projectionDirection, left.m_direction, 0.0f, "the default projection takes the direction");
    EXPECT_NEAR(left.m_orientation.x, s, 1e-6f);
    // A projection given in the file survives.
    expectVec(component->m_thrusters[1].m_projectionDirection, SVec3DF(0.0f, 0.0f, -1.0f), 0.0f, "right");
    // The nose has no socket: its file place stays, with a warning.
    expectVec(component->m_thrusters[2].m_position, SVec3DF(0.0f, 0.0f, 5.0f), 0.0f, "nose");
    // The number in the warning is the thruster's index, the nose being the third one read.
    EXPECT_NE(log.read().find("Warning: cannot find socket 'FighterNose' for thruster 2\n"), std::string::npos)
        << log.read();
    EXPECT_EQ(component->getTypeID(), static_cast<std::int32_t>(CNameTag("Thruster").getID()));
    // Facing follows the projection: the left one took the turned direction (0, -1, 0), while the
    // right one kept (0, 0, -1) from its file.
    EXPECT_FALSE(component->m_thrusters[0].isRearFacing());
    EXPECT_TRUE(component->m_thrusters[1].isRearFacing());

    // Only objects carry thrusters.
    CRefPtr<CTransformNode> plain = resources()->createTransformNode(CNameTag("ThrusterlessNode"));
    // A second component on the same model, because the first still belongs to the fighter and
    // only the kind of parent should cause the refusal.
    auto refused = CRefPtr<CThrusterComponent>::adopt(new CThrusterComponent(m_scene.get(), read.get()));
    EXPECT_EQ(Testing::messageOf([&] { plain->addComponent(refused.get()); }), "Parent node must be an object\n");
    fighter->removeComponent(component.get());
}

TEST_F(ThrusterTest, LinearInputThrottlesThrustersPushingThatWay)
{
    // Projection z of -1, -0.05 (within the threshold) and 0.5 in a group of delta 2; one of delta 0.
    CRefPtr<CThrusterComponentModel> built = model(
        {2.0f, 0.0f}, {{SVec3DF(0, 0, -5), SVec3DF(0, 0, -1), 0}, {SVec3DF(0, 0, -5), SVec3DF(0, 0, -0.05f), 0},
                       {SVec3DF(0, 0, 5), SVec3DF(0, 0, 0.5f), 0}, {SVec3DF(0, 0, -5), SVec3DF(0, 0, -1), 1}});
    CRefPtr<CObject> craft = ship("LinearCraft", {});
    CRefPtr<CThrusterComponent> component = attach(craft.get(), built.get());
    // A thruster pushes against its projection, so input along +z calls for projections towards
    // -z.
    component->m_linearInput = SVec3DF(0.0f, 0.0f, 1.0f);
    const float dt = 0.1f;
    for (int i = 0; i < 5; ++i)
    {
        // Each update adds delta x dt = 2 x 0.1 = 0.2, so the fifth one reaches 1.
        component->update(dt);
    }
    EXPECT_EQ(component->m_thrusters[0].m_throttle, 1.0f) << "1 after 0.5 s";
    EXPECT_TRUE(component->m_thrusters[0].m_active);
    EXPECT_EQ(component->m_thrusters[1].m_throttle, 0.0f);
    EXPECT_EQ(component->m_thrusters[2].m_throttle, 0.0f);
    EXPECT_EQ(component->m_thrusters[3].m_throttle, 0.0f) << "delta 0 never changes";
    component->update(dt);
    EXPECT_EQ(component->m_thrusters[0].m_throttle, 1.0f) << "and stays";

    component->m_linearInput = SVec3DF(0.0f, 0.0f, 0.0f);
    // Set by hand, because at 0 a thruster that wrongly decayed would look the same as one that
    // never changes.
    component->m_thrusters[3].m_throttle = 0.7f;
    float expected = 1.0f;
    // The throttle falls 0.2 per update and is down at about 0 after five; the last two rounds
    // show that it stops there.
    for (int i = 0; i < 7; ++i)
    {
        component->update(dt);
        // Repeats the subtraction step by step instead of computing 1 - i x 0.2. Rounding then
        // matches the component's, which matters close to 0, where EXPECT_FLOAT_EQ tolerates
        // almost no difference.
        expected = std::max(expected - dt * 2.0f, 0.0f);
        EXPECT_FLOAT_EQ(component->m_thrusters[0].m_throttle, expected) << i;
        EXPECT_FALSE(component->m_thrusters[0].m_active);
    }
    EXPECT_EQ(component->m_thrusters[0].m_throttle, 0.0f) << "not below 0";
    EXPECT_EQ(component->m_thrusters[3].m_throttle, 0.7f);
    craft->removeComponent(component.get());
}

// Covers the rule that a thruster fires when the torque of its push, position x (-projection), has
// the sign of the input about that axis. In the first row (0, 0, 5) x (0, -1, 0) = (5, 0, 0),
// which agrees with pitch 0.5; moving the thruster to z = -5 reverses the sign and it stays dark.
TEST_F(ThrusterTest, AngularInputFiresThrustersThatTurnTheShip)
{
    struct SCase
    {
        SVec3DF input;
        SVec3DF position;
        SVec3DF projection;
        // Whether the thruster should become active; a thruster that stays out must also keep
        // throttle 0.
        bool fires;
    };
    // The row with input 0.05 lies within the dead zone, so it does not fire although its torque
    // has the right sign.
    const SCase cases[] = {
        // Pitch.
        {SVec3DF(0.5f, 0, 0), SVec3DF(0, 0, 5), SVec3DF(0, 1, 0), true},
        {SVec3DF(0.5f, 0, 0), SVec3DF(0, 0, -5), SVec3DF(0, 1, 0), false},
        {SVec3DF(0.5f, 0, 0), SVec3DF(0, 0, -5), SVec3DF(0, -1, 0), true},
        {SVec3DF(-0.5f, 0, 0), SVec3DF(0, 0, 5), SVec3DF(0, -1, 0), true},
        {SVec3DF(-0.5f, 0, 0), SVec3DF(0, 0, -5), SVec3DF(0, 1, 0), true},
        {SVec3DF(0.05f, 0, 0), SVec3DF(0, 0, 5), SVec3DF(0, 1, 0), false},
        // Yaw.
        {SVec3DF(0, 0.5f, 0), SVec3DF(0, 0, 5), SVec3DF(-1, 0, 0), true},
        {SVec3DF(0, 0.5f, 0), SVec3DF(0, 0, -5), SVec3DF(1, 0, 0), true},
        {SVec3DF(0, -0.5f, 0), SVec3DF(0, 0, 5), SVec3DF(1, 0, 0), true},
        {SVec3DF(0, -0.5f, 0), SVec3DF(0, 0, -5), SVec3DF(-1, 0, 0), true},
        {SVec3DF(0, 0.5f, 0), SVec3DF(0, 0, 5), SVec3DF(1, 0, 0), false},
        // Roll.
        {SVec3DF(0, 0, 0.5f), SVec3DF(-3, 0, 0), SVec3DF(0, 1, 0), true},
        {SVec3DF(0, 0, 0.5f), SVec3DF(3, 0, 0), SVec3DF(0, -1, 0), true},
        {SVec3DF(0, 0, -0.5f), SVec3DF(3, 0, 0), SVec3DF(0, 1, 0), true},
        {SVec3DF(0, 0, -0.5f), SVec3DF(-3, 0, 0), SVec3DF(0, -1, 0), true},
        {SVec3DF(0, 0, 0.5f), SVec3DF(3, 0, 0), SVec3DF(0, 1, 0), false},
        // On the axis: never.
        {SVec3DF(0.5f, 0, 0), SVec3DF(0, 0, 0), SVec3DF(0, 1, 0), false},
        {SVec3DF(0, 0, 0.5f), SVec3DF(0, 0, 5), SVec3DF(0, 1, 0), false},
    };
    std::vector<SThrusterPlacement> placements;
    for (const SCase& c : cases)
    {
        // Placement i belongs to case i, so one model serves the whole table and the loop below
        // checks only thruster i.
        placements.push_back({c.position, c.projection, 0});
    }
    CRefPtr<CThrusterComponentModel> built = model({1.0f}, placements);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // A fresh component for each case, since throttles add up from call to call. It is not
        // attached to a ship: the thrust is worked out from the thrusters alone.
        auto component = CRefPtr<CThrusterComponent>::adopt(new CThrusterComponent(m_scene.get(), built.get()));
        component->applyAngularThrust(0.25f, cases[i].input);
        EXPECT_EQ(component->m_thrusters[i].m_active, cases[i].fires) << "case " << i;
        EXPECT_EQ(component->m_thrusters[i].m_throttle, cases[i].fires ? 0.25f : 0.0f) << "case " << i;
    }
    // Several rows at once add up, and the throttle stops at 1.
    auto both = CRefPtr<CThrusterComponent>::adopt(new CThrusterComponent(m_scene.get(), built.get()));
    // Moved off both axes, thruster 0 with projection +y now answers pitch through z = 5 and roll
    // through x = -3.
    both->m_thrusters[0].m_position = SVec3DF(-3.0f, 0.0f, 5.0f);
    both->applyAngularThrust(0.25f, SVec3DF(0.5f, 0.0f, 0.5f));
    // Pitch and roll each add 0.25.
    EXPECT_EQ(both->m_thrusters[0].m_throttle, 0.5f);
    both->applyAngularThrust(0.4f, SVec3DF(0.5f, 0.0f, 0.5f));
    // Without the limit this would be 0.5 + 0.4 + 0.4 = 1.3.
    EXPECT_EQ(both->m_thrusters[0].m_throttle, 1.0f);
}

namespace
{
    // Thruster 0 fires for +z input (light offset 1 along its direction), thruster 1 never changes its
    // throttle, thruster 2 fires but lies beyond its group's range from the camera at (0, 0, -10).
    class ThrusterEffectsTest : public ThrusterTest
    {
    protected:
        // Sets up the groups before the component is attached and first updated, so the effects
        // are made with these values.
        ThrusterEffectsTest()
        {
            // The craft stays at the origin, 10 units from the camera. Thruster 0 is about 5.1
            // away, thruster 2 is 10 away, and the activation distances 9 and 11 used later lie on
            // either side of the craft.
            m_camera->setPosition(SVec3DD(0.0, 0.0, -10.0));
            m_model = model({2.0f, 0.0f, 1.0f}, {{SVec3DF(1, 0, -5), SVec3DF(0, 0, -1), 0},
                                                 {SVec3DF(0, 0, 0), SVec3DF(0, 1, 0), 1},
                                                 {SVec3DF(0, 0, -20), SVec3DF(0, 0, -1), 2}});
            // A reference into the group array, usable only as long as no group is added.
            SThrusterGroupModel& main = m_model->m_groups[0];
            main.m_lightColor = SVec3DF(1.0f, 0.0f, 0.0f);
            main.m_lightOffset = 1.0f;
            main.m_lightRange = 3.0f;
            main.m_fadeStart = 0.01f;
            main.m_fadeEnd = 0.02f;
            main.m_particleSystem = m_exhaust;
            main.m_sizeScale = 3.0f;
            main.m_rejectionDistance = 50.0;
            m_model->m_groups[1].m_particleSystem = m_exhaust;
            m_model->m_groups[2].m_range = 1.0;
            // Kept equal to the square of the range by hand, since assigning m_range does not
            // update it.
            m_model->m_groups[2].m_rangeSquared = 1.0;
            m_craft = ship("EffectsCraft", {});
            m_component = attach(m_craft.get(), m_model.get());
            m_component->m_linearInput = SVec3DF(0.0f, 0.0f, 1.0f);
        }

        ~ThrusterEffectsTest() override
        {
            // The component may already be off the ship when a test ends. If not, it goes now,
            // while the scene still exists: the base destructor runs after this one.
            if (m_component->getParent() != nullptr)
            {
                m_craft->removeComponent(m_component.get());
            }
        }

        // Returns a reference into the component's own array, so tests can write a throttle as
        // well as read it.
        SThrusterObject& thruster(int index) { return m_component->m_thrusters[static_cast<std::uint32_t>(index)]; }

        CRefPtr<CThrusterComponentModel> m_model;
        CRefPtr<CObject> m_craft;
        CRefPtr<CThrusterComponent> m_component;
    };
} // namespace

// Follows one set of effects through being shown, hidden, shown again and released. The steps
// build on each other, as the throttle and the effects carry over from one update to the next.
TEST_F(ThrusterEffectsTest, LightsAndParticlesFollowThrottleRangeAndVisibility)
{
    m_component->update(0.1f);
    // This reference keeps the light alive after the component lets go of it, so its parent can
    // still be checked at the end.
    CRefPtr<CPointLight> light = thruster(0).m_light;
    ASSERT_TRUE(light);
    EXPECT_EQ(light->getParent(), m_craft.get());
    EXPECT_TRUE(light->isEnabled());
    EXPECT_NEAR(light->getIntensity(), 0.2 * 10.0, 1e-6) << "throttle x the group's intensity";
    EXPECT_EQ(light->getRange(), 3.0);
    EXPECT_EQ(light->getColor().getSamples()[1], 0.0f);
    EXPECT_GT(light->getColor().getSamples()[0], 0.0f);
    EXPECT_EQ(light->getFadeStart(), 0.01f);
    EXPECT_EQ(light->getFadeEnd(), 0.02f);
    EXPECT_EQ(light->m_groupMask, 2u);
    // The light moves along the direction, +z here, and not along the projection: -5 + 1 = -4.
    EXPECT_EQ(light->getPosition().z, -4.0) << "offset 1 along the direction";
    CRefPtr<CParticleSystemInstance> particles = thruster(0).m_particles;
    ASSERT_TRUE(particles);
    EXPECT_EQ(particles->getParent(), m_craft.get());
    EXPECT_EQ(particles->getPosition().x, 1.0);
    EXPECT_EQ(particles->m_groupMask, 2u);
    EXPECT_FALSE(particles->m_detachWhenDone);
    // A plain pointer into the instance; the particles reference above must be held for as long as
    // it is used.
    CParticleEmitterInstance* emitter = particles->getEmitterInstanceAt(0);
    EXPECT_EQ(emitter->m_spawnRateScale, 0.0f) << "throttle 0.2";
    // The group's rejection distance can only shorten the emitter's own fade distance.
    EXPECT_EQ(emitter->m_fadeDistance, std::min(50.0, emitter->getEmitter()->m_fadeDistance));
    EXPECT_EQ(emitter->m_scale, 3.0f);
    EXPECT_EQ(emitter->m_delay, 0.0f);
    EXPECT_EQ(emitter->m_state, CParticleEmitterInstance::Active);

    // A thruster with no throttle has its light, hidden; its particles are shown without spawning.
    ASSERT_TRUE(thruster(1).m_light);
    EXPECT_EQ(thruster(1).m_light->getParent(), nullptr);
    // The qualified name calls the base class version directly, so an override in the light class
    // has no say in the answer.
    EXPECT_FALSE(thruster(1).m_light->CSceneNode::isEnabled());
    // Beyond its group's range: no effects, though it fires.
    EXPECT_FALSE(thruster(2).m_light);
    EXPECT_FALSE(thruster(2).m_particles);
    // The group's range limits only what is shown; the throttle still rises by 1 x 0.1.
    EXPECT_FLOAT_EQ(thruster(2).m_throttle, 0.1f);

    // Spawning starts above half throttle.
    CParticleEmitterInstance* idle = thruster(1).m_particles->getEmitterInstanceAt(0);
    // Group 1 has delta 0, so the update leaves this value alone and the limit can be tested
    // exactly: 0.5 does not spawn, 0.51 does.
    thruster(1).m_throttle = 0.5f;
    m_component->update(0.1f);
    EXPECT_EQ(idle->m_spawnRateScale, 0.0f);
    thruster(1).m_throttle = 0.51f;
    m_component->update(0.1f);
    EXPECT_EQ(idle->m_spawnRateScale, 1.0f);

    // A disabled ship loses its lights and particles at the next update, unless they do not inherit.
    m_craft->setEnabled(false);
    m_component->update(0.1f);
    EXPECT_EQ(light->getParent(), nullptr);
    EXPECT_EQ(particles->getParent(), nullptr);
    EXPECT_EQ(emitter->m_state, CParticleEmitterInstance::Finished);
    // The flag covers lights alone, so the light returns on the disabled ship while the particles
    // stay away.
    m_component->m_lightsInheritVisibility = false;
    m_component->update(0.1f);
    EXPECT_EQ(light->getParent(), m_craft.get());
    EXPECT_EQ(particles->getParent(), nullptr);
    m_craft->setEnabled(true);
    m_component->update(0.1f);
    EXPECT_EQ(particles->getParent(), m_craft.get());
    // The same emitter instance starts again after it had finished, so hiding keeps the particle
    // instance for later use.
    EXPECT_EQ(emitter->m_state, CParticleEmitterInstance::Active);

    // A new cut-off gives the group and its shown lights a new range.
    m_component->resetCutoff(2.5f);
    // sqrt(intensity / cut-off) = sqrt(10 / 2.5) = 2. The group belongs to the model, so other
    // ships using that model see the new value too.
    EXPECT_EQ(m_model->m_groups[0].m_lightRange, 2.0f);
    EXPECT_EQ(light->getRange(), 2.0);

    // Effects switched off release everything; the throttle goes on.
    m_component->m_effectsEnabled = false;
    m_component->update(0.1f);
    EXPECT_EQ(light->getParent(), nullptr);
    EXPECT_EQ(particles->getParent(), nullptr);
    // Unlike hiding, which keeps the objects, this empties the component's references.
    EXPECT_FALSE(thruster(0).m_light);
    EXPECT_FALSE(thruster(1).m_particles);
    // Seven updates of 0.2 would make 1.4; the limit holds the throttle at 1.
    EXPECT_EQ(thruster(0).m_throttle, 1.0f);
}

// Contrasts two reasons for showing nothing: too great a distance also resets the throttle, a
// missing camera does not.
TEST_F(ThrusterEffectsTest, AShipBeyondTheActivationDistanceShowsNothing)
{
    m_component->update(0.2f);
    CRefPtr<CPointLight> light = thruster(0).m_light;
    ASSERT_TRUE(light);
    // The camera is 10 away, so 9 puts the ship out of reach and 11 brings it back.
    m_component->setActivateDistance(9.0);
    m_component->update(0.2f);
    for (std::uint32_t i = 0; i < m_component->m_thrusters.getSize(); ++i)
    {
        EXPECT_FALSE(m_component->m_thrusters[i].m_light) << i;
        EXPECT_FALSE(m_component->m_thrusters[i].m_particles) << i;
        // The input still asks for thrust, so the zero comes from the distance check and not from
        // the throttle falling.
        EXPECT_EQ(m_component->m_thrusters[i].m_throttle, 0.0f) << i;
        EXPECT_FALSE(m_component->m_thrusters[i].m_active) << i;
    }
    EXPECT_EQ(light->getParent(), nullptr);
    m_component->setActivateDistance(11.0);
    m_component->update(0.2f);
    EXPECT_TRUE(thruster(0).m_light);

    // Without a camera no one sees the effects: they go, and the throttle still follows the input.
    m_scene->setCamera(nullptr);
    m_component->update(0.2f);
    EXPECT_FALSE(thruster(0).m_light);
    // Two updates of 2 x 0.2 since the reset: one within reach, one without a camera.
    EXPECT_FLOAT_EQ(thruster(0).m_throttle, 0.8f);
}

// A worker must not alter the node tree itself: the light exists at once, but gets its parent only
// when the scene next updates.
TEST_F(ThrusterEffectsTest, UpdatesOnAWorkerChangeTheTreeAtTheNextSceneUpdate)
{
    // In place before the worker starts, so that updates on this thread and on the worker are told
    // apart.
    Testing::SMainThreadScope mainThread;
    // Joined straight away: the test is about which thread asks for the change, not about two
    // running at once, and the join makes the worker's writes visible here.
    std::thread([&] { m_component->update(0.1f); }).join();
    CRefPtr<CPointLight> light = thruster(0).m_light;
    ASSERT_TRUE(light);
    EXPECT_EQ(light->getParent(), nullptr) << "queued";
    EXPECT_GT(m_scene->getQueuedTreeChangeCount(), 0u);
    // A step of zero time applies the queue without moving the scene on.
    m_scene->update(0.0f);
    EXPECT_EQ(light->getParent(), m_craft.get());
    EXPECT_EQ(thruster(0).m_particles->getParent(), m_craft.get());

    // Shown and released again before the scene applied the add: the removal follows it in the queue.
    m_component->m_effectsEnabled = false;
    // Releases the first light, so that the worker below has to make and add a new one.
    m_component->update(0.1f);
    m_component->m_effectsEnabled = true;
    // Both updates run in one worker, which leaves an add and a removal waiting together. Applied
    // in the wrong order they would leave the light on the ship.
    std::thread([&] {
        m_component->update(0.1f);
        m_component->m_effectsEnabled = false;
        m_component->update(0.1f);
    }).join();
    m_scene->update(0.0f);
    for (std::uint32_t i = 0; i < m_craft->getChildSlotCount(); ++i)
    {
        // Child slots can be empty after removals, so null is skipped before the type is checked.
        CSceneNode* child = m_craft->getChild(i);
        EXPECT_TRUE(child == nullptr || (child->getTypeMask() & CSceneResource::LightBit) == 0)
            << "a released light stayed on the ship";
    }
    EXPECT_EQ(m_scene->getQueuedTreeChangeCount(), 0u);
}

// The thruster writes its state into one particle of the instance shared through the model, in
// scene coordinates, since that instance is not a child of the ship.
TEST_F(ThrusterTest, MeshParticlesCarryTheThrottleInTheirUserParameters)
{
    CRefPtr<CThrusterComponentModel> read = readModel("fighter.xml");
    CParticleSystemInstance* shared = read->m_groups[3].m_meshParticleInstance.get();
    CParticleEmitterInstance* emitter = shared->getEmitterInstanceAt(0);
    CRefPtr<CObject> fighter = ship("MeshParticleFighter", {{"FighterTail", SVec3DF(0.0f, 0.0f, -7.0f)}});
    fighter->setPosition(SVec3DD(100.0, 0.0, 0.0));
    CRefPtr<CThrusterComponent> component = attach(fighter.get(), read.get());
    ASSERT_NE(fighter->getDependencies(), nullptr);
    // The ship lists the shared instance as something to be updated before it; removing the
    // component takes the entry out again but leaves the list itself.
    EXPECT_EQ((*fighter->getDependencies())[0], shared) << "the shared instance updates first";
    component->m_boost = 1.0f;
    // The tail projects towards +z, so it needs input along -z. In 0.25 s it reaches throttle
    // 0.25.
    component->m_linearInput = SVec3DF(0.0f, 0.0f, -1.0f);
    component->update(0.25f);

    const SThrusterObject& tail = component->m_thrusters[3];
    // -1 means the thruster holds no particle, and must be ruled out before the cast below turns
    // it into a huge index.
    ASSERT_NE(tail.m_meshParticle, -1);
    EXPECT_EQ(emitter->m_liveCount, 1u);
    const auto index = static_cast<std::uint32_t>(tail.m_meshParticle);
    const SParticle& particle = shared->getParticle(index);
    // Ship position plus socket position: 100 + 0 along x, and 0 - 7 along z.
    EXPECT_EQ(particle.m_position.x, 100.0);
    EXPECT_EQ(particle.m_position.z, -7.0);
    expectVec(particle.m_size, SVec3DF(0.5f, 0.5f, 0.5f), 0.0f, "size");
    expectVec(particle.m_alignDir, SVec3DF(0.0f, 0.0f, 1.0f), 1e-6f, "direction");
    expectVec(particle.m_velocity, SVec3DF(0.0f, 0.0f, 0.0001f), 1e-9f, "velocity");
    const SVec4DF values = *shared->getParticleData(0, index);
    // 1 x 0.25 x 2 = 0.5; the intensity in z is scaled by the same boost + 1 but not by the
    // throttle.
    EXPECT_FLOAT_EQ(values.x, 1.0f * 0.25f * 2.0f) << "length x throttle x (boost + 1)";
    EXPECT_EQ(values.y, 1.0f);
    EXPECT_FLOAT_EQ(values.z, 100000.0f * 2.0f);
    EXPECT_EQ(values.w, -0.0012f);

    fighter->removeComponent(component.get());
    // Detaching must kill the particle, because the shared instance lives on with the model and
    // would keep drawing it.
    EXPECT_EQ(emitter->m_liveCount, 0u);
    EXPECT_EQ(component->m_thrusters[3].m_meshParticle, -1);
    EXPECT_EQ(fighter->getDependencies()->getSize(), 0u);
}

// A mesh exhaust whose emitter gives particles a lifetime: the thruster's particle stays its own until the
// thruster goes out, however long the instance ages it.
TEST_F(ThrusterTest, MeshParticlesOutliveTheEmittersLifetime)
{
    CRefPtr<CThrusterComponentModel> read = readModel("fighter.xml");
    CParticleSystemInstance* shared = read->m_groups[3].m_meshParticleInstance.get();
    CParticleEmitterInstance* emitter = shared->getEmitterInstanceAt(0);
    // Set on the emitter, which all its instances share, and before the first update spawns the
    // particle.
    emitter->getEmitter()->m_lifeTime.setDefault(0.1f);
    CRefPtr<CObject> fighter = ship("AgedMeshFighter", {{"FighterTail", SVec3DF(0.0f, 0.0f, -7.0f)}});
    CRefPtr<CThrusterComponent> component = attach(fighter.get(), read.get());
    component->m_linearInput = SVec3DF(0.0f, 0.0f, -1.0f);
    component->update(0.25f);
    const std::int32_t index = component->m_thrusters[3].m_meshParticle;
    ASSERT_NE(index, -1);
    // Makes sure the particle really has a limited life; without one the loop below would prove
    // nothing.
    EXPECT_GT(shared->getParticle(static_cast<std::uint32_t>(index)).m_lifeTime, 0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Three steps of 0.5 s age the instance by 1.5 s, far beyond the lifetime of 0.1 s.
        shared->update(0.5f);
        component->update(0.25f);
    }
    EXPECT_EQ(emitter->m_liveCount, 1u);
    // The same index shows that the particle survived, rather than being killed and replaced by a
    // new one.
    EXPECT_EQ(component->m_thrusters[3].m_meshParticle, index);
    EXPECT_NO_THROW(fighter->removeComponent(component.get()));
    EXPECT_EQ(emitter->m_liveCount, 0u);
    emitter->getEmitter()->m_lifeTime.setDefault(0.0f);
}

// 64 ships spawn and kill particles in one shared instance from several workers. If that went
// wrong, two ships would hold one index, or the live count would no longer match the indices held.
TEST_F(ThrusterTest, ShipsSharingAModelUpdateOnWorkers)
{
    Testing::SMainThreadScope mainThread;
    CRefPtr<CThrusterComponentModel> read = readModel("fighter.xml");
    CParticleEmitterInstance* emitter = read->m_groups[3].m_meshParticleInstance->getEmitterInstanceAt(0);
    std::vector<CRefPtr<CObject>> ships;
    std::vector<CRefPtr<CThrusterComponent>> components;
    for (int i = 0; i < 64; ++i)
    {
        ships.push_back(ship(("WorkerFighter" + std::to_string(i)).c_str(),
                             {{"FighterMainLeft", SVec3DF(-1, 0, -5)}, {"FighterTail", SVec3DF(0, 0, -7)}}));
        components.push_back(attach(ships.back().get(), read.get()));
    }
    // Every frame each ship either spawns or kills its mesh particle in the shared instance.
    for (int frame = 0; frame < 40; ++frame)
    {
        for (std::size_t i = 0; i < components.size(); ++i)
        {
            // Inputs and flags are written between updates, while no worker runs. The sum frame +
            // i gives neighbouring ships opposite flags, so in one update half of them spawn while
            // the other half kill.
            components[i]->m_linearInput = SVec3DF(0.0f, 0.0f, (frame + static_cast<int>(i)) % 3 == 0 ? 1.0f : -1.0f);
            components[i]->m_effectsEnabled = (frame + static_cast<int>(i)) % 2 != 0;
        }
        m_scene->update(1.0f / 60.0f);
        m_entities.update(1.0f / 60.0f);
    }
    // Applies the tree changes still queued by the last entity update.
    m_scene->update(1.0f / 60.0f);
    std::set<std::int32_t> indices;
    for (const CRefPtr<CThrusterComponent>& component : components)
    {
        const std::int32_t index = component->m_thrusters[3].m_meshParticle;
        // Holding a particle depends on the effects flag and not on the throttle. After frame 39
        // the flag is set for even i, which makes 32 ships.
        EXPECT_EQ(index != -1, component->m_effectsEnabled);
        if (index != -1)
        {
            // insert reports false in second when the index is already in the set.
            EXPECT_TRUE(indices.insert(index).second) << "two ships share a mesh particle";
        }
    }
    // Catches particles that are alive but held by no ship, which the check for duplicates would
    // miss.
    EXPECT_EQ(emitter->m_liveCount, indices.size());
    for (std::size_t i = 0; i < ships.size(); ++i)
    {
        ships[i]->removeComponent(components[i].get());
    }
    EXPECT_EQ(emitter->m_liveCount, 0u);
}

// Effects updating on several workers read the camera the main thread moves between frames and look for
// the atmosphere whose shell holds them: both are shared nodes whose transforms update on first read.
TEST_F(ThrusterTest, EffectsOnWorkersShareTheMovingCameraAndTheAtmosphere)
{
    Testing::SMainThreadScope mainThread;
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    m_scene->getRootNode()->addChild(atmosphere.get());
    CRefPtr<CObject> shell = resources()->createObject(nullptr, CNameTag("ThrusterAtmosphereShell"));
    // A sphere of radius 1000 about the shell holds all the ships, which stand at x = 0 to 31. The
    // shell has no mesh, so its bounds must be given by hand.
    shell->setLocalSphere(SSphere3DD(SVec3DD(), 1000.0));
    atmosphere->setShellObject(shell.get());
    // Set before any ship shows its exhaust, so every instance made in the test looks for the
    // atmosphere.
    m_exhaust->m_tracksAtmosphere = true;
    // Delta 0 keeps the throttle at 0. The particle instance is shown all the same, so only the
    // distance decides whether it exists.
    CRefPtr<CThrusterComponentModel> shared = model({0.0f}, {{SVec3DF(0, 0, 0), SVec3DF(0, 0, -1), 0}});
    shared->m_groups[0].m_particleSystem = m_exhaust;
    std::vector<CRefPtr<CObject>> ships;
    std::vector<CRefPtr<CThrusterComponent>> components;
    for (int i = 0; i < 32; ++i)
    {
        ships.push_back(ship(("AtmosphereFighter" + std::to_string(i)).c_str(), {}));
        ships.back()->setPosition(SVec3DD(static_cast<double>(i), 0.0, 0.0));
        components.push_back(attach(ships.back().get(), shared.get()));
        // From x = 10 the farthest ship is about 24 away at most; from x = 5000 the nearest is
        // 4969 away.
        components.back()->setActivateDistance(100.0);
    }
    m_scene->update(0.0f);
    for (int frame = 0; frame < 12; ++frame)
    {
        // Near every ship, then far beyond their activation distance. The game moves the camera before the
        // entities update, and the scene brings the transforms up to date after them, as a frame does.
        const bool near = frame % 4 < 2;
        m_camera->setPosition(SVec3DD(near ? 10.0 : 5000.0, 0.0, static_cast<double>(frame)));
        // A small move each frame, so the shell's transform is out of date again when the workers
        // read it.
        shell->setPosition(SVec3DD(0.0, 0.0, static_cast<double>(frame) * 0.01));
        m_entities.update(1.0f / 60.0f);
        m_scene->update(1.0f / 60.0f);
        for (std::size_t i = 0; i < components.size(); ++i)
        {
            // The camera is near in two frames out of four, so effects are both created and
            // released several times over the 12 frames.
            EXPECT_EQ(static_cast<bool>(components[i]->m_thrusters[0].m_particles), near) << frame << " " << i;
        }
    }
    // The effects shown in the last near frames found the atmosphere.
    m_camera->setPosition(SVec3DD(10.0, 0.0, 0.0));
    // The loop ended on a far frame, so this update makes the effects anew. The scene update then
    // puts them into the tree, and the second entity update runs with them in place.
    m_entities.update(1.0f / 60.0f);
    m_scene->update(1.0f / 60.0f);
    m_entities.update(1.0f / 60.0f);
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        CParticleSystemInstance* particles = components[i]->m_thrusters[0].m_particles.get();
        ASSERT_NE(particles, nullptr) << i;
        EXPECT_EQ(particles->getAtmosphere(), atmosphere.get()) << i;
    }
    for (std::size_t i = 0; i < ships.size(); ++i)
    {
        ships[i]->removeComponent(components[i].get());
    }
    // Components and their particles go first, then the shell is unhooked, and the atmosphere
    // leaves the scene last, so nothing still shown refers to it.
    atmosphere->setShellObject(nullptr);
    m_scene->getRootNode()->removeChild(atmosphere.get());
}
