/*
 * Draws the precomputed scattering tables of atmospheres, spread over frames, and keeps finished
 * full tables in a disk cache. Records wait in a queue; high-priority ones are built whole in one
 * frame, the others one at a time, either read from the cache or cut into costed passes that run
 * within a budget. Passes fill staged textures, which move into the record only after the last
 * pass, so the record can be read meanwhile. Frames that build no high-priority table also redraw
 * the sky radiance of usable atmospheres when the sun's direction has changed enough.
 */
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/SAtmosphereTable.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Orvane::Engine
{
    namespace CAtmosphereTablePipeDetail
    {
        // Shared by all pipes and raised once per prepared build and once per cache load, so the
        // texture names and log lines of two builds carry different numbers.
        std::atomic<std::uint32_t> s_tableCounter{0};

        struct STechniqueInfo
        {
            const char* technique;
            const char* pixelShader;
            const char* missing;
        };
        // Row i supplies the shader names for m_techniques[i], so the rows have to stand in the
        // order of the indices that the passes use, such as Transmittance, DeltaE and InScatterN.
        // A swapped pair would draw with the wrong program without raising anything.
        constexpr STechniqueInfo Techniques[CAtmosphereTablePipe::TechniqueCount] = {
            {"_orvane_techTransmittance", "_orvane_scatt_transmittance", "Could not locate transmittance shader\n"},
            {"_orvane_techDeltaE", "_orvane_scatt_irradiance1", "Could not locate deltaE shader\n"},
            {"_orvane_techCopyIrradiance", "_orvane_scatt_copyIrradiance", "Could not locate copy irradiance shader\n"},
            {"_orvane_techInScatter1", "_orvane_scatt_inscatter1", "Could not locate inscatter1 shader\n"},
            {"_orvane_techCopyInScatter1", "_orvane_scatt_copyinscatter1", "Could not locate copy inscatter1 shader\n"},
            {"_orvane_techInScatterSRings", "_orvane_scatt_inscatterSRings", "Could not locate inscatterSRings shader\n"},
            {"_orvane_techInScatterS", "_orvane_scatt_inscatterS", "Could not locate inscatterS shader\n"},
            {"_orvane_techIrradianceN", "_orvane_scatt_irradianceN", "Could not locate irradianceN shader\n"},
            {"_orvane_techinScatterN", "_orvane_scatt_inscatterN", "Could not locate inscatterN shader\n"},
            {"_orvane_techCopyInScatterN", "_orvane_scatt_copyinscatterN", "Could not locate copy inscatterN shader\n"},
        };

        constexpr std::uint32_t FormatRGBA32F = PostPasses::FormatRGBA32F;
        // The rings of directions deltaJ gathers over (the shaders' INSCATTER_SPHERICAL_INTEGRAL_SAMPLES).
        constexpr std::uint32_t GatheredRings = 16;
        constexpr std::uint32_t NoUnit = PostPasses::NoUnit;
        // Dot product of the sun directions below which the sky radiance is drawn again (about 0.26 degrees).
        constexpr float SunMoveThreshold = 0.99999f;

        // Skips a constant the technique does not have, which lets _setAtmosphereConstants send
        // one full set to whatever technique it is given. The vector setters below work the same
        // way.
        void setFloat(CShaderTechnique* technique, const char* name, float value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setFloat(value);
            }
        }

        void setVector2(CShaderTechnique* technique, const char* name, const SVec2DF& value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setVector2(value);
            }
        }

        void setVector3(CShaderTechnique* technique, const char* name, const SVec3DF& value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setVector3(value);
            }
        }

        void setVector4(CShaderTechnique* technique, const char* name, const SVec4DF& value)
        {
            if (CShaderConstant* constant = PostPasses::findConstant(technique, name))
            {
                constant->setVector4(value);
            }
        }

        // Packs ground radius, top radius, top plus 1 and thickness, added in double before the
        // narrowing to float. A radius of 6360 with thickness 60 gives (6360, 6420, 6421, 60).
        SVec4DF radiuses(const CAtmosphereObject* owner)
        {
            const double ground = owner->getPlanetRadius();
            const double top = ground + owner->getThickness();
            return SVec4DF(static_cast<float>(ground), static_cast<float>(top), static_cast<float>(top + 1.0),
                           static_cast<float>(owner->getThickness()));
        }

        // Sizes in the order nu, mu_s, mu, r, the reverse of their order in the record. The first
        // two are sent separately although create3D multiplies them into one texture width.
        SVec4DF inscatterResolution(const SAtmosphereTable* table)
        {
            return SVec4DF(static_cast<float>(table->m_res_nu), static_cast<float>(table->m_res_mu_s),
                           static_cast<float>(table->m_res_mu), static_cast<float>(table->m_res_r));
        }

        // "_orvane_atmoTable_" + kind + the build's number, as a name tag.
        CNameTag tableName(const char* kind, std::uint32_t counter)
        {
            const std::wstring text = L"_orvane_atmoTable_" + std::wstring(kind, kind + std::char_traits<char>::length(kind)) +
                                      std::to_wstring(counter);
            return CNameTag(CString(std::string(text.begin(), text.end()).c_str()));
        }

        CRefPtr<CRenderTargetView> create2D(C3DRenderer* renderer, const char* kind, std::uint32_t counter,
                                            std::uint32_t width, std::uint32_t height, bool mips)
        {
            CRefPtr<CRenderTargetView> view = renderer->getTextureManager()->createRenderTarget(
                tableName(kind, counter), width, height, FormatRGBA32F, 0, 0, mips);
            if (view && view->getTexture() != nullptr)
            {
                view->getTexture()->setFilter(mips ? TTexFilter::Trilinear : TTexFilter::LinearNoMip);
            }
            return view;
        }

        // Packs a table of four parameters into a volume and raises when the texture cannot be
        // made. With an image the volume starts with its texels, as the cache load needs; without
        // one the passes fill it slice by slice.
        CRefPtr<CRenderable3DTextureProxy> create3D(C3DRenderer* renderer, const char* kind, std::uint32_t counter,
                                                    const SAtmosphereTable* table, CImage* image = nullptr)
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex3D;
            // Two parameters share the x axis: res_mu_s 32 and res_nu 8 make a volume 256 texels
            // wide. Depth holds the altitude layers, so one layer is one slice that a pass can
            // render into.
            desc.m_width = table->m_res_mu_s * table->m_res_nu;
            desc.m_height = table->m_res_mu;
            desc.m_depth = table->m_res_r;
            desc.m_mipCount = 1;
            desc.m_arraySize = 1;
            desc.m_format = FormatRGBA32F;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            CRefPtr<CTexture> texture =
                renderer->getTextureManager()->createTexture(tableName(kind, counter), desc, image);
            if (!texture)
            {
                ORVANE_RAISE(CInvalidOperationException, "Could not create atmosphere table volume\n");
            }
            texture->setFilter(TTexFilter::LinearNoMip);
            return CRefPtr<CRenderable3DTextureProxy>::adopt(new CRenderable3DTextureProxy(texture.get()));
        }

        // The cache of full tables: one file per set of everything that changes a table, so that a later
        // start reads what an earlier one drew. A file is trusted only when its key, its size and its
        // checksum all match; anything else is drawn again and written anew.
        namespace Cache
        {
            // Changes with anything in this file that changes the tables' texels.
            constexpr std::uint32_t CodeVersion = 1;
            constexpr char Magic[8] = {'O', 'r', 'v', 'A', 't', 'm', 'o', 'T'};
            constexpr std::uint32_t TexelBytes = 16;

            // FNV-1a over the bytes, wrapping modulo 2^64. Passing an earlier result as hash
            // continues it, so hashing A and then B gives the same value as hashing both joined in
            // one call; shaderSourceHash chains its files this way.
            std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t hash = 14695981039346656037ull)
            {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                for (std::size_t i = 0; i < size; ++i)
                {
                    hash = (hash ^ bytes[i]) * 1099511628211ull;
                }
                return hash;
            }

            // Appends the raw bytes of one value. Callers pass single numbers, not whole vectors,
            // so no padding enters the key; the byte order is the machine's, and a file from a
            // machine with another order fails the key comparison.
            template <typename T> void put(std::string& key, const T& value)
            {
                key.append(reinterpret_cast<const char*>(&value), sizeof(T));
            }

            // A file that cannot be opened gives an empty string, the same as an empty file; the
            // cache load then rejects it by its size.
            std::string readWhole(const std::filesystem::path& path)
            {
                std::ifstream file(path, std::ios::binary);
                std::ostringstream text;
                text << file.rdbuf();
                return file ? text.str() : std::string();
            }

            // The scattering programs' sources as files: every file of the folder and what they include from
            // the shader library, by name and content.
            std::uint64_t shaderSourceHash()
            {
                namespace fs = std::filesystem;
                std::uint64_t hash = fnv("scattering", 10);
                // As the system names it: the client's alias is written the Windows way ("$Engine\\Shaders\\HLSL"),
                // in which the file system finds no folder, and every source then hashed to nothing.
                const fs::path library(
                    CFileUtils::_toSystemPath(CFileUtils::resolvePath(CString("$StdShaderLib"))).getBuffer());
                std::error_code error;
                std::vector<fs::path> files;
                for (const fs::directory_entry& entry : fs::directory_iterator(library / "Scattering", error))
                {
                    if (entry.is_regular_file(error))
                    {
                        files.push_back(entry.path());
                    }
                }
                // Directory order is unspecified and each hash continues the last one, so without
                // the sort the same sources could give another key on the next start.
                std::sort(files.begin(), files.end());
                std::vector<fs::path> included;
                for (const fs::path& file : files)
                {
                    const std::string text = readWhole(file);
                    const std::string name = file.filename().string();
                    hash = fnv(name.data(), name.size(), hash);
                    hash = fnv(text.data(), text.size(), hash);
                    for (std::size_t at = text.find("#include \""); at != std::string::npos;
                         at = text.find("#include \"", at + 1))
                    {
                        // Skips the 10 characters of the search text to the first character of the
                        // name. The path is taken from the library folder, not from the including
                        // file; an include without a closing quote is ignored.
                        const std::size_t start = at + 10;
                        const std::size_t end = text.find('"', start);
                        if (end != std::string::npos)
                        {
                            included.push_back(library / text.substr(start, end - start));
                        }
                    }
                }
                std::sort(included.begin(), included.end());
                included.erase(std::unique(included.begin(), included.end()), included.end());
                for (const fs::path& file : included)
                {
                    const std::string text = readWhole(file);
                    hash = fnv(text.data(), text.size(), hash);
                }
                return hash;
            }

            // Everything that changes a full table's texels, as bytes.
            std::string keyOf(const SAtmosphereTable* table, std::uint32_t orders)
            {
                const CAtmosphereObject* owner = table->m_owner;
                // The key doubles as the file's header, and _loadCachedTable compares it byte for
                // byte, so a change in the order or type of these fields leaves older files unused
                // and their tables are drawn again.
                std::string key(Magic, sizeof(Magic));
                put(key, CodeVersion);
                // The sky-radiance sizes are left out because the file holds no sky table; a load
                // creates that one anew at the record's size.
                for (std::uint32_t size : {table->m_transmittance_width, table->m_transmittance_height,
                                           table->m_irradiance_width, table->m_irradiance_height, table->m_res_r,
                                           table->m_res_mu, table->m_res_mu_s, table->m_res_nu, orders, FormatRGBA32F})
                {
                    put(key, size);
                }
                put(key, owner->getPlanetRadius());
                put(key, owner->getThickness());
                for (const SVec3DF* v : {&owner->getRayleighScattering(), &owner->getMieScattering(), &owner->getMieExtinction()})
                {
                    put(key, v->x);
                    put(key, v->y);
                    put(key, v->z);
                }
                put(key, owner->getRayleighHeight());
                put(key, owner->getMieHeight());
                put(key, owner->getMieG());
                // Reads the shader sources from disk again on each call, so an edited shader leads
                // to another key and another file.
                put(key, shaderSourceHash());
                return key;
            }

            // The folder as the system names it; empty when it names no place (no such alias).
            std::string systemFolder(const CString& folder)
            {
                if (folder.isEmpty() || !CFileUtils::isInitialised())
                {
                    return std::string();
                }
                const CString resolved = CFileUtils::_toSystemPath(CFileUtils::resolvePath(folder));
                const std::string text = resolved.getBuffer();
                // A dollar sign left after resolving means an alias that did not resolve. The
                // empty result turns the cache off for the callers: no load, no store and no cache
                // key.
                return text.empty() || text.find('$') != std::string::npos ? std::string() : text;
            }

            std::string fileOf(const std::string& folder, const std::string& key)
            {
                char name[32];
                // Sixteen hex digits padded with zeros: a hash of 0x1f names 000000000000001f.bin.
                // Two keys with one hash would share a name; the full key in the file tells them
                // apart, and the later build replaces the file.
                std::snprintf(name, sizeof(name), "%016llx.bin", static_cast<unsigned long long>(fnv(key.data(), key.size())));
                return folder + "/" + name;
            }

            std::size_t volumeBytes(const SAtmosphereTable* table)
            {
                // The first factor is widened so the whole product is computed in size_t rather
                // than 32 bits. Sizes 32, 8, 128 and 32 give 1,048,576 texels, or 16,777,216
                // bytes.
                return std::size_t(table->m_res_mu_s) * table->m_res_nu * table->m_res_mu * table->m_res_r * TexelBytes;
            }

            // The key, then transmittance, irradiance and inscatter texels, then the checksum of all that.
            std::size_t fileBytes(const SAtmosphereTable* table, const std::string& key)
            {
                // Must agree with what _storeCachedTable writes, as the load accepts only a file
                // of exactly this size. Tables of 256x64 and 64x16 and a volume of 32x8x128x32
                // take 262,144 + 16,384 + 16,777,216 bytes, plus the key and 8 bytes of checksum.
                return key.size() +
                       std::size_t(table->m_transmittance_width) * table->m_transmittance_height * TexelBytes +
                       std::size_t(table->m_irradiance_width) * table->m_irradiance_height * TexelBytes +
                       volumeBytes(table) + sizeof(std::uint64_t);
            }
        } // namespace Cache

        SMatrix44D transposed(const SMatrix44D& matrix)
        {
            SMatrix44D result;
            for (int row = 0; row < 4; ++row)
            {
                for (int column = 0; column < 4; ++column)
                {
                    result(row, column) = matrix(column, row);
                }
            }
            return result;
        }
    } // namespace CAtmosphereTablePipeDetail

    // One table under construction. Its passes keep a raw pointer to staged, so the object must
    // stay at one address until the last pass has run; it lives behind a unique_ptr and is not
    // copied or moved.
    struct CAtmosphereTablePipe::SBuild
    {
        struct SPass
        {
            // In the same unit as the budget handed to _continueBuild; it is above 0 because
            // DrawCost is part of it.
            std::uint64_t cost;
            std::function<void()> draw;
        };
        SAtmosphereTable* table = nullptr;
        // What the finished table is cached under; empty when it is not cached.
        std::string cacheKey;
        // The record's sizes and owner with the build's own textures, handed to the record at the end.
        SAtmosphereTable staged;
        std::vector<SPass> passes;
        std::size_t next = 0;
        std::uint32_t frames = 0;
        std::uint32_t counter = 0;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };

    // Raises when the device cannot filter half-float textures or when a pixel shader is missing,
    // so a table never starts on a pipe that lacks one of its programs.
    CAtmosphereTablePipe::CAtmosphereTablePipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name)
    {
        using namespace CAtmosphereTablePipeDetail;
        C3DRenderer* renderer = getRenderer();
        const CDeviceCaps* caps = renderer != nullptr ? renderer->getDeviceCaps() : nullptr;
        if (caps == nullptr || !caps->getCapabilities().m_halfFloatFiltering)
        {
            ORVANE_RAISE(CInvalidOperationException, "Atmo tables require fp16 filtering\n");
        }

        CStateBlockManager* states = renderer->getStateBlockManager();
        // The plain state lets a pass replace its target's content; the additive one below sums a
        // further scattering order onto what is there.
        m_blendState = states->createBlendStateBlock(SBlendStateDesc(), CNameTag("_orvane_atmoTable_BlendState"));
        SBlendStateDesc add;
        add.m_targets[0].m_blendEnabled = 1;
        add.m_targets[0].m_sourceColor = 1;
        add.m_targets[0].m_destinationColor = 1;
        add.m_targets[0].m_sourceAlpha = 1;
        add.m_targets[0].m_destinationAlpha = 1;
        m_blendStateAdd = states->createBlendStateBlock(add, CNameTag("_orvane_atmoTable_BlendStateAdd"));
        SRasterStateDesc raster;
        raster.m_cullMode = 0;
        m_rasterState = states->createRasterStateBlock(raster, CNameTag("_orvane_atmoTable_RasterState"));
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        depth.m_stencilEnabled = 0;
        m_depthState = states->createDepthStencilStateBlock(depth, CNameTag("_orvane_atmoTable_DepthState"));

        CShaderManager* shaders = renderer->getShaderManager();
        CRefPtr<CVertexShader> passThrough = shaders->findVertexShader(CNameTag("_orvane_passThrough"));
        for (std::uint32_t i = 0; i < TechniqueCount; ++i)
        {
            CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag(Techniques[i].pixelShader));
            if (!pixel)
            {
                ORVANE_RAISE(CInvalidOperationException, Techniques[i].missing);
            }
            m_techniques[i] =
                shaders->createTechnique(CNameTag(Techniques[i].technique), passThrough.get(), pixel.get(), nullptr);
            CShaderConstant* constant = nullptr;
            const std::uint32_t id = m_techniques[i]->findConstantId(CString("matWorldViewProj"), &constant);
            if (constant != nullptr)
            {
                m_techniques[i]->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
            }
        }

        CRefPtr<CVertexShader> skyVertex = shaders->findVertexShader(CNameTag("_orvane_scatt_vsSkyRadiance"));
        CRefPtr<CPixelShader> skyPixel = shaders->findPixelShader(CNameTag("_orvane_scatt_psSkyRadiance"));
        if (!skyVertex || !skyPixel)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not locate sky radiance shader\n");
        }
        m_skyRadiance =
            shaders->createTechnique(CNameTag("_orvane_techSkyRadiance"), skyVertex.get(), skyPixel.get(), nullptr);
    }

    CAtmosphereTablePipe::~CAtmosphereTablePipe()
    {
        // The build goes first: its passes point back to this pipe and can hold references to ring
        // targets. The queue holds plain pointers, so clearing it leaves the records themselves
        // alone.
        m_build.reset();
        m_queue.clear();
        for (CRefPtr<CShaderTechnique>& technique : m_techniques)
        {
            technique = nullptr;
        }
        m_skyRadiance = nullptr;
        m_blendState = nullptr;
        m_blendStateAdd = nullptr;
        m_rasterState = nullptr;
        m_depthState = nullptr;
    }

    std::uint32_t CAtmosphereTablePipe::getTableCounter()
    {
        return CAtmosphereTablePipeDetail::s_tableCounter.load();
    }

    // Keeps only the pointer, so the record has to outlive its stay here or be taken out with
    // removeTable. A table already waiting is not added twice. One that is being built has left
    // the queue, so queueing it again leads to a second build after the running one.
    void CAtmosphereTablePipe::queueTable(SAtmosphereTable* table)
    {
        ORVANE_ASSERT(table->m_transmittance_width <= 1024);
        ORVANE_ASSERT(table->m_transmittance_height <= 1024);
        for (std::uint64_t i = 0; i < m_queue.getSize(); ++i)
        {
            if (m_queue[i] == table)
            {
                return;
            }
        }
        m_queue.add(table);
    }

    // Has to run before a record dies, since the queue and the build both keep its address. A
    // running build is dropped with its staged textures and the record keeps its old ones. One
    // match ends the search because queueTable admits no duplicates.
    void CAtmosphereTablePipe::removeTable(const SAtmosphereTable* table)
    {
        if (m_build && m_build->table == table)
        {
            m_build.reset();
        }
        for (std::uint64_t i = 0; i < m_queue.getSize(); ++i)
        {
            if (m_queue[i] == table)
            {
                m_queue.removeAt(i);
                return;
            }
        }
    }

    // Builds waiting high-priority tables whole, at most the given number, and returns how many.
    // After a removal another entry stands at index i, so i moves only past full tables: with a
    // full table, A and B queued and a limit of 1, A is built while B and the full table wait.
    std::uint32_t CAtmosphereTablePipe::_buildPreviews(std::uint32_t most)
    {
        std::uint32_t previews = 0;
        for (std::uint64_t i = 0; i < m_queue.getSize() && previews < most;)
        {
            SAtmosphereTable* table = m_queue[i];
            if (!table->m_highPriority)
            {
                ++i;
                continue;
            }
            // Out of the queue first, so a failed build is not retried every frame.
            m_queue.removeAt(i);
            _buildTable(table);
            ++previews;
        }
        return previews;
    }

    // Advances the one running full table, or starts the first one waiting. A table found in the
    // cache uses up the call without leaving a build; one that is not found is prepared and gets
    // its first passes in this same call.
    void CAtmosphereTablePipe::_continueFullTable(std::uint64_t budget)
    {
        if (!m_build)
        {
            for (std::uint64_t i = 0; i < m_queue.getSize(); ++i)
            {
                SAtmosphereTable* table = m_queue[i];
                if (!table->m_highPriority)
                {
                    m_queue.removeAt(i);
                    if (!_loadCachedTable(table))
                    {
                        m_build = _prepareBuild(table);
                    }
                    break;
                }
            }
        }
        if (m_build && _continueBuild(*m_build, budget))
        {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_build->started).count();
            logPrint("Atmosphere table %u: %u passes drawn over %u frames, %.1f s\n", m_build->counter,
                     static_cast<std::uint32_t>(m_build->passes.size()), m_build->frames, seconds);
            // Runs after _continueBuild has moved the textures into the record, because the store
            // reads them from there, and before the reset that destroys the key.
            _storeCachedTable(*m_build);
            m_build.reset();
        }
    }

    // Blocks until nothing is queued or running. The previews have to go first: _continueFullTable
    // skips high-priority entries, so one left in the queue would keep the loop running forever.
    // With the all-ones budget each call draws or loads one whole table.
    void CAtmosphereTablePipe::finishQueuedTables()
    {
        _buildPreviews(~std::uint32_t(0));
        while (m_build || !m_queue.isEmpty())
        {
            _continueFullTable(~std::uint64_t(0));
        }
    }

    void CAtmosphereTablePipe::_renderOffscreen(CCamera* camera)
    {
        // A frame that built a preview does nothing else here, neither full-table passes nor sky
        // radiance, so the two costs do not add up in one frame.
        if (_buildPreviews(MaxPreviewBuildsPerFrame) > 0)
        {
            return;
        }
        _continueFullTable(m_fullBuildBudget);

        CArray<CSceneResource*> lights;
        m_scene->forEachResource(InfiniteLightBit, lights);
        CLight* sun = nullptr;
        for (std::uint64_t i = 0; i < lights.getSize() && sun == nullptr; ++i)
        {
            if ((lights[i]->getTypeMask() & InfiniteLightBit) != 0)
            {
                sun = static_cast<CLight*>(lights[i]);
            }
        }
        if (sun == nullptr)
        {
            return;
        }
        CArray<CSceneResource*> atmospheres;
        m_scene->forEachResource(AtmosphereObjectBit, atmospheres);
        for (std::uint64_t i = 0; i < atmospheres.getSize(); ++i)
        {
            auto* atmosphere = dynamic_cast<CAtmosphereObject*>(atmospheres[i]);
            if (atmosphere == nullptr || atmosphere->getParent() == nullptr || !atmosphere->isEnabled())
            {
                continue;
            }
            // The high table is preferred as soon as its inscatter volume exists; until then the
            // low table stands in, and an atmosphere with neither is skipped.
            SAtmosphereTable* table =
                atmosphere->getHighTable().isUsable() ? &atmosphere->getHighTable() : &atmosphere->getLowTable();
            if (table->isUsable())
            {
                _renderSkyRadiance(camera, table, sun);
            }
        }
    }

    // Sends the table's sizes and its owner's values to one technique. The passes call it when
    // they draw, not when the build is prepared, so the owner has to stay alive and unchanged
    // while its table is being built.
    void CAtmosphereTablePipe::_setAtmosphereConstants(const SAtmosphereTable* table, CShaderTechnique* technique)
    {
        using namespace CAtmosphereTablePipeDetail;
        const CAtmosphereObject* owner = table->m_owner;
        setVector4(technique, "g_radiuses", radiuses(owner));
        setVector3(technique, "g_betaR", owner->getRayleighScattering());
        setFloat(technique, "g_HR", owner->getRayleighHeight());
        setVector3(technique, "g_betaMSca", owner->getMieScattering());
        setVector3(technique, "g_betaMEx", owner->getMieExtinction());
        setFloat(technique, "g_HM", owner->getMieHeight());
        setFloat(technique, "g_mieG", owner->getMieG());
        setVector2(technique, "g_transmittanceTableSize",
                   SVec2DF(static_cast<float>(table->m_transmittance_width),
                           static_cast<float>(table->m_transmittance_height)));
        // Despite its name this constant carries the irradiance table's size; m_sky_width and
        // m_sky_height are not sent.
        setVector2(technique, "g_skyTableSize",
                   SVec2DF(static_cast<float>(table->m_irradiance_width), static_cast<float>(table->m_irradiance_height)));
        setVector4(technique, "g_inscatRes", inscatterResolution(table));
    }

    // Sets the altitude of one layer. Layers are even in distance to the horizon, not in height,
    // which puts more of them near the ground: with ground 6360, top 6420 and 33 layers, layer 16
    // has u 0.5 and r about 6375.05, only 15 above the ground.
    void CAtmosphereTablePipe::_setLayerParameters(const SAtmosphereTable* table, CShaderTechnique* technique,
                                                   std::uint32_t layer)
    {
        const double ground = table->m_owner->getPlanetRadius();
        const double top = ground + table->m_owner->getThickness();
        const std::uint32_t layers = table->m_res_r;
        // A table with a single layer would divide by zero; it gets the ground layer instead.
        const double u = layers > 1 ? static_cast<double>(layer) / static_cast<double>(layers - 1) : 0.0;
        double r = std::sqrt(u * u * (top * top - ground * ground) + ground * ground);
        // Off the ground and below the top, so that rays starting there see both.
        r += layer == 0 ? 0.01 : (layer + 1 == layers ? -0.001 : 0.0);
        // Distances to the horizon from this altitude and from the top. The offset on layer 0
        // keeps rho above zero: at r 6360.01 over ground 6360 it is about 11.28.
        const double rho = std::sqrt(r * r - ground * ground);
        const double horizon = std::sqrt(top * top - ground * ground);
        CAtmosphereTablePipeDetail::setFloat(technique, "g_r", static_cast<float>(r));
        // Shortest and longest way to the top, then shortest and longest to the ground. For layer
        // 0 between 6360 and 6420 that is about (59.99, 886.95, 0.01, 11.28); the longest way to
        // the top passes the horizon, hence the sum.
        CAtmosphereTablePipeDetail::setVector4(
            technique, "g_dhdH",
            SVec4DF(static_cast<float>(top - r), static_cast<float>(rho + horizon), static_cast<float>(r - ground),
                    static_cast<float>(rho)));
        if (CShaderConstant* constant = PostPasses::findConstant(technique, "g_layer"))
        {
            constant->setInt(static_cast<std::int32_t>(layer));
        }
    }

    // Draws one full-screen quad with its states and textures at once, so the technique's
    // constants must be set beforehand. A texture entry is skipped when the shader has no unit for
    // it or the texture is null.
    void CAtmosphereTablePipe::_pass(CShaderTechnique* technique, std::uint32_t targetCount,
                                     CRenderTargetView* const* targets, bool additive,
                                     std::initializer_list<std::pair<std::uint32_t, CTexture*>> textures)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setRenderTargets(targetCount, targets, nullptr);
        renderer->setBlendState(additive ? m_blendStateAdd.get() : m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());
        renderer->attachTechnique(technique);
        for (const auto& [unit, texture] : textures)
        {
            if (unit != CAtmosphereTablePipeDetail::NoUnit && texture != nullptr)
            {
                renderer->getTextureUnit(unit)->attachTexture(texture);
            }
        }
        renderer->renderFullScreenQuad(0);
        // Textures bound above are unbound again, because a later pass may render into them:
        // deltaSR, for example, is read by one pass and is the target of another, and a texture
        // should not be both at once.
        for (const auto& [unit, texture] : textures)
        {
            if (unit != CAtmosphereTablePipeDetail::NoUnit && texture != nullptr)
            {
                renderer->getTextureUnit(unit)->detachTexture();
            }
        }
        renderer->detachTechnique();
    }

    // Creates the textures and records the passes without drawing any of them; the record itself
    // stays untouched. A preview of 32 layers gets 3 + 2 * 32 = 67 passes, and each further
    // scattering order adds 3 * 32 + 2 = 98.
    std::unique_ptr<CAtmosphereTablePipe::SBuild> CAtmosphereTablePipe::_prepareBuild(SAtmosphereTable* table)
    {
        using namespace CAtmosphereTablePipeDetail;
        ORVANE_ASSERT(table->m_transmittance_width <= 1024);
        ORVANE_ASSERT(table->m_transmittance_height <= 1024);
        auto build = std::make_unique<SBuild>();
        build->table = table;
        build->counter = ++s_tableCounter;
        const std::uint32_t counter = build->counter;
        C3DRenderer* renderer = getRenderer();

        // The key is taken before the first pass, so it describes the state the build began with.
        // It stays empty for previews and when there is no cache folder, which later stops the
        // store.
        if (!table->m_highPriority && !CAtmosphereTablePipeDetail::Cache::systemFolder(m_cacheFolder).empty())
        {
            build->cacheKey = CAtmosphereTablePipeDetail::Cache::keyOf(table, FullScatteringOrders);
        }

        // A reference into the heap object: the pass lambdas keep the address of this member,
        // which stays valid when the unique_ptr is returned.
        SAtmosphereTable& t = build->staged;
        t.m_owner = table->m_owner;
        t.m_highPriority = table->m_highPriority;
        t.m_transmittance_width = table->m_transmittance_width;
        t.m_transmittance_height = table->m_transmittance_height;
        t.m_irradiance_width = table->m_irradiance_width;
        t.m_irradiance_height = table->m_irradiance_height;
        t.m_res_r = table->m_res_r;
        t.m_res_mu = table->m_res_mu;
        t.m_res_mu_s = table->m_res_mu_s;
        t.m_res_nu = table->m_res_nu;
        t.m_sky_width = table->m_sky_width;
        t.m_sky_height = table->m_sky_height;

        t.m_transmittance = create2D(renderer, "transmittance", counter, t.m_transmittance_width, t.m_transmittance_height, false);
        t.m_deltaE = create2D(renderer, "deltaE", counter, t.m_irradiance_width, t.m_irradiance_height, false);
        t.m_irradiance = create2D(renderer, "irradiance", counter, t.m_irradiance_width, t.m_irradiance_height, false);
        t.m_deltaSR = create3D(renderer, "deltaSR", counter, &t);
        t.m_deltaSM = create3D(renderer, "deltaSM", counter, &t);
        t.m_inscatter = create3D(renderer, "inscatter", counter, &t);
        t.m_deltaJ = t.m_highPriority ? nullptr : create3D(renderer, "deltaJ", counter, &t);
        t.m_skyRadiance = create2D(renderer, "skyRadiance", counter, t.m_sky_width, t.m_sky_height, true);

        CTexture* transmittance = t.m_transmittance->getTexture();
        CTexture* deltaE = t.m_deltaE->getTexture();
        CTexture* deltaSR = t.m_deltaSR->getTexture();
        CTexture* deltaSM = t.m_deltaSM->getTexture();
        CTexture* deltaJ = t.m_deltaJ ? t.m_deltaJ->getTexture() : nullptr;
        const std::uint32_t layers = t.m_res_r;
        const std::uint32_t orders = t.m_highPriority ? 1 : FullScatteringOrders;
        const SAtmosphereTable* staged = &t;
        auto unit = [](CShaderTechnique* technique, const char* name) { return PostPasses::findUnit(technique, name); };
        // The previous order's light of each ring of directions, drawn before each layer's gathering.
        CRefPtr<CRenderTargetView> ringSR;
        CRefPtr<CRenderTargetView> ringSM;
        if (orders > 1)
        {
            // Each ring target holds the light for one altitude layer only and is overwritten for
            // the next. The passes capture the references by value, so the targets live as long as
            // the build.
            ringSR = create2D(renderer, "ringSR", counter, t.m_res_mu_s * t.m_res_nu, GatheredRings, false);
            ringSM = create2D(renderer, "ringSM", counter, t.m_res_mu_s * t.m_res_nu, GatheredRings, false);
        }

        // Every pass sets all of its constants itself: passes of other builds may run between two of them.
        // Its cost is its texels times the samples each one takes, plus what any draw costs; a pass's samples
        // weigh what a texel of it measures against the others (llvmpipe: a layer of the higher orders'
        // gathering, its rings' light included, about 6.5 times one of the single scattering and 4.5 times one of
        // the higher orders' integral).
        const std::uint64_t slice = std::uint64_t(t.m_res_mu_s) * t.m_res_nu * t.m_res_mu;
        const std::uint64_t transmittanceTexels = std::uint64_t(t.m_transmittance_width) * t.m_transmittance_height;
        const std::uint64_t irradianceTexels = std::uint64_t(t.m_irradiance_width) * t.m_irradiance_height;
        // Keeps tiny passes from counting as free. One layer of 32 * 8 * 128 = 32,768 texels at 50
        // samples costs 1,638,400 + 1,048,576 = 2,686,976.
        constexpr std::uint64_t DrawCost = 1 << 20;
        auto add = [&](std::uint64_t texels, std::uint64_t samples, std::function<void()> draw)
        { build->passes.push_back({texels * samples + DrawCost, std::move(draw)}); };
        // One pass for each altitude layer, so the budget can stop a build between two layers. The
        // layer number is captured by value, as the loop has ended when the pass runs.
        auto perLayer = [&](std::uint64_t samples, std::function<void(std::uint32_t)> draw)
        {
            for (std::uint32_t r = 0; r < layers; ++r)
            {
                add(slice, samples, [draw, r] { draw(r); });
            }
        };

        add(transmittanceTexels, 500,
            [this, staged]
            {
                CShaderTechnique* technique = m_techniques[Transmittance].get();
                _setAtmosphereConstants(staged, technique);
                CRenderTargetView* target = staged->m_transmittance.get();
                _pass(technique, 1, &target, false, {});
            });
        add(irradianceTexels, 2,
            [this, staged, transmittance]
            {
                CShaderTechnique* technique = m_techniques[DeltaE].get();
                _setAtmosphereConstants(staged, technique);
                CRenderTargetView* target = staged->m_deltaE.get();
                _pass(technique, 1, &target, false, {{0, transmittance}});
            });
        // With k at 0 blending is off and the pass replaces whatever the new texture held; any
        // other k adds onto the sum so far. The first call therefore has to be the one with 0.
        auto copyIrradiance = [this, staged, deltaE](float k)
        {
            CShaderTechnique* technique = m_techniques[CopyIrradiance].get();
            _setAtmosphereConstants(staged, technique);
            setFloat(technique, "g_k", k);
            CRenderTargetView* target = staged->m_irradiance.get();
            _pass(technique, 1, &target, k != 0.0f, {{0, deltaE}});
        };
        add(irradianceTexels, 1, [copyIrradiance] { copyIrradiance(0.0f); });
        // Single scattering, written to two targets at once: deltaSR and deltaSM are kept apart so
        // that the higher orders can read them separately.
        perLayer(50,
                 [this, staged, transmittance](std::uint32_t r)
                 {
                     CShaderTechnique* technique = m_techniques[InScatter1].get();
                     _setAtmosphereConstants(staged, technique);
                     _setLayerParameters(staged, technique, r);
                     CRefPtr<CRenderTargetView> ray = staged->m_deltaSR->getSlice(r);
                     CRefPtr<CRenderTargetView> mie = staged->m_deltaSM->getSlice(r);
                     CRenderTargetView* targets[2] = {ray.get(), mie.get()};
                     _pass(technique, 2, targets, false, {{0, transmittance}});
                 });
        // Starts the inscatter sum from both parts by replacing the slice, so the additive copies
        // of the higher orders have a defined base. For a preview these are the last passes.
        perLayer(2,
                 [this, staged, deltaSR, deltaSM, unit](std::uint32_t r)
                 {
                     CShaderTechnique* technique = m_techniques[CopyInScatter1].get();
                     _setAtmosphereConstants(staged, technique);
                     _setLayerParameters(staged, technique, r);
                     CRefPtr<CRenderTargetView> slice = staged->m_inscatter->getSlice(r);
                     CRenderTargetView* target = slice.get();
                     _pass(technique, 1, &target, false,
                           {{unit(technique, "g_deltaSRSampler"), deltaSR}, {unit(technique, "g_deltaSMSampler"), deltaSM}});
                 });

        // Each order reads the tables of the one before and then replaces them, so the sequence of
        // its steps matters. Previews have orders at 1 and skip the loop.
        for (std::uint32_t order = 2; order <= orders; ++order)
        {
            // 1 only for order 2, when deltaSR and deltaSM both still hold single scattering; from
            // order 3 on deltaSR holds the previous order's result.
            const float first = order == 2 ? 1.0f : 0.0f;
            perLayer(330,
                     [this, staged, first, transmittance, deltaE, deltaSR, deltaSM, ringSR, ringSM, unit](std::uint32_t r)
                     {
                         // Rings and gathering share one pass because the ring targets hold just
                         // this layer: split into two runs over the layers, the last layer's rings
                         // would serve every layer.
                         CShaderTechnique* rings = m_techniques[InScatterSRings].get();
                         _setAtmosphereConstants(staged, rings);
                         _setLayerParameters(staged, rings, r);
                         CRenderTargetView* ringTargets[2] = {ringSR.get(), ringSM.get()};
                         _pass(rings, 2, ringTargets, false,
                               {{unit(rings, "g_deltaSRSampler"), deltaSR}, {unit(rings, "g_deltaSMSampler"), deltaSM}});
                         CShaderTechnique* technique = m_techniques[InScatterS].get();
                         _setAtmosphereConstants(staged, technique);
                         setFloat(technique, "g_first", first);
                         _setLayerParameters(staged, technique, r);
                         CRefPtr<CRenderTargetView> slice = staged->m_deltaJ->getSlice(r);
                         CRenderTargetView* target = slice.get();
                         _pass(technique, 1, &target, false,
                               {{unit(technique, "g_transmittanceSampler"), transmittance},
                                {unit(technique, "g_deltaESampler"), deltaE},
                                {unit(technique, "g_ringSRSampler"), ringSR->getTexture()},
                                {unit(technique, "g_ringSMSampler"), ringSM->getTexture()}});
                     });
            // Comes after the gathering of every layer, which reads the old deltaE that is
            // overwritten here, and before InScatterN, which replaces the deltaSR this pass reads.
            add(irradianceTexels, 1024,
                [this, staged, first, deltaSR, deltaSM, unit]
                {
                    CShaderTechnique* technique = m_techniques[IrradianceN].get();
                    _setAtmosphereConstants(staged, technique);
                    setFloat(technique, "g_first", first);
                    CRenderTargetView* target = staged->m_deltaE.get();
                    _pass(technique, 1, &target, false,
                          {{unit(technique, "g_deltaSRSampler"), deltaSR}, {unit(technique, "g_deltaSMSampler"), deltaSM}});
                });
            // Turns deltaJ into this order's deltaSR, replacing the previous one. deltaSM is not
            // written again and keeps its single scattering for the whole build.
            perLayer(75,
                     [this, staged, deltaJ, transmittance, unit](std::uint32_t r)
                     {
                         CShaderTechnique* technique = m_techniques[InScatterN].get();
                         _setAtmosphereConstants(staged, technique);
                         _setLayerParameters(staged, technique, r);
                         CRefPtr<CRenderTargetView> slice = staged->m_deltaSR->getSlice(r);
                         CRenderTargetView* target = slice.get();
                         _pass(technique, 1, &target, false,
                               {{unit(technique, "g_deltaJSampler"), deltaJ},
                                {unit(technique, "g_transmittanceSampler"), transmittance}});
                     });
            // Adds this order's deltaE onto the irradiance; it has to run before the next order
            // overwrites deltaE.
            add(irradianceTexels, 1, [copyIrradiance] { copyIrradiance(1.0f); });
            perLayer(1,
                     [this, staged, deltaSR](std::uint32_t r)
                     {
                         CShaderTechnique* technique = m_techniques[CopyInScatterN].get();
                         _setAtmosphereConstants(staged, technique);
                         _setLayerParameters(staged, technique, r);
                         CRefPtr<CRenderTargetView> slice = staged->m_inscatter->getSlice(r);
                         CRenderTargetView* target = slice.get();
                         _pass(technique, 1, &target, true, {{0, deltaSR}});
                     });
        }
        return build;
    }

    // Draws passes until the budget is spent and returns true once the table is complete. The
    // first pass runs even if it alone exceeds the budget, so each call advances the build. With a
    // budget of 5,000,000 and passes of 2,686,976 one runs, since two would need 5,373,952.
    bool CAtmosphereTablePipe::_continueBuild(SBuild& build, std::uint64_t budget)
    {
        ++build.frames;
        std::uint64_t spent = 0;
        while (build.next < build.passes.size() && (spent == 0 || spent + build.passes[build.next].cost <= budget))
        {
            spent += build.passes[build.next].cost;
            build.passes[build.next].draw();
            ++build.next;
        }
        // The passes leave their own targets bound; this puts the default ones back, also when the
        // build goes on in a later frame.
        getRenderer()->bindDefaultRenderTargets();
        if (build.next < build.passes.size())
        {
            return false;
        }
        // The record takes the new textures only now, so that it stays usable with its old ones meanwhile.
        SAtmosphereTable& table = *build.table;
        SAtmosphereTable& staged = build.staged;
        table.m_transmittance = std::move(staged.m_transmittance);
        table.m_deltaE = std::move(staged.m_deltaE);
        table.m_irradiance = std::move(staged.m_irradiance);
        table.m_deltaSR = std::move(staged.m_deltaSR);
        table.m_deltaSM = std::move(staged.m_deltaSM);
        table.m_inscatter = std::move(staged.m_inscatter);
        table.m_deltaJ = std::move(staged.m_deltaJ);
        table.m_skyRadiance = std::move(staged.m_skyRadiance);
        return true;
    }

    // Draws a whole table in one call. Only previews come this way, so the cache is neither read
    // nor written and nothing is logged.
    void CAtmosphereTablePipe::_buildTable(SAtmosphereTable* table)
    {
        std::unique_ptr<SBuild> build = _prepareBuild(table);
        _continueBuild(*build, ~std::uint64_t(0));
    }

    // Names the file whether or not it exists, and gives an empty string when no cache folder is
    // usable. The key is that of a full table even if the record is a preview.
    std::string CAtmosphereTablePipe::getCacheFile(const SAtmosphereTable* table) const
    {
        using namespace CAtmosphereTablePipeDetail;
        const std::string folder = Cache::systemFolder(m_cacheFolder);
        return folder.empty() ? std::string() : Cache::fileOf(folder, Cache::keyOf(table, FullScatteringOrders));
    }

    // Returns false for a missing, damaged or unusable file, and the caller then draws the table.
    // The record changes only when everything has been created, so a load that raises halfway
    // leaves it as it was.
    bool CAtmosphereTablePipe::_loadCachedTable(SAtmosphereTable* table)
    {
        using namespace CAtmosphereTablePipeDetail;
        const std::string folder = Cache::systemFolder(m_cacheFolder);
        if (folder.empty() || table->m_highPriority)
        {
            return false;
        }
        const std::string key = Cache::keyOf(table, FullScatteringOrders);
        const std::string path = Cache::fileOf(folder, key);
        std::error_code error;
        if (!std::filesystem::exists(path, error))
        {
            return false;
        }
        const std::string bytes = Cache::readWhole(path);
        const std::size_t size = Cache::fileBytes(table, key);
        // The exact size is checked first; it guarantees that the key, the texels and the checksum
        // lie within the bytes read further down. The full key then rules out another table whose
        // key hashes to the same name.
        bool valid = bytes.size() == size && bytes.compare(0, key.size(), key) == 0;
        if (valid)
        {
            std::uint64_t stored = 0;
            std::memcpy(&stored, bytes.data() + size - sizeof(stored), sizeof(stored));
            valid = stored == Cache::fnv(bytes.data(), size - sizeof(stored));
        }
        if (!valid)
        {
            logPrint("Atmosphere table cache '%s' does not hold this table whole: it is drawn again\n", path.c_str());
            return false;
        }
        try
        {
            const std::uint32_t counter = ++s_tableCounter;
            C3DRenderer* renderer = getRenderer();
            const std::uint8_t* texels = reinterpret_cast<const std::uint8_t*>(bytes.data()) + key.size();
            // Uploads one table and moves the shared pointer past it, so the calls have to follow
            // the order in the file: transmittance, irradiance, then inscatter. After both calls
            // below, texels stands at the volume.
            auto fill = [&texels](CRenderTargetView* view, std::uint32_t width, std::uint32_t height)
            {
                C2DImage image(CNameTag(), width, height, FormatRGBA32F, texels, 1, 1);
                view->getTexture()->updateRegion(image, 0, 0, 0);
                texels += std::size_t(width) * height * Cache::TexelBytes;
            };
            CRefPtr<CRenderTargetView> transmittance = create2D(renderer, "transmittance", counter,
                                                                table->m_transmittance_width, table->m_transmittance_height, false);
            fill(transmittance.get(), table->m_transmittance_width, table->m_transmittance_height);
            CRefPtr<CRenderTargetView> irradiance =
                create2D(renderer, "irradiance", counter, table->m_irradiance_width, table->m_irradiance_height, false);
            fill(irradiance.get(), table->m_irradiance_width, table->m_irradiance_height);
            auto volume = CRefPtr<C3DImage>::adopt(new C3DImage(CNameTag(), table->m_res_mu_s * table->m_res_nu, table->m_res_mu,
                                                                table->m_res_r, FormatRGBA32F, texels, 1, 1));
            CRefPtr<CRenderable3DTextureProxy> inscatter = create3D(renderer, "inscatter", counter, table, volume.get());
            // The file holds no sky-radiance texels, so this target is created without content.
            CRefPtr<CRenderTargetView> sky =
                create2D(renderer, "skyRadiance", counter, table->m_sky_width, table->m_sky_height, true);
            // The intermediate tables only serve the passes, which a cached table does not draw.
            table->m_transmittance = std::move(transmittance);
            table->m_deltaE = nullptr;
            table->m_irradiance = std::move(irradiance);
            table->m_deltaSR = nullptr;
            table->m_deltaSM = nullptr;
            table->m_inscatter = std::move(inscatter);
            table->m_deltaJ = nullptr;
            table->m_skyRadiance = std::move(sky);
            logPrint("Atmosphere table %u: read from the cache '%s'\n", counter, path.c_str());
            return true;
        }
        catch (const CException& exception)
        {
            logPrint("Atmosphere table cache '%s' not used: %s\n", path.c_str(), exception.getMessage().getBuffer());
            return false;
        }
    }

    void CAtmosphereTablePipe::_storeCachedTable(const SBuild& build)
    {
        using namespace CAtmosphereTablePipeDetail;
        const std::string folder = Cache::systemFolder(m_cacheFolder);
        if (build.cacheKey.empty() || folder.empty())
        {
            return;
        }
        const SAtmosphereTable* table = build.table;
        // Filed under the key taken when the build began, not under one computed now.
        const std::string path = Cache::fileOf(folder, build.cacheKey);
        try
        {
            std::string bytes = build.cacheKey;
            bytes.reserve(Cache::fileBytes(table, build.cacheKey));
            C3DRenderer* renderer = getRenderer();
            // Listed in the order in which _loadCachedTable reads them; a change here has to be
            // made there and in fileBytes too.
            const std::pair<CTexture*, std::size_t> parts[] = {
                {SAtmosphereTable::textureOf(table->m_transmittance.get()),
                 std::size_t(table->m_transmittance_width) * table->m_transmittance_height * Cache::TexelBytes},
                {SAtmosphereTable::textureOf(table->m_irradiance.get()),
                 std::size_t(table->m_irradiance_width) * table->m_irradiance_height * Cache::TexelBytes},
                {SAtmosphereTable::textureOf(table->m_inscatter.get()), Cache::volumeBytes(table)},
            };
            for (const auto& [texture, expected] : parts)
            {
                STextureDataViewDesc desc;
                desc.m_viewType = texture != nullptr && texture->getType() == TTexType::Tex3D ? TTexViewType::Tex3D : TTexViewType::Tex2D;
                CRefPtr<CTextureDataView> view = texture != nullptr ? renderer->createTextureDataView(CNameTag(), desc, texture) : nullptr;
                CRefPtr<C2DImage> image = view ? view->read() : nullptr;
                // A size other than expected would shift all that follows in the file, so then
                // nothing is written at all.
                if (!image || image->getDataSize() != expected)
                {
                    logPrint("Atmosphere table %u: not cached, a table did not read back whole\n", build.counter);
                    return;
                }
                bytes.append(reinterpret_cast<const char*>(image->getPixels()), expected);
            }
            // Covers the key and the texels but not itself, the same range that the load hashes.
            const std::uint64_t checksum = Cache::fnv(bytes.data(), bytes.size());
            bytes.append(reinterpret_cast<const char*>(&checksum), sizeof(checksum));
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            // Written beside its place and moved there whole, so that another program never reads half a file.
            const std::string partial = path + "." + std::to_string(::getpid()) + "." + std::to_string(build.counter) + ".part";
            {
                // The process id and build number in the name keep two writers apart. The block
                // closes the stream before the rename.
                std::ofstream file(partial, std::ios::binary | std::ios::trunc);
                file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                // Buffered writes can fail late, for instance on a full disk; flushing here brings
                // that out before the file takes its final name.
                if (!file.flush())
                {
                    file.close();
                    std::filesystem::remove(partial, error);
                    logPrint("Atmosphere table %u: cannot write the cache '%s'\n", build.counter, partial.c_str());
                    return;
                }
            }
            std::filesystem::rename(partial, path, error);
            if (error)
            {
                std::filesystem::remove(partial, error);
                logPrint("Atmosphere table %u: cannot write the cache '%s'\n", build.counter, path.c_str());
                return;
            }
            logPrint("Atmosphere table %u: written to the cache '%s'\n", build.counter, path.c_str());
        }
        catch (const CException& exception)
        {
            logPrint("Atmosphere table %u: not cached: %s\n", build.counter, exception.getMessage().getBuffer());
        }
    }

    const SAtmosphereTable* CAtmosphereTablePipe::getTableInProgress() const
    {
        return m_build ? m_build->table : nullptr;
    }

    // Redraws the table's sky radiance when the sun has moved far enough relative to the camera's
    // up direction, and otherwise returns before it touches the renderer.
    void CAtmosphereTablePipe::_renderSkyRadiance(CCamera* camera, SAtmosphereTable* table, CLight* sun)
    {
        using namespace CAtmosphereTablePipeDetail;
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        CAtmosphereObject* owner = table->m_owner;
        const SMatrix44D& toPlanet = owner->getInverseWorldMatrix();
        SVec3DD up = toPlanet.transformPoint(camera->getWorldPosition());
        // At the planet's centre there is no up direction and normalizing would divide by zero.
        if (up.length() > 0.0)
        {
            up.normalize();
        }
        else
        {
            up = SVec3DD();
        }
        const SMatrix44D rotation = SMatrix44D::makeLookAtRotation(SVec3DD(), up, SVec3DD(0.0, 1.0, 0.0));
        // A rotation's transpose is its inverse, so this leads from planet space into the frame
        // built around up.
        const SMatrix44D frame = transposed(rotation);
        // Only the rotation is applied, as this is a direction. The light's position, seen from
        // the origin, stands for that direction.
        const SVec3DD towardsSun = toPlanet.rotateVector(-1.0 * sun->getWorldPosition());
        const SVec3DD inFrame = frame.transformPoint(towardsSun);
        const SVec3DF sunDir(static_cast<float>(inFrame.x), static_cast<float>(inFrame.y), static_cast<float>(inFrame.z));
        // Since the frame follows the camera's up direction, travel around the planet changes
        // sunDir as well as the sun's own movement, and either can cause a redraw.
        if (table->m_skyLightDir.dot(sunDir) >= SunMoveThreshold)
        {
            return;
        }
        // Direction and frame change only together with the drawing below, so m_skyTransform keeps
        // matching the direction the texture was drawn for.
        table->m_skyLightDir = sunDir;
        table->m_skyTransform = frame;

        C3DRenderer* renderer = getRenderer();
        CRenderTargetView* target = table->m_skyRadiance.get();
        renderer->setRenderTargets(1, &target, nullptr);
        renderer->resetBlendState();
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());
        renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 1.0f, 1.0f), 1.0f);
        CShaderTechnique* technique = m_skyRadiance.get();
        const SVec4DF radii = radiuses(owner);
        // The sky is drawn for a viewer 0.01 above the ground whatever the real altitude: with
        // ground 6360, z is 6360.01. Layer 0 of the inscatter table uses the same offset.
        setVector3(technique, "g_camera", SVec3DF(0.0f, 0.0f, radii.x + 0.01f));
        setVector3(technique, "g_sunDir", sunDir);
        setVector4(technique, "g_radiuses", radii);
        setVector3(technique, "g_betaR", owner->getRayleighScattering());
        setFloat(technique, "g_mieG", owner->getMieG());
        setVector4(technique, "g_inscatRes", inscatterResolution(table));
        const std::uint32_t inscatterUnit = PostPasses::findUnit(technique, "g_inscattTable");
        const std::uint32_t irradianceUnit = PostPasses::findUnit(technique, "g_irradianceTex");
        renderer->attachTechnique(technique);
        PostPasses::bindTexture(renderer, inscatterUnit, table->m_inscatter->getTexture());
        PostPasses::bindTexture(renderer, irradianceUnit, table->m_irradiance->getTexture());
        renderer->renderFullScreenQuad(1);
        PostPasses::unbindTexture(renderer, irradianceUnit);
        PostPasses::unbindTexture(renderer, inscatterUnit);
        renderer->detachTechnique();
        renderer->bindDefaultRenderTargets();
    }
} // namespace Orvane::Engine
