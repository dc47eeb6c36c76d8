/*
 * Loads pairs of tag and value from CSV or XML files and finds the value for a numeric key, moving
 * on to parent tables when a table lacks it. Both loaders pass their pairs to _add, which hashes
 * the tag into the key that lookup expects. The CSV path wraps the file in a buffered stream and
 * parses it through a reader with one character of look-ahead. Loading adds to what is already
 * there, so several files can fill one table.
 */
#include "IKernel/Resources/CStringTable.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CNameTag.h"

#include <atomic>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CStringTable*> s_default{nullptr};

        // Reads a stream byte by byte with one byte of look-ahead; the position is that of the next
        // unread byte.
        class CCharReader
        {
        public:
            // The size is fetched once and the position counts from 0, so the stream must be
            // handed over at its beginning.
            explicit CCharReader(CStream& stream) : m_stream(stream), m_size(stream.getSize()) {}

            bool atEnd() const { return m_position >= m_size; }
            std::uint64_t getPosition() const { return m_position; }
            char peek()
            {
                // The end is not tested here, so callers ask atEnd first.
                if (!m_hasPeek)
                {
                    m_stream.readBytes(&m_peek, 1);
                    m_hasPeek = true;
                }
                return m_peek;
            }
            char get()
            {
                const char c = peek();
                m_hasPeek = false;
                ++m_position;
                return c;
            }

        private:
            CStream& m_stream;
            std::uint64_t m_size;
            std::uint64_t m_position = 0;
            char m_peek = 0;
            bool m_hasPeek = false;
        };

        // Each character of the string is a separator of its own: with ",;" either one matches.
        bool isSeparator(char c, const CString& separators)
        {
            for (int i = 0; i < separators.getLength(); ++i)
            {
                if (separators.getBuffer()[i] == c)
                {
                    return true;
                }
            }
            return false;
        }

        CString readField(CCharReader& reader, const CString& separators)
        {
            std::string text;
            if (!reader.atEnd() && reader.peek() == '"')
            {
                // Inside quotes, separators and line breaks are ordinary text. There is no escape
                // for a quote, and a missing closing quote takes everything up to the end of the
                // file.
                reader.get();
                while (!reader.atEnd())
                {
                    const char c = reader.get();
                    if (c == '"')
                    {
                        break;
                    }
                    text += c;
                }
            }
            else
            {
                while (!reader.atEnd())
                {
                    const char c = reader.peek();
                    // The stopping character stays unread for the caller. Blanks belong to an
                    // unquoted field, so in a; "b" the value starts with the space and keeps its
                    // quotes as text.
                    if (c == '\n' || c == '\r' || isSeparator(c, separators))
                    {
                        break;
                    }
                    text += reader.get();
                }
            }
            return CString(text.c_str(), true);
        }

        void skipBlanks(CCharReader& reader)
        {
            while (!reader.atEnd())
            {
                const char c = reader.peek();
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                {
                    return;
                }
                reader.get();
            }
        }
    }

    CStringTable::CStringTable()
    {
        CStringTable* expected = nullptr;
        s_default.compare_exchange_strong(expected, this);
    }

    CStringTable::~CStringTable()
    {
        CStringTable* expected = this;
        // Once the default table is gone, getDefault gives null until a new table is constructed;
        // existing ones do not step in.
        s_default.compare_exchange_strong(expected, nullptr);
    }

    CStringTable* CStringTable::getDefault()
    {
        return s_default.load();
    }

    void CStringTable::_add(const CString& tag, const CString& value)
    {
        // try_emplace leaves an existing entry untouched. Only the hash is compared, so a
        // different tag with the same hash is dropped as well.
        m_entries.try_emplace(CNameTag::computeHash(tag), SEntry{tag, value});
    }

    bool CStringTable::loadCSV(const CString& path, const CString& separators)
    {
        if (!CFileUtils::exists(path))
        {
            return false;
        }
        CRefPtr<CFileStream> file = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Read, path.getBuffer()));
        if (!file->isOpen())
        {
            return false;
        }
        CRefPtr<CBufferedStream> buffered = CRefPtr<CBufferedStream>::adopt(new CBufferedStream(file.get(), 16384));
        CCharReader reader(*buffered);
        while (!reader.atEnd())
        {
            const CString tag = readField(reader, separators);
            if (tag.isEmpty())
            {
                // Pairs read before a syntax error stay in the table, although the load returns
                // false.
                logPrint("CSV file '%s': tag expected at position %d\n", path.getBuffer(),
                         static_cast<int>(reader.getPosition()));
                return false;
            }
            skipBlanks(reader);
            if (!reader.atEnd())
            {
                if (!isSeparator(reader.peek(), separators))
                {
                    logPrint("CSV file '%s': separator expected at position %d\n", path.getBuffer(),
                             static_cast<int>(reader.getPosition()));
                    return false;
                }
                // A run of separators counts as one, so key;;text gives the value "text".
                while (!reader.atEnd() && isSeparator(reader.peek(), separators))
                {
                    reader.get();
                }
            }
            const CString value = readField(reader, separators);
            // Moves past the line break to the next tag; without this, a trailing newline would be
            // read as an empty tag and fail the load.
            skipBlanks(reader);
            // An empty value is only warned about and still stored, so it blocks a later entry for
            // the same tag.
            if (value.isEmpty())
            {
                logPrint("Warning: CSV file '%s': missing value for tag '%s'\n", path.getBuffer(), tag.getBuffer());
            }
            _add(tag, value);
        }
        return true;
    }

    bool CStringTable::loadXML(const CString& path)
    {
        if (!CFileUtils::exists(path))
        {
            return false;
        }
        CXML document(path);
        CXMLNode* root = document.getRoot();
        if (root == nullptr)
        {
            return true;
        }
        // The element names of the children are not checked; only their two attributes count.
        const CArray<CXMLNode*>& children = root->getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            _add(children[i]->getAttribute("Tag", CString::getEmpty()),
                 children[i]->getAttribute("Value", CString::getEmpty()));
        }
        return true;
    }

    const CString& CStringTable::lookup(std::uint32_t key) const
    {
        for (const CStringTable* table = this; table != nullptr; table = table->m_parent.get())
        {
            auto found = table->m_entries.find(key);
            if (found != table->m_entries.end())
            {
                // A stored empty value ends the search too, without asking the parent. The
                // reference stays valid until this table is cleared or destroyed, as growing the
                // map does not move its entries.
                return found->second.value;
            }
        }
        return CString::getEmpty();
    }

    void CStringTable::setParent(CStringTable* parent)
    {
        // The chain must not lead back to this table, or the lookup of a key that no table holds
        // would never end.
        m_parent = parent;
    }

    void CStringTable::clear()
    {
        m_entries.clear();
    }
} // namespace Orvane::Engine
