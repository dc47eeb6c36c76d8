#pragma once

#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/SPlanetDesc.h"

namespace Orvane::Engine
{
    class CAsteroidField;
    class CPlanetManager;
    class CAtmosphereObject;
    class CObject;
    class CPlanetRing;
    class CRingFieldMap;
    class CRingLightOccluder;
    class CSphereLightOccluder;
    class CXMLNode;

    // The base of terrestrial planets and gas giants: a spinning planet node, a sphere light occluder for
    // the planet's shadow, an atmosphere with its sky sphere, and a ring with its asteroid field.
    class CStandardPlanet : public CPlanet
    {
    public:
        // Offset of the sky sphere on the planet's render order.
        static constexpr std::int32_t SkyRenderOrderOffset = 200;
        // Offsets of the ring on the planet's render order: seen from beyond its inner radius, and from within.
        static constexpr std::int32_t RingRenderOrderOffset = 100;
        static constexpr std::int32_t InnerRingRenderOrderOffset = 300;
        // Capacity of a ring's mesh (around, across).
        static constexpr std::int32_t RingMaxSegmentsAround = 360;
        static constexpr std::int32_t RingMaxSegmentsAcross = 10;

        CStandardPlanet(CNameTag name, CScene* scene, const SPlanetDesc& desc);
        ~CStandardPlanet() override;

        bool update(CCamera* camera, float dt) override;
        double getAltitudeAboveSphere(const SVec3DD& point) override;

        // Replaces the atmosphere and its sky sphere. Headless (no renderer) only the atmosphere is made.
        void applyAtmosphere(const SPlanetAtmosphereDesc& values);
        // The ring of the element's Ring child: its field map and palette, the ring, the asteroid field with
        // its meshes and levels and, with ring graphics and a renderer, the ring texture, the materials of the
        // ring and the asteroid particles, and the ring's light occluder. What was made before a failure
        // stays with the planet.
        void applyRing(const SPlanetRingDesc& values, CXMLNode& element);

        const SPlanetDesc& getDesc() const { return m_desc; }
        // The spin about the node's Y axis, in radians per second; the angle goes on from the time spun so far.
        void setRotationSpeed(float radiansPerSecond) { m_desc.m_rotationSpeed = radiansPerSecond; }
        float getRotationTime() const { return m_rotationTime; }
        CSphereLightOccluder* getSphereOccluder() const { return m_sphereOccluder.get(); }
        const SPlanetAtmosphereDesc& getAtmosphereValues() const { return m_atmosphereValues; }
        CObject* getSkyObject() const { return m_skyObject.get(); }
        CAtmosphereObject* getAtmosphere() const { return m_atmosphere.get(); }
        const SPlanetRingDesc& getRingValues() const { return m_ringValues; }
        CPlanetRing* getRing() const { return m_ring.get(); }
        CRingFieldMap* getRingFieldMap() const { return m_ringFieldMap.get(); }
        CAsteroidField* getAsteroidField() const { return m_asteroidField.get(); }
        CRingLightOccluder* getRingOccluder() const { return m_ringOccluder.get(); }

    protected:
        SPlanetDesc m_desc;
        float m_rotationTime = 0.0f;
        CRefPtr<CSphereLightOccluder> m_sphereOccluder;
        SPlanetAtmosphereDesc m_atmosphereValues;
        CRefPtr<CObject> m_skyObject;
        CRefPtr<CAtmosphereObject> m_atmosphere;
        SPlanetRingDesc m_ringValues;
        CRefPtr<CPlanetRing> m_ring;
        CRefPtr<CRingFieldMap> m_ringFieldMap;
        CRefPtr<CAsteroidField> m_asteroidField;
        CRefPtr<CRingLightOccluder> m_ringOccluder;

    private:
        // Lets go of the ring's parts: the occluder drops its texture, nodes leave their parents.
        void _releaseRing();
        void _applyRingGraphics(CPlanetManager& manager);
        void _addAsteroidMeshes(CXMLNode& asteroidElement, bool graphicsOn);
        void _addAsteroidLevels(CXMLNode& asteroidElement);
    };
} // namespace Orvane::Engine
