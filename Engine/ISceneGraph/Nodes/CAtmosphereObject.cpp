/*
 * Models the air around a planet, either as plain fog or as precomputed scattering read from
 * lookup tables. A scattering atmosphere keeps a coarse and a fine table record; each parameter
 * change rewrites both descriptions and the bounds, then queues the records on a table pipe found
 * in the scene. When drawing, the constants, texture bindings and camera matrices are taken from
 * the fine set once it is usable and from the coarse one until then. The pipes keep pointers to
 * records that live inside this node, so teardown has to withdraw them before the node goes away.
 * A shell object shows the atmosphere, and its world volume decides which other volumes lie
 * inside.
 */
#include "ISceneGraph/Nodes/CAtmosphereObject.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace Orvane::Engine
{
    namespace CAtmosphereObjectDetail
    {
        constexpr const char* InscatterName = "_orvane_atmoTable_inscatt";
        constexpr const char* TransmittanceName = "_orvane_atmoTable_transmittance";
        constexpr const char* IrradianceName = "_orvane_atmoTable_irradiance";
        constexpr const char* SkyRadianceName = "_orvane_atmoTable_skyRad";
        // Half-extent given to every new atmosphere. Fog keeps it, while a scattering atmosphere
        // replaces it with its real radius in updateTables.
        constexpr double Unbounded = 999999999999.0;

        // Texture sizes of one table set, in the order describeTable copies them; two-element
        // entries are width, then height.
        struct STableSizes
        {
            std::uint32_t transmittance[2];
            std::uint32_t irradiance[2];
            // r, mu, mu_s, nu
            std::uint32_t inscatter[4];
            std::uint32_t sky[2];
        };
        constexpr STableSizes LowSizes{{16, 8}, {8, 4}, {4, 16, 8, 4}, {16, 16}};
        constexpr STableSizes HighSizes{{256, 64}, {64, 16}, {32, 128, 32, 8}, {256, 256}};
        // Copies the sizes into the record and puts its light direction and sky transform back to
        // their default values. Textures are left untouched.
        void describeTable(SAtmosphereTable& table, const STableSizes& sizes)
        {
            table.m_transmittance_width = sizes.transmittance[0];
            table.m_transmittance_height = sizes.transmittance[1];
            table.m_irradiance_width = sizes.irradiance[0];
            table.m_irradiance_height = sizes.irradiance[1];
            table.m_res_r = sizes.inscatter[0];
            table.m_res_mu = sizes.inscatter[1];
            table.m_res_mu_s = sizes.inscatter[2];
            table.m_res_nu = sizes.inscatter[3];
            table.m_sky_width = sizes.sky[0];
            table.m_sky_height = sizes.sky[1];
            table.m_skyLightDir = SVec3DF();
            table.m_skyTransform = SMatrix44D();
        }

        // Runs that never judge the sky (the end-to-end tests) may ask for the full table at the preview's sizes:
        // the same passes, orders and cache, for a five-hundredth of the work (a full table at its own sizes is a
        // minute of a small machine's software rasteriser). Runs that judge the shipped picture without drawing a
        // full table ask for the cached ones: a full table the pipe's cache holds keeps its sizes, any other takes
        // the preview's.
        constexpr const char* FullTableSizesVariable = "ORVANE_ATMOSPHERE_FULL_TABLE";

        // Picks the sizes of the fine table from the environment variable. The comparison is
        // exact, and an unset variable or any other word gives HighSizes. In the "cached" case the
        // record is overwritten as a side effect, so the caller has to describe it again with the
        // sizes returned, as updateTables does.
        const STableSizes& fullSizes(SAtmosphereTable& table, const CAtmosphereTablePipe* pipe)
        {
            const char* wanted = std::getenv(FullTableSizesVariable);
            if (wanted != nullptr && std::strcmp(wanted, "preview") == 0)
            {
                return LowSizes;
            }
            if (wanted != nullptr && std::strcmp(wanted, "cached") == 0)
            {
                // The key of the file is made of the record's sizes.
                describeTable(table, HighSizes);
                std::error_code error;
                // Without a pipe there is no cache to ask, so the empty name leads to the preview
                // sizes.
                const std::string file = pipe != nullptr ? pipe->getCacheFile(&table) : std::string();
                // The error_code overload reports a failed file query as false instead of
                // throwing, so an unreadable cache also ends in the preview sizes.
                return !file.empty() && std::filesystem::exists(file, error) ? HighSizes : LowSizes;
            }
            return HighSizes;
        }

        CShaderConstant* findConstant(CShaderTechnique* technique, const char* name)
        {
            // Starts as null so that a lookup which leaves the pointer alone reads as "not found";
            // callers then skip the constant.
            CShaderConstant* constant = nullptr;
            technique->findConstantId(CString(name), &constant);
            return constant;
        }

        // The four tables of a set with the names they are bound under.
        struct STableBinding
        {
            const char* name;
            CTexture* texture;
        };
        // Fills all four entries with borrowed pointers, valid only as long as the record keeps
        // its textures. An entry whose texture does not exist yet may be null.
        void tableBindings(const SAtmosphereTable& table, STableBinding (&bindings)[4])
        {
            bindings[0] = {InscatterName, SAtmosphereTable::textureOf(table.m_inscatter.get())};
            bindings[1] = {TransmittanceName, SAtmosphereTable::textureOf(table.m_transmittance.get())};
            bindings[2] = {IrradianceName, SAtmosphereTable::textureOf(table.m_irradiance.get())};
            bindings[3] = {SkyRadianceName, SAtmosphereTable::textureOf(table.m_skyRadiance.get())};
        }
    } // namespace CAtmosphereObjectDetail

    // Drops the final tables together with the intermediate delta ones. The sizes stay, so the
    // record still describes the same set.
    void SAtmosphereTable::releaseTextures()
    {
        m_transmittance = nullptr;
        m_deltaE = nullptr;
        m_irradiance = nullptr;
        m_deltaSR = nullptr;
        m_deltaSM = nullptr;
        m_inscatter = nullptr;
        m_deltaJ = nullptr;
        m_skyRadiance = nullptr;
    }

    CAtmosphereObject::CAtmosphereObject(CScene* scene, TAtmosphereType type)
        : CBoundedNode(CNameTag::fromID(CNameTag::UnnamedID), scene, 0), m_atmosphereType(type)
    {
        // findHolding collects atmospheres from the scene by this bit and casts them without a
        // further check.
        _addTypeBit(AtmosphereObjectBit);
        m_lowTable.m_owner = this;
        m_lowTable.m_highPriority = true;
        m_highTable.m_owner = this;
        m_highTable.m_highPriority = false;
        const double r = CAtmosphereObjectDetail::Unbounded;
        setLocalBounds(SSphere3DD(SVec3DD(), r), SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
        // Only scattering has tables; updateTables would throw for the fog types.
        if (m_atmosphereType == TAtmosphereType::Scattering)
        {
            updateTables();
        }
    }

    CAtmosphereObject::~CAtmosphereObject()
    {
        // Withdraws the records from the pipes first; the textures below may go only after that,
        // and the records themselves die with this object.
        CAtmosphereObject::_onDestroy();
        m_lowTable.releaseTextures();
        m_highTable.releaseTextures();
    }

    void CAtmosphereObject::_onDestroy()
    {
        // The table pipes hold the records without a reference.
        if (CPipeManager* pipes = m_scene != nullptr ? m_scene->getPipeManager() : nullptr)
        {
            // Every table pipe is asked, not just the first one that updateTables queues on, so
            // none is left with a pointer into this object.
            const CPool<CRenderPipe*>& pool = pipes->getPipePool();
            for (std::uint32_t i = 0; i < pool.getSize(); ++i)
            {
                if (auto* tablePipe = dynamic_cast<CAtmosphereTablePipe*>(pool[i]))
                {
                    tablePipe->removeTable(&m_lowTable);
                    tablePipe->removeTable(&m_highTable);
                }
            }
        }
        if (m_subResID != -1 && m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_removeSubResource(this);
        }
        // Done before the base teardown, because it still works on this node's child list and on
        // the shell's link back here.
        setShellObject(nullptr);
        CBoundedNode::_onDestroy();
    }

    // Each setter calls this before it stores anything, so a throw leaves the old value in place.
    void CAtmosphereObject::_requireScattering() const
    {
        if (m_atmosphereType != TAtmosphereType::Scattering)
        {
            ORVANE_RAISE(CInvalidOperationException, "Property invalid for atmosphere type\n");
        }
    }

    // Like every setter here, it runs a full updateTables, so changing three parameters describes
    // and queues both sets three times.
    void CAtmosphereObject::setPlanetRadius(double radius)
    {
        _requireScattering();
        m_planetRadius = radius;
        updateTables();
    }

    void CAtmosphereObject::setThickness(double thickness)
    {
        _requireScattering();
        m_thickness = thickness;
        updateTables();
    }

    void CAtmosphereObject::setRayleighScattering(const SVec3DF& beta)
    {
        _requireScattering();
        m_betaR = beta;
        updateTables();
    }

    // Extinction is not derived from this value: setting one leaves the other as it was. The
    // defaults are 0.02 for scattering and 0.02 / 0.9, about 0.0222, for extinction.
    // setShaderConstants passes on only the extinction.
    void CAtmosphereObject::setMieScattering(const SVec3DF& beta)
    {
        _requireScattering();
        m_betaMSca = beta;
        updateTables();
    }

    void CAtmosphereObject::setMieExtinction(const SVec3DF& beta)
    {
        _requireScattering();
        m_betaMEx = beta;
        updateTables();
    }

    void CAtmosphereObject::setRayleighHeight(float height)
    {
        _requireScattering();
        m_rayleighHeight = height;
        updateTables();
    }

    void CAtmosphereObject::setMieHeight(float height)
    {
        _requireScattering();
        m_mieHeight = height;
        updateTables();
    }

    void CAtmosphereObject::setMieG(float g)
    {
        _requireScattering();
        m_mieG = g;
        updateTables();
    }

    void CAtmosphereObject::updateTables()
    {
        if (m_atmosphereType != TAtmosphereType::Scattering)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         "Atmosphere object tables can only be updated for scattering type\n");
        }
        // The first table pipe of the scene builds both sets, the coarse one first; without one nothing
        // is queued.
        CAtmosphereTablePipe* tablePipe = nullptr;
        // The search comes before the descriptions because fullSizes may need the pipe's cache to
        // choose the sizes.
        if (CPipeManager* pipes = m_scene != nullptr ? m_scene->getPipeManager() : nullptr)
        {
            const CPool<CRenderPipe*>& pool = pipes->getPipePool();
            for (std::uint32_t i = 0; i < pool.getSize() && tablePipe == nullptr; ++i)
            {
                tablePipe = dynamic_cast<CAtmosphereTablePipe*>(pool[i]);
            }
        }
        CAtmosphereObjectDetail::describeTable(m_lowTable, CAtmosphereObjectDetail::LowSizes);
        CAtmosphereObjectDetail::describeTable(m_highTable, CAtmosphereObjectDetail::fullSizes(m_highTable, tablePipe));
        // With the default radius 6360 and thickness 60 the sphere has radius 6420 and the box
        // runs from -6420 to 6420 on each axis.
        const double r = m_planetRadius + m_thickness;
        setLocalBounds(SSphere3DD(SVec3DD(), r), SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
        // Queued last, so that the pipe receives records whose sizes are already final.
        if (tablePipe != nullptr)
        {
            tablePipe->queueTable(&m_lowTable);
            tablePipe->queueTable(&m_highTable);
        }
    }

    // The choice is made afresh on each call, so callers move from the coarse to the fine set as
    // soon as the latter turns usable. Don't keep the result across frames.
    SAtmosphereTable* CAtmosphereObject::getUsableTable()
    {
        if (m_highTable.isUsable())
        {
            return &m_highTable;
        }
        if (m_lowTable.isUsable())
        {
            return &m_lowTable;
        }
        return nullptr;
    }

    // A constant the technique does not declare is skipped, so a shader may use any subset of
    // these names. The scattering radii and coefficients are set even while no table is usable;
    // only the table resolution waits for one.
    void CAtmosphereObject::setShaderConstants(CShaderTechnique* technique)
    {
        using CAtmosphereObjectDetail::findConstant;
        if (m_atmosphereType == TAtmosphereType::FogLinear || m_atmosphereType == TAtmosphereType::FogExponential)
        {
            if (CShaderConstant* constant = findConstant(technique, "_orvane_fogColor"))
            {
                constant->setVector4(m_fogColor);
            }
            if (CShaderConstant* constant = findConstant(technique, "_orvane_fogFalloff"))
            {
                constant->setFloat(m_fogFalloff);
            }
            if (CShaderConstant* constant = findConstant(technique, "_orvane_fogThreshold"))
            {
                constant->setFloat(m_fogThreshold);
            }
            return;
        }
        if (m_atmosphereType != TAtmosphereType::Scattering)
        {
            return;
        }
        const auto ground = static_cast<float>(m_planetRadius);
        const auto top = static_cast<float>(m_planetRadius + m_thickness);
        if (CShaderConstant* constant = findConstant(technique, "_orvane_atmoRadius"))
        {
            // With the default parameters this is (6360, 6420, 6421, 0): ground, top, and a limit
            // one unit above the top.
            constant->setVector4(SVec4DF(ground, top, top + 1.0f, 0.0f));
        }
        if (CShaderConstant* constant = findConstant(technique, "_orvane_atmoBetaR"))
        {
            constant->setVector3(m_betaR);
        }
        if (CShaderConstant* constant = findConstant(technique, "_orvane_atmobetaMEx"))
        {
            constant->setVector3(m_betaMEx);
        }
        if (CShaderConstant* constant = findConstant(technique, "_orvane_atmoParams"))
        {
            constant->setVector4(SVec4DF(m_rayleighHeight, m_mieHeight, m_mieG, 1.0f));
        }
        const SAtmosphereTable* table = getUsableTable();
        if (table == nullptr)
        {
            return;
        }
        if (CShaderConstant* constant = findConstant(technique, "_orvane_atmoInscatRes"))
        {
            // The order is the reverse of the record's: nu, mu_s, mu, r. The full sizes give (8,
            // 32, 128, 32), the preview sizes (4, 8, 16, 4).
            constant->setVector4(SVec4DF(static_cast<float>(table->m_res_nu), static_cast<float>(table->m_res_mu_s),
                                         static_cast<float>(table->m_res_mu), static_cast<float>(table->m_res_r)));
        }
    }

    // Attaches the usable set straight to the renderer's texture units, whereas applyParameters
    // hands it to a material target. With no usable table the units keep what they hold.
    void CAtmosphereObject::bindTables(CShaderTechnique* technique)
    {
        if (m_atmosphereType != TAtmosphereType::Scattering)
        {
            return;
        }
        const SAtmosphereTable* table = getUsableTable();
        if (table == nullptr)
        {
            return;
        }
        CAtmosphereObjectDetail::STableBinding bindings[4];
        CAtmosphereObjectDetail::tableBindings(*table, bindings);
        for (const auto& binding : bindings)
        {
            const std::uint32_t unitIndex = technique->findTextureUnit(CString(binding.name));
            // Skips names the technique does not sample and tables that have no texture yet.
            if (unitIndex == CShaderTechnique::InvalidTextureUnit || binding.texture == nullptr)
            {
                continue;
            }
            CTextureUnit* unit = m_renderer->getTextureUnit(unitIndex);
            // A unit that already holds the right texture is left alone, which spares a detach and
            // attach on repeated draws. Any other texture is detached before the new one goes in.
            if (unit->getTexture() == binding.texture)
            {
                continue;
            }
            if (unit->getTexture() != nullptr)
            {
                unit->detachTexture();
            }
            unit->attachTexture(binding.texture);
        }
    }

    // Goes by name alone and detaches whatever the units hold, without comparing it to the current
    // tables. It therefore still clears them when the usable set has changed from coarse to fine
    // since bindTables.
    void CAtmosphereObject::unbindTables(CShaderTechnique* technique)
    {
        for (const char* name : {CAtmosphereObjectDetail::InscatterName, CAtmosphereObjectDetail::TransmittanceName,
                                 CAtmosphereObjectDetail::IrradianceName, CAtmosphereObjectDetail::SkyRadianceName})
        {
            const std::uint32_t unitIndex = technique->findTextureUnit(CString(name));
            if (unitIndex == CShaderTechnique::InvalidTextureUnit)
            {
                continue;
            }
            CTextureUnit* unit = m_renderer->getTextureUnit(unitIndex);
            if (unit->getTexture() != nullptr)
            {
                unit->detachTexture();
            }
        }
    }

    // Sets the constants on the technique itself but passes the textures to the target, keyed by
    // the hash of their names. A null target throws, while a missing technique is only logged and
    // leaves everything unchanged.
    void CAtmosphereObject::applyParameters(CCompiledMaterialTarget* target, std::uint32_t techniqueIndex)
    {
        if (target == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "This object has no material\n");
        }
        CShaderTechnique* technique = target->getTechnique(techniqueIndex);
        if (technique == nullptr)
        {
            logPrint("Error: Could not apply atmospheric parameters due to missing shader technique!\n");
            return;
        }
        setShaderConstants(technique);
        const SAtmosphereTable* table = getUsableTable();
        if (m_atmosphereType != TAtmosphereType::Scattering || table == nullptr)
        {
            return;
        }
        CAtmosphereObjectDetail::STableBinding bindings[4];
        CAtmosphereObjectDetail::tableBindings(*table, bindings);
        for (const auto& binding : bindings)
        {
            // Unlike bindTables, a null texture is passed on as it is.
            target->setTextureParameter(CString(binding.name).getHash(), binding.texture);
        }
    }

    // Either output may be null. The camera is read only for a scattering atmosphere with at least
    // one output wanted.
    void CAtmosphereObject::getCameraTransforms(CCamera* camera, SMatrix44F* a, SMatrix44F* b)
    {
        if (m_atmosphereType != TAtmosphereType::Scattering)
        {
            if (a != nullptr)
            {
                *a = SMatrix44F();
            }
            if (b != nullptr)
            {
                *b = SMatrix44F();
            }
            return;
        }
        if (a == nullptr && b == nullptr)
        {
            return;
        }
        // Reads left to right: camera to world, then world to local. The product is formed in
        // double and narrowed only when stored, so large world offsets cancel first; near 6420
        // neighbouring floats are already about 0.0005 apart.
        const SMatrix44D cameraToLocal = camera->getWorldMatrix() * getInverseWorldMatrix();
        if (a != nullptr)
        {
            *a = SMatrix44F(cameraToLocal);
        }
        if (b != nullptr)
        {
            // Falls back to the coarse record even when that is not usable, so b is always
            // written.
            const SAtmosphereTable& table = m_highTable.isUsable() ? m_highTable : m_lowTable;
            *b = SMatrix44F(cameraToLocal * table.m_skyTransform);
        }
    }

    void CAtmosphereObject::setShellObject(CObject* shell)
    {
        // m_shellObject is cleared last, since its reference keeps the old shell alive through the
        // calls on it.
        if (m_shellObject.get() != nullptr)
        {
            CObject* previous = m_shellObject.get();
            if (previous->getParent() == this)
            {
                removeChild(previous);
            }
            // The shell's link back would keep this atmosphere alive.
            if (previous->getAtmosphere() == this)
            {
                previous->setAtmosphere(nullptr);
            }
            m_shellObject = nullptr;
        }
        m_shellObject = shell;
        if (shell == nullptr)
        {
            return;
        }
        addChild(shell);
        // The shell casts and receives no shadows, and its link to the atmosphere is set here by
        // hand with its own tracking flag off. A shell that is later replaced keeps these three
        // flags as set.
        shell->m_castShadows = false;
        shell->m_receiveShadows = false;
        shell->m_trackAtmosphere = false;
        shell->setAtmosphere(CRefPtr<CAtmosphereObject>(this));
    }

    CAtmosphereObject* CAtmosphereObject::findHolding(CScene* scene, const CVolume& volume, CAtmosphereObject* current)
    {
        // An atmosphere without a shell holds nothing, since the shell's world volume is the only
        // extent tested.
        const auto holds = [&volume](CAtmosphereObject* atmosphere)
        {
            CObject* shell = atmosphere->getShellObject();
            return shell != nullptr && atmosphere->isEnabled() && volume.intersects(*shell->getWorldVolume());
        };
        // Effects on several workers look for their atmosphere at once.
        std::lock_guard<std::mutex> guard(scene->getSharedNodeLock());
        // Trying the current one first saves the scan and keeps an object from switching back and
        // forth where two shells overlap.
        if (current != nullptr && holds(current))
        {
            return current;
        }
        CArray<CSceneResource*> atmospheres;
        scene->forEachResource(AtmosphereObjectBit, atmospheres);
        for (std::uint64_t i = 0; i < atmospheres.getSize(); ++i)
        {
            auto* atmosphere = static_cast<CAtmosphereObject*>(atmospheres[i]);
            // Atmospheres without a parent are passed over here; the current one is not put to
            // this test.
            if (atmosphere->getParent() != nullptr && holds(atmosphere))
            {
                return atmosphere;
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
