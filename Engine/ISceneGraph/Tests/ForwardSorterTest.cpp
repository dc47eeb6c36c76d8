/*
 * Runs the forward light sorter over small hand-built scenes and checks the batches, keys, draw
 * order and shadow selectors it leaves behind. A test builds materials, meshes, lights and
 * objects, then passes the objects to frame, which collects lights, adds objects and sorts.
 * Results are then read through lookups keyed as the sorter keys them: material name, map number,
 * render object address. Opaque objects end up in material entries, blended ones in a separate
 * transparent list. A later frame changes these results, so tests look groups up again after
 * running one.
 */
#include "IKernel/Tests/LogCapture.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "LightingTestSupport.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace Orvane::Engine;

namespace
{
    class ForwardSorterTest : public Testing::CLightingTest
    {
    protected:
        // Reads the sorter of the fixture's own lists. A test that sorts another CRenderLists has
        // to ask that one for its sorter, as the two-sorter test does.
        CForwardLightSorter& sorter() { return lists().getForwardSorter(); }

        static const SLightSorterMaterialEntry* entryOf(CForwardLightSorter& s, CCompiledMaterialInstance* instance)
        {
            // The key is the ID of the material's name, so two instances of one material lead to
            // the same entry.
            auto found = s.getMaterials().find(instance->getMaterial()->getName().getID());
            return found == s.getMaterials().end() ? nullptr : found->second.get();
        }

        // The lighting group of a render object in one map, null when there is none.
        static const SLightSorterLightEntry* lighting(CForwardLightSorter& s, CCompiledMaterialInstance* instance,
                                                      std::uint32_t map, CRenderObject* renderObject)
        {
            const SLightSorterMaterialEntry* entry = entryOf(s, instance);
            if (entry == nullptr)
            {
                return nullptr;
            }
            // The key is the render object's address as an integer. Using find instead of
            // operator[] keeps the lookup from adding an empty group, which would change what the
            // test is looking at.
            auto found = entry->m_lighting[map].find(reinterpret_cast<std::uintptr_t>(renderObject));
            return found == entry->m_lighting[map].end() ? nullptr : found->second.get();
        }

        // Adds up the batches over all maps and render objects. An object lit by twelve lights
        // counts three times, once for each of its batches.
        static std::size_t batchCount(const SLightSorterMaterialEntry* entry)
        {
            std::size_t count = 0;
            for (const auto& map : entry->m_lighting)
            {
                for (const auto& [key, group] : map)
                {
                    count += group->m_objects.getSize();
                }
            }
            return count;
        }

        static std::vector<std::int32_t> indicesOf(const SLightSorterObjectEntry* entry)
        {
            // Only the first m_lightCount slots are copied, so two results of different length
            // compare unequal and whatever lies in the later slots has no say.
            return std::vector<std::int32_t>(entry->m_renderIndices, entry->m_renderIndices + entry->m_lightCount);
        }

        // One frame: lights collected, the objects added in order, the lists sorted.
        void frame(CRenderLists& l, const std::vector<CObject*>& objects)
        {
            // The order matters: lights are collected before any object is added, and the lists
            // are in their final order only after sortObjects.
            collect(l);
            for (CObject* object : objects)
            {
                l.addObject(object, m_camera.get());
            }
            l.sortObjects();
        }
    };
} // namespace

TEST_F(ForwardSorterTest, LightsAreBatchedFiveAtATimePerClass)
{
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint);
    CObject* ship = objectAt(hull, SVec3DD(0.0, 0.0, 50.0));
    std::vector<CPointLight*> twelve;
    for (int i = 0; i < 12; ++i)
    {
        // All twelve lights sit within 1.1 units of the ship with radius 5, so each reaches it.
        // The falling third argument, 12e9 down to 1e9, gives them distinct ranks.
        twelve.push_back(pointLight(SVec3DD(0.1 * i, 0.0, 50.0), 5.0, 1e9 * (12 - i)));
    }
    CRenderLists& l = lists();
    frame(l, {ship});
    const SLightSorterLightEntry* group = lighting(sorter(), paint, 1, hull);
    ASSERT_NE(group, nullptr);
    // Twelve lights in fives make batches of 5, 5 and 2.
    ASSERT_EQ(group->m_objects.getSize(), 3u);
    // A multiset, because the group is sorted by key and the short batch may stand at any position
    // in it.
    std::multiset<std::uint32_t> sizes;
    std::vector<std::int32_t> all;
    for (std::uint64_t i = 0; i < 3; ++i)
    {
        sizes.insert(group->m_objects[i]->m_lightCount);
        EXPECT_EQ(group->m_objects[i]->m_object, ship);
        for (std::int32_t index : indicesOf(group->m_objects[i]))
        {
            all.push_back(index);
        }
    }
    EXPECT_EQ(sizes, (std::multiset<std::uint32_t>{2, 5, 5}));
    // With both lists sorted, equality means that each light is in exactly one batch: a lost light
    // or one batched twice would show, while the order of the batches does not matter.
    std::sort(all.begin(), all.end());
    std::vector<std::int32_t> expected;
    for (CPointLight* light : twelve)
    {
        expected.push_back(light->m_renderIndices[0]);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(batchCount(entryOf(sorter(), paint)), 3u) << "nothing in the other maps";

    // Three point lights and two image lights: one entry of each class.
    for (CPointLight* light : twelve)
    {
        // Disabled lights drop out of the next collection, so the second half starts with only the
        // new lights reaching the ship.
        light->setEnabled(false);
    }
    std::vector<CPointLight*> points;
    for (int i = 0; i < 3; ++i)
    {
        points.push_back(pointLight(SVec3DD(0.0, 0.1 * i, 50.0), 5.0, 1e9 * (3 - i)));
    }
    CImageLight* sky = imageLight();
    CImageLight* probe = imageLight();
    frame(l, {ship});
    // Looked up again, as the frame has refilled the groups. The size of 1 checked below also
    // shows that the three batches of the previous frame are gone.
    const SLightSorterLightEntry* lit = lighting(sorter(), paint, 1, hull);
    const SLightSorterLightEntry* imaged = lighting(sorter(), paint, 2, hull);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(imaged, nullptr);
    ASSERT_EQ(lit->m_objects.getSize(), 1u);
    ASSERT_EQ(imaged->m_objects.getSize(), 1u);
    // With a single batch the exact order can be compared: lights stand in rank order, here 3e9,
    // 2e9, 1e9.
    EXPECT_EQ(indicesOf(lit->m_objects[0]),
              (std::vector<std::int32_t>{points[0]->m_renderIndices[0], points[1]->m_renderIndices[0],
                                         points[2]->m_renderIndices[0]}));
    EXPECT_EQ(imaged->m_objects[0]->m_lightCount, 2u);
    // The render index carries the class of its light, and renderCode extracts it.
    EXPECT_EQ(CRenderLists::renderCode(imaged->m_objects[0]->m_renderIndices[0]), CRenderLists::ImageCode);
    EXPECT_EQ(imaged->m_objects[0]->m_shadowSelectors[0], 0) << "image lights cast no shadow to choose";
    EXPECT_NE(sky->m_renderIndices[0], probe->m_renderIndices[0]);
}

TEST_F(ForwardSorterTest, BatchesMatchABruteForceLoopAndEqualKeysMeanEqualLightSets)
{
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint, 1.0);
    // The fixed seed builds the same scene on each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(-40.0, 40.0);
    std::uniform_real_distribution<double> size(5.0, 40.0);
    std::vector<std::pair<CPointLight*, double>> lights;
    for (int i = 0; i < 60; ++i)
    {
        const double radius = size(random);
        // The third argument differs for each light, so the rank order has no ties and the
        // reference below can predict which lights share a batch.
        lights.emplace_back(pointLight(SVec3DD(place(random), place(random), 200.0 + place(random)), radius,
                                       1e9 * (1.0 + i)),
                            radius);
    }
    // The object's bounds are the box around its unit sphere: the distance from a light's centre to it.
    const auto reaches = [](const SVec3DD& light, double radius, const SVec3DD& centre)
    {
        // Gives the gap between the light's sphere and the box, zero or less when they touch. With
        // offsets 3, 0.5 and 0 the parts outside the box are 2, 0 and 0, so the distance is 2; a
        // radius of 5 returns -3, which is a hit.
        double squared = 0.0;
        for (double d : {light.x - centre.x, light.y - centre.y, light.z - centre.z})
        {
            const double outside = std::max(std::abs(d) - 1.0, 0.0);
            squared += outside * outside;
        }
        return std::sqrt(squared) - radius;
    };
    std::vector<CObject*> objects;
    while (objects.size() < 40)
    {
        // Clusters of three share their lights.
        const SVec3DD centre(place(random), place(random), 200.0 + place(random));
        // Drops centres where some light only just touches or just misses the box. With at least
        // 0.3 units to spare, rounding differences between this formula and the engine's cannot
        // flip a result.
        const bool clear = std::all_of(lights.begin(), lights.end(), [&](const auto& light)
                                       { return std::abs(reaches(light.first->getPosition(), light.second, centre)) > 0.3; });
        if (!clear)
        {
            continue;
        }
        // Copies at one centre see the same lights and so must get equal keys. The limit of 40
        // cuts the last cluster short: thirteen full clusters make 39 objects, and the fourteenth
        // adds one.
        for (int copy = 0; copy < 3 && objects.size() < 40; ++copy)
        {
            objects.push_back(objectAt(hull, centre));
        }
    }
    m_scene->update(0.016f);
    CRenderLists& l = lists();
    frame(l, objects);

    // The reference: every visible light in rank order whose sphere reaches the object's box, by fives.
    std::multiset<std::pair<CObject*, std::vector<std::int32_t>>> expected;
    for (CObject* object : objects)
    {
        std::vector<std::int32_t> batch;
        for (std::uint64_t i = 0; i < l.getVisibleLights().getSize(); ++i)
        {
            CLight* light = l.getVisibleLights()[i].get();
            const double radius = light->getWorldSphere()->m_sphere.radius;
            // The test runs on world values taken from the light and object themselves, while the
            // visible list supplies the rank order. Batches must be filled in that same order to
            // compare equal.
            if (reaches(light->getWorldPosition(), radius, object->getWorldPosition()) <= 0.0)
            {
                batch.push_back(light->m_renderIndices[0]);
                if (batch.size() == 5)
                {
                    expected.emplace(object, batch);
                    batch.clear();
                }
            }
        }
        // Keeps the remainder, such as the last 2 of 12 lights. With exactly 10 lights the loop
        // has already stored both batches, and no empty one may be expected.
        if (!batch.empty())
        {
            expected.emplace(object, batch);
        }
    }
    // All objects share one mesh and one material, so their batches all land in this one group.
    const SLightSorterLightEntry* group = lighting(sorter(), paint, 1, hull);
    ASSERT_NE(group, nullptr);
    std::multiset<std::pair<CObject*, std::vector<std::int32_t>>> actual;
    for (std::uint64_t i = 0; i < group->m_objects.getSize(); ++i)
    {
        actual.emplace(group->m_objects[i]->m_object, indicesOf(group->m_objects[i]));
    }
    // Guards against an empty comparison. More than 50 batches for 40 objects also means that some
    // objects needed a second batch.
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(actual, expected);

    // Equal keys exactly for equal lights, and side by side after the sort.
    const CArray<SLightSorterObjectEntry*>& entries = group->m_objects;
    std::size_t shared = 0;
    for (std::uint64_t i = 0; i < entries.getSize(); ++i)
    {
        for (std::uint64_t j = i + 1; j < entries.getSize(); ++j)
        {
            // All five selector slots are compared, even those past m_lightCount. Entries with
            // equal keys must therefore agree in their unused slots too.
            const bool sameLights = indicesOf(entries[i]) == indicesOf(entries[j]) &&
                                    std::equal(entries[i]->m_shadowSelectors, entries[i]->m_shadowSelectors + 5,
                                               entries[j]->m_shadowSelectors);
            EXPECT_EQ(entries[i]->m_key == entries[j]->m_key, sameLights) << i << " " << j;
            shared += sameLights ? 1 : 0;
        }
    }
    // Without enough matching pairs, the check above would never have tried the case of equal
    // keys.
    EXPECT_GT(shared, 10u);
    // A run such as A, B, A fails here, since the outer two match and the middle one does not.
    // Writing i + 2 on the left avoids an unsigned wrap when there are fewer than two entries.
    for (std::uint64_t i = 0; i + 2 < entries.getSize(); ++i)
    {
        if (entries[i]->m_key == entries[i + 2]->m_key)
        {
            EXPECT_EQ(entries[i]->m_key, entries[i + 1]->m_key) << "equal keys are adjacent";
        }
    }
}

// Runs a table of flag, blend and atmosphere combinations against the same two lights. Being in
// the atmosphere moves ordinary lighting from map 1 to map 4, and lighting model 2 uses map 6 with
// the infinite light alone. Flag 0x2 removes lighting in both blend modes, while 0x4 does so only
// for opaque materials.
TEST_F(ForwardSorterTest, MaterialFlagsDecideZFillAndLighting)
{
    auto atmosphere = CRefPtr<CAtmosphereObject>::adopt(new CAtmosphereObject(m_scene.get()));
    pointLight(SVec3DD(0.0, 0.0, 50.0), 10.0);
    infiniteLight(1.0);
    struct SCase
    {
        const char* name;
        std::uint32_t flags;
        int blendMode;
        int lightingModel;
        bool inAtmosphere;
        // Read for opaque cases only. Blended cases work out their expected z-fill from flag 0x1
        // and the atmosphere.
        int zFillMap; // -1 none
        std::vector<std::uint32_t> litMaps;
        std::uint32_t lightsPerMap;
    };
    const SCase cases[] = {
        {"plain", 0, 0, 0, false, 0, {1}, 2},
        {"unlit", 0x2, 0, 0, false, 0, {}, 0},
        {"opaque unlit", 0x4, 0, 0, false, 0, {}, 0},
        {"z-fill variant in air", 0x1, 0, 0, true, 1, {4}, 2},
        {"z-fill variant in space", 0x1, 0, 0, false, 0, {1}, 2},
        {"infinite only", 0, 0, 2, true, 0, {6}, 1},
        {"blended unlit", 0x2 | 0x1, 1, 0, false, 0, {}, 0},
        {"blended opaque-unlit", 0x4, 1, 0, true, -1, {4}, 2},
    };
    for (const SCase& c : cases)
    {
        // Adds the case name to any failure inside the loop, which would otherwise not say which
        // row was running.
        SCOPED_TRACE(c.name);
        CCompiledMaterialInstance* instance =
            material(c.name, {.m_flags = c.flags, .m_blendMode = c.blendMode, .m_lightingModel = c.lightingModel});
        CRenderMeshInstance* mesh = leaf(instance);
        CObject* object = objectAt(mesh, SVec3DD(0.0, 0.0, 50.0));
        object->setAtmosphere(c.inAtmosphere ? atmosphere : CRefPtr<CAtmosphereObject>());
        CRenderLists& l = lists();
        frame(l, {object});
        CForwardLightSorter& s = sorter();
        std::vector<std::uint32_t> litMaps;
        if (c.blendMode == 1)
        {
            EXPECT_EQ(entryOf(s, instance), nullptr) << "blended objects have no material entry";
            ASSERT_EQ(s.getTransparentEntries().getSize(), 1u);
            const SLightSorterTransparentEntry* entry = s.getTransparentEntries()[0];
            EXPECT_EQ(entry->m_object, object);
            EXPECT_EQ(entry->m_zFill[0], (c.flags & 1) != 0 && !c.inAtmosphere ? 1 : 0);
            EXPECT_EQ(entry->m_zFill[1], (c.flags & 1) != 0 && c.inAtmosphere ? 1 : 0);
            EXPECT_EQ(entry->m_atmosphere, c.inAtmosphere ? atmosphere.get() : nullptr);
            // A transparent entry holds its seven groups directly, so each of them names the mesh
            // even when no light falls in it. A map counts as lit only when its group has objects.
            for (std::uint32_t map = 0; map < 7; ++map)
            {
                EXPECT_EQ(entry->m_lighting[map].m_renderObject, mesh);
                if (!entry->m_lighting[map].m_objects.isEmpty())
                {
                    litMaps.push_back(map);
                    EXPECT_EQ(entry->m_lighting[map].m_objects[0]->m_lightCount, c.lightsPerMap);
                }
            }
        }
        else
        {
            const SLightSorterMaterialEntry* entry = entryOf(s, instance);
            ASSERT_NE(entry, nullptr);
            EXPECT_TRUE(s.getTransparentEntries().isEmpty());
            for (int map = 0; map < 2; ++map)
            {
                // An opaque object has z-fill in exactly one of the two maps. It is map 1 only
                // with flag 0x1 inside the atmosphere, and map 0 otherwise, even for unlit
                // materials.
                EXPECT_EQ(entry->m_zFill[map].count(reinterpret_cast<std::uintptr_t>(mesh)), map == c.zFillMap ? 1u : 0u);
            }
            EXPECT_EQ(entry->m_atmosphere, c.inAtmosphere ? atmosphere.get() : nullptr);
            for (std::uint32_t map = 0; map < 7; ++map)
            {
                const SLightSorterLightEntry* group = lighting(s, instance, map, mesh);
                // A missing group and an empty one both mean unlit.
                if (group != nullptr && !group->m_objects.isEmpty())
                {
                    litMaps.push_back(map);
                    EXPECT_EQ(group->m_objects[0]->m_lightCount, c.lightsPerMap);
                }
            }
        }
        EXPECT_EQ(litMaps, c.litMaps);
        object->setAtmosphere(CRefPtr<CAtmosphereObject>());
        object->setEnabled(false);
    }
}

TEST_F(ForwardSorterTest, BlendedObjectsTakeFiveLightsAndDrawByOrderThenFarToNear)
{
    CCompiledMaterialInstance* glass = material("glass", {.m_blendMode = 1});
    CRenderMeshInstance* pane = leaf(glass);
    std::vector<CPointLight*> seven;
    for (int i = 0; i < 7; ++i)
    {
        // A radius of 500 reaches even the pane at 400, so all seven lights compete for each
        // pane's five places.
        seven.push_back(pointLight(SVec3DD(0.0, 0.0, 50.0 + 0.01 * i), 500.0, 1e9 * (7 - i)));
    }
    CObject* farPane = objectAt(pane, SVec3DD(0.0, 0.0, 300.0));
    CObject* nearPane = objectAt(pane, SVec3DD(0.0, 0.0, 100.0));
    CObject* ordered = objectAt(pane, SVec3DD(0.0, 0.0, 50.0));
    ordered->m_transparentSortOrder = 5;
    CObject* lowOrder = objectAt(pane, SVec3DD(0.0, 0.0, 400.0));
    // As a signed number this would be -1 and sort last. Compared unsigned it is the largest order
    // there is, so this pane is drawn first although it is added last.
    lowOrder->m_transparentSortOrder = 0xFFFFFFFFu;
    CRenderLists& l = lists();
    frame(l, {nearPane, farPane, ordered, lowOrder});
    CForwardLightSorter& s = sorter();
    ASSERT_EQ(s.getTransparentEntries().getSize(), 4u);
    const SLightSorterTransparentEntry* first = s.getTransparentEntries()[0];
    // A blended object gets one batch at most, where an opaque one with seven lights would get
    // two.
    ASSERT_EQ(first->m_lighting[1].m_objects.getSize(), 1u);
    std::vector<std::int32_t> firstFive;
    for (int i = 0; i < 5; ++i)
    {
        firstFive.push_back(seven[i]->m_renderIndices[0]);
    }
    EXPECT_EQ(indicesOf(first->m_lighting[1].m_objects[0]), firstFive) << "the five most important";
    EXPECT_EQ(s.getForwardLights().getSize(), 5u) << "the other two get no forward index";

    // Unsigned order first (larger first), then far to near.
    std::vector<CObject*> drawn;
    for (std::uint64_t i = 0; i < s.getTransparentOrder().getSize(); ++i)
    {
        // Sorting arranges small order records, and m_index leads from a record back to its entry.
        // The entries themselves need not be in draw order.
        drawn.push_back(s.getTransparentEntries()[s.getTransparentOrder()[i].m_index]->m_object);
    }
    EXPECT_EQ(drawn, (std::vector<CObject*>{lowOrder, ordered, farPane, nearPane}));
    // Place 2 is farPane, the first of the two panes that tie on order, with its distance of 300
    // as depth.
    EXPECT_FLOAT_EQ(s.getTransparentOrder()[2].m_depth, 300.0f);
}

TEST_F(ForwardSorterTest, KeysKeepIndicesPast511AndLightCountsApart)
{
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint, 0.05);
    CRenderMeshInstance* big = leaf(paint, 400.0);
    std::vector<CPointLight*> row;
    for (int i = 0; i < 520; ++i)
    {
        // The spheres are 0.8 wide and their centres 1 apart, so they never overlap. A tiny hull
        // on one centre is reached by that light alone.
        row.push_back(pointLight(SVec3DD(i - 260.0, 0.0, 600.0), 0.4));
    }
    // Forward indices go to lights that objects use. This one object covers the whole row, so all
    // 520 lights receive one.
    CObject* everything = objectAt(big, SVec3DD(0.0, 0.0, 600.0));
    CRenderLists& l = lists();
    frame(l, {everything});
    CForwardLightSorter& s = sorter();
    ASSERT_EQ(s.getForwardLights().getSize(), 520u);
    CLight* low = s.getForwardLights()[3];
    CLight* high = s.getForwardLights()[515];
    CObject* byLow = objectAt(hull, low->getWorldPosition());
    CObject* byHigh = objectAt(hull, high->getWorldPosition());
    // The large object goes first again, so the indices are handed out as in the previous frame
    // and 3 and 515 still belong to the same lights. The two asserts below confirm it.
    frame(l, {everything, byLow, byHigh});
    ASSERT_EQ(s.getForwardLightIndex(low), 3);
    ASSERT_EQ(s.getForwardLightIndex(high), 515);
    const SLightSorterLightEntry* group = lighting(s, paint, 1, hull);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_objects.getSize(), 2u);
    EXPECT_NE(group->m_objects[0]->m_key, group->m_objects[1]->m_key) << "index 3 and 515 in one slot";
    // 515 is 512 + 3, so its low nine bits equal those of index 3. Only the rest of the key can
    // tell the two entries apart.
    EXPECT_EQ(group->m_objects[0]->m_key.m_low, group->m_objects[1]->m_key.m_low) << "same low nine bits";

    // One light, and the same light with one of index 0 and selector 0 behind it.
    for (CPointLight* light : row)
    {
        light->setEnabled(false);
    }
    // Ranks below the bright light, yet takes forward index 0, because the first object added is
    // reached by this light alone. Indices follow first use, not rank.
    CPointLight* shadowing = pointLight(SVec3DD(0.0, 0.0, 100.0), 3.0, 1e6);
    shadowing->enableShadows();
    CPointLight* bright = pointLight(SVec3DD(2.0, 0.0, 100.0), 3.0, 1e9);
    CObject* onlyShadowing = objectAt(hull, SVec3DD(-2.5, 0.0, 100.0));
    CObject* onlyBright = objectAt(hull, SVec3DD(4.5, 0.0, 100.0));
    // At x = 1 it is 1 unit from both light centres, within both radii of 3. The other two objects
    // lie 4.5 units from the light they must miss.
    CObject* both = objectAt(hull, SVec3DD(1.0, 0.0, 100.0));
    frame(l, {onlyShadowing, onlyBright, both});
    ASSERT_EQ(s.getForwardLightIndex(shadowing), 0);
    ASSERT_EQ(s.getForwardLightIndex(bright), 1);
    const SLightSorterLightEntry* pair = lighting(s, paint, 1, hull);
    ASSERT_EQ(pair->m_objects.getSize(), 3u);
    std::map<CObject*, const SLightSorterObjectEntry*> byObject;
    for (std::uint64_t i = 0; i < 3; ++i)
    {
        // Entries are ordered by key, so they are picked out by object and not by position.
        byObject[pair->m_objects[i]->m_object] = pair->m_objects[i];
    }
    ASSERT_EQ(byObject[both]->m_lightCount, 2u);
    EXPECT_EQ(byObject[both]->m_shadowSelectors[1], 0) << "shadowed light, receiving object";
    EXPECT_EQ(byObject[onlyBright]->m_shadowSelectors[0], CForwardLightSorter::NoShadow);
    // In the shared entry the bright light stands first, followed by index 0 with selector 0.
    // Those zeros add nothing to tell it from the bright light alone, so the light count has to be
    // part of the key.
    EXPECT_NE(byObject[both]->m_key, byObject[onlyBright]->m_key);
}

TEST_F(ForwardSorterTest, ShadowSelectorsFollowLightAndObject)
{
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint);
    CInfiniteLight* sun = infiniteLight(5.0);
    sun->setShadowMode(1);
    sun->setCascadeCount(3);
    // Far ends of the three cascades. An object at 51 is past 30 but within 100, which gives
    // selector 1.
    const float distances[] = {30.0f, 100.0f, 500.0f};
    sun->setCascadeDistances(distances);
    CPointLight* bulb = pointLight(SVec3DD(0.0, 0.0, 50.0), 5.0);
    bulb->enableShadows();
    CObject* receiver = objectAt(hull, SVec3DD(0.0, 0.0, 50.0));
    // Stands at the same place as the receiver, so m_receiveShadows is the only setting that can
    // make their selectors differ.
    CObject* refuser = objectAt(hull, SVec3DD(0.0, 0.0, 50.0));
    refuser->m_receiveShadows = false;
    CRenderLists& l = lists();
    frame(l, {receiver, refuser});
    const SLightSorterLightEntry* group = lighting(sorter(), paint, 1, hull);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_objects.getSize(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i)
    {
        const SLightSorterObjectEntry* entry = group->m_objects[i];
        ASSERT_EQ(entry->m_lightCount, 2u);
        // The selector checks below go by slot, so they mean something only once the sun is known
        // to be in slot 0 and the bulb in slot 1.
        ASSERT_EQ(entry->m_renderIndices[0], sun->m_renderIndices[0]) << "the sun ranks first";
        if (entry->m_object == receiver)
        {
            EXPECT_EQ(entry->m_shadowSelectors[0], 1) << "51 units away: the second cascade";
            EXPECT_EQ(entry->m_shadowSelectors[1], 0);
        }
        else
        {
            EXPECT_EQ(entry->m_shadowSelectors[0], CForwardLightSorter::NoShadow);
            EXPECT_EQ(entry->m_shadowSelectors[1], CForwardLightSorter::NoShadow);
        }
    }
}

TEST_F(ForwardSorterTest, Light4097IsLeftOutWithOneMessageAndNothingHalfAdded)
{
    // Created before the frame runs, so the sorter's message lands in the capture.
    Testing::CLogCapture log;
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint, 5.0);
    for (int i = 0; i < 4097; ++i)
    {
        // The lights lie between z = 100 and 104.096 with radius 10, so all 4097 reach both
        // objects and each object meets the limit.
        pointLight(SVec3DD(0.0, 0.0, 100.0 + 0.001 * i), 10.0);
    }
    CObject* first = objectAt(hull, SVec3DD(0.0, 0.0, 100.0));
    CObject* second = objectAt(hull, SVec3DD(0.0, 0.0, 101.0));
    CRenderLists& l = lists();
    ASSERT_NO_THROW(frame(l, {first, second}));
    CForwardLightSorter& s = sorter();
    EXPECT_EQ(s.getForwardLights().getSize(), 4096u);
    const SLightSorterLightEntry* group = lighting(s, paint, 1, hull);
    ASSERT_NE(group, nullptr);
    std::map<CObject*, std::size_t> lightsOf;
    for (std::uint64_t i = 0; i < group->m_objects.getSize(); ++i)
    {
        lightsOf[group->m_objects[i]->m_object] += group->m_objects[i]->m_lightCount;
    }
    // The full 4096 for both objects shows that the light over the limit costs neither of them any
    // other light. In fives that is 819 full batches and one with a single light.
    EXPECT_EQ(lightsOf[first], 4096u);
    EXPECT_EQ(lightsOf[second], 4096u);
    const std::string text = log.read();
    const std::string message = "Too many lights per frame for forward rendering\n";
    ASSERT_NE(text.find(message), std::string::npos);
    // The first and last match are at the same place, so the message occurs exactly once, although
    // two objects ran into the limit.
    EXPECT_EQ(text.find(message), text.rfind(message)) << "once per frame";
}

TEST_F(ForwardSorterTest, EachSorterKeepsItsOwnForwardIndices)
{
    CCompiledMaterialInstance* paint = material("paint");
    CRenderMeshInstance* hull = leaf(paint, 0.5);
    CPointLight* left = pointLight(SVec3DD(-5.0, 0.0, 50.0), 1.0);
    CPointLight* right = pointLight(SVec3DD(5.0, 0.0, 50.0), 1.0);
    CObject* byLeft = objectAt(hull, SVec3DD(-5.0, 0.0, 50.0));
    CObject* byRight = objectAt(hull, SVec3DD(5.0, 0.0, 50.0));
    CRenderLists& first = lists();
    CRenderLists second;
    frame(first, {byLeft});
    // Adding byRight first gives the right light index 0 here and pushes the left one to 1, while
    // the left one keeps 0 in the first sorter. An index stored on the light itself could not hold
    // both values.
    frame(second, {byRight, byLeft});
    EXPECT_EQ(first.getForwardSorter().getForwardLightIndex(left), 0);
    EXPECT_EQ(second.getForwardSorter().getForwardLightIndex(right), 0);
    EXPECT_EQ(second.getForwardSorter().getForwardLightIndex(left), 1);
    EXPECT_EQ(left->m_renderIndices[1], -1);
    const SLightSorterLightEntry* group = lighting(second.getForwardSorter(), paint, 1, hull);
    ASSERT_EQ(group->m_objects.getSize(), 2u);
    EXPECT_NE(group->m_objects[0]->m_key, group->m_objects[1]->m_key) << "two lights, two keys";

    // One sorter's new frame leaves the other's indices alone.
    first.beginFrame();
    EXPECT_EQ(second.getForwardSorter().getForwardLightIndex(left), 1);
    second.beginFrame();
    // Checked only after both lists have begun a new frame; by then the light carries no render
    // index.
    EXPECT_EQ(left->m_renderIndices[0], -1);
    // The lists give their references back with the next collection that leaves the light out.
    left->setEnabled(false);
    // Both lists must collect again: either one still holding the light would keep the count above
    // 2.
    collect(first);
    collect(second);
    EXPECT_EQ(left->getRefCount(), 2) << "the test's and the light root's references only";
}

TEST_F(ForwardSorterTest, SteadyFramesReuseTheirGroupsAndEntries)
{
    CCompiledMaterialInstance* paint = material("paint");
    CCompiledMaterialInstance* glass = material("glass", {.m_blendMode = 1});
    CRenderMeshInstance* hull = leaf(paint);
    CRenderMeshInstance* pane = leaf(glass);
    std::vector<CObject*> objects;
    for (int i = 0; i < 12; ++i)
    {
        pointLight(SVec3DD(0.5 * i, 0.0, 60.0), 4.0, 1e9 * (1 + i));
        objects.push_back(objectAt(i % 3 == 0 ? pane : hull, SVec3DD(0.5 * i, 0.0, 60.0)));
    }
    CRenderLists& l = lists();
    // Gathers the addresses of material entries, groups and batches. They are only compared, never
    // followed, so a set from an earlier frame stays usable. Order is ignored, so a frame may hand
    // the same entries to different objects.
    const auto snapshot = [&]
    {
        std::set<const void*> seen;
        CForwardLightSorter& s = sorter();
        for (const auto& [id, entry] : s.getMaterials())
        {
            seen.insert(entry.get());
            for (const auto& map : entry->m_lighting)
            {
                for (const auto& [key, group] : map)
                {
                    seen.insert(group.get());
                    for (std::uint64_t i = 0; i < group->m_objects.getSize(); ++i)
                    {
                        seen.insert(group->m_objects[i]);
                    }
                }
            }
        }
        for (std::uint64_t i = 0; i < s.getTransparentEntries().getSize(); ++i)
        {
            const SLightSorterTransparentEntry* entry = s.getTransparentEntries()[i];
            seen.insert(entry);
            // These groups are part of the transparent entry, whose address is already recorded,
            // so only their batches are added.
            for (const SLightSorterLightEntry& group : entry->m_lighting)
            {
                for (std::uint64_t j = 0; j < group.m_objects.getSize(); ++j)
                {
                    seen.insert(group.m_objects[j]);
                }
            }
        }
        return seen;
    };
    frame(l, objects);
    const std::set<const void*> once = snapshot();
    ASSERT_GT(once.size(), 20u);
    frame(l, objects);
    // An equal set means that nothing was newly allocated and nothing dropped: the second frame
    // took back exactly the entries of the first.
    EXPECT_EQ(snapshot(), once);
    frame(l, objects);
    // The third frame works with entries that have already been recycled once, so growth that
    // starts only then would show here.
    EXPECT_EQ(snapshot(), once);
}
