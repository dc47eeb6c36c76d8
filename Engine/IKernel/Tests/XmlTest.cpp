/*
 * Tests the XML tree, its parser and its file reading and writing. Trees are built by hand or
 * parsed from text, then queried through lookups that answer a miss with an empty node instead of
 * null. Many checks concern ownership: a node belongs to its parent until it is removed, and from
 * then on to the caller. The file tests save through the $Temp alias and let xmllint and Python
 * read the result as independent judges before CXML loads it again. Failures are compared by
 * exception class and message through xmlMessageOf, and by captured log text.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "CommaLocale.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The length argument selects the constructor that parses text; a CXML made from one string
    // alone loads the file of that name. The caller owns the result, and when the constructor
    // throws, the new expression frees the memory itself.
    CXML* parse(const char* text)
    {
        return new CXML(text, static_cast<std::uint32_t>(std::strlen(text)));
    }

    // Turns the outcome of a call into text: the message of the expected class or of a class
    // derived from it, or one of two markers. The message is copied into the returned string
    // before the exception object goes. Checks that only need the call to throw compare with "<no
    // exception>".
    template <typename ExceptionClass, typename Action>
    std::string xmlMessageOf(Action action)
    {
        try
        {
            action();
        }
        catch (const ExceptionClass& exception)
        {
            return exception.getMessage().getBuffer();
        }
        catch (...)
        {
            return "<other exception>";
        }
        return "<no exception>";
    }

    // Runs a shell command; its standard output, and its exit status in status.
    std::string run(const std::string& command, int& status)
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Python commands go through the shared runner, others straight to a pipe.
        if (command.rfind("/usr/bin/python3 ", 0) == 0)
        {
            return Testing::runPythonOutput(command, &status);
        }
        std::string output;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
        {
            status = -1;
            return output;
        }
        char buffer[512];
        // Reads until the command closes its end. Appending by count keeps zero bytes, and
        // draining the pipe before pclose lets the command finish its output.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        {
            output.append(buffer, got);
        }
        // This is the wait status from pclose rather than a plain exit code; it is 0 when the
        // command exits normally with 0.
        status = pclose(pipe);
        return output;
    }
}

TEST(XmlTree, EmptyNodeAnswersLookupsWithItselfAndReadersWithDefaults)
{
    std::unique_ptr<CXML> owner(parse(R"(<Root><A x="1"/></Root>)"));
    CXML& document = *owner;
    CXMLNode* root = document.getRoot();
    // Misses are compared with this pointer by identity, so the tests prove that one node per
    // document is handed out and not a new one for each miss.
    CXMLNode* empty = document.getEmptyNode();
    ASSERT_EQ(root->getName(), "Root");

    CXMLNode* leaf = root->getChild("A");
    EXPECT_FALSE(leaf->isEmpty());
    EXPECT_EQ(leaf->getChild("Anything"), empty) << "node without children";
    EXPECT_EQ(root->getChild("Missing"), empty);
    EXPECT_EQ(empty->getChild("A"), empty);
    // A miss can be followed by a further lookup without any check in between, as the empty node
    // answers its own lookups with itself.
    EXPECT_EQ(root->getChild("Missing")->getChild("B"), empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->getDocument(), &document);
    EXPECT_EQ(empty->getParent(), nullptr);

    const char* names[] = {"None", "Time"};
    EXPECT_FLOAT_EQ(empty->getFloatValue(1.0f), 1.0f);
    EXPECT_DOUBLE_EQ(empty->getDoubleValue(2.5), 2.5);
    EXPECT_EQ(empty->getIntValue(7), 7);
    EXPECT_TRUE(empty->getBool(true));
    EXPECT_EQ(empty->getEnum(names, 2, 1), 1u);
    EXPECT_EQ(empty->getAttribute("x", "dflt"), "dflt");
    EXPECT_FLOAT_EQ(empty->getAttributeFloat("x", 4.0f), 4.0f);

    // Setters on the empty node do nothing and return it, so a chain of calls can run on. The two
    // checks after them confirm that no attribute and no value was stored.
    EXPECT_EQ(empty->setAttribute("x", "1"), empty);
    EXPECT_EQ(empty->setValue("text"), empty);
    EXPECT_EQ(empty->setAttributeBool("b", true), empty);
    EXPECT_EQ(empty->getAttributes().getSize(), 0u);
    EXPECT_TRUE(empty->getValue().isEmpty());

    // Changes to the children throw here, unlike the value and attribute setters above, which are
    // silently ignored.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { empty->createChild("C"); }),
              "Cannot add node to empty node\n");
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { empty->getOrCreateChild("C"); }),
              "Cannot add node to empty node\n");
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { empty->removeChild(leaf); }),
              "Cannot remove node from empty node\n");
    EXPECT_EQ(empty->getChildArray().getSize(), 0u);
}

TEST(XmlTree, ChildLookupIgnoresCaseAndWalksPreOrder)
{
    const char* text = "<R><a><Target id=\"deep\"/></a><TARGET id=\"direct\"/><b><target id=\"late\"/></b></R>";
    std::unique_ptr<CXML> document(parse(text));
    CXMLNode* root = document->getRoot();

    // The plain lookup sees direct children only, so it passes over the Target inside a, although
    // that one comes first in the text. Attribute names ignore case too: "ID" finds id.
    EXPECT_EQ(root->getChild("target")->getAttribute("ID", ""), "direct");
    EXPECT_EQ(root->getChild("target", true)->getAttribute("id", ""), "deep") << "subtree of a before its sibling";

    CArray<CXMLNode*> direct = root->getChildren("Target");
    ASSERT_EQ(direct.getSize(), 1u);
    EXPECT_EQ(direct[0]->getAttribute("id", ""), "direct");

    CArray<CXMLNode*> all;
    // The array starts with an entry to show that collecting appends: the call returns the 3 nodes
    // it added while the size becomes 4, with the matches from index 1 on.
    all.add(root);
    EXPECT_EQ(root->_collectChildren("target", all, true), 3u);
    ASSERT_EQ(all.getSize(), 4u);
    EXPECT_EQ(all[1]->getAttribute("id", ""), "deep");
    EXPECT_EQ(all[2]->getAttribute("id", ""), "direct");
    EXPECT_EQ(all[3]->getAttribute("id", ""), "late");
    EXPECT_EQ(root->getChildren("none").getSize(), 0u);
}

TEST(XmlTree, AddRemoveAndValueRules)
{
    CXML document;
    CXMLNode* root = document.getRoot();
    EXPECT_EQ(document.getFileName(), "_UnknownXML_");
    EXPECT_TRUE(root->getName().isEmpty());

    CXMLNode* config = root->createChild("Config");
    EXPECT_EQ(config->getParent(), root);
    // The existing child is found without regard to case, so no second one is created under the
    // other spelling.
    EXPECT_EQ(root->getOrCreateChild("config"), config);
    CXMLNode* leaf = config->createChild("Leaf");
    leaf->setValue("abc");

    // The leaf still hangs under config. A node has to be removed from its parent before another
    // can take it.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { root->addChild(leaf); }), "Node already has a parent\n");
    // This node has no parent yet, so the test owns it. The refused addChild below leaves it that
    // way, until grandChild takes it.
    auto* loose = new CXMLNode(&document, "Loose", CString());
    EXPECT_NE(xmlMessageOf<CInvalidOperationException>([&] { leaf->addChild(loose); }), "<no exception>")
        << "a node with a value takes no children";
    // Even an empty value is refused while there are children. The next check repeats the rule for
    // the CString overload.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { config->setValue(""); }),
              "Can't set value to a node that has children !\n");
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { config->setValue(CString("x")); }),
              "Can't set value to a node that has children !\n");

    // Nodes the document owns, or an ancestor, must never become a child: they would be deleted twice.
    EXPECT_NE(xmlMessageOf<CInvalidOperationException>([&] { config->addChild(document.getEmptyNode()); }),
              "<no exception>");
    EXPECT_NE(xmlMessageOf<CInvalidOperationException>([&] { config->addChild(root); }), "<no exception>");
    CXMLNode* grandChild = config->createChild("Inner");
    // Once removed, grandChild has no parent, so the rule about parents cannot stop the next
    // addChild. With loose below it, adding it to loose would close a cycle, and only a walk up
    // the ancestors can find that.
    config->removeChild(grandChild);
    grandChild->addChild(loose);
    EXPECT_NE(xmlMessageOf<CInvalidOperationException>([&] { loose->addChild(grandChild); }), "<no exception>");
    // The removed node belongs to the test and must be deleted here. Its child loose goes with it
    // and must not be deleted separately.
    delete grandChild;

    // Only the direct parent may remove a node; root is the parent of config, not of leaf.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { root->removeChild(leaf); }),
              "Node's parent doesn't match this\n");

    CXMLNode* second = config->createChild("Second");
    CXMLNode* third = config->createChild("Third");
    // Removal closes the gap and adding appends: leaf, second, third becomes leaf, third, and then
    // leaf, third, second.
    config->removeChild(second);
    EXPECT_EQ(second->getParent(), nullptr);
    ASSERT_EQ(config->getChildArray().getSize(), 2u);
    EXPECT_EQ(config->getChildArray()[0], leaf);
    EXPECT_EQ(config->getChildArray()[1], third);
    config->addChild(second);
    EXPECT_EQ(config->getChildArray()[2], second);

    // A single E9 byte is not valid UTF-8, so the flag of this string must stay off. The literal
    // passed further down takes the other overload, which marks its text as UTF-8.
    CString latin("caf\xe9");
    leaf->setValue(latin);
    EXPECT_FALSE(leaf->getValue().isUTF8()) << "a caller's string keeps its flag";
    leaf->setValue("caf\xc3\xa9");
    EXPECT_TRUE(leaf->getValue().isUTF8());
}

TEST(XmlTree, AnAttributeReadOutlivesATemporaryDefault)
{
    // Callers bind the answer to a reference while the default they passed is a temporary.
    static_assert(!std::is_reference_v<decltype(std::declval<const CXMLNode&>().getAttribute(CString(), CString()))>);
    std::unique_ptr<CXML> document(parse("<E a=\"x\"/>"));
    // Binding a returned value to a const reference extends its life to that of the reference. A
    // returned reference to the default would dangle after this statement.
    const CString& missing = document->getRoot()->getAttribute("b", CString("fallback"));
    const CString& present = document->getRoot()->getAttribute("a", CString("fallback"));
    EXPECT_EQ(missing, "fallback");
    EXPECT_EQ(present, "x");
}

TEST(XmlTree, AttributeRules)
{
    std::unique_ptr<CXML> document(parse("<E a=\"\" b=\"2\"/>"));
    CXMLNode* element = document->getRoot();
    ASSERT_EQ(element->getAttributes().getSize(), 2u);
    EXPECT_TRUE(element->getAttribute("a", "dflt").isEmpty()) << "present with an empty value";
    // An attribute with an empty value counts as present when read as text, but the number reader
    // finds nothing to convert and gives the default.
    EXPECT_FLOAT_EQ(element->getAttributeFloat("A", 2.5f), 2.5f);
    EXPECT_TRUE(element->getAttribute("a", "dflt").isUTF8());

    // Setting an empty value removes an attribute that exists, so the default comes back. Setting
    // one that does not exist, as with c below, adds it with an empty value.
    element->setAttribute("a", "");
    ASSERT_EQ(element->getAttributes().getSize(), 1u);
    EXPECT_EQ(element->getAttribute("a", "dflt"), "dflt");

    element->setAttribute("c", "");
    ASSERT_EQ(element->getAttributes().getSize(), 2u);
    EXPECT_EQ(element->getAttributes()[1].name, "c");
    EXPECT_TRUE(element->getAttribute("c", "dflt").isEmpty());

    element->setAttribute("B", "3");
    EXPECT_EQ(element->getAttribute("b", ""), "3");
    EXPECT_EQ(element->getAttributes()[0].name, "b") << "the replaced attribute keeps its place and name";

    // The number is the largest unsigned 64-bit value, 2^64 - 1, which would not survive a detour
    // through a signed type or a double.
    element->setAttributeBool("flag", true)->setAttributeUInt64("big", 18446744073709551615ull);
    EXPECT_EQ(element->getAttribute("flag", ""), "true");
    EXPECT_EQ(element->getAttribute("big", ""), "18446744073709551615");
    // Zero and false are stored as the texts "0" and "false" and do not remove the attribute. The
    // four that remain are b, c, flag and big.
    element->setAttributeUInt64("big", 0)->setAttributeBool("flag", false);
    EXPECT_EQ(element->getAttribute("big", ""), "0");
    EXPECT_EQ(element->getAttribute("flag", ""), "false");
    EXPECT_EQ(element->getAttributes().getSize(), 4u);
}

TEST(XmlTree, TypedValueReaders)
{
    struct SCase
    {
        const char* text;
        float floatValue;
        int intValue;
    };
    // Readers take the longest valid start of the text. "-2.25e1x" is -22.5 as a float, but the
    // integer reader stops at the dot and gives -2; "0x10" is 16 as a float and 0 as an integer.
    // Integers out of range are clamped to the limits of int. Text without a number, such as
    // "abc", gives 0 and not the default.
    const SCase cases[] = {
        {"abc", 0.0f, 0},       {"  1.5", 1.5f, 1},           {"-2.25e1x", -22.5f, -2},
        {"0x10", 16.0f, 0},     {"99999999999", 1e11f, 2147483647}, {"-99999999999", -1e11f, -2147483647 - 1},
    };
    for (const SCase& item : cases)
    {
        CXML document;
        CXMLNode* node = document.getRoot()->createChild("N");
        node->setValue(item.text);
        EXPECT_FLOAT_EQ(node->getFloatValue(3.0f), item.floatValue) << item.text;
        EXPECT_DOUBLE_EQ(node->getDoubleValue(3.0), static_cast<double>(std::strtod(item.text, nullptr)))
            << item.text;
        EXPECT_EQ(node->getIntValue(7), item.intValue) << item.text;
    }

    CXML document;
    CXMLNode* node = document.getRoot()->createChild("N");
    // The defaults apply here because the node has no value at all.
    EXPECT_FLOAT_EQ(node->getFloatValue(3.0f), 3.0f);
    EXPECT_EQ(node->getIntValue(7), 7);
    EXPECT_FALSE(node->getBool(false));
    node->setValue("TRUE");
    EXPECT_TRUE(node->getBool(false));
    node->setValue("0");
    EXPECT_FALSE(node->getBool(true));

    const char* names[] = {"None", "Time"};
    struct SEnumCase
    {
        const char* text;
        unsigned int expected;
    };
    // The whole text must match a name apart from case: a leading blank, a shortened or a longer
    // name misses. A miss returns the default, here 5, which need not be an index into the names.
    const SEnumCase enumCases[] = {{"time", 1}, {"TIME", 1}, {"none", 0}, {" time", 5}, {"Tim", 5}, {"Timer", 5}};
    for (const SEnumCase& item : enumCases)
    {
        node->setValue(item.text);
        EXPECT_EQ(node->getEnum(names, 2, 5), item.expected) << item.text;
    }
}

TEST(XmlTree, NumbersReadWithDecimalDotWhateverTheLocale)
{
    // A locale with a decimal comma: atof would stop at the dot there.
    setenv("LOCPATH", commaLocaleFolder().c_str(), 1);
    // The locale path has to be set before setlocale, which looks the locale up at that moment. It
    // is unset again straight after so that it does not affect later lookups. A null result leads
    // to the skip below.
    const char* active = commaLocaleFolder().empty() ? nullptr : std::setlocale(LC_NUMERIC, "comma");
    unsetenv("LOCPATH");
    if (active == nullptr)
    {
        GTEST_SKIP() << "no locale with a decimal comma could be made here";
    }
    // The locale applies to the whole process, and a failed ASSERT leaves the test early. The
    // destructor puts "C" back on every way out, so later tests do not read numbers with a comma.
    struct SRestore
    {
        ~SRestore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    // These two checks show that the comma is really in force; without that, the reads below would
    // pass in the default locale and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_DOUBLE_EQ(std::atof("1.5"), 1.0) << "the C runtime reads a comma now";

    std::unique_ptr<CXML> document(parse("<N v=\"0.25\">1.5</N>"));
    EXPECT_FLOAT_EQ(document->getRoot()->getFloatValue(0.0f), 1.5f);
    EXPECT_DOUBLE_EQ(document->getRoot()->getDoubleValue(0.0), 1.5);
    EXPECT_FLOAT_EQ(document->getRoot()->getAttributeFloat("v", 0.0f), 0.25f);
}

TEST(XmlParse, RootChoiceAndConversion)
{
    {
        // The declaration does not count as a node, so the single element becomes the root itself.
        // A document parsed from text has an empty file name, not the "_UnknownXML_" of one made
        // without input.
        std::unique_ptr<CXML> document(parse("<?xml version=\"1.0\"?>\n<Config Version=\"1\"/>"));
        EXPECT_EQ(document->getRoot()->getName(), "Config");
        EXPECT_TRUE(document->getFileName().isEmpty());
        EXPECT_EQ(document->getRoot()->getParent(), nullptr);
    }
    {
        // With a comment beside the element there are two top-level nodes, so an unnamed root is
        // made to hold both. The comment becomes a node whose name is its text, blanks included.
        std::unique_ptr<CXML> document(parse("<?xml version=\"1.0\"?><!-- note --><Config/>"));
        CXMLNode* root = document->getRoot();
        EXPECT_TRUE(root->getName().isEmpty());
        ASSERT_EQ(root->getChildArray().getSize(), 2u);
        EXPECT_EQ(root->getChildArray()[0]->getName(), " note ");
        EXPECT_EQ(root->getChildArray()[1]->getName(), "Config");
        EXPECT_EQ(root->getChildArray()[1]->getParent(), root);
    }
    {
        // Comments inside elements are skipped; whitespace-only text never reaches the tree; other
        // text keeps its blanks; entities are decoded; the text carries the UTF-8 flag.
        std::unique_ptr<CXML> document(
            parse("<A>\n  <!-- c -->\n  <B>  x &amp; y  </B>\n  <C><![CDATA[<raw>]]></C>\n  <D>caf\xc3\xa9</D>\n</A>"));
        CXMLNode* root = document->getRoot();
        ASSERT_EQ(root->getChildArray().getSize(), 3u);
        // The line breaks and indents between the children are not taken as a value, which a node
        // with children could not hold.
        EXPECT_TRUE(root->getValue().isEmpty());
        EXPECT_EQ(root->getChild("B")->getValue(), "  x & y  ");
        EXPECT_EQ(root->getChild("C")->getValue(), "<raw>");
        EXPECT_EQ(root->getChild("D")->getValue(), "caf\xc3\xa9");
        EXPECT_TRUE(root->getChild("D")->getValue().isUTF8());
        EXPECT_TRUE(root->getChild("D")->getName().isUTF8());
    }
    {
        // A declaration alone is accepted and gives an unnamed root without children, whereas
        // completely empty text is a failure.
        std::unique_ptr<CXML> document(parse("<?xml version=\"1.0\"?>"));
        EXPECT_TRUE(document->getRoot()->getName().isEmpty());
        EXPECT_EQ(document->getRoot()->getChildArray().getSize(), 0u);
    }
}

TEST(XmlParse, LoadedNodesKeepTheirTextsAfterRemovalAndAfterTheirDocument)
{
    std::unique_ptr<CXML> document(
        parse("<Definitions><Weapon Name=\"Laser\" Damage=\"12.5\"><Range>1250</Range></Weapon><Other/></Definitions>"));
    CXMLNode* weapon = document->getRoot()->getChild("Weapon");
    // The node must leave the tree before the unique_ptr takes it; while attached it would be
    // deleted by the document as well.
    document->getRoot()->removeChild(weapon);
    std::unique_ptr<CXMLNode> kept(weapon);
    // Texts that change after loading take blocks of their own.
    document->getRoot()->getChild("Other")->setAttribute("Name", "Rail");
    document.reset();
    // A second document of the same shape takes the memory the first one let go.
    std::unique_ptr<CXML> second(
        parse("<Definitions><Xxxxxx Xxxx=\"Xxxxx\" Xxxxxx=\"xx.x\"><Xxxxx>xxxx</Xxxxx></Xxxxxx><Xxxxx/></Definitions>"));
    // If the kept nodes still pointed into memory of the first document, these reads could show
    // the x texts of the second one instead.
    EXPECT_EQ(kept->getName(), "Weapon");
    EXPECT_TRUE(kept->getName().isUTF8());
    EXPECT_EQ(kept->getAttribute("Name", ""), "Laser");
    EXPECT_EQ(kept->getAttribute("Damage", ""), "12.5");
    EXPECT_EQ(kept->getChild("Range")->getValue(), "1250");
    // A loaded value can still be replaced after its document is gone.
    kept->getChild("Range")->setValue("900");
    EXPECT_EQ(kept->getChild("Range")->getValue(), "900");
}

TEST(XmlTree, ARemovedNodeBelongsToNoDocumentUntilAddedAgain)
{
    auto document = std::make_unique<CXML>();
    CXMLNode* ship = document->getRoot()->createChild("Ship");
    CXMLNode* engine = ship->createChild("Engine");
    document->getRoot()->removeChild(ship);
    std::unique_ptr<CXMLNode> kept(ship);
    document.reset();

    // Misses under the kept subtree answer an empty node that needs no document and changes nothing.
    for (CXMLNode* node : {kept.get(), engine})
    {
        // The loop covers the removed node and its child, since removal has to clear the document
        // for the whole subtree. Otherwise engine would keep a pointer to the deleted document.
        EXPECT_EQ(node->getDocument(), nullptr);
        CXMLNode* missing = node->getChild("Missing", true);
        EXPECT_TRUE(missing->isEmpty());
        // The lookup on the empty node returns the same node, as it does inside a document.
        EXPECT_EQ(missing->getChild("Deeper"), missing);
        EXPECT_EQ(missing->getFloatValue(2.5f), 2.5f);
        missing->setAttribute("Name", "x")->setValue("y");
        EXPECT_EQ(missing->getAttribute("Name", "none"), "none");
        EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { missing->createChild("Child"); }),
                  "Cannot add node to empty node\n");
    }
    EXPECT_FALSE(kept->isEmpty());
    // A node created under a detached parent has no document either, and gains one when the
    // subtree is added to a tree.
    engine->createChild("Part");
    EXPECT_EQ(engine->getChild("Part")->getDocument(), nullptr);

    // Added to another tree, the whole subtree answers misses with that document's empty node.
    CXML other;
    // release() hands ownership to the new tree; without it both would delete the node. The raw
    // pointers ship and engine stay valid, as the nodes themselves are moved and not copied.
    other.getRoot()->addChild(kept.release());
    EXPECT_EQ(ship->getDocument(), &other);
    EXPECT_EQ(engine->getChild("Part")->getChild("Missing"), other.getEmptyNode());
    // The miss answers the empty node of the other document, which belongs to that document and so
    // cannot be adopted as a child.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { ship->addChild(engine->getChild("Missing")); }),
              "Node cannot become a child of this node\n");
}

TEST(XmlParse, AttributesLoadAsSetAttributeLeavesThemInOrder)
{
    // Names that match without regard to case: a later one replaces the earlier value, or removes the
    // attribute when its own value is empty, and one after a removal is appended anew. The loaded list
    // must equal what setAttribute gives when replayed in document order, for short elements and for
    // long ones (which look names up differently), and with thousands of attributes.
    const std::vector<std::pair<std::string, std::string>> twists = {
        {"ab", "1"}, {"Keep", "k"}, {"AB", ""}, {"x", "2"}, {"Ab", "3"}, {"X", "4"}, {"Empty", ""}, {"aB", "5"}};
    // Traced without filler: ab is added, removed by the empty AB, and appended anew as Ab with 3,
    // which aB then sets to 5. X changes x to 4 in place. Left are Keep=k, x=4, Ab=5 and Empty
    // with an empty value, in that order.
    for (int filler : {0, 30, 5000})
    {
        std::vector<std::pair<std::string, std::string>> list;
        for (int i = 0; i < filler; ++i)
        {
            list.emplace_back("f" + std::to_string(i), std::to_string(i));
        }
        // Placing the twists in the middle means that a removal has filler attributes on both
        // sides, so the places of the later ones move.
        list.insert(list.begin() + filler / 2, twists.begin(), twists.end());
        std::string text = "<E";
        CXML replayDocument;
        CXMLNode* expected = replayDocument.getRoot()->createChild("E");
        for (const auto& [name, value] : list)
        {
            text += " " + name + "=\"" + value + "\"";
            // Each name and value is marked as UTF-8, the flag that loaded texts also carry.
            expected->setAttribute(CString(name.c_str(), true), CString(value.c_str(), true));
        }
        text += "/>";
        std::unique_ptr<CXML> document(parse(text.c_str()));
        const CArray<SXMLAttribute>& loaded = document->getRoot()->getAttributes();
        const CArray<SXMLAttribute>& wanted = expected->getAttributes();
        // The sizes must agree before the loop, which indexes both lists by the size of one.
        ASSERT_EQ(loaded.getSize(), wanted.getSize()) << filler;
        for (std::uint64_t i = 0; i < wanted.getSize(); ++i)
        {
            ASSERT_EQ(loaded[i].name, wanted[i].name) << filler << " at " << i;
            ASSERT_EQ(loaded[i].value, wanted[i].value) << filler << " at " << i;
            EXPECT_TRUE(loaded[i].name.isUTF8() && loaded[i].value.isUTF8());
        }
        EXPECT_EQ(document->getRoot()->getAttribute("ab", "none"), "5");
        EXPECT_EQ(document->getRoot()->getAttribute("empty", "none"), "");
    }
}

TEST(XmlParse, MalformedTextAndMixedContentFail)
{
    // Text may not stand beside child elements, before or after them, and a comment between two
    // texts does not join them into one value. The same attribute name written twice is refused,
    // unlike names that differ only in case, where the later one replaces the earlier.
    const char* failures[] = {
        "<A>text<B/></A>", "<A><B/>text</A>", "<A>one<!-- c -->two</A>", "<A><B></A>", "", "<A x=\"1\" x=\"2\"/>",
    };
    for (const char* text : failures)
    {
        // Deleting the result frees the document in case a text is wrongly accepted.
        EXPECT_NE(xmlMessageOf<CInvalidOperationException>([&] { delete parse(text); }), "<no exception>") << text;
    }
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { delete parse("<A><B></A>"); }), "Loading XML failed\n");
}

TEST(XmlFile, SavedFileIsPlainXmlThatXmllintAndWeReadBack)
{
    // While this object lives, $Temp in a file name stands for the folder that temp() returns, so
    // the test can reach the same file by both names.
    CAliasScope aliases;
    int status = 0;
    run("command -v xmllint", status);
    // A missing tool fails the test instead of skipping it, as the checks below depend on it.
    ASSERT_EQ(status, 0) << "xmllint (Debian libxml2-utils) is needed";

    CXML document;
    CXMLNode* config = document.getRoot()->createChild("Config");
    config->setAttribute("Version", "1");
    config->setAttribute("Note", "a \"quoted\" <tag> & caf\xc3\xa9");
    // When saved, a node without a name loses its tag and attributes, and its children move up in
    // its place. Kept therefore ends directly under Config, which makes the 3 elements counted
    // below: Kept, Empty and Flag.
    CXMLNode* group = config->createChild("");
    group->setAttribute("lost", "yes");
    group->createChild("Kept")->setValue("x < y & z");
    config->createChild("Empty");
    config->createChild("Flag")->setAttributeBool("On", true);

    document.saveFile("$Temp/saved.xml");
    EXPECT_EQ(document.getFileName(), "$Temp/saved.xml");
    std::string path = aliases.temp() + "saved.xml";
    std::string bytes = readText(path);
    ASSERT_FALSE(bytes.empty());
    // The root of this document has no name either, so the file starts with its child Config.
    EXPECT_EQ(bytes.rfind("<Config", 0), 0u) << "no declaration, no byte-order mark: " << bytes;
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("lost"), std::string::npos) << "an unnamed node writes only its children";
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
    {
        EXPECT_EQ(bytes[at - 1], '\r') << "every line ends with CR LF";
    }

    // Error output is folded into the result, so an empty text means that xmllint had no
    // complaint.
    EXPECT_EQ(run("xmllint --noout '" + path + "' 2>&1", status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("xmllint --xpath 'string(/Config/@Version)' '" + path + "'", status), "1\n");
    EXPECT_EQ(run("xmllint --xpath 'string(/Config/@Note)' '" + path + "'", status),
              "a \"quoted\" <tag> & caf\xc3\xa9\n");
    EXPECT_EQ(run("xmllint --xpath 'string(/Config/Kept)' '" + path + "'", status), "x < y & z\n");
    EXPECT_EQ(run("xmllint --xpath 'count(/Config/*)' '" + path + "'", status), "3\n");

    CXML loaded("$Temp/saved.xml");
    EXPECT_EQ(loaded.getFileName(), "$Temp/saved.xml");
    CXMLNode* root = loaded.getRoot();
    EXPECT_EQ(root->getName(), "Config");
    EXPECT_EQ(root->getAttribute("version", ""), "1");
    EXPECT_EQ(root->getAttribute("note", ""), "a \"quoted\" <tag> & caf\xc3\xa9");
    EXPECT_EQ(root->getChild("Kept")->getValue(), "x < y & z") << "no CR reaches the values";
    EXPECT_TRUE(root->getChild("Flag")->getAttribute("on", "").toBool());
    // An element without content is a real node. isEmpty() tells a failed lookup apart, not a lack
    // of content.
    EXPECT_FALSE(root->getChild("Empty")->isEmpty());
}

TEST(XmlFile, LineBreaksTabsAndCarriageReturnsSurviveTheRoundTrip)
{
    CAliasScope aliases;
    const char* const attributeValue = "two\nlines\tand\r\ncr";
    const char* const textValue = "dos\r\nline\rend";
    CXML document;
    CXMLNode* config = document.getRoot()->createChild("Config");
    config->setAttribute("Note", attributeValue);
    config->createChild("Text")->setValue(textValue);
    document.saveFile("$Temp/breaks.xml");
    const std::string path = aliases.temp() + "breaks.xml";
    // The file's own lines end with CR LF. A writer that also turned the LF inside "dos\r\n" into
    // CR LF would leave two CRs in a row.
    EXPECT_EQ(readText(path).find("\r\r"), std::string::npos) << readText(path);

    // Python's reader normalises raw line breaks and tabs in attributes to spaces and CR LF to LF.
    int status = 0;
    // Printing with repr shows line breaks and tabs as escapes, so the exact characters can be
    // compared on one line. They can only arrive unchanged if the writer stored them as character
    // references.
    const std::string printed = run("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                                    "print(repr(r.get('Note')), repr(r.find('Text').text))\" '" + path + "'",
                                    status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "'two\\nlines\\tand\\r\\ncr' 'dos\\r\\nline\\rend'\n");

    CXML loaded("$Temp/breaks.xml");
    EXPECT_EQ(loaded.getRoot()->getAttribute("Note", ""), attributeValue);
    EXPECT_EQ(loaded.getRoot()->getChild("Text")->getValue(), textValue);
}

// The input has a byte-order mark, a declaration, CR LF line ends and a final line break. None of
// these may become a node, or Root would no longer be the root itself.
TEST(XmlFile, ReadsWhatOtherToolsWrite)
{
    CAliasScope aliases;
    writeText(aliases.temp() + "bom.xml",
              "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root>\r\n  <A v=\"1.5\"/>\r\n</Root>\r\n");
    CXML document("$Temp/bom.xml");
    EXPECT_EQ(document.getRoot()->getName(), "Root");
    EXPECT_FLOAT_EQ(document.getRoot()->getChild("a")->getAttributeFloat("V", 0.0f), 1.5f);
}

TEST(XmlFile, LoadAndSaveFailures)
{
    // The capture has to start before the first failing load, whose log lines are read back below.
    CLogCapture log;
    CAliasScope aliases;

    EXPECT_EQ(xmlMessageOf<CNotFoundException>([] { CXML missing("$Temp/none.xml"); }),
              "Cannot find XML file $Temp/none.xml");
    std::string lines = log.read();
    // The line is matched in two pieces, which leaves the text between the brackets unchecked.
    EXPECT_NE(lines.find("XML File '$Temp/none.xml' ("), std::string::npos) << lines;
    EXPECT_NE(lines.find(") cannot be found\n"), std::string::npos) << lines;

    EXPECT_NE(xmlMessageOf<CInvalidOperationException>([] { CXML unresolved("$NoSuchAlias/a.xml"); }), "<no exception>");

    // A broken file gives a message with its name, while broken text parsed from memory gives
    // "Loading XML failed". The parser's own reason goes to the log only.
    writeText(aliases.temp() + "broken.xml", "<Root><A></Root>");
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([] { CXML broken("$Temp/broken.xml"); }),
              "Loading Model descriptor from XML file $Temp/broken.xml failed\n");
    EXPECT_NE(log.read().find("Error trying to load XML file $Temp/broken.xml: '"), std::string::npos);

    // This file is well-formed, so the parser accepts it. The load fails later, when the text is
    // to be set on a node that already has a child.
    writeText(aliases.temp() + "mixed.xml", "<Root><A/>text</Root>");
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([] { CXML mixed("$Temp/mixed.xml"); }),
              "Can't set value to a node that has children !\n");

    // One document is saved to two bad targets. Missing folders are not created, so the first
    // fails on opening with CNotFoundException. The device /dev/full can be opened but refuses the
    // bytes, so the second must fail on writing, with CInvalidOperationException.
    CXML document;
    document.getRoot()->createChild("A");
    EXPECT_EQ(xmlMessageOf<CNotFoundException>([&] { document.saveFile("$Temp/no/such/folder/a.xml"); }),
              "Cannot open XML file $Temp/no/such/folder/a.xml");
    EXPECT_NE(log.read().find("Failed to open XML file '"), std::string::npos);
    // A full disk must not pass for a saved file.
    EXPECT_EQ(xmlMessageOf<CInvalidOperationException>([&] { document.saveFile("/dev/full"); }),
              "Cannot write XML file /dev/full\n");
}
