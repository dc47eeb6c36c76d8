#include "ISpace/CSpaceManager.h"

#include "ISpace/Galaxy/CGalaxy.h"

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

    void CSpaceManager::createGalaxy(CRefPtr<CGalaxy>& galaxy, std::uint32_t seed, std::uint32_t nodeMemoryBudget,
                                     C2DImage* densityImage, CGalaxyListener* listener)
    {
        galaxy = CRefPtr<CGalaxy>::adopt(new CGalaxy(seed, nodeMemoryBudget, densityImage, listener));
    }
} // namespace Orvane::Engine
