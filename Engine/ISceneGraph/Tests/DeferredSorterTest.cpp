/*
 * Checks how the deferred sorter groups objects, orders materials and forgets groups that go
 * unused. A frame is a reset, a run of addObject calls and a finish, after which the active list
 * holds the materials used. Entries nest two deep: materials by the ID of their name, and inside
 * each the groups by the address of the render object. The tests look into both maps directly,
 * since groups outlive the frame that filled them.
 */
#include "LightingTestSupport.h"

#include <algorithm>
#include <random>

using namespace Orvane::Engine;

namespace
{
    class DeferredSorterTest : public Testing::CLightingTest
    {
    protected:
        SDefLightSorter& sorter() { return lists().getDeferredSorter(); }

        // Finds the group of a material and render object, or null when either level has no entry.
        // The sorter owns the group, so the pointer is good only until a reset drops it.
        const SDefLightSorterObjectEntry* group(CCompiledMaterialInstance* instance, CRenderObject* renderObject)
        {
            auto found = sorter().m_materials.find(instance->getMaterial()->getName().getID());
            if (found == sorter().m_materials.end())
            {
                return nullptr;
            }
            auto entry = found->second->m_objects.find(reinterpret_cast<std::uintptr_t>(renderObject));
            return entry == found->second->m_objects.end() ? nullptr : entry->second.get();
        }
    };
} // namespace

TEST_F(DeferredSorterTest, GroupsByMaterialAndRenderObjectAndListsUsedMaterialsBySortOrder)
{
    CCompiledMaterialInstance* last = material("last", {.m_runtime = 2, .m_sortOrder = -1});
    CCompiledMaterialInstance* first = material("first", {.m_runtime = 2, .m_sortOrder = 3});
    CCompiledMaterialInstance* middle = material("middle", {.m_runtime = 2, .m_sortOrder = 0x7FFFFFFF});
    CCompiledMaterialInstance* idle = material("idle", {.m_runtime = 2});
    CRenderMeshInstance* hull = leaf(first);
    CRenderMeshInstance* wing = leaf(first);
    CRenderMeshInstance* glow = leaf(last);
    CRenderMeshInstance* rock = leaf(middle);
    CRenderMeshInstance* spare = leaf(idle);
    CObject* a = objectAt(hull, SVec3DD(0, 0, 10));
    CObject* b = objectAt(hull, SVec3DD(0, 0, 20));

    SDefLightSorter& s = sorter();
    s.reset();
    // Leaves an entry for the idle material behind, then the next reset starts the frame under
    // test. This is what makes the map hold four materials while three are active.
    s.addObject(a, spare, idle);
    s.reset();
    s.addObject(a, hull, first);
    s.addObject(b, hull, first);
    s.addObject(a, hull, first);
    s.addObject(a, wing, first);
    s.addObject(b, glow, last);
    s.addObject(b, rock, middle);
    s.finish();

    const SDefLightSorterObjectEntry* hulls = group(first, hull);
    ASSERT_NE(hulls, nullptr);
    ASSERT_EQ(hulls->m_objects.getSize(), 3u) << "the same object twice stands twice";
    EXPECT_EQ(hulls->m_objects[0], a);
    EXPECT_EQ(hulls->m_objects[1], b);
    EXPECT_EQ(hulls->m_objects[2], a);
    ASSERT_NE(group(first, wing), nullptr);
    EXPECT_EQ(group(first, wing)->m_objects.getSize(), 1u);

    // The idle material still exists but is not listed; 0xFFFFFFFF sorts after 0x7FFFFFFF.
    EXPECT_EQ(s.m_materials.size(), 4u);
    const CArray<SDefLightSorterMaterialEntry*>& active = s.getActiveList();
    ASSERT_EQ(active.getSize(), 3u);
    EXPECT_EQ(active[0]->m_material, first->getMaterial());
    EXPECT_EQ(active[1]->m_material, middle->getMaterial());
    EXPECT_EQ(active[2]->m_material, last->getMaterial());
    for (std::uint64_t i = 0; i < active.getSize(); ++i)
    {
        EXPECT_EQ(active[i]->m_usedThisFrame, 1);
    }

    s.reset();
    EXPECT_TRUE(s.getActiveList().isEmpty());
    EXPECT_EQ(group(first, hull), hulls) << "groups persist, emptied";
    EXPECT_TRUE(hulls->m_objects.isEmpty());
}

TEST_F(DeferredSorterTest, AGroupSurvivesUpTo250FramesWithoutAnAdd)
{
    CCompiledMaterialInstance* stone = material("stone", {.m_runtime = 2});
    CRenderMeshInstance* kept = leaf(stone);
    CRenderMeshInstance* dropped = leaf(stone);
    CObject* object = objectAt(kept, SVec3DD(0, 0, 10));

    SDefLightSorter& s = sorter();
    s.reset();
    // Used one frame before the kept group, so it should expire exactly one reset earlier.
    s.addObject(object, dropped, stone);
    s.reset();
    s.addObject(object, kept, stone);
    const std::uint32_t added = s.m_frameCounter;
    ASSERT_EQ(group(stone, kept)->m_lastUse, added);
    // The last reset of this loop sees L + 249. The dropped group, last used at L - 1, is then 250
    // frames old and stays; the next reset finds it 251 old and removes it, while the kept group
    // is only at 250.
    while (s.m_frameCounter < added + 250)
    {
        s.reset();
    }
    EXPECT_NE(group(stone, dropped), nullptr);
    s.reset(); // sees L + 250
    EXPECT_NE(group(stone, kept), nullptr);
    EXPECT_EQ(group(stone, dropped), nullptr);
    s.reset(); // sees L + 251
    EXPECT_EQ(group(stone, kept), nullptr);
    EXPECT_EQ(s.m_materials.size(), 1u) << "material entries stay";

    s.addObject(object, kept, stone);
    ASSERT_NE(group(stone, kept), nullptr);
    EXPECT_EQ(group(stone, kept)->m_objects.getSize(), 1u) << "made anew";
}

TEST_F(DeferredSorterTest, GroupsOf2To256AreSortedFrontToBackWhenTheMaterialAsks)
{
    CCompiledMaterialInstance* glass = material("glass", {.m_runtime = 2, .m_depthSort = true});
    CCompiledMaterialInstance* stone = material("stone", {.m_runtime = 2});
    CRenderMeshInstance* pane = leaf(glass);
    CRenderMeshInstance* block = leaf(stone);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> place(5.0, 4000.0);
    std::vector<CObject*> objects;
    // One object more than the largest group that is sorted, so the same list serves both sides of
    // the limit. The fixed seed repeats the positions on each run.
    for (int i = 0; i < 257; ++i)
    {
        objects.push_back(objectAt(pane, SVec3DD(place(random), 0.0, place(random))));
    }
    m_scene->update(0.016f);

    // Runs one frame with the first count objects and returns their order as a copy, because the
    // next reset empties the group. The mesh is passed to addObject apart from the object, so
    // objects made with the pane can stand under the block.
    const auto run = [&](CRenderMeshInstance* mesh, CCompiledMaterialInstance* instance, std::size_t count)
    {
        SDefLightSorter& s = sorter();
        s.reset();
        for (std::size_t i = 0; i < count; ++i)
        {
            s.addObject(objects[i], mesh, instance);
        }
        s.finish();
        const SDefLightSorterObjectEntry* entry = group(instance, mesh);
        return std::vector<CObject*>(entry->m_objects.getData(), entry->m_objects.getData() + count);
    };
    const std::vector<CObject*> added256(objects.begin(), objects.begin() + 256);
    // The expected order uses the distance from the origin, which matches the sorter's only with
    // the camera there.
    std::vector<CObject*> byDistance = added256;
    std::sort(byDistance.begin(), byDistance.end(),
              [](CObject* a, CObject* b) { return a->getWorldPosition().length() < b->getWorldPosition().length(); });

    EXPECT_EQ(run(pane, glass, 256), byDistance);
    EXPECT_EQ(run(pane, glass, 257), objects) << "too many to sort";
    EXPECT_EQ(run(block, stone, 256), added256) << "the material does not ask";
    const std::vector<CObject*> two = run(pane, glass, 2);
    EXPECT_LE(two[0]->getCameraDistance(), two[1]->getCameraDistance());
}
