// Snapshot coding of the two message layouts (player controls: three vectors; actor states: a vector, a
// quaternion and three vectors), absolute and delta, and interpolator evaluations.

#include "INetwork/Data/CNetworkSnapshot.h"
#include "INetwork/Interpolation/CNetworkQuaternionInterpolator.h"
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace SnapshotBenchmark
{
    // At three vectors a frame, controlValues returns 768 vectors, and frame f starts at index f *
    // 3.
    constexpr int Frames = 256;

    // Per frame, three vectors moving by amounts that take every kind now and then.
    std::vector<SVec3DD> controlValues()
    {
        // The fixed seed gives each call the same sequence, so the absolute and the delta runs
        // code identical values.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::vector<SVec3DD> values;
        SVec3DD current[3];
        for (int frame = 0; frame < Frames; ++frame)
        {
            for (SVec3DD& value : current)
            {
                // The exponent runs from -5 to 1, so the step's scale lies between 0.00001 and 10;
                // a draw of 0 gives 10^-2 = 0.01. Steps spread evenly over the magnitudes, which
                // mixes small and large changes in one walk.
                value += std::pow(10.0, unit(random) * 3.0 - 2.0) * SVec3DD(unit(random), unit(random), unit(random));
                values.push_back(value);
            }
        }
        return values;
    }

    // The actor-states layout as a server writes it: vector, quaternion (16-bit codes), three vectors.
    void writeActorFrame(CStream* stream, bool delta, const SVec3DD* values, SVec3DD* references)
    {
        // The header word comes first in the frame, but its bits are complete only after the last
        // vector is encoded. Four bytes are reserved here and filled in at the end.
        const std::uint64_t start = stream->getPosition();
        stream->writeUInt32(0);
        CIntBitField<unsigned> header;
        header.write(delta ? 1u : 0u, 1);
        header.write(5, 3);
        // The returned vector becomes the reference for the next frame, so the caller has to keep
        // the same array from frame to frame for delta coding to follow on.
        references[0] = encodeSnapshotVector(SNetworkPrecision(), values[0], header, stream, delta, references[0]);
        // The quaternion's two header bits go between the first vector and the other three, in the
        // order in which the payload is written.
        header.write(2, 2);
        stream->writeUInt16(40000);
        stream->writeUInt16(30000);
        stream->writeUInt16(32767);
        for (int i = 1; i < 4; ++i)
        {
            references[i] = encodeSnapshotVector(SNetworkPrecision(), values[i], header, stream, delta, references[i]);
        }
        const std::uint64_t end = stream->getPosition();
        // Go back to the reserved word, then return to the end so that the next frame is appended
        // and does not overwrite this one.
        stream->setPosition(start);
        stream->writeUInt32(header.getValue());
        stream->setPosition(end);
    }

    // One iteration writes one frame of three vectors; the argument selects absolute (0) or delta
    // (1) coding.
    void encodeControls(benchmark::State& state)
    {
        const bool delta = state.range(0) != 0;
        const std::vector<SVec3DD> values = controlValues();
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(256));
        CNetworkSnapshot snapshot;
        int frame = 0;
        for (auto _ : state)
        {
            // Each frame overwrites the one before, so the stream does not grow with the number of
            // iterations.
            stream->setPosition(0);
            snapshot.beginWrite(stream.get(), delta);
            for (int i = 0; i < 3; ++i)
            {
                benchmark::DoNotOptimize(snapshot.writeVector(values[frame * 3 + i]));
            }
            snapshot.endWrite();
            // After frame 255 the walk starts again at frame 0, so once in 256 iterations the
            // values jump from its end back to its beginning.
            frame = (frame + 1) % Frames;
        }
        state.SetItemsProcessed(state.iterations());
    }

    // All 256 frames are encoded before the timed loop, which then decodes one frame per
    // iteration. The decoded values are only kept from being optimised away, not compared with the
    // input.
    void decodeControls(benchmark::State& state)
    {
        const bool delta = state.range(0) != 0;
        const std::vector<SVec3DD> values = controlValues();
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(Frames * 80));
        CNetworkSnapshot writer;
        for (int frame = 0; frame < Frames; ++frame)
        {
            writer.beginWrite(stream.get(), delta);
            for (int i = 0; i < 3; ++i)
            {
                writer.writeVector(values[frame * 3 + i]);
            }
            writer.endWrite();
        }
        CNetworkSnapshot reader;
        int frame = 0;
        for (auto _ : state)
        {
            // The stream holds exactly 256 frames, so the reader has to rewind each time the frame
            // counter wraps to 0.
            if (frame == 0)
            {
                stream->setPosition(0);
            }
            reader.beginRead(stream.get());
            for (int i = 0; i < 3; ++i)
            {
                benchmark::DoNotOptimize(reader.readVector());
            }
            frame = (frame + 1) % Frames;
        }
        state.SetItemsProcessed(state.iterations());
    }

    // Measures decoding of frames built by writeActorFrame, one frame per iteration. The reads
    // below must keep its order: a vector, the quaternion, then three vectors.
    void decodeActorStates(benchmark::State& state)
    {
        const bool delta = state.range(0) != 0;
        const std::vector<SVec3DD> values = controlValues();
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(Frames * 120));
        SVec3DD references[4];
        // Here frame is an index into the vectors. Each frame takes four but advances by three, so
        // neighbours share one: 0 to 3, then 3 to 6. The last start is 762, since 765 + 4 exceeds
        // 768, which makes 255 frames.
        for (int frame = 0; frame + 4 <= Frames * 3; frame += 3)
        {
            writeActorFrame(stream.get(), delta, &values[frame], references);
        }
        const std::uint64_t end = stream->getPosition();
        CNetworkSnapshot reader;
        for (auto _ : state)
        {
            // The wrap is found from the stream position, so this loop does not depend on how many
            // frames were written.
            if (stream->getPosition() >= end)
            {
                stream->setPosition(0);
            }
            reader.beginRead(stream.get());
            benchmark::DoNotOptimize(reader.readVector());
            benchmark::DoNotOptimize(reader.readQuaternion());
            for (int i = 0; i < 3; ++i)
            {
                benchmark::DoNotOptimize(reader.readVector());
            }
        }
        state.SetItemsProcessed(state.iterations());
    }

    void evaluateVector(benchmark::State& state)
    {
        CRefPtr<CNetworkVectorInterpolator> interpolator =
            CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator());
        for (int i = 0; i < 5; ++i)
        {
            // The third argument agrees with the slope of the positions: x gains 1 and y gains 2
            // every 0.1, which is 10 and 20 per unit of time.
            interpolator->addSnapshot(i * 0.1, SVec4DD(i, i * 2.0, 0.0, 0.0), SVec4DD(10.0, 20.0, 0.0, 0.0));
        }
        CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, 0.0));
        double t = 0.0;
        for (auto _ : state)
        {
            clock->init(t, 0.0);
            interpolator->evaluate(*clock, nullptr);
            benchmark::DoNotOptimize(interpolator->getPosition());
            // The sweep runs to about 0.5 in steps of 0.001 while the newest snapshot is at 0.4,
            // so roughly its last fifth asks for times past the data.
            t = t >= 0.5 ? 0.0 : t + 0.001;
        }
        state.SetItemsProcessed(state.iterations());
    }

    void evaluateQuaternion(benchmark::State& state)
    {
        CRefPtr<CNetworkQuaternionInterpolator> interpolator =
            CRefPtr<CNetworkQuaternionInterpolator>::adopt(new CNetworkQuaternionInterpolator());
        for (int i = 0; i < 5; ++i)
        {
            // This is the half angle: each snapshot turns 0.4 radians further about Y. Over 0.1
            // that is a rate of 4, the value passed as the third argument.
            const float angle = 0.2f * static_cast<float>(i);
            interpolator->addSnapshot(i * 0.1, SQuaternionF(0.0f, std::sin(angle), 0.0f, std::cos(angle)),
                                      SVec3DF(0.0f, 4.0f, 0.0f));
        }
        CRefPtr<CNetworkInterpolatorTime> clock = CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, 0.0));
        double t = 0.0;
        for (auto _ : state)
        {
            clock->init(t, 0.0);
            interpolator->evaluate(*clock);
            benchmark::DoNotOptimize(interpolator->getOrientation());
            t = t >= 0.5 ? 0.0 : t + 0.001;
        }
        state.SetItemsProcessed(state.iterations());
    }
} // namespace SnapshotBenchmark

// Every coding benchmark runs twice, with delta 0 and delta 1; the interpolator ones read no
// argument and so are registered without one.
BENCHMARK(SnapshotBenchmark::encodeControls)->ArgName("delta")->Arg(0)->Arg(1);
BENCHMARK(SnapshotBenchmark::decodeControls)->ArgName("delta")->Arg(0)->Arg(1);
BENCHMARK(SnapshotBenchmark::decodeActorStates)->ArgName("delta")->Arg(0)->Arg(1);
BENCHMARK(SnapshotBenchmark::evaluateVector);
BENCHMARK(SnapshotBenchmark::evaluateQuaternion);
