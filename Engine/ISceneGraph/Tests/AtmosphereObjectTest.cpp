/*
 * Exercises an atmosphere object in a small scene driven by a recording renderer: its bounds and
 * table sizes, its pool slot, the constants and textures it hands to shaders, its camera
 * transforms and its shell object. The fixture sets up names, renderer and scene in that order and
 * takes them down in reverse. A test typically has technique() build a shader technique, lets the
 * atmosphere write to it, then reads the result back through floatsOf, isSet or the renderer's
 * texture units. Built tables are imitated by fillTables, which hangs plain textures on a table
 * record, so no table is drawn here.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Owns everything a test's atmosphere depends on. The technique holds raw pointers to the
    // constants in m_constants, so those must outlive it.
    class AtmosphereObjectTest : public ::testing::Test
    {
    protected:
        AtmosphereObjectTest()
        {
            // Goes in before the first name tag is made, and comes out last in the destructor.
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            // Eight units cover 1 to 4, which technique() binds and the tests read back.
            m_renderer->makeTextureUnits(8);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        ~AtmosphereObjectTest() override
        {
            // Technique and scene are let go while the renderer they were made with still exists.
            // The constants are members, destroyed only after this body, so the technique goes
            // before them.
            m_technique = nullptr;
            m_scene = nullptr;
            // The fixture holds a plain pointer from new, so its own reference is given up by
            // hand.
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // A technique with every atmosphere constant and the four table bindings on units 1 to 4 (the
        // sky table left out when asked).
        CShaderTechnique* technique(bool withSky = true)
        {
            // Assigned before the constants below are replaced: on a second call in one test, the
            // fixture lets go of the earlier technique before the constants it points to are
            // freed.
            m_technique = m_renderer->getShaderManager()->createTechniqueFromSource(CNameTag("Atmo.fx"), "v", "p",
                                                                                    TShaderModel::SM50, 0);
            const std::pair<const char*, TShaderConstantType> constants[] = {
                {"_orvane_fogColor", TShaderConstantType::Float4},
                {"_orvane_fogFalloff", TShaderConstantType::Float},
                {"_orvane_fogThreshold", TShaderConstantType::Float},
                {"_orvane_atmoRadius", TShaderConstantType::Float4},
                {"_orvane_atmoBetaR", TShaderConstantType::Float3},
                {"_orvane_atmobetaMEx", TShaderConstantType::Float3},
                {"_orvane_atmoParams", TShaderConstantType::Float4},
                {"_orvane_atmoInscatRes", TShaderConstantType::Float4}};
            for (const auto& [name, type] : constants)
            {
                // The map keeps ownership and the technique gets only the bare pointer. The
                // declared type fixes how many floats a test reads back, for example four for a
                // Float4 and one for a Float.
                m_constants[name] = std::make_unique<CShaderConstant>(name, type, 1, nullptr, nullptr);
                m_technique->addConstant(m_constants[name].get());
                // Only what the atmosphere sets counts.
                m_constants[name]->clearDirty();
            }
            m_technique->bindTexture(1, "_orvane_atmoTable_inscatt", 1);
            m_technique->bindTexture(2, "_orvane_atmoTable_transmittance", 1);
            m_technique->bindTexture(3, "_orvane_atmoTable_irradiance", 1);
            if (withSky)
            {
                m_technique->bindTexture(4, "_orvane_atmoTable_skyRad", 1);
            }
            return m_technique.get();
        }

        // Copies the constant's raw bytes out as floats, the count coming from its data size: 16
        // bytes give four values. Call technique() first, since at() throws for a name that is not
        // in the map.
        std::vector<float> floatsOf(const char* name) const
        {
            const CShaderConstant* constant = m_constants.at(name).get();
            const auto* data = reinterpret_cast<const float*>(constant->getData());
            return std::vector<float>(data, data + constant->getDataSize() / sizeof(float));
        }
        // technique() clears the flag after adding each constant, so a dirty one has been written
        // since then. This tells a value that was set from one that merely holds its initial
        // content.
        bool isSet(const char* name) const { return m_constants.at(name)->isDirty(); }

        CRefPtr<CTexture> texture(const char* name, TTexType type = TTexType::Tex2D)
        {
            STextureDesc desc;
            desc.m_type = type;
            // A volume gets two slices and a flat texture one.
            desc.m_depth = type == TTexType::Tex3D ? 2 : 1;
            desc.m_width = 4;
            desc.m_height = 4;
            desc.m_mipCount = 1;
            desc.m_arraySize = 1;
            desc.m_format = 28;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            return CRefPtr<CTexture>::adopt(
                new Testing::CRecordingTexture(m_renderer, CNameTag(name), desc, m_renderer->m_deviceMaxAnisotropy));
        }

        CRefPtr<CRenderTargetView> view(const char* name)
        {
            // This reference ends with the function; later the texture is reached through the
            // view's getTexture().
            CRefPtr<CTexture> viewed = texture(name);
            SRenderTargetViewDesc desc;
            desc.m_format = 28;
            desc.m_arraySize = 1;
            return m_renderer->getTextureManager()->createRenderTargetView(CNameTag(), desc, viewed.get());
        }

        // Makes a record look built. The textures are 4 x 4 whatever sizes the record states, so a
        // resolution constant that matches the record was taken from its fields and not from the
        // textures. The prefix keeps the names of the two sets apart.
        void fillTables(SAtmosphereTable& table, const char* prefix)
        {
            CRefPtr<CTexture> volume = texture((std::string(prefix) + "Inscatter").c_str(), TTexType::Tex3D);
            table.m_inscatter = CRefPtr<CRenderable3DTextureProxy>::adopt(new CRenderable3DTextureProxy(volume.get()));
            table.m_transmittance = view((std::string(prefix) + "Transmittance").c_str());
            table.m_irradiance = view((std::string(prefix) + "Irradiance").c_str());
            table.m_skyRadiance = view((std::string(prefix) + "Sky").c_str());
        }

        // The scene is given this object's address, so it is declared ahead of the scene and
        // destroyed after it.
        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CShaderTechnique> m_technique;
        std::map<std::string, std::unique_ptr<CShaderConstant>> m_constants;
    };

    // Compares with a small tolerance because the points come out of single-precision matrices.
    void expectAtmospherePoint(const SVec3DF& point, float x, float y, float z)
    {
        EXPECT_NEAR(point.x, x, 1e-4f);
        EXPECT_NEAR(point.y, y, 1e-4f);
        EXPECT_NEAR(point.z, z, 1e-4f);
    }

    // Runs the call and returns the text of the CException it throws, copied before the exception
    // goes away. A call that throws nothing gives "no exception", which matches none of the
    // expected messages; exceptions of other types pass through and fail the test.
    template <typename F> std::string atmosphereTestMessage(F&& call)
    {
        try
        {
            call();
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "no exception";
    }
} // namespace

TEST_F(AtmosphereObjectTest, NewAtmosphereDescribesItsTablesAndBounds)
{
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    EXPECT_TRUE(atmosphere->getName().isEmptyOrUnnamed());
    EXPECT_EQ(atmosphere->getTypeMask() & 0x100000u, 0x100000u);
    // The outer radius is the planet's 6360 plus a thickness of 60, and the box is the cube around
    // that sphere.
    EXPECT_EQ(atmosphere->getLocalSphere().m_sphere.radius, 6420.0);
    EXPECT_EQ(atmosphere->getLocalBox().m_box.min, SVec3DD(-6420, -6420, -6420));
    EXPECT_EQ(atmosphere->getLocalBox().m_box.max, SVec3DD(6420, 6420, 6420));

    const SAtmosphereTable& low = atmosphere->getLowTable();
    const SAtmosphereTable& high = atmosphere->getHighTable();
    EXPECT_EQ(low.m_owner, atmosphere.get());
    EXPECT_TRUE(low.m_highPriority);
    EXPECT_FALSE(high.m_highPriority);
    // Compared as one list, so that a failure prints all ten sizes together. The order is
    // transmittance, irradiance, then r, mu, mu_s and nu, then sky.
    EXPECT_EQ((std::vector<std::uint32_t>{low.m_transmittance_width, low.m_transmittance_height, low.m_irradiance_width,
                                          low.m_irradiance_height, low.m_res_r, low.m_res_mu, low.m_res_mu_s,
                                          low.m_res_nu, low.m_sky_width, low.m_sky_height}),
              (std::vector<std::uint32_t>{16, 8, 8, 4, 4, 16, 8, 4, 16, 16}));
    EXPECT_EQ(
        (std::vector<std::uint32_t>{high.m_transmittance_width, high.m_transmittance_height, high.m_irradiance_width,
                                    high.m_irradiance_height, high.m_res_r, high.m_res_mu, high.m_res_mu_s,
                                    high.m_res_nu, high.m_sky_width, high.m_sky_height}),
        (std::vector<std::uint32_t>{256, 64, 64, 16, 32, 128, 32, 8, 256, 256}));
    EXPECT_FLOAT_EQ(atmosphere->getMieExtinction().x, 0.02f / 0.9f);

    // Each setter must refresh the bounds from the current pair of values: 1000 + 60 = 1060 here,
    // then 1000 + 40 = 1040 once the thickness changes too.
    atmosphere->setPlanetRadius(1000);
    EXPECT_EQ(atmosphere->getLocalSphere().m_sphere.radius, 1060.0);
    atmosphere->setThickness(40);
    EXPECT_EQ(atmosphere->getLocalBox().m_box.max.x, 1040.0);
}

// Test runs that do not judge the sky ask for the full table at the preview's sizes; it stays the full table
// (built after the preview, with every scattering order), and any other value keeps the shipped sizes. Asking for
// the cached ones without a table pipe (no cache) is asking for the preview's.
TEST_F(AtmosphereObjectTest, TheFullTableTakesThePreviewSizesOnlyWhenAskedExactly)
{
    const char* kept = std::getenv("ORVANE_ATMOSPHERE_FULL_TABLE");
    // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // kept serves only to tell an unset variable from an empty one.
    const std::string before = kept != nullptr ? kept : "";
    // A null value stands for the variable being unset. "Preview" with a capital shows that the
    // match is case-sensitive.
    const struct
    {
        const char* value;
        std::uint32_t r;
        std::uint32_t transmittanceWidth;
        std::uint32_t skyWidth;
    } cases[] = {{"preview", 4, 16, 16}, {"cached", 4, 16, 16},   {"Preview", 32, 256, 256},
                 {"", 32, 256, 256},      {nullptr, 32, 256, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        // Must come before the atmosphere is created, whose sizes are checked without any further
        // call. The last argument makes setenv overwrite the value of the previous case.
        c.value != nullptr ? ::setenv("ORVANE_ATMOSPHERE_FULL_TABLE", c.value, 1) : ::unsetenv("ORVANE_ATMOSPHERE_FULL_TABLE");
        CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
        const SAtmosphereTable& high = atmosphere->getHighTable();
        EXPECT_FALSE(high.m_highPriority);
        EXPECT_EQ(high.m_res_r, c.r);
        EXPECT_EQ(high.m_transmittance_width, c.transmittanceWidth);
        EXPECT_EQ(high.m_sky_width, c.skyWidth);
        // The coarse table keeps its four layers whatever the variable says.
        EXPECT_EQ(atmosphere->getLowTable().m_res_r, 4u);
    }
    // Puts the environment back for later tests in the same process. The checks above are EXPECTs,
    // which do not leave the test when they fail, so this line is still reached.
    kept != nullptr ? ::setenv("ORVANE_ATMOSPHERE_FULL_TABLE", before.c_str(), 1) : ::unsetenv("ORVANE_ATMOSPHERE_FULL_TABLE");
}

TEST_F(AtmosphereObjectTest, AtmospheresTakeAndReturnPoolSlots)
{
    CRefPtr<CAtmosphereObject> first = resources()->createAtmosphereObject();
    CRefPtr<CAtmosphereObject> second = resources()->createAtmosphereObject();
    EXPECT_EQ(first->m_subResID, 0);
    EXPECT_EQ(second->m_subResID, 1);
    // Drops the only reference, which destroys the atmosphere and empties slot 0. The next one
    // made takes that slot rather than slot 2.
    first = nullptr;
    EXPECT_EQ(resources()->getAtmospherePool()[0], nullptr);
    CRefPtr<CAtmosphereObject> third = resources()->createAtmosphereObject();
    EXPECT_EQ(third->m_subResID, 0);
    CArray<CSceneResource*> listed;
    m_scene->forEachResource(CSceneResource::AtmosphereObjectBit, listed);
    // Stops the test here on a wrong count, since the next line reads the first element.
    ASSERT_EQ(listed.getSize(), 2u);
    // The list follows slot order and not age: the third atmosphere sits in slot 0, ahead of the
    // older one in slot 1.
    EXPECT_EQ(listed[0], third.get());
}

TEST_F(AtmosphereObjectTest, FogAtmospheresRefuseScatteringParameters)
{
    auto fog = CRefPtr<CAtmosphereObject>::adopt(
        new CAtmosphereObject(m_scene.get(), CAtmosphereObject::TAtmosphereType::FogExponential));
    const std::string invalid = "Property invalid for atmosphere type\n";
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setPlanetRadius(1); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setThickness(1); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setRayleighScattering(SVec3DF()); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setMieScattering(SVec3DF()); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setMieExtinction(SVec3DF()); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setRayleighHeight(1); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setMieHeight(1); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->setMieG(1); }), invalid);
    EXPECT_EQ(atmosphereTestMessage([&] { fog->updateTables(); }),
              "Atmosphere object tables can only be updated for scattering type\n");
    // The refused call with 1 above left the radius at its default, so the setter throws before it
    // stores anything.
    EXPECT_EQ(fog->getPlanetRadius(), 6360.0);

    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(5, 6, 7));
    SMatrix44F a;
    SMatrix44F b;
    // Planted values: finding 0 afterwards proves that both matrices were written and not just
    // left alone.
    a.m[3] = 9.0f;
    b.m[3] = 9.0f;
    fog->getCameraTransforms(camera.get(), &a, &b);
    EXPECT_EQ(a.m[3], 0.0f);
    EXPECT_EQ(b.m[3], 0.0f);
    EXPECT_EQ(a.m[12], 0.0f);

    // Falloff and threshold get different values, so that swapping the two constants would show.
    fog->m_fogFalloff = 0.25f;
    fog->m_fogThreshold = 0.5f;
    fog->setShaderConstants(technique());
    EXPECT_EQ(floatsOf("_orvane_fogColor"), (std::vector<float>{0.4f, 0.7f, 1.0f, 1.0f}));
    EXPECT_EQ(floatsOf("_orvane_fogFalloff"), (std::vector<float>{0.25f}));
    EXPECT_EQ(floatsOf("_orvane_fogThreshold"), (std::vector<float>{0.5f}));
    // The technique does have the scattering constants, yet a fog atmosphere leaves them
    // untouched.
    EXPECT_FALSE(isSet("_orvane_atmoRadius"));
    EXPECT_FALSE(isSet("_orvane_atmoParams"));
}

TEST_F(AtmosphereObjectTest, ConstantsAndTablesFollowTheUsableSet)
{
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    // Leaves out the sky binding, so bindTables also has to cope with a table the shader does not
    // use.
    CShaderTechnique* shaders = technique(false);

    // Before any table exists: the parameters, but no resolution and no bindings.
    atmosphere->setShaderConstants(shaders);
    atmosphere->bindTables(shaders);
    // Ground radius, top at 6360 + 60, one more unit beyond that, and an unused-looking fourth
    // value that must be 0.
    EXPECT_EQ(floatsOf("_orvane_atmoRadius"), (std::vector<float>{6360, 6420, 6421, 0}));
    EXPECT_EQ(floatsOf("_orvane_atmoParams"), (std::vector<float>{8.0f, 1.2f, 0.76f, 1.0f}));
    EXPECT_FLOAT_EQ(floatsOf("_orvane_atmoBetaR")[2], 0.0331f);
    EXPECT_FALSE(isSet("_orvane_atmoInscatRes"));
    EXPECT_FALSE(isSet("_orvane_fogColor"));
    EXPECT_EQ(m_renderer->getTextureUnit(1)->getTexture(), nullptr);

    // The coarse set once it exists, and the fine one as soon as its inscatter does.
    fillTables(atmosphere->getLowTable(), "Low");
    atmosphere->setShaderConstants(shaders);
    // The order is nu, mu_s, mu, r, the reverse of the record's fields: the coarse table's r 4, mu
    // 16, mu_s 8 and nu 4 become 4, 8, 16, 4.
    EXPECT_EQ(floatsOf("_orvane_atmoInscatRes"), (std::vector<float>{4, 8, 16, 4}));
    fillTables(atmosphere->getHighTable(), "High");
    atmosphere->setShaderConstants(shaders);
    // Both sets are filled now, and the fine one wins.
    EXPECT_EQ(floatsOf("_orvane_atmoInscatRes"), (std::vector<float>{8, 32, 128, 32}));
    atmosphere->bindTables(shaders);
    const SAtmosphereTable& high = atmosphere->getHighTable();
    EXPECT_EQ(m_renderer->getTextureUnit(1)->getTexture(), high.m_inscatter->getTexture());
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), high.m_transmittance->getTexture());
    EXPECT_EQ(m_renderer->getTextureUnit(3)->getTexture(), high.m_irradiance->getTexture());
    EXPECT_EQ(m_renderer->getTextureUnit(4)->getTexture(), nullptr) << "the technique has no sky binding";
    // Binding again over bound units replaces nothing and throws nothing.
    atmosphere->bindTables(shaders);
    atmosphere->unbindTables(shaders);
    for (std::uint32_t unit = 1; unit <= 3; ++unit)
    {
        EXPECT_EQ(m_renderer->getTextureUnit(unit)->getTexture(), nullptr);
    }

    // Camera transforms: camera space into the atmosphere's space, then into the sky frame.
    atmosphere->setPosition(SVec3DD(0, 0, 100));
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(0, 10, 0));
    // The two sets get different shifts, so the result shows which one was used: x = 1 means the
    // fine set, 7 would mean the coarse one.
    atmosphere->getHighTable().m_skyTransform = SMatrix44D::makeTranslation(SVec3DD(1, 0, 0));
    atmosphere->getLowTable().m_skyTransform = SMatrix44D::makeTranslation(SVec3DD(7, 0, 0));
    SMatrix44F a;
    SMatrix44F b;
    atmosphere->getCameraTransforms(camera.get(), &a, &b);
    // The camera's origin seen from the atmosphere is (0, 10, 0) - (0, 0, 100) = (0, 10, -100).
    // The second matrix adds the sky frame's shift of 1 in x.
    expectAtmospherePoint(a.transformPoint(SVec3DF()), 0, 10, -100);
    expectAtmospherePoint(b.transformPoint(SVec3DF()), 1, 10, -100);
    // Either output may be left out; with both null the call must simply return.
    atmosphere->getCameraTransforms(camera.get(), nullptr, nullptr);

    // The lighting pipes' form: through the camera's view matrix.
    SMatrix44F relative;
    CTransformNode::getMatrixRelativeTo(atmosphere.get(), relative, camera.get());
    expectAtmospherePoint(relative.transformPoint(SVec3DF()), 0, 10, -100);
}

TEST_F(AtmosphereObjectTest, MaterialParametersAndTheirErrors)
{
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    // A missing target throws, whereas a target without a technique, tried next, only logs an
    // error.
    EXPECT_EQ(atmosphereTestMessage([&] { atmosphere->applyParameters(nullptr, 0); }), "This object has no material\n");

    auto target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, 5));
    {
        // Captures the log for this block only.
        Testing::CLogCapture log;
        atmosphere->applyParameters(target.get(), 0);
        EXPECT_NE(log.read().find("Error: Could not apply atmospheric parameters due to missing shader technique!\n"),
                  std::string::npos);
    }

    // The technique goes into slot 0, the same index that applyParameters is given.
    target->setTechnique(0, technique());
    atmosphere->applyParameters(target.get(), 0);
    EXPECT_EQ(floatsOf("_orvane_atmoRadius")[1], 6420.0f);
    // With a usable set the textures go to the material's parameters (none of those names here).
    fillTables(atmosphere->getLowTable(), "Low");
    atmosphere->applyParameters(target.get(), 0);
    EXPECT_EQ(floatsOf("_orvane_atmoInscatRes"), (std::vector<float>{4, 8, 16, 4}));
    target->setTechnique(0, nullptr);
}

TEST_F(AtmosphereObjectTest, ShellObjectsFollowTheAtmosphere)
{
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    CRefPtr<CObject> shell = resources()->createObject(nullptr, CNameTag("Shell"));
    // Attaching a shell makes it a child of the atmosphere, switches off its shadows and its
    // atmosphere tracking, and assigns this atmosphere to it directly.
    atmosphere->setShellObject(shell.get());
    EXPECT_EQ(shell->getParent(), atmosphere.get());
    EXPECT_FALSE(shell->m_castShadows);
    EXPECT_FALSE(shell->m_receiveShadows);
    EXPECT_FALSE(shell->m_trackAtmosphere);
    EXPECT_EQ(shell->getAtmosphere(), atmosphere.get());

    CRefPtr<CObject> replacement = resources()->createObject(nullptr, CNameTag("Shell2"));
    // A new shell pushes out the old one, which loses both its parent and its atmosphere. The
    // test's own reference keeps the old shell alive for the checks.
    atmosphere->setShellObject(replacement.get());
    EXPECT_EQ(shell->getParent(), nullptr);
    EXPECT_EQ(shell->getAtmosphere(), nullptr);
    EXPECT_EQ(atmosphere->getShellObject(), replacement.get());
    // Null takes the current shell off without putting another in its place.
    atmosphere->setShellObject(nullptr);
    EXPECT_EQ(replacement->getParent(), nullptr);
}
