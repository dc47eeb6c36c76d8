// A terrestrial planet of radius 6360 with fractal ground flown from far out down to a kilometre above it
// through the standard pipeline on the stand-in. Every frame's depth target is judged against the CPU height
// field: a background pixel whose ray sinks into the ground is a hole, and a ground pixel's depth is compared
// with the ray's crossing of the height field.
#include "PlanetDrawFixture.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace TerrainDescentDrawDetail
    {
        constexpr double kPlanetRadius = 6360.0;
        constexpr double kDescentFieldOfView = M_PI / 3.0;

        // What one frame's depth showed.
        struct SFrameCheck
        {
            std::uint32_t holes = 0;
            std::uint32_t ground = 0;
            // Depth errors of the ground pixels, in km along the ray.
            std::vector<double> errors;
        };

        class TerrainDescentDraw : public PlanetSceneDraw
        {
        protected:
            void TearDown() override
            {
                closeScene();
                closeView();
                s_normals = nullptr;
                s_glow = nullptr;
                PlanetSceneDraw::TearDown();
            }

            // The planet and its manager; the scene and its pipeline stay for the next planet.
            void closeScene()
            {
                if (m_planet && m_planet->getNode()->getParent() != nullptr)
                {
                    m_planet->getNode()->getParent()->removeChild(m_planet->getNode());
                }
                m_planet = nullptr;
                m_surface = nullptr;
                m_manager = nullptr;
                if (m_height)
                {
                    m_height->disconnect();
                    m_position->disconnect();
                }
                m_height = nullptr;
                m_position = nullptr;
            }

            void closeView()
            {
                m_screen = nullptr;
                m_camera = nullptr;
                m_pipe = nullptr;
                m_scene = nullptr;
                renderer()->setSwapChain(nullptr);
                if (m_chain != nullptr)
                {
                    m_chain->release();
                    m_chain = nullptr;
                }
            }

            // The scene, its pipeline at width x height and the planet: 16 octaves of fractal noise of the
            // direction from the centre with that gain.
            void makeScene(bool useCPUGeneration, std::uint32_t width, std::uint32_t height, float gain)
            {
                if (!m_scene)
                {
                    m_width = width;
                    m_height_px = height;
                    m_chain = new CRecordingSwapChain(width, height);
                    renderer()->setSwapChain(m_chain);
                    m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                    m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("DescentPipeline"), CString(""));
                    ASSERT_TRUE(m_pipe);
                    // The checks read the depth target alone: the anti-aliasing of the finished image, a sixth of
                    // the suite's time, is left out, and so are the lens flares and the motion blur (a tenth of
                    // the drawing thread's time). Bloom and tone mapping stay: the HDR pipe clears the depth.
                    if (CSMAAPipe* smaa = m_pipe->getSMAA())
                    {
                        smaa->m_enabled = false;
                    }
                    m_pipe->getHDR()->setLensFlaresEnabled(false);
                    if (CMotionBlurPipe* blur = m_pipe->getHDR()->getMotionBlurPipe())
                    {
                        blur->m_enabled = false;
                    }
                    m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                    m_camera->setFieldOfView(static_cast<float>(kDescentFieldOfView));
                    m_camera->setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
                    m_camera->m_useAutoExposure = false;
                    m_scene->setCamera(m_camera.get());
                    m_screen = PostPasses::createTarget(renderer(), width, height, PostPasses::FormatRGBA32F);
                    m_drawingClock = drawingThreadClock(*s_shared->device);
                }
                m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), m_pipe.get(), useCPUGeneration));

                m_position = CMaterialManager::getCurrent()->createVariableVectorParameterNode();
                m_position->m_name = "planetPosWorld";
                CRefPtr<CMaterialNodeFbm> fbm = CMaterialManager::getCurrent()->createFbmNode();
                fbm->m_octaves = 16;
                fbm->m_parameters[0] = gain;
                fbm->setInput(0, m_position.get(), TMaterialValueType::SameAsSource);
                m_height = fbm;
                SPlanetGroundDesc ground;
                ground.m_heightNode = CRefPtr<CMaterialNode>(fbm.get());
                ground.m_heightmapSize = 64;
                SPlanetDesc desc;
                desc.m_radius = static_cast<float>(kPlanetRadius);
                m_planet = m_manager->createTerrestrialPlanet(CNameTag("descent"), desc);
                if (!s_glow)
                {
                    s_normals = textureArray("descentNormals", SColorF(0.5f, 0.5f, 1.0f, 1.0f), SColorF(0.5f, 0.5f, 1.0f, 1.0f));
                    s_glow = textureArray("descentGlow", SColorF(0.2f, 0.6f, 0.4f, 1.0f), SColorF(0.2f, 0.6f, 0.4f, 1.0f));
                }
                const std::string text =
                    "<Planet><Material><Emissive><Intensity>1</Intensity></Emissive></Material>"
                    "<Layers><Layer ID='0' NormalTexPack='descentNormals:0' EmissiveTexPack='descentGlow:1'/></Layers>"
                    "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>";
                CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
                m_planet->createGround(ground, *xml.getRoot());
                m_scene->getRootNode()->addChild(m_planet->getNode());
                m_surface = m_planet->getGroundSurface();
                ASSERT_NE(m_surface, nullptr);
            }

            // The camera at that altitude above the CPU ground below it along the descent's direction, looking
            // down at the centre, its planes around what it sees. (The ground there lies 8.6 km below sea level:
            // a kilometre above sea level is 9.6 km above the ground.)
            void place(double altitude)
            {
                const SVec3DD direction = SVec3DD(0.31, 1.0, 0.17).normalized();
                m_eye = direction.scaled(groundRadius(direction) + altitude);
                m_camera->setPosition(m_eye);
                m_camera->setNearPlane(static_cast<float>(std::max(altitude * 0.2, 0.01)));
                m_camera->setFarPlane(static_cast<float>((kPlanetRadius + altitude) * 2.0));
                const SVec3DF up(0.0f, 0.0f, 1.0f);
                m_camera->lookAt(SVec3DD(0.0, 0.0, 0.0), up);
                // The same axes the camera takes, for the rays of the check.
                const SVec3DF eye(static_cast<float>(m_eye.x), static_cast<float>(m_eye.y), static_cast<float>(m_eye.z));
                SVec3DF forward = SVec3DF(0.0f, 0.0f, 0.0f) - eye;
                forward.normalize();
                SVec3DF right = up.cross(forward);
                right.normalize();
                SVec3DF newUp = forward.cross(right);
                newUp.normalize();
                m_forward = SVec3DD(forward.x, forward.y, forward.z);
                m_right = SVec3DD(right.x, right.y, right.z);
                m_up = SVec3DD(newUp.x, newUp.y, newUp.z);
            }

            // One frame of the engine into the screen target (or only its updates and the terrain generator's
            // passes: the pipeline's offscreen passes draw the whole scene, a frame's worth of drawing for each
            // wait of a settle); whether the terrain was complete.
            bool frame(bool draw = true)
            {
                const float dt = 1.0f / 60.0f;
                m_scene->update(dt);
                const bool complete = m_manager->update(m_camera.get(), dt);
                m_pipe->update(dt);
                if (!draw)
                {
                    m_manager->getGeneratorPipe()->prepare(m_camera.get());
                    return complete;
                }
                m_pipe->prepare(m_camera.get());
                PostPasses::bindTarget(renderer(), m_screen.get());
                renderer()->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
                m_pipe->render(m_camera.get());
                renderer()->bindDefaultRenderTargets();
                return complete;
            }

            // Runs update-only frames until the terrain is complete. Between frames it waits for the height
            // requests the pool has in hand, not for a number of frames: on a loaded machine the pool lags the
            // frames by any count, and a frame only harvests what it finished.
            bool settle()
            {
                CTerrainGenerator* generator = m_manager->getTerrainManager()->getGenerator();
                const auto deadline = std::chrono::steady_clock::now() +
                                      std::chrono::seconds(300 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
                while (!frame(false))
                {
                    if (std::chrono::steady_clock::now() > deadline)
                    {
                        return false;
                    }
                    waitForHeights(generator, deadline);
                }
                return true;
            }

            // The ground's distance from the centre along a direction.
            double groundRadius(const SVec3DD& direction)
            {
                return m_surface->getDesc().m_radius + m_surface->getHeight(direction);
            }

            // Height of a point above the CPU ground below it.
            double above(const SVec3DD& point)
            {
                const double length = point.length();
                return length - groundRadius(point / length);
            }

            // A frame's depth target against the CPU height field.
            SFrameCheck check(const std::vector<float>& depth, bool withErrors)
            {
                SFrameCheck result;
                const double nearPlane = m_camera->getNearPlane();
                const double farPlane = m_camera->getFarPlane();
                const double p22 = farPlane / (farPlane - nearPlane);
                const double p32 = -nearPlane * farPlane / (farPlane - nearPlane);
                const double h = 1.0 / std::tan(kDescentFieldOfView * 0.5);
                const double aspect = static_cast<double>(m_width) / m_height_px;
                const SVec2DF range = m_surface->getDesc().m_elevationRange;
                const double top = m_surface->getDesc().m_radius + range.y;
                // A pixel's angle: a hole must sink two pixels' worth below the ground.
                const double pixelAngle = 2.0 / h / m_height_px;
                for (std::uint32_t y = 0; y < m_height_px; ++y)
                {
                    for (std::uint32_t x = 0; x < m_width; ++x)
                    {
                        const double ndcX = (x + 0.5) / m_width * 2.0 - 1.0;
                        const double ndcY = 1.0 - (y + 0.5) / m_height_px * 2.0;
                        const SVec3DD ray = m_forward + m_right.scaled(ndcX * aspect / h) + m_up.scaled(ndcY / h);
                        const double d = depth[y * m_width + x];
                        if (d >= 1.0)
                        {
                            // Background: march the ray through the shell of the highest ground.
                            const SVec3DD unit = ray.normalized();
                            const double b = m_eye.dot(unit);
                            const double c = m_eye.dot(m_eye) - top * top;
                            const double disc = b * b - c;
                            if (disc <= 0.0)
                            {
                                continue;
                            }
                            const double enter = std::max(-b - std::sqrt(disc), 0.0);
                            const double leave = -b + std::sqrt(disc);
                            if (leave <= 0.0)
                            {
                                // The ray's line meets the shell only behind the eye: marched there, sky
                                // pixels read as holes.
                                continue;
                            }
                            const int steps = 64;
                            for (int s = 0; s <= steps; ++s)
                            {
                                const double t = enter + (leave - enter) * s / steps;
                                if (above(m_eye + unit.scaled(t)) < -2.0 * pixelAngle * t)
                                {
                                    ++result.holes;
                                    break;
                                }
                            }
                            continue;
                        }
                        ++result.ground;
                        if (!withErrors || x % 2 != 0 || y % 2 != 0)
                        {
                            continue;
                        }
                        // Depth to the view distance along z, then the crossing of the height field near it.
                        const double z = p32 / (d - p22);
                        const double length = ray.length();
                        double t0 = z * length;
                        const SVec3DD unit = ray / length;
                        double t1 = t0 * (1.0 + 1e-4);
                        double f0 = above(m_eye + unit.scaled(t0));
                        double f1 = above(m_eye + unit.scaled(t1));
                        for (int i = 0; i < 6 && f1 != f0; ++i)
                        {
                            const double t2 = t1 - f1 * (t1 - t0) / (f1 - f0);
                            t0 = t1;
                            f0 = f1;
                            t1 = t2;
                            f1 = above(m_eye + unit.scaled(t1));
                        }
                        result.errors.push_back(std::fabs(t1 - z * length));
                    }
                }
                return result;
            }

            // The layer's texture packs, made by the first planet.
            static inline CRefPtr<CTexture> s_normals;
            static inline CRefPtr<CTexture> s_glow;

            static double seconds(clockid_t clock)
            {
                timespec now{};
                clock_gettime(clock, &now);
                return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
            }

            // The CPU time of the threads a frame waits for: this one and the stand-in's drawing thread. Not the
            // process's: the generation threads compute heights beside the frames (on a busy descent 0.1 to
            // 0.15 s a frame, most of what made frames at 160 x 90 read as five medians), and wall time also
            // holds what other processes ran meanwhile (a first frame of 1.5 s CPU took 4.4 s under a load
            // of 55 on 8 cores).
            double frameSeconds() const
            {
                return seconds(CLOCK_THREAD_CPUTIME_ID) + seconds(m_drawingClock);
            }

            // What a descent showed: each frame's time and the frames with holes.
            struct SDescent
            {
                std::vector<double> times;
                std::uint32_t holes = 0;
                std::string holeFrames;

                double median() const
                {
                    std::vector<double> sorted = times;
                    std::sort(sorted.begin(), sorted.end());
                    return sorted[sorted.size() / 2];
                }

                double worst() const { return *std::max_element(times.begin(), times.end()); }

                std::string list() const
                {
                    std::string text;
                    for (const double t : times)
                    {
                        text += " " + std::to_string(t);
                    }
                    return text;
                }
            };

            // From settled at 20 radii down to 1 km above the ground in that many frames, log-spaced, without
            // waiting for the terrain; every frame's depth checked for holes.
            SDescent descend(int frames)
            {
                SDescent result;
                // Settled far out, where the whole planet is a few pixels. The generation threads may lag far
                // behind the frames on a loaded machine: a frame counted as the descent's first must start
                // settled.
                place(20.0 * kPlanetRadius);
                EXPECT_TRUE(settle());
                frame();
                // The first read-back of the depth target makes its copy resources (about a second): not a
                // frame's.
                readBack(m_pipe->getDepthTarget());
                for (int i = 1; i < frames; ++i)
                {
                    place(20.0 * kPlanetRadius * std::pow(1.0 / (20.0 * kPlanetRadius), i / (frames - 1.0)));
                    const double start = frameSeconds();
                    frame();
                    const std::vector<float> depth = readBack(m_pipe->getDepthTarget());
                    result.times.push_back(frameSeconds() - start);
                    const SFrameCheck shown = check(depth, false);
                    result.holes += shown.holes;
                    if (shown.holes != 0)
                    {
                        result.holeFrames += " " + std::to_string(i) + ":" + std::to_string(shown.holes);
                    }
                }
                return result;
            }

            static double percentile(std::vector<double> values, double p)
            {
                if (values.empty())
                {
                    return 0.0;
                }
                std::sort(values.begin(), values.end());
                return values[static_cast<std::size_t>(p * (values.size() - 1))];
            }

            CEntityManager m_entities{1};
            CRecordingSwapChain* m_chain = nullptr;
            CRefPtr<CScene> m_scene;
            CRefPtr<CStandardRenderingPipe> m_pipe;
            CRefPtr<CPerspectiveCamera> m_camera;
            CRefPtr<CRenderTargetView> m_screen;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CTerrestrialPlanet> m_planet;
            CPlanetSurface* m_surface = nullptr;
            CRefPtr<CMaterialNodeVariableVectorParameter> m_position;
            CRefPtr<CMaterialNode> m_height;
            clockid_t m_drawingClock = CLOCK_THREAD_CPUTIME_ID;
            std::uint32_t m_width = 0;
            std::uint32_t m_height_px = 0;
            SVec3DD m_eye;
            SVec3DD m_forward;
            SVec3DD m_right;
            SVec3DD m_up;
        };
    } // namespace TerrainDescentDrawDetail

    using namespace TerrainDescentDrawDetail;

    // The fly-in: 16 frames from 20 radii down to 1 km at 160 x 90, with CPU and with GPU generation, then (CPU
    // generation, the costly one to settle) the settled ground at 1 km. No frame may stall (the anisotropic
    // heightmaps stalled frames between about 30,000 and 8,000 km for 0.2 to 3 s with CPU generation at
    // 320 x 180), no background pixel may show where the ray sinks into the ground, and the settled depth at
    // 1 km lies within 0.5 m of the height field (0.29 m measured with level-12 patches, samples 28 m apart).
    TEST_F(TerrainDescentDraw, DescentWithCPUAndGPUGenerationHasNoStallsHolesOrFalseDepth)
    {
        for (const bool cpu : {true, false})
        {
            SCOPED_TRACE(cpu ? "CPU generation" : "GPU generation");
            ASSERT_NO_FATAL_FAILURE(makeScene(cpu, 160, 90, 0.5f));
            const SDescent descent = descend(16);
            EXPECT_EQ(descent.holes, 0u) << "frame:holes" << descent.holeFrames;
            // Generous for a loaded machine: a stall was a hundred medians; frames of these jumps measure up to
            // 4.5 medians.
            EXPECT_LT(descent.worst(), 6.0 * descent.median() + 0.5)
                << "median " << descent.median() << " s; frames" << descent.list();

            if (!cpu)
            {
                closeScene();
                continue;
            }
            // Settled at 1 km (only the updates and the generation passes run until then).
            EXPECT_TRUE(settle());
            frame();
            const SFrameCheck settled = check(readBack(m_pipe->getDepthTarget()), true);
            EXPECT_EQ(settled.holes, 0u);
            EXPECT_EQ(settled.ground, 160u * 90u) << "looking straight down from 1 km, the ground fills the frame";
            EXPECT_LE(percentile(settled.errors, 0.95), 0.0005) << "km, 95th percentile";
            closeScene();
        }
    }

    // A continuous descent with CPU generation at 320 x 180, where a cell of the finest patches is about a
    // pixel: 75 frames from 20 radii to 1 km, each 15 % lower than the last (a level of the tree every four or
    // five frames, never two in one), the tree splitting under the camera all the way. No frame may show a
    // hole or stall. Frames of the middle of the descent, where the whole disc and its limb are drawn with
    // many large patches, take about twice the median of a descent that spends most of its frames near the
    // ground, and the frames where a ring of nodes splits up to three medians (measured 2.3 to 2.7); a stall
    // was seconds.
    TEST_F(TerrainDescentDraw, ContinuousDescentHasNoStallsOrHoles)
    {
        ASSERT_NO_FATAL_FAILURE(makeScene(true, 320, 180, 0.5f));
        const SDescent descent = descend(75);
        EXPECT_EQ(descent.holes, 0u) << "frame:holes" << descent.holeFrames;
        EXPECT_LT(descent.worst(), 6.0 * descent.median() + 0.5)
            << "median " << descent.median() << " s; frames" << descent.list();
    }
} // namespace Orvane::Engine::Testing
