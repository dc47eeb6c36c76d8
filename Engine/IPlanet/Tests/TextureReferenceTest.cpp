/*
 * Checks how a texture reference of the form name:slice is split, which slice it yields when the
 * number is absent or unreadable, and when an unregistered name raises an error.
 */
#include "IPlanet/Planets/TextureReference.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Testing
{
    TEST(TextureReference, TheLastColonSplitsAndOnlyANamedPrefixIsChecked)
    {
        // The lookup of a prefix needs the name registry, so it is installed and filled before any
        // parsing.
        CNameManager::install();
        CNameManager::registerNamed(CNameTag("rock"), CNameTag("Texture"), nullptr, nullptr, false);
        CNameManager::registerNamed(CNameTag("a:b"), CNameTag("Texture"), nullptr, nullptr, false);
        struct SCase
        {
            const char* reference;
            const char* name;
            std::uint32_t slice;
        };
        // "a:b:2" splits at its second colon. "unknown" passes although it is not registered,
        // because it has no colon.
        const SCase cases[] = {{"rock:3", "rock", 3}, {"a:b:2", "a:b", 2}, {"rock:", "rock", 0}, {"rock:x", "rock", 0},
                               {"rock", "rock", 0}, {"unknown", "unknown", 0}, {"", "", 0}};
        for (const SCase& c : cases)
        {
            CNameTag name;
            EXPECT_EQ(parseTextureReference(CString(c.reference), name), c.slice) << c.reference;
            EXPECT_EQ(name, CNameTag(c.name)) << c.reference;
        }
        // An empty prefix before a colon is looked up too, unlike the empty reference above.
        CNameTag name;
        EXPECT_EQ(messageOf([&] { parseTextureReference(CString(":3"), name); }),
                  "Warning: cannot find terrestrial planet texture \n");
        EXPECT_EQ(messageOf([&] { parseTextureReference(CString("sand:1"), name); }),
                  "Warning: cannot find terrestrial planet texture sand\n");
        CNameManager::uninstall();
    }
} // namespace Orvane::Engine::Testing
