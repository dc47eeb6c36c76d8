/*
 * Checks how the parameters gathered in a compiler context become compiled parameters of a target.
 * A test fills m_context through the compiler's add and register calls, then bindPassParameters
 * hands them to m_target for one subsystem and technique. The target outlives the context, so a
 * later bind under another subsystem meets the parameters already there and has to share them or
 * throw. The results are read back by name hash, by list and per subsystem. One test covers the
 * instance limit, which needs the context alone.
 */
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTime.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Patterns/CNameManager.h"

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;

namespace MaterialPassParametersTest
{
    // A renderer, a test compiler and a compiled target that passes hand their parameters to.
    class PassParameters : public ::testing::Test
    {
    protected:
        // The order matters: the name manager comes first, then the renderer, whose pointer the
        // compiler and the target take.
        PassParameters()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_renderer->makeTextureUnits(16);
            m_instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_instructions.get(), m_renderer));
            m_instructions->setCompiler(m_compiler.get());
            m_target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, 5));
            m_context.reset();
            m_context.m_stageMask = 2;
        }
        // Members are destroyed only after this body has run, when the renderer and the name
        // manager would already be gone. The references are therefore dropped by hand first, then
        // the renderer is released, and the name manager goes last.
        ~PassParameters() override
        {
            m_target = nullptr;
            m_techniques.clear();
            m_compiler = nullptr;
            m_instructions = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        // The returned pointer is borrowed. m_techniques holds the reference until the destructor,
        // so the pointer stays valid when the vector grows.
        CShaderTechnique* technique()
        {
            m_techniques.push_back(m_renderer->createShaderTechnique(
                CNameTag(), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr));
            return m_techniques.back().get();
        }

        // The stage mask comes from the context, so after m_context.reset() a test has to set it
        // again before adding textures. In the tests below scope 1 ends in the Global list, 4 in
        // User and 32 in Light.
        void texture(const char* variable, const char* resource, int count, int type = 1, int scope = 1)
        {
            m_compiler->addTexture(m_context, resource, variable, type, scope, m_context.m_stageMask, count, -1, -1);
        }

        // The lookup goes by the hash of the shader variable's name, not the resource name, and
        // gives null for a parameter the target does not have.
        CCompiledMaterialParameter* find(const char* name) const { return m_target->findParameter(CString(name).getHash()); }

        // Names are returned in list order, so a comparison checks the order and duplicates as
        // well as the content.
        std::vector<std::string> listed(CCompiledMaterialTarget::TList list) const
        {
            std::vector<std::string> names;
            const CArray<CCompiledMaterialParameter*>& parameters = m_target->getParameterList(list);
            for (std::uint64_t i = 0; i < parameters.getSize(); ++i)
            {
                names.emplace_back(parameters[i]->getName().getBuffer());
            }
            return names;
        }

        // This is a plain pointer that owns one reference, which the destructor gives back.
        CRecordingRenderer* m_renderer;
        CRefPtr<CDX11MaterialCompiler> m_instructions;
        CRefPtr<CTestMaterialCompiler> m_compiler;
        CRefPtr<CCompiledMaterialTarget> m_target;
        std::vector<CRefPtr<CShaderTechnique>> m_techniques;
        SMaterialCompilerContext m_context;
    };

    TEST_F(PassParameters, InstancesPerDrawFollowTheRegistersOfOneElement)
    {
        // The results fit 4096 registers divided by the size of one element, rounded down and kept
        // between 1 and 64. A size of 100 gives 40.96 and so 40, 48 gives 85 and is cut to 64, and
        // 4096 leaves room for one. A size of zero gives 1.
        const struct
        {
            int registers;
            int instances;
        } cases[] = {{4, 64}, {48, 64}, {100, 40}, {0, 1}, {4096, 1}};
        for (const auto& c : cases)
        {
            m_context.m_instanceDataSize = c.registers;
            m_compiler->computeMaxInstances(m_context);
            EXPECT_EQ(m_context.m_maxInstances, c.instances) << c.registers << " registers";
        }
    }

    TEST_F(PassParameters, EachKindOfParameterBecomesItsCompiledKindOnceAcrossSubsystems)
    {
        // In this call the second number, 2, is the stage mask and the third, 5, is the tracker;
        // both are checked on the compiled parameter below.
        m_compiler->addCameraParameter(m_context, "_orvane_matV", 1, 2, 5, 1, 0);
        m_compiler->addGlobalParameter(m_context, "_orvane_time", 2, 2, 0, 1, 2);
        m_compiler->addGlobalParameter(m_context, "_orvane_sceneCamPosWorld", 2, 2, 0, 1, 8);
        m_compiler->addPerInstanceParameter(m_context, "_orvane_matW", 1, 1, 0, 1, 0);
        SMaterialParameter user;
        user.m_name = "u_tint";
        user.m_type = 2;
        user.m_stageMask = 2;
        user.m_scope = TMaterialParameterScope::User;
        const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(user.m_data, tint, sizeof(tint));
        m_compiler->registerUserParameter(m_context, user);
        // Rates (1, 2, 3, 4) and limits (10, 20, 30, 40) of the time parameter.
        SMaterialParameter& time = m_context.m_parameters.find(CString("_orvane_time").getHash())->second;
        const float settings[8] = {1, 2, 3, 4, 10, 20, 30, 40};
        // The values must be in place before the bind that builds the compiled parameter. The
        // fourth float becomes the w of the rates, 4, and the fifth the x of the limits, 10.
        std::memcpy(time.m_data, settings, sizeof(settings));
        // The flags are stored per subsystem: subsystem 0 receives 1 here, while subsystem 8,
        // bound later from a reset context, receives 0.
        m_context.m_instanceDataFlags = 1;
        CShaderTechnique* first = technique();
        m_compiler->bindPassParameters(m_context, m_target.get(), 0, first);

        EXPECT_EQ(find("_orvane_matW"), nullptr) << "untracked per-instance data is the renderer's";
        // A missing parameter must stop the test here, since the lines below dereference the
        // result.
        ASSERT_NE(find("_orvane_matV"), nullptr);
        EXPECT_EQ(find("_orvane_matV")->getKind(), 1);
        EXPECT_EQ(find("_orvane_matV")->getTracker(), 5);
        EXPECT_EQ(find("_orvane_sceneCamPosWorld")->getKind(), 5);
        // The cast proves the concrete kind and gives access to its rates and limits.
        const auto* clock = dynamic_cast<CCompiledMaterialParameterTime*>(find("_orvane_time"));
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->getRates().w, 4.0f);
        EXPECT_EQ(clock->getLimits().x, 10.0f);
        const auto* tintParameter = dynamic_cast<CCompiledMaterialParameterUser*>(find("u_tint"));
        ASSERT_NE(tintParameter, nullptr);
        EXPECT_EQ(std::memcmp(tintParameter->getValue(), tint, sizeof(tint)), 0);
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::Camera), std::vector<std::string>{"_orvane_matV"});
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::User), std::vector<std::string>{"u_tint"});
        EXPECT_EQ(m_target->getTechnique(0), first);
        EXPECT_EQ(m_target->getInstanceDataFlags(0), 1u);

        // The next subsystem shares the parameter and widens its stages.
        m_context.reset();
        m_compiler->addCameraParameter(m_context, "_orvane_matV", 1, 1, 5, 1, 0);
        CShaderTechnique* second = technique();
        m_compiler->bindPassParameters(m_context, m_target.get(), 8, second);
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::Camera), std::vector<std::string>{"_orvane_matV"});
        // Subsystem 0 bound the matrix with stage mask 2 and this one with mask 1, so the shared
        // parameter carries 2 | 1 = 3.
        EXPECT_EQ(find("_orvane_matV")->getBindingFlags(), 3);
        EXPECT_EQ(m_target->getInstanceDataFlags(8), 0u);

        m_context.reset();
        // The name matches the shared parameter but the tracker is 8 instead of 5, so the bind has
        // to throw rather than let one parameter follow two sources.
        m_compiler->addCameraParameter(m_context, "_orvane_matV", 1, 1, 8, 1, 0);
        EXPECT_THAT(messageOf([&] { m_compiler->bindPassParameters(m_context, m_target.get(), 2, technique()); }),
                    HasSubstr("Cannot share compiled material parameter: tracker does not match"));
    }

    TEST_F(PassParameters, AUserArrayLongerThanTheDefaultStartsAtZeroPastIt)
    {
        SMaterialParameter user;
        user.m_name = "u_colors";
        user.m_type = 2;
        user.m_stageMask = 2;
        user.m_count = 5;
        user.m_scope = TMaterialParameterScope::User;
        // A non-zero byte fills the whole default, so that copied bytes can be told from the zeros
        // after them.
        std::memset(user.m_data, 0x3f, sizeof(user.m_data));
        m_compiler->registerUserParameter(m_context, user);
        m_compiler->bindPassParameters(m_context, m_target.get(), 0, technique());
        const auto* colors = dynamic_cast<CCompiledMaterialParameterUser*>(find("u_colors"));
        ASSERT_NE(colors, nullptr);
        // Five elements of 16 bytes make 80. The default supplies the first 64, which is four
        // elements, and the fifth has to be zero.
        std::vector<std::uint8_t> expected(80, 0);
        std::memset(expected.data(), 0x3f, 64);
        EXPECT_EQ(std::vector<std::uint8_t>(colors->getValue(), colors->getValue() + 80), expected);
    }

    TEST_F(PassParameters, TexturesTakeTheirUnitCountPerSubsystem)
    {
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = 4;
        desc.m_height = 4;
        desc.m_mipCount = 1;
        desc.m_format = 28;
        desc.m_usage = TTextureUsage::Dynamic;
        // The texture has to exist before the bind, which finds it by its resource name, "rock",
        // while the parameter is named after the variable, "g_rock".
        CRefPtr<CTexture> rock = m_renderer->getTextureManager()->createTexture(CNameTag("rock"), desc, nullptr);
        texture("g_rock", "rock", 1);
        texture("_orvane_lightShadowMap", "_orvane_lightShadowMap", 5, 4, 32);
        // No texture has this name. The parameter is still created and listed, but with no
        // textures in it.
        texture("g_missing", "nothing_of_that_name", 1, 1, 4);
        m_compiler->bindPassParameters(m_context, m_target.get(), 2, technique());

        const auto* rockParameter = dynamic_cast<CCompiledMaterialParameterTexture*>(find("g_rock"));
        ASSERT_NE(rockParameter, nullptr);
        ASSERT_EQ(rockParameter->getTextures().getSize(), 1u);
        EXPECT_EQ(rockParameter->getTextures()[0].get(), rock.get());
        EXPECT_EQ(rockParameter->getUnitCount(2), 1);
        // Nothing was bound for subsystem 0, so its count is zero even though subsystem 2 has one.
        EXPECT_EQ(rockParameter->getUnitCount(0), 0);
        const auto* shadows = dynamic_cast<CCompiledMaterialParameterTexture*>(find("_orvane_lightShadowMap"));
        ASSERT_NE(shadows, nullptr);
        EXPECT_EQ(shadows->getUnitCount(2), 5);
        EXPECT_EQ(find("_orvane_lightShadowMap_1"), nullptr) << "placeholders only hold units";
        EXPECT_EQ(dynamic_cast<CCompiledMaterialParameterTexture*>(find("g_missing"))->getTextures().getSize(), 0u);
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::Global), std::vector<std::string>{"g_rock"});
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::Light), std::vector<std::string>{"_orvane_lightShadowMap"});
        EXPECT_EQ(listed(CCompiledMaterialTarget::TList::User), std::vector<std::string>{"g_missing"});

        // The same texture bound again in the subsystem must take as many units.
        m_compiler->bindPassParameters(m_context, m_target.get(), 2, technique());
        // The target still records five units for the shadow map in subsystem 2, so asking for
        // three from a fresh context is a conflict.
        m_context.reset();
        m_context.m_stageMask = 2;
        texture("_orvane_lightShadowMap", "_orvane_lightShadowMap", 3, 4, 32);
        EXPECT_EQ(messageOf([&] { m_compiler->bindPassParameters(m_context, m_target.get(), 2, technique()); }),
                  "TMUs binding conflict\n");

        m_context.reset();
        m_context.m_stageMask = 2;
        // Scope 64 belongs to none of the lists. Subsystem 3 has no bindings yet, so the unit
        // conflict above cannot get in the way of this error.
        texture("g_bad", "g_bad", 1, 1, 64);
        EXPECT_EQ(messageOf([&] { m_compiler->bindPassParameters(m_context, m_target.get(), 3, technique()); }),
                  "Unknown parameter scope!\n");
    }
} // namespace MaterialPassParametersTest
