/*
 * Tests resource locations backed by files, memory or nothing, the manager that tracks them, the
 * table of contents loaded from XML and the URI parser. The fixture gives a test its own log
 * capture and temporary folder and registers the factory that turns a File element into a
 * location. Table tests write an XML file, load it and then compare both the surviving entries and
 * the logged warnings. The URI tests need no fixture and work on strings alone.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"
#include "IKernel/Resources/CUri.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CArray.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/time.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ResourceLocationTest : public ::testing::Test
    {
    protected:
        // The loader finds a factory by the element name inside an entry. Without this
        // registration the File entries below would be skipped as unknown, as the Memory entry is.
        void SetUp() override { CResourceLocationManager::registerFactory("File", &CFileResourceLocation::createFromXML); }

        // The path is the same on each call, so a table has to be loaded before the next call
        // replaces the file. The root parameter lets a test write a document that the loader must
        // refuse.
        std::string writeToc(const std::string& body, const char* root = "TableOfContents")
        {
            const std::string path = m_folder / "toc.xml";
            writeText(path, std::string("<") + root + ">" + body + "</" + root + ">");
            return path;
        }

        CLogCapture m_log;
        CTempFolder m_folder;
    };

    // Reads from the current position in chunks of 64 bytes. The size is passed on explicitly, so
    // zero bytes would not cut the result short.
    std::string readAll(CStream& stream)
    {
        CArray<unsigned char> bytes = stream.readRemainingArray(64);
        return std::string(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
    }
}

TEST_F(ResourceLocationTest, FileLocationOpensTracksChangesAndDescribesItself)
{
    const std::string path = m_folder / "data.bin";
    CRefPtr<CFileResourceLocation> location = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(path.c_str()));
    // A missing file is an ordinary state: no stream, time 0, and no change, since it was missing
    // at construction too.
    EXPECT_EQ(location->openStream(), nullptr);
    EXPECT_EQ(location->getModificationTime(), 0u);
    EXPECT_FALSE(location->hasChanged());

    writeText(path, "abc");
    // The file coming into existence counts as a change against the state recorded at
    // construction.
    EXPECT_TRUE(location->hasChanged());
    CRefPtr<CStream> stream = location->openStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAll(*stream), "abc");
    stream = nullptr;

    location->snapshot();
    EXPECT_FALSE(location->hasChanged());
    // Same size, new modification time.
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    EXPECT_TRUE(location->hasChanged());
    // Asking twice shows that hasChanged does not move the baseline; snapshot does.
    EXPECT_TRUE(location->hasChanged());
    EXPECT_EQ(location->getModificationTime(), 1000000u);
    location->snapshot();
    EXPECT_FALSE(location->hasChanged());

    CXML document;
    CXMLNode* root = document.getRoot();
    ASSERT_NE(root, nullptr);
    CXMLNode* node = location->toXML(root);
    EXPECT_EQ(std::string(node->getName().getBuffer()), "FileResourceLocation");
    EXPECT_EQ(std::string(node->getValue().getBuffer()), path);
    EXPECT_EQ(location->getType(), TResourceLocationType::File);
}

TEST_F(ResourceLocationTest, MemoryAndUnknownLocations)
{
    const char text[] = "shader source";
    // The size leaves out the literal's terminating zero, so the stream holds 13 bytes.
    CRefPtr<CMemoryResourceLocation> memory =
        CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(text, sizeof(text) - 1));
    CRefPtr<CStream> stream = memory->openStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getSize(), sizeof(text) - 1);
    EXPECT_EQ(readAll(*stream), "shader source");
    EXPECT_FALSE(memory->hasChanged());
    EXPECT_EQ(memory->getType(), TResourceLocationType::Memory);

    CUnknownResourceLocation* unknown = CUnknownResourceLocation::getInstance();
    EXPECT_EQ(unknown->openStream(), nullptr);
    EXPECT_EQ(unknown->getType(), TResourceLocationType::Unknown);
    EXPECT_EQ(unknown->getModificationTime(), 0u);
}

TEST_F(ResourceLocationTest, ManagerAttachesFileLocationsAndDiesWithLastReference)
{
    CResourceLocationManager manager;
    // Constructing a manager makes it the global instance when there is none yet.
    EXPECT_EQ(CResourceLocationManager::getInstance(), &manager);
    {
        CRefPtr<CFileResourceLocation> location = manager.createFileLocation("$Temp/x.txt");
        EXPECT_EQ(location->getManager(), &manager);
        // The ID is the object's address cut to 32 bits: an address of 0x7f0012345678 would give
        // 0x12345678.
        EXPECT_EQ(location->getManagedID(),
                  static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(location.get())));
    }
    // A later manager does not take the place of the one already registered.
    CResourceLocationManager second;
    EXPECT_EQ(CResourceLocationManager::getInstance(), &manager);
}

TEST_F(ResourceLocationTest, TableKeepsFirstDuplicateAndSkipsBadEntries)
{
    // Of the eight entries three survive: the first 12, -5 and abc. The second 12 is a duplicate,
    // the empty name, the two File children and the Item element are invalid, and Memory has no
    // factory here. The lower-case entry and upper-case FILE are accepted, so those names match
    // without regard to case.
    const std::string path = writeToc("<Entry name=\"12\" type=\"3\"><File>$Engine/a.png</File></Entry>"
                                      "<Entry name=\"12\" type=\"4\"><File>$Engine/b.png</File></Entry>"
                                      "<entry name=\"-5\" type=\"x\"><FILE>c.png</FILE></entry>"
                                      "<Entry name=\"abc\" type=\"1\"><File>d.png</File></Entry>"
                                      "<Entry name=\"\" type=\"1\"><File>e.png</File></Entry>"
                                      "<Entry name=\"7\" type=\"1\"><File>f</File><File>g</File></Entry>"
                                      "<Item name=\"8\" type=\"1\"><File>h</File></Item>"
                                      "<Entry name=\"9\" type=\"1\"><Memory>i</Memory></Entry>");
    // The caller owns the returned table, so it goes straight into a unique_ptr.
    std::unique_ptr<CTableOfContents> table(loadTableOfContents(path.c_str()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getSize(), 3u);

    const STOCEntry* first = table->find(12);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, 3);
    // The cast holds because this entry came from a File element. The path keeps its $Engine alias
    // unexpanded.
    EXPECT_EQ(std::string(static_cast<CFileResourceLocation*>(first->location.get())->getPath().getBuffer()),
              "$Engine/a.png");
    // The ID is unsigned, so -5 is stored as 4294967291. Its type "x" is not a number and becomes
    // 0.
    const STOCEntry* negative = table->find(static_cast<std::uint32_t>(-5));
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->type, 0);
    // The name "abc" has no digits and ends up under ID 0, whereas an empty name is refused.
    ASSERT_NE(table->find(0), nullptr);

    const std::string log = m_log.read();
    auto count = [&log](const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("Warning: Duplicate TOC entry '12' skipped!\n"), 1u);
    // The warning prints the entry's own tag and attributes without its children.
    EXPECT_EQ(count("Warning: Invalid TOC entry skipped: <Entry name=\"\" type=\"1\"/>\n"), 1u);
    EXPECT_EQ(count("Warning: Invalid TOC entry skipped: <Entry name=\"7\" type=\"1\"/>\n"), 1u);
    EXPECT_EQ(count("Warning: Invalid TOC entry skipped: <Item name=\"8\" type=\"1\"/>\n"), 1u);
    EXPECT_EQ(count("Warning: Unknown resource location for TOC entry '9'! Entry skipped.\n"), 1u);

    std::uint32_t visited = 0;
    // The user pointer given to visit reaches the callback unchanged, and the key agrees with the
    // ID stored in the entry.
    table->visit(CTableOfContents::TVisitor([&visited](CNameTag id, const STOCEntry& entry, void* user)
                                            {
                                                EXPECT_EQ(id.getID(), entry.id);
                                                EXPECT_EQ(user, &visited);
                                                ++visited;
                                            }),
                 &visited);
    EXPECT_EQ(visited, 3u);
}

TEST_F(ResourceLocationTest, LoadRefusesMissingFilesAndOtherRoots)
{
    EXPECT_EQ(loadTableOfContents((m_folder / "missing.xml").c_str()), nullptr);
    const std::string body = "<Entry name=\"1\" type=\"1\"><File>a</File></Entry>";
    // The root name is compared with regard to case, unlike the entry names, so this lower-case
    // root is refused.
    EXPECT_EQ(loadTableOfContents(writeToc(body, "tableofcontents").c_str()), nullptr);
    std::unique_ptr<CTableOfContents> table(loadTableOfContents(writeToc(body).c_str()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getSize(), 1u);
}

TEST(UriTest, SchemeAndPathWithDecoding)
{
    // A URI that was never parsed yields empty parts.
    CUri uri;
    CString text;
    uri.getScheme(text, false);
    EXPECT_TRUE(text.isEmpty());
    uri.getPath(text, false);
    EXPECT_TRUE(text.isEmpty());

    ASSERT_TRUE(uri.parse("shader:a/b%20c"));
    uri.getScheme(text, false);
    EXPECT_STREQ(text.getBuffer(), "shader");
    // Parsing keeps the raw text and decoding happens on request, so the same URI can give both
    // forms.
    uri.getPath(text, true);
    EXPECT_STREQ(text.getBuffer(), "a/b c");
    uri.getPath(text, false);
    EXPECT_STREQ(text.getBuffer(), "a/b%20c");
}

TEST(UriTest, CopyRangeDecodesOnlyValidEscapesAndRefusesLongRanges)
{
    // %41 becomes A and %2b becomes a plus sign. An escape that is cut short or has non-hex digits
    // is copied as it stands, and a plus is not turned into a space.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"a%41b", "aAb"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz+x", "%zz+x"}, {"a\nb+%2b", "a\nb++"}};
    for (const auto& c : cases)
    {
        CString out;
        CUri::copyRange(c.in, c.in + std::strlen(c.in), out, true);
        EXPECT_STREQ(out.getBuffer(), c.out) << c.in;
    }
    // The old content must go even when the range is null.
    CString out("x");
    CUri::copyRange(nullptr, nullptr, out, true);
    EXPECT_TRUE(out.isEmpty());

    CLogCapture log;
    std::string big(10000, 'a');
    // The limit lies between the two calls: 10000 characters are refused and 9999 are accepted.
    EXPECT_THROW(CUri::copyRange(big.data(), big.data() + big.size(), out, false), CInvalidArgumentException);
    CUri::copyRange(big.data(), big.data() + 9999, out, false);
    EXPECT_EQ(out.getLength(), 9999);
}
