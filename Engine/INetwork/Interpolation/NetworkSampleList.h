#pragma once
// The sample list both network interpolators keep: sorted by time, the current state inserted where a new
// sample would bend the curve being played, near duplicates merged.

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CArray.h"

#include <cmath>
#include <cstdint>

namespace Orvane::Engine::NetworkSampleList
{
    // Samples closer than this in time are one sample.
    inline constexpr double MergeTime = 0.0001;
    // Positions and rates beyond this are taken as garbage from the wire.
    inline constexpr double ValueLimit = 1e11;

    inline bool isSane(double value)
    {
        return std::isfinite(value) && value >= -ValueLimit && value <= ValueLimit;
    }

    template <typename TSnapshot>
    std::int64_t findSegment(const CArray<TSnapshot>& samples, double time)
    {
        for (std::int64_t i = static_cast<std::int64_t>(samples.getSize()) - 1; i >= 0; --i)
        {
            if (samples[i].time <= time)
            {
                return i;
            }
        }
        return -1;
    }

    // Inserts the sample; current is the state last evaluated, at the time the clock showed then. merge
    // folds the second of two near samples into the first.
    template <typename TSnapshot, typename TMerge>
    void insert(CArray<TSnapshot>& samples, const TSnapshot& sample, const TSnapshot& current, TMerge merge)
    {
        const std::uint64_t n = samples.getSize();
        const double now = current.time;
        std::uint64_t i = 0;
        while (i < n && samples[i].time < sample.time)
        {
            ++i;
        }
        const std::int64_t k = findSegment(samples, now);

        if (i < n)
        {
            if (k >= 0 && i == static_cast<std::uint64_t>(k) + 1)
            {
                // The sample lands in the segment being played: keep the curve going from where it is.
                if (now < samples[k].time)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid snapshot times\n");
                }
                if (now > samples[k].time)
                {
                    samples.insertAt(i, current);
                    if (sample.time >= now)
                    {
                        ++i;
                    }
                }
            }
            samples.insertAt(i, sample);
        }
        else if (k >= 0 && static_cast<std::uint64_t>(k) == n - 1)
        {
            // The clock is at or past the newest sample.
            if (now < samples[k].time)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid snapshot times\n");
            }
            const bool addCurrent = now > samples[k].time;
            if (sample.time < now)
            {
                samples.add(sample);
                if (addCurrent)
                {
                    samples.add(current);
                }
            }
            else
            {
                if (addCurrent)
                {
                    samples.add(current);
                }
                samples.add(sample);
            }
        }
        else
        {
            samples.add(sample);
        }

        std::uint64_t j = 0;
        while (j + 1 < samples.getSize())
        {
            if (samples[j + 1].time < samples[j].time)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid snapshots times\n");
            }
            if (samples[j + 1].time - samples[j].time <= MergeTime)
            {
                merge(samples[j], samples[j + 1]);
                samples.removeAt(j + 1);
                continue;
            }
            ++j;
        }
    }

    // Samples older than the second are dropped while more than five are kept.
    template <typename TSnapshot>
    void dropOld(CArray<TSnapshot>& samples, double time)
    {
        while (samples.getSize() > 5 && time >= samples[1].time)
        {
            samples.removeAt(0);
        }
    }
} // namespace Orvane::Engine::NetworkSampleList
