#pragma once

#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"

namespace Orvane::Engine
{
    class CPlanetSurface;

    // A standard planet without ground whose body is a stack of up to eight cloud layers: flat spheres above
    // the radius coloured from a colour table by chained fractal noise, each turning at its own speed.
    class CGasGiantPlanet : public CStandardPlanet
    {
    public:
        static constexpr std::uint32_t LayerCount = 8;

        CGasGiantPlanet(CNameTag name, const SPlanetDesc& desc, CScene* scene);
        ~CGasGiantPlanet() override;

        // Builds or rebuilds layer `index` (surface planet name + "_cloudLayer" + index) from the record: with
        // the record's compiled material, else with one compiled from its noise terms and colour table. An
        // index above 7 throws CInvalidArgumentException; a rebuilt layer's old surface leaves the planet first.
        // Headless (no renderer) the layer's surface has no material.
        void createCloudLayer(std::uint32_t index, const SGasGiantCloudLayerDesc& layer);

        // Turns the layers by the time accumulated up to the previous frame and orders them by index.
        bool update(CCamera* camera, float dt) override;
        // Both about the sphere of the radius: there is no ground.
        double getAltitude(const SVec3DD& point) override;
        double getGroundRadius(const SVec3DD& point) override;

        const SGasGiantCloudLayerDesc& getLayer(std::uint32_t index) const { return m_layers[index]; }
        CPlanetSurface* getLayerSurface(std::uint32_t index) const { return m_layerSurfaces[index].get(); }

    private:
        CRefPtr<CCompiledMaterial> _buildMaterial(std::uint32_t index, const SGasGiantCloudLayerDesc& layer,
                                                  const CString& densityName, const CString& cloudName);

        SGasGiantCloudLayerDesc m_layers[LayerCount];
        CRefPtr<CPlanetSurface> m_layerSurfaces[LayerCount];
    };
} // namespace Orvane::Engine
