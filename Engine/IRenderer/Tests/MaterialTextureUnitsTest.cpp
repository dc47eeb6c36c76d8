/*
 * Checks how the material compiler registers textures and hands out texture units. Some tests call
 * addTexture() or addTextureRecord() directly, others build a node graph and let
 * _collectNodeTextures() walk it. Both ways end in m_context.m_textures, a map keyed by the hash
 * of the texture's name, and in m_context.m_errors, and these two are what the tests read. The
 * context is shared by all calls within a test, so units, errors and stage masks build up from one
 * call to the next and the order of the calls is part of each expectation.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Tests/LogCapture.h"

#include <gmock/gmock.h>

#include <map>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace MaterialTextureUnitsTest
{
    // A compiler without renderer (the Direct3D 11 count of 16 units) in the pixel stage of subsystem 2.
    class TextureUnits : public NodeCompilerTest
    {
    protected:
        // The subsystem number turns up in the log lines that the first test compares.
        TextureUnits() { m_context.m_subsystem = 2; }

        // The stage mask comes from the context, so a test registers for another stage by changing
        // m_context.m_stageMask before the call. The unit is not passed in; the compiler chooses
        // it and the test reads it from the record.
        void add(const char* name, int count = 1, int type = 1, int scope = 1)
        {
            m_compiler->addTexture(m_context, name, name, type, scope, m_context.m_stageMask, count, -1, -1);
        }

        // Hashes the name again to find the entry and returns null when there is none, which the
        // tests use to show that a texture was refused. The pointer leads into the context's own
        // map, so it shows later changes to the record.
        const SMaterialTextureParam* record(const char* name) const
        {
            const auto found = m_context.m_textures.find(CString(name).getHash());
            return found != m_context.m_textures.end() ? &found->second : nullptr;
        }

        // Unit of every record by name.
        std::map<std::string, int> units() const
        {
            // Rebuilding the map by name gives a comparison that does not depend on the order of
            // the hashes.
            std::map<std::string, int> byName;
            for (const auto& [key, entry] : m_context.m_textures)
            {
                byName[entry.m_name.getBuffer()] = entry.m_unit;
            }
            return byName;
        }

        // Without coordinates, input 0 is set to a null node and stays unlinked. The walk counts
        // such a sample as a use of channel 0.
        CRefPtr<CMaterialNodeSampleTexture2D> sample(const char* texture, CMaterialNodeRef coordinates = CMaterialNodeRef())
        {
            CRefPtr<CMaterialNodeSampleTexture2D> node = m_manager->createSampleTexture2DNode();
            node->m_texture = CNameTag(texture);
            node->setInput(0, coordinates.get(), TMaterialValueType::Float2);
            return node;
        }
    };

    TEST_F(TextureUnits, UnitsRunOutAtTheRenderersCount)
    {
        CLogCapture log;
        const char* names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13", "t14", "t15"};
        // Twelve single textures take units 0 to 11 and leave four free. The array of five is
        // refused as a whole and uses up none of them, so t12 to t15 still fit and t15 gets the
        // last unit, 15. t16 is then one too many and adds the second error.
        for (int i = 0; i < 12; ++i)
        {
            add(names[i]);
        }
        add("array", 5);
        EXPECT_EQ(m_context.m_textures.size(), 12u) << "12 + 5 > 16 leaves the map as it was";
        for (int i = 12; i < 16; ++i)
        {
            add(names[i]);
        }
        EXPECT_EQ(record("t15")->m_unit, 15);
        EXPECT_TRUE(m_context.m_errors.getSize() == 1);
        add("t16");
        EXPECT_EQ(record("t16"), nullptr);
        EXPECT_THAT(errors(), ElementsAre("Shader isn't supported in hardware.\n", "Shader isn't supported in hardware.\n"));
        const std::string text = log.read();
        EXPECT_THAT(text, HasSubstr("ERROR: number of TMUs for shader sub system 2 exceeded: 16 while trying to add texture 't16'"));
        EXPECT_THAT(text, HasSubstr("Material compiler sub system 2's textures list:"));
        EXPECT_THAT(text, HasSubstr("' tmuID: 15 count: 1 scope: global"));
    }

    TEST_F(TextureUnits, AnArrayTakesOneUnitPerElement)
    {
        // The base name carries the whole array with unit 0 and count 5. Elements 1 to 4 get
        // placeholder records with unit -1, which reserve their names without claiming units of
        // their own. The next texture therefore starts at 0 + 5 = 5.
        m_compiler->addTexture(m_context, "_orvane_lightShadowMap", "_orvane_lightShadowMap", 4, 32, 2, 5, -1, -1);
        add("next");
        EXPECT_EQ(units(), (std::map<std::string, int>{{"_orvane_lightShadowMap", 0},
                                                        {"_orvane_lightShadowMap_1", -1},
                                                        {"_orvane_lightShadowMap_2", -1},
                                                        {"_orvane_lightShadowMap_3", -1},
                                                        {"_orvane_lightShadowMap_4", -1},
                                                        {"next", 5}}));
        const SMaterialTextureParam* placeholder = record("_orvane_lightShadowMap_3");
        // A placeholder has type, source and stage mask 0, so it differs from a real record in
        // every one of these. The type is what makes a later texture of the same name disagree
        // with it.
        EXPECT_EQ(placeholder->m_type, 0);
        EXPECT_EQ(placeholder->m_source, 0);
        EXPECT_EQ(placeholder->m_stageMask, 0);
        EXPECT_EQ(placeholder->m_count, 1);
        EXPECT_EQ(placeholder->m_texture, CNameTag("_orvane_lightShadowMap_3"));
        EXPECT_EQ(record("_orvane_lightShadowMap")->m_count, 5);
        EXPECT_EQ(record("_orvane_lightShadowMap")->m_source, 1);
    }

    TEST_F(TextureUnits, AnArrayNeverTakesTheNameOfAnotherTexture)
    {
        add("maps_2");
        // An array of three needs the names maps, maps_1 and maps_2. The last is taken, so nothing
        // of the array is registered, not even the names that were free, and the error names the
        // one that clashed.
        add("maps", 3, 4);
        ASSERT_EQ(m_context.m_errors.getSize(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("'maps_2'"));
        EXPECT_EQ(units(), (std::map<std::string, int>{{"maps_2", 0}}));
        EXPECT_EQ(record("maps_2")->m_type, 1);

        // A single texture met after an array under a placeholder's name disagrees with it.
        add("shadow", 2, 4);
        // The array of two left a placeholder shadow_1 of type 0. This call asks for type 1 under
        // that name, so it is reported and the placeholder keeps its unit of -1.
        add("shadow_1");
        EXPECT_EQ(errors().back(), "Invalid input, make sure all inputs are of the correct type.\n");
        EXPECT_EQ(record("shadow_1")->m_unit, -1);
    }

    TEST_F(TextureUnits, ARegisteredNameMergesStagesOrReportsADisagreement)
    {
        // Registering the same texture for a second stage joins the masks, 1 | 2 = 3, and keeps
        // unit 0. A different type under the same name is an error, and the first record stays as
        // it was.
        m_context.m_stageMask = 1;
        add("diffuse");
        m_context.m_stageMask = 2;
        add("diffuse");
        EXPECT_EQ(record("diffuse")->m_stageMask, 3);
        EXPECT_EQ(record("diffuse")->m_unit, 0);
        EXPECT_EQ(m_context.m_textures.size(), 1u);
        EXPECT_TRUE(errors().empty());

        add("diffuse", 1, 3);
        EXPECT_THAT(errors(), ElementsAre("Invalid input, make sure all inputs are of the correct type.\n"));
        EXPECT_EQ(record("diffuse")->m_type, 1);

        // A prepared record under a known name changes nothing, not even the stages.
        SMaterialTextureParam noise;
        noise.m_name = "g_impPermLUT";
        noise.m_type = 1;
        noise.m_scope = 1;
        noise.m_stageMask = 2;
        noise.m_source = 3;
        // The record comes without a unit, and the compiler gives it the next free one: diffuse
        // holds 0, so this gets 1.
        m_compiler->addTextureRecord(m_context, noise);
        EXPECT_EQ(record("g_impPermLUT")->m_unit, 1);
        noise.m_stageMask = 1;
        noise.m_source = 4;
        m_compiler->addTextureRecord(m_context, noise);
        EXPECT_EQ(record("g_impPermLUT")->m_stageMask, 2);
        EXPECT_EQ(record("g_impPermLUT")->m_source, 3);
    }

    TEST_F(TextureUnits, TheWalkCountsTheUVChannelsOfEverySample)
    {
        // Two samples of one texture on the default channel, one on channel 3, one on computed coordinates.
        CMaterialNodeRef computed = makeMulNode(makeTexCoordNode(1), makeConstantFloatNode(2.0f), TMaterialValueType::Float2);
        // All four samples name the same texture, and the generated name is built from the
        // texture's id, so they share one record. The two default samples add 2 uses to channel 0
        // and the third adds 1 to channel 3. The product of coordinates adds none, not even for
        // channel 1, which it reads.
        CMaterialNodeRef graph = makeAddNode(
            makeAddNode(sample("rock"), sample("rock"), TMaterialValueType::Float4),
            makeAddNode(sample("rock", makeTexCoordNode(3)), sample("rock", computed), TMaterialValueType::Float4),
            TMaterialValueType::Float4);
        m_compiler->_collectNodeTextures(graph.get(), m_context);

        const CString name = CMaterialCompiler::generatedTextureName(1, CNameTag("rock"));
        EXPECT_EQ(name, CString().format("_orvane_tex2d_%x", CNameTag("rock").getID()));
        ASSERT_EQ(m_context.m_textures.size(), 1u);
        const SMaterialTextureParam& rock = m_context.m_textures.begin()->second;
        EXPECT_EQ(rock.m_name, name);
        EXPECT_EQ(rock.m_scope, 1);
        EXPECT_THAT(rock.m_uvUses, UnorderedElementsAre(Pair(0, 2), Pair(3, 1)));
        EXPECT_TRUE(rock.m_sliceUses.empty());
        EXPECT_EQ(m_context.m_branchDepth, 0);
    }

    TEST_F(TextureUnits, ArraySlicesComeFromConstantsOnly)
    {
        CRefPtr<CMaterialNodeConstantVector4DF> slices = makeConstantVectorNode(0.0f, 2.7f, 0.0f, 0.0f);
        CRefPtr<CMaterialNodeSampleTextureArray2D> bySlice = makeSampleTextureArray2DNode(CNameTag("layers"), CMaterialNodeRef(), slices);
        // Relinks the slice input so that it reads only the y component of the constant, 2.7,
        // which is cut to slice 2.
        bySlice->setInput(1, slices.get(), TMaterialValueType::Y);
        CMaterialNodeRef graph = makeAddNode(
            makeAddNode(bySlice, bySlice, TMaterialValueType::Float4),
            makeAddNode(makeSampleTextureArray2DNode(CNameTag("layers"), CMaterialNodeRef(), CMaterialNodeRef()),
                        makeSampleTextureArray2DNode(CNameTag("layers"), makeMulNode(makeTexCoordNode(0), makeTexCoordNode(0),
                                                                                     TMaterialValueType::Float2),
                                                     makeConstantFloatNode(1.0f)),
                        TMaterialValueType::Float4),
            TMaterialValueType::Float4);
        m_compiler->_collectNodeTextures(graph.get(), m_context);

        ASSERT_EQ(m_context.m_textures.size(), 1u);
        const SMaterialTextureParam& layers = m_context.m_textures.begin()->second;
        EXPECT_EQ(layers.m_type, 6);
        // Slice 2 (the link's y, truncated) read twice through one node reached by two paths; slice 0
        // by the unlinked input; nothing for computed coordinates.
        EXPECT_THAT(layers.m_sliceUses, UnorderedElementsAre(Pair(2, 2), Pair(0, 1)));
        // Channel 0 is counted once for each of the two visits to bySlice and once for the sample
        // with no inputs. The sample with computed coordinates adds neither a channel nor its
        // constant slice 1.
        EXPECT_THAT(layers.m_uvUses, UnorderedElementsAre(Pair(0, 3)));
    }

    TEST_F(TextureUnits, ParametersFunctionCallsAndBranches)
    {
        // Both parameters are called g_ground but have different default textures. They share one
        // record, which keeps the default of the one the walk meets first, through input 2 of the
        // branch.
        CRefPtr<CMaterialNodeTexture2DParameter> first = makeTexture2DParameterNode(CNameTag("grass"), "g_ground", CMaterialNodeRef());
        CRefPtr<CMaterialNodeTexture2DParameter> second = makeTexture2DParameterNode(CNameTag("sand"), "g_ground", CMaterialNodeRef());
        CRefPtr<CMaterialNodeFunctionCall> call = makeFunctionCallNode("shade", "lib.h", TMaterialValueType::Float4, {});
        // The walk writes the generated name back into the call's first argument, so the call and
        // the texture map agree on it. The second argument has type 2, which ends as "Unknown"
        // with an error that carries the call's node id, yet a record under that name is still
        // made.
        call->addTextureArgument("", 1, 1);
        call->m_textureArguments[0].texture = CNameTag("detail");
        call->addTextureArgument("", 2, 1);
        CRefPtr<CMaterialNodeIfElse> branch = CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeIfElse());
        branch->setInput(2, first.get(), TMaterialValueType::Float4);
        branch->setInput(3, second.get(), TMaterialValueType::Float4);
        CMaterialNodeRef graph = makeAddNode(branch, call, TMaterialValueType::Float4);
        m_compiler->_collectNodeTextures(graph.get(), m_context);

        EXPECT_EQ(m_context.m_branchDepth, 0);
        const SMaterialTextureParam* ground = record("g_ground");
        ASSERT_NE(ground, nullptr);
        EXPECT_EQ(ground->m_texture, CNameTag("grass")) << "the first default texture wins";
        EXPECT_EQ(ground->m_scope, 4);
        EXPECT_EQ(call->m_textureArguments[0].name, CMaterialCompiler::generatedTextureName(1, CNameTag("detail")));
        EXPECT_EQ(call->m_textureArguments[1].name, CString("Unknown"));
        EXPECT_NE(record(call->m_textureArguments[0].name.getBuffer()), nullptr);
        EXPECT_NE(record("Unknown"), nullptr);
        ASSERT_EQ(m_context.m_errors.getSize(), 1u);
        EXPECT_EQ(m_context.m_errors[0].m_message, CString("Operation does not support this type\n"));
        EXPECT_EQ(m_context.m_errors[0].m_nodeId, call->getManagedID());

        // Handing a function call node to the collector for sample nodes throws, whereas the input
        // mistakes above are gathered in m_errors.
        EXPECT_THAT(messageOf([&] { m_compiler->_collectSampleTexture(call.get(), m_context); }),
                    HasSubstr("Invalid texture sample node type!"));
    }
} // namespace MaterialTextureUnitsTest
