#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/C2DImage.h"

#include <benchmark/benchmark.h>
#include <stb_image_resize.h>

#include <vector>

using namespace Orvane::Engine;

namespace
{
    std::vector<uint8_t> noisePixels(uint32_t count)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(count) * 4);
        uint32_t state = 12345;
        for (uint8_t& byte : pixels)
        {
            state = state * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        return pixels;
    }

    // The full mip chain of a 4096 × 4096 RGBA8 image with the default filter (Kaiser, repeat wrapping, gamma 2.4).
    void fullMipChain4096(benchmark::State& state)
    {
        const uint32_t size = 4096;
        const std::vector<uint8_t> pixels = noisePixels(size * size);
        CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(new C2DImage("mips", size, size, 28, pixels.data(), 1, 1));
        for (auto _ : state)
        {
            image->generateMips(nullptr);
            benchmark::DoNotOptimize(image->getPixels());
        }
        state.counters["MP/s"] =
            benchmark::Counter(static_cast<double>(size) * size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    }

    // The full chain of an RGBA8 image with the box filter, each level from the one before, in the image's
    // own gamma: the size comes from the argument.
    void BM_MipChainBox(benchmark::State& state)
    {
        const uint32_t size = static_cast<uint32_t>(state.range(0));
        const std::vector<uint8_t> pixels = noisePixels(size * size);
        CRefPtr<C2DImage> image = CRefPtr<C2DImage>::adopt(new C2DImage("mipsBox", size, size, 28, pixels.data(), 1, 1));
        SImageFilterSettings settings;
        settings.m_filter = static_cast<uint32_t>(TImageFilter::Box);
        // The first call also makes room for the chain; the measured calls only fill it again.
        image->generateMips(&settings);
        for (auto _ : state)
        {
            image->generateMips(&settings);
            benchmark::DoNotOptimize(image->getPixels());
        }
        state.counters["MP/s"] =
            benchmark::Counter(static_cast<double>(size) * size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    }

    // stb_image_resize on one thread doing the same: box filter, sRGB colour with linear alpha, wrapping edges.
    void BM_StbMipChainBox(benchmark::State& state)
    {
        const uint32_t size = static_cast<uint32_t>(state.range(0));
        const std::vector<uint8_t> pixels = noisePixels(size * size);
        std::vector<uint8_t> chain(static_cast<size_t>(size) * size * 4 * 2);
        for (auto _ : state)
        {
            const uint8_t* source = pixels.data();
            uint8_t* target = chain.data();
            int width = static_cast<int>(size);
            int height = static_cast<int>(size);
            while (width > 1 || height > 1)
            {
                const int nextWidth = width > 1 ? width / 2 : 1;
                const int nextHeight = height > 1 ? height / 2 : 1;
                stbir_resize_uint8_generic(source, width, height, 0, target, nextWidth, nextHeight, 0, 4, 3,
                                           STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_WRAP, STBIR_FILTER_BOX,
                                           STBIR_COLORSPACE_SRGB, nullptr);
                source = target;
                target += static_cast<size_t>(nextWidth) * nextHeight * 4;
                width = nextWidth;
                height = nextHeight;
            }
            benchmark::DoNotOptimize(chain.data());
        }
        state.counters["MP/s"] =
            benchmark::Counter(static_cast<double>(size) * size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    }

    // One 1024 × 1024 level from one format into another, in megapixels per second.
    void convertPixels(benchmark::State& state)
    {
        const uint32_t from = static_cast<uint32_t>(state.range(0));
        const uint32_t to = static_cast<uint32_t>(state.range(1));
        const uint32_t width = 1024;
        const uint32_t height = 1024;
        const std::vector<uint8_t> seed = noisePixels(width * height);
        std::vector<uint8_t> source(static_cast<size_t>(width) * height * 16);
        CImage::convertPixels(source.data(), from, seed.data(), 28, width, height, TAlphaFill::One);
        std::vector<uint8_t> destination(static_cast<size_t>(width) * height * 16);
        for (auto _ : state)
        {
            CImage::convertPixels(destination.data(), to, source.data(), from, width, height, TAlphaFill::One);
            benchmark::DoNotOptimize(destination.data());
        }
        state.counters["MP/s"] = benchmark::Counter(static_cast<double>(width) * height / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    }
} // namespace

BENCHMARK(fullMipChain4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MipChainBox)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StbMipChainBox)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
// RGBA8 → RGBA32F, RGBA32F → RGBA8, RGBA8 → RGBA16F, RGBA16F → RGBA8, RGBA8 → RGBA8 SNORM, RGBA8 → R11G11B10.
BENCHMARK(convertPixels)
    ->Args({28, 2})
    ->Args({2, 28})
    ->Args({28, 10})
    ->Args({10, 28})
    ->Args({28, 31})
    ->Args({28, 26})
    ->Unit(benchmark::kMillisecond);
