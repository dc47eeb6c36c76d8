#pragma once

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGlyphFactory;

    // The GUI module, use-counted: the first install brings up the kernel and the renderer, makes the
    // process's glyph factory and registers the GUI's dependency properties; the last uninstall releases
    // the factory. The property registrations stay until process exit, so a later install does not
    // register them again.
    void installIGUI();
    // Throws CInvalidOperationException without a matching install.
    void uninstallIGUI();
    std::uint32_t getIGUIUseCount();

    // The factory the first install made; empty while the module is not installed or when the text
    // system could not make one.
    CRefPtr<CGlyphFactory> getGlobalGlyphFactory();
} // namespace Orvane::Engine
