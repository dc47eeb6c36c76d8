// The particle pipe's gathering, ordering and light choice on the recording renderer; what it draws is
// read back as pixels in ParticleDrawTest.

#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include "LightingTestSupport.h"
#include "MainThreadScope.h"

#include <cstring>

using namespace Orvane::Engine;

namespace ParticlePipeTestDetail
{
    class ParticlePipeTest : public Testing::CLightingTest
    {
    protected:
        ParticlePipeTest()
        {
            m_scene->getPipeManager()->createParticlePipe(m_pipe, CNameTag("ParticlePipeTest"));
            m_lit = material("particle lit");
        }
        ~ParticlePipeTest() override
        {
            m_instances.clear();
            m_systems.clear();
            m_pipe = nullptr;
        }

        // A system of emitters (null: an emitter without a material) with one live particle each at the
        // instance's origin, the instance placed at the position in the scene.
        CParticleSystemInstance* effect(const SVec3DD& position, std::vector<CCompiledMaterialInstance*> materials,
                                        CSceneNode* parent = nullptr)
        {
            auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
            for (CCompiledMaterialInstance* material : materials)
            {
                CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag());
                emitter->m_materialInstance = material;
            }
            CRefPtr<CParticleSystemInstance> instance = system->createInstance(CNameTag());
            for (std::uint32_t i = 0; i < instance->getEmitterInstanceCount(); ++i)
            {
                instance->getEmitterInstanceAt(i)->_spawnParticle();
            }
            instance->setPosition(position);
            instance->updateBounds();
            (parent != nullptr ? parent : m_scene->getRootNode())->addChild(instance.get());
            m_systems.push_back(system);
            m_instances.push_back(instance);
            return instance.get();
        }

        // The instances in drawing order (farthest first) after an offscreen pass.
        std::vector<CParticleSystemInstance*> drawOrder()
        {
            Testing::SMainThreadScope mainThread;
            m_pipe->prepare(m_camera.get());
            std::vector<CParticleSystemInstance*> order;
            const CArray<std::uint64_t>& keys = m_pipe->getSortedKeys();
            for (std::uint64_t k = keys.getSize(); k > 0; --k)
            {
                order.push_back(m_pipe->getVisibleInstances()[keys[k - 1] & 0xFFFFFFFFu]);
            }
            return order;
        }

        static float keyDistance(std::uint64_t key)
        {
            const auto bits = static_cast<std::uint32_t>(key >> 32);
            float value;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }

        CRefPtr<CParticlePipe> m_pipe;
        CCompiledMaterialInstance* m_lit = nullptr;
        std::vector<CRefPtr<CParticleSystem>> m_systems;
        std::vector<CRefPtr<CParticleSystemInstance>> m_instances;
    };
} // namespace ParticlePipeTestDetail

using namespace ParticlePipeTestDetail;

TEST_F(ParticlePipeTest, ThePipeManagerMakesRegisteredParticlePipes)
{
    EXPECT_EQ(m_pipe->getManager(), static_cast<CManager*>(m_scene->getPipeManager()));
    EXPECT_EQ(m_scene->getPipeManager()->getPipePool()[m_pipe->getManagedID()], m_pipe.get());
    EXPECT_EQ(m_pipe->getScene(), m_scene.get());
    EXPECT_EQ(m_pipe->getOctree(), nullptr);
    EXPECT_EQ(m_pipe->m_lightBuffer, nullptr);
}

// Farther instances are drawn first; an owner's sort offset moves an instance back.
TEST_F(ParticlePipeTest, InstancesAreDrawnFarToNearByDistanceAndSortOffset)
{
    CParticleSystemInstance* nearer = effect(SVec3DD(0.0, 0.0, 10.0), {m_lit});
    CParticleSystemInstance* farther = effect(SVec3DD(0.0, 0.0, 20.0), {m_lit});
    EXPECT_EQ(drawOrder(), (std::vector<CParticleSystemInstance*>{farther, nearer}));
    EXPECT_FLOAT_EQ(keyDistance(m_pipe->getSortedKeys()[0]), 1010.0f);

    nearer->m_distanceSortOffset = 15.0f;
    EXPECT_EQ(drawOrder(), (std::vector<CParticleSystemInstance*>{nearer, farther}));
    EXPECT_FLOAT_EQ(keyDistance(m_pipe->getSortedKeys()[1]), 1025.0f);
    // Equal keys keep the gathering order, which the low half records.
    EXPECT_EQ(CParticlePipe::sortKey(10.0, 0.0f, 7) & 0xFFFFFFFFu, 7u);
}

TEST_F(ParticlePipeTest, OnlyEnabledLiveInstancesWhoseEmittersAllHaveMaterialsAreGathered)
{
    CParticleSystemInstance* drawn = effect(SVec3DD(0.0, 0.0, 10.0), {m_lit, m_lit});
    effect(SVec3DD(1.0, 0.0, 10.0), {m_lit, nullptr});
    CParticleSystemInstance* disabled = effect(SVec3DD(2.0, 0.0, 10.0), {m_lit});
    disabled->setEnabled(false);
    CParticleSystemInstance* elsewhere = effect(SVec3DD(-1.0, 0.0, 10.0), {m_lit});
    CRefPtr<CParticlePipe> other;
    m_scene->getPipeManager()->createParticlePipe(other, CNameTag());
    elsewhere->setPipeRestriction(other.get());
    CParticleSystemInstance* mine = effect(SVec3DD(-2.0, 0.0, 10.0), {m_lit});
    mine->setPipeRestriction(m_pipe.get());
    CParticleSystemInstance* dead = effect(SVec3DD(0.0, 1.0, 10.0), {m_lit});
    dead->getEmitterInstanceAt(0)->_killParticle(dead->getEmitterInstanceAt(0)->m_localList[0]);
    effect(SVec3DD(0.0, 0.0, -10.0), {m_lit});

    std::vector<CParticleSystemInstance*> order = drawOrder();
    std::sort(order.begin(), order.end());
    std::vector<CParticleSystemInstance*> expected{drawn, mine};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(order, expected);
    mine->setPipeRestriction(nullptr);
}

// At most five lights, strongest first; infinite lights count a million times their intensity; lights
// below the threshold are dropped.
TEST_F(ParticlePipeTest, LightsAreRankedByStrengthAboveTheThreshold)
{
    std::vector<CPointLight*> points;
    for (double strength : {2e6, 5e6, 1e6, 3e6, 4e6, 6e6})
    {
        points.push_back(pointLight(SVec3DD(), 1.0, strength));
    }
    CArray<CLight*> lights;
    for (CPointLight* light : points)
    {
        lights.add(light);
    }
    CParticlePipe::rankLights(lights, 1e6f);
    const std::vector<CLight*> ranked(lights.getData(), lights.getData() + lights.getSize());
    EXPECT_EQ(ranked, (std::vector<CLight*>{points[5], points[1], points[4], points[3], points[0]}));

    CInfiniteLight* dim = infiniteLight(0.5);
    CInfiniteLight* bright = infiniteLight(1.0);
    CPointLight* equal = pointLight(SVec3DD(), 1.0, 1e6);
    lights.clear();
    lights.add(dim);
    lights.add(bright);
    lights.add(equal);
    CParticlePipe::rankLights(lights, 1e6f);
    ASSERT_EQ(lights.getSize(), 2u);
    EXPECT_EQ(lights[0], bright);
    EXPECT_EQ(lights[1], equal);

}

// The lights an instance gets are those whose bounds touch its own, for lit materials only.
TEST_F(ParticlePipeTest, LitInstancesTakeTheLightsAroundThem)
{
    CParticleSystemInstance* instance = effect(SVec3DD(0.0, 0.0, 10.0), {m_lit});
    CPointLight* close = pointLight(SVec3DD(0.0, 0.5, 10.0), 2.0, 2e6);
    pointLight(SVec3DD(0.0, 0.0, 40.0), 2.0, 9e6);
    drawOrder();
    Testing::SMainThreadScope mainThread;
    m_pipe->render(m_camera.get());
    ASSERT_EQ(m_pipe->getLights().getSize(), 1u);
    EXPECT_EQ(m_pipe->getLights()[0], close);
    EXPECT_EQ(instance->m_viewerPosition.z, 0.0);

    Testing::SLightingMaterial unlit;
    unlit.m_flags = 0x2;
    instance->getEmitterInstanceAt(0)->getEmitter()->m_materialInstance = material("particle unlit", unlit);
    drawOrder();
    m_pipe->render(m_camera.get());
    EXPECT_EQ(m_pipe->getLights().getSize(), 0u);
}

// The first frame's particles sort far to near from the camera, not from the world origin: the pipe hands
// the camera to the emitters before they sort, not only to the next update.
TEST_F(ParticlePipeTest, ParticlesSortFromTheCameraOnTheFirstFrame)
{
    m_camera->setPosition(SVec3DD(0.0, 0.0, -100.0));
    CParticleSystemInstance* instance = effect(SVec3DD(0.0, 0.0, 10.0), {m_lit});
    CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(0);
    emitter->getEmitter()->m_sorting = true;
    emitter->getEmitter()->m_space = TParticleSpace::World;
    emitter->_spawnParticle();
    ASSERT_EQ(emitter->m_localList.getSize(), 2u);
    // From the origin the side particle is the farther, from the camera the one behind the centre.
    const std::uint32_t side = emitter->m_localList[0];
    const std::uint32_t behind = emitter->m_localList[1];
    instance->getParticle(side).m_position = SVec3DD(-20.0, 0.0, 10.0);
    instance->getParticle(behind).m_position = SVec3DD(0.0, 0.0, 15.0);
    drawOrder();
    Testing::SMainThreadScope mainThread;
    m_pipe->render(m_camera.get());
    ASSERT_EQ(emitter->m_sortedList.getSize(), 2u);
    EXPECT_EQ(emitter->m_sortedList[0], behind);
    EXPECT_EQ(emitter->m_sortedList[1], side);
    EXPECT_EQ(emitter->m_viewer.z, -100.0f);
}

// An octree (or any node) set on the pipe is where instances are looked for; null returns to the scene.
TEST_F(ParticlePipeTest, InstancesAreGatheredFromTheOctreeSetOnThePipe)
{
    CParticleSystemInstance* inScene = effect(SVec3DD(0.0, 0.0, 10.0), {m_lit});
    CRefPtr<CTransformNode> view = resources()->createTransformNode(CNameTag("ParticlePipeTest view"));
    m_scene->getRootNode()->addChild(view.get());
    CParticleSystemInstance* inView = effect(SVec3DD(1.0, 0.0, 10.0), {m_lit}, view.get());
    m_pipe->setOctree(view.get());
    EXPECT_EQ(drawOrder(), (std::vector<CParticleSystemInstance*>{inView}));
    m_pipe->setOctree(nullptr);
    const std::vector<CParticleSystemInstance*> all = drawOrder();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_NE(std::find(all.begin(), all.end(), inScene), all.end());
}
