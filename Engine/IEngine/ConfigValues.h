#pragma once
// Reading keys of the game configuration file: a missing or empty key gives the default.

#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine::Config
{
    // The source the setup steps' exceptions name.
    inline constexpr const char* ApplicationSource = "Engine/IEngine/CApplication";

    inline CString childText(CXMLNode* node, const char* name, const CString& defaultValue)
    {
        CXMLNode* child = node != nullptr ? node->getChild(name) : nullptr;
        if (child == nullptr || child->getValue().isEmpty())
        {
            return defaultValue;
        }
        return child->getValue();
    }

    inline std::int32_t childInt(CXMLNode* node, const char* name, std::int32_t defaultValue)
    {
        CXMLNode* child = node != nullptr ? node->getChild(name) : nullptr;
        return child != nullptr ? child->getIntValue(defaultValue) : defaultValue;
    }

    inline float childFloat(CXMLNode* node, const char* name, float defaultValue)
    {
        CXMLNode* child = node != nullptr ? node->getChild(name) : nullptr;
        return child != nullptr ? child->getFloatValue(defaultValue) : defaultValue;
    }

    inline double childDouble(CXMLNode* node, const char* name, double defaultValue)
    {
        CXMLNode* child = node != nullptr ? node->getChild(name) : nullptr;
        return child != nullptr ? child->getDoubleValue(defaultValue) : defaultValue;
    }

    inline bool childBool(CXMLNode* node, const char* name, bool defaultValue)
    {
        CXMLNode* child = node != nullptr ? node->getChild(name) : nullptr;
        return child != nullptr ? child->getBool(defaultValue) : defaultValue;
    }

    // The "State" attribute of a section; absent or empty is off.
    inline bool isSwitchedOn(CXMLNode* node)
    {
        const CString text = node != nullptr ? node->getAttribute("State", CString()) : CString();
        return !text.isEmpty() && text.toBool();
    }

    // An attribute lower-cased, for names compared without regard to case.
    inline CString lowerAttribute(CXMLNode* node, const char* name, const CString& defaultValue)
    {
        return (node != nullptr ? node->getAttribute(name, defaultValue) : defaultValue).toLower();
    }
} // namespace Orvane::Engine::Config
