#pragma once
// Brings the input profiles of the user folder to the current version once per program start, before the
// launcher and the input mapper read them.

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CXMLNode;
}

namespace InputProfiles
{
    inline constexpr const char* C_MINIMUM_VERSION = "0.0.0.6";
    inline constexpr const char* C_CURRENT_VERSION = "0.0.1.5";

    // Gives every default profile of dataFolder + "/Profiles" a user copy of a usable version, then steps
    // every profile of "$User/Profiles" up to the current version, one save per step. A file that fails is
    // logged and left as far as its steps got.
    void upgradeInputProfiles(const Orvane::Engine::CString& dataFolder);

    // Operations on a loaded profile's root; events and keys compare without regard to case.
    // Every "Input" of that event whose "Keys" equal oldKeys gets newKeys.
    void replaceEventKeys(Orvane::Engine::CXMLNode* root, const Orvane::Engine::CString& event,
                          const Orvane::Engine::CString& oldKeys, const Orvane::Engine::CString& newKeys);
    void renameEvent(Orvane::Engine::CXMLNode* root, const Orvane::Engine::CString& oldName,
                     const Orvane::Engine::CString& newName);
    // The first "Input" of that event, else null.
    Orvane::Engine::CXMLNode* findEventNode(Orvane::Engine::CXMLNode* root, const Orvane::Engine::CString& event);
    void setIntAttribute(Orvane::Engine::CXMLNode* node, const Orvane::Engine::CString& name, int value);
} // namespace InputProfiles
