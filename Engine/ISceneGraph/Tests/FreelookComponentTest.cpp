/*
 * Drives a free-look camera component with made-up key presses and cursor positions and checks
 * where its node goes and which way it faces. The fixture binds one key to each action and hangs
 * the component on a transform node; keys go in through the input mapper, the cursor through the
 * window layer, and node updates carry both into the component. The window layer's state is static
 * and outlives a test, so the fixture selects the headless layer and empties its placement record
 * first. The last test uses an X display instead, if one can be started.
 */
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/Cameras/CFreelookComponent.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace Orvane::Engine;
using Orvane::Platform::CWindowLayer;

namespace
{
    class FreelookComponentTest : public ::testing::Test
    {
    protected:
        FreelookComponentTest()
        {
            CNameManager::install();
            CWindowLayer::selectHeadless();
            // Taking the placements also empties the record, so the counts checked later start
            // from nothing whatever an earlier test left behind.
            CWindowLayer::takeCursorPlacements();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
            const std::pair<const char*, const char*> bindings[] = {
                {"MoveForward", "w"}, {"MoveBackward", "s"}, {"MoveLeft", "a"},    {"MoveRight", "d"},
                {"MoveSlow", "c"},    {"MoveFast", "f"},     {"MoveLook", "l"},    {"MoveRoll", "r"}};
            for (const auto& [name, key] : bindings)
            {
                EXPECT_TRUE(m_mapper->addEvent(CNameTag(name), -1, key, "", 0, false, false,
                                               TInputEventType::ToggleButton, "", CArray<CNameTag>()));
            }
            m_node = m_scene->getResourceManager()->createTransformNode(CNameTag("Eye"));
            m_freelook = CRefPtr<CFreelookComponent>::adopt(new CFreelookComponent(m_scene.get(), m_mapper.get()));
            m_node->addComponent(m_freelook.get());
        }
        // Members are released after this body, which would be after the name manager is
        // uninstalled. The component, node and scene are therefore dropped by hand first, the
        // component before the node and the node before its scene.
        ~FreelookComponentTest() override
        {
            m_freelook = nullptr;
            m_node = nullptr;
            m_scene = nullptr;
            CNameManager::uninstall();
        }

        // The bindings name their keys in lower case, but the key code is that of the capital
        // letter: 'w' goes in as 'W'.
        void hold(char key) { m_mapper->keyDown(static_cast<TKeyCode>(std::toupper(key))); }
        void letGo(char key) { m_mapper->keyUp(static_cast<TKeyCode>(std::toupper(key))); }
        // With the default step, 60 updates make one second, so a distance after run(60) reads as
        // a speed per second.
        void run(int updates, float dt = 1.0f / 60.0f)
        {
            for (int i = 0; i < updates; ++i)
            {
                m_node->update(dt);
            }
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CInputMapper> m_mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        CRefPtr<CTransformNode> m_node;
        CRefPtr<CFreelookComponent> m_freelook;
    };
} // namespace

TEST_F(FreelookComponentTest, MovesAlongItsOwnAxesAtThreeSpeeds)
{
    struct SCase
    {
        const char* keys;
        double distance;
    };
    // Plain movement covers 1 unit in the second, fast doubles it, slow halves it, and with both
    // held fast wins. The last case moves along two axes at once.
    const SCase cases[] = {{"w", 1.0}, {"wf", 2.0}, {"wfc", 2.0}, {"wc", 0.5}, {"sd", -1.0}};
    for (const SCase& c : cases)
    {
        // Starting again from the origin keeps the cases apart. It also means that the x checked
        // after the loop comes from the last case alone, so "sd" has to stay last.
        m_node->setPosition(SVec3DD());
        for (const char* k = c.keys; *k != '\0'; ++k)
        {
            hold(*k);
        }
        run(60);
        EXPECT_NEAR(m_node->getPosition().z, c.distance, 1e-4) << c.keys;
        for (const char* k = c.keys; *k != '\0'; ++k)
        {
            letGo(*k);
        }
    }
    EXPECT_NEAR(m_node->getPosition().x, 1.0, 1e-4) << "MoveRight";

    // Along the node's own z: a node turned a quarter about y moves along its parent's x.
    m_node->setPosition(SVec3DD());
    m_node->setRotationMatrix(SMatrix44F::rotationY(1.5707964f));
    // The expected direction is taken from the node's own rotation, so the test does not depend on
    // which way a positive turn about y goes; the absolute value checked at the end makes sure
    // that x really is the axis travelled.
    const SVec3DD forward = m_node->getRotation().toMatrix().rotateVector(SVec3DD(0.0, 0.0, 1.0));
    // A factor of zero is raised to 0.001, so the node can be slowed but not stopped by it.
    m_freelook->setSpeedFactor(0.0f);
    EXPECT_EQ(m_freelook->getSpeedFactor(), 0.001f);
    m_freelook->setSpeedFactor(2.0f);
    hold('w');
    // Half a second at twice the speed: 30 / 60 x 2 = 1 unit.
    run(30);
    EXPECT_NEAR(m_node->getPosition().x, forward.x, 1e-4);
    EXPECT_NEAR(m_node->getPosition().z, forward.z, 1e-4);
    EXPECT_NEAR(std::abs(m_node->getPosition().x), 1.0, 1e-4);
}

TEST_F(FreelookComponentTest, WithoutTheLookTheCursorAndRotationStay)
{
    CWindowLayer::injectCursorPos(500, 300);
    hold('w');
    // Roll is held as well: outside local rotation it neither captures the cursor nor turns the
    // node, unlike in the local rotation test below.
    hold('r');
    run(3);
    CWindowLayer::injectCursorPos(900, 100);
    run(3);
    EXPECT_TRUE(CWindowLayer::takeCursorPlacements().empty());
    EXPECT_FALSE(m_freelook->isCapturing());
    const SQuaternionF& rotation = m_node->getRotation();
    EXPECT_EQ(rotation.w, 1.0f);
    EXPECT_EQ(m_freelook->getYaw(), 0.0f);
}

TEST_F(FreelookComponentTest, YawAndPitchWithTheCursorHeldAtItsAnchor)
{
    CWindowLayer::injectCursorPos(500, 500);
    hold('l');
    // The first update with the look held takes the present cursor position as the anchor; later
    // motion is measured from there.
    run(1);
    EXPECT_TRUE(m_freelook->isCapturing());
    // 10 pixels right give 10 x 0.157 = 1.57 degrees of yaw, while 1000 pixels up would give -157
    // degrees of pitch, which stops at -89.
    CWindowLayer::injectCursorPos(510, -500);
    run(1);
    EXPECT_FLOAT_EQ(m_freelook->getPitch(), -89.0f);
    EXPECT_NEAR(m_freelook->getYaw(), 10 * 0.15707964f, 1e-5f);
    m_freelook->resetAngles();
    CWindowLayer::injectCursorPos(500, 1500);
    run(1);
    EXPECT_FLOAT_EQ(m_freelook->getPitch(), 89.0f);
    EXPECT_EQ(m_freelook->getYaw(), 0.0f);
    const auto placements = CWindowLayer::takeCursorPlacements();
    // One placement for each of the three updates made under the look, the first one included. The
    // count is asserted so that the loop cannot pass on an empty list.
    ASSERT_EQ(placements.size(), 3u);
    for (const auto& placement : placements)
    {
        EXPECT_EQ(placement.x, 500);
        EXPECT_EQ(placement.y, 500);
    }
    const SQuaternionF expected(SMatrix44F::rotationX(89.0f * 0.017453292f));
    EXPECT_NEAR(m_node->getRotation().x, expected.x, 1e-5f);
    EXPECT_NEAR(m_node->getRotation().y, expected.y, 1e-5f);

    // A new look takes a new anchor; letting go ends the capture.
    letGo('l');
    run(1);
    EXPECT_FALSE(m_freelook->isCapturing());
    CWindowLayer::injectCursorPos(40, 60);
    hold('l');
    run(1);
    // This single placement also shows that the update after letting go added none.
    ASSERT_EQ(CWindowLayer::takeCursorPlacements().size(), 1u);
    std::int32_t x = 0;
    std::int32_t y = 0;
    CWindowLayer::getCursorPos(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);

    // Switched off, the component lets the cursor go.
    m_freelook->setActive(false);
    // The look key is still down here, so it is the switch alone that ends the capture, and it
    // resumes once the component is active again.
    run(1);
    EXPECT_FALSE(m_freelook->isCapturing());
    EXPECT_TRUE(CWindowLayer::takeCursorPlacements().empty());

    // Back at zero angles, a look without motion faces along the parent's z.
    m_freelook->setActive(true);
    m_freelook->resetAngles();
    run(1);
    const SVec3DD forward = m_node->getRotation().toMatrix().rotateVector(SVec3DD(0.0, 0.0, 1.0));
    EXPECT_NEAR(forward.z, 1.0, 1e-6);
}

TEST_F(FreelookComponentTest, LocalRotationTurnsAtMostATenthPerUpdate)
{
    m_freelook->setLocalRotation(true);
    CWindowLayer::injectCursorPos(500, 500);
    hold('l');
    run(1);
    // 100000 pixels in one update would spin the node many times over; the turn stops at 0.1
    // radians. A quaternion holds half the angle, hence the sine and cosine of 0.05.
    CWindowLayer::injectCursorPos(100500, 500);
    run(1);
    SQuaternionF q = m_node->getRotation();
    EXPECT_NEAR(q.y, std::sin(0.05f), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(0.05f), 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);

    // Roll turns about the node's -z instead.
    letGo('l');
    m_node->setOrientation(SQuaternionF());
    hold('r');
    run(1);
    // The cursor jumps on both axes, but roll answers to the horizontal one: x and y of the
    // rotation stay zero.
    CWindowLayer::injectCursorPos(-100000, 100000);
    run(1);
    q = m_node->getRotation();
    EXPECT_NEAR(q.z, std::sin(0.05f), 1e-6f) << "-0.1 about -z";
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
}

TEST_F(FreelookComponentTest, OnlyTransformNodesCanBeFlown)
{
    CRefPtr<CSceneNode> plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Plain"), m_scene.get(), 4));
    CRefPtr<CFreelookComponent> freelook =
        CRefPtr<CFreelookComponent>::adopt(new CFreelookComponent(m_scene.get(), m_mapper.get()));
    // Attaching to a plain node is accepted; the refusal comes with the first update.
    plain->addComponent(freelook.get());
    try
    {
        plain->update(0.1f);
        FAIL() << "a plain node was flown";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(),
                     "Freelook component can only be attached to a transform node\n");
    }
    // An action name without a binding reads as not pressed and raises no error.
    EXPECT_FALSE(freelook->isActionDown("Unbound"));
    EXPECT_EQ(freelook->getTypeID(), static_cast<std::int32_t>(CNameTag("Freelook").getID()));
}

TEST_F(FreelookComponentTest, UnderXTheLookPutsThePointerBack)
{
    Orvane::Platform::Testing::CXvfbServer server;
    if (!server.isRunning())
    {
        GTEST_SKIP() << server.getError();
    }
    // The shell prints the path of a command it finds, so empty output means that the tool is
    // missing.
    if (server.run("command -v xdotool").empty())
    {
        GTEST_SKIP() << "xdotool is not installed";
    }
    ASSERT_TRUE(CWindowLayer::selectX11(server.getDisplayName().c_str()));
    server.run("xdotool mousemove 300 200");
    hold('l');
    run(1);
    server.run("xdotool mousemove 400 250");
    run(1);
    const std::string location = server.run("xdotool getmouselocation");
    // The layer returns to headless while the server object still exists; the checks below need
    // just the text already read.
    CWindowLayer::selectHeadless();
    // Searching backwards from position 0 tests for a prefix, and the trailing space keeps y:2001
    // from passing as y:200.
    EXPECT_EQ(location.rfind("x:300 y:200 ", 0), 0u) << location;
    EXPECT_NEAR(m_freelook->getYaw(), 100 * 0.15707964f, 1e-4f);
    EXPECT_NEAR(m_freelook->getPitch(), 50 * 0.15707964f, 1e-4f);
}
