// The asteroid dust and debris materials drawn as single particles by the particle pipe on the stand-in:
// the generated programs go through its shader compiler and the blended alpha is read back.

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Fields/CAsteroidField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t TargetSize = 32;
    // Node range g of the particles drawn here: up = (g, 1 / g, 0.02 g, u).
    constexpr float G = 100.0f;

    // The camera looks along +z with a 90 degree view: the ray through the centre pixel (16, 16) leaves
    // the axis by half a pixel each way, so a sprite facing the camera at depth D is that much farther.
    double centreDistance(double depth) { return depth * std::sqrt(1.0 + 2.0 / 1024.0); }

    struct SDrawn
    {
        float alpha = 0.0f;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
    };

    class AsteroidMaterialTest : public Testing::CSharedDeviceSuiteTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), sharedRenderer(), &m_entities));
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("AsteroidMaterialEye"));
            m_camera->setNearPlane(0.5f);
            m_camera->setFarPlane(1000.0f);
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createParticlePipe(m_pipe, CNameTag());
            m_white = texture({255, 255, 255, 255});
        }

        void TearDown() override
        {
            CSharedDeviceSuiteTest::TearDown();
            m_instance = nullptr;
            m_system = nullptr;
            m_white = nullptr;
            m_pipe = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
        }

        // A row of R8G8B8A8 texels, sampled without filtering.
        CRefPtr<CTexture> texture(const std::vector<std::uint8_t>& texels)
        {
            const auto width = static_cast<std::uint32_t>(texels.size() / 4);
            CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(
                new C2DImage(CNameTag(), width, 1, 28, const_cast<std::uint8_t*>(texels.data()), 1, 1));
            CRefPtr<CTexture> made = sharedRenderer()->getTextureManager()->createTexture2DFromImage(
                CNameTag::fromID(CNameTag::UnnamedID), image.get(), TTextureUsage::Static, 0, false);
            made->setFilter(TTexFilter::Point);
            made->setAddressMode(TTexAddressMode::Clamp);
            return made;
        }

        // The material's instance on a new one-emitter system holding no particle yet.
        CCompiledMaterialInstance* effect(CCompiledMaterial* material)
        {
            if (m_instance)
            {
                m_scene->getRootNode()->removeChild(m_instance.get());
            }
            m_system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 1));
            m_system->m_material = material;
            CRefPtr<CParticleEmitter> emitter = m_system->createEmitter(CNameTag());
            emitter->m_space = TParticleSpace::World;
            emitter->m_sorting = false;
            m_instance = m_system->createInstance(CNameTag());
            m_scene->getRootNode()->addChild(m_instance.get());
            return emitter->m_materialInstance.get();
        }

        // One particle straight ahead at the depth, drawn alone into a cleared float target; the centre
        // pixel read back.
        SDrawn draw(double depth, float u, const SVec4DF& cell = SVec4DF(0.0f, 0.0f, 1.0f, 1.0f))
        {
            return drawIn(m_instance.get(), m_instance->getEmitterInstanceAt(0), depth, u, cell);
        }

        SDrawn drawIn(CParticleSystemInstance* system, CParticleEmitterInstance* emitter, double depth, float u,
                      const SVec4DF& cell = SVec4DF(0.0f, 0.0f, 1.0f, 1.0f))
        {
            const std::uint32_t index = emitter->_spawnParticle();
            SParticle& particle = system->getParticle(index);
            particle.m_position = SVec3DD(0.0, 0.0, depth);
            const float size = static_cast<float>(depth) * 0.2f;
            particle.m_size = SVec3DF(size, size, size);
            particle.m_alignDir = SVec3DF(0.0f, 1.0f, 0.0f);
            particle.m_texRect = cell;
            *system->getParticleData(0, index) = SVec4DF(G, 1.0f / G, 0.02f * G, u);
            system->updateBounds();
            static const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            bindFloatTargets(TargetSize, black);
            CDX11Renderer* renderer = sharedRenderer();
            renderer->beginFrame();
            m_pipe->prepare(m_camera.get());
            m_pipe->render(m_camera.get());
            renderer->endFrame();
            emitter->_killParticle(index);
            const std::vector<float> texels = readFloatTarget();
            const float* centre = texels.data() + (std::size_t{TargetSize / 2} * TargetSize + TargetSize / 2) * 4;
            return SDrawn{centre[3], centre[0], centre[1], centre[2]};
        }

        // The dust material with a white sprite, the ring texture given and the ring parameters of a field
        // with that near-fade factor and intensity 1.
        CCompiledMaterialInstance* dust(CTexture* ring, float nearFade)
        {
            if (!m_dust)
            {
                m_dust = createAsteroidDustMaterial(CNameTag("AsteroidDustUnderTest"), sharedRenderer(),
                                                    CNameTag("AsteroidDustSprite"), CNameTag("AsteroidRingMap"));
            }
            EXPECT_TRUE(m_dust) << testLog();
            CCompiledMaterialInstance* instance = effect(m_dust.get());
            instance->setTextureParameter(hashString("dustDiffuse"), m_white.get());
            if (ring != nullptr)
            {
                instance->setTextureParameter(hashString("ringColor"), ring);
            }
            instance->setVectorParameter(hashString("ringParams"), SVec4DF(10000.0f, 1.0f, 0.0005f, -nearFade));
            return instance;
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CParticlePipe> m_pipe;
        CRefPtr<CTexture> m_white;
        CRefPtr<CCompiledMaterial> m_dust;
        CRefPtr<CParticleSystem> m_system;
        CRefPtr<CParticleSystemInstance> m_instance;
    };
} // namespace

// Both materials compile for shader model 5 into the two particle subsystems only.
TEST_F(AsteroidMaterialTest, BothMaterialsCompileTheParticleSubsystems)
{
    const CRefPtr<CCompiledMaterial> materials[2] = {
        createAsteroidDustMaterial(CNameTag("AsteroidDustCompiled"), sharedRenderer(), CNameTag("AsteroidDustSprite"),
                                   CNameTag("AsteroidRingMap")),
        createAsteroidDebrisMaterial(sharedRenderer(), CNameTag("AsteroidDebrisSprite"), CNameTag("AsteroidDebrisNormals"))};
    for (const CRefPtr<CCompiledMaterial>& material : materials)
    {
        ASSERT_TRUE(material) << testLog();
        CCompiledMaterialTarget* target = material->getTarget(5).get();
        ASSERT_NE(target, nullptr);
        for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
        {
            EXPECT_EQ(target->getTechnique(subsystem) != nullptr, subsystem == 2 || subsystem == 3) << subsystem;
        }
    }
    EXPECT_EQ(testLog().find("isEmptyOrUnnamed"), std::string::npos) << testLog();
}

// Dust fades in beyond 2 % of g at the near-fade rate and out towards g; where the ring map is empty, or
// with a near-fade rate of 0, it is not there at all. Its blend type of 0.5 halves the alpha written.
TEST_F(AsteroidMaterialTest, DustFadesWithDistanceAndTheRingsAlpha)
{
    // Left half of the ring empty, right half full.
    CRefPtr<CTexture> ring = texture({200, 100, 50, 0, 200, 100, 50, 0, 200, 100, 50, 255, 200, 100, 50, 255});
    struct SCase
    {
        double depth;
        float u;
        float nearFade;
        double expected;
    };
    const double d = centreDistance(50.0);
    const double visible = (1.0 - std::exp2(-(d - 2.0) * 0.01)) * (1.0 - d / G) * 0.5;
    for (const SCase& c : {SCase{1.5, 0.75f, 0.01f, 0.0}, SCase{50.0, 0.75f, 0.01f, visible},
                           SCase{100.0, 0.75f, 0.01f, 0.0}, SCase{150.0, 0.75f, 0.01f, 0.0},
                           SCase{50.0, 0.75f, 0.0f, 0.0}, SCase{50.0, 0.25f, 0.01f, 0.0}})
    {
        dust(ring.get(), c.nearFade);
        const SDrawn drawn = draw(c.depth, c.u);
        EXPECT_NEAR(drawn.alpha, c.expected, 2e-3) << c.depth << " " << c.u << " " << c.nearFade;
    }
    ASSERT_GT(visible, 0.05);
}

// An unnamed ring colour texture is reported and the dummy checkerboard (magenta and dark grey squares)
// is sampled in its place.
TEST_F(AsteroidMaterialTest, UnnamedRingColourSamplesTheDummyTexture)
{
    m_dust = createAsteroidDustMaterial(CNameTag("AsteroidDustDummyRing"), sharedRenderer(),
                                        CNameTag("AsteroidDustSprite"), CNameTag());
    EXPECT_NE(testLog().find("!ringColorName.isEmptyOrUnnamed()"), std::string::npos) << testLog();
    dust(nullptr, 0.01f);
    // Magenta and dark grey, whichever level of the texture is read: red as blue, little green.
    const SDrawn drawn = draw(50.0, 0.05f);
    EXPECT_GT(drawn.red, 0.01f);
    EXPECT_NEAR(drawn.blue, drawn.red, 1e-6f);
    EXPECT_LT(drawn.green, 0.1f * drawn.red);
}

// Debris keeps 1 - (d / g)^2 of its sprite's alpha, read from the particle's cell of the sheet.
TEST_F(AsteroidMaterialTest, DebrisFadesByTheSquareOfDistanceFromItsCell)
{
    CRefPtr<CCompiledMaterial> debris =
        createAsteroidDebrisMaterial(sharedRenderer(), CNameTag("AsteroidDebrisSprite"), CNameTag("AsteroidDebrisNormals"));
    ASSERT_TRUE(debris) << testLog();
    // Left cell opaque, right cell half transparent.
    CRefPtr<CTexture> sheet = texture({128, 128, 128, 255, 128, 128, 128, 128});
    struct SCase
    {
        double depth;
        SVec4DF cell;
        double expected;
    };
    const double half = centreDistance(50.0) / G;
    for (const SCase& c : {SCase{50.0, SVec4DF(0.0f, 0.0f, 0.5f, 1.0f), 1.0 - half * half},
                           SCase{50.0, SVec4DF(0.5f, 0.0f, 0.5f, 1.0f), (1.0 - half * half) * 128.0 / 255.0},
                           SCase{100.0, SVec4DF(0.0f, 0.0f, 0.5f, 1.0f), 0.0}})
    {
        CCompiledMaterialInstance* instance = effect(debris.get());
        instance->setTextureParameter(hashString("debrisDiffuse"), sheet.get());
        const SDrawn drawn = draw(c.depth, 0.0f, c.cell);
        EXPECT_NEAR(drawn.alpha, c.expected, 2e-3) << c.depth << " " << c.cell.x;
    }
}

// The field's update hands its dust emitter's material the ring parameters: the intensity scales the
// colour, the near-fade factor the fade-in (none with 0).
TEST_F(AsteroidMaterialTest, FieldUpdateSetsTheDustRingParameters)
{
    ASSERT_TRUE(m_white);
    m_dust = createAsteroidDustMaterial(CNameTag("AsteroidDustOfField"), sharedRenderer(), CNameTag("AsteroidDustSprite"),
                                        CNameTag("AsteroidRingMap"));
    ASSERT_TRUE(m_dust) << testLog();
    CRefPtr<CTexture> ring = texture({200, 100, 50, 255});
    std::vector<std::uint8_t> pixels(16 * 4, 255);
    CRefPtr<C2DImage> profile = CImageManager::getInstance()->create2D(CNameTag(), 16, 1, 28, pixels.data(), 1, 1);
    auto spaces = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(m_scene.get()));
    CRefPtr<CAsteroidField> field;
    spaces->createAsteroidField(field, CNameTag("MaterialRing"), profile.get(),
                                SBox3DD(SVec3DD(-12000.0, -12000.0, -12000.0), SVec3DD(12000.0, 12000.0, 12000.0)), 2,
                                m_scene->getRootNode(), nullptr, true);
    CParticleEmitterInstance* emitter = field->getDustEmitter();
    // The pipe draws a system only when every emitter has a material; the other two stay empty here.
    for (CParticleEmitterInstance* each : {emitter, field->getDebrisEmitter(), field->getImpostorEmitter()})
    {
        each->getEmitter()->setMaterial(m_dust.get());
    }
    CCompiledMaterialInstance* instance = emitter->getEmitter()->m_materialInstance.get();
    ASSERT_NE(instance, nullptr);
    instance->setTextureParameter(hashString("dustDiffuse"), m_white.get());
    instance->setTextureParameter(hashString("ringColor"), ring.get());

    const double d = centreDistance(50.0);
    const double visible = (1.0 - std::exp2(-(d - 2.0) * 0.01)) * (1.0 - d / G) * 0.5;
    float reds[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        field->m_dustIntensity = k == 0 ? 1.0f : 2.0f;
        field->m_nearFadeFactor = 0.01f;
        field->update(SVec3DD(0.0, 0.0, 0.0), 0.0f);
        const SDrawn drawn = drawIn(field->getParticleSystemInstance(), emitter, 50.0, 0.5f);
        EXPECT_NEAR(drawn.alpha, visible, 2e-3) << k;
        reds[k] = drawn.red;
    }
    EXPECT_GT(reds[0], 0.0f);
    EXPECT_NEAR(reds[1], 2.0f * reds[0], 1e-5f);
    field->m_nearFadeFactor = 0.0f;
    field->update(SVec3DD(0.0, 0.0, 0.0), 0.0f);
    EXPECT_EQ(drawIn(field->getParticleSystemInstance(), emitter, 50.0, 0.5f).alpha, 0.0f);
}
