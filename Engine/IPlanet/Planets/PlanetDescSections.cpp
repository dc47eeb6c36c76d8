/*
 * Turns the sections of a planet's XML description into the plain records its builders work from.
 * An optional section is gated by its State attribute first, and small helpers then read keys over
 * the value already in the record, so a default survives an absent key. Radii and positions are
 * checked as they are read and raise an exception when unusable. A gas giant layer goes further:
 * its noise terms are filled by ID, and its ColorTable curve is sampled into pixels, made into a
 * texture and referred to by that texture's name. The counter that numbers these textures is the
 * one piece of state kept between calls.
 */
#include "PlanetDescSections.h"

#include "CPlanetManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/XMLValueErrors.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IKernel/Resources/Images/C2DImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace Orvane::Engine
{
    namespace
    {
        // Tied to the sampling step in makeColorTablePixels: with 128 texels the last index is
        // 127, and 127 steps of 0.007874016 reach 1. A new width needs a new step, or the table
        // covers only part of the curve or runs past its end.
        constexpr std::uint32_t kColorTableWidth = 128;
        constexpr std::uint32_t kSectionFormatRGBA8SRGB = 29;

        // Names the colour-table textures of every gas giant of the process apart.
        std::atomic<std::uint32_t> s_colorTableCounter{0};

        // Emptiness is tested first, so a missing section is answered without looking at State.
        // The helpers below chain straight from getChild, and so rely on it returning a node even
        // for an element that is not there.
        bool sectionEnabled(CXMLNode& section)
        {
            return !section.isEmpty() && section.getAttribute("State", CString()).toBool();
        }

        // Element Attr of the section; an absent or empty attribute keeps the value.
        void readInt(CXMLNode& section, const char* element, const char* attribute, std::int32_t& value)
        {
            const CString text = section.getChild(element)->getAttribute(attribute, CString());
            if (!text.isEmpty())
            {
                value = parseIntC(text.getBuffer());
            }
        }

        void readFloat(CXMLNode& section, const char* element, const char* attribute, float& value)
        {
            // The current value is passed as the fallback, which is how a missing attribute leaves
            // the record as it was.
            value = section.getChild(element)->getAttributeFloat(attribute, value);
        }

        void readBool(CXMLNode& section, const char* element, const char* attribute, bool& value)
        {
            const CString text = section.getChild(element)->getAttribute(attribute, CString());
            // Matters where the default is true: without this test, a Foam element that has no
            // State would replace m_foamEnabled with the conversion of an empty text.
            if (!text.isEmpty())
            {
                value = text.toBool();
            }
        }

        // Each channel falls back on its own: an element that has only Red changes x and keeps y
        // and z. The w component is never written.
        void readColor(CXMLNode& section, const char* element, SVec4DF& color)
        {
            readFloat(section, element, "Red", color.x);
            readFloat(section, element, "Green", color.y);
            readFloat(section, element, "Blue", color.z);
        }

        void readColor(CXMLNode& section, const char* element, float (&color)[3])
        {
            readFloat(section, element, "Red", color[0]);
            readFloat(section, element, "Green", color[1]);
            readFloat(section, element, "Blue", color[2]);
        }

        // A ring colour is read without its alpha, which becomes 0.
        void readRingColor(CXMLNode& section, const char* element, SColorF& color)
        {
            // The copy carries the record's colour in as the fallback for each channel. With a
            // record of (0.2, 0.4, 0.6, 1) and an element giving only Red = 0.5, the result is
            // (0.5, 0.4, 0.6, 0); the alpha is dropped even when the element is missing
            // altogether.
            float rgb[3] = {color.r, color.g, color.b};
            readColor(section, element, rgb);
            color = SColorF(rgb[0], rgb[1], rgb[2], 0.0f);
        }

        // The whole-text readers keep the value for an element without text.
        std::int32_t textInt(CXMLNode& section, const char* element, std::int32_t value)
        {
            return section.getChild(element)->getIntValue(value);
        }

        float textFloat(CXMLNode& section, const char* element, float value)
        {
            return section.getChild(element)->getFloatValue(value);
        }

        // Fills the noise slots by ID, not by position in the file. A slot without an element
        // keeps what the record held, while a slot with one is rewritten whole, its absent keys
        // taking the constants given here and not the record's values. When two elements share an
        // ID, the later one wins.
        void readNoiseTerms(CXMLNode& section, SGasGiantCloudLayerDesc& desc)
        {
            const CArray<CXMLNode*>& children = section.getChildArray();
            for (std::uint64_t i = 0; i < children.getSize(); ++i)
            {
                CXMLNode* noise = children[i];
                if (!equalsNoCaseAscii(noise->getName(), "Noise"))
                {
                    continue;
                }
                const CString idText = noise->getAttribute("ID", CString());
                // A missing ID and a negative one end up the same way: the cast to unsigned turns
                // -1 into 0xFFFFFFFF, so the single range test below rejects both. IDs 0 to 2
                // pass, and 3 is the first one refused.
                const std::uint32_t k = idText.isEmpty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(parseIntC(idText.getBuffer()));
                if (k >= SGasGiantCloudLayerDesc::NoiseCount)
                {
                    logPrint("Warning: invalid gas giant cloud noise ID\n");
                    continue;
                }
                // Drawn for each accepted element, even if the file gives an Offset, because it
                // serves as the fallback for that key. An element without Offset therefore does
                // not get the record's zero offset.
                SVec3DF offset;
                offset.randomDirection(3.0f);
                desc.m_noiseScale[k] = noise->getVec3DF("Scale", SVec3DF(1.0f, 1.0f, 1.0f));
                desc.m_noiseOffset[k] = noise->getVec3DF("Offset", offset);
                desc.m_noiseStrength[k] = textFloat(*noise, "Strength", 0.0f);
                desc.m_noiseOctaves[k] = textInt(*noise, "Octaves", 4);
                desc.m_noiseWeight[k] = textFloat(*noise, "Weight", 0.5f);
                desc.m_noiseFrequency[k] = textFloat(*noise, "Frequency", 2.0f);
            }
        }

        CRefPtr<CTexture> makeColorTableTexture(CPlanetManager* manager, const CVec3DFLUT& curve)
        {
            // Any link of this chain may be absent, the manager included. The result is then null,
            // which the caller takes as "no table" and not as an error.
            C3DRenderer* renderer = manager != nullptr ? manager->getRenderer() : nullptr;
            CTextureManager* textures = renderer != nullptr ? renderer->getTextureManager() : nullptr;
            CImageManager* images = CImageManager::getInstance();
            if (textures == nullptr || images == nullptr)
            {
                return nullptr;
            }
            const CArray<std::uint8_t> pixels = makeColorTablePixels(curve);
            CRefPtr<C2DImage> image(images->create2D(CNameTag::fromID(CNameTag::UnnamedID), kColorTableWidth, 1,
                                                   kSectionFormatRGBA8SRGB, pixels.getData(), 1, 1));
            // The fixed part is 27 characters and a 32-bit counter adds at most 10 digits, so 64
            // bytes leave ample room. The atomic fetch_add hands two threads loading planets at
            // once different numbers, and so different texture names.
            char name[64];
            std::snprintf(name, sizeof(name), "_ors_gasgiant_colorTableTex%u", s_colorTableCounter.fetch_add(1));
            return textures->createTexture2DFromImage(CNameTag(name), image.get(), TTextureUsage::Static, 0, false);
        }
    } // namespace

    // There is no State gate here. The radius check looks at the record after reading, so it also
    // covers a value the caller brought in when the file has none. The record is written before
    // the check, so after an exception it still holds the rejected radius.
    void readGlobalDesc(CXMLNode& global, SPlanetDesc& desc)
    {
        readFloat(global, "Radius", "Value", desc.m_radius);
        readFloat(global, "RotationSpeed", "Value", desc.m_rotationSpeed);
        // A zero, negative or non-finite radius turns every surface, shell and occluder inside out.
        if (!(std::isfinite(desc.m_radius) && desc.m_radius > 0.0f))
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid planet radius\n");
        }
    }

    SVec3DD readGlobalPosition(CXMLNode& global)
    {
        const SVec3DD position = global.getVec3DD("Position", SVec3DD(0.0, 0.0, 0.0));
        // Tested in x, y, z order, so the error reports the first bad coordinate even if several
        // are bad.
        for (const double value : {position.x, position.y, position.z})
        {
            if (!std::isfinite(value))
            {
                raiseInvalidXMLValue(*global.getChild("Position"), "Invalid planet position", value);
            }
        }
        return position;
    }

    bool readAtmosphereDesc(CXMLNode& section, SPlanetAtmosphereDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        readFloat(section, "Thickness", "Value", desc.m_thickness);
        readColor(section, "BetaR", desc.m_rayleighScattering);
        readFloat(section, "HR", "Value", desc.m_rayleighHeight);
        readColor(section, "BetaMSca", desc.m_mieScattering);
        readColor(section, "BetaMEx", desc.m_mieExtinction);
        readFloat(section, "HM", "Value", desc.m_mieHeight);
        readFloat(section, "G", "Value", desc.m_mieG);
        return true;
    }

    // The radii are checked as soon as they are read, so a bad one raises before thickness, fade
    // and colours are touched; the seed and both radii have been overwritten by then. Radii that
    // the record already held are checked as well when the file omits them.
    bool readRingDesc(CXMLNode& section, SPlanetRingDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        readInt(section, "Seed", "Value", desc.m_seed);
        readFloat(section, "Radius", "Min", desc.m_minRadius);
        readFloat(section, "Radius", "Max", desc.m_maxRadius);
        // The asteroid field's box spans the outer radius: a point-sized box splits every node of its tree.
        if (!(std::isfinite(desc.m_minRadius) && desc.m_minRadius >= 0.0f))
        {
            raiseInvalidXMLValue(*section.getChild("Radius"), "Invalid ring radius Min", desc.m_minRadius);
        }
        if (!(std::isfinite(desc.m_maxRadius) && desc.m_maxRadius > 0.0f))
        {
            raiseInvalidXMLValue(*section.getChild("Radius"), "Invalid ring radius Max", desc.m_maxRadius);
        }
        readFloat(section, "Thickness", "Value", desc.m_thickness);
        readFloat(section, "Fade", "Factor", desc.m_fadeFactor);
        readRingColor(section, "DiffuseColor", desc.m_diffuseColor);
        readRingColor(section, "AmbientColor", desc.m_ambientColor);
        return true;
    }

    bool readGroundDesc(CXMLNode& section, SPlanetGroundDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        readInt(section, "Patch", "TexRes", desc.m_heightmapSize);
        readFloat(section, "SeaLevel", "Value", desc.m_seaLevel);
        readFloat(section, "Slope", "Power", desc.m_slopePower);
        readFloat(section, "Fractal", "Altitude", desc.m_fractalAltitude);
        readFloat(section, "Fractal", "Slope", desc.m_fractalSlope);
        readInt(section, "Biome", "TexRes", desc.m_biomeMapSize);
        readBool(section, "Filtering", "Mipmaps", desc.m_mipmaps);
        readFloat(section, "Elevation", "Min", desc.m_elevationRange.x);
        readFloat(section, "Elevation", "Max", desc.m_elevationRange.y);
        // This number is the text of its element, unlike the keys above, which are attributes. The
        // height and biome graphs of the record are not read here and stay as the caller set them.
        desc.m_maxDepthLevel = textInt(section, "MaxDepthLevel", desc.m_maxDepthLevel);
        return true;
    }

    bool readOceanDesc(CXMLNode& section, SPlanetOceanDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        readColor(section, "DeepColor", desc.m_deepColor);
        readColor(section, "ShallowColor", desc.m_shallowColor);
        readFloat(section, "Spectrum", "TimeScale", desc.m_timeScale);
        readFloat(section, "Spectrum", "Amplitude", desc.m_amplitude);
        readFloat(section, "Spectrum", "Wind", desc.m_wind);
        // State only sets the flag: the remaining foam keys are read even when it turns foam off,
        // so the record is filled the same way in both cases.
        readBool(section, "Foam", "State", desc.m_foamEnabled);
        readFloat(section, "Foam", "ParamX", desc.m_foamParameters.x);
        readFloat(section, "Foam", "ParamY", desc.m_foamParameters.y);
        readFloat(section, "Foam", "ParamZ", desc.m_foamParameters.z);
        readFloat(section, "Foam", "ParamW", desc.m_foamParameters.w);
        readFloat(section, "Foam", "Intensity", desc.m_foamIntensity);
        const CString texture = section.getChild("Foam")->getAttribute("Texture", CString());
        if (!texture.isEmpty())
        {
            desc.m_foamTexture = texture;
        }
        return true;
    }

    bool readCloudDesc(CXMLNode& section, SPlanetCloudDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        readFloat(section, "Altitude", "Value", desc.m_altitude);
        return true;
    }

    // The colour table comes from the first of three sources that applies: a texture already in
    // the record, a texture name in the file, or a curve in the file. However it turns out, an
    // enabled section answers true.
    bool readGasGiantCloudLayerDesc(CPlanetManager* manager, CXMLNode& section, SGasGiantCloudLayerDesc& desc)
    {
        if (!sectionEnabled(section))
        {
            return false;
        }
        const CString transparent = section.getAttribute("Transparent", CString());
        // Unlike the altitude and the speed, this flag is not read over the record: without the
        // attribute it becomes false even if the caller had set it.
        desc.m_transparent = !transparent.isEmpty() && transparent.toBool();
        readFloat(section, "Altitude", "Value", desc.m_altitude);
        readFloat(section, "RotationSpeed", "Value", desc.m_rotationSpeed);
        readNoiseTerms(section, desc);

        // A texture supplied by the caller wins, and the section's own colour entries are then not
        // looked at.
        if (desc.m_colorTableTexture)
        {
            desc.m_colorTable = desc.m_colorTableTexture->getName();
            return true;
        }
        // Without a curve only a name is stored and no texture is made here. An empty or missing
        // ColorTableTexture clears the name.
        if (section.getChild("ColorTable")->isEmpty())
        {
            const CString& name = section.getChild("ColorTableTexture")->getValue();
            desc.m_colorTable = name.isEmpty() ? CNameTag() : CNameTag(name);
            return true;
        }
        const CVec3DFLUT curve(&section, "ColorTable");
        desc.m_colorTableTexture = makeColorTableTexture(manager, curve);
        // With no texture made, m_colorTable keeps the name the record came with.
        if (desc.m_colorTableTexture)
        {
            desc.m_colorTable = desc.m_colorTableTexture->getName();
        }
        return true;
    }

    SPlanetGroundMaterialSection readGroundMaterialSection(CXMLNode& root, bool createFaces)
    {
        SPlanetGroundMaterialSection material;
        CXMLNode& section = *root.getChild("Material");
        // Compared with case: "double" is not "Double".
        const CString noise = section.getChild("Noise")->getAttribute("Value", CString("DblEmu"));
        // Any text other than the two exact names selects 1, just as a missing Noise element does.
        material.m_noisePrecision = noise == "Standard" ? 0 : (noise == "Double" ? 2 : 1);
        std::int32_t wireframe = 0;
        // Read as a number and not as a boolean: 0 or an absent value is off, any other number is
        // on.
        readInt(section, "Wireframe", "Value", wireframe);
        material.m_wireframe = wireframe != 0;
        const CString culling = section.getChild("Culling")->getAttribute("Value", CString("Back"));
        // Back faces are culled for any text that is neither "None" nor "Front".
        material.m_cullMode = culling == "None" ? 0u : (culling == "Front" ? 1u : 2u);
        static const char* const frequencies[3] = {"Freq1", "Freq2", "Freq3"};
        static const char* const weights[3] = {"Weight1", "Weight2", "Weight3"};
        for (int i = 0; i < 3; ++i)
        {
            readFloat(section, "BlendedNoise", frequencies[i], material.m_blendFrequencies[i]);
            readFloat(section, "BlendedNoise", weights[i], material.m_blendWeights[i]);
        }
        material.m_uvLevel0 = textInt(section, "UVLevel0", material.m_uvLevel0);
        material.m_uvLevel1 = textInt(section, "UVLevel1", material.m_uvLevel1);
        material.m_fractalLevel = textInt(section, "FractalLevel", material.m_fractalLevel);
        if (createFaces)
        {
            // Emissive is itself a parent element, so it takes the place of the section for the
            // reads below. When no faces are made, these three fields keep the struct's defaults.
            CXMLNode& emissive = *section.getChild("Emissive");
            material.m_emissiveIntensity = textFloat(emissive, "Intensity", material.m_emissiveIntensity);
            material.m_illumColor = emissive.getChildVec4DF("IllumColor", material.m_illumColor);
            material.m_illumAltDecay = textFloat(emissive, "IllumAltDecay", material.m_illumAltDecay);
        }
        return material;
    }

    CArray<std::uint8_t> makeColorTablePixels(const CVec3DFLUT& curve)
    {
        CArray<std::uint8_t> pixels;
        pixels.resize(kColorTableWidth * 4, 0);
        // A curve value far outside [0, 1] has no byte: it is clamped before the conversion.
        const auto toByte = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
        for (std::uint32_t i = 0; i < kColorTableWidth; ++i)
        {
            const SVec3DF c = curve.getValue(static_cast<float>(i) * 0.007874016f);
            // The conversion truncates: 0.5 gives 127.5 and is stored as 127, and only a full 1.0
            // gives 255.
            pixels[i * 4 + 0] = toByte(c.x);
            pixels[i * 4 + 1] = toByte(c.y);
            pixels[i * 4 + 2] = toByte(c.z);
            pixels[i * 4 + 3] = 255;
        }
        return pixels;
    }
} // namespace Orvane::Engine
