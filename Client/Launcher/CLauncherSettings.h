#pragma once

#include "IEngine/TGameSettingType.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

// What the player chooses in the launcher, kept in "UserClientConfig.xml" in the user folder. A plain
// value: whoever embeds it owns it. The program entry's copy is edited by the launcher and saved; the
// client's copy answers the engine's named settings.
struct CLauncherSettings
{
    static constexpr std::uint32_t C_JOYSTICK_SLOTS = 4;
    static constexpr const char* C_FILE_VERSION = "0.0.1.0";
    static constexpr const char* C_DEFAULT_CROSSHAIR = "CrosshairDiagonal";
    // The team value of no team chosen.
    static constexpr std::uint8_t C_NO_TEAM = 255;

    CLauncherSettings();

    // Reads the file when it exists (a file that does not parse is deleted and the defaults stand),
    // then applies the bounds and the name rule. Reports no failure.
    void load(const Orvane::Engine::CString& path, const Orvane::Engine::CString& fallbackName);
    // Writes the whole file anew and logs a summary. A file that cannot be written is logged as a
    // warning; the run goes on.
    void save(const Orvane::Engine::CString& path) const;
    // Answers one named setting into value, which must be of the type the setting has; true when
    // answered. A setting asked with another type is reported and left unanswered.
    bool querySetting(const Orvane::Engine::CNameTag& name, Orvane::Engine::TGameSettingType type, void* value) const;
    // A name that is empty or exactly "Unknown" gives way to the fallback, else to the account name
    // unless that is one of the shared accounts' names.
    static Orvane::Engine::CString choosePlayerName(const Orvane::Engine::CString& name,
                                                    const Orvane::Engine::CString& fallbackName,
                                                    const Orvane::Engine::CString& accountName);

    Orvane::Engine::CString m_playerName;
    std::uint32_t m_shipClass;
    // 0 Low, 1 Medium, 2 High, 3 Extreme, 4 Custom.
    std::uint32_t m_qualityLevel;
    // The file gave the quality level: the player chose it (a software rasteriser's choice then stands aside).
    bool m_qualityLevelRead = false;
    // Per-item qualities; -1 lets the quality level apply.
    std::int32_t m_textureQuality;
    std::int32_t m_lightingQuality;
    std::int32_t m_shadowQuality;
    std::int32_t m_geometryQuality;
    std::int32_t m_terrainQuality;
    std::int32_t m_planetsQuality;
    std::int32_t m_antiAliasingQuality;
    std::uint32_t m_windowWidth;
    std::uint32_t m_windowHeight;
    std::uint32_t m_monitor;
    // 0 windowed, 1 borderless windowed, 2 exclusive full screen.
    std::uint32_t m_screenMode;
    // 0 to 2, or C_NO_TEAM.
    std::uint8_t m_team;
    // 0 both, 1 ring, 2 front/back.
    std::uint32_t m_radar;
    Orvane::Engine::CString m_inputProfile;
    bool m_invertPitch;
    bool m_invertRoll;
    bool m_verticalSync;
    float m_cursorDeadZone;
    float m_cursorPower;
    float m_cursorSensitivity;
    float m_musicVolume;
    float m_viewSensitivity;
    float m_spaceDebris;
    bool m_viewRoll;
    Orvane::Engine::CString m_joystickIdentifiers[C_JOYSTICK_SLOTS];
    bool m_joystickForceFeedback[C_JOYSTICK_SLOTS];
    bool m_autoThrottle;
    Orvane::Engine::CNameTag m_crosshair;
    bool m_leadReticles;
    bool m_speedCap;
    // Frames per second; 0 is no limit.
    std::uint32_t m_fpsLimit;

    // The quality level where a per-item answer or a per-quality table falls back to it: the custom level
    // reads as the highest level the quality tables have.
    std::int32_t fallbackLevel() const;

private:
    void _applyBoundsAndName(const Orvane::Engine::CString& fallbackName);
};
