#pragma once
// The 40-byte records mod libraries hand back when asked for their name, read by the mod manager as if each came
// from its own library. A crash, a sanitizer report or a list that breaks the manager's promises (an empty,
// unterminated or repeated name, priorities out of order) is a finding.

#include "Common/Game/CGameModManager.h"
#include "IKernel/System/CPlugin.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <strings.h>

namespace Orvane::Engine::Fuzzing
{
    inline void fuzzedModEntry(std::uint32_t, void*) {}

    // Every 40 bytes (the last padded with zeros) are one mod's record.
    inline void runModRecordsInput(const std::uint8_t* data, std::size_t size)
    {
        CGameModManager manager;
        for (std::size_t at = 0; at < size; at += sizeof(SModInfo))
        {
            SModInfo info;
            std::memset(&info, 0, sizeof(info));
            std::memcpy(&info, data + at, std::min(sizeof(info), size - at));
            SGameMod mod;
            mod.m_notify = &fuzzedModEntry;
            manager.admitMod(mod, info, CString("fuzzed.so"));
        }
        manager.orderByPriority();
        const auto key = [](float priority)
        { return std::isnan(priority) ? -std::numeric_limits<float>::infinity() : priority; };
        for (std::uint64_t i = 0; i < manager.m_mods.getSize(); ++i)
        {
            const SGameMod& mod = manager.m_mods[i];
            if (mod.m_name.getLength() == 0 || mod.m_name.getLength() >= 32)
            {
                __builtin_trap();
            }
            for (std::uint64_t j = 0; j < i; ++j)
            {
                const SGameMod& earlier = manager.m_mods[j];
                if (strcasecmp(earlier.m_name.getBuffer(), mod.m_name.getBuffer()) == 0 ||
                    key(earlier.m_priority) < key(mod.m_priority))
                {
                    __builtin_trap();
                }
            }
        }
        manager.unregisterMods();
    }
} // namespace Orvane::Engine::Fuzzing
