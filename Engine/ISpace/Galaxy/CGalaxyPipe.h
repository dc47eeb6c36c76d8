#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISpace/Galaxy/CGalaxy.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CGalaxyBackgroundPipe;
    class CParticleEmitterInstance;
    class CParticleMaterial;
    class CParticlePipe;
    class CParticleSystemInstance;
    class CPerspectiveCamera;
    class CRasterStateBlock;
    class CRenderableCubeTextureProxy;
    class CRenderTargetView;
    class CShaderTechnique;
    class CSpaceManager;
    class CTexture;

    // Puts the galaxy around the scene. Its children (the background pipe, then the particle pipe) draw the galaxy either
    // into the six faces of a sky cube map from the observer position, only when that position moved by
    // more than a unit (or once after construction), with a skybox sampling the cube drawn every frame
    // (sky cube-map mode), or straight into the current target with the frame's camera (direct mode).
    // The sun glow is drawn after either while the sun is switched on. Main thread only; the public
    // members are written between frames.
    class CGalaxyPipe : public CRenderPipe, public CGalaxyListener
    {
    public:
        static constexpr std::uint32_t SkyCubeSize = 2048;
        // The halo, the disk and the dust are smooth at the cube's resolution (the dust magnifies cells of a
        // small atlas many times over): each face draws them into a layer this many times smaller, magnified
        // into the face, which keeps the cube affordable from inside the galaxy, where they cover every face
        // dozens of times. Particles that only add light (the cluster stars) are small; they are drawn onto the
        // face at its own resolution, between the dust behind them and the dust in front (a second layer, blended
        // over them as the dust blends).
        static constexpr std::uint32_t SkyLayerDivisor = 4;

        // The space manager makes the children during construction only.
        CGalaxyPipe(CScene* scene, const CNameTag& name, CGalaxy* galaxy, CSpaceManager* spaceManager);
        ~CGalaxyPipe() override;

        // p in the galaxy's world frame, taken into its local frame through the inverse of its transform.
        void setObserverPosition(const SVec3DD& p);

        void prepare(CCamera* camera) override;
        void render(CCamera* camera) override;

        // The pipe does not follow the node tree.
        void onNodeCreated(CGalaxyNode*) override {}
        void onNodeDestroyed(CGalaxyNode*) override {}
        void onNodeSplit(CGalaxyNode*) override {}
        void onNodeMerged(CGalaxyNode*) override {}

        // The dust's material, found by name or built and compiled here.
        static constexpr const char* DustMaterialName = "Engine/Materials/M_GalaxyDust";
        static constexpr const char* DustTexturePath = "$Engine/Textures/Space/GalaxyDust.tga";
        static constexpr std::uint32_t DiskDustAttempts = 15000;
        static constexpr std::uint32_t HaloDustCount = 5000;
        // Dust clumps stop growing at this depth.
        static constexpr std::uint32_t DustClusterDepth = 3;

        // One dust particle at the centre (size 4 x size / 1.5^depth) and, below the last depth, count
        // clusters of the next depth around it, each drawn from the engine's rand.
        static void spawnDustCluster(CParticleEmitterInstance* emitter, const SVec3DF& centre, std::uint32_t depth,
                                     std::uint32_t count, float size, const SVec4DF& color, float colorScale);
        // The dust of the galaxy on the emitter instance: clumps in the disk where the density image is
        // below 0.7, the halo particles, and one particle per cluster of the galaxy.
        static void spawnDust(CParticleEmitterInstance* emitter, const CGalaxy& galaxy);
        // The dust's particle material (the caller compiles it); the dust texture is kept by the pipe.
        CRefPtr<CParticleMaterial> buildDustMaterial();
        // The dust material's settings and node graph around the given atlas, for the pipe and for the tool
        // that writes the shipped compiled material.
        static CRefPtr<CParticleMaterial> makeDustMaterial(CTexture* atlas);

        CGalaxy* getGalaxy() const { return m_galaxy.get(); }
        // The galaxy dust, the particle pipe's search root.
        CParticleSystemInstance* getDustInstance() const { return m_dustInstance.get(); }
        const SVec3DF& getObserverPosition() const { return m_observerPosition; }
        const SVec3DF& getLastCubeMapPosition() const { return m_lastCubeMapPosition; }
        CRenderableCubeTextureProxy* getSkyCubeTarget() const { return m_skyCubeTarget.get(); }
        CPerspectiveCamera* getFaceCamera() const { return m_faceCamera.get(); }
        CGalaxyBackgroundPipe* getBackgroundPipe() const { return m_backgroundPipe.get(); }
        // Draws the galaxy dust; it searches the scene until the dust instance becomes its search root.
        CParticlePipe* getParticlePipe() const { return m_particlePipe.get(); }
        CShaderTechnique* getSkyboxTechnique() const { return m_skyboxTechnique.get(); }
        CShaderTechnique* getSunGlowTechnique() const { return m_sunGlowTechnique.get(); }
        const CArray<CRefPtr<CTexture>>& getKeptTextures() const { return m_keptTextures; }
        bool isCubeMapDirty() const { return m_cubeMapDirty; }
        void setCubeMapDirty() { m_cubeMapDirty = true; }

        bool m_skyCubeMap = true;
        // 1 draws everything straight into the faces.
        std::uint32_t m_skyLayerDivisor = SkyLayerDivisor;
        // The sky box's rotation.
        SMatrix44F m_orientation;
        SVec4DF m_skyboxColor{1.0f, 1.0f, 1.0f, 1.0f};
        // The glow is drawn only while this is set (the game's scene switches it on).
        std::uint8_t m_sunEnabled = 0;
        SVec3DF m_sunDirection{1.0f, 0.0f, 0.0f};
        SVec3DF m_sunColorIntensity{1000.0f, 1000.0f, 1000.0f};
        float m_sunAngle = 10.0f;

    private:
        void _createDust();
        void _releaseMembers();
        void _renderFaces(CCamera* camera);
        // The layers for faces of the size, made or remade as the divisor asks; false when the faces are drawn
        // directly.
        bool _makeSkyLayers(std::uint32_t faceSize);
        // With the back layer bound and cleared: the layers drawn and brought into the face.
        void _renderLayeredFace(CRenderTargetView* target, const SVec3DD& observer);
        void _setFaceMatrices();
        void _drawSkybox(CCamera* camera);
        void _drawSunGlow(CCamera* camera);

        CRefPtr<CGalaxy> m_galaxy;
        CRefPtr<CParticleSystemInstance> m_dustInstance;
        SVec3DF m_observerPosition{0.0f, 0.0f, 0.0f};
        SVec3DF m_lastCubeMapPosition{9999999.0f, 9999999.0f, 9999999.0f};
        CRefPtr<CRenderableCubeTextureProxy> m_skyCubeTarget;
        // The smaller layer the faces are drawn through, made at the first render that needs it.
        // The layers the faces are drawn through (the background and the dust behind the cluster stars; the
        // dust in front of them), made at the first render that needs them.
        CRefPtr<CRenderTargetView> m_skyLayer;
        CRefPtr<CRenderTargetView> m_skyFrontLayer;
        CArray<CRefPtr<CTexture>> m_keptTextures;
        CRefPtr<CPerspectiveCamera> m_faceCamera;
        CRefPtr<CParticlePipe> m_particlePipe;
        CRefPtr<CGalaxyBackgroundPipe> m_backgroundPipe;
        CRefPtr<CShaderTechnique> m_skyboxTechnique;
        CRefPtr<CRasterStateBlock> m_cullingRaster;
        CRefPtr<CRasterStateBlock> m_noCullingRaster;
        CRefPtr<CDepthStencilStateBlock> m_depthTest;
        CRefPtr<CDepthStencilStateBlock> m_depthOff;
        CRefPtr<CBlendStateBlock> m_opaqueBlend;
        CRefPtr<CBlendStateBlock> m_additiveBlend;
        CRefPtr<CBlendStateBlock> m_overBlend;
        CRefPtr<CShaderTechnique> m_sunGlowTechnique;
        bool m_cubeMapDirty = true;
    };
} // namespace Orvane::Engine
