#include "IKernel/Resources/Images/CImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/ImageBMP.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageTGA.h"
#include "IKernel/Resources/Images/HalfPixelTables.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/System/LargePages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        constexpr float BYTE_SCALE = 0.003921569f;
        constexpr float SBYTE_SCALE = 0.007874016f;
        // 16-bit float RGBA: whole-image passes over it go through tables of every half value.
        using HalfPixels::HalfFormat;
        using HalfPixels::UnormByteFormat;

        template <typename T> T load(const uint8_t* bytes)
        {
            T value;
            std::memcpy(&value, bytes, sizeof(T));
            return value;
        }

        template <typename T> void store(uint8_t* bytes, T value)
        {
            std::memcpy(bytes, &value, sizeof(T));
        }

        float halfToFloat(const uint8_t* bytes)
        {
            return SFloat16::fromBits(load<uint16_t>(bytes)).toFloat();
        }

        uint16_t floatToHalfBits(float value)
        {
            if (value == 0.0f || std::isnan(value))
            {
                return 0;
            }
            return SFloat16(value).m_bits;
        }

        float saturate(float x)
        {
            return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        }

        // x × 255 rounded to the nearest integer, ties to even, through the float's low mantissa byte.
        uint8_t unormByte(float x)
        {
            const float shifted = saturate(x) * 255.0f + 12582912.0f;
            return static_cast<uint8_t>(load<uint32_t>(reinterpret_cast<const uint8_t*>(&shifted)) & 0xFF);
        }

        uint16_t unormShort(float x)
        {
            return static_cast<uint16_t>(saturate(x) * 65535.0f);
        }

        // Truncation toward zero, saturated where the integer cannot hold the value (NaN gives 0).
        int64_t truncateToInt64(float x)
        {
            if (std::isnan(x))
            {
                return 0;
            }
            if (x >= 9.2233720e18f)
            {
                return std::numeric_limits<int64_t>::max();
            }
            if (x <= -9.2233720e18f)
            {
                return std::numeric_limits<int64_t>::min();
            }
            return static_cast<int64_t>(x);
        }

        int32_t truncateToInt32(float x)
        {
            if (std::isnan(x))
            {
                return 0;
            }
            if (x >= 2147483648.0f)
            {
                return std::numeric_limits<int32_t>::max();
            }
            if (x <= -2147483648.0f)
            {
                return std::numeric_limits<int32_t>::min();
            }
            return static_cast<int32_t>(x);
        }

        float snorm8ToFloat(int8_t value)
        {
            return value == -128 ? -1.0f : static_cast<float>(value) * SBYTE_SCALE;
        }

        float snorm16ToFloat(int16_t value)
        {
            return value == -32768 ? -1.0f : static_cast<float>(value) * (1.0f / 32767.0f);
        }

        // Offset, size and pixel count of every level of every slice.
        struct SLevel
        {
            size_t m_offset;
            uint32_t m_width;
            uint32_t m_height;
            uint32_t m_depth;
            uint64_t m_bytes;
        };

        std::vector<SLevel> listLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                                       uint32_t mipCount, uint32_t arraySize)
        {
            std::vector<SLevel> levels;
            levels.reserve(static_cast<size_t>(mipCount) * arraySize);
            uint64_t offset = 0;
            for (uint32_t slice = 0; slice < arraySize; ++slice)
            {
                uint32_t w = width ? width : 1;
                uint32_t h = height ? height : 1;
                uint32_t d = depth ? depth : 1;
                for (uint32_t level = 0; level < mipCount; ++level)
                {
                    const uint64_t bytes = CPixelFormat::getLevelBytes64(w, h, d, format);
                    levels.push_back({static_cast<size_t>(offset), w, h, d, bytes});
                    offset += bytes;
                    w = w > 1 ? w / 2 : 1;
                    h = h > 1 ? h / 2 : 1;
                    d = d > 1 ? d / 2 : 1;
                }
            }
            return levels;
        }

        uint64_t sliceBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t mipCount)
        {
            uint64_t total = 0;
            width = width ? width : 1;
            height = height ? height : 1;
            depth = depth ? depth : 1;
            for (uint32_t level = 0; level < mipCount; ++level)
            {
                total += CPixelFormat::getLevelBytes64(width, height, depth, format);
                width = width > 1 ? width / 2 : 1;
                height = height > 1 ? height / 2 : 1;
                depth = depth > 1 ? depth / 2 : 1;
            }
            return total;
        }

        uint64_t multiplyChecked(uint64_t a, uint64_t b)
        {
            if (a != 0 && b > std::numeric_limits<uint32_t>::max() / a)
            {
                CPixelFormat::checkSize(std::numeric_limits<uint64_t>::max());
            }
            return a * b;
        }

        const SImageFilterSettings& settingsOrDefaults(const SImageFilterSettings* settings)
        {
            static const SImageFilterSettings defaults;
            return settings ? *settings : defaults;
        }

        struct SFreeFloat4
        {
            void operator()(SVec4DF* values) const { ::operator delete(values); }
        };
        using TFloat4Buffer = std::unique_ptr<SVec4DF[], SFreeFloat4>;

        // Storage for count float4 values, left unwritten: every user fills it before reading it.
        TFloat4Buffer makeFloat4Buffer(size_t count)
        {
            if (count > std::numeric_limits<size_t>::max() / sizeof(SVec4DF))
            {
                throw std::bad_alloc();
            }
            return TFloat4Buffer(static_cast<SVec4DF*>(::operator new(count * sizeof(SVec4DF))));
        }

        // The float4 levels a mip chain keeps between levels: tens of MiB for large images. They are asked for in
        // 2 MiB pages where the system allows, so that filling one costs a few page faults, not one per 4 KiB.
        struct SFreeLargeFloat4
        {
            void operator()(SVec4DF* values) const { std::free(values); }
        };
        using TLargeFloat4Buffer = std::unique_ptr<SVec4DF[], SFreeLargeFloat4>;

        TLargeFloat4Buffer makeLargeFloat4Buffer(size_t count)
        {
            if (count > std::numeric_limits<size_t>::max() / sizeof(SVec4DF))
            {
                throw std::bad_alloc();
            }
            const size_t bytes = count * sizeof(SVec4DF);
            if (bytes >= C_LARGE_PAGE_SIZE)
            {
                return TLargeFloat4Buffer(static_cast<SVec4DF*>(allocateLargePages(bytes)));
            }
            void* block = std::malloc(bytes > 0 ? bytes : 1);
            if (block == nullptr)
            {
                throw std::bad_alloc();
            }
            return TLargeFloat4Buffer(static_cast<SVec4DF*>(block));
        }

        void cpuPause()
        {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#else
            std::this_thread::yield();
#endif
        }

        // Spins until the counter has dropped to 0: up to 10000 pauses between reads, then a yield; after 32768
        // yields, 1 ms sleeps.
        void waitForCounter(const std::atomic<int32_t>& counter)
        {
            uint32_t yields = 0;
            while (counter.load(std::memory_order_acquire) > 0)
            {
                for (int spin = 0; spin < 10000 && counter.load(std::memory_order_acquire) > 0; ++spin)
                {
                    cpuPause();
                }
                if (counter.load(std::memory_order_acquire) <= 0)
                {
                    break;
                }
                if (yields < 32768)
                {
                    ++yields;
                    std::this_thread::yield();
                }
                else
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }

        // Runs body(i) for every i < count and returns when all have finished. The calling thread claims items
        // too, beside up to one helper per pool thread, so with one processor it does the work itself instead
        // of waiting for a worker. Every item runs whatever happens; the first exception is raised again on the
        // calling thread. The claim state outlives the call: a helper that starts after the last item was
        // claimed touches only that state, never the body.
        template <typename Body> void runWorkItems(uint32_t count, const Body& body)
        {
            struct SClaims
            {
                std::atomic<uint32_t> next{0};
                std::atomic<int32_t> unfinished{0};
                std::atomic<bool> failed{false};
                std::exception_ptr error;
            };
            const auto claims = std::make_shared<SClaims>();
            claims->unfinished.store(static_cast<int32_t>(count), std::memory_order_relaxed);
            const std::function<void(uint32_t)> runOne = [&body, raw = claims.get()](uint32_t index)
            {
                try
                {
                    body(index);
                }
                catch (...)
                {
                    bool expected = false;
                    if (raw->failed.compare_exchange_strong(expected, true))
                    {
                        raw->error = std::current_exception();
                    }
                }
                raw->unfinished.fetch_sub(1, std::memory_order_acq_rel);
            };
            // Helpers reach the body through this pointer only after claiming an item, which the caller waits for.
            const std::function<void(uint32_t)>* run = &runOne;
            const uint32_t helpers =
                count > 1 ? static_cast<uint32_t>(std::min<std::size_t>(count - 1, getThreadPoolThreadCount())) : 0;
            for (uint32_t h = 0; h < helpers; ++h)
            {
                if (!queueThreadPoolWork(
                        [claims, run, count]()
                        {
                            for (uint32_t i = claims->next.fetch_add(1, std::memory_order_relaxed); i < count;
                                 i = claims->next.fetch_add(1, std::memory_order_relaxed))
                            {
                                (*run)(i);
                            }
                        }))
                {
                    break;
                }
            }
            for (uint32_t i = claims->next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = claims->next.fetch_add(1, std::memory_order_relaxed))
            {
                runOne(i);
            }
            waitForCounter(claims->unfinished);
            if (claims->error)
            {
                std::rethrow_exception(claims->error);
            }
        }

        // Reads stored pixels as linear float4 values: alpha filled with 1 and R, G, B decoded with gamma
        // unless the pixels are normals or gamma is 1.
        class CLinearReader
        {
        public:
            CLinearReader(uint32_t format, bool normalMap, float gamma)
                : m_format(format)
                , m_gamma(gamma)
                , m_decode(!normalMap && gamma != 1.0f)
                , m_byteFormat(format == 28 || format == 29 || format == 49 || format == 61)
            {
                // 8-bit channels have 256 values: decode them once.
                if (m_decode && m_byteFormat)
                {
                    for (int i = 0; i < 256; ++i)
                    {
                        m_table[i] = decodeGammaCurve(static_cast<float>(i) * BYTE_SCALE, gamma);
                    }
                }
            }

            // Pixels first .. last - 1 into out[0 ..].
            void read(const void* pixels, size_t first, size_t last, SVec4DF* out) const
            {
                if (m_decode && (m_format == 28 || m_format == 29))
                {
                    const uint8_t* p = static_cast<const uint8_t*>(pixels) + first * 4;
                    for (size_t i = first; i < last; ++i, p += 4, ++out)
                    {
                        out->x = m_table[p[0]];
                        out->y = m_table[p[1]];
                        out->z = m_table[p[2]];
                        out->w = p[3] * BYTE_SCALE;
                    }
                    return;
                }
                for (size_t i = first; i < last; ++i, ++out)
                {
                    SVec4DF& value = *out;
                    value = SVec4DF{0.0f, 0.0f, 0.0f, 0.0f};
                    CImage::readPixel(pixels, m_format, i, TAlphaFill::One, value);
                    if (!m_decode)
                    {
                        continue;
                    }
                    if (m_byteFormat)
                    {
                        // The read value is byte × BYTE_SCALE exactly; recover the byte to index the table.
                        value.x = m_table[static_cast<int>(value.x * 255.0f + 0.5f)];
                        value.y = m_table[static_cast<int>(value.y * 255.0f + 0.5f)];
                        value.z = m_table[static_cast<int>(value.z * 255.0f + 0.5f)];
                    }
                    else
                    {
                        value.x = decodeGammaCurve(value.x, m_gamma);
                        value.y = decodeGammaCurve(value.y, m_gamma);
                        value.z = decodeGammaCurve(value.z, m_gamma);
                    }
                }
            }

        private:
            uint32_t m_format;
            float m_gamma;
            bool m_decode;
            bool m_byteFormat;
            float m_table[256] = {};
        };

        // Reads level 0 (count pixels) as linear float4 values. Large 2D levels are read on the thread pool.
        TFloat4Buffer readLinear(const void* pixels, uint32_t format, size_t count, bool normalMap, float gamma,
                                 bool parallel)
        {
            TFloat4Buffer values = makeFloat4Buffer(count);
            const CLinearReader reader(format, normalMap, gamma);
            SVec4DF* out = values.get();
            constexpr size_t CHUNK = 16384;
            if (!parallel || count <= CHUNK)
            {
                reader.read(pixels, 0, count, out);
                return values;
            }
            const size_t chunks = (count + CHUNK - 1) / CHUNK;
            runWorkItems(static_cast<uint32_t>(chunks),
                         [&](uint32_t chunk)
                         {
                             const size_t first = static_cast<size_t>(chunk) * CHUNK;
                             reader.read(pixels, first, first + CHUNK < count ? first + CHUNK : count, out + first);
                         });
            return values;
        }

        // Gamma encoding into 8-bit UNORM by table: the same byte as unormByte(encodeGammaCurve(x, gamma)) without a
        // pow per value. Above the curve's linear segment the encoded byte only grows with x, so it is found among
        // the values of x at which it steps up; those are sought once per gamma with the exact function, and a
        // bucket per 256th of each power of two says where to start looking. The linear segment, and anything
        // that is not a number, goes through the exact function, which needs no pow there.
        class CByteEncoder
        {
        public:
            explicit CByteEncoder(float gamma) : m_gamma(gamma)
            {
                const float low = std::nextafter(C_LINEAR_LIMIT, 2.0f);
                const float high = std::nextafter(1.0f, 0.0f);
                m_top = exact(1.0f);
                m_bytes.push_back(exact(low));
                const uint8_t last = exact(high);
                for (int k = m_bytes.front() + 1; k <= last; ++k)
                {
                    // The first x in [low, high] whose byte is at least k, over the ordered bit patterns.
                    uint32_t lo = bits(low);
                    uint32_t hi = bits(high);
                    while (lo < hi)
                    {
                        const uint32_t mid = lo + (hi - lo) / 2;
                        if (exact(fromBits(mid)) >= k)
                        {
                            hi = mid;
                        }
                        else
                        {
                            lo = mid + 1;
                        }
                    }
                    const float threshold = fromBits(lo);
                    if (!m_thresholds.empty() && m_thresholds.back() == threshold)
                    {
                        m_bytes.back() = exact(threshold);
                        continue;
                    }
                    m_thresholds.push_back(threshold);
                    m_bytes.push_back(exact(threshold));
                }
                m_firstBucket = bits(low) >> C_BUCKET_SHIFT;
                const uint32_t lastBucket = bits(high) >> C_BUCKET_SHIFT;
                m_bucketStart.resize(lastBucket - m_firstBucket + 1);
                size_t k = 0;
                for (uint32_t bucket = m_firstBucket; bucket <= lastBucket; ++bucket)
                {
                    const float start = fromBits(bucket << C_BUCKET_SHIFT);
                    while (k < m_thresholds.size() && m_thresholds[k] <= start)
                    {
                        ++k;
                    }
                    m_bucketStart[bucket - m_firstBucket] = static_cast<uint16_t>(k);
                }
            }

            uint8_t encode(float x) const
            {
                if (!(x > C_LINEAR_LIMIT))
                {
                    return exact(x);
                }
                if (x >= 1.0f)
                {
                    return m_top;
                }
                size_t k = m_bucketStart[(bits(x) >> C_BUCKET_SHIFT) - m_firstBucket];
                while (k < m_thresholds.size() && m_thresholds[k] <= x)
                {
                    ++k;
                }
                return m_bytes[k];
            }

            float getGamma() const { return m_gamma; }

        private:
            static constexpr float C_LINEAR_LIMIT = 0.0031308f;
            static constexpr uint32_t C_BUCKET_SHIFT = 15;

            static uint32_t bits(float x)
            {
                uint32_t value;
                std::memcpy(&value, &x, sizeof(value));
                return value;
            }

            static float fromBits(uint32_t value)
            {
                float x;
                std::memcpy(&x, &value, sizeof(x));
                return x;
            }

            uint8_t exact(float x) const { return unormByte(encodeGammaCurve(x, m_gamma)); }

            float m_gamma;
            uint8_t m_top = 0;
            uint32_t m_firstBucket = 0;
            std::vector<float> m_thresholds;
            std::vector<uint8_t> m_bytes;
            std::vector<uint16_t> m_bucketStart;
        };

        // One encoder per gamma, made on first use and kept: images use one or two gammas.
        const CByteEncoder& byteEncoderFor(float gamma)
        {
            static std::mutex lock;
            static std::vector<std::unique_ptr<CByteEncoder>> encoders;
            std::lock_guard<std::mutex> guard(lock);
            for (const std::unique_ptr<CByteEncoder>& encoder : encoders)
            {
                if (encoder->getGamma() == gamma)
                {
                    return *encoder;
                }
            }
            encoders.push_back(std::make_unique<CByteEncoder>(gamma));
            return *encoders.back();
        }

        // 2D resampling, x pass then y pass, in bands of destination rows on the thread pool. A band runs the
        // x pass only over the source rows its own rows need, kept in a small ring, and the y pass along whole
        // rows; every value is the same sum, in the same order, as a pass over a whole row and then over a whole
        // column. sourceRow(y, scratch) gives source row y, either in place or decoded into scratch (source
        // width values), so a level need never be held as float4 values in full.
        template <typename SourceRow>
        void resampleRows(void* destination, uint32_t format, const SourceRow& sourceRow, uint32_t destinationWidth,
                          uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                          const SImageFilterSettings& active, float gamma, SVec4DF* destinationLinear)
        {
            std::unique_ptr<Filter> filter(CImage::createFilter(&active));
            const ResamplingKernel kernelX(*filter, sourceWidth, destinationWidth);
            const ResamplingKernel kernelY(*filter, sourceHeight, destinationHeight);
            const int32_t window = kernelY.m_windowSize;
            std::vector<int32_t> firstTaps(destinationHeight);
            for (uint32_t y = 0; y < destinationHeight; ++y)
            {
                firstTaps[y] = kernelY.getFirstTap(y, sourceHeight, "Invalid offset!\n");
            }
            const bool normalMap = active.m_normalMap;
            const CByteEncoder* encoder =
                !normalMap && gamma != 1.0f && (format == 28 || format == 29) ? &byteEncoderFor(gamma) : nullptr;
            constexpr uint32_t C_BAND_ROWS = 32;
            const uint32_t bands = (destinationHeight + C_BAND_ROWS - 1) / C_BAND_ROWS;
            runWorkItems(bands, [&](uint32_t band) {
                // Rows after the x pass: one more than a window, so a row still needed is never pushed out.
                std::vector<int64_t> cachedRows(static_cast<size_t>(window) + 1, -1);
                std::vector<TFloat4Buffer> cached;
                for (int32_t i = 0; i <= window; ++i)
                {
                    cached.push_back(makeFloat4Buffer(destinationWidth));
                }
                TFloat4Buffer scratch = makeFloat4Buffer(sourceWidth);
                std::vector<int64_t> rows(static_cast<size_t>(window));
                std::vector<const SVec4DF*> taps(static_cast<size_t>(window));
                uint8_t* bytes = static_cast<uint8_t*>(destination);
                const uint32_t last = std::min(destinationHeight, (band + 1) * C_BAND_ROWS);
                for (uint32_t y = band * C_BAND_ROWS; y < last; ++y)
                {
                    for (int32_t j = 0; j < window; ++j)
                    {
                        rows[j] = wrapCoordinate(firstTaps[y] + j, sourceHeight, active.m_wrapPass2);
                    }
                    for (int32_t j = 0; j < window; ++j)
                    {
                        size_t slot = 0;
                        while (slot < cachedRows.size() && cachedRows[slot] != rows[j])
                        {
                            ++slot;
                        }
                        if (slot == cachedRows.size())
                        {
                            slot = 0;
                            while (std::find(rows.begin(), rows.end(), cachedRows[slot]) != rows.end())
                            {
                                ++slot;
                            }
                            SResampleJob job;
                            job.m_source = sourceRow(static_cast<uint32_t>(rows[j]), scratch.get());
                            job.m_destination = cached[slot].get();
                            job.m_sourceWidth = sourceWidth;
                            job.m_sourceHeight = 1;
                            job.m_wrapMode = active.m_wrapPass1;
                            kernelX.applyX(job, 0, 0);
                            cachedRows[slot] = rows[j];
                        }
                        taps[j] = cached[slot].get();
                    }
                    const size_t rowStart = static_cast<size_t>(y) * destinationWidth;
                    for (uint32_t x = 0; x < destinationWidth; ++x)
                    {
#if defined(__SSE2__)
                        __m128 sum = _mm_setzero_ps();
                        for (int32_t j = 0; j < window; ++j)
                        {
                            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kernelY.getWeight(y, j)),
                                                             _mm_loadu_ps(&taps[j][x].x)));
                        }
                        SVec4DF value;
                        _mm_storeu_ps(&value.x, sum);
#else
                        SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                        for (int32_t j = 0; j < window; ++j)
                        {
                            const float w = kernelY.getWeight(y, j);
                            value.x += w * taps[j][x].x;
                            value.y += w * taps[j][x].y;
                            value.z += w * taps[j][x].z;
                            value.w += w * taps[j][x].w;
                        }
#endif
                        const size_t index = rowStart + x;
                        if (encoder != nullptr)
                        {
                            if (destinationLinear != nullptr)
                            {
                                destinationLinear[index] = value;
                            }
                            uint8_t* p = bytes + index * 4;
                            p[0] = encoder->encode(value.x);
                            p[1] = encoder->encode(value.y);
                            p[2] = encoder->encode(value.z);
                            p[3] = unormByte(value.w);
                            continue;
                        }
                        const SVec4DF finished = finishResampledPixel(
                            value, normalMap, gamma, format, destinationLinear ? &destinationLinear[index] : nullptr);
                        CImage::writePixel(destination, format, index, finished);
                    }
                }
            });
        }
    } // namespace

    // ---------------------------------------------------------------------------------------------------------
    // Pixel path

    void CImage::readPixel(const void* buffer, uint32_t format, size_t index, TAlphaFill alphaFill, SVec4DF& out)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        bool fill = true;
        switch (format)
        {
        case 2:
        {
            const uint8_t* p = bytes + index * 16;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            out.z = load<float>(p + 8);
            out.w = load<float>(p + 12);
            fill = false;
            break;
        }
        case 6:
        {
            const uint8_t* p = bytes + index * 12;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            out.z = load<float>(p + 8);
            break;
        }
        case 10:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = halfToFloat(p);
            out.y = halfToFloat(p + 2);
            out.z = halfToFloat(p + 4);
            out.w = halfToFloat(p + 6);
            fill = false;
            break;
        }
        case 11:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = load<uint16_t>(p) * (1.0f / 65535.0f);
            out.y = load<uint16_t>(p + 2) * (1.0f / 65535.0f);
            out.z = load<uint16_t>(p + 4) * (1.0f / 65535.0f);
            out.w = load<uint16_t>(p + 6) * (1.0f / 65535.0f);
            fill = false;
            break;
        }
        case 13:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = snorm16ToFloat(load<int16_t>(p));
            out.y = snorm16ToFloat(load<int16_t>(p + 2));
            out.z = snorm16ToFloat(load<int16_t>(p + 4));
            out.w = snorm16ToFloat(load<int16_t>(p + 6));
            fill = false;
            break;
        }
        case 16:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = load<float>(p);
            out.y = load<float>(p + 4);
            out.z = 0.0f;
            break;
        }
        case 17:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = static_cast<float>(load<uint32_t>(p));
            out.y = static_cast<float>(load<uint32_t>(p + 4));
            out.z = 0.0f;
            break;
        }
        case 18:
        {
            const uint8_t* p = bytes + index * 8;
            out.x = static_cast<float>(load<int32_t>(p));
            out.y = static_cast<float>(load<int32_t>(p + 4));
            out.z = 0.0f;
            break;
        }
        case 26:
        {
            const uint32_t packed = load<uint32_t>(bytes + index * 4);
            out.x = decodeFloat11(packed & 0x7FF);
            out.y = decodeFloat11((packed >> 11) & 0x7FF);
            out.z = decodeFloat10(packed >> 22);
            break;
        }
        case 28:
        case 29:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = p[0] * BYTE_SCALE;
            out.y = p[1] * BYTE_SCALE;
            out.z = p[2] * BYTE_SCALE;
            out.w = p[3] * BYTE_SCALE;
            fill = false;
            break;
        }
        case 31:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = snorm8ToFloat(static_cast<int8_t>(p[0]));
            out.y = snorm8ToFloat(static_cast<int8_t>(p[1]));
            out.z = snorm8ToFloat(static_cast<int8_t>(p[2]));
            out.w = snorm8ToFloat(static_cast<int8_t>(p[3]));
            fill = false;
            break;
        }
        case 34:
        {
            const uint8_t* p = bytes + index * 4;
            out.x = halfToFloat(p);
            out.y = halfToFloat(p + 2);
            out.z = 0.0f;
            break;
        }
        case 40:
        case 41:
        {
            const float v = load<float>(bytes + index * 4);
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 42:
            out.x = static_cast<float>(load<uint32_t>(bytes + index * 4));
            out.y = 0.0f;
            out.z = 0.0f;
            break;
        case 43:
        {
            const float v = static_cast<float>(load<int32_t>(bytes + index * 4));
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 49:
        {
            const uint8_t* p = bytes + index * 2;
            const float v = p[0] * BYTE_SCALE;
            out = SVec4DF{v, v, v, p[1] * BYTE_SCALE};
            fill = false;
            break;
        }
        case 54:
        {
            const float v = halfToFloat(bytes + index * 2);
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 56:
        {
            const float v = load<uint16_t>(bytes + index * 2) * (1.0f / 65535.0f);
            out = SVec4DF{v, v, v, v};
            break;
        }
        case 61:
        {
            const float v = bytes[index] * BYTE_SCALE;
            out = SVec4DF{v, v, v, v};
            break;
        }
        default:
            ORVANE_RAISE(CNotImplementedException, "Unsupported pixel format!\n");
        }
        if (fill)
        {
            switch (alphaFill)
            {
            case TAlphaFill::Zero:
                out.w = 0.0f;
                break;
            case TAlphaFill::One:
                out.w = 1.0f;
                break;
            case TAlphaFill::Average:
                out.w = (out.x + out.y + out.z) * 0.33333334f;
                break;
            default:
                break;
            }
        }
    }

    void CImage::writePixel(void* buffer, uint32_t format, size_t index, const SVec4DF& value)
    {
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        switch (format)
        {
        case 2:
        {
            uint8_t* p = bytes + index * 16;
            store(p, value.x);
            store(p + 4, value.y);
            store(p + 8, value.z);
            store(p + 12, value.w);
            break;
        }
        case 6:
        {
            uint8_t* p = bytes + index * 12;
            store(p, value.x);
            store(p + 4, value.y);
            store(p + 8, value.z);
            break;
        }
        case 10:
        {
            uint8_t* p = bytes + index * 8;
            store(p, floatToHalfBits(value.x));
            store(p + 2, floatToHalfBits(value.y));
            store(p + 4, floatToHalfBits(value.z));
            store(p + 6, floatToHalfBits(value.w));
            break;
        }
        case 11:
        {
            uint8_t* p = bytes + index * 8;
            store(p, unormShort(value.x));
            store(p + 2, unormShort(value.y));
            store(p + 4, unormShort(value.z));
            store(p + 6, unormShort(value.w));
            break;
        }
        case 13:
        {
            uint8_t* p = bytes + index * 8;
            store(p, floatToSnorm16(value.x));
            store(p + 2, floatToSnorm16(value.y));
            store(p + 4, floatToSnorm16(value.z));
            store(p + 6, floatToSnorm16(value.w));
            break;
        }
        case 16:
        {
            uint8_t* p = bytes + index * 8;
            store(p, value.x);
            store(p + 4, value.y);
            break;
        }
        case 17:
        {
            uint8_t* p = bytes + index * 8;
            store(p, static_cast<uint32_t>(truncateToInt64(value.x)));
            store(p + 4, static_cast<uint32_t>(truncateToInt64(value.y)));
            break;
        }
        case 18:
        {
            uint8_t* p = bytes + index * 8;
            store(p, truncateToInt32(value.x));
            store(p + 4, truncateToInt32(value.y));
            break;
        }
        case 26:
            store(bytes + index * 4,
                  encodeFloat11(value.x) | (encodeFloat11(value.y) << 11) | (encodeFloat10(value.z) << 22));
            break;
        case 28:
        case 29:
        {
            uint8_t* p = bytes + index * 4;
            p[0] = unormByte(value.x);
            p[1] = unormByte(value.y);
            p[2] = unormByte(value.z);
            p[3] = unormByte(value.w);
            break;
        }
        case 31:
        {
            uint8_t* p = bytes + index * 4;
            p[0] = static_cast<uint8_t>(floatToSnorm8(value.x));
            p[1] = static_cast<uint8_t>(floatToSnorm8(value.y));
            p[2] = static_cast<uint8_t>(floatToSnorm8(value.z));
            p[3] = static_cast<uint8_t>(floatToSnorm8(value.w));
            break;
        }
        case 34:
        {
            uint8_t* p = bytes + index * 4;
            store(p, floatToHalfBits(value.x));
            store(p + 2, floatToHalfBits(value.y));
            break;
        }
        case 40:
        case 41:
            store(bytes + index * 4, value.x);
            break;
        case 42:
            store(bytes + index * 4, static_cast<uint32_t>(truncateToInt64(value.x)));
            break;
        case 43:
            store(bytes + index * 4, truncateToInt32(value.x));
            break;
        case 49:
        {
            uint8_t* p = bytes + index * 2;
            p[0] = unormByte(value.x);
            p[1] = unormByte(value.w);
            break;
        }
        case 54:
            store(bytes + index * 2, floatToHalfBits(value.x));
            break;
        case 56:
            store(bytes + index * 2, unormShort(value.x));
            break;
        case 61:
            bytes[index] = unormByte(value.x);
            break;
        default:
            ORVANE_RAISE(CNotImplementedException, "Unsupported pixel format!\n");
        }
    }

    void CImage::convertPixels(void* destination, uint32_t destinationFormat, const void* source, uint32_t sourceFormat,
                               uint32_t width, uint32_t height, TAlphaFill alphaFill)
    {
        if (destinationFormat == 0 || sourceFormat == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Unknown format type\n");
        }
        if (destination == nullptr || source == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid buffer pointer!\n");
        }
        if (width == 0 || height == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        if (CPixelFormat::isCompatible(sourceFormat, destinationFormat))
        {
            std::memcpy(destination, source, CPixelFormat::getLevelBytes64(width, height, 1, sourceFormat));
            return;
        }
        if (sourceFormat == HalfFormat && destinationFormat == UnormByteFormat)
        {
            HalfPixels::toUnormBytes(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source),
                                     static_cast<size_t>(width) * height);
            return;
        }
        const bool toSnorm = CPixelFormat::isUNorm(sourceFormat) && CPixelFormat::isSNorm(destinationFormat);
        const bool toUnorm = CPixelFormat::isSNorm(sourceFormat) && CPixelFormat::isUNorm(destinationFormat);
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i)
        {
            SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
            readPixel(source, sourceFormat, i, alphaFill, value);
            if (toSnorm)
            {
                value =
                    SVec4DF{2.0f * value.x - 1.0f, 2.0f * value.y - 1.0f, 2.0f * value.z - 1.0f, 2.0f * value.w - 1.0f};
            }
            else if (toUnorm)
            {
                value = SVec4DF{(value.x + 1.0f) * 0.5f, (value.y + 1.0f) * 0.5f, (value.z + 1.0f) * 0.5f,
                                (value.w + 1.0f) * 0.5f};
            }
            writePixel(destination, destinationFormat, i, value);
        }
    }

    Filter* CImage::createFilter(const SImageFilterSettings* settings)
    {
        const uint32_t id = settings ? settings->m_filter : static_cast<uint32_t>(TImageFilter::Kaiser);
        switch (static_cast<TImageFilter>(id))
        {
        case TImageFilter::Box:
            return new BoxFilter();
        case TImageFilter::Triangle:
            return new TriangleFilter();
        case TImageFilter::Quadratic:
            return new QuadraticFilter();
        case TImageFilter::Cubic:
            return new CubicFilter();
        case TImageFilter::BSpline:
            return new BSplineFilter();
        case TImageFilter::Mitchell:
            return new MitchellFilter();
        case TImageFilter::Lanczos:
            return new LanczosFilter();
        case TImageFilter::Sinc:
            return new SincFilter();
        case TImageFilter::Kaiser:
            return new KaiserFilter();
        case TImageFilter::Gaussian:
            return new GaussianFilter();
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported image filter type!\n");
        }
    }

    float decodeGammaCurve(float x, float gamma)
    {
        x = saturate(x);
        if (x <= 0.04045f)
        {
            return x / 12.92f;
        }
        return std::pow((x + 0.055f) / 1.055f, gamma);
    }

    float encodeGammaCurve(float x, float gamma)
    {
        x = saturate(x);
        if (x <= 0.0031308f)
        {
            return 12.92f * x;
        }
        return 1.055f * std::pow(x, 1.0f / gamma) - 0.055f;
    }

    // ---------------------------------------------------------------------------------------------------------
    // Resampling

    SVec4DF finishResampledPixel(const SVec4DF& value, bool normalMap, float gamma, uint32_t format, SVec4DF* linearOut)
    {
        SVec4DF result = value;
        if (normalMap)
        {
            const bool unorm = CPixelFormat::isUNorm(format);
            if (unorm)
            {
                result.x = 2.0f * result.x - 1.0f;
                result.y = 2.0f * result.y - 1.0f;
                result.z = 2.0f * result.z - 1.0f;
            }
            const float length = std::sqrt(result.x * result.x + result.y * result.y + result.z * result.z);
            if (length > 0.0f)
            {
                result.x /= length;
                result.y /= length;
                result.z /= length;
            }
            if (unorm)
            {
                result.x = (result.x + 1.0f) * 0.5f;
                result.y = (result.y + 1.0f) * 0.5f;
                result.z = (result.z + 1.0f) * 0.5f;
            }
            if (linearOut)
            {
                *linearOut = result;
            }
            return result;
        }
        if (linearOut)
        {
            *linearOut = value;
        }
        if (gamma != 1.0f)
        {
            result.x = encodeGammaCurve(result.x, gamma);
            result.y = encodeGammaCurve(result.y, gamma);
            result.z = encodeGammaCurve(result.z, gamma);
        }
        return result;
    }

    void resampleImage(void* destination, uint32_t format, const SVec4DF* source, uint32_t destinationWidth,
                       uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                       const SImageFilterSettings* settings, float gamma, SVec4DF* destinationLinear)
    {
        resampleRows(
            destination, format,
            [source, sourceWidth](uint32_t y, SVec4DF*) { return source + static_cast<size_t>(y) * sourceWidth; },
            destinationWidth, destinationHeight, sourceWidth, sourceHeight, settingsOrDefaults(settings), gamma,
            destinationLinear);
    }

    void resampleImage3D(void* destination, uint32_t format, const SVec4DF* source, uint32_t destinationWidth,
                         uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                         uint32_t destinationDepth, uint32_t sourceDepth, const SImageFilterSettings* settings,
                         float gamma, SVec4DF* destinationLinear)
    {
        const SImageFilterSettings& active = settingsOrDefaults(settings);
        std::unique_ptr<Filter> filter(CImage::createFilter(&active));
        const ResamplingKernel kernelX(*filter, sourceWidth, destinationWidth);
        const ResamplingKernel kernelY(*filter, sourceHeight, destinationHeight);
        const ResamplingKernel kernelZ(*filter, sourceDepth, destinationDepth);

        const size_t plane = static_cast<size_t>(destinationWidth) * sourceHeight;
        TFloat4Buffer afterX = makeFloat4Buffer(plane * sourceDepth);
        SResampleJob rows;
        rows.m_source = source;
        rows.m_destination = afterX.get();
        rows.m_sourceWidth = sourceWidth;
        rows.m_sourceHeight = sourceHeight;
        rows.m_sourceDepth = sourceDepth;
        rows.m_wrapMode = active.m_wrapPass1;
        const uint32_t rowCount = sourceHeight * sourceDepth;
        for (uint32_t row = 0; row < rowCount; ++row)
        {
            kernelX.applyX(rows, row, static_cast<size_t>(row) * destinationWidth);
        }

        TFloat4Buffer afterZ = makeFloat4Buffer(plane * destinationDepth);
        SResampleJob lines;
        lines.m_source = afterX.get();
        lines.m_destination = afterZ.get();
        lines.m_sourceWidth = destinationWidth;
        lines.m_sourceHeight = sourceHeight;
        lines.m_sourceDepth = sourceDepth;
        lines.m_wrapMode = active.m_wrapPass2;
        for (uint32_t y = 0; y < sourceHeight; ++y)
        {
            for (uint32_t x = 0; x < destinationWidth; ++x)
            {
                kernelZ.applyZ(lines, x, y);
            }
        }

        TFloat4Buffer column = makeFloat4Buffer(destinationHeight);
        SResampleJob columns;
        columns.m_source = afterZ.get();
        columns.m_destination = column.get();
        columns.m_sourceWidth = destinationWidth;
        columns.m_sourceHeight = sourceHeight;
        columns.m_sourceDepth = destinationDepth;
        columns.m_wrapMode = active.m_wrapPass3;
        for (uint32_t z = 0; z < destinationDepth; ++z)
        {
            for (uint32_t x = 0; x < destinationWidth; ++x)
            {
                kernelY.applyY(columns, x, z * plane);
                for (uint32_t y = 0; y < destinationHeight; ++y)
                {
                    const size_t index = (static_cast<size_t>(z) * destinationHeight + y) * destinationWidth + x;
                    const SVec4DF finished =
                        finishResampledPixel(column[y], active.m_normalMap, gamma, format,
                                             destinationLinear ? &destinationLinear[index] : nullptr);
                    CImage::writePixel(destination, format, index, finished);
                }
            }
        }
    }

    void resizeSlice(void* destination, uint32_t format, const void* sourcePixels, uint32_t destinationWidth,
                     uint32_t destinationHeight, uint32_t sourceWidth, uint32_t sourceHeight,
                     const SImageFilterSettings* settings, float gamma)
    {
        const SImageFilterSettings& active = settingsOrDefaults(settings);
        TFloat4Buffer linear = readLinear(sourcePixels, format, static_cast<size_t>(sourceWidth) * sourceHeight,
                                          active.m_normalMap, gamma, true);
        resampleImage(destination, format, linear.get(), destinationWidth, destinationHeight, sourceWidth, sourceHeight,
                      &active, gamma, nullptr);
    }

    void generateMipChain2D(void* slice, uint32_t format, uint32_t width, uint32_t height,
                            const SImageFilterSettings* settings, float gamma)
    {
        if (width < 2 && height < 2)
        {
            return;
        }
        const SImageFilterSettings& active = settingsOrDefaults(settings);
        uint8_t* bytes = static_cast<uint8_t*>(slice);
        size_t offset = CPixelFormat::getLevelBytes64(width, height, 1, format);
        // Level 1 reads level 0 row by row as it goes; each later level reads the linear values of the one
        // before. Two buffers serve the whole chain: odd levels go to the first (level 1's size), even ones
        // to the second (level 2's size).
        const uint32_t width1 = std::max(1u, width / 2);
        const uint32_t height1 = std::max(1u, height / 2);
        const uint32_t width2 = std::max(1u, width1 / 2);
        const uint32_t height2 = std::max(1u, height1 / 2);
        TLargeFloat4Buffer buffers[2] = {makeLargeFloat4Buffer(static_cast<size_t>(width1) * height1),
                                         makeLargeFloat4Buffer(static_cast<size_t>(width2) * height2)};
        const CLinearReader reader(format, active.m_normalMap, gamma);
        const size_t levelWidth0 = width;
        resampleRows(
            bytes + offset, format,
            [&](uint32_t y, SVec4DF* scratch)
            {
                reader.read(slice, y * levelWidth0, (y + 1) * levelWidth0, scratch);
                return static_cast<const SVec4DF*>(scratch);
            },
            width1, height1, width, height, active, gamma, buffers[0].get());
        offset += CPixelFormat::getLevelBytes64(width1, height1, 1, format);
        width = width1;
        height = height1;
        for (int level = 2; width / 2 != 0 || height / 2 != 0; ++level)
        {
            const uint32_t levelWidth = width / 2 ? width / 2 : 1;
            const uint32_t levelHeight = height / 2 ? height / 2 : 1;
            const SVec4DF* source = buffers[level % 2 == 0 ? 0 : 1].get();
            resampleImage(bytes + offset, format, source, levelWidth, levelHeight, width, height, &active, gamma,
                          buffers[level % 2 == 0 ? 1 : 0].get());
            offset += CPixelFormat::getLevelBytes64(levelWidth, levelHeight, 1, format);
            width = levelWidth;
            height = levelHeight;
        }
    }

    void generateMipChain3D(void* slice, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                            const SImageFilterSettings* settings, float gamma)
    {
        if (width < 2 && height < 2 && depth < 2)
        {
            return;
        }
        const SImageFilterSettings& active = settingsOrDefaults(settings);
        TFloat4Buffer source =
            readLinear(slice, format, static_cast<size_t>(width) * height * depth, active.m_normalMap, gamma, false);
        uint8_t* bytes = static_cast<uint8_t*>(slice);
        size_t offset = CPixelFormat::getLevelBytes64(width, height, depth, format);
        while (width / 2 != 0 || height / 2 != 0 || depth / 2 != 0)
        {
            const uint32_t levelWidth = width / 2 ? width / 2 : 1;
            const uint32_t levelHeight = height / 2 ? height / 2 : 1;
            const uint32_t levelDepth = depth / 2 ? depth / 2 : 1;
            TFloat4Buffer linear = makeFloat4Buffer(static_cast<size_t>(levelWidth) * levelHeight * levelDepth);
            resampleImage3D(bytes + offset, format, source.get(), levelWidth, levelHeight, width, height, levelDepth,
                            depth, &active, gamma, linear.get());
            offset += CPixelFormat::getLevelBytes64(levelWidth, levelHeight, levelDepth, format);
            source = std::move(linear);
            width = levelWidth;
            height = levelHeight;
            depth = levelDepth;
        }
    }

    // ---------------------------------------------------------------------------------------------------------
    // Image

    uint8_t* CImage::_allocate(uint64_t bytes)
    {
        CPixelFormat::checkSize(bytes);
        void* block = ::operator new(static_cast<size_t>(bytes), std::align_val_t(16), std::nothrow);
        if (block == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot allocate memory for image\n");
        }
        std::memset(block, 0, static_cast<size_t>(bytes));
        return static_cast<uint8_t*>(block);
    }

    void CImage::_free(uint8_t* block)
    {
        if (block != nullptr)
        {
            ::operator delete(block, std::align_val_t(16));
        }
    }

    void CImage::_swapData(uint8_t* block)
    {
        _free(m_data);
        m_data = block;
    }

    const CNameTag& CImage::getTypeTag()
    {
        static const CNameTag type("Image");
        return type;
    }

    CImage::CImage(const CNameTag& name, CResourceLocation* location, uint32_t format, const void* pixels,
                   uint32_t width, uint32_t height, uint32_t dataSize, uint32_t mipCount, uint32_t arraySize)
        : CNamed(name, getTypeTag()), m_location(location), m_format(format), m_gamma(2.4f), m_mipCount(mipCount),
          m_arraySize(arraySize), m_width(width), m_height(height)
    {
        if (format == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Unknown pixel format\n");
        }
        if (dataSize == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "An image cannot have 0 size!\n");
        }
        m_data = _allocate(dataSize);
        if (pixels != nullptr)
        {
            std::memcpy(m_data, pixels, dataSize);
        }
    }

    CImage::CImage(const CImage& source, const CNameTag& name)
        : CNamed(name, getTypeTag()), m_location(source.m_location), m_format(source.m_format),
          m_gamma(source.m_gamma), m_mipCount(source.m_mipCount), m_arraySize(source.m_arraySize),
          m_width(source.m_width), m_height(source.m_height)
    {
        const uint32_t dataSize = source.getDataSize();
        if (dataSize == 0 || source.m_data == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "An image cannot have 0 size!\n");
        }
        m_data = _allocate(dataSize);
        std::memcpy(m_data, source.m_data, dataSize);
    }

    CImage::~CImage()
    {
        _free(m_data);
        m_data = nullptr;
        m_location = nullptr;
    }

    void CImage::setLocation(CResourceLocation* location)
    {
        m_location = location;
    }

    void CImage::setData(uint32_t size, const void* bytes)
    {
        if (size == 0 || size != getDataSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid data size!\n");
        }
        std::memcpy(m_data, bytes, size);
    }

    void CImage::copyData(const CImage& image)
    {
        if (image.getDataSize() != getDataSize() || image.m_format != m_format)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot copy image data of unmatching format/size\n");
        }
        std::memcpy(m_data, image.m_data, getDataSize());
    }

    namespace
    {
        template <typename Visitor>
        void forEachLevel(uint8_t* data, uint32_t width, uint32_t height, uint32_t depth, uint32_t format,
                          uint32_t mipCount, uint32_t arraySize, Visitor&& visitor)
        {
            for (const SLevel& level : listLevels(width, height, depth, format, mipCount, arraySize))
            {
                visitor(data + level.m_offset, static_cast<size_t>(level.m_width) * level.m_height * level.m_depth);
            }
        }
    } // namespace

    void CImage::setAlpha(float alpha)
    {
        if (m_format == HalfFormat)
        {
            forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                         [&](uint8_t* level, size_t count) { HalfPixels::setAlpha(level, count, alpha); });
            return;
        }
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.w = alpha;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    void CImage::applyGamma(bool encode)
    {
        const float gamma = m_gamma;
        if (m_format == HalfFormat)
        {
            forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                         [&](uint8_t* level, size_t count) { HalfPixels::applyGamma(level, count, gamma, encode); });
            return;
        }
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             if (encode)
                             {
                                 value.x = encodeGammaCurve(value.x, gamma);
                                 value.y = encodeGammaCurve(value.y, gamma);
                                 value.z = encodeGammaCurve(value.z, gamma);
                             }
                             else
                             {
                                 value.x = decodeGammaCurve(value.x, gamma);
                                 value.y = decodeGammaCurve(value.y, gamma);
                                 value.z = decodeGammaCurve(value.z, gamma);
                             }
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    void CImage::modulate(const SColorF& colour)
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.x *= colour.r;
                             value.y *= colour.g;
                             value.z *= colour.b;
                             value.w *= colour.a;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    void CImage::toGreyscale()
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             const float grey = (value.x + value.y + value.z) * 0.33333334f;
                             value.x = grey;
                             value.y = grey;
                             value.z = grey;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    void CImage::invert()
    {
        forEachLevel(m_data, m_width, m_height, _getDepth(), m_format, m_mipCount, m_arraySize,
                     [&](uint8_t* level, size_t count)
                     {
                         for (size_t i = 0; i < count; ++i)
                         {
                             SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
                             readPixel(level, m_format, i, TAlphaFill::One, value);
                             value.x = 1.0f - value.x;
                             value.y = 1.0f - value.y;
                             value.z = 1.0f - value.z;
                             writePixel(level, m_format, i, value);
                         }
                     });
    }

    void CImage::convert(uint32_t format, TAlphaFill alphaFill)
    {
        if (CPixelFormat::isCompatible(m_format, format))
        {
            m_format = format;
            return;
        }
        const uint32_t depth = _getDepth();
        const std::vector<SLevel> from = listLevels(m_width, m_height, depth, m_format, m_mipCount, m_arraySize);
        if (m_format == HalfFormat && format == UnormByteFormat)
        {
            // The levels lie one after the other in both formats and each byte pixel lands at or before the half
            // pixel it is made from: converted in place, with no new block to fault in.
            size_t pixels = 0;
            for (const SLevel& level : from)
            {
                pixels += static_cast<size_t>(level.m_width) * level.m_height * level.m_depth;
            }
            HalfPixels::toUnormBytes(m_data, m_data, pixels);
            m_format = format;
            return;
        }
        const std::vector<SLevel> to = listLevels(m_width, m_height, depth, format, m_mipCount, m_arraySize);
        const uint64_t total = to.empty() ? 0 : to.back().m_offset + to.back().m_bytes;
        uint8_t* block = _allocate(total);
        try
        {
            for (size_t i = 0; i < from.size(); ++i)
            {
                // A volume level is its depth slices one after the other.
                const uint64_t fromSlice = from[i].m_bytes / from[i].m_depth;
                const uint64_t toSlice = to[i].m_bytes / to[i].m_depth;
                for (uint32_t z = 0; z < from[i].m_depth; ++z)
                {
                    convertPixels(block + to[i].m_offset + z * toSlice, format,
                                  m_data + from[i].m_offset + z * fromSlice, m_format, from[i].m_width,
                                  from[i].m_height, alphaFill);
                }
            }
        }
        catch (...)
        {
            _free(block);
            throw;
        }
        _swapData(block);
        m_format = format;
    }

    void CImage::resize(uint32_t width, uint32_t height, bool withMips, const SImageFilterSettings* settings)
    {
        if (width == m_width && height == m_height)
        {
            if (withMips)
            {
                generateMips(settings);
            }
            return;
        }
        if (width == 0 || height == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        const uint32_t depth = _getDepth();
        const bool volume = getImageType() == 1;
        const uint32_t mipCount = withMips ? CPixelFormat::getFullMipCount(width, height, volume ? depth : 0) : 1;
        const uint64_t newSlice = sliceBytes(width, height, depth, m_format, mipCount);
        const uint64_t oldSlice = sliceBytes(m_width, m_height, depth, m_format, m_mipCount);
        const uint64_t oldPlane = CPixelFormat::getLevelBytes64(m_width, m_height, 1, m_format);
        const uint64_t newPlane = CPixelFormat::getLevelBytes64(width, height, 1, m_format);
        uint8_t* block = _allocate(multiplyChecked(m_arraySize, newSlice));
        try
        {
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                for (uint32_t z = 0; z < depth; ++z)
                {
                    resizeSlice(block + slice * newSlice + z * newPlane, m_format,
                                m_data + slice * oldSlice + z * oldPlane, width, height, m_width, m_height, settings,
                                m_gamma);
                }
            }
        }
        catch (...)
        {
            _free(block);
            throw;
        }
        _swapData(block);
        m_mipCount = mipCount;
        m_width = width;
        m_height = height;
        if (withMips)
        {
            generateMips(settings);
        }
    }

    void CImage::generateMips(const SImageFilterSettings* settings)
    {
        const uint32_t depth = _getDepth();
        const bool volume = getImageType() == 1;
        const uint32_t fullCount = CPixelFormat::getFullMipCount(m_width, m_height, volume ? depth : 0);
        const uint64_t fullSlice = sliceBytes(m_width, m_height, depth, m_format, fullCount);
        if (fullCount != m_mipCount)
        {
            const uint64_t oldSlice = sliceBytes(m_width, m_height, depth, m_format, m_mipCount);
            const uint64_t levelZero = CPixelFormat::getLevelBytes64(m_width, m_height, depth, m_format);
            uint8_t* block = _allocate(multiplyChecked(m_arraySize, fullSlice));
            for (uint32_t slice = 0; slice < m_arraySize; ++slice)
            {
                std::memcpy(block + slice * fullSlice, m_data + slice * oldSlice, levelZero);
            }
            _swapData(block);
            m_mipCount = fullCount;
        }
        for (uint32_t slice = 0; slice < m_arraySize; ++slice)
        {
            uint8_t* start = m_data + slice * fullSlice;
            if (volume)
            {
                generateMipChain3D(start, m_format, m_width, m_height, depth, settings, m_gamma);
            }
            else
            {
                generateMipChain2D(start, m_format, m_width, m_height, settings, m_gamma);
            }
        }
    }

    uint64_t CImage::_getLevelOffset(uint32_t firstMip) const
    {
        const uint32_t depth = _getDepth();
        return sliceBytes(m_width, m_height, depth, m_format, firstMip);
    }

    uint64_t CImage::_getSliceBytes() const
    {
        return sliceBytes(m_width, m_height, _getDepth(), m_format, m_mipCount);
    }

    void CImage::fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const
    {
        static const uint32_t writtenFormats[] = {2,  6,  10, 11, 13, 16, 17, 18, 28, 29, 31, 34,
                                                  40, 41, 42, 43, 45, 49, 54, 55, 56, 61, 71, 72,
                                                  74, 75, 77, 78, 80, 81, 83, 84, 95, 96, 98, 99};
        header = SDDSHeader();
        header.m_size = 124;
        header.m_flags = CPixelFormat::isCompressed(m_format) ? 0x000A1007u : 0x0002100Fu;
        header.m_height = m_height;
        header.m_width = m_width;
        header.m_pitchOrLinearSize = CPixelFormat::getRowPitch(m_width, m_format);
        header.m_depth = 1;
        header.m_mipCount = m_mipCount;
        header.m_formatSize = 32;
        header.m_formatFlags = 4;
        header.m_fourCC = 0x30315844; // "DX10"
        header.m_caps = 0x1000;
        if (m_mipCount > 1 || m_arraySize > 1)
        {
            header.m_caps = 0x1008;
        }
        if (m_mipCount > 1)
        {
            header.m_caps = 0x401008;
        }
        extension = SDDSHeaderDX10();
        for (uint32_t format : writtenFormats)
        {
            if (format == m_format)
            {
                extension.m_format = format;
            }
        }
        extension.m_resourceDimension = 3;
        extension.m_arraySize = m_arraySize;
    }

    void CImage::serialize(CStream& stream, uint32_t fileType, int32_t quality) const
    {
        // The BMP, TGA, PNG and JPEG writers take the top level of the first slice only.
        switch (static_cast<TImageFileType>(fileType))
        {
        case TImageFileType::Bmp:
            saveImageBMP(stream, m_format, m_data, m_width, m_height);
            break;
        case TImageFileType::Tga:
            saveImageTGA(getName(), stream, m_format, m_data, m_width, m_height);
            break;
        case TImageFileType::Png:
            saveImagePNG(stream, m_format, m_data, m_width, m_height, m_gamma);
            break;
        case TImageFileType::Jpeg:
            saveImageJPEG(getName(), stream, quality, m_format, m_data, m_width, m_height, m_gamma);
            break;
        case TImageFileType::Dds:
        {
            SDDSHeader header;
            SDDSHeaderDX10 extension;
            fillDDSHeader(header, extension);
            uint32_t words[1 + 31 + 5];
            words[0] = 0x20534444; // "DDS "
            std::memcpy(&words[1], &header, sizeof(header));
            std::memcpy(&words[32], &extension, sizeof(extension));
            for (uint32_t word : words)
            {
                stream.writeUInt32(word);
            }
            stream.writeBytes(m_data, getDataSize());
            break;
        }
        default:
            ORVANE_RAISE(CInvalidOperationException, "Attempted to serialize an unsupported image format!\n");
        }
    }

    void CImage::saveToLocation(uint32_t fileType, int32_t quality)
    {
        if (!m_location)
        {
            return;
        }
        CRefPtr<CStream> stream = m_location->openStream();
        if (!stream)
        {
            return;
        }
        // Locations open their bytes for reading; writing into such a stream would be refused or dropped
        // part-way by the writers, so nothing is written and the reason is logged.
        if (!canWrite(stream->getAccess()))
        {
            const CString& name = getName().getString();
            logPrint("Image '%s' cannot be saved to its location: it opens for reading only\n", name.getBuffer());
            return;
        }
        serialize(*stream, fileType, quality);
    }

    void CImage::save(const CString& path, int32_t quality) const
    {
        saveImage(*this, path, quality);
    }
} // namespace Orvane::Engine
