#pragma once

#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/SPlanetDesc.h"

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/CRGBSpectrum.h"

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CXMLNode;

    // A sun: one flat emissive sphere whose terrain nodes glow with the colour of the star's spectrum at its
    // intensity, spinning about the node's Y axis.
    class CStar : public CPlanet
    {
    public:
        static constexpr const char* ColorParameterName = "colorAndIntensity";

        CStar(CNameTag name, CScene* scene, const SPlanetDesc& desc);
        ~CStar() override;

        // Both give the node its colour first.
        void onNodeHeightmapCreated(CTerrainNode* node) override;
        void onNodeUpdated(CTerrainNode* node) override;

        bool update(CCamera* camera, float dt) override;
        double getAltitude(const SVec3DD& point) override;
        double getGroundRadius(const SVec3DD& point) override;
        // getAltitudeAboveSphere stays the base's: the plain distance from the centre.

        // Negative intensities are taken as 0; the nodes take it at their next update.
        void setIntensity(double intensity) { m_intensity = intensity > 0.0 ? intensity : 0.0; }
        double getIntensity() const { return m_intensity; }
        // A black spectrum glows white.
        void setSpectrum(const CRGBSpectrum& spectrum) { m_spectrum = spectrum; }
        const CRGBSpectrum& getSpectrum() const { return m_spectrum; }
        // The (r, g, b, intensity) its nodes are given.
        SVec4DF getNodeColor() const;

        // Builds the surface (name + "_surface"): with the given material, or the one already given, else an
        // emissive procedural material compiled from the root's Material section (Wireframe, Culling). Headless
        // (no renderer) the surface has no material. Compile and surface failures propagate.
        void createSurface(CCompiledMaterial* material, CXMLNode& root);

        CPlanetSurface* getSurface() const { return m_surface.get(); }
        float getRadius() const { return m_radius; }
        float getRotationTime() const { return m_rotationTime; }

    private:
        void _setNodeColor(CTerrainNode* node) const;
        CRefPtr<CCompiledMaterial> _buildMaterial(CXMLNode& root);

        float m_radius;
        float m_rotationSpeed;
        // Kept for the owner; the star has no physics of its own.
        CRefPtr<CPhysicsSpace> m_physicsSpace;
        float m_rotationTime = 0.0f;
        CRefPtr<CCompiledMaterial> m_givenMaterial;
        CRefPtr<CPlanetSurface> m_surface;
        CRGBSpectrum m_spectrum{0.0f, 0.0f, 0.0f};
        double m_intensity = 0.0;
    };
} // namespace Orvane::Engine
