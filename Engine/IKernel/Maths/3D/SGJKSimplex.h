#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Simplex bookkeeping of the GJK distance algorithm: Johnson's distance sub-algorithm as organised by
    // van den Bergen. Points are subsets of four slots; det[mask][i] is the determinant of member i of
    // the subset mask.
    struct SGJKSimplex
    {
        // The point of the current simplex nearest the origin.
        SVec3DD v;
        SVec3DD y[4];
        double yNorm2[4] = {};
        // edge[i][j] = y[i] - y[j] for points both in use.
        SVec3DD edge[4][4];
        double edgeNorm2[4][4] = {};
        double det[16][4] = {};
        // The slots of the current simplex.
        std::uint32_t bits = 0;
        // The largest yNorm2 of the current simplex.
        double maxNorm2 = 0.0;

        // The caller's step before the two calls below: puts w in the lowest free slot with its edges to
        // the current points and returns the slot. The simplex must not be full.
        int addPoint(const SVec3DD& w);
    };

    // Determinants of every subset that contains the newly added slot n.
    void gjkSubsetDeterminants(SGJKSimplex& simplex, int n);
    // Whether the subset s is the valid closest subset among the points a.
    bool gjkIsValidSubset(const SGJKSimplex& simplex, std::uint32_t s, std::uint32_t a);
    // Reduces the simplex with slot n to the subset nearest the origin and updates v and maxNorm2;
    // false, changing nothing, when no subset is valid.
    bool gjkClosestSubset(SGJKSimplex& simplex, int n);
} // namespace Orvane::Engine
