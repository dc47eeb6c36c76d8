#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DImage;
    class CGalaxy;
    class CGalaxyBackgroundPipe;
    class CGalaxyPipe;
    class CGalaxyStarfieldPipe;
    class CAsteroidField;
    class CGalaxyListener;
    class CPhysicsSpace;
    class CSceneNode;
    struct SBox3DD;
    class CRingFieldMap;

    // The pipe manager of a scene with space content: the standard pipe factories and those of the
    // galaxy, its pipes, ring maps and asteroid fields. The first one constructed while none is
    // recorded becomes the global space manager (a plain pointer, no reference) until it goes.
    class CSpaceManager : public CPipeManager
    {
    public:
        explicit CSpaceManager(CScene* scene);
        ~CSpaceManager() override;

        // The star field that follows the galaxy of the galaxy pipe from its observer position.
        virtual void createStarfieldPipe(CRefPtr<CGalaxyStarfieldPipe>& pipe, const CNameTag& name,
                                         CGalaxyPipe* galaxyPipe);
        // The background pipe the galaxy pipe makes its first child, registered here like every pipe.
        virtual void createBackgroundPipe(CRefPtr<CGalaxyBackgroundPipe>& pipe, const CNameTag& name,
                                          CGalaxyPipe* owner);
        // The galaxy pipe, which makes its children through this manager while it is constructed.
        virtual void createGalaxyPipe(CRefPtr<CGalaxyPipe>& pipe, const CNameTag& name, CGalaxy* galaxy);
        // A new galaxy; the caller receives the creator's reference. The arguments go to CGalaxy unchanged.
        virtual void createGalaxy(CRefPtr<CGalaxy>& galaxy, std::uint32_t seed, std::uint32_t nodeMemoryBudget,
                                  C2DImage* densityImage, CGalaxyListener* listener);
        // A new ring map, not generated yet; the caller receives the creator's reference.
        virtual void createRingFieldMap(CRefPtr<CRingFieldMap>& map, std::int32_t width, std::int32_t height,
                                        std::int32_t colorRange, float contrastMin, float contrastMax,
                                        float noiseAmplitude);
        // A new asteroid field in the manager's scene, keeping a plain pointer to the manager.
        virtual void createAsteroidField(CRefPtr<CAsteroidField>& field, CNameTag name, C2DImage* densityImage,
                                         const SBox3DD& rootBox, std::int32_t maxDepth, CSceneNode* parentNode,
                                         CPhysicsSpace* physicsSpace, bool emittersWanted);

        static CSpaceManager* getGlobal() { return s_global; }

    private:
        static CSpaceManager* s_global;
    };
} // namespace Orvane::Engine
