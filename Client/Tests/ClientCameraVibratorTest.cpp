// The camera shake: persistent slots steered every frame, timed vibrations with their envelope, the weight
// limit, the distance fall-off from the camera, the seeded noise offsets, and slots set from jobs.
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/SLoginParameters.h"
#include "Common/TestSupport/CTestGame.h"
#include "IEngine/CApplication.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientCameraVibratorTest
{
    // The noise a vibration samples, built as the vibrator must build it: type 1, 8 octaves, 64 at most.
    SVec3DD noiseOf(const CClientVibrationEffect& effect)
    {
        const CFractalNoise noise(TNoiseType::Improved, 8, effect.m_lacunarity, effect.m_H, 64);
        const float u = effect.m_frequency * effect.m_time;
        auto at = [&](const SVec3DF& offset)
        { return static_cast<double>(noise.getValue(SVec3DF(offset.x + u, offset.y + u, offset.z + u))); };
        return SVec3DD(at(effect.m_offsetA), at(effect.m_offsetB), at(effect.m_offsetC));
    }

    void expectNear(const SVec3DD& actual, const SVec3DD& expected, double tolerance)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    // A client whose application has a camera at the origin, and its effect manager's vibrator.
    class ClientCameraVibratorTest : public ::testing::Test
    {
    protected:
        ClientCameraVibratorTest()
        {
            m_client =
                CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_camera =
                m_world.m_application->m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("ShakeEye"));
            m_world.m_application->m_camera = m_camera;
            m_manager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
        }

        ~ClientCameraVibratorTest() override
        {
            m_manager = nullptr;
            m_world.m_application->m_camera = nullptr;
            m_camera = nullptr;
            m_client = nullptr;
        }

        CClientCameraVibrator& vibrator() { return *m_manager->getVibrator(); }

        CLogCapture m_log;
        CTempFolder m_folder;
        CTestWorld m_world;
        CRefPtr<CClient> m_client;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CClientEffectManager> m_manager;
    };

    TEST_F(ClientCameraVibratorTest, WithNothingActiveTheOutputIsExactlyZero)
    {
        vibrator().update(0.016f);
        vibrator().update(1.0f);
        const SVec3DD output = vibrator().getVibration();
        EXPECT_EQ(output.x, 0.0);
        EXPECT_EQ(output.y, 0.0);
        EXPECT_EQ(output.z, 0.0);
        // Sleeping slots keep their place along the noise.
        EXPECT_EQ(vibrator().getPersistent(0)->m_time, 0.0f);
    }

    // The offsets follow the seeded sequence of every run: slots 0 to 3 take seeds 10 to 48, the first
    // timed vibration 50 on (values computed apart from the program).
    TEST_F(ClientCameraVibratorTest, TheNoiseOffsetsAreTheSeededSequence)
    {
        const CClientVibrationEffect& slot0 = *vibrator().getPersistent(0);
        const float expected[9] = {6.632322f,  4.703916f,  3.0268285f, -2.7984879f, -6.984108f,
                                   -9.885010f, 0.8596709f, 1.3184035f, 2.6003140f};
        const SVec3DF offsets[3] = {slot0.m_offsetA, slot0.m_offsetB, slot0.m_offsetC};
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_NEAR((&offsets[i / 3].x)[i % 3], expected[i], 1e-5f) << i;
        }
        EXPECT_NEAR(vibrator().getPersistent(1)->m_offsetA.x, 3.1783676f, 1e-5f);
        const std::uint32_t index = vibrator().addVibration(2.0f, 0.5f, 1.0f, 0.1f, 1.0f, 2.0f, 0.1f);
        const CClientVibrationEffect& timed = *vibrator().getTimedVibrations()[index];
        EXPECT_NEAR(timed.m_offsetA.x, -2.2787460f, 1e-5f);
        EXPECT_NEAR(timed.m_offsetA.y, -4.2307619f, 1e-5f);
        // Another vibrator repeats the sequence from the start.
        CClientCameraVibrator other(m_manager.get());
        EXPECT_EQ(other.getPersistent(0)->m_offsetC.z, slot0.m_offsetC.z);
    }

    // Slot 0 covers 90 % of the way to its target in one second whatever the frame rate; its weight 0.01
    // stays below the limit, so the output is its noise times that weight.
    TEST_F(ClientCameraVibratorTest, APersistentSlotFollowsItsTargetAtAnyFrameRate)
    {
        for (const int frames : {1, 7, 60, 240})
        {
            SCOPED_TRACE(frames);
            vibrator().reset();
            vibrator().setVibrationIntensity(0, 1.0f);
            for (int i = 0; i < frames; ++i)
            {
                vibrator().update(1.0f / static_cast<float>(frames));
            }
            const CClientVibrationEffect& slot = *vibrator().getPersistent(0);
            EXPECT_NEAR(slot.m_currentIntensity, 0.9f, 1e-5f);
            const SVec3DD noise = noiseOf(slot);
            const double weight = slot.m_currentIntensity * 0.01;
            expectNear(vibrator().getVibration(), SVec3DD(noise.x * weight, noise.y * weight, noise.z * weight), 1e-6);
        }
    }

    // Slots 1 and 2 at full intensity weigh 0.2 each: the total 0.4 halves the output.
    TEST_F(ClientCameraVibratorTest, TheWeightLimitScalesACrowdDown)
    {
        vibrator().setVibrationIntensity(1, 1.0f);
        vibrator().setVibrationIntensity(2, 1.0f);
        for (int i = 0; i < 40; ++i)
        {
            vibrator().update(1.0f);
        }
        ASSERT_EQ(vibrator().getPersistent(1)->m_currentIntensity, 1.0f);
        ASSERT_EQ(vibrator().getPersistent(2)->m_currentIntensity, 1.0f);
        const SVec3DD a = noiseOf(*vibrator().getPersistent(1));
        const SVec3DD b = noiseOf(*vibrator().getPersistent(2));
        const SVec3DD expected((a.x + b.x) * 0.2 * 0.5, (a.y + b.y) * 0.2 * 0.5, (a.z + b.z) * 0.2 * 0.5);
        expectNear(vibrator().getVibration(), expected, 1e-6);
        EXPECT_GT(std::abs(expected.x) + std::abs(expected.y) + std::abs(expected.z), 1e-3);
    }

    // Duration 1, fade-in 0.1, exponent 2: 0.81 of the amplitude at 0.1, a quarter at 0.5, gone at 1. A
    // vibration over the limit counts with its full weight however faded it is.
    TEST_F(ClientCameraVibratorTest, ATimedVibrationRisesFadesAndGoes)
    {
        const struct
        {
            float amplitude;
            double limitScale;
        } cases[] = {{0.1f, 1.0}, {0.4f, 0.5}};
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.amplitude);
            vibrator().reset();
            const std::uint32_t index = vibrator().addVibration(2.0f, 0.5f, 3.0f, test.amplitude, 1.0f, 2.0f, 0.1f);
            CRefPtr<CClientVibrationEffect> effect = vibrator().getTimedVibrations()[index];
            for (const auto& [dt, share] : {std::pair<float, double>{0.1f, 0.81}, {0.4f, 0.25}})
            {
                vibrator().update(dt);
                const SVec3DD noise = noiseOf(*effect);
                const double weight = share * test.amplitude * test.limitScale;
                expectNear(vibrator().getVibration(), SVec3DD(noise.x * weight, noise.y * weight, noise.z * weight),
                           1e-6);
            }
            vibrator().update(0.5f);
            const SVec3DD output = vibrator().getVibration();
            EXPECT_EQ(output.x, 0.0);
            EXPECT_EQ(output.z, 0.0);
            EXPECT_EQ(vibrator().getTimedVibrations().getSize() -
                          vibrator().getTimedVibrations().getFreeIndices().getSize(),
                      0u);
            // The freed slot is the next one's.
            EXPECT_EQ(vibrator().addVibration(2.0f, 0.5f, 1.0f, 0.1f, 1.0f, 2.0f, 0.1f), 0u);
        }
    }

    // exp(-5) is below 0.01: nothing; exp(-4), about 1.8 %, scales the amplitude.
    TEST_F(ClientCameraVibratorTest, AVibrationAtAPlaceFadesWithItsDistanceFromTheCamera)
    {
        m_camera->setPosition(SVec3DD(100.0, 0.0, 0.0));
        EXPECT_EQ(vibrator().addVibrationAt(SVec3DD(100.0, 0.0, 10.0), 2.0, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f, 0.1f),
                  -1);
        EXPECT_EQ(vibrator().getTimedVibrations().getSize(), 0u);
        const std::int32_t index =
            vibrator().addVibrationAt(SVec3DD(100.0, 8.0, 0.0), 2.0, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 2.0f, 0.1f);
        ASSERT_GE(index, 0);
        const CClientVibrationEffect& effect = *vibrator().getTimedVibrations()[static_cast<unsigned int>(index)];
        EXPECT_NEAR(effect.m_amplitude, std::exp(-4.0), 1e-7);
        EXPECT_NEAR(effect.m_amplitude, 0.018, 0.0005);
        EXPECT_EQ(effect.m_duration, 1.0f);
        EXPECT_EQ(effect.m_currentIntensity, 1.0f);
    }

    TEST_F(ClientCameraVibratorTest, IntensitiesAreClampedNaNIsNoneAndUnknownSlotsIgnored)
    {
        const struct
        {
            std::uint32_t slot;
            float intensity;
            float target;
        } cases[] = {{2, -3.0f, 0.0f}, {3, 7.0f, 1.0f}, {0, 0.25f, 0.25f}, {2, 1.0f, 1.0f},
                     {2, std::numeric_limits<float>::quiet_NaN(), 0.0f}};
        for (const auto& test : cases)
        {
            vibrator().setVibrationIntensity(test.slot, test.intensity);
            EXPECT_EQ(vibrator().getPersistent(test.slot)->m_targetIntensity, test.target);
        }
        vibrator().setVibrationIntensity(9, 1.0f);
        EXPECT_EQ(vibrator().getPersistent(1)->m_targetIntensity, 0.0f);
    }

    // A duration of 0 is reported and the vibration goes at the next update; a reset drops every timed
    // vibration and stills every slot.
    TEST_F(ClientCameraVibratorTest, AZeroDurationIsReportedAndAResetStillsEverything)
    {
        vibrator().addVibration(2.0f, 0.5f, 1.0f, 0.1f, 0.0f, 2.0f, 0.1f);
        const std::string text = m_log.read();
        EXPECT_NE(text.find("duration > C_EPSILON"), std::string::npos) << text;
        vibrator().update(0.01f);
        EXPECT_EQ(vibrator().getTimedVibrations().getSize(), 0u);

        vibrator().addVibration(2.0f, 0.5f, 1.0f, 0.1f, 5.0f, 2.0f, 0.1f);
        vibrator().setVibrationIntensity(3, 1.0f);
        vibrator().update(0.5f);
        ASSERT_NE(vibrator().getVibration().x, 0.0);
        vibrator().reset();
        EXPECT_EQ(vibrator().getVibration().x, 0.0);
        EXPECT_EQ(vibrator().getTimedVibrations().getSize(), 0u);
        EXPECT_EQ(vibrator().getPersistent(3)->m_currentIntensity, 0.0f);
        EXPECT_EQ(vibrator().getPersistent(3)->m_targetIntensity, 0.0f);
        vibrator().update(0.5f);
        EXPECT_EQ(vibrator().getVibration().y, 0.0);
    }

    // Camera components set their slot from entity-system jobs while the main thread updates, adds and
    // reads the output.
    TEST_F(ClientCameraVibratorTest, SlotsSetFromJobsRaceNothing)
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> jobs;
        for (std::uint32_t j = 0; j < 3; ++j)
        {
            jobs.emplace_back(
                [this, j, &stop]
                {
                    for (int i = 0; !stop.load(); ++i)
                    {
                        vibrator().setVibrationIntensity(j, static_cast<float>(i % 10) * 0.1f);
                        if (i % 50 == 0)
                        {
                            vibrator().addVibrationAt(SVec3DD(0.0, 0.0, 1.0), 5.0, 2.0f, 0.5f, 1.0f, 0.05f, 0.1f, 2.0f,
                                                      0.1f);
                        }
                    }
                });
        }
        // Until the jobs' slots and vibrations show in the output, two seconds at most.
        double sum = 0.0;
        for (int frame = 0; frame < 200 || (sum == 0.0 && frame < 2000); ++frame)
        {
            vibrator().update(0.01f);
            sum += std::abs(vibrator().getVibration().x);
            if (frame >= 200)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        stop = true;
        for (std::thread& job : jobs)
        {
            job.join();
        }
        EXPECT_TRUE(std::isfinite(sum));
        EXPECT_GT(sum, 0.0);
    }
} // namespace ClientCameraVibratorTest
