/*
 * Resamples images and builds mip chains in linear float4 values. Stored pixels are decoded to
 * linear, filtered one axis at a time with kernels made from the chosen filter, then gamma-encoded
 * or renormalised and written in the image's format. 2D work is cut into bands of rows that the
 * calling thread and pool helpers claim from a shared counter, while 3D work stays on the calling
 * thread. The mip generators expect level 0 at the start of the slice and append each smaller
 * level behind it, filtering later levels from the unrounded linear values of the level before.
 */
#include "IKernel/Resources/Images/CImage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/ImagePixelMath.h"
#include "IKernel/Resources/Images/NvFilter.h"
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
#include <memory>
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
        using namespace ImagePixelMath;

        // The defaults are a function-local static, so the returned reference stays valid for
        // callers that pass null. With a non-null pointer the reference is the caller's own
        // object, which has to live as long as the work that uses it.
        const SImageFilterSettings& settingsOrDefaults(const SImageFilterSettings* settings)
        {
            static const SImageFilterSettings defaults;
            return settings ? *settings : defaults;
        }

        // Pairs with the raw ::operator new in makeFloat4Buffer. The default deleter of an array
        // unique_ptr would call delete[], which does not match memory obtained that way.
        struct SFreeFloat4
        {
            void operator()(SVec4DF* values) const { ::operator delete(values); }
        };
        using TFloat4Buffer = std::unique_ptr<SVec4DF[], SFreeFloat4>;

        // Storage for count float4 values, left unwritten: every user fills it before reading it.
        TFloat4Buffer makeFloat4Buffer(size_t count)
        {
            // Checked by division before the product is formed: a wrapped product would give a
            // small block that callers then fill with count values.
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

        // Blocks of at least C_LARGE_PAGE_SIZE bytes come from allocateLargePages and smaller ones
        // from malloc. Both end in the same deleter, so whatever allocateLargePages returns must
        // be memory that std::free accepts.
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
            // malloc(0) may return null, which the next test would take for a failed allocation,
            // so an empty request asks for one byte.
            void* block = std::malloc(bytes > 0 ? bytes : 1);
            if (block == nullptr)
            {
                throw std::bad_alloc();
            }
            return TLargeFloat4Buffer(static_cast<SVec4DF*>(block));
        }

        // Tells an x86 processor that this is a spin loop, which lowers the cost of spinning and
        // leaves more room for a sibling hardware thread. Other processors give up the time slice
        // instead.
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
            // The acquire load pairs with the release half of the fetch_sub in runWorkItems. Once
            // 0 is seen here, everything the workers wrote before their last decrement is visible
            // to the waiting thread.
            while (counter.load(std::memory_order_acquire) > 0)
            {
                for (int spin = 0; spin < 10000 && counter.load(std::memory_order_acquire) > 0; ++spin)
                {
                    cpuPause();
                }
                // Read once more so that a counter that reached 0 during the spin ends the wait at
                // once, without a yield or a 1 ms sleep.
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
            // Shared by the caller and its helpers through a shared_ptr. A helper may be scheduled
            // after runWorkItems has returned, and its first fetch_add still needs a live counter
            // to learn that no item is left.
            struct SClaims
            {
                // Next index to hand out. It runs past count, because each participant stops on a
                // claim that is too high: 3 items with 2 helpers and the caller can leave it at 6.
                std::atomic<uint32_t> next{0};
                // Items whose body has not finished yet, counted down after the body ends or
                // throws. This, not next, is what the caller waits on, since a claimed item may
                // still be running.
                std::atomic<int32_t> unfinished{0};
                // Decides which exception is kept: the thread that switches it from false to true
                // is the single writer of error.
                std::atomic<bool> failed{false};
                std::exception_ptr error;
            };
            const auto claims = std::make_shared<SClaims>();
            claims->unfinished.store(static_cast<int32_t>(count), std::memory_order_relaxed);
            // Catching here keeps a throwing item from ending a pool thread's loop and makes sure
            // the countdown is reached. Without the decrement after a throw, the caller would wait
            // forever.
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
                // Comes last, after error has been stored, because the caller may read error and
                // return as soon as the count reaches 0.
                raw->unfinished.fetch_sub(1, std::memory_order_acq_rel);
            };
            // Helpers reach the body through this pointer only after claiming an item, which the caller waits for.
            const std::function<void(uint32_t)>* run = &runOne;
            // The caller takes part itself, so one helper fewer than there are items is enough: 5
            // items on an 8-thread pool queue 4 helpers, 100 items queue 8. A single item is run
            // without touching the pool.
            const uint32_t helpers =
                count > 1 ? static_cast<uint32_t>(std::min<std::size_t>(count - 1, getThreadPoolThreadCount())) : 0;
            for (uint32_t h = 0; h < helpers; ++h)
            {
                // A refused helper is no error. Queuing stops, and the caller's own loop below
                // claims whatever the helpers already queued do not take.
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
            // Relaxed order is enough for claiming, since fetch_add gives each index to one
            // thread. The order of the results is carried by unfinished.
            for (uint32_t i = claims->next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = claims->next.fetch_add(1, std::memory_order_relaxed))
            {
                runOne(i);
            }
            waitForCounter(claims->unfinished);
            // Can be read without a lock: the wait has seen the count at 0, and error is written
            // before the failing item's decrement. With count 0 both loops are skipped and the
            // wait ends on its first read.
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
                : m_format(format), m_gamma(gamma), m_decode(!normalMap && gamma != 1.0f),
                  m_byteFormat(format == 28 || format == 29 || format == 49 || format == 61)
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
                // Fast path for these two formats: four bytes per pixel, the first three looked up
                // directly in the table. Alpha is scaled but not decoded, because gamma applies to
                // x, y and z alone. The other formats, and these two when no decoding is needed,
                // go through readPixel below.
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
                    // Cleared first because the output buffer arrives unwritten; a channel that
                    // readPixel leaves alone then holds 0 rather than leftover memory.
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
            // Decoded value for each byte. Filled in the constructor when both m_decode and
            // m_byteFormat hold, which is also the condition under which read uses it; otherwise
            // it stays zero. Nothing changes after construction, so several threads can read
            // through one reader.
            float m_table[256] = {};
        };

        // Reads level 0 (count pixels) as linear float4 values. Large 2D levels are read on the thread pool.
        TFloat4Buffer readLinear(const void* pixels, uint32_t format, size_t count, bool normalMap, float gamma,
                                 bool parallel)
        {
            TFloat4Buffer values = makeFloat4Buffer(count);
            const CLinearReader reader(format, normalMap, gamma);
            SVec4DF* out = values.get();
            // Pixels per work item. A level of 40000 pixels gives (40000 + 16383) / 16384 = 3
            // items, covering 0 to 16383, 16384 to 32767 and 32768 to 39999. The ranges do not
            // overlap, so the items write to out without locking.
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
                // The search covers the open range between the linear limit and 1, from the first
                // float above the limit to the last float below 1. Values outside it are handled
                // by encode without the table.
                const float low = std::nextafter(C_LINEAR_LIMIT, 2.0f);
                const float high = std::nextafter(1.0f, 0.0f);
                m_top = exact(1.0f);
                // Entry 0 is the byte below the first threshold. From here on m_bytes holds one
                // entry more than m_thresholds: m_bytes[k] is the result for an x that has passed
                // exactly k thresholds.
                m_bytes.push_back(exact(low));
                const uint8_t last = exact(high);
                // Stopping at the byte of high means that each k has an answer inside the range,
                // so hi starts out as a valid one.
                for (int k = m_bytes.front() + 1; k <= last; ++k)
                {
                    // The first x in [low, high] whose byte is at least k, over the ordered bit patterns.
                    uint32_t lo = bits(low);
                    uint32_t hi = bits(high);
                    // Positive floats sort in the same order as their bit patterns, so bisecting
                    // the integers visits real floats and ends on an exact one. Throughout, hi is
                    // a value whose byte is at least k, and everything below lo has a smaller
                    // byte.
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
                    // If the byte jumps by more than one between neighbouring floats, several k
                    // share a threshold. It is stored once with the byte actually reached there,
                    // which keeps the thresholds strictly rising.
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
                // One entry per bucket touched by the range. The limit 0.0031308 falls in bucket
                // 30362 and the last float below 1 in bucket 32511, which makes 2150 entries.
                m_bucketStart.resize(lastBucket - m_firstBucket + 1);
                size_t k = 0;
                for (uint32_t bucket = m_firstBucket; bucket <= lastBucket; ++bucket)
                {
                    const float start = fromBits(bucket << C_BUCKET_SHIFT);
                    // k is not reset between buckets, since bucket starts and thresholds both
                    // rise. Each entry becomes the number of thresholds at or below the start of
                    // its bucket, so a search from there cannot begin too far along.
                    while (k < m_thresholds.size() && m_thresholds[k] <= start)
                    {
                        ++k;
                    }
                    m_bucketStart[bucket - m_firstBucket] = static_cast<uint16_t>(k);
                }
            }

            uint8_t encode(float x) const
            {
                // Written as a negated comparison so that NaN, for which every ordering test is
                // false, also takes this branch. Further down it would yield a bucket index
                // outside the table.
                if (!(x > C_LINEAR_LIMIT))
                {
                    return exact(x);
                }
                if (x >= 1.0f)
                {
                    return m_top;
                }
                // For x = 0.5 the bit pattern 0x3F000000 shifted right by 15 is 32256; less the
                // first bucket 30362 that is entry 1894. The loop below then steps over the
                // thresholds between the start of the bucket and x. The two tests above keep the
                // index within the table.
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
            // A float has 23 mantissa bits, so dropping 15 keeps the exponent and the top 8
            // mantissa bits: 256 buckets for each power of two.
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

            // The reference result the table has to reproduce. It costs a pow above the linear
            // limit, which is why encode calls it for the linear segment and NaN alone.
            uint8_t exact(float x) const { return unormByte(encodeGammaCurve(x, m_gamma)); }

            float m_gamma;
            uint8_t m_top = 0;
            uint32_t m_firstBucket = 0;
            // First x of each step up in the byte, in rising order. m_bytes and m_bucketStart are
            // indexed by positions in this list, so the three must be built together.
            std::vector<float> m_thresholds;
            std::vector<uint8_t> m_bytes;
            std::vector<uint16_t> m_bucketStart;
        };

        // One encoder per gamma, made on first use and kept: images use one or two gammas.
        const CByteEncoder& byteEncoderFor(float gamma)
        {
            static std::mutex lock;
            // Held through unique_ptr so that an encoder keeps its address when the vector grows.
            // References handed out earlier are used after the lock is released, so entries must
            // not be removed or replaced.
            static std::vector<std::unique_ptr<CByteEncoder>> encoders;
            std::lock_guard<std::mutex> guard(lock);
            for (const std::unique_ptr<CByteEncoder>& encoder : encoders)
            {
                if (encoder->getGamma() == gamma)
                {
                    return *encoder;
                }
            }
            // Built with the lock held, so threads that ask for the same new gamma at once get one
            // encoder, and the later ones wait for it.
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
            // The kernels are built once and shared by all bands, which only read them. kernelX
            // maps source columns to destination columns and kernelY does the same for rows, with
            // m_windowSize taps for each destination row.
            const ResamplingKernel kernelX(*filter, sourceWidth, destinationWidth);
            const ResamplingKernel kernelY(*filter, sourceHeight, destinationHeight);
            const int32_t window = kernelY.m_windowSize;
            // First source row under each destination row's window, worked out before any band
            // starts. The taps count up from it and pass through wrapCoordinate before they are
            // used as row numbers.
            std::vector<int32_t> firstTaps(destinationHeight);
            for (uint32_t y = 0; y < destinationHeight; ++y)
            {
                firstTaps[y] = kernelY.getFirstTap(y, sourceHeight, "Invalid offset!\n");
            }
            const bool normalMap = active.m_normalMap;
            // Looked up once, before the bands start, so the encoder list's lock is not taken for
            // each band. It stays null for normals, for gamma 1 and for other formats, which take
            // the general path through finishResampledPixel and writePixel.
            const CByteEncoder* encoder =
                !normalMap && gamma != 1.0f && (format == 28 || format == 29) ? &byteEncoderFor(gamma) : nullptr;
            // Destination rows per work item. A height of 100 gives (100 + 31) / 32 = 4 bands, the
            // last with rows 96 to 99. Each band has its own row cache, so source rows near a
            // border are filtered by both neighbours; larger bands repeat less work but share it
            // out less evenly.
            constexpr uint32_t C_BAND_ROWS = 32;
            const uint32_t bands = (destinationHeight + C_BAND_ROWS - 1) / C_BAND_ROWS;
            runWorkItems(bands,
                         [&](uint32_t band)
                         {
                             // Rows after the x pass: one more than a window, so a row still needed is never pushed
                             // out.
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
                                 // All rows of the window are worked out before any is filtered,
                                 // because picking a slot to reuse has to take account of rows
                                 // that later taps still want.
                                 for (int32_t j = 0; j < window; ++j)
                                 {
                                     rows[j] = wrapCoordinate(firstTaps[y] + j, sourceHeight, active.m_wrapPass2);
                                 }
                                 for (int32_t j = 0; j < window; ++j)
                                 {
                                     // A row already filtered for an earlier tap or an earlier
                                     // destination row is used again. Taps that wrap to the same
                                     // source row therefore share one slot.
                                     size_t slot = 0;
                                     while (slot < cachedRows.size() && cachedRows[slot] != rows[j])
                                     {
                                         ++slot;
                                     }
                                     if (slot == cachedRows.size())
                                     {
                                         // Takes the first slot whose row is outside the current
                                         // window. With 4 taps and 5 slots, going from rows 10 to
                                         // 13 to rows 12 to 15 keeps 12 and 13, puts 14 over row
                                         // 10 and 15 over row 11. The window has at most as many
                                         // distinct rows as taps, so the extra slot guarantees
                                         // that the search ends.
                                         slot = 0;
                                         while (std::find(rows.begin(), rows.end(), cachedRows[slot]) != rows.end())
                                         {
                                             ++slot;
                                         }
                                         SResampleJob job;
                                         // The job describes a single row, hence height 1 and zero
                                         // offsets. The row may lie in scratch, which the next
                                         // call overwrites, so the x pass has to finish before
                                         // another row is fetched.
                                         job.m_source = sourceRow(static_cast<uint32_t>(rows[j]), scratch.get());
                                         job.m_destination = cached[slot].get();
                                         job.m_sourceWidth = sourceWidth;
                                         job.m_sourceHeight = 1;
                                         job.m_wrapMode = active.m_wrapPass1;
                                         kernelX.applyX(job, 0, 0);
                                         // Recorded after the filtering, so that a slot is not
                                         // listed as holding a row before its values are there.
                                         cachedRows[slot] = rows[j];
                                     }
                                     taps[j] = cached[slot].get();
                                 }
                                 const size_t rowStart = static_cast<size_t>(y) * destinationWidth;
                                 for (uint32_t x = 0; x < destinationWidth; ++x)
                                 {
#if defined(__SSE2__)
                                     // Sums the four channels at once, adding the taps in the same
                                     // order as the scalar branch. It relies on x, y, z and w
                                     // lying next to each other in SVec4DF; the unaligned load and
                                     // store ask for no special alignment.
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
                                     // Fast path with the outcome of finishResampledPixel and
                                     // writePixel for these formats: the linear value is kept
                                     // before encoding, x, y and z are encoded, and alpha is
                                     // scaled without gamma. A change to either path has to be
                                     // made in both.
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
                                     const SVec4DF finished =
                                         finishResampledPixel(value, normalMap, gamma, format,
                                                              destinationLinear ? &destinationLinear[index] : nullptr);
                                     CImage::writePixel(destination, format, index, finished);
                                 }
                             }
                         });
        }
    } // namespace

    // Returns a new filter that the caller owns; the callers here put it straight into a
    // unique_ptr. Null settings select Kaiser, and an id that matches no case raises an exception
    // instead of falling back.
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

    // Input is clamped to 0 to 1 first, then follows the sRGB curve shape with gamma as the
    // exponent: at 2.4, 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214. A gamma of 1 does not give
    // the identity, since 0.5 would become about 0.526, so callers test for 1 and skip the curve.
    float decodeGammaCurve(float x, float gamma)
    {
        x = saturate(x);
        if (x <= 0.04045f)
        {
            return x / 12.92f;
        }
        return std::pow((x + 0.055f) / 1.055f, gamma);
    }

    // Inverse of decodeGammaCurve: at gamma 2.4, 0.214 goes back to about 0.5. The linear part
    // ignores gamma, so the two parts meet closely near 2.4 but leave a step at the limit for
    // other values. CByteEncoder therefore tabulates the power part alone.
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
                // UNORM storage holds components in 0 to 1, so they are spread to -1 to 1 before
                // the length is taken. A filtered (0.5, 0.5, 0.75) becomes (0, 0, 0.5), is scaled
                // to (0, 0, 1) and goes back as (0.5, 0.5, 1).
                result.x = 2.0f * result.x - 1.0f;
                result.y = 2.0f * result.y - 1.0f;
                result.z = 2.0f * result.z - 1.0f;
            }
            const float length = std::sqrt(result.x * result.x + result.y * result.y + result.z * result.z);
            // Opposite normals can average to a zero vector, which has no direction. It is left as
            // it is, because dividing by the length would produce NaN.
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
            // Normals are handed on after renormalising and in their stored range, the same form
            // in which CLinearReader delivers them, so the next level can be filtered by the same
            // steps.
            if (linearOut)
            {
                *linearOut = result;
            }
            return result;
        }
        // Colours are handed on before encoding and without clamping. The next level is then
        // filtered from linear light and does not pick up this level's rounding.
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

    // Source rows are used in place, so the scratch argument is ignored; source must hold
    // sourceWidth × sourceHeight values without padding. It must not overlap destinationLinear,
    // because bands write there while others still read source rows.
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

    // Filters along x, then z, then y, so the three wrap settings apply in that order: m_wrapPass2
    // governs z here, whereas in resampleRows it governs y. An 8×8×8 source reduced to 4×4×4
    // passes through 4×8×8 values after x and 4×8×4 after z.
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

        // Values in one slice once x is reduced but y is not. Both intermediate buffers are laid
        // out in such slices, so this is also the distance between slices in the y pass.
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
        // Rows are numbered through all slices: row y of slice z is z × sourceHeight + y. Its
        // output starts at that number times the new width, which packs the narrower rows without
        // gaps.
        for (uint32_t row = 0; row < rowCount; ++row)
        {
            kernelX.applyX(rows, row, static_cast<size_t>(row) * destinationWidth);
        }

        TFloat4Buffer afterZ = makeFloat4Buffer(plane * destinationDepth);
        // The job takes the x pass's result as its source, so its width is already the destination
        // width while height and depth are still those of the source.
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

        // Holds one finished column and is used again for each x and z, so its values have to be
        // written out before the next applyY call.
        TFloat4Buffer column = makeFloat4Buffer(destinationHeight);
        SResampleJob columns;
        columns.m_source = afterZ.get();
        columns.m_destination = column.get();
        columns.m_sourceWidth = destinationWidth;
        columns.m_sourceHeight = sourceHeight;
        columns.m_sourceDepth = destinationDepth;
        columns.m_wrapMode = active.m_wrapPass3;
        // By now the depth is final, so z counts destination slices and z × plane is where each
        // begins in afterZ. The index below uses the destination height instead, because the
        // output slices are reduced in y as well.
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

    // The source level is decoded in full before the first destination pixel is written. No linear
    // copy of the result is requested, as no further level is made from it. Source and destination
    // share one format.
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

    // The slice must have room for the whole chain, each level directly behind the one before at
    // the size getLevelBytes64 gives. A 16×4 image gets levels of 8×2, 4×1, 2×1 and 1×1; a side
    // that reaches 1 stays there until the other does too.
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
        // Sized for levels 1 and 2, the largest each buffer receives; later levels of the same
        // parity are no bigger and fit in the front part. For 16×4 that is 16 and 4 values.
        TLargeFloat4Buffer buffers[2] = {makeLargeFloat4Buffer(static_cast<size_t>(width1) * height1),
                                         makeLargeFloat4Buffer(static_cast<size_t>(width2) * height2)};
        const CLinearReader reader(format, active.m_normalMap, gamma);
        // Kept as size_t so that y × levelWidth0 is computed at that width and not in 32 bits,
        // where the pixel index of a very large level could wrap.
        const size_t levelWidth0 = width;
        resampleRows(
            bytes + offset, format,
            [&](uint32_t y, SVec4DF* scratch)
            {
                // Runs on several threads at once, each with its band's own scratch row. Level 0
                // can be read while level 1 is being written because offset places the output
                // behind it.
                reader.read(slice, y * levelWidth0, (y + 1) * levelWidth0, scratch);
                return static_cast<const SVec4DF*>(scratch);
            },
            width1, height1, width, height, active, gamma, buffers[0].get());
        offset += CPixelFormat::getLevelBytes64(width1, height1, 1, format);
        width = width1;
        height = height1;
        // Level 2 reads buffer 0 and writes buffer 1, level 3 reads 1 and writes 0, and so on.
        // Source and target are different buffers at each level, as resampleImage needs. If level
        // 1 is already 1×1, the loop does not run.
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

    // Halves all three sides until each is 1: 8×4×2 gives levels of 4×2×1, 2×1×1 and 1×1×1, stored
    // one behind the other. Unlike the 2D chain, it decodes level 0 in full first, because the x
    // pass of resampleImage3D needs the whole volume as float4 values.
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
            // A fresh buffer for each level, since source is still being read while this one is
            // filled.
            TFloat4Buffer linear = makeFloat4Buffer(static_cast<size_t>(levelWidth) * levelHeight * levelDepth);
            resampleImage3D(bytes + offset, format, source.get(), levelWidth, levelHeight, width, height, levelDepth,
                            depth, &active, gamma, linear.get());
            offset += CPixelFormat::getLevelBytes64(levelWidth, levelHeight, levelDepth, format);
            // Moving the new level into source frees the previous level's values, so linear copies
            // of finished levels do not pile up along the chain.
            source = std::move(linear);
            width = levelWidth;
            height = levelHeight;
            depth = levelDepth;
        }
    }
} // namespace Orvane::Engine
