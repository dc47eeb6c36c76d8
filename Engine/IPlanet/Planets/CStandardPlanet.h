#pragma once

#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/SPlanetDesc.h"

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CObject;
    class CSphereLightOccluder;

    // The base of terrestrial planets and gas giants: a spinning planet node, a sphere light occluder for
    // the planet's shadow, and an atmosphere with its sky sphere.
    class CStandardPlanet : public CPlanet
    {
    public:
        // Offset of the sky sphere on the planet's render order.
        static constexpr std::int32_t SkyRenderOrderOffset = 200;

        CStandardPlanet(CNameTag name, CScene* scene, const SPlanetDesc& desc);
        ~CStandardPlanet() override;

        bool update(CCamera* camera, float dt) override;
        double getAltitudeAboveSphere(const SVec3DD& point) override;

        // Replaces the atmosphere and its sky sphere. Headless (no renderer) only the atmosphere is made.
        void applyAtmosphere(const SPlanetAtmosphereDesc& values);

        const SPlanetDesc& getDesc() const { return m_desc; }
        float getRotationTime() const { return m_rotationTime; }
        CSphereLightOccluder* getSphereOccluder() const { return m_sphereOccluder.get(); }
        const SPlanetAtmosphereDesc& getAtmosphereValues() const { return m_atmosphereValues; }
        CObject* getSkyObject() const { return m_skyObject.get(); }
        CAtmosphereObject* getAtmosphere() const { return m_atmosphere.get(); }

    protected:
        SPlanetDesc m_desc;
        float m_rotationTime = 0.0f;
        CRefPtr<CSphereLightOccluder> m_sphereOccluder;
        SPlanetAtmosphereDesc m_atmosphereValues;
        CRefPtr<CObject> m_skyObject;
        CRefPtr<CAtmosphereObject> m_atmosphere;
    };
} // namespace Orvane::Engine
