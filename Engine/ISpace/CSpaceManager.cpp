/*
 * Makes the space objects of a scene in two ways and keeps track of one global manager. Pipes are
 * constructed for the manager's scene and handed to _register along with the caller's reference.
 * The galaxy, the ring map and the asteroid field bypass _register: the caller's reference adopts
 * the new object directly.
 */
#include "ISpace/CSpaceManager.h"

#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Fields/CRingFieldMap.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"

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
        // Only the recorded manager clears the pointer, so a second one can be destroyed without
        // effect on the first. No surviving manager is promoted; getGlobal returns null until
        // another one is constructed.
        if (s_global == this)
        {
            s_global = nullptr;
        }
    }

    void CSpaceManager::createStarfieldPipe(CRefPtr<CGalaxyStarfieldPipe>& pipe, const CNameTag& name,
                                            CGalaxyPipe* galaxyPipe)
    {
        _register(pipe, new CGalaxyStarfieldPipe(getScene(), name, galaxyPipe));
    }

    void CSpaceManager::createBackgroundPipe(CRefPtr<CGalaxyBackgroundPipe>& pipe, const CNameTag& name,
                                             CGalaxyPipe* owner)
    {
        _register(pipe, new CGalaxyBackgroundPipe(getScene(), name, owner));
    }

    void CSpaceManager::createGalaxyPipe(CRefPtr<CGalaxyPipe>& pipe, const CNameTag& name, CGalaxy* galaxy)
    {
        // The pipe is fully constructed before _register is entered, so children it creates
        // through this manager are registered ahead of it.
        _register(pipe, new CGalaxyPipe(getScene(), name, galaxy, this));
    }

    void CSpaceManager::createGalaxy(CRefPtr<CGalaxy>& galaxy, std::uint32_t seed, std::uint32_t nodeMemoryBudget,
                                     C2DImage* densityImage, CGalaxyListener* listener)
    {
        galaxy = CRefPtr<CGalaxy>::adopt(new CGalaxy(seed, nodeMemoryBudget, densityImage, listener));
    }

    void CSpaceManager::createRingFieldMap(CRefPtr<CRingFieldMap>& map, std::int32_t width, std::int32_t height,
                                           std::int32_t colorRange, float contrastMin, float contrastMax,
                                           float noiseAmplitude)
    {
        // The colour range must not be negative, since the cast would turn -1 into 4294967295.
        map = CRefPtr<CRingFieldMap>::adopt(new CRingFieldMap(width, height, static_cast<std::uint32_t>(colorRange),
                                                              contrastMin, contrastMax, noiseAmplitude));
    }

    void CSpaceManager::createAsteroidField(CRefPtr<CAsteroidField>& field, CNameTag name, C2DImage* densityImage,
                                            const SBox3DD& rootBox, std::int32_t maxDepth, CSceneNode* parentNode,
                                            CPhysicsSpace* physicsSpace, bool emittersWanted)
    {
        // A negative maxDepth would likewise wrap to a huge depth.
        field = CRefPtr<CAsteroidField>::adopt(new CAsteroidField(name, getScene(), this, densityImage, rootBox,
                                                                  static_cast<std::uint32_t>(maxDepth), parentNode,
                                                                  physicsSpace, emittersWanted));
    }
} // namespace Orvane::Engine
