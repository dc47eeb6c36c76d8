#pragma once

#include "ISceneGraph/Pipes/CPipeManager.h"

namespace Orvane::Engine
{
    // The pipe manager of a scene with space content: the standard pipe factories and those of the
    // galaxy, its pipes, ring maps and asteroid fields. The first one constructed while none is
    // recorded becomes the global space manager (a plain pointer, no reference) until it goes.
    class CSpaceManager : public CPipeManager
    {
    public:
        explicit CSpaceManager(CScene* scene);
        ~CSpaceManager() override;

        static CSpaceManager* getGlobal() { return s_global; }

    private:
        static CSpaceManager* s_global;
    };
} // namespace Orvane::Engine
