#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    // Localised texts keyed by the name-tag id of their tag, chained to a parent table that answers
    // what this one lacks. The first entry of a tag wins.
    class CStringTable : public CReferenced
    {
    public:
        // Becomes the default table when there is none.
        CStringTable();
        ~CStringTable() override;

        static CStringTable* getDefault();

        // Lines of tag, separators, value; false when the file is missing or on a syntax error.
        bool loadCSV(const CString& path, const CString& separators);
        // Children of the root with "Tag" and "Value" attributes; false when the file is missing.
        bool loadXML(const CString& path);

        // The value in the first table of the chain that holds the key, else the shared empty string.
        const CString& lookup(std::uint32_t key) const;
        void setParent(CStringTable* parent);
        void clear();

        std::uint64_t getSize() const { return m_entries.size(); }

    private:
        struct SEntry
        {
            CString tag;
            CString value;
        };

        void _add(const CString& tag, const CString& value);

        std::unordered_map<std::uint32_t, SEntry> m_entries;
        CRefPtr<CStringTable> m_parent;
    };
} // namespace Orvane::Engine
