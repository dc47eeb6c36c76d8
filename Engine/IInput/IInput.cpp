/*
 * Ties the kernel's lifetime to a use count, so nested installs and uninstalls must pair up.
 */
#include "IInput/IInput.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"

#include <mutex>

namespace Orvane::Engine
{
    namespace
    {
        // Held across the kernel calls too, so a second thread's install() returns after the
        // kernel is up.
        std::mutex s_lock;
        std::int32_t s_useCount = 0;
    } // namespace

    void IInput::install()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_useCount++ == 0)
        {
            IKernel::install();
            logPrint("Installing IInput\n");
        }
    }

    void IInput::uninstall()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        // Checked before the decrement: a surplus uninstall throws with the count still 0, not at
        // -1.
        if (s_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_useCount == 0)
        {
            logPrint("IInput uninstalled\n");
            IKernel::uninstall();
        }
    }

    std::int32_t IInput::_getUseCount()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_useCount;
    }

    void uninstallIInput()
    {
        IInput::uninstall();
    }
} // namespace Orvane::Engine
