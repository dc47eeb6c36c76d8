#pragma once
// OpenGL-thread side of draws and dispatches: programs linked per combination of shaders with their
// binding points, vertex arrays per input layout and vertex shader, framebuffers per set of views, std140
// copies of constant buffers, and the bound pipeline state put into effect before each draw or dispatch.

#include "Platform/D3D11/CBuffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::D3D11
{
    class CGLExecutor;

    enum class TDrawKind : std::uint8_t
    {
        Draw,
        DrawIndexed,
        DrawInstanced,
        DrawIndexedInstanced,
        DrawInstancedIndirect,
        DrawIndexedInstancedIndirect,
    };

    struct SDrawCall
    {
        TDrawKind m_kind = TDrawKind::Draw;
        std::uint32_t m_count = 0; // vertices or indices per instance
        std::uint32_t m_instances = 1;
        std::uint32_t m_first = 0; // first vertex or first index
        std::int32_t m_baseVertex = 0;
        std::uint32_t m_firstInstance = 0;
        CRef<CBuffer> m_arguments; // indirect forms
        std::uint32_t m_argumentOffset = 0;
    };

    struct SDispatchCall
    {
        std::uint32_t m_groups[3] = {1, 1, 1};
        CRef<CBuffer> m_arguments; // indirect form
        std::uint32_t m_argumentOffset = 0;
    };

    class CGLPipeline
    {
    public:
        CGLPipeline();
        ~CGLPipeline();
        CGLPipeline(const CGLPipeline&) = delete;
        CGLPipeline& operator=(const CGLPipeline&) = delete;

        // Compiles the OpenGL shader object of a new shader; false with the compiler's log.
        bool compileShader(std::uint64_t uid, std::uint32_t stage, const std::string& glsl, std::string& log);

        void draw(CGLExecutor& e, const SDrawCall& call);
        void dispatch(CGLExecutor& e, const SDispatchCall& call);

        // A shader or input layout died: what was made with it goes too.
        void forgetShader(std::uint64_t uid);
        void forgetInputLayout(std::uint64_t uid);
        void forgetView(std::uint64_t uid);

        // A kept context serves another device: its counts start again.
        void beginDevice();

        // For tests and reports.
        std::size_t programCount() const;
        std::size_t linkAttempts() const;
        // Programs taken from those kept when their shaders went, for shaders made again from the same code
        // (they linked when first made): no link attempt.
        std::size_t programsTaken() const;
        std::size_t framebufferCount() const;
        const std::string& lastLinkError() const; // of the last attempt: empty when it linked

    private:
        struct SImpl;
        std::unique_ptr<SImpl> m;
    };
} // namespace Orvane::D3D11
