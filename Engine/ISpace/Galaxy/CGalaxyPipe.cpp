/*
 * Draws the galaxy as the observer sees it: background, dust and cluster stars, then the sun's
 * glow. The particles are placed once, at construction, and later moved as a whole with the
 * galaxy. With the cube map on, prepare draws the child pipes into six cube faces when the
 * observer has moved or the map is dirty, and render shows that cube as a skybox; with it off, the
 * child pipes are prepared and rendered straight for the camera. setObserverPosition has to come
 * before prepare, and prepare before render.
 */
#include "ISpace/Galaxy/CGalaxyPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleOrientationBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"

namespace Orvane::Engine
{
    namespace GalaxyPipeDetail
    {
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr std::uint32_t FormatRGBA16F = 10;
        // Depth comparisons of the state description.
        constexpr std::uint32_t LessEqual = 3;
        constexpr std::uint32_t GreaterEqual = 6;

        // The skybox's triangles over the corners of [-1, 1]^3, six faces of two each.
        constexpr float SkyboxCorners[36][3] = {
            {-1, 1, 1},   {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},   {1, -1, 1},   {1, 1, 1},
            {1, 1, -1},   {1, -1, -1},  {-1, -1, -1}, {1, 1, -1},   {-1, -1, -1}, {-1, 1, -1},
            {1, 1, 1},    {1, -1, 1},   {1, -1, -1}, {1, 1, 1},    {1, -1, -1},  {1, 1, -1},
            {-1, 1, -1},  {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1},  {-1, -1, 1},  {-1, 1, 1},
            {-1, 1, -1},  {-1, 1, 1},   {1, 1, 1},   {-1, 1, -1},  {1, 1, 1},    {1, 1, -1},
            {-1, -1, 1},  {-1, -1, -1}, {1, -1, -1}, {-1, -1, 1},  {1, -1, -1},  {1, -1, 1},
        };

        // Atlas cells of the dust particles; the cluster stars use cell 7.
        constexpr std::uint32_t DustCells[10] = {0, 1, 2, 3, 8, 9, 12, 13, 14, 15};
        constexpr float DustDensityLimit = 0.7f;

        // Two 15-bit draws as one 30-bit number, the first the low bits.
        std::uint32_t randWide()
        {
            // Two statements, so that the first draw surely gives the low part; the operands of
            // one sum could be evaluated in either order. The high part starts at bit 16, so bit
            // 15 stays 0 and the largest result is 0x7FFF7FFF.
            const std::uint32_t low = static_cast<std::uint32_t>(Orvane::Engine::rand()) & 0x7FFFu;
            const std::uint32_t high = static_cast<std::uint32_t>(Orvane::Engine::rand()) & 0x7FFFu;
            return low + 65536u * high;
        }

        // A new particle of the emitter instance and its user parameters (near distance, near rate, far
        // rate, blend type).
        SParticle& spawnParticle(CParticleEmitterInstance* emitter, const SVec4DF& userParams)
        {
            // The parameters go to stream 0, where addsLightOnly looks for them. spawnDust and
            // spawnDustCluster finish with the returned reference before they spawn the next
            // particle.
            const std::uint32_t index = emitter->_spawnParticle();
            CParticleSystemInstance* instance = emitter->getSystemInstance();
            *instance->getParticleData(0, index) = userParams;
            return instance->getParticle(index);
        }

        // Blend factors of the state descriptions.
        constexpr std::uint32_t One = 1;
        constexpr std::uint32_t InverseSourceAlpha = 9;
        // Cluster stars keep a sixteenth of their light beyond this distance: dust farther away lies behind
        // nearly every one that shows, dust nearer is drawn over them.
        constexpr double StarCoverDistance = 20000.0;

        // Blend type 0 of the dust's user parameters: the particle adds light and covers nothing.
        bool addsLightOnly(CParticleSystemInstance& instance, std::uint32_t index)
        {
            // The stream count is tested first, since without a stream there is no w to read; such
            // particles count as dust. The exact comparison works because the spawning code writes
            // w as the literal 0 or 1.
            return instance.getPool().getStreamCount() > 0 && instance.getParticleData(0, index)->w == 0.0f;
        }

        // Rotation-only view of the camera in single precision: the sky is centred on the camera.
        SMatrix44F rotationView(CCamera* camera)
        {
            return SMatrix44F(camera->getViewMatrix().withoutTranslation());
        }
    } // namespace GalaxyPipeDetail

    CGalaxyPipe::CGalaxyPipe(CScene* scene, const CNameTag& name, CGalaxy* galaxy, CSpaceManager* spaceManager)
        : CRenderPipe(scene, name), m_galaxy(galaxy)
    {
        using namespace GalaxyPipeDetail;
        // The destructor does not run for an object whose constructor threw, so the catch block
        // lets go of what was made so far.
        try
        {
            // Comes first because the particle pipe below is handed the dust instance.
            _createDust();
            C3DRenderer* renderer = getRenderer();
            // A half-float format keeps light brighter than 1. There is one mip level, hence the
            // filter without mips.
            STextureDesc cube;
            cube.m_type = TTexType::TexCube;
            cube.m_width = SkyCubeSize;
            cube.m_height = SkyCubeSize;
            cube.m_mipCount = 1;
            cube.m_arraySize = 1;
            cube.m_format = FormatRGBA16F;
            cube.m_usage = TTextureUsage::Default;
            cube.m_renderable = true;
            CRefPtr<CTexture> texture =
                renderer->getTextureManager()->createTexture(CNameTag::fromID(CNameTag::UnnamedID), cube, nullptr);
            texture->setAddressMode(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::LinearNoMip);
            m_skyCubeTarget = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture));

            // The pipe's own camera, which _renderFaces turns to each face, so the viewer's camera
            // is left alone.
            m_faceCamera = scene->getResourceManager()->createPerspectiveCamera(CNameTag::fromID(CNameTag::UnnamedID));

            spaceManager->createBackgroundPipe(m_backgroundPipe, CNameTag("GalaxyBackground"), this);
            addChild(m_backgroundPipe.get());
            spaceManager->createParticlePipe(m_particlePipe, CNameTag("Particle"));
            addChild(m_particlePipe.get());
            if (m_dustInstance)
            {
                // The pipe gets a plain pointer, so _releaseMembers clears it before the instance
                // goes.
                m_particlePipe->setOctree(m_dustInstance.get());
            }

            CStateBlockManager* states = renderer->getStateBlockManager();
            m_opaqueBlend = states->createBlendStateBlock(SBlendStateDesc(), CNameTag());
            SBlendStateDesc additive;
            additive.m_targets[0].m_blendEnabled = 1;
            additive.m_targets[0].m_sourceColor = 1;
            additive.m_targets[0].m_destinationColor = 1;
            m_additiveBlend = states->createBlendStateBlock(additive, CNameTag());
            // Premultiplied colour over what the target holds, as the dust blends.
            m_overBlend = PostPasses::createBlendState(renderer, One, InverseSourceAlpha, One, InverseSourceAlpha);
            m_cullingRaster = states->createRasterStateBlock(SRasterStateDesc(), CNameTag());
            SRasterStateDesc noCulling;
            noCulling.m_cullMode = 0;
            m_noCullingRaster = states->createRasterStateBlock(noCulling, CNameTag());
            // With reversed depth the far plane is 0 and nearer surfaces have greater values, so
            // the comparison turns round. The mode is read once here, for the depth state and for
            // the shader constant below.
            const bool reversed = renderer->getDepthMode() == ReversedDepthMode;
            SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
            depth.m_depthEnabled = 1;
            // No depth writes, so the sky cannot hide what is drawn after it.
            depth.m_depthWrite = 0;
            depth.m_depthFunction = reversed ? GreaterEqual : LessEqual;
            m_depthTest = states->createDepthStencilStateBlock(depth, CNameTag());
            depth.m_depthEnabled = 0;
            depth.m_depthFunction = SDepthStencilStateDesc::makeDefault().m_depthFunction;
            m_depthOff = states->createDepthStencilStateBlock(depth, CNameTag());

            // A missing shader leaves its stage out; both missing make the shader manager throw.
            m_skyboxTechnique = PostPasses::createTechnique(renderer, "_orvane_skyboxLightProbe", "_orvane_vsSkybox",
                                                            "_orvane_psSkyboxLightProbe");
            m_skyboxTechnique->setConstantBinding(m_skyboxTechnique->findConstantId(CString("g_matWVP")),
                                                  TShaderConstantBinding::WorldViewProjection);
            if (CShaderConstant* isReversed = PostPasses::findConstant(m_skyboxTechnique.get(), "g_isReversed"))
            {
                isReversed->setBool(reversed ? 1 : 0);
            }
            if (CShaderConstant* color = PostPasses::findConstant(m_skyboxTechnique.get(), "g_color"))
            {
                color->setVector4(m_skyboxColor);
            }
            m_sunGlowTechnique = PostPasses::createTechnique(renderer, "_orvane_galaxySunGlow", "_orvane_vsGalaxyVolume",
                                                             "_orvane_psGalaxySunGlow");
            m_sunGlowTechnique->setConstantBinding(m_sunGlowTechnique->findConstantId(CString("g_matWVP")),
                                                   TShaderConstantBinding::WorldViewProjection);
        }
        catch (...)
        {
            _releaseMembers();
            throw;
        }
    }

    CGalaxyPipe::~CGalaxyPipe()
    {
        _releaseMembers();
    }

    // Runs from the destructor and from a failed constructor, so members can still be null. The
    // child pipes are taken out of this pipe before the references to them are dropped, and the
    // particle pipe forgets the dust instance before that is released.
    void CGalaxyPipe::_releaseMembers()
    {
        if (m_backgroundPipe)
        {
            removeChild(m_backgroundPipe.get(), false);
        }
        if (m_particlePipe)
        {
            m_particlePipe->setOctree(nullptr);
            removeChild(m_particlePipe.get(), false);
        }
        m_sunGlowTechnique = nullptr;
        m_additiveBlend = nullptr;
        m_opaqueBlend = nullptr;
        m_depthOff = nullptr;
        m_depthTest = nullptr;
        m_noCullingRaster = nullptr;
        m_cullingRaster = nullptr;
        m_skyboxTechnique = nullptr;
        m_backgroundPipe = nullptr;
        m_particlePipe = nullptr;
        m_faceCamera = nullptr;
        m_keptTextures.clear();
        m_overBlend = nullptr;
        m_skyFrontLayer = nullptr;
        m_skyLayer = nullptr;
        m_skyCubeTarget = nullptr;
        m_dustInstance = nullptr;
        m_galaxy = nullptr;
    }

    // Sets up a system with one emitter that emits nothing by itself: its spawn rate is 0
    // throughout, and spawnDust places the particles by hand.
    void CGalaxyPipe::_createDust()
    {
        auto system = CRefPtr<CParticleSystem>::adopt(
            new CParticleSystem(getScene(), CNameTag::fromID(CNameTag::UnnamedID), 1));
        CRefPtr<CParticleMaterialCompiler> compiler = createParticleMaterialCompiler(CMaterialManager::getCurrent());
        CRefPtr<CNamed> dustMatNamed = CNameManager::findNamed(CNameTag(DustMaterialName));
        if (dustMatNamed)
        {
            system->m_material = dynamic_cast<CCompiledMaterial*>(dustMatNamed.get());
        }
        else
        {
            // A data set without the compiled dust material still gets dust.
            logPrint("Warning: galaxy dust material '%s' not found, building it\n", DustMaterialName);
            // Throws when the texture cannot be loaded, which makes the constructor fail. The 5
            // given to compile is the target that makeDustMaterial fills.
            CRefPtr<CParticleMaterial> material = buildDustMaterial();
            system->m_material = compiler->compile(*material, 5);
        }

        CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag::fromID(CNameTag::UnnamedID));
        // Blending one particle over another depends on their order, so unsorted dust would look
        // wrong.
        emitter->m_sorting = true;
        emitter->m_position = SVec3DD(0.0, 0.0, 0.0);
        emitter->m_spawnRate = C1DLookup();
        emitter->m_spawnRate.setDefault(0.0f);
        emitter->m_spawnRate.addKey(0.0f, 0.0f);
        emitter->m_spawnRate.addKey(1.0f, 0.0f);
        emitter->clearLifeTime();
        // A grid of 4 x 4 cells, the same that spawnDustCluster assumes when it turns a cell
        // number into an offset.
        auto uvPack = CRefPtr<CParticleStaticUVPackBehavior>::adopt(
            new CParticleStaticUVPackBehavior(CNameTag("StaticUVPack"), 4, 4, 16));
        emitter->addBehavior(uvPack.get());
        m_dustInstance = system->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
        CRefPtr<CParticleEmitterInstance> emitterInstance = m_dustInstance->getEmitterInstance(emitter.get());
        emitterInstance->m_state = 2;
        spawnDust(emitterInstance.get(), *m_galaxy);
        m_dustInstance->updateBounds();
    }

    // Places three sets: disk dust by rejection against the density map, single halo particles in
    // a sphere, and one light-only particle per cluster. Each random draw stands in a statement of
    // its own, which fixes the order of the draws; as arguments of one call they could be drawn in
    // any order.
    void CGalaxyPipe::spawnDust(CParticleEmitterInstance* emitter, const CGalaxy& galaxy)
    {
        using namespace GalaxyPipeDetail;
        const SVec3DF& lo = galaxy.getBoxMin();
        const SVec3DF& hi = galaxy.getBoxMax();
        const float width = hi.x - lo.x;
        for (std::uint32_t attempt = 0; attempt < DiskDustAttempts; ++attempt)
        {
            const float h = MRandRange(-1.0f, 1.0f);
            // Both from the x extent; where the box is shallower in z the density there is 0.
            const float z = MRandRange(lo.x, hi.x);
            const float x = MRandRange(lo.x, hi.x);
            const float d = std::clamp(galaxy.getImageDensity(SVec3DF(x, 0.0f, z)), 0.0f, 1.0f);
            // Distance from the centre as a share of half the width, 1 at the rim and beyond. The
            // layer thins with the square of 1 - s: at s = 0, y reaches 10% of the box height to
            // either side, at s = 0.5 it reaches 2.5%.
            const float s = std::clamp(std::sqrt(x * x + z * z) * 2.0f / width, 0.0f, 1.0f);
            const float y = (hi.y - lo.y) * h * (1.0f - s) * (1.0f - s) * 0.1f;
            // Compared with the density below: at d = 0.4 about 40% of the attempts pass, at 0.7
            // and above none. DiskDustAttempts therefore counts tries, not clusters placed.
            const float a = MRandRange(0.0f, 1.0f);
            // The densest parts of the map are bright enough without dust.
            if (a > d || d >= DustDensityLimit)
            {
                continue;
            }
            const float k = MRandRange(-1.0f, 1.0f);
            // The signed square keeps most sizes near the middle of 200 .. 1000: k = 0.5 gives
            // 700, so about half of them lie within 100 of 600.
            const float size = 600.0f + 400.0f * k * std::abs(k);
            const float c = MRandRange(0.5f, 1.0f);
            // Gives 2, 3 or 4 branches, used again at each depth of the recursion.
            const std::uint32_t count = randWide() % 3 + 2;
            spawnDustCluster(emitter, SVec3DF(x, y, z), 0, count, size, SVec4DF(100.0f * c, 50.0f * c, 25.0f * c, c), 0.3f);
        }
        for (std::uint32_t i = 0; i < HaloDustCount; ++i)
        {
            const float a = MRandRange(-1.0f, 1.0f);
            const float b = MRandRange(-1.0f, 1.0f);
            const float c = MRandRange(-1.0f, 1.0f);
            SVec3DF v(c, b, a);
            v.normalize();
            // A random direction with a distance of 20% to 100% of half the width. The distance is
            // uniform, so the halo gets thinner outwards as the same number of particles fills
            // larger shells.
            v = (width * 0.5f * (0.2f + 0.8f * MRandRange(0.0f, 1.0f))) * v;
            const float k = MRandRange(-1.0f, 1.0f);
            const float c2 = MRandRange(0.5f, 1.0f);
            const float size = 3000.0f + 2000.0f * k * std::abs(k);
            // Depth 2 without branches is one particle whose size is divided by 1.5 twice: 3000
            // becomes 3000 / 2.25 * 4 = 5333.
            spawnDustCluster(emitter, v, 2, 0, size, SVec4DF(25.0f * c2, 50.0f * c2, 100.0f * c2, c2), 0.1f);
        }
        const CArray<SGalaxyCluster>& clusters = galaxy.getClusters();
        for (std::uint64_t i = 0; i < clusters.getSize(); ++i)
        {
            const SGalaxyCluster& cluster = clusters[i];
            // The last value, blend type 0, marks the particle as light only, for the material and
            // for the pass that _renderLayeredFace draws it in.
            SParticle& particle = spawnParticle(emitter, SVec4DF(200.0f, -0.00001f, -0.0002f, 0.0f));
            particle.m_position = SVec3DD(cluster.m_sphere.x, cluster.m_sphere.y, cluster.m_sphere.z);
            const float r = cluster.m_sphere.w;
            particle.m_size = SVec3DF(r, r, r);
            particle.m_texRect = SVec4DF(0.75f, 0.25f, 0.25f, 0.25f);
            // The distance fade of makeDustMaterial works against this large factor: 5000 units
            // beyond the near distance of 200 it is (1 - 2^-0.05) * 2^-1, about 0.017.
            const float scale = cluster.m_intensity * 20000.0f;
            particle.m_color = SVec4DF(cluster.m_colour.r * scale, cluster.m_colour.g * scale,
                                       cluster.m_colour.b * scale, 1.0f);
            particle.m_alignDir.randomDirection(1.0f);
            emitter->_expandBounds(particle);
        }
    }

    // Places one particle and around it count smaller ones, each the centre of a group of its own,
    // while depth stays below DustClusterDepth. With a count of 3 the levels hold 1, 3, 9 and so
    // on, so a greater depth costs many particles. size is passed on unchanged, because depth
    // alone scales it; passing s would shrink it twice.
    void CGalaxyPipe::spawnDustCluster(CParticleEmitterInstance* emitter, const SVec3DF& centre, std::uint32_t depth,
                                       std::uint32_t count, float size, const SVec4DF& color, float colorScale)
    {
        using namespace GalaxyPipeDetail;
        SParticle& particle = spawnParticle(emitter, SVec4DF(10.0f, -0.0001f, -0.000002f, 1.0f));
        // A size of 600 gives 2400 at depth 0, 1600 at depth 1 and about 1067 at depth 2.
        const float s = std::pow(1.5f, -static_cast<float>(depth)) * size * 4.0f;
        const std::uint32_t cell = DustCells[randWide() % 10];
        particle.m_position = SVec3DD(centre.x, centre.y, centre.z);
        particle.m_size = SVec3DF(s, s, s);
        particle.m_color = SVec4DF(color.x * colorScale, color.y * colorScale, color.z * colorScale, 0.25f);
        // Cell 13 is column 1 of row 3, so its offset is (0.25, 0.75).
        particle.m_texRect.x = static_cast<float>(cell % 4) * 0.25f;
        particle.m_texRect.y = static_cast<float>(cell / 4) * 0.25f;
        particle.m_alignDir.randomDirection(1.0f);
        // Has to follow the position and size, which the bounds are widened by.
        emitter->_expandBounds(particle);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // The y range is half as wide, which flattens the group. The three draws are made at
            // the last depth too, where nothing is placed; skipping them there would shift every
            // later random number.
            const float dz = MRandRange(-1.0f, 1.0f);
            const float dy = MRandRange(-0.5f, 0.5f);
            const float dx = MRandRange(-1.0f, 1.0f);
            SVec3DF direction(dx, dy, dz);
            direction.normalize();
            if (depth + 1 < DustClusterDepth)
            {
                // The step is 0.8 of this particle's size, so it shrinks with depth and the group
                // stays together.
                spawnDustCluster(emitter, centre + (s * 0.8f) * direction, depth + 1, count, size, color, colorScale);
            }
        }
    }

    CRefPtr<CParticleMaterial> CGalaxyPipe::buildDustMaterial()
    {
        CRefPtr<CTexture> texture = getRenderer()->getTextureManager()->loadTexture(CString(DustTexturePath), 0, true);
        if (!texture)
        {
            ORVANE_RAISE(CNotFoundException, CString("Could not load ") + DustTexturePath + "\n");
        }
        texture->setAddressMode(TTexAddressMode::Clamp);
        texture->setFilter(TTexFilter::Trilinear);
        // The material graph is given the texture by name, so this reference is the pipe's own
        // hold on it until _releaseMembers.
        m_keptTextures.add(texture);
        return makeDustMaterial(texture.get());
    }

    // Builds a graph that takes its shape from the texture's alpha, its colour from the particle
    // and its fade from the camera distance. The user parameters arrive as near distance, near
    // rate, far rate and blend type in x, y, z and w, in the order spawnParticle was given them.
    CRefPtr<CParticleMaterial> CGalaxyPipe::makeDustMaterial(CTexture* texture)
    {
        CMaterialManager* manager = CMaterialManager::getCurrent();
        CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(CNameTag::fromID(CNameTag::UnnamedID));
        CMaterialTarget* target = material->getOrCreateTarget(5).get();
        // Blended over what lies behind, no culling, aligned like the other space dust, no depth test.
        material->m_settings.m_blendMode = 1;
        material->m_settings.m_cullMode = 0;
        material->m_settings.m_alignmentMode = 4;
        material->m_settings.m_ignoreDepth = 1;

        const CMaterialNodeRef color = makeParticleColorNode();
        const CMaterialNodeRef params = makeParticleUserParamNode();
        const CMaterialNodeRef rect = makeParticleTexCoordNode();
        // Squeezes 0 .. 1 into one atlas cell as coordinate * rect.zw + rect.xy: with (0.75, 0.25,
        // 0.25, 0.25), u runs from 0.75 to 1 and v from 0.25 to 0.5.
        const CMaterialNodeRef uv = makeMulAddNode(makeTexCoordNode(0), makeSwizzleNode(rect, "zwzw"),
                                                   makeSwizzleNode(rect, "xyxy"), TMaterialValueType::Float2);
        CRefPtr<CMaterialNodeSampleTexture2D> sample = manager->createSampleTexture2DNode();
        sample->setTexture(texture->getName());
        sample->setInput(0, uv.get(), TMaterialValueType::Float2);
        const CMaterialNodeRef texAlpha = makeSwizzleNode(sample, "wwww");
        auto component = [&](const char* mask) { return CMaterialNodeRef(makeSwizzleNode(params, mask)); };
        // The maximum holds this at 0 inside the near distance, where the fade is 1 - 2^0 = 0.
        // Without it the fade would turn negative close to the camera.
        const CMaterialNodeRef beyond =
            makeMaxNode(makeSubNode(makeCameraDistanceNode(1.0f), component("xxxx"), TMaterialValueType::Float),
                        makeConstantFloatNode(0.0f));
        // Rises from 0 towards 1, provided the rate is negative. Dust has -0.0001, so 10000 units
        // beyond its near distance this is 1 - 2^-1 = 0.5.
        const CMaterialNodeRef fadeIn =
            makeSubNode(makeConstantFloatNode(1.0f),
                        makeExp2Node(makeMulNode(beyond, component("yyyy"), TMaterialValueType::Float)),
                        TMaterialValueType::Float);
        // Falls from 1 towards 0: the dust's rate of -0.000002 halves it every 500000 units, a
        // cluster star's -0.0002 every 5000.
        const CMaterialNodeRef fadeOut = makeExp2Node(makeMulNode(beyond, component("zzzz"), TMaterialValueType::Float));
        const CMaterialNodeRef fade = makeMulNode(fadeIn, fadeOut, TMaterialValueType::Float);
        target->setInput(4, makeMulNode(texAlpha, color, TMaterialValueType::Float4).get(), TMaterialValueType::Float3);
        target->setInput(8,
                         makeMulNode(makeMulNode(fade, texAlpha, TMaterialValueType::Float),
                                     makeSwizzleNode(color, "wwww"), TMaterialValueType::Float)
                             .get(),
                         TMaterialValueType::Float);
        // The same w that addsLightOnly reads, so the material's blending and the choice of passes
        // go by one value.
        target->setInput(9, component("wwww").get(), TMaterialValueType::Float);
        return material;
    }

    // Takes the world position into the galaxy's space. The transform is applied in double and
    // narrowed afterwards, so a large world offset is gone before single precision sets in.
    void CGalaxyPipe::setObserverPosition(const SVec3DD& p)
    {
        const SVec3DD local = m_galaxy->getTransform().inverse().transformPoint(p);
        m_observerPosition = SVec3DF(static_cast<float>(local.x), static_cast<float>(local.y),
                                     static_cast<float>(local.z));
    }

    // Moves the dust with the galaxy, then prepares the children or refreshes the cube map. With
    // the cube map on, the children are prepared per face in _renderFaces, and not at all while
    // the cube is still good.
    void CGalaxyPipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        if (m_dustInstance)
        {
            const SMatrix44D& transform = m_galaxy->getTransform();
            m_dustInstance->setPosition(SVec3DD(transform(3, 0), transform(3, 1), transform(3, 2)));
            m_dustInstance->setRotationMatrix(SMatrix44F(transform.withoutTranslation()));
        }
        if (!m_skyCubeMap)
        {
            _prepareChildren(camera);
            return;
        }
        const SVec3DF moved = m_lastCubeMapPosition - m_observerPosition;
        // Measured from the last capture, not the last frame, so slow drift adds up: with steps of
        // 0.3 in one direction the fourth redraws the cube, as 1.2 squared is above 1.
        const float d2 = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z;
        if (d2 > 1.0f || m_cubeMapDirty)
        {
            m_cubeMapDirty = false;
            m_lastCubeMapPosition = m_observerPosition;
            _renderFaces(camera);
        }
    }

    void CGalaxyPipe::_renderFaces(CCamera* camera)
    {
        using namespace GalaxyPipeDetail;
        C3DRenderer* renderer = getRenderer();
        const SVec3DD observer(m_observerPosition.x, m_observerPosition.y, m_observerPosition.z);
        const std::uint32_t faceSize = m_skyCubeTarget->getTexture()->getWidth();
        m_faceCamera->setPosition(observer);
        m_faceCamera->setFieldOfView(CRenderCubeMapPipe::captureFieldOfView(faceSize));
        m_faceCamera->setAspectRatio(1.0f);
        // Without a camera the face camera keeps the planes it has.
        if (camera != nullptr)
        {
            m_faceCamera->setNearPlane(camera->getNearPlane());
            m_faceCamera->setFarPlane(camera->getFarPlane());
        }
        const bool layered = _makeSkyLayers(faceSize);
        // The value of the far plane, so that anything drawn passes the test.
        const float clearDepth = renderer->getDepthMode() == ReversedDepthMode ? 0.0f : 1.0f;
        for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
        {
            CRenderTargetView* target = m_skyCubeTarget->getRenderTargetView(cubeFaceSlice(face));
            m_faceCamera->setPosition(observer);
            // The camera turns as the face's view does: its rotation is the view's transpose.
            SMatrix44F rotation = cubeFaceViewMatrix(face);
            rotation.transpose();
            m_faceCamera->setRotationMatrix(rotation);
            // The face camera looks another way each time, so the children are prepared anew for
            // each face.
            _prepareChildren(m_faceCamera.get());
            // A layer sees what the face sees, with the face camera's projection, at its own size.
            CRenderTargetView* first = layered ? m_skyLayer.get() : target;
            renderer->setRenderTargets(1, &first, renderer->getDefaultDepthTarget());
            renderer->resetBlendState();
            renderer->resetDepthStencilState();
            renderer->resetRasterState();
            renderer->clear(true, true, true, m_clearColor, clearDepth);
            _setFaceMatrices();
            if (!layered)
            {
                _renderChildren(m_faceCamera.get());
                continue;
            }
            _renderLayeredFace(target, observer);
        }
        // A filter left by _renderLayeredFace would hide particles when the pipe is next rendered
        // straight for the camera.
        m_particlePipe->m_particleFilter = nullptr;
        renderer->bindDefaultRenderTargets();
    }

    // Draws the dust at the small layer size and the cluster stars at full size. The three filters
    // exclude one another, as far dust, near dust and light-only particles, so no particle is
    // drawn twice. The order matters: back layer, stars, then the front layer, which has to dim
    // the stars behind it.
    void CGalaxyPipe::_renderLayeredFace(CRenderTargetView* target, const SVec3DD& observer)
    {
        using namespace GalaxyPipeDetail;
        C3DRenderer* renderer = getRenderer();
        const bool dust = m_particlePipe->m_enabled;
        // The observer is captured by value: the filter stays set after this method returns, until
        // _renderFaces clears it, so it must not refer to anything local.
        const auto behindStars = [observer](CParticleSystemInstance& instance, std::uint32_t index) {
            return (instance.getParticle(index).m_position - observer).length() > StarCoverDistance;
        };
        // The background and the dust behind the cluster stars, in the bound layer.
        m_particlePipe->m_particleFilter = [behindStars](CParticleSystemInstance& instance, std::uint32_t index) {
            return !addsLightOnly(instance, index) && behindStars(instance, index);
        };
        _renderChildren(m_faceCamera.get());
        // The dust in front of them, premultiplied over nothing.
        if (dust)
        {
            CRenderTargetView* front = m_skyFrontLayer.get();
            renderer->setRenderTargets(1, &front, nullptr);
            // Alpha 0 throughout, so where no dust follows, the layer leaves the face as it was.
            renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
            // Set again because drawing the children may have left other matrices; the same goes
            // for the stars after the first magnify.
            _setFaceMatrices();
            m_particlePipe->m_particleFilter = [behindStars](CParticleSystemInstance& instance, std::uint32_t index) {
                return !addsLightOnly(instance, index) && !behindStars(instance, index);
            };
            m_particlePipe->render(m_faceCamera.get());
        }
        // Each layer magnified over the whole face with the blend given.
        const auto magnify = [&](CRenderTargetView* layer, CBlendStateBlock* blend) {
            renderer->setBlendState(blend, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            renderer->setDepthStencilState(m_depthOff.get(), 0);
            renderer->setRasterState(m_noCullingRaster.get());
            renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            PostPasses::draw(renderer, nullptr, target, layer->getTexture());
        };
        // The back layer replaces what the face held; the cluster stars at the face's resolution; the dust in
        // front over them.
        magnify(m_skyLayer.get(), m_opaqueBlend.get());
        if (!dust)
        {
            return;
        }
        _setFaceMatrices();
        m_particlePipe->m_particleFilter = addsLightOnly;
        // No target is set here: the stars rely on magnify having left the face bound.
        m_particlePipe->render(m_faceCamera.get());
        // Adds the layer's colour and lets 1 - alpha of the face through: colour 1 with alpha 0.25
        // over a face value of 8 gives 1 + 0.75 * 8 = 7.
        magnify(m_skyFrontLayer.get(), m_overBlend.get());
    }

    // Makes or keeps the two small targets; false tells _renderFaces to draw straight into the
    // faces. A face of 1024 with a divisor of 4 gives layers of 256. A divisor larger than the
    // face would give size 0, so it counts as no layers.
    bool CGalaxyPipe::_makeSkyLayers(std::uint32_t faceSize)
    {
        if (m_skyLayerDivisor <= 1 || faceSize < m_skyLayerDivisor)
        {
            m_skyLayer = nullptr;
            m_skyFrontLayer = nullptr;
            return false;
        }
        const std::uint32_t size = faceSize / m_skyLayerDivisor;
        // Both layers are made and dropped together, so testing one is enough.
        if (!m_skyLayer || m_skyLayer->getTexture()->getWidth() != size)
        {
            C3DRenderer* renderer = getRenderer();
            m_skyLayer = PostPasses::createTarget(renderer, size, size, GalaxyPipeDetail::FormatRGBA16F);
            m_skyFrontLayer = PostPasses::createTarget(renderer, size, size, GalaxyPipeDetail::FormatRGBA16F);
            PostPasses::sampling(m_skyLayer->getTexture(), TTexFilter::LinearNoMip, true);
            PostPasses::sampling(m_skyFrontLayer->getTexture(), TTexFilter::LinearNoMip, true);
        }
        return true;
    }

    void CGalaxyPipe::_setFaceMatrices()
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setProjectionMatrix(m_faceCamera->getProjectionMatrix());
        renderer->setViewMatrix(SMatrix44F(m_faceCamera->getViewMatrix()));
        renderer->setWorldMatrix(SMatrix44F());
    }

    // Shows what prepare has made ready. The glow comes last because it is added to the sky
    // already drawn.
    void CGalaxyPipe::render(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        if (m_skyCubeMap)
        {
            if (camera != nullptr)
            {
                _drawSkybox(camera);
            }
        }
        else
        {
            _renderChildren(camera);
        }
        if (m_sunEnabled != 0 && camera != nullptr)
        {
            _drawSunGlow(camera);
        }
    }

    void CGalaxyPipe::_drawSkybox(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        // The mean of the two planes: 1 and 1001 give 501. The cube's faces then stand 501 from
        // the camera and its corners 501 * 1.732, about 868, so with a near plane well below the
        // far one nothing is clipped.
        const float middle = camera->getFarPlane() - (camera->getFarPlane() - camera->getNearPlane()) * 0.5f;
        SMatrix44F scale;
        scale(0, 0) = middle;
        scale(1, 1) = middle;
        scale(2, 2) = middle;
        // Scales first, then turns. The view below has no translation, so the cube stays centred
        // on the camera wherever it goes.
        renderer->setWorldMatrix(scale * m_orientation);
        renderer->setViewMatrix(GalaxyPipeDetail::rotationView(camera));
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setBlendState(m_opaqueBlend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_cullingRaster.get());
        renderer->setDepthStencilState(m_depthTest.get(), 0);
        CTexture* cube = m_skyCubeTarget->getTexture();
        cube->setAddressModeU(TTexAddressMode::Clamp);
        cube->setAddressModeV(TTexAddressMode::Clamp);
        cube->setAddressModeW(TTexAddressMode::Clamp);
        // Set for each draw, so that a colour changed since construction takes effect.
        if (CShaderConstant* color = PostPasses::findConstant(m_skyboxTechnique.get(), "g_color"))
        {
            color->setVector4(m_skyboxColor);
        }
        CTextureUnit* unit = renderer->getTextureUnit(0);
        unit->attachTexture(cube);
        renderer->attachTechnique(m_skyboxTechnique.get());
        renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        for (const auto& corner : GalaxyPipeDetail::SkyboxCorners)
        {
            renderer->setVertexPosition(corner[0], corner[1], corner[2]);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
        renderer->detachTechnique();
        // The same texture is the render target of _renderFaces and should not still be bound for
        // reading then.
        unit->detachTexture();
    }

    void CGalaxyPipe::_drawSunGlow(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setViewMatrix(GalaxyPipeDetail::rotationView(camera));
        renderer->setWorldMatrix(SMatrix44F());
        // The camera is inside the box drawn below, which is centred on it, so its inner sides
        // have to show: culling is off. With the depth test off too, nothing drawn earlier can
        // hide the glow.
        renderer->setBlendState(m_additiveBlend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthOff.get(), 0);
        renderer->setRasterState(m_noCullingRaster.get());
        CShaderTechnique* glow = m_sunGlowTechnique.get();
        if (CShaderConstant* direction = PostPasses::findConstant(glow, "g_sunDir"))
        {
            direction->setVector3(m_sunDirection);
        }
        if (CShaderConstant* color = PostPasses::findConstant(glow, "g_sunColorIntensity"))
        {
            color->setVector3(m_sunColorIntensity);
        }
        if (CShaderConstant* angle = PostPasses::findConstant(glow, "g_sunAngle"))
        {
            angle->setFloat(m_sunAngle);
        }
        renderer->attachTechnique(glow);
        renderer->drawBox(SBox3DF(SVec3DF(-1000.0f, -1000.0f, -1000.0f), SVec3DF(1000.0f, 1000.0f, 1000.0f)), true,
                          false, ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::TexCoord0);
        renderer->detachTechnique();
    }
} // namespace Orvane::Engine
