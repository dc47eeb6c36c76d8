/*
 * Shares GDI bitmap fonts through a pool that is searched on each request, and registers font
 * files so that their faces can be requested by name. The pool holds plain pointers and takes no
 * reference of its own: getFont gives the caller one, while add and remove maintain the slots. A
 * removed font leaves a null slot, so loops over the pool must cope with null entries. The usual
 * order is installFont, then getFont with the name it returned.
 */
#include "IGUI/Text/CGUIFontManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/Gdi/CGdiFontFiles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    using namespace Orvane::Platform;

    namespace GUIFontManagerDetail
    {
        std::atomic<CGUIFontManager*> s_instance{nullptr};
        constexpr std::uint32_t MaxDescriptions = 32;

        // Compares bytes, so case matters: "Arial" and "arial" count as different faces. Two empty
        // names match without their buffers being read.
        bool sameFace(const CString& a, const CString& b)
        {
            if (a.getLength() != b.getLength())
            {
                return false;
            }
            return a.getLength() == 0 || std::memcmp(a.getBuffer(), b.getBuffer(), static_cast<std::size_t>(a.getLength())) == 0;
        }

        CString fromWide(const char16_t* text)
        {
            char* utf8 = wideToUtf8(text);
            CString result(utf8 != nullptr ? utf8 : "", true);
            std::free(utf8);
            return result;
        }
    } // namespace GUIFontManagerDetail

    CGUIFontManager::CGUIFontManager(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag("CGUIFontManager"), CNameTag("GUIFontManager"))
    {
        // The exchange succeeds only while the slot is null, so a second manager leaves the first
        // one registered.
        CGUIFontManager* none = nullptr;
        GUIFontManagerDetail::s_instance.compare_exchange_strong(none, this);
    }

    CGUIFontManager::~CGUIFontManager()
    {
        cleanup();
        for (std::uint64_t i = 0; i < m_fonts.getSize(); ++i)
        {
            // The slot is cleared before the delete, so a remove call for this font during its
            // destruction finds null there and does not free the slot. Deleting a null entry does
            // nothing.
            CGUIFont* font = m_fonts[static_cast<unsigned int>(i)];
            m_fonts.set(static_cast<unsigned int>(i), nullptr);
            delete font;
        }
        CGUIFontManager* self = this;
        GUIFontManagerDetail::s_instance.compare_exchange_strong(self, nullptr);
    }

    CGUIFontManager* CGUIFontManager::getInstance()
    {
        return GUIFontManagerDetail::s_instance.load();
    }

    std::uint32_t CGUIFontManager::add(CManaged* object)
    {
        return m_fonts.add(static_cast<CGUIFont*>(object));
    }

    void CGUIFontManager::remove(CManaged* object)
    {
        // The managed ID is used as the pool index that add returned. The slot must still hold
        // this object, so an out-of-range or reused ID changes nothing.
        const std::uint32_t id = object->getManagedID();
        if (id < m_fonts.getSize() && m_fonts[id] == object)
        {
            m_fonts.set(id, nullptr);
            m_fonts.free(id);
        }
    }

    void CGUIFontManager::cleanup()
    {
        for (std::uint64_t i = 0; i < m_fonts.getSize(); ++i)
        {
            CGUIFont* font = m_fonts[static_cast<unsigned int>(i)];
            if (font == nullptr)
            {
                continue;
            }
            // The extra reference keeps the font alive until its hook has returned, even if the
            // hook drops another one.
            font->addRef();
            font->_onDestroy();
            font->release();
        }
    }

    CGUIFont* CGUIFontManager::getFont(const CString& faceName, int size, bool bold, bool italic, bool antialiased)
    {
        // m_charset is not part of the match, so a font already pooled is returned as made even
        // after that setting changes.
        for (std::uint64_t i = 0; i < m_fonts.getSize(); ++i)
        {
            CGUIFont* font = m_fonts[static_cast<unsigned int>(i)];
            if (font != nullptr && GUIFontManagerDetail::sameFace(font->getFaceName(), faceName) &&
                font->getSize() == size && font->isBold() == bold && font->isItalic() == italic &&
                font->isAntialiased() == antialiased)
            {
                font->addRef();
                return font;
            }
        }
        // The creator's reference is the caller's.
        auto* font = new CGUIFont(this, faceName, size, bold, italic, antialiased);
        font->setManager(this);
        return font;
    }

    CString CGUIFontManager::installFont(const CString& path)
    {
        const CString resolved = CFileUtils::isInitialised() ? CFileUtils::_toSystemPath(CFileUtils::resolvePath(path)) : path;
        CUCString wide;
        wide.assignUtf8(resolved);
        const int nbFontsAdded = CGdiFontFiles::addFontResourceExW(wide.getData(), FrPrivate, nullptr);
        if (nbFontsAdded == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, CString("Could not install font ") + path + "\n");
        }
        ORVANE_ASSERT(nbFontsAdded < 32);

        CString name;
        try
        {
            // GetFontResourceInfoW is an undocumented gdi32 export, so it is looked up at run
            // time; without it the font stays installed and the name is empty.
            void* module = CGdiFontFiles::loadLibraryA("gdi32.dll");
            if (module == nullptr)
            {
                return name;
            }
            auto query = reinterpret_cast<GetFontResourceInfoWProc>(CGdiFontFiles::getProcAddress(module, "GetFontResourceInfoW"));
            if (query == nullptr)
            {
                return name;
            }
            SLogFontW descriptions[GUIFontManagerDetail::MaxDescriptions] = {};
            std::uint32_t size = sizeof(descriptions);
            if (!query(wide.getData(), &size, descriptions, FontResourceInfoLogFonts))
            {
                size = 0;
            }
            logPrint("%d fonts found:\n", nbFontsAdded);
            // The size is in bytes, as left by the query: with 92-byte records, 184 gives 2
            // entries. The cap keeps the loop inside the array.
            const std::uint32_t held = std::min<std::uint32_t>(size / sizeof(SLogFontW), GUIFontManagerDetail::MaxDescriptions);
            for (std::uint32_t i = 0; i < held; ++i)
            {
                // lfFaceName may fill all 32 units without a terminator; the zeroed 33rd unit
                // supplies one.
                char16_t face[33] = {};
                std::memcpy(face, descriptions[i].lfFaceName, sizeof(descriptions[i].lfFaceName));
                logPrint("  Font %d: '%s'\n", static_cast<int>(i), GUIFontManagerDetail::fromWide(face).getBuffer());
            }
            char16_t first[33] = {};
            std::memcpy(first, descriptions[0].lfFaceName, sizeof(descriptions[0].lfFaceName));
            name = GUIFontManagerDetail::fromWide(first);
            logPrint("Located font name for file '%s': '%s'\n", path.getBuffer(), name.getBuffer());
        }
        catch (...)
        {
            // The face name is a convenience: the file is installed either way.
        }
        return name;
    }
} // namespace Orvane::Engine
