/*
 * Supplies the defaults a manager inherits: requests for a particular id are refused by raising,
 * and destroying an object simply deletes it.
 */
#include "IKernel/Patterns/CManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CManaged.h"

namespace Orvane::Engine
{
    std::uint32_t CManager::addWithID(CManaged*, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Method not implemented\n");
    }

    void CManager::destroyObject(CManaged* object)
    {
        delete object;
    }
} // namespace Orvane::Engine
