/*
 * Turns result codes into text for error reports and holds the one set of runtime options the
 * process shares. Both text lookups walk the same table from the top and fall back to fixed text
 * when a code has no row, so they return a readable string for any value. The options live in a
 * function-local static that callers read and change through a reference.
 */
#include "Platform/D3D11/Types.h"
#include "Platform/D3D11/RuntimeOptions.h"

namespace Orvane::D3D11
{
    namespace
    {
        struct SResultText
        {
            TResult m_result;
            const char* m_name;
            const char* m_description;
        };

        // A code needs a row here to be reported by name. The first match wins, so a second row
        // for the same code would never be reached.
        const SResultText g_results[] = {
            {TResult::Ok, "S_OK", "The operation completed successfully."},
            {TResult::False, "S_FALSE", "The operation completed, but the result is not available yet."},
            {TResult::NotImplemented, "E_NOTIMPL", "The operation is not implemented."},
            {TResult::NoInterface, "E_NOINTERFACE", "The object does not offer the requested interface."},
            {TResult::Fail, "E_FAIL", "Unspecified failure."},
            {TResult::OutOfMemory, "E_OUTOFMEMORY", "Not enough memory to complete the operation."},
            {TResult::InvalidArg, "E_INVALIDARG", "An invalid parameter was passed to the function."},
            {TResult::DxgiInvalidCall, "DXGI_ERROR_INVALID_CALL", "The call is invalid in the current state."},
            {TResult::DxgiNotFound, "DXGI_ERROR_NOT_FOUND", "The object or entry was not found."},
            {TResult::DxgiMoreData, "DXGI_ERROR_MORE_DATA", "The buffer is too small for the data."},
            {TResult::DxgiUnsupported, "DXGI_ERROR_UNSUPPORTED", "The requested functionality is not supported."},
            {TResult::DxgiDeviceRemoved, "DXGI_ERROR_DEVICE_REMOVED", "The graphics device has been removed."},
            {TResult::DxgiWasStillDrawing, "DXGI_ERROR_WAS_STILL_DRAWING",
             "The resource is still in use by earlier work."},
            {TResult::DxgiNotCurrentlyAvailable, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE",
             "The resource or request is not currently available."},
            {TResult::DxgiSdkComponentMissing, "DXGI_ERROR_SDK_COMPONENT_MISSING", "The debug layer is not installed."},
            {TResult::TooManyUniqueStateObjects, "D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS",
             "There are too many unique state objects."},
        };

        SRuntimeOptions& options()
        {
            // Built on the first call, so code running during static initialisation of another
            // source file can use it too.
            static SRuntimeOptions o;
            return o;
        }
    } // namespace

    const char* getResultName(TResult r)
    {
        for (const SResultText& t : g_results)
        {
            if (t.m_result == r)
            {
                return t.m_name;
            }
        }
        // Callers can print the result without a null check. Like the table's strings, it is a
        // literal that nobody frees.
        return "Unknown";
    }

    const char* getResultDescription(TResult r)
    {
        for (const SResultText& t : g_results)
        {
            if (t.m_result == r)
            {
                return t.m_description;
            }
        }
        return "Unknown result code.";
    }

    SRuntimeOptions& runtimeOptions()
    {
        return options();
    }

    void resetRuntimeOptions()
    {
        // Assigns over the existing object instead of replacing it, so references obtained earlier
        // from runtimeOptions() stay valid and read the default values afterwards.
        options() = SRuntimeOptions();
    }
} // namespace Orvane::D3D11
