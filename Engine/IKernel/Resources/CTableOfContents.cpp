/*
 * Reads a table of contents from XML and answers which location and type belong to a resource id.
 * The children of the root become entries through the factories of CResourceLocationManager, so
 * these must be registered before a table is loaded. Children that cannot be used are logged and
 * skipped, and the rest still load.
 */
#include "IKernel/Resources/CTableOfContents.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"

#include <cstdlib>
#include <memory>

namespace Orvane::Engine
{
    CTableOfContents::CTableOfContents() : m_entries(8)
    {
        m_entries.max_load_factor(1.0f);
    }

    CTableOfContents* CTableOfContents::load(const char* path)
    {
        const CString fileName(path);
        if (!CFileUtils::exists(fileName))
        {
            return nullptr;
        }
        CXML document(fileName);
        CXMLNode* root = document.getRoot();
        if (root == nullptr || !(root->getName() == "TableOfContents"))
        {
            return nullptr;
        }
        // The unique_ptr frees the table if read throws; release then passes ownership to the
        // caller.
        std::unique_ptr<CTableOfContents> table(new CTableOfContents());
        table->read(root);
        return table.release();
    }

    void CTableOfContents::read(CXMLNode* root)
    {
        if (root == nullptr)
        {
            return;
        }
        const CArray<CXMLNode*>& children = root->getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            CXMLNode* element = children[i];
            const CString name = element->getAttribute("name", CString::getEmpty());
            const CString type = element->getAttribute("type", CString::getEmpty());
            // The single child is the element that describes the location. The type is not
            // checked.
            if (element->getChildArray().getSize() != 1 || name.isEmpty() ||
                !equalsNoCaseAscii(element->getName(), "Entry"))
            {
                logPrintLevel(1, "Warning: Invalid TOC entry skipped: <%s %s=\"%s\" %s=\"%s\"/>\n",
                              element->getName().getBuffer(), "name", name.getBuffer(), "type", type.getBuffer());
                continue;
            }
            CRefPtr<CResourceLocation> location = CResourceLocationManager::createFromXML(element->getChildArray()[0]);
            if (!location)
            {
                logPrintLevel(1, "Warning: Unknown resource location for TOC entry '%s'! Entry skipped.\n",
                              name.getBuffer());
                continue;
            }
            // atoi stops at the first character that is no digit: "12" and "012" give the same id,
            // and a name without a leading number gives 0, so the second of two such names is
            // skipped as a duplicate.
            const std::uint32_t id = static_cast<std::uint32_t>(std::atoi(name.getBuffer()));
            const std::int32_t typeId = std::atoi(type.getBuffer());
            if (m_entries.find(id) != m_entries.end())
            {
                logPrintLevel(1, "Warning: Duplicate TOC entry '%s' skipped!\n", name.getBuffer());
                continue;
            }
            STOCEntry entry;
            entry.location = std::move(location);
            entry.id = id;
            entry.type = typeId;
            m_entries.emplace(id, std::move(entry));
        }
    }

    const STOCEntry* CTableOfContents::find(std::uint32_t id) const
    {
        auto found = m_entries.find(id);
        // The pointer stays valid while the table lives: growing the map does not move its
        // entries, and no method erases them.
        return found != m_entries.end() ? &found->second : nullptr;
    }

    void CTableOfContents::visit(const TVisitor& visitor, void* user) const
    {
        // The order is unspecified. A visitor must not call read on this table, since an insertion
        // can rehash the map and invalidate the iterator.
        for (const auto& [id, entry] : m_entries)
        {
            visitor(CNameTag::fromID(id), entry, user);
        }
    }

    void CTableOfContents::visit(const TEntryVisitor& visitor, void* user) const
    {
        // Naming TVisitor selects the other overload; capturing by reference is enough because the
        // visit ends before this call returns.
        visit(TVisitor([&visitor](CNameTag, const STOCEntry& entry, void* data) { visitor(entry, data); }), user);
    }
} // namespace Orvane::Engine
