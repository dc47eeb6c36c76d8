/*
 * Models a light that shines along one direction and keeps the settings of its shadow cascades.
 * The local plane holds the direction, and updateVolume turns it by the world orientation and
 * moves it through the world position to get the world plane. Setters mark the volume or the
 * cascades dirty; the volume getters bring the planes up to date before handing them out. The
 * cascade setters work on the active cascades, so the count has to be set before the distances,
 * intervals and resolution that go with it.
 */
#include "ISceneGraph/Nodes/CInfiniteLight.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"

namespace Orvane::Engine
{
    namespace CInfiniteLightDetail
    {
        constexpr double Unbounded = 999999999999.0;

        // A zero vector stays zero instead of being divided by its length.
        SVec3DF unitOrZero(const SVec3DF& v)
        {
            const float length = v.length();
            return length > 0.0f ? v / length : SVec3DF();
        }

        // Planes are kept with float precision.
        SPlane3DD floatPlane(const SVec3DF& normal, double offset)
        {
            return SPlane3DD(SVec3DD(normal), static_cast<float>(offset));
        }
    } // namespace CInfiniteLightDetail

    CInfiniteLight::CInfiniteLight(CNameTag name, CScene* scene, const SVec3DF& direction, std::uint32_t creationFlags)
        : CLight(name, scene, creationFlags)
    {
        for (std::uint32_t i = 0; i < CascadeSlots; ++i)
        {
            const auto f = static_cast<float>(i);
            // The default ranges join without gaps and grow with the square of the index: slot 2
            // runs from 0.004 to 0.009.
            m_cascadeRanges[i] = SVec2DF(f * f * 0.001f, (f + 1.0f) * (f + 1.0f) * 0.001f);
            m_cascadeUpdate[i] = SVec2DF(0.0f, 0.008333334f);
            // Matches the default m_shadowMapResolution of 1024. A different default there needs
            // the same change here, because setShadowMapResolution returns early when the value is
            // unchanged.
            m_cascadeParameters[i] = SVec4DF(0.0f, 1024.0f, 1.0f / 1024.0f, 250.0f);
            m_cascadeOffsets[i] = SVec4DF(0.002f, 0.015f, 0.0f, 0.0f);
            m_cascadeDirty[i] = true;
        }
        m_lightType = TLightType::Infinite;
        _addTypeBit(InfiniteLightBit);
        const SVec3DF d = CInfiniteLightDetail::unitOrZero(direction);
        // The light owns both planes and deletes them in its destructor. The world plane is a
        // starting value that updateVolume rewrites from the local one.
        m_localPlane = new CPlaneVolume(CInfiniteLightDetail::floatPlane(d.negated(), 0.0));
        m_worldPlane = new CPlaneVolume(CInfiniteLightDetail::floatPlane(d, 0.0));
        _setUnboundedBounds();
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_addSubResource(this);
        }
    }

    CInfiniteLight::~CInfiniteLight()
    {
        // The qualified call makes it plain that this class's version runs in a destructor. The
        // planes go after it, so they still exist while the light leaves the resource manager.
        CInfiniteLight::_onDestroy();
        delete m_worldPlane;
        delete m_localPlane;
    }

    void CInfiniteLight::_onDestroy()
    {
        // A light with id -1 is in no pool and has nothing to give back.
        if (m_subResID != -1 && m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_removeSubResource(this);
        }
        for (std::uint32_t i = 0; i < CascadeSlots; ++i)
        {
            m_cascadeShadowMaps[i] = nullptr;
            m_cascadeCameras[0][i] = nullptr;
            m_cascadeCameras[1][i] = nullptr;
        }
        CLight::_onDestroy();
    }

    void CInfiniteLight::_setUnboundedBounds()
    {
        const double r = CInfiniteLightDetail::Unbounded;
        setLocalBounds(SSphere3DD(SVec3DD(), r), SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
    }

    CVolume* CInfiniteLight::getLocalVolume()
    {
        _refreshVolume();
        return m_localPlane;
    }

    CVolume* CInfiniteLight::getWorldVolume()
    {
        _refreshVolume();
        return m_worldPlane;
    }

    void CInfiniteLight::updateVolume()
    {
        CLight::updateVolume();
        // Has to follow the base call, which sets the finite bounds of a light with an influence
        // radius.
        _setUnboundedBounds();
        // The orientation and position read below must be current, or the plane would be built
        // from the old placement.
        if (m_transformDirty)
        {
            updateTransform();
        }
        const SVec3DD& n = m_localPlane->m_plane.normal;
        const SVec3DF rotated = m_worldOrientation.rotate(
            SVec3DF(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)));
        // The offset puts the light's position on the plane. With a normal of (0, 1, 0) and a
        // position of (0, 5, 0) it is -5, and 5 - 5 = 0.
        m_worldPlane->m_plane =
            CInfiniteLightDetail::floatPlane(rotated, -SVec3DD(rotated).dot(m_worldPosition));
    }

    void CInfiniteLight::setDirection(const SVec3DF& direction, bool keepDistance)
    {
        // Read before setPosition changes the position it is measured from.
        const double distance = m_position.length();
        const SVec3DF d = CInfiniteLightDetail::unitOrZero(direction);
        if (keepDistance)
        {
            setPosition(SVec3DD(d).scaled(distance));
        }
        // With keepDistance the plane goes through the new position. From distance 10, direction
        // (3, 0, 4) becomes (0.6, 0, 0.8) and the position (6, 0, 8); the normal is (-0.6, 0,
        // -0.8), and -3.6 - 6.4 + 10 = 0.
        m_localPlane->m_plane = CInfiniteLightDetail::floatPlane(d.negated(), distance);
        // The world plane is rebuilt later, when the volume is next refreshed.
        m_volumeDirty = true;
    }

    int CInfiniteLight::_classifyQueryVolume(const CVolume& volume)
    {
        // Called for its refresh; the plane itself is read from the member below.
        getWorldVolume();
        switch (volume.classifyPlane(m_worldPlane->m_plane))
        {
        case 0:
            return 1;
        case 1:
            return 0;
        default:
            return 2;
        }
    }

    // Resets what was rendered or placed for the cascade and marks it dirty. Its range, intervals
    // and parameters stay as they were.
    void CInfiniteLight::_dropCascade(std::uint32_t index)
    {
        m_cascadeShadowMaps[index] = nullptr;
        m_cascadeCameras[0][index] = nullptr;
        m_cascadeCameras[1][index] = nullptr;
        m_cascadeMatrices[index] = SMatrix44F();
        m_cascadeDirty[index] = true;
    }

    void CInfiniteLight::setShadowMode(std::int32_t mode)
    {
        if (mode == m_shadowMode)
        {
            return;
        }
        m_shadowMode = mode;
        for (std::uint32_t i = 0; i < CascadeSlots; ++i)
        {
            _dropCascade(i);
        }
    }

    void CInfiniteLight::setCascadeCount(std::uint32_t count)
    {
        if (count == m_cascadeCount)
        {
            return;
        }
        if (count > MaxCascades)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shadow map count, limit is 7\n");
        }
        m_cascadeCount = count;
        // Runs over all eight slots, not just up to the old count: a count of 2 resets slots 2 to
        // 7.
        for (std::uint32_t i = count; i < CascadeSlots; ++i)
        {
            _dropCascade(i);
        }
    }

    void CInfiniteLight::setShadowMapResolution(std::uint32_t resolution)
    {
        if (resolution == m_shadowMapResolution)
        {
            return;
        }
        m_shadowMapResolution = resolution;
        for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
        {
            CTexture* map = m_cascadeShadowMaps[i].get();
            // A map that already has the new size is kept; for the others the reference is let go
            // here.
            if (map != nullptr && (map->getWidth() != resolution || map->getHeight() != resolution))
            {
                m_cascadeShadowMaps[i] = nullptr;
            }
            m_cascadeParameters[i].y = static_cast<float>(resolution);
            // The resolution must not be 0, since its reciprocal is stored: 2048 gives
            // 0.00048828125.
            m_cascadeParameters[i].z = 1.0f / static_cast<float>(resolution);
            m_cascadeDirty[i] = true;
        }
    }

    void CInfiniteLight::setCascadeDistances(const float* distances)
    {
        // Without active cascades there is no last distance, and the unsigned count - 1 below
        // would wrap round.
        if (m_cascadeCount == 0)
        {
            return;
        }
        for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
        {
            m_cascadeRanges[i] = SVec2DF(0.0f, distances[i]);
        }
        for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
        {
            // Takes the last distance as the farthest, so the distances should ascend. For 50 and
            // 200 the ranges are 0 to 50 and 0 to 200, and both cascades store 200.
            m_cascadeParameters[i].x = distances[m_cascadeCount - 1];
            m_cascadeDirty[i] = true;
        }
    }

    void CInfiniteLight::setCascadeUpdateIntervals(const float* intervals)
    {
        for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
        {
            // The timer in x runs on, so a new interval does not restart the wait.
            m_cascadeUpdate[i].y = intervals[i];
        }
    }

    std::uint32_t CInfiniteLight::findCascade(CCamera* camera, const CVolume* volume)
    {
        if (volume->getType() == TVolumeType::Sphere)
        {
            const auto* sphere = static_cast<const CSphereVolume*>(volume);
            // The far side of the sphere as seen from the camera. A centre 30 away with radius 25
            // reaches 55, which misses a cascade ending at 50 and fits the next one ending at 200.
            // With ascending ranges the first hit is the tightest.
            const double reach =
                camera->getWorldPosition().distance(sphere->m_sphere.center) + sphere->m_sphere.radius;
            for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
            {
                if (reach <= m_cascadeRanges[i].y)
                {
                    return i;
                }
            }
        }
        else
        {
            for (std::uint32_t i = 0; i < m_cascadeCount; ++i)
            {
                COrthoCamera* cascadeCamera = m_cascadeCameras[0][i].get();
                // A cascade whose camera the lighting subsystem has not made yet holds nothing.
                if (cascadeCamera != nullptr && cascadeCamera->getFrustum()->classify(*volume) == 1)
                {
                    return i;
                }
            }
        }
        // The check for 0 keeps the unsigned subtraction from wrapping.
        return m_cascadeCount == 0 ? 0 : m_cascadeCount - 1;
    }
} // namespace Orvane::Engine
