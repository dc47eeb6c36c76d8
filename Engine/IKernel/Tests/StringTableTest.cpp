/*
 * Checks string tables loaded from CSV and XML text, and the mapping from environment variables to
 * a language index. The table tests write text to a file in a temporary folder, load it, then look
 * values up by the hash of a tag, so parsing, hashing and lookup are tested together. Syntax
 * errors are also judged by their log text. The language test changes process-wide environment
 * variables and puts them back at its end.
 */
#include "IKernel/Resources/CLocale.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Types/CNameTag.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class StringTableTest : public ::testing::Test
    {
    protected:
        // Loads the text with a comma as separator into a new table and checks the load's result
        // against expected. Each call overwrites the same file, so only the returned table still
        // holds what was loaded.
        CRefPtr<CStringTable> loadCSV(const std::string& text, bool expected = true)
        {
            const std::string path = m_folder / "table.csv";
            writeText(path, text);
            CRefPtr<CStringTable> table = CRefPtr<CStringTable>::adopt(new CStringTable());
            EXPECT_EQ(table->loadCSV(path.c_str(), ","), expected) << text;
            return table;
        }

        static std::string value(const CStringTable& table, const char* tag)
        {
            return table.lookup(CNameTag::computeHash(tag)).getBuffer();
        }

        CLogCapture m_log;
        CTempFolder m_folder;
    };
}

TEST_F(StringTableTest, CsvFieldsAndSeparators)
{
    // Tags match whatever their case, and a run of separators counts as one, so A,,,x gives x.
    // Spaces are dropped before a tag but kept in a value. A quoted field may hold separators and
    // line breaks, and one left open ends with the text. The first of two equal tags wins.
    const struct
    {
        const char* file;
        const char* tag;
        const char* value;
    } cases[] = {
        {"Menu_Play,Play\n", "menu_play", "Play"},
        {"A,,,x", "A", "x"},
        {"A, x", "A", " x"},
        {"\"Hello, world\",x\r\n", "Hello, world", "x"},
        {"T,\"line one\nline two\"\n", "T", "line one\nline two"},
        {"A,x\n  C,\"z", "C", "z"},
        {"Same,first\nSame,second\n", "Same", "first"},
        {"", "A", ""},
    };
    for (const auto& c : cases)
    {
        CRefPtr<CStringTable> table = loadCSV(c.file);
        EXPECT_EQ(value(*table, c.tag), c.value) << c.file;
    }
}

TEST_F(StringTableTest, CsvSyntaxErrorsStopTheLoadAndKeepEarlierEntries)
{
    const std::string path = m_folder / "table.csv";
    CRefPtr<CStringTable> table = loadCSV("Before,1\n,x\n", false);
    EXPECT_EQ(value(*table, "Before"), "1");
    // Positions are zero-based offsets: Before,1 and its newline fill 0 to 8, so the comma found
    // in place of a tag is at 9.
    EXPECT_NE(m_log.read().find("CSV file '" + path + "': tag expected at position 9\n"), std::string::npos);

    table = loadCSV("A x\nB,y\n", false);
    EXPECT_NE(m_log.read().find("CSV file '" + path + "': separator expected at position 4\n"), std::string::npos);

    // A tag with no value is only a warning: the load succeeds and the entry is stored with an
    // empty value.
    table = loadCSV("First,1\nA");
    EXPECT_EQ(table->getSize(), 2u);
    EXPECT_EQ(value(*table, "A"), "");
    EXPECT_NE(m_log.read().find("Warning: CSV file '" + path + "': missing value for tag 'A'\n"), std::string::npos);

    CStringTable missing;
    EXPECT_FALSE(missing.loadCSV((m_folder / "none.csv").c_str(), ","));
    EXPECT_FALSE(missing.loadXML((m_folder / "none.xml").c_str()));
}

TEST_F(StringTableTest, XmlTablesParentsAndDefault)
{
    const std::string path = m_folder / "table.xml";
    writeText(path, "<Strings><S Tag=\"Title\" Value=\"Korvessa\"/><Other tag=\"Quit\" value=\"Leave\"/>"
                    "<S Tag=\"Title\" Value=\"Second\"/><S Value=\"NoTag\"/></Strings>");
    CStringTable* defaultBefore = CStringTable::getDefault();
    CRefPtr<CStringTable> parent = CRefPtr<CStringTable>::adopt(new CStringTable());
    // A table made while no default exists becomes the default; once it is gone, getDefault
    // answers as it did before.
    if (defaultBefore == nullptr)
    {
        EXPECT_EQ(CStringTable::getDefault(), parent.get());
    }
    ASSERT_TRUE(parent->loadXML(path.c_str()));
    EXPECT_EQ(value(*parent, "title"), "Korvessa");
    EXPECT_EQ(value(*parent, "Quit"), "Leave");
    // An empty tag keys on the hash of no bytes, which no name tag has.
    EXPECT_EQ(std::string(parent->lookup(0x79372d68u).getBuffer()), "NoTag");

    CRefPtr<CStringTable> child = CRefPtr<CStringTable>::adopt(new CStringTable());
    child->setParent(parent.get());
    EXPECT_EQ(value(*child, "Quit"), "Leave");
    // Comparing addresses shows that a miss returns the shared empty string itself.
    EXPECT_EQ(&child->lookup(CNameTag::computeHash("Nowhere")), &CString::getEmpty());
    child->setParent(nullptr);
    EXPECT_EQ(value(*child, "Quit"), "");

    parent = nullptr;
    EXPECT_EQ(CStringTable::getDefault(), defaultBefore);
}

TEST_F(StringTableTest, UserLanguageFollowsTheEnvironment)
{
    EXPECT_EQ(CLocale::getLanguageCount(), 273u);
    EXPECT_STREQ(CLocale::getLanguageName(0), "en");
    const char* saved[] = {std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")};
    // setenv may invalidate the pointers getenv returned, so the text is copied; saved then serves
    // only to tell unset from empty.
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");

    const struct
    {
        const char* lang;
        const char* name;
    } cases[] = {{"de_DE.UTF-8", "de-DE"}, {"pt_BR", "pt-BR"}, {"sr_RS@latin", "sr"}, {"en_US.UTF-8", "en-US"}};
    for (const auto& c : cases)
    {
        setenv("LANG", c.lang, 1);
        EXPECT_STREQ(CLocale::getLanguageName(CLocale::getUserLanguage()), c.name) << c.lang;
    }
    setenv("LANG", "fr_FR", 1);
    setenv("LC_MESSAGES", "it_IT", 1);
    EXPECT_STREQ(CLocale::getLanguageName(CLocale::getUserLanguage()), "it-IT");
    unsetenv("LC_MESSAGES");

    setenv("LANG", "xx_YY", 1);
    EXPECT_EQ(CLocale::getUserLanguage(), 0);
    setenv("LANG", "C", 1);
    EXPECT_EQ(CLocale::getUserLanguage(), 0);
    const std::string log = m_log.read();
    const std::string line = "Couldn't find user's default locale in language table: 0\n";
    // The message is written once per process.
    static bool s_firstRun = true;
    // Equal first and last positions mean at most one copy, though two lookups failed above. A
    // repeated run in one process must find none.
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_EQ(log.find(line) != std::string::npos, s_firstRun);
    s_firstRun = false;

    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i)
    {
        if (saved[i] != nullptr)
        {
            setenv(names[i], keep[i].c_str(), 1);
        }
        else
        {
            unsetenv(names[i]);
        }
    }
}
