/*
 * Evaluates several kinds of 3D noise for single points and, for some of them, for four or eight
 * points at once. A lattice noise splits a point into an integer cell and an offset, hashes the
 * cell's corners through a shared table or an integer hash, and blends the corner values with a
 * smooth curve. The texture and cell noises read hashes from two 256 x 256 images instead.
 * initNoiseTables and initRandomNoiseImage must fill the shared tables and images first, and
 * runNoiseSelfTest then decides whether g_simdNoise goes on. The SIMD versions follow the scalar
 * steps closely, so a change to one usually has to be made in the other.
 */
#include "IKernel/Resources/Procedural/Noise.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Types/CArray.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace Orvane::Engine
{
    // Source of the simplex permutation, the value table and the GPU permutation image. The
    // shuffled g_permutation does not come from it, so improved noise and simplex noise hash the
    // same cell differently.
    const int32_t kPerlinPermutation[256] = {
        151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
        8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
        117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
        71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
        55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
        18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
        124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
        28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
        129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
        242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
        181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
        67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

    // The twelve directions from a cube's centre to its edges. simplex picks one with a hash
    // modulo 12, so the row order is part of the noise.
    const int32_t kGradients12[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                         {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};

    // The twelve edge directions again in another order, with four of them repeated to make
    // sixteen, so that a hash can choose one with & 15 instead of a division.
    const int32_t kGradients16[16][3] = {{0, 1, 1},  {0, 1, -1},  {0, -1, 1}, {0, -1, -1}, {1, 0, 1},  {1, 0, -1},
                                         {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0},  {1, -1, 0},  {-1, 1, 0}, {-1, -1, 0},
                                         {1, 0, -1}, {-1, 0, -1}, {0, -1, 1}, {0, 1, 1}};

    // The shuffle stored twice in a row. A lookup adds an index of at most 255 to an entry of at
    // most 255, and the far corner adds 1, so the largest index is 511 and no sum needs masking.
    int32_t g_permutation[512];
    // One period of the same shuffle, so an index into it has to be masked to 0..255 first.
    int32_t g_permutationSingle[256];
    // kPerlinPermutation stored twice, for the same reason as g_permutation; simplex reads it.
    int32_t g_referencePermutation[512];
    // Corner values of valueNoise in [-0.7, 0.7], doubled because it is indexed with an unmasked
    // sum of up to 511.
    float g_valueTable[512];
    // Stays 0 until runNoiseSelfTest succeeds. initNoiseTables clears it again, so the test has to
    // run after the tables are built.
    uint8_t g_simdNoise = 0;
    // Borrowed pointers into the two images held below. The noise functions read through them
    // without a null check, so they may only be called between initialisation and
    // releaseNoiseImages.
    uint8_t* g_gpuPermPixels = nullptr;
    uint8_t* g_randomNoisePixels = nullptr;

    namespace
    {
        // The texel helpers wrap with & 255 and form rows with a shift by 8, so this size cannot
        // change without changing them too.
        constexpr int kImageSize = 256;
        constexpr int kImageBytes = kImageSize * kImageSize * 4;

        // 8-bit RGBA, the DXGI format number the GPU binds.
        constexpr uint32_t kImageFormat = 28;

        // These references keep the pixels behind g_gpuPermPixels and g_randomNoisePixels alive.
        CRefPtr<C2DImage> g_gpuPermImage;
        CRefPtr<C2DImage> g_randomNoiseImage;

        // Through the process-wide image manager; without one (tools, tests) the image stays unregistered.
        CRefPtr<C2DImage> createNoiseImage(const char* name)
        {
            if (CImageManager* manager = CImageManager::getInstance())
            {
                return manager->create2D(CNameTag(name), kImageSize, kImageSize, kImageFormat, nullptr, 1, 1);
            }
            return CRefPtr<C2DImage>::adopt(
                new C2DImage(CNameTag(name), kImageSize, kImageSize, kImageFormat, nullptr, 1, 1));
        }

        // Nearest integer to v - 0.5 in the current rounding mode: floor(v), except v - 1 at an odd
        // integer (the fraction is then 1). One conversion instead of a floor call.
        inline int32_t latticeCell(float v)
        {
            // In the default rounding mode 2.3 gives 1.8, rounded to 2, and -0.25 gives -0.75,
            // rounded to -1. The tie at 3.0 goes to cell 2 with offset 1; the blend curves reach 1
            // there, so the same corner is chosen as from cell 3 with offset 0.
            return _mm_cvtss_si32(_mm_set_ss(v - 0.5f));
        }

        inline int32_t latticeCell(double v)
        {
            return _mm_cvtsd_si32(_mm_set_sd(v - 0.5));
        }

        inline float fade(float t)
        {
            // The polynomial 6t^5 - 15t^4 + 10t^3. Its first and second derivatives are zero at 0
            // and 1, so neighbouring cells join without a crease. The wide version repeats this
            // exact order of operations to get equal bits.
            return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
        }

        inline float smooth(float t)
        {
            // The cubic 3t^2 - 2t^3, with zero slope at both ends; 0.25 gives 0.15625.
            return (3.0f - 2.0f * t) * t * t;
        }

        inline float lerpTo(float t, float a, float b)
        {
            // The blend factor comes first here, while MLerp takes it last. The form a + t * (b -
            // a) also matters: (1 - t) * a + t * b would round differently from the wide code.
            return a + t * (b - a);
        }

        // The sixteen gradients of the improved noise's grad(h, x, y, z), as a table instead of branches
        // (the hash is random, so branches would mispredict half the time).
        constexpr float kImprovedGradients[16][3] = {
            {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
            {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}, {1, 1, 0}, {0, -1, 1}, {-1, 1, 0}, {0, -1, -1}};

        inline float grad(int32_t hash, float x, float y, float z)
        {
            // Only the low four bits of the hash count. Since the components are -1, 0 or 1, the
            // dot product is a signed sum of two of the offsets.
            const float* g = kImprovedGradients[hash & 15];
            return g[0] * x + g[1] * y + g[2] * z;
        }

        // The improved noise of a cell whose offsets are already faded (u, v, w of x, y, z).
        float improvedFadedCell(int32_t X, int32_t Y, int32_t Z, float x, float y, float z, float u, float v, float w)
        {
            // X, Y and Z must already be in 0..255. For X = 255 the neighbour P[256] is the copy
            // of P[0], which makes the lattice wrap without a mask.
            const int32_t* P = g_permutation;
            // The corner hash is the nested lookup P[P[P[X] + Y] + Z]. A and B stand for the two x
            // sides, and the second letter tells the y side, so the x and y lookups are shared by
            // both z layers.
            const int32_t A = P[X] + Y;
            const int32_t AA = P[A] + Z;
            const int32_t AB = P[A + 1] + Z;
            const int32_t B = P[X + 1] + Y;
            const int32_t BA = P[B] + Z;
            const int32_t BB = P[B + 1] + Z;
            // Each corner's gradient is dotted with the vector from that corner to the point,
            // hence the x - 1, y - 1 and z - 1 on the far sides. The blend runs along x, then y,
            // then z.
            return lerpTo(w,
                          lerpTo(v, lerpTo(u, grad(P[AA], x, y, z), grad(P[BA], x - 1, y, z)),
                                 lerpTo(u, grad(P[AB], x, y - 1, z), grad(P[BB], x - 1, y - 1, z))),
                          lerpTo(v, lerpTo(u, grad(P[AA + 1], x, y, z - 1), grad(P[BA + 1], x - 1, y, z - 1)),
                                 lerpTo(u, grad(P[AB + 1], x, y - 1, z - 1), grad(P[BB + 1], x - 1, y - 1, z - 1))));
        }

        float improvedCell(int32_t cx, int32_t cy, int32_t cz, float x, float y, float z)
        {
            // The mask makes the noise repeat every 256 cells and also handles negative cells: -1
            // & 255 is 255, the cell just before 0.
            return improvedFadedCell(cx & 255, cy & 255, cz & 255, x, y, z, fade(x), fade(y), fade(z));
        }

        float valueCell(int32_t cx, int32_t cy, int32_t cz, float x, float y, float z)
        {
            // The same hash chain as improvedFadedCell but one lookup shorter: the last sum
            // indexes the value table directly, so corners carry plain values instead of
            // gradients.
            const int32_t* P = g_permutation;
            const float* V = g_valueTable;
            const int32_t X = cx & 255;
            const int32_t Y = cy & 255;
            const int32_t Z = cz & 255;
            const int32_t A = P[X] + Y;
            const int32_t AA = P[A] + Z;
            const int32_t AB = P[A + 1] + Z;
            const int32_t B = P[X + 1] + Y;
            const int32_t BA = P[B] + Z;
            const int32_t BB = P[B + 1] + Z;
            const float sx = smooth(x);
            const float sy = smooth(y);
            const float sz = smooth(z);
            const float z0 = lerpTo(sy, lerpTo(sx, V[AA], V[BA]), lerpTo(sx, V[AB], V[BB]));
            const float z1 = lerpTo(sy, lerpTo(sx, V[AA + 1], V[BA + 1]), lerpTo(sx, V[AB + 1], V[BB + 1]));
            return lerpTo(sz, z0, z1);
        }

        float hashCell(int32_t cx, int32_t cy, int32_t cz, float x, float y, float z)
        {
            // A step in x, y or z adds 1, 57 or 113 to the cell number, which is where the corner
            // offsets 58, 114, 170 and 171 come from. The sum is unsigned so that distant cells
            // wrap instead of overflowing a signed integer.
            const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(cx) + 57u * static_cast<uint32_t>(cy) +
                                                   113u * static_cast<uint32_t>(cz));
            auto corner = [n](uint32_t offset)
            { return static_cast<float>(noiseHash(static_cast<int32_t>(static_cast<uint32_t>(n) + offset))); };
            const float sx = smooth(x);
            const float sy = smooth(y);
            const float sz = smooth(z);
            const float z0 = lerpTo(sy, lerpTo(sx, corner(0), corner(1)), lerpTo(sx, corner(57), corner(58)));
            const float z1 = lerpTo(sy, lerpTo(sx, corner(113), corner(114)), lerpTo(sx, corner(170), corner(171)));
            // Hashes from 0 to 32767 map to about 0.707 down to -0.707, because 32767 *
            // 4.315449e-5 is about 1.414. A larger hash gives a smaller value.
            return 0.707f - lerpTo(sz, z0, z1) * 4.315449e-5f;
        }

        template <typename T> float simplex(T x, T y, T z)
        {
            // Float literals are used even in the double version, so both precisions work with the
            // same rounded constants. More digits here would shift the double results.
            const T F3 = static_cast<T>(0.33333334f);
            const T G3 = static_cast<T>(0.16666667f);
            // Skewing by a third of the coordinate sum turns the simplex grid into a cube grid, in
            // which the cell can be found per axis. Taking a sixth of the cell's index sum off
            // again gives the cell origin in the original space.
            const T s = (x + y + z) * F3;
            const int32_t i = latticeCell(x + s);
            const int32_t j = latticeCell(y + s);
            const int32_t k = latticeCell(z + s);
            const T t = static_cast<T>(i + j + k) * G3;
            const T x0 = x - (static_cast<T>(i) - t);
            const T y0 = y - (static_cast<T>(j) - t);
            const T z0 = z - (static_cast<T>(k) - t);

            int32_t i1, j1, k1, i2, j2, k2;
            // The order of the offsets tells which of the cube's six tetrahedra holds the point:
            // the walk from the near to the far corner steps along the largest offset first.
            // Offsets (0.3, 0.1, 0.2) step along x, then z, so the middle corners are (1, 0, 0)
            // and (1, 0, 1).
            if (x0 >= y0)
            {
                if (y0 >= z0)
                {
                    i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
                }
                else if (x0 >= z0)
                {
                    i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
                }
                else
                {
                    i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
                }
            }
            else
            {
                if (y0 < z0)
                {
                    i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
                }
                else if (x0 < z0)
                {
                    i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
                }
                else
                {
                    i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
                }
            }

            // Each step along the walk subtracts 1 on its axis and adds a sixth to all axes. After
            // two steps the addition is a third, and after three it is a half, which leaves x0 - 1
            // + 0.5 = x0 - 0.5 for the last corner.
            const T x1 = x0 - static_cast<T>(i1) + G3;
            const T y1 = y0 - static_cast<T>(j1) + G3;
            const T z1 = z0 - static_cast<T>(k1) + G3;
            const T x2 = x0 - static_cast<T>(i2) + F3;
            const T y2 = y0 - static_cast<T>(j2) + F3;
            const T z2 = z0 - static_cast<T>(k2) + F3;
            const T x3 = x0 - static_cast<T>(0.5);
            const T y3 = y0 - static_cast<T>(0.5);
            const T z3 = z0 - static_cast<T>(0.5);

            const int32_t* P = g_referencePermutation;
            const int32_t ii = i & 255;
            const int32_t jj = j & 255;
            const int32_t kk = k & 255;
            // The indices are at most 255 + 1 + 255 = 511, which the doubled table covers without
            // further masks. The nesting runs from z outwards to x, and the modulo brings the hash
            // down to the twelve gradients.
            const int32_t gi0 = P[ii + P[jj + P[kk]]] % 12;
            const int32_t gi1 = P[ii + i1 + P[jj + j1 + P[kk + k1]]] % 12;
            const int32_t gi2 = P[ii + i2 + P[jj + j2 + P[kk + k2]]] % 12;
            const int32_t gi3 = P[ii + 1 + P[jj + 1 + P[kk + 1]]] % 12;

            auto corner = [](int32_t gi, T cx, T cy, T cz) -> T
            {
                // The corner's influence is (0.6 - r^2)^4 times the gradient's dot product:
                // squared once below and once more in the return. It falls to zero at r^2 = 0.6,
                // and the early return keeps the even power from making more distant corners count
                // again.
                T tc = static_cast<T>(0.6) - cx * cx - cy * cy - cz * cz;
                if (tc < 0)
                {
                    return 0;
                }
                tc *= tc;
                const int32_t* g = kGradients12[gi];
                return tc * tc * (g[0] * cx + g[1] * cy + g[2] * cz);
            };
            const T n =
                corner(gi0, x0, y0, z0) + corner(gi1, x1, y1, z1) + corner(gi2, x2, y2, z2) + corner(gi3, x3, y3, z3);
            // The falloff leaves very small numbers, so the sum of the four corners is scaled up
            // by 32 at the end, still in the caller's precision.
            return static_cast<float>(static_cast<T>(32) * n);
        }

        // Fractional part as the GPU's frac: v - trunc(v), plus 1 when negative.
        inline float fracUnit(float v)
        {
            float truncated = v;
            // From 2^23 on a float has no fractional bits, so the value is its own truncation and
            // the result is 0. The test also keeps the integer conversion within the range where
            // it is defined.
            if (v > -8388608.0f && v < 8388608.0f)
            {
                truncated = static_cast<float>(static_cast<int32_t>(v));
            }
            const float result = v - truncated;
            // A value of -0.25 truncates to 0 and becomes 0.75. A tiny negative one such as -1e-9
            // rounds up to exactly 1.0, so callers that form a texel index still mask it.
            return result < 0.0f ? result + 1.0f : result;
        }

        // fracUnit of four values.
        inline __m128 fracUnit4(__m128 v)
        {
            // The conversion yields a useless integer for lanes outside the range, so those lanes
            // take v itself as the truncation and end up with a fraction of 0, as in the scalar
            // code.
            const __m128 inRange =
                _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-8388608.0f)), _mm_cmplt_ps(v, _mm_set1_ps(8388608.0f)));
            const __m128 truncated =
                _mm_or_ps(_mm_and_ps(inRange, _mm_cvtepi32_ps(_mm_cvttps_epi32(v))), _mm_andnot_ps(inRange, v));
            const __m128 result = _mm_sub_ps(v, truncated);
            // The comparison gives a full bit mask per lane, which picks result + 1 for negative
            // lanes and result for the others without a branch.
            const __m128 negative = _mm_cmplt_ps(result, _mm_setzero_ps());
            return _mm_or_ps(_mm_andnot_ps(negative, result),
                             _mm_and_ps(negative, _mm_add_ps(result, _mm_set1_ps(1.0f))));
        }

        // SVec3DF::floor of four values: truncation, one less for a negative fraction, and a value outside the
        // 32-bit integer range (or not a number) left as it is.
        inline __m128 floor4(__m128 v)
        {
            const __m128 inRange =
                _mm_and_ps(_mm_cmpge_ps(v, _mm_set1_ps(-2147483648.0f)), _mm_cmplt_ps(v, _mm_set1_ps(2147483648.0f)));
            const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
            // Only a negative value that truncation changed has to go one lower: -2.5 truncates to
            // -2 and becomes -3, while -3.0 stays -3.
            const __m128 below = _mm_and_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_cmpneq_ps(truncated, v));
            const __m128 floored = _mm_sub_ps(truncated, _mm_and_ps(below, _mm_set1_ps(1.0f)));
            return _mm_or_ps(_mm_and_ps(inRange, floored), _mm_andnot_ps(inRange, v));
        }

        // The wrapped texel coordinate of u on a 256-texel axis.
        inline int32_t wrappedTexel(float u)
        {
            // A coordinate of -0.25 wraps to 0.75 and gives texel 192. The mask turns 256, which
            // arises when fracUnit returns exactly 1, back into 0.
            return _mm_cvttss_si32(_mm_set_ss(fracUnit(u) * 256.0f)) & 255;
        }

        // Texel numbers (row x 256 + column) of four wrapped coordinate pairs.
        inline __m128i texelIndices4(__m128 u, __m128 v)
        {
            // The same steps as wrappedTexel on both axes. The masks keep the result in 0..65535,
            // so it is a valid texel number for any finite coordinates.
            const __m128 size = _mm_set1_ps(256.0f);
            const __m128i mask = _mm_set1_epi32(255);
            const __m128i column = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(fracUnit4(u), size)), mask);
            const __m128i row = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(fracUnit4(v), size)), mask);
            return _mm_add_epi32(_mm_slli_epi32(row, 8), column);
        }

        // The permutation texture's hashes at four texel numbers: each alpha over 255, wrapped into [0, 1).
        inline __m128 texelHashes4(const uint8_t* pixels, __m128i texels)
        {
            // SSE2 has no gather instruction, so the texel numbers are stored to memory and the
            // alpha bytes, at offset 3 of each texel, are read one by one.
            alignas(16) int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), texels);
            const __m128 alpha = _mm_setr_ps(
                static_cast<float>(pixels[at[0] * 4 + 3]), static_cast<float>(pixels[at[1] * 4 + 3]),
                static_cast<float>(pixels[at[2] * 4 + 3]), static_cast<float>(pixels[at[3] * 4 + 3]));
            // An alpha of 128 becomes about 0.502, which texelIndices4 turns back into column 128
            // since 128.5 is truncated. An alpha of 255 becomes 1.0, wraps to 0 and picks column
            // 0.
            return fracUnit4(_mm_mul_ps(alpha, _mm_set1_ps(0.003921569f)));
        }

        // The gradients (rgb scaled to [-1, 1]) of four texel numbers dotted with the offsets (dx, dy, dz).
        inline __m128 texelGradientDots4(const uint8_t* pixels, __m128i texels, __m128 dx, __m128 dy, __m128 dz)
        {
            alignas(16) int32_t at[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(at), texels);
            uint32_t words[4];
            for (int k = 0; k < 4; ++k)
            {
                // Copying the four bytes as one word avoids an unaligned typed read. On the
                // little-endian x86 target red ends up in the lowest byte, which the shifts by 0,
                // 8 and 16 below rely on.
                std::memcpy(&words[k], pixels + at[k] * 4, 4);
            }
            const __m128i rgba = _mm_setr_epi32(static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                                                static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]));
            const __m128i byte = _mm_set1_epi32(255);
            // The scale is 4 / 255, which undoes the coding in fillGpuPermTable: a byte of 0 gives
            // -1, 64 gives about 0.004 and 128 about 1.008.
            const __m128 scale = _mm_set1_ps(0.015686275f);
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 gx = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(rgba, byte)), scale), one);
            const __m128 gy =
                _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(rgba, 8), byte)), scale), one);
            const __m128 gz =
                _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(rgba, 16), byte)), scale), one);
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, dx), _mm_mul_ps(gy, dy)), _mm_mul_ps(gz, dz));
        }

        // Texel of a 256 x 256 RGBA8 image at wrapped coordinates (u, v).
        inline const uint8_t* texel(const uint8_t* pixels, float u, float v)
        {
            // Must address texels exactly as texelIndices4 does: u selects the column, v the row,
            // each wrapped into 0..255.
            const int32_t column = _mm_cvttss_si32(_mm_set_ss(fracUnit(u) * 256.0f)) & 255;
            const int32_t row = _mm_cvttss_si32(_mm_set_ss(fracUnit(v) * 256.0f)) & 255;
            return pixels + (row * kImageSize + column) * 4;
        }

        inline int32_t truncateToInt(float v)
        {
            // Unlike a plain cast, the intrinsic has a defined result for a value outside the int
            // range: the smallest 32-bit integer.
            return _mm_cvttss_si32(_mm_set_ss(v));
        }

        CArray<SVec3DF> makeFeaturePoints()
        {
            // Fifty points in a cube of side 256, the period featurePointNoise wraps at. The draws
            // go to z, y and x in that order, so reordering the lines would place the points
            // elsewhere.
            CArray<SVec3DF> points;
            for (int i = 0; i < 50; ++i)
            {
                SVec3DF point;
                point.z = MRandRange(0.0f, 256.0f);
                point.y = MRandRange(0.0f, 256.0f);
                point.x = MRandRange(0.0f, 256.0f);
                points.add(point);
            }
            return points;
        }

    }

    const CArray<SVec3DF>& getFeaturePoints()
    {
        // Built once; a caller arriving during the build waits for it.
        static const CArray<SVec3DF> points = makeFeaturePoints();
        return points;
    }

    void fillGpuPermTable(uint8_t* pixels)
    {
        // pixels must have room for 256 * 256 * 4 = 262144 bytes. The table is read in two ways:
        // alpha at (x, y) is the hash of a column of cells, and rgb at (that hash, z) is the
        // gradient of one corner.
        for (int y = 0; y < kImageSize; ++y)
        {
            for (int x = 0; x < kImageSize; ++x)
            {
                const int32_t h = kPerlinPermutation[(kPerlinPermutation[x] + y) & 255];
                const int32_t* g = kGradients16[h & 15];
                uint8_t* pixel = pixels + (y * kImageSize + x) * 4;
                // A gradient component of -1, 0 or 1 is stored as 0, 64 or 128, so it fits an
                // unsigned byte.
                pixel[0] = static_cast<uint8_t>((g[0] + 1) * 64);
                pixel[1] = static_cast<uint8_t>((g[1] + 1) * 64);
                pixel[2] = static_cast<uint8_t>((g[2] + 1) * 64);
                pixel[3] = static_cast<uint8_t>(h);
            }
        }
    }

    void initNoiseTables()
    {
        // A fixed seed makes the shuffle, and with it the improved and value noise, the same on
        // every run. It also resets the engine's generator for whatever draws next.
        Orvane::Engine::srand(0);
        g_simdNoise = 0;

        int32_t shuffled[256];
        for (int32_t& entry : shuffled)
        {
            // -1 marks a free slot; the real entries are 0..255.
            entry = -1;
        }
        for (int32_t i = 0; i < 256;)
        {
            // Each number is put into a randomly chosen free slot. i advances only when the slot
            // was free, so a collision just draws again, and the loop ends once all 256 slots are
            // filled with distinct numbers.
            const int32_t slot = Orvane::Engine::rand() % 256;
            if (shuffled[slot] == -1)
            {
                shuffled[slot] = i++;
            }
        }
        for (int32_t i = 0; i < 256; ++i)
        {
            g_permutationSingle[i] = shuffled[i];
            g_permutation[i] = shuffled[i];
            // The second copies let index 256 + n read entry n, which is what the unmasked sums in
            // the cell functions need.
            g_permutation[i + 256] = shuffled[i];
            g_referencePermutation[i] = kPerlinPermutation[i];
            g_referencePermutation[i + 256] = kPerlinPermutation[i];
        }
        for (int32_t k = 0; k < 256; ++k)
        {
            // A byte from 0 to 255 is mapped linearly to -0.7..0.7.
            const float value = 0.7f * (static_cast<float>(kPerlinPermutation[k]) * 0.003921569f * 2.0f - 1.0f);
            g_valueTable[k] = value;
            g_valueTable[k + 256] = value;
        }

        g_gpuPermImage = createNoiseImage("gpuPermTable");
        // The raw pointer has to be taken again whenever the image is replaced, since it points
        // into that image's own pixels.
        g_gpuPermPixels = g_gpuPermImage->getPixels();
        fillGpuPermTable(g_gpuPermPixels);
    }

    void initRandomNoiseImage()
    {
        // Reseeding makes the bytes independent of how many random numbers were drawn before, so
        // cellNoise gives the same pattern on every run.
        Orvane::Engine::srand(0);
        g_randomNoiseImage = createNoiseImage("_orvane_randomNoiseImg");
        g_randomNoisePixels = g_randomNoiseImage->getPixels();
        Orvane::Engine::randBytes(g_randomNoisePixels, kImageBytes);
    }

    void releaseNoiseImages()
    {
        // The raw pointers are cleared before the references go, so they never point at pixels
        // that have been freed.
        g_gpuPermPixels = nullptr;
        g_randomNoisePixels = nullptr;
        g_gpuPermImage = nullptr;
        g_randomNoiseImage = nullptr;
    }

    C2DImage* getGpuPermImage()
    {
        // The result is borrowed and null after releaseNoiseImages; a caller that needs the image
        // for longer has to hold its own reference.
        return g_gpuPermImage.get();
    }

    C2DImage* getRandomNoiseImage()
    {
        return g_randomNoiseImage.get();
    }

    bool runNoiseSelfTest()
    {
        // Points with mixed signs, so that the rounding of negative coordinates to cells is tested
        // as well.
        static const SVec3DF points[4] = {
            SVec3DF(5.6938386f, -3.8651693f, -2.2037416f), SVec3DF(6.461073f, -8.302561f, -4.2368846f),
            SVec3DF(-6.1613817f, 9.996948f, -3.2334363f), SVec3DF(1.5359962f, 9.561144f, -4.2149115f)};
        // Recorded results for these points. Comparing with them catches a change in the scalar
        // hash that the SIMD code happens to share.
        static const float reference[4] = {-0.07825f, -0.082621f, 0.191137f, -0.080354f};

        float expected[4];
        SNoisePoints4F lanes;
        for (int i = 0; i < 4; ++i)
        {
            expected[i] = hashNoise(points[i]);
            lanes.x[i] = points[i].x;
            lanes.y[i] = points[i].y;
            lanes.z[i] = points[i].z;
        }
        alignas(16) float got[4];
        // Only the float version of hashNoise4 is compared, yet the flag it earns is the one the
        // fractal classes consult before using any SIMD path.
        hashNoise4(lanes, got);

        logPrint("SIMD Noise test\n");
        logPrint("  Expected: %f %f %f %f\n", expected[0], expected[1], expected[2], expected[3]);
        logPrint("  Got:      %f %f %f %f\n", got[0], got[1], got[2], got[3]);

        bool success = true;
        for (int i = 0; i < 4; ++i)
        {
            // Both comparisons are written as less than, so a NaN in either result counts as a
            // failure.
            success =
                success && std::fabs(got[i] - expected[i]) < 0.001f && std::fabs(expected[i] - reference[i]) < 0.001f;
        }
        if (success)
        {
            logPrint("SIMD Noise test success!\n");
            // The only place that turns SIMD noise on. A failure leaves the flag unchanged, which
            // is 0 after initNoiseTables.
            g_simdNoise = 1;
        }
        else
        {
            logPrintLevel(2, "SIMD noise implementation does not yield expected values\n");
        }
        return success;
    }

    float simplexNoise(const SVec3DF& p)
    {
        return simplex<float>(p.x, p.y, p.z);
    }

    float simplexNoise(const SVec3DD& p)
    {
        // The skewing, the offsets and the falloff all run in double here, and only the final sum
        // is narrowed.
        return simplex<double>(p.x, p.y, p.z);
    }

    namespace
    {
        // Splits a point into its lattice cell and the offsets inside it, for the cell functions. The offsets
        // are taken in the point's own precision, then narrowed.
        template <class TVec, class TCell>
        float onLattice(const TVec& p, TCell cell)
        {
            using T = decltype(p.x);
            // Removing the cell before narrowing keeps the detail far from the origin: at x =
            // 100000000.25 a float could not hold the quarter, but the double difference is
            // exactly 0.25. The cell itself must fit a 32-bit integer.
            const int32_t cx = latticeCell(p.x);
            const int32_t cy = latticeCell(p.y);
            const int32_t cz = latticeCell(p.z);
            return cell(cx, cy, cz, static_cast<float>(p.x - static_cast<T>(cx)),
                        static_cast<float>(p.y - static_cast<T>(cy)), static_cast<float>(p.z - static_cast<T>(cz)));
        }
    } // namespace

    float improvedNoise(const SVec3DF& p)
    {
        return onLattice(p, improvedCell);
    }

    float improvedNoise(const SVec3DD& p)
    {
        return onLattice(p, improvedCell);
    }

    namespace
    {
        // One coordinate of a lattice point as improvedCell takes it: the cell's table index, the offset
        // inside the cell and its fade.
        struct SLatticeAxis
        {
            // Already masked to 0..255, so it can index g_permutation directly.
            int32_t m_index;
            // In [0, 1], with 1 reached at odd integers because of how latticeCell rounds ties.
            float m_offset;
            float m_fade;
        };

        template <typename T> SLatticeAxis latticeAxis(T v)
        {
            // Has to match onLattice followed by improvedCell step by step, or tiled noise would
            // no longer be built from the same values as improvedNoise.
            const int32_t cell = latticeCell(v);
            const auto offset = static_cast<float>(v - static_cast<T>(cell));
            return {cell & 255, offset, fade(offset)};
        }

        // The eight corners of a period share two positions per axis, so each axis is split and faded
        // twice instead of eight times; every corner is then the improved noise of its point.
        template <typename T> T tiledImproved(T px, T py, T pz, T w, T h, T d)
        {
            // For a coordinate from 0 up, the remainder fx lies in [0, w). Each period must be
            // non-zero, since it divides both here and at the end.
            const T fx = std::fmod(px, w);
            const T fy = std::fmod(py, h);
            const T fz = std::fmod(pz, d);
            // The positions fx and fx - w are one period apart. With w = 4 and fx = 1 the noise at
            // 1 gets weight 3 and the noise at -3 weight 1; as fx nears 4 the second position
            // nears 0, so the end of the tile meets its start.
            const SLatticeAxis xs[2] = {latticeAxis(fx), latticeAxis(fx - w)};
            // On this axis the shifted position comes first, so ys[0] is weighted by fy and ys[1]
            // by h - fy. The wide code keeps the same order, because a different order of
            // additions would change the last bits.
            const SLatticeAxis ys[2] = {latticeAxis(fy - h), latticeAxis(fy)};
            const SLatticeAxis zs[2] = {latticeAxis(fz), latticeAxis(fz - d)};
            auto N = [](const SLatticeAxis& x, const SLatticeAxis& y, const SLatticeAxis& z) -> T
            {
                return improvedFadedCell(x.m_index, y.m_index, z.m_index, x.m_offset, y.m_offset, z.m_offset,
                                         x.m_fade, y.m_fade, z.m_fade);
            };
            auto slab = [&](const SLatticeAxis& z)
            {
                return (N(xs[0], ys[0], z) * (w - fx) + N(xs[1], ys[0], z) * fx) * fy +
                       (N(xs[0], ys[1], z) * (w - fx) + N(xs[1], ys[1], z) * fx) * (h - fy);
            };
            const T A = slab(zs[0]);
            const T B = slab(zs[1]);
            // The weights on each axis add up to that axis's period, so dividing by the product of
            // the periods turns the sum into a weighted mean.
            return (A * (d - fz) + B * fz) / (h * w * d);
        }
    } // namespace

    float tiledImprovedNoise(const SVec3DF& p, const SVec3DF& period)
    {
        return tiledImproved<float>(p.x, p.y, p.z, period.x, period.y, period.z);
    }

    float tiledImprovedNoise(const SVec3DD& p, const SVec3DD& period)
    {
        return static_cast<float>(tiledImproved<double>(p.x, p.y, p.z, period.x, period.y, period.z));
    }

    namespace
    {
        // Eight points in the lanes of AVX2 registers, every lane doing the scalar code's operations in its
        // order (no fused multiply-adds), so each lane gives the bits tiledImproved<float> gives.
#define ORVANE_WIDE_NOISE __attribute__((target("avx2")))

        struct SWideAxis
        {
            // The three members mirror SLatticeAxis, one lane per point.
            __m256i m_index;
            __m256 m_offset;
            __m256 m_fade;
        };

        ORVANE_WIDE_NOISE inline SWideAxis wideLatticeAxis(__m256 v)
        {
            // This conversion uses the current rounding mode just as the scalar one does, so ties
            // fall into the same cells.
            const __m256i cell = _mm256_cvtps_epi32(_mm256_sub_ps(v, _mm256_set1_ps(0.5f)));
            const __m256 t = _mm256_sub_ps(v, _mm256_cvtepi32_ps(cell));
            // t * t * t * (t * (t * 6 - 15) + 10)
            const __m256 inner = _mm256_add_ps(
                _mm256_mul_ps(t, _mm256_sub_ps(_mm256_mul_ps(t, _mm256_set1_ps(6.0f)), _mm256_set1_ps(15.0f))),
                _mm256_set1_ps(10.0f));
            // Grouped as ((t * t) * t) * inner, the way the scalar expression is evaluated from
            // left to right; another grouping could round differently.
            const __m256 fade = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(t, t), t), inner);
            return {_mm256_and_si256(cell, _mm256_set1_epi32(255)), t, fade};
        }

        ORVANE_WIDE_NOISE inline __m256i widePermute(__m256i index)
        {
            // The scale of 4 is the size of a table entry in bytes. The gather checks no bounds,
            // so each lane must hold an index in 0..511.
            return _mm256_i32gather_epi32(g_permutation, index, 4);
        }

        ORVANE_WIDE_NOISE inline __m256 wideGradient(const __m256 (&table)[2], __m256i hash)
        {
            // The permute looks only at the low three bits of each lane, so a hash of 11 reads
            // entry 3 of both halves. Bit 3 is set, so the blend takes the upper half, which gives
            // entry 11.
            const __m256 low = _mm256_permutevar8x32_ps(table[0], hash);
            const __m256 high = _mm256_permutevar8x32_ps(table[1], hash);
            // Bit 3 of the hash into the sign bit chooses the upper eight entries.
            return _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(hash, 28)));
        }

        // The gradient table turned on its side: one component per member, entries 0 to 7 in the
        // first register and 8 to 15 in the second, because a register holds only eight floats.
        struct SWideGradients
        {
            __m256 m_x[2];
            __m256 m_y[2];
            __m256 m_z[2];
        };

        ORVANE_WIDE_NOISE inline __m256 wideGrad(const SWideGradients& g, __m256i hash, __m256 x, __m256 y, __m256 z)
        {
            // Reduces the hash to its low four bits, as grad does. The sum below adds the x and y
            // products first and z last, again as in grad.
            const __m256i h = _mm256_and_si256(hash, _mm256_set1_epi32(15));
            return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wideGradient(g.m_x, h), x),
                                               _mm256_mul_ps(wideGradient(g.m_y, h), y)),
                                 _mm256_mul_ps(wideGradient(g.m_z, h), z));
        }

        ORVANE_WIDE_NOISE inline __m256 wideLerp(__m256 t, __m256 a, __m256 b)
        {
            // Kept as a separate multiply and add. A fused operation would skip one rounding and
            // break the bit equality with lerpTo.
            return _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
        }

        // The hashes of improvedFadedCell before the z index is added: A and B of a cell's x and y index, and the
        // permutation entries at A, A + 1, B and B + 1. Cells of one x and y share them.
        struct SWideColumn
        {
            __m256i m_a[2];
            __m256i m_b[2];
        };

        ORVANE_WIDE_NOISE inline SWideColumn wideColumn(__m256i px, __m256i px1, const SWideAxis& ay)
        {
            // px and px1 are the permutation entries at the x index and the one after it. The
            // caller looks them up once per x position and reuses them for both y positions.
            const __m256i one = _mm256_set1_epi32(1);
            const __m256i A = _mm256_add_epi32(px, ay.m_index);
            const __m256i B = _mm256_add_epi32(px1, ay.m_index);
            return {{widePermute(A), widePermute(_mm256_add_epi32(A, one))},
                    {widePermute(B), widePermute(_mm256_add_epi32(B, one))}};
        }

        // improvedFadedCell in every lane.
        ORVANE_WIDE_NOISE inline __m256 wideFadedCell(const SWideGradients& g, const SWideColumn& column,
                                                      const SWideAxis& ax, const SWideAxis& ay, const SWideAxis& az)
        {
            const __m256i one = _mm256_set1_epi32(1);
            // From here on only z matters. The sums are at most 510, and adding one for the far
            // layer stays within the doubled table.
            const __m256i AA = _mm256_add_epi32(column.m_a[0], az.m_index);
            const __m256i AB = _mm256_add_epi32(column.m_a[1], az.m_index);
            const __m256i BA = _mm256_add_epi32(column.m_b[0], az.m_index);
            const __m256i BB = _mm256_add_epi32(column.m_b[1], az.m_index);
            const __m256 x = ax.m_offset;
            const __m256 y = ay.m_offset;
            const __m256 z = az.m_offset;
            const __m256 x1 = _mm256_sub_ps(x, _mm256_set1_ps(1.0f));
            const __m256 y1 = _mm256_sub_ps(y, _mm256_set1_ps(1.0f));
            const __m256 z1 = _mm256_sub_ps(z, _mm256_set1_ps(1.0f));
            const __m256 u = ax.m_fade;
            const __m256 v = ay.m_fade;
            const __m256 w = az.m_fade;
            // The four corners at the cell's own z index, blended along x and then y. The next
            // block does the same one z step on, with z1 as the offset, and w finally blends the
            // two layers.
            const __m256 near = wideLerp(v, wideLerp(u, wideGrad(g, widePermute(AA), x, y, z),
                                                     wideGrad(g, widePermute(BA), x1, y, z)),
                                         wideLerp(u, wideGrad(g, widePermute(AB), x, y1, z),
                                                  wideGrad(g, widePermute(BB), x1, y1, z)));
            const __m256 far =
                wideLerp(v,
                         wideLerp(u, wideGrad(g, widePermute(_mm256_add_epi32(AA, one)), x, y, z1),
                                  wideGrad(g, widePermute(_mm256_add_epi32(BA, one)), x1, y, z1)),
                         wideLerp(u, wideGrad(g, widePermute(_mm256_add_epi32(AB, one)), x, y1, z1),
                                  wideGrad(g, widePermute(_mm256_add_epi32(BB, one)), x1, y1, z1)));
            return wideLerp(w, near, far);
        }

        // A period whose remainders wideRemainder takes exactly.
        bool isWidePeriod(float period)
        {
            int exponent = 0;
            // frexp returns a mantissa of exactly 0.5 only for powers of two: 8 is 0.5 * 2^4 and
            // passes, 6 is 0.75 * 2^3 and does not. A NaN, zero or negative period already fails
            // the first comparison, so frexp is not reached.
            return period >= 1.0f && period <= 0x1p100f && std::frexp(period, &exponent) == 0.5f;
        }

        // std::fmod(v, period) for a power of two period from 1 on: v / period and the multiple taken off are
        // exact, and so is the difference, which fmod's result is; a zero result takes the sign of v, as there.
        ORVANE_WIDE_NOISE inline __m256 wideRemainder(__m256 v, float period)
        {
            const __m256 p = _mm256_set1_ps(period);
            // Rounding towards zero matches fmod, whose result has the sign of v. For v = -9.5 and
            // a period of 4 the quotient -2.375 becomes -2, and the rest is -1.5.
            const __m256 whole = _mm256_round_ps(_mm256_div_ps(v, p), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256 rest = _mm256_sub_ps(v, _mm256_mul_ps(whole, p));
            // Matters only for a zero rest: -8 with a period of 4 gives +0 from the subtraction,
            // and the sign bit of v makes it -0. A non-zero rest has the sign of v already.
            return _mm256_or_ps(rest, _mm256_and_ps(v, _mm256_set1_ps(-0.0f)));
        }

        // tiledImproved<float> of eight points; the remainders are those of the same fmod as there.
        ORVANE_WIDE_NOISE void wideTiledImproved(const SVec3DF* points, const SVec3DF& period, bool widePeriod,
                                                 float* out)
        {
            alignas(32) float rx[8];
            alignas(32) float ry[8];
            alignas(32) float rz[8];
            if (widePeriod)
            {
                for (int lane = 0; lane < 8; ++lane)
                {
                    // The points lie in memory as x, y, z triples, so they are first spread into
                    // one array per axis; the aligned loads and stores need the 32-byte alignment
                    // of these arrays.
                    rx[lane] = points[lane].x;
                    ry[lane] = points[lane].y;
                    rz[lane] = points[lane].z;
                }
                _mm256_store_ps(rx, wideRemainder(_mm256_load_ps(rx), period.x));
                _mm256_store_ps(ry, wideRemainder(_mm256_load_ps(ry), period.y));
                _mm256_store_ps(rz, wideRemainder(_mm256_load_ps(rz), period.z));
            }
            else
            {
                for (int lane = 0; lane < 8; ++lane)
                {
                    // For other periods the division would round, so each lane calls fmod itself.
                    // Only the remainders are taken this way; the rest of the work is still done
                    // eight points at a time.
                    rx[lane] = std::fmod(points[lane].x, period.x);
                    ry[lane] = std::fmod(points[lane].y, period.y);
                    rz[lane] = std::fmod(points[lane].z, period.z);
                }
            }
            SWideGradients g;
            for (int half = 0; half < 2; ++half)
            {
                // Loads entries 0 to 7, then 8 to 15, of the x components. They come from the same
                // table as the scalar grad, so a change to that table reaches both versions.
                g.m_x[half] = _mm256_setr_ps(kImprovedGradients[half * 8 + 0][0], kImprovedGradients[half * 8 + 1][0],
                                             kImprovedGradients[half * 8 + 2][0], kImprovedGradients[half * 8 + 3][0],
                                             kImprovedGradients[half * 8 + 4][0], kImprovedGradients[half * 8 + 5][0],
                                             kImprovedGradients[half * 8 + 6][0], kImprovedGradients[half * 8 + 7][0]);
                g.m_y[half] = _mm256_setr_ps(kImprovedGradients[half * 8 + 0][1], kImprovedGradients[half * 8 + 1][1],
                                             kImprovedGradients[half * 8 + 2][1], kImprovedGradients[half * 8 + 3][1],
                                             kImprovedGradients[half * 8 + 4][1], kImprovedGradients[half * 8 + 5][1],
                                             kImprovedGradients[half * 8 + 6][1], kImprovedGradients[half * 8 + 7][1]);
                g.m_z[half] = _mm256_setr_ps(kImprovedGradients[half * 8 + 0][2], kImprovedGradients[half * 8 + 1][2],
                                             kImprovedGradients[half * 8 + 2][2], kImprovedGradients[half * 8 + 3][2],
                                             kImprovedGradients[half * 8 + 4][2], kImprovedGradients[half * 8 + 5][2],
                                             kImprovedGradients[half * 8 + 6][2], kImprovedGradients[half * 8 + 7][2]);
            }
            const __m256 w = _mm256_set1_ps(period.x);
            const __m256 h = _mm256_set1_ps(period.y);
            const __m256 d = _mm256_set1_ps(period.z);
            const __m256 fx = _mm256_load_ps(rx);
            const __m256 fy = _mm256_load_ps(ry);
            const __m256 fz = _mm256_load_ps(rz);
            const SWideAxis xs[2] = {wideLatticeAxis(fx), wideLatticeAxis(_mm256_sub_ps(fx, w))};
            // The shifted y position comes first, as in tiledImproved, so columns[a][0] goes with
            // the weight fy.
            const SWideAxis ys[2] = {wideLatticeAxis(_mm256_sub_ps(fy, h)), wideLatticeAxis(fy)};
            const SWideAxis zs[2] = {wideLatticeAxis(fz), wideLatticeAxis(_mm256_sub_ps(fz, d))};
            const __m256 wx = _mm256_sub_ps(w, fx);
            const __m256 hy = _mm256_sub_ps(h, fy);
            SWideColumn columns[2][2];
            for (int a = 0; a < 2; ++a)
            {
                // The eight cells of a tile use only four distinct pairs of x and y position.
                // Their hashes are looked up once here and used for both z positions, which saves
                // repeating the gathers.
                const __m256i px = widePermute(xs[a].m_index);
                const __m256i px1 = widePermute(_mm256_add_epi32(xs[a].m_index, _mm256_set1_epi32(1)));
                columns[a][0] = wideColumn(px, px1, ys[0]);
                columns[a][1] = wideColumn(px, px1, ys[1]);
            }
            __m256 slabs[2];
            for (int s = 0; s < 2; ++s)
            {
                // ys[0] with its two x positions, weighted by w - fx and fx. The sums follow the
                // brackets of the scalar slab, so that rounding happens at the same points.
                const __m256 top =
                    _mm256_add_ps(_mm256_mul_ps(wideFadedCell(g, columns[0][0], xs[0], ys[0], zs[s]), wx),
                                  _mm256_mul_ps(wideFadedCell(g, columns[1][0], xs[1], ys[0], zs[s]), fx));
                const __m256 bottom =
                    _mm256_add_ps(_mm256_mul_ps(wideFadedCell(g, columns[0][1], xs[0], ys[1], zs[s]), wx),
                                  _mm256_mul_ps(wideFadedCell(g, columns[1][1], xs[1], ys[1], zs[s]), fx));
                slabs[s] = _mm256_add_ps(_mm256_mul_ps(top, fy), _mm256_mul_ps(bottom, hy));
            }
            const __m256 sum =
                _mm256_add_ps(_mm256_mul_ps(slabs[0], _mm256_sub_ps(d, fz)), _mm256_mul_ps(slabs[1], fz));
            // The divisor is formed as (h * w) * d as in the scalar code. The store is unaligned,
            // so out may start at any float.
            _mm256_storeu_ps(out, _mm256_div_ps(sum, _mm256_mul_ps(_mm256_mul_ps(h, w), d)));
        }
#undef ORVANE_WIDE_NOISE

        bool hasWideNoise()
        {
            // Asked once and remembered. Without this check the AVX2 functions would raise an
            // illegal instruction on a processor that lacks them.
            static const bool available = __builtin_cpu_supports("avx2");
            return available;
        }
    } // namespace

    void tiledImprovedNoise(const SVec3DF* points, std::size_t count, const SVec3DF& period, float* out)
    {
        std::size_t i = 0;
        if (hasWideNoise())
        {
            // All three axes have to qualify, because one flag switches the remainders of the
            // whole group.
            const bool widePeriod = isWidePeriod(period.x) && isWidePeriod(period.y) && isWidePeriod(period.z);
            // For 19 points two groups cover 0 to 15 and the scalar loop below does 16 to 18. Both
            // give the same bits, so the result of a point does not depend on its place in the
            // array. out must have room for count values.
            for (; i + 8 <= count; i += 8)
            {
                wideTiledImproved(points + i, period, widePeriod, out + i);
            }
        }
        for (; i < count; ++i)
        {
            out[i] = tiledImprovedNoise(points[i], period);
        }
    }

    float valueNoise(const SVec3DF& p)
    {
        // The result is a blend of eight table entries, so it stays within about -0.7 to 0.7.
        return onLattice(p, valueCell);
    }

    float valueNoise(const SVec3DD& p)
    {
        return onLattice(p, valueCell);
    }

    float featurePointNoise(const SVec3DF& p)
    {
        const CArray<SVec3DF>& points = getFeaturePoints();
        // The pattern repeats every 256 units on each axis, so the point is reduced to one period
        // before it is compared with the feature points.
        const float px = std::fmod(p.x, 256.0f);
        const float py = std::fmod(p.y, 256.0f);
        const float pz = std::fmod(p.z, 256.0f);
        auto moved = [](float q, float reduced)
        {
            // Moves a feature point by one period when it lies more than half a period away. With
            // the point at 250 and a feature at 10, the feature moves to 266 and the distance is
            // 16 instead of 240.
            if (q > reduced + 128.0f)
            {
                q -= 256.0f;
            }
            if (q < reduced - 128.0f)
            {
                q += 256.0f;
            }
            return q;
        };

        float sum = 0.0f;
        const uint64_t count = points.getSize();
        for (uint64_t i = 0; i < count; ++i)
        {
            const SVec3DF& q = points[i];
            const float dx = moved(q.x, px) - px;
            const float dy = moved(q.y, py) - py;
            const float dz = moved(q.z, pz) - pz;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The first feature point within 30 units decides the result at once: later points are
            // not looked at and rims summed so far are dropped. The order of the list therefore
            // matters where spheres overlap.
            if (d <= 30.0f)
            {
                const float a = d / 30.0f;
                const float a2 = a * a;
                const float a4 = a2 * a2;
                // The eighth power keeps the inside flat: -1 at the centre, about -0.992 at
                // distance 15, then a steep rise to 1 at distance 30.
                float result = 2.0f * (a4 * a4) - 1.0f;
                if (d <= 2.0f)
                {
                    const float b = d / 2.0f;
                    // Close to the centre a small square term is added, from 0 at the centre to 1
                    // at distance 2; at distance 1 the result is about -0.75.
                    result += b * b;
                }
                return result;
            }
            if (d <= 32.0f)
            {
                // A soft rim two units wide outside the sphere: 1 at distance 30, 0.25 at 31 and 0
                // at 32. Rims of several points add up, and a point far from all features gives 0.
                const float rim = 1.0f - std::fabs(d - 30.0f) * 0.5f;
                sum += rim * rim;
            }
        }
        return sum;
    }

    float featurePointNoise(const SVec3DD&)
    {
        return 0.0f;
    }

    float hashNoise(const SVec3DF& p)
    {
        return onLattice(p, hashCell);
    }

    float hashNoise(const SVec3DD& p)
    {
        return onLattice(p, hashCell);
    }

    float textureNoise(const SVec3DF& p)
    {
        // The twelve texel reads four at a time: every lane takes the scalar steps (fracUnit, the texel's
        // wrap, the gradient's products and sums) in the same order, so the value is the same bits.
        const uint8_t* pixels = g_gpuPermPixels;
        constexpr float kTexel = 0.00390625f;
        // The cell comes from floor and the fraction from fracUnit; the two must agree for
        // negative coordinates, so -0.25 is cell -1 with fraction 0.75.
        const SVec3DF F = p.floor();
        // One cell is one texel of 1/256, and the extra 1/512 aims at the texel's centre, so
        // rounding cannot slip into a neighbour. Cell 5 gives 5.5 before truncation and reads
        // texel 5; cell -1 wraps to texel 255.
        const float Px = F.x * kTexel + 0.001953125f;
        const float Py = F.y * kTexel + 0.001953125f;
        const float Pz = F.z * kTexel + 0.001953125f;
        const float fx = fracUnit(p.x);
        const float fy = fracUnit(p.y);
        const float fz = fracUnit(p.z);

        // The corners' hashes, lanes (x, y) = 00, 01, 10, 11, from the alpha of the texels around (Px, Py).
        const float Px1 = Px + kTexel;
        const float Py1 = Py + kTexel;
        const __m128 hashes =
            texelHashes4(pixels, texelIndices4(_mm_setr_ps(Px, Px, Px1, Px1), _mm_setr_ps(Py, Py1, Py, Py1)));

        // Each hash picks a column; the two z layers pick the rows.
        const __m128i columns = texelIndices4(hashes, _mm_setzero_ps());
        // The lanes must follow the order of the hashes above: lanes 2 and 3 are the corners one
        // step along x, lanes 1 and 3 those one step along y.
        const __m128 dx = _mm_sub_ps(_mm_set1_ps(fx), _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f));
        const __m128 dy = _mm_sub_ps(_mm_set1_ps(fy), _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f));
        auto layer = [&](float c)
        {
            // The z cell picks the row, and c = 1 moves to the next one, wrapping from 255 to 0.
            // Adding row * 256 to the columns gives the four gradient texels of this layer.
            const int32_t row = wrappedTexel(Pz + c * kTexel);
            return texelGradientDots4(pixels, _mm_add_epi32(columns, _mm_set1_epi32(row * kImageSize)), dx, dy,
                                      _mm_set1_ps(fz - c));
        };
        const __m128 near = layer(0.0f);
        const __m128 far = layer(1.0f);

        // Along x first, (y, z) = 00, 10, 01, 11 side by side, then y and z as before.
        const float sx = smooth(fx);
        const float sy = smooth(fy);
        const float sz = smooth(fz);
        // low gathers the corners with x = 0 from both layers and high those with x = 1, so a
        // single blend handles all four edges along x.
        const __m128 low = _mm_shuffle_ps(near, far, _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 high = _mm_shuffle_ps(near, far, _MM_SHUFFLE(3, 2, 3, 2));
        // This blend is written as (1 - s) * a + s * b, unlike lerpTo; textureNoise4 uses the same
        // form to get the same bits.
        const __m128 alongX = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - sx), low), _mm_mul_ps(_mm_set1_ps(sx), high));
        alignas(16) float x[4];
        _mm_store_ps(x, alongX);
        return MLerp(MLerp(x[0], x[1], sy), MLerp(x[2], x[3], sy), sz);
    }

    void textureNoise4(const SNoisePoints4F& points, float* result)
    {
        // textureNoise with one point per lane: every step is the scalar one, so each lane is its point's bits.
        const uint8_t* pixels = g_gpuPermPixels;
        const __m128 texel = _mm_set1_ps(0.00390625f);
        const __m128 halfTexel = _mm_set1_ps(0.001953125f);
        // These loads and the final store are aligned, so both the point arrays and result must
        // sit on 16-byte boundaries.
        const __m128 x = _mm_load_ps(points.x);
        const __m128 y = _mm_load_ps(points.y);
        const __m128 z = _mm_load_ps(points.z);
        const __m128 Px = _mm_add_ps(_mm_mul_ps(floor4(x), texel), halfTexel);
        const __m128 Py = _mm_add_ps(_mm_mul_ps(floor4(y), texel), halfTexel);
        const __m128 Pz = _mm_add_ps(_mm_mul_ps(floor4(z), texel), halfTexel);
        const __m128 fx = fracUnit4(x);
        const __m128 fy = fracUnit4(y);
        const __m128 fz = fracUnit4(z);
        const __m128 Px1 = _mm_add_ps(Px, texel);
        const __m128 Py1 = _mm_add_ps(Py, texel);
        const __m128 one = _mm_set1_ps(1.0f);

        // The hashes depend only on x and y. The four computed here serve both z layers, and the
        // digits stand for the steps in x and y.
        const __m128 h00 = texelHashes4(pixels, texelIndices4(Px, Py));
        const __m128 h01 = texelHashes4(pixels, texelIndices4(Px, Py1));
        const __m128 h10 = texelHashes4(pixels, texelIndices4(Px1, Py));
        const __m128 h11 = texelHashes4(pixels, texelIndices4(Px1, Py1));

        auto corner = [&](__m128 h, float c, float a, float b)
        {
            // c is the step in z, which moves both the gradient's row and the z offset; a and b
            // are the steps in x and y. They must match the hash passed in, so h10 goes with a = 1
            // and b = 0.
            return texelGradientDots4(pixels, texelIndices4(h, _mm_add_ps(Pz, _mm_mul_ps(_mm_set1_ps(c), texel))),
                                      _mm_sub_ps(fx, _mm_set1_ps(a)), _mm_sub_ps(fy, _mm_set1_ps(b)),
                                      _mm_sub_ps(fz, _mm_set1_ps(c)));
        };
        const __m128 k000 = corner(h00, 0.0f, 0.0f, 0.0f);
        const __m128 k100 = corner(h10, 0.0f, 1.0f, 0.0f);
        const __m128 k010 = corner(h01, 0.0f, 0.0f, 1.0f);
        const __m128 k110 = corner(h11, 0.0f, 1.0f, 1.0f);
        const __m128 k001 = corner(h00, 1.0f, 0.0f, 0.0f);
        const __m128 k101 = corner(h10, 1.0f, 1.0f, 0.0f);
        const __m128 k011 = corner(h01, 1.0f, 0.0f, 1.0f);
        const __m128 k111 = corner(h11, 1.0f, 1.0f, 1.0f);

        auto smooth4 = [&](__m128 t)
        { return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t)), t), t); };
        // The factor comes last here, whereas the lerp4 defined further down takes it first.
        auto lerp4 = [&](__m128 a, __m128 b, __m128 t)
        { return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, t), a), _mm_mul_ps(t, b)); };
        const __m128 sx = smooth4(fx);
        const __m128 sy = smooth4(fy);
        const __m128 sz = smooth4(fz);
        _mm_store_ps(result, lerp4(lerp4(lerp4(k000, k100, sx), lerp4(k010, k110, sx), sy),
                                   lerp4(lerp4(k001, k101, sx), lerp4(k011, k111, sx), sy), sz));
    }

    SVec4DF randomCellVector(int32_t x, int32_t y, int32_t z)
    {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float fz = static_cast<float>(z);
        // The cell is projected onto the image by two fixed linear mixes, so the same cell always
        // reads the same texel. Cell (1, 0, 0) gives u of about 0.0136 and v of about 0.971, which
        // is column 3, row 248.
        const float u = fracUnit(fy * 0.024399765f + fx * 0.013603125f);
        const float v = fracUnit(fz * 0.020167969f - fx * 0.02907375f);
        const uint8_t* t = texel(g_randomNoisePixels, u, v);
        // The multiplier is 1 / 255, so every component lies in [0, 1]. cellNoise takes the first
        // three as a position inside the cell and the fourth as the cell's rank against its
        // threshold.
        return SVec4DF(static_cast<float>(t[0]) * 0.003921569f, static_cast<float>(t[1]) * 0.003921569f,
                       static_cast<float>(t[2]) * 0.003921569f, static_cast<float>(t[3]) * 0.003921569f);
    }

    float cellNoise(const SVec3DF& p, float threshold, const SVec4DF& shape)
    {
        const SVec3DF F = p.floor();
        const float fx = fracUnit(p.x);
        const float fy = fracUnit(p.y);
        const float fz = fracUnit(p.z);
        const int32_t cx = truncateToInt(F.x);
        const int32_t cy = truncateToInt(F.y);
        const int32_t cz = truncateToInt(F.z);

        // A squared distance larger than any of the 27 cells can give. If no cell passes the
        // threshold it survives, its root is about 3162, and for ordinary shapes the result is
        // then 0.
        float m = 9999999.0f;
        for (int32_t k = -1; k <= 1; ++k)
        {
            for (int32_t j = -1; j <= 1; ++j)
            {
                for (int32_t i = -1; i <= 1; ++i)
                {
                    // Unsigned sums: the neighbours of the extreme cells wrap around instead of overflowing.
                    const SVec4DF R = randomCellVector(static_cast<int32_t>(static_cast<uint32_t>(cx) + static_cast<uint32_t>(i)),
                                                       static_cast<int32_t>(static_cast<uint32_t>(cy) + static_cast<uint32_t>(j)),
                                                       static_cast<int32_t>(static_cast<uint32_t>(cz) + static_cast<uint32_t>(k)));
                    // A higher threshold leaves more cells empty; at 0 each cell has a point,
                    // since R.w is never negative.
                    if (R.w >= threshold)
                    {
                        // The vector from the sample to the neighbour's point, both measured from
                        // the corner of the sample's own cell. Squared distances are compared, so
                        // one square root after the loop is enough.
                        const float dx = R.x + static_cast<float>(i) - fx;
                        const float dy = R.y + static_cast<float>(j) - fy;
                        const float dz = R.z + static_cast<float>(k) - fz;
                        m = MMin(m, dx * dx + dy * dy + dz * dz);
                    }
                }
            }
        }

        const float t = std::sqrt(m);
        float value;
        if (t <= shape.y)
        {
            // Inside the radius shape.y the value runs from shape.x at the point itself to 1 at
            // the radius, bent by the exponent shape.z. With shape (0.2, 0.5, 1, 1) a distance of
            // 0.25 gives 0.5 * 0.8 + 0.2 = 0.6. shape.y must be above 0, or a distance of 0 would
            // divide zero by zero.
            value = ::powf(t / shape.y, shape.z) * (1.0f - shape.x) + shape.x;
        }
        else if (t > 1.0f)
        {
            value = 0.0f;
        }
        else
        {
            // Between the radius and distance 1 the value falls smoothly from 1 to 0, bent by
            // shape.w. With the same shape a distance of 0.75 gives q = 0.5 and a value of 0.5.
            // shape.y is below 1 whenever this branch is reached, so the divisor is positive.
            const float q = MSaturate(::powf(MSaturate((t - shape.y) / (1.0f - shape.y)), shape.w));
            value = 1.0f - (3.0f - 2.0f * q) * q * q;
        }
        return MMax(MMin(value, 1.0f), -1.0f);
    }

    namespace
    {
        // 16-bit lane products: only the low 15 bits of the hash survive, so the low halves are exact.
        inline __m128i hash4(__m128i m)
        {
            const __m128i c15731 = _mm_set1_epi32(15731);
            const __m128i c789221 = _mm_set1_epi32(789221);
            const __m128i c1376312589 = _mm_set1_epi32(1376312589);
            const __m128i mask = _mm_set1_epi32(0x7fff);
            // SSE2 has no 32-bit low multiply, so 16-bit products are used and the upper half of
            // each lane is meaningless. Additions carry only upwards, so that half never disturbs
            // the 15 bits the mask keeps.
            const __m128i squared = _mm_mullo_epi16(m, m);
            const __m128i inner = _mm_add_epi32(_mm_mullo_epi16(squared, c15731), c789221);
            return _mm_and_si128(_mm_add_epi32(_mm_mullo_epi16(m, inner), c1376312589), mask);
        }

        inline __m128 hashCorner4(__m128i n, int32_t offset)
        {
            // The hash is at most 32767, so its conversion to float is exact.
            return _mm_cvtepi32_ps(hash4(_mm_add_epi32(n, _mm_set1_epi32(offset))));
        }

        inline __m128 lerp4(__m128 t, __m128 a, __m128 b)
        {
            return _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
        }

        inline __m128 smooth4(__m128 t)
        {
            const __m128 three = _mm_set1_ps(3.0f);
            const __m128 two = _mm_set1_ps(2.0f);
            return _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(three, _mm_mul_ps(two, t)), t), t);
        }

        __m128 hashCell4(__m128i ix, __m128i iy, __m128i iz, __m128 fx, __m128 fy, __m128 fz)
        {
            // The cell number of hashCell, correct only in the low 16 bits of each lane. That is
            // enough, since hash4 uses no more than those, and negative cells work because the
            // products wrap modulo 65536.
            const __m128i n = _mm_add_epi32(
                ix, _mm_add_epi32(_mm_mullo_epi16(iy, _mm_set1_epi32(57)), _mm_mullo_epi16(iz, _mm_set1_epi32(113))));
            const __m128 sx = smooth4(fx);
            const __m128 sy = smooth4(fy);
            const __m128 sz = smooth4(fz);
            // The offsets and the order of the blends must stay those of hashCell;
            // runNoiseSelfTest compares the two and leaves SIMD noise off if they drift apart.
            const __m128 z0 = lerp4(sy, lerp4(sx, hashCorner4(n, 0), hashCorner4(n, 1)),
                                    lerp4(sx, hashCorner4(n, 57), hashCorner4(n, 58)));
            const __m128 z1 = lerp4(sy, lerp4(sx, hashCorner4(n, 113), hashCorner4(n, 114)),
                                    lerp4(sx, hashCorner4(n, 170), hashCorner4(n, 171)));
            return _mm_sub_ps(_mm_set1_ps(0.707f), _mm_mul_ps(lerp4(sz, z0, z1), _mm_set1_ps(4.315449e-5f)));
        }

        // Cells and float fractions of four double coordinates.
        inline void cells4(const double* v, __m128i& cell, __m128& fraction)
        {
            const __m128d half = _mm_set1_pd(0.5);
            const __m128d low = _mm_load_pd(v);
            const __m128d high = _mm_load_pd(v + 2);
            // A register holds two doubles, so the four coordinates are handled in two halves.
            // Each conversion leaves its two integers in the low half of its result, and the
            // unpack joins them in the original order.
            const __m128i cellLow = _mm_cvtpd_epi32(_mm_sub_pd(low, half));
            const __m128i cellHigh = _mm_cvtpd_epi32(_mm_sub_pd(high, half));
            cell = _mm_unpacklo_epi64(cellLow, cellHigh);
            // The cell is subtracted in double and only the small remainder is narrowed, as in
            // onLattice, which keeps precision for large coordinates.
            const __m128 fractionLow = _mm_cvtpd_ps(_mm_sub_pd(low, _mm_cvtepi32_pd(cellLow)));
            const __m128 fractionHigh = _mm_cvtpd_ps(_mm_sub_pd(high, _mm_cvtepi32_pd(cellHigh)));
            fraction = _mm_movelh_ps(fractionLow, fractionHigh);
        }
    }

    void hashNoise4(const SNoisePoints4F& points, float* result)
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 x = _mm_load_ps(points.x);
        const __m128 y = _mm_load_ps(points.y);
        const __m128 z = _mm_load_ps(points.z);
        // Subtracting a half and rounding to nearest is latticeCell on four lanes, so a coordinate
        // falls into the same cell as in hashNoise. points and result must be 16-byte aligned.
        const __m128i ix = _mm_cvtps_epi32(_mm_sub_ps(x, half));
        const __m128i iy = _mm_cvtps_epi32(_mm_sub_ps(y, half));
        const __m128i iz = _mm_cvtps_epi32(_mm_sub_ps(z, half));
        _mm_store_ps(result, hashCell4(ix, iy, iz, _mm_sub_ps(x, _mm_cvtepi32_ps(ix)),
                                       _mm_sub_ps(y, _mm_cvtepi32_ps(iy)), _mm_sub_ps(z, _mm_cvtepi32_ps(iz))));
    }

    void hashNoise4(const SNoisePoints4D& points, float* result)
    {
        __m128i ix, iy, iz;
        __m128 fx, fy, fz;
        // Once each axis is split, the cells and fractions have the same form as for float points,
        // so both overloads share hashCell4.
        cells4(points.x, ix, fx);
        cells4(points.y, iy, fy);
        cells4(points.z, iz, fz);
        _mm_store_ps(result, hashCell4(ix, iy, iz, fx, fy, fz));
    }
}
