#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    enum class TImageFilter : uint32_t
    {
        Box = 0,
        Triangle = 1,
        Quadratic = 2,
        Cubic = 3,
        BSpline = 4,
        Mitchell = 5,
        Lanczos = 6,
        Sinc = 7,
        Kaiser = 8,
        Gaussian = 9,
    };

    enum class TImageWrapMode : uint32_t
    {
        Clamp = 0,
        Repeat = 1,
        Mirror = 2,
    };

    // Resampling settings; a null pointer stands for these defaults.
    struct SImageFilterSettings
    {
        uint32_t m_filter = static_cast<uint32_t>(TImageFilter::Kaiser);
        uint32_t m_wrapPass1 = static_cast<uint32_t>(TImageWrapMode::Repeat);
        // Along y for 2D images, along z for volumes.
        uint32_t m_wrapPass2 = static_cast<uint32_t>(TImageWrapMode::Repeat);
        // Along y, volumes only.
        uint32_t m_wrapPass3 = static_cast<uint32_t>(TImageWrapMode::Repeat);
        // Normal vectors: no gamma conversion, renormalised after filtering.
        bool m_normalMap = false;
    };

    // sin(t) / t, with its series near 0.
    float sincf(float t);

    // A one-dimensional filter kernel of half width m_radius.
    class Filter
    {
    public:
        explicit Filter(float radius) : m_radius(radius) {}
        virtual ~Filter() = default;
        virtual float evaluate(float x) const = 0;

        // Mean of the kernel over [x, x + 1] scaled by scale, from `samples` evenly spaced points.
        float sampleBox(float x, float scale, int samples) const;

        float m_radius;
    };

    class BoxFilter : public Filter
    {
    public:
        BoxFilter() : Filter(0.5f) {}
        float evaluate(float x) const override;
    };

    class TriangleFilter : public Filter
    {
    public:
        TriangleFilter() : Filter(1.0f) {}
        float evaluate(float x) const override;
    };

    class QuadraticFilter : public Filter
    {
    public:
        QuadraticFilter() : Filter(1.5f) {}
        float evaluate(float x) const override;
    };

    class CubicFilter : public Filter
    {
    public:
        CubicFilter() : Filter(1.0f) {}
        float evaluate(float x) const override;
    };

    class BSplineFilter : public Filter
    {
    public:
        BSplineFilter() : Filter(2.0f) {}
        float evaluate(float x) const override;
    };

    // Mitchell-Netravali with B = C = 1/3.
    class MitchellFilter : public Filter
    {
    public:
        MitchellFilter();
        float evaluate(float x) const override;

    private:
        float m_p0, m_p2, m_p3;
        float m_q0, m_q1, m_q2, m_q3;
    };

    class LanczosFilter : public Filter
    {
    public:
        LanczosFilter() : Filter(3.0f) {}
        float evaluate(float x) const override;
    };

    class SincFilter : public Filter
    {
    public:
        SincFilter() : Filter(3.0f) {}
        float evaluate(float x) const override;
    };

    class KaiserFilter : public Filter
    {
    public:
        KaiserFilter() : Filter(3.0f) {}
        float evaluate(float x) const override;

        float m_alpha = 4.0f;
        float m_stretch = 1.0f;
    };

    class GaussianFilter : public Filter
    {
    public:
        GaussianFilter() : Filter(2.0f) {}
        float evaluate(float x) const override;

        float m_variance = 1.0f;
    };

    // Pixel index of (x, y) after wrapping both coordinates into a width × height image.
    uint32_t sampleWrapped(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t mode);
    // One coordinate wrapped into [0, length).
    uint32_t wrapCoordinate(int32_t position, uint32_t length, uint32_t mode);

    // One pass over a float4 buffer of sourceWidth × sourceHeight × sourceDepth values.
    struct SResampleJob
    {
        const SVec4DF* m_source = nullptr;
        SVec4DF* m_destination = nullptr;
        uint32_t m_sourceWidth = 0;
        uint32_t m_sourceHeight = 0;
        uint32_t m_sourceDepth = 1;
        uint32_t m_wrapMode = 0;
    };

    // Normalised polyphase weights of one axis: row i holds the weights of output sample i.
    class ResamplingKernel
    {
    public:
        ResamplingKernel(const Filter& filter, uint32_t sourceLength, uint32_t destinationLength);

        // Resamples source row `row` (x varies; for volumes the row index is z × height + y) into
        // m_length values at destination + offset.
        void applyX(const SResampleJob& job, uint32_t row, size_t offset) const;
        // Resamples source column `column` of the plane starting at value `offset` (z × width × height for a
        // volume) into m_length values at the start of job.m_destination.
        void applyY(const SResampleJob& job, uint32_t column, size_t offset) const;
        // Resamples the depth line at (x, y) into m_length values at destination (z × width × height + y ×
        // width + x), width and height being the source's.
        void applyZ(const SResampleJob& job, uint32_t x, uint32_t y) const;

        float getWeight(uint32_t sample, int32_t tap) const { return m_weights[sample * m_windowSize + tap]; }
        // The source position of output sample i's first tap over a line of length values; throws
        // CInternalErrorException with the message when the footprint is wider than the window.
        int32_t getFirstTap(uint32_t sample, uint32_t length, const char* footprintMessage) const
        {
            if (length == m_sourceLength)
            {
                return m_firstTaps[sample];
            }
            const float scale = static_cast<float>(m_length) / static_cast<float>(length);
            const float inverse = 1.0f / scale;
            const float centre = inverse * (static_cast<float>(sample) + 0.5f);
            const int32_t left = static_cast<int32_t>(std::floor(centre - m_sourceRadius));
            const int32_t right = static_cast<int32_t>(std::ceil(centre + m_sourceRadius));
            if (right - left > m_windowSize)
            {
                _raiseFootprint(footprintMessage);
            }
            return left;
        }

        int32_t m_windowSize = 0;
        uint32_t m_length = 0;
        float m_sourceRadius = 0.0f;
        std::unique_ptr<float[]> m_weights;

    private:
        // First taps over a line of the length the kernel was made for, computed as getFirstTap computes them;
        // the constructor has already refused a footprint wider than the window for that length.
        uint32_t m_sourceLength = 0;
        std::unique_ptr<int32_t[]> m_firstTaps;

        [[noreturn]] static void _raiseFootprint(const char* message);
        void _applyLine(const SVec4DF* source, size_t stride, uint32_t length, uint32_t mode, SVec4DF* destination,
                        size_t destinationStride, const char* footprintMessage) const;
    };
} // namespace Orvane::Engine
