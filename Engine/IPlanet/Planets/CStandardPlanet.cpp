/*
 * Builds and animates the parts that hang on a standard planet's node: the shadow sphere, the
 * atmosphere with its sky sphere, and the ring with its asteroids. The constructor makes the
 * shadow sphere when the description asks for one, and applyAtmosphere can be called again to swap
 * the atmosphere. Each update turns the node, renumbers the sky and the ring for transparent
 * sorting, and moves ring and asteroids along with the eye before the base class does its own
 * update. Parts placed under the node are also held by members, so they are taken off their parent
 * before the member lets go.
 */
#include "IPlanet/Planets/CStandardPlanet.h"

#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetRing.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Fields/CRingFieldMap.h"

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t kSkySlices = 128;
        constexpr std::uint32_t kSkyStacks = 64;
        // The sky sphere reaches well beyond the scattering shell so the horizon glow is never cut off.
        constexpr double kSkyThicknessFactor = 15.0;
        // The shadow sphere sits just inside the ground so terrain never shadows itself through it.
        constexpr float kOccluderRadiusFactor = 0.95f;

        // Does nothing for a null node or one without a parent. Callers hold their own reference
        // across the call, because removeChild may drop the parent's.
        void detach(CSceneNode* node)
        {
            if (node != nullptr && node->getParent() != nullptr)
            {
                node->getParent()->removeChild(node);
            }
        }
    } // namespace

    CStandardPlanet::CStandardPlanet(CNameTag name, CScene* scene, const SPlanetDesc& desc) : CPlanet(name, scene), m_desc(desc)
    {
        if (m_desc.m_lightOccluder)
        {
            m_sphereOccluder = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(scene));
            // Centred on the node's origin; a planet radius of 1000 gives a sphere of 950.
            m_sphereOccluder->setSphere(SSphere3DD(SVec3DD(), static_cast<double>(kOccluderRadiusFactor * m_desc.m_radius)));
            getNode()->addChild(m_sphereOccluder.get());
        }
    }

    CStandardPlanet::~CStandardPlanet()
    {
        if (m_sphereOccluder)
        {
            detach(m_sphereOccluder.get());
            m_sphereOccluder = nullptr;
        }
        m_skyObject = nullptr;
        if (m_atmosphere)
        {
            // The atmosphere was given the sky object as its shell, so that link is cut before the
            // atmosphere itself goes.
            m_atmosphere->setShellObject(nullptr);
            detach(m_atmosphere.get());
            m_atmosphere = nullptr;
        }
        _releaseRing();
        // Goes after the ring, since the asteroid field was created with this physics space.
        m_desc.m_physicsSpace = nullptr;
    }

    // The asteroid field was built from the ring and from the field map's image, so it goes before
    // both. The destructor and applyRing share this method, and parts that were not made are
    // passed over.
    void CStandardPlanet::_releaseRing()
    {
        if (m_ringOccluder)
        {
            m_ringOccluder->setTexture(nullptr);
            detach(m_ringOccluder.get());
            m_ringOccluder = nullptr;
        }
        m_asteroidField = nullptr;
        if (m_ring)
        {
            detach(m_ring.get());
            m_ring = nullptr;
        }
        m_ringFieldMap = nullptr;
    }

    bool CStandardPlanet::update(CCamera* camera, float dt)
    {
        // The eye position read below depends on the camera's transform, so a stale one is
        // refreshed first.
        if (camera != nullptr && camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        // Time adds up even at speed 0. The angle is the speed times the whole time: 0.1 radians
        // per second after 20 seconds gives 2 radians. At speed 0 the node keeps its last
        // rotation.
        m_rotationTime += dt;
        if (m_desc.m_rotationSpeed != 0.0f)
        {
            getNode()->setRotationMatrix(SMatrix44F::rotationY(m_desc.m_rotationSpeed * m_rotationTime));
        }
        if (m_skyObject)
        {
            // Set again on each update, so it follows the planet's order. With an order of 1000
            // the sky gets 1200, and the ring 1100 from outside its inner radius or 1300 from
            // within.
            m_skyObject->m_transparentSortOrder = static_cast<std::uint32_t>(getRenderOrder() + SkyRenderOrderOffset);
        }
        // Without a camera there is no eye to build the ring around: it keeps last frame's geometry.
        if (camera != nullptr)
        {
            const SVec3DD eye = camera->getWorldPosition();
            if (m_ring)
            {
                m_ring->update(eye);
                if (CObject* object = m_ring->getObject())
                {
                    // Measured from the planet's centre in three dimensions, so an eye high above
                    // the ring's plane counts as outside too. A distance equal to the inner radius
                    // counts as inside.
                    const double distance = eye.distance(getNode()->getWorldPosition());
                    const std::int32_t offset =
                        distance > m_ring->getInnerRadius() ? RingRenderOrderOffset : InnerRingRenderOrderOffset;
                    object->m_transparentSortOrder = static_cast<std::uint32_t>(getRenderOrder() + offset);
                }
            }
            if (m_asteroidField)
            {
                m_asteroidField->update(eye, dt);
            }
        }
        return CPlanet::update(camera, dt);
    }

    double CStandardPlanet::getAltitudeAboveSphere(const SVec3DD& point)
    {
        // Negative below the sphere; terrain height plays no part in it.
        return point.distance(getNode()->getWorldPosition()) - static_cast<double>(m_desc.m_radius);
    }

    void CStandardPlanet::applyAtmosphere(const SPlanetAtmosphereDesc& values)
    {
        m_atmosphereValues = values;
        CResourceManager* resources = m_scene->getResourceManager();
        if (m_atmosphere)
        {
            // Without this the old atmosphere would stay a child of the node beside the new one.
            m_atmosphere->setShellObject(nullptr);
            detach(m_atmosphere.get());
        }
        m_atmosphere = resources->createAtmosphereObject();
        const auto vec = [](const float (&v)[3]) { return SVec3DF(v[0], v[1], v[2]); };
        m_atmosphere->setPlanetRadius(static_cast<double>(m_desc.m_radius));
        m_atmosphere->setThickness(static_cast<double>(values.m_thickness));
        m_atmosphere->setRayleighScattering(vec(values.m_rayleighScattering));
        m_atmosphere->setRayleighHeight(values.m_rayleighHeight);
        m_atmosphere->setMieScattering(vec(values.m_mieScattering));
        m_atmosphere->setMieExtinction(vec(values.m_mieExtinction));
        m_atmosphere->setMieHeight(values.m_mieHeight);
        m_atmosphere->setMieG(values.m_mieG);
        getNode()->addChild(m_atmosphere.get());

        C3DRenderer* renderer = m_scene->getRenderer();
        auto* manager = dynamic_cast<CPlanetManager*>(getManager());
        if (renderer == nullptr || manager == nullptr || manager->getMaterialManager() == nullptr)
        {
            // The atmosphere stays attached without a shell. Clearing the member keeps update from
            // sorting a sky that belonged to the previous atmosphere.
            m_skyObject = nullptr;
            return;
        }
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        // A radius of 6000 and a thickness of 60 give 6000 + 15 * 60 = 6900.
        const double skyRadius = static_cast<double>(m_desc.m_radius) + kSkyThicknessFactor * static_cast<double>(values.m_thickness);
        CRefPtr<CRenderMesh> sphere =
            renderer->getGeometryManager()->createSphere(kSkySlices, kSkyStacks, static_cast<float>(skyRadius), false);
        CRefPtr<CCompiledMaterialInstance> material =
            renderer->getMaterialManager()->createMaterialInstance(unnamed, manager->getMaterialManager()->getSkyMaterial());
        CRefPtr<CRenderMeshInstance> instance = sphere->createInstance(unnamed, material.get());
        m_skyObject = resources->createObject(instance.get(), unnamed);
        m_atmosphere->setShellObject(m_skyObject.get());
    }
} // namespace Orvane::Engine
