/*
 * Checks a SPIR-V module before it is used further: first a scan of its own for member indices,
 * then the SPIRV-Tools validator. Modules reported through noteCompiledModule are remembered by
 * hash, in a set shared by all threads under a mutex. The hash only chooses how the validator is
 * first run, never whether it is run, so an unknown or forgotten module gets the same verdict.
 */
#include "Platform/D3DCompiler/Detail/ModuleCheck.h"

#include <spirv-tools/libspirv.h>

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // Member indices of names and decorations: the validator lets some pass that the back end cannot take.
        bool memberIndicesInRange(const std::vector<std::uint32_t>& spirv, std::string& error)
        {
            std::unordered_map<std::uint32_t, std::uint32_t> members; // structure -> member count
            // Instructions begin after the five header words. The first word of each holds its
            // length in words in the upper half and its opcode in the lower half.
            for (std::size_t at = 5; at < spirv.size();)
            {
                std::uint32_t words = spirv[at] >> 16;
                std::uint32_t op = spirv[at] & 0xFFFF;
                // A length of zero would keep the loop in place forever, and one past the end
                // would lead to reads outside the module.
                if (words == 0 || at + words > spirv.size())
                {
                    error = "invalid shader module: truncated instruction";
                    return false;
                }
                if (op == 30 && words >= 2) // OpTypeStruct
                {
                    // The instruction's own word and the result id are not members: a structure of
                    // three members is five words long.
                    members[spirv[at + 1]] = words - 2;
                }
                at += words;
            }
            // A second pass is needed because SPIR-V puts names and decorations before the types
            // they refer to. The first pass has proved each length, so this one can step without
            // checking.
            for (std::size_t at = 5; at < spirv.size(); at += spirv[at] >> 16)
            {
                std::uint32_t words = spirv[at] >> 16;
                std::uint32_t op = spirv[at] & 0xFFFF;
                // OpMemberName, OpMemberDecorate, OpMemberDecorateString
                if ((op == 6 || op == 72 || op == 5633) && words >= 3)
                {
                    auto found = members.find(spirv[at + 1]);
                    // An id that is no structure is refused as well. With three members, indices 0
                    // to 2 pass and 3 does not.
                    if (found == members.end() || spirv[at + 2] >= found->second)
                    {
                        error = "invalid shader module: member index out of range";
                        return false;
                    }
                }
            }
            return true;
        }

        // Hashes of the modules compiled here. A hash that meets another's only orders the two checks.
        class CCompiledModules
        {
        public:
            static std::size_t hashOf(const std::vector<std::uint32_t>& spirv)
            {
                return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(spirv.data()),
                                                                      spirv.size() * sizeof(std::uint32_t)));
            }

            void add(const std::vector<std::uint32_t>& spirv)
            {
                // Hashed before the lock is taken, so that other threads do not wait while a large
                // module is read.
                const std::size_t hash = hashOf(spirv);
                std::lock_guard<std::mutex> lock(m_mutex);
                // Keeps the set from growing without end. Forgetting the hashes costs only time:
                // those modules are then checked with friendly names from the start.
                if (m_hashes.size() >= MaxHashes)
                {
                    m_hashes.clear();
                }
                m_hashes.insert(hash);
            }

            bool contains(const std::vector<std::uint32_t>& spirv)
            {
                const std::size_t hash = hashOf(spirv);
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_hashes.count(hash) != 0;
            }

        private:
            static constexpr std::size_t MaxHashes = 1u << 16;
            std::mutex m_mutex;
            std::unordered_set<std::size_t> m_hashes;
        };

        CCompiledModules& compiledModules()
        {
            // Never deleted, so it can still be used while other static objects are destroyed at
            // exit. The language makes the first call's initialisation thread-safe.
            static auto* modules = new CCompiledModules();
            return *modules;
        }
    } // namespace

    // Makes later checks of the same words cheaper; it does not exempt the module from any of
    // them.
    void noteCompiledModule(const std::vector<std::uint32_t>& spirv)
    {
        compiledModules().add(spirv);
    }

    // On false, error holds a message, with the validator's own text added when it gave one.
    bool validateModule(const std::vector<std::uint32_t>& spirv, std::string& error)
    {
        if (!memberIndicesInRange(spirv, error))
        {
            return false;
        }
        spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
        spv_validator_options options = spvValidatorOptionsCreate();
        if (context == nullptr || options == nullptr)
        {
            spvValidatorOptionsDestroy(options);
            spvContextDestroy(context);
            error = "cannot check the shader module";
            return false;
        }
        // The HLSL front end's output before legalisation, with Direct3D's constant-buffer layout.
        spvValidatorOptionsSetBeforeHlslLegalization(options, true);
        spvValidatorOptionsSetRelaxLogicalPointer(options, true);
        spvValidatorOptionsSetSkipBlockLayout(options, true);
        // Only points at the caller's words, so spirv must not change until validation is done.
        spv_const_binary_t binary = {spirv.data(), spirv.size()};
        spv_diagnostic diagnostic = nullptr;
        // The validator names ids after the module's names only in its messages, and working those names out
        // takes over half of a check: a module compiled here is checked without them, and again with them only
        // when it fails.
        const bool compiledHere = compiledModules().contains(spirv);
        spvValidatorOptionsSetFriendlyNames(options, !compiledHere);
        spv_result_t result = spvValidateWithOptions(context, options, &binary, &diagnostic);
        if (result != SPV_SUCCESS && compiledHere)
        {
            // The second run writes a new diagnostic to the same pointer, so the first has to be
            // freed here or it would leak.
            spvDiagnosticDestroy(diagnostic);
            diagnostic = nullptr;
            spvValidatorOptionsSetFriendlyNames(options, true);
            result = spvValidateWithOptions(context, options, &binary, &diagnostic);
        }
        if (result != SPV_SUCCESS)
        {
            error = "invalid shader module";
            if (diagnostic != nullptr && diagnostic->error != nullptr)
            {
                error += std::string(": ") + diagnostic->error;
            }
        }
        // Comes after the message was copied into error, as the text belongs to the diagnostic.
        spvDiagnosticDestroy(diagnostic);
        spvValidatorOptionsDestroy(options);
        spvContextDestroy(context);
        return result == SPV_SUCCESS;
    }
} // namespace Orvane::D3DCompiler::Detail
