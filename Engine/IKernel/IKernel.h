#pragma once

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // The application's identity, process-wide; the kernel install fills it in and the report and
    // crash boxes, log files and window read it.
    struct SApplicationStrings
    {
        CString title{"Unknown Application"};
        CString name;
        CString executableName;
        CString executablePath;
        CString executableFolder{"."};
        CString monoPath{"./Mono"};
    };

    SApplicationStrings& getApplicationStrings();
}
