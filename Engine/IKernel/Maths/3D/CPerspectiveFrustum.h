/*
 * Describes a frustum by two shape parameters, while the position, the near and far distances and
 * the cached points come from the base class.
 */
#pragma once

#include "IKernel/Maths/3D/CFrustum.h"

namespace Orvane::Engine
{
    class CPerspectiveFrustum : public CFrustum
    {
    public:
        CPerspectiveFrustum() = default;
        CPerspectiveFrustum(const CPerspectiveFrustum&) = default;
        CPerspectiveFrustum& operator=(const CPerspectiveFrustum&) = default;

        TVolumeType getType() const override { return TVolumeType::PerspectiveFrustum; }
        void _update() const override;
        void genQuad(double depth, SVec3DD quad[4]) const override;

        double getAspectRatio() const { return m_aspectRatio; }
        // The vertical angle in radians.
        double getFieldOfView() const { return m_fieldOfView; }
        // Stored without a range check; the cached points keep their old shape until the next
        // update.
        void setAspectRatio(double aspectRatio);
        void setFieldOfView(double fieldOfView);

    private:
        double m_aspectRatio = 1.0;
        // Cameras always set their own angle.
        double m_fieldOfView = 45.0;
    };
} // namespace Orvane::Engine
