/*
 * A frustum with the same rectangular cross-section at every depth, described by four edge
 * offsets. The base class holds the position, orientation and depth range and answers the queries;
 * this class supplies the corners.
 */
#pragma once

#include "IKernel/Maths/3D/CFrustum.h"

namespace Orvane::Engine
{
    class COrthoFrustum : public CFrustum
    {
    public:
        COrthoFrustum() = default;
        // The near and far distances are not set here: they keep the base's 1 and 1000 until their
        // setters are called.
        COrthoFrustum(double left, double right, double bottom, double top)
            : m_left(left), m_right(right), m_bottom(bottom), m_top(top)
        {
        }
        COrthoFrustum(const COrthoFrustum&) = default;
        COrthoFrustum& operator=(const COrthoFrustum&) = default;

        TVolumeType getType() const override { return TVolumeType::OrthoFrustum; }
        void _update() const override;
        void genQuad(double depth, SVec3DD quad[4]) const override;

        double getLeft() const { return m_left; }
        double getRight() const { return m_right; }
        double getBottom() const { return m_bottom; }
        double getTop() const { return m_top; }
        void setLeft(double left);
        void setRight(double right);
        void setBottom(double bottom);
        void setTop(double top);

    private:
        // Offsets in frustum space, before orientation and position apply; the defaults give a 2
        // by 2 section centred on the axis.
        double m_left = -1.0;
        double m_right = 1.0;
        double m_bottom = -1.0;
        double m_top = 1.0;
    };
} // namespace Orvane::Engine
