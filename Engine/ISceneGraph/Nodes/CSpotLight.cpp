/*
 * Shapes a spot light's cone as two frusta, one local and one in the world, and converts between
 * its power and intensity. A new outer angle marks the volume dirty, and updateVolume rebuilds
 * both frusta, the shadow projection and the local bounds together. Angles are full cone angles in
 * radians, hence the halving before each tangent and cosine.
 */
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <cmath>
#include <numbers>

namespace Orvane::Engine
{
    namespace CSpotLightDetail
    {
        // The solid angle uses pi in double precision: the figures the lighting was tuned with.
        constexpr double Pi = std::numbers::pi;
        constexpr float NearPlane = 0.0001f;

        SBox3DD boxAround(const CFrustum& frustum)
        {
            SBox3DD box;
            for (unsigned int i = 0; i < 9; ++i)
            {
                box.extend(frustum.getCorner(i));
            }
            return box;
        }

        // The aspect ratio of 1 makes a square pyramid whose sides touch the round cone, so it
        // holds the cone plus some space at the corners.
        void shapeCone(CPerspectiveFrustum& frustum, float angle, float length)
        {
            frustum.setFieldOfView(angle);
            frustum.setAspectRatio(1.0);
            frustum.setNear(NearPlane);
            frustum.setFar(length);
        }
    } // namespace CSpotLightDetail

    CSpotLight::CSpotLight(CScene* scene)
        : CLight(CNameTag::fromID(CNameTag::UnnamedID), scene, 4), m_localFrustum(new CPerspectiveFrustum()),
          m_worldFrustum(new CPerspectiveFrustum())
    {
        m_lightType = TLightType::Spot;
        _addTypeBit(SpotLightBit);
    }

    CSpotLight::~CSpotLight()
    {
        m_shadow.releaseResources();
        delete m_worldFrustum;
        delete m_localFrustum;
    }

    // The light keeps ownership, and updateVolume reshapes the same object in place, so the
    // pointer is no snapshot.
    CVolume* CSpotLight::getLocalVolume()
    {
        _refreshVolume();
        return m_localFrustum;
    }

    CVolume* CSpotLight::getWorldVolume()
    {
        _refreshVolume();
        return m_worldFrustum;
    }

    void CSpotLight::updateVolume()
    {
        CLight::updateVolume();
        const auto r = static_cast<float>(m_localSphere->m_sphere.radius);
        const float t = std::tan(m_outerAngle * 0.5f);
        const float n = CSpotLightDetail::NearPlane;
        m_shadowProjection = SMatrix44F();
        m_shadowProjection(0, 0) = 1.0f / t;
        m_shadowProjection(1, 1) = 1.0f / t;
        // With w = z, depth becomes r(z - n) / ((r - n)z): 0 at the near plane and 1 at the
        // radius. The radius must be greater than n.
        m_shadowProjection(2, 2) = r / (r - n);
        m_shadowProjection(2, 3) = 1.0f;
        m_shadowProjection(3, 2) = -n * r / (r - n);
        m_shadowProjection(3, 3) = 0.0f;

        CSpotLightDetail::shapeCone(*m_localFrustum, m_outerAngle, r);
        m_localFrustum->setPosition(SVec3DD());
        CSpotLightDetail::shapeCone(*m_worldFrustum, m_outerAngle, r);
        // The world frustum copies position and orientation, so a pending transform has to be
        // worked out first.
        if (m_transformDirty)
        {
            updateTransform();
        }
        m_worldFrustum->setPosition(m_worldPosition);
        m_worldFrustum->setOrientation(m_worldOrientation.toMatrix());

        const SBox3DD box = CSpotLightDetail::boxAround(*m_localFrustum);
        // Half the box's diagonal reaches its corners from the centre, so the sphere encloses the
        // whole box.
        const SVec3DD halfDiagonal = box.getSize().scaled(0.5);
        setLocalBounds(SSphere3DD(box.getCenter(), halfDiagonal.length()), box);
    }

    CBoxVolume* CSpotLight::getWorldBox()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (!m_worldBoxDirty)
        {
            return m_worldBox;
        }
        if (m_volumeDirty)
        {
            updateVolume();
        }
        m_worldBoxDirty = false;
        // Built from the corners of the world frustum and not from the local box, which would grow
        // when turned.
        m_worldBox->m_box = CSpotLightDetail::boxAround(*m_worldFrustum);
        return m_worldBox;
    }

    // The mean of the inner and outer cones' solid angles, each 2 pi (1 - cosine). Cosines of 0.5
    // and 0 give 2 pi - 0.5 pi = 1.5 pi, midway between pi and 2 pi.
    double CSpotLight::_solidAngle() const
    {
        const double cosines = static_cast<double>(m_cosHalfInner + m_cosHalfOuter);
        return 2.0 * CSpotLightDetail::Pi - cosines * CSpotLightDetail::Pi;
    }

    double CSpotLight::powerToIntensity(double power) const
    {
        return power / _solidAngle();
    }

    double CSpotLight::intensityToPower(double intensity) const
    {
        return intensity * _solidAngle();
    }

    void CSpotLight::setOuterAngle(float angle)
    {
        m_outerAngle = angle;
        m_cosHalfOuter = std::cos(angle / 2.0f);
        m_volumeDirty = true;
        // Narrowing the outer cone below the inner one pulls the inner angle and its cosine down
        // with it.
        if (angle < m_innerAngle)
        {
            m_innerAngle = angle;
            m_cosHalfInner = m_cosHalfOuter;
        }
    }

    // The volume stays valid, as the frusta depend on the outer angle alone.
    void CSpotLight::setInnerAngle(float angle)
    {
        m_innerAngle = angle;
        m_cosHalfInner = std::cos(angle / 2.0f);
    }

    void CSpotLight::setCastShadows(bool castShadows)
    {
        m_shadow.m_castShadows = castShadows;
        m_shadow.releaseResources();
    }

    void CSpotLight::updateShadowResolution(CCamera* camera)
    {
        m_shadow.updateResolution(getWorldSphere()->m_sphere, camera,
                                  "Spot light shadow map update must be based upon perspective camera\n");
    }
} // namespace Orvane::Engine
