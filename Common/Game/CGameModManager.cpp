/*
 * Loads mod libraries, keeps those that answer the interface and passes game events on to them. A
 * library joins the list only after its entry is found and the record it fills in the Query call
 * is accepted. Each call into a mod goes through one guarded function that turns an escaped
 * exception into an error text, so a mod that throws does not keep the others from being called.
 */
#include "Common/Game/CGameModManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

using namespace Orvane::Engine;

namespace
{
    // Called after mod log lines, so that they are already written out should a library loaded or
    // called next end the process.
    void flushModLog()
    {
        if (CLog* log = CLog::getMainLog())
        {
            log->flush();
        }
    }

    void refuse(const CString& path, const CString& reason)
    {
        logPrint("Mod '%s' refused: %s\n", path.getBuffer(), reason.getBuffer());
        flushModLog();
    }

    bool sameNameNoCase(const CString& a, const CString& b)
    {
        if (a.getLength() != b.getLength())
        {
            return false;
        }
        const char* x = a.getBuffer();
        const char* y = b.getBuffer();
        for (int i = 0; i < a.getLength(); ++i)
        {
            // Only A to Z are folded, so other bytes must match exactly and the result does not
            // depend on the locale.
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            if (lower(x[i]) != lower(y[i]))
            {
                return false;
            }
        }
        return true;
    }

    // A priority that is not a number ranks last, so that the order stays well defined.
    float sortKey(float priority)
    {
        return std::isnan(priority) ? -std::numeric_limits<float>::infinity() : priority;
    }
} // namespace

CGameModManager::CGameModManager() = default;

CGameModManager::~CGameModManager() = default;

bool CGameModManager::_call(SGameMod& mod, TModPhase phase, void* data, CString& error)
{
    try
    {
        mod.m_notify(static_cast<std::uint32_t>(phase), data);
        return true;
    }
    catch (const CException& failure)
    {
        error = failure.getMessage();
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
    }
    catch (...)
    {
        error = "an unknown exception";
    }
    return false;
}

void CGameModManager::registerMods(const CString& folder)
{
    CArray<CString> files;
    CFileUtils::listFiles(folder, files, C_MOD_EXTENSION);
    for (std::uint64_t i = 0; i < files.getSize(); ++i)
    {
        const CString& path = files[i];
        SGameMod mod;
        mod.m_plugin = std::make_unique<CPlugin>(path, false);
        if (!mod.m_plugin->isLoaded())
        {
            refuse(path, mod.m_plugin->getLoadError());
            continue;
        }
        mod.m_notify = reinterpret_cast<TModNotify>(mod.m_plugin->getSymbol(C_ENTRY_NAME, false));
        if (mod.m_notify == nullptr)
        {
            refuse(path, CString("no ") + C_ENTRY_NAME + " export");
            continue;
        }
        SModInfo info;
        // A mod that fills in nothing then shows an empty name, which is refused, instead of stray
        // bytes that could pass for a record.
        std::memset(&info, 0, sizeof(info));
        CString error;
        if (!_call(mod, TModPhase::Query, &info, error))
        {
            refuse(path, CString("exception while asked for its name: ") + error);
            continue;
        }
        admitMod(mod, info, path);
    }
    orderByPriority();
}

// The terminator check comes first because the name is read as a C string afterwards: 31
// characters and a NUL pass, 32 characters do not. For equal names the first one registered stays,
// whatever the priorities. The mod is moved from only on success; otherwise the caller still owns
// it and its library.
bool CGameModManager::admitMod(SGameMod& mod, const SModInfo& info, const CString& path)
{
    // The record is read only within its 32 name bytes.
    if (std::memchr(info.name, 0, sizeof(info.name)) == nullptr)
    {
        refuse(path, "name not terminated within 32 bytes");
        return false;
    }
    if (info.name[0] == 0)
    {
        refuse(path, "empty name");
        return false;
    }
    if (info.reserved != 0)
    {
        refuse(path, "reserved field set");
        return false;
    }
    mod.m_name = CString(info.name);
    mod.m_priority = info.priority;
    const bool known = std::any_of(m_mods.getData(), m_mods.getData() + m_mods.getSize(),
                                   [&](const SGameMod& other) { return sameNameNoCase(other.m_name, mod.m_name); });
    if (known)
    {
        // The copy's library is freed at once: it gets no calls either way.
        logPrint("Mod '%s' (path: %s) already registered, ignoring copy..\n", mod.m_name.getBuffer(), path.getBuffer());
        flushModLog();
        return false;
    }
    logPrint("Registered mod '%s' (path:%s) (priority: %.3f)\n", mod.m_name.getBuffer(), path.getBuffer(),
             static_cast<double>(mod.m_priority));
    // Moving comes after the log line, which still reads the name from the mod.
    m_mods.add(std::move(mod));
    flushModLog();
    return true;
}

void CGameModManager::orderByPriority()
{
    if (!m_mods.isEmpty())
    {
        // Sorts the mods of earlier folders again with the new ones: priorities 1, not a number
        // and 5 become 5, 1 and not a number.
        std::stable_sort(m_mods.getData(), m_mods.getData() + m_mods.getSize(),
                         [](const SGameMod& a, const SGameMod& b) { return sortKey(a.m_priority) > sortKey(b.m_priority); });
    }
}

void CGameModManager::notify(TModPhase phase, void* data)
{
    for (std::uint64_t i = 0; i < m_mods.getSize(); ++i)
    {
        SGameMod& mod = m_mods[i];
        if (mod.m_failed)
        {
            continue;
        }
        CString error;
        if (!_call(mod, phase, data, error))
        {
            // The mod stays in the list, so its library remains loaded until all mods are
            // unregistered.
            mod.m_failed = true;
            logPrint("Mod '%s' failed in phase %u and gets no further calls: %s\n", mod.m_name.getBuffer(),
                     static_cast<unsigned int>(phase), error.getBuffer());
            flushModLog();
        }
    }
}

void CGameModManager::unregisterMods()
{
    std::uint32_t none = 0;
    // Every mod hears of the shutdown while all libraries are still loaded. Mods that failed
    // earlier are passed over here but unloaded below like the rest.
    notify(TModPhase::Shutdown, &none);
    for (std::uint64_t i = 0; i < m_mods.getSize(); ++i)
    {
        SGameMod& mod = m_mods[i];
        // From here on the mod's entry pointer must not be called, as its code goes with the
        // library.
        mod.m_plugin.reset();
        logPrint("Unregistered mod '%s'\n", mod.m_name.getBuffer());
        flushModLog();
    }
    m_mods.clear();
}
