/*
 * Checks and spreads work before handing it to the back end: adapter listing goes on only with a
 * usable callback, and a batch of shaders is compiled in parallel but returned in request order.
 */
#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CFuture.h"

#include <vector>

namespace Orvane::Engine
{
    void CRenderingSystem::enumerateAdapters(const TAdapterCallback& callback)
    {
        if (!callback)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid adapter enumerator callback.\n");
        }
        _enumerateAdapters(callback);
    }

    bool CRenderingSystem::compileShaders(const SShaderCompileRequest* requests, std::uint32_t count,
                                          CArray<CRefPtr<CShaderCompilerResult>>& results)
    {
        // Sized up front so that each job writes only its own slot: no lock is needed and nothing
        // is reallocated meanwhile.
        std::vector<CRefPtr<CShaderCompilerResult>> compiled(count);
        if (count == 1)
        {
            compiled[0] = _compileShader(requests[0]);
        }
        else if (count > 1)
        {
            // The job captures locals by reference, so parallelFor must finish every index before
            // it returns.
            parallelFor(0, static_cast<std::int32_t>(count),
                        [&](std::int32_t index) { compiled[index] = _compileShader(requests[index]); });
        }
        // With a count of 0 this stays true and nothing is appended.
        bool allCompiled = true;
        for (CRefPtr<CShaderCompilerResult>& result : compiled)
        {
            // Read before the move below empties the reference. A failure does not stop the loop,
            // so failed results are appended too and their messages stay available.
            allCompiled = allCompiled && result && result->getCode() != nullptr;
            results.add(std::move(result));
        }
        return allCompiled;
    }
} // namespace Orvane::Engine
