#pragma once

#include "IGUI/Text/SFontKerning.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class C2DImage;
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CGUIFontManager;
    class CRasterStateBlock;
    class CTexture;

    // A GDI font drawn as textured quads: each character is rendered once into a cell bitmap and copied
    // into a square RGBA atlas (white, alpha the coverage, rows bottom-up), then drawn through the
    // renderer's immediate mode. Cells are packed in rows of size + 2 pixels, 2 pixels apart; a full
    // atlas doubles its side and takes every known character again.
    class CGUIFont : public C3DRenderResource
    {
    public:
        CGUIFont(CGUIFontManager* manager, const CString& faceName, int size, bool bold, bool italic, bool antialiased);
        ~CGUIFont() override;
        CGUIFont(const CGUIFont&) = delete;
        CGUIFont& operator=(const CGUIFont&) = delete;

        virtual void growAtlas();
        // Makes sure the UTF-16 code has a cell.
        virtual void addCharacter(std::uint32_t code);
        // x, y, width, height in atlas pixels; null when the code has none.
        virtual SVec4DF* getCharacterCell(std::uint32_t code);
        // One glyph of a laid-out text: its corners in triangle-strip order, each x, y, u, v.
        struct SGlyphQuad
        {
            float m_corners[4][4];
        };
        // One triangle strip per code unit; returns the pen x after the text.
        virtual float drawText(float x, float y, const CString& text, const SColorF& color, bool setStates);
        // The quads drawText draws for the text, appended, for a caller that draws many texts at once. Every
        // character gets its cell first, which may grow the atlas and move the cells of earlier texts. Returns
        // the pen x after the text.
        virtual float layoutText(float x, float y, const CString& text, CArray<SGlyphQuad>& quads);
        virtual float measureText(const CString& text);

        const CString& getFaceName() const { return m_faceName; }
        int getSize() const { return m_size; }
        bool isBold() const { return m_bold; }
        bool isItalic() const { return m_italic; }
        bool isAntialiased() const { return m_antialiased; }
        std::uint32_t getAtlasSize() const;
        C2DImage* getAtlasImage() const { return m_atlasImage.get(); }
        CTexture* getAtlasTexture() const { return m_atlasTexture.get(); }
        std::uint32_t getCharacterCount() const { return m_characterCount; }
        std::uint32_t getCellWidth() const { return m_cellWidth; }
        const SFontKerning& getKerning() const { return m_kerning; }

    private:
        // A new cleared atlas image of the side and its texture; cursors and count start again.
        void _createAtlas(std::uint32_t side);
        // The cell of the code, or "Cannot locate character ..." thrown.
        const SVec4DF& _requireCell(std::uint32_t code) const;

        CWeakPtr<CGUIFontManager> m_manager;
        CString m_faceName;
        int m_size;
        bool m_bold;
        bool m_italic;
        bool m_antialiased;
        CRefPtr<C2DImage> m_atlasImage;
        CRefPtr<CTexture> m_atlasTexture;
        CArray<SVec4DF*> m_cells;
        Orvane::Platform::HFONT m_font = nullptr;
        SFontKerning m_kerning;
        std::uint32_t m_characterCount = 0;
        std::uint32_t m_cursorX = 0;
        std::uint32_t m_cursorY = 0;
        std::uint32_t m_cellWidth = 1;
        Orvane::Platform::HBITMAP m_cellBitmap = nullptr;
        std::vector<std::uint8_t> m_cellPixels;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthStencilState;
        CRefPtr<CRasterStateBlock> m_rasterState;
    };
} // namespace Orvane::Engine
