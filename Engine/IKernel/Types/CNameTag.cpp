#include "IKernel/Types/CNameTag.h"

#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/CUCString.h"

#include <unordered_map>

namespace Orvane::Engine
{
    namespace
    {
        // Entries are only ever added, and a node-based map never moves them, so a text returned to a
        // caller stays valid after the lock is released.
        struct SNameTable
        {
            CWin32RWLockFavorWriters lock;
            std::unordered_map<std::uint32_t, CString> names;
        };

        SNameTable& nameTable()
        {
            // Never destroyed: tags may be built or read by other statics' destructors at exit.
            static SNameTable* table = new SNameTable();
            return *table;
        }

        // Built with the kernel's start-up statics, before any module runs.
        [[maybe_unused]] const SNameTable& g_nameTableAtStartup = nameTable();

        class CReadLock
        {
        public:
            explicit CReadLock(CWin32RWLockFavorWriters& lock) : m_lock(lock) { m_lock.lockRead(); }
            ~CReadLock() { m_lock.unlockRead(); }
            CReadLock(const CReadLock&) = delete;
            CReadLock& operator=(const CReadLock&) = delete;

        private:
            CWin32RWLockFavorWriters& m_lock;
        };

        class CWriteLock
        {
        public:
            explicit CWriteLock(CWin32RWLockFavorWriters& lock) : m_lock(lock) { m_lock.lockWrite(); }
            ~CWriteLock() { m_lock.unlockWrite(); }
            CWriteLock(const CWriteLock&) = delete;
            CWriteLock& operator=(const CWriteLock&) = delete;

        private:
            CWin32RWLockFavorWriters& m_lock;
        };
    } // namespace

    std::uint32_t CNameTag::computeHash(const CString& text)
    {
        const CString lowered = text.toLower();
        CMurmurHash3 hash(CMurmurHash3::DefaultSeed);
        return hash.hash(lowered.getBuffer(), static_cast<unsigned int>(lowered.getLength()));
    }

    CNameTag::CNameTag(const CString& text)
    {
        if (text.isEmpty())
        {
            return;
        }
        m_id = computeHash(text);
        _register(text);
    }

    CNameTag::CNameTag(const char* text)
    {
        if (text == nullptr || text[0] == 0)
        {
            return;
        }
        const CString utf8(text, true);
        m_id = computeHash(utf8);
        _register(utf8);
    }

    CNameTag::CNameTag(const char16_t* text)
    {
        if (text == nullptr || text[0] == 0)
        {
            return;
        }
        const CString utf8{CUCString(text)};
        m_id = computeHash(utf8);
        _register(utf8);
    }

    CNameTag::CNameTag(const CUCString& text)
    {
        if (text.getLength() == 0)
        {
            return;
        }
        const CString utf8(text);
        m_id = computeHash(utf8);
        _register(utf8);
    }

    void CNameTag::_register(const CString& text)
    {
        if (m_id == EmptyID)
        {
            return;
        }
        SNameTable& table = nameTable();
        {
            CReadLock guard(table.lock);
            if (table.names.find(m_id) != table.names.end())
            {
                return;
            }
        }
        // Another thread may have inserted the id between the two locks; emplace keeps its entry.
        CWriteLock guard(table.lock);
        table.names.try_emplace(m_id, text);
    }

    const CString& CNameTag::getString() const
    {
        if (isEmptyOrUnnamed())
        {
            return CString::getEmpty();
        }
        SNameTable& table = nameTable();
        CReadLock guard(table.lock);
        const auto found = table.names.find(m_id);
        return found != table.names.end() ? found->second : CString::getEmpty();
    }
} // namespace Orvane::Engine
