/*
 * Drives the sound manager, its sounds, its listeners and the scene component with no audio
 * library behind them. The fixture gives each test its own manager and scene, and its tests call
 * update and updateListeners themselves, so each time step is known and results can be compared
 * with fixed numbers. Setters change current values, updateListeners publishes them, and update
 * moves the clocks and lets finished auto-release sounds go. Outside the fixture, one test starts
 * the real thread, one destroys a manager that still holds sounds, and one counts module installs.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntity.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/ISound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

using namespace Orvane::Engine;

namespace SoundTest
{
    // Lets a test compare the text of a thrown CException in one line. A call that throws nothing
    // yields a text that matches no expected message, so the failure output shows what happened.
    // Exceptions of other types pass through to the test framework.
    std::string messageOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CException& exception)
        {
            return exception.getMessage().getBuffer();
        }
        return "(no exception)";
    }

    // Members are destroyed in reverse order, so the scene goes before the entity manager whose
    // address it was given, and the manager goes last. References held in a test's body are
    // dropped before all of them, while the manager still exists.
    struct SoundManagerTest : ::testing::Test
    {
        CRefPtr<CTestSound> manager = CRefPtr<CTestSound>::adopt(new CTestSound());
        CEntityManager entities{1};
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
    };

    // A managed type the sound manager does not know.
    class CStranger : public CManaged
    {
    };


// Each row calls one operation on a sound whose fade time is 0.3 s. Turning a fade round mirrors
// its time: Starting at 0.3 s then stop gives Stopping at 1 - 0.3 = 0.7 s. Changing between the
// two fade-outs, Pausing and Stopping, keeps 0.3 s, and starting a fade from a steady state begins
// at 0. A call that leads to no fade, or to the fade already running, leaves the time alone.
TEST_F(SoundManagerTest, PlayStopAndPauseFollowTheStateTable)
{
    using S = TSoundState;
    enum class Op
    {
        Play,
        Resume,
        Stop,
        Pause
    };
    // From a state 0.3 s into a 1 s fade: the expected state and fade time after the call.
    const struct
    {
        S from;
        Op op;
        S to;
        float fadeTime;
    } cases[] = {
        {S::Initial, Op::Play, S::Starting, 0.0f},   {S::Paused, Op::Play, S::Starting, 0.0f},
        {S::Stopped, Op::Play, S::Starting, 0.0f},   {S::Pausing, Op::Play, S::Starting, 0.7f},
        {S::Stopping, Op::Play, S::Starting, 0.7f},  {S::Starting, Op::Play, S::Starting, 0.3f},
        {S::Playing, Op::Play, S::Playing, 0.3f},    {S::Starting, Op::Resume, S::Starting, 0.3f},
        {S::Playing, Op::Resume, S::Playing, 0.3f},  {S::Stopping, Op::Resume, S::Starting, 0.7f},
        {S::Paused, Op::Resume, S::Starting, 0.0f},  {S::Initial, Op::Stop, S::Stopped, 0.3f},
        {S::Paused, Op::Stop, S::Stopped, 0.3f},     {S::Playing, Op::Stop, S::Stopping, 0.0f},
        {S::Starting, Op::Stop, S::Stopping, 0.7f},  {S::Pausing, Op::Stop, S::Stopping, 0.3f},
        {S::Stopping, Op::Stop, S::Stopping, 0.3f},  {S::Stopped, Op::Stop, S::Stopped, 0.3f},
        {S::Initial, Op::Pause, S::Paused, 0.3f},    {S::Stopped, Op::Pause, S::Paused, 0.3f},
        {S::Starting, Op::Pause, S::Pausing, 0.7f},  {S::Playing, Op::Pause, S::Pausing, 0.0f},
        {S::Stopping, Op::Pause, S::Pausing, 0.3f},  {S::Paused, Op::Pause, S::Paused, 0.3f},
    };
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    sound->setFadeTime(1.0f);
    for (const auto& entry : cases)
    {
        sound->setState(entry.from);
        sound->setPlayTime(0.0f);
        // Fade time moves only with the fading states; set it through an update from a fading state.
        sound->setState(S::Stopping);
        // Stopping adds the step to the fade time, so a negative step can bring it to 0.3 whatever
        // the previous row left: from 0.7 the step is -0.4. The step moves the play time as well,
        // which is why that is set to 2.0 only afterwards.
        sound->update(-sound->getFadeTime() + 0.3f);
        sound->setState(entry.from);
        sound->setPlayTime(2.0f);
        switch (entry.op)
        {
        case Op::Play:
            sound->play();
            break;
        case Op::Resume:
            sound->resume();
            break;
        case Op::Stop:
            sound->stop();
            break;
        case Op::Pause:
            sound->pause();
            break;
        }
        const std::string what = std::to_string(static_cast<int>(entry.from)) + " op " +
                                 std::to_string(static_cast<int>(entry.op));
        EXPECT_EQ(sound->getState(), entry.to) << what;
        EXPECT_NEAR(sound->getFadeTime(), entry.fadeTime, 1e-6) << what;
        // Stopping a sound that is not sounding resets its play time.
        const bool reset = entry.op == Op::Stop && (entry.from == S::Initial || entry.from == S::Paused);
        // A sound that is already Stopped is not among the resets: another stop leaves its 2.0 s
        // as they are.
        EXPECT_EQ(sound->getPlayTime(), reset ? 0.0f : 2.0f) << what;
    }

    // Play publishes at once.
    sound->setState(S::Stopped);
    sound->setPosition(SVec3DD(1.0, 2.0, 3.0));
    sound->setVolume(0.25f);
    EXPECT_EQ(sound->getPublishedPosition().z, 0.0);
    sound->play();
    EXPECT_EQ(sound->getPublishedPosition().z, 3.0);
    EXPECT_EQ(sound->getPublishedVolume(), 0.25f);
}

// One update of 0.5 s is made in each state. Play time moves in the four sounding states, fade
// time just in the three fading ones, so Playing advances the first and not the second. The clocks
// carry over from row to row, so differences are compared; steps of 0.5 are exact in a float,
// which allows plain equality.
TEST_F(SoundManagerTest, TimersAdvanceOnlyWhileSounding)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    CRefPtr<C2DSound> flat = manager->add2DSound("event:/b", false);
    const struct
    {
        TSoundState state;
        float played;
        float faded;
    } cases[] = {
        {TSoundState::Initial, 0.0f, 0.0f},  {TSoundState::Starting, 0.5f, 0.5f}, {TSoundState::Playing, 0.5f, 0.0f},
        {TSoundState::Pausing, 0.5f, 0.5f},  {TSoundState::Paused, 0.0f, 0.0f},   {TSoundState::Stopping, 0.5f, 0.5f},
        {TSoundState::Stopped, 0.0f, 0.0f},
    };
    for (const auto& entry : cases)
    {
        sound->setState(entry.state);
        flat->setState(entry.state);
        const float played = sound->getPlayTime();
        const float faded = sound->getFadeTime();
        const float flatPlayed = flat->getPlayTime();
        sound->update(0.5f);
        flat->update(0.5f);
        EXPECT_EQ(sound->getPlayTime() - played, entry.played) << static_cast<int>(entry.state);
        EXPECT_EQ(sound->getFadeTime() - faded, entry.faded) << static_cast<int>(entry.state);
        EXPECT_EQ(flat->getPlayTime() - flatPlayed, entry.played) << static_cast<int>(entry.state);
    }
}

// The 2D sound passes through the same states, but no fade time is looked at. Nothing here calls
// update, so Pausing, Stopping and Starting persist until setState or another call replaces them;
// the test uses setState to reach the settled states Playing, Paused and Stopped.
TEST_F(SoundManagerTest, TwoDimensionalSoundsChangeStateWithoutFades)
{
    using S = TSoundState;
    CRefPtr<C2DSound> sound = manager->add2DSound("event:/ui", false);
    sound->stop();
    EXPECT_EQ(sound->getState(), S::Stopped);
    sound->play();
    EXPECT_EQ(sound->getState(), S::Starting);
    sound->setState(S::Playing);
    sound->play();
    EXPECT_EQ(sound->getState(), S::Playing);
    sound->setPlaying(false);
    EXPECT_EQ(sound->getState(), S::Pausing);
    sound->setState(S::Paused);
    sound->pause();
    EXPECT_EQ(sound->getState(), S::Paused);
    sound->setPlaying(true);
    EXPECT_EQ(sound->getState(), S::Starting);
    sound->resume();
    EXPECT_EQ(sound->getState(), S::Starting);
    sound->stop();
    EXPECT_EQ(sound->getState(), S::Stopping);
    sound->setState(S::Playing);
    // Volume 0 acts as a pause on a playing sound, and the 0.5 below acts as a play on a stopped
    // one while also being stored as the volume.
    sound->setVolumeAutoPause(0.0f);
    EXPECT_EQ(sound->getState(), S::Pausing);
    sound->setState(S::Stopped);
    sound->setVolumeAutoPause(0.5f);
    EXPECT_EQ(sound->getState(), S::Starting);
    EXPECT_EQ(sound->getVolume(), 0.5f);
}

TEST_F(SoundManagerTest, VolumeAutoPausePausesAndResumes)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    sound->setState(TSoundState::Playing);
    sound->setVolumeAutoPause(0.0f);
    EXPECT_EQ(sound->getState(), TSoundState::Pausing);
    // An audible volume restarts the sound from either silent state, so a sound that was stopped,
    // not just paused, starts again too.
    for (TSoundState from : {TSoundState::Paused, TSoundState::Stopped})
    {
        sound->setState(from);
        sound->setVolumeAutoPause(0.5f);
        EXPECT_EQ(sound->getState(), TSoundState::Starting);
    }
    // A quiet but audible playing sound keeps playing.
    sound->setState(TSoundState::Playing);
    sound->setVolumeAutoPause(0.01f);
    EXPECT_EQ(sound->getState(), TSoundState::Playing);
}

// The refused values sit at the edges of the checks. As a float, 1.0000001 is the next value above
// 1, and 1.1920929e-7 equals Epsilon, which a pitch must exceed and not merely reach. NaN is tried
// because a check written as two plain out-of-range tests would let it through.
TEST_F(SoundManagerTest, SettersRefuseBadValuesAndKeepTheOldOnes)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    CRefPtr<C2DSound> flat = manager->add2DSound("event:/b", false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        std::function<void()> call;
        const char* message;
    } refused[] = {
        {[&] { sound->setVolume(1.0000001f); }, "Invalid volume range, should be [0-1]"},
        {[&] { sound->setVolume(-0.1f); }, "Invalid volume range, should be [0-1]"},
        {[&] { sound->setVolume(nan); }, "Invalid volume range, should be [0-1]"},
        {[&] { flat->setVolume(nan); }, "Invalid volume range, should be [0-1]"},
        {[&] { sound->setPitch(1.1920929e-7f); }, "Pitch must be strictly positive"},
        {[&] { flat->setPitch(0.0f); }, "Pitch must be strictly positive"},
        {[&] { sound->setDistanceRange(SVec2DF(6.0f, 5.0f)); }, "Invalid range"},
        {[&] { sound->setDistanceRange(SVec2DF(-1.0f, 5.0f)); }, "Min range cannot be negative"},
        {[&] { sound->setNormalizedRange(SVec2DF(0.5f, 1.5f)); }, "Max range cannot exceed 1.0"},
        {[&] { sound->setNormalizedRange(SVec2DF(0.6f, 0.5f)); }, "Invalid range"},
        {[&] { sound->setNormalizedRange(SVec2DF(-0.5f, 0.5f)); }, "Min range cannot be negative"},
        // The first failing check is the one reported.
        {[&] { sound->setNormalizedRange(SVec2DF(2.0f, 1.5f)); }, "Invalid range"},
    };
    for (const auto& entry : refused)
    {
        EXPECT_EQ(messageOf(entry.call), entry.message);
    }
    // The values a new sound starts with, so none of the refused calls stored anything before it
    // threw.
    EXPECT_EQ(sound->getVolume(), 1.0f);
    EXPECT_EQ(sound->getPitch(), 1.0f);
    EXPECT_EQ(sound->getDistanceRange().y, 100.0f);
    EXPECT_EQ(sound->getNormalizedRange().y, 1.0f);

    // The limits themselves are accepted: volumes 1 and 0, and ranges whose two ends are equal,
    // even at 0.
    sound->setVolume(1.0f);
    sound->setVolume(0.0f);
    sound->setPitch(0.001f);
    sound->setDistanceRange(SVec2DF(5.0f, 5.0f));
    sound->setNormalizedRange(SVec2DF(0.0f, 0.0f));
    EXPECT_EQ(sound->getPitch(), 0.001f);
    EXPECT_EQ(sound->getDistanceRange().x, 5.0f);
}

// The three listeners get the indices 0, 1 and 2. Dropping the only reference to the first
// destroys it and leaves a null in its slot, which code walking the pool must expect. The next
// listener takes index 0 instead of growing the pool.
TEST_F(SoundManagerTest, RegistrationReusesFreedIndices)
{
    CRefPtr<CSoundListener> listeners[3] = {manager->addListener(), manager->addListener(), manager->addListener()};
    EXPECT_EQ(listeners[2]->getManagedID(), 2u);
    listeners[0] = nullptr;
    EXPECT_EQ(manager->getListeners()[0], nullptr);
    CRefPtr<CSoundListener> again = manager->addListener();
    EXPECT_EQ(again->getManagedID(), 0u);
    // Releasing the last slot shrinks the pool.
    listeners[2] = nullptr;
    EXPECT_EQ(manager->getListeners().getSize(), 2u);

    // Held by a plain pointer, since both the registration and the removal throw and the manager
    // takes no charge of it; the test deletes it itself.
    CStranger* stranger = new CStranger();
    EXPECT_EQ(messageOf([&] { stranger->setManager(manager.get()); }),
              "The managed type cannot be recognized by the sound manager");
    EXPECT_EQ(messageOf([&] { manager->remove(stranger); }),
              "The managed type cannot be recognized by the sound manager");
    delete stranger;
    EXPECT_EQ(messageOf([&] { manager->removeAutoRelease3D(7); }), "Cannot free an element outside array range\n");
}

// The 3D sounds get the indices 0 (released), 1 (kept) and 2 (held), and the 2D sound index 0 in
// its own pool. Three of the four are marked for automatic release. The first update finds them
// playing and leaves them; the second finds every sound stopped and lets the marked ones go, while
// the unmarked one stays registered.
TEST_F(SoundManagerTest, AutoReleasedSoundsGoAtTheFirstUpdateAfterTheyStopped)
{
    CRefPtr<C3DSound> released = manager->add3DSound("event:/shot", true);
    CRefPtr<C3DSound> kept = manager->add3DSound("event:/engine", false);
    CRefPtr<C2DSound> flat = manager->add2DSound("event:/ui", true);
    CRefPtr<C3DSound> held = manager->add3DSound("event:/held", true);
    EXPECT_EQ(manager->getAutoReleaseCount(), 3u);
    released->play();
    flat->play();
    held->play();
    // Once the game's reference is dropped, the auto-release pool's own keeps the sound alive, so
    // the plain pointer may be used up to the second update and not after it.
    C3DSound* releasedPointer = released.get();
    released = nullptr;
    flat = nullptr;

    manager->update(0.1f);
    ASSERT_EQ(manager->get3DSounds()[0], releasedPointer);
    releasedPointer->stop();
    // Stopping a sound that has started only begins a fade-out, so the state is forced to Stopped
    // to make it ready for release at the next update.
    releasedPointer->setState(TSoundState::Stopped);
    manager->get2DSounds()[0]->setState(TSoundState::Stopped);
    held->setState(TSoundState::Stopped);
    kept->setState(TSoundState::Stopped);
    manager->update(0.1f);

    // Just one 3D sound is destroyed although two were let go, because the test still holds a
    // reference to the other.
    EXPECT_EQ(manager->m_destroyed3D.load(), 1u);
    EXPECT_EQ(manager->get3DSounds()[0], nullptr);
    EXPECT_EQ(manager->get2DSounds().getSize(), 0u);
    // The game's reference keeps the sound; only the mark and the pool's reference went.
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_FALSE(held->isAutoRelease());
    EXPECT_EQ(manager->getAutoReleaseCount(), 0u);
    EXPECT_EQ(kept->getManagedID(), 1u);

    // The freed indices are reused, the last freed first.
    CRefPtr<C3DSound> next = manager->add3DSound("event:/next", true);
    EXPECT_EQ(next->getManagedID(), 0u);
    EXPECT_EQ(manager->getAutoReleaseCount(), 1u);
    // Two updates of 0.1 s each. The sum is compared with a float tolerance because 0.1 has no
    // exact binary form.
    EXPECT_FLOAT_EQ(manager->getTime(), 0.2f);
}

// The three sounds lie 5, 30 and 0 units from the origin, since (3, 4, 0) has length 5. Each
// search loosens or tightens one limit, and the returned sound is the match with the lowest index.
// The mask 127 sets bits 0 to 6, one for each of the seven states, so it excludes none.
TEST_F(SoundManagerTest, FindSoundsAppliesEveryLimit)
{
    CRefPtr<C3DSound> near = manager->add3DSound("event:/Weapons/Laser", false);
    CRefPtr<C3DSound> far = manager->add3DSound("event:/Weapons/Laser", false);
    CRefPtr<C3DSound> quiet = manager->add3DSound("event:/Weapons/Cannon", false);
    near->setPosition(SVec3DD(3.0, 4.0, 0.0));
    far->setPosition(SVec3DD(30.0, 0.0, 0.0));
    quiet->setVolume(0.1f);
    near->setState(TSoundState::Playing);
    quiet->setState(TSoundState::Stopped);

    std::uint32_t count = 0;
    const SVec2DF anyTime(0.0f, 100.0f);
    EXPECT_EQ(manager->findSounds(SVec3DD(), 5.0f, 0.0f, anyTime, "", 127, &count), near);
    EXPECT_EQ(count, 2u);
    // The distance limit is inclusive: 5.0 above accepts the sound exactly 5 units away, and 4.99
    // drops it, leaving the one at the origin.
    EXPECT_EQ(manager->findSounds(SVec3DD(), 4.99f, 0.0f, anyTime, "", 127, &count), quiet);
    EXPECT_EQ(count, 1u);
    // The mask 4 is 1 << 2, the bit for Playing, which only the first sound has.
    EXPECT_EQ(manager->findSounds(SVec3DD(), 100.0f, 0.0f, anyTime, "", 4, &count), near);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(manager->findSounds(SVec3DD(), 100.0f, 0.0f, anyTime, "LASER", 127, &count), near);
    EXPECT_EQ(count, 2u);
    // The name matches one sound, but its volume of 0.1 is below the minimum of 0.5, so the result
    // is null and the count is set to 0.
    EXPECT_EQ(manager->findSounds(SVec3DD(), 100.0f, 0.5f, anyTime, "cannon", 127, &count), nullptr);
    EXPECT_EQ(count, 0u);
    near->setPlayTime(2.0f);
    // The play time of 2.0 lies outside 0 to 1, so the second laser sound is returned. The count
    // pointer may be null when the number isn't wanted.
    EXPECT_EQ(manager->findSounds(SVec3DD(), 100.0f, 0.0f, SVec2DF(0.0f, 1.0f), "laser", 127, nullptr), far);
}

// Both sounds have the same name, state and volume and are 2 units apart. Each refusal below
// spoils one condition and then restores it, so the last call succeeds with all of them met: near
// enough, no louder than the other, close in play time and not looping.
TEST_F(SoundManagerTest, StopDuplicateStopsOnlyASoundThatRepeatsAnotherNearby)
{
    CRefPtr<C3DSound> first = manager->add3DSound("event:/hit", false);
    CRefPtr<C3DSound> second = manager->add3DSound("event:/hit", false);
    for (C3DSound* sound : {first.get(), second.get()})
    {
        sound->setState(TSoundState::Playing);
        sound->setVolume(0.5f);
    }
    second->setPosition(SVec3DD(0.0, 0.0, 2.0));

    // Louder than every other by the step: not a duplicate.
    second->setVolume(0.5f + 2.0f * 1.1920929e-7f);
    EXPECT_FALSE(manager->stopDuplicate(second.get(), 5.0f));
    EXPECT_EQ(second->getState(), TSoundState::Playing);
    second->setVolume(0.5f);
    // The sounds are 2 units apart, so a limit of 1 finds no neighbour while the limit of 5 used
    // elsewhere does.
    EXPECT_FALSE(manager->stopDuplicate(second.get(), 1.0f));
    // The first sound's play time is still 0. A gap of 0.3 s is too long to count as a repeat, and
    // the 0.2 s set below is short enough.
    second->setPlayTime(0.3f);
    EXPECT_FALSE(manager->stopDuplicate(second.get(), 5.0f));
    second->setPlayTime(0.2f);
    second->setLooping(true);
    EXPECT_FALSE(manager->stopDuplicate(second.get(), 5.0f));
    second->setLooping(false);
    EXPECT_TRUE(manager->stopDuplicate(second.get(), 5.0f));
    EXPECT_EQ(second->getState(), TSoundState::Stopping);
    // Just the sound passed in is stopped; the one it repeats plays on.
    EXPECT_EQ(first->getState(), TSoundState::Playing);
}

// Setters leave the published values alone, as the check before updateListeners shows. One call to
// updateListeners then publishes the listener and the sound together.
TEST_F(SoundManagerTest, UpdateListenersPublishesListenersAndSounds)
{
    CRefPtr<CSoundListener> listener = manager->addListener();
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    listener->setPosition(SVec3DD(1.0, 0.0, 0.0));
    listener->setVelocity(SVec3DD(0.0, 2.0, 0.0));
    sound->setPosition(SVec3DD(10.0, 0.0, 0.0));
    sound->setVelocity(SVec3DD(1.0, 0.0, 0.0));
    sound->setPitch(2.0f);
    sound->setExtrapolate(true);
    EXPECT_EQ(listener->getPublished().position.x, 0.0);

    manager->updateListeners(0.5f);
    EXPECT_EQ(listener->getPublished().position.x, 1.0);
    EXPECT_EQ(listener->getPublished().velocity.y, 2.0);
    // With extrapolation on, the published position runs ahead by velocity times the step: 10 + 1
    // * 0.5 = 10.5. The published velocity itself is unchanged.
    EXPECT_EQ(sound->getPublishedPosition().x, 10.5);
    EXPECT_EQ(sound->getPublishedVelocity().x, 1.0);
    EXPECT_EQ(sound->getPublishedPitch(), 2.0f);

    manager->update(0.01f);
    // The cast holds because the test manager's createListener makes this type. A count of 1 shows
    // that update applies the listener once and that updateListeners did not apply it.
    EXPECT_EQ(static_cast<CTestSoundListener*>(listener.get())->m_applyCount.load(), 1u);

    listener->setReverbDecay(1e-8f);
    EXPECT_EQ(listener->getReverbDecay(), 0.0f);
    listener->setReverbDecay(2.0f);
    EXPECT_EQ(listener->getReverbDecay(), 2.0f);
}

// Goes through the wrong calls first, each with its own message, then follows a node and
// afterwards a body. The same listener is used throughout, so the detach between the two is needed
// for the second attach to succeed.
TEST_F(SoundManagerTest, ListenerFollowsANodeOrABody)
{
    CRefPtr<CTransformNode> node = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("ear"), scene.get(), 4));
    CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
    world->makeDefaultMaterial();
    CRefPtr<CTestPhysicsBody> body = CRefPtr<CTestPhysicsBody>::adopt(world->createTestBody(PHYSICS_BODY_DYNAMIC));
    CRefPtr<CSoundListener> listener = manager->addListener();

    EXPECT_EQ(messageOf([&] { listener->attachToNode(nullptr); }), "Cannot attach listener to invalid node");
    EXPECT_EQ(messageOf([&] { listener->attachToBody(nullptr); }), "Cannot attach listener to invalid body");
    EXPECT_EQ(messageOf([&] { listener->detachFromNode(); }), "Listener isn't attached to a node");
    EXPECT_EQ(messageOf([&] { listener->detachFromBody(); }), "Listener isn't attached to a body");

    listener->setVelocity(SVec3DD(0.0, 0.0, 7.0));
    listener->attachToNode(node.get());
    EXPECT_EQ(messageOf([&] { listener->attachToNode(node.get()); }), "Listener is already attached to a node");
    EXPECT_EQ(messageOf([&] { listener->attachToBody(body.get()); }), "Listener is already attached to a node");
    node->setPosition(SVec3DD(5.0, 6.0, 7.0));
    node->setOrientation(SQuaternionF(SMatrix44F::rotationY(1.0f)));
    listener->update();
    SSoundListenerState state = listener->getPublished();
    EXPECT_EQ(state.position.y, 6.0);
    // The rotation went through a quaternion and back to a matrix, so it is compared with a small
    // tolerance instead of exactly.
    EXPECT_NEAR(state.orientation(2, 0), SMatrix44F::rotationY(1.0f)(2, 0), 1e-6);
    // A node has no velocity: the listener keeps its own.
    EXPECT_EQ(state.velocity.z, 7.0);
    listener->detachFromNode();

    listener->attachToBody(body.get());
    EXPECT_EQ(messageOf([&] { listener->attachToNode(node.get()); }), "Listener is already attached to a body");
    body->setPosition(SVec3DD(-1.0, -2.0, -3.0), true);
    body->setLinearVelocity(SVec3DD(4.0, 0.0, 0.0), true);
    listener->update();
    state = listener->getPublished();
    EXPECT_EQ(state.position.z, -3.0);
    EXPECT_EQ(state.velocity.x, 4.0);
    // One reference is the test's own and the other the listener's.
    EXPECT_EQ(body->getRefCount(), 2);
    // Releasing the listener lets the body go.
    listener = nullptr;
    EXPECT_EQ(body->getRefCount(), 1);
}

// The node stands at x = 100 and is turned a quarter about the Y axis, so the offset of 1 along X
// ends up along Z, about 1 unit from the node. The sound's position is checked after the attach,
// before any update has run.
TEST_F(SoundManagerTest, ComponentMovesTheSoundAndLeavesWithIt)
{
    CRefPtr<CTransformNode> node = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("ship"), scene.get(), 4));
    node->setPosition(SVec3DD(100.0, 0.0, 0.0));
    node->setOrientation(SQuaternionF(SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0))));

    CRefPtr<C3DSound> sound = manager->add3DSound("event:/engine", true);
    CRefPtr<C3DSoundComponent> component =
        CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), false));
    component->setOffset(SVec3DD(1.0, 0.0, 0.0));
    EXPECT_EQ(component->getTypeID(), static_cast<std::int32_t>(hashString("3DSound")));
    node->addComponent(component.get());
    // Placed on attach: the offset turns with the node.
    const SVec3DD expected = node->getWorldMatrix().transformPoint(SVec3DD(1.0, 0.0, 0.0));
    EXPECT_NEAR(sound->getPosition().x, expected.x, 1e-6);
    EXPECT_NEAR(sound->getPosition().z, expected.z, 1e-6);
    // The absolute value is taken, so this check holds whichever way the quarter turn points.
    EXPECT_NEAR(std::abs(sound->getPosition().z), 1.0, 1e-5);

    node->setPosition(SVec3DD(200.0, 0.0, 0.0));
    node->update(0.1f);
    EXPECT_NEAR(sound->getPosition().x, 200.0, 1e-5);
    EXPECT_EQ(component->getParent(), node.get());

    // An auto-released sound that stopped takes the component away.
    sound->setState(TSoundState::Stopped);
    // The node's update alone does this: the component sees the stopped sound, leaves the node and
    // drops its reference, with no update of the manager in between.
    node->update(0.1f);
    EXPECT_EQ(component->getParent(), nullptr);
    EXPECT_EQ(component->getSound(), nullptr);

    // With stopOnDetach, removing the component stops its sound.
    CRefPtr<C3DSound> other = manager->add3DSound("event:/hum", false);
    other->setState(TSoundState::Playing);
    CRefPtr<C3DSoundComponent> stopping = CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(other.get(), true));
    node->addComponent(stopping.get());
    node->removeComponent(stopping.get());
    // Stopping and not Stopped, because the detach makes an ordinary stop with its fade-out.
    EXPECT_EQ(other->getState(), TSoundState::Stopping);
    EXPECT_EQ(stopping->getSound(), nullptr);
}

// Uses the real physics world, so the velocity read is that of a body moved by the simulation. The
// step of 1/64 s is exact in binary. The sound component joins the node before the body component,
// so there is no body to find at its attach and the velocity arrives with a later node update.
TEST_F(SoundManagerTest, ComponentTakesTheVelocityOfTheFirstBodyComponentsMovingBody)
{
    const float dt = 1.0f / 64.0f;
    CRefPtr<CODEPhysics> world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(dt, 15.0f));
    CRefPtr<CPhysicsSpace> space = CRefPtr<CPhysicsSpace>::adopt(world->createSpace());
    world->step(0.0f);
    world->completeStep();
    CRefPtr<CPhysicsBody> body =
        CRefPtr<CPhysicsBody>::adopt(world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC));
    space->addBody(body.get());
    body->setLinearVelocity(SVec3DD(0.0, 0.0, 8.0), false);
    for (int i = 0; i < 4; ++i)
    {
        world->step(dt);
        world->completeStep();
    }

    CRefPtr<CTransformNode> node =
        CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("HummingHull"), scene.get(), 4));
    CRefPtr<CBoxBodyComponent> physical = CRefPtr<CBoxBodyComponent>::adopt(new CBoxBodyComponent(scene.get()));
    physical->setBody(body.get());
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/hull", false);
    CRefPtr<C3DSoundComponent> component = CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), false));
    node->addComponent(component.get());
    node->addComponent(physical.get());
    node->update(dt);
    // The body is moving in the simulation; its speed reaches the sound.
    EXPECT_NEAR(body->getCurrentState().position.z, 8.0 * 3.0 * dt, 8.0 * dt + 1e-9);
    EXPECT_NEAR(sound->getVelocity().z, 8.0, 1e-9);

    // The velocity is cleared and the following switched off; the next node update must then leave
    // it at 0 although the body was never stopped.
    sound->setVelocity(SVec3DD(0.0, 0.0, 0.0));
    component->setFollowBodyVelocity(false);
    node->update(dt);
    EXPECT_EQ(sound->getVelocity().z, 0.0);
    node->removeComponent(component.get());
    node->removeComponent(physical.get());
    world->completeStep();
}

// Runs the real loop with its first two updates set to fail. The manager counts an update before
// it throws, so a count of 5 includes both failures and at least three passes that did their work.
TEST(SoundThread, RunsPassesAndSurvivesAFailingUpdate)
{
    Testing::CLogCapture log;
    CRefPtr<CTestSound> manager = CRefPtr<CTestSound>::adopt(new CTestSound());
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/a", false);
    sound->play();
    manager->m_failingUpdates = 2;
    manager->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline makes a thread that died show up as a failed count after 10 seconds and not as
    // a test that hangs.
    while (manager->m_updateCount.load() < 5 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Stopping before the checks keeps the thread from changing the counts and clocks while they
    // are read.
    manager->stop();
    EXPECT_GE(manager->m_updateCount.load(), 5u);
    EXPECT_TRUE(manager->isFinished());
    // The passes after the failures ran: the sound's clock moved.
    EXPECT_GT(sound->getPlayTime(), 0.0f);
    EXPECT_GT(manager->getTime(), 0.0f);
    const std::string text = log.read();
    EXPECT_NE(text.find("Sound thread: update failed: Test audio library failure"), std::string::npos) << text;
}

// The returned references to both sounds are dropped at once, so the auto-release pools alone keep
// them alive, as the count of 2 shows. The destructor has to deal with them while they are still
// registered.
TEST(SoundManagerLifetime, DestructionDisposesAndDeletesWhatIsLeft)
{
    CTestSound* manager = new CTestSound();
    CRefPtr<CSoundListener> listener = manager->addListener();
    manager->setListener(listener.get());
    manager->add3DSound("event:/left", true);
    manager->add2DSound("event:/left2d", true);
    // Dropped before the manager, as the application does.
    manager->setListener(nullptr);
    listener = nullptr;
    EXPECT_EQ(manager->getAutoReleaseCount(), 2u);
    // No check follows: the test passes when the teardown ends without a crash or an exception.
    manager->release();
}

// The scene graph's count is compared with its value at the start, because other users may have
// installed it already. The two installs here add just one use to it, and that use lasts until the
// second uninstall.
TEST(SoundModule, UninstallingMoreThanInstalledThrows)
{
    // The first install brings up the scene graph once, the last uninstall takes it down.
    const std::uint32_t sceneGraphUses = getISceneGraphUseCount();
    ISound::install();
    ISound::install();
    EXPECT_EQ(ISound::getUseCount(), 2u);
    EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses + 1);
    ISound::uninstall();
    EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses + 1);
    ISound::uninstall();
    EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses);
    // The extra call throws before the count is lowered, so the count stays at 0 and doesn't wrap
    // round.
    EXPECT_EQ(messageOf([] { ISound::uninstall(); }), "Module has not been installed properly\n");
}
} // namespace SoundTest
