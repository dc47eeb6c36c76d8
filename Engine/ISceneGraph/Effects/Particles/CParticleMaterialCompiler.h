#pragma once

#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialManager;

    // The standard compiler for particle materials: particles are instances of one small mesh whose
    // per-instance data (position, size, alignment direction) replaces the world matrix, so the vertex
    // code builds each particle's frame from the alignment mode (0 to 8) and spins it by the "Spin" input.
    // Only the particle subsystems are compiled: 2, and 3 inside an atmosphere.
    class CParticleMaterialCompiler : public CStandardMaterialCompiler
    {
    public:
        CParticleMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // 4096 registers / the per-instance size, without the standard cap; 1 without instance data.
        void computeMaxInstances(SMaterialCompilerContext& context) override;
        bool isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const override;
        // Always the forward runtime: the particle subsystems are forward passes, and an opaque particle
        // material would otherwise be given deferred states the particle subsystems do not have.
        int getMaterialRuntime(const CRenderMaterial& material, int targetIndex) const override;
        // The fade distance scales with the particle's size.
        void emitSoftDepthParameter(SMaterialCompilerContext& context, CStringWriter& text) override;
        // The displacement, then the linked "Spin" input into "_orvane_spin".
        void compileDisplacementInput(SMaterialCompilerContext& context, CStringWriter& text) override;
        // "_orvane_mmg_world" from the particle's frame, transposed, then spun.
        void generateWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix) override;
        // "_orvane_mmg_invworld" from the particle's frame with the sizes inverted; not spun.
        void generateInverseWorldMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix) override;
        // Every matrix from the generated world or inverse world matrix, never from "_orvane_matW"; each
        // once per stage. The world (3) and inverse world (4) are declared by being built.
        void emitMatrix(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix) override;
        // The emissive light, added after lighting (addEmissive).
        void onForwardPixelBody(SMaterialCompilerContext& context, CStringWriter& body) override;
        // The standard preparation, then the textures of the spin graph.
        void compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target) override;

        // The particle's position, size and axes (right, up, dir) for the matrix being built (3 world,
        // 4 inverse world), which holds the view matrix when this runs. A mode above 8 throws
        // CNotSupportedException "Invalid alignment mode".
        virtual void emitParticleBasis(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t matrix);

    private:
        // Emissive times the transparency (when computed) and, inside an atmosphere, the extinction.
        void _addEmissive(SMaterialCompilerContext& context, CStringWriter& text);
        // A float4 (or float3) member of the per-instance structure, and the text that reads it.
        CString _instanceMember(SMaterialCompilerContext& context, const char* member, bool float3);
    };

    // A new particle compiler on the manager's renderer, registered with it, named "ParticleMaterialCompiler_"
    // and a number (CMaterialManager::compilerName).
    CRefPtr<CParticleMaterialCompiler> createParticleMaterialCompiler(CMaterialManager* manager);
} // namespace Orvane::Engine
