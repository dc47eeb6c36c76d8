/*
 * Draws the planet's height, biome and normal passes into small render targets, reads the texels
 * back as floats and compares them with numbers worked out on the CPU. The first tests put tiny
 * probe shaders in place of a pass's technique, so the texels show the constants and textures that
 * the pass bound. The later ones build a node graph, put it into a layered material, compile it
 * with m_compiler, then search the generated pixel shader text or draw with the result. The passes
 * run through m_material, so a technique has to be stored there before the matching render call.
 * Device, renderer and shader names are shared across tests.
 */
#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "PlanetDrawFixture.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/IRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/IKernel.h"
#include "IKernel/Types/CStringWriter.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The planet point of the pixel's sample, before it is made a direction.
    constexpr const char* kFramePixel = R"(
#include "postProcess.fxh"
cbuffer Frame : register(b0)
{
    float3 planetOriginWorld; float pad0;
    float3 planetRightWorld; float pad1;
    float3 planetForwardWorld; float pad2;
};
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float2 uv = input.texCoord0.xy;
    return float4(planetOriginWorld + uv.x * planetRightWorld + uv.y * planetForwardWorld, 1.0);
}
)";

    // The first texel of the permutation texture.
    constexpr const char* kPermutationPixel = R"(
#include "postProcess.fxh"
Texture2D g_noisePermLUT : register(t0);
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return g_noisePermLUT.Load(int3(0, 0, 0));
}
)";

    // The normal pass's constants and the height texture's first texel.
    constexpr const char* kNormalPixel = R"(
#include "postProcess.fxh"
Texture2D _orvane_heightMap : register(t0);
cbuffer Normals : register(b0)
{
    float4 delta;
    float _orvane_normalStrength;
};
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return float4(_orvane_normalStrength, delta.x, delta.y, _orvane_heightMap.Load(int3(0, 0, 0)).x);
}
)";

    // One kernel, device and renderer for the whole suite: the environment CD3DKernelTest gives a test.
} // namespace

// With 35 texels and a border argument of 1.5 the patch spans 35 - 2 * 1.5 = 32 steps. The pixel
// centre (j + 0.5) / 35 has to land on (j - 1) / 32, so the pass must widen the axes by 35 / 32
// and move the origin back by 1.5 / 32 of an axis. Texel 1 then sits exactly on the patch corner,
// and texel 0 one step outside it.
TEST_F(PlanetMaterialDraw, HeightPassSeesTheBorderedFrameOfItsTarget)
{
    // The probe replaces the height shader, so the target receives the interpolated planet point
    // itself instead of a height.
    m_material->m_heightTechnique = technique("_test_planetFrame", kFramePixel);
    ASSERT_TRUE(m_material->m_heightTechnique);
    SPatchFrame frame;
    // Patch coordinates 0 and 1 map to -1 and +1 on x and y while z stays 1, so a swapped axis or
    // a wrong origin shows up in a different channel.
    frame.m_planetOrigin = SVec3DD(-1.0, -1.0, 1.0);
    frame.m_planetRight = SVec3DD(2.0, 0.0, 0.0);
    frame.m_planetForward = SVec3DD(0.0, 2.0, 0.0);
    CRefPtr<CRenderTargetView> heights = target("_test_planetHeights", 35, 35);
    m_material->renderHeights(heights.get(), frame, SVec4DF(1.0f, 0.0f, 0.0f, 0.0f), 1.5);
    const std::vector<float> texels = readBack(heights.get());
    // readBack gives four floats per texel, row after row without padding; the index (i * 35 + j)
    // * 4 relies on that.
    ASSERT_EQ(texels.size(), 35u * 35u * 4u);
    // Texel (j, i) holds the sample point the CPU grid evaluates: patch coordinate ((j - 1) / 32, (i - 1) / 32).
    for (std::uint32_t i = 0; i < 35; ++i)
    {
        for (std::uint32_t j = 0; j < 35; ++j)
        {
            const float* texel = &texels[(i * 35 + j) * 4];
            ASSERT_NEAR(texel[0], -1.0 + 2.0 * (j - 1.0) / 32.0, 1e-6) << i << " " << j;
            ASSERT_NEAR(texel[1], -1.0 + 2.0 * (i - 1.0) / 32.0, 1e-6) << i << " " << j;
            ASSERT_NEAR(texel[2], 1.0, 1e-6) << i << " " << j;
        }
    }
    // The pass has to leave unit 0 empty when it returns, so that a texture is not still bound for
    // reading when a later pass wants to render into it.
    EXPECT_EQ(m_material->getRenderer()->getTextureUnit(0)->getTexture(), nullptr);
}

// Covers two rules: a second material reuses the noise textures of the first, and a shader gets
// the permutation texture by declaring its name.
TEST_F(PlanetMaterialDraw, NoiseTexturesAreSharedAndBoundBySamplerName)
{
    for (int i = 0; i < CCompiledPlanetMaterial::NoiseTextureCount; ++i)
    {
        ASSERT_NE(m_material->getNoiseTexture(i), nullptr) << i << s_shared->log();
    }
    // Taken after the first material has its textures and before the second is built, so any line
    // the second one adds to the log makes the comparison below fail.
    const std::string before = s_shared->log();
    CRefPtr<CCompiledPlanetLayeredMaterial> second =
        CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), renderer()));
    for (int i = 0; i < CCompiledPlanetMaterial::NoiseTextureCount; ++i)
    {
        // Compares the pointers, not the contents: an equal copy would fail here.
        EXPECT_EQ(second->getNoiseTexture(i), m_material->getNoiseTexture(i)) << i;
    }
    EXPECT_EQ(s_shared->log(), before) << "nothing made, loaded or warned about a second time";

    m_material->m_heightTechnique = technique("_test_planetPermutation", kPermutationPixel);
    CRefPtr<CRenderTargetView> out = target("_test_planetPermutationOut", 4, 4);
    // The probe reads no frame constants, so a default frame and a zero border are enough.
    m_material->renderHeights(out.get(), SPatchFrame(), SVec4DF(), 0.0);
    const std::vector<float> texels = readBack(out.get());
    const std::uint8_t* table = getGpuPermImage()->getPixels();
    // The texel is compared with fixed numbers and with the CPU table. Against the table alone, a
    // change that altered image and texture together would go unnoticed. Bytes arrive divided by
    // 255, so 64 reads as about 0.251.
    const float expected[4] = {64.0f / 255.0f, 128.0f / 255.0f, 0.0f, 17.0f / 255.0f};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(texels[c], expected[c], 1e-6) << c;
        EXPECT_NEAR(texels[c], table[c] / 255.0f, 1e-6) << c;
    }
}

// The height texture is 32 wide and the output only 4, so a delta taken from the wrong texture
// would give 1 / 4 instead of 1 / 32.
TEST_F(PlanetMaterialDraw, NormalPassStrengthDeltaAndHeightTexture)
{
    m_material->m_normalTechnique = technique("_test_planetNormals", kNormalPixel);
    CRefPtr<CRenderTargetView> heights = target("_test_planetNormalHeights", 32, 32);
    CRenderTargetView* views[1] = {heights.get()};
    renderer()->setRenderTargets(1, views, nullptr);
    // 0.75 is exact in binary floating point, which is why the height channel can be compared with
    // EXPECT_EQ.
    renderer()->clearRenderTarget(0, SColorF(0.75f, 0.0f, 0.0f, 1.0f));
    // The height target has to leave the output slots before the normal pass samples it: Direct3D
    // 11 does not let a resource be bound for output and for reading at once, and the shader would
    // read zeros.
    renderer()->bindDefaultRenderTargets();
    CRefPtr<CRenderTargetView> normals = target("_test_planetNormalOut", 4, 4);
    // The same arguments are drawn at two levels to isolate the level's effect on strength: 0.25
    // at level 13, and 0.25 / 1.1, about 0.227, one level lower.
    for (const int level : {13, 12})
    {
        m_material->renderNormals(normals.get(), heights->getTexture(), 8.0f, level, 2.0f);
        const std::vector<float> texels = readBack(normals.get());
        EXPECT_FLOAT_EQ(texels[0], level == 13 ? 0.25f : 0.25f / 1.1f) << level;
        EXPECT_FLOAT_EQ(texels[1], 1.0f / 32.0f);
        // The second delta is the height texture's width over the 8 passed in, 32 / 8 = 4, and
        // does not depend on the 4-texel output.
        EXPECT_FLOAT_EQ(texels[2], 32.0f / 8.0f);
        EXPECT_EQ(texels[3], 0.75f);
    }
}

TEST_F(PlanetMaterialDraw, BiomePassNeedsItsTechnique)
{
    CRefPtr<CRenderTargetView> biome = target("_test_planetBiome", 4, 4);
    // Has to run before a biome technique is assigned, since the missing technique is what makes
    // the pass throw. messageOf turns the exception into its text.
    EXPECT_EQ(messageOf([&] { m_material->renderBiome(biome.get(), SPatchFrame()); }),
              "Planet material does not have a biome shader\n");
    // The biome pass takes the frame as it is, without a border.
    m_material->m_biomeTechnique = technique("_test_planetBiomeFrame", kFramePixel);
    SPatchFrame frame;
    frame.m_planetOrigin = SVec3DD(0.0, 0.0, 1.0);
    frame.m_planetRight = SVec3DD(4.0, 0.0, 0.0);
    frame.m_planetForward = SVec3DD(0.0, 4.0, 0.0);
    m_material->renderBiome(biome.get(), frame);
    const std::vector<float> texels = readBack(biome.get());
    // Without a border, texel 0 of 4 samples at 0.5 / 4 = 0.125, and 0.125 * 4 = 0.5. The next
    // check takes row 3, column 2, channel y: 3.5 / 4 * 4 = 3.5.
    EXPECT_FLOAT_EQ(texels[0], 0.5f);
    EXPECT_FLOAT_EQ(texels[(3 * 4 + 2) * 4 + 1], 3.5f);
}

namespace
{
    // A maths node of any operation with a float output whatever its inputs.
    class CFloatNode : public CMaterialNode
    {
    public:
        // Declares the inputs but links none, so a test can leave some open on purpose to reach
        // the missing-input path.
        CFloatNode(std::uint32_t operation, std::uint32_t inputs) : m_operation(operation)
        {
            for (std::uint32_t i = 0; i < inputs; ++i)
            {
                _declareInput(TMaterialValueType::SameAsSource);
            }
        }
        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        // Returns an empty reference, so this node suits only code that does not copy graphs; here
        // it is handed straight to emitEmulatedNode.
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>(); }
        std::uint32_t m_operation;
    };

    // Builds graphs and layered materials and compiles their generation passes on the suite's renderer.
    class PlanetGeneration : public PlanetCompilerDraw
    {
    protected:
        // Cuts the links to the nodes and drops the materials first, and only then lets the base
        // fixture tear down, so no material still points into a graph while the rest goes away.
        void TearDown() override
        {
            for (CRefPtr<CPlanetLayeredMaterial>& material : m_materials)
            {
                material->setHeightNode(nullptr);
                material->setBiomeNode(nullptr);
            }
            m_materials.clear();
            PlanetCompilerDraw::TearDown();
        }

        // Arguments are taken by value and passed on, so their types must suit the node's
        // constructor, hence the unsigned literals at the callers. The local reference ends with
        // the call; the returned raw pointer stays usable through the one given to keep.
        template <typename TNode, typename... TArgs> TNode* make(TArgs... args)
        {
            CRefPtr<CMaterialNode> node = CRefPtr<CMaterialNode>::adopt(new TNode(args...));
            // Managed ids tell the nodes apart where a node is read twice.
            node->setManager(m_manager.get());
            return static_cast<TNode*>(keep(node));
        }

        // The node carries only a name. The planet compiler resolves names such as planetPosWorld
        // and planetPosMap to variables that the generated shader defines.
        CMaterialNode* variable(const char* name)
        {
            auto* node = make<CMaterialNodeVariableVectorParameter>();
            node->m_name = name;
            return node;
        }

        CMaterialNode* constant(float value)
        {
            auto* node = make<CMaterialNodeConstantFloat>();
            node->m_value = value;
            return node;
        }

        // A noise of the planet position.
        template <typename TNoise> CMaterialNode* noise(std::uint32_t octaves)
        {
            auto* node = make<TNoise>();
            // The branch is settled at compile time, so noise types that do not derive from
            // CMaterialNodeNoise also fit this helper; for them the octave count is dropped.
            if constexpr (std::is_base_of_v<CMaterialNodeNoise, TNoise>)
            {
                node->m_octaves = octaves;
            }
            node->setInput(0, variable("planetPosWorld"), TMaterialValueType::SameAsSource);
            return node;
        }

        // The operation id picks the function in the generated text: the emulated expression test
        // shows 2 coming out as a multiplication and 4 as a subtraction a - b, so the order of the
        // operands matters.
        CMaterialNode* binary(std::uint32_t operation, CMaterialNode* a, CMaterialNode* b)
        {
            auto* node = make<CMaterialNodeBinaryBasicMath>(operation);
            node->setInput(0, a, TMaterialValueType::SameAsSource);
            node->setInput(1, b, TMaterialValueType::SameAsSource);
            return node;
        }

        // The returned reference survives later calls: the vector holds pointers, so its growth
        // does not move the materials. A null height or biome leaves that link without a source,
        // which is a case of its own in the tests. The precision travels in the material's
        // settings, from where the compiler has to pick it up.
        CPlanetLayeredMaterial& material(CMaterialNode* height, CMaterialNode* biome, TNoisePrecision precision)
        {
            m_materials.push_back(CRefPtr<CPlanetLayeredMaterial>::adopt(new CPlanetLayeredMaterial(false)));
            CPlanetLayeredMaterial& result = *m_materials.back();
            result.m_settings.m_noisePrecision = static_cast<std::int32_t>(precision);
            if (height != nullptr)
            {
                result.setHeightNode(height);
            }
            if (biome != nullptr)
            {
                result.setBiomeNode(biome);
            }
            return result;
        }

        // Every pass gets a name of its own: shaders are shared by name.
        static CNameTag uniqueName()
        {
            // Static, so numbering goes on from one test to the next and does not restart while
            // shaders of earlier tests may still be registered with the shared renderer.
            static int counter = 0;
            return CNameTag(("_test_planetGen" + std::to_string(++counter)).c_str());
        }

        // Compilation can fail in two ways, by throwing or by recording errors in the context, and
        // both are checked. After a throw the returned reference is empty, so callers assert on it
        // before use.
        CRefPtr<CShaderTechnique> heightTechnique(CPlanetLayeredMaterial& layered)
        {
            SMaterialCompilerContext context;
            CRefPtr<CShaderTechnique> technique;
            const std::string message = messageOf([&] { technique = m_compiler->compileHeightTechnique(context, layered, uniqueName()); });
            EXPECT_EQ(message, "no exception") << s_shared->log();
            // The streamed message is evaluated only when the expectation fails, that is when the
            // list has an entry, so index 0 is in range.
            EXPECT_TRUE(context.m_errors.isEmpty()) << context.m_errors[0].m_message.getBuffer();
            return technique;
        }

        static std::string pixelText(CShaderTechnique* technique)
        {
            return technique->getPixelShader()->getSource().getBuffer();
        }

        CRefPtr<CPlanetMaterialManager> m_manager = CRefPtr<CPlanetMaterialManager>::adopt(new CPlanetMaterialManager(nullptr));
        std::vector<CRefPtr<CPlanetLayeredMaterial>> m_materials;
    };

    // A patch of a cube face at a level: faces 0-5 are +x, -x, +y, -y, +z, -z; the patch is the
    // (level-sized) square whose corner lies at a third of the face.
    SPatchFrame facePatch(int face, int level)
    {
        // Each row is normal, right, forward, and right x forward equals the normal in all six.
        // For +x, (0, 0, -1) x (0, 1, 0) = (1, 0, 0). A row that breaks this would mirror its
        // patch.
        const SVec3DD axes[6][3] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
        const SVec3DD& normal = axes[face][0];
        const SVec3DD& right = axes[face][1];
        const SVec3DD& forward = axes[face][2];
        // A face is 2 wide and each level halves the patch: 2 at level 0, 2 / 64 = 0.03125 at
        // level 6, 2 / 4096, about 0.00049, at level 12.
        const double size = 2.0 / std::ldexp(1.0, level);
        // At level 0 the patch is the whole face and must start at -1; from -1/3 it would run to
        // 5/3, past the edge. Deeper patches start at -1/3, which a float cannot hold exactly, so
        // rounding plays a part.
        const double corner = level == 0 ? -1.0 : -1.0 / 3.0;
        SPatchFrame frame;
        // The origin lies on the cube, not on the sphere; the generated shader normalises the
        // interpolated point afterwards.
        frame.m_planetOrigin = normal + corner * right + corner * forward;
        frame.m_planetRight = size * right;
        frame.m_planetForward = size * forward;
        return frame;
    }
} // namespace

// Compiles one graph in three precisions and looks in the shader text for the definition of the
// position, its normalisation and the matching noise function. The graph reads both position
// variables, so the text has to define both.
TEST_F(PlanetGeneration, PlanetPositionIsDefinedInEveryPrecision)
{
    CMaterialNode* world = noise<CMaterialNodeFbm>(4);
    auto* sum = make<CMaterialNodeBinaryBasicMath>(1u);
    sum->setInput(0, world, TMaterialValueType::SameAsSource);
    sum->setInput(1, variable("planetPosMap"), TMaterialValueType::Float);
    // Shared by all cases: the map position stays a float2 even when the world position is
    // emulated or double.
    const std::string mapText = "float2 planetPosMap = planetOriginMap + ";
    struct SCase
    {
        TNoisePrecision precision;
        const char* definition;
        const char* normalisation;
        const char* call;
    } cases[] = {
        {TNoisePrecision::Float, "float3 planetPosWorld = planetOriginWorld + ", "planetPosWorld = normalize(planetPosWorld);",
         "gpuFBM3DF(4, "},
        {TNoisePrecision::EmulatedDouble, "_dvec3 planetPosWorld = _dvec3_set(planetOriginWorld);",
         "planetPosWorld = _dvec3_normalize(planetPosWorld);", "gpuFBM3DE(4, (planetPosWorld)"},
        {TNoisePrecision::Double, "double3 planetPosWorld = double3(planetOriginWorld) + double(",
         "planetPosWorld = planetPosWorld / sqrt(planetPosWorld.x * planetPosWorld.x + planetPosWorld.y * planetPosWorld.y + "
         "planetPosWorld.z * planetPosWorld.z);",
         "gpuFBM3DD(4, "},
    };
    for (const SCase& c : cases)
    {
        CRefPtr<CShaderTechnique> technique = heightTechnique(material(sum, nullptr, c.precision));
        ASSERT_TRUE(technique) << s_shared->log();
        const std::string text = pixelText(technique.get());
        EXPECT_NE(text.find(c.definition), std::string::npos) << text;
        EXPECT_NE(text.find(c.normalisation), std::string::npos) << text;
        EXPECT_NE(text.find(c.call), std::string::npos) << text;
        EXPECT_NE(text.find(mapText), std::string::npos) << text;
        // Only real doubles need shader model 5. The emulated kind is made of float pairs and
        // stays on model 4, like plain floats.
        EXPECT_EQ(technique->getPixelShader()->getShaderModel(),
                  c.precision == TNoisePrecision::Double ? TShaderModel::SM50 : TShaderModel::SM40);
        // The vertex shader has to follow the pixel shader's model, so a double height pass raises
        // both.
        EXPECT_EQ(technique->getVertexShader()->getShaderModel(), technique->getPixelShader()->getShaderModel());
    }
}

// First checks the nested text of a whole emulated expression, then calls the emitter directly to
// reach the errors that a well-formed graph does not cause.
TEST_F(PlanetGeneration, EmulatedExpressionsAndTheirErrors)
{
    // A noise of (planetPosWorld * 0.5) - (-0.5) in emulated doubles.
    CMaterialNode* scaled = binary(2, variable("planetPosWorld"), constant(0.5f));
    // Operation 17 is expected to come out as _dvec3_neg. Subtracting a negated constant gives two
    // nested operations whose order and brackets the text below pins down.
    auto* negated = make<CMaterialNodeUnaryBasicMath>(17u);
    negated->setInput(0, constant(0.5f), TMaterialValueType::SameAsSource);
    auto* cell = make<CMaterialNodeCellNoise>();
    cell->setInput(0, binary(4, scaled, negated), TMaterialValueType::SameAsSource);
    CRefPtr<CShaderTechnique> technique = heightTechnique(material(cell, nullptr, TNoisePrecision::EmulatedDouble));
    ASSERT_TRUE(technique) << s_shared->log();
    EXPECT_NE(pixelText(technique.get())
                  .find("gpuCellNoise3DE_F2((_dvec3_sub((_dvec3_mul((planetPosWorld), (_dvec3_set(0.500000)))), "
                        "(_dvec3_neg((_dvec3_set(0.500000)))))))"),
              std::string::npos)
        << pixelText(technique.get());

    // The emitter is called here without compileHeightTechnique, so the precision is set on the
    // compiler by hand.
    m_compiler->m_noisePrecision = TNoisePrecision::EmulatedDouble;
    SMaterialCompilerContext context;
    // The recorded error has to carry this id, which shows that it is taken from the context.
    context.m_inputId = 5;
    CStringWriter text;
    CStringWriter pre;
    auto* floorless = make<CFloatNode>(18u, 1u);
    floorless->setInput(0, constant(1.0f), TMaterialValueType::SameAsSource);
    // An operation without an emulated form throws instead of recording an error. The same writer
    // and context are used again below, so the checks for "()" and for exactly one error also show
    // that this call left nothing behind.
    EXPECT_EQ(messageOf([&] { m_compiler->emitEmulatedNode(context, text, pre, floorless, TMaterialValueType::Float); }),
              "Unknown material node ID!");
    // Missing inputs are recorded and write nothing inside the parentheses.
    auto* unlinked = make<CFloatNode>(1u, 2u);
    // Input 0 is linked and input 1 is left open. Even so nothing of input 0 is written, and the
    // call still returns the node's type instead of throwing.
    unlinked->setInput(0, constant(1.0f), TMaterialValueType::SameAsSource);
    EXPECT_EQ(m_compiler->emitEmulatedNode(context, text, pre, unlinked, TMaterialValueType::Float), TMaterialValueType::Float);
    EXPECT_STREQ(text.getString(), "()");
    ASSERT_EQ(context.m_errors.getSize(), 1u);
    EXPECT_STREQ(context.m_errors[0].m_message.getBuffer(), "A required input is missing.\n");
    EXPECT_EQ(context.m_errors[0].m_inputId, 5);

    // The terrain prologue's variables resolve without text; others are not the planet's.
    CStringWriter variables;
    // A return of true means the name is known, not that text was written. The position of 0 shows
    // that the writer is untouched, and an unknown name returns false.
    EXPECT_TRUE(m_compiler->writeVariableParameter(context, CNameTag("_orvane_slope"), variables));
    EXPECT_EQ(variables.getPosition(), 0u);
    EXPECT_FALSE(m_compiler->writeVariableParameter(context, CNameTag("elsewhere"), variables));
}

TEST_F(PlanetGeneration, SourcelessLinksWriteZeroHeightsAndBiomes)
{
    // Double precision is chosen so that the model 4 check on the biome shader means something:
    // the setting applies to the height pass only.
    CPlanetLayeredMaterial& layered = material(nullptr, nullptr, TNoisePrecision::Double);

    CRefPtr<CShaderTechnique> height = heightTechnique(layered);
    ASSERT_TRUE(height) << s_shared->log();
    EXPECT_NE(pixelText(height.get()).find("float _orvane_height = 0.0;"), std::string::npos);
    SMaterialCompilerContext context;
    CRefPtr<CShaderTechnique> biome = m_compiler->compileBiomeTechnique(context, layered, uniqueName());
    ASSERT_TRUE(biome) << s_shared->log();
    EXPECT_EQ(biome->getPixelShader()->getShaderModel(), TShaderModel::SM40);
    EXPECT_NE(pixelText(biome.get()).find("float4 _orvane_biome = float4(0.0, 0.0, 0.0, 0.0);"), std::string::npos);

    m_material->m_heightTechnique = height;
    m_material->m_biomeTechnique = biome;
    CRefPtr<CRenderTargetView> out = target("_test_planetZero", 4, 4);
    m_material->renderHeights(out.get(), facePatch(4, 0), SVec4DF(), 0.0);
    std::vector<float> texels = readBack(out.get());
    EXPECT_EQ((std::vector<float>(texels.begin(), texels.begin() + 4)), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    // Draws into the target that the height pass just filled. Heights end with alpha 1 and biomes
    // with alpha 0, so the second comparison would fail if the biome pass had written nothing.
    m_material->renderBiome(out.get(), facePatch(4, 0));
    texels = readBack(out.get());
    EXPECT_EQ((std::vector<float>(texels.begin(), texels.begin() + 4)), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(PlanetGeneration, BiomeUsesFloatNoiseWhateverThePrecision)
{
    CMaterialNode* biomeNoise = noise<CMaterialNodeFbm>(3);
    CPlanetLayeredMaterial& layered = material(nullptr, biomeNoise, TNoisePrecision::Double);
    SMaterialCompilerContext context;
    CRefPtr<CShaderTechnique> biome = m_compiler->compileBiomeTechnique(context, layered, uniqueName());
    ASSERT_TRUE(biome) << s_shared->log();
    const std::string text = pixelText(biome.get());
    EXPECT_NE(text.find("gpuFBM3DF(3, "), std::string::npos) << text;
    EXPECT_NE(text.find("float3 planetPosWorld"), std::string::npos) << text;
    EXPECT_EQ(biome->getPixelShader()->getShaderModel(), TShaderModel::SM40);
}

// A flat height map fixes the whole output: x and y of the normal at their middle value 0.5, and
// the height split over the other two channels. Channel z holds the whole part of h * 255, divided
// by 255, and channel w the fraction. For h = 0.3, h * 255 = 76.5 gives 76 / 255 and 0.5, and (76
// + 0.5) / 255 is 0.3 again.
TEST_F(PlanetGeneration, NormalMapOfAConstantHeight)
{
    SMaterialCompilerContext context;
    m_material->m_normalTechnique = m_compiler->compileNormalMapTechnique(context, uniqueName());
    ASSERT_TRUE(m_material->m_normalTechnique) << s_shared->log();
    EXPECT_EQ(m_material->m_normalTechnique->getPixelShader()->getShaderModel(), TShaderModel::SM40);
    CRefPtr<CRenderTargetView> heights = target("_test_planetConstantHeights", 8, 8);
    CRefPtr<CRenderTargetView> normals = target("_test_planetConstantNormals", 8, 8);
    for (const float h : {0.0f, 0.3f, 0.61803f, 0.999f})
    {
        CRenderTargetView* views[1] = {heights.get()};
        renderer()->setRenderTargets(1, views, nullptr);
        renderer()->clearRenderTarget(0, SColorF(h, h, h, 1.0f));
        // As in the strength test, the height target must be released from the output slots before
        // the normal pass reads it, and that in every round, since each round clears it anew.
        renderer()->bindDefaultRenderTargets();
        // Every tap reads the same height: the normal is straight up, strength 1.
        m_material->renderNormals(normals.get(), heights->getTexture(), 8.0f, 13, 8.0f);
        const std::vector<float> texels = readBack(normals.get());
        const float scaled = h * 255.0f;
        for (std::size_t t = 0; t < texels.size(); t += 4)
        {
            ASSERT_NEAR(texels[t], 0.5f, 1e-6) << h;
            ASSERT_NEAR(texels[t + 1], 0.5f, 1e-6) << h;
            ASSERT_NEAR(texels[t + 2], std::floor(scaled) / 255.0f, 1e-6) << h;
            // The fraction gets a wider tolerance because the product can be near 255, where
            // neighbouring floats are about 1.5e-5 apart; 1e-6 would be finer than the value can
            // be.
            ASSERT_NEAR(texels[t + 3], scaled - std::floor(scaled), 1e-4) << h;
        }
    }
}

// Evaluates each graph on the CPU and on the GPU for the same frames and compares texel by texel.
// Six graphs, three precisions, six faces and three levels make 324 patches of 17 x 17 texels,
// 93636 comparisons in all.
TEST_F(PlanetGeneration, GpuHeightsEqualCpuHeights)
{
    CMaterialNode* fbm = noise<CMaterialNodeFbm>(12);
    CMaterialNode* ridged = noise<CMaterialNodeRidgedMultifractal>(16);
    CMaterialNode* ridgedFbm = noise<CMaterialNodeRidgedFbm>(8);
    CMaterialNode* crater = noise<CMaterialNodeCraterNoise>(0);
    CMaterialNode* cell = noise<CMaterialNodeCellNoise>(0);
    // Reuses the nodes that are also tested alone. If only this graph fails, the fault lies in
    // combining noises, not in one of them.
    CMaterialNode* sum = binary(1, binary(1, binary(1, fbm, ridged), binary(1, ridgedFbm, crater)), cell);
    constexpr std::uint32_t size = 17;
    CRefPtr<CRenderTargetView> out = target("_test_planetCpuGpu", size, size);
    double worst = 0.0;
    double sumOfHeights = 0.0;
    double sumOfSquares = 0.0;
    std::size_t count = 0;
    for (CMaterialNode* graph : {fbm, ridged, ridgedFbm, crater, cell, sum})
    {
        for (const TNoisePrecision precision : {TNoisePrecision::Float, TNoisePrecision::EmulatedDouble, TNoisePrecision::Double})
        {
            CPlanetLayeredMaterial& layered = material(graph, nullptr, precision);
            m_material->m_heightTechnique = heightTechnique(layered);
            ASSERT_TRUE(m_material->m_heightTechnique) << s_shared->log();
            SMaterialCompilerContext context;
            context.m_inputId = 5;
            // Built from the same height link as the technique, so both sides evaluate one graph.
            // Both are stored on m_material, where generateHeights and renderHeights find them.
            m_material->m_heightGenerator = m_compiler->compileHeightGenerator(context, layered.getHeightLink());
            ASSERT_TRUE(m_material->m_heightGenerator);
            for (int face = 0; face < 6; ++face)
            {
                for (const int level : {0, 6, 12})
                {
                    const SPatchFrame frame = facePatch(face, level);
                    std::vector<float> cpu(size * size);
                    // Both calls need the same frame and the same 1.5 border, or the sample points
                    // shift against each other. The CPU writes one float per texel and the
                    // read-back has four, hence t against t * 4 below.
                    m_material->generateHeights(cpu.data(), size, size, frame, 1.5);
                    m_material->renderHeights(out.get(), frame, SVec4DF(), 1.5);
                    const std::vector<float> gpu = readBack(out.get());
                    for (std::size_t t = 0; t < cpu.size(); ++t)
                    {
                        const double difference = std::fabs(static_cast<double>(gpu[t * 4]) - cpu[t]);
                        worst = std::max(worst, difference);
                        // A failed ASSERT ends the whole test, so the message names the graph,
                        // precision, face, level and texel of the first mismatch.
                        ASSERT_LE(difference, 1e-4) << "graph " << graph->getOperationID() << " precision "
                                                    << static_cast<int>(precision) << " face " << face << " level " << level
                                                    << " texel " << t << ": " << gpu[t * 4] << " vs " << cpu[t];
                        sumOfHeights += gpu[t * 4];
                        sumOfSquares += static_cast<double>(gpu[t * 4]) * gpu[t * 4];
                        ++count;
                    }
                }
            }
        }
    }
    const double mean = sumOfHeights / static_cast<double>(count);
    // Guards against an empty success: two sides that both return a constant would agree
    // perfectly. The root of the mean square minus the squared mean is the standard deviation,
    // which has to exceed 0.05.
    EXPECT_GT(std::sqrt(sumOfSquares / static_cast<double>(count) - mean * mean), 0.05);
    std::printf("worst CPU/GPU height difference %.3g\n", worst);
}

// Runs the float-pair arithmetic in a shader, with one column per value pair and one row each for
// sum, product and floor, and compares it with double arithmetic.
TEST_F(PlanetGeneration, EmulatedDoublesKeepTheirErrorTerms)
{
    // Pairs whose low parts carry what a float cannot: exact sums, products and floors in double.
    const double a[] = {1.0 + std::ldexp(1.0, -30), 1e7 + 0.1, -3.75, 16777216.5, 0.1, 1.0 / 3.0, -1e-8, 123456.789};
    const double b[] = {-1.0, 3.0 + 1.0 / 7.0, 2.0 / 3.0, -0.25, 1e-9, 3.0, 1e8 + 0.3, -0.001};
    constexpr int count = 8;
    auto split = [](double v) {
        const float hi = static_cast<float>(v);
        // The subtraction is done in double, so the low part is exactly what rounding to float
        // lost, itself then rounded to float.
        return std::pair<float, float>(hi, static_cast<float>(v - hi));
    };
    std::string table = "static const float4 values[8] = {";
    for (int i = 0; i < count; ++i)
    {
        char entry[160];
        // Nine significant digits are enough to bring any float back unchanged, so the shader
        // starts from the same pairs as the CPU.
        std::snprintf(entry, sizeof(entry), "%sfloat4(%.9g, %.9g, %.9g, %.9g)", i > 0 ? ", " : "", split(a[i]).first,
                      split(a[i]).second, split(b[i]).first, split(b[i]).second);
        table += entry;
    }
    table += "};\n";
    // At a pixel centre texCoord0.x * 8 is i + 0.5, which truncates to column i; rows work the
    // same with 3. All three vector components hold the same number, so reading x alone is enough.
    // High and low parts go out in separate channels, since one float channel could not hold their
    // sum.
    const std::string source = "#include \"postProcess.fxh\"\n#include \"dblemu.hlsl\"\n" + table +
                               "float4 PSMain(PostProcessPSInput input) : SV_Target\n{\n"
                               "int column = int(input.texCoord0.x * 8.0);\n"
                               "int row = int(input.texCoord0.y * 3.0);\n"
                               "float4 v = values[column];\n"
                               "_dvec3 x = _dvec3_make(float3(v.x, v.x, v.x), float3(v.y, v.y, v.y));\n"
                               "_dvec3 y = _dvec3_make(float3(v.z, v.z, v.z), float3(v.w, v.w, v.w));\n"
                               "_dvec3 r = row == 0 ? _dvec3_add(x, y) : (row == 1 ? _dvec3_mul(x, y) : _dvec3_floor(x));\n"
                               "return float4(r.hi.x, r.lo.x, 0.0, 1.0);\n}\n";
    m_material->m_heightTechnique = technique("_test_planetDblemu", source.c_str());
    ASSERT_TRUE(m_material->m_heightTechnique) << s_shared->log();
    // The target must be exactly 8 x 3, or the factors 8.0 and 3.0 in the shader no longer match
    // the pixels.
    CRefPtr<CRenderTargetView> out = target("_test_planetDblemuOut", count, 3);
    m_material->renderHeights(out.get(), SPatchFrame(), SVec4DF(), 0.0);
    const std::vector<float> texels = readBack(out.get());
    for (int i = 0; i < count; ++i)
    {
        // The expected values start from the split pair and not from a[i], because two floats need
        // not hold every bit of a double such as 0.1.
        const double x = static_cast<double>(split(a[i]).first) + split(a[i]).second;
        const double y = static_cast<double>(split(b[i]).first) + split(b[i]).second;
        const double expected[3] = {x + y, x * y, std::floor(x)};
        for (int row = 0; row < 3; ++row)
        {
            const float* texel = &texels[(row * count + i) * 4];
            const double got = static_cast<double>(texel[0]) + texel[1];
            // The tolerance is relative and far below the roughly 6e-8 of a single float, so a
            // lost low part fails. Where the expected value is 0, as for the floor of 0.1, it
            // shrinks to 0 and the result must be exact.
            EXPECT_LE(std::fabs(got - expected[row]), 1e-12 * std::fabs(expected[row])) << "case " << i << " row " << row;
        }
    }
}
