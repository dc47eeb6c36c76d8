#pragma once

#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"

namespace Orvane::Engine
{
    class CPlanetSurface;

    // A standard planet with ground. The ground surface gives the CPU heights that game code meets the
    // terrain through (getAltitude, getGroundRadius).
    class CTerrestrialPlanet : public CStandardPlanet
    {
    public:
        CTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc, CScene* scene);
        ~CTerrestrialPlanet() override;

        // Builds the layered ground material in code from the description and the root's Material
        // section, compiles it and makes the ground surface (planet name + "_ground"). Without faces,
        // or without a renderer, the material is CPU-only: heights, no drawing.
        void createGround(const SPlanetGroundDesc& desc, CXMLNode& root);

        // One cloud layer (planet name + "_cloudLayer") at the description's altitude above the radius: with the
        // description's compiled material, else with a cloud material compiled from fractal noise. A repeated
        // call replaces the layer. Headless (no renderer) the layer's surface has no material.
        void createClouds(const SPlanetCloudDesc& desc);

        double getAltitude(const SVec3DD& point) override;
        double getGroundRadius(const SVec3DD& point) override;

        const SPlanetGroundDesc& getGroundDesc() const { return m_groundDesc; }
        CPlanetSurface* getGroundSurface() const { return m_groundSurface.get(); }
        const SPlanetCloudDesc& getCloudDesc() const { return m_cloudDesc; }
        CPlanetSurface* getCloudSurface() const { return m_cloudSurface.get(); }

    private:
        SPlanetGroundDesc m_groundDesc;
        CRefPtr<CPlanetSurface> m_groundSurface;
        SPlanetCloudDesc m_cloudDesc;
        CRefPtr<CPlanetSurface> m_cloudSurface;
    };
} // namespace Orvane::Engine
