/*
 * Both hooks hand their own list to one shared loop, which passes the renderer and the stored
 * value to each callback.
 */
#include "ISceneGraph/Pipes/CCustomRenderPipe.h"

#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    void CCustomRenderPipe::_renderOffscreen(CCamera*)
    {
        _call(m_offscreenCallbacks);
    }

    void CCustomRenderPipe::_renderOnScreen(CCamera*)
    {
        _call(m_onScreenCallbacks);
    }

    void CCustomRenderPipe::_call(const CArray<SCustomRenderPipeCB>& callbacks)
    {
        for (std::uint64_t i = 0; i < callbacks.getSize(); ++i)
        {
            // Copied out, since the callback may grow the list and move its storage. Entries it
            // appends still run in this pass, because the size is read again every round.
            const SCustomRenderPipeCB entry = callbacks[i];
            if (entry.m_callback == nullptr)
            {
                logPrint("WARNING: Invalid function pointer in CCustomRenderPipe::_onRender()!\n");
                continue;
            }
            entry.m_callback(getRenderer(), entry.m_userValue);
        }
    }
} // namespace Orvane::Engine
