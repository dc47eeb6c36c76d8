// Compressing through the gzip stream in 4-byte typed writes and in one large write, beside zlib's own
// deflate over the same bytes.
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // 1,048,576 words of 4 bytes, so a pass compresses 4 MiB.
    constexpr std::uint32_t C_WORDS = 1u << 20;

    // Slowly varying values with noise in the low bits: compressible, but not trivially.
    const std::vector<std::uint32_t>& words()
    {
        // Filled once on the first call; the benchmarks fetch it before timing starts and so
        // compress identical input.
        static const std::vector<std::uint32_t> list = []
        {
            std::vector<std::uint32_t> result(C_WORDS);
            std::uint32_t state = 7;
            for (std::uint32_t i = 0; i < C_WORDS; ++i)
            {
                // Unsigned arithmetic wraps modulo 2^32, which is well defined and gives the same
                // sequence on each run.
                state = state * 1664525u + 1013904223u;
                // The base value changes every 16 words, and the top four bits of the state alter
                // only its low four bits. At i = 160 with noise 3 the word is 10 ^ 3 = 9.
                result[i] = (i / 16) ^ (state >> 28);
            }
            return result;
        }();
        return list;
    }

    // Passes the data one word at a time, so the overhead per call weighs in fully. Against
    // BM_GZipLargeWrite, which differs only in the writing, it shows what small writes cost.
    void BM_GZipSmallWrites(benchmark::State& state)
    {
        const std::vector<std::uint32_t>& data = words();
        for (auto _ : state)
        {
            // Both streams are new in each iteration, so output does not pile up; creating them is
            // part of the measured time.
            CRefPtr<CMemoryStream> memory = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(1 << 20));
            CRefPtr<CGZipStream> zip =
                CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
            for (std::uint32_t word : data)
            {
                zip->writeUInt32(word);
            }
            // Closing comes before the size is read and inside the timed region, so the work of
            // ending the stream is measured too.
            zip->close();
            benchmark::DoNotOptimize(memory->getSize());
        }
        // Counts uncompressed input, so the rate does not depend on how well the data shrinks.
        state.SetBytesProcessed(state.iterations() * C_WORDS * 4);
    }
    BENCHMARK(BM_GZipSmallWrites)->Unit(benchmark::kMillisecond);

    void BM_GZipLargeWrite(benchmark::State& state)
    {
        const std::vector<std::uint32_t>& data = words();
        for (auto _ : state)
        {
            CRefPtr<CMemoryStream> memory = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(1 << 20));
            CRefPtr<CGZipStream> zip =
                CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
            // The length is in bytes, hence four times the number of words.
            zip->writeBytes(data.data(), data.size() * 4);
            zip->close();
            benchmark::DoNotOptimize(memory->getSize());
        }
        state.SetBytesProcessed(state.iterations() * C_WORDS * 4);
    }
    BENCHMARK(BM_GZipLargeWrite)->Unit(benchmark::kMillisecond);

    // zlib alone, same settings (default level, gzip wrapper), one call over the whole input.
    void BM_ZlibDeflate(benchmark::State& state)
    {
        const std::vector<std::uint32_t>& data = words();
        // compressBound allows for the smaller zlib wrapper; the extra 64 bytes cover the longer
        // gzip header and trailer, so a single deflate call has room to finish.
        std::vector<unsigned char> out(compressBound(C_WORDS * 4) + 64);
        for (auto _ : state)
        {
            // Zeroing leaves the allocator fields null, which makes zlib use its default
            // allocation functions.
            z_stream zstream{};
            // The window bits 31 are 15 + 16: a 32 KiB window, with 16 added to ask for a gzip
            // wrapper.
            deflateInit2(&zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
            zstream.next_in = reinterpret_cast<Bytef*>(const_cast<std::uint32_t*>(data.data()));
            zstream.avail_in = C_WORDS * 4;
            zstream.next_out = out.data();
            zstream.avail_out = static_cast<uInt>(out.size());
            deflate(&zstream, Z_FINISH);
            benchmark::DoNotOptimize(zstream.total_out);
            // Frees the state that deflateInit2 allocated in this iteration; total_out has to be
            // read before it.
            deflateEnd(&zstream);
        }
        state.SetBytesProcessed(state.iterations() * C_WORDS * 4);
    }
    BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);
} // namespace
