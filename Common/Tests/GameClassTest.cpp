#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGamePlayer.h"
#include "Common/GlobalNameTags.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class GameClassTest : public ::testing::Test
    {
    protected:
        // The start-up writes process-wide values; each test leaves them as it found them.
        ~GameClassTest() override
        {
            g_nameTags = m_savedNameTags;
            g_mainThreadID = m_savedMainThread;
        }

        CTestPhysics& installPhysics(float timeStep)
        {
            auto* physics = new CTestPhysics(timeStep);
            m_world.m_application->m_physics = CRefPtr<CPhysics>::adopt(physics);
            return *physics;
        }

        SGlobalNameTags m_savedNameTags = g_nameTags;
        std::uint32_t m_savedMainThread = g_mainThreadID.load();
        CLogCapture m_log;
        CTestWorld m_world;
    };
}

TEST_F(GameClassTest, CollisionFilterKeepsActorsApartByCategory)
{
    CTestPhysics& physics = installPhysics(C_PHYSICS_STEP);
    physics.makeDefaultMaterial();
    struct SBodyCase
    {
        std::uint64_t userData;
        std::uint32_t mask;
    };
    struct SCase
    {
        SBodyCase a;
        SBodyCase b;
        std::uint32_t expected;
    };
    // User data: actor id + 1 in the low 16 bits, a module index above them.
    const SCase cases[] = {
        {{1, 9}, {0x30001, 17}, 0},  // main and collision body of one actor, other modules
        {{0, 5}, {0, 5}, 0},         // two bodies without actor
        {{1, 9}, {2, 17}, 0},        // main body with a collision body against another's collision body
        {{1, 5}, {2, 9}, 0},         // main body without against main body with a collision body
        {{1, 17}, {2, 3}, 0},        // collision body against a sub-body
        {{1, 9}, {2, 9}, 2},
        {{1, 17}, {2, 17}, 2},
        {{1, 2}, {2, 5}, 2},
        {{1, 1}, {0, 1}, 2},         // an actor's plain body against a body without actor
    };
    for (const SCase& c : cases)
    {
        CRefPtr<CTestPhysicsBody> a = CRefPtr<CTestPhysicsBody>::adopt(physics.createTestBody(0));
        CRefPtr<CTestPhysicsBody> b = CRefPtr<CTestPhysicsBody>::adopt(physics.createTestBody(0));
        a->setUserData(c.a.userData);
        a->setCollisionMask(c.a.mask);
        b->setUserData(c.b.userData);
        b->setCollisionMask(c.b.mask);
        EXPECT_EQ(m_world.m_game->filterCollision(a.get(), b.get()), c.expected) << c.a.mask << " / " << c.b.mask;
        EXPECT_EQ(m_world.m_game->filterCollision(b.get(), a.get()), c.expected) << c.b.mask << " / " << c.a.mask;
    }
    // The application asks every game and takes the largest answer: the shared game alone decides here.
    CRefPtr<CTestPhysicsBody> a = CRefPtr<CTestPhysicsBody>::adopt(physics.createTestBody(0));
    CRefPtr<CTestPhysicsBody> b = CRefPtr<CTestPhysicsBody>::adopt(physics.createTestBody(0));
    a->setUserData(1);
    b->setUserData(2);
    a->setCollisionMask(9);
    b->setCollisionMask(17);
    EXPECT_EQ(m_world.m_application->filterCollision(a.get(), b.get()), 0u);
}

TEST_F(GameClassTest, InitialisationChecksTheStepAndRegistersTheGlobalNames)
{
    const std::string assertion = "MAbs(timeStep - C_PHYSICS_STEP) <= C_EPSILON";
    installPhysics(C_PHYSICS_STEP);
    ASSERT_TRUE(m_world.m_game->init(m_world.m_application.get(), nullptr, nullptr));
    EXPECT_EQ(m_log.read().find(assertion), std::string::npos);
    EXPECT_TRUE(m_world.m_game->m_meshCache);
    EXPECT_EQ(m_world.m_game->m_application.get(), m_world.m_application.get());
    EXPECT_EQ(g_mainThreadID.load(), CThread::getCurrentThreadId());
    EXPECT_TRUE(CThread::isMainThread());

    // 0.0156 s is 2.5e-5 off the step: reported, and the start-up goes on.
    installPhysics(0.0156f);
    CRefPtr<CGameMeshCache> firstCache = m_world.m_game->m_meshCache;
    EXPECT_TRUE(m_world.m_game->init(m_world.m_application.get(), nullptr, nullptr));
    EXPECT_NE(m_log.read().find(assertion), std::string::npos);
    EXPECT_NE(m_world.m_game->m_meshCache.get(), firstCache.get());

    // Events and names are lowered name-tag hashes, parameters plain hashes, ammunition kinds name tags.
    EXPECT_EQ(g_nameTags.m_voiceSquad, CNameTag::computeHash("VoiceSquad"));
    EXPECT_EQ(g_nameTags.m_mineLauncher, CNameTag::computeHash("minelauncher"));
    EXPECT_EQ(g_nameTags.m_warpJamComponent, CNameTag::computeHash("CWarpJamComponent"));
    EXPECT_EQ(g_nameTags.m_colourSkin, CString("T_ColourSkin").getHash());
    EXPECT_NE(g_nameTags.m_colourSkin, CNameTag::computeHash("T_ColourSkin"));
    EXPECT_EQ(g_nameTags.m_emissivePower, CString("emissivepower").getHash());
    EXPECT_EQ(g_nameTags.m_ammoTorpedo, CNameTag::computeHash("Ammo_Torpedo"));
    EXPECT_STREQ(CNameTag::fromID(g_nameTags.m_ammoTorpedo).getString().getBuffer(), "Ammo_Torpedo");
    EXPECT_STREQ(CNameTag::fromID(g_nameTags.m_radioactive).getString().getBuffer(), "Radioactive");
    EXPECT_TRUE(CNameTag::fromID(g_nameTags.m_voiceSquad).getString().isEmpty());
}

TEST_F(GameClassTest, TheSharedGameAnswersTheApplicationPlainly)
{
    CKorvessa& game = *m_world.m_game;
    EXPECT_FALSE(game.querySetting(CNameTag("Graphics.Shadows"), 0, nullptr));
    EXPECT_FALSE(game.onSettingChanged(CNameTag("Graphics.Shadows"), 0, nullptr));
    EXPECT_FALSE(game.onMouseWheel(nullptr, 1.0f));
    EXPECT_TRUE(game.onPhysicsStep(C_PHYSICS_STEP, 1));
    // The game lock is re-entrant for its owner.
    std::lock_guard<std::recursive_mutex> outer(game.m_gameLock);
    EXPECT_TRUE(game.m_gameLock.try_lock());
    game.m_gameLock.unlock();
}

TEST_F(GameClassTest, GlobalStateAndPlayerRecordStartFromTheirDefaults)
{
    auto global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_world.m_game.get()));
    m_world.m_game->m_global = global;
    CPropertyManager& properties = *m_world.m_manager->m_propertyManager;
    EXPECT_EQ(properties.getOwner(2), global.get());
    EXPECT_EQ(global->m_globalState.getValue(), TServerState{});
    EXPECT_EQ(global->m_globalStateTimer.getValue(), 0.0f);
    EXPECT_EQ(global->m_globalTimer.getValue(), 0.0);
    EXPECT_EQ(global->m_nbTeams.getValue(), 3);
    EXPECT_TRUE(global->m_applyPropRamp.getValue());
    // Five properties and exactly the three scores, each addressed by the hash of its own name.
    EXPECT_EQ(global->getProperties().size(), 8u);
    for (const char* name : {"m_teamScore0", "m_teamScore1", "m_teamScore2"})
    {
        auto* score = dynamic_cast<CPropertyValue<int>*>(global->getProperty(CNameTag(name).getID()));
        ASSERT_NE(score, nullptr) << name;
        EXPECT_EQ(score->getValue(), 0);
        EXPECT_STREQ(score->getName().getBuffer(), name);
    }
    for (const auto& [hash, property] : global->getProperties())
    {
        EXPECT_EQ(property->getFlags() & ~CPropertyBase::C_FLAG_AUTHORITY, CGameGlobal::C_FLAGS)
            << property->getName().getBuffer();
    }
    EXPECT_EQ(global->m_globalState.getSize(), 1u);
    EXPECT_EQ(global->m_globalTimer.getSize(), 8u);

    CGamePlayer player(m_world.m_game.get());
    EXPECT_EQ(properties.getOwner(1), &player);
    EXPECT_EQ(player.m_scoutingTargetID.getValue(), 0xFFFF);
    EXPECT_EQ(player.m_upsNetDelay.getValue(), 2.0f);
    EXPECT_EQ(player.m_creds.getValue(), 0u);
    EXPECT_EQ(player.m_scoutingProgress.getValue(), 0.0f);
    EXPECT_EQ(player.getProperties().size(), 4u);
    EXPECT_EQ(player.m_creds.getFlags() & ~CPropertyBase::C_FLAG_AUTHORITY, CGamePlayer::C_FLAGS);

    // The global state leaves the property manager with the game.
    m_world.m_game->m_global = nullptr;
    global = nullptr;
    EXPECT_EQ(properties.getOwner(2), nullptr);
}

TEST(GameStateTest, CachedCreditsReachTheReplicatedValueOncePerPeriod)
{
    CLogCapture log;
    CTestWorld world(true, "Server");
    CGamePlayer player(world.m_game.get());
    CPropertyManager& properties = *world.m_manager->m_propertyManager;
    int changes = 0;
    player.m_creds.setOnChanged([&](CPropertyValue<unsigned int>*, const unsigned int&, void*) { ++changes; });
    for (unsigned int creds : {100u, 250u, 400u})
    {
        player.m_creds.setCachedValue(creds);
        properties.ramp(0.3f);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(player.m_creds.getValue(), 0u);
    properties.ramp(0.3f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(player.m_creds.getValue(), 400u);
    // The scouting progress commits four times as often.
    player.m_scoutingProgress.setCachedValue(0.5f);
    properties.ramp(0.3f);
    EXPECT_EQ(player.m_scoutingProgress.getValue(), 0.5f);
}
