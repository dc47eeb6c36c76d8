/*
 * Draws a galaxy's diffuse light as two additive shapes: a box shaded from a density volume and a
 * rippled sheet of triangles. The constructor makes the states, techniques and textures in that
 * order; the density volume is computed from the galaxy's density image, the noise volume from
 * constants or a checked cache file. On an on-screen pass the matrices go to the renderer first,
 * then the box is drawn and after it the sheet. Voxel work is split by slice over parallelFor, and
 * the noise texels are kept once per process and copied into each pipe's image.
 */
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace Orvane::Engine
{
    namespace GalaxyBackgroundDetail
    {
        constexpr std::uint32_t FormatR16F = 54;
        constexpr std::uint32_t FormatRGBA16F = 10;
        constexpr const char* TilingNoisePath = "$Engine/Textures/Procedural/tilingNoise5d.tga";

        // One technique of two library shaders, its world-view-projection constant filled by the renderer.
        CRefPtr<CShaderTechnique> technique(C3DRenderer* renderer, const char* name, const char* vertexName,
                                            const char* pixelName, const char* vertexMissing, const char* pixelMissing)
        {
            CShaderManager* shaders = renderer->getShaderManager();
            CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag(vertexName));
            if (!vertex)
            {
                ORVANE_RAISE(CInvalidOperationException, vertexMissing);
            }
            CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag(pixelName));
            if (!pixel)
            {
                ORVANE_RAISE(CInvalidOperationException, pixelMissing);
            }
            CRefPtr<CShaderTechnique> made = shaders->createTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
            // The draw methods do not set this matrix: it follows the projection, view and world
            // matrices that _renderOnScreen gives the renderer.
            made->setConstantBinding(made->findConstantId(CString("g_matWVP")),
                                     TShaderConstantBinding::WorldViewProjection);
            return made;
        }

        // Both fills write through the raw pixel pointer without further bounds tests, so the size
        // must match exactly: 128^3 * 2 = 4,194,304 bytes for the galaxy, 64^3 * 8 = 2,097,152 for
        // the noise.
        void checkImageSize(const C3DImage& image, std::uint32_t bytes)
        {
            if (image.getDataSize() != bytes)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid volume texture image size\n");
            }
        }

        CRefPtr<C3DImage> createVolumeImage(std::uint32_t size, std::uint32_t format)
        {
            return CImageManager::getInstance()->create3D(CNameTag::fromID(CNameTag::UnnamedID), size, size, size,
                                                          format, nullptr, 1, 1);
        }

        CRefPtr<CTexture> volumeTexture(C3DRenderer* renderer, C3DImage* image, TTexAddressMode addressing)
        {
            CRefPtr<CTexture> texture = renderer->getTextureManager()->createTexture3DFromImage(
                CNameTag::fromID(CNameTag::UnnamedID), image, TTextureUsage::Static, 0, false);
            texture->setAddressMode(addressing);
            texture->setFilter(TTexFilter::LinearNoMip);
            return texture;
        }

        // A constant the technique does not have is skipped silently, so a shader may leave out
        // one of these names, and a misspelt name raises no error here.
        void setVector3(CShaderTechnique* technique, const char* name, const SVec3DF& value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setVector3(value);
            }
        }

        // The observer and the box, which both primitives get.
        void setPlacement(CShaderTechnique* technique, const SVec3DF& observer, const CGalaxy& galaxy)
        {
            setVector3(technique, "g_camPos", observer);
            setVector3(technique, "g_bboxMin", galaxy.getBoxMin());
            setVector3(technique, "g_bboxMax", galaxy.getBoxMax());
        }

        // The ripple offset, the same on all three axes.
        float ripple(float u, float w)
        {
            // For u and w from 0 to 1 the angles run from -8 to 8, and the result stays within -10
            // to 10. In the middle, u = w = 0.5, both angles are 0 and the offset is 5 * 1 + 5 * 0
            // = 5.
            return 5.0f * std::cos(16.0f * u - 8.0f) + 5.0f * std::sin(16.0f * w - 8.0f);
        }
    } // namespace GalaxyBackgroundDetail

    // The owner must already have its galaxy, with a density image, because both are used during
    // construction. The colours are intensity times tint: the halo border is 0.3 * 1800 = 540
    // times (0.1, 0.4, 1), so (54, 216, 540), and the disk border is 62.5 times (0.4, 0.5, 1), so
    // (25, 31.25, 62.5).
    CGalaxyBackgroundPipe::CGalaxyBackgroundPipe(CScene* scene, const CNameTag& name, CGalaxyPipe* owner)
        : CRenderPipe(scene, name),
          m_owner(owner),
          m_haloBorderColor(0.3f * (1800.0f * SVec3DF(0.1f, 0.4f, 1.0f))),
          m_haloCenterColor(0.3f * (1800.0f * SVec3DF(1.0f, 0.5f, 0.2f))),
          m_diskBorderColor(0.25f * (250.0f * SVec3DF(0.4f, 0.5f, 1.0f))),
          m_diskCenterColor(0.25f * (250.0f * SVec3DF(1.0f, 0.7f, 0.5f)))
    {
        using namespace GalaxyBackgroundDetail;
        try
        {
            C3DRenderer* renderer = getRenderer();
            createAdditiveStates(renderer, m_blendState, m_depthState, m_rasterState);

            // The techniques come before buildVolumeTextures, so a missing shader raises before
            // any voxel is computed.
            m_volumeTechnique = technique(renderer, "_orvane_galaxyBackgroundTech", "_orvane_vsGalaxyVolume",
                                          "_orvane_psGalaxyVolume", "Could not locate galaxy volume vertex shader\n",
                                          "Could not locate galaxy volume pixel shader\n");
            m_diskTechnique = technique(renderer, "_orvane_galaxyDiskTech", "_orvane_vsGalaxyDisk", "_orvane_psGalaxyDisk",
                                        "Could not locate galaxy disk vertex shader\n",
                                        "Could not locate galaxy disk pixel shader\n");
            buildVolumeTextures();

            CTextureManager* textures = renderer->getTextureManager();
            // The same density image feeds fillGalaxyVolume, which keeps the disk and the halo's
            // layer in step with each other.
            m_diskTexture = textures->createTexture2DFromImage(CNameTag::fromID(CNameTag::UnnamedID),
                                                               m_owner->getGalaxy()->getDensityImage(),
                                                               TTextureUsage::Static, 0, false);
            m_diskTexture->setAddressMode(TTexAddressMode::Clamp);
            m_diskTexture->setFilter(TTexFilter::LinearNoMip);
            m_tilingNoise = textures->loadTexture(CString(TilingNoisePath), 0, false);
            // Unlike the noise volume, this texture has no computed fallback: a null result ends
            // the construction.
            if (!m_tilingNoise)
            {
                ORVANE_RAISE(CNotFoundException, CString("Could not load ") + TilingNoisePath + "\n");
            }
            m_tilingNoise->setAddressMode(TTexAddressMode::Wrap);
            m_tilingNoise->setFilter(TTexFilter::LinearNoMip);
        }
        catch (...)
        {
            // The destructor does not run for an object whose constructor throws, so what was made
            // so far is released here before the exception goes on to the caller.
            _releaseMembers();
            throw;
        }
    }

    // The three references are outputs, overwritten with the new blocks. The method is static and
    // takes the renderer, so the same states can be had without a pipe.
    void CGalaxyBackgroundPipe::createAdditiveStates(C3DRenderer* renderer, CRefPtr<CBlendStateBlock>& blend,
                                                     CRefPtr<CDepthStencilStateBlock>& depth,
                                                     CRefPtr<CRasterStateBlock>& raster)
    {
        CStateBlockManager* states = renderer->getStateBlockManager();
        SBlendStateDesc additive;
        additive.m_targets[0].m_blendEnabled = 1;
        additive.m_targets[0].m_sourceColor = 1;
        additive.m_targets[0].m_destinationColor = 1;
        blend = states->createBlendStateBlock(additive, CNameTag());
        // Starting from the defaults leaves the remaining fields defined. With the depth test and
        // writes off, the halo and the disk do not hide each other, and they leave no depth behind
        // that could hide what is drawn later.
        SDepthStencilStateDesc depthOff = SDepthStencilStateDesc::makeDefault();
        depthOff.m_depthEnabled = 0;
        depthOff.m_depthWrite = 0;
        depthOff.m_stencilEnabled = 0;
        depth = states->createDepthStencilStateBlock(depthOff, CNameTag());
        SRasterStateDesc noCulling;
        // The box is seen from inside and the disk is a single sheet with one winding, so culling
        // either side would make them vanish from some viewpoints.
        noCulling.m_cullMode = 0;
        raster = states->createRasterStateBlock(noCulling, CNameTag());
    }

    CGalaxyBackgroundPipe::~CGalaxyBackgroundPipe()
    {
        _releaseMembers();
    }

    // Runs on a half-built pipe as well as from the destructor, so it must cope with members that
    // were not set yet. The order is the exact reverse of creation: textures, techniques, states.
    // m_owner is left alone because the pipe does not own it.
    void CGalaxyBackgroundPipe::_releaseMembers()
    {
        m_tilingNoise = nullptr;
        m_diskTexture = nullptr;
        m_noiseVolume = nullptr;
        m_galaxyVolume = nullptr;
        m_diskTechnique = nullptr;
        m_volumeTechnique = nullptr;
        m_rasterState = nullptr;
        m_depthState = nullptr;
        m_blendState = nullptr;
    }

    // A voxel's value is core + 0.05 * layer * fade: a glow falling off from the origin, plus a
    // thin sheet around y = 0 whose thickness follows the density image and which fades out far
    // away. What depends on the row alone, or on the row and a byte, is tabulated before the
    // parallel loop.
    void CGalaxyBackgroundPipe::fillGalaxyVolume(C3DImage& image, const CGalaxy& galaxy)
    {
        constexpr std::uint32_t N = GalaxyVolumeSize;
        GalaxyBackgroundDetail::checkImageSize(image, N * N * N * 2);
        const C2DImage* density = galaxy.getDensityImage();
        const std::uint32_t width = density->getWidth();
        const std::uint32_t height = density->getHeight();
        // The stride is at least 1 even if the format reports 0 bytes. Only the first byte of a
        // pixel is read as its density.
        const std::uint32_t pixelBytes = std::max(1u, CPixelFormat::getBytesPerPixel(density->getFormat()));
        const std::uint8_t* pixels = density->getPixels();
        const SVec3DF lo = galaxy.getBoxMin();
        const SVec3DF extent = galaxy.getBoxMax() - lo;
        // Dividing by 127 rather than 128 puts the first and last voxels exactly on the faces of
        // the box, t = 0 and t = 1.
        const float step = 1.0f / 127.0f;
        // 10/255 in single precision.
        const float byteScale = 0.039215688f;
        std::uint8_t* out = image.getPixels();
        // The layer's height power depends on the row alone: once per row instead of once per voxel.
        float heightPower[N];
        for (std::uint32_t j = 0; j < N; ++j)
        {
            const float y = lo.y + extent.y * (static_cast<float>(j) * step);
            // pow with a negative base and a fractional exponent gives NaN, so the absolute value
            // is needed for rows below y = 0; it also makes the layer symmetric. At y = 200 the
            // result is 1, at y = 400 it is 2^1.9, about 3.73.
            heightPower[j] = std::pow(std::fabs(0.005f * y), 1.9f);
        }
        // The layer depends on the row and the image's byte alone: 256 values per row instead of one
        // exp per voxel.
        std::vector<float> layers(static_cast<std::size_t>(N) * 256);
        for (std::uint32_t j = 0; j < N; ++j)
        {
            for (std::uint32_t v = 0; v < 256; ++v)
            {
                const float b = static_cast<float>(v);
                // A brighter byte makes the layer thicker. With height power 1, byte 255 gives
                // exp(-0.006), about 0.994, byte 1 about 0.22, and byte 0 practically 0. The 1e-7
                // keeps the divisor off zero: without it, byte 0 in a row at y = 0 would be 0/0, a
                // NaN, where now it gives 1.
                layers[j * 256 + v] = std::exp(-0.06f * heightPower[j] / (b * byteScale + 1e-7f));
            }
        }
        // Every voxel depends on its position alone, so the slices go to the thread pool.
        parallelFor(0, static_cast<std::int32_t>(N), [&](std::int32_t k) {
            // Slice k writes its own 128 * 128 * 2 = 32,768 bytes and otherwise reads shared
            // tables and pixels that no longer change, so no lock is needed. Keep it so when
            // adding to the loop.
            for (std::uint32_t j = 0; j < N; ++j)
            {
                for (std::uint32_t i = 0; i < N; ++i)
                {
                    const SVec3DF t(static_cast<float>(i) * step, static_cast<float>(j) * step,
                                    static_cast<float>(k) * step);
                    const SVec3DF p(lo.x + extent.x * t.x, lo.y + extent.y * t.y, lo.z + extent.z * t.z);
                    // Weighting y by 1.5 flattens the core: its surfaces of equal brightness are
                    // ellipsoids squashed along y. The fade uses s, the plain squared distance,
                    // instead.
                    const float r = std::sqrt(p.x * p.x + (1.5f * p.y) * (1.5f * p.y) + p.z * p.z);
                    const float s = p.x * p.x + p.y * p.y + p.z * p.z;
                    // 0.9999 keeps t = 1 on the last column and row.
                    const auto column = static_cast<std::uint32_t>(t.x * 0.9999f * static_cast<float>(width));
                    // The image is laid over the x-z plane, columns along x and rows along z, so
                    // voxels above one another share a pixel. With a height of 512, t.z = 1 gives
                    // 511.9, so row 511, the last one.
                    const auto row = static_cast<std::uint32_t>(t.z * 0.9999f * static_cast<float>(height));
                    const std::uint8_t b = pixels[(static_cast<std::size_t>(row) * width + column) * pixelBytes];
                    const float layer = layers[j * 256 + b];
                    // The fourth power makes this exp(-0.0004 * r): 1 at the origin and about 0.37
                    // at r = 2500.
                    const float core = std::pow(std::exp(-0.0001f * r), 4.0f);
                    // Up to 1 the log is not above 0, which the clamp takes to 1.
                    const float near = s * 4e-10f;
                    // near reaches 1 at a distance of 50,000; up to there the layer is whole, and
                    // testing first also keeps log away from 0 at the origin. Further out it falls
                    // with the log: at 60,000 near is 1.44 and the fade about 0.64, and from about
                    // 82,400 on, where the log reaches 1, it is 0.
                    const float fade = near <= 1.0f ? 1.0f : std::clamp(1.0f - std::log(near), 0.0f, 1.0f);
                    const SFloat16 value(core + 0.05f * layer * fade);
                    std::memcpy(out + ((static_cast<std::size_t>(k) * N + j) * N + i) * 2, &value.m_bits, 2);
                }
            }
        });
    }

    namespace GalaxyBackgroundDetail
    {
        constexpr std::uint32_t NoiseSize = CGalaxyBackgroundPipe::NoiseVolumeSize;
        constexpr std::size_t NoiseRowBytes = std::size_t{NoiseSize} * 8;
        // A row is 64 texels of four 2-byte channels, 512 bytes, and the volume 2,097,152. A valid
        // cache file adds 16 bytes of header and 8 of checksum: 2,097,176 in all.
        constexpr std::size_t NoiseBytes = NoiseRowBytes * NoiseSize * NoiseSize;
        // Changes with anything here that changes the texels; the rows checked again catch the rest.
        constexpr char NoiseFileHeader[16] = {'O', 'r', 'v', 'G', 'a', 'l', 'N', 'o', 'i', 's', 'e', '6', '4', 'v', '1', 0};
        // Rows (j, k) of the volume computed again to check a cache file: the first, and one inside.
        constexpr std::uint32_t CheckedRows[2][2] = {{0, 0}, {37, 21}};

        // Row j of slice k: its texels and channels in one call, which evaluates many points at a time.
        void noiseRow(const CFractalNoise& noise, std::uint32_t j, std::uint32_t k, std::uint8_t* out)
        {
            // Shared by the full computation and the check in readNoiseFile, so the bytes compared
            // there come from the same code. The caller provides NoiseRowBytes at out.
            constexpr std::uint32_t N = NoiseSize;
            // 1/63 in single precision.
            const float step = 0.015873017f;
            const float offsets[4] = {0.0f, 1.591f, 3.077f, 4.289f};
            const SVec3DF period(8.0f, 8.0f, 8.0f);
            SVec3DF points[N * 4];
            float values[N * 4];
            for (std::uint32_t i = 0; i < N; ++i)
            {
                // Texel 0 lies at 0 and texel 63 at 8, one whole period on, so opposite faces hold
                // the same noise up to rounding and wrapped addressing meets no jump.
                const SVec3DF q(8.0f * (static_cast<float>(i) * step), 8.0f * (static_cast<float>(j) * step),
                                8.0f * (static_cast<float>(k) * step));
                for (int c = 0; c < 4; ++c)
                {
                    // The four channels sample one noise field at points shifted equally on the
                    // three axes, which makes them differ without four generators. Points are
                    // interleaved, texel by texel, and the values come back in that order.
                    points[i * 4 + c] = SVec3DF(q.x + offsets[c], q.y + offsets[c], q.z + offsets[c]);
                }
            }
            noise.getTiledValues(points, N * 4, period, values);
            for (std::uint32_t i = 0; i < N; ++i)
            {
                std::uint16_t texel[4];
                for (int c = 0; c < 4; ++c)
                {
                    texel[c] = SFloat16(values[i * 4 + c]).m_bits;
                }
                std::memcpy(out + std::size_t{i} * 8, texel, 8);
            }
        }

        CFractalNoise volumeNoise()
        {
            // Kept in one place because computing and checking must use the same settings. After a
            // change here the recomputed rows should no longer match an older cache file, which is
            // then refused.
            return CFractalNoise(TNoiseType::Improved, 8, 2.0f, 1.0f, 64);
        }

        std::vector<std::uint8_t> computeNoiseVolume()
        {
            constexpr std::uint32_t N = NoiseSize;
            std::vector<std::uint8_t> bytes(NoiseBytes);
            const CFractalNoise noise = volumeNoise();
            parallelFor(0, static_cast<std::int32_t>(N), [&](std::int32_t k) {
                for (std::uint32_t j = 0; j < N; ++j)
                {
                    // Slices write separate runs of 64 rows, so the workers share nothing but the
                    // constant noise object.
                    noiseRow(noise, j, static_cast<std::uint32_t>(k),
                             bytes.data() + (static_cast<std::size_t>(k) * N + j) * NoiseRowBytes);
                }
            });
            return bytes;
        }

        std::uint64_t checksum(std::string_view bytes)
        {
            // The standard does not fix the values of std::hash, so a build with another library
            // may get a different sum for the same bytes. Such a file is refused and the volume
            // computed anew, which costs time but not correctness.
            return static_cast<std::uint64_t>(std::hash<std::string_view>()(bytes));
        }

        // The texels of a cache file, or nothing when it does not hold this volume whole.
        std::optional<std::vector<std::uint8_t>> readNoiseFile(const std::string& path)
        {
            // A file that cannot be opened reads as an empty string and fails the size test like a
            // truncated one, so a first start needs no case of its own.
            std::ifstream file(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const std::size_t body = sizeof(NoiseFileHeader) + NoiseBytes;
            // The size is tested first because the offsets used below rely on it; the costlier
            // checks follow.
            if (bytes.size() != body + sizeof(std::uint64_t) ||
                bytes.compare(0, sizeof(NoiseFileHeader), NoiseFileHeader, sizeof(NoiseFileHeader)) != 0)
            {
                return std::nullopt;
            }
            std::uint64_t stored = 0;
            std::memcpy(&stored, bytes.data() + body, sizeof(stored));
            if (stored != checksum(std::string_view(bytes.data(), body)))
            {
                return std::nullopt;
            }
            const auto* texels = reinterpret_cast<const std::uint8_t*>(bytes.data()) + sizeof(NoiseFileHeader);
            const CFractalNoise noise = volumeNoise();
            // The checksum shows that the file is as it was written, not that today's code would
            // write it. Two of the 4096 rows are therefore computed again, 512 noise values
            // instead of 1,048,576.
            for (const auto& row : CheckedRows)
            {
                std::uint8_t computed[NoiseRowBytes];
                noiseRow(noise, row[0], row[1], computed);
                // The pairs are (j, k) while slices are outermost in the file: {37, 21} is row 21
                // * 64 + 37 = 1381, at byte 707,072 of the texels. The comparison is bit for bit,
                // so even a difference in rounding refuses the file.
                const std::size_t at = (std::size_t{row[1]} * NoiseSize + row[0]) * NoiseRowBytes;
                if (std::memcmp(computed, texels + at, NoiseRowBytes) != 0)
                {
                    return std::nullopt;
                }
            }
            return std::vector<std::uint8_t>(texels, texels + NoiseBytes);
        }
    } // namespace GalaxyBackgroundDetail

    std::string CGalaxyBackgroundPipe::noiseVolumeFile(const std::vector<std::uint8_t>& texels)
    {
        using namespace GalaxyBackgroundDetail;
        // The length is given because the header ends in a zero byte, which a plain C string would
        // lose.
        std::string bytes(NoiseFileHeader, sizeof(NoiseFileHeader));
        bytes.append(reinterpret_cast<const char*>(texels.data()), texels.size());
        // The sum is taken before it is appended and covers header and texels, the same range
        // readNoiseFile hashes. It is stored in the machine's own byte order.
        const std::uint64_t sum = checksum(bytes);
        bytes.append(reinterpret_cast<const char*>(&sum), sizeof(sum));
        return bytes;
    }

    std::string CGalaxyBackgroundPipe::noiseVolumeCachePath()
    {
        if (!CFileUtils::isInitialised())
        {
            return std::string();
        }
        const std::string folder = CFileUtils::_toSystemPath(CFileUtils::resolvePath(CString("$Cache"))).getBuffer();
        // A '$' left in the folder is taken to mean that the alias was not resolved. The empty
        // path then makes noiseVolumeTexels work without a file rather than create a folder with
        // that name.
        return folder.empty() || folder.find('$') != std::string::npos ? std::string() : folder + "/GalaxyNoiseVolume.bin";
    }

    std::vector<std::uint8_t> CGalaxyBackgroundPipe::noiseVolumeTexels(const std::string& cachePath)
    {
        using namespace GalaxyBackgroundDetail;
        if (cachePath.empty())
        {
            return computeNoiseVolume();
        }
        if (std::optional<std::vector<std::uint8_t>> cached = readNoiseFile(cachePath))
        {
            // The move hands over the 2 MB buffer instead of copying it.
            return std::move(*cached);
        }
        std::vector<std::uint8_t> texels = computeNoiseVolume();
        // Written beside and renamed over, so that another process reads a whole file or none.
        std::error_code error;
        const std::filesystem::path path(cachePath);
        // A failure here is not tested on its own: without the folder the file below cannot be
        // opened, and written stays false.
        std::filesystem::create_directories(path.parent_path(), error);
        // The process id keeps two processes that start together from writing into the same
        // partial file, and staying in the target's folder keeps the rename within one directory.
        const std::string partial = cachePath + "." + std::to_string(static_cast<long long>(getpid())) + ".part";
        bool written = false;
        {
            // The inner block closes the stream before the rename. The flush is part of the test
            // because an error met in the stream's destructor would go unnoticed.
            const std::string bytes = noiseVolumeFile(texels);
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            written = file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && file.flush();
        }
        if (written)
        {
            std::filesystem::rename(partial, path, error);
        }
        // The cache merely saves time, so a failure is logged and the computed texels are still
        // returned. The result of the removal is ignored, since the partial file may not exist.
        if (!written || error)
        {
            logPrint("Galaxy noise volume: cannot write the cache '%s'\n", cachePath.c_str());
            std::filesystem::remove(partial, error);
        }
        return texels;
    }

    void CGalaxyBackgroundPipe::fillNoiseVolume(C3DImage& image)
    {
        GalaxyBackgroundDetail::checkImageSize(image, NoiseVolumeSize * NoiseVolumeSize * NoiseVolumeSize * 8);
        // The volume depends on nothing but constants: made once per process, from the engine's cache when a
        // start before left it there, and copied for every pipe.
        static const std::vector<std::uint8_t> texels = noiseVolumeTexels(noiseVolumeCachePath());
        // The path is looked up on the first call alone: if CFileUtils is not initialised by then,
        // this process does without the cache file. The vector holds NoiseBytes whichever way it
        // was obtained, the size checked above, so the copy fits.
        std::memcpy(image.getPixels(), texels.data(), texels.size());
    }

    void CGalaxyBackgroundPipe::buildVolumeTextures()
    {
        using namespace GalaxyBackgroundDetail;
        C3DRenderer* renderer = getRenderer();
        {
            // The inner block drops this reference to the 4 MB image before the noise image is
            // made.
            CRefPtr<C3DImage> image = createVolumeImage(GalaxyVolumeSize, FormatR16F);
            fillGalaxyVolume(*image, *m_owner->getGalaxy());
            // Clamped, so that filtering at a face does not blend in the opposite side of the
            // galaxy; the noise below is periodic and wraps instead.
            m_galaxyVolume = volumeTexture(renderer, image.get(), TTexAddressMode::Clamp);
        }
        CRefPtr<C3DImage> image = createVolumeImage(NoiseVolumeSize, FormatRGBA16F);
        fillNoiseVolume(*image);
        m_noiseVolume = volumeTexture(renderer, image.get(), TTexAddressMode::Wrap);
    }

    void CGalaxyBackgroundPipe::_renderOnScreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        const CGalaxy* galaxy = m_owner->getGalaxy();
        // Without a renderer, camera or galaxy the pass draws nothing and changes no state.
        if (renderer == nullptr || camera == nullptr || galaxy == nullptr)
        {
            return;
        }
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setViewMatrix(SMatrix44F(camera->getViewMatrix()));
        renderer->setWorldMatrix(SMatrix44F(galaxy->getTransform()));
        const SVec3DF observer = m_owner->getObserverPosition();
        // The halo must come first: _drawDisk sets the blend state but takes the depth and raster
        // states as _drawHalo left them. The light itself is a sum, so the order does not matter
        // for the blending.
        _drawHalo(*galaxy, observer);
        _drawDisk(*galaxy, observer);
    }

    void CGalaxyBackgroundPipe::_drawHalo(const CGalaxy& galaxy, const SVec3DF& observer)
    {
        using namespace GalaxyBackgroundDetail;
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* halo = m_volumeTechnique.get();
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());
        renderer->attachTechnique(halo);
        setPlacement(halo, observer, galaxy);
        setVector3(halo, "g_haloBorderColor", m_haloBorderColor);
        setVector3(halo, "g_haloCenterColor", m_haloCenterColor);
        // The units are kept because the same ones are unbound after the draw, so that the volumes
        // do not stay bound for later passes.
        const std::uint32_t galaxyUnit = PostPasses::findUnit(halo, "g_galaxyTex");
        const std::uint32_t noiseUnit = PostPasses::findUnit(halo, "g_volNoiseTex");
        PostPasses::bindTexture(renderer, galaxyUnit, m_galaxyVolume.get());
        PostPasses::bindTexture(renderer, noiseUnit, m_noiseVolume.get());
        // The corners are those given to the shader as g_bboxMin and g_bboxMax and those
        // fillGalaxyVolume spreads its voxels over; the three must stay the same box.
        renderer->drawBox(SBox3DF(galaxy.getBoxMin(), galaxy.getBoxMax()), true, false,
                          ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::TexCoord0);
        PostPasses::unbindTexture(renderer, noiseUnit);
        PostPasses::unbindTexture(renderer, galaxyUnit);
        renderer->detachTechnique();
    }

    void CGalaxyBackgroundPipe::_drawDisk(const CGalaxy& galaxy, const SVec3DF& observer)
    {
        using namespace GalaxyBackgroundDetail;
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* disk = m_diskTechnique.get();
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->attachTechnique(disk);
        setPlacement(disk, observer, galaxy);
        setVector3(disk, "g_diskBorderColor", m_diskBorderColor);
        setVector3(disk, "g_diskCenterColor", m_diskCenterColor);
        const std::uint32_t diskUnit = PostPasses::findUnit(disk, "g_diskTex");
        const std::uint32_t noiseUnit = PostPasses::findUnit(disk, "g_noiseTex");
        PostPasses::bindTexture(renderer, diskUnit, m_diskTexture.get());
        PostPasses::bindTexture(renderer, noiseUnit, m_tilingNoise.get());

        const SVec3DF lo = galaxy.getBoxMin();
        const SVec3DF size = galaxy.getBoxMax() - lo;
        // 1/31 in single precision.
        const float step = 0.032258064f;
        const SColorF white(1.0f, 1.0f, 1.0f, 0.5f);
        renderer->beginPrimitive(TPrimitiveType::TriangleList,
                                 ImmediateFormat::Position | ImmediateFormat::Color | ImmediateFormat::TexCoord0);
        // One ripple offset moves the vertex along x, y and z alike, from a flat sheet at the
        // box's lowest y; the texture coordinates stay unmoved. The position depends on u and w
        // alone, so corners shared by neighbouring cells coincide and no cracks open.
        auto vertex = [&](float u, float w) {
            const float d = ripple(u, w);
            renderer->setVertexColor(white);
            renderer->setVertexTexCoord(0, u, w, 0.0f);
            renderer->setVertexPosition(lo.x + size.x * u + d, lo.y + d, lo.z + size.z * w + d);
            renderer->emitVertex();
        };
        for (std::uint32_t i = 0; i < DiskCells; ++i)
        {
            const float u0 = static_cast<float>(i) * step;
            // Computed by the same expression as the next cell's u0, so both give the identical
            // float. The last cell ends at 31 * step, the far edge of the box before the ripple.
            const float u1 = static_cast<float>(i + 1) * step;
            for (std::uint32_t j = 0; j < DiskCells; ++j)
            {
                const float w0 = static_cast<float>(j) * step;
                const float w1 = static_cast<float>(j + 1) * step;
                // Two triangles split the cell along the diagonal from (u0, w0) to (u1, w1). A
                // triangle list shares no vertices, so both diagonal corners are sent twice: 31 *
                // 31 * 6 = 5766 vertices, which is DiskVertexCount.
                vertex(u0, w0);
                vertex(u1, w0);
                vertex(u1, w1);
                vertex(u0, w0);
                vertex(u1, w1);
                vertex(u0, w1);
            }
        }
        renderer->endPrimitive();
        PostPasses::unbindTexture(renderer, noiseUnit);
        PostPasses::unbindTexture(renderer, diskUnit);
        renderer->detachTechnique();
    }
} // namespace Orvane::Engine
