/*
 * Implements the nodes of an XML tree: lookup, changes and typed reading of values and attributes.
 * A node owns its children, and it holds either a value or children, a rule that setters and
 * loading calls both enforce. A child lookup that fails answers an empty node instead of null, so
 * calls can be chained; which empty node that is depends on m_document, and so a subtree that
 * moves has its document changed throughout. Names compare without regard to ASCII case, and
 * numbers are read in the "C" locale whatever the process has set.
 */
#include "IKernel/Resources/CXMLNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace Orvane::Engine
{
    namespace
    {
        // Leaves every byte outside A to Z alone, so accented letters in UTF-8 match only when
        // their bytes are the same.
        unsigned char lowerAscii(unsigned char c)
        {
            return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        }

        // A locale object of its own leaves the process-wide setting untouched, and "1.5" reads as
        // 1.5 even where the user's locale writes a decimal comma.
        locale_t cLocale()
        {
            // Made once and kept for the life of the process.
            static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            return locale;
        }
    }

    // Null counts as an empty string. The loop ends at the end of a or at the first difference,
    // and a shorter b ends it too, because its zero differs from the other character. The last
    // comparison then decides: "AB" and "ab" both stand at zero and match, "ab" and "abc" stand at
    // zero and "c" and do not.
    bool equalsNoCaseAscii(const char* a, const char* b)
    {
        const auto* left = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
        const auto* right = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
        while (*left != 0 && lowerAscii(*left) == lowerAscii(*right))
        {
            ++left;
            ++right;
        }
        return lowerAscii(*left) == lowerAscii(*right);
    }

    // Different lengths settle most misses without touching the characters.
    bool equalsNoCaseAscii(const CString& a, const CString& b)
    {
        return a.getLength() == b.getLength() && equalsNoCaseAscii(a.getBuffer(), b.getBuffer());
    }

    // Reads the longest numeric start of the text: "1.5abc" gives 1.5, and text without a number
    // gives 0, with no error reported.
    double parseDoubleC(const char* text)
    {
        return strtod_l(text, nullptr, cLocale());
    }

    // "12px" gives 12, "abc" gives 0 and "3000000000" gives 2147483647. Text beyond even long long
    // is held at that type's limit by strtoll and then clamped here in the same way.
    int parseIntC(const char* text)
    {
        // atoi reads as strtol does; out-of-range text saturates rather than wrapping.
        long long value = strtoll_l(text, nullptr, 10, cLocale());
        if (value > INT_MAX)
        {
            return INT_MAX;
        }
        if (value < INT_MIN)
        {
            return INT_MIN;
        }
        return static_cast<int>(value);
    }

    // The new node has no parent, so its creator owns it until addChild takes it over.
    CXMLNode::CXMLNode(CXML* document, const CString& name, const CString& value)
        : m_document(document)
        , m_parent(nullptr)
        , m_name(name)
        , m_value(value)
    {
    }

    // Used while loading; the value stays empty until _takeLoadedValue sets it.
    CXMLNode::CXMLNode(CXML* document, CString&& name)
        : m_document(document)
        , m_parent(nullptr)
        , m_name(std::move(name))
    {
    }

    // Catches mixed content where an element comes before the text. _appendLoadedChild catches the
    // opposite order.
    void CXMLNode::_takeLoadedValue(CString&& value)
    {
        if (!m_children.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Can't set value to a node that has children !\n");
        }
        m_value = std::move(value);
    }

    // Skips the parent, ancestor and document checks of addChild, so it is only for nodes just
    // made by the loader. It throws before the child is stored, which leaves the child with the
    // caller.
    void CXMLNode::_appendLoadedChild(CXMLNode* child)
    {
        if (!m_value.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Can't add a child to a node that has a value !\n");
        }
        m_children.add(child);
        child->m_parent = this;
    }

    // Deletes the whole subtree, so pointers to any node below become invalid. The node does not
    // take itself out of its own parent's list: an attached node must go through removeChild
    // before it is deleted.
    CXMLNode::~CXMLNode()
    {
        m_attributes.clear();
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CXMLNode* child = m_children[i];
            child->m_parent = nullptr;
            delete child;
        }
        m_children.clear();
    }

    namespace
    {
        // The empty node of nodes that belong to no document (removed from theirs): it refuses every
        // change, as a document's own empty node does, so one instance serves every such node.
        CXMLNode* detachedEmptyNode()
        {
            static CXMLNode node(nullptr, CString(), CString());
            return &node;
        }
    } // namespace

    // Tells by address, not by content, whether this is the node that stands for a failed lookup.
    // An ordinary node without value, attributes and children is not empty in this sense.
    bool CXMLNode::isEmpty() const
    {
        if (m_document == nullptr)
        {
            return this == detachedEmptyNode();
        }
        return m_document->getEmptyNode() == this;
    }

    CXMLNode* CXMLNode::_emptyNode() const
    {
        return m_document != nullptr ? m_document->getEmptyNode() : detachedEmptyNode();
    }

    // The whole subtree must agree on the document, because isEmpty and _emptyNode look only at
    // the node's own m_document. A node left behind would answer the empty node of a document that
    // may be gone.
    void CXMLNode::_setDocument(CXML* document)
    {
        m_document = document;
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            m_children[i]->_setDocument(document);
        }
    }

    // The reference stays good only as long as the node lives and its value is not changed.
    const CString& CXMLNode::getValue() const
    {
        if (m_value.isEmpty() || isEmpty())
        {
            return CString::getEmpty();
        }
        return m_value;
    }

    // Searches depth first in document order and never answers null. With recursive set, a match
    // inside an earlier child wins over a later direct child: if the first child a contains an x
    // and the second child is an x, the one inside a is returned.
    CXMLNode* CXMLNode::getChild(const CString& name, bool recursive)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CXMLNode* child = m_children[i];
            if (equalsNoCaseAscii(child->m_name, name))
            {
                return child;
            }
            if (recursive)
            {
                CXMLNode* found = child->getChild(name, true);
                // Works because the child shares this node's document, so a miss below yields an
                // empty node that isEmpty recognizes.
                if (!found->isEmpty())
                {
                    return found;
                }
            }
        }
        return _emptyNode();
    }

    // Looks at direct children only. The nodes in the array still belong to this node.
    CArray<CXMLNode*> CXMLNode::getChildren(const CString& name)
    {
        CArray<CXMLNode*> found;
        _collectChildren(name, found, false);
        return found;
    }

    // Appends to output without clearing it, each match ahead of the matches below it. The result
    // counts only what this call and its recursion added.
    std::uint32_t CXMLNode::_collectChildren(const CString& name, CArray<CXMLNode*>& output, bool recursive)
    {
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            CXMLNode* child = m_children[i];
            if (equalsNoCaseAscii(child->m_name, name))
            {
                output.add(child);
                ++count;
            }
            if (recursive)
            {
                count += child->_collectChildren(name, output, true);
            }
        }
        return count;
    }

    // addChild takes the new node only when it succeeds, for example not when this node has a
    // value. On an exception the node still belongs to this method and is deleted here.
    CXMLNode* CXMLNode::createChild(const CString& name)
    {
        if (isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot add node to empty node\n");
        }
        auto* child = new CXMLNode(m_document, name, CString());
        try
        {
            return addChild(child);
        }
        catch (...)
        {
            delete child;
            throw;
        }
    }

    // Returns the first match as getChild would. The empty node has no children, so there the call
    // goes on to createChild and throws.
    CXMLNode* CXMLNode::getOrCreateChild(const CString& name)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (equalsNoCaseAscii(m_children[i]->m_name, name))
            {
                return m_children[i];
            }
        }
        return createChild(name);
    }

    // Takes ownership of the child. Every check comes before the first change, so after an
    // exception both trees are as they were and the caller still owns the child.
    CXMLNode* CXMLNode::addChild(CXMLNode* child)
    {
        if (isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot add node to empty node\n");
        }
        if (child->m_parent != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node already has a parent\n");
        }
        if (!m_value.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Can't add a child to a node that has a value !\n");
        }
        // Nodes that a document owns itself, and this node's own ancestors, would end up deleted twice.
        bool ownedByDocument =
            child->isEmpty() || (child->m_document != nullptr && child->m_document->getRoot() == child);
        bool ancestor = false;
        // Starts at this node itself, so adding a node to itself is refused along with adding one
        // of its ancestors.
        for (const CXMLNode* node = this; node != nullptr && !ancestor; node = node->m_parent)
        {
            ancestor = node == child;
        }
        if (ownedByDocument || ancestor)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node cannot become a child of this node\n");
        }
        m_children.add(child);
        child->m_parent = this;
        // Misses under the child now answer this tree's empty node.
        if (child->m_document != m_document)
        {
            child->_setDocument(m_document);
        }
        return child;
    }

    // Detaches a direct child and hands it to the caller, who must then delete it or add it
    // elsewhere. Failed lookups inside the detached subtree answer the shared empty node for nodes
    // without a document.
    void CXMLNode::removeChild(CXMLNode* child)
    {
        if (isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot remove node from empty node\n");
        }
        if (child->m_parent != this)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node's parent doesn't match this\n");
        }
        child->m_parent = nullptr;
        m_children.removeElement(child);
        // The caller may keep the subtree past the document: it keeps nothing of the document's.
        child->_ownTexts();
        child->_setDocument(nullptr);
    }

    // Loaded strings lie in blocks that are freed with the document. This walks the names, values
    // and attributes of the whole subtree so that none of them still refers to those blocks.
    void CXMLNode::_ownTexts()
    {
        m_name._own();
        m_value._own();
        for (std::uint64_t i = 0; i < m_attributes.getSize(); ++i)
        {
            m_attributes[i].name._own();
            m_attributes[i].value._own();
        }
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            m_children[i]->_ownTexts();
        }
    }

    // On the empty node the call does nothing, so a chain after a failed lookup runs through,
    // whereas adding a child there throws. A node with children refuses even an empty value.
    CXMLNode* CXMLNode::setValue(const CString& value)
    {
        if (isEmpty())
        {
            return this;
        }
        if (!m_children.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Can't set value to a node that has children !\n");
        }
        m_value = value;
        return this;
    }

    CXMLNode* CXMLNode::setValue(const char* value)
    {
        return setValue(CString(value, true));
    }

    // The pointer leads into the attribute array and holds only until that array is changed.
    const SXMLAttribute* CXMLNode::_findAttribute(const CString& name) const
    {
        for (std::uint64_t i = 0; i < m_attributes.getSize(); ++i)
        {
            if (equalsNoCaseAscii(m_attributes[i].name, name))
            {
                return &m_attributes[i];
            }
        }
        return nullptr;
    }

    // The default is for a missing attribute only. One that is present with an empty value gives
    // the empty string, unlike in getAttributeFloat.
    CString CXMLNode::getAttribute(const CString& name, const CString& defaultValue) const
    {
        const SXMLAttribute* attribute = _findAttribute(name);
        return attribute != nullptr ? attribute->value : defaultValue;
    }

    // An existing attribute keeps its place and the spelling of its name; an empty value removes
    // it. A name not found is added whatever its value. convertAttributes reproduces these rules
    // for loaded files, so the two must be changed together.
    CXMLNode* CXMLNode::setAttribute(const CString& name, const CString& value)
    {
        if (isEmpty())
        {
            return this;
        }
        for (std::uint64_t i = 0; i < m_attributes.getSize(); ++i)
        {
            if (equalsNoCaseAscii(m_attributes[i].name, name))
            {
                if (value.isEmpty())
                {
                    m_attributes.removeAt(i);
                }
                else
                {
                    m_attributes[i].value = value;
                }
                // Names are unique without regard to case, so the first match is the only one.
                // Leaving at once also means that the loop never goes on over a list shortened by
                // removeAt.
                return this;
            }
        }
        m_attributes.add(SXMLAttribute{name, value});
        return this;
    }

    CXMLNode* CXMLNode::setAttributeBool(const CString& name, bool value)
    {
        return setAttribute(name, CString(value ? "true" : "false"));
    }

    CXMLNode* CXMLNode::setAttributeUInt64(const CString& name, std::uint64_t value)
    {
        // The largest value has 20 digits, which fits with its terminator.
        char text[32];
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
        return setAttribute(name, CString(text));
    }

    // The default replaces only a missing value. Text that is present but not a number gives 0.
    float CXMLNode::getFloatValue(float defaultValue) const
    {
        const CString& value = getValue();
        return value.isEmpty() ? defaultValue : static_cast<float>(parseDoubleC(value.getBuffer()));
    }

    double CXMLNode::getDoubleValue(double defaultValue) const
    {
        const CString& value = getValue();
        return value.isEmpty() ? defaultValue : parseDoubleC(value.getBuffer());
    }

    int CXMLNode::getIntValue(int defaultValue) const
    {
        const CString& value = getValue();
        return value.isEmpty() ? defaultValue : parseIntC(value.getBuffer());
    }

    bool CXMLNode::getBool(bool defaultValue) const
    {
        const CString& value = getValue();
        return value.isEmpty() ? defaultValue : value.toBool();
    }

    // Gives the position of the value in names: with "low" and "high", the value "HIGH" gives 1.
    // An unknown value gives defaultIndex just as a missing one does. That index is returned
    // unchecked, so a caller can pass count to recognize both cases.
    unsigned int CXMLNode::getEnum(const char* const* names, unsigned int count, unsigned int defaultIndex) const
    {
        const CString& value = getValue();
        if (value.isEmpty())
        {
            return defaultIndex;
        }
        for (unsigned int i = 0; i < count; ++i)
        {
            if (equalsNoCaseAscii(names[i], value.getBuffer()))
            {
                return i;
            }
        }
        return defaultIndex;
    }

    // An attribute with an empty value counts as missing here, so the default is returned rather
    // than the 0 that parsing an empty text would give.
    float CXMLNode::getAttributeFloat(const CString& name, float defaultValue) const
    {
        const SXMLAttribute* attribute = _findAttribute(name);
        if (attribute == nullptr || attribute->value.isEmpty())
        {
            return defaultValue;
        }
        return static_cast<float>(parseDoubleC(attribute->value.getBuffer()));
    }
}
