#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Real roots of x^3 + a x^2 + b x + c = 0 into roots[3]; returns 1 or 3 (three: largest first).
    int solveCubic(double a, double b, double c, double roots[3]);
    // Real roots of x^4 + a x^3 + b x^2 + c x + d = 0 into roots[4]; returns 0, 2 or 4.
    int solveQuartic(double a, double b, double c, double d, double roots[4]);

    // Value returned by computeInterceptTime when no non-negative time exists.
    inline constexpr double NoInterceptTime = -1000000.0;

    // Earliest t >= 0 at which a projectile of the given speed fired from shooter meets the target
    // moving as p + v t + a t^2 / 2; NoInterceptTime when there is none.
    double computeInterceptTime(const SVec3DD& targetPosition, const SVec3DD& targetVelocity,
                                const SVec3DD& targetAcceleration, const SVec3DD& shooterPosition, double speed);

    // Top speed of an accelerate-then-brake run over the distance that ends at endSpeed.
    double computeApproachSpeed(double initialSpeed, double distance, double endSpeed, double acceleration,
                                float timeLimit);

    SVec3DD evalCubicBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, const SVec3DD& p3, double t);
    SVec3DD evalQuadraticBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, double t);
    // Parameter in [0, 1] of the cubic's point nearest position, refined to the tolerance.
    double closestPointOnBezier(const SVec3DD& p0, const SVec3DD& p1, const SVec3DD& p2, const SVec3DD& p3,
                                const SVec3DD& position, double tolerance);

    // Per-vertex unit tangents and bitangents, averaged over the triangles using each vertex. Vertices
    // without a usable triangle get zero vectors. An index out of range raises the array range error.
    void computeTangentFrames(const SVec3DF* positions, const SVec2DF* uvs, std::uint32_t vertexCount,
                              const std::uint32_t* indices, std::uint32_t indexCount, SVec3DF* tangents,
                              SVec3DF* bitangents);

    // sin(x) / x (unnormalised), with its series near 0; shared with the image filters.
    float sincf(float x);
} // namespace Orvane::Engine
