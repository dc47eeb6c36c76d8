/*
 * Checks how a particle effect runs: a system's emitters become an instance node with one emitter
 * instance each, and these spawn, age, light, sort and kill the particles that the node holds. A
 * test sets fields on the system and its emitters, calls makeInstance(), then drives the result
 * through update(), which divides a frame into steps, or through _stepEmitters(), which takes the
 * given time as a single step. Live lists, lights and counts are then compared with worked values.
 * Names, parents, gravity and delays are set before makeInstance(), since creation reads them. A
 * log shared by the recording behaviours shows the order of hook calls, and the last two tests
 * update many instances on a pool.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Tests/AffinityTestSupport.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "MainThreadScope.h"
#include "ParticleTestSupport.h"

using namespace Orvane::Engine;

namespace
{
    // Sets a default and adds no keys, so the value does not change with time. The particle counts
    // worked out in the tests rest on that: a rate of 10 stays 10 per second for the whole run.
    C1DLookup constantCurve(float value)
    {
        C1DLookup curve;
        curve.setDefault(value);
        return curve;
    }

    // An emitter whose whole effect is one start burst of count particles living lifetime seconds.
    CRefPtr<CParticleEmitter> burstEmitter(CParticleSystem& system, const char* name, std::uint32_t count, float lifetime)
    {
        CRefPtr<CParticleEmitter> emitter = system.createEmitter(CNameTag(name));
        emitter->m_startCount = count;
        emitter->m_spawnRate = constantCurve(0.0f);
        emitter->m_lifeTime = constantCurve(lifetime);
        emitter->m_lifeTimeVar = constantCurve(0.0f);
        // Zero sets no limit on the number of cycles. With a zero rate the effect still counts as
        // done after its burst has died, and the detach in
        // ManyInstancesUpdateOnThePoolUntilTheyDetach depends on that.
        emitter->m_cycles = 0;
        return emitter;
    }

    // Holds one scene and one empty system per test. Tests add emitters first and make instances
    // afterwards, because an instance gets its emitter instances at creation.
    class ParticleInstanceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fixed seed makes each particle's m_random and the MRandRange positions repeat from
            // run to run. Tests such as the child emitter one need a mix of chosen and unchosen
            // parents, which a varying seed would not promise.
            Orvane::Engine::srand(1);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("ParticleScene"), nullptr, &m_entities));
            m_system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
            m_log = std::make_shared<Testing::SHookLog>();
        }

        // The system was built with a plain pointer to the scene, so it is let go first.
        // References held by a test's local variables are already gone by the time this runs.
        void TearDown() override
        {
            m_system = nullptr;
            m_scene = nullptr;
        }

        // Endless, one-second cycles, constant rate and lifetime, no variation.
        CParticleEmitter* addEmitter(const char* name, float rate, float lifetime)
        {
            // The local reference ends with this method. The returned pointer stays good because
            // the system's m_emitters still holds the emitter, so it must not be used after that
            // list is cleared.
            CRefPtr<CParticleEmitter> emitter = m_system->createEmitter(CNameTag(name));
            emitter->m_emitterName = CNameTag(name);
            emitter->m_spawnRate = constantCurve(rate);
            emitter->m_lifeTime = constantCurve(lifetime);
            emitter->m_lifeTimeVar = constantCurve(0.0f);
            emitter->m_duration = 1.0f;
            emitter->m_cycles = 0;
            return emitter.get();
        }

        // All recorders of a test write to the same log, so the order of calls between two of them
        // can be read from it; the id tells their entries apart. The emitter keeps the behaviour
        // alive after the local reference ends.
        Testing::CRecordingBehavior* addRecorder(CParticleEmitter* emitter, int id)
        {
            auto behavior = CRefPtr<Testing::CRecordingBehavior>::adopt(
                new Testing::CRecordingBehavior(CNameTag("Recorder"), m_log, id));
            emitter->addBehavior(behavior.get());
            return behavior.get();
        }

        CRefPtr<CParticleSystemInstance> makeInstance(const char* name = "Effect")
        {
            return m_system->createInstance(CNameTag(name));
        }

        // Declared before the scene, which receives its address, so it is destroyed after the
        // scene and the system.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CParticleSystem> m_system;
        std::shared_ptr<Testing::SHookLog> m_log;
    };
} // namespace

TEST_F(ParticleInstanceTest, CreatedInstanceIsARegisteredNodeWithOneEmitterInstancePerEmitter)
{
    addEmitter("Flame", 0.0f, 1.0f);
    addEmitter("Smoke", 0.0f, 1.0f);
    // These two are set on the system before the instances exist, and are expected to turn up on
    // the new node.
    m_system->m_detachWhenDone = true;
    m_system->m_gravity = SVec3DF(0.0f, -9.0f, 0.0f);
    CRefPtr<CParticleSystemInstance> named = makeInstance("Burst");
    // An empty name is accepted here and replaced by a generated one, unlike in
    // findEmitterInstance(), which refuses it.
    CRefPtr<CParticleSystemInstance> unnamed = m_system->createInstance(CNameTag());

    EXPECT_EQ(named->getTypeMask() & CSceneResource::ParticleSystemInstanceBit,
              CSceneResource::ParticleSystemInstanceBit);
    EXPECT_EQ(named->getType(), CSceneResource::ParticleSystemInstanceBit);
    EXPECT_EQ(m_entities.getEntity(named->getManagedID()), named.get());
    EXPECT_EQ(std::string(named->getNameText().getBuffer()), "Burst");
    EXPECT_EQ(std::string(unnamed->getNameText().getBuffer()), "_Instance(auto)");
    EXPECT_TRUE(named->m_detachWhenDone);
    EXPECT_EQ(named->m_gravity.y, -9.0f);
    EXPECT_EQ(named->m_lightThreshold, 1000000.0f);
    ASSERT_EQ(named->getEmitterInstanceCount(), 2u);
    // Emitter instances stand in the order of the system's m_emitters, so looking up emitter 1 by
    // pointer and taking index 1 must give the same object.
    EXPECT_EQ(named->getEmitterInstance(m_system->m_emitters[1].get()).get(), named->getEmitterInstanceAt(1));
    EXPECT_EQ(named->getEmitterInstance(nullptr).get(), nullptr);
    EXPECT_EQ(named->findEmitterInstance(CNameTag("Smoke")).get(), named->getEmitterInstanceAt(1));
    // A well-formed name that matches nothing gives a null reference, while an empty or unnamed
    // tag throws. Callers have to handle both outcomes.
    EXPECT_EQ(named->findEmitterInstance(CNameTag("Nothing")).get(), nullptr);
    EXPECT_EQ(Testing::messageOf([&] { named->findEmitterInstance(CNameTag()); }), "Invalid emitter name\n");
    EXPECT_EQ(Testing::messageOf([&] { named->findEmitterInstance(CNameTag::fromID(CNameTag::UnnamedID)); }),
              "Invalid emitter name\n");
}

// Linking happens while the instance is created. With two emitters called "Twin" at indices 0 and
// 1, the child at index 2 must get the one at 0; a name that matches none makes creation throw.
TEST_F(ParticleInstanceTest, ParentEmittersLinkByNameToTheFirstMatch)
{
    CParticleEmitter* first = addEmitter("Twin", 0.0f, 1.0f);
    addEmitter("Twin", 0.0f, 1.0f);
    CParticleEmitter* child = addEmitter("Child", 0.0f, 1.0f);
    child->m_parentName = CNameTag("Twin");
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    EXPECT_EQ(instance->getEmitterInstanceAt(2)->m_parentEmitter, instance->getEmitterInstance(first).get());

    // Names no other test spells otherwise: a name keeps the spelling it was first registered with.
    child->m_parentName = CNameTag("MissingParentEmitter");
    // The catch names the exact exception type, so another kind of exception would escape and fail
    // the test. FAIL() returns from the test when nothing is thrown.
    try
    {
        makeInstance("OrphanedSystem");
        FAIL() << "no exception";
    }
    catch (const CInvalidDataException& e)
    {
        EXPECT_EQ(std::string(e.getMessage().getBuffer()),
                  "Particle system 'OrphanedSystem': cannot locate parent emitter 'MissingParentEmitter'");
    }
}

TEST_F(ParticleInstanceTest, UprateModesStepTheEmittersAsConfigured)
{
    // One frame given to update() and what should come of it: the number of emitter steps and the
    // length of each.
    struct SCase
    {
        std::int32_t mode;
        float frame;
        std::size_t steps;
        float stepLength;
    };
    // With a step of 1/60 s and a cap of 0.1 s, mode 1 turns 0.034 s into two whole steps, and
    // cuts 0.5 s to 0.1 s, which makes six. Mode 0 takes one step of the capped 0.1 s. Mode 2
    // takes none, so its step length is not compared with anything.
    const SCase cases[] = {
        {1, 0.034f, 2, 1.0f / 60.0f},
        {1, 0.5f, 6, 1.0f / 60.0f},
        {0, 0.5f, 1, 0.1f},
        {2, 0.5f, 0, 0.0f},
    };
    CParticleEmitter* emitter = addEmitter("Steps", 0.0f, 10.0f);
    addRecorder(emitter, 1);
    for (const SCase& c : cases)
    {
        m_system->m_uprateMode = c.mode;
        m_system->m_uprateStep = 1.0f / 60.0f;
        m_system->m_uprateMax = 0.1f;
        // A new instance per case starts with an empty accumulator; time left over from the case
        // before would otherwise shift the step count.
        CRefPtr<CParticleSystemInstance> instance = makeInstance();
        m_log->clear();
        instance->update(c.frame);
        // The emitter has no particles here, so 'e' counts a hook that runs once per emitter step
        // even when nothing is alive.
        ASSERT_EQ(m_log->count('e'), c.steps) << "mode " << c.mode << " frame " << c.frame;
        for (const auto& call : m_log->m_calls)
        {
            EXPECT_FLOAT_EQ(call.dt, c.stepLength);
        }
        if (c.mode == 1)
        {
            // The remainder is found by repeated subtraction and compared exactly. Computing it as
            // the frame minus steps times the step length could round differently in the last bits
            // and fail the comparison.
            float expected = std::min(c.frame, 0.1f);
            for (std::size_t i = 0; i < c.steps; ++i)
            {
                expected -= 1.0f / 60.0f;
            }
            EXPECT_EQ(instance->getUprateAccumulator(), expected);
        }
    }
    // 0.034 s leaves about 0.00067 s for the next frame.
    m_system->m_uprateMode = 1;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->update(0.034f);
    EXPECT_NEAR(instance->getUprateAccumulator(), 0.00067f, 0.00001f);

    // Mode 2 freezes: a hand-spawned particle keeps its place and the rate spawns nothing.
    m_system->m_uprateMode = 2;
    // At 1000 per second even the capped 0.1 s would give 100 particles, so a live count of 1
    // shows that no step ran.
    emitter->m_spawnRate = constantCurve(1000.0f);
    CRefPtr<CParticleSystemInstance> frozen = makeInstance();
    Testing::CRecordingBehavior* mover = addRecorder(emitter, 2);
    mover->m_drift = SVec3DF(1.0f, 0.0f, 0.0f);
    // Spawns directly, without the rate, the delay or a step, which is why it works on a frozen
    // instance.
    const std::uint32_t index = frozen->getEmitterInstanceAt(0)->_spawnParticle();
    frozen->update(0.5f);
    EXPECT_EQ(frozen->getLiveParticleCount(), 1u);
    EXPECT_EQ(frozen->getParticle(index).m_position.x, 0.0);
}

// Ten per second over 1/60 s is about 0.167 particle a step. Five steps add up to about 0.83 and
// spawn nothing, the sixth reaches 1, and sixty steps give 10. Dropping the fraction at each step
// would leave the count at 0 for good.
TEST_F(ParticleInstanceTest, RateRemainderCarriesFractionsBetweenSteps)
{
    // The lifetime of 100 s is far longer than the one second simulated, so no death disturbs the
    // counts.
    addEmitter("Trickle", 10.0f, 100.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    std::vector<std::uint32_t> counts;
    for (int step = 0; step < 60; ++step)
    {
        instance->_stepEmitters(1.0f / 60.0f);
        counts.push_back(instance->getLiveParticleCount());
    }
    EXPECT_EQ(counts[4], 0u);
    EXPECT_EQ(counts[5], 1u) << "the remainder reaches 1 on the sixth step";
    EXPECT_EQ(counts[59], 10u);
}

// Four steps of 0.25 s use up the delay of 1 s. During the first three the cycle clock stands at
// 0; the fourth ends the delay and also counts as a full 0.25 s of the cycle. These fractions are
// exact in binary, so the clock can be compared with ==.
TEST_F(ParticleInstanceTest, DelayHoldsTheStartBurstWhichComesBeforeTheRate)
{
    CParticleEmitter* emitter = addEmitter("Delayed", 4.0f, 100.0f);
    emitter->m_baseDelay = 1.0f;
    emitter->m_startCount = 5;
    addRecorder(emitter, 1);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* running = instance->getEmitterInstanceAt(0);
    for (int step = 0; step < 3; ++step)
    {
        instance->_stepEmitters(0.25f);
        EXPECT_EQ(instance->getLiveParticleCount(), 0u);
        EXPECT_EQ(running->m_cycleTime, 0.0f);
    }
    // Drops the calls of the delayed steps, so the entries read below belong to the fourth step.
    m_log->clear();
    instance->_stepEmitters(0.25f);
    EXPECT_EQ(running->m_cycleTime, 0.25f);
    EXPECT_EQ(running->m_pendingStartCount, 0u);
    ASSERT_EQ(instance->getLiveParticleCount(), 6u) << "five from the burst, one from 4/s over 0.25 s";
    // The burst is spawned first and gets no hook update at birth; the rate particle follows and does.
    std::vector<std::uint32_t> spawned;
    for (const auto& call : m_log->m_calls)
    {
        if (call.hook == 's')
        {
            spawned.push_back(call.index);
        }
    }
    EXPECT_EQ(spawned, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Looks for the first 'u' call. Indices 0 to 4 are the burst and 5 is the rate particle, so
    // finding 5 here shows that the burst had no update ahead of it.
    const auto firstUpdate = std::find_if(m_log->m_calls.begin(), m_log->m_calls.end(),
                                          [](const Testing::SHookLog::SCall& call) { return call.hook == 'u'; });
    ASSERT_NE(firstUpdate, m_log->m_calls.end());
    EXPECT_EQ(firstUpdate->index, 5u);
    // A rate particle may be born part way through the step, so its first update can cover less
    // than the whole 0.25 s, but not more.
    EXPECT_LE(firstUpdate->dt, 0.25f);
}

// A cycle lasts 1 s, or four steps of 0.25 s. After seven steps one cycle is complete and the rate
// has just made a particle. The eighth reaches 2 s, closes the second cycle and spawns nothing.
// The state turns to Finished one step later, once a step begins with no particle left.
TEST_F(ParticleInstanceTest, CyclesEndSpawningAndFinishOnceTheParticlesAreGone)
{
    // Four per second gives one particle per step, and a life of 0.1 s is shorter than a step, so
    // particles do not pile up.
    CParticleEmitter* emitter = addEmitter("Pulses", 4.0f, 0.1f);
    emitter->m_cycles = 2;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* running = instance->getEmitterInstanceAt(0);
    for (int step = 0; step < 7; ++step)
    {
        instance->_stepEmitters(0.25f);
    }
    EXPECT_EQ(running->m_cycleCount, 1u);
    EXPECT_EQ(instance->getLiveParticleCount(), 1u);
    instance->_stepEmitters(0.25f);
    EXPECT_EQ(running->m_cycleCount, 2u);
    EXPECT_EQ(instance->getLiveParticleCount(), 0u) << "no spawn after the second cycle; the last one died";
    EXPECT_EQ(running->m_state, CParticleEmitterInstance::Active);
    instance->_stepEmitters(0.25f);
    EXPECT_EQ(running->m_state, CParticleEmitterInstance::Finished);
    // Saved so that the next step can be shown to add exactly its own 0.25 s to the timer and to
    // spawn nothing.
    const float sortTimer = running->m_sortTimer;
    instance->_stepEmitters(0.25f);
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
    EXPECT_EQ(running->m_sortTimer, sortTimer + 0.25f) << "a finished emitter only advances its sort timer";
}

// m_localList holds the indices of live particles without gaps, and m_reverseMap gives the
// position of an index in that list. A kill must keep the two in agreement, since the next kill
// finds its position through the map.
TEST_F(ParticleInstanceTest, KillsSwapTheLastParticleInAndRefuseForeignIndices)
{
    addEmitter("Hand", 0.0f, 100.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* hand = instance->getEmitterInstanceAt(0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(hand->_spawnParticle(), static_cast<std::uint32_t>(i));
    }
    // The list goes from 0, 1, 2 to 2, 1: the last entry takes the freed position and the size
    // drops by one. Particle 2 is then mapped to position 0 and particle 0 to NoPosition. The
    // order of the list is therefore not the order of spawning.
    hand->_killParticle(0);
    ASSERT_EQ(hand->m_localList.getSize(), 2u);
    EXPECT_EQ(hand->m_localList[0], 2u);
    EXPECT_EQ(hand->m_localList[1], 1u);
    EXPECT_EQ(hand->m_reverseMap[2], 0u);
    EXPECT_EQ(hand->m_reverseMap[0], CParticleEmitterInstance::NoPosition);
    EXPECT_EQ(hand->m_liveCount, 2u);
    EXPECT_EQ(instance->getLiveParticleCount(), 2u);
    EXPECT_EQ(instance->getParticle(0).m_emitter, nullptr) << "the record is zeroed";

    // Particle 0 is already dead, so its map entry is NoPosition. The message shows that value,
    // 4294967295, against the list size of 2.
    EXPECT_EQ(Testing::messageOf([&] { hand->_killParticle(0); }), "Invalid particle local index 4294967295 / 2");
    EXPECT_EQ(instance->getLiveParticleCount(), 2u) << "a refused kill changes nothing";
    hand->_killParticle(1);
    EXPECT_EQ(Testing::messageOf([&] { hand->_killParticle(1); }), "Invalid particle local index\n");
    // Removing the last live particle empties the reverse map as well as the list.
    hand->_killParticle(2);
    EXPECT_TRUE(hand->m_localList.isEmpty());
    EXPECT_TRUE(hand->m_reverseMap.isEmpty());
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
}

// Compares three particles of one emitter: one with a lifetime of 0.5 s, one with the same
// lifetime but flagged immortal, and one born with a lifetime of 0. They differ in whether age
// grows, whether the ratio grows and whether they die.
TEST_F(ParticleInstanceTest, AgeingHonoursImmortalAndAgelessParticles)
{
    CParticleEmitter* emitter = addEmitter("Ages", 0.0f, 0.5f);
    addRecorder(emitter, 1);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* hand = instance->getEmitterInstanceAt(0);
    const std::uint32_t mortal = hand->_spawnParticle();
    const std::uint32_t immortal = hand->_spawnParticle();
    instance->getParticle(immortal).m_flags |= SParticle::ImmortalFlag;
    // The lifetime is written into the particle at birth, so clearing the curve now affects the
    // next spawn and leaves the two earlier ones at 0.5 s. A stored lifetime of 0 marks the
    // ageless one.
    emitter->clearLifeTime();
    const std::uint32_t ageless = hand->_spawnParticle();
    EXPECT_EQ(instance->getParticle(ageless).m_lifeTime, 0.0f);

    instance->_stepEmitters(0.25f);
    EXPECT_EQ(instance->getParticle(mortal).m_age, 0.0f) << "the first update skips ageing";
    // The second step is the first to add age: 0.25 s of a 0.5 s lifetime gives a ratio of 0.5.
    // One more step reaches 0.5 s, and the mortal particle dies within the loop that follows.
    instance->_stepEmitters(0.25f);
    EXPECT_EQ(instance->getParticle(mortal).m_lifeRatio, 0.5f);
    m_log->clear();
    for (int step = 0; step < 4; ++step)
    {
        instance->_stepEmitters(0.25f);
    }
    ASSERT_EQ(instance->getLiveParticleCount(), 2u) << "the mortal one died at its lifetime";
    // The immortal one has aged 1.25 s after six steps, the first of which added nothing. Its
    // ratio stops at 1, while its age goes on past its lifetime.
    EXPECT_EQ(instance->getParticle(immortal).m_lifeRatio, 1.0f);
    EXPECT_GT(instance->getParticle(immortal).m_age, 0.5f);
    EXPECT_EQ(instance->getParticle(ageless).m_age, 0.0f);
    EXPECT_EQ(instance->getParticle(ageless).m_lifeRatio, 0.0f);
    std::size_t agelessUpdates = 0;
    for (const auto& call : m_log->m_calls)
    {
        agelessUpdates += call.hook == 'u' && call.index == ageless ? 1 : 0;
    }
    EXPECT_EQ(agelessUpdates, 4u) << "its hooks still run";
}

// The log cannot show threads, so the test tells serial from split work by the order of calls of
// two recorders.
TEST_F(ParticleInstanceTest, HooksRunInParallelAboveTwoThousandParticles)
{
    CParticleEmitter* emitter = addEmitter("Crowd", 0.0f, 100.0f);
    addRecorder(emitter, 1);
    addRecorder(emitter, 2);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* crowd = instance->getEmitterInstanceAt(0);
    // 2000 is the largest crowd still handled serially; the single spawn further down takes it
    // over the limit.
    for (int i = 0; i < 2000; ++i)
    {
        crowd->_spawnParticle();
    }
    // Serially the hooks go one after the other over the whole list; split, they go one after the other
    // over each chunk of positions, so the second hook sees the first particle before the first hook sees
    // the last. Stepped on a thread allowed one processor, the chunks come in order.
    auto firstBeforeSecond = [&](std::uint32_t firstIndex, int firstHook, std::uint32_t secondIndex, int secondHook)
    {
        // Holds the position of the first matching call in the log, with -1 for not found. A call
        // that never happened makes the result false, so a missing hook cannot pass as being in
        // order.
        std::ptrdiff_t a = -1;
        std::ptrdiff_t b = -1;
        for (std::size_t i = 0; i < m_log->m_calls.size(); ++i)
        {
            const auto& call = m_log->m_calls[i];
            if (call.hook == 'u' && call.index == firstIndex && call.behavior == firstHook && a < 0)
            {
                a = static_cast<std::ptrdiff_t>(i);
            }
            if (call.hook == 'u' && call.index == secondIndex && call.behavior == secondHook && b < 0)
            {
                b = static_cast<std::ptrdiff_t>(i);
            }
        }
        return a >= 0 && b >= 0 && a < b;
    };
    auto stepOnOneProcessor = [&]
    {
        m_log->clear();
        // Affinity belongs to a thread, so a short-lived thread is pinned and the test's own
        // thread keeps its processors. A failed ASSERT leaves the lambda before the step, and the
        // call count checked afterwards would then be 0.
        std::thread stepper([&] {
            ASSERT_TRUE(Testing::pinCallingThreadToOneProcessor());
            instance->_stepEmitters(0.01f);
        });
        stepper.join();
    };
    stepOnOneProcessor();
    EXPECT_EQ(m_log->count('u'), 4000u);
    // Serially the first hook finishes the whole list before the second starts, so hook 1 on the
    // last particle comes before hook 2 on the first.
    EXPECT_TRUE(firstBeforeSecond(crowd->m_localList[1999], 1, crowd->m_localList[0], 2)) << "2000: serial";

    crowd->_spawnParticle();
    stepOnOneProcessor();
    EXPECT_EQ(m_log->count('u'), 4002u);
    // With one particle more the order turns round: hook 2 has already seen position 0 while hook
    // 1 has yet to reach position 2000, which lies in a later chunk.
    EXPECT_TRUE(firstBeforeSecond(crowd->m_localList[0], 2, crowd->m_localList[2000], 1)) << "2001: in chunks";
    // Position HookChunk - 1 is the last of the first chunk. Hook 1 reaches it before hook 2
    // starts on position 0, so within a chunk the behaviours keep the order in which they were
    // added.
    EXPECT_TRUE(firstBeforeSecond(crowd->m_localList[CParticleEmitterInstance::HookChunk - 1], 1, crowd->m_localList[0], 2))
        << "a chunk takes the hooks one after another";
}

// Runs the same three steps twice from the same records, once on a thread held to one processor
// and once on a free one. Each particle must come out the same, so the way the work is split must
// not show in the result.
TEST_F(ParticleInstanceTest, ParallelHooksGiveTheOneThreadResultBitForBit)
{
    m_system->m_gravity = SVec3DF(0.0f, -9.81f, 0.0f);
    CParticleEmitter* emitter = addEmitter("Drift", 0.0f, 100.0f);
    CParticleBehaviorFactory& factory = *m_system->m_factory;
    emitter->addBehavior(factory.createCstAcceleration(CNameTag(), SVec3DF(0.5f, 0.0f, 0.25f)).get());
    emitter->addBehavior(factory.createGravity(CNameTag(), 1.0f).get());
    emitter->addBehavior(factory.createFriction(CNameTag(), 0.3f).get());
    emitter->addBehavior(factory.createPhysics(CNameTag()).get());
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance& drift = *instance->getEmitterInstanceAt(0);
    for (int i = 0; i < 20000; ++i)
    {
        SParticle& particle = instance->getParticle(drift._spawnParticle());
        particle.m_velocity = SVec3DF(MRandRange(-5.0f, 5.0f), MRandRange(-5.0f, 5.0f), MRandRange(-5.0f, 5.0f));
    }
    // Snapshot in list order. Both runs copy from it, and the last check uses it to show that
    // something happened.
    std::vector<SParticle> start;
    for (std::uint64_t p = 0; p < drift.m_localList.getSize(); ++p)
    {
        start.push_back(instance->getParticle(drift.m_localList[p]));
    }
    auto stepFromStart = [&](bool oneProcessor)
    {
        // Puts back the particle records alone. That is enough because the rate is 0 and the
        // lifetimes are 100 s: no spawn or death changes the list between the runs, so position p
        // means the same particle in both.
        for (std::uint64_t p = 0; p < start.size(); ++p)
        {
            instance->getParticle(drift.m_localList[p]) = start[p];
        }
        // A thread allowed on one processor splits nothing: the reference run.
        std::thread stepper([&] {
            if (oneProcessor)
            {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(static_cast<int>(sched_getcpu()), &one);
                // Process id 0 means the calling thread, so the limit ends with this thread and
                // does not reach the pooled run.
                ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
            }
            for (int step = 0; step < 3; ++step)
            {
                instance->_stepEmitters(1.0f / 60.0f);
            }
        });
        stepper.join();
        std::vector<SParticle> after;
        for (std::uint64_t p = 0; p < drift.m_localList.getSize(); ++p)
        {
            after.push_back(instance->getParticle(drift.m_localList[p]));
        }
        return after;
    };
    const std::vector<SParticle> reference = stepFromStart(true);
    const std::vector<SParticle> pooled = stepFromStart(false);
    ASSERT_EQ(reference.size(), pooled.size());
    for (std::size_t p = 0; p < reference.size(); ++p)
    {
        // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal. Position is
        // held in doubles and velocity in floats, hence the two sizes.
        ASSERT_EQ(std::memcmp(&reference[p].m_position, &pooled[p].m_position, sizeof(SVec3DD)), 0) << p;
        ASSERT_EQ(std::memcmp(&reference[p].m_velocity, &pooled[p].m_velocity, sizeof(SVec3DF)), 0) << p;
        ASSERT_EQ(reference[p].m_age, pooled[p].m_age) << p;
    }
    // Without this check two runs that both did nothing would also agree.
    EXPECT_NE(std::memcmp(&reference[0].m_position, &start[0].m_position, sizeof(SVec3DD)), 0) << "the particles moved";
}

// A parent is chosen when its own m_random is at most the spawn probability. The number belongs to
// the parent particle, so the same parents are picked at each step, not a fresh half of them.
TEST_F(ParticleInstanceTest, ChildEmittersSpawnAtTheSameChosenParentsEveryStep)
{
    CParticleEmitter* parentEmitter = addEmitter("Parent", 0.0f, 100.0f);
    // 60 per second at steps of 1/60 s gives one child per chosen parent and step.
    CParticleEmitter* childEmitter = addEmitter("Child", 60.0f, 100.0f);
    childEmitter->m_parentName = CNameTag("Parent");
    childEmitter->m_parentSpawnProba = 0.5f;
    childEmitter->m_parentVelocityRatio = 0.5f;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* parents = instance->getEmitterInstance(parentEmitter).get();
    CParticleEmitterInstance* children = instance->getEmitterInstance(childEmitter).get();
    std::set<double> chosen;
    for (int i = 0; i < 40; ++i)
    {
        SParticle& parent = instance->getParticle(parents->_spawnParticle());
        // A different x for each parent lets a child be traced to its parent by position alone.
        parent.m_position = SVec3DD(100.0 + i, 0.0, 0.0);
        parent.m_velocity = SVec3DF(2.0f, 0.0f, 0.0f);
        if (parent.m_random <= 0.5)
        {
            chosen.insert(parent.m_position.x);
        }
    }
    // Both kinds of parent must occur among the 40. If all or none were chosen, the comparison
    // below could not tell the rule from simpler ones.
    ASSERT_FALSE(chosen.empty());
    ASSERT_LT(chosen.size(), 40u);
    for (int step = 0; step < 2; ++step)
    {
        const std::uint64_t before = children->m_localList.getSize();
        instance->_stepEmitters(1.0f / 60.0f);
        std::set<double> spawnedAt;
        for (std::uint64_t i = before; i < children->m_localList.getSize(); ++i)
        {
            const SParticle& child = instance->getParticle(children->m_localList[i]);
            // Children start at their parent; the parent moved nothing (no behaviours).
            spawnedAt.insert(child.m_position.x);
            // The parent's speed of 2 times the velocity ratio of 0.5.
            EXPECT_FLOAT_EQ(child.m_velocity.x, 1.0f);
        }
        EXPECT_EQ(spawnedAt, chosen) << "step " << step;
        // The set merges equal positions, so the number of new children is checked too; two
        // children at one parent would otherwise go unseen.
        EXPECT_EQ(children->m_localList.getSize() - before, chosen.size());
    }
}

// Spawning state is kept for each parent particle. When a dead parent's slot goes to a new one,
// that state must start again, or the newcomer would be taken for a parent whose burst is already
// spent.
TEST_F(ParticleInstanceTest, ParentParticleInAReusedSlotStartsItsChildrenAfresh)
{
    CParticleEmitter* parentEmitter = addEmitter("Parent", 0.0f, 100.0f);
    CParticleEmitter* childEmitter = addEmitter("Child", 0.0f, 100.0f);
    childEmitter->m_parentName = CNameTag("Parent");
    childEmitter->m_startCount = 2;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* parents = instance->getEmitterInstance(parentEmitter).get();
    CParticleEmitterInstance* children = instance->getEmitterInstance(childEmitter).get();
    const std::uint32_t first = parents->_spawnParticle();
    // A value of 0 is within any spawn probability from 0 up, so this parent is sure to be chosen.
    instance->getParticle(first).m_random = 0.0;
    instance->_stepEmitters(0.1f);
    EXPECT_EQ(children->m_localList.getSize(), 2u);
    instance->_stepEmitters(0.1f);
    EXPECT_EQ(children->m_localList.getSize(), 2u) << "one burst per parent particle";

    parents->_killParticle(first);
    const std::uint32_t second = parents->_spawnParticle();
    ASSERT_EQ(second, first) << "the freed slot is reused";
    // The slot now holds a new particle, so the value set for its predecessor no longer applies
    // and is set again.
    instance->getParticle(second).m_random = 0.0;
    instance->_stepEmitters(0.1f);
    EXPECT_EQ(children->m_localList.getSize(), 4u) << "the new parent has its own burst";
}

// World particles are stored in scene coordinates, so they start at the node's position and take
// on its velocity. Local ones are stored relative to the node: they start at 0 and do not get the
// velocity, which the node's own motion already gives them.
TEST_F(ParticleInstanceTest, SpawnsStartAtTheNodeForWorldEmittersAndAtTheOriginForLocalOnes)
{
    CParticleEmitter* world = addEmitter("World", 0.0f, 100.0f);
    world->m_space = TParticleSpace::World;
    // m_space is left as it is here; the test depends on a new emitter being local.
    CParticleEmitter* local = addEmitter("Local", 0.0f, 100.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->setPosition(SVec3DD(10.0, 0.0, 0.0));
    instance->m_velocity = SVec3DF(0.0f, 3.0f, 0.0f);
    instance->setColor(SVec4DF(0.5f, 1.0f, 1.0f, 1.0f));

    const SParticle& inWorld = instance->getParticle(instance->getEmitterInstance(world)->_spawnParticle());
    EXPECT_EQ(inWorld.m_position.x, 10.0);
    EXPECT_EQ(inWorld.m_velocity.y, 3.0f);
    EXPECT_EQ(inWorld.m_color.x, 0.5f);
    const SParticle& inLocal = instance->getParticle(instance->getEmitterInstance(local)->_spawnParticle());
    EXPECT_EQ(inLocal.m_position.x, 0.0);
    EXPECT_EQ(inLocal.m_velocity.y, 0.0f);
}

// The box is kept in the node's space, so a world particle has the node's position taken off,
// while a local one counts as it stands. The particle's size is added on both sides of its centre.
TEST_F(ParticleInstanceTest, BoundsFollowTheLiveParticlesInTheNodesSpace)
{
    CParticleEmitter* world = addEmitter("World", 0.0f, 100.0f);
    world->m_space = TParticleSpace::World;
    CParticleEmitter* local = addEmitter("Local", 0.0f, 100.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->setPosition(SVec3DD(10.0, 0.0, 0.0));

    instance->updateBounds();
    // Before the first spawn the box is a point at 0, whereas after the last kill it is empty. The
    // two cases are told apart at the start and the end of the test.
    EXPECT_EQ(instance->getLocalBox().m_box.min.x, 0.0) << "no slot at all: a point";
    EXPECT_EQ(instance->getLocalBox().m_box.max.x, 0.0);

    CParticleEmitterInstance* worldEmitter = instance->getEmitterInstance(world).get();
    CParticleEmitterInstance* localEmitter = instance->getEmitterInstance(local).get();
    const std::uint32_t a = worldEmitter->_spawnParticle();
    const std::uint32_t b = localEmitter->_spawnParticle();
    instance->getParticle(a).m_position = SVec3DD(14.0, 0.0, 0.0);
    instance->getParticle(b).m_position = SVec3DD(-3.0, 2.0, 0.0);
    instance->getParticle(b).m_size = SVec3DF(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(instance->m_boundsDirty);
    instance->updateBounds();
    EXPECT_FALSE(instance->m_boundsDirty);
    const SBox3DD& box = instance->getLocalBox().m_box;
    // The local particle at -3 with size 0.5 reaches -3.5. On y it gives 2 + 0.5 = 2.5 at the top,
    // while the lower edge comes from the world particle: 0 less its size of 1.
    EXPECT_EQ(box.min.x, -3.5);
    EXPECT_EQ(box.max.x, 5.0) << "the world particle at 14 is 4 from the node, plus its size";
    EXPECT_EQ(box.max.y, 2.5);
    EXPECT_EQ(box.min.y, -1.0);

    // Spawning grows the box at once.
    const std::uint32_t c = localEmitter->_spawnParticle();
    instance->getParticle(c).m_position = SVec3DD(0.0, 0.0, 40.0);
    // The position was changed after the spawn, so the box is told of the new place by hand. It
    // grows to 40 + 1 without a full recompute.
    localEmitter->_expandBounds(instance->getParticle(c));
    EXPECT_EQ(instance->getLocalBox().m_box.max.z, 41.0);

    // Particles gone but slots left: the empty box, not a point.
    localEmitter->_killParticle(b);
    localEmitter->_killParticle(c);
    worldEmitter->_killParticle(a);
    instance->updateBounds();
    EXPECT_TRUE(instance->getLocalBox().m_box.isEmpty());
}

// A changed particle is seen in the box after m_boundsRate seconds have gone by. With a rate of 0
// that is the first update; with 0.045 s and updates of 0.01 s it is the fifth, as four give only
// 0.04 s.
TEST_F(ParticleInstanceTest, BoundsModeOneRecomputesDirtyBoundsAtItsRate)
{
    addEmitter("Slow", 0.0f, 100.0f);
    for (const float rate : {0.0f, 0.045f})
    {
        m_system->m_boundsRate = rate;
        CRefPtr<CParticleSystemInstance> instance = makeInstance();
        instance->getParticle(instance->getEmitterInstanceAt(0)->_spawnParticle()).m_position = SVec3DD(30.0, 0, 0);
        int updates = 0;
        // Moving the particle to x = 30 with size 1 makes 31 the sign that the recompute has run.
        // The limit of 10 ends the loop if it never does.
        while (instance->getLocalBox().m_box.max.x != 31.0 && updates < 10)
        {
            instance->update(0.01f);
            ++updates;
        }
        EXPECT_EQ(updates, rate == 0.0f ? 1 : 5) << "rate " << rate;
    }
}

// The setters write the same value to both emitter instances, over what each took from its
// emitter. restart() then brings back the emitter's own start count and delay.
TEST_F(ParticleInstanceTest, BroadcastSettersReachEveryEmitterInstanceAndStateZeroRestarts)
{
    CParticleEmitter* first = addEmitter("First", 4.0f, 100.0f);
    first->m_baseDelay = 0.5f;
    first->m_startCount = 3;
    addEmitter("Second", 4.0f, 100.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->setSpawnRateScale(2.0f);
    instance->setColor(SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    instance->setDelay(0.25f);
    instance->setScale(3.0f);
    instance->setFadeDistance(50.0);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        const CParticleEmitterInstance* e = instance->getEmitterInstanceAt(i);
        EXPECT_EQ(e->m_spawnRateScale, 2.0f);
        EXPECT_EQ(e->m_color.y, 0.0f);
        EXPECT_EQ(e->m_delay, 0.25f);
        EXPECT_EQ(e->m_scale, 3.0f);
        EXPECT_EQ(e->m_fadeDistance, 50.0);
    }
    // Half a second is more than the delay of 0.25 s set above, so the burst goes out and the
    // cycle clock starts.
    instance->_stepEmitters(0.5f);
    instance->_stepEmitters(0.25f);
    CParticleEmitterInstance* e = instance->getEmitterInstanceAt(0);
    EXPECT_EQ(e->m_pendingStartCount, 0u);
    EXPECT_GT(e->m_cycleTime, 0.0f);

    instance->restart();
    EXPECT_EQ(e->m_state, CParticleEmitterInstance::Active);
    EXPECT_EQ(e->m_pendingStartCount, 3u);
    // The delay is back to the emitter's 0.5 s; the 0.25 s given by setDelay() does not outlast a
    // restart.
    EXPECT_EQ(e->m_delay, 0.5f);
    EXPECT_EQ(e->m_cycleTime, 0.0f);
    // Uses up the delay and the burst once more, so that a wrongly reset count would show as 3
    // instead of 0.
    instance->_stepEmitters(0.5f);
    instance->setEmitterState(2);
    EXPECT_EQ(e->m_pendingStartCount, 0u) << "other states reset nothing";
    // State 0 puts the counters back like a restart but leaves the emitter Finished, where
    // restart() leaves it Active.
    instance->setEmitterState(0);
    EXPECT_EQ(e->m_state, CParticleEmitterInstance::Finished);
    EXPECT_EQ(e->m_pendingStartCount, 3u);
    EXPECT_EQ(e->m_cycleCount, 0u);
}

// The number to spawn is multiplied by 1 minus the viewer's distance over the fade distance. At or
// beyond the fade distance nothing is left, and a fade distance of 0 gives nothing for a viewer 1
// away.
TEST_F(ParticleInstanceTest, FadeDistanceScalesSpawnsByTheViewersDistance)
{
    CParticleEmitter* emitter = addEmitter("Far", 0.0f, 100.0f);
    emitter->m_startCount = 100;
    emitter->m_fadeDistance = 0.0;
    CRefPtr<CParticleSystemInstance> none = makeInstance();
    none->m_viewerPosition = SVec3DD(1.0, 0.0, 0.0);
    none->update(0.1f);
    EXPECT_EQ(none->getLiveParticleCount(), 0u) << "fade distance 0: nothing spawns away from the emitter";

    emitter->m_fadeDistance = 10.0;
    CRefPtr<CParticleSystemInstance> half = makeInstance();
    // The scale also stretches the fade distance, from 10 to 20. At a distance of 15 a quarter
    // remains, and 100.5 × 0.25 = 25.125 is cut to 25.
    half->setScale(2.0f);
    half->m_viewerPosition = SVec3DD(0.0, 15.0, 0.0);
    half->update(0.1f);
    EXPECT_EQ(half->getLiveParticleCount(), 25u) << "trunc(100.5 x (1 - 15 / 20))";
}

// The start count is the largest 32-bit value. Without a bound this one step would try to make
// more than four thousand million particles; with it the step stops at MaxSpawnsPerStep.
TEST_F(ParticleInstanceTest, DamagedCountsAreBoundedPerBurst)
{
    CParticleEmitter* emitter = addEmitter("Damaged", 0.0f, 100.0f);
    emitter->m_startCount = 0xFFFFFFFFu;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->_stepEmitters(0.01f);
    EXPECT_EQ(instance->getLiveParticleCount(), CParticleEmitterInstance::MaxSpawnsPerStep);
}

// With m_detachWhenDone set, an instance whose particles are gone leaves its parent, drops its
// emitter instances and releases the system. Code that still holds the node or an emitter instance
// must expect null from then on.
TEST_F(ParticleInstanceTest, FinishedEffectLeavesItsParentAndLetsGo)
{
    m_system->m_detachWhenDone = true;
    CParticleEmitter* emitter = addEmitter("Puff", 0.0f, 0.1f);
    emitter->m_startCount = 2;
    CRefPtr<CTransformNode> holder = m_scene->getResourceManager()->createTransformNode(CNameTag("Holder"));
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    holder->addChild(instance.get());
    // Keeps the emitter instance alive past the detach, so that its link back to the node can be
    // checked afterwards.
    CRefPtr<CParticleEmitterInstance> kept = instance->getEmitterInstance(emitter);
    bool hadParticles = false;
    int frames = 0;
    while (instance->getParent() != nullptr && frames < 20)
    {
        instance->update(0.05f);
        // Shows that the effect lived before it ended. An instance that detached in its first
        // frame, with nothing spawned, would otherwise pass.
        hadParticles = hadParticles || instance->getLiveParticleCount() > 0;
        ++frames;
    }
    EXPECT_TRUE(hadParticles);
    EXPECT_EQ(instance->getParent(), nullptr);
    EXPECT_EQ(instance->getSystem(), nullptr);
    EXPECT_EQ(instance->getEmitterInstanceCount(), 0u);
    EXPECT_EQ(kept->getSystemInstance(), nullptr) << "a held emitter instance forgets the node";
    // A caller may still update what it holds after the detach, so both calls must cope with
    // having no system and no node behind them.
    EXPECT_NO_THROW(instance->update(0.05f));
    EXPECT_NO_THROW(kept->update(0.05f));

    // Without a parent it still lets go of its system.
    CRefPtr<CParticleSystemInstance> loose = makeInstance();
    for (int i = 0; i < 20 && loose->getSystem() != nullptr; ++i)
    {
        loose->update(0.05f);
    }
    EXPECT_EQ(loose->getSystem(), nullptr);
}

// An instance looks up its atmosphere during update() and needs a parent for that. The shell is a
// sphere of radius 100 around the origin, so x = 50 lies inside and x = 500 outside, where the
// link must be cleared again.
TEST_F(ParticleInstanceTest, InstancesTrackTheAtmosphereWhoseShellHoldsThem)
{
    addEmitter("Glow", 0.0f, 100.0f);
    CResourceManager* resources = m_scene->getResourceManager();
    CRefPtr<CAtmosphereObject> atmosphere = resources->createAtmosphereObject();
    m_scene->getRootNode()->addChild(atmosphere.get());
    CRefPtr<CObject> shell = resources->createObject(nullptr, CNameTag("Shell"));
    shell->setLocalSphere(SSphere3DD(SVec3DD(), 100.0));
    atmosphere->setShellObject(shell.get());

    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->getEmitterInstanceAt(0)->_spawnParticle();
    instance->setPosition(SVec3DD(50.0, 0.0, 0.0));
    instance->update(0.01f);
    EXPECT_EQ(instance->getAtmosphere(), nullptr) << "no parent: no tracking";
    m_scene->getRootNode()->addChild(instance.get());
    instance->update(0.01f);
    EXPECT_EQ(instance->getAtmosphere(), atmosphere.get());
    instance->setPosition(SVec3DD(500.0, 0.0, 0.0));
    instance->update(0.01f);
    EXPECT_EQ(instance->getAtmosphere(), nullptr);

    // The switch is changed on the system after the instance was made and must still count: the
    // node returns to the middle of the shell, yet gets no atmosphere.
    m_system->m_tracksAtmosphere = false;
    instance->setPosition(SVec3DD(0.0, 0.0, 0.0));
    instance->update(0.01f);
    EXPECT_EQ(instance->getAtmosphere(), nullptr);
    // Undoes the links in the scene while all the objects are still alive.
    m_scene->getRootNode()->removeChild(instance.get());
    atmosphere->setShellObject(nullptr);
    m_scene->getRootNode()->removeChild(atmosphere.get());
}

// Instances share their emitter's behaviours until getBehavior() is called with a matching name.
// From then on that emitter instance uses its own copy, so changes to it do not reach other
// instances.
TEST_F(ParticleInstanceTest, GetBehaviorGivesThisInstanceItsOwnCopies)
{
    CParticleEmitter* emitter = addEmitter("Own", 0.0f, 100.0f);
    Testing::CRecordingBehavior* shared = addRecorder(emitter, 1);
    CRefPtr<CParticleSystemInstance> mine = makeInstance();
    CRefPtr<CParticleSystemInstance> other = makeInstance();
    // An empty name gives null here, whereas findEmitterInstance() throws for one.
    EXPECT_EQ(mine->getEmitterInstanceAt(0)->getBehavior(CNameTag()).get(), nullptr);
    CRefPtr<CParticleBehavior> copy = mine->getEmitterInstanceAt(0)->getBehavior(CNameTag("Recorder"));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_NE(copy.get(), shared);
    // A drift of 1 per second over a step of 0.5 s moves this instance's particle by 0.5. The
    // other instance still uses the shared recorder, whose drift was not touched, and stays at 0.
    static_cast<Testing::CRecordingBehavior*>(copy.get())->m_drift = SVec3DF(1.0f, 0.0f, 0.0f);
    const std::uint32_t a = mine->getEmitterInstanceAt(0)->_spawnParticle();
    const std::uint32_t b = other->getEmitterInstanceAt(0)->_spawnParticle();
    mine->_stepEmitters(0.5f);
    other->_stepEmitters(0.5f);
    EXPECT_EQ(mine->getParticle(a).m_position.x, 0.5);
    EXPECT_EQ(other->getParticle(b).m_position.x, 0.0);
    EXPECT_EQ(mine->getEmitterInstanceAt(0)->getBehavior(CNameTag("Missing")).get(), nullptr);
}

// Particle lights.

namespace
{
    // Adds emitters whose particles can carry point lights. m_lights runs in step with
    // m_localList: entry i belongs to the particle at position i and is null when that one has no
    // light.
    class ParticleLightTest : public ParticleInstanceTest
    {
    protected:
        CParticleEmitter* addLitEmitter(float probability)
        {
            CParticleEmitter* emitter = addEmitter("Lit", 0.0f, 100.0f);
            emitter->m_lightMode = TParticleLightMode::Point;
            emitter->m_lightSpawnProba = probability;
            return emitter;
        }

        static SVec3DF colorOf(const CLight& light)
        {
            const float* samples = light.getColor().getSamples();
            return SVec3DF(samples[0], samples[1], samples[2]);
        }

        // Passes the colour through a real light and reads it back, so the expected value has gone
        // through the same spectrum conversion as the light under test.
        SVec3DF spectrumColor(const SVec3DF& rgb)
        {
            CRefPtr<CPointLight> reference = m_scene->getResourceManager()->createPointLight();
            reference->setSpectrum(CRGBSpectrum(rgb.x, rgb.y, rgb.z));
            return colorOf(*reference);
        }
    };
} // namespace

TEST_F(ParticleLightTest, SpawnProbabilityDecidesWhichParticlesCarryLights)
{
    struct SCase
    {
        float probability;
        bool lit;
    };
    for (const SCase& c : {SCase{1.0f, true}, SCase{0.0f, false}})
    {
        // Removes the emitter of the case before, so that index 0 of the new instance is the one
        // added next.
        m_system->m_emitters.clear();
        addLitEmitter(c.probability);
        CRefPtr<CParticleSystemInstance> instance = makeInstance();
        CParticleEmitterInstance* lit = instance->getEmitterInstanceAt(0);
        for (int i = 0; i < 5; ++i)
        {
            lit->_spawnParticle();
        }
        // There is an entry per particle even when the probability is 0; the entries are then
        // null. Dropping them would break the match with the live list.
        ASSERT_EQ(lit->m_lights.getSize(), 5u);
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(lit->m_lights[i].get() != nullptr, c.lit) << c.probability;
            if (lit->m_lights[i])
            {
                EXPECT_EQ(lit->m_lights[i]->getParent(), instance.get());
                EXPECT_EQ(m_entities.getEntity(lit->m_lights[i]->getManagedID()), lit->m_lights[i].get());
            }
        }
    }
}

// The particle's colour is divided by its largest channel and blended with the curve by the mixer,
// where 1 takes the particle alone and 0 the curve alone. Here (2, 1, 0) becomes (1, 0.5, 0).
TEST_F(ParticleLightTest, LightColourMixesTheCurveWithTheNormalisedParticleColour)
{
    CParticleEmitter* emitter = addLitEmitter(1.0f);
    emitter->m_lightColor = CVec3DFLUT();
    emitter->m_lightColor.setDefault(SVec3DF(0.2f, 0.4f, 0.6f));
    emitter->m_lightColorMixer = 1.0f;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    instance->setColor(SVec4DF(2.0f, 1.0f, 0.0f, 1.0f));
    CParticleEmitterInstance* lit = instance->getEmitterInstanceAt(0);
    const std::uint32_t index = lit->_spawnParticle();
    const SVec3DF mixed = lit->_lightColor(instance->getParticle(index), 0.0f);
    EXPECT_EQ(mixed.x, 1.0f);
    EXPECT_EQ(mixed.y, 0.5f);
    EXPECT_EQ(mixed.z, 0.0f);
    const SVec3DF expected = spectrumColor(SVec3DF(1.0f, 0.5f, 0.0f));
    const SVec3DF actual = colorOf(*lit->m_lights[0]);
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);

    // Changed on the emitter instance, not the emitter, as the running instance has its own mixer
    // value.
    lit->m_lightColorMixer = 0.0f;
    const SVec3DF curve = lit->_lightColor(instance->getParticle(index), 0.3f);
    EXPECT_FLOAT_EQ(curve.y, 0.4f);
    // Black is not normalised: only the curve's share is left.
    lit->m_lightColorMixer = 0.5f;
    instance->getParticle(index).m_color = SVec4DF(0.0f, 0.0f, 0.0f, 1.0f);
    // Half of the curve's 0.6 is left. Black has a largest channel of 0, so dividing by it is not
    // possible and the colour is used as it is.
    EXPECT_FLOAT_EQ(lit->_lightColor(instance->getParticle(index), 0.0f).z, 0.3f);
}

TEST_F(ParticleLightTest, IntensityFollowsAlphaAndNeverGoesNegative)
{
    CParticleEmitter* emitter = addLitEmitter(1.0f);
    emitter->m_lightIntensity = constantCurve(2.0f);
    emitter->m_lightRange = 3.0f;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* lit = instance->getEmitterInstanceAt(0);
    const std::uint32_t index = lit->_spawnParticle();
    CPointLight* light = lit->m_lights[0].get();
    EXPECT_EQ(light->getIntensity(), 2.0);
    // This is the distance at which 2 / (1 + (d / 3)²) falls to the cutoff intensity. It grows
    // with the intensity and is 0 when the intensity equals the cutoff.
    const double expectedRange = 3.0 * std::sqrt(2.0 / light->getCutoffIntensity() - 1.0);
    EXPECT_DOUBLE_EQ(light->getRange(), expectedRange);

    // Changes to the record reach the light at the next step: the curve's 2 times an alpha of 0.25
    // gives 0.5.
    instance->getParticle(index).m_position = SVec3DD(4.0, 5.0, 6.0);
    instance->getParticle(index).m_color.w = 0.25f;
    instance->_stepEmitters(0.1f);
    EXPECT_EQ(light->getIntensity(), 0.5);
    EXPECT_EQ(light->getPosition().y, 5.0) << "the light follows its particle";

    // 2 × -0.5 would be -1, and the range formula would then take the root of a negative number.
    // The intensity is held at the cutoff, where the root is of 0 and the range comes out as 0.
    instance->getParticle(index).m_color.w = -0.5f;
    EXPECT_NO_THROW(instance->_stepEmitters(0.1f));
    EXPECT_EQ(light->getIntensity(), light->getCutoffIntensity());
    EXPECT_EQ(light->getRange(), 0.0);
}

// Lights follow the same swap as the live list. If a kill moved the particle index but not its
// light, a light would go on with the wrong particle.
TEST_F(ParticleLightTest, KillingMovesTheLastLightIntoThePlaceAndRemovesTheDeadOne)
{
    addLitEmitter(1.0f);
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* lit = instance->getEmitterInstanceAt(0);
    for (int i = 0; i < 3; ++i)
    {
        lit->_spawnParticle();
    }
    // Own references keep the lights alive after they leave m_lights, so their parents can still
    // be checked.
    CRefPtr<CPointLight> first = lit->m_lights[0];
    CRefPtr<CPointLight> middle = lit->m_lights[1];
    CRefPtr<CPointLight> last = lit->m_lights[2];
    lit->_killParticle(lit->m_localList[1]);
    ASSERT_EQ(lit->m_lights.getSize(), 2u);
    EXPECT_EQ(lit->m_lights[0].get(), first.get());
    EXPECT_EQ(lit->m_lights[1].get(), last.get());
    EXPECT_EQ(middle->getParent(), nullptr);
    EXPECT_EQ(last->getParent(), instance.get());
    lit->_killParticle(lit->m_localList[0]);
    // Position 0 again, but a different particle: the first of these kills moved the remaining one
    // there.
    lit->_killParticle(lit->m_localList[0]);
    EXPECT_TRUE(lit->m_lights.isEmpty());
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(last->getParent(), nullptr);
}

// A step off the main thread may create lights but not change the scene tree, so the attachments
// wait in the scene's queue. Until the next scene update a light can be in m_lights and have no
// parent.
TEST_F(ParticleLightTest, LightsMadeOnAWorkerAreAttachedAtTheNextSceneUpdate)
{
    addLitEmitter(1.0f)->m_startCount = 2;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    // Set up before the worker starts, so that the worker's step counts as running off the main
    // thread.
    Testing::SMainThreadScope mainThread;
    std::thread worker([&] { instance->_stepEmitters(0.1f); });
    // The join has to come before the reads below, which take no lock.
    worker.join();
    CParticleEmitterInstance* lit = instance->getEmitterInstanceAt(0);
    ASSERT_EQ(lit->m_lights.getSize(), 2u);
    EXPECT_EQ(lit->m_lights[0]->getParent(), nullptr);
    EXPECT_EQ(m_scene->getQueuedTreeChangeCount(), 2u);
    m_scene->update(0.0f);
    EXPECT_EQ(lit->m_lights[0]->getParent(), instance.get());
    EXPECT_EQ(lit->m_lights[1]->getParent(), instance.get());
}

// Depth sorting.

TEST_F(ParticleInstanceTest, SortedListIsFarToNearAndRefreshedByPeriodAndSpawns)
{
    CParticleEmitter* emitter = addEmitter("Cloud", 0.0f, 100.0f);
    emitter->m_sorting = true;
    emitter->m_sortPeriod = 0.5f;
    CRefPtr<CParticleSystemInstance> instance = makeInstance();
    CParticleEmitterInstance* cloud = instance->getEmitterInstanceAt(0);
    for (int i = 0; i < 300; ++i)
    {
        const std::uint32_t index = cloud->_spawnParticle();
        instance->getParticle(index).m_position =
            SVec3DD(MRandRange(-50.0f, 50.0f), MRandRange(-50.0f, 50.0f), MRandRange(-50.0f, 50.0f));
    }
    cloud->m_viewer = SVec3DF(5.0f, -2.0f, 1.0f);
    // Squared distance puts particles in the same order as distance and needs no root. It is
    // worked out in floats after the position is narrowed.
    auto keyOf = [&](std::uint32_t index)
    {
        const SVec3DF offset = SVec3DF(instance->getParticle(index).m_position) - cloud->m_viewer;
        return offset.dot(offset);
    };
    // Compares keys, not indices, since particles at equal distance may stand in either order.
    // Equal keys alone would let one index appear twice in place of another, so the sorted indices
    // are compared as well.
    auto expectFarToNear = [&]
    {
        std::vector<std::uint32_t> expected(cloud->m_localList.getData(),
                                            cloud->m_localList.getData() + cloud->m_localList.getSize());
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) > keyOf(b); });
        ASSERT_EQ(cloud->m_sortedList.getSize(), expected.size());
        for (std::size_t j = 0; j < expected.size(); ++j)
        {
            ASSERT_EQ(keyOf(cloud->m_sortedList[j]), keyOf(expected[j])) << j;
        }
        std::vector<std::uint32_t> sorted(cloud->m_sortedList.getData(),
                                          cloud->m_sortedList.getData() + cloud->m_sortedList.getSize());
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << "every live particle once";
    };

    cloud->m_sortRequested = false;
    cloud->sortParticles();
    expectFarToNear(); // the first call sorts whatever was asked

    // A still cloud: re-sorted only when half a second has passed.
    cloud->m_viewer = SVec3DF(-40.0f, 30.0f, 0.0f);
    instance->_stepEmitters(0.25f);
    cloud->sortParticles();
    EXPECT_EQ(cloud->m_sortTimer, 0.25f) << "not yet due";
    instance->_stepEmitters(0.25f);
    cloud->sortParticles();
    // The second 0.25 s brings the timer to the period of 0.5 s; the sort runs and sets it back to
    // 0.
    EXPECT_EQ(cloud->m_sortTimer, 0.0f);
    expectFarToNear();

    // A spawn or a death asks for a sort at the next call.
    cloud->m_viewer = SVec3DF(0.0f, 0.0f, 60.0f);
    cloud->_killParticle(cloud->m_localList[7]);
    cloud->sortParticles();
    expectFarToNear();
    cloud->m_viewer = SVec3DF(10.0f, 0.0f, 0.0f);
    cloud->_spawnParticle();
    cloud->sortParticles();
    expectFarToNear();

    emitter->m_sorting = false;
    cloud->m_sortedList.clear();
    // The spawn would ask for a sort, so the empty list shows that m_sorting is looked at first.
    cloud->_spawnParticle();
    cloud->sortParticles();
    EXPECT_TRUE(cloud->m_sortedList.isEmpty()) << "an emitter that does not sort keeps no order";
}

// Many instances of one system under one parent, updated by the entity manager on the thread pool, with
// parallel hooks, point lights made on workers, a shared behaviour changed between frames and detach when
// done. Meant for the ThreadSanitizer build.
TEST(ParticleConcurrency, ManyInstancesUpdateOnThePoolUntilTheyDetach)
{
    // Declared before the scene and the entity manager, so it is still in force while both are
    // torn down.
    Testing::SMainThreadScope mainThread;
    CEntityManager entities{4};
    {
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("ParticleConcurrency"), nullptr, &entities));
        auto system = CRefPtr<CParticleSystem>::adopt(
            new CParticleSystem(scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
        system->m_detachWhenDone = true;
        // 3000 particles per instance is above the limit of 2000 for serial hooks, so hooks run in
        // chunks inside instances that are themselves updated on the pool.
        CRefPtr<CParticleEmitter> emitter = burstEmitter(*system, "Burst", 3000, 1.0f);
        emitter->m_lightMode = TParticleLightMode::Point;
        // About 30 lights per instance: enough to exercise the queue of attachments and removals
        // without a light for each of the 192000 particles.
        emitter->m_lightSpawnProba = 0.01f;
        auto drift = CRefPtr<Testing::CRecordingBehavior>::adopt(
            new Testing::CRecordingBehavior(CNameTag("Drift"), nullptr, 0));
        emitter->addBehavior(drift.get());

        CRefPtr<CTransformNode> holder = scene->getResourceManager()->createTransformNode(CNameTag("Holder"));
        scene->getRootNode()->addChild(holder.get());
        std::vector<CRefPtr<CParticleSystemInstance>> instances;
        for (int i = 0; i < 64; ++i)
        {
            instances.push_back(system->createInstance(CNameTag()));
            holder->addChild(instances.back().get());
        }

        bool sawParallelCrowd = false;
        std::size_t lights = 0;
        // 200 frames make about 3.3 s against a lifetime of 1 s, which leaves ample time for the
        // burst to die and the instances to detach.
        for (int frame = 0; frame < 200; ++frame)
        {
            // The behaviour is shared by all 64 instances, so it is written here, between two
            // entity updates, and not while workers read it.
            drift->m_drift = SVec3DF(0.01f * static_cast<float>(frame), 0.0f, 0.0f);
            // The scene goes first and carries out the tree changes that workers queued in the
            // frame before; the entity update then steps the instances.
            scene->update(1.0f / 60.0f);
            entities.update(1.0f / 60.0f);
            // After the detach there is no emitter instance left to index.
            if (instances[0]->getEmitterInstanceCount() > 0)
            {
                CParticleEmitterInstance* e = instances[0]->getEmitterInstanceAt(0);
                sawParallelCrowd = sawParallelCrowd || e->m_localList.getSize() > CParticleEmitterInstance::SerialHookLimit;
                for (std::uint64_t l = 0; l < e->m_lights.getSize(); ++l)
                {
                    lights += e->m_lights[l] ? 1 : 0;
                }
            }
        }
        // The last entity update may have queued more removals, so one more scene update is needed
        // before the queue can be expected to be empty.
        scene->update(1.0f / 60.0f);
        EXPECT_TRUE(sawParallelCrowd);
        EXPECT_GT(lights, 0u);
        for (const CRefPtr<CParticleSystemInstance>& instance : instances)
        {
            EXPECT_EQ(instance->getParent(), nullptr);
            EXPECT_EQ(instance->getSystem(), nullptr);
            EXPECT_EQ(instance->getLiveParticleCount(), 0u);
            // Child slots can outlast the lights that filled them, so each slot is checked for
            // null instead of expecting a count of 0.
            for (std::uint32_t i = 0; i < instance->getChildSlotCount(); ++i)
            {
                EXPECT_EQ(instance->getChild(i), nullptr) << "every light left with its particle";
            }
        }
        EXPECT_EQ(scene->getQueuedTreeChangeCount(), 0u);
        instances.clear();
        scene->getRootNode()->removeChild(holder.get());
    }
}

// 64 instances at different places share one orthonormalize behaviour and one animated atlas, with parallel
// hooks: each emitter instance keeps its own camera position, so every axis ends up across its own
// instance's line of sight, however the workers interleave. Meant for the ThreadSanitizer build.
TEST(ParticleConcurrency, SharedOrientationAndAtlasBehaviorsKeepInstancesApart)
{
    Testing::SMainThreadScope mainThread;
    CEntityManager entities{4};
    {
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("OrientationConcurrency"), nullptr, &entities));
        // Made through the resource manager, the camera is an entity whose transform the scene update
        // settles before the instances read it on workers.
        CRefPtr<CPerspectiveCamera> camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag("Viewer"));
        scene->getRootNode()->addChild(camera.get());
        camera->setPosition(SVec3DD(0.0, 50.0, 100.0));
        scene->setCamera(camera.get());
        auto system = CRefPtr<CParticleSystem>::adopt(
            new CParticleSystem(scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
        // A lifetime of 10 s against 12 frames, or 0.2 s, keeps the crowd of 2500 above the serial
        // limit throughout the test.
        CRefPtr<CParticleEmitter> emitter = burstEmitter(*system, "Sparks", 2500, 10.0f);
        CParticleBehaviorFactory& factory = *system->m_factory;
        // The align behaviour is added first to give the axis along x, and the orthonormalize one
        // then turns that axis across the line of sight.
        emitter->addBehavior(factory.createCstAlign(CNameTag("Axis"), SVec3DF(1.0f, 0.0f, 0.0f)).get());
        emitter->addBehavior(factory.createOrthonormalize(CNameTag("FaceViewer")).get());
        emitter->addBehavior(factory.createAnimatedUVPack(CNameTag("Flicker"), 4, 4, 16, SVec2DF(0.5f, 2.0f)).get());

        CRefPtr<CTransformNode> holder = scene->getResourceManager()->createTransformNode(CNameTag("Holder"));
        scene->getRootNode()->addChild(holder.get());
        std::vector<CRefPtr<CParticleSystemInstance>> instances;
        for (int i = 0; i < 64; ++i)
        {
            instances.push_back(system->createInstance(CNameTag()));
            // Places the nodes from x = -96 to x = 93, 3 apart. Each sees the camera from another
            // direction, so a camera position taken from another instance would be noticed.
            instances.back()->setPosition(SVec3DD(3.0 * i - 96.0, 0.0, 0.0));
            holder->addChild(instances.back().get());
        }

        std::size_t crossed = 0;
        for (int frame = 0; frame < 12; ++frame)
        {
            scene->update(1.0f / 60.0f);
            entities.update(1.0f / 60.0f);
            // Steps of 9 pick 0, 9 and so on to 63, which makes 8 of the 64 instances; checking
            // each particle of all of them would take far longer.
            for (int i = 0; i < 64; i += 9)
            {
                CParticleSystemInstance& instance = *instances[i];
                CParticleEmitterInstance& cloud = *instance.getEmitterInstanceAt(0);
                ASSERT_GT(cloud.m_localList.getSize(), CParticleEmitterInstance::SerialHookLimit);
                // The scene camera seen from this instance: 0 - (3i - 96) on x, with y and z
                // unchanged because the nodes are only moved, not turned. Particle positions are
                // in the same space, so they can be subtracted directly.
                const SVec3DD camera(96.0 - 3.0 * i, 50.0, 100.0);
                EXPECT_LT((cloud.m_hookCameraPosition - camera).length(), 1e-9) << i;
                for (std::uint64_t p = 0; p < cloud.m_localList.getSize(); ++p)
                {
                    const SParticle& particle = instance.getParticle(cloud.m_localList[p]);
                    const SVec3DF sight = SVec3DF(particle.m_position - camera).normalized();
                    EXPECT_NEAR(particle.m_alignDir.length(), 1.0f, 1e-5f);
                    // A dot product of 0 with the line of sight means the axis lies across it. The
                    // length check above keeps an axis shrunk to nothing from passing.
                    EXPECT_NEAR(particle.m_alignDir.dot(sight), 0.0f, 1e-5f);
                    // The atlas has 4 columns, so a tile is a quarter of the texture wide,
                    // whichever one is showing.
                    EXPECT_EQ(particle.m_texRect.z, 0.25f);
                    ++crossed;
                }
            }
        }
        // 12 frames × 8 instances × more than 2000 particles, so the checks in the inner loop did
        // run.
        EXPECT_GT(crossed, 12u * 8u * 2000u);
        instances.clear();
        scene->getRootNode()->removeChild(holder.get());
        // The scene lets go of the camera before its node leaves the tree.
        scene->setCamera(nullptr);
        scene->getRootNode()->removeChild(camera.get());
    }
}
