/*
 * Runs SPIRV-Tools' legalisation passes and a few clean-up passes over a module, and hands over
 * the result only when the whole run succeeds.
 */
#include "Platform/D3DCompiler/Detail/Legalise.h"

#include <spirv-tools/optimizer.hpp>

namespace Orvane::D3DCompiler::Detail
{
    bool legaliseModule(const std::vector<std::uint32_t>& spirv, std::vector<std::uint32_t>& out)
    {
        spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
        optimizer.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
        optimizer.RegisterLegalizationPasses();
        // Loops with constant bounds are unrolled so that resource indices become constants.
        optimizer.RegisterPass(spvtools::CreateLoopUnrollPass(true));
        // Has to follow the unrolling: it folds the index expressions that became constant, and
        // the next pass then removes what is no longer used.
        optimizer.RegisterPass(spvtools::CreateSimplificationPass());
        optimizer.RegisterPass(spvtools::CreateAggressiveDCEPass());
        spvtools::OptimizerOptions options;
        options.set_run_validator(false);
        std::vector<std::uint32_t> result;
        if (!optimizer.Run(spirv.data(), spirv.size(), &result, options))
        {
            return false;
        }
        // The optimiser wrote to a separate vector, so spirv and out may be the same object.
        out = std::move(result);
        return true;
    }
} // namespace Orvane::D3DCompiler::Detail
