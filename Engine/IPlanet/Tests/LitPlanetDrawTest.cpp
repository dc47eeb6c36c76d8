// A terrestrial planet from a description file lit by a sun from one side, drawn through the standard pipeline of
// the engine's pipeline settings at 320 x 180 and judged against references computed here from the CPU heights.
#include "PlanetDrawFixture.h"
#include "SphereViewTestSupport.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace LitPlanetDrawTestDetail
    {
        // The screen target, the camera's aspect ratio and the reference rays share this size, so
        // entry y * 320 + x of a mask and rayThrough(x, y) speak of the same pixel.
        constexpr std::uint32_t kWidth = 320;
        constexpr std::uint32_t kHeight = 180;
        // Sixty degrees in radians. The camera and viewRay must get the same angle, or the
        // expected disc and the drawn one differ in size.
        constexpr double kFieldOfView = std::numbers::pi / 3.0;
        // Four planet radii from the centre, so the ground lies roughly 300 to 500 units away,
        // well between the near plane at 1 and the far plane at 2000. The camera's position is set
        // from it too.
        constexpr double kDistance = 400.0;

        // The view ray through the centre of a pixel from the camera at (0, 0, -400) looking down +z.
        SVec3DD rayThrough(std::uint32_t x, std::uint32_t y)
        {
            // The half moves from the pixel's corner to its centre: pixel 0 is sampled at 0.5.
            return viewRay(x + 0.5, y + 0.5, kWidth, kHeight, kFieldOfView);
        }

        // Where a ray from the camera first meets a sphere about the origin; false when it misses.
        bool hitSphere(const SVec3DD& ray, double radius, SVec3DD& hit)
        {
            return hitSphereFrom(SVec3DD(0.0, 0.0, -kDistance), ray, radius, hit);
        }

        // Undoes an octahedral packing: two numbers in 0..1 become a unit vector. (0.5, 0.5) gives
        // (0, 0, 1); (1, 1) gives ex = ey = 1 and ez = -1, which folds back to (0, 0, -1).
        SVec3DD unpackNormal(double px, double py)
        {
            double ex = px * 2.0 - 1.0;
            double ey = py * 2.0 - 1.0;
            const double ez = 1.0 - std::fabs(ex) - std::fabs(ey);
            // A negative ez marks the half of the sphere with z below zero, whose points were
            // folded outwards over the diamond's edges and must be folded back.
            if (ez < 0.0)
            {
                // The second fold needs ex as it was before the first one overwrites it.
                const double ox = ex;
                ex = (1.0 - std::fabs(ey)) * (ox >= 0.0 ? 1.0 : -1.0);
                ey = (1.0 - std::fabs(ox)) * (ey >= 0.0 ? 1.0 : -1.0);
            }
            return SVec3DD(ex, ey, ez).normalized();
        }

        // Texels set in both masks over texels set in either, so 90 shared of 100 give 0.9. The
        // masks must have equal length. Two empty masks give 0 and not 1, so a picture with
        // nothing in it fails the thresholds.
        double intersectionOverUnion(const std::vector<bool>& a, const std::vector<bool>& b)
        {
            std::size_t both = 0;
            std::size_t either = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                both += a[i] && b[i] ? 1 : 0;
                either += a[i] || b[i] ? 1 : 0;
            }
            return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
        }

        class LitPlanetDraw : public PlanetSceneDraw
        {
        protected:
            // The base suite comes first because the texture is made on its renderer. Without a
            // renderer the pointer stays null, and deleting it at the end does nothing.
            static void SetUpTestSuite()
            {
                PlanetSceneDraw::SetUpTestSuite();
                if (renderer() == nullptr)
                {
                    return;
                }
                // Flat tangent-space normals in both slices (a texture of one slice is a plain 2D texture, which
                // the texture-array sample of the layer cannot read).
                const SColorF flat(0.5f, 0.5f, 1.0f, 1.0f);
                // The description file refers to this texture by its name, so it has to exist
                // before a planet is loaded. The colour (0.5, 0.5, 1) stands for the tangent-space
                // normal (0, 0, 1), which adds no tilt: what leans in the G-buffer comes from the
                // heights.
                s_normals = new CRefPtr<CTexture>(textureArray("litPlanetNormals", flat, flat));
            }

            // The reverse of the set-up: the texture's reference goes before the base suite is
            // taken down.
            static void TearDownTestSuite()
            {
                delete s_normals;
                s_normals = nullptr;
                PlanetSceneDraw::TearDownTestSuite();
            }

            // A plain pointer to the reference, so that the texture is let go in TearDownTestSuite
            // and not by a static destructor at program exit.
            static inline CRefPtr<CTexture>* s_normals = nullptr;
        };

        struct SFrame
        {
            std::vector<float> colour;
            std::vector<float> normals;
        };
    } // namespace LitPlanetDrawTestDetail

    using namespace LitPlanetDrawTestDetail;

    // The planet of radius 100 (one white diffuse layer over gentle fBm heights) seen from 400 units, the sun along
    // +x. The disc stands where the projection puts the ground, only its sun-facing half is lit, and the G-buffer
    // holds the height field's normals; the same with heights made on the CPU or on the GPU.
    TEST_F(LitPlanetDraw, TheSunLightsTheHalfFacingItWithTheHeightFieldsNormals)
    {
        const std::string path = s_shared->folder / "litPlanet.xml";
        // The radius 100 returns as a literal in the reference code below, for the first ray hits,
        // the tangent step and the points given to getGroundRadius; change them together.
        writeText(path, "<Planet><Global><Radius Value='100'/></Global>"
                        "<Ground State='true'><Patch TexRes='64'/><MaxDepthLevel>3</MaxDepthLevel>"
                        "<Elevation Min='0' Max='0.5'/></Ground>"
                        "<Layers><Layer ID='0' NormalTexPack='litPlanetNormals:0'>"
                        "<DiffuseColor X='0.8' Y='0.8' Z='0.8' W='1'/></Layer></Layers>"
                        "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
        // Each round builds its own scene, pipeline, manager and planet. The flag goes to the
        // planet manager; the references come from getGroundRadius in both rounds.
        for (const bool cpu : {false, true})
        {
            SCOPED_TRACE(cpu ? "CPU heights" : "GPU heights");
            CEntityManager entities{1};
            CRecordingSwapChain* chain = new CRecordingSwapChain(kWidth, kHeight);
            renderer()->setSwapChain(chain);
            {
                // The inner scope ends the scene and all that hangs on it while the swap chain is
                // still set and the entity manager still lives.
                auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &entities));
                CRefPtr<CStandardRenderingPipe> pipe;
                scene->getPipeManager()->createStandardRenderingPipe(pipe, CNameTag("LitPlanetPipeline"),
                                                                     CString("$Engine/RenderPipelineConfig.xml"));
                ASSERT_TRUE(pipe) << s_shared->log();
                CRefPtr<CPerspectiveCamera> camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                camera->setFieldOfView(static_cast<float>(kFieldOfView));
                camera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
                camera->setNearPlane(1.0f);
                camera->setFarPlane(2000.0f);
                // The luminance thresholds below are fixed numbers, so the exposure must not adapt
                // to the picture.
                camera->m_useAutoExposure = false;
                camera->setPosition(SVec3DD(0.0, 0.0, -kDistance));
                scene->setCamera(camera.get());
                // Four 32-bit floats per texel: the reading below steps by four, and a luminance
                // near 1e-5 would be lost in an 8-bit format.
                CRefPtr<CRenderTargetView> screen =
                    PostPasses::createTarget(renderer(), kWidth, kHeight, PostPasses::FormatRGBA32F);
                auto manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), pipe.get(), cpu));

                // Three octaves of noise of the direction from the planet's centre.
                CRefPtr<CMaterialNodeVariableVectorParameter> position =
                    CMaterialManager::getCurrent()->createVariableVectorParameterNode();
                position->m_name = "planetPosWorld";
                CRefPtr<CMaterialNodeFbm> fbm = CMaterialManager::getCurrent()->createFbmNode();
                fbm->m_octaves = 3;
                fbm->setInput(0, position.get(), TMaterialValueType::SameAsSource);
                CRefPtr<CTerrestrialPlanet> planet = manager->loadTerrestrialPlanet(
                    CNameTag("litPlanet"), CString(path.c_str()), CRefPtr<CMaterialNode>(fbm.get()), nullptr, nullptr, false);
                ASSERT_TRUE(planet) << s_shared->log();
                scene->getRootNode()->addChild(planet->getNode());

                // Towards the sun: +x.
                auto sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), scene.get(), SVec3DF(1.0f, 0.0f, 0.0f), 2));
                sun->setManager(&entities);
                sun->setCutoffIntensity(1e-9);
                sun->setIntensity(10.0);
                // An infinite light sits where its light comes from, negated.
                sun->setPosition(SVec3DD(-1000.0, 0.0, 0.0));
                scene->getRootNode()->addChild(sun.get());

                // One whole frame. The scene is updated before the planets and the pipeline, and
                // the pipeline is prepared before it renders. The target is cleared to black, so
                // texels that get no light stay at zero, and the wait lets the drawing finish
                // before a readback.
                auto frame = [&]()
                {
                    const float dt = 1.0f / 60.0f;
                    scene->update(dt);
                    manager->update(camera.get(), dt);
                    pipe->update(dt);
                    pipe->prepare(camera.get());
                    PostPasses::bindTarget(renderer(), screen.get());
                    renderer()->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
                    pipe->render(camera.get());
                    renderer()->bindDefaultRenderTargets();
                    waitForDrawing();
                };
                // Settled undrawn; the first frame the pipeline draws of a scene is not yet what it draws from then on.
                bool complete = false;
                // Lets the planet settle for this camera first, so that the drawn frames do not
                // catch it half refined. The count of frames serves the failure message.
                const std::uint32_t frames = settleUndrawn(*scene, *manager, *pipe, *camera, complete);
                EXPECT_TRUE(complete) << "after " << frames << " frames";
                frame();
                // The colour and the G-buffer are both read after this second frame, so they show
                // the same picture.
                frame();
                const std::vector<float> colour = readBack(screen.get());
                CRenderTargetView* gBuffer1 = pipe->getDeferredLight()->getGBuffer(1);
                ASSERT_NE(gBuffer1, nullptr);
                CRefPtr<CTextureDataView> data = renderer()->getTextureManager()->createTextureDataView(
                    CNameTag(), STextureDataViewDesc(), gBuffer1->getTexture());
                CRefPtr<C2DImage> image = data->read();
                // Four 16-bit words per texel, 8 bytes, make 460800 bytes. The check guards the
                // cast below, which reads the pixels as such words.
                ASSERT_EQ(image->getDataSize(), std::size_t{kWidth} * kHeight * 8);
                // Points into the image's own memory, so the image must outlive the loops below.
                const auto* words = reinterpret_cast<const std::uint16_t*>(image->getPixels());

                // The mean CPU ground radius over the directions of the disc's pixels.
                double sum = 0.0;
                std::uint32_t count = 0;
                // Every fourth pixel each way is enough for a mean, 80 x 45 rays in all. The hit
                // on the nominal sphere serves only as a direction.
                for (std::uint32_t y = 0; y < kHeight; y += 4)
                {
                    for (std::uint32_t x = 0; x < kWidth; x += 4)
                    {
                        SVec3DD hit;
                        if (hitSphere(rayThrough(x, y), 100.0, hit))
                        {
                            sum += planet->getGroundRadius(hit);
                            ++count;
                        }
                    }
                }
                // Keeps the mean from resting on a handful of rays and the division below from a
                // zero count.
                ASSERT_GT(count, 100u);
                const double radius = sum / count;

                // Must name the same side as the sun's direction above, or the lit half is
                // expected on the wrong side.
                const SVec3DD toSun(1.0, 0.0, 0.0);
                std::vector<bool> expectedDisc(std::size_t{kWidth} * kHeight);
                std::vector<bool> drawnDisc(expectedDisc.size());
                std::vector<bool> expectedLit(expectedDisc.size());
                std::vector<bool> drawnLit(expectedDisc.size());
                double sunSide = 0.0;
                double farSide = 0.0;
                std::uint32_t sunCount = 0;
                std::uint32_t farCount = 0;
                std::vector<double> angles;
                std::uint32_t leaning = 0;
                std::uint32_t sameWay = 0;
                std::uint32_t zeroNormals = 0;
                for (std::uint32_t y = 0; y < kHeight; ++y)
                {
                    for (std::uint32_t x = 0; x < kWidth; ++x)
                    {
                        const std::size_t i = std::size_t{y} * kWidth + x;
                        const float* texel = &colour[i * 4];
                        // The Rec. 709 luminance weights; they add up to 1.
                        const double luminance = 0.2126 * texel[0] + 0.7152 * texel[1] + 0.0722 * texel[2];
                        const std::uint16_t* packed = &words[i * 4];
                        // Depth below the far plane: the ground wrote this texel.
                        const double depth = (packed[2] * 65535.0 + packed[3]) / (65535.0 * 65535.0);
                        drawnDisc[i] = depth > 0.0 && depth < 1.0;
                        // Both normal words at 0 would unpack to (0, 0, -1), a believable normal
                        // facing the camera, so such texels are counted apart instead of slipping
                        // through the angle test.
                        zeroNormals += drawnDisc[i] && packed[0] == 0 && packed[1] == 0 ? 1 : 0;
                        SVec3DD hit;
                        // A smooth sphere of the mean radius stands in for the ground; the relief
                        // at the rim is left to the tolerance of the overlap.
                        expectedDisc[i] = hitSphere(rayThrough(x, y), radius, hit);
                        if (!expectedDisc[i])
                        {
                            // Pixels off the expected disc stay false in both lit masks, so the
                            // lit comparison is about the disc alone.
                            continue;
                        }
                        const SVec3DD up = hit.normalized();
                        expectedLit[i] = up.dot(toSun) > 0.0;
                        drawnLit[i] = luminance > 1e-5;
                        (expectedLit[i] ? sunSide : farSide) += luminance;
                        ++(expectedLit[i] ? sunCount : farCount);
                        // The height field's normal where the ray meets the ground, from CPU radii a unit apart.
                        if (x % 8 == 4 && y % 8 == 4 && drawnDisc[i] && up.dot(SVec3DD(0.0, 0.0, -1.0)) > 0.5)
                        {
                            // One pixel in 64 is taken, and only where the ground faces the camera
                            // within 60 degrees (cosine above 0.5), away from the rim where a
                            // pixel covers much ground.
                            SVec3DD ground;
                            // A second cast, now on a sphere of the ground's own radius in that
                            // direction, moves the point from the mean sphere close to the true
                            // ground.
                            hitSphere(rayThrough(x, y), planet->getGroundRadius(hit), ground);
                            const SVec3DD u = ground.normalized();
                            // This product vanishes where u runs along y. The facing test above
                            // rules that out, as it holds the y part of the direction below about
                            // 0.87.
                            const SVec3DD t1 = u.cross(SVec3DD(0.0, 1.0, 0.0)).normalized();
                            const SVec3DD t2 = u.cross(t1).normalized();
                            // Half a unit on a radius of 100, as an angle of 0.005: the samples to
                            // either side are then about one unit apart.
                            const double step = 0.5 / 100.0;
                            auto surface = [&](const SVec3DD& d)
                            {
                                // Moving along a tangent leaves the unit sphere, so the direction
                                // is made unit length again before its radius is looked up.
                                const SVec3DD n = d.normalized();
                                return n.scaled(planet->getGroundRadius(n.scaled(100.0)));
                            };
                            SVec3DD normal = (surface(u + t1.scaled(step)) - surface(u - t1.scaled(step)))
                                                 .cross(surface(u + t2.scaled(step)) - surface(u - t2.scaled(step)))
                                                 .normalized();
                            // Keeps the reference outward whichever way round the two tangents are
                            // crossed.
                            if (normal.dot(u) < 0.0)
                            {
                                normal = normal.scaled(-1.0);
                            }
                            const SVec3DD drawn = unpackNormal(packed[0] / 65535.0, packed[1] / 65535.0);
                            // Rounding can push the product of two unit vectors just past 1, where
                            // acos gives NaN.
                            angles.push_back(std::acos(std::clamp(drawn.dot(normal), -1.0, 1.0)) * 180.0 / std::numbers::pi);
                            // Where the ground leans, the drawn normal leans the same way.
                            const SVec3DD lean = normal - u.scaled(normal.dot(u));
                            const SVec3DD drawnLean = drawn - u.scaled(drawn.dot(u));
                            // On nearly level ground, a tilt under about 0.3 degrees, the
                            // direction of the lean is mostly noise and is not judged.
                            if (lean.length() > 0.005)
                            {
                                ++leaning;
                                // A cosine above 0.9 allows about 26 degrees between the two
                                // leans. A drawn normal with no lean at all gives 0 > 0 and so
                                // counts as a miss.
                                sameWay += lean.dot(drawnLean) > 0.9 * lean.length() * drawnLean.length() ? 1 : 0;
                            }
                        }
                    }
                }
                EXPECT_EQ(zeroNormals, 0u);
                EXPECT_GE(intersectionOverUnion(drawnDisc, expectedDisc), 0.9) << "radius " << radius;
                EXPECT_GE(intersectionOverUnion(drawnLit, expectedLit), 0.9);
                ASSERT_GT(sunCount, 0u);
                ASSERT_GT(farCount, 0u);
                const double sunMean = sunSide / sunCount;
                const double farMean = farSide / farCount;
                // Needed beside the ratio below, which an all-black picture would pass as 0 >= 0.
                EXPECT_GT(sunMean, 0.0);
                EXPECT_GE(sunMean, 3.0 * farMean) << sunMean << " against " << farMean;
                // Stops the test before max_element could be read from an empty list, and asks for
                // enough samples to mean something.
                ASSERT_GE(angles.size(), 50u);
                const double worst = *std::max_element(angles.begin(), angles.end());
                EXPECT_LE(worst, 10.0);
                // Without enough leaning samples the next check would be empty: 0 >= 0 holds.
                EXPECT_GE(leaning, 20u);
                // Whole-number arithmetic, rounded down: of 25 leaning samples 22 must agree.
                EXPECT_GE(sameWay, leaning * 9 / 10) << "of " << leaning;

                // The nodes leave the scene first, then the references go, the planet before its
                // manager and the scene last, so that nothing outlives what it was built on.
                scene->getRootNode()->removeChild(planet->getNode());
                scene->getRootNode()->removeChild(sun.get());
                planet = nullptr;
                fbm->disconnect();
                position->disconnect();
                sun = nullptr;
                manager = nullptr;
                screen = nullptr;
                camera = nullptr;
                pipe = nullptr;
                scene = nullptr;
            }
            // The renderer lets go of the chain before the test gives up its own reference from
            // new.
            renderer()->setSwapChain(nullptr);
            chain->release();
        }
    }
} // namespace Orvane::Engine::Testing
