#include "IKernel/Types/CNameTag.h"

#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/CUCString.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        struct SNameEntry
        {
            std::uint32_t id;
            CString text;
        };

        // An open-addressed index of entries by id (linear probing; ids are hashes already). Entries are
        // only ever added and never move, so a text returned to a caller stays valid for good.
        struct SNameIndex
        {
            explicit SNameIndex(std::size_t capacity) : mask(capacity - 1), slots(new std::atomic<SNameEntry*>[capacity])
            {
                for (std::size_t i = 0; i < capacity; ++i)
                {
                    slots[i].store(nullptr, std::memory_order_relaxed);
                }
            }

            const SNameEntry* find(std::uint32_t id) const
            {
                for (std::size_t i = id & mask;; i = (i + 1) & mask)
                {
                    const SNameEntry* entry = slots[i].load(std::memory_order_acquire);
                    if (entry == nullptr || entry->id == id)
                    {
                        return entry;
                    }
                }
            }

            void insert(SNameEntry* entry)
            {
                std::size_t i = entry->id & mask;
                while (slots[i].load(std::memory_order_relaxed) != nullptr)
                {
                    i = (i + 1) & mask;
                }
                slots[i].store(entry, std::memory_order_release);
            }

            const std::size_t mask;
            const std::unique_ptr<std::atomic<SNameEntry*>[]> slots;
        };

        // Readers take no lock at all: they read the current index, whose slots are filled once and never
        // cleared. Writers serialise on a mutex; when an index gets half full they publish a copy twice
        // its size. Replaced indexes are kept, never freed, as a reader may still be probing one.
        class CNameTable
        {
        public:
            CNameTable() { m_indexes.push_back(std::make_unique<SNameIndex>(1024)); m_current.store(m_indexes.back().get()); }

            const SNameEntry* find(std::uint32_t id) const
            {
                return m_current.load(std::memory_order_acquire)->find(id);
            }

            // Another thread may have registered the id since the caller looked; its text then stays.
            void add(std::uint32_t id, const CString& text)
            {
                std::lock_guard<std::mutex> guard(m_writeLock);
                SNameIndex* index = m_current.load(std::memory_order_relaxed);
                if (index->find(id) != nullptr)
                {
                    return;
                }
                if ((m_count + 1) * 2 > index->mask + 1)
                {
                    auto grown = std::make_unique<SNameIndex>((index->mask + 1) * 2);
                    for (const std::unique_ptr<SNameEntry>& entry : m_entries)
                    {
                        grown->insert(entry.get());
                    }
                    index = grown.get();
                    m_indexes.push_back(std::move(grown));
                    m_current.store(index, std::memory_order_release);
                }
                m_entries.push_back(std::make_unique<SNameEntry>(SNameEntry{id, text}));
                index->insert(m_entries.back().get());
                ++m_count;
            }

        private:
            std::atomic<SNameIndex*> m_current{nullptr};
            std::mutex m_writeLock;
            std::size_t m_count = 0;
            std::vector<std::unique_ptr<SNameEntry>> m_entries;
            std::vector<std::unique_ptr<SNameIndex>> m_indexes;
        };

        CNameTable& nameTable()
        {
            // Never destroyed: tags may be built or read by other statics' destructors at exit.
            static CNameTable* table = new CNameTable();
            return *table;
        }

        // Built with the kernel's start-up statics, before any module runs.
        [[maybe_unused]] const CNameTable& g_nameTableAtStartup = nameTable();

        // Lowers a block with high bytes through the string's byte table.
        [[gnu::noinline]] std::uint32_t lowerBlockByTable(std::uint32_t block)
        {
            std::uint32_t lowered = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                lowered |= static_cast<std::uint32_t>(CString::toLowerByte(static_cast<unsigned char>(block >> shift)))
                           << shift;
            }
            return lowered;
        }

        // Lowers and hashes in one pass: no copy of the text. Plain ASCII blocks, the common case, are lowered
        // four bytes at once: a byte in 'A'..'Z' gains 0x20.
        std::uint32_t hashLowered(const char* text, std::size_t length)
        {
            return CMurmurHash3::hashOnce(text, length, CMurmurHash3::DefaultSeed,
                                          [](std::uint32_t block)
                                          {
                                              if ((block & 0x80808080u) != 0)
                                              {
                                                  return lowerBlockByTable(block);
                                              }
                                              const std::uint32_t atLeastA = (block + 0x3F3F3F3Fu) & 0x80808080u;
                                              const std::uint32_t aboveZ = (block + 0x25252525u) & 0x80808080u;
                                              return block | ((atLeastA & ~aboveZ) >> 2);
                                          });
        }
    } // namespace

    std::uint32_t CNameTag::computeHash(const CString& text)
    {
        return hashLowered(text.getBuffer(), static_cast<std::size_t>(text.getLength()));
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
        m_id = hashLowered(text, std::strlen(text));
        // The text is copied into a string only the first time the name is seen.
        if (nameTable().find(m_id) == nullptr)
        {
            _register(CString(text, true));
        }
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
        CNameTable& table = nameTable();
        if (table.find(m_id) == nullptr)
        {
            table.add(m_id, text);
        }
    }

    const CString& CNameTag::getString() const
    {
        if (isEmptyOrUnnamed())
        {
            return CString::getEmpty();
        }
        const SNameEntry* entry = nameTable().find(m_id);
        return entry != nullptr ? entry->text : CString::getEmpty();
    }
} // namespace Orvane::Engine
