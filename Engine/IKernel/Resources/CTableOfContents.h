#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Orvane::Engine
{
    class CXMLNode;

    struct STOCEntry
    {
        CRefPtr<CResourceLocation> location;
        std::uint32_t id = 0;
        std::int32_t type = 0;
    };

    // Resource ids mapped to their locations, read from a "TableOfContents" XML file.
    class CTableOfContents
    {
    public:
        using TVisitor = std::function<void(CNameTag id, const STOCEntry& entry, void* user)>;
        using TEntryVisitor = std::function<void(const STOCEntry& entry, void* user)>;

        CTableOfContents();

        // Null when the file does not exist or its root is not "TableOfContents"; the caller owns it.
        static CTableOfContents* load(const char* path);
        // Adds the valid entries under the root; the first entry of an id wins.
        void read(CXMLNode* root);

        const STOCEntry* find(std::uint32_t id) const;
        std::uint64_t getSize() const { return m_entries.size(); }

        void visit(const TVisitor& visitor, void* user) const;
        void visit(const TEntryVisitor& visitor, void* user) const;

    private:
        struct SIdHash
        {
            std::size_t operator()(std::uint32_t id) const noexcept { return id; }
        };
        std::unordered_map<std::uint32_t, STOCEntry, SIdHash> m_entries;
    };

    inline CTableOfContents* loadTableOfContents(const char* path)
    {
        return CTableOfContents::load(path);
    }
    inline void readTableOfContents(CTableOfContents& table, CXMLNode* root)
    {
        table.read(root);
    }
} // namespace Orvane::Engine
