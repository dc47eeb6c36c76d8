/*
 * Caches outline fonts by face, height, style and quality, holding a reference to each so that
 * they live at least as long as the manager's list.
 */
#include "IGUI/Text/CUIFontManager.h"

namespace Orvane::Engine
{
    CUIFontManager::CUIFontManager(const CString& defaultFaceName) : m_defaultFaceName(defaultFaceName) {}

    CRefPtr<CUIFont> CUIFontManager::getDefaultFont(int height, bool bold, bool italic, float quality)
    {
        return getFont(m_defaultFaceName, height, bold, italic, quality);
    }

    CRefPtr<CUIFont> CUIFontManager::getFont(const CString& faceName, int height, bool bold, bool italic,
                                             float quality)
    {
        for (std::uint64_t i = 0; i < m_fonts.getSize(); ++i)
        {
            CUIFont* font = m_fonts[i].get();
            // Quality is compared as given, not as the effective value: at height 16, requests
            // with 0 and 0.95 make two fonts that flatten alike.
            if (font->m_height == height && font->m_faceName == faceName && font->m_bold == bold &&
                font->m_italic == italic && font->m_quality == quality)
            {
                return m_fonts[i];
            }
        }
        auto font = CRefPtr<CUIFont>::adopt(new CUIFont(this, faceName, height, bold, italic, quality));
        m_fonts.add(font);
        return font;
    }
} // namespace Orvane::Engine
