/*
 * Solves cubics and quartics in closed form and builds intercept timing, approach speed, Bezier
 * and tangent-frame routines beside them. computeInterceptTime() turns its problem into a quartic,
 * cubic or quadratic and picks the earliest usable root, and solveQuartic() itself relies on
 * solveCubic(). The approach speed and the nearest curve point are searched for numerically,
 * coarse samples first and then ever narrower ranges. Nothing is kept between calls.
 */
#include "IKernel/Maths/CMathHelpers.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Types/CArray.h"

#include <cmath>
#include <complex>

namespace Orvane::Engine
{
    namespace
    {
        // An absolute threshold, not scaled to the coefficients, so only values that have all but
        // vanished take the special branches; p = 1e-20 still goes through the general formula.
        constexpr double HelperEpsilon = 1e-75;
        constexpr double OneThird = 1.0 / 3.0;

        // Smallest root that is >= 0, or NoInterceptTime.
        double smallestNonNegativeRoot(const double* roots, int count)
        {
            double best = NoInterceptTime;
            for (int i = 0; i < count; ++i)
            {
                if (roots[i] >= 0.0 && (best < 0.0 || roots[i] < best))
                {
                    best = roots[i];
                }
            }
            return best;
        }

        // Roots of y^2 + bq y + cq = 0, plus sign first; false when complex.
        bool helperQuadraticRoots(double bq, double cq, double* out)
        {
            const double halfB = -bq * 0.5;
            const double disc = halfB * halfB - cq;
            if (disc < 0.0)
            {
                return false;
            }
            const double root = std::sqrt(disc);
            out[0] = halfB + root;
            out[1] = halfB - root;
            return true;
        }

        // Distance covered by speeding up from u0 at rate g for time t, then slowing at the same
        // rate to u1. With u0 = u1 = 0, g = 2 and t = 3 the peak speed is 6, each leg covers 9 and
        // the sum is 18.
        double approachDistance(double u0, double u1, double g, double t)
        {
            const double u = u0 + g * t;
            const double r = MMax((u - u1) / g, 0.0);
            return (g * 0.5 * t + u0) * t + (u - g * 0.5 * r) * r;
        }

        double approachScan(double u0, double length, double u1, double g, double limit, double lo, double hi,
                            double step)
        {
            double t = MMax(lo, 0.0);
            const double end = MMin(hi, limit);
            if (t > end)
            {
                return 0.0;
            }
            double best = 99999999.0;
            double bestT = t;
            while (t <= end)
            {
                const double error = std::fabs(approachDistance(u0, u1, g, t) - length);
                // Stopping at the first sample that is no better relies on the error falling to a
                // single minimum and then rising. The negated test also ends the loop when the
                // error is not a number.
                if (!(error < best))
                {
                    break;
                }
                best = error;
                bestT = t;
                t += step;
            }
            return bestT;
        }
    }

    // Substituting x = y - a/3 removes the squared term and leaves y^3 + p y + q = 0; s is
    // subtracted again from each root found.
    int solveCubic(double a, double b, double c, double roots[3])
    {
        const double s = a * OneThird;
        const double p = b - a * s;
        const double q = (2.0 / 27.0 * a * a - b * OneThird) * a + c;

        if (std::fabs(p) < HelperEpsilon)
        {
            // With p gone, y is the cube root of -q. The sign is split off because std::pow gives
            // not-a-number for a negative base with a fractional exponent.
            roots[0] = (q > 0.0 ? -std::pow(q, OneThird) : std::pow(-q, OneThird)) - s;
            return 1;
        }

        const double discriminant = p * p * p * (1.0 / 27.0) + q * q * 0.25;
        if (discriminant > 0.0)
        {
            double d = q * q * 0.25 - p * (-1.0 / 27.0) * p * p;
            const bool ret = d >= 0.0;
            ORVANE_ASSERT(ret);
            if (!ret)
            {
                d = 0.0;
            }
            const double bigA = std::sqrt(d) - q * 0.5;
            const double bigB = -q - bigA;
            // The cube root of the term of larger magnitude keeps the result accurate.
            const double w = q > 0.0 ? -std::pow(-bigB, OneThird) : std::pow(bigA, OneThird);
            roots[0] = w - p / (3.0 * w) - s;
            return 1;
        }

        using Complex = std::complex<double>;
        // Three real roots: u is a complex cube root of z, and since |u|^2 = -p/3, the term
        // -p/(3u) is its conjugate and the sum is real. Multiplying by omega turns to the next
        // cube root. For x^3 - 7x + 6, z is about -3 - 1.92i and the roots come out as 2, 1, -3.
        const Complex z = -q * 0.5 - std::sqrt(Complex(discriminant, 0.0));
        Complex u;
        if (z.imag() == 0.0 && z.real() >= 0.0)
        {
            u = Complex(std::pow(z.real(), OneThird), 0.0);
        }
        else
        {
            u = std::exp(std::log(z) / 3.0);
        }
        const Complex omega(-0.5, 0.8660254037844386);
        Complex uk = u;
        for (int k = 0; k < 3; ++k)
        {
            roots[k] = (uk - p / (3.0 * uk)).real() - s;
            uk *= omega;
        }
        return 3;
    }

    // Substituting x = y - a/4 leaves y^4 + p y^2 + q y + r = 0; a4 is taken off the y values at
    // the end.
    int solveQuartic(double a, double b, double c, double d, double roots[4])
    {
        const double a4 = a * 0.25;
        const double p = b - 3.0 * a * a / 8.0;
        const double q = (a * a / 8.0 - b * 0.5) * a + c;
        const double r = (b - 3.0 * a4 * a4) * a4 * a4 + (d - c * a4);
        int count = 0;
        double y[4];

        // Without the linear term this is a quadratic in y^2, with z1 its smaller and z2 its
        // larger solution. For y^4 - 5y^2 + 4, z1 = 1 and z2 = 4, giving 1, -1, 2 and -2.
        if (std::fabs(q) <= HelperEpsilon)
        {
            const double disc = p * p * 0.25 - r;
            if (disc < 0.0)
            {
                return 0;
            }
            const double z1 = -p * 0.5 - std::sqrt(disc);
            const double z2 = -p - z1;
            if (z1 >= 0.0)
            {
                y[0] = std::sqrt(z1);
                y[1] = -y[0];
                y[2] = std::sqrt(z2);
                y[3] = -y[2];
                count = 4;
            }
            else if (z2 >= 0.0)
            {
                y[0] = std::sqrt(z2);
                y[1] = -y[0];
                count = 2;
            }
        }
        else if (std::fabs(r) < HelperEpsilon)
        {
            y[0] = 0.0;
            count = 1 + solveCubic(0.0, p, q, y + 1);
        }
        else
        {
            double z[3];
            // A positive root z of this resolvent splits the quartic into y^2 - sigma y + (m + k)
            // and y^2 + sigma y + (m - k), where sigma^2 = z.
            const int resolventCount = solveCubic(2.0 * p, p * p - 4.0 * r, -q * q, z);
            // The resolvent's roots multiply to q^2, which is positive here. With three real ones,
            // either all are positive and both factors have real roots, or two are negative and
            // the quartic has none.
            if (resolventCount == 1 ? z[0] >= 0.0 : (z[0] > 0.0 && z[1] > 0.0))
            {
                const double sigma = std::sqrt(z[0]);
                const double m = (z[0] + p) * 0.5;
                const double k = 0.5 / sigma * q;
                if (resolventCount == 1)
                {
                    // A single real resolvent root means just one factor has real roots, so the
                    // second is tried only if the first fails.
                    if (helperQuadraticRoots(-sigma, m + k, y) || helperQuadraticRoots(sigma, m - k, y))
                    {
                        count = 2;
                    }
                }
                else
                {
                    if (helperQuadraticRoots(-sigma, m + k, y + count))
                    {
                        count += 2;
                    }
                    if (helperQuadraticRoots(sigma, m - k, y + count))
                    {
                        count += 2;
                    }
                }
            }
        }

        for (int i = 0; i < count; ++i)
        {
            roots[i] = y[i] - a4;
        }
        return count;
    }

    // Squares |d + v t + acc t^2 / 2| = speed t into a polynomial in t with coefficients e4 to e0.
    // For a target 10 away moving sideways at 3 and a speed of 5, e2 = -16, e1 = 0 and e0 = 100,
    // so the roots are 2.5 and -2.5 and the answer is 2.5.
    double computeInterceptTime(const SVec3DD& targetPosition, const SVec3DD& targetVelocity,
                                const SVec3DD& targetAcceleration, const SVec3DD& shooterPosition, double speed)
    {
        const SVec3DD d = targetPosition - shooterPosition;
        const SVec3DD& v = targetVelocity;
        const SVec3DD& acc = targetAcceleration;
        const double e4 = acc.dot(acc) * 0.25;
        const double e3 = v.dot(acc);
        const double e2 = v.dot(v) + d.dot(acc) - speed * speed;
        const double e1 = 2.0 * v.dot(d);
        const double e0 = d.dot(d);

        double roots[4];
        int count;
        // The solvers expect a leading coefficient of one, so the degree drops when the divisor
        // would be near zero. Without acceleration both e4 and e3 vanish and the quadratic
        // remains.
        if (std::fabs(e4) >= 1e-11)
        {
            count = solveQuartic(e3 / e4, e2 / e4, e1 / e4, e0 / e4, roots);
        }
        else if (std::fabs(e3) >= 1e-11)
        {
            count = solveCubic(e2 / e3, e1 / e3, e0 / e3, roots);
        }
        else
        {
            const double disc = e1 * e1 - 4.0 * e2 * e0;
            if (e2 == 0.0 || disc < 0.0)
            {
                return NoInterceptTime;
            }
            const double root = std::sqrt(disc);
            roots[0] = (-e1 - root) / (2.0 * e2);
            roots[1] = (-e1 + root) / (2.0 * e2);
            count = 2;
        }
        return smallestNonNegativeRoot(roots, count);
    }

    // Finds when to stop accelerating and returns the speed at that moment. Each pass searches ten
    // steps either side of the last result, which equals the previous step size, so no gap is left
    // between passes. From rest to rest over 18 at acceleration 2, t settles near 3 and the speed
    // near 6.
    double computeApproachSpeed(double initialSpeed, double distance, double endSpeed, double acceleration,
                                float timeLimit)
    {
        const double limit = timeLimit;
        double t = approachScan(initialSpeed, distance, endSpeed, acceleration, limit, 0.0, limit, 100.0);
        for (double step : {10.0, 1.0, 0.1, 0.01, 0.001})
        {
            const double window = step * 10.0;
            t = approachScan(initialSpeed, distance, endSpeed, acceleration, limit, t - window, t + window, step);
        }
        return t > 1.1920928955078125e-7 ? initialSpeed + acceleration * t : endSpeed;
    }

    SVec3DD evalCubicBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, const SVec3DD& p3, double t)
    {
        const double u = 1.0 - t;
        SVec3DD result = p0.scaled(u * u * u);
        result += p1.scaled(3.0 * t * u * u);
        result += p2.scaled(3.0 * t * t * u);
        result += p3.scaled(t * t * t);
        return result;
    }

    SVec3DD evalQuadraticBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, double t)
    {
        // The weights (1 - t)^2, 2t(1 - t) and t^2 are rounded to float, so this is coarser than
        // the cubic version.
        const float w0 = static_cast<float>(t * t - 2.0 * t + 1.0);
        const float w1 = static_cast<float>((2.0 - 2.0 * t) * t);
        const float w2 = static_cast<float>(t * t);
        SVec3DD result = p0.scaled(w0);
        result += p1.scaled(w1);
        result += p2.scaled(w2);
        return result;
    }

    // Samples the whole curve for a starting bracket before halving it, because the distance to a
    // cubic can have several local minima.
    double closestPointOnBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, const SVec3DD& p3,
                                const SVec3DD& position, double tolerance)
    {
        // The tolerance is also the probe step either side of the midpoint: at 0 or below (or NaN) the
        // halving never ends, and much below 1e-8 rounding decides between the probes near the minimum.
        constexpr double MinTolerance = 1e-8;
        if (!(tolerance >= MinTolerance))
        {
            tolerance = MinTolerance;
        }
        auto distanceAt = [&](double t) { return evalCubicBezier(p0, p1, p2, p3, t).squaredDistance(position); };
        int bestIndex = 0;
        double best = 999999999999999.0;
        for (int i = 0; i < 25; ++i)
        {
            const double squared = distanceAt(i * 0.04);
            if (squared < best)
            {
                best = squared;
                bestIndex = i;
            }
        }
        // The bracket spans the neighbours of the best sample: index 10 gives 0.36 to 0.44. The
        // last sample is at 0.96, and its bracket reaches t = 1.
        double lo = MSaturate((bestIndex - 1) * 0.04);
        double hi = MSaturate((bestIndex + 1) * 0.04);
        while (tolerance < hi - lo)
        {
            const double mid = (lo + hi) * 0.5;
            if (distanceAt(MSaturate(mid + tolerance)) <= distanceAt(MSaturate(mid - tolerance)))
            {
                lo = mid;
            }
            else
            {
                hi = mid;
            }
        }
        const double mid = (lo + hi) * 0.5;
        // Returning a bracket end, not the midpoint, lets a nearest point at an end of the curve
        // come back as exactly 0 or 1.
        return distanceAt(MSaturate(mid + tolerance)) <= distanceAt(MSaturate(mid - tolerance)) ? hi : lo;
    }

    // Adds each triangle's unit frame to its three vertices, then averages and renormalises.
    // positions, uvs and both outputs need vertexCount entries. The frames are not made
    // perpendicular to each other or to a normal.
    void computeTangentFrames(const SVec3DF* positions, const SVec2DF* uvs, std::uint32_t vertexCount,
                              const std::uint32_t* indices, std::uint32_t indexCount, SVec3DF* tangents,
                              SVec3DF* bitangents)
    {
        // Running sums and counts per vertex (the average of the per-triangle frames).
        CArray<SVec3DF> tangentSums;
        CArray<SVec3DF> bitangentSums;
        CArray<std::uint32_t> counts;
        tangentSums.resize(vertexCount, SVec3DF());
        bitangentSums.resize(vertexCount, SVec3DF());
        counts.resize(vertexCount, 0u);

        for (std::uint32_t i = 0; i + 2 < indexCount; i += 3)
        {
            const std::uint32_t i0 = indices[i];
            const std::uint32_t i1 = indices[i + 1];
            const std::uint32_t i2 = indices[i + 2];
            // Checked access first, so a bad index raises before any position is read.
            SVec3DF& t0 = tangentSums[i0];
            SVec3DF& t1 = tangentSums[i1];
            SVec3DF& t2 = tangentSums[i2];
            const SVec3DF e1 = positions[i1] - positions[i0];
            const SVec3DF e2 = positions[i2] - positions[i0];
            const SVec2DF st1 = uvs[i1] - uvs[i0];
            const SVec2DF st2 = uvs[i2] - uvs[i0];
            // Solves e1 = st1.x T + st1.y B and e2 = st2.x T + st2.y B for T and B. The divisor is
            // zero when the texture coordinates are collinear.
            const float f = 1.0f / (st2.y * st1.x - st1.y * st2.x);
            SVec3DF tangent = (e1.scaled(st2.y) - e2.scaled(st1.y)).scaled(f);
            SVec3DF bitangent = (e2.scaled(st1.x) - e1.scaled(st2.x)).scaled(f);
            // Unit length first, so each triangle counts the same whatever its size.
            tangent.normalize();
            bitangent.normalize();
            t0 += tangent;
            t1 += tangent;
            t2 += tangent;
            bitangentSums[i0] += bitangent;
            bitangentSums[i1] += bitangent;
            bitangentSums[i2] += bitangent;
            ++counts[i0];
            ++counts[i1];
            ++counts[i2];
        }

        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            SVec3DF tangent;
            SVec3DF bitangent;
            if (counts[v] > 0)
            {
                const float inverse = static_cast<float>(counts[v]);
                tangent = tangentSums[v] / inverse;
                bitangent = bitangentSums[v] / inverse;
                tangent.normalize();
                bitangent.normalize();
            }
            // Not-a-number frames (collinear texture coordinates) fall back to zero vectors.
            if (!(std::isfinite(tangent.x) && std::isfinite(tangent.y) && std::isfinite(tangent.z)))
            {
                tangent = SVec3DF();
            }
            if (!(std::isfinite(bitangent.x) && std::isfinite(bitangent.y) && std::isfinite(bitangent.z)))
            {
                bitangent = SVec3DF();
            }
            tangents[v] = tangent;
            bitangents[v] = bitangent;
        }
    }
} // namespace Orvane::Engine
