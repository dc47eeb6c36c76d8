#pragma once

#include <cmath>

// Shared by the float and double matrices; included by their sources only.
namespace Orvane::Engine::MatrixAlgebra
{
    template <typename T> inline void multiply(const T* a, const T* b, T* result)
    {
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                result[4 * r + c] =
                    a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
            }
        }
    }

    // The signed 3x3 determinant of the matrix without one row and one column.
    template <typename T> inline T cofactor(const T* a, int row, int column)
    {
        int rows[3];
        int columns[3];
        for (int i = 0, r = 0, c = 0; i < 4; ++i)
        {
            if (i != row)
            {
                rows[r++] = 4 * i;
            }
            if (i != column)
            {
                columns[c++] = i;
            }
        }
        const T* r0 = a + rows[0];
        const T* r1 = a + rows[1];
        const T* r2 = a + rows[2];
        const int c0 = columns[0];
        const int c1 = columns[1];
        const int c2 = columns[2];
        const T minor = r0[c0] * (r1[c1] * r2[c2] - r1[c2] * r2[c1]) - r0[c1] * (r1[c0] * r2[c2] - r1[c2] * r2[c0]) +
                        r0[c2] * (r1[c0] * r2[c1] - r1[c1] * r2[c0]);
        return ((row + column) & 1) != 0 ? -minor : minor;
    }

    // Writes the inverse and returns true, or returns false (writing nothing) when the determinant's
    // magnitude is below the threshold.
    template <typename T> inline bool invert(const T* a, T* result, double threshold)
    {
        T cofactors[16];
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                cofactors[4 * r + c] = cofactor(a, r, c);
            }
        }
        const T determinant = a[0] * cofactors[0] + a[1] * cofactors[1] + a[2] * cofactors[2] + a[3] * cofactors[3];
        if (!(std::fabs(static_cast<double>(determinant)) >= threshold))
        {
            return false;
        }
        const T reciprocal = T(1) / determinant;
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                result[4 * r + c] = cofactors[4 * c + r] * reciprocal;
            }
        }
        return true;
    }
} // namespace Orvane::Engine::MatrixAlgebra
