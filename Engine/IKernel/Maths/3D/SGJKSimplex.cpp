/*
 * Keeps the point of a growing simplex nearest the origin, taking one new point per round. A round
 * runs addPoint, then gjkSubsetDeterminants, then gjkClosestSubset with the slot addPoint
 * returned. That slot joins bits only in the last step, so the first two still read the old
 * simplex there. Determinants of subsets without the new slot are reused from earlier rounds, so
 * one struct must persist from round to round.
 */
#include "IKernel/Maths/3D/SGJKSimplex.h"

namespace Orvane::Engine
{
    namespace
    {
        // The members of each subset mask in increasing order, then -1.
        constexpr int GJKMembers[16][5] = {
            {-1},    {0, -1},    {1, -1},    {0, 1, -1},    {2, -1},    {0, 2, -1},    {1, 2, -1},    {0, 1, 2, -1},
            {3, -1}, {0, 3, -1}, {1, 3, -1}, {0, 1, 3, -1}, {2, 3, -1}, {0, 2, 3, -1}, {1, 2, 3, -1}, {0, 1, 2, 3, -1}};
    } // namespace

    int SGJKSimplex::addPoint(const SVec3DD& w)
    {
        int n = 0;
        while (n < 4 && (bits & (1u << n)) != 0)
        {
            ++n;
        }
        y[n] = w;
        yNorm2[n] = w.dot(w);
        // Only edges to current members are refreshed; entries of free slots stay stale until
        // those slots are filled again.
        for (const int* i = GJKMembers[bits]; *i >= 0; ++i)
        {
            edge[*i][n] = y[*i] - w;
            edge[n][*i] = edge[*i][n].negated();
            edgeNorm2[*i][n] = edge[*i][n].dot(edge[*i][n]);
            edgeNorm2[n][*i] = edgeNorm2[*i][n];
        }
        return n;
    }

    void gjkSubsetDeterminants(SGJKSimplex& s, int n)
    {
        const std::uint32_t single = 1u << n;
        s.det[single][n] = 1.0;
        for (const int* jp = GJKMembers[s.bits]; *jp >= 0; ++jp)
        {
            const int j = *jp;
            const std::uint32_t s2 = (1u << j) | single;
            // Unnormalised weights of the pair: y[j] = (2, 0, 0) and y[n] = (-1, 0, 0) give 3 for
            // j and 6 for n, which blend to the origin.
            s.det[s2][j] = s.edge[n][j].dot(s.y[n]);
            s.det[s2][n] = s.edge[j][n].dot(s.y[j]);
            // Members come in increasing order, so for k below j the pair of k and n was already
            // done in this call; the pair of k and j dates from the round that added the later of
            // the two.
            for (const int* kp = GJKMembers[s.bits]; *kp >= 0 && *kp < j; ++kp)
            {
                const int k = *kp;
                const std::uint32_t s3 = (1u << k) | s2;
                // Each product takes the shorter of two edges ending at the same point.
                int r = s.edgeNorm2[j][k] >= s.edgeNorm2[n][k] ? n : j;
                s.det[s3][k] = s.det[s2][j] * s.edge[r][k].dot(s.y[j]) + s.det[s2][n] * s.edge[r][k].dot(s.y[n]);
                r = s.edgeNorm2[k][j] >= s.edgeNorm2[n][j] ? n : k;
                const std::uint32_t kn = (1u << k) | single;
                s.det[s3][j] = s.det[kn][k] * s.edge[r][j].dot(s.y[k]) + s.det[kn][n] * s.edge[r][j].dot(s.y[n]);
                r = s.edgeNorm2[j][n] >= s.edgeNorm2[k][n] ? k : j;
                const std::uint32_t kj = (1u << k) | (1u << j);
                s.det[s3][n] = s.det[kj][k] * s.edge[r][n].dot(s.y[k]) + s.det[kj][j] * s.edge[r][n].dot(s.y[j]);
            }
        }

        if ((s.bits | single) == 15)
        {
            // With all four slots in use, each weight comes from the three determinants of the
            // opposite triangle; the triangle without n is left from an earlier round.
            for (int i = 0; i < 4; ++i)
            {
                const std::uint32_t others = 15u & ~(1u << i);
                // The point whose edge to i is shortest; ties go to the higher index.
                int r = -1;
                for (const int* mp = GJKMembers[others]; *mp >= 0; ++mp)
                {
                    if (r < 0 || s.edgeNorm2[*mp][i] <= s.edgeNorm2[r][i])
                    {
                        r = *mp;
                    }
                }
                double sum = 0.0;
                for (const int* mp = GJKMembers[others]; *mp >= 0; ++mp)
                {
                    sum += s.det[others][*mp] * s.edge[r][i].dot(s.y[*mp]);
                }
                s.det[15][i] = sum;
            }
        }
    }

    bool gjkIsValidSubset(const SGJKSimplex& simplex, std::uint32_t s, std::uint32_t a)
    {
        for (const int* ip = GJKMembers[a]; *ip >= 0; ++ip)
        {
            const std::uint32_t bit = 1u << *ip;
            if ((s & bit) != 0)
            {
                // Written as a negation so that a NaN determinant also rejects the subset.
                if (!(simplex.det[s][*ip] > 0.0))
                {
                    return false;
                }
            }
            else if (simplex.det[s | bit][*ip] > 0.0)
            {
                // A positive value means that adding this point would bring the subset closer to
                // the origin.
                return false;
            }
        }
        return true;
    }

    namespace
    {
        void gjkTakeSubset(SGJKSimplex& simplex, std::uint32_t subset)
        {
            simplex.bits = subset;
            SVec3DD sum;
            double total = 0.0;
            simplex.maxNorm2 = 0.0;
            for (const int* ip = GJKMembers[subset]; *ip >= 0; ++ip)
            {
                const double weight = simplex.det[subset][*ip];
                sum += simplex.y[*ip].scaled(weight);
                total += weight;
                if (simplex.yNorm2[*ip] > simplex.maxNorm2)
                {
                    simplex.maxNorm2 = simplex.yNorm2[*ip];
                }
            }
            // Dividing by the total makes the weights sum to 1; gjkIsValidSubset has already
            // required each of them to be positive.
            simplex.v = sum / total;
        }
    } // namespace

    bool gjkClosestSubset(SGJKSimplex& simplex, int n)
    {
        const std::uint32_t single = 1u << n;
        const std::uint32_t all = simplex.bits | single;
        // Counting down tries larger masks first, with the new slot ORed into each. For bits = 6
        // and n = 0 the masks are 7, 5, 5, 3, 3 and 1; the repeats only cost time.
        for (std::uint32_t s = simplex.bits; s >= 1; --s)
        {
            if ((s & all) == s && gjkIsValidSubset(simplex, s | single, all))
            {
                gjkTakeSubset(simplex, s | single);
                return true;
            }
        }
        if (gjkIsValidSubset(simplex, single, all))
        {
            simplex.bits = single;
            simplex.v = simplex.y[n];
            simplex.maxNorm2 = simplex.yNorm2[n];
            return true;
        }
        return false;
    }
} // namespace Orvane::Engine
