/*
 * Loads XML into a tree of CXMLNode objects and writes such a tree back, with tinyxml2 as parser
 * and printer only. Both loading constructors parse into a temporary library document and hand it
 * to _buildTree, which copies it node by node through convertNode and convertAttributes. The
 * strings of the loaded nodes lie in blocks filled by _keepText, so the library document can go as
 * soon as the tree stands, but the blocks must outlive the nodes. Saving runs the other way:
 * _print rebuilds a library document with appendToLibrary and prints it through CExactPrinter,
 * then saveFile adapts the line ends and writes the bytes.
 */
#include "IKernel/Resources/CXML.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"

#include <tinyxml2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        using tinyxml2::XMLDocument;
        using tinyxml2::XMLNode;

        // Entities are decoded while parsing, and white space inside text is kept as written
        // rather than collapsed, so values reach the tree unchanged.
        XMLDocument* newLibraryDocument()
        {
            return new XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
        }

        // Builds the hash key for a name. Two names must give the same key exactly when
        // equalsNoCaseAscii calls them equal, or short and long attribute lists would merge
        // differently.
        std::string lowerAsciiName(const CString& name)
        {
            std::string lowered(name.getBuffer(), static_cast<std::size_t>(name.getLength()));
            for (char& c : lowered)
            {
                // Only A to Z change, so "ID" becomes "id" while the bytes of multi-byte UTF-8
                // characters stay as they are.
                if (c >= 'A' && c <= 'Z')
                {
                    c = static_cast<char>(c + ('a' - 'A'));
                }
            }
            return lowered;
        }

        // An element's attributes as CXMLNode::setAttribute, called for each in document order, leaves
        // them: a later attribute whose name matches an earlier one without regard to case replaces its
        // value, or removes it when its own value is empty. Linear in the attributes: long lists look
        // names up in a hash map instead of scanning.
        CArray<SXMLAttribute> convertAttributes(CXML* document, const tinyxml2::XMLElement& element)
        {
            // Up to 16 attributes are compared pairwise, at most 16 * 15 / 2 = 120 comparisons,
            // which spares building a map. From 17 on the map is used.
            constexpr std::uint64_t C_SCAN_LIMIT = 16;
            std::uint64_t count = 0;
            for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next())
            {
                ++count;
            }
            CArray<SXMLAttribute> attributes;
            if (count == 0)
            {
                return attributes;
            }
            attributes.reserve(count);
            // Marks of removed attributes, made only when the first one goes (names rarely repeat).
            std::vector<bool> removed;
            bool anyRemoved = false;
            std::unordered_map<std::string, std::uint64_t> index;
            for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next())
            {
                CString name = document->_keepText(a->Name());
                CString value = document->_keepText(a->Value());
                // The current size stands for "no match", since it is one past the last valid
                // slot.
                std::uint64_t found = attributes.getSize();
                if (count <= C_SCAN_LIMIT)
                {
                    for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
                    {
                        // A removed slot must not match again. With Id="1", ID="", id="2" the
                        // second entry marks slot 0 as removed, and the third then gets slot 1
                        // instead of reviving slot 0, so the result is id="2" alone.
                        if ((!anyRemoved || !removed[i]) && equalsNoCaseAscii(attributes[i].name, name))
                        {
                            found = i;
                            break;
                        }
                    }
                }
                else
                {
                    // The stored number is the slot the attribute gets if the name is new. That
                    // holds because a successful insertion leaves found at the current size, which
                    // leads straight to the add below.
                    const auto entry = index.try_emplace(lowerAsciiName(name), attributes.getSize());
                    if (!entry.second)
                    {
                        // The slot is read before the entry is erased, as erasing invalidates the
                        // iterator. Without the erase, a later attribute of the same name would
                        // write its value into a removed slot and be lost.
                        found = entry.first->second;
                        if (value.isEmpty())
                        {
                            index.erase(entry.first);
                        }
                    }
                }
                if (found == attributes.getSize())
                {
                    // A name seen for the first time is added even when its value is empty. Only a
                    // repeated name can remove something.
                    attributes.add(SXMLAttribute{std::move(name), std::move(value)});
                }
                else if (value.isEmpty())
                {
                    if (!anyRemoved)
                    {
                        // Sized for all source attributes, not just those added so far, so slots
                        // added later have a mark too.
                        removed.assign(static_cast<std::size_t>(count), false);
                        anyRemoved = true;
                    }
                    // The slot is only marked, not taken out: shifting the later ones would make
                    // the slot numbers in the map wrong and cost linear time for each removal.
                    removed[found] = true;
                }
                else
                {
                    // Only the value changes, so the attribute keeps its first position and the
                    // first spelling of its name.
                    attributes[found].value = std::move(value);
                }
            }
            if (!anyRemoved)
            {
                return attributes;
            }
            CArray<SXMLAttribute> kept;
            for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
            {
                if (!removed[i])
                {
                    kept.add(std::move(attributes[i]));
                }
            }
            return kept;
        }

        // One library node and its subtree as engine nodes; throws on mixed content. A fresh node cannot
        // break the checks of CXMLNode::addChild, so children are appended directly.
        CXMLNode* convertNode(CXML* document, const XMLNode* source)
        {
            // Value() is the tag name for an element and the content for a text node. The
            // unique_ptr frees the partly built subtree when a child further down throws.
            std::unique_ptr<CXMLNode> node(new CXMLNode(document, document->_keepText(source->Value())));
            if (const tinyxml2::XMLElement* element = source->ToElement())
            {
                node->_takeLoadedAttributes(convertAttributes(document, *element));
            }
            // An upper bound for the reservation below: comments and the text that becomes the
            // value are counted as well.
            std::uint64_t children = 0;
            for (const XMLNode* child = source->FirstChild(); child != nullptr; child = child->NextSibling())
            {
                ++children;
            }
            bool valueTaken = false;
            for (const XMLNode* child = source->FirstChild(); child != nullptr; child = child->NextSibling())
            {
                if (child->ToComment() != nullptr)
                {
                    continue;
                }
                // Only the first text child becomes the value. _takeLoadedValue refuses it when an
                // element came before it. A further text takes the child path below, where
                // _appendLoadedChild refuses it if the value is not empty.
                if (!valueTaken && child->ToText() != nullptr)
                {
                    valueTaken = true;
                    node->_takeLoadedValue(document->_keepText(child->Value()));
                    continue;
                }
                // Reserves once, at the first real child, and then clears the count. An element
                // that holds nothing but text reserves nothing.
                if (children != 0)
                {
                    node->_reserveChildren(children);
                    children = 0;
                }
                // Ownership passes to the parent only when the append returns. If it throws,
                // converted still holds the child and deletes it, so release must come after the
                // append.
                std::unique_ptr<CXMLNode> converted(convertNode(document, child));
                node->_appendLoadedChild(converted.get());
                converted.release();
            }
            return node.release();
        }

        // tinyxml2's printer writes line breaks and tabs in attribute values raw, and a conforming reader
        // turns those into spaces; CR anywhere would come back as LF. Those are written as character
        // references instead, so that every reader gets the values back as they were.
        class CExactPrinter : public tinyxml2::XMLPrinter
        {
        public:
            // Without a FILE the printer collects its output in memory, where _print fetches it
            // with CStr. False selects the indented layout with line breaks.
            CExactPrinter() : tinyxml2::XMLPrinter(nullptr, false) {}

            // Replaces the library's own start tag output so that attribute values go through
            // _writeEscaped. The values are written raw here, because the library's attribute call
            // would escape the ampersands of the references a second time. The tag is left open;
            // the first content or the end of the element closes it.
            bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override
            {
                OpenElement(element.Name(), CompactMode(element));
                for (; attribute != nullptr; attribute = attribute->Next())
                {
                    Putc(' ');
                    Write(attribute->Name());
                    Write("=\"");
                    _writeEscaped(attribute->Value(), true);
                    Putc('"');
                }
                // True makes the visitor go on into the element's children.
                return true;
            }

            // Splits the text at each CR: "a", CR, "b" is pushed as "a", followed by the
            // reference, followed by "b". The reference has to go through Write, since PushText
            // would escape its ampersand.
            bool Visit(const tinyxml2::XMLText& text) override
            {
                // An empty push closes the open start tag; the runs between CRs keep the library's escaping.
                PushText("", false);
                const char* run = text.Value();
                for (const char* cr = std::strchr(run, '\r'); cr != nullptr; cr = std::strchr(run, '\r'))
                {
                    // PushText reads up to a terminating zero, so the part before the CR needs a
                    // terminated copy.
                    PushText(std::string(run, cr).c_str(), false);
                    Write("&#xD;");
                    run = cr + 1;
                }
                PushText(run, false);
                return true;
            }

        private:
            // Writes the value in runs: characters without a reference are gathered and written
            // together just before the next reference. For x<y the run "x" goes out at the second
            // character, then the reference, and the final Write adds "y". Each input character is
            // looked at once, so the ampersand of a written reference is never escaped again.
            void _writeEscaped(const char* value, bool attribute)
            {
                const char* run = value;
                for (const char* c = value; *c != 0; ++c)
                {
                    const char* reference = nullptr;
                    switch (*c)
                    {
                    case '&': reference = "&amp;"; break;
                    case '<': reference = "&lt;"; break;
                    case '>': reference = "&gt;"; break;
                    case '"': reference = attribute ? "&quot;" : nullptr; break;
                    case '\n': reference = attribute ? "&#xA;" : nullptr; break;
                    case '\r': reference = "&#xD;"; break;
                    case '\t': reference = attribute ? "&#x9;" : nullptr; break;
                    default: break;
                    }
                    if (reference != nullptr)
                    {
                        Write(run, static_cast<std::size_t>(c - run));
                        Write(reference);
                        run = c + 1;
                    }
                }
                Write(run, std::strlen(run));
            }
        };

        // Copies a node and its subtree under parent, depth first. An unnamed node makes no
        // element, so its children land directly under parent; this is how a root that gathers
        // several top-level nodes prints as those nodes alone.
        void appendToLibrary(XMLDocument& target, XMLNode* parent, const CXMLNode* node)
        {
            XMLNode* childParent = parent;
            if (!node->getName().isEmpty())
            {
                tinyxml2::XMLElement* element = target.NewElement(node->getName().getBuffer());
                parent->InsertEndChild(element);
                if (!node->getValue().isEmpty())
                {
                    // The text goes in first, but it never mixes with child elements, as a node
                    // with a value refuses children.
                    element->InsertEndChild(target.NewText(node->getValue().getBuffer()));
                }
                const CArray<SXMLAttribute>& attributes = node->getAttributes();
                for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
                {
                    element->SetAttribute(attributes[i].name.getBuffer(), attributes[i].value.getBuffer());
                }
                childParent = element;
            }
            const CArray<CXMLNode*>& children = node->getChildArray();
            for (std::uint64_t i = 0; i < children.getSize(); ++i)
            {
                appendToLibrary(target, childParent, children[i]);
            }
        }
    }

    // Storage that is filled front to back and freed only as a whole. next and left describe the
    // free rest of the block being filled. The strings point into the blocks, so a block must
    // never be moved or freed while the document lives; growth of the vector moves only the
    // pointers to them.
    struct CXML::STextBlocks
    {
        static constexpr std::size_t C_FIRST_BLOCK = 16 * 1024;
        static constexpr std::size_t C_LARGEST_BLOCK = 1024 * 1024;

        std::vector<std::unique_ptr<char[]>> blocks;
        char* next = nullptr;
        std::size_t left = 0;
        // Size of the next shared block, not of the current one: 16 KB, 32 KB, 64 KB and so on up
        // to 1 MB.
        std::size_t blockSize = C_FIRST_BLOCK;
    };

    // Copies the text with its terminator to the free rest of the current block and returns a
    // string over that copy. Starting with 16384 free bytes, "name" takes 5 and leaves 16379.
    CString CXML::_keepText(const char* text)
    {
        const std::size_t length = std::strlen(text);
        // Borrowed strings carry their length as an int, so a text that does not fit one bypasses
        // the blocks.
        if (length >= static_cast<std::size_t>(INT_MAX))
        {
            return CString(text, true);
        }
        // Made on first use, so a document built by hand has no store.
        if (!m_text)
        {
            m_text = std::make_unique<STextBlocks>();
        }
        STextBlocks& store = *m_text;
        // The terminator counts too. The unused end of the old block is given up when a new shared
        // block replaces it.
        if (length + 1 > store.left)
        {
            // A text longer than a block gets one of its own; the block being filled stays in use.
            const std::size_t size = length + 1 > store.blockSize ? length + 1 : store.blockSize;
            store.blocks.push_back(std::unique_ptr<char[]>(new char[size]));
            // Equal sizes mean a regular block, which becomes the one being filled. A first text
            // of 20000 bytes needs 20001, more than 16384, so it takes the other branch and leaves
            // next, left and blockSize as they were.
            if (size == store.blockSize)
            {
                store.next = store.blocks.back().get();
                store.left = size;
                store.blockSize = std::min(store.blockSize * 2, STextBlocks::C_LARGEST_BLOCK);
            }
            else
            {
                std::memcpy(store.blocks.back().get(), text, length + 1);
                return CString::_borrow(store.blocks.back().get(), static_cast<int>(length), true);
            }
        }
        char* kept = store.next;
        std::memcpy(kept, text, length + 1);
        store.next += length + 1;
        store.left -= length + 1;
        return CString::_borrow(kept, static_cast<int>(length), true);
    }

    CXML::CXML()
        : m_fileName("_UnknownXML_")
        , m_root(nullptr)
        , m_emptyNode(nullptr)
    {
        // The root and the empty node must be two objects: CXMLNode::isEmpty compares addresses,
        // and a root that was also the empty node would refuse children.
        m_root = new CXMLNode(this, CString(), CString());
        m_emptyNode = new CXMLNode(this, CString(), CString());
    }

    // Keeps the name as given, while the resolved path serves for opening the file. When this
    // constructor throws, the destructor does not run; that is enough here because no node exists
    // before _buildTree, which cleans up after itself.
    CXML::CXML(const CString& fileName)
        : m_fileName(fileName)
        , m_root(nullptr)
        , m_emptyNode(nullptr)
    {
        CString path = CFileName(fileName).getPath();
        if (!CFileUtils::exists(path))
        {
            logPrint("XML File '%s' (%s) cannot be found\n", fileName.getBuffer(), path.getBuffer());
            ORVANE_RAISE(CNotFoundException, CString("Cannot find XML file ") + fileName);
        }
        std::unique_ptr<XMLDocument> document(newLibraryDocument());
        std::FILE* file = std::fopen(CFileUtils::_toSystemPath(path).getBuffer(), "rb");
        if (file == nullptr)
        {
            logPrint("Failed to open XML file '%s'\n", path.getBuffer());
            ORVANE_RAISE(CNotFoundException, CString("Cannot open XML file ") + fileName);
        }
        tinyxml2::XMLError result = document->LoadFile(file);
        // Closed before the result is checked, so the handle is released on both paths. The error
        // text comes from the document and not from the file.
        std::fclose(file);
        if (result != tinyxml2::XML_SUCCESS)
        {
            logPrint("Error trying to load XML file %s: '%s'\n", fileName.getBuffer(), document->ErrorStr());
            ORVANE_RAISE(CInvalidOperationException,
                         CString("Loading Model descriptor from XML file ") + fileName + " failed\n");
        }
        _buildTree(document.get());
    }

    // The length bounds the text, so it needs no terminating zero. The file name stays empty until
    // saveFile gives one. Empty text is a parse error for tinyxml2 and therefore throws.
    CXML::CXML(const char* text, std::uint32_t length)
        : m_root(nullptr)
        , m_emptyNode(nullptr)
    {
        std::unique_ptr<XMLDocument> document(newLibraryDocument());
        if (document->Parse(text, length) != tinyxml2::XML_SUCCESS)
        {
            logPrint("Error trying to load XML file: '%s'\n", document->ErrorStr());
            ORVANE_RAISE(CInvalidOperationException, "Loading XML failed\n");
        }
        _buildTree(document.get());
    }

    // The nodes go in the body, before the members are destroyed, because their strings may point
    // into the blocks of m_text.
    CXML::~CXML()
    {
        _destroyTree();
    }

    // Also called on a half-built tree, where either pointer may still be null. Clearing them
    // keeps a repeated call harmless.
    void CXML::_destroyTree()
    {
        delete m_emptyNode;
        m_emptyNode = nullptr;
        delete m_root;
        m_root = nullptr;
    }

    // Chooses the root. A single node after the declaration becomes the root itself; several, such
    // as elements a and b side by side, become children of a new unnamed root. The parameter is a
    // void pointer so that the header need not name a tinyxml2 type.
    void CXML::_buildTree(void* libraryDocument)
    {
        auto* document = static_cast<XMLDocument*>(libraryDocument);
        m_emptyNode = new CXMLNode(this, CString(), CString());
        try
        {
            const XMLNode* first = document->FirstChild();
            if (first != nullptr && first->ToDeclaration() != nullptr)
            {
                first = first->NextSibling();
            }
            if (first == nullptr)
            {
                // Nothing after the declaration: an empty unnamed root, as for a new document.
                m_root = new CXMLNode(this, CString(), CString());
                return;
            }
            CXMLNode* top = convertNode(this, first);
            if (first->NextSibling() == nullptr)
            {
                m_root = top;
                return;
            }
            // The unnamed root must be set before top is added: addChild refuses a node that is
            // its document's root. It also lets the handler below free everything attached so far.
            m_root = new CXMLNode(this, CString(), CString());
            m_root->addChild(top);
            for (const XMLNode* sibling = first->NextSibling(); sibling != nullptr; sibling = sibling->NextSibling())
            {
                m_root->addChild(convertNode(this, sibling));
            }
        }
        catch (...)
        {
            // The constructors call this method, and a constructor that throws gets no destructor
            // call, so the nodes have to be freed here.
            _destroyTree();
            throw;
        }
    }

    void CXML::saveFile(const CString& fileName)
    {
        m_fileName = fileName;
        CString path = CFileName(fileName).getPath();
        // The whole text is made before the file is opened, since opening with "wb" empties an
        // existing file. An exception while printing thus leaves the old file as it was.
        CString text = _print();

        // Text mode on the engine's home platform: every line ends with CR LF. A CR already before the LF
        // is kept as the only one, so that the line does not break twice.
        std::string bytes;
        // Twice the length covers the worst case, a text of nothing but line feeds.
        bytes.reserve(static_cast<std::size_t>(text.getLength()) * 2);
        for (const char* c = text.getBuffer(); *c != 0; ++c)
        {
            // "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is. The test for the first
            // character keeps c[-1] from reading before the buffer.
            if (*c == '\n' && (c == text.getBuffer() || c[-1] != '\r'))
            {
                bytes += '\r';
            }
            bytes += *c;
        }

        std::FILE* file = std::fopen(CFileUtils::_toSystemPath(path).getBuffer(), "wb");
        if (file == nullptr)
        {
            logPrint("Failed to open XML file '%s'\n", path.getBuffer());
            ORVANE_RAISE(CNotFoundException, CString("Cannot open XML file ") + fileName);
        }
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose stands first so that it runs even after a short write. It also flushes the
        // buffered bytes, so a full disk may show only here.
        written = std::fclose(file) == 0 && written;
        if (!written)
        {
            // A short file must not pass for a saved one.
            logPrint("Failed to write XML file '%s'\n", path.getBuffer());
            ORVANE_RAISE(CInvalidOperationException, CString("Cannot write XML file ") + fileName + "\n");
        }
    }

    CString CXML::_print() const
    {
        // The first argument also makes the printer escape text. With false, an ampersand in a
        // value would be written raw and the result would not parse again.
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        appendToLibrary(document, &document, m_root);
        CExactPrinter printer;
        document.Print(&printer);
        return CString(printer.CStr(), true);
    }
}
