/*
 * Draws single terrain patches with small shaders that turn the patch's constants into a colour,
 * then reads back the centre pixel to check what was bound. The fixture builds scene, planet
 * manager and surfaces on a real DX11 renderer; update() moves the camera and runs one frame of
 * selection, and drawCentre() draws one node's patch by itself. Height data is delivered by hand
 * between updates, because a node needs it before its patch can be built. The test covers a root,
 * a child, and nodes of a second surface that borrow their textures from the first.
 */
#include "TerrainScene.h"

#include "IPlanet/Terrain/CTerrainPatch.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace TerrainNodeDrawTestDetail
    {
        // Sixteen pixels a side are enough, since only the centre pixel is read.
        constexpr std::uint32_t kNodeImage = 16;
        constexpr float kNodeClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};

        // Draws a patch seen down its face's axis in the colour the pixel body makes of its per-patch constants.
        constexpr const char* kConstantsSource = R"(
cbuffer PerPatch : register(b0)
{
    float4 _orvane_terrainTexParentOffset; float4 _orvane_terrainMorph; float4 _orvane_terrainUVDep; float reach;
};
struct VSIn { float3 position : POSITION; };
struct VSOut { float4 position : SV_Position; };
VSOut VSMain(VSIn i) { VSOut o; o.position = float4(i.position.x / reach, -i.position.z / reach, 0.5, 1); return o; }
float4 PSMain(VSOut i) : SV_Target { return )";

        // Where its textures lie in the parent's (x, y, then z as alpha) and the morph start over 4 as blue.
        constexpr const char* kParentAndMorph =
            "float4(_orvane_terrainTexParentOffset.xy, saturate(_orvane_terrainMorph.x / 4.0), "
            "_orvane_terrainTexParentOffset.z)";
        // Where it lies in the node of the reference surface whose textures it takes.
        constexpr const char* kDependency = "_orvane_terrainUVDep";

        // Owns the scene objects through counted references, so that TearDown() can release them
        // in a fixed order while the renderer still exists.
        class TerrainNodeDrawTest : public CDX11RendererDrawTest
        {
        protected:
            // Users go before what they use: the reference surface before the one it refers to,
            // both before their manager, and the scene last. The base class comes after that,
            // because it takes down the renderer.
            void TearDown() override
            {
                m_reference = nullptr;
                m_surface = nullptr;
                m_manager = nullptr;
                m_material = nullptr;
                m_sky = nullptr;
                m_scene = nullptr;
                CDX11RendererDrawTest::TearDown();
            }

            // Completes the shared source with one colour expression, so each technique shows a
            // different set of constants. A failed compilation is reported together with the
            // renderer's log.
            CRefPtr<CShaderTechnique> constantsTechnique(const char* name, const char* pixelBody)
            {
                // The shared source stops after "return", so the expression needs the semicolon
                // and the closing brace added here. The same text is used for both stages.
                const CString source((std::string(kConstantsSource) + pixelBody + "; }\n").c_str());
                CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                    CNameTag((std::string(name) + "_vs").c_str()), source, TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
                    CNameTag((std::string(name) + "_ps").c_str()), source, TShaderModel::SM50, 0, nullptr);
                EXPECT_TRUE(vertex) << log();
                EXPECT_TRUE(pixel) << log();
                return m_renderer->createShaderTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
            }

            // The node's patch alone, filling the image, with the constants it binds itself.
            std::array<std::uint8_t, 4> drawCentre(CTerrainNode* node, CShaderTechnique* technique)
            {
                // Finds the largest distance from the patch's origin in x or z, by which the
                // vertex shader divides the positions to fit the patch into the image.
                const CArray<SVec3DF>& positions = node->getVertexPositions();
                float reach = 0.0f;
                for (std::uint64_t i = 0; i < positions.getSize(); ++i)
                {
                    reach = std::max({reach, std::fabs(positions[i].x), std::fabs(positions[i].z)});
                }
                CShaderConstant* scale = nullptr;
                technique->findConstantId(CString("reach"), &scale);
                EXPECT_NE(scale, nullptr);
                // The expectation above does not stop the function, so a missing constant must not
                // be dereferenced.
                if (scale != nullptr)
                {
                    // Dividing by reach / 0.98 puts the outermost vertices at 0.98 in clip space.
                    // The patch stays just inside the target and still covers its centre.
                    scale->setFloat(reach / 0.98f);
                }
                CTerrainPatch* patch = node->getPatch();
                bindTarget(kNodeImage, kNodeImage, kNodeClear);
                m_renderer->beginFrame();
                m_renderer->attachTechnique(technique);
                patch->bindGeometry();
                // The patch sets its own constants here, with the technique attached and before
                // the draw, so the pixel shows what the patch bound and not values made up by the
                // test.
                patch->applyConstants();
                patch->render();
                patch->unbindGeometry();
                m_renderer->detachTechnique();
                m_renderer->endFrame();
                return pixelAt(readTarget(), kNodeImage / 2, kNodeImage / 2);
            }

            // Runs one frame with the camera over face 2 at (u, v) and height w. Splitting,
            // building and selecting are spread over frames, so callers repeat the same position
            // to let them finish.
            void update(double u, double w, double v, CPlanetSurface* surface = nullptr)
            {
                if (!m_camera)
                {
                    m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                }
                // Null stands for the fixture's first surface.
                surface = surface != nullptr ? surface : m_surface.get();
                m_camera->setPosition(CTerrainScene::aboveFace2(surface, u, w, v));
                surface->update(m_camera.get(), 0.016f);
            }

            // The scene is built with this object's address; being declared first, it is destroyed
            // after the other members.
            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRefPtr<CPlanetManager> m_manager;
            CRefPtr<CCompiledMaterial> m_material;
            CRefPtr<CCompiledMaterial> m_sky;
            CRefPtr<CPlanetSurface> m_surface;
            CRefPtr<CPlanetSurface> m_reference;
            CRefPtr<CPerspectiveCamera> m_camera;
        };

        // Gives the byte that a colour value is expected to have in the target. 0.5 * 255 = 127.5
        // is rounded up to 128, the value that the quarter checks below look for.
        std::uint8_t channel(float value)
        {
            return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        }
    } // namespace TerrainNodeDrawTestDetail

    using namespace TerrainNodeDrawTestDetail;

    TEST_F(TerrainNodeDrawTest, PatchesBindWhereTheirTexturesLieAndWhenTheyMorph)
    {
        m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &m_entities));
        // The planet sky is not drawn here: a stand-in of its name spares its compilation.
        m_sky = CRefPtr<CCompiledMaterial>::adopt(
            new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), m_renderer.get()));
        m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, false));
        m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), m_renderer.get()));
        SPlanetSurfaceDesc desc;
        desc.m_material = m_material;
        desc.m_patchSize = 17;
        desc.m_heightmapSize = 16;
        desc.m_radius = 10.0f;
        m_surface = m_manager->createSurface(CNameTag("DrawnGround"), desc);
        CTerrainSurface* face = m_surface->getFace(2);
        CTerrainNode* root = face->getRoot();
        CTerrainScene::deliverAll(face);
        // From this height the root has its patch built but does not split.
        update(0.5, 40.0, 0.5);
        ASSERT_EQ(root->getDataState(), TerrainDataPatchBuilt);
        CRefPtr<CShaderTechnique> technique = constantsTechnique("terrain_parent_morph", kParentAndMorph);
        CRefPtr<CShaderTechnique> dependency = constantsTechnique("terrain_dependency", kDependency);
        EXPECT_EQ(drawCentre(root, dependency.get()), (std::array<std::uint8_t, 4>{0, 0, 0, 0}))
            << "no reference surface: no dependency set";

        // A root's textures are its parent's whole; it never morphs (start 1000000).
        const std::array<std::uint8_t, 4> whole = drawCentre(root, technique.get());
        // Offset (0, 0) gives no red or green, scale 1 gives full alpha, and 1000000 / 4 saturates
        // to full blue.
        EXPECT_EQ(whole, (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << log();

        // Child 3 lies in the +x +z quarter of its parent's textures and morphs from its level's start distance.
        update(0.5, 0.02, 0.5);
        // This close to the ground the root splits. Its children have only asked for their heights
        // so far, so they are delivered before the next update builds their patches.
        ASSERT_TRUE(root->isSplit());
        CTerrainScene::deliverAll(face);
        update(0.5, 0.02, 0.5);
        // Built while its parent was splitting, the child is drawn from the next selection on.
        update(0.5, 0.02, 0.5);
        CTerrainNode* child = root->getChild(3);
        ASSERT_EQ(child->getIndexTable(), 15);
        ASSERT_EQ(child->getDataState(), TerrainDataPatchBuilt);
        const STerrainLodTables& tables = face->getLodTables();
        // The table is read from the deepest level upwards: the child at level 1 uses entry
        // maxDepth - 2, and a node one level above the deepest uses entry 0.
        const float start = tables.m_morphStart[face->getMaxDepth() - child->getLevel() - 1];
        // A start of 4 or more would saturate the blue channel, and the comparison below would
        // prove nothing.
        ASSERT_LT(start, 4.0f);
        const std::array<std::uint8_t, 4> quarter = drawCentre(child, technique.get());
        // Offset 0.5 in x and z and scale 0.5 each come out as 128.
        EXPECT_EQ(quarter[0], 128);
        EXPECT_EQ(quarter[1], 128);
        // One step of tolerance allows for a different rounding on the GPU.
        EXPECT_NEAR(quarter[2], channel(start / 4.0f), 1);
        EXPECT_EQ(quarter[3], 128);

        // A surface over this one that takes its heightmaps: a node whose counterpart has its textures takes
        // them whole; one whose counterpart is not textured yet takes its quarter of its parent's counterpart.
        desc.m_referenceSurface = m_surface;
        desc.m_textureBindingCount = 1;
        desc.m_textureBindingNames[0] = CString("groundHeight");
        desc.m_textureBindingSkip[0] = true;
        m_reference = m_manager->createSurface(CNameTag("DrawnOcean"), desc);
        CTerrainSurface* oceanFace = m_reference->getFace(2);
        // Same sequence as for the first surface: build and split the root, deliver the children,
        // build them, then one more frame to select them.
        CTerrainScene::deliverAll(oceanFace);
        update(0.5, 0.02, 0.5, m_reference.get());
        CTerrainScene::deliverAll(oceanFace);
        update(0.5, 0.02, 0.5, m_reference.get());
        update(0.5, 0.02, 0.5, m_reference.get());
        CTerrainNode* oceanRoot = oceanFace->getRoot();
        ASSERT_TRUE(oceanRoot->isSplit());
        CTerrainNode* oceanChild = oceanRoot->getChild(3);
        ASSERT_EQ(oceanChild->getReferenceNode(), child);
        // The first two values are the scale and the last two the offset, so (1, 1, 0, 0) means
        // the counterpart's textures taken whole.
        EXPECT_EQ(drawCentre(oceanChild, dependency.get()), (std::array<std::uint8_t, 4>{255, 255, 0, 0}));
        // Pretends that the counterpart has no textures yet. The node falls back one level and
        // uses half the width and height of the root's textures, from offset 0.5 in both
        // directions: 0.5 gives 128 in all four channels.
        child->setTextureState(TerrainTextureRequested);
        EXPECT_EQ(drawCentre(oceanChild, dependency.get()), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
        // Puts back the state that was overwritten, so the surfaces are not released with an
        // invented one.
        child->setTextureState(TerrainTextureDone);
    }
} // namespace Orvane::Engine::Testing
