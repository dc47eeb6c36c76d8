#pragma once

#include "IKernel/Maths/2D/SVec2DD.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/3D/SVec4DI.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <utility>

namespace Orvane::Engine
{
    class CXML;

    struct SXMLAttribute
    {
        CString name;
        CString value;
    };

    // One element of the engine's XML tree: a name, a text value, attributes and children, all in
    // document order. Names compare without regard to ASCII case. Lookups never answer null: a miss
    // answers the document's shared empty node, which answers every further lookup with itself and
    // every reader with the caller's default, so callers chain lookups without testing each step.
    class CXMLNode
    {
    public:
        // Misses answer the document's empty node; a node of no document (null) answers a shared empty
        // node of its own kind.
        CXMLNode(CXML* document, const CString& name, const CString& value);
        // Takes the name over instead of copying it; the value is empty.
        CXMLNode(CXML* document, CString&& name);
        // Deletes the attributes, then detaches and deletes each child, first child first.
        ~CXMLNode();
        CXMLNode(const CXMLNode&) = delete;
        CXMLNode& operator=(const CXMLNode&) = delete;

        bool isEmpty() const;
        CXML* getDocument() const { return m_document; }
        CXMLNode* getParent() const { return m_parent; }
        const CString& getName() const { return m_name; }
        // The value, or a shared empty string.
        const CString& getValue() const;
        const CArray<CXMLNode*>& getChildArray() const { return m_children; }
        const CArray<SXMLAttribute>& getAttributes() const { return m_attributes; }

        // The first child of that name (with recursive, the first in a pre-order walk of the subtree),
        // else the document's empty node.
        CXMLNode* getChild(const CString& name, bool recursive = false);
        CArray<CXMLNode*> getChildren(const CString& name);
        // Appends the matching children (with recursive, each child's subtree right after the child);
        // returns how many were appended.
        std::uint32_t _collectChildren(const CString& name, CArray<CXMLNode*>& output, bool recursive);

        CXMLNode* createChild(const CString& name);
        CXMLNode* getOrCreateChild(const CString& name);
        // Takes ownership of the child; throws CInvalidOperationException on the empty node, for a
        // child that already has a parent and on a node that holds a value.
        CXMLNode* addChild(CXMLNode* child);
        // Hands the child back to the caller, who owns it from then on; the subtree no longer belongs to
        // this document (it may outlive it) until it is added to a tree again.
        void removeChild(CXMLNode* child);

        // Nothing on the empty node; throws on a node with children.
        CXMLNode* setValue(const CString& value);
        // The text flagged UTF-8.
        CXMLNode* setValue(const char* value);

        // A copy of the attribute's value, or of the default when there is none: a reference could name
        // the caller's temporary default after the statement that made it.
        CString getAttribute(const CString& name, const CString& defaultValue) const;
        // An existing attribute takes a non-empty value or is removed by an empty one; a missing one is
        // appended, even with an empty value. Nothing on the empty node.
        CXMLNode* setAttribute(const CString& name, const CString& value);
        CXMLNode* setAttributeBool(const CString& name, bool value);
        CXMLNode* setAttributeUInt64(const CString& name, std::uint64_t value);

        // Numbers are read with a decimal dot whatever the process locale; text that is no number
        // reads as 0. Each reader answers the default when the text is empty.
        float getFloatValue(float defaultValue) const;
        double getDoubleValue(double defaultValue) const;
        int getIntValue(int defaultValue) const;
        bool getBool(bool defaultValue) const;
        // The index of the first of count names equal to the value without regard to case.
        unsigned int getEnum(const char* const* names, unsigned int count, unsigned int defaultIndex) const;
        float getAttributeFloat(const CString& name, float defaultValue) const;

        // Vectors kept in the attributes "X", "Y", "Z" and "W" of the named child (not searched
        // recursively); a missing child or attribute keeps the default's component. Written in the
        // engine's number formats into a new child, which is returned. Maths/MathsXML has the rules.
        SVec2DF getVec2DF(const CString& childName, const SVec2DF& defaultValue);
        SVec3DF getVec3DF(const CString& childName, const SVec3DF& defaultValue);
        SVec4DF getChildVec4DF(const CString& childName, const SVec4DF& defaultValue);
        SVec2DD getVec2DD(const CString& childName, const SVec2DD& defaultValue);
        SVec3DD getVec3DD(const CString& childName, const SVec3DD& defaultValue);
        SVec4DI getVec4DI(const CString& childName, const SVec4DI& defaultValue);
        CXMLNode* writeVec3DF(const CString& childName, const SVec3DF& value);
        CXMLNode* writeVec3DD(const CString& childName, const SVec3DD& value);
        CXMLNode* writeVec4DF(const CString& childName, const SVec4DF& value);

        // Loading, on a node fresh from the loader: room for the children to come, the attributes as
        // setAttribute would have left them, the text value taken over, and a child appended with only
        // the check that mixed content needs.
        void _reserveChildren(std::uint64_t count) { m_children.reserve(count); }
        void _takeLoadedAttributes(CArray<SXMLAttribute>&& attributes) { m_attributes = std::move(attributes); }
        void _takeLoadedValue(CString&& value);
        void _appendLoadedChild(CXMLNode* child);

    private:
        const SXMLAttribute* _findAttribute(const CString& name) const;
        // Texts kept in the document's blocks are copied into the node's own, through the subtree: a node
        // handed out by removeChild may outlive its document.
        void _ownTexts();
        CXMLNode* _emptyNode() const;
        void _setDocument(CXML* document);

        CXML* m_document;
        CXMLNode* m_parent;
        CString m_name;
        CArray<CXMLNode*> m_children;
        CString m_value;
        CArray<SXMLAttribute> m_attributes;
    };

    // Equality of ASCII text without regard to case (bytes above 127 compare as they stand).
    bool equalsNoCaseAscii(const CString& a, const CString& b);
    bool equalsNoCaseAscii(const char* a, const char* b);
    // The C runtime's atof and atoi as in the "C" locale, whatever the process locale.
    double parseDoubleC(const char* text);
    int parseIntC(const char* text);
}
