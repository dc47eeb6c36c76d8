#pragma once

#include "IKernel/Maths/3D/CVolume.h"

namespace Orvane::Engine
{
    // What a camera or a light sees: six planes around eight corners, derived from the parameters and
    // rebuilt lazily. Every setter marks the frustum; every query that needs the geometry updates it
    // first, so even a read writes the derived fields: owners set and query a frustum on one thread.
    class CFrustum : public CVolume
    {
    public:
        static constexpr int PlaneNear = 0;
        static constexpr int PlaneTop = 1;
        static constexpr int PlaneRight = 2;
        static constexpr int PlaneBottom = 3;
        static constexpr int PlaneLeft = 4;
        static constexpr int PlaneFar = 5;

        bool intersectsFrustum(const CFrustum& frustum) const override;
        int classifyPlane(const SPlane3DD& plane) const override;
        bool intersectsSphere(const SSphere3DD& sphere) const override;
        bool intersectsBox(const SBox3DD& box) const override;
        bool intersectsRay(const SRay3DD& ray, double& distance) const override;
        int classifyFrustum(const CFrustum& frustum) const override;
        // A sphere touching a plane from inside is partial.
        int classifySphere(const SSphere3DD& sphere) const override;
        int classifyBox(const SBox3DD& box) const override;
        // Points on the surface count as inside.
        bool containsPoint(const SVec3DD& point) const override;
        // Moves the derived geometry and the parameters together and leaves the frustum unmarked.
        void transform(const SMatrix44D& matrix) override;
        void transform(const SMatrix44F& matrix) override;
        bool isEmpty() const override { return false; }
        bool isInfinite() const override { return false; }
        // The position parameter, without an update.
        SVec3DD getCenter() const override { return m_position; }

        // Rebuilds the apex, corners and planes from the parameters and clears the mark.
        virtual void _update() const = 0;
        // The four corners of the cross-section at a depth, in the order of the near corners.
        virtual void genQuad(double depth, SVec3DD quad[4]) const = 0;
        // The unit direction from the position through the point (u, v) of the far cross-section; u runs
        // from the left edge to the right, v from the bottom to the top.
        virtual SVec3DD genRay(double u, double v) const;

        // 0 the apex, 1-4 the near corners (top-left, top-right, bottom-right, bottom-left), 5-8 the far
        // corners in the same order. An id of 9 or more raises CInvalidArgumentException.
        SVec3DD getCorner(unsigned int id) const;
        // Near, top, right, bottom, left, far; the inside is on each plane's positive side.
        const SPlane3DD& getPlane(int index) const;

        const SVec3DD& getPosition() const { return m_position; }
        const SMatrix44F& getOrientation() const { return m_orientation; }
        double getNear() const { return m_near; }
        double getFar() const { return m_far; }
        void setPosition(const SVec3DD& position);
        void setOrientation(const SMatrix44F& orientation);
        void setNear(double nearDistance);
        void setFar(double farDistance);

    protected:
        CFrustum() = default;
        CFrustum(const CFrustum&) = default;
        CFrustum& operator=(const CFrustum&) = default;

        void _updateIfNeeded() const
        {
            if (m_updateNeeded)
            {
                _update();
            }
        }
        void _markForUpdate() { m_updateNeeded = true; }
        // Carries frustum-space points to the world: through the orientation, then offset by the position.
        SVec3DD _toWorld(const SVec3DD& point) const;
        // The six planes from the corners, turned so that the corners' centre lies on their positive sides.
        void _buildPlanes() const;

        mutable SVec3DD m_points[9];
        mutable SPlane3DD m_planes[6];
        mutable SVec3DD m_position;
        mutable SMatrix44F m_orientation;
        double m_near = 1.0;
        double m_far = 1000.0;
        mutable bool m_updateNeeded = true;
    };
} // namespace Orvane::Engine
