#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CXMLNode;

    // An XML document: owns its tree of CXMLNode objects and the shared empty node that every missed
    // lookup in the tree answers. The XML library is used only inside load, parse and save.
    class CXML
    {
    public:
        // File name "_UnknownXML_", an unnamed empty root.
        CXML();
        // Loads the file (aliases resolved). Throws CNotFoundException when it is missing or cannot be
        // opened, CInvalidOperationException when it does not parse.
        explicit CXML(const CString& fileName);
        // Parses the text; throws CInvalidOperationException "Loading XML failed\n" on a parse error.
        CXML(const char* text, std::uint32_t length);
        ~CXML();
        CXML(const CXML&) = delete;
        CXML& operator=(const CXML&) = delete;

        // Writes the tree as text without declaration or byte-order mark, lines ended by CR LF; the
        // document takes the name. Unnamed nodes write only their children.
        void saveFile(const CString& fileName);

        // Loading: the text as a string over the document's own blocks, which live as long as the document.
        CString _keepText(const char* text);

        CXMLNode* getRoot() const { return m_root; }
        CXMLNode* getEmptyNode() const { return m_emptyNode; }
        const CString& getFileName() const { return m_fileName; }

    private:
        // The tree as the library prints it: no declaration, no byte-order mark, lines ended by "\n".
        CString _print() const;
        void _buildTree(void* libraryDocument);
        void _destroyTree();

        struct STextBlocks;

        CString m_fileName;
        CXMLNode* m_root;
        CXMLNode* m_emptyNode;
        // Names, values and attributes of loaded nodes: one block for many strings instead of one each.
        std::unique_ptr<STextBlocks> m_text;
    };
}
