#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace Orvane::Engine;

namespace
{
    // Counts the bytes a device write would upload.
    class CCountingBuffer : public CShaderConstantBuffer
    {
    public:
        using CShaderConstantBuffer::CShaderConstantBuffer;
        std::uint64_t m_uploadedBytes = 0;

    protected:
        void _writeDevice() override { m_uploadedBytes += getByteSize(); }
    };

    // A per-object buffer: a world matrix, a colour, a float and a small array.
    CCountingBuffer* makePerObjectBuffer()
    {
        std::uint8_t* block = CShaderConstantBuffer::allocateBlock(144);
        CShaderConstant* constants[4] = {
            new CShaderConstant("g_world", TShaderConstantType::Float4x4, 1, nullptr, block),
            new CShaderConstant("g_color", TShaderConstantType::Float4, 1, nullptr, block + 64),
            new CShaderConstant("g_fade", TShaderConstantType::Float, 1, nullptr, block + 80),
            new CShaderConstant("g_offsets", TShaderConstantType::Float, 3, nullptr, block + 96),
        };
        return new CCountingBuffer(nullptr, "cbPerObject", block, 144, constants, 4);
    }

    // 10,000 draws a frame; `changing` of every 100 objects get a new colour, the rest set the same
    // values again and cost no upload.
    void constantUpdates(benchmark::State& state)
    {
        const int changing = static_cast<int>(state.range(0));
        CCountingBuffer* buffer = makePerObjectBuffer();
        CShaderConstant* color = buffer->getConstant(1);
        CShaderConstant* fade = buffer->getConstant(2);
        std::uint64_t frames = 0;
        for (auto _ : state)
        {
            for (int draw = 0; draw < 10000; ++draw)
            {
                const float shade = (draw % 100) < changing ? static_cast<float>(draw) : 0.5f;
                color->setVector4(SVec4DF(shade, 0.5f, 0.5f, 1.0f));
                fade->setFloat(1.0f);
                buffer->upload();
            }
            ++frames;
        }
        state.counters["bytes_per_frame"] =
            benchmark::Counter(static_cast<double>(buffer->m_uploadedBytes) / static_cast<double>(frames));
        buffer->release();
    }
} // namespace

BENCHMARK(constantUpdates)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
