#pragma once

#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"

namespace Orvane::Engine
{
    class CFluidPipe;
    class CMaterialManager;
    class CNoiseSpectrum;
    class CPhillipsSpectrum;
    class CPlanetLayeredMaterial;
    class CPlanetSurface;
    class CRenderPipe;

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
        // The ocean surface (planet name + "_ocean") at the planet radius, drawn with a fluid material whose
        // waves come from three wave spectra and a noise spectrum of the planet manager's fluid pipe; its
        // colour and foam follow the ground's heightmap when there is ground. Without a renderer the
        // surface is made without material.
        void createOcean(const SPlanetOceanDesc& desc);

        // The fluid pipe in the root pipe's tree (the root included), or none.
        static CFluidPipe* findFluidPipe(CRenderPipe* root);

        double getAltitude(const SVec3DD& point) override;
        double getGroundRadius(const SVec3DD& point) override;

        const SPlanetGroundDesc& getGroundDesc() const { return m_groundDesc; }
        CPlanetSurface* getGroundSurface() const { return m_groundSurface.get(); }
        const SPlanetCloudDesc& getCloudDesc() const { return m_cloudDesc; }
        CPlanetSurface* getCloudSurface() const { return m_cloudSurface.get(); }
        const SPlanetOceanDesc& getOceanDesc() const { return m_oceanDesc; }
        CPlanetSurface* getOceanSurface() const { return m_oceanSurface.get(); }
        CTexture* getSpectrumTexture() const { return m_spectrumTexture.get(); }
        CTexture* getSpectrumNormalTexture() const { return m_spectrumNormalTexture.get(); }
        CTexture* getFoamTexture() const { return m_foamTexture.get(); }
        CPhillipsSpectrum* getWaveSpectrum(std::uint32_t index) const { return m_waveSpectra[index].get(); }
        CNoiseSpectrum* getNoiseSpectrum() const { return m_noiseSpectrum.get(); }

    private:
        void _releaseOcean();

        SPlanetGroundDesc m_groundDesc;
        CRefPtr<CPlanetSurface> m_groundSurface;
        SPlanetCloudDesc m_cloudDesc;
        CRefPtr<CPlanetSurface> m_cloudSurface;
        SPlanetOceanDesc m_oceanDesc;
        CRefPtr<CTexture> m_spectrumTexture;
        CRefPtr<CTexture> m_spectrumNormalTexture;
        CRefPtr<CTexture> m_foamTexture;
        // The fourth slot stays empty.
        CRefPtr<CPhillipsSpectrum> m_waveSpectra[4];
        CRefPtr<CNoiseSpectrum> m_noiseSpectrum;
        CRefPtr<CPlanetSurface> m_oceanSurface;
    };

    // The ground's layers and biome rules from the description root: every Layer below Layers (depth first)
    // becomes a standard material of the manager in the layer table under its ID, then every Rule of every
    // Biome below Rules is added; ID -1 skips a layer, a biome with its rules, or a rule. The emissive
    // channel is on when any layer names an EmissiveTexPack.
    void addGroundLayers(CXMLNode& root, CPlanetLayeredMaterial& material, CMaterialManager& manager,
                         const SPlanetGroundMaterialSection& section);
} // namespace Orvane::Engine
