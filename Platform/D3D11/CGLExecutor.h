#pragma once
// State of the OpenGL thread: the context, scratch framebuffers and the pipeline state the immediate
// context has set (commands update it in order, so deferred command lists replay into it).

#include "Platform/D3D11/SPipelineState.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Orvane::D3D11
{
    class CGLMipChain;
    class CDeviceChild;
    class CGLPassCosts;
    class CGLPipeline;

    class CGLExecutor
    {
    public:
        CGLExecutor(void* display, void* context);
        ~CGLExecutor();

        void* eglDisplay() const { return m_display; }
        void* eglContext() const { return m_context; }

        // Scratch framebuffers for clears, copies and resolves (0 read, 1 draw).
        std::uint32_t scratchFramebuffer(int which);
        // Puts the fixed-function state that clears and blits depend on into a known form; draws
        // re-apply their state afterwards.
        void prepareForTransfer(bool srgb);
        // Work other than a draw or dispatch into the given resource, for the pass cost report when it is on.
        void enterTransfer(const char* what, const CDeviceChild* resource)
        {
            if (m_passCosts)
            {
                _enterTransfer(what, resource);
            }
        }

        // Readies a kept context for another device: the state a new context starts from, as far as the
        // draw path knows it.
        void beginDevice();
        bool measuresPasses() const { return m_passCosts != nullptr; }

        // Programs, vertex arrays and framebuffers of the draws and dispatches.
        CGLPipeline& pipeline() { return *m_pipeline; }
        // GenerateMips.
        CGLMipChain& mipChain() { return *m_mipChain; }

        // Pipeline state as set by the commands executed so far.
        SPipelineState m_state;
        // Set whenever transfer work changed OpenGL state behind the draw path's back.
        bool m_glStateDirty = true;
        // Set when the command running was dropped with the queue behind it (the device's last release):
        // nothing can read what it draws any more, so a command made of many stops between them.
        std::atomic<bool> m_runningDropped{false};
        // Null unless each pass's cost is measured (a developer's tool, see CGLPassCosts.h).
        std::unique_ptr<CGLPassCosts> m_passCosts;

    private:
        void _enterTransfer(const char* what, const CDeviceChild* resource);

        void* m_display;
        void* m_context;
        std::uint32_t m_scratch[2] = {0, 0};
        std::unique_ptr<CGLPipeline> m_pipeline;
        std::unique_ptr<CGLMipChain> m_mipChain;
    };
} // namespace Orvane::D3D11
