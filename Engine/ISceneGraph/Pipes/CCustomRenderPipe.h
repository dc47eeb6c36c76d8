#pragma once

#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;

    // One callback of a custom pipe and the value handed to it.
    struct SCustomRenderPipeCB
    {
        void (*m_callback)(C3DRenderer* renderer, std::uint64_t userValue) = nullptr;
        std::uint64_t m_userValue = 0;
    };

    // Lets code outside the pipe system take part in a frame: its hooks call the owner's callbacks in
    // order, one list per pass. The owners append to the lists between frames.
    class CCustomRenderPipe : public CRenderPipe
    {
    public:
        CCustomRenderPipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name) {}

        CArray<SCustomRenderPipeCB> m_offscreenCallbacks;
        CArray<SCustomRenderPipeCB> m_onScreenCallbacks;

    protected:
        void _renderOffscreen(CCamera* camera) override;
        void _renderOnScreen(CCamera* camera) override;

        // A null callback is skipped with a warning; a callback may change the list it is called from.
        void _call(const CArray<SCustomRenderPipeCB>& callbacks);
    };
} // namespace Orvane::Engine
