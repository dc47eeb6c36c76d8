/*
 * Wraps a sphere struct as a volume, so that code holding a CVolume can test it without knowing
 * its shape. Its state is the centre and radius alone, with nothing cached, so a change to the
 * public member takes effect in the next call.
 */
#pragma once

#include "IKernel/Maths/3D/CVolume.h"

namespace Orvane::Engine
{
    class CSphereVolume : public CVolume
    {
    public:
        // Empty: radius -1.
        CSphereVolume() : m_sphere(SVec3DD::Zero, -1.0) {}
        explicit CSphereVolume(const SSphere3DD& sphere) : m_sphere(sphere) {}

        const SSphere3DD& getSphere() const { return m_sphere; }

        bool intersectsFrustum(const CFrustum& frustum) const override;
        int classifyPlane(const SPlane3DD& plane) const override;
        // Spheres that only touch do not intersect.
        bool intersectsSphere(const SSphere3DD& sphere) const override;
        bool intersectsBox(const SBox3DD& box) const override;
        // The ray needs a unit direction.
        bool intersectsRay(const SRay3DD& ray, double& distance) const override;
        int classifyFrustum(const CFrustum& frustum) const override;
        int classifySphere(const SSphere3DD& sphere) const override;
        int classifyBox(const SBox3DD& box) const override;
        bool containsPoint(const SVec3DD& point) const override;
        TVolumeType getType() const override { return TVolumeType::Sphere; }
        // Moves the centre; the radius is not scaled.
        void transform(const SMatrix44D& matrix) override;
        void transform(const SMatrix44F& matrix) override;
        // A radius of exactly 0 counts as empty too, not just the default of -1.
        bool isEmpty() const override { return m_sphere.radius <= 0.0; }
        // Written as a negated comparison so that a radius that is not a number also counts as
        // infinite.
        bool isInfinite() const override { return !(m_sphere.radius < SBox3DD::EmptyThreshold); }
        SVec3DD getCenter() const override { return m_sphere.center; }

        // Read directly by CVolume::intersects and CVolume::classify once getType has told them
        // the class.
        SSphere3DD m_sphere;
    };
} // namespace Orvane::Engine
