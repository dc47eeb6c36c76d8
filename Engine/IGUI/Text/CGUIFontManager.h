#pragma once

#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

namespace Orvane::Engine
{
    // Makes and shares bitmap fonts by face, size and style, and installs font files for the process so
    // that fonts can be made from them by face name. Fonts are held in a pool by plain pointer; a font
    // leaves it when its last reference goes. The first manager made is the process-wide one until it
    // is destroyed.
    class CGUIFontManager : public CManager, public C3DRenderResource
    {
    public:
        explicit CGUIFontManager(C3DRenderer* renderer);
        ~CGUIFontManager() override;
        CGUIFontManager(const CGUIFontManager&) = delete;
        CGUIFontManager& operator=(const CGUIFontManager&) = delete;

        // The process-wide manager, or null.
        static CGUIFontManager* getInstance();

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void onDestroyAll() override { cleanup(); }
        // Runs every pooled font's destroy hook.
        virtual void cleanup();
        // A font matching face (byte for byte), size and style gets one more reference; else a new font is
        // made and pooled. Either way the caller holds one reference.
        virtual CGUIFont* getFont(const CString& faceName, int size, bool bold, bool italic, bool antialiased);
        // Installs the font file (path aliases allowed) for this process and answers the face name of its
        // first font, empty when it cannot be read. Throws CInvalidArgumentException when the file is refused.
        virtual CString installFont(const CString& path);

        const CPool<CGUIFont*>& getFonts() const { return m_fonts; }

        // The character set fonts are made with; -1 for the default one.
        int m_charset = -1;
        // The display scale (DPI / 96) of the monitor the application's window is on, for the code that
        // sizes text by it; the fonts are made and drawn at their pixel sizes whatever it holds.
        float m_scale = 1.0f;

    private:
        CPool<CGUIFont*> m_fonts;
    };
} // namespace Orvane::Engine
