/*
 * Lets a test script a game and inspect it afterwards. The test fills the maps with answers before
 * it creates a window; querySetting notes the name, then searches the map that the type code
 * selects. The per-frame methods add a word to one shared list, so the order of calls across a
 * whole frame can be compared, and two of them then run a hook with which a test can act in
 * mid-frame.
 */
#pragma once
// A game for the setup and frame-loop tests: answers the named settings it is given, records the
// settings asked and counts the per-frame calls.

#include "IEngine/IGame.h"
#include "IKernel/Types/CString.h"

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
        bool querySetting(const CNameTag& name, std::uint32_t type, void* value) override
        {
            const std::string key = name.getString().getBuffer();
            asked.push_back(key);
            // Type 3 writes a bool, 4 a CString and 8 two 32-bit integers. A name stored under
            // another type falls through to false and leaves value untouched.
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
                // Width first, then height: {320, 200} writes 320 and 200, so value must have room
                // for two integers.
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
        void updateInput(float) override { calls.push_back("input"); }
        bool onPhysicsStep(float, std::uint32_t) override { return true; }
        void onPhysicsObject(CPhysicsSpace*, float) override {}
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 0; }
        void update(float) override
        {
            calls.push_back("update");
            // Calling an empty std::function throws, so the hook is tested first. Its word is
            // already in the list by then.
            if (onUpdate)
            {
                onUpdate();
            }
        }
        void preRender() override { calls.push_back("prerender"); }
        void postRender() override
        {
            calls.push_back("postrender");
            if (onPostRender)
            {
                onPostRender();
            }
        }

        std::map<std::string, bool> bools;
        std::map<std::string, std::string> strings;
        std::map<std::string, std::pair<std::int32_t, std::int32_t>> sizes;
        std::vector<std::string> asked;
        std::vector<std::string> calls;
        std::function<void()> onUpdate;
        std::function<void()> onPostRender;
    };
} // namespace Orvane::Engine::Testing
