/*
 * Checks how layered planet materials are turned into shader programs and render states, and what
 * those programs draw. One fixture builds layer materials and combines them into layered ones. The
 * tests then either read and compile the generated HLSL text, or run the whole compile and look at
 * the techniques, states and textures it yields. A second fixture derives from the first and draws
 * a compiled material over a flat terrain patch into float targets, whose texels are read back and
 * compared. Raw pointers handed out by the helpers stay valid because the fixture's lists hold the
 * references until teardown.
 */
#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"
#include "IPlanet/Terrain/TerrainFaceGeometry.h"
#include "IPlanet/Terrain/TerrainSamples.h"
#include "PlanetDrawFixture.h"

#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace LayeredPlanetMaterialTestDetail
    {
        // A colour without alpha; colour() adds an alpha of 1 when it makes the node.
        struct SColour
        {
            float r, g, b;
        };

        // Layered materials of standard layers, compiled on the suite's renderer.
        class LayeredPlanetMaterial : public PlanetCompilerDraw
        {
        protected:
            // Takes things apart from the top down: first the node links, then the layered
            // materials, then the layers they were built from. The base teardown comes last, so
            // that these references are gone before it runs.
            void TearDown() override
            {
                for (CRefPtr<CPlanetLayeredMaterial>& material : m_materials)
                {
                    // Both links are cleared for every material, including those that were given
                    // no height or biome node, so a test need not undo what it linked.
                    material->setHeightNode(nullptr);
                    material->setBiomeNode(nullptr);
                }
                m_materials.clear();
                m_layers.clear();
                PlanetCompilerDraw::TearDown();
            }

            // The node is passed through the fixture's keep(), like the other graph nodes the
            // tests make, and the raw pointer is what setInput takes.
            CMaterialNode* colour(const SColour& c) { return keep(makeConstantVectorNode(c.r, c.g, c.b, 1.0f)); }

            // A standard layer with a shader-model-5 target: the diffuse colour and, when given, an emissive one.
            CRenderMaterial* layer(std::uint32_t lightingModel, const SColour* diffuse,
                                   const SColour* emissive = nullptr, bool withTarget = true)
            {
                CMaterialManager* manager = CMaterialManager::getCurrent();
                CRefPtr<CRenderMaterial> material(manager->createStandardMaterial().get());
                material->m_settings.m_lightingModel = lightingModel;
                // Without a target the material has nothing to generate programs from. The last
                // case of WhatIsBuiltWithoutRendererLayersOrTargets uses this to provoke the
                // compiler's error.
                if (withTarget)
                {
                    CRefPtr<CMaterialTarget> target = manager->createStandardMaterialTarget(5);
                    // A null diffuse leaves input 0 unconnected, which lets the noise test link a
                    // graph of its own there and lets the ocean layers go without a colour.
                    if (diffuse != nullptr)
                    {
                        target->setInput(0, colour(*diffuse), TMaterialValueType::SameAsSource);
                    }
                    if (emissive != nullptr)
                    {
                        target->setInput(4, colour(*emissive), TMaterialValueType::SameAsSource);
                    }
                    material->setTarget(target.get());
                }
                // This reference keeps the returned raw pointer valid after the local one goes out
                // of scope, until TearDown clears the list.
                m_layers.push_back(material);
                return material.get();
            }

            // Shaders are shared by name: every material gets a name of its own unless asked not to.
            CPlanetLayeredMaterial& layered(const std::vector<CRenderMaterial*>& layers, bool named = true,
                                            bool cpuOnly = false)
            {
                // Static, so the count runs on across the tests of one process and a later test
                // does not get the name of an earlier material.
                static int counter = 0;
                // The list stores references, so the material itself does not move when the vector
                // grows, and references returned by earlier calls stay valid until TearDown.
                m_materials.push_back(CRefPtr<CPlanetLayeredMaterial>::adopt(new CPlanetLayeredMaterial(cpuOnly)));
                CPlanetLayeredMaterial& material = *m_materials.back();
                // The unnamed variant exists for the test that checks the name the compiler makes
                // up.
                if (named)
                {
                    material.m_materialName = CNameTag(("_test_layered" + std::to_string(++counter)).c_str());
                }
                for (CRenderMaterial* layer : layers)
                {
                    // Layers go in by list order, and the tests count on it: the third layer of a
                    // list is expected to read its weight from _orvane_weights0.z.
                    material.getLayerTable().addLayer(-1, layer);
                }
                return material;
            }

            // The vertex and pixel programs of one subsystem.
            std::pair<std::string, std::string> texts(CPlanetLayeredMaterial& material, int runtime,
                                                      std::uint32_t subsystem)
            {
                // Emits program text directly, without building a technique. The caller therefore
                // chooses the runtime, 2 for deferred or 1 for forward, instead of having it
                // derived from the lighting models. The context starts fresh on each call, so
                // errors of one emission cannot show up in the next.
                SMaterialCompilerContext context;
                context.reset();
                context.m_shaderModel = 5;
                // The context only points at the settings inside the material, so the material has
                // to outlive the emission.
                context.m_settings = &material.m_settings.m_materialSettings;
                // Selected before emitting, and again on each call, because the noise test changes
                // the compiler's precision between calls.
                m_compiler->selectNoiseFunctions(5);
                CString vertex;
                CString pixel;
                m_compiler->emitLayeredSubsystem(context, material, vertex, pixel, runtime, subsystem);
                // GoogleTest evaluates the streamed part only when the check fails, so m_errors[0]
                // is read only if there is an error.
                EXPECT_TRUE(context.m_errors.isEmpty()) << context.m_errors[0].m_message.getBuffer();
                return {vertex.getBuffer(), pixel.getBuffer()};
            }

            // Both programs through the stand-in's shader compiler.
            static void expectCompiles(const std::pair<std::string, std::string>& programs, const std::string& what)
            {
                // Both checks are non-fatal, so a broken vertex program does not hide the errors
                // of the pixel program. The label in what tells apart the cases of a loop.
                const SHLSLCompileResult vertex = compileHLSL(programs.first, "VSMain", "vs_5_0");
                EXPECT_TRUE(vertex.m_compiled) << what << "\n" << vertex.m_errors;
                const SHLSLCompileResult pixel = compileHLSL(programs.second, "PSMain", "ps_5_0");
                EXPECT_TRUE(pixel.m_compiled) << what << "\n" << pixel.m_errors;
            }

            // Runs the whole compile and reports an exception as a failed check with its text.
            // After an exception the result is still null, so callers test it with ASSERT_TRUE
            // before using it.
            CRefPtr<CCompiledPlanetLayeredMaterial> compile(CPlanetLayeredMaterial& material)
            {
                CRefPtr<CCompiledPlanetLayeredMaterial> compiled;
                EXPECT_EQ(messageOf([&] { compiled = m_compiler->compileLayeredMaterial(material); }), "no exception");
                return compiled;
            }

            // Owns the layer materials whose raw pointers layer() returns.
            std::vector<CRefPtr<CRenderMaterial>> m_layers;
            // Owns the layered materials whose references layered() returns; TearDown empties it
            // before m_layers.
            std::vector<CRefPtr<CPlanetLayeredMaterial>> m_materials;
        };

        const SColour kGrey{0.5f, 0.5f, 0.5f};
        const SColour kRed{1.0f, 0.0f, 0.0f};
        const SColour kGreen{0.0f, 1.0f, 0.0f};
        constexpr std::uint32_t kGrid = 17;
        // Side of the square render targets in pixels. The drawing tests place their sample
        // columns relative to its half, 16, where the two height halves meet.
        constexpr std::uint32_t kImage = 32;
        // Side of the height texture in texels. Being even, it splits into two halves of 18
        // columns with the step exactly in the middle.
        constexpr std::uint32_t kHeightmap = 36;

        // Two layers split by altitude 0.5 drawn over a root patch whose heightmap holds 0.2 on its left half
        // and 0.8 on its right, looked at down the face's axis.
        class LayeredPlanetMaterialDraw : public LayeredPlanetMaterial
        {
        protected:
            // The material's lighting model is set apart from those of its layers, which are 0 in
            // the drawing tests. It decides the runtime there: 6 gives the forward runtime 1, and
            // 0 gives the deferred runtime 2.
            CPlanetLayeredMaterial& splitByAltitude(CRenderMaterial* low, CRenderMaterial* high,
                                                    std::uint32_t lightingModel)
            {
                CPlanetLayeredMaterial& material = layered({low, high});
                material.m_settings.m_materialSettings.m_lightingModel = lightingModel;
                CPlanetLayerTable& table = material.getLayerTable();
                const float everywhere[4] = {0.0f, 0.0f, 1.0f, 1.0f};
                // The change from one layer to the other lies between 0.45 and 0.55. The
                // heightmap's 0.2 and 0.8 are both well outside that band, so each half should
                // show one layer unmixed.
                const float above[4] = {0.45f, 0.55f, 1.0f, 1.0f};
                // The root rule covers the full range with the first layer. Its returned index is
                // needed as the parent of the next rule, so it has to be added first.
                const std::uint32_t root = table.addRule(0, -1, -1, 0, 0, everywhere, everywhere);
                // The child rule puts the second layer over the first where the altitude lies in
                // the upper range; below that range the root's layer remains.
                table.addRule(0, -1, static_cast<std::int32_t>(root), 1, 1, above, everywhere);
                return material;
            }

            // The patch's height and normal texture: a flat normal unless given, height 0.2 left and 0.8 right.
            CRefPtr<CTexture> heightmap(float normalX = 0.5f, float normalY = 0.5f)
            {
                // Four floats per texel, row by row: normal x, normal y, height, and an unused
                // zero. The default 0.5 for both normal components maps to 0, which is a normal
                // pointing straight out of the ground.
                std::vector<float> texels(kHeightmap * kHeightmap * 4);
                for (std::uint32_t i = 0; i < kHeightmap; ++i)
                {
                    for (std::uint32_t j = 0; j < kHeightmap; ++j)
                    {
                        float* texel = &texels[(i * kHeightmap + j) * 4];
                        texel[0] = normalX;
                        texel[1] = normalY;
                        // With 36 columns, 0 to 17 hold 0.2 and 18 to 35 hold 0.8.
                        texel[2] = j < kHeightmap / 2 ? 0.2f : 0.8f;
                        texel[3] = 0.0f;
                    }
                }
                CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(new C2DImage(
                    CNameTag(), kHeightmap, kHeightmap, PlanetDrawFixtureDetail::kFormatRGBA32F, texels.data(), 1, 1));
                CRefPtr<CTexture> texture = renderer()->getTextureManager()->createTexture2DFromImage(
                    CNameTag::fromID(CNameTag::UnnamedID), image.get(), TTextureUsage::Static, 0, false);
                // Point filtering keeps the step sharp. Linear filtering would mix 0.2 and 0.8
                // next to it and give heights such as 0.5, inside the band where both layers show.
                texture->setFilter(TTexFilter::Point);
                texture->setAddressMode(TTexAddressMode::Clamp);
                return texture;
            }

            // A name the technique does not have is passed over without a failure, since a program
            // need not use every terrain constant. The camera position is looked up separately in
            // draw(), where its absence is reported.
            static void setVector(CShaderTechnique* technique, const char* name, const SVec4DF& value)
            {
                CShaderConstant* constant = nullptr;
                technique->findConstantId(CString(name), &constant);
                if (constant != nullptr)
                {
                    constant->setVector4(value);
                }
            }

            // One instance with the identity world matrix.
            static void setIdentityInstance(CShaderTechnique* technique)
            {
                CShaderConstant* constant = nullptr;
                technique->findConstantId(CString("_orvane_instances"), &constant);
                // ASSERT returns from this helper only, so after a failure here draw() still goes
                // on, with the instance data unset. The type check must come before the cast to a
                // struct constant below.
                ASSERT_TRUE(constant != nullptr && constant->isStruct());
                const CShaderConstantType* type = static_cast<CShaderConstantStruct*>(constant)->getStructType();
                // The member is found by the hash of its name and its offset taken from the struct
                // type, so the test does not depend on where the matrix lies inside the instance
                // struct.
                const SShaderConstantMemberInfo* member = type->findMember(CString("_orvane_matW").getHash());
                ASSERT_NE(member, nullptr);
                const SMatrix44F identity;
                // This writes straight into the constant's memory and bypasses its setters, so the
                // change has to be announced with markDirty afterwards. The matrix relies on the
                // default constructor giving the identity.
                std::memcpy(constant->getData() + member->m_offset, identity.m, sizeof(identity));
                constant->markDirty(0, constant->getDataSize());
            }

            // Draws subsystem 0 of the compiled material over the patch into `count` float targets; returns their
            // texels.
            std::vector<std::vector<float>> draw(CCompiledPlanetLayeredMaterial& compiled, std::uint32_t count,
                                                 float normalX = 0.5f, float normalY = 0.5f)
            {
                // A flat root patch of a face of radius 10, seen from above: face x to image x, face z up the image.
                const float edge = 10.0f * TerrainFaceGeometry::EdgeFactor;
                // The patch spans the whole face: half the edge length to either side of the
                // centre, and map coordinates 0.5 - 0.5 = 0 to 0.5 + 0.5 = 1.
                STerrainNodePlace place;
                place.m_halfSize = edge * 0.5;
                place.m_uvCentre = SVec3DD(0.5, 0.0, 0.5);
                place.m_uvHalfSize = 0.5;
                place.m_edgeLength = edge;
                std::vector<STerrainSample> samples(TerrainSamples::getSampleCount(kGrid));
                // The order matters: the base geometry fills the samples, the heights are then
                // applied to them, and the vertices with their bounding box are built from the
                // result.
                TerrainSamples::computeBaseGeometry(samples.data(), kGrid, place);
                TerrainSamples::applyHeights(samples.data(), kGrid, edge, 10.0f, 0.0f, 1.0f);
                STerrainPatchVertices vertices;
                TerrainSamples::buildVertices(samples.data(), kGrid, place, false, vertices);
                // The largest distance of the patch from the origin along x or z, taken from the
                // box that was really built, so that the projection fits whatever size the
                // vertices have.
                const double reach = std::max(
                    {-vertices.m_box.min.x, vertices.m_box.max.x, -vertices.m_box.min.z, vertices.m_box.max.z});
                // Declared before the patch, so at the end of the function the patch reference is
                // released before the pool is destroyed.
                CTerrainPatchPool pool(renderer(), kGrid);
                CRefPtr<CTerrainPatch> patch = pool.takePatch();
                patch->updateVertices(vertices.m_vertices.getData());
                patch->setIndexBuffer(pool.getIndexBuffer(15));

                // The first list holds the references and the second the raw pointers that
                // setRenderTargets takes, both in slot order.
                std::vector<CRefPtr<CRenderTargetView>> targets;
                std::vector<CRenderTargetView*> views;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    targets.push_back(target(("_test_layeredOut" + std::to_string(i)).c_str(), kImage, kImage));
                    views.push_back(targets.back().get());
                }
                // The targets are bound first because the clear below addresses them by slot.
                // Clearing to zero means a pixel the patch does not cover fails the checks for a
                // visible colour.
                renderer()->setRenderTargets(count, views.data(), nullptr);
                renderer()->setViewport(SViewport(static_cast<float>(kImage), static_cast<float>(kImage)));
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    renderer()->clearRenderTarget(i, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
                }
                // Row-vector clip position: (x s, -z s, 0.5, 1).
                const float s = static_cast<float>(0.98 / reach);
                // The scale sends a vertex at the patch's reach to clip 0.98. In a 32-pixel image
                // that is 0.98 * 16 = 15.68 pixels from the centre, so the edge of the patch stays
                // just inside the picture.
                SMatrix44F projection;
                // Cleared first because a fresh matrix is the identity. Its ones at m[5] and m[10]
                // would add the height to the clip y and the face's z to the depth, which is meant
                // to be a constant 0.5.
                std::fill(std::begin(projection.m), std::end(projection.m), 0.0f);
                projection.m[0] = s;
                projection.m[9] = -s;
                projection.m[14] = 0.5f;
                projection.m[15] = 1.0f;
                // Without culling and depth: the programs are under test here, not the material's states.
                renderer()->setBlendState(compiled.getGenerationBlendState(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
                renderer()->setRasterState(compiled.getGenerationRasterState());
                renderer()->setDepthStencilState(compiled.getGenerationDepthStencilState(), 0);

                CCompiledMaterialTarget* material = compiled.getTargetExact(5).get();
                CShaderTechnique* technique = material->getTechnique(0);
                EXPECT_NE(technique, nullptr) << s_shared->log();
                // The function returns a value, so a fatal ASSERT cannot be used here. The empty
                // result makes the caller's check of the number of targets stop the test instead.
                if (technique == nullptr)
                {
                    return {};
                }
                // Paired with endSubsystem(0) after the patch is drawn.
                material->beginSubsystem(0);
                // The camera's matrices reach the program's view-projection constant when it draws.
                renderer()->setWorldMatrix(SMatrix44F());
                // World and view stay the identity, so the projection built above is the complete
                // transform.
                renderer()->setViewMatrix(SMatrix44F());
                renderer()->setProjectionMatrix(projection);
                // The per-patch constants of a root patch, camera over the patch's centre (no morph).
                setVector(technique, "_orvane_terrainMapData", SVec4DF(0.5f, 0.0f, 0.5f, 0.5f));
                // The vertex program computes morph = 1 - clamp(z - dist * w, 0, 1). With z = 2
                // and w = 1, morph is 0 up to a distance of 1. From the map's centre, where the
                // camera stands, a corner is only about 0.71 away.
                setVector(technique, "_orvane_terrainMorph", SVec4DF(1.0f, 1.0f, 2.0f, 1.0f));
                // Offset 0 and scale 1 give the parent's texture the same coordinates as the
                // patch's own.
                setVector(technique, "_orvane_terrainTexParentOffset", SVec4DF(0.0f, 0.0f, 1.0f, 1.0f));
                const float w = static_cast<float>(kHeightmap);
                // The last terms are 33 / 36 and 1.5 / 36. Used as scale and offset, they take map
                // coordinate 0 to texel position 1.5, 1 to 34.5, and 0.5 to 18, exactly the step
                // between the two heights. This keeps the step in the middle of the patch.
                setVector(technique, "_orvane_terrainTextureSize", SVec4DF(w, (w - 3.0f) / w, 1.5f / w, 0.0f));
                CShaderConstant* camera = nullptr;
                // Looked up by hand because it is set as three components, while setVector writes
                // four.
                technique->findConstantId(CString("_orvane_terrainCamMapPos"), &camera);
                EXPECT_NE(camera, nullptr);
                if (camera != nullptr)
                {
                    camera->setVector3(SVec3DF(0.5f, 0.0f, 0.5f));
                }
                setIdentityInstance(technique);
                // The parent's texture is the patch's own: blending toward it changes nothing.
                CRefPtr<CTexture> heights = heightmap(normalX, normalY);
                // Remembers the units that were really found, so that only those are detached
                // after the draw.
                std::vector<std::uint32_t> units;
                for (const char* name : {"_orvane_heightMap", "_orvane_heightMapParent"})
                {
                    const std::uint32_t unit = technique->findTextureUnit(CString(name));
                    EXPECT_NE(unit, CShaderTechnique::InvalidTextureUnit) << name;
                    if (unit != CShaderTechnique::InvalidTextureUnit)
                    {
                        // Both names get the same texture. The local reference keeps it alive
                        // until the function ends, after it has been detached.
                        renderer()->getTextureUnit(unit)->attachTexture(heights.get());
                        units.push_back(unit);
                    }
                }
                patch->bindGeometry();
                patch->render();
                patch->unbindGeometry();
                // Detached so that the units do not carry this draw's texture into the next one,
                // which builds its own.
                for (const std::uint32_t unit : units)
                {
                    renderer()->getTextureUnit(unit)->detachTexture();
                }
                material->endSubsystem(0);
                // Binding the default targets first means the textures are no longer bound as
                // outputs when they are read back.
                renderer()->bindDefaultRenderTargets();
                std::vector<std::vector<float>> texels;
                for (CRenderTargetView* view : views)
                {
                    texels.push_back(readBack(view));
                }
                return texels;
            }

            // Texel (x, y) of a read-back target.
            static const float* at(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y)
            {
                // Rows lie one after another with four floats per texel: (3, 2) starts at (2 * 32
                // + 3) * 4 = 268. The pointer is valid only as long as the vector, and coordinates
                // are not range-checked.
                return &texels[(y * kImage + x) * 4];
            }
        };

        // Looks for exact lines in the generated text and then compiles it, since a line can be
        // present in a program that is not valid. Changing the wording or number format in the
        // emitter means changing these strings too.
        TEST_F(LayeredPlanetMaterial, MorphAndPrologueTextsCompile)
        {
            std::vector<CRenderMaterial*> five;
            for (int i = 0; i < 5; ++i)
            {
                // Five layers are the smallest number that needs a second group of four weights,
                // so the text must declare _orvane_weights1 but not _orvane_weights2.
                five.push_back(layer(0, &kGrey));
            }
            CPlanetLayeredMaterial& material = layered(five);
            // The same material is emitted with and without fractal detail. The checks before the
            // branch on fractal, and the one on lerpFactor after it, must hold for both.
            for (const bool fractal : {true, false})
            {
                material.m_settings.m_fractalDetail = fractal;
                const auto programs = texts(material, 2, 0);
                const std::string& vertex = programs.first;
                const std::string& pixel = programs.second;
                EXPECT_NE(vertex.find("float morph  = 1.0 - clamp(_orvane_terrainMorph.z - dist * "
                                      "_orvane_terrainMorph.w, 0.0, 1.0);\n"),
                          std::string::npos)
                    << vertex;
                // Each vertex carries its full displacement in uv1 and uv2. At morph 0 it stays in
                // place, at 1 it is moved all the way, and at 0.5 it lies halfway.
                EXPECT_NE(vertex.find("vertexPos = vertexPos + _orvane_input.uv1.xyz * morph;\n"), std::string::npos);
                EXPECT_NE(vertex.find("vertexUV = vertexUV + _orvane_input.uv2.xy * morph;\n"), std::string::npos);
                // The pixel program gets the coordinates after morphing; without fractal detail it
                // reads them back from uv0.zw.
                EXPECT_NE(vertex.find("_orvane_output.uv0.zw = vertexUV;\n"), std::string::npos);
                EXPECT_NE(vertex.find("_orvane_output.uv2.x = morph;\n"), std::string::npos);
                EXPECT_NE(pixel.find("float2(_orvane_slope * 0.123047 + 0.000977 + 0.0, _orvane_altitude * 0.249023 + "
                                     "_orvane_biome.x)"),
                          std::string::npos)
                    << pixel;
                // The factors fit the 512 by 1024 layer table. 0.123047 is 63 / 512 and 0.000977
                // is 0.5 / 512, so slopes 0 to 1 run from the centre of the first to that of the
                // last texel in a block 64 wide. Offset 0.625 starts at column 320, the sixth
                // block. 0.249023 is 255 / 1024, spanning 256 rows.
                EXPECT_NE(pixel.find("float2(_orvane_slope * 0.123047 + 0.000977 + 0.625, _orvane_altitude * 0.249023 "
                                     "+ _orvane_biome.x)"),
                          std::string::npos);
                // Flat ground, with z = 1, gives 1, and the power makes it drop quickly: z = 0.9
                // gives about 0.19. The max keeps a negative base out of pow, which HLSL does not
                // define.
                EXPECT_NE(pixel.find("float _orvane_slope = pow(max(_orvane_patchNormal.z, 0.0), 16.000000);\n"),
                          std::string::npos);
                // No biome node is linked to this material, so the biome is a constant whose x
                // adds nothing to the table lookup.
                EXPECT_NE(pixel.find("float4 _orvane_biome = float4(0, 0, 0, 1);\n"), std::string::npos);
                EXPECT_NE(pixel.find("float4 _orvane_weights1 = lerp("), std::string::npos);
                EXPECT_EQ(pixel.find("_orvane_weights2"), std::string::npos);
                if (fractal)
                {
                    // Twelve octaves at 1 ... 2048, scaled by 2 / 12.
                    for (int octave = 0; octave < 12; ++octave)
                    {
                        // The expected text is put together from the whole frequency, for example
                        // "* 2048.000000)" for octave 11. The leading multiplication sign stops a
                        // short number from matching the end of a longer one.
                        const std::string sample = "_orvane_fractaluvs * " + std::to_string(1 << octave) + ".000000)";
                        EXPECT_EQ(countOf(pixel, sample), 1u) << sample;
                    }
                    // Twelve terms are joined by eleven plus signs; the last one is followed by
                    // the scale instead. If each sample lies in 0 to 1, the sum of 0 to 12 times
                    // 0.166667, less 1, lies in -1 to 1.
                    EXPECT_EQ(countOf(pixel, ".x +\n"), 11u);
                    EXPECT_NE(pixel.find(".x) * 0.166667 - 1.0;\n"), std::string::npos);
                }
                else
                {
                    EXPECT_NE(pixel.find("float2 _orvane_fractaluvs = _orvane_input.uv0.zw;\n"), std::string::npos)
                        << pixel;
                    // With the detail switched off, no trace of the noise texture may remain in
                    // the pixel program.
                    EXPECT_EQ(pixel.find("_orvane_noise"), std::string::npos);
                }
                EXPECT_NE(pixel.find("float lerpFactor = ("), std::string::npos);
                expectCompiles(programs, fractal ? "fractal detail" : "no fractal detail");
            }

            // The shadow passes morph the position only.
            for (const std::uint32_t subsystem : {8u, 9u})
            {
                // Subsystems 8 and 9 still need the position morph, so that the shadow's geometry
                // follows the drawn one. They need no texture coordinates and no heightmap, and
                // the checks make sure neither is emitted.
                const auto programs = texts(material, 2, subsystem);
                EXPECT_NE(programs.first.find("vertexPos = vertexPos + "), std::string::npos) << subsystem;
                EXPECT_EQ(programs.first.find("vertexUV"), std::string::npos) << subsystem;
                EXPECT_EQ(programs.second.find("_orvane_heightMap"), std::string::npos) << subsystem;
                expectCompiles(programs, "shadow subsystem " + std::to_string(subsystem));
            }
        }

        TEST_F(LayeredPlanetMaterial, WeightsAreDeclaredForTheLayersThereAre)
        {
            // Four layers share one float4, so the number of groups is the layer count divided by
            // 4 and rounded up: 4 layers give 1, 5 give 2 and 13 give 4.
            const struct
            {
                int layers;
                int groups;
            } cases[] = {{1, 1}, {4, 1}, {5, 2}, {9, 3}, {13, 4}};
            for (const auto& c : cases)
            {
                std::vector<CRenderMaterial*> layers;
                for (int i = 0; i < c.layers; ++i)
                {
                    layers.push_back(layer(0, &kGrey));
                }
                const std::string pixel = texts(layered(layers), 2, 0).second;
                // Goes through all four possible groups, not just the expected ones, so that a
                // surplus declaration is caught as well as a missing one.
                for (int group = 0; group < 4; ++group)
                {
                    const std::string declaration = "float4 _orvane_weights" + std::to_string(group) + " = lerp(";
                    EXPECT_EQ(countOf(pixel, declaration), group < c.groups ? 1u : 0u)
                        << c.layers << " layers, group " << group;
                }
                // Both halves of the table are read for every group.
                EXPECT_EQ(countOf(pixel, "_orvane_layerTable.SampleLevel(_orvane_layerTable_sampler, "), 2u * c.groups);
            }
            // The group is index / 4 and the component index % 4: 5 gives group 1, component y,
            // and 12 gives group 3, component x. Indices outside 0 to 15 must give an empty
            // string, not a null pointer, which EXPECT_STREQ tells apart.
            const std::pair<int, const char*> names[] = {{0, "_orvane_weights0.x"},
                                                         {5, "_orvane_weights1.y"},
                                                         {12, "_orvane_weights3.x"},
                                                         {15, "_orvane_weights3.w"},
                                                         {16, ""},
                                                         {-1, ""}};
            for (const auto& [index, name] : names)
            {
                EXPECT_STREQ(CPlanetMaterialCompiler::layerWeightName(index), name) << index;
            }
        }

        // Ties the lighting models to the runtime and to the set of subsystems that get techniques
        // and states. Presence and absence are both checked, so building too much fails as well.
        TEST_F(LayeredPlanetMaterial, RuntimeSubsystemsStatesAndNames)
        {
            // All lighting models 0: deferred, subsystems 0, 8 and 9; the unnamed material draws its name.
            CPlanetLayeredMaterial& deferred = layered({layer(0, &kGrey), layer(0, &kGrey)}, false);
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(deferred);
            ASSERT_TRUE(compiled);
            EXPECT_EQ(compiled->getRuntime(), 2);
            const std::string name = compiled->getName().getString().getBuffer();
            // The material was left without a name, so the compiler must supply one: a fixed
            // prefix and a lower-case hexadecimal number.
            EXPECT_TRUE(CPattern("PlanetMaterial_[0-9a-f]+").matches(name)) << name;
            const CRefPtr<CCompiledMaterialTarget>& target = compiled->getTargetExact(5);
            ASSERT_TRUE(target);
            const std::set<std::uint32_t> deferredSet{0, 8, 9};
            for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
            {
                const bool enabled = deferredSet.count(subsystem) != 0;
                EXPECT_EQ(target->getTechnique(subsystem) != nullptr, enabled) << subsystem << s_shared->log();
                EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, enabled) << subsystem;
                EXPECT_EQ(compiled->getRasterState(subsystem) != nullptr, enabled) << subsystem;
            }
            // Fatal, because the name checks below go through this pointer.
            ASSERT_NE(target->getTechnique(0), nullptr);
            // Shader and technique names are made from the material's name, the subsystem and the
            // shader model. As shaders are shared by name, two different materials with one name
            // would collide, which is why layered() numbers its materials.
            EXPECT_STREQ(target->getTechnique(0)->getVertexShader()->getName().getString().getBuffer(),
                         (name + "_vs_0_SM5.0").c_str());
            EXPECT_STREQ(target->getTechnique(0)->getName().getString().getBuffer(),
                         (name + "_technique_0_SM5.0").c_str());
            ASSERT_TRUE(compiled->m_layerTableTexture);
            // The factors expected in the pixel text of the first test are fractions of this width
            // and height, so a change of size has to be made in both places.
            EXPECT_EQ(compiled->m_layerTableTexture->getWidth(), 512u);
            EXPECT_EQ(compiled->m_layerTableTexture->getHeight(), 1024u);
            EXPECT_EQ(compiled->m_layerTableTexture->getFormat(), 10u);
            // No height node is linked, so neither the GPU technique nor the CPU generator for
            // heights is built.
            EXPECT_FALSE(compiled->m_heightTechnique);
            EXPECT_FALSE(compiled->m_heightGenerator);
            EXPECT_EQ(compiled->getFlags(), 0u);

            // One layer of lighting model 1: forward, subsystems 0 to 3, 8 and 9 (4 and 5 never).
            CPlanetLayeredMaterial& forward = layered({layer(0, &kGrey), layer(1, &kGrey)});
            compiled = compile(forward);
            ASSERT_TRUE(compiled);
            // One layer of model 1 among layers of model 0 is enough to move the whole material to
            // the forward runtime.
            EXPECT_EQ(compiled->getRuntime(), 1);
            const std::set<std::uint32_t> forwardSet{0, 1, 2, 3, 8, 9};
            for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
            {
                const bool enabled = forwardSet.count(subsystem) != 0;
                EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, enabled) << subsystem;
                if (enabled)
                {
                    // The text is also compiled on its own, so that a failure shows the messages
                    // of the subsystem's shader and not just a missing technique.
                    expectCompiles(texts(forward, 1, subsystem), "forward subsystem " + std::to_string(subsystem));
                }
            }
            const CRefPtr<CCompiledMaterialTarget>& forwardTarget = compiled->getTargetExact(5);
            ASSERT_TRUE(forwardTarget);
            for (const std::uint32_t subsystem : forwardSet)
            {
                EXPECT_NE(forwardTarget->getTechnique(subsystem), nullptr) << subsystem << s_shared->log();
            }
            // The subsystems left out of the forward set must have no technique, not merely no
            // state.
            for (const std::uint32_t subsystem : {4u, 5u, 6u, 7u})
            {
                EXPECT_EQ(forwardTarget->getTechnique(subsystem), nullptr) << subsystem;
            }
        }

        TEST_F(LayeredPlanetMaterial, EachLightingModelIsPreparedOnceForItsFirstLayer)
        {
            // The ocean model prepares the surface with text of its own; two layers of it prepare once.
            CPlanetLayeredMaterial& material = layered({layer(5, nullptr), layer(0, &kGrey), layer(5, nullptr)});
            for (const std::uint32_t subsystem : {2u, 3u})
            {
                // Layers 0 and 2 both have model 5, and layer 1 between them has another, so the
                // test also shows that a model is recognised again when its layers are not
                // adjacent.
                const auto programs = texts(material, 1, subsystem);
                EXPECT_EQ(countOf(programs.second, " _viewDirObjSpace = "), 1u) << programs.second;
                // Sharing the preparation does not merge the layers themselves: layer 2 still has
                // its own guarded blocks, one for the normal and one for the light, using its
                // weight in component z.
                EXPECT_EQ(countOf(programs.second, "if(_orvane_weights0.z > 0)"), 2u) << "normal and light of layer 2";
                expectCompiles(programs, "subsystem " + std::to_string(subsystem));
            }
        }

        TEST_F(LayeredPlanetMaterial, NoiseLayersAndAtmospherePassesCompile)
        {
            // A layer coloured by noise of the planet position, in every noise precision.
            CMaterialManager* manager = CMaterialManager::getCurrent();
            // Builds a small graph: the planet position feeds a three-octave noise, which replaces
            // the constant colour at the layer's diffuse input.
            CRefPtr<CMaterialNodeVariableVectorParameter> position = manager->createVariableVectorParameterNode();
            position->m_name = "planetPosWorld";
            CRefPtr<CMaterialNodeFbm> noise = manager->createFbmNode();
            noise->m_octaves = 3;
            noise->setInput(0, keep(CRefPtr<CMaterialNode>(position.get())), TMaterialValueType::SameAsSource);
            // Created without a diffuse colour so that input 0 of its shader-model-5 target is
            // free for the noise.
            CRenderMaterial* noisy = layer(0, nullptr);
            noisy->findTarget(5)->setInput(0, keep(CRefPtr<CMaterialNode>(noise.get())), TMaterialValueType::Float4);
            CPlanetLayeredMaterial& material = layered({noisy});
            for (const TNoisePrecision precision :
                 {TNoisePrecision::Float, TNoisePrecision::EmulatedDouble, TNoisePrecision::Double})
            {
                material.m_settings.m_noisePrecision = static_cast<std::int32_t>(precision);
                // texts() calls the emitter directly, so the compiler's own precision is set here
                // along with the material's setting.
                m_compiler->m_noisePrecision = precision;
                expectCompiles(texts(material, 2, 0), "precision " + std::to_string(static_cast<int>(precision)));
            }
            // Lighting model 2: the atmosphere's extinction and in-scattering passes alone.
            CPlanetLayeredMaterial& sky = layered({layer(0, &kGrey)});
            // Model 2 is set on the material itself while its only layer keeps model 0, so the
            // material's own setting decides here.
            sky.m_settings.m_materialSettings.m_lightingModel = 2;
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(sky);
            ASSERT_TRUE(compiled);
            EXPECT_EQ(compiled->getRuntime(), 1);
            for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
            {
                // Every other subsystem must stay without a blend state, including the shadow
                // passes 8 and 9 that the lit materials have.
                EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, subsystem == 6 || subsystem == 7) << subsystem;
            }
            for (const std::uint32_t subsystem : {6u, 7u})
            {
                expectCompiles(texts(sky, 1, subsystem), "subsystem " + std::to_string(subsystem));
            }
        }

        TEST_F(LayeredPlanetMaterial, WhatIsBuiltWithoutRendererLayersOrTargets)
        {
            // Links a constant height and returns the same material, so that the call can be
            // wrapped around layered() in one expression.
            auto withHeight = [&](CPlanetLayeredMaterial& material) -> CPlanetLayeredMaterial&
            {
                material.setHeightNode(keep(makeConstantFloatNode(0.25f)));
                return material;
            };
            // The CPU-only flag or no renderer: the CPU program alone.
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled =
                compile(withHeight(layered({layer(0, &kGrey)}, true, true)));
            ASSERT_TRUE(compiled);
            EXPECT_TRUE(compiled->m_hasHeight);
            EXPECT_TRUE(compiled->m_heightGenerator);
            // With a constant height node, any direction must give 0.25. Calling getHeight shows
            // that the CPU program really runs, beyond the generator merely existing.
            EXPECT_FLOAT_EQ(compiled->getHeight(SVec3DD(0.0, 0.0, 1.0)), 0.25f);
            EXPECT_FALSE(compiled->m_heightTechnique);
            EXPECT_FALSE(compiled->getTargetExact(5));
            EXPECT_FALSE(compiled->m_layerTableTexture);

            // A compiler made without a renderer. It is called directly because the compile()
            // helper works with the fixture's own compiler.
            CRefPtr<CPlanetMaterialCompiler> detached = CRefPtr<CPlanetMaterialCompiler>::adopt(
                new CPlanetMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), nullptr));
            for (const bool height : {true, false})
            {
                CPlanetLayeredMaterial& material = layered({layer(0, &kGrey)});
                compiled = detached->compileLayeredMaterial(height ? withHeight(material) : material);
                ASSERT_TRUE(compiled);
                // The generator depends on the height node alone, while the target, blend state
                // and layer table are absent in both cases.
                EXPECT_EQ(bool(compiled->m_heightGenerator), height);
                EXPECT_FALSE(compiled->getTargetExact(5));
                EXPECT_FALSE(compiled->getBlendState(0));
                EXPECT_FALSE(compiled->m_layerTableTexture);
            }

            // No layers: the generation techniques, nothing else.
            compiled = compile(withHeight(layered({})));
            ASSERT_TRUE(compiled);
            // Height and normal generation need only the height node, so they are built although
            // there is no layer to draw.
            EXPECT_TRUE(compiled->m_heightTechnique) << s_shared->log();
            EXPECT_TRUE(compiled->m_normalTechnique);
            EXPECT_FALSE(compiled->getTargetExact(5));
            EXPECT_FALSE(compiled->getBlendState(0));
            EXPECT_FALSE(compiled->m_layerTableTexture);

            // The CPU-only flag without a height link changes nothing.
            compiled = compile(layered({layer(0, &kGrey)}, true, true));
            ASSERT_TRUE(compiled);
            // Skipping the GPU side needs both the flag and a height to compute. With the flag
            // alone, the material is built for drawing as usual.
            EXPECT_TRUE(compiled->getTargetExact(5));
            EXPECT_FALSE(compiled->m_hasHeight);

            // A layer without a target where the programs need one.
            CPlanetLayeredMaterial& missing = layered({layer(0, &kGrey), layer(0, &kGrey, nullptr, false)});
            // The compiler is called directly because the compile() helper expects no exception.
            // The comparison covers the whole message, including its final line break.
            EXPECT_EQ(messageOf([&] { m_compiler->compileLayeredMaterial(missing); }),
                      "Invalid layer material target\n");
        }

        // Follows the altitude from the heightmap through the layer table to the screen: the left
        // half at 0.2 must glow red and the right half at 0.8 green.
        TEST_F(LayeredPlanetMaterialDraw, EmissiveLayersFollowTheAltitude)
        {
            // Runtime 1 (the material's Lambert model), subsystem 0: the emission of two emissive layers.
            CPlanetLayeredMaterial& material = splitByAltitude(layer(0, &kGrey, &kRed), layer(0, &kGrey, &kGreen), 6);
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(material);
            ASSERT_TRUE(compiled);
            ASSERT_EQ(compiled->getRuntime(), 1);
            const auto targets = draw(*compiled, 1);
            ASSERT_EQ(targets.size(), 1u);
            const std::vector<float>& image = targets[0];
            // Columns inside the patch, away from the band where the two halves meet.
            int left = 0;
            int right = 0;
            for (std::uint32_t y = 4; y < kImage - 4; ++y)
            {
                for (std::uint32_t x = 3; x < kImage - 3; ++x)
                {
                    // Skips columns 13 to 18. That leaves 3 to 12 on the left and 19 to 28 on the
                    // right, ten columns each.
                    if (x >= kImage / 2 - 3 && x < kImage / 2 + 3)
                    {
                        continue;
                    }
                    const float* texel = at(image, x, y);
                    const bool low = x < kImage / 2;
                    // The layer's own channel only has to be clearly lit, but the other must be
                    // exactly 0, so even a small share of the wrong layer fails.
                    EXPECT_GT(texel[low ? 0 : 1], 0.5f) << x << "," << y << s_shared->log();
                    EXPECT_EQ(texel[low ? 1 : 0], 0.0f) << x << "," << y;
                    EXPECT_EQ(texel[2], 0.0f) << x << "," << y;
                    (low ? left : right) += 1;
                }
            }
            EXPECT_GT(left, 0);
            EXPECT_GT(right, 0);
        }

        TEST_F(LayeredPlanetMaterialDraw, DeferredDiffuseLandsInTheFirstTarget)
        {
            CPlanetLayeredMaterial& material = splitByAltitude(layer(0, &kRed), layer(0, &kGreen), 0);
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(material);
            ASSERT_TRUE(compiled);
            ASSERT_EQ(compiled->getRuntime(), 2);
            // The deferred runtime writes to several targets at once, so five are bound although
            // only the first is compared here.
            const auto targets = draw(*compiled, 5);
            ASSERT_EQ(targets.size(), 5u);
            for (std::uint32_t y = 4; y < kImage - 4; ++y)
            {
                // Columns 4, 8, 23 and 27: two on each side, away from the step at 16 and from the
                // edge of the patch.
                for (const std::uint32_t x : {4u, 8u, kImage - 9, kImage - 5})
                {
                    const float* texel = at(targets[0], x, y);
                    const bool low = x < kImage / 2;
                    // A small tolerance is left for the blending of the layer weights. Blue must
                    // be exactly 0, because neither layer has any.
                    EXPECT_NEAR(texel[0], low ? 1.0f : 0.0f, 1e-3) << x << "," << y << s_shared->log();
                    EXPECT_NEAR(texel[1], low ? 0.0f : 1.0f, 1e-3) << x << "," << y;
                    EXPECT_EQ(texel[2], 0.0f) << x << "," << y;
                }
            }
        }
        // A steep ground normal stored in 8 bits can land just past the unit circle; the ground there still has
        // a unit normal, its layers' colour and a depth, not a NaN that no light pass can light.
        TEST_F(LayeredPlanetMaterialDraw, AStoredNormalPastTheUnitCircleStillGivesAUnitGroundNormal)
        {
            CPlanetLayeredMaterial& material = splitByAltitude(layer(0, &kRed), layer(0, &kGreen), 0);
            CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(material);
            ASSERT_TRUE(compiled);
            ASSERT_EQ(compiled->getRuntime(), 2);
            // (x, y) of the stored normal, each mapped from [0, 1] to [-1, 1]: a horizontal normal rounded
            // outwards to 8 bits (x^2 + y^2 = 1.008), a horizontal one on the circle, and the furthest corner.
            const struct
            {
                float x;
                float y;
            } cases[] = {{218.0f / 255.0f, 218.0f / 255.0f}, {1.0f, 0.5f}, {0.0f, 1.0f}};
            // For these normals 1 - x^2 - y^2 is about -0.008, 0 and -1. A z taken as the plain
            // square root of that would be NaN in the first and last case; the middle one is the
            // limit that still works.
            for (const auto& stored : cases)
            {
                // Adds the stored normal to each failure message below, since the pixel position
                // alone would not tell which of the three cases failed.
                SCOPED_TRACE(testing::Message() << "stored normal " << stored.x << ", " << stored.y);
                const auto targets = draw(*compiled, 5, stored.x, stored.y);
                ASSERT_EQ(targets.size(), 5u);
                int checked = 0;
                // Rows 4, 7 and so on to 25, eight in all, with four columns each, give 32 points
                // per stored normal.
                for (std::uint32_t y = 4; y < kImage - 4; y += 3)
                {
                    for (const std::uint32_t x : {4u, 8u, kImage - 9, kImage - 5})
                    {
                        for (std::size_t t = 0; t < targets.size(); ++t)
                        {
                            const float* texel = at(targets[t], x, y);
                            for (int c = 0; c < 4; ++c)
                            {
                                // Checks all four channels of all five targets, because a NaN from
                                // the normal can spread to outputs other than the normal itself.
                                // The assertion is fatal, so the first bad value ends the test
                                // instead of flooding the log.
                                ASSERT_TRUE(std::isfinite(texel[c])) << "target " << t << "." << c << " at " << x << "," << y
                                                                     << s_shared->log();
                            }
                        }
                        const float* diffuse = at(targets[0], x, y);
                        // Only the sum of red and green is checked: the two layer weights must
                        // still add up to 1, whichever layer is showing.
                        EXPECT_NEAR(diffuse[0] + diffuse[1], 1.0f, 1e-3) << x << "," << y;
                        // The packed normal is on the octahedron: away from its (0, 0) corner, where a NaN lands.
                        const float* normal = at(targets[1], x, y);
                        // The four channels are tested in two pairs, so a pair in which both
                        // channels are 0 fails even if the other pair is valid.
                        EXPECT_GT(normal[0] + normal[1], 0.0f) << x << "," << y;
                        EXPECT_GT(normal[2] + normal[3], 0.0f) << x << "," << y;
                        ++checked;
                    }
                }
                // Makes sure that the sampling loops ran at all for this stored normal.
                EXPECT_GT(checked, 0);
            }
        }
    } // namespace LayeredPlanetMaterialTestDetail
} // namespace Orvane::Engine::Testing
