// The GPU generation pipe on the stand-in: heights rendered by the compiled height pass of a noise graph,
// read back over later frames and compared with the CPU program; texturing budgets and cancels.
#include "PlanetDrawFixture.h"

#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace Orvane::Engine::Testing
{
    namespace TerrainGeneratorPipeTestDetail
    {
        // The normal pass's strength in red.
        constexpr const char* kStrengthPixel = R"(
#include "postProcess.fxh"
cbuffer Normals : register(b0)
{
    float4 delta;
    float _orvane_normalStrength;
};
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return float4(_orvane_normalStrength, 0.0, 1.0, 1.0);
}
)";

        // Red and blue differ, so a mixed-up channel shows in the texels read back.
        constexpr const char* kQuarterPixel = R"(
#include "postProcess.fxh"
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return float4(0.25, 0.5, 0.75, 1.0);
}
)";

        // Layered ground that can run a step of the test while its height pass renders.
        class CHookedGround : public CCompiledPlanetLayeredMaterial
        {
        public:
            explicit CHookedGround(C3DRenderer* renderer) : CCompiledPlanetLayeredMaterial(CNameTag(), renderer) {}

            // The hook runs before the real pass, while the request is being rendered and its
            // result is not stored yet. A test cannot reach that moment between two calls of the
            // pipe.
            void renderHeights(CRenderTargetView* target, const SPatchFrame& frame, const SVec4DF& scaleOffset,
                               double border) override
            {
                // Calling an empty std::function throws, so a ground without a hook goes straight
                // to the base class.
                if (m_onRenderHeights)
                {
                    m_onRenderHeights();
                }
                CCompiledPlanetLayeredMaterial::renderHeights(target, frame, scaleOffset, border);
            }

            // Notes the call and leaves the work to the base class, so the heights stay those of
            // the real material. The method is const, which is why the record is mutable.
            void refineHeights(float* output, std::uint32_t stride, std::uint32_t width, std::uint32_t height,
                               const SPatchFrame& frame, double border) const override
            {
                // A stride of 4 and a width of 35 become 4035; the two parts stay readable as long
                // as the width is below 1000.
                m_refined.push_back(stride * 1000 + width);
                CCompiledPlanetLayeredMaterial::refineHeights(output, stride, width, height, frame, border);
            }

            // stride x 1000 + width of every refinement.
            mutable std::vector<std::uint32_t> m_refined;

            // Runs for every height pass on this ground, whichever node it serves. A test whose
            // hook captures locals has to clear it before they go out of scope.
            std::function<void()> m_onRenderHeights;
        };

        // Holds event queries back for the length of a scope, so a test can look at a request
        // whose copy is not yet reported as done. No earlier value is saved, so two of these must
        // not overlap: the end of the inner one would end the holding for both.
        struct SHeldBackQueries
        {
            SHeldBackQueries() { Orvane::D3D11::runtimeOptions().m_eventQueriesHeldBack = true; }
            ~SHeldBackQueries() { Orvane::D3D11::resetRuntimeOptions(); }
            // A copy would reset the options when it goes, while the original is still in use.
            SHeldBackQueries(const SHeldBackQueries&) = delete;
            SHeldBackQueries& operator=(const SHeldBackQueries&) = delete;
        };

        // Lets a test drive the generator by hand on a ground whose noise graph is compiled for
        // both GPU and CPU. The order is makeScene, then surface, which leaves requests for the
        // face roots in the generator's lists. The pipe's passes then work on them, readback
        // collects GPU heights, and updateTerrain hands results to the nodes and frees the
        // requests. generator() and pipe() go through the planet manager, so they need makeScene
        // first.
        class TerrainGeneratorPipeTest : public PlanetMaterialDraw
        {
        protected:
            void SetUp() override
            {
                PlanetMaterialDraw::SetUp();
                // An ASSERT inside _compileGround leaves only that function; this macro makes
                // SetUp stop as well.
                ASSERT_NO_FATAL_FAILURE(_compileGround());
            }

            void TearDown() override
            {
                // Released in the reverse order of creation: the surfaces come from the manager,
                // and the manager was given raw pointers to the root pipe and the scene.
                m_surfaces.clear();
                m_manager = nullptr;
                m_root = nullptr;
                m_scene = nullptr;
                // Still null when SetUp ended before the graph was built.
                if (m_layered)
                {
                    m_layered->setHeightNode(nullptr);
                }
                // The links between the nodes are cut while m_nodes still holds a reference to
                // each of them.
                for (CRefPtr<CMaterialNode>& node : m_nodes)
                {
                    node->disconnect();
                }
                m_nodes.clear();
                m_layered = nullptr;
                m_ground = nullptr;
                // Last, because the scene and the ground were built on the renderer of the base
                // fixture.
                PlanetMaterialDraw::TearDown();
            }

            // A planet manager with CPU generation or not, on the suite's renderer, under a root pipe.
            void makeScene(bool useCPUGeneration)
            {
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                m_scene->getPipeManager()->createNodePipe(m_root, CNameTag("Root"));
                m_manager =
                    CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), m_root.get(), useCPUGeneration));
            }

            // A null material stands for the noise ground. The fixture keeps a reference to the
            // surface, so the returned pointer is good until TearDown.
            CPlanetSurface* surface(std::uint32_t heightmapSize, const SVec2DF& range = SVec2DF(0.0f, 1.0f),
                                    CCompiledMaterial* material = nullptr, bool refineEdgesOnCPU = false)
            {
                SPlanetSurfaceDesc desc;
                desc.m_refineEdgesOnCPU = refineEdgesOnCPU;
                desc.m_material = material != nullptr ? material : m_ground.get();
                // With one border sample on each side this gives the 35 x 35 = 1225 heights that
                // the tests expect from a pass.
                desc.m_patchSize = 33;
                desc.m_heightmapSize = heightmapSize;
                desc.m_radius = 100.0f;
                desc.m_elevationRange = range;
                // The number of surfaces so far keeps the names apart: Ground0, then Ground1.
                m_surfaces.push_back(
                    m_manager->createSurface(CNameTag(("Ground" + std::to_string(m_surfaces.size())).c_str()), desc));
                return m_surfaces.back().get();
            }

            CTerrainGenerator* generator() const { return m_manager->getTerrainManager()->getGenerator(); }
            CTerrainGeneratorPipe* pipe() const { return m_manager->getGeneratorPipe(); }

            // Finds the first request for the node, or null when the list has none. The lock
            // covers the search but not the use of the result: the pointer is good until
            // updateTerrain frees the request. The method takes the generator's lock itself, so
            // callers do not hold it.
            STerrainGenRequest* request(CArray<STerrainGenRequest*>& list, const CTerrainNode* node) const
            {
                std::lock_guard lock(generator()->getLock());
                for (std::uint64_t i = 0; i < list.getSize(); ++i)
                {
                    if (list[i]->m_node == node)
                    {
                        return list[i];
                    }
                }
                return nullptr;
            }

            // Declared before the scene, which is given its address, so that it is destroyed after
            // it.
            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRefPtr<CNodePipe> m_root;
            CRefPtr<CPlanetManager> m_manager;
            std::vector<CRefPtr<CPlanetSurface>> m_surfaces;
            CRefPtr<CHookedGround> m_ground;

        private:
            // Six octaves of fractal noise of the planet position, compiled for the GPU and the CPU.
            void _compileGround()
            {
                auto nodes = CRefPtr<CPlanetMaterialManager>::adopt(new CPlanetMaterialManager(nullptr));
                auto position = CRefPtr<CMaterialNode>::adopt(new CMaterialNodeVariableVectorParameter());
                static_cast<CMaterialNodeVariableVectorParameter*>(position.get())->m_name = "planetPosWorld";
                auto fbm = CRefPtr<CMaterialNode>::adopt(new CMaterialNodeFbm());
                static_cast<CMaterialNodeFbm*>(fbm.get())->m_octaves = 6;
                for (CMaterialNode* node : {position.get(), fbm.get()})
                {
                    node->setManager(nodes.get());
                }
                fbm->setInput(0, position.get(), TMaterialValueType::SameAsSource);
                m_nodes = {position, fbm};
                m_layered = CRefPtr<CPlanetLayeredMaterial>::adopt(new CPlanetLayeredMaterial(false));
                m_layered->setHeightNode(fbm.get());

                auto compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
                    new CPlanetMaterialCompiler(renderer(), CNameTag::fromID(CNameTag::UnnamedID), nullptr));
                m_ground = CRefPtr<CHookedGround>::adopt(new CHookedGround(renderer()));
                // The material is put together by hand here, so the flag has to be set along with
                // the technique and the program.
                m_ground->m_hasHeight = true;
                SMaterialCompilerContext context;
                m_ground->m_heightTechnique =
                    compiler->compileHeightTechnique(context, *m_layered, CNameTag("_test_terrainGenHeights"));
                ASSERT_TRUE(m_ground->m_heightTechnique) << s_shared->log();
                // A fresh context, so that the CPU program does not start from what the GPU
                // compilation put into the other one.
                SMaterialCompilerContext cpu;
                cpu.m_inputId = 5;
                // Built from the same height node as the technique above, which is what makes the
                // two sets of heights comparable sample by sample.
                m_ground->m_heightGenerator = compiler->compileHeightGenerator(cpu, m_layered->getHeightLink());
                ASSERT_TRUE(m_ground->m_heightGenerator);
                // Stands in for the real normal pass and writes the strength constant to red, so a
                // texel of the heightmap tells which strength the pass was given.
                m_ground->m_normalTechnique = technique("_test_terrainGenStrength", kStrengthPixel);
                ASSERT_TRUE(m_ground->m_normalTechnique);
            }

            std::vector<CRefPtr<CMaterialNode>> m_nodes;
            CRefPtr<CPlanetLayeredMaterial> m_layered;
        };
    } // namespace TerrainGeneratorPipeTestDetail

    using namespace TerrainGeneratorPipeTestDetail;

    // Follows one request through its states: queued, awaiting readback, done, and finally
    // delivered to its node and freed.
    TEST_F(TerrainGeneratorPipeTest, HeightsAreReadBackInALaterFrameAndEqualTheCPUProgram)
    {
        makeScene(false);
        // The last argument asks for the refinement on the CPU that m_refined records below.
        CPlanetSurface* ground = surface(16, SVec2DF(0.0f, 1.0f), nullptr, true);
        CTerrainNode* root = ground->getFace(4)->getRoot();
        // Face 0's request comes first; face 4's is served by the fifth pass.
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(pipe()->heightPass(), 1225u) << "35 x 35 samples of patch size 33";
        }
        STerrainGenRequest* heights = request(generator()->getHeightRequests(), root);
        ASSERT_NE(heights, nullptr);
        EXPECT_EQ(heights->m_state, TerrainGenQueued);
        {
            // While this lives, the pass can issue its copy but readback cannot learn that it has
            // finished, which pins the state that would otherwise pass at an unknown moment.
            SHeldBackQueries held;
            EXPECT_EQ(pipe()->heightPass(), 1225u);
            EXPECT_EQ(heights->m_state, TerrainGenAwaitingReadback);
            ASSERT_TRUE(heights->m_readbackView);
            EXPECT_TRUE(heights->m_heightTarget);
            pipe()->readback();
            EXPECT_EQ(heights->m_state, TerrainGenAwaitingReadback) << "the copy is not known to be done";
        }
        // Frames until the drawing thread is past the copy (10 s at most).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The state is polled because the copy ends on another thread's time. Running into the
        // deadline leaves the state unchanged, so the ASSERT below fails instead of the test
        // hanging.
        while (heights->m_state == TerrainGenAwaitingReadback && std::chrono::steady_clock::now() < deadline)
        {
            pipe()->readback();
            std::this_thread::yield();
        }
        ASSERT_EQ(heights->m_state, TerrainGenDone);
        // The count covers faces 0 to 3 as well, whose heights were rendered by the four passes
        // before this one.
        EXPECT_EQ(m_ground->m_refined, std::vector<std::uint32_t>(5, 4035u)) << "the five patches refined on their texels";
        EXPECT_FALSE(heights->m_heightTarget) << "dropped after the readback";
        EXPECT_TRUE(heights->m_readbackView) << "kept until the request goes";

        std::vector<float> cpu(35 * 35);
        // Calls the CPU program directly for the same patch frame and border, so sample t means
        // the same place in both arrays.
        m_ground->generateHeights(cpu.data(), 35, 35, STerrainPatchPlace::of(*root).computeFrame(),
                                  CTerrainGenerator::Border);
        double spread = 0.0;
        for (std::size_t t = 0; t < cpu.size(); ++t)
        {
            ASSERT_NEAR(heights->m_data[t], cpu[t], 1e-4) << "sample " << t;
            spread = std::max(spread, std::fabs(static_cast<double>(cpu[t]) - cpu[0]));
        }
        // Without this, two flat and equal results would pass the comparison. The spread is the
        // largest distance from the first sample, not the full range.
        EXPECT_GT(spread, 1e-3) << "the noise varies over the patch";

        // Delivery frees the request, so the heights pointer must not be used after this call.
        EXPECT_TRUE(m_manager->getTerrainManager()->updateTerrain(0.016f));
        EXPECT_EQ(root->getDataState(), TerrainDataGenerated);
        EXPECT_EQ(request(generator()->getHeightRequests(), root), nullptr) << "delivered and freed";
    }

    // Cancelling in the middle of a pass must win over the pass: its end may not move the request
    // on to the readback.
    TEST_F(TerrainGeneratorPipeTest, ARequestCancelledWhileItsPassRendersEndsCancelled)
    {
        makeScene(false);
        CPlanetSurface* ground = surface(16);
        CTerrainNode* root = ground->getFace(0)->getRoot();
        // The hook captures root by reference and is cleared right after the pass, before root
        // goes out of scope.
        m_ground->m_onRenderHeights = [&] { generator()->cancelRequests(root); };
        // The pass still reports its 1225 samples, as they were rendered in spite of the cancel.
        EXPECT_EQ(pipe()->heightPass(), 1225u);
        m_ground->m_onRenderHeights = nullptr;
        // A cancelled request stays in the list until updateTerrain removes it, so its state can
        // still be read here.
        STerrainGenRequest* heights = request(generator()->getHeightRequests(), root);
        ASSERT_NE(heights, nullptr);
        EXPECT_EQ(heights->m_state, TerrainGenCancelled);
        pipe()->readback();
        EXPECT_EQ(heights->m_state, TerrainGenCancelled) << "never read back";
        m_manager->getTerrainManager()->updateTerrain(0.016f);
        EXPECT_EQ(request(generator()->getHeightRequests(), root), nullptr);
        // Nothing was delivered, so the node is left waiting and does not count as generated.
        EXPECT_EQ(root->getDataState(), TerrainDataRequested);
    }

    TEST_F(TerrainGeneratorPipeTest, WithCPUHeightsOneTexturingPassOfA512HeightmapFillsTheFrame)
    {
        makeScene(true);
        // A range of zero width: the normal pass gets the strength of a unit range, not a division by zero.
        CPlanetSurface* ground = surface(512, SVec2DF(0.5f, 0.5f));
        // Preparing the root pipe runs the generator's passes as a frame would, with the frame's
        // texturing budget applied.
        m_root->prepare(nullptr);

        std::uint32_t textured = 0;
        // Remembers which face was served, so the test does not depend on the order in which the
        // faces come.
        CTerrainNode* done = nullptr;
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainNode* root = ground->getFace(i)->getRoot();
            STerrainGenRequest* texturing = request(generator()->getTextureRequests(), root);
            ASSERT_NE(texturing, nullptr);
            EXPECT_EQ(texturing->m_size, 512u);
            if (texturing->m_state == TerrainGenDone)
            {
                ++textured;
                done = root;
            }
            else
            {
                EXPECT_EQ(texturing->m_state, TerrainGenQueued);
            }
            // Taken after request() has returned, since that locks too. The loop reads the shared
            // list directly and needs the lock for the whole walk.
            std::lock_guard lock(generator()->getLock());
            for (std::uint64_t r = 0; r < generator()->getHeightRequests().getSize(); ++r)
            {
                EXPECT_FALSE(generator()->getHeightRequests()[r]->m_readbackView) << "no height pass on the GPU";
            }
        }
        EXPECT_EQ(textured, 1u) << "262,144 texels end the frame's texturing";
        ASSERT_NE(done, nullptr);
        CRefPtr<CTextureDataView> data = renderer()->getTextureManager()->createTextureDataView(
            CNameTag(), STextureDataViewDesc(), done->getHeightmapTexture());
        CRefPtr<C2DImage> image = data->read();
        // Level 0 with the strength of a unit range, although the surface's own range is 0.5 to
        // 0.5.
        const float expected = CCompiledPlanetLayeredMaterial::normalStrength(0, 12.0f);
        // One step of an 8-bit channel is allowed for rounding.
        EXPECT_NEAR(image->getPixels()[0] / 255.0f, expected, 1.0f / 255.0f);
        // Red of column 300 in the last row, with four values per texel, so the pass has to cover
        // the target down to its end.
        EXPECT_NEAR(image->getPixels()[(511 * 512 + 300) * 4] / 255.0f, expected, 1.0f / 255.0f);

        m_root->prepare(nullptr);
        textured = 0;
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            textured += request(generator()->getTextureRequests(), ground->getFace(i)->getRoot())->m_state ==
                        TerrainGenDone;
        }
        // No updateTerrain ran in between, so the first frame's request is still listed as done
        // and the second frame adds one more.
        EXPECT_EQ(textured, 2u);
    }

    TEST_F(TerrainGeneratorPipeTest, TexturingFillsTheProceduralTexturesOfANode)
    {
        makeScene(false);
        auto procedural = CRefPtr<CCompiledPlanetProceduralMaterial>::adopt(
            new CCompiledPlanetProceduralMaterial(CNameTag(), renderer()));
        // The entries are filled before the surface is created, because its roots already have
        // their texture requests once surface() returns.
        for (const std::uint32_t slot : {1u, 5u})
        {
            SProceduralTextureEntry& entry = procedural->getEntry(slot);
            entry.m_textureSize = slot == 1 ? 8 : 4;
            entry.m_pixelFormat = 2;
            entry.m_technique = technique("_test_terrainGenQuarter", kQuarterPixel);
        }
        CPlanetSurface* ground = surface(16, SVec2DF(0.0f, 1.0f), procedural.get());
        CTerrainNode* root = ground->getFace(0)->getRoot();
        EXPECT_EQ(root->getDataState(), TerrainDataGenerated) << "no height program: flat at once";
        EXPECT_EQ(generator()->getHeightRequests().getSize(), 0u);
        // 64 + 16 = 80 texels are the two textures of one node, so the call served a single
        // request. A 16 x 16 heightmap would have added 256.
        EXPECT_EQ(pipe()->texturingPass(), 8u * 8u + 4u * 4u);
        EXPECT_EQ(request(generator()->getTextureRequests(), root)->m_state, TerrainGenDone);
        for (const std::uint32_t slot : {1u, 5u})
        {
            ASSERT_NE(root->getProceduralTexture(slot), nullptr);
            const std::vector<float> texels = readBack(root->getProceduralTexture(slot));
            EXPECT_EQ(texels[0], 0.25f) << slot;
            // The second value from the end is the blue of the last texel, so the texture is
            // filled up to its last corner.
            EXPECT_EQ(texels[texels.size() - 2], 0.75f) << slot;
        }
        // The request was done before, but the node's own state changes with the delivery here.
        m_manager->getTerrainManager()->updateTerrain(0.016f);
        EXPECT_EQ(root->getTextureState(), TerrainTextureDone);
    }
} // namespace Orvane::Engine::Testing
