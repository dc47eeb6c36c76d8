#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CCompiledMaterialInstance;
    class CCompiledMaterialInstanceTarget;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CStream;

    // What the renderer draws with: one compiled target per shader model, the render states of every
    // material subsystem and the material-wide settings the passes consult. Stored as a "cmat" record.
    class CCompiledMaterial : public C3DRenderResource
    {
    public:
        static constexpr const char* ResourceType = "Material";
        static constexpr std::uint32_t Magic = 0x74616D63; // "cmat"
        static constexpr std::uint16_t Version = 3;
        static constexpr std::uint32_t SubsystemCount = CCompiledMaterialTarget::SubsystemCount;
        static constexpr std::uint32_t MaxTargets = 5;

        CCompiledMaterial(CNameTag name, C3DRenderer* renderer);
        ~CCompiledMaterial() override;
        CCompiledMaterial(const CCompiledMaterial&) = delete;
        CCompiledMaterial& operator=(const CCompiledMaterial&) = delete;

        void reload() override;

        // The last target whose model is not above the one asked for; empty when none. Models outside
        // 2..5 throw, here and in the other target operations.
        const CRefPtr<CCompiledMaterialTarget>& getTarget(int shaderModel) const;
        const CRefPtr<CCompiledMaterialTarget>& getTargetExact(int shaderModel) const;
        // Takes the target for its model, replacing (and releasing) one of the same model; empty removes.
        void setTarget(int shaderModel, CCompiledMaterialTarget* target);
        void removeTarget(int shaderModel);
        const CArray<CRefPtr<CCompiledMaterialTarget>>& getTargets() const { return m_targets; }

        // Blend, raster and depth/stencil state of the subsystem on the renderer; an empty slot selects
        // the renderer's default.
        void applyStateBlocks(std::uint32_t subsystem) const;
        // One new instance target per compiled target, in target order, appended to an empty array.
        void createInstanceTargets(CArray<CCompiledMaterialInstanceTarget*>& targets);
        // The instance named "_orvane_defaultMaterialInstance_<id>", made on first request.
        CRefPtr<CCompiledMaterialInstance> getDefaultInstance();

        // The "cmat" record; a material without runtime is refused before anything is written.
        virtual void write(CStream& stream, bool embedShaders) const;
        // Empty (stream back at the start) for another magic or a version below 2; the registered
        // material when the name is already loaded; empty with a warning for a damaged header.
        static CRefPtr<CCompiledMaterial> read(CStream& stream, CNameTag name, C3DRenderer* renderer);

        CRasterStateBlock* getRasterState(std::uint32_t subsystem) const { return m_rasterStates[subsystem].get(); }
        CBlendStateBlock* getBlendState(std::uint32_t subsystem) const { return m_blendStates[subsystem].get(); }
        CDepthStencilStateBlock* getDepthStencilState(std::uint32_t subsystem) const
        {
            return m_depthStencilStates[subsystem].get();
        }
        void setRasterState(std::uint32_t subsystem, CRasterStateBlock* block);
        void setBlendState(std::uint32_t subsystem, CBlendStateBlock* block);
        void setDepthStencilState(std::uint32_t subsystem, CDepthStencilStateBlock* block);

        int getLightingModel() const { return m_lightingModel; }
        void setLightingModel(int model) { m_lightingModel = model; }
        // 1 forward, 2 deferred.
        int getRuntime() const { return m_runtime; }
        void setRuntime(int runtime) { m_runtime = runtime; }
        int getBlendMode() const { return m_blendMode; }
        void setBlendMode(int mode) { m_blendMode = mode; }
        std::uint32_t getDefaultInstanceName() const { return m_defaultInstanceName; }
        std::uint32_t getFlags() const { return m_flags; }
        void setFlags(std::uint32_t flags) { m_flags = flags; }
        int getSortOrder() const { return m_sortOrder; }
        void setSortOrder(int order) { m_sortOrder = order; }
        // Groups of identical deferred objects are drawn front to back when set.
        bool getDepthSort() const { return m_depthSort; }
        void setDepthSort(bool depthSort) { m_depthSort = depthSort; }

    private:
        static void _checkShaderModel(int shaderModel);

        CArray<CRefPtr<CCompiledMaterialTarget>> m_targets;
        CRefPtr<CRasterStateBlock> m_rasterStates[SubsystemCount];
        CRefPtr<CBlendStateBlock> m_blendStates[SubsystemCount];
        CRefPtr<CDepthStencilStateBlock> m_depthStencilStates[SubsystemCount];
        int m_lightingModel = 0;
        int m_runtime = 1;
        int m_blendMode = 0;
        std::uint32_t m_defaultInstanceName = 0;
        std::uint32_t m_flags = 0;
        int m_sortOrder = 0;
        bool m_depthSort = false;
    };
} // namespace Orvane::Engine
