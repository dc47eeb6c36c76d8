/*
 * Splits a texture reference at its last colon into a name tag and a slice number, checking the
 * name manager when a colon was found.
 */
#include "TextureReference.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"

#include <string>

namespace Orvane::Engine
{
    std::uint32_t parseTextureReference(const CString& reference, CNameTag& name)
    {
        const char* text = reference.getBuffer();
        // An empty reference starts this at -1 and so takes the whole-name branch.
        int colon = reference.getLength() - 1;
        while (colon >= 0 && text[colon] != ':')
        {
            --colon;
        }
        if (colon < 0)
        {
            name = CNameTag(reference);
            return 0;
        }
        const CString prefix(text, colon, reference.isUTF8());
        name = CNameTag(prefix);
        // By now name is overwritten, so a caller that catches the exception finds it changed.
        if (!CNameManager::hasEntry(name))
        {
            const std::string message = std::string("Warning: cannot find terrestrial planet texture ") + prefix.getBuffer() + "\n";
            ORVANE_RAISE(CInvalidDataException, message.c_str());
        }
        return static_cast<std::uint32_t>(parseIntC(text + colon + 1));
    }
} // namespace Orvane::Engine
