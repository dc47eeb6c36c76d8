// Parameters of a pass: instances per draw, the hand-over to the compiled target and the texture dump.

#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTime.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Orvane::Engine
{
    namespace MaterialCompilerParameters
    {
        // One draw's per-instance array fills at most one 4096-register constant buffer.
        constexpr int ConstantBufferRegisters = 4096;
        constexpr int MaxInstancesPerDraw = 64;

        constexpr std::uint32_t SourceTime = 2;
        constexpr std::uint32_t SourceScene = 8;

        // The compiled parameter a pass's parameter becomes; null when the renderer and the shader
        // defaults leave nothing to supply (an untracked plain value).
        std::unique_ptr<CCompiledMaterialParameter> makeCompiledParameter(CCompiledMaterialTarget* target,
                                                                          const SMaterialParameter& parameter)
        {
            const int tracker = static_cast<int>(parameter.m_tracker);
            const int source = static_cast<int>(parameter.m_source);
            const int stages = static_cast<int>(parameter.m_stageMask);
            const int type = static_cast<int>(parameter.m_type);
            // The order of these tests decides the class. A scene source wins over user scope,
            // user scope wins over a tracker, and the time source is reached only by an untracked
            // parameter. A tracked User parameter therefore becomes a user parameter that still
            // carries its tracker.
            if (parameter.m_source == SourceScene)
            {
                return std::make_unique<CCompiledMaterialParameterScene>(target, parameter.m_name, tracker, source, stages, type);
            }
            if (parameter.m_scope == TMaterialParameterScope::User)
            {
                // The default value holds 64 bytes; the rest of a larger array starts at zero.
                const std::uint32_t count = parameter.m_count < 2 ? 1 : parameter.m_count;
                // Counts 0 and 1 both mean a single element. With an element size of 16 and a
                // count of 10 the size is 160: 64 bytes are copied and 96 stay zero. A lone
                // 16-byte value still gets a 64-byte buffer, so the fixed-size copy below fits.
                const std::size_t size = static_cast<std::size_t>(CCompiledMaterialParameterUser::getElementSize(type)) * count;
                std::vector<std::uint8_t> value(std::max(size, sizeof(parameter.m_data)), 0);
                std::memcpy(value.data(), parameter.m_data, sizeof(parameter.m_data));
                return std::make_unique<CCompiledMaterialParameterUser>(target, parameter.m_name, tracker, source, stages, type,
                                                                        value.data(), parameter.m_count);
            }
            if (parameter.m_tracker != 0)
            {
                return std::make_unique<CCompiledMaterialParameter>(target, parameter.m_name, tracker, source, stages, type);
            }
            if (parameter.m_source == SourceTime)
            {
                float settings[8];
                // The first 32 bytes of the default value are read as eight floats. The first four
                // are passed ahead of the source, the last four after the stages.
                std::memcpy(settings, parameter.m_data, sizeof(settings));
                return std::make_unique<CCompiledMaterialParameterTime>(
                    target, parameter.m_name, tracker, SVec4DF(settings[0], settings[1], settings[2], settings[3]), source, stages,
                    SVec4DF(settings[4], settings[5], settings[6], settings[7]));
            }
            return nullptr;
        }

        // The texture resource a record names, when it is one.
        CRefPtr<CTexture> findTexture(CNameTag name)
        {
            if (name.isEmptyOrUnnamed())
            {
                return CRefPtr<CTexture>();
            }
            CRefPtr<CNamed> found = CNameManager::findNamed(name);
            // The name may belong to another kind of object. The cast then gives null, and the
            // caller sees the same result as for an unknown texture.
            return CRefPtr<CTexture>(dynamic_cast<CTexture*>(found.get()));
        }
    } // namespace MaterialCompilerParameters

    // Divides the constant buffer by the registers one instance takes, rounding down, and then
    // applies the cap. 100 registers give 4096 / 100 = 40 instances; 16 registers would give 256,
    // which the cap cuts to 64. Without instance data a draw holds one instance.
    void CMaterialCompiler::computeMaxInstances(SMaterialCompilerContext& context)
    {
        using namespace MaterialCompilerParameters;
        const int registers = context.m_instanceDataSize;
        const int instances = registers != 0 ? ConstantBufferRegisters / registers : 1;
        context.m_maxInstances = std::min(instances, MaxInstancesPerDraw);
    }

    void CMaterialCompiler::dumpTextures(SMaterialCompilerContext& context)
    {
        logPrint("Material compiler sub system %d's textures list:\n", context.m_subsystem);
        // The records are listed unfiltered, so the placeholders that bindPassParameters skips
        // show up here too.
        for (const auto& [key, record] : context.m_textures)
        {
            logPrint("    %d: '%s' tmuID: %d count: %d scope: %s\n", static_cast<int>(key), record.m_name.getBuffer(), record.m_unit,
                     record.m_count, record.m_scope == 1 ? "global" : "object");
        }
    }

    // Merges one subsystem's context into the target: an entry the target already has under a key
    // is reused, otherwise one is created, and then it is bound to the technique. Value parameters
    // go in before textures, which is how a texture key already taken by a value is noticed. A
    // raise stops midway and leaves the entries added so far in the target.
    void CMaterialCompiler::bindPassParameters(SMaterialCompilerContext& context, CCompiledMaterialTarget* target,
                                               std::uint32_t subsystem, CShaderTechnique* technique)
    {
        using namespace MaterialCompilerParameters;
        for (const auto& [key, parameter] : context.m_parameters)
        {
            CCompiledMaterialParameter* compiled = target->findParameter(key);
            if (compiled != nullptr)
            {
                // A reused entry stays in the list that its first scope chose; the scope of this
                // record is not looked at.
                compiled->share(parameter);
            }
            else
            {
                std::unique_ptr<CCompiledMaterialParameter> made = makeCompiledParameter(target, parameter);
                if (!made)
                {
                    // With nothing to supply, the key is neither added to the target nor bound for
                    // this subsystem.
                    continue;
                }
                const std::uint32_t list = CCompiledMaterialTarget::listOfScope(static_cast<std::uint32_t>(parameter.m_scope));
                // Has to precede the cast to TList below, which would take an out-of-range number
                // without complaint.
                if (list >= CCompiledMaterialTarget::ListCount)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Unrecognized parameter scope!\n");
                }
                compiled = target->_addParameter(std::move(made), static_cast<CCompiledMaterialTarget::TList>(list));
            }
            compiled->bindSubsystem(subsystem, technique);
        }

        for (const auto& [key, record] : context.m_textures)
        {
            // Placeholders only hold the further units of an array.
            if (record.m_type == 0 || record.m_unit < 0)
            {
                continue;
            }
            const std::uint32_t list = CCompiledMaterialTarget::listOfScope(static_cast<std::uint32_t>(record.m_scope));
            // Tested before the lookup, so a bad scope raises even when the target already holds
            // the texture.
            if (list >= CCompiledMaterialTarget::ListCount)
            {
                ORVANE_RAISE(CInvalidOperationException, "Unknown parameter scope!\n");
            }
            if (record.m_count < 1)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid texture count!\n");
            }
            CCompiledMaterialParameterTexture* texture = nullptr;
            if (CCompiledMaterialParameter* found = target->findParameter(key))
            {
                // A unit count of 0 for this subsystem accepts the record whatever its size. Once
                // 2 units are set, another record with 2 passes and one with 3 raises.
                texture = dynamic_cast<CCompiledMaterialParameterTexture*>(found);
                // A value parameter of the texture's name cannot take its units either.
                if (texture == nullptr ||
                    (texture->getUnitCount(subsystem) != 0 && texture->getUnitCount(subsystem) != record.m_count))
                {
                    ORVANE_RAISE(CInvalidOperationException, "TMUs binding conflict\n");
                }
            }
            else
            {
                // When no texture is found the parameter is still created, with a resource count
                // of 0, and its units are set below as usual.
                const CRefPtr<CTexture> resource = findTexture(record.m_texture);
                auto made = std::make_unique<CCompiledMaterialParameterTexture>(target, record.m_name, 0, &resource,
                                                                                resource ? 1u : 0u, record.m_source,
                                                                                record.m_stageMask);
                // Taken before the move, which leaves made empty; the object itself stays where it
                // is, now owned by the target.
                texture = made.get();
                target->_addParameter(std::move(made), static_cast<CCompiledMaterialTarget::TList>(list));
            }
            texture->setUnitCount(subsystem, record.m_count);
            texture->bindSubsystem(subsystem, technique);
        }

        target->setTechnique(subsystem, technique);
        target->setInstanceDataFlags(subsystem, context.m_instanceDataFlags);
    }
} // namespace Orvane::Engine
