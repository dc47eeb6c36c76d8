/*
 * Draws text with GDI fonts by rendering each character once into a square atlas and then placing
 * textured quads. Drawing and measuring both begin by adding the text's characters, which render
 * the missing ones, pack them in rows and upload them to the texture. When the atlas is full it is
 * replaced by one twice as wide and high and the known characters are rendered again, so every
 * cell can move. Cells, atlas size and texture must therefore be read after the characters have
 * been added. The cell table, indexed by UTF-16 code unit, owns its entries.
 */
#include "IGUI/Text/CGUIFont.h"

#include "IGUI/Text/CGUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Types/CUCString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "Platform/Gdi/CGdiFonts.h"
#include "Platform/Gdi/CGdiRaster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orvane::Engine
{
    using namespace Orvane::Platform;

    namespace GUIFontDetail
    {
        // The code below treats a pixel of this format as four bytes, with coverage in the last.
        constexpr std::uint32_t AtlasFormat = 28;
        constexpr std::uint32_t MaxCharacterWidth = 1024;

        // Returns the smallest power of two not below the value: 20 gives 32, 32 stays 32, and
        // zero or less gives 1. The second condition stops at the top bit, as one more shift would
        // make the result 0 and the loop would not end.
        std::uint32_t nextPowerOfTwo(std::int64_t value)
        {
            std::uint32_t result = 1;
            while (static_cast<std::int64_t>(result) < value && result < 0x80000000u)
            {
                result <<= 1;
            }
            return result;
        }

        // The random suffix lets several fonts of one face have different resource names, as a
        // rule. The atlas names are built from this one.
        CString resourceName(const CString& faceName)
        {
            char number[16];
            std::snprintf(number, sizeof(number), "%x", static_cast<unsigned int>(Orvane::Engine::rand()));
            return faceName + "_" + number;
        }

        // A memory context for one job, deleted on every way out.
        class CMemoryContext
        {
        public:
            CMemoryContext() : m_context(CGdiFonts::createCompatibleDC(nullptr))
            {
                if (m_context == nullptr)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Cannot create compatible DC\n");
                }
            }
            ~CMemoryContext()
            {
                // The bitmap and font are only deselected here. CGUIFont owns both and selects
                // them again for the next character.
                CGdiRaster::selectObject(m_context, nullptr);
                CGdiFonts::selectObject(m_context, nullptr);
                CGdiFonts::deleteDC(m_context);
            }
            CMemoryContext(const CMemoryContext&) = delete;
            CMemoryContext& operator=(const CMemoryContext&) = delete;
            HDC get() const { return m_context; }

        private:
            HDC m_context;
        };

        // Texture unit 0 holds the atlas while the text is drawn, whatever happens.
        class CAttachedAtlas
        {
        public:
            // Nothing here remembers a texture that was attached to the unit before, so a caller
            // that needs one there must attach it again after the text.
            CAttachedAtlas(CTextureUnit* unit, CTexture* texture) : m_unit(unit) { m_unit->attachTexture(texture); }
            ~CAttachedAtlas() { m_unit->detachTexture(); }
            CAttachedAtlas(const CAttachedAtlas&) = delete;
            CAttachedAtlas& operator=(const CAttachedAtlas&) = delete;

        private:
            CTextureUnit* m_unit;
        };
    } // namespace GUIFontDetail

    CGUIFont::CGUIFont(CGUIFontManager* manager, const CString& faceName, int size, bool bold, bool italic,
                       bool antialiased)
        : C3DRenderResource(manager->getRenderer(), CNameTag(GUIFontDetail::resourceName(faceName)), CNameTag("GUIFont"))
        , m_manager(manager)
        , m_faceName(faceName)
        , m_size(size)
        , m_bold(bold)
        , m_italic(italic)
        , m_antialiased(antialiased)
    {
        // Size 20 gives 2 * 32 = 64 pixels a side, and a size of 0 or less gives 2. A start that
        // is too small is made up for by growth.
        _createAtlas(2 * GUIFontDetail::nextPowerOfTwo(size));

        GUIFontDetail::CMemoryContext context;
        const int charset = manager->m_charset != -1 ? manager->m_charset : static_cast<int>(DefaultCharset);
        m_font = CGdiFonts::createFontA(size, 0, 0, 0, bold ? 700 : 400, italic ? 1 : 0, 0, 0,
                                        static_cast<std::uint32_t>(charset), OutTtPrecis, 0,
                                        antialiased ? ClearTypeQuality : NonAntialiasedQuality, 0,
                                        m_faceName.getBuffer());
        logPrint("Created GUI font with face name '%s': handle %x\n", m_faceName.getBuffer(),
                 static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(m_font)));
        if (m_font == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, CString("Cannot create font ") + m_faceName + "\n");
        }
        CGdiFonts::selectObject(context.get(), m_font);
        // GDI picks another face when the requested one is not installed and still returns a font,
        // so the face really in use is asked for and logged.
        char face[256] = {};
        CGdiFonts::getTextFaceA(context.get(), 256, face);
        logPrint("  Logical font being used: %s\n", face);
        STextMetricA metrics;
        CGdiFonts::getTextMetricsA(context.get(), &metrics);
        m_kerning.read(context.get());

        // Rounding up keeps the scratch bitmap wide enough for the font's widest character: 23
        // gives 32. With size 20 the pixel buffer is then 32 * 20 * 4 = 2560 bytes. The height is
        // at least 1 so that a size of 0 still gives a valid bitmap.
        m_cellWidth = metrics.tmMaxCharWidth <= 1 ? 1 : GUIFontDetail::nextPowerOfTwo(metrics.tmMaxCharWidth);
        const std::uint32_t height = static_cast<std::uint32_t>(std::max(size, 1));
        m_cellPixels.assign(static_cast<std::size_t>(m_cellWidth) * height * 4, 0);
        m_cellBitmap = CGdiRaster::createBitmap(static_cast<std::int32_t>(m_cellWidth), static_cast<std::int32_t>(height),
                                                1, 32, nullptr);

        // The three state blocks are made once and bound by drawText only when its caller asks for
        // it. Depth test and writes are off, so text covers what was drawn before it and leaves
        // the depth buffer unchanged.
        CStateBlockManager* blocks = m_renderer->getStateBlockManager();
        SBlendStateDesc blend;
        blend.m_targets[0].m_blendEnabled = 1;
        blend.m_targets[0].m_sourceColor = 8;
        blend.m_targets[0].m_destinationColor = 9;
        blend.m_targets[0].m_sourceAlpha = 8;
        blend.m_targets[0].m_destinationAlpha = 9;
        m_blendState = blocks->createBlendStateBlock(blend, CNameTag());
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        depth.m_stencilEnabled = 0;
        m_depthStencilState = blocks->createDepthStencilStateBlock(depth, CNameTag());
        SRasterStateDesc raster;
        raster.m_cullMode = 0;
        m_rasterState = blocks->createRasterStateBlock(raster, CNameTag());
    }

    CGUIFont::~CGUIFont()
    {
        for (std::uint64_t i = 0; i < m_cells.getSize(); ++i)
        {
            // Entries for characters that were never used are null, which delete accepts.
            delete m_cells[i];
        }
        CGdiRaster::deleteObject(m_cellBitmap);
        CGdiFonts::deleteObject(m_font);
    }

    std::uint32_t CGUIFont::getAtlasSize() const
    {
        return m_atlasImage ? m_atlasImage->getWidth() : 0;
    }

    // Makes an empty atlas and resets the packing cursor and the count, but leaves m_cells alone.
    // Once cells exist, the caller has to rebuild them, as growAtlas does.
    void CGUIFont::_createAtlas(std::uint32_t side)
    {
        // The side is part of the name, so a grown atlas does not share a name with the one it
        // replaces, which may still exist while this runs.
        const CString imageName = getName().getString() + "_Atlas" + CString::fromUInt(side);
        CImageManager* images = CImageManager::getInstance();
        CRefPtr<C2DImage> image =
            images != nullptr
                ? images->create2D(CNameTag(imageName), side, side, GUIFontDetail::AtlasFormat, nullptr, 1, 1)
                : CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(imageName), side, side, GUIFontDetail::AtlasFormat,
                                                        nullptr, 1, 1));
        CRefPtr<CTexture> texture = m_renderer->getTextureManager()->createTexture2DFromImage(
            CNameTag(imageName + "_Texture"), image.get(), TTextureUsage::Default, 0, true);
        texture->setMipmapped(false);
        texture->setFilter(TTexFilter::Point);
        // The members change only after both the image and the texture have been made. If either
        // step throws, the font keeps its old atlas and cells.
        m_atlasImage = image;
        m_atlasTexture = texture;
        m_cursorX = 0;
        m_cursorY = 0;
        m_characterCount = 0;
    }

    // Makes sure the code unit has a cell, rendering it on first use; later calls return at once.
    // A call may grow the atlas, which replaces the texture and frees all existing cells.
    void CGUIFont::addCharacter(std::uint32_t code)
    {
        if (code > 0xFFFF)
        {
            // Only UTF-16 code units have cells.
            return;
        }
        // The table reaches up to the highest code used, so a single U+4E00 makes it 19969 entries
        // long, nearly all of them null.
        if (m_cells.getSize() < code + 1ull)
        {
            m_cells.resize(code + 1ull, nullptr);
        }
        if (m_cells[code] != nullptr)
        {
            return;
        }

        // The size is kept outside the block so that the context is gone, and the bitmap
        // deselected, before growAtlas below renders other characters. GDI lets a bitmap be
        // selected into one context at a time.
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        {
            GUIFontDetail::CMemoryContext context;
            HDC dc = context.get();
            CGdiRaster::selectObject(dc, m_cellBitmap);
            CGdiRaster::rectangle(dc, 0, 0, 512, 512);
            CGdiFonts::selectObject(dc, m_font);
            CGdiRaster::setTextColor(dc, rgb(255, 255, 255));
            CGdiRaster::setBkColor(dc, rgb(0, 0, 0));
            // Opaque mode paints the black background behind the white glyph, so brightness can be
            // read as coverage and nothing of the previous character stays inside the cell.
            CGdiRaster::setBkMode(dc, BkModeOpaque);
            const char16_t unit = static_cast<char16_t>(code);
            CGdiRaster::textOutW(dc, 0, 0, &unit, 1);
            CGdiRaster::getBitmapBits(m_cellBitmap, static_cast<std::int32_t>(m_cellPixels.size()), m_cellPixels.data());
            SSize extent;
            CGdiRaster::getTextExtentPointW(dc, &unit, 1, &extent);
            w = static_cast<std::uint32_t>(std::max(extent.cx, 0));
            h = static_cast<std::uint32_t>(std::max(extent.cy, 0));
        }
        if (w > GUIFontDetail::MaxCharacterWidth)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid width");
        }

        const std::uint32_t side = m_atlasImage->getWidth();
        std::uint32_t x = m_cursorX;
        std::uint32_t y = m_cursorY;
        // Characters fill a row from left to right. One that would reach the right edge starts a
        // new row, which lies the font size plus 2 pixels lower.
        if (x + w >= side)
        {
            x = 0;
            y += static_cast<std::uint32_t>(m_size) + 2;
            m_cursorX = x;
            m_cursorY = y;
        }
        // A character as wide as the atlas fits no row of it either.
        if (y + h >= m_atlasImage->getHeight() || w >= side)
        {
            growAtlas();
            // The retry meets an atlas twice as large. The limit on the width above means a wide
            // character cannot keep the growth going.
            addCharacter(code);
            return;
        }
        // The cell holds the left and first row in atlas pixels, then the width and height. It
        // keeps the full extent even when fewer pixels are copied below.
        m_cells[code] = new SVec4DF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                    static_cast<float>(h));

        // The extent may pass the cell bitmap (an overhang, a cell height rounded up): copy what it holds.
        const std::uint32_t copyWidth = std::min(w, m_cellWidth);
        const std::uint32_t copyHeight = std::min(h, static_cast<std::uint32_t>(std::max(m_size, 1)));
        std::uint8_t* atlas = m_atlasImage->getPixels();
        for (std::uint32_t i = 0; i < copyHeight; ++i)
        {
            // Rows are copied in reverse, so the glyph's bottom row comes first in the atlas: with
            // 20 rows, atlas row y takes source row 19. layoutText relies on this when it pairs
            // texture and screen corners.
            const std::uint8_t* source = &m_cellPixels[static_cast<std::size_t>(copyHeight - 1 - i) * m_cellWidth * 4];
            std::uint8_t* target = &atlas[(static_cast<std::size_t>(y + i) * side + x) * 4];
            for (std::uint32_t j = 0; j < copyWidth; ++j)
            {
                const std::uint8_t* pixel = source + static_cast<std::size_t>(j) * 4;
                target[j * 4 + 0] = 255;
                target[j * 4 + 1] = 255;
                target[j * 4 + 2] = 255;
                // Colour is fixed to white and the mean of the channels becomes alpha, so the
                // vertex colour sets the text's colour. ClearType can give different channels:
                // 255, 128 and 0 become 127.
                target[j * 4 + 3] = static_cast<std::uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
            }
        }

        // Just the new rectangle is copied out of the atlas and uploaded. A character without
        // width or height has no pixels to send, but keeps its cell so that it is not rendered
        // again.
        if (w > 0 && h > 0)
        {
            C2DImage region(CNameTag(), w, h, GUIFontDetail::AtlasFormat, nullptr, 1, 1);
            for (std::uint32_t row = 0; row < h; ++row)
            {
                std::memcpy(region.getPixels() + static_cast<std::size_t>(row) * w * 4,
                            &atlas[(static_cast<std::size_t>(y + row) * side + x) * 4], static_cast<std::size_t>(w) * 4);
            }
            m_atlasTexture->updateRegion(region, x, y, 0);
        }

        ++m_characterCount;
        // Two free columns separate neighbours, matching the two free rows between lines.
        m_cursorX = x + w + 2;
        m_cursorY = y;
    }

    void CGUIFont::growAtlas()
    {
        // This comes first because it can throw, and the cells are still untouched at this point.
        _createAtlas(2 * m_atlasImage->getWidth());
        // The table has to be empty before characters are added again. addCharacter skips a code
        // that has a cell, and the old cells describe places in the previous atlas.
        CArray<SVec4DF*> old = std::move(m_cells);
        m_cells = CArray<SVec4DF*>();
        CArray<std::uint32_t> codes;
        for (std::uint64_t code = 0; code < old.getSize(); ++code)
        {
            if (old[code] != nullptr)
            {
                delete old[code];
                codes.add(static_cast<std::uint32_t>(code));
            }
        }
        for (std::uint64_t i = 0; i < codes.getSize(); ++i)
        {
            // One of these calls may itself grow the atlas. The inner growth then adds again what
            // this loop has done so far, and the loop goes on with the rest of its own list.
            addCharacter(codes[i]);
        }
    }

    // Returns null for a character that has not been added. The pointer stays valid until the
    // atlas next grows, since growth deletes the cells.
    SVec4DF* CGUIFont::getCharacterCell(std::uint32_t code)
    {
        return code < m_cells.getSize() ? m_cells[code] : nullptr;
    }

    const SVec4DF& CGUIFont::_requireCell(std::uint32_t code) const
    {
        const SVec4DF* cell = code < m_cells.getSize() ? m_cells[code] : nullptr;
        if (cell == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         CString("Cannot locate character ") + CString::fromUInt(code) + " in " + m_faceName + "\n");
        }
        return *cell;
    }

    // Returns the x position after the text, also when nothing is drawn, so calls can be chained
    // along a line. With setStates false the caller's blend, depth and raster states are used.
    float CGUIFont::drawText(float x, float y, const CString& text, const SColorF& color, bool setStates)
    {
        CArray<SGlyphQuad> quads;
        const float end = layoutText(x, y, text, quads);
        if (quads.isEmpty())
        {
            return end;
        }
        if (setStates)
        {
            m_renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_renderer->setDepthStencilState(m_depthStencilState.get(), 0);
            m_renderer->setRasterState(m_rasterState.get());
        }
        // The atlas is attached after layoutText, which may have replaced m_atlasTexture while
        // adding characters.
        GUIFontDetail::CAttachedAtlas attached(m_renderer->getTextureUnit(0), m_atlasTexture.get());
        for (std::uint64_t q = 0; q < quads.getSize(); ++q)
        {
            const SGlyphQuad& quad = quads[q];
            m_renderer->beginPrimitive(TPrimitiveType::TriangleStrip,
                                       ImmediateFormat::Position | ImmediateFormat::Color | ImmediateFormat::TexCoord0);
            for (const auto& corner : quad.m_corners)
            {
                m_renderer->setVertexColor(color);
                m_renderer->setVertexTexCoord(0, corner[2], corner[3], 0.0f);
                m_renderer->setVertexPosition(corner[0], corner[1], 0.0f);
                m_renderer->emitVertex();
            }
            m_renderer->endPrimitive();
        }
        return end;
    }

    // Appends one quad for each code unit to the list without clearing it, and returns the x
    // position after the last one.
    float CGUIFont::layoutText(float x, float y, const CString& text, CArray<SGlyphQuad>& quads)
    {
        const CUCString wide(text);
        const int length = wide.getLength();
        if (length == 0)
        {
            return x;
        }
        const char16_t* units = wide.getData();
        for (int k = 0; k < length; ++k)
        {
            // All characters are added before any cell is read. If both were done in one loop, a
            // growth halfway would leave the earlier quads with coordinates of the old atlas.
            addCharacter(units[k]);
        }
        const auto atlasWidth = static_cast<float>(m_atlasImage->getWidth());
        const auto atlasHeight = static_cast<float>(m_atlasImage->getHeight());
        for (int k = 0; k < length; ++k)
        {
            const std::uint32_t code = units[k];
            const SVec4DF& cell = _requireCell(code);
            const float cx = cell.x;
            const float cy = cell.y;
            const float cw = cell.z;
            const float ch = cell.w;
            // The offsets aim just past texel centres. A cell at 0 that is 10 wide spans texels
            // 0.51 to 9.51, and its quad is 9 pixels wide, so one texel falls on one pixel and the
            // neighbours stay out.
            const float right = (cx + cw - 0.49f) / atlasWidth;
            const float left = (cx + 0.51f) / atlasWidth;
            const float bottom = (cy + 0.51f) / atlasHeight;
            const float top = (cy + ch - 0.49f) / atlasHeight;
            // The corners run bottom right, top right, bottom left, top left, the order a triangle
            // strip needs. The lower edge takes the smaller texture row because the atlas holds
            // glyphs upside down.
            quads.add(SGlyphQuad{{{x + cw - 1.0f, y + ch - 1.0f, right, bottom},
                                  {x + cw - 1.0f, y, right, top},
                                  {x, y + ch - 1.0f, left, bottom},
                                  {x, y, left, top}}});
            x += cw;
            // For the last unit this reads one place past the length, so the string's data has to
            // end with a terminator.
            x += m_kerning.amount(code, units[k + 1]);
        }
        return x;
    }

    // Adds up the same widths and kerning as layoutText, so both agree on where the text ends:
    // widths 10 and 8 with a kerning of -1 between them give 17. It also renders missing
    // characters and can grow the atlas, so measuring is not a read-only step.
    float CGUIFont::measureText(const CString& text)
    {
        const CUCString wide(text);
        const int length = wide.getLength();
        const char16_t* units = wide.getData();
        for (int k = 0; k < length; ++k)
        {
            addCharacter(units[k]);
        }
        float width = 0.0f;
        for (int k = 0; k < length; ++k)
        {
            const std::uint32_t code = units[k];
            width += _requireCell(code).z;
            width += m_kerning.amount(code, units[k + 1]);
        }
        return width;
    }
} // namespace Orvane::Engine
