/*
 * Counts the users of the GUI module and does the real work only when the count goes from 0 to 1
 * or back from 1 to 0. Bring-up runs kernel, renderer, glyph factory; tear-down runs the other way
 * round.
 */
#include "IGUI/IGUI.h"

#include "IGUI/New/GuiPropertyRegistrations.h"
#include "IGUI/New/Text/CGlyphFactory.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IRenderer/IRenderer.h"

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t s_guiUseCount = 0;
        CRefPtr<CGlyphFactory> s_glyphFactory;
        // The registries keep the properties for the whole process; registering twice would fail on the
        // first duplicate, so only the first install in a process registers.
        bool s_propertiesRegistered = false;
    } // namespace

    void installIGUI()
    {
        // The count rises before the test: a second install makes it 2 and returns here.
        if (++s_guiUseCount > 1)
        {
            return;
        }
        IKernel::install();
        installIRenderer();
        logPrint("Installing IGUI\n");
        s_glyphFactory = nullptr;
        s_glyphFactory = createGlyphFactory();
        if (!s_propertiesRegistered)
        {
            s_propertiesRegistered = true;
            registerGuiProperties();
        }
    }

    void uninstallIGUI()
    {
        // Tested before the decrement, because the unsigned count would wrap from 0 to 4294967295.
        if (s_guiUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_guiUseCount != 0)
        {
            return;
        }
        // Released while the renderer and the kernel are still up.
        s_glyphFactory = nullptr;
        logPrint("IGUI uninstalled\n");
        uninstallIRenderer();
        IKernel::uninstall();
    }

    std::uint32_t getIGUIUseCount()
    {
        return s_guiUseCount;
    }

    CRefPtr<CGlyphFactory> getGlobalGlyphFactory()
    {
        return s_glyphFactory;
    }
} // namespace Orvane::Engine
