/*
 * Checks against a Direct3D 11 renderer that planet materials and their managers adapt to what the
 * renderer offers. The fixture can replace device and renderer with a pair made under a chosen
 * double-precision option, and the noise test uses this to see which noise precision the compiler
 * settles on. The sky test builds the material manager directly, while the last test lets a planet
 * manager build it inside a scene. Ownership is checked there through reference counts, so the
 * order in which pipes, managers and scene are released matters.
 */
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISpace/CSpaceManager.h"

#include <string>

namespace Orvane::Engine::Testing
{
    namespace PlanetMaterialManagerTestDetail
    {
        // The double-precision option sits outside the fixture and outlives a test, so whatever
        // restartWithDoubles sets has to be undone in TearDown.
        class PlanetMaterialManagerTest : public CDX11RendererDrawTest
        {
        protected:
            // A renderer on a device that answers the double-precision question as told.
            void restartWithDoubles(bool doubles)
            {
                // The renderer is dropped before the device it ran on, and the option is written
                // before createDevice so that the new device is made under it. Swapping these
                // steps would leave a device that answers with the previous setting.
                m_renderer = nullptr;
                m_device = nullptr;
                D3D11::runtimeOptions().m_doublePrecisionShaderOps = doubles;
                m_device = createDevice();
                ASSERT_TRUE(m_device);
                startRenderer();
            }

            void TearDown() override
            {
                // Set back to true even for tests that never changed it, so that a later test does
                // not start on a device without doubles.
                D3D11::runtimeOptions().m_doublePrecisionShaderOps = true;
                CDX11RendererDrawTest::TearDown();
            }
        };
    } // namespace PlanetMaterialManagerTestDetail

    using PlanetMaterialManagerTestDetail::PlanetMaterialManagerTest;

    TEST_F(PlanetMaterialManagerTest, SkyMaterialIsCompiledInCodeWhenNoAssetHasIt)
    {
        CRefPtr<CPlanetMaterialManager> manager = CRefPtr<CPlanetMaterialManager>::adopt(new CPlanetMaterialManager(m_renderer.get()));
        CCompiledMaterial* sky = manager->getSkyMaterial();
        ASSERT_NE(sky, nullptr) << log();
        const CRefPtr<CCompiledMaterialTarget>& target = sky->getTargetExact(5);
        ASSERT_TRUE(target) << log();
        // Gathers one bit for each subsystem that has a technique, so that a single comparison
        // covers both the required and the unwanted ones.
        std::uint32_t mask = 0;
        for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
        {
            mask |= target->getTechnique(subsystem) != nullptr ? 1u << subsystem : 0u;
        }
        // Bits 6 and 7 give 64 + 128 = 192. Equality, not a bit test, also proves that no other
        // subsystem received a technique.
        EXPECT_EQ(mask, (1u << 6) | (1u << 7)) << log();
        EXPECT_EQ(count(log(), "Assert failed"), 0u) << "finding no sky material is the first manager's normal path";

        // Without a renderer the manager can still be built; asking for the sky material then
        // yields null instead of failing.
        CRefPtr<CPlanetMaterialManager> bare = CRefPtr<CPlanetMaterialManager>::adopt(new CPlanetMaterialManager(nullptr));
        EXPECT_EQ(bare->getSkyMaterial(), nullptr);
    }

    TEST_F(PlanetMaterialManagerTest, DoubleNoiseFollowsTheDevicesAnswer)
    {
        for (const bool doubles : {true, false})
        {
            restartWithDoubles(doubles);
            // A fatal assertion inside a helper returns only from that helper, so the test must
            // stop itself before it uses a renderer that was not started.
            if (HasFatalFailure())
            {
                return;
            }
            ASSERT_NE(m_renderer->getDeviceCaps(), nullptr);
            // The later expectations depend on this reported value, not on the loop variable, so
            // they stay consistent with the device even if the two differ.
            const bool carried = m_renderer->getDeviceCaps()->getCapabilities().m_doublePrecision;
            EXPECT_EQ(carried, doubles);
            CRefPtr<CPlanetMaterialCompiler> compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
                new CPlanetMaterialCompiler(m_renderer.get(), CNameTag("PlanetCompiler"), nullptr));
            compiler->m_noisePrecision = TNoisePrecision::Double;
            // The requested precision is overwritten with the one selected: at 5, Double stays
            // when the device has it and otherwise becomes EmulatedDouble. The chosen noise
            // function shows the result in its last letter, D or E.
            compiler->selectNoiseFunctions(5);
            EXPECT_EQ(compiler->m_noisePrecision, carried ? TNoisePrecision::Double : TNoisePrecision::EmulatedDouble);
            EXPECT_STREQ(compiler->getNodeCompiler()->getNoiseFunctionName(3),
                         carried ? "gpuRidgedMultiFractal3DD" : "gpuRidgedMultiFractal3DE");
            // At 2 the choice falls to Float whatever the device answered, starting from the
            // Double or EmulatedDouble left by the call before.
            compiler->selectNoiseFunctions(2);
            EXPECT_EQ(compiler->m_noisePrecision, TNoisePrecision::Float);
            EXPECT_STREQ(compiler->getNodeCompiler()->getNoiseFunctionName(3), "gpuRidgedMultiFractal3DF");
        }
    }

    TEST_F(PlanetMaterialManagerTest, PlanetManagerBuildsItsManagersOnTheScenesRenderer)
    {
        CEntityManager entities(1);
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &entities));
        CRefPtr<CNodePipe> root;
        scene->getPipeManager()->createNodePipe(root, CNameTag("PlanetRootPipe"));
        {
            // The inner block ends the planet manager's life while the root pipe is still held, so
            // the checks after it can see what the manager leaves behind.
            auto manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), root.get(), false));
            EXPECT_EQ(manager->getRenderer(), m_renderer.get());
            EXPECT_EQ(manager->getRootPipe(), root.get());
            // One reference is the local root, the other belongs to the planet manager.
            EXPECT_EQ(root->getRefCount(), 2);
            ASSERT_EQ(root->getChildCount(), 1u);
            EXPECT_EQ(root->getChildren()[0], static_cast<CRenderPipe*>(manager->getGeneratorPipe()))
                << "terrain generation runs ahead of every other pipe";
            EXPECT_EQ(root->getChildren()[0]->getName(), CNameTag(CPlanetManager::GeneratorPipeName));
            CPlanetMaterialManager* materials = manager->getMaterialManager();
            EXPECT_EQ(materials->getRenderer(), m_renderer.get());
            EXPECT_EQ(materials->getName(), CNameTag(CPlanetManager::MaterialManagerName));
            EXPECT_NE(materials->getSkyMaterial(), nullptr) << log();
            EXPECT_NE(manager->getSpaceManager()->getDefaultShadowMap(), nullptr) << "a pipe manager on the renderer";
        }
        // The manager has given back its reference and taken its generator pipe out of the root.
        EXPECT_EQ(root->getRefCount(), 1);
        EXPECT_EQ(root->getChildCount(), 0u);
        // The pipe is released before the scene whose pipe manager created it, and the scene
        // before the entity manager it was given.
        root = nullptr;
        scene = nullptr;
    }
} // namespace Orvane::Engine::Testing
