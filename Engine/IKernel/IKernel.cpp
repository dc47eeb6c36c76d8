#include "IKernel/IKernel.h"

namespace Orvane::Engine
{
    SApplicationStrings& getApplicationStrings()
    {
        // Built on first use, so that start-up code of any file may read it.
        static SApplicationStrings strings;
        return strings;
    }
}
