#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightSorter.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterialInstance;
    class CCompiledMaterialInstanceTarget;
    class CRenderLists;
    class CVisibilityPipe;

    // Draws, in the on-screen pass, what its visibility pipe's forward sorter grouped for the camera: a
    // depth pre-pass of every opaque forward material, the lighting passes with up to five lights per
    // instanced draw, the image lights' backgrounds, then the blended objects back to front. Lighting adds
    // up over passes; objects sharing a render object and a light set go out as one instanced draw.
    class CForwardLightPipe : public CLightPipeInterface
    {
    public:
        static constexpr std::uint32_t MaxLightsPerDraw = SLightSorterObjectEntry::MaxLights;
        // Compiled-material flag: no image-light passes.
        static constexpr std::uint32_t NoImageLightFlag = 0x10;
        // Per-subsystem instance-data flag of a compiled target: the shaders read the inverse world matrix.
        static constexpr std::uint32_t InverseWorldFlag = 0x1;

        // The visibility pipe may be null: such a pipe draws nothing.
        CForwardLightPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility);
        ~CForwardLightPipe() override;

        // Also lets go of the visibility pipe.
        void removeAllDependencies() override;
        // Clears and draws when enabled, before the children; a disabled pipe only runs its children.
        void render(CCamera* camera) override;
        // The whole forward drawing for one camera.
        virtual void draw(CCamera* camera);

        CRefPtr<CVisibilityPipe> m_visibilityPipe;

    protected:
        // The pass being drawn: material, its target, the atmosphere of an atmosphere variant (or none)
        // and the material subsystem.
        struct SPass
        {
            CCompiledMaterial* m_material = nullptr;
            CCompiledMaterialTarget* m_target = nullptr;
            CAtmosphereObject* m_atmosphere = nullptr;
            std::uint32_t m_subsystem = 0;
        };

        // Opens a pass for its lifetime, so that a throw from a routine leaves no technique attached.
        class CPassScope
        {
        public:
            CPassScope(CForwardLightPipe& pipe, const SPass& pass, bool lightData);
            ~CPassScope();
            CPassScope(const CPassScope&) = delete;
            CPassScope& operator=(const CPassScope&) = delete;

        private:
            CForwardLightPipe& m_pipe;
            const SPass& m_pass;
        };

        // Opens the render object and its instance's user and object values for a subsystem while it lives.
        class CObjectScope
        {
        public:
            CObjectScope(CRenderObject* renderObject, CCompiledMaterialInstanceTarget* target, std::uint32_t subsystem);
            ~CObjectScope();
            CObjectScope(const CObjectScope&) = delete;
            CObjectScope& operator=(const CObjectScope&) = delete;

            // One draw of count instances (a plain draw when not instanced) inside the instance values.
            void draw(std::uint32_t count, bool instanced);

        private:
            CRenderObject* m_renderObject;
            CCompiledMaterialInstanceTarget* m_target;
            std::uint32_t m_subsystem;
        };

        // Which instance-struct members a routine reads.
        enum class TRoutine
        {
            ZFill,
            Lighting,
            Single,
        };

        // The "_orvane_instances" array of a pass's technique with its members.
        struct SInstanceSetup
        {
            CShaderConstant* m_instances = nullptr;
            SInstanceEntryOffsets m_offsets;
            std::uint32_t m_capacity = 0;
        };

        // One material entry's depth pre-pass, then its lighting passes.
        void _drawMaterialZFill(SLightSorterMaterialEntry& entry);
        void _drawMaterialLighting(SLightSorterMaterialEntry& entry);
        void _drawTransparent(SLightSorterTransparentEntry& entry);

        // Opens a pass: the atmosphere's parameters (atmosphere variants), the occluders and textures
        // (lighting passes), the camera parameters, the subsystem and its render states.
        void _beginPass(const SPass& pass, bool lightData);
        void _endPass(const SPass& pass);
        // Binds the image-light sample points into the subsystem's technique.
        void _setImageLightSamples(const SPass& pass);
        // Whether the target draws the image-light subsystem.
        static bool _drawsImageLights(const SPass& pass);

        // The instances constant of the pass's technique and its members; logs and answers false when a
        // piece is missing.
        bool _instanceSetup(const SPass& pass, TRoutine routine, CCompiledMaterialInstance* instance,
                            SInstanceSetup& setup) const;
        // Whether a group of count objects of the render object is drawn: something to draw and the
        // pass's instance set-up complete (a missing piece is logged).
        bool _readyToDraw(const SPass& pass, CRenderObject* renderObject, std::uint64_t count, TRoutine routine,
                          SInstanceSetup& setup) const;
        // The render object's material instance target for the pipe's shader model, or null.
        CCompiledMaterialInstanceTarget* _instanceTarget(CRenderObject* renderObject) const;

        // The depth pre-pass of one group: its objects in instanced runs of at most the capacity.
        void _drawZFillGroup(const SPass& pass, SLightSorterZFillEntry& group);
        // Infinite, point and spot lights, up to five per draw; runs of equal keys drawn instanced.
        void _drawAnalyticGroup(const SPass& pass, SLightSorterLightEntry& group);
        // One draw per image light of a run's first entry.
        void _drawImageLightGroup(const SPass& pass, SLightSorterLightEntry& group);
        // The base pass of a material lit by infinite lights only: each object drawn once, alone.
        void _drawBasePassGroup(const SPass& pass, SLightSorterZFillEntry& group);
        // The infinite lights of such a material: each entry drawn alone with its lights.
        void _drawInfiniteLightGroup(const SPass& pass, SLightSorterLightEntry& group);

        // Writes slot i's light constants of a render-data index for the analytic passes; the slot's
        // shadow map goes into maps[i]. The draw has one cube map: the first shadowed point light's.
        void _writeAnalyticLight(CShaderTechnique* technique, std::uint32_t slot, std::int32_t renderIndex,
                                 std::uint8_t selector, CRefPtr<CTexture> (&maps)[MaxLightsPerDraw],
                                 CRefPtr<CTexture>& cube);
        // The run of entries from first with the first's key, at most capacity long; its objects go into
        // the run scratch.
        std::uint32_t _collectRun(const CArray<SLightSorterObjectEntry*>& entries, std::uint32_t first,
                                  std::uint32_t capacity);

        CRenderLists& _lists() const;
        CTexture* _defaultShadowMap() const;
        CTexture* _defaultShadowCube() const;

        // Draws one blended object through the z-fill routine.
        SLightSorterZFillEntry m_scratchZFill;
        // The objects of the run being drawn.
        CArray<CObject*> m_runObjects;
    };
} // namespace Orvane::Engine
