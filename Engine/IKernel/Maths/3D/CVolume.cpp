/*
 * Picks the right test for a pair of volumes when neither concrete type is known to the caller.
 * The virtual call settles this object's type, and the type tag of the argument selects the cast
 * and the method. The casts are unchecked, so a class must return the tag that matches its real
 * type.
 */
#include "IKernel/Maths/3D/CVolume.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "IKernel/Maths/3D/CSphereVolume.h"

namespace Orvane::Engine
{
    bool CVolume::intersects(const CVolume& other) const
    {
        switch (other.getType())
        {
        case TVolumeType::Sphere:
            return intersectsSphere(static_cast<const CSphereVolume&>(other).m_sphere);
        case TVolumeType::Box:
            return intersectsBox(static_cast<const CBoxVolume&>(other).m_box);
        case TVolumeType::Plane:
            // Both 0 and 2 mean that some of this volume reaches the plane's positive side, which
            // is the half-space being tested.
            return classifyPlane(static_cast<const CPlaneVolume&>(other).m_plane) != 1;
        // The three frustum kinds need no separate handling, since the cast goes to their common
        // base class.
        case TVolumeType::PerspectiveFrustum:
        case TVolumeType::OrthoFrustum:
        case TVolumeType::CustomFrustum:
            return intersectsFrustum(static_cast<const CFrustum&>(other));
        }
        ORVANE_RAISE(CNotSupportedException, "This volume type isn't supported\n");
    }

    int CVolume::classify(const CVolume& other) const
    {
        switch (other.getType())
        {
        case TVolumeType::Sphere:
            return classifySphere(static_cast<const CSphereVolume&>(other).m_sphere);
        case TVolumeType::Box:
            return classifyBox(static_cast<const CBoxVolume&>(other).m_box);
        case TVolumeType::Plane:
            // A half-space never lies inside another volume.
            return intersects(other) ? 2 : 0;
        case TVolumeType::PerspectiveFrustum:
        case TVolumeType::OrthoFrustum:
        case TVolumeType::CustomFrustum:
            return classifyFrustum(static_cast<const CFrustum&>(other));
        }
        ORVANE_RAISE(CNotSupportedException, "This volume type isn't supported\n");
    }
} // namespace Orvane::Engine
