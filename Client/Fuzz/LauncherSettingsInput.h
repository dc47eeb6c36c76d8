#pragma once

#include "Client/Launcher/CLauncherSettings.h"

#include "IKernel/Fuzz/FileInput.h"

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as the launcher settings file, loaded over the defaults: the load keeps what it refuses (a
    // file that does not parse is deleted). A crash, a sanitizer report or a bounded value out of its bounds
    // is a finding.
    inline void runLauncherSettingsInput(const std::string& path, const std::uint8_t* data, std::size_t size)
    {
        if (!writeInputFile(path, data, size))
        {
            return;
        }
        CLauncherSettings settings;
        settings.load(CString(path.c_str()), CString("Fuzz"));
        for (const float unit : {settings.m_cursorDeadZone, settings.m_cursorPower, settings.m_cursorSensitivity,
                                 settings.m_musicVolume})
        {
            if (!(unit >= 0.0f && unit <= 1.0f))
            {
                __builtin_trap();
            }
        }
        if (settings.m_shipClass > 5 || settings.m_radar > 2 || settings.m_qualityLevel > 4 || settings.m_screenMode > 2 ||
            settings.m_windowWidth < 640 || settings.m_windowHeight < 480)
        {
            __builtin_trap();
        }
    }
} // namespace Orvane::Engine::Fuzzing
