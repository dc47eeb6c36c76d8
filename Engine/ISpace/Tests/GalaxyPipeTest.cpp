#include "GalaxyPipeDrawSuite.h"

using namespace Orvane::Engine;
using namespace GalaxyPipeSuite;

TEST_F(GalaxyPipeDrawTest, ConstructionMakesTheChildrenTexturesAndColours)
{
    // The background pipe and then the particle pipe, made and registered by the space manager.
    ASSERT_EQ(m_pipe->getChildCount(), 2u);
    CGalaxyBackgroundPipe* back = background();
    EXPECT_EQ(m_pipe->getChildren()[0], back);
    CParticlePipe* particles = m_pipe->getParticlePipe();
    EXPECT_EQ(m_pipe->getChildren()[1], particles);
    EXPECT_EQ(particles->getName().getString(), CString("Particle"));
    EXPECT_EQ(particles->getManager(), static_cast<CManager*>(s_shared->m_spaces.get()));
    EXPECT_EQ(particles->getOctree(), m_pipe->getDustInstance()) << "the particle pipe draws the dust alone";
    ASSERT_NE(m_pipe->getDustInstance(), nullptr);
    EXPECT_EQ(back->getName().getString(), CString("GalaxyBackground"));
    EXPECT_EQ(back->getOwner(), m_pipe);
    EXPECT_EQ(back->getManager(), static_cast<CManager*>(s_shared->m_spaces.get()));
    EXPECT_EQ(m_pipe->getManager(), static_cast<CManager*>(s_shared->m_spaces.get()));

    expectVector(back->getHaloBorderColor(), 54.0f, 216.0f, 540.0f);
    expectVector(back->getHaloCenterColor(), 540.0f, 270.0f, 108.0f);
    expectVector(back->getDiskBorderColor(), 25.0f, 31.25f, 62.5f);
    expectVector(back->getDiskCenterColor(), 62.5f, 43.75f, 31.25f);

    struct SExpected
    {
        CTexture* texture;
        TTexType type;
        std::uint32_t width, height, depth, format;
        TTexAddressMode address;
    };
    const C2DImage* density = s_shared->m_galaxy->getDensityImage();
    const SExpected textures[] = {
        {back->getGalaxyVolumeTexture(), TTexType::Tex3D, 128, 128, 128, 54, TTexAddressMode::Clamp},
        {back->getNoiseVolumeTexture(), TTexType::Tex3D, 64, 64, 64, 10, TTexAddressMode::Wrap},
        {back->getDiskTexture(), TTexType::Tex2D, density->getWidth(), density->getHeight(), 0, density->getFormat(),
         TTexAddressMode::Clamp},
        {back->getTilingNoiseTexture(), TTexType::Tex2D, 128, 128, 0, 0, TTexAddressMode::Wrap},
        {m_pipe->getSkyCubeTarget()->getTexture(), TTexType::TexCube, 2048, 2048, 0, 10, TTexAddressMode::Clamp},
    };
    for (const SExpected& expected : textures)
    {
        ASSERT_NE(expected.texture, nullptr);
        const STextureDesc& desc = expected.texture->getDesc();
        SCOPED_TRACE(expected.width);
        EXPECT_EQ(desc.m_type, expected.type);
        EXPECT_EQ(desc.m_width, expected.width);
        EXPECT_EQ(desc.m_height, expected.height);
        if (expected.depth != 0)
        {
            EXPECT_EQ(desc.m_depth, expected.depth);
        }
        if (expected.format != 0)
        {
            EXPECT_EQ(desc.m_format, expected.format);
        }
        EXPECT_EQ(desc.m_mipCount, 1u);
        EXPECT_EQ(expected.texture->getAddressModeU(), expected.address);
        EXPECT_EQ(expected.texture->getAddressModeV(), expected.address);
        EXPECT_EQ(expected.texture->getAddressModeW(), expected.address);
        EXPECT_EQ(expected.texture->getFilter(), TTexFilter::LinearNoMip);
    }

    EXPECT_EQ(back->getVolumeTechnique()->getName().getString(), CString("_orvane_galaxyBackgroundTech"));
    EXPECT_EQ(back->getDiskTechnique()->getName().getString(), CString("_orvane_galaxyDiskTech"));
    EXPECT_EQ(m_pipe->getSkyboxTechnique()->getName().getString(), CString("_orvane_skyboxLightProbe"));
    EXPECT_EQ(m_pipe->getSunGlowTechnique()->getName().getString(), CString("_orvane_galaxySunGlow"));
    expectVector(s_shared->m_initialObserver, 0.0f, 0.0f, 0.0f);
    expectVector(s_shared->m_initialLastCubeMapPosition, 9999999.0f, 9999999.0f, 9999999.0f);
    EXPECT_TRUE(s_shared->m_initiallyDirty);
    EXPECT_EQ(s_shared->m_initialSun, 0) << "the sun starts switched off";

    // With the galaxy's transform at identity the observer is the point given, in single precision.
    const SVec3DD position(-9840.79, -21.63, -28648.67);
    m_pipe->setObserverPosition(position);
    expectVector(m_pipe->getObserverPosition(), -9840.79f, -21.63f, -28648.67f);
}

TEST_F(GalaxyPipeDrawTest, VolumeTexturesHoldTheDensityModelAndTileableNoise)
{
    // The galaxy volume on the device is what the density model gives for the shared galaxy.
    auto image = CImageManager::getInstance()->create3D(CNameTag::fromID(CNameTag::UnnamedID), 128, 128, 128, 54,
                                                        nullptr, 1, 1);
    CGalaxyBackgroundPipe::fillGalaxyVolume(*image, *s_shared->m_galaxy);
    const std::vector<std::uint8_t> galaxy = textureBytes(background()->getGalaxyVolumeTexture());
    ASSERT_EQ(galaxy.size(), image->getDataSize());
    EXPECT_EQ(std::memcmp(galaxy.data(), image->getPixels(), galaxy.size()), 0);

    // Voxel 0 and voxel 63 sample positions 0 and 8 of the period-8 noise on each axis.
    const std::vector<std::uint8_t> noise = textureBytes(background()->getNoiseVolumeTexture());
    ASSERT_EQ(noise.size(), 64u * 64u * 64u * 8u);
    auto value = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t c) {
        return halfAt(noise.data(), ((std::size_t{k} * 64 + j) * 64 + i) * 4 + c);
    };
    float smallest = 0.0f;
    float largest = 0.0f;
    for (std::uint32_t a = 0; a < 64; a += 9)
    {
        for (std::uint32_t b = 0; b < 64; b += 7)
        {
            for (std::uint32_t c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(value(0, a, b, c), value(63, a, b, c), 2e-3f) << a << " " << b << " " << c;
                EXPECT_NEAR(value(a, 0, b, c), value(a, 63, b, c), 2e-3f) << a << " " << b << " " << c;
                EXPECT_NEAR(value(a, b, 0, c), value(a, b, 63, c), 2e-3f) << a << " " << b << " " << c;
                smallest = std::min(smallest, value(a, b, 31, c));
                largest = std::max(largest, value(a, b, 31, c));
            }
        }
    }
    // The channels vary around zero.
    EXPECT_LT(smallest, -0.1f);
    EXPECT_GT(largest, 0.1f);
    // The four channels are offset samples, not copies.
    EXPECT_NE(value(5, 9, 13, 0), value(5, 9, 13, 1));
}

TEST_F(GalaxyPipeDrawTest, TheDiskLayerNeedsDensityUnderIt)
{
    // A black map leaves the core term alone: the layer term is below 1e-10 wherever |y| >= 1, which
    // holds for every voxel centre row (the nearest are 516 units from the plane).
    CRefPtr<CGalaxy> dark = CRefPtr<CGalaxy>::adopt(new CGalaxy(3, 1u << 20, uniformImage(0).get(), nullptr));
    CRefPtr<CGalaxy> bright = CRefPtr<CGalaxy>::adopt(new CGalaxy(3, 1u << 20, uniformImage(255).get(), nullptr));
    auto volume = [](const CGalaxy& galaxy) {
        auto image = CImageManager::getInstance()->create3D(CNameTag::fromID(CNameTag::UnnamedID), 128, 128, 128, 54,
                                                            nullptr, 1, 1);
        CGalaxyBackgroundPipe::fillGalaxyVolume(*image, galaxy);
        return image;
    };
    const CRefPtr<C3DImage> darkVolume = volume(*dark);
    const CRefPtr<C3DImage> brightVolume = volume(*bright);
    auto position = [](std::uint32_t index) { return -65536.0 + 131072.0 * index / 127.0; };
    for (std::uint32_t k = 0; k < 128; k += 5)
    {
        for (std::uint32_t j = 0; j < 128; j += 3)
        {
            for (std::uint32_t i = 0; i < 128; i += 5)
            {
                const double x = position(i), y = position(j), z = position(k);
                const double core = std::pow(std::exp(-0.0001 * std::sqrt(x * x + 2.25 * y * y + z * z)), 4.0);
                const std::size_t index = (std::size_t{k} * 128 + j) * 128 + i;
                ASSERT_NEAR(halfAt(darkVolume->getPixels(), index), core, core * 1e-3 + 1e-7) << i << " " << j << " " << k;
            }
        }
    }
    // A white map adds the layer near the plane inside the fading radius, not far above it nor outside.
    struct SVoxel
    {
        std::uint32_t i, j, k;
        bool layered;
    };
    const SVoxel voxels[] = {{64, 64, 64, true}, {80, 63, 50, true}, {64, 90, 64, false}, {0, 64, 0, false}};
    for (const SVoxel& v : voxels)
    {
        const std::size_t index = (std::size_t{v.k} * 128 + v.j) * 128 + v.i;
        const float added = halfAt(brightVolume->getPixels(), index) - halfAt(darkVolume->getPixels(), index);
        if (v.layered)
        {
            const double x = position(v.i), y = position(v.j), z = position(v.k);
            const double layer = std::exp(-0.06 * std::pow(std::fabs(0.005 * y), 1.9) / (10.0 + 1e-7));
            const double fade = std::clamp(1.0 - std::log((x * x + y * y + z * z) * 4e-10), 0.0, 1.0);
            EXPECT_NEAR(added, 0.05 * layer * fade, 2e-3) << v.i << " " << v.j << " " << v.k;
            EXPECT_GT(added, 0.01f);
        }
        else
        {
            EXPECT_NEAR(added, 0.0f, 1e-6f) << v.i << " " << v.j << " " << v.k;
        }
    }
}

TEST_F(GalaxyPipeDrawTest, VolumeImagesOfAnotherSizeAreRefused)
{
    struct SCase
    {
        std::uint32_t size, format;
        bool galaxy;
    };
    const SCase cases[] = {{64, 54, true}, {128, 10, true}, {64, 54, false}, {32, 10, false}};
    for (const SCase& c : cases)
    {
        auto image = CImageManager::getInstance()->create3D(CNameTag::fromID(CNameTag::UnnamedID), c.size, c.size,
                                                            c.size, c.format, nullptr, 1, 1);
        try
        {
            if (c.galaxy)
            {
                CGalaxyBackgroundPipe::fillGalaxyVolume(*image, *s_shared->m_galaxy);
            }
            else
            {
                CGalaxyBackgroundPipe::fillNoiseVolume(*image);
            }
            ADD_FAILURE() << c.size << " " << c.format;
        }
        catch (const CInvalidOperationException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid volume texture image size\n");
        }
    }
}

TEST(GalaxyNoiseVolumeCacheTest, AStoredVolumeIsReadBackAndAnythingElseIsComputedAndReplaced)
{
    const Orvane::Engine::Testing::CTempFolder folder;
    const std::string path = folder.path() + "/sub/GalaxyNoiseVolume.bin";
    auto fileBytes = [&path] {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };

    // The first call computes the volume and stores it (its folder made); the next reads it back.
    const std::vector<std::uint8_t> computed = CGalaxyBackgroundPipe::noiseVolumeTexels(path);
    ASSERT_EQ(computed.size(), 64u * 64u * 64u * 8u);
    const std::string stored = CGalaxyBackgroundPipe::noiseVolumeFile(computed);
    ASSERT_EQ(fileBytes(), stored);
    EXPECT_EQ(CGalaxyBackgroundPipe::noiseVolumeTexels(path), computed);

    // A flipped byte, and a whole file of other texels (as older code would leave, its checksum right), are
    // each computed again and replaced.
    std::vector<std::uint8_t> other = computed;
    other[8] ^= 0x40;
    std::string flipped = stored;
    flipped[stored.size() / 2] ^= 0x01;
    for (const std::string& bytes : {flipped, CGalaxyBackgroundPipe::noiseVolumeFile(other)})
    {
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(CGalaxyBackgroundPipe::noiseVolumeTexels(path), computed);
        EXPECT_EQ(fileBytes(), stored);
    }
}

TEST_F(GalaxyPipeDrawTest, TheBackgroundDrawsTheHaloBoxAndTheRippledDisk)
{
    // From 30,000 units out on the -z side, looking at the core (+z) and away from it (-z).
    m_pipe->setObserverPosition(SVec3DD(0.0, 0.0, -30000.0));
    m_camera->setPosition(SVec3DD(0.0, 0.0, -30000.0));
    m_camera->setFarPlane(500000.0f);
    const std::uint32_t trianglesBefore = m_renderer->getTriangleCount();
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bindTarget(black);
    background()->render(m_camera.get());
    // The box's twelve triangles and the disk's 5,766 vertices.
    EXPECT_EQ(m_renderer->getTriangleCount() - trianglesBefore, 12u + 5766u / 3u);
    const SVec4DF toCore = texel(readTarget(), TargetSize / 2, TargetSize / 2);

    m_camera->setRotationMatrix(SMatrix44F::rotationY(3.14159265f));
    bindTarget(black);
    background()->render(m_camera.get());
    const SVec4DF away = texel(readTarget(), TargetSize / 2, TargetSize / 2);
    EXPECT_TRUE(m_renderer->getAttachedTechnique() == nullptr);
    // Towards the core the warm centre colour dominates; away from it the light is fainter and bluer.
    EXPECT_GT(toCore.x, toCore.z) << toCore.x << " " << toCore.z;
    EXPECT_GT(toCore.x, away.x);
    EXPECT_GT(away.z, 0.0f);
    EXPECT_LT(away.x / away.z, toCore.x / toCore.z);
    EXPECT_EQ(toCore.w, 1.0f);
}

TEST_F(GalaxyPipeDrawTest, SkyCubeFacesAreRenderedOnceAndOnlyAgainAfterAMove)
{
    background()->m_enabled = false;
    CRefPtr<CPassRecordingPipe> child = addChild<CPassRecordingPipe>();
    m_camera->setNearPlane(0.5f);
    m_camera->setFarPlane(700.0f);
    CPerspectiveCamera* face = m_pipe->getFaceCamera();

    // The first pass renders the six faces even at the origin, with the face camera.
    m_pipe->prepare(m_camera.get());
    ASSERT_EQ(child->m_prepared.size(), 6u);
    ASSERT_EQ(child->m_rendered.size(), 6u);
    for (CCamera* camera : child->m_prepared)
    {
        EXPECT_EQ(camera, face);
    }
    EXPECT_FLOAT_EQ(face->getFov(), 2.0f * std::atan(1024.0f / 1023.5f));
    EXPECT_FLOAT_EQ(face->getAspectRatio(), 1.0f);
    EXPECT_FLOAT_EQ(face->getNearPlane(), 0.5f);
    EXPECT_FLOAT_EQ(face->getFarPlane(), 700.0f);
    EXPECT_FALSE(m_pipe->isCubeMapDirty());
    expectVector(m_pipe->getLastCubeMapPosition(), 0.0f, 0.0f, 0.0f);

    struct SStep
    {
        SVec3DD observer;
        bool dirty;
        std::size_t faces;
    };
    const SStep steps[] = {
        {SVec3DD(0.0, 0.0, 0.0), false, 0},      // nothing changed
        {SVec3DD(1.0, 0.0, 0.0), false, 0},      // exactly one unit
        {SVec3DD(1.0, 1.001, 0.0), false, 6},    // a little more than one unit from the last render
        {SVec3DD(1.0, 1.001, 0.0), true, 6},     // the dirty flag alone
        {SVec3DD(1.0, 1.001, 0.999), false, 0},  // less than one unit
    };
    for (const SStep& step : steps)
    {
        child->m_prepared.clear();
        child->m_rendered.clear();
        m_pipe->setObserverPosition(step.observer);
        if (step.dirty)
        {
            m_pipe->setCubeMapDirty();
        }
        m_pipe->prepare(m_camera.get());
        EXPECT_EQ(child->m_prepared.size(), step.faces) << step.observer.y << " " << step.dirty;
        EXPECT_EQ(child->m_rendered.size(), step.faces) << step.observer.y << " " << step.dirty;
    }
    EXPECT_NEAR(face->getWorldPosition().y, 1.001, 1e-6);
    // The on-screen pass in cube-map mode draws the sky, never the children.
    child->m_rendered.clear();
    drawOnScreen();
    EXPECT_TRUE(child->m_rendered.empty());
}

TEST_F(GalaxyPipeDrawTest, FacesHoldWhatTheChildrenDrewAndTheSkyboxShowsThemTurned)
{
    background()->m_enabled = false;
    addChild<CFaceMarkerPipe>();
    m_pipe->m_clearColor = SColorF(0.0f, 0.0f, 0.25f, 1.0f);
    m_pipe->prepare(m_camera.get());
    m_pipe->m_clearColor = SColorF(0.0f, 0.0f, 0.0f, 1.0f);
    // A cube texture's slices run +X, -X, +Y, -Y, +Z, -Z; each holds the marker drawn in its direction.
    const float markers[6] = {2.0f, 1.0f, 4.0f, 3.0f, 5.0f, 6.0f};
    CRenderableCubeTextureProxy* cube = m_pipe->getSkyCubeTarget();
    for (std::uint32_t slice = 0; slice < 6; ++slice)
    {
        // The middle shows the marker; a corner keeps the pipe's clear colour.
        const SVec4DF middle = halfTexel(cube->getTexture(), slice, 1024, 1024);
        const SVec4DF corner = halfTexel(cube->getTexture(), slice, 10, 2040);
        EXPECT_NEAR(middle.x, markers[slice], 0.01f) << slice;
        EXPECT_EQ(middle.z, 0.0f) << slice;
        expectVector(corner, 0.0f, 0.0f, 0.25f, 1.0f);
    }

    // The skybox shows each direction's marker where the camera looks: -X, +X, -Y, +Y, +Z, -Z.
    const SMatrix44F looks[6] = {SMatrix44F::rotationY(-1.5707963f), SMatrix44F::rotationY(1.5707963f),
                                 SMatrix44F::rotationX(1.5707963f),  SMatrix44F::rotationX(-1.5707963f),
                                 SMatrix44F(),                       SMatrix44F::rotationY(3.14159265f)};
    for (int k = 0; k < 6; ++k)
    {
        m_camera->setRotationMatrix(looks[k]);
        EXPECT_NEAR(texel(drawOnScreen(), TargetSize / 2, TargetSize / 2).x, static_cast<float>(k + 1), 0.01f) << k;
    }
    // Turned a quarter about y, the sky shows the -X marker straight ahead (+Z).
    m_camera->setRotationMatrix(SMatrix44F());
    m_pipe->m_orientation = SMatrix44F::rotationAxisAngle(SVec3DF(0.0f, 1.0f, 0.0f), 1.5707963f);
    EXPECT_NEAR(texel(drawOnScreen(), TargetSize / 2, TargetSize / 2).x, 1.0f, 0.01f);
}

TEST_F(GalaxyPipeDrawTest, DirectModeHandsTheFrameCameraToTheChildrenAndLeavesTheCubeAlone)
{
    background()->m_enabled = false;
    CRefPtr<CPassRecordingPipe> child = addChild<CPassRecordingPipe>();
    m_pipe->m_skyCubeMap = false;
    m_pipe->setObserverPosition(SVec3DD(50.0, 60.0, 70.0));
    const SVec3DF lastRender = m_pipe->getLastCubeMapPosition();
    m_pipe->prepare(m_camera.get());
    drawOnScreen();
    ASSERT_EQ(child->m_prepared.size(), 1u);
    ASSERT_EQ(child->m_rendered.size(), 1u);
    EXPECT_EQ(child->m_prepared[0], m_camera.get());
    EXPECT_EQ(child->m_rendered[0], m_camera.get());
    EXPECT_TRUE(m_pipe->isCubeMapDirty());
    expectVector(m_pipe->getLastCubeMapPosition(), lastRender.x, lastRender.y, lastRender.z);

    // Disabled, the pipe does nothing in either mode and either pass, not even for its children.
    m_pipe->m_enabled = false;
    m_pipe->m_sunEnabled = 1;
    for (bool cubeMap : {false, true})
    {
        m_pipe->m_skyCubeMap = cubeMap;
        const std::uint32_t draws = m_renderer->getDrawCallCount();
        m_pipe->prepare(m_camera.get());
        const std::vector<float> shown = drawOnScreen();
        EXPECT_EQ(m_renderer->getDrawCallCount(), draws);
        expectVector(texel(shown, 3, 3), 0.0f, 0.0f, 0.0f, 1.0f);
    }
    EXPECT_EQ(child->m_prepared.size(), 1u);
    EXPECT_EQ(child->m_rendered.size(), 1u);
    EXPECT_TRUE(m_pipe->isCubeMapDirty());
}

TEST_F(GalaxyPipeDrawTest, TheSunGlowsOnlyWhileSwitchedOnInBothModes)
{
    background()->m_enabled = false;
    m_pipe->m_skyCubeMap = false;
    m_pipe->m_sunDirection = SVec3DF(0.0f, 0.0f, 1.0f);
    m_pipe->m_sunColorIntensity = SVec3DF(2.0f, 1.0f, 0.5f);
    // Off: nothing is added.
    expectVector(texel(drawOnScreen(), 8, 8), 0.0f, 0.0f, 0.0f, 1.0f);

    // On, with no falloff the whole view gets the sun's colour.
    m_pipe->m_sunEnabled = 1;
    m_pipe->m_sunAngle = 0.0f;
    const SVec4DF flat = texel(drawOnScreen(), 2, 13);
    EXPECT_NEAR(flat.x, 2.0f, 1e-4f);
    EXPECT_NEAR(flat.y, 1.0f, 1e-4f);
    EXPECT_NEAR(flat.z, 0.5f, 1e-4f);

    // With a falloff the glow is brightest towards the sun and gone behind the camera.
    m_pipe->m_sunAngle = 10.0f;
    const std::vector<float> glow = drawOnScreen();
    EXPECT_GT(texel(glow, 8, 8).x, texel(glow, 0, 0).x);
    EXPECT_GT(texel(glow, 8, 8).x, 0.5f);
    m_pipe->m_sunDirection = SVec3DF(0.0f, 0.0f, -1.0f);
    EXPECT_LT(texel(drawOnScreen(), 8, 8).x, 1e-6f);

    // In cube-map mode the glow adds onto the skybox.
    m_pipe->m_skyCubeMap = true;
    m_pipe->m_sunDirection = SVec3DF(0.0f, 0.0f, 1.0f);
    m_pipe->m_sunAngle = 0.0f;
    m_pipe->prepare(m_camera.get());
    const SVec4DF sky = texel(drawOnScreen(), 8, 8);
    EXPECT_NEAR(sky.x, 2.0f, 1e-4f);
    EXPECT_NEAR(sky.z, 0.5f, 1e-4f);
}

// A particle system of one frozen emitter with one user parameter, as the dust's.
struct SDustEffect
{
    CRefPtr<CParticleSystem> m_system;
    CRefPtr<CParticleSystemInstance> m_instance;
    CParticleEmitterInstance* m_emitter = nullptr;

    SDustEffect(CScene* scene, CCompiledMaterial* material)
    {
        m_system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, CNameTag::fromID(CNameTag::UnnamedID), 1));
        m_system->m_material = material;
        CRefPtr<CParticleEmitter> emitter = m_system->createEmitter(CNameTag::fromID(CNameTag::UnnamedID));
        emitter->clearLifeTime();
        m_instance = m_system->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
        m_emitter = m_instance->getEmitterInstanceAt(0);
        m_emitter->m_state = 2;
    }

    // Dust (alpha 0.25, blend type 1) and cluster stars (alpha 1, blend type 0) among the live particles;
    // anything else fails.
    std::pair<std::uint32_t, std::uint32_t> countKinds()
    {
        std::uint32_t dust = 0;
        std::uint32_t stars = 0;
        for (std::uint64_t i = 0; i < m_emitter->m_localList.getSize(); ++i)
        {
            const std::uint32_t index = m_emitter->m_localList[i];
            const SParticle& particle = m_instance->getParticle(index);
            const SVec4DF params = *m_instance->getParticleData(0, index);
            if (particle.m_color.w == 0.25f && params.w == 1.0f)
            {
                ++dust;
                EXPECT_EQ(params.x, 10.0f);
                EXPECT_EQ(params.y, -0.0001f);
                EXPECT_EQ(params.z, -0.000002f);
            }
            else if (particle.m_color.w == 1.0f && params.w == 0.0f)
            {
                ++stars;
                EXPECT_EQ(params.x, 200.0f);
                EXPECT_EQ(params.y, -0.00001f);
                EXPECT_EQ(params.z, -0.0002f);
            }
            else
            {
                ADD_FAILURE() << "particle of neither kind: alpha " << particle.m_color.w << " blend " << params.w;
            }
        }
        return {dust, stars};
    }
};

// A clump of depth 0 and count n is 1 + n + n^2 particles, one of depth 2 a single particle; sizes shrink
// by 1.5 per depth, children sit at 0.8 of their parent's size, cells are dust cells.
TEST_F(GalaxyPipeDrawTest, DustClumpsGrowTwoGenerationsAroundTheirCentre)
{
    const struct
    {
        std::uint32_t depth, count, particles;
    } cases[] = {{0, 2, 7}, {0, 3, 13}, {0, 4, 21}, {1, 3, 4}, {2, 4, 1}, {0, 0, 1}};
    const std::set<std::pair<float, float>> cells = {{0.0f, 0.0f},   {0.25f, 0.0f},  {0.5f, 0.0f},  {0.75f, 0.0f},
                                                     {0.0f, 0.5f},   {0.25f, 0.5f},  {0.0f, 0.75f}, {0.25f, 0.75f},
                                                     {0.5f, 0.75f},  {0.75f, 0.75f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " count " << c.count);
        SDustEffect effect(s_shared->m_scene.get(), nullptr);
        const SVec3DF centre(100.0f, -20.0f, 300.0f);
        CGalaxyPipe::spawnDustCluster(effect.m_emitter, centre, c.depth, c.count, 600.0f,
                                      SVec4DF(100.0f, 50.0f, 25.0f, 1.0f), 0.3f);
        ASSERT_EQ(effect.m_emitter->m_localList.getSize(), c.particles);
        EXPECT_EQ(effect.countKinds(), std::make_pair(c.particles, 0u));
        const SParticle& first = effect.m_instance->getParticle(effect.m_emitter->m_localList[0]);
        const float size = 2400.0f / std::pow(1.5f, static_cast<float>(c.depth));
        EXPECT_FLOAT_EQ(first.m_size.x, size);
        EXPECT_FLOAT_EQ(first.m_size.z, size);
        EXPECT_EQ(first.m_position.x, 100.0);
        EXPECT_FLOAT_EQ(first.m_color.x, 30.0f);
        EXPECT_FLOAT_EQ(first.m_color.z, 7.5f);
        EXPECT_NEAR(first.m_alignDir.length(), 1.0f, 1e-5f);
        for (std::uint64_t i = 0; i < effect.m_emitter->m_localList.getSize(); ++i)
        {
            const std::uint32_t index = effect.m_emitter->m_localList[i];
            const SParticle& particle = effect.m_instance->getParticle(index);
            EXPECT_EQ(cells.count({particle.m_texRect.x, particle.m_texRect.y}), 1u)
                << particle.m_texRect.x << " " << particle.m_texRect.y;
        }
        if (c.depth == 0 && c.count > 0)
        {
            // The first child follows its parent in the pool, 0.8 x the parent's size away.
            const SParticle& child = effect.m_instance->getParticle(effect.m_emitter->m_localList[1]);
            EXPECT_FLOAT_EQ(child.m_size.x, size / 1.5f);
            const SVec3DD offset = child.m_position - first.m_position;
            EXPECT_NEAR(std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), 0.8 * size, 0.01);
        }
    }
}

// No disk dust where the map is 0.7 or more; below it the disk fills with clumps. The halo's 5,000 single
// particles and one star per galaxy cluster are placed either way.
TEST_F(GalaxyPipeDrawTest, DiskDustOnlyWhereTheDensityMapIsBelowPointSeven)
{
    for (const std::uint8_t grey : {std::uint8_t(179), std::uint8_t(178)})
    {
        SCOPED_TRACE(static_cast<int>(grey));
        auto galaxy = CRefPtr<CGalaxy>::adopt(new CGalaxy(3, 1u << 20, uniformImage(grey).get(), nullptr));
        const float density = galaxy->getImageDensity(SVec3DF(10.0f, 0.0f, 10.0f));
        ASSERT_EQ(density >= 0.7f, grey == 179) << density;
        SDustEffect effect(s_shared->m_scene.get(), nullptr);
        CGalaxyPipe::spawnDust(effect.m_emitter, *galaxy);
        const auto [dust, stars] = effect.countKinds();
        EXPECT_EQ(stars, galaxy->getClusters().getSize());
        if (grey == 179)
        {
            EXPECT_EQ(dust, CGalaxyPipe::HaloDustCount);
        }
        else
        {
            // About 0.698 x 15,000 clumps of 7, 13 or 21 particles.
            EXPECT_GT(dust, CGalaxyPipe::HaloDustCount + 9000u * 7u);
            EXPECT_LT(dust, CGalaxyPipe::HaloDustCount + 12000u * 21u);
        }
        // The cluster stars carry their cluster: sphere, cell 7, colour x intensity x 20,000.
        const SGalaxyCluster& cluster = galaxy->getClusters()[0];
        const std::uint32_t index = effect.m_emitter->m_localList[effect.m_emitter->m_localList.getSize() -
                                                                   galaxy->getClusters().getSize()];
        const SParticle& star = effect.m_instance->getParticle(index);
        EXPECT_FLOAT_EQ(static_cast<float>(star.m_position.x), cluster.m_sphere.x);
        EXPECT_FLOAT_EQ(star.m_size.y, cluster.m_sphere.w);
        expectVector(star.m_texRect, 0.75f, 0.25f, 0.25f, 0.25f);
        EXPECT_FLOAT_EQ(star.m_color.y, cluster.m_colour.g * cluster.m_intensity * 20000.0f);
    }
}

// The pipe's dust: its built material (logged as missing first) compiles through the stand-in, keeps the
// atlas, and fades each particle in and out with the camera distance by its user parameters; blend type 0
// adds light, 1 covers what lies behind by the transparency.
TEST_F(GalaxyPipeDrawTest, DustMaterialFadesWithDistanceAndBlendsByItsType)
{
    CParticleSystemInstance* dustInstance = m_pipe->getDustInstance();
    ASSERT_NE(dustInstance, nullptr);
    EXPECT_EQ(m_pipe->getParticlePipe()->getOctree(), dustInstance);
    // The offscreen pass places the dust at the galaxy's transform.
    m_pipe->prepare(m_camera.get());
    const SMatrix44D& transform = s_shared->m_galaxy->getTransform();
    EXPECT_EQ(dustInstance->getPosition().x, transform(3, 0));
    EXPECT_EQ(dustInstance->getPosition().z, transform(3, 2));
    EXPECT_GT(dustInstance->getLiveParticleCount(), CGalaxyPipe::HaloDustCount + s_shared->m_galaxy->getClusters().getSize());
    // Without the compiled material: one warning line, no assertion.
    EXPECT_EQ(s_shared->m_log.find("Assert failed"), std::string::npos) << s_shared->m_log;
    EXPECT_NE(s_shared->m_log.find("Warning: galaxy dust material 'Engine/Materials/M_GalaxyDust' not found, building it\n"),
              std::string::npos);
    CCompiledMaterial* material = dustInstance->getSystem()->m_material.get();
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(m_pipe->getKeptTextures().getSize(), 1u);
    CTexture* atlas = m_pipe->getKeptTextures()[0].get();
    EXPECT_EQ(atlas->getDesc().m_width, 128u);
    EXPECT_GT(atlas->getDesc().m_mipCount, 1u);
    EXPECT_EQ(atlas->getAddressModeU(), TTexAddressMode::Clamp);
    EXPECT_EQ(atlas->getFilter(), TTexFilter::Trilinear);

    // One particle straight ahead on the centre of the star cell, drawn by a particle pipe of its own.
    CRefPtr<CParticlePipe> pipe;
    s_shared->m_spaces->createParticlePipe(pipe, CNameTag());
    m_camera->setFarPlane(100000.0f);
    auto centre = [&](double distance, const SVec4DF& params) {
        SDustEffect effect(s_shared->m_scene.get(), material);
        const std::uint32_t index = effect.m_emitter->_spawnParticle();
        *effect.m_instance->getParticleData(0, index) = params;
        SParticle& particle = effect.m_instance->getParticle(index);
        particle.m_position = SVec3DD(0.0, 0.0, distance);
        const float half = static_cast<float>(distance * 0.5);
        particle.m_size = SVec3DF(half, half, half);
        particle.m_texRect = SVec4DF(0.75f, 0.25f, 0.25f, 0.25f);
        particle.m_color = SVec4DF(1000.0f, 500.0f, 250.0f, 1.0f);
        particle.m_alignDir = SVec3DF(1.0f, 0.0f, 0.0f);
        return texel(drawParticlesOverGrey(pipe.get(), effect.m_instance.get()), TargetSize / 2, TargetSize / 2);
    };
    auto fade = [](double e, double nearRate, double farRate) {
        return (1.0 - std::exp2(e * nearRate)) * std::exp2(e * farRate);
    };
    const SVec4DF starParams(200.0f, -0.00001f, -0.0002f, 0.0f);
    // Nearer than the near distance: nothing.
    const SVec4DF close = centre(150.0, starParams);
    EXPECT_NEAR(close.x, 0.5f, 1e-4f) << testing::PrintToString(close.y);
    // Blend type 0 adds to the grey; the light's ratio across distances is the fade's.
    const SVec4DF at1200 = centre(1200.0, starParams);
    const SVec4DF at5200 = centre(5200.0, starParams);
    const double added1200 = at1200.x - 0.5;
    const double added5200 = at5200.x - 0.5;
    ASSERT_GT(added1200, 0.0);
    EXPECT_NEAR(added5200 / added1200, fade(5000.0, -0.00001, -0.0002) / fade(1000.0, -0.00001, -0.0002), 0.05);
    EXPECT_NEAR((at5200.y - 0.5) / added5200, 0.5, 0.01) << "the particle's colour";

    // Blend type 1 covers the grey by the transparency: grey x (1 - t) + light, t = light / colour.
    const SVec4DF dustParams(10.0f, -0.0001f, -0.000002f, 1.0f);
    const SVec4DF dust = centre(10010.0, dustParams);
    // Light = colour x atlas alpha^2 x fade: the particle covers the same pixels at every distance, so the
    // atlas alpha (of the mip level the small target samples) is the same in every case.
    const double atlasAlpha = std::sqrt(added1200 / (1000.0 * fade(1000.0, -0.00001, -0.0002)));
    EXPECT_GT(atlasAlpha, 0.2);
    EXPECT_LE(atlasAlpha, 1.0);
    // Red and green differ only by the particle's colour (1000 and 500) over the same covered grey
    // g' = 0.5 (1 - t): g' = 2 green - red, and t is the fade times the atlas alpha.
    const double covered = 2.0 * dust.y - dust.x;
    const double t = 1.0 - covered / 0.5;
    EXPECT_NEAR(t, fade(10000.0, -0.0001, -0.000002) * atlasAlpha, 0.01) << covered;
}

// A start with the engine's data: the table of contents names the shipped compiled dust material, so the pipe takes
// it without a warning or an assertion, and it draws dust and cluster stars as the material the pipe builds itself.
TEST_F(GalaxyPipeDrawTest, TheShippedDustMaterialIsFoundByNameAndDrawsAsTheBuiltOne)
{
    std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Engine/toc.xml"));
    ASSERT_NE(table, nullptr);
    CNameManager::registerTableOfContents(*table);
    const std::size_t logStart = sharedLog().size();
    CRefPtr<CGalaxy> galaxy;
    s_shared->m_spaces->createGalaxy(galaxy, 3, 1u << 20, uniformImage(0).get(), nullptr);
    CRefPtr<CGalaxyPipe> shipped;
    s_shared->m_spaces->createGalaxyPipe(shipped, CNameTag("ShippedDustPipe"), galaxy.get());
    const std::string log = sharedLog().substr(logStart);
    EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    CCompiledMaterial* material = shipped->getDustInstance()->getSystem()->m_material.get();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, CNameManager::findLoaded(CNameTag(CGalaxyPipe::DustMaterialName)).get());
    EXPECT_TRUE(shipped->getKeptTextures().isEmpty());
    auto* atlas = dynamic_cast<CTexture*>(CNameManager::findLoaded(CNameTag(CGalaxyPipe::DustTexturePath)).get());
    ASSERT_NE(atlas, nullptr) << "the material samples the registered atlas";
    EXPECT_EQ(atlas->getDesc().m_width, 128u);
    EXPECT_GT(atlas->getDesc().m_mipCount, 1u);
    EXPECT_EQ(atlas->getAddressModeV(), TTexAddressMode::Clamp);
    EXPECT_EQ(atlas->getFilter(), TTexFilter::Trilinear);

    // Cluster stars and dust of several cells, near and far, over a grey: the same light with either material.
    CCompiledMaterial* built = m_pipe->getDustInstance()->getSystem()->m_material.get();
    ASSERT_NE(built, material);
    CRefPtr<CParticlePipe> pipe;
    s_shared->m_spaces->createParticlePipe(pipe, CNameTag());
    m_camera->setFarPlane(1000000.0f);
    auto draw = [&](CCompiledMaterial* drawn) {
        SDustEffect effect(s_shared->m_scene.get(), drawn);
        const struct
        {
            SVec3DD position;
            float size;
            SVec4DF rect, color, params;
        } particles[] = {
            {SVec3DD(-300.0, 200.0, 1200.0), 900.0f, SVec4DF(0.75f, 0.25f, 0.25f, 0.25f),
             SVec4DF(1000.0f, 500.0f, 250.0f, 1.0f), SVec4DF(200.0f, -0.00001f, -0.0002f, 0.0f)},
            {SVec3DD(2000.0, -1500.0, 30000.0), 1500.0f, SVec4DF(0.75f, 0.25f, 0.25f, 0.25f),
             SVec4DF(3000.0f, 3000.0f, 6000.0f, 1.0f), SVec4DF(200.0f, -0.00001f, -0.0002f, 0.0f)},
            {SVec3DD(0.0, 0.0, 10010.0), 6000.0f, SVec4DF(0.0f, 0.0f, 0.25f, 0.25f), SVec4DF(30.0f, 15.0f, 7.5f, 0.25f),
             SVec4DF(10.0f, -0.0001f, -0.000002f, 1.0f)},
            {SVec3DD(1500.0, 1000.0, 6000.0), 2500.0f, SVec4DF(0.5f, 0.75f, 0.25f, 0.25f),
             SVec4DF(2.5f, 5.0f, 10.0f, 0.25f), SVec4DF(10.0f, -0.0001f, -0.000002f, 1.0f)},
        };
        for (const auto& made : particles)
        {
            const std::uint32_t index = effect.m_emitter->_spawnParticle();
            *effect.m_instance->getParticleData(0, index) = made.params;
            SParticle& particle = effect.m_instance->getParticle(index);
            particle.m_position = made.position;
            particle.m_size = SVec3DF(made.size, made.size, made.size);
            particle.m_texRect = made.rect;
            particle.m_color = made.color;
            particle.m_alignDir = SVec3DF(0.6f, 0.8f, 0.0f);
        }
        return drawParticlesOverGrey(pipe.get(), effect.m_instance.get());
    };
    const std::vector<float> expected = draw(built);
    const std::vector<float> actual = draw(material);
    ASSERT_EQ(actual.size(), expected.size());
    std::size_t lit = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        lit += std::fabs(expected[i] - 0.5f) > 0.01f ? 1 : 0;
        EXPECT_NEAR(actual[i], expected[i], 1e-4f + 1e-4f * std::fabs(expected[i])) << "texel " << i / 4;
    }
    EXPECT_GT(lit, expected.size() / 4) << "the particles cover much of the target";
}

// The sky cube's faces draw the background and the dust into layers a quarter of their size, magnified into the
// face: where the picture is smooth it is the one drawn at the face's own size, and a cluster star stays as sharp
// and as covered as there: by the dust in front of it, not by the dust behind it.
TEST_F(GalaxyPipeDrawTest, SkyCubeLayersKeepTheFacesPictureAndTheClusterStarsSharp)
{
    background()->m_enabled = false;
    CParticlePipe* particles = m_pipe->getParticlePipe();
    particles->m_enabled = true;
    m_camera->setFarPlane(1000000.0f);
    SDustEffect effect(s_shared->m_scene.get(), m_pipe->getDustInstance()->getSystem()->m_material.get());
    // Straight ahead (+z): a cluster star 16,000 units out on a quad six texels across; a dust cloud over it at
    // 12,000 and one behind it at 40,000, each opaque enough to change the star's light by half or more.
    const struct
    {
        double distance;
        float size;
        SVec4DF rect, color, params;
    } placed[] = {
        {40000.0, 30000.0f, SVec4DF(0.25f, 0.0f, 0.25f, 0.25f), SVec4DF(0.25f, 0.5f, 1.0f, 1.0f),
         SVec4DF(10.0f, -0.0001f, -0.000002f, 1.0f)},
        {16000.0, 47.0f, SVec4DF(0.75f, 0.25f, 0.25f, 0.25f), SVec4DF(40000.0f, 40000.0f, 40000.0f, 1.0f),
         SVec4DF(200.0f, -0.00001f, -0.0002f, 0.0f)},
        {12000.0, 8000.0f, SVec4DF(0.0f, 0.0f, 0.25f, 0.25f), SVec4DF(1.0f, 0.5f, 0.25f, 1.0f),
         SVec4DF(10.0f, -0.0001f, -0.000002f, 1.0f)},
    };
    for (const auto& made : placed)
    {
        const std::uint32_t index = effect.m_emitter->_spawnParticle();
        *effect.m_instance->getParticleData(0, index) = made.params;
        SParticle& particle = effect.m_instance->getParticle(index);
        particle.m_position = SVec3DD(0.0, 0.0, made.distance);
        particle.m_size = SVec3DF(made.size, made.size, made.size);
        particle.m_texRect = made.rect;
        particle.m_color = made.color;
        particle.m_alignDir = SVec3DF(1.0f, 0.0f, 0.0f);
    }
    effect.m_instance->updateBounds();
    particles->setOctree(effect.m_instance.get());
    // The +z slice around the middle, drawn straight into the faces and through the layers.
    constexpr std::uint32_t Side = 32;
    constexpr std::uint32_t Corner = 1024 - Side / 2;
    auto draw = [&](std::uint32_t divisor) {
        m_pipe->m_skyLayerDivisor = divisor;
        m_pipe->setCubeMapDirty();
        m_pipe->prepare(m_camera.get());
        return halfTexels(m_pipe->getSkyCubeTarget()->getTexture(), 4, Corner, Corner, Side);
    };
    const std::vector<SVec4DF> direct = draw(1);
    const std::vector<SVec4DF> layered = draw(CGalaxyPipe::SkyLayerDivisor);
    m_pipe->m_skyLayerDivisor = CGalaxyPipe::SkyLayerDivisor;
    particles->setOctree(m_pipe->getDustInstance());

    // The star's peak stands out of the dust in both, and every texel agrees: the peak and its flanks within a
    // few percent of the peak, the dust around within a few percent of its own level.
    std::size_t peak = 0;
    for (std::size_t i = 0; i < direct.size(); ++i)
    {
        peak = direct[i].x > direct[peak].x ? i : peak;
    }
    const float dust = direct[0].x;
    ASSERT_GT(dust, 0.1f);
    ASSERT_GT(direct[peak].x, 4.0f * dust) << "the star shows";
    EXPECT_LT(direct[peak - 4].x, 0.5f * direct[peak].x) << "a few texels across";
    for (std::size_t i = 0; i < direct.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "texel " << i % Side << ", " << i / Side);
        EXPECT_NEAR(layered[i].x, direct[i].x, 0.04f * direct[peak].x);
        if (direct[i].x < 1.5f * dust)
        {
            EXPECT_NEAR(layered[i].x, direct[i].x, 0.03f * dust);
            EXPECT_NEAR(layered[i].z, direct[i].z, 0.03f * direct[i].z + 1e-3f);
        }
    }
}

// The levels below 3 hold no stars: splits down to the eight level-3 nodes that meet at the core.
void splitToTheCore(CGalaxyNode* root)
{
    const SVec3DF core(0.0f, 0.0f, 0.0f);
    root->split();
    for (std::uint32_t octant = 0; octant < CGalaxyNode::ChildCount; ++octant)
    {
        CGalaxyNode* level1 = root->getChild(octant);
        level1->split();
        level1->getChild(CGalaxyNode::getOctant(core, level1->getCentre()))->split();
    }
}

// The star field on the suite's galaxy: records follow the tree (the splits report new nodes from the task
// threads), buffers are built at rebuilds that follow changes only, and survive a split and merge. The tree
// is merged back at the end.
TEST_F(GalaxyPipeDrawTest, StarfieldFollowsTheTreeAndRebuildsOnlyAfterChanges)
{
    CGalaxy* galaxy = s_shared->m_galaxy.get();
    CGalaxyNode* root = galaxy->getRootNode();
    ASSERT_TRUE(root->isLeaf());
    CRefPtr<CGalaxyStarfieldPipe> stars;
    s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("Starfield"), m_pipe);
    ASSERT_TRUE(stars);
    EXPECT_EQ(galaxy->getListener(), stars.get());
    EXPECT_EQ(stars->getTechnique()->getName().getString(), CString("_orvane_antiAliasedStarsTech"));
    CGalaxyNodeDataMap& map = stars->getNodeData();
    ASSERT_EQ(map.getSize(), 1u) << "the existing root is reported at registration";
    EXPECT_EQ(stars->getRebuildCounter(), 100u);
    EXPECT_TRUE(stars->isChanged());

    auto ortho = s_shared->m_scene->getResourceManager()->createOrthoCamera();
    try
    {
        stars->prepare(ortho.get());
        ADD_FAILURE() << "an orthographic camera was accepted";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Starfield pipe can only handle perspective cameras\n");
    }

    const SVec3DD observer(500.0, 500.0, -500.0);
    m_pipe->setObserverPosition(observer);
    stars->prepare(m_camera.get());
    stars->prepare(m_camera.get());
    EXPECT_EQ(stars->getRebuildCounter(), 101u) << "an unchanged galaxy is rebuilt once";
    EXPECT_FALSE(map.find(root)->m_vertexBuffer) << "the root holds no stars and gets no buffer";

    splitToTheCore(root);
    EXPECT_TRUE(stars->isChanged());
    EXPECT_EQ(map.getSize(), 1u + 8u + 64u + 64u);
    EXPECT_FALSE(map.find(root)->m_leaf);
    stars->prepare(m_camera.get());
    EXPECT_EQ(stars->getRebuildCounter(), 102u);
    // Only the eight level-3 leaves at the core lie in the box around the observer.
    CArray<CGalaxyNode*> nodes;
    root->collectNodes(nodes);
    std::uint32_t built = 0;
    for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
    {
        const SGalaxyNodeData* record = map.find(nodes[i]);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_leaf, nodes[i]->isLeaf());
        const bool atCore = nodes[i]->getLevel() == 3 && nodes[i]->getBoxMin().length() < 1e5f &&
                            (nodes[i]->getBoxMin().x == 0.0f || nodes[i]->getBoxMax().x == 0.0f) &&
                            (nodes[i]->getBoxMin().y == 0.0f || nodes[i]->getBoxMax().y == 0.0f) &&
                            (nodes[i]->getBoxMin().z == 0.0f || nodes[i]->getBoxMax().z == 0.0f);
        EXPECT_EQ(static_cast<bool>(record->m_vertexBuffer), atCore) << i;
        EXPECT_EQ(record->m_stamp == 102u, atCore) << i;
        if (record->m_vertexBuffer)
        {
            EXPECT_EQ(record->m_starCount, nodes[i]->getStars().getSize());
        }
        built += atCore ? 1 : 0;
    }
    EXPECT_EQ(built, 8u);

    // Looking along +x from x = 500, the four leaves below x = 0 lie behind and are culled; the other four leaves'
    // stars are drawn in one call.
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_camera->setFieldOfView(0.5f);
    m_camera->setRotationMatrix(SMatrix44F::rotationY(1.5707964f));
    stars->prepare(m_camera.get());
    bindTarget(black);
    std::uint32_t draws = m_renderer->getDrawCallCount();
    stars->render(m_camera.get());
    EXPECT_EQ(m_renderer->getDrawCallCount() - draws, 1u);
    m_camera->setRotationMatrix(SMatrix44F());

    // The leaf holding the observer split and merged keeps its record and buffer.
    CGalaxyNode* level1 = root->getChild(CGalaxyNode::getOctant(SVec3DF(500.0f, 500.0f, -500.0f), root->getCentre()));
    CGalaxyNode* level2 = level1->getChild(CGalaxyNode::getOctant(SVec3DF(0.0f, 0.0f, 0.0f), level1->getCentre()));
    CGalaxyNode* leaf = level2->getChild(CGalaxyNode::getOctant(SVec3DF(0.0f, 0.0f, 0.0f), level2->getCentre()));
    CVertexBuffer* leafBuffer = map.find(leaf)->m_vertexBuffer.get();
    ASSERT_NE(leafBuffer, nullptr);
    leaf->split();
    stars->prepare(m_camera.get());
    EXPECT_EQ(stars->getRebuildCounter(), 103u);
    EXPECT_FALSE(map.find(leaf)->m_leaf);
    leaf->merge();
    EXPECT_TRUE(map.find(leaf)->m_leaf);
    EXPECT_EQ(map.find(leaf)->m_vertexBuffer.get(), leafBuffer) << "a merge keeps the buffer";
    stars->prepare(m_camera.get());
    EXPECT_EQ(stars->getRebuildCounter(), 104u);
    EXPECT_EQ(map.find(leaf)->m_vertexBuffer.get(), leafBuffer);
    EXPECT_EQ(map.find(leaf)->m_starCount, leaf->getStars().getSize());

    // A new exponent rebuilds every buffer.
    stars->setBrightnessExponent(1.75f);
    EXPECT_TRUE(map.find(leaf)->m_rebuild);
    stars->prepare(m_camera.get());
    EXPECT_NE(map.find(leaf)->m_vertexBuffer.get(), nullptr);
    EXPECT_FALSE(map.find(leaf)->m_rebuild);

    // Leaves the galaxy reports to another listener have no record: the rebuild refuses them.
    galaxy->setListener(nullptr);
    EXPECT_EQ(map.getSize(), 0u);
    stars->setBrightnessExponent(2.0f);
    try
    {
        stars->prepare(m_camera.get());
        ADD_FAILURE() << "leaves without records were drawn";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid node data\n");
    }
    galaxy->setListener(stars.get());

    root->merge();
    EXPECT_EQ(map.getSize(), 1u);
    stars = nullptr;
    EXPECT_EQ(galaxy->getListener(), nullptr);
}

// The star field holds the galaxy pipe it reads, so releasing the galaxy pipe's other references first
// (the pipeline's order) leaves its destructor a live pipe, and the galaxy listens to nobody afterwards.
TEST_F(GalaxyPipeDrawTest, TheStarfieldHoldsItsGalaxyPipeSoAnyReleaseOrderIsSafe)
{
    const std::int32_t before = m_pipe->getRefCount();
    CRefPtr<CGalaxyStarfieldPipe> stars;
    s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("Starfield"), m_pipe);
    ASSERT_TRUE(stars);
    EXPECT_EQ(m_pipe->getRefCount(), before + 1);
    stars = nullptr;
    EXPECT_EQ(m_pipe->getRefCount(), before);
    EXPECT_EQ(s_shared->m_galaxy->getListener(), nullptr);
}

// A galaxy pipe and its star field first in a node pipe, as the application puts them into its pipeline's scene
// node, after a frame through both: the node's release takes its children in order (the galaxy pipe first, the
// star field still holding it), and the other order lets the star field go first; either leaves the galaxy without
// a listener. The sanitizer build checks that nothing freed is used on the way.
TEST_F(GalaxyPipeDrawTest, TheGalaxyAndStarfieldPipesTearDownInEitherOrder)
{
    for (const bool galaxyFirst : {true, false})
    {
        SCOPED_TRACE(galaxyFirst ? "galaxy pipe first" : "star field first");
        CRefPtr<CNodePipe> node;
        s_shared->m_scene->getPipeManager()->createNodePipe(node, CNameTag());
        CRefPtr<CGalaxyPipe> galaxy;
        s_shared->m_spaces->createGalaxyPipe(galaxy, CNameTag("TeardownGalaxy"), s_shared->m_galaxy.get());
        ASSERT_TRUE(galaxy);
        galaxy->m_skyCubeMap = false;
        galaxy->getParticlePipe()->m_enabled = false;
        galaxy->setObserverPosition(SVec3DD(0.0, 300.0, -700.0));
        CRefPtr<CGalaxyStarfieldPipe> stars;
        s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("TeardownStarfield"), galaxy.get());
        ASSERT_TRUE(stars);
        splitToTheCore(s_shared->m_galaxy->getRootNode());
        node->insertChild(0, stars.get());
        node->insertChild(0, galaxy.get());
        static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        bindTarget(black);
        node->prepare(m_camera.get());
        node->render(m_camera.get());
        EXPECT_GT(stars->getNodeData().getSize(), 0u);
        if (galaxyFirst)
        {
            galaxy = nullptr;
            stars = nullptr;
            node = nullptr;
        }
        else
        {
            node->removeChild(stars.get(), true);
            stars = nullptr;
            galaxy = nullptr;
            node = nullptr;
        }
        EXPECT_EQ(s_shared->m_galaxy->getListener(), nullptr);
        s_shared->m_galaxy->getRootNode()->merge();
    }
}

// The stars around the core seen from the observer: additive light in the class colours scaled by the
// pipe's colour, a different sky when turned, nothing while disabled.
TEST_F(GalaxyPipeDrawTest, StarfieldDrawsAdditivePointsInThePipesColour)
{
    CGalaxyNode* root = s_shared->m_galaxy->getRootNode();
    ASSERT_TRUE(root->isLeaf());
    CRefPtr<CGalaxyStarfieldPipe> stars;
    s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("Starfield"), m_pipe);
    splitToTheCore(root);
    // Near the core, where the stars are dense; the main camera's own position plays no part.
    m_pipe->setObserverPosition(SVec3DD(0.0, 300.0, -700.0));
    m_camera->setPosition(SVec3DD(12345.0, 0.0, 0.0));
    stars->prepare(m_camera.get());
    static const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    // The orientation is taken from the camera by the offscreen pass.
    auto draw = [&]() {
        stars->prepare(m_camera.get());
        bindTarget(grey);
        stars->render(m_camera.get());
        return readTarget();
    };
    auto sum = [](const std::vector<float>& texels, int channel) {
        double total = 0.0;
        for (std::size_t i = channel; i < texels.size(); i += 4)
        {
            total += texels[i] - 0.25;
            EXPECT_GE(texels[i], 0.25f - 1e-6f) << "light is only added";
        }
        return total;
    };
    const std::vector<float> white = draw();
    EXPECT_TRUE(m_renderer->getAttachedTechnique() == nullptr);
    EXPECT_GT(sum(white, 0), 0.0);
    EXPECT_GT(sum(white, 2), 0.0);

    stars->m_color = SVec3DF(1.0f, 0.0f, 0.0f);
    const std::vector<float> red = draw();
    EXPECT_NEAR(sum(red, 0), sum(white, 0), 1e-3 * sum(white, 0));
    EXPECT_NEAR(sum(red, 1), 0.0, 1e-6);
    EXPECT_NEAR(sum(red, 2), 0.0, 1e-6);
    stars->m_color = SVec3DF(1.0f, 1.0f, 1.0f);

    m_camera->setRotationMatrix(SMatrix44F::rotationY(3.14159265f));
    const std::vector<float> behind = draw();
    EXPECT_NE(behind, white) << "the orientation comes from the camera";
    m_camera->setRotationMatrix(SMatrix44F());

    stars->m_enabled = false;
    const std::vector<float> none = draw();
    EXPECT_EQ(sum(none, 0), 0.0);
    root->merge();
}

// The visible leaves' stars are gathered into one draw in the map's order: the picture is texel for texel the one
// the leaves draw one by one (as a buffer without its copy in memory is drawn), the culled leaves included.
TEST_F(GalaxyPipeDrawTest, StarfieldInOneDrawIsThePictureOfItsLeavesDrawnOneByOne)
{
    CGalaxyNode* root = s_shared->m_galaxy->getRootNode();
    ASSERT_TRUE(root->isLeaf());
    CRefPtr<CGalaxyStarfieldPipe> stars;
    s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("BatchedStarfield"), m_pipe);
    splitToTheCore(root);
    m_pipe->setObserverPosition(SVec3DD(0.0, 300.0, -700.0));
    // A narrow view along +x: the leaves below x = 0 lie off it.
    m_camera->setFieldOfView(0.5f);
    m_camera->setRotationMatrix(SMatrix44F::rotationY(1.5707964f));
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto draw = [&]() {
        stars->prepare(m_camera.get());
        bindTarget(black);
        const std::uint32_t before = m_renderer->getDrawCallCount();
        stars->render(m_camera.get());
        return std::make_pair(readTarget(), m_renderer->getDrawCallCount() - before);
    };
    const auto [batched, batchedDraws] = draw();
    EXPECT_EQ(batchedDraws, 1u);

    std::uint32_t drawn = 0;
    std::uint32_t selected = 0;
    stars->getNodeData().forEach([&](SGalaxyNodeData& record) {
        if (!record.m_vertexBuffer)
        {
            return;
        }
        CVertexBuffer* buffer = record.m_vertexBuffer.get();
        ASSERT_NE(buffer->getCpuCopy(), nullptr);
        record.m_vertexBuffer = m_renderer->createVertexBuffer(buffer->getFormat(), TBufferUsage::Static,
                                                               buffer->getCpuCopy(), buffer->getElementCount(), 0);
        selected += record.m_leaf && record.m_stamp == stars->getRebuildCounter() ? 1 : 0;
    });
    const auto [single, singleDraws] = draw();
    drawn = singleDraws;
    EXPECT_GT(drawn, 1u);
    EXPECT_LT(drawn, selected) << "leaves off the view are culled";
    double light = 0.0;
    for (float v : batched)
    {
        light += v;
    }
    EXPECT_GT(light, 0.0);
    EXPECT_EQ(batched, single);
    m_camera->setRotationMatrix(SMatrix44F());
    root->merge();
}

// The galaxy pipe's orientation turns the galaxy in the world: its sky box and its stars alike. Turning the galaxy
// and the camera by the same rotation leaves the picture of both as it was; turning the galaxy alone moves the
// stars.
TEST_F(GalaxyPipeDrawTest, StarsAndTheSkyTurnWithTheGalaxysOrientation)
{
    CGalaxyNode* root = s_shared->m_galaxy->getRootNode();
    ASSERT_TRUE(root->isLeaf());
    CRefPtr<CGalaxyStarfieldPipe> stars;
    s_shared->m_spaces->createStarfieldPipe(stars, CNameTag("TurnedStarfield"), m_pipe);
    splitToTheCore(root);
    background()->m_enabled = false;
    addChild<CFaceMarkerPipe>();
    // The sky's faces hold the markers round the origin; the stars are seen from near the core.
    m_pipe->prepare(m_camera.get());
    m_pipe->setObserverPosition(SVec3DD(0.0, 300.0, -700.0));
    // The markers are red and the stars white: the stars show in green.
    auto draw = [&](const SMatrix44F& orientation, const SMatrix44F& camera) {
        m_pipe->m_orientation = orientation;
        m_camera->setRotationMatrix(camera);
        stars->prepare(m_camera.get());
        drawOnScreen();
        stars->render(m_camera.get());
        return readTarget();
    };
    const SMatrix44F look = SMatrix44F::rotationX(0.3f);
    const SMatrix44F turn = SMatrix44F::rotationAxisAngle(SVec3DF(0.2f, 1.0f, 0.4f).normalized(), 1.2f);
    const std::vector<float> plain = draw(SMatrix44F(), look);
    const std::vector<float> turned = draw(turn, look * turn);
    const std::vector<float> galaxyOnly = draw(turn, look);
    double light = 0.0;
    double moved = 0.0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < plain.size(); i += 4)
    {
        light += plain[i + 1];
        moved += std::fabs(galaxyOnly[i + 1] - plain[i + 1]);
        worst = std::max({worst, std::fabs(turned[i] - plain[i]), std::fabs(turned[i + 1] - plain[i + 1])});
    }
    ASSERT_GT(light, 0.0);
    EXPECT_LE(worst, 1e-3f * static_cast<float>(light));
    EXPECT_GT(moved, 0.5 * light);
    // The sky's markers are in the picture too.
    std::size_t sky = 0;
    for (std::size_t i = 0; i < plain.size(); i += 4)
    {
        sky += plain[i] >= 1.0f ? 1 : 0;
    }
    EXPECT_GT(sky, plain.size() / 16);
    root->merge();
}

// The committed data file of the folder is byte for byte what its script writes, and has the size given.
void expectGeneratedFile(const std::string& folder, const char* script, const char* file, std::size_t size)
{
    Testing::CTempFolder temp;
    const std::string made = temp / file;
    ASSERT_EQ(Testing::runPython("/usr/bin/python3 '" + folder + script + "' '" + made + "'"), 0);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string committed = bytes(folder + file);
    ASSERT_EQ(committed.size(), size);
    EXPECT_EQ(bytes(made), committed);
}

TEST(GalaxyTilingNoise, TheFileIsWhatItsGeneratorMakes)
{
    expectGeneratedFile(std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/Procedural/", "make_tilingNoise5d.py",
                        "tilingNoise5d.tga", 18u + 128u * 128u * 3u);
}

namespace
{
    // The background pipe's four shaders, in the order it looks them up.
    constexpr const char* BackgroundShaders[4] = {"_orvane_vsGalaxyVolume", "_orvane_psGalaxyVolume",
                                                  "_orvane_vsGalaxyDisk", "_orvane_psGalaxyDisk"};

    // Points the background pipe's shader names at files until it goes: readable text (the recording
    // renderer keeps any text as a shader) or a file that does not exist.
    class CShaderFiles
    {
    public:
        explicit CShaderFiles(std::uint32_t firstMissing)
        {
            const std::string present = std::string(ORVANE_TEST_DIR) + "/GalaxyPipeTest.cpp";
            const std::string missing = std::string(ORVANE_TEST_DIR) + "/Data/noSuchShader.hlsl";
            for (std::uint32_t i = 0; i < 4; ++i)
            {
                const CNameTag name(BackgroundShaders[i]);
                EXPECT_TRUE(CNameManager::getEntry(name, m_types[i], m_sources[i], m_params[i])) << BackgroundShaders[i];
                CRefPtr<CFileResourceLocation> location = CResourceLocationManager::getInstance()->createFileLocation(
                    CString((i < firstMissing ? present : missing).c_str()));
                CNameManager::registerNamed(name, m_types[i], location.get(), m_params[i], true);
            }
        }
        ~CShaderFiles()
        {
            for (std::uint32_t i = 0; i < 4; ++i)
            {
                CNameManager::registerNamed(CNameTag(BackgroundShaders[i]), m_types[i], m_sources[i].get(), m_params[i],
                                            true);
            }
        }
        CShaderFiles(const CShaderFiles&) = delete;
        CShaderFiles& operator=(const CShaderFiles&) = delete;

    private:
        CNameTag m_types[4];
        CRefPtr<CReferenced> m_sources[4];
        void* m_params[4] = {};
    };
} // namespace

// The committed atlas is what its script makes, and Pillow reads it as the dust's cells.
TEST(GalaxyDustAtlas, TheFileIsWhatItsGeneratorMakesAndHoldsTheCells)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/Space/";
    expectGeneratedFile(folder, "make_GalaxyDust.py", "GalaxyDust.tga", 18u + 128u * 128u * 4u);
    EXPECT_EQ(Testing::runPython("/usr/bin/python3 '" + std::string(ORVANE_TEST_DIR) + "/GalaxyDustAtlasCheck.py' '" +
                                 folder + "GalaxyDust.tga'"),
              0);
}

// The shipped compiled dust material is what its tool makes from the pipe's own material code, byte for byte.
TEST(GalaxyDustMaterial, TheFileIsWhatItsToolMakes)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Materials/";
    Testing::CTempFolder temp;
    ASSERT_EQ(std::system(("'" + folder + "make_M_GalaxyDust.sh' '" ORVANE_GALAXY_DUST_MATERIAL_TOOL "' '" + temp.path() + "'")
                              .c_str()),
              0);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string committed = bytes(folder + "M_GalaxyDust.cmat");
    ASSERT_GT(committed.size(), 1000u);
    EXPECT_EQ(bytes(temp / "M_GalaxyDust.cmat"), committed);
}

TEST(GalaxyPipeShaders, TheFirstMissingBackgroundShaderIsReportedAndNothingIsKept)
{
    installISpace();
    const char* messages[4] = {"Could not locate galaxy volume vertex shader\n",
                               "Could not locate galaxy volume pixel shader\n",
                               "Could not locate galaxy disk vertex shader\n", "Could not locate galaxy disk pixel shader\n"};
    // A bright map: the disk clusters are placed at the first tries.
    auto galaxy = CRefPtr<CGalaxy>::adopt(new CGalaxy(1, 1u << 20, uniformImage(255).get(), nullptr));
    for (std::uint32_t firstMissing = 0; firstMissing < 4; ++firstMissing)
    {
        SCOPED_TRACE(firstMissing);
        CEntityManager entities{1};
        auto* renderer = new Testing::CRecordingRenderer();
        renderer->init();
        {
            CShaderFiles files(firstMissing);
            // The dust takes a compiled material of its name as it is.
            auto dust = CRefPtr<CCompiledMaterial>::adopt(
                new CCompiledMaterial(CNameTag(CGalaxyPipe::DustMaterialName), renderer));
            auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
            auto spaces = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(scene.get()));
            CRefPtr<CGalaxyPipe> pipe;
            try
            {
                spaces->createGalaxyPipe(pipe, CNameTag("GalaxyPipe"), galaxy.get());
                ADD_FAILURE() << "constructed";
            }
            catch (const CInvalidOperationException& error)
            {
                EXPECT_STREQ(error.getMessage().getBuffer(), messages[firstMissing]);
            }
            EXPECT_FALSE(pipe);
            // Nothing the failed construction made stays registered with the manager.
            EXPECT_EQ(spaces->getPipePool().getSize(), spaces->getPipePool().getFreeIndices().getSize());
        }
        renderer->release();
    }
    galaxy = nullptr;
    uninstallISpace();
}
