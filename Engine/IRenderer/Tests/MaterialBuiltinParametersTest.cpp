/*
 * Checks which built-in parameters and textures the material compiler registers for a given
 * runtime and subsystem. The fixture's pass helper prepares the shared context and runs the
 * registration, and its parameters helper flattens the result into sorted strings that a test can
 * match as a whole. Runtime 1 gets light lists in subsystems 2, 3 and 7, both runtimes get shadow
 * data in 8 and 9, and unsupported runtimes leave an error instead of parameters. Textures and the
 * position flag are read straight from the context, so they always describe the latest pass.
 */
#include "NodeCompilerTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;

namespace MaterialBuiltinParametersTest
{
    class BuiltinParameters : public NodeCompilerTest
    {
    protected:
        void pass(int runtime, int subsystem)
        {
            // The context is shared by all passes of a test, so without this reset the parameters,
            // textures and errors of one pass would show up in the next.
            m_context.reset();
            m_context.m_runtime = runtime;
            m_context.m_subsystem = subsystem;
            m_compiler->registerBuiltinParameters(m_context);
        }

        // "name type stages count scope" of every parameter, sorted by name.
        std::vector<std::string> parameters() const
        {
            std::vector<std::string> list;
            for (const auto& [hash, p] : m_context.m_parameters)
            {
                // For example, "_orvane_lightCount 3 2 1 32" reads as type 3, stage mask 2, count
                // 1, scope 32.
                list.push_back(std::string(p.m_name.getBuffer()) + " " + std::to_string(p.m_type) + " " +
                               std::to_string(p.m_stageMask) + " " + std::to_string(p.m_count) + " " +
                               std::to_string(static_cast<int>(p.m_scope)));
            }
            // The map is keyed by name hash, so its own order says nothing useful; sorting lets
            // the expected lists be written by name.
            std::sort(list.begin(), list.end());
            return list;
        }
    };

    TEST_F(BuiltinParameters, ForwardLightListPassesTakeFiveLightsAndFiveShadowMaps)
    {
        for (int subsystem : {2, 3})
        {
            pass(1, subsystem);
            EXPECT_THAT(parameters(), ElementsAre("_orvane_lightCount 3 2 1 32", "_orvane_lightProperties 2 2 5 32",
                                                  "_orvane_lightProperties2 2 2 5 32", "_orvane_lightShadowProps 2 2 5 32",
                                                  "_orvane_lightShadowView 1 2 5 32", "_orvane_lightType 10 2 5 32",
                                                  "_orvane_viewSpaceLightDirection 2 2 5 32"))
                << subsystem;
            // The eighth name: one array of shadow maps holding five consecutive units.
            const auto found = m_context.m_textures.find(CString("_orvane_lightShadowMap").getHash());
            ASSERT_NE(found, m_context.m_textures.end());
            const SMaterialTextureParam& shadowMaps = found->second;
            EXPECT_EQ(shadowMaps.m_texture, CNameTag("_orvane_lightShadowMap"));
            EXPECT_EQ(shadowMaps.m_type, 4);
            EXPECT_EQ(shadowMaps.m_scope, 32);
            EXPECT_EQ(shadowMaps.m_stageMask, 2);
            EXPECT_EQ(shadowMaps.m_count, 5);
            EXPECT_EQ(shadowMaps.m_unit, 0);
            EXPECT_TRUE(m_context.m_needsPosition[1]) << "shadows are looked up from the world position";
            // The shadow map array starts at unit 0 and holds five units, 0 to 4, so the next
            // texture must land on 0 + 5 = 5. Counting the array as a single unit would give 1 and
            // make the two overlap.
            m_compiler->addTexture(m_context, "next", "_test_next", 1, 1, 2, 1, -1, -1);
            EXPECT_EQ(m_context.m_textures[CString("_test_next").getHash()].m_unit, 5);
            EXPECT_TRUE(errors().empty());
        }

        // Subsystem 7 still takes the five lights but no shadow data, so the texture and the
        // position requirement must be gone as well.
        pass(1, 7);
        EXPECT_THAT(parameters(), ElementsAre("_orvane_lightCount 3 2 1 32", "_orvane_lightProperties 2 2 5 32",
                                              "_orvane_lightProperties2 2 2 5 32", "_orvane_viewSpaceLightDirection 2 2 5 32"));
        EXPECT_TRUE(m_context.m_textures.empty());
        EXPECT_FALSE(m_context.m_needsPosition[1]);
    }

    TEST_F(BuiltinParameters, ShadowPassesInBothRuntimesOtherPassesNothing)
    {
        for (int runtime : {1, 2})
        {
            pass(runtime, 8);
            EXPECT_THAT(parameters(), ElementsAre("_orvane_lightProperties 2 1 1 32")) << runtime;
            EXPECT_FALSE(m_context.m_needsPosition[1]);
            pass(runtime, 9);
            // Subsystem 9 extends the list of subsystem 8 with the cube shadow values for stage
            // mask 2 and the world matrix for stage mask 1, and it turns on the position
            // requirement.
            EXPECT_THAT(parameters(), ElementsAre("_orvane_lightProperties 2 1 1 32", "_orvane_lightShadowCubeProps 2 2 1 32",
                                                  "_orvane_lightShadowCubeView 1 2 1 32", "_orvane_matW 1 1 1 16"))
                << runtime;
            EXPECT_TRUE(m_context.m_needsPosition[1]);
            for (int subsystem : {0, 1, 4, 5, 6})
            {
                pass(runtime, subsystem);
                EXPECT_TRUE(m_context.m_parameters.empty() && m_context.m_textures.empty()) << runtime << " " << subsystem;
            }
        }
        for (int subsystem : {2, 3, 7})
        {
            pass(2, subsystem);
            EXPECT_TRUE(m_context.m_parameters.empty() && m_context.m_textures.empty()) << "no light list in deferred passes";
        }
        EXPECT_TRUE(errors().empty());

        for (int runtime : {0, 3})
        {
            pass(runtime, 9);
            // Exactly one error is expected for each runtime, which also shows that the reset in
            // pass drops the error of the runtime before.
            EXPECT_THAT(errors(), ElementsAre("Material runtime isn't supported by material compiler.\n"));
            EXPECT_EQ(m_context.m_errors[0].m_nodeId, 0xFFFFFFFFu);
            EXPECT_TRUE(m_context.m_parameters.empty());
        }
    }
} // namespace MaterialBuiltinParametersTest
