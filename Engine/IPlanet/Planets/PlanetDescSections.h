#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IPlanet/Planets/SPlanetDesc.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPlanetManager;
    class CVec3DFLUT;
    class CXMLNode;

    // The ground of a terrestrial planet as its description gives it.
    struct SPlanetGroundDesc
    {
        std::int32_t m_heightmapSize = 512;
        // A fraction of the elevation range.
        float m_seaLevel = 0.3f;
        float m_slopePower = 1.0f;
        float m_fractalAltitude = 0.1f;
        float m_fractalSlope = 0.3f;
        // Scalar graph of the terrain height, supplied by the loader's caller.
        CRefPtr<CMaterialNode> m_heightNode;
        // Vector graph of the biome map; may be empty.
        CRefPtr<CMaterialNode> m_biomeNode;
        std::int32_t m_biomeMapSize = 512;
        bool m_mipmaps = false;
        SVec2DF m_elevationRange{0.0f, 12.0f};
        std::int32_t m_maxDepthLevel = 16;
    };

    struct SPlanetOceanDesc
    {
        // Only the first three components are read; the fourth keeps the default's 0.0025.
        SVec4DF m_deepColor{0.05f * 0.0025f, 0.35f * 0.0025f, 0.05f * 0.0025f, 0.0025f};
        SVec4DF m_shallowColor{0.05f * 0.0025f, 0.35f * 0.0025f, 0.05f * 0.0025f, 0.0025f};
        float m_timeScale = 0.5f;
        float m_amplitude = 1.0f;
        float m_wind = 600.0f;
        bool m_foamEnabled = true;
        SVec4DF m_foamParameters{-1.0f, 0.99f, 30.0f, 0.01f};
        float m_foamIntensity = 0.3f;
        CString m_foamTexture{"$Dev/Textures/Foam.png"};
    };

    struct SPlanetCloudDesc
    {
        // Above the planet radius.
        float m_altitude = 100.0f;
        // Used instead of the builder's own material when a caller supplies one.
        CRefPtr<CCompiledMaterial> m_material;
    };

    struct SGasGiantCloudLayerDesc
    {
        static constexpr std::uint32_t NoiseCount = 3;

        float m_altitude = 100.0f;
        CRefPtr<CCompiledMaterial> m_material;
        // Radians per second about the planet's Y axis.
        float m_rotationSpeed = 0.0f;
        CNameTag m_colorTable;
        CRefPtr<CTexture> m_colorTableTexture;
        SVec3DF m_noiseScale[NoiseCount] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
        SVec3DF m_noiseOffset[NoiseCount] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        float m_noiseStrength[NoiseCount] = {0.0f, 0.0f, 0.0f};
        std::int32_t m_noiseOctaves[NoiseCount] = {4, 4, 4};
        float m_noiseWeight[NoiseCount] = {0.5f, 0.5f, 0.5f};
        float m_noiseFrequency[NoiseCount] = {2.0f, 2.0f, 2.0f};
        bool m_transparent = false;
    };

    // The ground material's own settings, from the description's Material section.
    struct SPlanetGroundMaterialSection
    {
        // 0 float, 1 emulated double, 2 double.
        std::int32_t m_noisePrecision = 1;
        bool m_wireframe = false;
        // 0 none, 1 front, 2 back.
        std::uint32_t m_cullMode = 2;
        float m_blendFrequencies[3] = {16.6571f, 24.5812f, 33.9124f};
        float m_blendWeights[3] = {0.7f, 0.49f, 0.34f};
        std::int32_t m_uvLevel0 = 8;
        std::int32_t m_uvLevel1 = 0;
        std::int32_t m_fractalLevel = 7;
        float m_emissiveIntensity = 1000.0f;
        SVec4DF m_illumColor{0.0f, 0.0f, 0.0f, 0.0f};
        float m_illumAltDecay = 0.0f;
    };

    // Radius and rotation speed from the Global section (a missing one keeps both). A radius that is no
    // positive finite number: CInvalidDataException.
    void readGlobalDesc(CXMLNode& global, SPlanetDesc& desc);
    // The planet node's position from Global's Position child; an absent or empty coordinate is 0, a
    // non-finite one a CInvalidDataException naming the file and the value.
    SVec3DD readGlobalPosition(CXMLNode& global);

    // Each reader leaves the record untouched and answers false when the section is missing or its State
    // is absent, empty or false; otherwise it reads the section's keys over the record's values.
    bool readAtmosphereDesc(CXMLNode& section, SPlanetAtmosphereDesc& desc);
    // A ring radius that is not finite, a negative Min or a Max that is not positive: CInvalidDataException.
    bool readRingDesc(CXMLNode& section, SPlanetRingDesc& desc);
    bool readGroundDesc(CXMLNode& section, SPlanetGroundDesc& desc);
    bool readOceanDesc(CXMLNode& section, SPlanetOceanDesc& desc);
    bool readCloudDesc(CXMLNode& section, SPlanetCloudDesc& desc);
    // The colour-table texture is made with the texture manager of the manager's renderer; without one
    // a ColorTable makes no texture (the planet loads for its CPU heights only).
    bool readGasGiantCloudLayerDesc(CPlanetManager* manager, CXMLNode& section, SGasGiantCloudLayerDesc& desc);

    // The Material child of the description root; the emissive entries only when faces are made.
    SPlanetGroundMaterialSection readGroundMaterialSection(CXMLNode& root, bool createFaces);

    // 128 R8G8B8A8 pixels of the curve over [0, 1]; values are clamped to [0, 1] first, alpha is 255.
    CArray<std::uint8_t> makeColorTablePixels(const CVec3DFLUT& curve);
} // namespace Orvane::Engine
