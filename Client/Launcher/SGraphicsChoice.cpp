/*
 * On an adapter that draws in software, lighter graphics values stand in for those the player has
 * not set. choose decides this from the adapter's description and the loaded settings and records
 * it in m_active. querySetting and sceneScale depend on that flag: without it the first answers
 * nothing and the second gives full scale. The settings must be loaded before choose runs, because
 * m_qualityLevelRead decides whether the player's own level wins.
 */
#include "Client/Launcher/SGraphicsChoice.h"

#include "Client/Launcher/CLauncherSettings.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace Orvane::Engine;

bool SGraphicsChoice::isSoftwareRasterizer(const CString& description)
{
    // The words below are in lower case, so the description is lowered first: "SwiftShader Device"
    // then matches "swiftshader".
    const CString lower = description.toLower();
    // A string_view cannot be built from a null pointer, so a description without a buffer becomes
    // an empty text, which matches no word and counts as hardware.
    const char* text = lower.getBuffer() != nullptr ? lower.getBuffer() : "";
    const std::string_view view(text);
    for (const char* word : {"llvmpipe", "softpipe", "lavapipe", "software rasterizer", "software rasteriser",
                             "basic render driver", "swiftshader"})
    {
        if (view.find(word) != std::string_view::npos)
        {
            return true;
        }
    }
    return false;
}

// Three early returns hand back the choice without setting m_active: an unread description, a
// hardware adapter, and a software adapter whose user has set a quality level. Each way out logs
// its reason.
SGraphicsChoice SGraphicsChoice::choose(bool descriptionRead, const CString& description,
                                        const CLauncherSettings& settings)
{
    SGraphicsChoice choice;
    if (!descriptionRead)
    {
        logPrint("Graphics: the adapter's description could not be read; it counts as a hardware adapter and the "
                 "client draws with the configured settings\n");
        return choice;
    }
    // Recorded before the settings are looked at, so m_software can be true while the lighter
    // values stay out of use.
    choice.m_software = isSoftwareRasterizer(description);
    if (!choice.m_software)
    {
        logPrint("Graphics: adapter '%s' draws in hardware; the client draws with the configured settings\n",
                 description.getBuffer());
        return choice;
    }
    if (settings.m_qualityLevelRead)
    {
        logPrint("Graphics: adapter '%s' is a software rasteriser, but the user's configuration sets the quality "
                 "level (%u); the client draws as on any adapter\n",
                 description.getBuffer(), settings.m_qualityLevel);
        return choice;
    }
    choice.m_active = true;
    // What each item ends at: the configuration's value where it sets one, else the software rasteriser's.
    const auto item = [](std::int32_t configured, std::int32_t chosen)
    {
        CString text;
        // The same -1 test as in querySetting, so the log line agrees with the later answers. A
        // configured 3 prints as "3 (configured)".
        if (configured == -1)
        {
            text.format("%d", chosen);
        }
        else
        {
            text.format("%d (configured)", configured);
        }
        return text;
    };
    // The texts made by item are temporaries that live until this whole statement ends, so their
    // buffers stay valid during the call.
    logPrint("Graphics: adapter '%s' is a software rasteriser and the user's configuration sets no quality level; "
             "the settings it leaves unset take values that play there: textures %s, lighting %s, shadows %s, "
             "geometry %s, terrain %s, planets %s, anti-aliasing %s, anisotropy %.0f, no lens flares, no motion "
             "blur, and the 3D scene drawn at up to %u pixels (at least half the window's width and height) and "
             "scaled up to the window\n",
             description.getBuffer(), item(settings.m_textureQuality, C_TEXTURE_QUALITY).getBuffer(),
             item(settings.m_lightingQuality, C_LIGHTING_QUALITY).getBuffer(),
             item(settings.m_shadowQuality, C_SHADOW_QUALITY).getBuffer(),
             item(settings.m_geometryQuality, C_GEOMETRY_QUALITY).getBuffer(),
             item(settings.m_terrainQuality, C_TERRAIN_QUALITY).getBuffer(),
             item(settings.m_planetsQuality, C_PLANETS_QUALITY).getBuffer(),
             item(settings.m_antiAliasingQuality, C_ANTI_ALIASING_QUALITY).getBuffer(),
             static_cast<double>(C_MAX_ANISOTROPY), C_SCENE_PIXELS);
    return choice;
}

float SGraphicsChoice::sceneScale(std::uint32_t width, std::uint32_t height) const
{
    // Multiplied as doubles, because the product of two 32-bit sides can overflow: 65536 by 65536
    // would wrap to 0.
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    // A window with no area, where width or height is 0, gets full scale and does not reach the
    // division below.
    if (!m_active || !(pixels > 0.0))
    {
        return 1.0f;
    }
    // The scale applies to both width and height, hence the square root: a window with twice
    // C_SCENE_PIXELS gives about 0.71. A smaller window would give more than 1, and the clamp
    // holds it at 1 so the scene is not drawn larger than the window.
    const double scale = std::sqrt(static_cast<double>(C_SCENE_PIXELS) / pixels);
    return static_cast<float>(std::clamp(scale, static_cast<double>(C_MIN_SCENE_SCALE), 1.0));
}

// False means no answer from here, and the launcher settings are then to be asked. For that to
// work, the names below must stay the same as those in CLauncherSettings::querySetting.
bool SGraphicsChoice::querySetting(const CLauncherSettings& settings, const CNameTag& name, TGameSettingType type,
                                   void* value) const
{
    if (!m_active || value == nullptr)
    {
        return false;
    }
    // A setting asked in another type is left to the launcher settings, which report it.
    const auto quality = [type, value](std::int32_t configured, std::int32_t chosen)
    {
        // An item the file sets is left to the launcher settings even while the choice is active,
        // so a single configured item keeps its value while the others take the lighter ones.
        if (configured != -1 || type != TGameSettingType::Int)
        {
            return false;
        }
        *static_cast<std::int32_t*>(value) = chosen;
        return true;
    };
    if (name == CNameTag("Settings.TextureQuality")) return quality(settings.m_textureQuality, C_TEXTURE_QUALITY);
    if (name == CNameTag("Settings.LightingQuality")) return quality(settings.m_lightingQuality, C_LIGHTING_QUALITY);
    if (name == CNameTag("Settings.ShadowQuality")) return quality(settings.m_shadowQuality, C_SHADOW_QUALITY);
    if (name == CNameTag("Settings.GeometryQuality")) return quality(settings.m_geometryQuality, C_GEOMETRY_QUALITY);
    if (name == CNameTag("Settings.TerrainQuality")) return quality(settings.m_terrainQuality, C_TERRAIN_QUALITY);
    if (name == CNameTag("Settings.PlanetsQuality")) return quality(settings.m_planetsQuality, C_PLANETS_QUALITY);
    if (name == CNameTag("Settings.AntiAliasingQuality"))
    {
        return quality(settings.m_antiAliasingQuality, C_ANTI_ALIASING_QUALITY);
    }
    // Anisotropy has no field of its own in the settings; there it comes from the quality level.
    // An active choice means that the file gave no level, so no player's value is overridden here.
    if (name == CNameTag("Settings.MaxAnisotropy") && type == TGameSettingType::Float)
    {
        *static_cast<float*>(value) = C_MAX_ANISOTROPY;
        return true;
    }
    return false;
}
