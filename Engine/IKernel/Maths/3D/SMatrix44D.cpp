/*
 * Applies, combines and inverts 4x4 double transforms and builds simple ones. The translation in
 * elements 12 to 14 counts for points but not for directions. The builders begin with a
 * default-constructed identity and overwrite the elements they need. Products and inverses are
 * computed by MatrixAlgebra into a local result, which leaves the operands untouched.
 */
#include "IKernel/Maths/3D/SMatrix44D.h"

#include "IKernel/Maths/3D/MatrixAlgebra.h"

namespace Orvane::Engine
{
    SMatrix44D::SMatrix44D(const SMatrix44F& other)
    {
        for (int i = 0; i < 16; ++i)
        {
            m[i] = other.m[i];
        }
    }

    SMatrix44D& SMatrix44D::setIdentity()
    {
        *this = Identity;
        return *this;
    }

    SMatrix44D SMatrix44D::operator*(const SMatrix44D& other) const
    {
        SMatrix44D result;
        MatrixAlgebra::multiply(m, other.m, result.m);
        return result;
    }

    SVec3DD SMatrix44D::transformPoint(const SVec3DD& p) const
    {
        return SVec3DD(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                       p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }

    SVec3DD SMatrix44D::transformPointProjective(const SVec3DD& p) const
    {
        // transformPoint skips the fourth column, so w has to be computed separately.
        const double w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
        const SVec3DD point = transformPoint(p);
        return SVec3DD(point.x / w, point.y / w, point.z / w);
    }

    SVec3DD SMatrix44D::rotateVector(const SVec3DD& v) const
    {
        return SVec3DD(v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
                       v.x * m[2] + v.y * m[6] + v.z * m[10]);
    }

    SVec3DF SMatrix44D::rotateVector(const SVec3DF& v) const
    {
        // Works in double and rounds once at the end.
        return SVec3DF(rotateVector(SVec3DD(v)));
    }

    SMatrix44D SMatrix44D::withoutTranslation() const
    {
        SMatrix44D result = *this;
        result.m[12] = 0.0;
        result.m[13] = 0.0;
        result.m[14] = 0.0;
        return result;
    }

    SVec3DD SMatrix44D::getRow(int row) const
    {
        return SVec3DD(m[4 * row], m[4 * row + 1], m[4 * row + 2]);
    }

    // Element 3 of the row keeps its value, so a row set on the identity still ends in its 0 or 1.
    SMatrix44D& SMatrix44D::setRow(int row, const SVec3DD& value)
    {
        m[4 * row] = value.x;
        m[4 * row + 1] = value.y;
        m[4 * row + 2] = value.z;
        return *this;
    }

    SMatrix44D SMatrix44D::inverse() const
    {
        SMatrix44D result;
        // A uniform scale of 1e-13 has determinant 1e-39 and is inverted; 1e-14 gives 1e-42 and
        // the input comes back.
        if (!MatrixAlgebra::invert(m, result.m, 1e-40))
        {
            return *this;
        }
        return result;
    }

    SMatrix44D SMatrix44D::makeTranslation(const SVec3DD& offset)
    {
        SMatrix44D result;
        result.setRow(3, offset);
        return result;
    }

    SMatrix44D SMatrix44D::makeScale(const SVec3DD& scale)
    {
        SMatrix44D result;
        result(0, 0) = scale.x;
        result(1, 1) = scale.y;
        result(2, 2) = scale.z;
        return result;
    }

    SMatrix44D SMatrix44D::makeLookAtRotation(const SVec3DD& eye, const SVec3DD& target, const SVec3DD& up)
    {
        // Degenerate input leaves a zero or unnormalised row rather than failing.
        SVec3DD forward = target - eye;
        forward.normalize();
        SVec3DD right = up.cross(forward);
        right.normalize();
        // The given up need not be perpendicular to forward, so the second axis is rebuilt from
        // the other two. Looking along +z with up +y gives right +x and thus the identity.
        SVec3DD newUp = forward.cross(right);
        newUp.normalize();

        SMatrix44D result;
        result.setRow(0, right);
        result.setRow(1, newUp);
        result.setRow(2, forward);
        return result;
    }
} // namespace Orvane::Engine
