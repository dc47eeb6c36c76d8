/*
 * Exercises how an application turns the locale and character set of its configuration into a
 * string table and a code. The table tests write Strings.csv files into language folders below a
 * temporary $Dev, load an Application element and look texts up by the ID of their name tag. The
 * folders have to be written before the load that reads them.
 */
#include "IEngine/CApplication.h"
#include "IKernel/Resources/CLocale.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    std::string text(const CStringTable& table, const char* tag)
    {
        return table.lookup(CNameTag(tag).getID()).getBuffer();
    }

    // An application with no game and a $Dev of its own holding the given language folders.
    struct SLocalizationFixture
    {
        // Declared before the application and so destroyed after it. Its folder is what $Dev
        // points at, and the destructor body removes that alias while the folder object still
        // exists.
        CAliasScope aliases;
        CRefPtr<CApplication> application = CRefPtr<CApplication>::adopt(new CApplication(nullptr));

        SLocalizationFixture()
        {
            // Null went in as the game, so clearing the list makes sure that no entry for it is
            // left.
            application->m_games.clear();
            CFileUtils::setAlias("Dev", aliases.folder().path().c_str());
        }
        ~SLocalizationFixture() { CFileUtils::removeAlias("Dev"); }

        void addFolder(const std::string& language, const std::string& csv)
        {
            const std::string folder = aliases.folder() / ("Localization/" + language);
            std::filesystem::create_directories(folder);
            writeText(folder + "/Strings.csv", csv);
        }

        void load(const std::string& applicationXml)
        {
            CXML xml(applicationXml.c_str(), static_cast<std::uint32_t>(applicationXml.size()));
            CXMLNode* node = xml.getRoot()->getChild("Application");
            // Takes either shape of document: the Application child when the root has one,
            // otherwise the root itself. A missing child shows as an empty node.
            application->loadLocalization(node->isEmpty() ? xml.getRoot() : node);
        }
    };
} // namespace

TEST(LocalizationTest, RegionalLocaleFallsBackToItsLanguageFolderWithEnglishBehind)
{
    SLocalizationFixture f;
    f.addFolder("en", "Hello,Hello\nBye,Goodbye\n");
    // There is no fr-CA folder, which forces the step to fr, and fr lacks Bye, which forces that
    // lookup on to en.
    f.addFolder("fr", "Hello,Bonjour\n");
    f.load("<Application><Locale>fr-CA</Locale><CharSet>shiftjis</CharSet></Application>");
    EXPECT_EQ(text(*f.application->m_stringTable, "Hello"), "Bonjour");
    EXPECT_EQ(text(*f.application->m_stringTable, "Bye"), "Goodbye");
    EXPECT_EQ(text(*f.application->m_stringTable, "Missing"), "");
    EXPECT_EQ(f.application->m_charSet, 128);
}

TEST(LocalizationTest, LocaleChainEndsAtEnglish)
{
    SLocalizationFixture f;
    f.addFolder("en", "Hello,Hello\n");
    f.load("<Application><Locale>de-DE</Locale><CharSet>Klingon</CharSet></Application>");
    EXPECT_EQ(text(*f.application->m_stringTable, "Hello"), "Hello");
    EXPECT_EQ(f.application->m_charSet, -1);

    // The chain runs fr-CA, fr, index 0, then -1 for no parent. Looking up "FR" as well shows that
    // case does not matter.
    EXPECT_EQ(CLocale::getParentIndex(CLocale::findLanguage("fr-CA")), CLocale::findLanguage("FR"));
    EXPECT_EQ(CLocale::getParentIndex(CLocale::findLanguage("fr")), 0);
    EXPECT_EQ(CLocale::getParentIndex(0), -1);
    EXPECT_EQ(CLocale::findLanguage(""), -1);
}

TEST(LocalizationTest, CharacterSetNamesIgnoreCase)
{
    const struct
    {
        const char* name;
        std::int32_t code;
    } cases[] = {{"shiftjis", 128}, {"HANGUL", 129}, {"Hangeul", 129}, {"mac", 77}, {"Baltic", 186}, {"", -1},
                 {"Latin", -1}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CApplication::findCharSet(c.name), c.code) << c.name;
    }
}

TEST(LocalizationTest, CsvQuotedValuesAndRepeatedSeparators)
{
    SLocalizationFixture f;
    f.addFolder("en", "Hello,\"a, b\"\nWorld,,World\nHello,second\n");
    f.load("<Application><Locale>en</Locale></Application>");
    // The comma inside the quotes belongs to the value, and the later "Hello,second" does not
    // replace the first entry. In the World row two commas in a row separate like one.
    EXPECT_EQ(text(*f.application->m_stringTable, "Hello"), "a, b");
    EXPECT_EQ(text(*f.application->m_stringTable, "World"), "World");
}
