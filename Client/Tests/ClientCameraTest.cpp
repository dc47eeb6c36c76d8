// The camera entity: the views read from actor classes, and the camera component placing the application's
// camera around its target, frame by frame through the entity manager's "updateCamera" system.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Input/CClientTargetController.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A power of two, so it is exact in binary and frame counts turn into exact times: 64 frames
    // are one second, 32 are half a second.
    constexpr float C_CAMERA_STEP = 1.0f / 64.0f;
    constexpr double C_TO_DEGREES = 57.29577951308232;

    // The XML document lives only as long as this call, so a test can look only at what load() has
    // stored in the component itself. A failed load is reported here and the component is returned
    // all the same.
    CRefPtr<CClientCameraViewComponent> readViews(const char* text)
    {
        CXML xml(text, static_cast<std::uint32_t>(std::strlen(text)));
        CRefPtr<CClientCameraViewComponent> views =
            CRefPtr<CClientCameraViewComponent>::adopt(new CClientCameraViewComponent());
        EXPECT_TRUE(views->load(xml.getRoot()));
        return views;
    }

    // The default tolerance leaves room for values that have passed through single-precision
    // rotations on the way to these doubles.
    void expectVector(const SVec3DD& actual, double x, double y, double z, double tolerance = 1e-5)
    {
        EXPECT_NEAR(actual.x, x, tolerance);
        EXPECT_NEAR(actual.y, y, tolerance);
        EXPECT_NEAR(actual.z, z, tolerance);
    }

    // The camera entity with its three components over the client world, the application's camera and the
    // effect manager's vibrator; targets come from the test's classes.
    class ClientCameraTest : public CClientGameTest
    {
    protected:
        // The values serve as class IDs for spawn() and getActorClass(), so their order must be
        // that of the list loaded in the constructor, directly after the last class of the base
        // test.
        enum TCameraClass : std::uint32_t
        {
            // Two External views (the second lifted), one Internal view, a Capship view, range 2 to 4.
            Viewed = Moon + 1,
            // A propulsion without thrust on any axis, and a turbo that cannot boost.
            Drifter,
        };

        ClientCameraTest()
        {
            // Viewed has no body, so its node can be placed by hand without physics moving it.
            // Drifter has a body, which the sway test needs in order to give it a thrust force and
            // an angular velocity, while its empty propulsion element leaves it without thrust.
            loadClassList("", {
                {"Viewed", "<Viewed><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>"
                           "<CClientCameraViewComponent><ViewRangeExt X='2' Y='4'/><DefaultViewRangeExt>3"
                           "</DefaultViewRangeExt>"
                           "<Camera Type='External'><ViewPosition X='0' Y='0' Z='-6'/><ViewAngle X='0.2' Y='0.4'/></Camera>"
                           "<Camera Type='External'><ViewPosition X='0' Y='0' Z='-6'/><ViewOffset>0.5</ViewOffset></Camera>"
                           "<Camera Type='Internal'><ViewPosition X='1' Y='2' Z='3'/><RenderHull>false</RenderHull></Camera>"
                           "<Camera Type='Capship'><ViewPosition Z='-20'/></Camera>"
                           "</CClientCameraViewComponent></Viewed>"},
                {"Drifter", "<Drifter><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>"
                            "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/><Mass>1</Mass>"
                            "</PhysicsBody></CBodyComponent><CPropulsionComponent/>"
                            "<CTurboBoostComponent><TurboThrustRate>0.8</TurboThrustRate>"
                            "<TurboInitialBoost>1</TurboInitialBoost></CTurboBoostComponent></Drifter>"},
            });
            // The scene's camera and the effect manager are in place before the first frame can
            // run, since the camera system writes to the one and steers the shake of the other.
            m_cameraNode = m_world.m_application->m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
            m_world.m_application->m_camera = m_cameraNode;
            m_client->m_effectManager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            m_cameraEntity = manager().m_entityManager.createEntity();
            // The camera component is built on this client actor component, so the actor component
            // must be bound first. All three hang on the same entity and go together with it.
            auto* clientActor = bind(new CClientActorComponent(m_client.get()));
            m_views = bind(new CClientCameraViewComponent());
            m_camera = bind(new CClientCameraComponent(clientActor));
        }

        // The entity goes first, taking its components along while the effect manager and the
        // application's camera still exist. The application's reference is cleared as well,
        // because the world belongs to the base class and outlives this destructor's body.
        ~ClientCameraTest() override
        {
            m_cameraEntity = nullptr;
            m_client->m_effectManager = nullptr;
            m_world.m_application->m_camera = nullptr;
            m_cameraNode = nullptr;
        }

        // Takes over the reference that came with new: the entity gets its own in addComponent(),
        // then the creator's is released. The returned pointer is therefore borrowed and valid
        // only while m_cameraEntity holds the component.
        template <typename T> T* bind(T* comp)
        {
            comp->setEntityManager(m_cameraEntity->m_entityMgr.get(), getComponentTypeID<T>());
            m_cameraEntity->addComponent(comp);
            comp->release();
            return comp;
        }

        // An actor of the class; one with a view element gets its view component.
        CMyEntity* target(std::uint32_t actorID, std::uint32_t classID)
        {
            CMyEntity* entity = spawn(actorID, classID);
            CXMLNode* element = manager().getActorClass(classID)->m_config->getRoot()->getChild("CClientCameraViewComponent");
            // The child is used without a null test: for a class that lacks the element, such as
            // Drifter, getChild() gives an empty node, and the entity is returned without views.
            if (!element->isEmpty())
            {
                auto* views = new CClientCameraViewComponent();
                views->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CClientCameraViewComponent>());
                entity->addComponent(views);
                views->release();
                // Loading after release() works because the entity already keeps the component
                // alive.
                EXPECT_TRUE(views->load(element));
            }
            return entity;
        }

        // Drives the entity systems alone, so whatever the camera does in a test comes from its
        // system and not from a client update. The camera's history takes its time from m_clock
        // instead of dt, which is why one test replaces that clock.
        void frames(int count, float dt = C_CAMERA_STEP)
        {
            for (int i = 0; i < count; ++i)
            {
                manager().m_entityManager.update(dt);
            }
        }

        // The node keeps its field of view in radians; the tests state theirs in degrees.
        double fovDegrees() const { return static_cast<double>(m_cameraNode->getFov()) * C_TO_DEGREES; }

        CRefPtr<CPerspectiveCamera> m_cameraNode;
        CRefPtr<CMyEntity> m_cameraEntity;
        // Borrowed from m_cameraEntity, which owns both components; they dangle once the entity is
        // let go.
        CClientCameraViewComponent* m_views = nullptr;
        CClientCameraComponent* m_camera = nullptr;
    };
} // namespace

// Covers the reader alone, without a world: an empty element shows the defaults, then a mixed one
// shows how types, flags and partial vectors are taken.
TEST(ClientCameraViewTest, ViewsAreReadByTypeWithTheirDefaults)
{
    const CRefPtr<CClientCameraViewComponent> noneRead = readViews("<CClientCameraViewComponent/>");
    const CClientCameraViewComponent& none = *noneRead;
    for (std::uint32_t mode = 0; mode < MaxCameraModes; ++mode)
    {
        EXPECT_TRUE(none.m_views[mode].isEmpty());
    }
    EXPECT_EQ(none.LinAccSmoothing, 1.0);
    EXPECT_EQ(none.ViewRangeExt[1], 5.0);
    EXPECT_EQ(none.DefaultViewRangeExt, 1.0);

    const CRefPtr<CClientCameraViewComponent> read = readViews(
        "<CClientCameraViewComponent><LinAccSmoothing>0.5</LinAccSmoothing><AngVelSmoothing/>"
        "<ViewRangeExt X='2'/>"
        "<Camera><RenderHull>0</RenderHull></Camera>"
        "<Camera Type='capship'><RenderHull>false</RenderHull><ViewOffset>0.1</ViewOffset></Camera>"
        "<Camera Type='Turret'><RenderHull>yes</RenderHull></Camera>"
        "<Camera Type='INTERNAL'><ViewPosition X='1'/><ViewAngle Y='0.5'/><RenderHull/></Camera>"
        "<Camera Type='Internal'><ViewPosition X='2' Y='3' Z='4'/><RenderHull>TRUE</RenderHull></Camera>"
        "</CClientCameraViewComponent>");
    const CClientCameraViewComponent& views = *read;
    EXPECT_EQ(views.LinAccSmoothing, 0.5);
    // An element that is present but empty counts like a missing one and leaves the default of 1.
    EXPECT_EQ(views.AngVelSmoothing, 1.0);
    EXPECT_EQ(views.ViewRangeExt[0], 2.0);
    // Attributes are read one by one: X='2' replaces the lower limit while the missing Y keeps 5.
    EXPECT_EQ(views.ViewRangeExt[1], 5.0);
    // No default range is given in the text, yet the value is 2 and not the 1 of the empty
    // element: it follows the raised lower limit, so the starting range lies within 2 to 4 or, as
    // here, 2 to 5.
    EXPECT_EQ(views.DefaultViewRangeExt, 2.0);

    const CArray<SCameraView>& external = views.getViews(TCameraMode::External);
    // The two are the camera without a Type and the one of the unknown type 'Turret': both fall
    // back to External, in the order of the text.
    ASSERT_EQ(external.getSize(), 2u);
    EXPECT_FALSE(external[0].RenderHull);
    // A flag holds for the word "true" in any case, so "yes" reads as false just like "0". An
    // empty RenderHull element leaves it true, as the first Internal view shows.
    EXPECT_FALSE(external[1].RenderHull);
    // This view names no position at all, so it gets the default place, slightly above and behind
    // the target's origin.
    EXPECT_EQ(external[0].ViewPosition.y, 0.015f);
    EXPECT_EQ(external[0].ViewPosition.z, -0.03f);
    const CArray<SCameraView>& capship = views.getViews(TCameraMode::Capship);
    ASSERT_EQ(capship.getSize(), 1u);
    // The number is read in single precision and then widened, so it equals 0.1f and not the
    // double 0.1; comparing with plain 0.1 would fail.
    EXPECT_EQ(capship[0].ViewOffset, static_cast<double>(0.1f));
    const CArray<SCameraView>& internal = views.getViews(TCameraMode::Internal);
    // 'INTERNAL' and 'Internal' land in the same list because the type is compared without regard
    // to case.
    ASSERT_EQ(internal.getSize(), 2u);
    EXPECT_EQ(internal[0].ViewPosition.x, 1.0f);
    EXPECT_EQ(internal[0].ViewPosition.y, 0.015f);
    EXPECT_EQ(internal[0].ViewAngle.y, 0.5f);
    EXPECT_TRUE(internal[0].RenderHull);
    EXPECT_EQ(internal[1].ViewPosition.z, 4.0f);
    EXPECT_TRUE(internal[1].RenderHull);
    EXPECT_TRUE(views.getViews(TCameraMode::Freelook).isEmpty());
    EXPECT_TRUE(views.getViews(TCameraMode::Cockpit).isEmpty());
}

TEST(ClientCameraViewTest, NearestAngleTakesTheShortWayRound)
{
    const float twoPi = 6.28318531f;
    struct SCase
    {
        float current;
        float target;
        float expected;
    };
    const SCase cases[] = {
        {0.1f, 6.2f, 6.2f - twoPi}, {6.2f, 0.1f, 0.1f + twoPi}, {1.0f, 1.5f, 1.5f},
        {1.0f, 1.5f + twoPi, 1.5f}, {5.0f, -1.0f, twoPi - 1.0f},
    };
    for (const SCase& c : cases)
    {
        EXPECT_NEAR(wrapAngleNearest(c.current, c.target, 0.0f, twoPi), c.expected, 1e-5f) << c.current << " " << c.target;
    }
}

TEST_F(ClientCameraTest, ATargetWithoutViewsGetsOneExternalViewBehindIt)
{
    // Registered among the client systems after the client actor's, whatever the link order; it runs after
    // the body and the client hull.
    const CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    // If the name is not found the index ends at the size, and the ASSERT_LT after the loop stops
    // the test before it would read past the array.
    std::uint64_t camera = 0;
    while (camera < declarations.getSize() && !(declarations[camera].m_name == "updateCamera"))
    {
        ++camera;
    }
    ASSERT_LT(camera, declarations.getSize());
    EXPECT_STREQ(declarations[0].m_name.getBuffer(), "updateClientActor");
    EXPECT_GT(camera, 0u);
    EXPECT_EQ(declarations[camera].m_group, TEntitySystemGroup::Client);
    ASSERT_EQ(declarations[camera].m_dependencies.getSize(), 2u);
    EXPECT_EQ(declarations[camera].m_dependencies[0], CNameTag("updateBody"));
    EXPECT_EQ(declarations[camera].m_dependencies[1], CNameTag("updateClientHull"));
    EXPECT_EQ(declarations[camera].m_threadingMode, PerProcessor);

    CMyEntity* hulk = spawn(1, Hulk);
    const double size = component<CActorComponent>(hulk)->m_boundingSize;
    // With a size of zero the distance check below would compare zero with zero and prove nothing.
    ASSERT_GT(size, 0.0);
    // Without a target the camera is in Freelook; setTarget() is what moves it to External.
    EXPECT_EQ(m_camera->m_mode, TCameraMode::Freelook);
    m_camera->setTarget(hulk);
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);
    const CArray<SCameraView>& external = m_views->getViews(TCameraMode::External);
    ASSERT_EQ(external.getSize(), 1u);
    EXPECT_EQ(external[0].ViewPosition.x, 0.0f);
    // The distance is 0.6 of the bounding size, behind the target on negative Z: a size of 10
    // would give -6. The product is made in double and then narrowed, as the view stores floats.
    EXPECT_FLOAT_EQ(external[0].ViewPosition.z, static_cast<float>(-0.6 * size));
    EXPECT_TRUE(external[0].RenderHull);
    for (TCameraMode mode : {TCameraMode::Freelook, TCameraMode::Internal, TCameraMode::Cockpit, TCameraMode::Capship})
    {
        EXPECT_TRUE(m_views->getViews(mode).isEmpty());
    }
    // Internal without Internal views ends in External; toggling finds none either.
    m_camera->setMode(TCameraMode::Internal);
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);
    m_camera->toggleView();
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);

    // A target with views: its copy, aimed at the first External view, with its default range.
    m_camera->setTarget(target(2, Viewed));
    // The new target's views replace the one made up for the Hulk; were they added to it, there
    // would be three.
    ASSERT_EQ(m_views->getViews(TCameraMode::External).getSize(), 2u);
    // X of ViewAngle is the pitch and Y the yaw. The smoothed yaw holds the value at once, so a
    // change of target starts aimed and does not swing in from the old view.
    EXPECT_FLOAT_EQ(m_camera->m_externalPitch, 0.2f);
    EXPECT_FLOAT_EQ(m_camera->m_externalSmoothedYaw, 0.4f);
    EXPECT_EQ(m_camera->m_range, 3.0);
    m_camera->cycleExternalView();
    // With two External views the index goes 0, 1 and back to 0. Each step also takes the angles
    // of the view it reaches: the second view names none, so the pitch drops to 0, and the first
    // brings back its yaw of 0.4.
    EXPECT_EQ(m_camera->m_viewIndex, 1u);
    EXPECT_EQ(m_camera->m_externalPitch, 0.0f);
    m_camera->cycleExternalView();
    EXPECT_EQ(m_camera->m_viewIndex, 0u);
    EXPECT_FLOAT_EQ(m_camera->m_externalYaw, 0.4f);
    m_camera->toggleView();
    EXPECT_EQ(m_camera->m_mode, TCameraMode::Internal);
    m_camera->cycleExternalView();
    // Coming from Internal, the external view key leads back to External instead of stepping
    // through the Internal views.
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);

    // Freelook lets the target go.
    m_camera->setMode(TCameraMode::Freelook);
    EXPECT_EQ(m_camera->m_target, nullptr);
}

// Each expected place is worked out by hand from the node at X = 100, its quarter turn and the
// positions in the Viewed class.
TEST_F(ClientCameraTest, ViewsPlaceTheEyeAroundTheTarget)
{
    setState(TClientState::Ingame);
    CMyEntity* viewed = target(1, Viewed);
    CTransformNode* node = component<CNodeComponent>(viewed)->m_node.get();
    node->setPosition(SVec3DD(100.0, 0.0, 0.0));
    // Turned a quarter about Y: its forward is world +X.
    node->setOrientation(SQuaternionF(SMatrix44F::rotationY(1.5707963f)));
    m_camera->setTarget(viewed);
    // Angles and range are set together with their smoothed followers, so a single frame shows the
    // final place with no blend in between. A range of 1 leaves the view's distance of 6 unscaled.
    m_camera->m_externalPitch = m_camera->m_externalSmoothedPitch = 0.0f;
    m_camera->m_externalYaw = m_camera->m_externalSmoothedYaw = 0.0f;
    m_camera->m_range = m_camera->m_smoothedRange = 1.0;
    frames(1);
    // Six behind it, looking along its forward axis.
    expectVector(m_cameraNode->getPosition(), 94.0, 0.0, 0.0);
    const SMatrix44F rotation = m_cameraNode->getRotation().toMatrix();
    // Element (2, 0) is the X part of the camera's forward axis; 1 means it looks along world +X
    // like the target.
    EXPECT_NEAR(rotation(2, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(fovDegrees(), 60.0, 1e-4);

    // The second view lifts the eye by half its distance along the camera's up axis.
    m_camera->m_viewIndex = 1;
    frames(1);
    // ViewOffset 0.5 times the distance of 6 gives the height of 3; X stays at 94.
    expectVector(m_cameraNode->getPosition(), 94.0, 3.0, 0.0);

    // Internal: the eye at the view's place in the target's frame, the hull hidden as the view asks.
    m_camera->setMode(TCameraMode::Internal);
    // Viewed has a single Internal view, so the index 1 used for the second External view must not
    // be carried over into this list.
    m_camera->m_viewIndex = 0;
    frames(1);
    // The view's place (1, 2, 3) is turned with the target: 3 forward becomes +3 on X, 1 to the
    // side becomes -1 on Z, and the height of 2 stays. Added to (100, 0, 0) this is (103, 2, -1).
    expectVector(m_cameraNode->getPosition(), 103.0, 2.0, -1.0);
    EXPECT_NEAR(m_cameraNode->getRotation().toMatrix()(2, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(fovDegrees(), 60.0, 1.0);
}

// In Cockpit the field of view blends towards the value of the zoom state, while External shows
// its own 60 degrees at once.
TEST_F(ClientCameraTest, TheFieldOfViewFollowsTheZoomByMode)
{
    m_camera->setTarget(spawn(1, Hulk));
    m_camera->setMode(TCameraMode::Cockpit);
    m_camera->m_zoomMode = 1;
    // 120 frames are 1.875 seconds, longer than a full blend takes, so the target value has been
    // reached when it is checked.
    frames(120);
    EXPECT_NEAR(fovDegrees(), 50.0, 1e-3);
    m_camera->m_zoomKey = true;
    frames(120);
    EXPECT_NEAR(fovDegrees(), 35.0, 1e-3);
    // At most a blend of 1 per second: half a second moves it half-way back.
    m_camera->m_zoomKey = false;
    m_camera->m_zoomMode = 0;
    frames(32);
    // From 35 degrees back to the unzoomed 60, half of the 25 degrees between them is 12.5, hence
    // 47.5.
    EXPECT_NEAR(fovDegrees(), 47.5, 1e-3);
    m_camera->setMode(TCameraMode::External);
    frames(1);
    // One frame takes it from 47.5 to 60, which a blend limited by time could not do: the change
    // of mode skips it.
    EXPECT_NEAR(fovDegrees(), 60.0, 1e-3);
}

TEST_F(ClientCameraTest, YawInputWrapsOnceAndTheViewResetEndsNearZero)
{
    setState(TClientState::Ingame);
    m_camera->setTarget(spawn(1, Hulk));
    // Both yaws start equal, so whatever the smoothed one does in the next frame comes from the
    // input alone.
    m_camera->m_externalYaw = m_camera->m_externalSmoothedYaw = 0.5f;
    m_camera->applyViewInput(6.0f, 0.0f, 0.0f, true, true, true);
    // 0.5 and 6.0 add up to 6.5, which is past a full turn and is stored as about 0.217.
    EXPECT_NEAR(m_camera->m_externalYaw, 6.5f - 6.28318531f, 1e-5f);
    frames(1);
    // The short way: down from 0.5, not up towards 6.5.
    EXPECT_LT(m_camera->m_externalSmoothedYaw, 0.5f);
    // Lower than the new yaw of about 0.217 would be an overshoot; together with the check above,
    // the smoothed yaw is held between the old and the new angle.
    EXPECT_GT(m_camera->m_externalSmoothedYaw, 0.2f);
    // Pitch stops short of straight up or down.
    m_camera->applyViewInput(0.0f, 3.0f, 0.0f, true, true, true);
    // An input of 3 radians would carry the view over the top, so the pitch is held at the limit.
    EXPECT_FLOAT_EQ(m_camera->m_externalPitch, CClientCameraComponent::C_PITCH_LIMIT);

    // The reset pulls both angles to the view's (zero) and ends only once both are within 0.001 of it.
    m_camera->m_externalPitch = 0.3f;
    m_camera->m_externalYaw = 0.5f;
    m_camera->m_viewReset = true;
    int resetFrames = 0;
    // The count of 1000 keeps a reset that does not end from hanging the test; the check after the
    // loop then reports it.
    while (m_camera->m_viewReset && resetFrames < 1000)
    {
        frames(1);
        ++resetFrames;
        if (m_camera->m_viewReset)
        {
            EXPECT_TRUE(std::abs(m_camera->m_externalPitch) >= 0.001f || std::abs(m_camera->m_externalYaw) >= 0.001f);
        }
    }
    EXPECT_FALSE(m_camera->m_viewReset);
    // The pull is gradual: a jump straight to the view's angles would end the reset within a frame
    // or two.
    EXPECT_GT(resetFrames, 10);
    // Input clears the reset and the idle time.
    m_camera->m_viewReset = true;
    m_camera->m_idleTime = 1.0f;
    m_camera->applyViewInput(0.01f, 0.0f, 0.0f, true, true, true);
    EXPECT_FALSE(m_camera->m_viewReset);
    EXPECT_EQ(m_camera->m_idleTime, 0.0f);

    // A view aimed elsewhere keeps the reset pulling.
    m_camera->setTarget(target(2, Viewed));
    // Setting the target has already aimed the camera at 0.2 and 0.4, so these 600 frames show
    // that the pull holds the angles there. Both are farther than 0.001 from zero, and the flag
    // stays set.
    m_camera->m_viewReset = true;
    frames(600);
    EXPECT_TRUE(m_camera->m_viewReset);
    EXPECT_NEAR(m_camera->m_externalPitch, 0.2f, 1e-4f);
    EXPECT_NEAR(m_camera->m_externalYaw, 0.4f, 1e-4f);
}

// Runs updateHistory() by hand on a clock of its own first, then lets the camera system do it
// frame by frame.
TEST_F(ClientCameraTest, OutsideTheGameTheExternalSwayDecaysAndOldHistoryCountsNoMore)
{
    std::int64_t now = 0;
    // The clock counts nanoseconds and refers to a local variable, so no frame may run after this
    // test's body has ended.
    m_camera->m_clock = [&now] { return now; };
    m_camera->updateHistory(SVec3DD(10.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), 0.1f);
    now = 400000000;
    m_camera->updateHistory(SVec3DD(0.0, 20.0, 0.0), SVec3DD(0.0, 0.0, 2.0), 0.1f);
    // Two samples 0.4 seconds apart both count, and the result is their mean: (10, 0, 0) and (0,
    // 20, 0) give (5, 10, 0).
    expectVector(m_camera->m_smoothedAcceleration, 5.0, 10.0, 0.0);
    expectVector(m_camera->m_smoothedAngularVelocity, 0.0, 0.0, 1.0);
    now = 500000000;
    m_camera->updateHistory(SVec3DD(0.0, 20.0, 0.0), SVec3DD(0.0, 0.0, 2.0), 0.1f);
    // The first sample is now 0.5 seconds old and drops out. The remaining two are equal, so the
    // mean is their common value, and the history holds just those two.
    expectVector(m_camera->m_smoothedAcceleration, 0.0, 20.0, 0.0);
    expectVector(m_camera->m_smoothedAngularVelocity, 0.0, 0.0, 2.0);
    EXPECT_EQ(m_camera->m_history.getSize(), 2u);
    // Each reading moves on by 1/64 second in nanoseconds, the same as C_CAMERA_STEP, so that
    // history time and frame time keep pace.
    m_camera->m_clock = [&now] { return now += 15625000; };

    CMyEntity* drifter = target(1, Drifter);
    m_camera->setTarget(drifter);
    m_camera->m_motionOffset = SVec3DD(1.0, -1.0, 0.5);
    m_camera->m_rollOffset = 0.3;
    // A force on an actor whose propulsion has no thrust: a plain ratio of the two would divide by
    // zero, and the isfinite checks further down would show the result reaching the camera.
    component<CBodyComponent>(drifter)->m_thrustForce = SVec3DD(5.0, 5.0, 5.0);
    setState(TClientState::SpawnMenu);
    // 400 frames are 6.25 seconds, enough for the offsets set above to fade below a millionth
    // outside the game.
    frames(400);
    EXPECT_NEAR(m_camera->m_motionOffset.length(), 0.0, 1e-6);
    EXPECT_NEAR(m_camera->m_rollOffset, 0.0, 1e-6);
    // No thrust on any axis: no acceleration share, a finite camera, and a turbo that cannot boost never shakes.
    setState(TClientState::Ingame);
    body(drifter)->setAngularVelocity(SVec3DD(0.0, 1.0, 0.0), true);
    frames(60);
    EXPECT_TRUE(std::isfinite(m_cameraNode->getPosition().x));
    EXPECT_TRUE(std::isfinite(fovDegrees()));
    // Once in the game, the actor's turn about Y makes the camera roll again, so the decay before
    // was due to the state and not to a lack of motion code running.
    EXPECT_GT(std::abs(m_camera->m_rollOffset), 0.01);
    EXPECT_EQ(m_client->m_effectManager->getVibrator()->getPersistent(0)->m_targetIntensity, 0.0f);
    // At 1/64 second per sample, ages from 0 to 31/64 stay within the half second and 32/64 is
    // out: 32 samples, however long the camera runs.
    EXPECT_EQ(m_camera->m_history.getSize(), 32u);
}

TEST_F(ClientCameraTest, ZoomMovesTheRangeWithinTheViewsLimitsAndAResetClearsEverything)
{
    m_camera->setTarget(target(1, Viewed));
    // With the last flag false an outward zoom is ignored and the range stays at the view's
    // default of 3.
    m_camera->applyViewInput(0.0f, 0.0f, 0.5f, true, true, false);
    EXPECT_EQ(m_camera->m_range, 3.0);
    m_camera->applyViewInput(0.0f, 0.0f, 0.125f, true, true, true);
    // The same flag set, an input of 0.125 moves the range by 0.5; the next input of 1 would go
    // far beyond and stops at the view's upper limit of 4.
    EXPECT_EQ(m_camera->m_range, 3.5);
    m_camera->applyViewInput(0.0f, 0.0f, 1.0f, true, true, true);
    EXPECT_EQ(m_camera->m_range, 4.0);
    m_camera->applyViewInput(0.0f, 0.0f, -2.0f, true, true, false);
    // An inward zoom passes although the last flag is false, and stops at the lower limit of 2.
    EXPECT_EQ(m_camera->m_range, 2.0);
    m_camera->m_zoomMode = 2;
    m_camera->m_motionOffset = SVec3DD(1.0, 1.0, 1.0);
    m_camera->m_cockpitYawLimits[0] = -0.5f;
    m_camera->resetViewState();
    // The reset puts the range at 1, not at the target view's default of 3, and below that view's
    // lower limit: it clears the camera's state without consulting the views.
    EXPECT_EQ(m_camera->m_range, 1.0);
    EXPECT_EQ(m_camera->m_zoomMode, 0);
    EXPECT_EQ(m_camera->m_motionOffset.length(), 0.0);
    // The yaw limits open to half a turn again, so a limit narrowed in one cockpit does not carry
    // over.
    EXPECT_FLOAT_EQ(m_camera->m_cockpitYawLimits[0], -3.14159265f);
    EXPECT_EQ(m_camera->m_externalSmoothedYaw, 0.0f);
    EXPECT_TRUE(m_camera->m_history.isEmpty());
}

TEST_F(ClientCameraTest, UnderTheCapshipSchemeTheViewKeepsItsWorldDirectionAsTheHullTurns)
{
    setState(TClientState::Ingame);
    m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    // The player's selection: the ship taken below is flown under the capital-ship scheme.
    m_client->m_inputSystem->getEvents()->m_controlScheme = CClientInputController::C_SCHEME_CAPSHIP;
    CMyEntity* viewed = target(1, Viewed);
    // The compensation applies to the actor the player controls, so actor 1 must be made that one
    // before frames run.
    player().setControlledActor(1);
    m_camera->setTarget(viewed);
    CTransformNode* node = component<CNodeComponent>(viewed)->m_node.get();
    // Gives the view direction in the world: pitch and yaw aim a forward vector in the hull's
    // frame, and the hull's orientation carries it over. The node is updated first so that a turn
    // just set is included.
    const auto worldView = [&]()
    {
        const SVec3DD local = (SMatrix44F::rotationX(m_camera->m_externalPitch) *
                               SMatrix44F::rotationY(m_camera->m_externalYaw))
                                  .rotateVector(SVec3DD(0.0, 0.0, 1.0));
        node->updateTransform();
        return node->getWorldOrientation().toMatrix().rotateVector(local);
    };
    // Puts a turn on top of the present orientation. The world orientation is written back as the
    // node's own, which is correct only while no turned parent stands above the node.
    const auto turnHull = [&](const SMatrix44F& rotation)
    {
        node->setOrientation(SQuaternionF(rotation * node->getWorldOrientation().toMatrix()));
    };

    // Looking straight ahead in the world, the hull yaws by 30 degrees: the view yaws 30 degrees back.
    m_camera->m_externalYaw = 0.0f;
    m_camera->m_externalPitch = 0.0f;
    // The hull has not turned yet, so the yaw must stay exactly 0. The frame also gives the turn
    // that follows an orientation to be measured against.
    frames(1);
    EXPECT_EQ(m_camera->m_externalYaw, 0.0f);
    turnHull(SMatrix44F::rotationY(0.5235988f));
    frames(1);
    // 0 less 30 degrees is negative and is stored one turn up, at about 5.76, as the yaw is kept
    // from 0 to two pi.
    EXPECT_NEAR(m_camera->m_externalYaw, 2.0 * 3.14159265 - 0.5235988, 1e-5);
    expectVector(worldView(), 0.0, 0.0, 1.0, 1e-5);

    // A view raised and turned keeps its direction while the hull pitches and rolls.
    m_camera->m_externalYaw = 0.2f;
    m_camera->m_externalPitch = -0.3f;
    frames(1);
    const SVec3DD before = worldView();
    turnHull(SMatrix44F::rotationX(0.1f) * SMatrix44F::rotationZ(0.25f));
    frames(1);
    const SVec3DD after = worldView();
    // Yaw and pitch can restore the direction but not the roll around it, so the directions are
    // compared and not the whole orientations.
    expectVector(after, before.x, before.y, before.z, 1e-5);

    // Another actor in view is not compensated.
    CMyEntity* other = target(2, Viewed);
    m_camera->setTarget(other);
    // Read after setTarget(), which has already set the yaw to this view's own; the exact
    // comparison below then shows that the turn changed nothing.
    const float yaw = m_camera->m_externalYaw;
    component<CNodeComponent>(other)->m_node->setOrientation(SQuaternionF(SMatrix44F::rotationY(0.5f)));
    frames(1);
    EXPECT_EQ(m_camera->m_externalYaw, yaw);
}

TEST_F(ClientCameraTest, TheExternalViewKeyChoosesTheCapshipViewsUnderTheCapshipScheme)
{
    m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    // Here the scheme comes from the controller that is set, not from the player's selection in
    // the input events. The input system keeps its own reference, so the creator's is released.
    CClientCapshipController* capship = new CClientCapshipController(m_client.get());
    m_client->m_inputSystem->setController(capship);
    capship->release();
    m_camera->setTarget(target(1, Viewed));
    ASSERT_EQ(m_camera->m_mode, TCameraMode::External);
    m_camera->cycleExternalView();
    // Viewed has a second External view, yet under this controller the key goes to the Capship
    // view first.
    EXPECT_EQ(m_camera->m_mode, TCameraMode::Capship);
    // Without Capship views it stays External.
    m_camera->setTarget(spawn(2, Hulk));
    m_camera->cycleExternalView();
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);
    // Another scheme has no Capship views.
    m_camera->setTarget(target(3, Viewed));
    // The target is the same class with the same Capship view, so the different outcome is due to
    // the controller alone: the key steps through the External views.
    CClientTargetController* plain = new CClientTargetController(m_client.get());
    m_client->m_inputSystem->setController(plain);
    plain->release();
    m_camera->cycleExternalView();
    EXPECT_EQ(m_camera->m_mode, TCameraMode::External);
}
