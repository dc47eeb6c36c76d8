// The particle material kind and the text its compiler writes, on the Direct3D 11 back end's language
// without a device: what the shaders do is drawn in ParticleDrawTest.

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace Orvane::Engine;

namespace ParticleMaterialTestDetail
{
    // The compiler and the instruction writer run here with null in place of a device, so what can
    // be checked is the text they write. A test calls particleMaterial() to build a target and
    // then texts() to compile it. Both work on m_material, so a target has to be compiled before
    // the next particleMaterial() call replaces its material.
    class ParticleMaterialTest : public ::testing::Test
    {
    protected:
        ParticleMaterialTest()
        {
            // Names are set up before anything else because the manager and the compiler below are
            // both constructed with a CNameTag.
            CNameManager::install();
            m_manager = CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
            m_instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            // The two objects refer to each other: the compiler takes the instruction writer in
            // its constructor, so the writer is built first and gets the compiler afterwards
            // through setCompiler().
            m_compiler = CRefPtr<CParticleMaterialCompiler>::adopt(
                new CParticleMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), m_instructions.get()));
            m_instructions->setCompiler(m_compiler.get());
        }
        ~ParticleMaterialTest() override
        {
            // The references are dropped by hand because the members' own destructors run after
            // this body, and so after uninstall(). The material, the compiler and the manager were
            // all built from name tags and have to be gone before the name manager is.
            m_material = nullptr;
            m_compiler = nullptr;
            m_instructions = nullptr;
            m_manager = nullptr;
            CNameManager::uninstall();
        }

        // A particle material of the alignment mode with an emissive colour, optionally spinning.
        CMaterialTarget* particleMaterial(std::uint32_t mode, bool spin)
        {
            // The fixture holds the reference, since the caller gets a plain pointer to the
            // target. A second call lets go of the previous material, and a target kept from it
            // must not be used any more.
            m_material = m_manager->createParticleMaterial(CNameTag());
            m_material->m_settings.m_alignmentMode = mode;
            m_material->m_settings.m_blendMode = 1;
            CMaterialTarget* target = m_material->getOrCreateTarget(5).get();
            target->setInput(4, makeConstantVectorNode(1.0f, 0.5f, 0.0f, 1.0f).get(), TMaterialValueType::Float4);
            if (spin)
            {
                // Input 12 is the spin. It stays unlinked when spin is false, which is a different
                // case from linking a constant 0: the tests expect no spin code at all for it.
                target->setInput(12, makeConstantFloatNode(0.25f).get(), TMaterialValueType::Float);
            }
            return target;
        }

        // The vertex and pixel texts of one forward subsystem of the material.
        std::pair<std::string, std::string> texts(CMaterialTarget* target, std::uint32_t subsystem)
        {
            // The fields are filled in after reset(), so that resetting cannot undo them. The
            // settings are passed by pointer, which is why a test may still change
            // m_material->m_settings between building the target and calling this.
            SMaterialCompilerContext context;
            context.reset();
            context.m_settings = &m_material->m_settings;
            context.m_shaderModel = 5;
            CString vertex;
            CString pixel;
            m_compiler->compileTargetPass(context, target, vertex, pixel, 1, subsystem);
            // The buffers belong to the two local CStrings, so they are copied into std::string
            // before those go out of scope.
            return {vertex.getBuffer(), pixel.getBuffer()};
        }

        CRefPtr<CMaterialManager> m_manager;
        CRefPtr<CDX11MaterialCompiler> m_instructions;
        CRefPtr<CParticleMaterialCompiler> m_compiler;
        // The material of the latest particleMaterial() call, null before the first one. Tests
        // that create their materials directly through the manager leave it null.
        CRefPtr<CParticleMaterial> m_material;
    };
} // namespace ParticleMaterialTestDetail

using namespace ParticleMaterialTestDetail;

TEST_F(ParticleMaterialTest, KindTargetsAndCloneKeepTheSpinInput)
{
    CRefPtr<CParticleMaterial> material = m_manager->createParticleMaterial(CNameTag("ParticleMaterialTest sparks"));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getKindName(), CNameTag("Particle"));
    // Model 1 has a slot of its own.
    for (std::uint32_t model : {1u, 5u})
    {
        CMaterialTarget* target = material->getOrCreateTarget(model).get();
        ASSERT_NE(dynamic_cast<CParticleMaterialTarget*>(target), nullptr) << model;
        EXPECT_EQ(target->m_material, material.get());
        EXPECT_EQ(target->getVariableName(CNameTag("Spin")), CNameTag("_orvane_spin"));
        EXPECT_EQ(target->getInputValueType(12), TMaterialValueType::Float);
        EXPECT_EQ(target->getManager(), static_cast<CManager*>(m_manager.get()));
    }
    // Slots count from 0 and models from 1, so model 5 is found in slot 4.
    EXPECT_EQ(material->getOrCreateTarget(5).get(), material->getTargetSlot(4).get());
    // A model without a slot is refused with an exception instead of a null target, so callers can
    // use the result directly.
    EXPECT_THROW(material->getOrCreateTarget(7), CInvalidArgumentException);
    material->getOrCreateTarget(5)->setInput(12, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
    material->m_settings.m_alignmentMode = 6;

    CRefPtr<CRenderMaterial> copy = material->clone();
    EXPECT_EQ(copy->getKindName(), CNameTag("Particle"));
    EXPECT_EQ(copy->m_settings.m_alignmentMode, 6u);
    // The slot is read directly. getOrCreateTarget(5) would make a new target if the clone had
    // lost its own, and the loss would show up later as a missing spin link.
    auto* copied = dynamic_cast<CParticleMaterialTarget*>(copy->getTargetSlot(4).get());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, material->getTargetSlot(4).get());
    // The cloned target has to point back at the copy. The loop above checks the same link for
    // targets made in the ordinary way.
    EXPECT_EQ(copied->m_material, copy.get());
    EXPECT_TRUE(copied->isInputLinked(CNameTag("Spin")));
    // Models 1 and 5 are the ones created above and neither uses slot 1, so cloning must leave it
    // empty instead of filling every slot.
    EXPECT_FALSE(copy->getTargetSlot(1));
}

TEST_F(ParticleMaterialTest, CreateByNameReusesParticleMaterialsAndRefusesOtherKinds)
{
    CRefPtr<CParticleMaterial> first = m_manager->createParticleMaterial(CNameTag("ParticleMaterialTest dust"));
    EXPECT_EQ(m_manager->createParticleMaterial(CNameTag("ParticleMaterialTest dust")).get(), first.get());
    EXPECT_EQ(first->getName(), CNameTag("ParticleMaterialTest dust"));

    // The variable is read nowhere, but it keeps the standard material alive and with it the name
    // in use. The request for a particle material of that name then has to give null, not a
    // material of the wrong kind.
    auto standard = CRefPtr<CStandardMaterial>::adopt(new CStandardMaterial(CNameTag("ParticleMaterialTest hull"), nullptr));
    EXPECT_FALSE(m_manager->createParticleMaterial(CNameTag("ParticleMaterialTest hull")));
    // Unnamed materials are always new.
    EXPECT_NE(m_manager->createParticleMaterial(CNameTag()).get(), m_manager->createParticleMaterial(CNameTag()).get());
}

// Compiler names come from one counter for every kind and leave the engine's random sequence alone:
// drawn names collided within a few hundred compilers.
TEST_F(ParticleMaterialTest, CompilerNamesCountInHexadecimalWithoutDrawingRandomNumbers)
{
    // The first number after seed 77 is noted and the seed is set again. The rand() after the
    // three compilers are made gives that number only if none of them drew one in between.
    Orvane::Engine::srand(77);
    const int expected = Orvane::Engine::rand();
    Orvane::Engine::srand(77);
    // Checks that the name is the prefix followed by lower-case hexadecimal digits and returns
    // their value, so a name ending in "_1f" gives 31. rfind() with position 0 matches at the very
    // start only.
    auto suffix = [](const CMaterialCompiler& compiler, const std::string& prefix) {
        const std::string name = compiler.getName().getString().getBuffer();
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << name;
        return std::stoul(name.substr(prefix.size()), nullptr, 16);
    };
    CRefPtr<CParticleMaterialCompiler> particle = createParticleMaterialCompiler(m_manager.get());
    CRefPtr<CStandardMaterialCompiler> standard = m_manager->createStandardMaterialCompiler();
    CRefPtr<CAmbientMaterialCompiler> ambient = m_manager->createAmbientMaterialCompiler();
    // The three compilers are made directly after one another, and the shared counter moves once
    // for each. If the particle compiler ends in 2a, the standard one must end in 2b and the
    // ambient one in 2c, so creating another compiler between them would break the sums.
    const unsigned long first = suffix(*particle, "ParticleMaterialCompiler_");
    EXPECT_EQ(suffix(*standard, "StdMaterialCompiler_"), first + 1);
    EXPECT_EQ(suffix(*ambient, "AmbientMaterialCompiler_"), first + 2);
    EXPECT_EQ(particle->getManager(), static_cast<CManager*>(m_manager.get()));
    EXPECT_EQ(Orvane::Engine::rand(), expected);

    std::set<std::string> names;
    // Each compiler is released before the next one is made, so the names stay different because
    // the counter moves on and not because the older compilers still hold theirs.
    for (int i = 0; i < 2000; ++i)
    {
        names.insert(createParticleMaterialCompiler(m_manager.get())->getName().getString().getBuffer());
    }
    EXPECT_EQ(names.size(), 2000u);
}

TEST_F(ParticleMaterialTest, InstancesPerDrawFillTheWholeConstantBuffer)
{
    // A Direct3D 11 constant buffer holds 4096 registers, and the count is the whole number of
    // instances that fit: 4096 / 5 = 819.2 gives 819. With 0 registers there is nothing to divide
    // by, and the answer is 1.
    const struct
    {
        int registers;
        int instances;
    } cases[] = {{4, 1024}, {5, 819}, {0, 1}, {1, 4096}, {64, 64}};
    for (const auto& c : cases)
    {
        SMaterialCompilerContext context;
        context.m_instanceDataSize = c.registers;
        m_compiler->computeMaxInstances(context);
        EXPECT_EQ(context.m_maxInstances, c.instances) << c.registers;
    }
    // The last argument is the subsystem. 2 and 3, the ones texts() is called with in this file,
    // are accepted, while 0 and 8 lie outside the supported ones.
    EXPECT_FALSE(m_compiler->isSubsystemSupported(1, 0, 0));
    EXPECT_TRUE(m_compiler->isSubsystemSupported(1, 0, 2));
    EXPECT_TRUE(m_compiler->isSubsystemSupported(2, 6, 3));
    EXPECT_FALSE(m_compiler->isSubsystemSupported(1, 0, 8));
}

TEST_F(ParticleMaterialTest, MatricesAreBuiltOncePerStageFromTheParticleNeverFromTheInstanceMatrix)
{
    particleMaterial(0, false);
    SMaterialCompilerContext context;
    context.reset();
    context.m_settings = &m_material->m_settings;
    context.m_stage = 0;
    // The mask is the bit of the stage, 1 << 0 here and 1 << 1 for the pixel stage below. Both
    // fields have to change together.
    context.m_stageMask = 1;
    CStringWriter text;
    // Asking twice for code 0 must not declare the matrix twice, which the shader language would
    // reject as a redefinition. Codes 1 and 3 build on the same world matrix, so they must find it
    // already declared too.
    m_compiler->emitMatrix(context, text, 0);
    m_compiler->emitMatrix(context, text, 0);
    m_compiler->emitMatrix(context, text, 1);
    m_compiler->emitMatrix(context, text, 3);
    const std::string once = text.getString();
    EXPECT_EQ(Testing::countOf(once, "float4x4 _orvane_mmg_wvp = mul(_orvane_matVP, _orvane_mmg_world);\n"), 1u)
        << once;
    EXPECT_EQ(Testing::countOf(once, "float4x4 _orvane_mmg_wv = mul(_orvane_matV, _orvane_mmg_world);\n"), 1u) << once;
    EXPECT_EQ(Testing::countOf(once, "float4x4 _orvane_mmg_world = _orvane_matV;\n"), 1u) << once;
    EXPECT_EQ(Testing::countOf(once, "_orvane_matW"), 0u) << once;
    // Mode 0 rows before the transpose: the sizes on the diagonal, the position last.
    EXPECT_NE(once.find("float3 particleRight = float3(1, 0, 0);\nfloat3 particleUp = float3(0, 1, 0);\n"
                        "float3 particleDir = float3(0, 0, 1);\n_orvane_mmg_world[0].xyz = particleRight * particleSize.x;\n"
                        "_orvane_mmg_world[1].xyz = particleUp * particleSize.y;\n"
                        "_orvane_mmg_world[2].xyz = particleDir * particleSize.z;\n_orvane_mmg_world[3].xyz = particlePos;\n"
                        "_orvane_mmg_world = transpose(_orvane_mmg_world);\n"),
              std::string::npos)
        << once;

    // The inverse is built apart, once, and neither transposed nor spun.
    m_compiler->emitMatrix(context, text, 2);
    m_compiler->emitMatrix(context, text, 4);
    // The writer still holds the text of the first four calls, so these counts cover both groups.
    const std::string both = text.getString();
    EXPECT_EQ(Testing::countOf(both, "float4x4 _orvane_mmg_invworld = _orvane_matV;\n"), 1u) << both;
    EXPECT_EQ(Testing::countOf(both, "float4x4 _orvane_mmg_invwv = mul(_orvane_mmg_invworld, _orvane_matInvV);\n"), 1u)
        << both;
    EXPECT_EQ(Testing::countOf(both, "particleSize = 1.0 / particleSize;\n"), 1u);
    // The one transpose belongs to the world matrix, whose columns become the axes times the
    // sizes. The inverse of such a matrix has the axes divided by the sizes as its rows, so a size
    // of 2 turns into 0.5 and the rows can stay as they are written.
    EXPECT_EQ(Testing::countOf(both, "transpose("), 1u);
    // The pixel stage builds its own.
    context.m_stage = 1;
    context.m_stageMask = 2;
    // The writer is new but the context is the one used for the vertex stage. The matrix has to be
    // declared again, because a record shared by both stages would leave the pixel shader using a
    // name it never declared.
    CStringWriter pixel;
    m_compiler->emitMatrix(context, pixel, 1);
    EXPECT_EQ(Testing::countOf(pixel.getString(), "float4x4 _orvane_mmg_world = _orvane_matV;\n"), 1u);
    // Codes 0 to 4 are all used above; 5 is the first one past them.
    EXPECT_THROW(m_compiler->emitMatrix(context, pixel, 5), CNotSupportedException);
}

TEST_F(ParticleMaterialTest, AlignmentModesDeclareTheirMembersAndModeNineFails)
{
    for (std::uint32_t mode = 0; mode <= 8; ++mode)
    {
        const auto [vertex, pixel] = texts(particleMaterial(mode, false), 2);
        EXPECT_NE(vertex.find("float4 _orvane_particlePos;"), std::string::npos) << mode << vertex;
        // The comparison runs both ways: modes 0 to 2 must not carry the alignment direction in
        // their instance data, and modes 3 to 8 must.
        EXPECT_EQ(vertex.find("_orvane_particleAlignDir;") != std::string::npos, mode >= 3) << mode;
        EXPECT_EQ(vertex.find("_orvane_matW"), std::string::npos) << mode;
    }
    // Mode 8 falls back to the world z axis where the alignment runs along x.
    const std::string eight = texts(particleMaterial(8, false), 2).first;
    // The absolute value also catches an alignment along minus x. 0.99 is the cosine of about 8
    // degrees, so the switch happens before the two axes are quite parallel.
    EXPECT_NE(eight.find("if (abs(dot(particleRight, particleDir)) >= 0.99) { particleRight = float3(0, 0, 1); } "),
              std::string::npos);
    // The exception is caught by hand because its message is checked as well as its type.
    try
    {
        texts(particleMaterial(9, false), 2);
        FAIL() << "mode 9 compiled";
    }
    catch (const CNotSupportedException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid alignment mode");
    }
}

TEST_F(ParticleMaterialTest, SpinEmissiveAndSoftDepthCode)
{
    // Without a linked spin there is no spin code at all.
    const auto [still, stillPixel] = texts(particleMaterial(1, false), 2);
    // This is the common start of the spin value, its angles and its matrix, so one search rules
    // out all three.
    EXPECT_EQ(still.find("_orvane_spin"), std::string::npos) << still;
    EXPECT_NE(stillPixel.find(".xyz += _orvane_emissive;\n"), std::string::npos) << stillPixel;

    const std::string spinning = texts(particleMaterial(1, true), 2).first;
    EXPECT_NE(spinning.find("float _orvane_spin = "), std::string::npos) << spinning;
    EXPECT_NE(spinning.find("float2 _orvane_spinAngles = float2(cos(_orvane_spin), sin(_orvane_spin));\n"), std::string::npos);
    // The spin stands on the right of the product. With matrices applied from the left, as in
    // mul(_orvane_matVP, _orvane_mmg_world), it turns the corner before the size and the alignment
    // act on it.
    EXPECT_NE(spinning.find("_orvane_mmg_world = mul(_orvane_mmg_world, _orvane_spinMat);\n"), std::string::npos) << spinning;

    // Faded by the transparency, dimmed by the extinction in an atmosphere; soft depth scaled by the size.
    CMaterialTarget* target = particleMaterial(0, false);
    target->setInput(8, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
    m_material->m_settings.m_softDepthScale = 2.0f;
    const std::string atmosphere = texts(target, 3).second;
    EXPECT_NE(atmosphere.find(".xyz += _orvane_emissive * _orvane_transparency * _orvane_extinction;\n"), std::string::npos)
        << atmosphere;
    // The setting is written into the text as a literal and divided by the particle's own size: at
    // scale 2 a particle of size 4 gets about 0.5. The search stops at the bracket, so the index
    // expression is left open.
    EXPECT_NE(atmosphere.find("float _orvane_softZParam = 2.000000 / (_orvane_instances["), std::string::npos) << atmosphere;
    // The small addend keeps the division finite for a particle of size 0, where the result is
    // 200000 instead of infinity.
    EXPECT_NE(atmosphere.find("._orvane_particleSize.x + 0.00001);\n"), std::string::npos);
}

// A texture sampled only by the spin graph is gathered for the vertex stage that reads the spin.
TEST_F(ParticleMaterialTest, TexturesOfTheSpinGraphAreGathered)
{
    CMaterialTarget* target = particleMaterial(0, false);
    CRefPtr<CMaterialNode> spinMap = makeTexture2DParameterNode(CNameTag("ParticleMaterialTest spin map"), "spinMap", nullptr);
    // The only other linked input is the constant emissive colour, so a texture found in the
    // context can have come from the spin alone.
    target->setInput(12, makeSwizzleNode(spinMap.get(), "x").get(), TMaterialValueType::Float);
    SMaterialCompilerContext context;
    context.reset();
    context.m_settings = &m_material->m_settings;
    // compileTargetForRuntime() has no parameters for these two, so they are set in the context,
    // unlike the compileTargetPass() call in texts().
    context.m_runtime = 1;
    context.m_subsystem = 2;
    m_compiler->compileTargetForRuntime(context, target);
    const auto found = std::find_if(context.m_textures.begin(), context.m_textures.end(), [](const auto& entry) {
        return entry.second.m_texture == CNameTag("ParticleMaterialTest spin map");
    });
    // This one has to stop the test, since the next line reads through the iterator.
    ASSERT_NE(found, context.m_textures.end());
    EXPECT_NE(found->second.m_stageMask & 1, 0);
    // Without the spin link the texture is not the target's.
    target->setInput(12, nullptr, TMaterialValueType::Float);
    // A second context is needed because the first still lists the spin map.
    SMaterialCompilerContext without;
    without.reset();
    without.m_settings = &m_material->m_settings;
    without.m_runtime = 1;
    without.m_subsystem = 2;
    m_compiler->compileTargetForRuntime(without, target);
    EXPECT_TRUE(without.m_textures.empty());
}
