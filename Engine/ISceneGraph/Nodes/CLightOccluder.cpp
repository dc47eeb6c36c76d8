/*
 * Keeps two analytic occluder shapes, a sphere and a ring, in step with the bounds of their nodes:
 * each setter stores the shape and derives the local bounding sphere from it. Each constructor
 * level adds its own type bit, so a derived occluder carries the base bit as well.
 */
#include "ISceneGraph/Nodes/CLightOccluder.h"

namespace Orvane::Engine
{
    CLightOccluder::CLightOccluder(CScene* scene) : CBoundedNode(CNameTag::fromID(CNameTag::UnnamedID), scene, 0)
    {
        _addTypeBit(LightOccluderBit);
    }

    CSphereLightOccluder::CSphereLightOccluder(CScene* scene) : CLightOccluder(scene)
    {
        _addTypeBit(SphereLightOccluderBit);
    }

    void CSphereLightOccluder::setSphere(const SSphere3DD& sphere)
    {
        m_sphere = sphere;
        setLocalSphere(sphere);
    }

    SSphere3DD CSphereLightOccluder::getWorldOccluderSphere()
    {
        return SSphere3DD(getWorldMatrix().transformPoint(m_sphere.center), m_sphere.radius);
    }

    CRingLightOccluder::CRingLightOccluder(CScene* scene) : CLightOccluder(scene)
    {
        _addTypeBit(RingLightOccluderBit);
        // The default outer radius of 1000 is already in place here, so a ring has bounds before
        // setRing() is first called.
        setLocalSphere(SSphere3DD(m_center, m_outerRadius));
    }

    void CRingLightOccluder::setRing(const SVec3DD& center, const SVec3DF& normal, float innerRadius, float outerRadius)
    {
        m_center = center;
        m_normal = normal;
        m_innerRadius = innerRadius;
        m_outerRadius = outerRadius;
        setLocalSphere(SSphere3DD(m_center, m_outerRadius));
    }

    SVec3DD CRingLightOccluder::getWorldNormal()
    {
        return getWorldMatrix().rotateVector(SVec3DD(0.0, 1.0, 0.0));
    }
} // namespace Orvane::Engine
