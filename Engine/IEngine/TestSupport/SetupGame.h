/*
 * Gives tests a scriptable game: they fill public maps with the settings to answer and read back
 * what was asked and called. A query is recorded first and then looked up in the map for its value
 * type; a missing entry returns false and leaves the value untouched. Frame calls are recorded
 * before the test's own hook runs, so a hook already finds its own call in the record. The
 * configuration class keeps the parsed document beside the node it hands out.
 */
#pragma once
// What the application's tests and benchmarks start from: a game that answers the named settings it is
// given and records the settings asked and the per-frame calls, configuration sections parsed from text,
// and the pumping that lets released windows close.

#include "IEngine/IGame.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CString.h"
#include "Platform/Window/CWindowLayer.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CSetupGame : public IGame
    {
    public:
        bool init(CApplication*, CXMLNode*, void*) override { return true; }
        // The type numbers are those of TGameSettingType, and each picks one map, so a name held
        // in floats but asked as type 3 gets false. Type 0, Int, has no map and is refused. count
        // comes before the index because operator[] would add an entry for an unknown name.
        bool querySetting(const CNameTag& name, std::uint32_t type, void* value) override
        {
            const std::string key = name.getString().getBuffer();
            asked.push_back(key);
            if (type == 1 && floats.count(key) != 0)
            {
                *static_cast<float*>(value) = floats[key];
                return true;
            }
            if (type == 3 && bools.count(key) != 0)
            {
                *static_cast<bool*>(value) = bools[key];
                return true;
            }
            if (type == 4 && strings.count(key) != 0)
            {
                *static_cast<CString*>(value) = CString(strings[key].c_str());
                return true;
            }
            if (type == 8 && sizes.count(key) != 0)
            {
                // The caller must pass room for two 32-bit integers in a row; a pair {800, 600}
                // fills them in that order.
                static_cast<std::int32_t*>(value)[0] = sizes[key].first;
                static_cast<std::int32_t*>(value)[1] = sizes[key].second;
                return true;
            }
            return false;
        }
        bool onSettingChanged(const CNameTag&, std::uint32_t, const void*) override { return false; }
        void shutdown() override {}
        bool onAction(const SInputEvent&, bool) override { return false; }
        bool onChar(CWindow*, const SKeyEvent&) override { return false; }
        bool onKeyDown(CWindow*, const SKeyEvent&) override { return false; }
        bool onKeyUp(CWindow*, const SKeyEvent&) override { return false; }
        bool onMouseWheel(CWindow*, float) override { return false; }
        bool onMouseButtonDown(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
        bool onMouseButtonUp(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
        void updateInput(float) override { note("input"); }
        bool onPhysicsStep(float, std::uint32_t) override { return true; }
        void onPhysicsObject(CPhysicsSpace*, float) override {}
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 0; }
        void update(float) override
        {
            note("update");
            // Calling an empty std::function throws, so this test is what makes the hook optional.
            if (onUpdate)
            {
                onUpdate();
            }
        }
        void preRender() override { note("prerender"); }
        void postRender() override
        {
            note("postrender");
            if (onPostRender)
            {
                onPostRender();
            }
        }

        std::map<std::string, float> floats;
        std::map<std::string, bool> bools;
        std::map<std::string, std::string> strings;
        std::map<std::string, std::pair<std::int32_t, std::int32_t>> sizes;
        std::vector<std::string> asked;
        std::vector<std::string> calls;
        std::function<void()> onUpdate;
        std::function<void()> onPostRender;
        // Benchmarks run without the call record.
        bool record = true;

    private:
        void note(const char* call)
        {
            if (record)
            {
                calls.push_back(call);
            }
        }
    };

    // One configuration section parsed from text: the child of that name, else the root.
    class CConfigSection
    {
    public:
        // A missing or empty child falls back to the root, so text that is itself the section
        // works as well as text that wraps it. Without a root, get() returns null.
        CConfigSection(const std::string& text, const char* name)
            : m_xml(text.c_str(), static_cast<std::uint32_t>(text.size()))
        {
            CXMLNode* root = m_xml.getRoot();
            CXMLNode* child = root != nullptr ? root->getChild(name) : nullptr;
            m_node = child != nullptr && !child->isEmpty() ? child : root;
        }
        CXMLNode* get() const { return m_node; }

    private:
        CXML m_xml;
        CXMLNode* m_node = nullptr;
    };

    // Released windows close through their posted close messages.
    inline void closeReleasedWindows()
    {
        Platform::SMessage message;
        // Dispatching may post further messages; the loop takes those too and ends only when the
        // queue yields nothing.
        while (Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
        {
            Platform::CWindowLayer::dispatchMessage(message);
        }
    }
} // namespace Orvane::Engine::Testing
