#pragma once
// A camera looking down +z with y up and a sphere about the origin, for tests that judge a drawn planet's disc
// against where the projection puts it.
#include "IKernel/Maths/3D/SVec3DD.h"

#include <cmath>

namespace Orvane::Engine::Testing
{
    // The view ray through a point of the image (pixels, y down) of a camera of the vertical field of view.
    inline SVec3DD viewRay(double x, double y, double width, double height, double fieldOfView)
    {
        const double t = std::tan(fieldOfView / 2.0);
        return SVec3DD((x / width * 2.0 - 1.0) * t * width / height, (1.0 - y / height * 2.0) * t, 1.0).normalized();
    }

    // Where a ray from the eye first meets the sphere of the radius about the origin; false when it misses.
    inline bool hitSphereFrom(const SVec3DD& eye, const SVec3DD& ray, double radius, SVec3DD& hit)
    {
        const double b = eye.dot(ray);
        const double c = eye.dot(eye) - radius * radius;
        const double disc = b * b - c;
        if (disc < 0.0)
        {
            return false;
        }
        hit = eye + ray.scaled(-b - std::sqrt(disc));
        return true;
    }
} // namespace Orvane::Engine::Testing
