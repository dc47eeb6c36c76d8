/*
 * Picks the graphics adapter the device will be created on, walking the allocator's adapters at
 * most twice. The first pass finds the primary adapter, whose vendor ID decides whether it is
 * taken at once. Only when that vendor is neither NVidia nor AMD does a second pass look for a
 * replacement, with a warning box as the last resort. Both passes write to the same reference, so
 * the primary adapter stays the answer unless a match replaces it.
 */
#include "IRenderer/3DRenderer/Device/AdapterSelection.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Win32/CMessageBox.h"

#include <string>

namespace Orvane::Engine
{
    namespace AdapterSelectionDetail
    {
        bool isSupportedVendor(std::uint32_t vendor)
        {
            return vendor == AdapterVendors::NVidia || vendor == AdapterVendors::AMD;
        }

        void warnUnsupported(CWindowWin32* window, std::uint32_t vendor)
        {
            const CString& name = getApplicationStrings().name;
            // Building a std::string from a null pointer is undefined, so a name without a buffer
            // becomes an empty string.
            const std::string application = name.getBuffer() != nullptr ? name.getBuffer() : "";
            const std::string text = application + ": requires an NVidia or AMD video card.\nYour card is " +
                                     (vendor == AdapterVendors::Intel ? "an Intel" : "an Unknown") +
                                     " video card and is unsupported (might run slower)..";
            const std::string caption = application + ": unsupported video card..";
            void* owner = reinterpret_cast<void*>(window->getHandle());
            Platform::CMessageBox::showMessage(owner, text.c_str(), caption.c_str());
        }
    } // namespace AdapterSelectionDetail

    CRefPtr<CAdapter> selectAdapter(CAdapterAllocator* allocator, CWindowWin32* window)
    {
        CRefPtr<CAdapter> chosen;
        // The callbacks ask to go on: the allocator's contract is to visit every adapter anyway.
        allocator->enumerateAdapters([&](CAdapter* adapter) {
            if (adapter->isPrimary())
            {
                chosen = adapter;
            }
            return TIterationContinueState::Continue;
        });
        // Still empty when no visited adapter reported itself primary; raising here keeps the code
        // below from reading a description through an empty reference.
        if (!chosen)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to create a DirectX 11 device; make sure DirectX 11 is "
                                                  "properly installed on your system\n");
        }

        SAdapterDesc primary;
        chosen->getDesc(primary);
        if (AdapterSelectionDetail::isSupportedVendor(primary.vendorID))
        {
            return chosen;
        }
        logPrint("Primary adapter: non NVidia nor AMD detected (vendor: 0x%x, device: 0x%x)\n", primary.vendorID,
                 primary.deviceID);

        // A separate flag is needed because the chosen reference already holds the primary adapter
        // and cannot show whether this pass matched.
        bool found = false;
        allocator->enumerateAdapters([&](CAdapter* adapter) {
            SAdapterDesc desc;
            adapter->getDesc(desc);
            if (AdapterSelectionDetail::isSupportedVendor(desc.vendorID))
            {
                // Each match overwrites the one before: with an Intel primary, then AMD, then
                // NVidia listed, the NVidia adapter is returned.
                chosen = adapter;
                found = true;
            }
            return TIterationContinueState::Continue;
        });
        if (found)
        {
            logPrint("Found a non-primary NVidia or AMD adapter; using it instead...\n");
            return chosen;
        }
        if (window != nullptr)
        {
            AdapterSelectionDetail::warnUnsupported(window, primary.vendorID);
        }
        return chosen;
    }
} // namespace Orvane::Engine
