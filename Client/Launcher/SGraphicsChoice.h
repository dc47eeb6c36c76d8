#pragma once

#include "IEngine/TGameSettingType.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

struct CLauncherSettings;

// The graphics the client draws with, by the adapter the renderer draws on. A software rasteriser (Mesa's
// llvmpipe on a machine without a GPU) draws the shipped defaults at a few frames a second, so there every
// graphics setting the player's configuration leaves unset takes a value that plays at about fifteen frames a
// second at 1280 x 720 on eight cores: lower quality tables, no lens flares or motion blur, and the 3D scene drawn
// smaller and scaled up to the window (the HUD and menus keep the window's size). A configuration that sets the
// quality level, or a quality chosen in game, draws as on any adapter.
struct SGraphicsChoice
{
    // The quality items a software rasteriser takes when the configuration leaves them unset (-1).
    static constexpr std::int32_t C_TEXTURE_QUALITY = 1;
    static constexpr std::int32_t C_LIGHTING_QUALITY = 0;
    static constexpr std::int32_t C_SHADOW_QUALITY = 0;
    static constexpr std::int32_t C_GEOMETRY_QUALITY = 1;
    static constexpr std::int32_t C_TERRAIN_QUALITY = 0;
    static constexpr std::int32_t C_PLANETS_QUALITY = 1;
    static constexpr std::int32_t C_ANTI_ALIASING_QUALITY = 1;
    static constexpr float C_MAX_ANISOTROPY = 1.0f;
    // The scene is drawn with at most this many pixels (640 x 360), and never below half the window in either
    // dimension.
    static constexpr std::uint32_t C_SCENE_PIXELS = 640u * 360u;
    static constexpr float C_MIN_SCENE_SCALE = 0.5f;

    // Mesa's llvmpipe, softpipe and lavapipe, Windows' basic render driver and SwiftShader, by their descriptions
    // (without regard to case).
    static bool isSoftwareRasterizer(const Orvane::Engine::CString& description);
    // The choice for the adapter's description (descriptionRead false: it could not be read, and the adapter counts
    // as hardware) and the player's settings; logs what was chosen and why.
    static SGraphicsChoice choose(bool descriptionRead, const Orvane::Engine::CString& description,
                                  const CLauncherSettings& settings);
    // The side of the scene drawn for a window side: 1 while the choice does not apply.
    float sceneScale(std::uint32_t width, std::uint32_t height) const;
    // While the choice applies, answers the quality settings the configuration leaves unset; false for every
    // other setting (the launcher settings answer those).
    bool querySetting(const CLauncherSettings& settings, const Orvane::Engine::CNameTag& name,
                      Orvane::Engine::TGameSettingType type, void* value) const;

    // The adapter draws in software.
    bool m_software = false;
    // The software rasteriser's values apply: set by choose, cleared when the player picks a quality in game.
    bool m_active = false;
};
