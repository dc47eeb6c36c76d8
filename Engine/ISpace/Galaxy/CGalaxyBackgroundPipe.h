#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    class C3DImage;
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CGalaxy;
    class CGalaxyPipe;
    class CRasterStateBlock;
    class CShaderTechnique;
    class CTexture;

    // The diffuse light of the galaxy seen from inside it: a halo volume drawn in the galaxy box and the
    // rippled disk across it, both blended additively. Everything is built once in the constructor; each
    // on-screen pass draws the box and the disk with fixed states. It reads its owner's galaxy and
    // observer position; the owner is not referenced (it holds this pipe as a child). Main thread only.
    class CGalaxyBackgroundPipe : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t GalaxyVolumeSize = 128;
        static constexpr std::uint32_t NoiseVolumeSize = 64;
        // The disk's grid: cells per side, six vertices per cell.
        static constexpr std::uint32_t DiskCells = 31;
        static constexpr std::uint32_t DiskVertexCount = DiskCells * DiskCells * 6;

        // Throws when a shader is missing (volume vertex, volume pixel, disk vertex, disk pixel, in that
        // order) or the galaxy's density image is not 2D.
        CGalaxyBackgroundPipe(CScene* scene, const CNameTag& name, CGalaxyPipe* owner);
        ~CGalaxyBackgroundPipe() override;

        // The halo's density over the galaxy box, one half float per voxel (x fastest); the image must
        // hold 128^3 of them, else CInvalidOperationException.
        static void fillGalaxyVolume(C3DImage& image, const CGalaxy& galaxy);
        // Four channels of period-8 fractal noise over the 64^3 voxels, four half floats each; the image
        // must hold exactly that, else CInvalidOperationException.
        static void fillNoiseVolume(C3DImage& image);
        // The noise volume's texels as fillNoiseVolume writes them: read from the file at cachePath when it holds
        // them whole and a few of its rows match rows computed again, else computed and written there (an empty
        // path only computes them). They depend on nothing but the code, and took half a second of processor
        // time at every start.
        static std::vector<std::uint8_t> noiseVolumeTexels(const std::string& cachePath);
        // A cache file's bytes for these texels: a header, the texels, a checksum of both.
        static std::string noiseVolumeFile(const std::vector<std::uint8_t>& texels);
        // The file in the engine's cache folder ("$Cache"); empty when there is none.
        static std::string noiseVolumeCachePath();
        // The states of light added over the sky: additive blending, no depth test nor writes, no culling.
        static void createAdditiveStates(C3DRenderer* renderer, CRefPtr<CBlendStateBlock>& blend,
                                         CRefPtr<CDepthStencilStateBlock>& depth, CRefPtr<CRasterStateBlock>& raster);

        CGalaxyPipe* getOwner() const { return m_owner; }
        const SVec3DF& getHaloBorderColor() const { return m_haloBorderColor; }
        const SVec3DF& getHaloCenterColor() const { return m_haloCenterColor; }
        const SVec3DF& getDiskBorderColor() const { return m_diskBorderColor; }
        const SVec3DF& getDiskCenterColor() const { return m_diskCenterColor; }
        CTexture* getGalaxyVolumeTexture() const { return m_galaxyVolume.get(); }
        CTexture* getNoiseVolumeTexture() const { return m_noiseVolume.get(); }
        CTexture* getDiskTexture() const { return m_diskTexture.get(); }
        CTexture* getTilingNoiseTexture() const { return m_tilingNoise.get(); }
        CShaderTechnique* getVolumeTechnique() const { return m_volumeTechnique.get(); }
        CShaderTechnique* getDiskTechnique() const { return m_diskTechnique.get(); }

    protected:
        void _renderOnScreen(CCamera* camera) override;

    private:
        void buildVolumeTextures();
        void _releaseMembers();
        void _drawHalo(const CGalaxy& galaxy, const SVec3DF& observer);
        void _drawDisk(const CGalaxy& galaxy, const SVec3DF& observer);

        CGalaxyPipe* m_owner;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CShaderTechnique> m_volumeTechnique;
        CRefPtr<CShaderTechnique> m_diskTechnique;
        CRefPtr<CTexture> m_galaxyVolume;
        CRefPtr<CTexture> m_noiseVolume;
        CRefPtr<CTexture> m_diskTexture;
        CRefPtr<CTexture> m_tilingNoise;
        SVec3DF m_haloBorderColor;
        SVec3DF m_haloCenterColor;
        SVec3DF m_diskBorderColor;
        SVec3DF m_diskCenterColor;
    };
} // namespace Orvane::Engine
