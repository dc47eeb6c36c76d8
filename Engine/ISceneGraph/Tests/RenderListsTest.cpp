/*
 * Tests the lists that a frame's renderer reads: lights in view ranked by importance with a record
 * per kind, light occluders by apparent size, and objects split between the forward and deferred
 * sorters. The tests build a small scene through the fixture's helpers, let the lists collect it,
 * and compare the outcome with a reference worked out in the test or with a second collection made
 * another way. A light and its record are tied by the light's first render index, which a
 * collection writes and the start of a frame resets to -1. That index lives in the light and not
 * in the lists, so where two lists collect the same lights the first one's indices are copied
 * before the second runs. Several tests also count references, since the lists hold the lights and
 * textures they name.
 */
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "LightingTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace Orvane::Engine;

namespace
{
    // A light of no kind the lists know.
    class CPlainLight : public CLight
    {
    public:
        explicit CPlainLight(CScene* scene) : CLight(CNameTag(), scene, 2) {}
        // Power and intensity are the same number for this light, so neither conversion can change
        // what the lists read.
        double powerToIntensity(double power) const override { return power; }
        double intensityToPower(double intensity) const override { return intensity; }
    };

    // Holds references worked out apart from the lists' own code. Both helpers assume an eye at
    // the origin, so tests that move the camera must rank by other means.
    class RenderListsTest : public Testing::CLightingTest
    {
    protected:
        // The importance the lists rank by, written out from its definition in single precision.
        static float expectedImportance(CLight* light)
        {
            // The kind decides the formula: an image light has a fixed importance, a point or spot
            // light falls off with its squared distance, and what remains counts by intensity
            // alone.
            const std::uint32_t type = light->getTypeMask();
            if ((type & CSceneResource::ImageLightBit) != 0)
            {
                // The sum is the next single precision number above one, so the result is
                // 999999.875 and not a round million. The tests compare for exact equality, so the
                // division has to be written out like this.
                return 1000000.0f / (1.0f + 1.1920929e-7f);
            }
            float denominator = 1.0f;
            if ((type & (CSceneResource::PointLightBit | CSceneResource::SpotLightBit)) != 0)
            {
                const SVec3DD d = light->getWorldPosition();
                // The squared distance is summed in double precision, rounded once to single and
                // then scaled. Another order of rounding could change the last bit and fail the
                // exact comparisons. An intensity of 1e8 at distance 100 gives 1e8 / (1e4 * 1e6) =
                // 0.01.
                denominator = static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z) * 1000000.0f;
            }
            // The small term keeps the division finite for a light at the eye, where the
            // denominator is zero.
            return static_cast<float>(light->getIntensity()) / (denominator + 1.1920929e-7f);
        }

        // The camera's view as planes: it looks down +z from the origin with a right angle both ways.
        static double outsideBy(const SVec3DD& c)
        {
            // Scales the normals of the four slanted planes to unit length, so that the results
            // are true distances and can be compared with a sphere's radius.
            const double s = std::sqrt(0.5);
            // The largest signed distance to the four sides and to the near plane at z = 1; there
            // is no far plane here. The point (0, 0, 10) gives about -7.07 and is inside, while
            // (20, 0, 10) gives about 7.07, so a sphere there is in view from that radius up.
            return std::max({(c.x - c.z) * s, (-c.x - c.z) * s, (c.y - c.z) * s, (-c.y - c.z) * s, 1.0 - c.z});
        }
    };
} // namespace

// Fills an octree with random lights, works out by a plain loop which of them should be listed and
// in what order, then follows each listed light's index to its record. Order and importance must
// match exactly.
TEST_F(RenderListsTest, LightsInViewAreRankedLikeABruteForceLoopAndPointAtTheirRecords)
{
    CRefPtr<COctree> octree = resources()->createOctree(
        CNameTag("LightingTestSpace"), 4, SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
    m_lightRoot->addChild(octree.get());
    m_lightParent = octree.get();
    std::mt19937 random(7);
    // With a fixed seed a build repeats its own run. The order in which a call's arguments are
    // evaluated is up to the compiler, so another one may place the lights elsewhere; the
    // reference is built from the lights themselves and does not depend on it.
    std::uniform_real_distribution<double> place(-400.0, 400.0);
    std::uniform_real_distribution<double> size(1.0, 30.0);
    std::uniform_real_distribution<double> exponent(5.0, 14.0);
    std::vector<CLight*> candidates;
    // Counts accepted lights and not attempts, so positions skipped near an edge are drawn again
    // until there are 120.
    while (candidates.size() < 120)
    {
        const SVec3DD position(place(random), place(random), place(random));
        const double radius = size(random);
        // Clear of the view's edges, so the reference's plane test and the engine's agree.
        if (std::abs(outsideBy(position) - radius) < 1.0)
        {
            continue;
        }
        // Spreads the intensities over nine powers of ten so that some lights in view still fall
        // below the cut. At distance 100 an intensity of 1e5 gives 1e-5 and is dropped, while 1e6
        // gives 1e-4 and is kept.
        const double intensity = std::pow(10.0, exponent(random));
        // Every third light is a spot light, starting with the first: 40 spot and 80 point lights.
        candidates.push_back(candidates.size() % 3 == 0 ? static_cast<CLight*>(spotLight(position, radius, intensity))
                                                        : pointLight(position, radius, intensity));
    }
    candidates.push_back(infiniteLight(2.0));
    candidates.push_back(infiniteLight(1e-5));
    candidates.push_back(imageLight());
    m_scene->update(0.016f);

    // The spot lights' cones differ from their spheres: the reference takes the engine's view of the cone
    // but ranks on its own.
    std::vector<std::pair<float, CLight*>> reference;
    for (CLight* light : candidates)
    {
        bool inView = true;
        if ((light->getTypeMask() & CSceneResource::SpotLightBit) != 0)
        {
            // A result of zero means that the cone lies wholly outside the frustum.
            inView = light->classifyVolume(*m_camera->getFrustum()) != 0;
        }
        else if ((light->getTypeMask() & CSceneResource::PointLightBit) != 0)
        {
            const SSphere3DD sphere = light->getWorldSphere()->m_sphere;
            inView = outsideBy(sphere.center) <= sphere.radius;
        }
        const float importance = expectedImportance(light);
        // Being in view is not enough: a light below this importance is left out, which is also
        // what drops the infinite light of intensity 1e-5.
        if (inView && importance >= 3.922e-5f)
        {
            reference.emplace_back(importance, light);
        }
    }
    // A stable sort, so lights of equal importance would stay in the order they were made.
    std::stable_sort(reference.begin(), reference.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // These two bounds keep the test meaningful: more than 20 lights must be listed and more than
    // 20 of the 123 candidates left out, or a collection that took all or almost none could pass.
    ASSERT_GT(reference.size(), 20u);
    ASSERT_LT(reference.size(), candidates.size() - 20);

    CRenderLists& l = lists();
    collect(l);
    ASSERT_EQ(l.getVisibleLights().getSize(), reference.size());
    std::size_t records = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        CLight* light = l.getVisibleLights()[i].get();
        EXPECT_EQ(light, reference[i].second) << "rank " << i;
        EXPECT_EQ(CRenderLists::importanceOf(light, SVec3DD()), reference[i].first);
        const std::int32_t index = light->m_renderIndices[0];
        // An index packs the record's position and the code of its kind. The code picks the list
        // to look in and the position picks the row.
        const std::int32_t position = CRenderLists::renderPosition(index);
        switch (CRenderLists::renderCode(index))
        {
        case CRenderLists::PointCode:
            // The position is checked before it is used, as an assertion ends the test before the
            // row is read out of range.
            ASSERT_LT(position, static_cast<std::int32_t>(l.getPointLights().getSize()));
            EXPECT_EQ(l.getPointLights()[position].m_position.x, light->getWorldPosition().x);
            break;
        case CRenderLists::SpotCode:
            ASSERT_LT(position, static_cast<std::int32_t>(l.getSpotLights().getSize()));
            EXPECT_EQ(l.getSpotLights()[position].m_position.x, light->getWorldPosition().x);
            break;
        case CRenderLists::InfiniteCode:
            ASSERT_LT(position, static_cast<std::int32_t>(l.getInfiniteLights().getSize()));
            // Of the two infinite lights only the one of intensity 2 passes the cut, so its value
            // is enough to identify the record.
            EXPECT_EQ(l.getInfiniteLights()[position].m_intensity, 2.0f);
            break;
        default:
            // The sole image record is at position zero, so its index is the bare code.
            EXPECT_EQ(index, CRenderLists::ImageCode) << "the one image light";
            break;
        }
        ++records;
    }
    // As many records as listed lights: together with the lookups above, no list holds a record
    // left over or made twice.
    EXPECT_EQ(records, l.getPointLights().getSize() + l.getSpotLights().getSize() +
                           l.getInfiniteLights().getSize() + l.getImageLightRecords().getSize());
    // Lights left out keep no index.
    for (CLight* light : candidates)
    {
        const bool listed = std::any_of(reference.begin(), reference.end(),
                                        [light](const auto& entry) { return entry.second == light; });
        if (!listed)
        {
            EXPECT_EQ(light->m_renderIndices[0], -1);
        }
    }
}

// Pins down the limits of the ranking with a few chosen lights, then the exact index values, and
// last what a new frame and an empty view leave behind.
TEST_F(RenderListsTest, ImportanceEdgesAndRenderDataIndices)
{
    // At the eye the distance is zero, so the importance rests on the small term alone: 5e6 /
    // 1.1920929e-7 is about 4.2e13, well ahead of the image light's million.
    CPointLight* atEye = pointLight(SVec3DD(), 5.0, 5e6);
    CImageLight* environment = imageLight();
    // This light and the next lie on either side of the cut at about 3.922e-5: 3.9e-5 is dropped
    // and 4e-5 is kept.
    CInfiniteLight* faint = infiniteLight(3.9e-5);
    CInfiniteLight* dim = infiniteLight(4e-5);
    auto plain = CRefPtr<CPlainLight>::adopt(new CPlainLight(m_scene.get()));
    plain->setPosition(SVec3DD(0.0, 0.0, 50.0));
    CPlainLight* odd = keep(plain);
    CPointLight* near = pointLight(SVec3DD(0.0, 0.0, 10.0), 2.0);
    CPointLight* far = pointLight(SVec3DD(0.0, 0.0, 20.0), 2.0);

    EXPECT_EQ(CRenderLists::importanceOf(atEye, SVec3DD()), 5e6f / 1.1920929e-7f);
    // The eye is put a million units away to show that distance plays no part for an image light.
    EXPECT_EQ(CRenderLists::importanceOf(environment, SVec3DD(1e6, 0.0, 0.0)), 1e6f / 1.0000001f);

    CRenderLists& l = lists();
    collect(l);
    const CArray<CRefPtr<CLight>>& visible = l.getVisibleLights();
    // Seven lights were made and one is dropped. The light of no known kind still counts, as it is
    // ranked like the others and merely gets no record.
    ASSERT_EQ(visible.getSize(), 6u) << "the faint infinite light is dropped";
    EXPECT_EQ(visible[0].get(), atEye);
    EXPECT_EQ(visible[1].get(), environment);
    for (std::uint64_t i = 0; i < visible.getSize(); ++i)
    {
        EXPECT_NE(visible[i].get(), faint);
    }
    EXPECT_EQ(faint->m_renderIndices[0], -1);
    EXPECT_EQ(dim->m_renderIndices[0], 0) << "the first infinite record";
    EXPECT_EQ(odd->m_renderIndices[0], -1) << "listed, without a record";
    // An index is sixteen times the record's position plus the code of its kind. The three point
    // records at positions 0, 1 and 2 with code 1 give 1, 17 and 33. The nearer light comes first
    // because its squared distance is 100 against 400.
    EXPECT_EQ(atEye->m_renderIndices[0], 1);
    EXPECT_EQ(near->m_renderIndices[0], 17);
    EXPECT_EQ(far->m_renderIndices[0], 33);
    // Position 0 with the image code 3. Positions count within a kind, so the rank in the list of
    // visible lights does not enter into it.
    EXPECT_EQ(environment->m_renderIndices[0], 3);
    EXPECT_EQ(l.getPointLights().getSize(), 3u);
    EXPECT_EQ(l.getImageLightRecords().getSize(), 1u);

    // The next frame starts with every index reset and every reference given back.
    l.beginFrame();
    EXPECT_TRUE(l.getVisibleLights().isEmpty());
    for (const CRefPtr<CLight>& light : m_lights)
    {
        EXPECT_EQ(light->m_renderIndices[0], -1);
    }
    EXPECT_TRUE(l.getPointLights().isEmpty());

    // Nothing in view: every list is empty.
    m_camera->setPosition(SVec3DD(0.0, 0.0, 5000.0));
    m_camera->setFarPlane(10.0f);
    for (const CRefPtr<CLight>& light : m_lights)
    {
        // Moving the camera away cannot hide an infinite or image light, which is in view from
        // anywhere, so the lights are disabled as well.
        light->setEnabled(false);
    }
    collect(l);
    EXPECT_TRUE(l.getVisibleLights().isEmpty());
    EXPECT_TRUE(l.getInfiniteLights().isEmpty());
    EXPECT_TRUE(l.getImageLightRecords().isEmpty());
}

// Gives lights of each kind some telling values, collects them, and checks that the records carry
// these over. A map that a light lacks must be replaced by the pipe manager's default, so that a
// shader has something to read.
TEST_F(RenderListsTest, RecordsCopyTheLightsAndTakeTheDefaultTexturesForMissingMaps)
{
    CPipeManager* pipes = m_scene->getPipeManager();
    // If the defaults were null, the comparisons with them further down would also pass for
    // records without any texture.
    ASSERT_NE(pipes->getDefaultShadowMap(), nullptr);
    ASSERT_NE(pipes->getDefaultShadowCube(), nullptr);
    STextureDesc desc;
    desc.m_width = desc.m_height = 4;
    CRefPtr<CTexture> made = m_renderer->createTextureFromImage(CNameTag("LightingTestMap"), desc, nullptr);
    CTexture* someMap = made.get();

    CInfiniteLight* sun = infiniteLight(3.0);
    sun->setShadowMode(1);
    sun->setCascadeCount(3);
    // Only the middle one of three cascades gets a map, so one light shows a map of its own, a
    // default in a used slot and an unused slot.
    sun->m_cascadeShadowMaps[1] = someMap;
    sun->m_cascadeMatrices[2](3, 0) = 7.0f;
    sun->m_cascadeParameters[2] = SVec4DF(1.0f, 2.0f, 3.0f, 4.0f);
    CInfiniteLight* plainSun = infiniteLight(2.0);
    CPointLight* bulb = pointLight(SVec3DD(0.0, 0.0, 30.0), 4.0);
    bulb->getShadowMap().m_matrices[SLightShadowMap::ShadowMatrix](3, 2) = -3.0f;
    CSpotLight* lamp = spotLight(SVec3DD(0.0, 0.0, 40.0), 6.0);
    CSpotLight* projector = spotLight(SVec3DD(0.0, 0.0, 45.0), 6.0);
    projector->m_projectedTexture = someMap;
    CImageLight* environment = imageLight();
    environment->m_sampleCount = 24;
    m_scene->update(0.016f);

    CRenderLists& l = lists();
    collect(l);
    ASSERT_EQ(l.getInfiniteLights().getSize(), 2u);
    const SRenderInfiniteLight& shadowed = l.getInfiniteLights()[0];
    EXPECT_EQ(sun->m_renderIndices[0], 0);
    EXPECT_EQ(shadowed.m_cascadeCount, 3);
    // Slots 0 and 2 lie within the cascade count and lack a map, so they take the default. Slot 3
    // lies beyond the count of 3 and stays null.
    EXPECT_EQ(shadowed.m_shadowMaps[0].get(), pipes->getDefaultShadowMap());
    EXPECT_EQ(shadowed.m_shadowMaps[1].get(), someMap);
    EXPECT_EQ(shadowed.m_shadowMaps[2].get(), pipes->getDefaultShadowMap());
    EXPECT_EQ(shadowed.m_shadowMaps[3].get(), nullptr);
    EXPECT_EQ(shadowed.m_shadowMatrices[2](3, 0), 7.0f);
    EXPECT_EQ(shadowed.m_cascadeParameters[2].w, 4.0f);
    // An infinite light shines from its position towards the origin, so its direction is the
    // negated position at unit length.
    const SVec3DD towards = sun->getWorldPosition().negated().normalized();
    EXPECT_FLOAT_EQ(shadowed.m_direction.y, static_cast<float>(towards.y));
    EXPECT_EQ(shadowed.m_coverage, 1.0f);
    const SRenderInfiniteLight& unshadowed = l.getInfiniteLights()[1];
    // Intensity 2 ranks behind the shadowed light's 3, so this is the infinite record at position
    // 1: 16 plus the infinite code 0.
    EXPECT_EQ(plainSun->m_renderIndices[0], 16);
    // This light was given no shadow mode, so its record has no cascades and takes no default maps
    // either.
    EXPECT_EQ(unshadowed.m_cascadeCount, 0);
    for (const CRefPtr<CTexture>& map : unshadowed.m_shadowMaps)
    {
        EXPECT_EQ(map.get(), nullptr);
    }

    CRGBSpectrum rgb(0.0f, 0.0f, 0.0f);
    // The colour is worked out as the record should have it: intensity and effective colour turned
    // into RGB, scaled by a tenth of the fade factor. The comparison is exact, so the scale must
    // be formed in the same way.
    spectrumToRGB(bulb->getIntensity(), bulb->getEffectiveColor(), rgb, 0.1f * bulb->getFadeFactor());
    ASSERT_EQ(l.getPointLights().getSize(), 1u);
    const SRenderPointLight& point = l.getPointLights()[0];
    EXPECT_EQ(point.m_color.x, rgb.getSamples()[0]);
    EXPECT_EQ(point.m_color.w, 0.0f);
    EXPECT_FLOAT_EQ(point.m_radius, 4.0f);
    EXPECT_EQ(point.m_position.z, 30.0);
    EXPECT_EQ(point.m_bounds.radius, bulb->getWorldSphere()->m_sphere.radius);
    // A point light's shadow covers all directions, so its default is the cube and not the flat
    // map that the spot lights get.
    EXPECT_EQ(point.m_shadowMap.get(), pipes->getDefaultShadowCube());
    EXPECT_EQ(point.m_shadowMatrix(3, 2), -3.0f);
    EXPECT_EQ(point.m_coverage, bulb->getScreenCoverage());

    ASSERT_EQ(l.getSpotLights().getSize(), 2u);
    // The record is found through the light's own index, so the checks hold whichever of the two
    // spot lights ranks first.
    const SRenderSpotLight& plainSpot = l.getSpotLights()[CRenderLists::renderPosition(lamp->m_renderIndices[0])];
    const SRenderSpotLight& projecting =
        l.getSpotLights()[CRenderLists::renderPosition(projector->m_renderIndices[0])];
    EXPECT_EQ(plainSpot.m_shadowMap.get(), pipes->getDefaultShadowMap());
    EXPECT_EQ(plainSpot.m_projectedTexture.get(), pipes->getDefaultWhiteTexture());
    EXPECT_EQ(projecting.m_projectedTexture.get(), someMap);
    EXPECT_EQ(plainSpot.m_cone.x, lamp->getCosHalfOuter());
    EXPECT_EQ(plainSpot.m_cone.y, lamp->getCosHalfInner());
    EXPECT_FLOAT_EQ(plainSpot.m_direction.z, 1.0f) << "down the light's z axis";
    EXPECT_EQ(plainSpot.m_frustum.getFieldOfView(), lamp->getWorldFrustum().getFieldOfView());
    EXPECT_EQ(plainSpot.m_frustum.getCenter().z, lamp->getWorldFrustum().getCenter().z);

    ASSERT_EQ(l.getImageLightRecords().getSize(), 1u);
    EXPECT_EQ(l.getImageLightRecords()[0].m_sampleCount, 24u);
    EXPECT_EQ(environment->m_renderIndices[0], 3);

    // The colour follows a new intensity at once, and a new colour from the scene update that applies it.
    bulb->setIntensity(bulb->getIntensity() * 3.0);
    collect(l);
    spectrumToRGB(bulb->getIntensity(), bulb->getEffectiveColor(), rgb, 0.1f * bulb->getFadeFactor());
    ASSERT_EQ(l.getPointLights().getSize(), 1u);
    EXPECT_EQ(l.getPointLights()[0].m_color.x, rgb.getSamples()[0]);
    bulb->setTemperature(2000.0f);
    m_scene->update(0.016f);
    collect(l);
    spectrumToRGB(bulb->getIntensity(), bulb->getEffectiveColor(), rgb, 0.1f * bulb->getFadeFactor());
    ASSERT_EQ(l.getPointLights().getSize(), 1u);
    // Without this check the loop below could pass with a colour that the temperature never
    // reached.
    EXPECT_NE(l.getPointLights()[0].m_color.x, l.getPointLights()[0].m_color.z) << "a warm colour";
    for (int channel = 0; channel < 3; ++channel)
    {
        // Steps through x, y and z as three floats in a row, starting at x.
        EXPECT_EQ((&l.getPointLights()[0].m_color.x)[channel], rgb.getSamples()[channel]) << channel;
    }
}

// Watches the reference count of the default shadow cube to see when point records let go of their
// textures. A record that is no longer in use must not keep its texture alive for long.
TEST_F(RenderListsTest, PointRecordTexturesGoWithTheNextCollectionOrAFrameWithoutOne)
{
    CPipeManager* pipes = m_scene->getPipeManager();
    CTexture* cube = pipes->getDefaultShadowCube();
    ASSERT_NE(cube, nullptr);
    // Taken before anything is collected, so it counts the references held outside the records.
    // Each point record without a map of its own then adds one.
    const std::int32_t base = cube->getRefCount();
    std::vector<CPointLight*> bulbs;
    for (int i = 0; i < 3; ++i)
    {
        bulbs.push_back(pointLight(SVec3DD(i, 0.0, 30.0 + i), 4.0));
    }
    m_scene->update(0.016f);
    CRenderLists& l = lists();
    const auto collectWith = [&](CPipeManager* manager)
    {
        // Frame start and collection stay apart here, because the test later starts frames that
        // collect nothing.
        l.beginFrame();
        l.collectLights(m_lightRoot.get(), m_camera.get(), manager);
    };

    collectWith(pipes);
    ASSERT_EQ(l.getPointLights().getSize(), 3u);
    EXPECT_EQ(cube->getRefCount(), base + 3);
    // Moves one light behind the camera. The list shrinks from three records to two, and the third
    // must give up its reference in that same collection.
    bulbs[2]->setPosition(SVec3DD(0.0, 0.0, -100.0));
    m_scene->update(0.016f);
    collectWith(pipes);
    ASSERT_EQ(l.getPointLights().getSize(), 2u);
    EXPECT_EQ(cube->getRefCount(), base + 2) << "the record of the light out of view";
    // Without a pipe manager the records take no texture, so each one written over lets its texture go.
    collectWith(nullptr);
    ASSERT_EQ(l.getPointLights().getSize(), 2u);
    EXPECT_EQ(l.getPointLights()[0].m_shadowMap.get(), nullptr);
    EXPECT_EQ(cube->getRefCount(), base);
    collectWith(pipes);
    EXPECT_EQ(cube->getRefCount(), base + 2);
    // A frame that collects no lights lets them go by the next one's start.
    l.beginFrame();
    EXPECT_TRUE(l.getPointLights().isEmpty());
    // After one start the list already reads as empty, but its textures need not be released yet.
    // The count is checked after this second start.
    l.beginFrame();
    EXPECT_EQ(cube->getRefCount(), base);
    collectWith(pipes);
    EXPECT_EQ(cube->getRefCount(), base + 2);
    // So does a collection with no light in view, and the lists' end.
    bulbs[0]->setPosition(SVec3DD(0.0, 0.0, -100.0));
    bulbs[1]->setPosition(SVec3DD(0.0, 0.0, -100.0));
    m_scene->update(0.016f);
    collectWith(pipes);
    EXPECT_TRUE(l.getPointLights().isEmpty());
    EXPECT_EQ(cube->getRefCount(), base);
    bulbs[0]->setPosition(SVec3DD(0.0, 0.0, 30.0));
    m_scene->update(0.016f);
    collectWith(pipes);
    EXPECT_EQ(cube->getRefCount(), base + 1);
    // Destroys the lists while a record still holds the cube, so their end has to release it. The
    // reference l must not be used after this.
    m_lists.reset();
    EXPECT_EQ(cube->getRefCount(), base);
}

// Adds spheres and rings in mixed order and checks that each kind is sorted on its own by radius
// over distance from the eye. A radius of 50 at distance 100 gives 0.5 and comes before a radius
// of 10 at distance 50, which gives 0.2.
TEST_F(RenderListsTest, OccludersSortByApparentSizeLikeABruteForceLoop)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(-300.0, 300.0);
    std::uniform_real_distribution<double> size(1.0, 50.0);
    // Spheres go to the first row and rings to the second. The rows are later indexed by the
    // occluder kind, so this order must match the values of those constants.
    std::vector<CRefPtr<CLightOccluder>> made[2];
    CRenderLists& l = lists();
    for (int i = 0; i < 14; ++i)
    {
        const SVec3DD position(place(random), place(random), place(random));
        const double radius = size(random);
        // Indices 2, 5, 8 and 11 become rings, which leaves four rings and ten spheres.
        if (i % 3 == 2)
        {
            auto ring = CRefPtr<CRingLightOccluder>::adopt(new CRingLightOccluder(m_scene.get()));
            ring->setRing(SVec3DD(), SVec3DF(0.0f, 1.0f, 0.0f), 0.5f * static_cast<float>(radius),
                          static_cast<float>(radius));
            ring->setPosition(position);
            made[1].emplace_back(ring.get());
            l.addLightOccluder(CRenderLists::RingOccluders, ring.get());
        }
        else
        {
            auto sphere = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(m_scene.get()));
            sphere->setSphere(SSphere3DD(SVec3DD(), radius));
            sphere->setPosition(position);
            made[0].emplace_back(sphere.get());
            l.addLightOccluder(CRenderLists::SphereOccluders, sphere.get());
        }
    }
    // The camera moves after the occluders were added, so their sizes have to be worked out when
    // they are sorted. The reference below repeats this position and must change with it.
    m_camera->setPosition(SVec3DD(10.0, -20.0, 5.0));
    l.sortLightOccluders(m_camera.get());
    for (std::uint32_t kind : {CRenderLists::SphereOccluders, CRenderLists::RingOccluders})
    {
        std::vector<std::pair<double, CLightOccluder*>> reference;
        for (const CRefPtr<CLightOccluder>& occluder : made[kind])
        {
            const SVec3DD d = occluder->getWorldPosition() - SVec3DD(10.0, -20.0, 5.0);
            reference.emplace_back(occluder->getWorldSphere()->m_sphere.radius / std::sqrt(d.dot(d)),
                                   occluder.get());
        }
        std::sort(reference.begin(), reference.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        const CArray<CRefPtr<CLightOccluder>>& row = l.getOccluders(kind);
        ASSERT_EQ(row.getSize(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            EXPECT_EQ(row[i].get(), reference[i].second) << "kind " << kind << " rank " << i;
        }
    }
    l.clearLightOccluders();
    EXPECT_TRUE(l.getOccluders(0).isEmpty());
    EXPECT_TRUE(l.getOccluders(1).isEmpty());
    // Only the test's own vector still holds the occluder, so clearing released the lists'
    // reference.
    EXPECT_EQ(made[0][0]->getRefCount(), 1);
}

// Builds one object from nested parts with different material runtimes. Runtime 1 goes to the
// forward sorter and 2 to the deferred one; a part with another runtime or no material goes to
// neither.
TEST_F(RenderListsTest, ObjectsGoToTheSorterOfTheirRuntimeWithPartsCulledAgainstTheView)
{
    CCompiledMaterialInstance* forward = material("forward", {.m_runtime = 1});
    CCompiledMaterialInstance* deferred = material("deferred", {.m_runtime = 2});
    CCompiledMaterialInstance* other = material("other", {.m_runtime = 3});
    CRenderMeshInstance* ahead = leaf(forward, 1.0, SVec3DD(0.0, 0.0, 0.0));
    CRenderMeshInstance* behind = leaf(deferred, 1.0, SVec3DD(0.0, 0.0, -80.0));
    CRenderMeshInstance* aheadDeferred = leaf(deferred, 1.0, SVec3DD(5.0, 0.0, 0.0));
    CRenderMeshInstance* nestedBehind = leaf(forward, 1.0, SVec3DD(0.0, 0.0, -90.0));
    CRenderMeshInstance* nestedAhead = leaf(forward, 1.0, SVec3DD(0.0, 3.0, 0.0));
    CRenderMeshInstance* unknown = leaf(other, 1.0);
    CRenderMeshInstance* bare = leaf(nullptr, 1.0);
    CRenderMeshInstance* nested = group({CRefPtr<CRenderMeshInstance>(nestedBehind), nestedAhead});
    CRenderMeshInstance* ship =
        group({CRefPtr<CRenderMeshInstance>(ahead), behind, aheadDeferred, nested, unknown, bare});
    // Part positions are relative to the object at z = 50. The part at -80 ends up at z = -30 and
    // the nested one at -90 at z = -40, both behind the camera, while the parts near zero lie
    // ahead of it.
    CObject* object = objectAt(ship, SVec3DD(0.0, 0.0, 50.0));

    const auto forwardGroups = [](CRenderLists& l)
    {
        std::vector<CRenderObject*> found;
        for (const auto& [id, entry] : l.getForwardSorter().getMaterials())
        {
            for (const auto& [key, zFill] : entry->m_zFill[0])
            {
                // Groups without objects are passed over, so an entry that a sorter keeps with
                // nothing in it does not count as a part that was added.
                if (!zFill->m_objects.isEmpty())
                {
                    found.push_back(zFill->m_renderObject);
                }
            }
        }
        // The maps' order means nothing to the test, so both sides are sorted by address before
        // they are compared.
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto deferredGroups = [](CRenderLists& l)
    {
        std::vector<CRenderObject*> found;
        for (const auto& [id, entry] : l.getDeferredSorter().m_materials)
        {
            for (const auto& [key, objects] : entry->m_objects)
            {
                if (!objects->m_objects.isEmpty())
                {
                    found.push_back(objects->m_renderObject);
                }
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto sorted = [](std::vector<CRenderObject*> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    };

    CRenderLists& l = lists();
    collect(l);
    l.addObject(object, m_camera.get());
    // The active and sorted material lists are read after this call. The groups themselves are
    // filled by adding the object, which is why the later rounds do without it.
    l.sortObjects();
    EXPECT_EQ(forwardGroups(l), sorted({ahead, nestedAhead})) << "nested parts are culled too";
    EXPECT_EQ(deferredGroups(l), sorted({aheadDeferred}));
    EXPECT_EQ(l.getDeferredSorter().getActiveList().getSize(), 1u);
    // Two forward parts share one material, so there is one entry and not two.
    EXPECT_EQ(l.getForwardSorter().getSortedMaterials().getSize(), 1u) << "runtime 3 and bare parts are ignored";

    // With part culling off, the parts behind the camera are added too. The parts with no sorter
    // of their own are still left out.
    object->m_cullSubMeshes = 0;
    collect(l);
    l.addObject(object, m_camera.get());
    EXPECT_EQ(forwardGroups(l), sorted({ahead, nestedAhead, nestedBehind}));
    EXPECT_EQ(deferredGroups(l), sorted({aheadDeferred, behind}));

    // A plain mesh goes whole.
    CObject* single = objectAt(ahead, SVec3DD(0.0, 0.0, -500.0));
    // The mesh lies far behind the camera and is still added: adding an object tests its parts
    // against the view, not the object as a whole.
    collect(l);
    l.addObject(single, m_camera.get());
    EXPECT_EQ(forwardGroups(l), sorted({ahead}));
}

// The octree's lights are collected from its light table, which lights keep up to date as they change: the
// same lights, order and records as the octree's volume query (reached through the node above it), after
// every kind of change, with and without the scene update that refiles them.
TEST_F(RenderListsTest, AnOctreesLightTableAnswersAsItsVolumeQueryThroughEveryChange)
{
    CRefPtr<COctree> octree = resources()->createOctree(
        CNameTag("LightingTableSpace"), 4, SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
    m_lightRoot->addChild(octree.get());
    // Set before the lights are made, because the helpers file new lights under this parent and
    // the test later removes some of them from the octree.
    m_lightParent = octree.get();
    std::mt19937 random(23);
    std::uniform_real_distribution<double> place(-400.0, 400.0);
    std::uniform_real_distribution<double> size(1.0, 40.0);
    std::uniform_real_distribution<double> exponent(6.0, 13.0);
    const auto addPoint = [&]
    { return pointLight(SVec3DD(place(random), place(random), place(random)), size(random),
                        std::pow(10.0, exponent(random))); };
    std::vector<CPointLight*> points;
    for (int i = 0; i < 60; ++i)
    {
        points.push_back(addPoint());
    }
    std::vector<CSpotLight*> spots;
    for (int i = 0; i < 8; ++i)
    {
        spots.push_back(spotLight(SVec3DD(place(random), place(random), place(random) + 300.0), size(random)));
    }
    CInfiniteLight* sun = infiniteLight(2.0);
    auto plain = CRefPtr<CPlainLight>::adopt(new CPlainLight(m_scene.get()));
    plain->setPosition(SVec3DD(0.0, 0.0, 70.0));
    keep(plain);
    m_scene->update(0.016f);

    // Two separate lists that live through all the steps, so what either keeps from an earlier
    // frame is put to the test as well.
    CRenderLists viaTable;
    CRenderLists viaQuery;
    CPipeManager* pipes = m_scene->getPipeManager();
    int step = 0;
    // Collects the same scene by both ways and compares lights, order, indices and records. An
    // assertion that fails in here ends this call alone; the steps after it still run.
    const auto compare = [&](const char* what, bool someInView = true)
    {
        ++step;
        viaTable.beginFrame();
        viaTable.collectLights(octree.get(), m_camera.get(), pipes);
        // The light and its index are copied now, because the collection through the query writes
        // to the same field of the same lights.
        std::vector<std::pair<CLight*, std::int32_t>> table;
        for (std::uint64_t i = 0; i < viaTable.getVisibleLights().getSize(); ++i)
        {
            CLight* light = viaTable.getVisibleLights()[i].get();
            table.emplace_back(light, light->m_renderIndices[0]);
        }
        viaQuery.beginFrame();
        viaQuery.collectLights(m_lightRoot.get(), m_camera.get(), pipes);
        ASSERT_EQ(table.size(), viaQuery.getVisibleLights().getSize()) << what;
        // Guards against two empty lists agreeing: more than five lights must be listed, or at
        // most five where the step expects the view to be bare.
        ASSERT_EQ(table.size() > 5, someInView) << what;
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            CLight* light = viaQuery.getVisibleLights()[i].get();
            ASSERT_EQ(table[i].first, light) << what << ", rank " << i;
            ASSERT_EQ(table[i].second, light->m_renderIndices[0]) << what << ", rank " << i;
        }
        ASSERT_EQ(viaTable.getPointLights().getSize(), viaQuery.getPointLights().getSize()) << what;
        for (std::uint64_t i = 0; i < viaTable.getPointLights().getSize(); ++i)
        {
            const SRenderPointLight& a = viaTable.getPointLights()[i];
            const SRenderPointLight& b = viaQuery.getPointLights()[i];
            EXPECT_EQ(a.m_position.x, b.m_position.x) << what;
            EXPECT_EQ(a.m_bounds.center.z, b.m_bounds.center.z) << what;
            EXPECT_EQ(a.m_bounds.radius, b.m_bounds.radius) << what;
            EXPECT_EQ(a.m_color.y, b.m_color.y) << what;
        }
        ASSERT_EQ(viaTable.getSpotLights().getSize(), viaQuery.getSpotLights().getSize()) << what;
        ASSERT_EQ(viaTable.getInfiniteLights().getSize(), viaQuery.getInfiniteLights().getSize()) << what;
    };

    compare("filed");
    for (std::size_t i = 0; i < points.size(); i += 3)
    {
        // No scene update follows before the comparison, so the table must already know the new
        // positions although the octree has not refiled the lights.
        points[i]->setPosition(SVec3DD(place(random), place(random), place(random)));
    }
    spots[0]->setPosition(SVec3DD(0.0, 0.0, 90.0));
    compare("moved, not refiled");
    // This light was among those just moved, so two changes meet before a refile.
    points[3]->setIntensity(points[3]->getIntensity() * 1e4);
    compare("a light read again while moved, then brighter");
    m_scene->update(0.016f);
    compare("moved and refiled");
    for (std::size_t i = 1; i < points.size(); i += 4)
    {
        points[i]->setIntensity(points[i]->getIntensity() * 50.0);
    }
    points[2]->setRange(90000.0);
    compare("brighter and wider");
    for (std::size_t i = 2; i < points.size(); i += 5)
    {
        points[i]->setEnabled(false);
    }
    sun->setEnabled(false);
    compare("some disabled");
    // Index 2 was the first light disabled by the loop above and also the one given a wide range,
    // so it returns with its changed volume.
    points[2]->setEnabled(true);
    octree->removeChild(points[4]);
    octree->removeChild(points[5]);
    // The light stays in the fixture's list and so stays alive outside the octree. Clearing the
    // pointer keeps the test from using it again.
    points[5] = nullptr;
    std::erase_if(m_lights, [&](const CRefPtr<CLight>& light) { return light.get() == points[4]; });
    // Cleared after the erase and not before, because the erase compares with this pointer.
    points[4] = nullptr;
    compare("two taken out, one of them gone");
    for (int i = 0; i < 10; ++i)
    {
        points.push_back(addPoint());
    }
    compare("new lights not filed yet");
    m_scene->update(0.016f);
    compare("new lights filed");
    m_camera->setPosition(SVec3DD(30.0, -40.0, -200.0));
    compare("the eye moved");
    points[6]->setFadeStart(0.0f);
    points[6]->setFadeEnd(1e9f);
    m_scene->update(0.016f);
    compare("one faded out");
    octree->addLightRoot(4, SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
    compare("a light root added: the lights filed before answer no light query", false);
    // Every step was reached, counted on entry whether it passed or not.
    EXPECT_EQ(step, 12);
}

// Runs one set of lists through many frames and compares it with new lists made for each step.
// Whatever the kept lists reuse from the last frame must change neither order nor records, and
// they must hold exactly one reference to each light they list.
TEST_F(RenderListsTest, ListsKeptFromFrameToFrameMatchFreshOnesAndHoldOneReferencePerListedLight)
{
    CRefPtr<COctree> octree = resources()->createOctree(
        CNameTag("LightingKeptSpace"), 4, SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
    m_lightRoot->addChild(octree.get());
    m_lightParent = octree.get();
    std::mt19937 random(31);
    std::uniform_real_distribution<double> across(-40.0, 40.0);
    std::uniform_real_distribution<double> depth(60.0, 300.0);
    std::uniform_real_distribution<double> exponent(6.0, 12.0);
    std::vector<CPointLight*> points;
    for (int i = 0; i < 30; ++i)
    {
        // Lights stay ahead of the camera, but not all are bright enough: 1e6 at distance 300
        // gives about 1.1e-5 and is dropped, while at distance 100 it gives 1e-4.
        const SVec3DD at(across(random), across(random), depth(random));
        const double intensity = std::pow(10.0, exponent(random));
        points.push_back(pointLight(at, 5.0, intensity));
        // Its mirror image across the view axis is exactly as important.
        if (i % 2 == 0)
        {
            // Only the sign of x differs, and the distance squares it, so the two importances are
            // equal to the last bit. That lasts as long as the eye stays at x = 0, which the later
            // camera moves respect.
            points.push_back(pointLight(SVec3DD(-at.x, at.y, at.z), 5.0, intensity));
        }
    }
    CPointLight* behind = pointLight(SVec3DD(0.0, 0.0, -100.0), 5.0);
    spotLight(SVec3DD(3.0, 1.0, 80.0), 10.0);
    spotLight(SVec3DD(-3.0, 1.0, 80.0), 10.0);
    infiniteLight(2.0);
    imageLight();
    m_scene->update(0.016f);

    // The references each light has besides the lists'.
    std::map<CLight*, std::int32_t> held;
    for (const CRefPtr<CLight>& light : m_lights)
    {
        // Counted before anything is collected, so the lists' references are not in it. Steps that
        // change who owns a light must correct its entry.
        held[light.get()] = light->getRefCount();
    }
    CPipeManager* pipes = m_scene->getPipeManager();
    CRenderLists& kept = lists();
    const auto compare = [&](const char* what)
    {
        // The order matters: the kept lists reset the indices, the fresh ones write theirs and
        // have them copied, and then the kept ones write their own over them.
        kept.beginFrame();
        for (const CRefPtr<CLight>& light : m_lights)
        {
            ASSERT_EQ(light->m_renderIndices[0], -1) << what;
        }
        auto fresh = std::make_unique<CRenderLists>();
        fresh->collectLights(octree.get(), m_camera.get(), pipes);
        std::vector<std::pair<CLight*, std::int32_t>> expected;
        for (std::uint64_t i = 0; i < fresh->getVisibleLights().getSize(); ++i)
        {
            CLight* light = fresh->getVisibleLights()[i].get();
            expected.emplace_back(light, light->m_renderIndices[0]);
        }
        kept.collectLights(octree.get(), m_camera.get(), pipes);
        const CArray<CRefPtr<CLight>>& visible = kept.getVisibleLights();
        ASSERT_EQ(visible.getSize(), expected.size()) << what;
        // Most important first, equally important lights in their table order.
        CLightTable& table = octree->getLightTable();
        // Finds a light's row in the table by a linear search; the row decides between lights of
        // equal importance.
        const auto rowOf = [&](CLight* light)
        { return std::find(table.getLights(), table.getLights() + table.getSize(), light) - table.getLights(); };
        int ties = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            ASSERT_EQ(visible[i].get(), expected[i].first) << what << ", rank " << i;
            ASSERT_EQ(visible[i]->m_renderIndices[0], expected[i].second) << what << ", rank " << i;
            if (i > 0)
            {
                const float before = CRenderLists::importanceOf(visible[i - 1].get(), m_camera->getWorldPosition());
                const float here = CRenderLists::importanceOf(visible[i].get(), m_camera->getWorldPosition());
                ASSERT_GE(before, here) << what << ", rank " << i;
                if (before == here)
                {
                    ++ties;
                    ASSERT_LT(rowOf(visible[i - 1].get()), rowOf(visible[i].get())) << what << ", rank " << i;
                }
            }
        }
        // Shows that equal importances did occur. There are fifteen mirrored pairs of point
        // lights, and the bound leaves room for pairs that are too faint or have been split by a
        // step.
        EXPECT_GE(ties, 10) << what;
        ASSERT_EQ(kept.getPointLights().getSize(), fresh->getPointLights().getSize()) << what;
        for (std::uint64_t i = 0; i < kept.getPointLights().getSize(); ++i)
        {
            const SRenderPointLight& a = kept.getPointLights()[i];
            const SRenderPointLight& b = fresh->getPointLights()[i];
            // Compared byte by byte, which is stricter than comparing floats: zero and negative
            // zero count as different.
            EXPECT_EQ(std::memcmp(&a.m_color, &b.m_color, sizeof(a.m_color)), 0) << what << ", point " << i;
            EXPECT_EQ(a.m_radius, b.m_radius) << what << ", point " << i;
            EXPECT_EQ(std::memcmp(&a.m_position, &b.m_position, sizeof(a.m_position)), 0) << what << ", point " << i;
            EXPECT_EQ(std::memcmp(&a.m_parameters, &b.m_parameters, sizeof(a.m_parameters)), 0) << what;
            EXPECT_EQ(a.m_castShadows, b.m_castShadows) << what;
            EXPECT_EQ(a.m_shadowMap.get(), b.m_shadowMap.get()) << what;
            EXPECT_EQ(std::memcmp(&a.m_shadowMatrix, &b.m_shadowMatrix, sizeof(a.m_shadowMatrix)), 0) << what;
            EXPECT_EQ(std::memcmp(&a.m_shadowParameters, &b.m_shadowParameters, sizeof(a.m_shadowParameters)), 0)
                << what;
            EXPECT_EQ(std::memcmp(&a.m_bounds, &b.m_bounds, sizeof(a.m_bounds)), 0) << what << ", point " << i;
            EXPECT_EQ(a.m_coverage, b.m_coverage) << what;
        }
        ASSERT_EQ(kept.getSpotLights().getSize(), fresh->getSpotLights().getSize()) << what;
        for (std::uint64_t i = 0; i < kept.getSpotLights().getSize(); ++i)
        {
            EXPECT_EQ(kept.getSpotLights()[i].m_position.x, fresh->getSpotLights()[i].m_position.x) << what;
            EXPECT_EQ(kept.getSpotLights()[i].m_bounds.radius, fresh->getSpotLights()[i].m_bounds.radius) << what;
        }
        ASSERT_EQ(kept.getInfiniteLights().getSize(), fresh->getInfiniteLights().getSize()) << what;
        ASSERT_EQ(kept.getImageLightRecords().getSize(), fresh->getImageLightRecords().getSize()) << what;
        // Once the fresh lists are gone, a light has one reference from the kept lists when they list it.
        fresh.reset();
        std::set<CLight*> listed;
        for (std::uint64_t i = 0; i < visible.getSize(); ++i)
        {
            listed.insert(visible[i].get());
        }
        for (const CRefPtr<CLight>& light : m_lights)
        {
            // The set holds a light at most once, so this adds one for a listed light and nothing
            // for the others.
            EXPECT_EQ(light->getRefCount(), held[light.get()] + static_cast<int>(listed.count(light.get())))
                << what;
        }
    };

    compare("filed");
    compare("unchanged");
    // Same keys, other lights: the last order no longer holds (the lights of a pair are 3k and 3k + 1).
    const SVec3DD first = points[2]->getPosition();
    points[2]->setPosition(points[5]->getPosition());
    points[5]->setPosition(first);
    m_scene->update(0.016f);
    compare("two lights swapped");
    // One of a pair just below its mirror image, then equal again: for one of the two the last order has the
    // pair the wrong way round and all else in order.
    for (CPointLight* dimmed : {points[0], points[1]})
    {
        const double intensity = dimmed->getIntensity();
        // One part in a hundred thousand is far above the rounding of single precision, so the
        // importance does change, yet it is small enough to move the light just behind its twin.
        dimmed->setIntensity(intensity * (1.0 - 1e-5));
        compare("a tie broken");
        dimmed->setIntensity(intensity);
        compare("the tie made again");
    }
    // As many lights in view as before, one of them another.
    behind->setPosition(SVec3DD(1.0, 2.0, 90.0));
    points[7]->setPosition(SVec3DD(0.0, 0.0, -120.0));
    m_scene->update(0.016f);
    compare("one out, one in");
    m_camera->setPosition(SVec3DD(0.0, 0.0, 20.0));
    compare("the eye moved");
    m_camera->setPosition(SVec3DD());
    compare("the eye back");

    // Taken out of the octree and still held: the table's last row moves into its row.
    octree->removeChild(points[4]);
    // The kept lists still hold the light from the last comparison, so their one reference is
    // taken off again to get the count without them.
    held[points[4]] = points[4]->getRefCount() - 1;
    compare("one taken out");
    // A light that only the lists hold goes with the frame that drops it from the list.
    CWeakPtr<CPointLight> gone(points[3]);
    octree->removeChild(points[3]);
    held.erase(points[3]);
    // Gives up the fixture's reference. The octree's went just before, which leaves the kept lists
    // as the only holder.
    std::erase_if(m_lights, [&](const CRefPtr<CLight>& light) { return light.get() == points[3]; });
    points[3] = nullptr;
    EXPECT_TRUE(gone.isAlive()) << "listed";
    kept.beginFrame();
    // Starting the frame is enough to release the light; no collection is needed.
    EXPECT_FALSE(gone.isAlive());
    compare("one gone");
    pointLight(SVec3DD(5.0, 5.0, 70.0), 5.0);
    m_scene->update(0.016f);
    // The newest light is at the back of the fixture's list. Its count is taken before the lists
    // have seen it, so nothing needs to be taken off.
    held[m_lights.back().get()] = m_lights.back()->getRefCount();
    compare("one added");
}
