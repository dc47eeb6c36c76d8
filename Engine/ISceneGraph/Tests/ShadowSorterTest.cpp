/*
 * Exercises CRenderShadowSorter, which files shadow casters by material, then by render object,
 * with a list of scene objects under each pair. A pass is a reset, then one addCaster per object
 * with the volume to cull against, then a look at getMaterials. The resets also drive the use
 * counter that decides when an idle group is freed. The tests build leaves with known bounds and
 * materials and check culling, grouping and group lifetime; the scene has no renderer.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CRenderShadowSorter.h"
#include "LightingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;

namespace
{
    using CPartGroup = Testing::CLightingPartGroup;

    class ShadowSorterTest : public ::testing::Test
    {
    protected:
        ShadowSorterTest() { CNameManager::install(); }
        ~ShadowSorterTest() override
        {
            // The scene and the materials carry name tags, so both are let go before the name
            // manager is uninstalled.
            m_scene = nullptr;
            m_materials.clear();
            CNameManager::uninstall();
        }

        // The returned pointer is borrowed: m_materials holds the reference until the fixture
        // ends. Growing the vector moves only the references, so pointers handed out earlier stay
        // valid. The name matters, since the sorter files materials by its ID.
        CCompiledMaterialInstance* material(const char* name)
        {
            auto compiled = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(name), nullptr));
            m_materials.push_back(CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(), compiled.get())));
            return m_materials.back().get();
        }

        // A leaf of radius 1 centred at x along the x axis, drawn with the material instance.
        static CRefPtr<CRenderMeshInstance> part(double x, CCompiledMaterialInstance* instance)
        {
            auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), nullptr, nullptr, SBox3DD(SVec3DD(x - 1, -1, -1), SVec3DD(x + 1, 1, 1)),
                SSphere3DD(SVec3DD(x, 0, 0), 1.0), 0, 0));
            auto leaf = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, mesh.get()));
            leaf->setMaterialInstance(instance);
            return leaf;
        }

        CRefPtr<CObject> object(CRenderObject* mesh)
        {
            return m_scene->getResourceManager()->createObject(mesh, CNameTag());
        }

        // Looks up a group in two steps, first by the ID of the material's name and then by the
        // render object's address. It returns null when either is missing, so a test can check for
        // absence too. The key comes from the material, not from the instance.
        static const SRenderShadowSorterObjectEntry* entry(const CRenderShadowSorter& sorter,
                                                           CCompiledMaterialInstance* instance,
                                                           CRenderObject* renderObject)
        {
            auto found = sorter.getMaterials().find(instance->getMaterial()->getName().getID());
            if (found == sorter.getMaterials().end())
            {
                return nullptr;
            }
            auto object = found->second->m_objects.find(reinterpret_cast<std::uintptr_t>(renderObject));
            return object == found->second->m_objects.end() ? nullptr : object->second.get();
        }

        std::vector<CRefPtr<CCompiledMaterialInstance>> m_materials;
        // Declared before m_scene, which takes its address: members are built in this order and
        // destroyed in reverse.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    };
} // namespace

TEST_F(ShadowSorterTest, PartsAreCulledButNestedGroupsAreAddedWhole)
{
    CCompiledMaterialInstance* steel = material("steel");
    CCompiledMaterialInstance* glass = material("glass");
    CRefPtr<CRenderMeshInstance> near = part(0.0, steel);
    CRefPtr<CRenderMeshInstance> far = part(100.0, steel);
    CRefPtr<CRenderMeshInstance> nestedFar = part(200.0, glass);
    CRefPtr<CRenderMeshInstance> bare = part(0.0, nullptr);
    auto nested = CRefPtr<CRenderMeshInstance>::adopt(new CPartGroup({nestedFar}));
    auto group = CRefPtr<CRenderObject>::adopt(new CPartGroup({near, far, nested, bare}));
    CRefPtr<CObject> ship = object(group.get());
    // The volume is in world space, so the part bounds must move with the object: near ends up at
    // (0, 50, 0) inside the sphere, far at (100, 50, 0) well outside its radius of 5.
    ship->setPosition(SVec3DD(0.0, 50.0, 0.0));

    // Only the part near the object's origin touches the volume.
    const CSphereVolume volume(SSphere3DD(SVec3DD(0.0, 50.0, 0.0), 5.0));
    CRenderShadowSorter sorter;
    sorter.reset();
    // nestedFar sits 200 along x and would fail the same test, but it is inside a nested group,
    // which is taken without looking at its parts.
    sorter.addCaster(ship.get(), &volume);
    ASSERT_NE(entry(sorter, steel, near.get()), nullptr);
    EXPECT_EQ(entry(sorter, steel, far.get()), nullptr) << "culled: outside the volume";
    ASSERT_NE(entry(sorter, glass, nestedFar.get()), nullptr) << "nested groups are not culled";
    EXPECT_EQ(sorter.getMaterials().size(), 2u) << "a part without a material instance is skipped";

    // Without per-part culling every part stands.
    ship->m_cullSubMeshes = 0;
    // Empties the lists of the first pass, in which the ship already stands under near and
    // nestedFar.
    sorter.reset();
    sorter.addCaster(ship.get(), &volume);
    ASSERT_NE(entry(sorter, steel, far.get()), nullptr);
    EXPECT_EQ(entry(sorter, steel, far.get())->m_objects.getSize(), 1u);
}

TEST_F(ShadowSorterTest, CastersGroupByMaterialAndRenderObjectAndStandOncePerAdd)
{
    CCompiledMaterialInstance* steel = material("steel");
    CCompiledMaterialInstance* paint = material("paint");
    CRefPtr<CRenderMeshInstance> hull = part(0.0, steel);
    CRefPtr<CObject> first = object(hull.get());
    CRefPtr<CObject> second = object(hull.get());
    // Large enough to hold every part, so nothing is culled and the counts depend on grouping
    // alone.
    const CSphereVolume volume(SSphere3DD(SVec3DD(), 1000.0));

    CRenderShadowSorter sorter;
    sorter.reset();
    sorter.addCaster(first.get(), &volume);
    // Adding the same object again is not merged: the list keeps one entry per call, in call
    // order, here first, first, second.
    sorter.addCaster(first.get(), &volume);
    sorter.addCaster(second.get(), &volume);
    // This pointer is used again after the reset below, which relies on groups staying at the same
    // address while they are kept.
    const SRenderShadowSorterObjectEntry* hulls = entry(sorter, steel, hull.get());
    ASSERT_NE(hulls, nullptr);
    ASSERT_EQ(hulls->m_objects.getSize(), 3u);
    EXPECT_EQ(hulls->m_objects[0], first.get());
    EXPECT_EQ(hulls->m_objects[1], first.get());
    EXPECT_EQ(hulls->m_objects[2], second.get());

    // The same render object with another material is a second material entry.
    hull->setMaterialInstance(paint);
    // addCaster reads the material when it is called, so the change affects this add only; the
    // earlier entries stay filed under steel.
    sorter.addCaster(second.get(), &volume);
    EXPECT_EQ(sorter.getMaterials().size(), 2u);
    ASSERT_NE(entry(sorter, paint, hull.get()), nullptr);
    EXPECT_EQ(entry(sorter, paint, hull.get())->m_objects.getSize(), 1u);

    // A reset empties the lists and clears the used flags but keeps the groups.
    sorter.reset();
    // The same address shows that the group was kept, not freed and built again.
    EXPECT_EQ(entry(sorter, steel, hull.get()), hulls);
    EXPECT_EQ(hulls->m_objects.getSize(), 0u);
    for (const auto& [id, materialEntry] : sorter.getMaterials())
    {
        EXPECT_FALSE(materialEntry->m_used);
    }
}

// Both parts use steel, so one material entry holds two groups. The dropped group is used one
// reset before the kept one, which puts the two on either side of the 250 limit.
TEST_F(ShadowSorterTest, GroupsUnusedForMoreThan250UsesAreFreed)
{
    CCompiledMaterialInstance* steel = material("steel");
    CRefPtr<CRenderMeshInstance> kept = part(0.0, steel);
    CRefPtr<CRenderMeshInstance> dropped = part(0.0, steel);
    CRefPtr<CObject> keptObject = object(kept.get());
    CRefPtr<CObject> droppedObject = object(dropped.get());
    const CSphereVolume volume(SSphere3DD(SVec3DD(), 1000.0));

    CRenderShadowSorter sorter;
    sorter.reset();
    sorter.addCaster(droppedObject.get(), &volume);
    sorter.reset();
    sorter.addCaster(keptObject.get(), &volume);
    const std::uint32_t keptUse = sorter.getUseCounter();
    ASSERT_EQ(entry(sorter, steel, kept.get())->m_lastUse, keptUse);
    // Resets until the counter stands 250 past the kept group's last use: it survives that reset, the
    // group used one before it does not.
    while (sorter.getUseCounter() < keptUse + 250)
    {
        // A reset without addCaster moves the counter on but leaves m_lastUse alone, so both
        // groups age.
        sorter.reset();
    }
    EXPECT_NE(entry(sorter, steel, dropped.get()), nullptr);
    // The age is judged by the counter as it stood before this reset. If kept was last used at 2
    // and dropped at 1, the loop stops at 252: 252 - 250 = 2 keeps the first and frees the second.
    // The next reset compares with 3 and frees kept as well.
    sorter.reset();
    EXPECT_NE(entry(sorter, steel, kept.get()), nullptr) << "last use == counter - 250 survives";
    EXPECT_EQ(entry(sorter, steel, dropped.get()), nullptr) << "one use older is freed";
    sorter.reset();
    EXPECT_EQ(entry(sorter, steel, kept.get()), nullptr);
    // The steel entry remains although its last group is gone.
    EXPECT_EQ(sorter.getMaterials().size(), 1u) << "material entries stay";
}
