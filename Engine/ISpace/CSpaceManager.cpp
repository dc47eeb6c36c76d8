#include "ISpace/CSpaceManager.h"

namespace Orvane::Engine
{
    CSpaceManager* CSpaceManager::s_global = nullptr;

    CSpaceManager::CSpaceManager(CScene* scene) : CPipeManager(scene)
    {
        if (s_global == nullptr)
        {
            s_global = this;
        }
    }

    CSpaceManager::~CSpaceManager()
    {
        if (s_global == this)
        {
            s_global = nullptr;
        }
    }
} // namespace Orvane::Engine
