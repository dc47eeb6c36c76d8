/*
 * Places a box with its own axes in space and tests it against another such box or a ray. The axes
 * carry direction only and the extents carry size, and both tests rely on that split when they
 * project onto the axes. The box test leaves at the first axis that separates the two, while the
 * ray test narrows one interval over three slabs before it decides.
 */
#include "IKernel/Maths/3D/SOrientedBox3DD.h"

#include "IKernel/Maths/MathUtils.h"

#include <cmath>

namespace Orvane::Engine
{
    SOrientedBox3DD::SOrientedBox3DD(const SVec3DD& center, const SMatrix44F& rotation, const SVec3DD& extents)
        : center(center), extents{extents.x, extents.y, extents.z}
    {
        for (int i = 0; i < 3; ++i)
        {
            // Normalising drops any scale in the rotation, so size has to come in through the
            // extents.
            axes[i] = SVec3DF(rotation(i, 0), rotation(i, 1), rotation(i, 2)).normalized();
        }
    }

    void SOrientedBox3DD::getCorners(SVec3DD corners[8]) const
    {
        // Corners 0 to 3 go round the face at -y and 4 to 7 repeat them at +y, so k and k + 4
        // share an edge.
        static const int signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                                        {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
        const SVec3DD axis[3] = {SVec3DD(axes[0]).scaled(extents[0]), SVec3DD(axes[1]).scaled(extents[1]),
                                 SVec3DD(axes[2]).scaled(extents[2])};
        for (int k = 0; k < 8; ++k)
        {
            SVec3DD corner = center;
            for (int i = 0; i < 3; ++i)
            {
                corner += axis[i].scaled(signs[k][i]);
            }
            corners[k] = corner;
        }
    }

    SMatrix44D SOrientedBox3DD::getMatrix() const
    {
        SMatrix44D result;
        for (int i = 0; i < 3; ++i)
        {
            result.setRow(i, SVec3DD(axes[i]));
        }
        result.setRow(3, center);
        return result;
    }

    SOrientedBox3DD SOrientedBox3DD::transformed(const SMatrix44D& matrix) const
    {
        SOrientedBox3DD result;
        result.center = matrix.transformPoint(center);
        for (int i = 0; i < 3; ++i)
        {
            // Each half axis goes through the matrix at full length, and its new length becomes
            // the extent: 2 under a scale of 3 gives 6. The axes are not made perpendicular again,
            // so the matrix has to keep them so.
            SVec3DF row(matrix.rotateVector(SVec3DD(axes[i]).scaled(extents[i])));
            result.extents[i] = row.normalize();
            result.axes[i] = row;
        }
        return result;
    }

    bool SOrientedBox3DD::intersects(const SOrientedBox3DD& other) const
    {
        const double* a = extents;
        const double* b = other.extents;
        SVec3DD axisA[3];
        SVec3DD axisB[3];
        for (int i = 0; i < 3; ++i)
        {
            axisA[i] = SVec3DD(axes[i]);
            axisB[i] = SVec3DD(other.axes[i]);
        }
        const SVec3DD offset = other.center - center;
        double t[3];
        double r[3][3];
        double absR[3][3];
        for (int i = 0; i < 3; ++i)
        {
            t[i] = offset.dot(axisA[i]);
            for (int j = 0; j < 3; ++j)
            {
                r[i][j] = axisA[i].dot(axisB[j]);
                absR[i][j] = std::fabs(r[i][j]);
            }
        }

        for (int i = 0; i < 3; ++i)
        {
            // The strict comparison counts touching as overlap: aligned boxes of half size 1 pass
            // with centres 2 apart and are separated at 3.
            if (std::fabs(t[i]) > a[i] + b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2])
            {
                return false;
            }
        }
        for (int j = 0; j < 3; ++j)
        {
            const double projected = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
            if (std::fabs(projected) > a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j] + b[j])
            {
                return false;
            }
        }
        for (int i = 0; i < 3; ++i)
        {
            const int i1 = (i + 1) % 3;
            const int i2 = (i + 2) % 3;
            for (int j = 0; j < 3; ++j)
            {
                const int j1 = (j + 1) % 3;
                const int j2 = (j + 2) % 3;
                // The candidate is axis i of this box crossed with axis j of the other. It needs
                // no normalising, since both sides scale by its length, and a[i] and b[j] drop out
                // because their axes are perpendicular to it.
                const double projected = t[i2] * r[i1][j] - t[i1] * r[i2][j];
                const double radius =
                    a[i1] * absR[i2][j] + a[i2] * absR[i1][j] + b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
                if (std::fabs(projected) > radius)
                {
                    return false;
                }
            }
        }
        return true;
    }

    bool SOrientedBox3DD::intersectRay(const SRay3DD& ray, double& distance) const
    {
        const SVec3DD fromCenter = ray.origin - center;
        float entry = 0.0f;
        float exit = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const SVec3DD axis(axes[i]);
            const double origin = fromCenter.dot(axis);
            const double direction = ray.direction.dot(axis);
            // A ray exactly parallel to the slab gives an infinite inverse; with the origin
            // strictly between the faces this axis then limits nothing.
            const float inverse = static_cast<float>(1.0 / direction);
            const float t1 = static_cast<float>((-extents[i] - origin) * inverse);
            const float t2 = static_cast<float>((extents[i] - origin) * inverse);
            const float low = MMin(t1, t2);
            const float high = MMax(t1, t2);
            // The first slab sets the interval and the others narrow it. From (-5, 0, 0) along +x,
            // an unrotated box of half size 1 at the origin gives 4 to 6, so the distance is 4.
            entry = i == 0 ? low : MMax(entry, low);
            exit = i == 0 ? high : MMin(exit, high);
        }
        // Written on a miss too, so it has meaning only when the result is true.
        distance = MMax(entry, 0.0f);
        return exit >= entry && exit >= 0.0f;
    }
} // namespace Orvane::Engine
