/*
 * Stores maths vectors as child nodes with one attribute per component, and reads them back. The
 * free functions do the work, and the CXMLNode members at the end forward to them with the node
 * itself as the parent. Float readers take each component through getAttributeFloat, while double
 * and integer readers fetch the text and parse it in the local helpers. The writers copy their
 * components into an array and share one template.
 */
#include "IKernel/Maths/MathsXML.h"

#include "IKernel/Resources/CXMLNode.h"

namespace Orvane::Engine
{
    namespace
    {
        // Indexed by component number: the order must match the indices the readers pass and the
        // order of the writers' arrays. The float readers spell the names out themselves, so a
        // renamed attribute has to change there too.
        const char* const XMLComponentNames[4] = {"X", "Y", "Z", "W"};

        // Asks for the attribute with an empty string as the fallback, so one isEmpty test covers
        // both an absent and a blank attribute. A written "0" is not empty and therefore still
        // overrides the default.
        double readDoubleComponent(const CXMLNode& node, int component, double defaultValue)
        {
            const CString text = node.getAttribute(XMLComponentNames[component], CString::getEmpty());
            return text.isEmpty() ? defaultValue : parseDoubleC(text.getBuffer());
        }

        int readIntComponent(const CXMLNode& node, int component, int defaultValue)
        {
            const CString text = node.getAttribute(XMLComponentNames[component], CString::getEmpty());
            return text.isEmpty() ? defaultValue : parseIntC(text.getBuffer());
        }

        // values must hold at least count elements, and count may not exceed 4, the size of the
        // name table. TValue selects the CString constructor and with it the number format.
        template <typename TValue>
        CXMLNode* writeComponents(CXMLNode& parent, const CString& childName, const TValue* values, int count)
        {
            // No look-up for an existing child of this name comes first; the attributes go to the
            // node createChild returns.
            CXMLNode* child = parent.createChild(childName);
            for (int i = 0; i < count; ++i)
            {
                child->setAttribute(XMLComponentNames[i], CString(values[i]));
            }
            return child;
        }
    } // namespace

    // Components fall back one by one: a child holding only Y="5" with the default (1, 2) gives
    // (1, 5).
    SVec2DF getVec2DF(CXMLNode& parent, const CString& childName, const SVec2DF& defaultValue)
    {
        const CXMLNode* child = parent.getChild(childName);
        return SVec2DF(child->getAttributeFloat("X", defaultValue.x), child->getAttributeFloat("Y", defaultValue.y));
    }

    SVec3DF getVec3DF(CXMLNode& parent, const CString& childName, const SVec3DF& defaultValue)
    {
        // The child is dereferenced without a test, here and in the other readers, so getChild has
        // to hand back a node even for an absent name; the defaults then come from its missing
        // attributes.
        const CXMLNode* child = parent.getChild(childName);
        return SVec3DF(child->getAttributeFloat("X", defaultValue.x), child->getAttributeFloat("Y", defaultValue.y),
                       child->getAttributeFloat("Z", defaultValue.z));
    }

    SVec4DF getChildVec4DF(CXMLNode& parent, const CString& childName, const SVec4DF& defaultValue)
    {
        const CXMLNode* child = parent.getChild(childName);
        return SVec4DF(child->getAttributeFloat("X", defaultValue.x), child->getAttributeFloat("Y", defaultValue.y),
                       child->getAttributeFloat("Z", defaultValue.z), child->getAttributeFloat("W", defaultValue.w));
    }

    // Goes through the text helper instead of getAttributeFloat so that the components are parsed
    // as doubles.
    SVec2DD getVec2DD(CXMLNode& parent, const CString& childName, const SVec2DD& defaultValue)
    {
        const CXMLNode* child = parent.getChild(childName);
        return SVec2DD(readDoubleComponent(*child, 0, defaultValue.x), readDoubleComponent(*child, 1, defaultValue.y));
    }

    SVec3DD getVec3DD(CXMLNode& parent, const CString& childName, const SVec3DD& defaultValue)
    {
        const CXMLNode* child = parent.getChild(childName);
        return SVec3DD(readDoubleComponent(*child, 0, defaultValue.x), readDoubleComponent(*child, 1, defaultValue.y),
                       readDoubleComponent(*child, 2, defaultValue.z));
    }

    SVec4DI getVec4DI(CXMLNode& parent, const CString& childName, const SVec4DI& defaultValue)
    {
        const CXMLNode* child = parent.getChild(childName);
        return SVec4DI(readIntComponent(*child, 0, defaultValue.x), readIntComponent(*child, 1, defaultValue.y),
                       readIntComponent(*child, 2, defaultValue.z), readIntComponent(*child, 3, defaultValue.w));
    }

    CXMLNode* writeVec3DF(CXMLNode& parent, const CString& childName, const SVec3DF& value)
    {
        // The array order decides which value lands in X, Y and Z.
        const float values[3] = {value.x, value.y, value.z};
        return writeComponents(parent, childName, values, 3);
    }

    CXMLNode* writeVec3DD(CXMLNode& parent, const CString& childName, const SVec3DD& value)
    {
        // Kept as double so that the template picks the double text conversion; a float array here
        // would lose digits.
        const double values[3] = {value.x, value.y, value.z};
        return writeComponents(parent, childName, values, 3);
    }

    CXMLNode* writeVec4DF(CXMLNode& parent, const CString& childName, const SVec4DF& value)
    {
        const float values[4] = {value.x, value.y, value.z, value.w};
        return writeComponents(parent, childName, values, 4);
    }
    // The node's own forms of the readers and writers above.
    SVec2DF CXMLNode::getVec2DF(const CString& childName, const SVec2DF& defaultValue)
    {
        // The Engine:: prefix is needed here and in the forwarders below: inside the class the
        // bare name would find the member itself, which hides the free function.
        return Engine::getVec2DF(*this, childName, defaultValue);
    }

    SVec3DF CXMLNode::getVec3DF(const CString& childName, const SVec3DF& defaultValue)
    {
        return Engine::getVec3DF(*this, childName, defaultValue);
    }

    SVec4DF CXMLNode::getChildVec4DF(const CString& childName, const SVec4DF& defaultValue)
    {
        return Engine::getChildVec4DF(*this, childName, defaultValue);
    }

    SVec2DD CXMLNode::getVec2DD(const CString& childName, const SVec2DD& defaultValue)
    {
        return Engine::getVec2DD(*this, childName, defaultValue);
    }

    SVec3DD CXMLNode::getVec3DD(const CString& childName, const SVec3DD& defaultValue)
    {
        return Engine::getVec3DD(*this, childName, defaultValue);
    }

    SVec4DI CXMLNode::getVec4DI(const CString& childName, const SVec4DI& defaultValue)
    {
        return Engine::getVec4DI(*this, childName, defaultValue);
    }

    // The returned node is the new child, not this node.
    CXMLNode* CXMLNode::writeVec3DF(const CString& childName, const SVec3DF& value)
    {
        return Engine::writeVec3DF(*this, childName, value);
    }

    CXMLNode* CXMLNode::writeVec3DD(const CString& childName, const SVec3DD& value)
    {
        return Engine::writeVec3DD(*this, childName, value);
    }

    CXMLNode* CXMLNode::writeVec4DF(const CString& childName, const SVec4DF& value)
    {
        return Engine::writeVec4DF(*this, childName, value);
    }
} // namespace Orvane::Engine
