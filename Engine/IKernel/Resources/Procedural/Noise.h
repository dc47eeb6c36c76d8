#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Resources/Procedural/TNoiseType.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    template <typename T> class CArray;
    class C2DImage;

    // Four points at once, lane i being point i: the layout the four-wide primitives load directly.
    struct alignas(16) SNoisePoints4F
    {
        float x[4];
        float y[4];
        float z[4];
    };

    struct alignas(16) SNoisePoints4D
    {
        double x[4];
        double y[4];
        double z[4];
    };

    // Process-wide tables, written by initNoiseTables (and the random image by initRandomNoiseImage) on the
    // installing thread and only read afterwards.
    extern const int32_t kPerlinPermutation[256];
    extern int32_t g_permutation[512];
    extern int32_t g_permutationSingle[256];
    extern int32_t g_referencePermutation[512];
    extern float g_valueTable[512];
    extern const int32_t kGradients12[12][3];
    extern const int32_t kGradients16[16][3];
    // Set when the four-wide paths reproduce the scalar ones; the fractal sums read it.
    extern uint8_t g_simdNoise;
    // 256 x 256 RGBA8 pixel bytes of the two noise images, rows one after the other; null until built.
    extern uint8_t* g_gpuPermPixels;
    extern uint8_t* g_randomNoisePixels;

    // Kernel install steps, in this order: build the tables and the permutation image (clears g_simdNoise),
    // build the random image (after srand(0), so it depends on nothing that ran before), and later run the
    // self test that decides whether the four-wide paths are used. The images are registered with the
    // process-wide image manager, which refuses a second image of the same name; the last uninstall releases
    // them before deleting the manager.
    void initNoiseTables();
    void initRandomNoiseImage();
    bool runNoiseSelfTest();
    void releaseNoiseImages();
    // The two 256 x 256 RGBA8 noise images ("gpuPermTable", "_orvane_randomNoiseImg"), null until built.
    C2DImage* getGpuPermImage();
    C2DImage* getRandomNoiseImage();

    // Fills 256 x 256 RGBA8 bytes: the gradient/permutation texture the GPU noise samples.
    void fillGpuPermTable(uint8_t* pixels);

    float simplexNoise(const SVec3DF& p);
    float simplexNoise(const SVec3DD& p);
    float improvedNoise(const SVec3DF& p);
    float improvedNoise(const SVec3DD& p);
    float tiledImprovedNoise(const SVec3DF& p, const SVec3DF& period);
    float tiledImprovedNoise(const SVec3DD& p, const SVec3DD& period);
    // out[i] = tiledImprovedNoise(points[i], period), bit for bit; eight points at a time where the processor
    // has AVX2.
    void tiledImprovedNoise(const SVec3DF* points, std::size_t count, const SVec3DF& period, float* out);
    float valueNoise(const SVec3DF& p);
    float valueNoise(const SVec3DD& p);
    float featurePointNoise(const SVec3DF& p);
    // Feature points have no double form: always 0.
    float featurePointNoise(const SVec3DD& p);
    float hashNoise(const SVec3DF& p);
    float hashNoise(const SVec3DD& p);
    // result: four floats, 16-byte aligned, each the hashNoise of its point.
    void hashNoise4(const SNoisePoints4F& points, float* result);
    void hashNoise4(const SNoisePoints4D& points, float* result);
    float textureNoise(const SVec3DF& p);
    // result: four floats, 16-byte aligned, each the textureNoise of its point, bit for bit.
    void textureNoise4(const SNoisePoints4F& points, float* result);
    SVec4DF randomCellVector(int32_t x, int32_t y, int32_t z);
    float cellNoise(const SVec3DF& p, float threshold, const SVec4DF& shape);

    // The 50 feature points, drawn from the calling thread's rand on the first use and fixed afterwards.
    const CArray<SVec3DF>& getFeaturePoints();

    // The 15-bit lattice hash of the hashed value noise.
    inline int32_t noiseHash(int32_t n)
    {
        const uint32_t m = static_cast<uint32_t>(n);
        return static_cast<int32_t>((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7fffu);
    }
}
