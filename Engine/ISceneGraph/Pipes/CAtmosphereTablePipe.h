#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CLight;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderTechnique;
    class CTexture;
    struct SAtmosphereTable;

    // Builds the queued scattering tables of the scene's atmospheres on the GPU (transmittance,
    // irradiance and the 4D in-scattering packed into volumes, up to four scattering orders) and keeps
    // each atmosphere's sky-radiance table up to date with the sun. Preview tables go first, up to four a
    // frame; a full table is built by one frame at most, its passes spread over as many frames as their
    // cost needs, so that frames keep coming while it is built (it takes minutes on a software
    // rasteriser). The records belong to their atmospheres; the queue holds no reference. Main thread
    // only.
    class CAtmosphereTablePipe : public CRenderPipe
    {
    public:
        // The build passes, in the order their programs are looked up.
        enum TTechnique : std::uint32_t
        {
            Transmittance,
            DeltaE,
            CopyIrradiance,
            InScatter1,
            CopyInScatter1,
            InScatterSRings,
            InScatterS,
            IrradianceN,
            InScatterN,
            CopyInScatterN,
            TechniqueCount,
        };
        static constexpr std::uint32_t MaxPreviewBuildsPerFrame = 4;
        static constexpr std::uint32_t FullScatteringOrders = 4;
        // The work a frame gives to a full table, in texel samples (about eight layers of the full-size table's
        // gathering of the higher orders, its dearest passes: 1.5 to 2 CPU-s of llvmpipe); a frame always draws
        // at least one pass.
        static constexpr std::uint64_t DefaultFullBuildBudget = std::uint64_t(3) << 25;

        // Without half-float filtering on the device, or with a program missing:
        // CInvalidOperationException.
        CAtmosphereTablePipe(CScene* scene, const CNameTag& name);
        ~CAtmosphereTablePipe() override;

        // Oversized transmittance sizes are logged as assertions and queued all the same; a record
        // already waiting is not queued twice.
        void queueTable(SAtmosphereTable* table);
        // Forgets a waiting record (its owner is going away) and drops its build under way; nothing when
        // it is neither.
        void removeTable(const SAtmosphereTable* table);

        // Makes every texture of the record anew and runs all of its passes.
        void _buildTable(SAtmosphereTable* table);
        // Every record waiting or under way finished now, previews first, full tables read from the cache or
        // drawn whole: for a world about to be shown, whose frames then draw none of them.
        void finishQueuedTables();
        // The full table whose passes are being drawn, frame by frame; null when none. It keeps the
        // textures it had until its last pass is drawn.
        const SAtmosphereTable* getTableInProgress() const;
        void setFullBuildBudget(std::uint64_t samples) { m_fullBuildBudget = samples; }
        // Where full tables are kept between runs (engine path; empty: nowhere). A table found there
        // under everything that changes it (its sizes, the atmosphere's parameters, the scattering
        // programs' sources) is read instead of drawn, without its intermediate tables; one drawn is
        // written there. A file that does not match whole is drawn again and replaced.
        void setCacheFolder(const CString& folder) { m_cacheFolder = folder; }
        const CString& getCacheFolder() const { return m_cacheFolder; }
        // The file the record's full table is kept in (whether or not it is there yet); empty without a cache.
        std::string getCacheFile(const SAtmosphereTable* table) const;
        static constexpr const char* DefaultCacheFolder = "$Cache/AtmosphereTables";
        // The layer constants of slice layer of the record's volumes; constants the technique lacks are
        // skipped.
        void _setLayerParameters(const SAtmosphereTable* table, CShaderTechnique* technique, std::uint32_t layer);
        // Renders the record's sky radiance for the sun unless the sun has stayed where it was.
        void _renderSkyRadiance(CCamera* camera, SAtmosphereTable* table, CLight* sun);

        const CArray<SAtmosphereTable*>& getQueue() const { return m_queue; }
        CShaderTechnique* getTechnique(TTechnique which) const { return m_techniques[which].get(); }
        CShaderTechnique* getSkyRadianceTechnique() const { return m_skyRadiance.get(); }
        // The process-wide count of table builds that numbers their textures.
        static std::uint32_t getTableCounter();

    protected:
        void _renderOffscreen(CCamera* camera) override;

    private:
        struct SBuild;
        // Builds up to so many waiting previews; how many it built.
        std::uint32_t _buildPreviews(std::uint32_t most);
        // Takes the first waiting full table when none is under way (from the cache, else as a build) and draws
        // the build's passes the budget buys; a finished build is logged and stored.
        void _continueFullTable(std::uint64_t budget);
        // Makes the record's textures into a build of their own and lists its passes.
        std::unique_ptr<SBuild> _prepareBuild(SAtmosphereTable* table);
        // Draws the build's next passes until the budget is spent; true once all are drawn and the record
        // has its textures.
        bool _continueBuild(SBuild& build, std::uint64_t budget);
        // The record's textures from the cache; false (nothing changed) when it holds no matching table.
        bool _loadCachedTable(SAtmosphereTable* table);
        void _storeCachedTable(const SBuild& build);
        // One full-screen draw into the targets with the textures on their units (units NoUnit skipped).
        void _pass(CShaderTechnique* technique, std::uint32_t targetCount, CRenderTargetView* const* targets,
                   bool additive, std::initializer_list<std::pair<std::uint32_t, CTexture*>> textures);
        void _setAtmosphereConstants(const SAtmosphereTable* table, CShaderTechnique* technique);

        CArray<SAtmosphereTable*> m_queue;
        std::unique_ptr<SBuild> m_build;
        std::uint64_t m_fullBuildBudget = DefaultFullBuildBudget;
        CString m_cacheFolder = CString(DefaultCacheFolder);
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CBlendStateBlock> m_blendStateAdd;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CShaderTechnique> m_techniques[TechniqueCount];
        CRefPtr<CShaderTechnique> m_skyRadiance;
    };
} // namespace Orvane::Engine
