// The HUD's text areas, chat line and warning area: their clocks, the word wrap with the game data's font, and
// their pixels in the HUD buffer after a whole frame of the pipe tree on the suite's Direct3D 11 stand-in at
// 1920 x 1080, judged against boxes worked out from the font's measurements.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientTextInput.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "CTestCertificates.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CStringTable.h"
#include "INetwork/CNetwork.h"
#include "Server/TestSupport/CStandInServer.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/Windows/WindowEvents.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;

namespace HUDTextTest
{
    constexpr std::uint32_t C_W = 1920;
    constexpr std::uint32_t C_H = 1080;

    // Undoes the sRGB encoding of a colour byte, so that two brightnesses can be divided by each
    // other. Bytes up to 10 fall on the straight part of the curve; byte 128 comes out at about
    // 0.216, not 0.5, so ratios of raw bytes would mislead.
    float linear(int byte)
    {
        const float c = static_cast<float>(byte) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }

    // A pixel rectangle, left and top inside, right and bottom outside.
    struct SBox
    {
        // With exclusive ends the width is right - left and neighbouring boxes share no pixel:
        // {100, 970, 620, 1020} covers 520 x 50 pixels.
        int left, top, right, bottom;
    };

    class HUDTextTest : public CHUDTextFrameSuiteTest
    {
    protected:
        // Expected positions are computed from the client's own font measurements, so they follow
        // the font and not fixed glyph widths.
        CGUIFont* font(std::uint32_t size) const { return m_client->m_uiManager->getFont(size); }

        // One frame of the pipe tree as the application runs it; the HUD buffer read back.
        std::vector<std::uint8_t> frame()
        {
            // The frame is cleared to opaque black, yet untouched pixels are expected with alpha 0
            // below, because the bytes returned come from the HUD's own buffer and not from the
            // frame behind it.
            drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            return hudBufferBytes();
        }

        // Takes signed coordinates so the tests can compute positions with int arithmetic. They
        // must not be negative, as the cast would wrap them to huge values. The four channels are
        // red, green, blue and alpha, in that order.
        std::array<int, 4> pixel(const std::vector<std::uint8_t>& bytes, int x, int y) const
        {
            return CHUDFrameSuiteTest::pixel(bytes, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        }

        // The bounding box of the pixels inside the search box whose channel c is above the threshold.
        SBox ink(const std::vector<std::uint8_t>& bytes, const SBox& search, int c, int threshold) const
        {
            // The box starts inside out, so the first hit sets its four sides: hits at x 5 and x 9
            // give left 5 and right 10. With no hit it stays inverted, with right at the search
            // box's left, and loops over it run zero times.
            SBox found{search.right, search.bottom, search.left, search.top};
            for (int y = search.top; y < search.bottom; ++y)
            {
                for (int x = search.left; x < search.right; ++x)
                {
                    if (pixel(bytes, x, y)[c] > threshold)
                    {
                        found = {std::min(found.left, x), std::min(found.top, y), std::max(found.right, x + 1),
                                 std::max(found.bottom, y + 1)};
                    }
                }
            }
            return found;
        }

        // Gives the strongest value of one channel, 0 for an empty box. Anti-aliased glyph edges
        // are dimmer than their cores, so the maximum stands for the colour of the text itself,
        // and a low maximum proves that a channel is absent from the whole box.
        int maxChannel(const std::vector<std::uint8_t>& bytes, const SBox& box, int c) const
        {
            int best = 0;
            for (int y = box.top; y < box.bottom; ++y)
            {
                for (int x = box.left; x < box.right; ++x)
                {
                    best = std::max(best, pixel(bytes, x, y)[c]);
                }
            }
            return best;
        }

    };

    TEST_F(HUDTextTest, ThePipeMakesItsAreasOnTheirRectanglesAndTheSettingsRecolourThem)
    {
        // One row per area with the expected left, top, right and bottom. The same rows are walked
        // again after the settings are applied, so a row added here gets both sets of checks.
        const struct
        {
            CClientTextArea* area;
            SVec4DF rect;
            bool centred;
            // Seconds a line stays by default, and fade gained or lost per second. A rate of 2
            // brings the message area to full in half a second, while the other two need a full
            // second.
            float duration, fadeRate;
        } areas[] = {{m_pipe->getMessageArea(), SVec4DF(710.0f, 120.0f, 1210.0f, 200.0f), true, 10.0f, 2.0f},
                     {m_pipe->getChatArea(), SVec4DF(110.0f, 760.0f, 610.0f, 978.0f), false, 60.0f, 1.0f},
                     {m_pipe->getNotificationArea(), SVec4DF(1310.0f, 946.0f, 1810.0f, 1010.0f), false, 60.0f, 1.0f}};
        for (const auto& a : areas)
        {
            ASSERT_NE(a.area, nullptr);
            EXPECT_TRUE(a.area->m_rect.x == a.rect.x && a.area->m_rect.y == a.rect.y && a.area->m_rect.z == a.rect.z &&
                        a.area->m_rect.w == a.rect.w);
            EXPECT_EQ(a.area->m_centred, a.centred);
            EXPECT_EQ(a.area->m_defaultDuration, a.duration);
            EXPECT_EQ(a.area->m_fadeRate, a.fadeRate);
            EXPECT_TRUE(a.area->m_visible && a.area->m_autoHide && a.area->m_fitToContent);
            // The areas start invisible. It takes updates with lines present, or a test setting
            // m_fade by hand, before they draw.
            EXPECT_EQ(a.area->m_fade, 0.0f);
            EXPECT_FLOAT_EQ(a.area->m_backgroundColor.a, 0.1f) << "m_color x 0.1";
            EXPECT_FLOAT_EQ(a.area->m_defaultLineColor.r, 0.7f) << "m_color x 0.7";
        }
        // The chat line sits 4 units under the chat area, which ends at 978, and shares its bottom
        // edge of 1010 with the notification area.
        EXPECT_EQ(m_pipe->getTextInput()->m_rect.y, 982.0f);
        EXPECT_EQ(m_pipe->getTextInput()->m_rect.w, 1010.0f);
        EXPECT_FALSE(m_pipe->getTextInput()->m_visible);
        EXPECT_EQ(m_pipe->getWarnings()->m_rect.x, 660.0f);
        EXPECT_EQ(m_pipe->getWarnings()->m_rect.w, 245.0f);

        // X, Y, Z and W are read as red, green, blue and alpha. Four different values show a
        // swapped channel.
        const std::string text = "<HUD><Color X='0.2' Y='0.4' Z='0.6' W='0.8'/></HUD>";
        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
        m_pipe->applySettings(document.getRoot());
        for (const auto& a : areas)
        {
            const SColorF& b = a.area->m_backgroundColor;
            // The background takes a two-hundredth of the colour and three quarters of the alpha:
            // 0.2 x 0.005 = 0.001, 0.4 x 0.005 = 0.002, 0.6 x 0.005 = 0.003 and 0.8 x 0.75 = 0.6.
            EXPECT_FLOAT_EQ(b.r, 0.001f);
            EXPECT_FLOAT_EQ(b.g, 0.002f);
            EXPECT_FLOAT_EQ(b.b, 0.003f);
            EXPECT_FLOAT_EQ(b.a, 0.6f);
            // The default line colour keeps its own fixed red, green and blue whatever the setting
            // says; the alpha alone follows it. The fixed parts are compared exactly, as no
            // arithmetic touches them.
            const SColorF& d = a.area->m_defaultLineColor;
            EXPECT_EQ(d.r, 0.333f);
            EXPECT_EQ(d.g, 0.815f);
            EXPECT_EQ(d.b, 0.725f);
            EXPECT_FLOAT_EQ(d.a, 0.8f);
        }
    }

    TEST_F(HUDTextTest, LinesLiveTheirTimeAndTheAreaFadesWithThem)
    {
        CClientTextArea& area = *m_pipe->getChatArea();
        // Lowered from the chat area's 60 seconds so the default lines can be run out within a few
        // updates.
        area.m_defaultDuration = 10.0f;
        area.addLine(CString(""), SColorF(1, 1, 1, 1), 5.0f);
        area.addLineDefault(CString(""));
        EXPECT_TRUE(area.m_lines.isEmpty()) << "empty texts are dropped";
        area.addLine(CString("default"), SColorF(1, 0, 0, 1), 0.0f);
        area.addLine(CString("short"), SColorF(0, 1, 0, 1), 2.0f);
        area.addLineDefault(CString("plain"));
        ASSERT_EQ(area.m_lines.getSize(), 3u);
        EXPECT_EQ(area.m_lines[0].m_remaining, 10.0f) << "duration 0 takes the default";
        EXPECT_EQ(area.m_lines[2].m_color.r, area.m_defaultLineColor.r);
        EXPECT_EQ(area.m_lines[2].m_remaining, 10.0f);

        // The area fades at 1 per second: 0.25 s gives 0.25, and the next 1.75 s would give 2.0
        // but stops at 1.
        area.update(0.25f);
        EXPECT_FLOAT_EQ(area.m_fade, 0.25f);
        area.update(1.75f);
        EXPECT_FLOAT_EQ(area.m_fade, 1.0f);
        // The short line had exactly 2 - 0.25 - 1.75 = 0 seconds left, so a line leaves when its
        // time reaches zero, not an update later.
        ASSERT_EQ(area.m_lines.getSize(), 2u) << "the 2 s line is gone, the later one moved up";
        EXPECT_STREQ(area.m_lines[1].m_text.getBuffer(), "plain");

        // The player hides the HUD: the area fades out at its rate while its lines still expire.
        m_pipe->m_hudLevelSetting = 0;
        // At rate 2 half a second takes the full fade down to 0.
        area.m_fadeRate = 2.0f;
        area.update(0.5f);
        EXPECT_FLOAT_EQ(area.m_fade, 0.0f);
        // Together with the 2 s and 0.5 s before, this makes exactly the 10 s of the two remaining
        // lines. They expire although the area was invisible for part of that time.
        area.update(7.5f);
        EXPECT_TRUE(area.m_lines.isEmpty());
        m_pipe->m_hudLevelSetting = 1;
        area.update(0.5f);
        EXPECT_EQ(area.m_fade, 0.0f) << "no lines: auto-hide keeps it out";
        // Without auto-hide an empty area fades in too, at 2 per second: 0.5 s is enough for full.
        // Clearing m_visible then pulls it down again, by 0.5 in a quarter second.
        area.m_autoHide = false;
        area.update(0.5f);
        EXPECT_FLOAT_EQ(area.m_fade, 1.0f);
        area.m_visible = false;
        area.update(0.25f);
        EXPECT_FLOAT_EQ(area.m_fade, 0.5f);

        // A kind-3 notification replaces what the notification area shows.
        CClientTextArea& notes = *m_pipe->getNotificationArea();
        notes.addLine(CString("old"), SColorF(1, 1, 1, 1), 0.0f);
        notes.clear();
        // A duration of 0 stands for the area's own default here as well, which is 60 seconds for
        // notifications.
        notes.addLine(CString("new"), SColorF(0.333f, 0.815f, 0.725f, 1), 0.0f);
        ASSERT_EQ(notes.m_lines.getSize(), 1u);
        EXPECT_EQ(notes.m_lines[0].m_remaining, 60.0f);
    }

    TEST_F(HUDTextTest, WrappedPiecesFitTheWidthAndKeepEveryWord)
    {
        CGUIFont* f = font(CClientTextArea::C_FONT);
        ASSERT_NE(f, nullptr);
        // The width of a blank between two letters, taken as a difference, so it does not depend
        // on how the font measures a blank standing alone.
        const float space = f->measureText(CString("a b")) - f->measureText(CString("ab"));
        // Widths as parts of the whole text's width.
        const struct
        {
            const char* text;
            float part;
        } cases[] = {{"Short", 1.5f},
                     {"The quick brown fox jumps over the lazy dog near the riverbank at dawn", 0.3f},
                     {"one two three four five six seven eight nine ten eleven twelve", 0.2f},
                     {"x Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa tail end", 0.3f},
                     {"Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa tail end", 0.3f},
                     {"trailing blanks   then   more words   ", 0.4f}};
        for (const auto& c : cases)
        {
            // Tying the width to the text's own measured length keeps the cases meaningful for
            // another font: a part of 1.5 leaves room to spare, while the smaller parts force
            // breaks.
            const float width = f->measureText(CString(c.text)) * c.part;
            CArray<CString> pieces;
            CClientTextArea::wrapLine(CString(c.text), f, width, pieces);
            ASSERT_FALSE(pieces.isEmpty()) << c.text;
            std::string joined;
            for (std::uint64_t i = 0; i < pieces.getSize(); ++i)
            {
                const std::string piece = pieces[i].getBuffer();
                EXPECT_FALSE(piece.empty());
                EXPECT_NE(piece.back(), ' ') << "trailing blanks are trimmed: '" << piece << "' of " << c.text;
                const bool oneWord = piece.find(' ') == std::string::npos;
                // A piece may be wider than the area only when it is a single word, because words
                // are never split.
                EXPECT_TRUE(f->measureText(pieces[i]) <= width || oneWord) << c.text << ": '" << piece << "'";
                // Greedy: the next piece's first word would not have fitted on this one.
                if (i + 1 < pieces.getSize() && !oneWord)
                {
                    const std::string next = pieces[i + 1].getBuffer();
                    const std::string word = next.substr(0, next.find(' '));
                    // The extra blank is a tolerance: a wrapper that counts the blank after a word
                    // may break that much earlier and still pass. Without it, such a break would
                    // be reported as a word that could have fitted.
                    EXPECT_GT(f->measureText(CString((piece + " " + word).c_str())) + space, width) << piece;
                }
                joined += (joined.empty() ? "" : " ") + piece;
            }
            // Every word is kept, in order.
            std::string words;
            std::string w;
            // The blank added at the end flushes the last word, which would otherwise stay in w
            // and be missing from the expected text.
            for (const char ch : std::string(c.text) + " ")
            {
                if (ch == ' ')
                {
                    // Runs of blanks reach this line with w empty and add nothing; the separator
                    // goes only between words. The last case therefore becomes 'trailing blanks
                    // then more words'.
                    words += w.empty() ? "" : (words.empty() ? "" : " ") + w;
                    w.clear();
                }
                else
                {
                    w += ch;
                }
            }
            std::string squeezed;
            // Blanks inside a piece may be kept as they were typed, so runs of them are reduced to
            // one before the comparison: 'blanks   then' counts as 'blanks then'. The check is
            // about the words and their order, not the spacing.
            for (const char ch : joined)
            {
                if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' '))
                {
                    squeezed += ch;
                }
            }
            EXPECT_EQ(squeezed, words) << c.text;
        }
        // A word wider than the area stays whole on its line, the words after it wrap.
        const CString word("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        CArray<CString> pieces;
        CClientTextArea::wrapLine(word, f, f->measureText(word) / 3.0f, pieces);
        ASSERT_EQ(pieces.getSize(), 1u);
        // Emptied so that the next count covers the second call alone: the wide word as the first
        // piece, then 'b c' together on the second.
        pieces.clear();
        CClientTextArea::wrapLine(word + " b c", f, f->measureText(word) / 3.0f, pieces);
        ASSERT_EQ(pieces.getSize(), 2u);
        EXPECT_STREQ(pieces[1].getBuffer(), "b c");
    }

    // The warnings' clocks need no pipe.
    TEST(HUDWarningClockTest, WarningsFadeInStayFadeOutAndLeave)
    {
        CClientWarningArea warnings(nullptr, SVec4DF(660.0f, 195.0f, 1260.0f, 245.0f));
        const CNameTag heat("UI_Warning_heat");
        // Posted every frame it stays at full fade.
        for (int i = 0; i < 20; ++i)
        {
            warnings.setWarning(heat, CString("Heat"), CString(), 1.0f, 1);
            warnings.update(0.125f);
        }
        ASSERT_EQ(warnings.m_warnings.getSize(), 1u);
        EXPECT_EQ(warnings.m_warnings[0].m_fade, 1.0f);
        // After the last post it stays for its second, then fades out at 2 per second.
        warnings.update(0.75f);
        EXPECT_EQ(warnings.m_warnings[0].m_fade, 1.0f);
        warnings.update(0.125f);
        EXPECT_EQ(warnings.m_warnings[0].m_fade, 0.75f);
        warnings.update(0.125f);
        EXPECT_EQ(warnings.m_warnings[0].m_fade, 0.5f);
        // A re-post during the fade-out resumes from the current fade.
        warnings.setWarning(heat, CString("Heat"), CString(), 1.0f, 1);
        warnings.update(0.125f);
        EXPECT_EQ(warnings.m_warnings[0].m_fade, 0.75f);
        // Brings the fade back to full and leaves 0.125 s of the renewed second, the same position
        // as before the first fade-out.
        warnings.update(0.75f);
        // The last value matters: at a fade of exactly 0 the warning is still in the list. It
        // takes one more update, to below 0, to remove it.
        for (const float fade : {0.75f, 0.5f, 0.25f, 0.0f})
        {
            warnings.update(0.125f);
            ASSERT_EQ(warnings.m_warnings.getSize(), 1u);
            EXPECT_EQ(warnings.m_warnings[0].m_fade, fade);
        }
        warnings.update(0.125f);
        EXPECT_TRUE(warnings.m_warnings.isEmpty()) << "removed once its fade falls below 0";

        // An empty text never shows and leaves at the next update.
        warnings.setWarning(CNameTag("Empty"), CString(), CString(), 5.0f, 2);
        EXPECT_EQ(warnings.m_warnings.getSize(), 1u);
        warnings.update(0.01f);
        EXPECT_TRUE(warnings.m_warnings.isEmpty());
    }

    TEST(HUDWarningClockTest, TheHighestNonNegativePriorityShowsAndTheLaterAmongEquals)
    {
        CClientWarningArea warnings(nullptr, SVec4DF(660.0f, 195.0f, 1260.0f, 245.0f));
        EXPECT_EQ(warnings.chooseWarning(), nullptr);
        // Entered first and never removed, this warning also takes part in the rounds below, where
        // it must not win, and in the final count.
        warnings.setWarning(CNameTag("Hidden"), CString("h"), CString(), 5.0f, -1);
        EXPECT_EQ(warnings.chooseWarning(), nullptr) << "negative priorities are kept but never shown";
        warnings.update(0.1f);
        EXPECT_FLOAT_EQ(warnings.m_warnings[0].m_fade, 0.2f) << "and still updated";
        // B wins over A as the later of two equals, C wins by its 4, and D with 2 changes nothing.
        // When C is posted again with 0, A, B and D are left at 2 and the latest of them, D,
        // shows.
        const struct
        {
            const char* id;
            std::int32_t priority;
            const char* shown;
        } posts[] = {{"A", 2, "A"}, {"B", 2, "B"}, {"C", 4, "C"}, {"D", 2, "C"}, {"C", 0, "D"}};
        for (const auto& post : posts)
        {
            // No update runs inside this loop, so nothing ages or leaves and the choice depends on
            // priority and order alone.
            warnings.setWarning(CNameTag(post.id), CString(post.id), CString(), 5.0f, post.priority);
            const SClientWarningMessage* shown = warnings.chooseWarning();
            ASSERT_NE(shown, nullptr);
            EXPECT_STREQ(shown->m_text.getBuffer(), post.shown) << "after " << post.id;
        }
        // The five are Hidden, A, B, C and D; the second post of C found its entry by the tag.
        EXPECT_EQ(warnings.m_warnings.getSize(), 5u) << "a re-post updates in place";
    }

    TEST_F(HUDTextTest, TheWarningBandFadesToBothSidesUnderItsBlinkingText)
    {
        CClientWarningArea& warnings = *m_pipe->getWarnings();
        warnings.setWarning(CNameTag("Test"), CString("X"), CString("sub"), 5.0f, 2);
        // One step does two jobs: 0.6 s at 2 per second is more than a full fade, and it sets the
        // blink's clock to the 0.6 that the expected brightness below uses.
        warnings.update(0.6f);
        ASSERT_EQ(warnings.m_warnings[0].m_fade, 1.0f);
        const std::vector<std::uint8_t> pixels = frame();
        // 0.95 at the centre, 0 at x 660: half-way along the left half.
        EXPECT_NEAR(pixel(pixels, 810, 220)[3], 121, 2);
        EXPECT_NEAR(pixel(pixels, 810, 240)[3], 121, 2);
        EXPECT_NEAR(pixel(pixels, 1110, 220)[3], 121, 2);
        EXPECT_EQ(pixel(pixels, 650, 220)[3], 0);
        EXPECT_EQ(pixel(pixels, 810, 190)[3], 0) << "25 pixels either side of the centre line";

        // The text in the enemy colour x the blink, centred on x 960 around y 222; the subtext under it.
        CGUIFont* large = font(CClientWarningArea::C_TEXT_FONT);
        CGUIFont* small = font(CClientWarningArea::C_SUBTEXT_FONT);
        const float h = static_cast<float>(large->getSize());
        // The blink swings between 0.2 and 1.0. At 0.6 s the cosine of 6 is about 0.96, so the
        // text is at about 0.98 of its brightness, close to the top of the swing.
        const float blink = std::cos(10.0f * 0.6f) * 0.4f + 0.6f;
        // Text and subtext are both centred on x 960, so the wider of the two bounds the ink on
        // either side.
        const float half = std::max(large->measureText(CString("X")), small->measureText(CString("sub"))) / 2.0f;
        const SBox text = ink(pixels, {700, 150, 1220, 300}, 0, 40);
        EXPECT_GE(text.left, static_cast<int>(std::floor(960.0f - half)) - 2);
        EXPECT_LE(text.right, static_cast<int>(std::ceil(960.0f + half)) + 2);
        // The text is centred on y 222, so it begins half its height above. The subtext adds its
        // own height below, and the few pixels of margin allow for anti-aliasing and rounding.
        EXPECT_GE(text.top, static_cast<int>(222.0f - h / 2.0f) - 1);
        EXPECT_LE(text.bottom, static_cast<int>(222.0f + h / 2.0f + small->getSize()) + 2);
        EXPECT_LE(maxChannel(pixels, text, 1), 2) << "red text, black shadow";
        EXPECT_LE(maxChannel(pixels, text, 2), 2);
        // At the blink's low point the text is 0.2 / blink as bright; the colour's alpha scales it once more in
        // the blend, so the ratio is squared.
        warnings.update(0.3f * 3.14159265f - 0.6f);
        // Measured in the earlier frame but over the same box as the dim one, so both maxima come
        // from the same glyphs.
        const float bright = linear(maxChannel(pixels, text, 0));
        const std::vector<std::uint8_t> dim = frame();
        EXPECT_NEAR(linear(maxChannel(dim, text, 0)) / bright, 0.04f / (blink * blink), 0.006f);

        // Nothing is drawn while the player hides the HUD, though the warning still ages.
        m_pipe->m_hudLevelSetting = 0;
        const std::vector<std::uint8_t> hidden = frame();
        EXPECT_EQ(pixel(hidden, 810, 220)[3], 0);
        EXPECT_EQ(maxChannel(hidden, {700, 150, 1220, 300}, 0), 0);
        // About 4.06 s of the five were left, so this single step uses them up and also carries
        // the fade below zero, which removes the warning at once.
        m_pipe->update(5.0f);
        EXPECT_TRUE(warnings.m_warnings.isEmpty());
    }

    TEST_F(HUDTextTest, ConsecutiveShapesOfABatchDrawAsOneWithThePixelsOfADrawEach)
    {
        CGUIFont* text = font(16);
        ASSERT_NE(text, nullptr);
        C3DRenderer* renderer = sharedRenderer();
        // Overlapping, half-transparent texts, icons and shapes: the order of the shapes within a draw shows in
        // the blend. The reference draws every shape on its own, and every text through the font, a strip per
        // character.
        const auto scene = [&](bool batched, std::uint32_t& draws, std::uint32_t& triangles) {
            // The same scene is drawn twice, batched and shape by shape, so the positions, colours
            // and order below are shared. A change to one branch has to keep the other's pixels
            // the same.
            return drawn([&] {
                const std::uint32_t first = renderer->getDrawCallCount();
                // Joining strips into one draw adds triangles of its own. They are taken off at
                // the start and at the end, so the difference counts the triangles of the shapes
                // themselves.
                const std::uint32_t firstTriangles = renderer->getTriangleCount() - m_pipe->m_batchStats.m_joinTriangles;
                // Called after a shape, this sends it off as its own draw in the reference run and
                // lets it wait in the batch otherwise.
                const auto each = [&] {
                    if (!batched)
                    {
                        m_pipe->flushShapes();
                    }
                };
                m_pipe->beginText();
                // A line moves 9 pixels to the right and 5 down from the one before, much less
                // than its own width, so neighbours overlap and a wrong order would change the
                // blended pixels.
                for (int i = 0; i < 40; ++i)
                {
                    const float x = 100.0f + 9.0f * static_cast<float>(i);
                    const float y = 100.0f + 5.0f * static_cast<float>(i % 12);
                    const SColorF color(0.2f + 0.02f * static_cast<float>(i), 0.9f, 0.5f, 0.6f);
                    const CString line = CString("Contact ") + CString::fromUInt(static_cast<std::uint32_t>(i * 37));
                    if (batched)
                    {
                        m_pipe->drawShadowedText(text, x, y, line, color);
                    }
                    else
                    {
                        // Spells out what drawShadowedText has to match: the text in black one
                        // pixel right and down, with the colour's own alpha, and the coloured text
                        // over it.
                        text->drawText(x + 1.0f, y + 1.0f, line, SColorF(0.0f, 0.0f, 0.0f, color.a), false);
                        text->drawText(x, y, line, color, false);
                    }
                }
                m_pipe->beginTextured(m_pipe->m_iconTexture.get());
                // Icons 40 pixels wide stand 7 apart in five rows of 20, 11 pixels from row to
                // row, so several of them cover the same pixel. The angle grows with i, so turned
                // corners are compared as well.
                for (int i = 0; i < 100; ++i)
                {
                    const float x = 700.0f + 7.0f * static_cast<float>(i % 20);
                    const float y = 100.0f + 11.0f * static_cast<float>(i / 20);
                    m_pipe->drawTexturedRect(x, y, x + 40.0f, y + 40.0f, SVec4DF(0.0f, 0.0f, 0.5f, 0.5f),
                                             SColorF(1.0f, 0.5f, 0.25f, 0.5f), 0.1f * static_cast<float>(i));
                    each();
                }
                m_pipe->beginUntextured();
                for (int i = 0; i < 30; ++i)
                {
                    const float x = 100.0f + 13.0f * static_cast<float>(i);
                    m_pipe->drawRect(x, 400.0f, x + 30.0f, 460.0f, SColorF(0.1f, 0.3f * static_cast<float>(i % 4), 0.8f, 0.4f));
                    each();
                    m_pipe->drawArcBand(x + 15.0f, 500.0f, 10.0f, 40.0f, 0.0f, 2.0f, SColorF(1.0f, 0.2f, 0.1f, 0.7f),
                                        SColorF(0.1f, 0.2f, 1.0f, 0.1f), 1.0f);
                    each();
                    m_pipe->drawThickLine(x, 560.0f, x + 50.0f, 600.0f, 2.5f, SColorF(1.0f, 1.0f, 1.0f, 0.5f),
                                          SColorF(0.0f, 1.0f, 0.0f, 0.3f));
                    each();
                }
                // Ends the batch before the counters are read; shapes still waiting would
                // otherwise be missing from the draw and triangle counts.
                m_pipe->endBatch();
                draws = renderer->getDrawCallCount() - first;
                triangles = renderer->getTriangleCount() - m_pipe->m_batchStats.m_joinTriangles - firstTriangles;
            });
        };
        // The font's atlas holds every character of the texts first: a grown atlas is another texture, which
        // splits the batch, and when it grows depends on what the process drew with the font before.
        CArray<CGUIFont::SGlyphQuad> glyphs;
        // These texts have to stay the same as the scene's. A character used there but not laid
        // out here could still make the atlas grow in the middle of the comparison.
        for (int i = 0; i < 40; ++i)
        {
            text->layoutText(0.0f, 0.0f, CString("Contact ") + CString::fromUInt(static_cast<std::uint32_t>(i * 37)),
                             glyphs);
        }
        const CTexture* atlas = text->getAtlasTexture();
        std::uint32_t batchedDraws = 0;
        std::uint32_t referenceDraws = 0;
        std::uint32_t batchedTriangles = 0;
        std::uint32_t referenceTriangles = 0;
        const std::vector<std::uint8_t> batched = scene(true, batchedDraws, batchedTriangles);
        const std::vector<std::uint8_t> reference = scene(false, referenceDraws, referenceTriangles);
        ASSERT_EQ(batched.size(), reference.size());
        std::size_t differing = 0;
        std::size_t firstDifference = 0;
        for (std::size_t i = 0; i < batched.size(); ++i)
        {
            // The counter is raised only on a mismatch, and the position is stored when it was
            // still 0, so firstDifference keeps the first differing byte.
            if (batched[i] != reference[i] && differing++ == 0)
            {
                firstDifference = i;
            }
        }
        // Four bytes make a pixel and C_W pixels a row: byte 7684 is pixel 1921, reported as
        // column 1, row 1.
        EXPECT_EQ(differing, 0u) << "first at pixel " << (firstDifference / 4) % C_W << ", " << firstDifference / 4 / C_W;
        // Two empty buffers would be equal as well, so this and the next check make sure that
        // something was drawn.
        EXPECT_GT(maxChannel(batched, {100, 100, 560, 200}, 1), 100) << "the texts are drawn";
        EXPECT_GT(maxChannel(batched, {100, 400, 560, 620}, 2), 100) << "the shapes are drawn";
        // A draw per text character and per shape against a few: the texts' joined strips split only where the
        // renderer's immediate buffer does.
        EXPECT_EQ(text->getAtlasTexture(), atlas) << "the atlas grew during the scenes";
        // The 40 lines hold 408 characters without their blanks, twice that with the shadows, and
        // 190 icons and shapes come on top. A reference that really draws one by one therefore
        // lands far above this bound.
        EXPECT_GT(referenceDraws, 500u);
        EXPECT_LE(batchedDraws, 10u);
        EXPECT_EQ(batchedTriangles, referenceTriangles) << "the joins counted apart";
    }

    TEST_F(HUDTextTest, AFittedAreaIsAsHighAsItsLinesAndFadesThemInTheirLastSecond)
    {
        CClientTextArea& area = *m_pipe->getChatArea();
        // An opaque background leaves the area's own opacity as the one factor in the alpha: 0.9 x
        // 255 is 229.5, read as about 230 below.
        area.m_backgroundColor = SColorF(0.0f, 0.0f, 0.0f, 1.0f);
        area.addLine(CString("Same line"), SColorF(1.0f, 0.0f, 0.0f, 1.0f), 5.0f);
        area.addLine(CString("Same line"), SColorF(1.0f, 0.0f, 0.0f, 1.0f), 0.5f);
        // No update has run, so the fade is set by hand; the lines also keep their full 5 s and
        // 0.5 s for the frame.
        area.m_fade = 1.0f;
        const std::vector<std::uint8_t> pixels = frame();
        CGUIFont* f = font(CClientTextArea::C_FONT);
        // 1920 pixels wide: reference units are pixels, a line is the font's height + 2.
        const int g = f->getSize() + 2;
        const int bottom = 978;
        // The box grows upwards from the area's bottom edge. With a font height of 16, for
        // example, a line would take 18 and two lines would begin at 942, far below the area's
        // nominal top of 760.
        const int top = bottom - 2 * g;
        // x 600 lies inside the area, which ends at 610, but right of the short text, so the
        // background is read without any ink over it.
        EXPECT_NEAR(pixel(pixels, 600, top + 1)[3], 230, 1) << "background x 0.9";
        EXPECT_EQ(pixel(pixels, 600, top - 2)[3], 0) << "above the fitted box";
        EXPECT_NEAR(pixel(pixels, 600, bottom - 2)[3], 230, 1);
        EXPECT_EQ(pixel(pixels, 600, bottom + 1)[3], 0);
        EXPECT_EQ(pixel(pixels, 108, 960)[3], 0) << "left of the box";

        // The older line above the newer one, each from x 114, both red.
        const SBox older = ink(pixels, {100, top - 4, 620, top + g}, 0, 8);
        const SBox newer = ink(pixels, {100, top + g, 620, bottom + 4}, 0, 8);
        EXPECT_LE(maxChannel(pixels, {100, top, 620, bottom}, 1), 2);
        EXPECT_GE(older.top, top);
        EXPECT_LE(older.bottom, top + g + 1);
        EXPECT_GE(newer.top, bottom - g);
        EXPECT_LE(newer.bottom, bottom + 1);
        for (const SBox& box : {older, newer})
        {
            const char* text = "Same line";
            EXPECT_GE(box.left, 114);
            // The first glyph's ink may start a few pixels after its origin, which the margin of 4
            // allows for; the right edge gets margins for the same reason.
            EXPECT_LE(box.left, 118);
            EXPECT_LE(box.right, 114 + static_cast<int>(std::ceil(f->measureText(CString(text)))) + 2);
            EXPECT_GE(box.right, 114 + static_cast<int>(f->measureText(CString(text))) - 4);
        }
        // The newer line with half a second left is half as bright as the older one (0.45 against 0.9); the
        // colour's alpha scales it once more in the blend, so the ratio is squared.
        EXPECT_NEAR(linear(maxChannel(pixels, newer, 0)) / linear(maxChannel(pixels, older, 0)), 0.25f, 0.03f);
    }

    TEST_F(HUDTextTest, TheMessageAreaCentresItsLinesAndTheNotificationsHideWhileObserving)
    {
        CClientTextArea& messages = *m_pipe->getMessageArea();
        messages.addLine(CString("Centred text"), SColorF(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
        messages.m_fade = 1.0f;
        CClientTextArea& notes = *m_pipe->getNotificationArea();
        notes.addLine(CString("Note"), SColorF(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
        notes.m_fade = 1.0f;
        std::vector<std::uint8_t> pixels = frame();
        const SBox centred = ink(pixels, {700, 110, 1220, 210}, 0, 60);
        const float w = font(CClientTextArea::C_FONT)->measureText(CString("Centred text"));
        // The area spans 710 to 1210, so its middle is 960. Comparing the middle and the width of
        // the ink separately tells a shifted text from a cut one.
        EXPECT_NEAR((centred.left + centred.right) / 2.0, 960.0, 3.0);
        EXPECT_NEAR(centred.right - centred.left, w, 4.0);
        EXPECT_GT(maxChannel(pixels, {1310, 946, 1810, 1010}, 0), 100) << "the notification area draws";

        // The state is written straight into the manager, without the steps a request would go
        // through, because only the drawing in that state is of interest.
        m_client->m_stateManager->m_state = TClientState::Observing;
        pixels = frame();
        // Above the observer banner's bottom band.
        EXPECT_EQ(maxChannel(pixels, {1300, 900, 1820, 1004}, 3), 0) << "not while observing";
        EXPECT_GT(maxChannel(pixels, {700, 110, 1220, 210}, 0), 100);
        // The same two lines are still in their areas with full fades, so it is the state alone
        // that keeps them from the screen.
        m_client->m_stateManager->m_state = TClientState::Menu;
        pixels = frame();
        // Left of the menu screen's title logo (from 1012 on), over the left of the centred line.
        EXPECT_EQ(maxChannel(pixels, {700, 110, 1000, 210}, 3), 0) << "no text areas outside states 4 to 7";
    }

    TEST_F(HUDTextTest, TheChatLineTakesTypingOnlyWhileOpenInTheGameStates)
    {
        // The client passes keys on to the pipe it holds, so this test attaches it. It is detached
        // again on the last line, before the fixture is taken down.
        m_client->m_hudPipe = m_pipe;
        CClientTextInput& input = *m_pipe->getTextInput();
        // Keys and characters arrive as separate window events: key codes open, close and guard
        // the line, characters fill it. 13 is Enter and 27 is Escape.
        const auto key = [this](std::uint32_t code) { return m_client->onKeyDown(nullptr, SKeyEvent{SKeyEvent::WindowSource, nullptr, code}); };
        const auto type = [this](std::uint32_t unit) { return m_client->onChar(nullptr, SKeyEvent{SKeyEvent::WindowSource, nullptr, unit}); };

        m_client->m_stateManager->m_state = TClientState::Menu;
        EXPECT_FALSE(key(13)) << "outside states 4 to 7";
        m_client->m_stateManager->m_state = TClientState::Observing;
        EXPECT_FALSE(type('a'));
        EXPECT_TRUE(key(13));
        ASSERT_TRUE(input.m_visible);
        // The control characters 1 and 31 are taken but not added, while 0x263A shows that the
        // line keeps characters outside ASCII. Three characters are left in the text.
        for (const std::uint32_t unit : {0x61u, 0x62u, 1u, 31u, 0x263Au})
        {
            EXPECT_TRUE(type(unit)) << "an open line takes every character";
        }
        EXPECT_EQ(input.m_text, CUCString(u"ab\u263A"));
        // Four backspaces against three characters: the last one meets an empty line, which must
        // still take it.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(type(8));
        }
        EXPECT_TRUE(input.m_text.isEmpty()) << "backspace on an empty line stays empty";
        // More characters than the line holds; those past the limit are dropped and the length
        // stays at the maximum.
        for (int i = 0; i < 300; ++i)
        {
            type('0' + i % 10);
        }
        EXPECT_EQ(input.m_text.getLength(), CClientTextInput::C_MAX_LENGTH);
        // An open line keeps these keys from the game: backspace, Shift, Control, Alt, space and
        // the letters, up to 111, then the left and right modifiers from 160 to 165.
        for (const std::uint32_t taken : {8u, 16u, 17u, 18u, 32u, 65u, 111u, 160u, 165u})
        {
            EXPECT_TRUE(key(taken)) << taken;
        }
        // Tab and the function keys from 112 (F1) on stay free for other uses. 112 and 166 lie
        // directly after the two ranges tested above, so they pin the ends of both.
        for (const std::uint32_t left : {9u, 112u, 166u, 200u})
        {
            EXPECT_FALSE(key(left)) << left;
        }
        EXPECT_TRUE(key(27));
        EXPECT_FALSE(input.m_visible);
        EXPECT_EQ(input.m_text.getLength(), CClientTextInput::C_MAX_LENGTH) << "closing keeps the text";
        EXPECT_FALSE(key(27));
        EXPECT_FALSE(key(65)) << "a closed line takes no keys";
        EXPECT_TRUE(key(13));
        EXPECT_TRUE(input.m_text.isEmpty()) << "opening empties it";

        // A help screen: Enter does not work the line, Escape closes the screen first.
        m_pipe->m_helpScreen = 1;
        EXPECT_FALSE(key(13));
        EXPECT_TRUE(input.m_visible);
        EXPECT_TRUE(key(27));
        EXPECT_EQ(m_pipe->m_helpScreen, 0);
        EXPECT_TRUE(input.m_visible);
        m_client->m_hudPipe = nullptr;
    }

    TEST_F(HUDTextTest, TheOpenChatLineShowsItsEndAndTheCursorOverItsBackground)
    {
        CClientTextInput& input = *m_pipe->getTextInput();
        CGUIFont* f = font(CClientTextArea::C_FONT);
        const int h = f->getSize();
        std::vector<std::uint8_t> pixels = frame();
        EXPECT_EQ(pixel(pixels, 360, 996)[3], 0) << "closed";

        input.m_visible = true;
        pixels = frame();
        // x 360 is the middle of the line, away from the cursor at its left end, so this is the
        // background alone: 0.75 x 255 is about 191.
        EXPECT_NEAR(pixel(pixels, 360, 996)[3], 191, 1);
        EXPECT_EQ(pixel(pixels, 360, 980)[3], 0) << "above the line";
        EXPECT_EQ(pixel(pixels, 108, 996)[3], 0) << "left of the line";
        // Only the cursor, at x 118 with its top at 1006 - h.
        const SBox cursor = ink(pixels, {100, 970, 620, 1020}, 0, 60);
        EXPECT_GE(cursor.left, 117);
        EXPECT_LE(cursor.right, 118 + static_cast<int>(std::ceil(f->measureText(CString("_")))) + 1);
        EXPECT_GE(cursor.top, 1006 - h);
        EXPECT_LE(cursor.bottom, 1007);

        // 256 characters: the end shows, the cursor at the right within the line's width.
        std::u16string full;
        // The running alphabet makes the two ends differ: the last of the 256 characters is a V,
        // so the text must end in 'V' and the cursor, while the dropped beginning starts with an
        // A.
        for (int i = 0; i < CClientTextInput::C_MAX_LENGTH; ++i)
        {
            full += static_cast<char16_t>(u'A' + i % 26);
        }
        input.m_text = CUCString(full.c_str());
        // The line is 500 wide, from 110 to 610, with 8 units free on either side: from 118 to 602
        // are 484.
        const float width = 484.0f;
        const std::string shown = input.shownText(width).getBuffer();
        const std::string all = std::string(CString(input.m_text).getBuffer()) + "_";
        // Has to be strict and fatal: the check below takes one character more than is shown, and
        // with nothing dropped that start position would wrap around.
        ASSERT_LT(shown.size(), all.size());
        EXPECT_EQ(all.substr(all.size() - shown.size()), shown) << "the text's end";
        EXPECT_LE(f->measureText(CString(shown.c_str())), width);
        EXPECT_GT(f->measureText(CString(all.substr(all.size() - shown.size() - 1).c_str())), width)
            << "no more than needed was dropped";
        pixels = frame();
        const SBox text = ink(pixels, {100, 970, 640, 1020}, 0, 60);
        EXPECT_GE(text.left, 117);
        EXPECT_LE(text.right, 118 + static_cast<int>(width) + 1);
        // Characters are dropped whole, so the shown text may end short of the right edge by up to
        // the width of one character. The 30 pixels cover that.
        EXPECT_GE(text.right, 118 + static_cast<int>(width) - 30);
        // The cursor's underline is the last ink at the right, on the line's bottom rows.
        const SBox last = ink(pixels, {text.right - 3, 970, text.right, 1020}, 0, 60);
        EXPECT_GE(last.top, 1006 - h / 2) << "only the underscore reaches the right end";
    }

    // The client's own notices, from a string table the test writes.
    class HUDNoticeTest : public HUDTextTest
    {
    protected:
        // Adds what a notice needs to get from the client to the screen: the texts by key, in
        // lines of key and text split by a semicolon, and the pipe attached to the client. The
        // base must run first, as the folder, the client and the pipe come from it.
        void SetUp() override
        {
            HUDTextTest::SetUp();
            const std::string strings = m_folder / "Strings.csv";
            writeText(strings, "UI_Server_State_Spawn_Denied;Spawn denied\nUI_Record_Screenshot;Screenshot saved\n"
                               "UI_HudLevel_Exploration;Exploration\nUI_HudLevel_Combat;Combat\nUI_Dying;Dying\n");
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
            m_client->m_hudPipe = m_pipe;
        }

        void TearDown() override
        {
            // The pipe and the player are let go before the base takes the client down. SetUp
            // makes no player; the tests that need one set it, and clearing it is harmless for the
            // others.
            m_client->m_hudPipe = nullptr;
            m_client->m_player = nullptr;
            HUDTextTest::TearDown();
        }
    };

    TEST_F(HUDNoticeTest, ARefusedEntryAndAScreenshotAreNoticedInTheMessageArea)
    {
        CClientTextArea& messages = *m_pipe->getMessageArea();
        // The refusal comes back within this call: no frame or update runs before the line is
        // checked, so its full 10 s are left.
        m_client->m_stateManager->requestState(TClientState::Ingame);
        ASSERT_EQ(messages.m_lines.getSize(), 1u) << "no game state: the entry is refused";
        EXPECT_STREQ(messages.m_lines[0].m_text.getBuffer(), "Spawn denied");
        EXPECT_EQ(messages.m_lines[0].m_color.r, 1.0f);
        EXPECT_EQ(messages.m_lines[0].m_color.g, 0.0f);
        EXPECT_EQ(messages.m_lines[0].m_remaining, 10.0f);

        SInputEvent screenshot;
        screenshot.name = "Screenshot";
        EXPECT_TRUE(m_client->onAction(screenshot, false));
        ASSERT_EQ(messages.m_lines.getSize(), 2u);
        EXPECT_STREQ(messages.m_lines[1].m_text.getBuffer(), "Screenshot saved");
        EXPECT_EQ(messages.m_lines[1].m_color.g, messages.m_defaultLineColor.g);
        // No frame is drawn in between, so the first request is still pending. The second one is
        // turned away and adds no line.
        EXPECT_FALSE(m_client->onAction(screenshot, false)) << "one request at a time";
        EXPECT_EQ(messages.m_lines.getSize(), 2u);
        // Withdraws the pending request by hand, so it does not reach a frame drawn later.
        m_application->m_screenshotRequested = false;
    }

    TEST_F(HUDNoticeTest, TheAutomaticHUDLevelAnnouncesEachChange)
    {
        m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        CClientWarningArea& warnings = *m_pipe->getWarnings();
        // With setting 1 the level follows the player's combat flag: 2 without, 3 with. Setting 3
        // fixes the level without a word. The last row is announced because the level falls from
        // that fixed 3 back to an automatic 2.
        const struct
        {
            std::int32_t setting;
            std::uint8_t combat;
            std::uint32_t level;
            const char* announced;
        } frames[] = {{1, 0, 2, nullptr},        {1, 1, 3, "Combat"},  {1, 1, 3, nullptr},
                      {1, 0, 2, "Exploration"}, {3, 0, 3, nullptr},    {1, 0, 2, "Exploration"}};
        for (const auto& f : frames)
        {
            // Emptied before each frame, so what is found afterwards was posted by this frame's
            // update and not left over from an earlier one.
            warnings.m_warnings.clear();
            m_pipe->m_hudLevelSetting = f.setting;
            m_client->m_player->m_combat = f.combat;
            m_pipe->update(0.01f);
            EXPECT_EQ(m_pipe->m_hudLevel, f.level);
            if (f.announced == nullptr)
            {
                EXPECT_TRUE(warnings.m_warnings.isEmpty()) << f.level;
                continue;
            }
            ASSERT_EQ(warnings.m_warnings.getSize(), 1u);
            const SClientWarningMessage& w = warnings.m_warnings[0];
            EXPECT_EQ(w.m_id, CNameTag("AutoHUDLevel").getID());
            EXPECT_STREQ(w.m_text.getBuffer(), f.announced);
            EXPECT_TRUE(w.m_subtext.isEmpty());
            EXPECT_FLOAT_EQ(w.m_duration, 5.0f - 0.01f) << "5 s, aged by the frame";
            EXPECT_EQ(w.m_priority, 2);
        }
    }

    TEST_F(HUDNoticeTest, TheViewedShipsDeathWarnsForItsDyingTime)
    {
        const std::string wreck = m_folder / "Wreck.xml";
        // The 3 in DyingDuration is the value expected as the warning's duration below, which
        // proves that the time comes from the ship's class and not from a constant.
        writeText(wreck, "<Wreck><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent><CHullComponent>"
                         "<HitPoints>10</HitPoints><DyingDuration>3</DyingDuration></CHullComponent></Wreck>");
        const std::string list = m_folder / "ActorsList.xml";
        writeText(list, "<ActorsList><ActorType ClassName='Wreck' ConfigFile='" + wreck + "'/></ActorsList>");
        auto actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
        ASSERT_TRUE(actors->loadActorClasses(CString(list.c_str())));
        m_client->m_actorManager = actors.get();
        m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        // The notice depends on the viewed actor, so the two ships of the same class differ in
        // their ids alone: 3 is watched, 4 is not.
        m_client->m_player->m_viewedActorID = 3;
        CRefPtr<CMyEntity> viewed = actors->createActor(3, actors->findActorClass("Wreck"));
        CRefPtr<CMyEntity> other = actors->createActor(4, actors->findActorClass("Wreck"));
        ASSERT_NE(viewed, nullptr);
        ASSERT_NE(other, nullptr);
        auto events = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(m_client.get()));
        CClientWarningArea& warnings = *m_pipe->getWarnings();
        events->onDeath(4, 0, SVec3DD(), SQuaternionF(), SVec3DF(), SVec3DF(), SVec3DF());
        EXPECT_TRUE(warnings.m_warnings.isEmpty()) << "another ship's death";
        events->onDeath(3, 0, SVec3DD(), SQuaternionF(), SVec3DF(), SVec3DF(), SVec3DF());
        ASSERT_EQ(warnings.m_warnings.getSize(), 1u);
        const SClientWarningMessage& dying = warnings.m_warnings[0];
        EXPECT_EQ(dying.m_id, CNameTag("UI_Dying").getID());
        EXPECT_STREQ(dying.m_text.getBuffer(), "Dying");
        EXPECT_FLOAT_EQ(dying.m_duration, 3.0f);
        // Above the 2 of the HUD level's notice, so while both are posted the dying text is the
        // one chooseWarning picks.
        EXPECT_EQ(dying.m_priority, 4);
        // The event manager and the two ship references are dropped before the actors are removed,
        // and the client's pointer is cleared before the local manager ends with the test.
        events = nullptr;
        viewed = nullptr;
        other = nullptr;
        actors->removeAllActors();
        m_client->m_actorManager = nullptr;
    }

    // The chat line of a client logged in to the stand-in server: what is typed reaches the server's transcript
    // as message 22, an empty line sends nothing.
    class HUDChatServerTest : public HUDTextTest
    {
    protected:
        static const CTestCertificates& certificates()
        {
            static const CTestCertificates s_certificates;
            return s_certificates;
        }

        void SetUp() override
        {
            HUDTextTest::SetUp();
            m_application->m_network = new CNetwork();
            const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
            ASSERT_TRUE(certificates().isReady());
            const std::string scenario = m_folder / "chat.xml";
            // The scenario has an account but no world, so the login succeeds and the client gets
            // no further than LoggedIn. The test sets the game state itself for that reason.
            writeText(scenario, "<Scenario Name='Chat'><Server Port='" + std::to_string(port) +
                                    "' Password='' Certificate='" + certificates().serverCertificate() + "' Key='" +
                                    certificates().serverKey() + "'/><Accounts><Account AuthId='-1'/></Accounts></Scenario>\n");
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, m_folder / "transcript.json", error)) << error;
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(
                new CClientNetwork(m_client.get(), "127.0.0.1", port, "", "Pilot", -1, "", "Orvane.Korvessa", true,
                                   certificates().caFile().c_str()));
            m_client->m_hudPipe = m_pipe;
        }

        void TearDown() override
        {
            // The test has normally stopped the server by now, so this is often the second stop;
            // it covers a test that ended early. The client is then shut down while its network
            // object still exists.
            m_server.stop();
            m_client->m_hudPipe = nullptr;
            m_client->shutdown();
            m_client->m_network = nullptr;
            m_client->m_player = nullptr;
            HUDTextTest::TearDown();
        }

        // Client frames until done answers true or ten seconds pass; whether it did.
        bool runFramesUntil(const std::function<bool()>& done)
        {
            return runClientFramesUntil(*m_client, 1.0f / 64.0f, done, 10);
        }

        CStandInServer m_server;
    };

    TEST_F(HUDChatServerTest, WhatIsTypedInTheGameReachesTheServer)
    {
        m_client->m_stateManager->setState(TClientState::Menu);
        // The login runs through the real connection, since the typed text can reach the server
        // only over an accepted one.
        m_client->m_stateManager->requestState(TClientState::Connecting);
        ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::LoggedIn; }));
        // The server would put the player in the game.
        m_client->m_stateManager->m_state = TClientState::Ingame;
        CClientTextInput& input = *m_pipe->getTextInput();
        const auto key = [this](std::uint32_t code) { return m_client->onKeyDown(nullptr, SKeyEvent{SKeyEvent::WindowSource, nullptr, code}); };
        const auto type = [this](char16_t unit) { return m_client->onChar(nullptr, SKeyEvent{SKeyEvent::WindowSource, nullptr, unit}); };
        // The first Enter opens the line and the second closes it empty. The third opens it again,
        // and the fourth, after 'hi', sends and closes.
        EXPECT_TRUE(key(13));
        EXPECT_TRUE(key(13)) << "an empty line closes and sends nothing";
        EXPECT_TRUE(key(13));
        EXPECT_TRUE(type(u'h') && type(u'i'));
        EXPECT_TRUE(key(13));
        EXPECT_FALSE(input.m_visible);
        std::uint32_t frames = 0;
        // The transcript is looked at on every 16th frame only; the other frames stop at the first
        // condition and just keep the connection going.
        ASSERT_TRUE(runFramesUntil([&] { return ++frames % 16 == 0 && !m_server.messages("Text").empty(); }));
        m_server.stop();
        // Read after the server has stopped, so the list covers the whole run. A message sent for
        // the empty line would appear here as a second entry.
        const std::vector<nlohmann::json> texts = m_server.messages("Text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]["text"], "hi");
    }
    // The input events' texts in the message area, each change text straight followed by its state, mode or
    // scheme, from a string table the test writes; the player flies a cruiser whose class asks for the
    // capital-ship scheme, with a top speed of 0.3 and a minimum warp speed of 0.1.
    class HUDInputTextTest : public HUDNoticeTest
    {
    protected:
        void SetUp() override
        {
            HUDNoticeTest::SetUp();
            // The texts go into the table HUDNoticeTest has made. A label and its value are
            // separate entries joined without a blank, and $(Arg1) is replaced by the number:
            // 'Speed:' and '$(Arg1) m/s' give 'Speed:300 m/s'.
            const std::string strings = m_folder / "InputStrings.csv";
            writeText(strings, "UI_Power_Change;Power:\nUI_StateOn;on\nUI_StateOff;off\n"
                               "UI_AutoAssist_Change;Assist:\nUI_Overcharge_Change;Overcharge:\n"
                               "UI_Overcharge_Weapons;Weapons\nUI_CapShipAutoTurnOn;AutoTurn:\n"
                               "UI_ControlScheme_Change;Scheme:\nUI_ControlScheme_Auto;Auto\n"
                               "UI_ControlScheme_Target;Target\nUI_ControlScheme_Direct;Direct\n"
                               "UI_ControlScheme_Capship;Capship\n"
                               "UI_TargetSpeed;Speed:\nUI_TargetWarpSpeed;Warp speed:\nUI_TargetSpeed_Stop;stop\n"
                               "UI_TargetSpeed_Meters;$(Arg1) m/s\nUI_TargetSpeed_Km;$(Arg1) km/s\n"
                               "UI_Warp_Failure_Speed;Too slow for $(Arg1) m/s\nUI_Warp_Failure_State;Not now\n"
                               "UI_Warp_Launch;Warp!\nUI_Warp_Exit;Warp off\n"
                               "UI_Formation_Change;Formation:\nUI_Formation_Free;Free\nUI_Formation_Orbit;Orbit\n"
                               "UI_MineLaunch_Failure_Cooldown;Mines cooling\n");
            ASSERT_TRUE(m_application->m_stringTable->loadCSV(CString(strings.c_str()), ";"));
            // Speeds in the class files are in kilometres per second, so 0.3 shows as 300 m/s and
            // the least warp speed of 0.1 as 100 m/s in the tests. The CapShip entry decides which
            // scheme Auto ends up with.
            std::ofstream(m_folder / "Cruiser.xml")
                << "<Cruiser><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent><CEngineComponent/>"
                   "<CPropulsionComponent><CapSpeed>0.3</CapSpeed></CPropulsionComponent>"
                   "<CWarpComponent><MinWarpSpeed>0.1</MinWarpSpeed></CWarpComponent><CShipComponent/>"
                   "<CClientActorComponent><ControlScheme>CapShip</ControlScheme></CClientActorComponent></Cruiser>";
            std::ofstream(m_folder / "Actors.xml") << "<Actors><ActorType ClassName='Cruiser' ConfigFile='"
                                                   << (m_folder / "Cruiser.xml") << "'/></Actors>";
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString((m_folder / "Actors.xml").c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            // Actor id 0 of class 0, the single class in the list. The id is an ordinary one: the
            // player is given control of actor 0 two lines below.
            m_ship = m_actors->createActor(0, 0);
            ASSERT_NE(m_ship, nullptr);
            m_client->m_player->setControlledActor(0);
        }

        void TearDown() override
        {
            m_client->m_inputSystem = nullptr;
            m_ship = nullptr;
            // SetUp may have stopped at a failed check before the manager was made, and TearDown
            // runs even then. The ship reference goes first, before the actors are removed.
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_actorManager = nullptr;
            m_actors = nullptr;
            HUDNoticeTest::TearDown();
        }

        // The message area's newest line after the released event, which must add one line when shown.
        std::string lineAfter(const char* event, bool shown = true)
        {
            // Sends the event and compares the number of lines before and after, so a missing line
            // and a doubled one both fail. With shown false the text returned is whatever line was
            // newest before, which the callers ignore.
            const CClientTextArea& messages = *m_pipe->getMessageArea();
            const std::uint64_t before = messages.m_lines.getSize();
            SInputEvent input;
            input.name = event;
            input.type = TInputEventType::ToggleButton;
            EXPECT_TRUE(m_client->onAction(input, true)) << event;
            EXPECT_EQ(messages.m_lines.getSize(), before + (shown ? 1 : 0)) << event;
            return messages.m_lines.isEmpty() ? std::string() : std::string(lastLine().m_text.getBuffer());
        }

        const SClientTextAreaLine& lastLine() const
        {
            // The area must hold at least one line, as the index would wrap for an empty one. The
            // result refers to the line inside the area, so callers read it before they post the
            // next.
            const CClientTextArea& messages = *m_pipe->getMessageArea();
            return messages.m_lines[messages.m_lines.getSize() - 1];
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
    };

    TEST_F(HUDInputTextTest, ShipTogglesAndTheSchemeCycleShowTheirChangeInTheMessageArea)
    {
        const CClientTextArea& messages = *m_pipe->getMessageArea();
        // The rows depend on each other: power starts off and is switched twice, and the scheme
        // starts at Auto and goes through Target, Direct and Capship back to Auto. A row moved or
        // removed changes what the later ones expect.
        const struct
        {
            const char* event;
            const char* line;
        } cases[] = {{"Power", "Power:on"},
                     {"AutoAssist", "Assist:off"},
                     {"SwitchOverchargeWeapons", "Overcharge:Weapons"},
                     {"CapshipAutoTurn", "AutoTurn:on"},
                     {"ControlScheme", "Scheme:Target"},
                     {"ControlScheme", "Scheme:Direct"},
                     {"ControlScheme", "Scheme:Capship"},
                     {"ControlScheme", "Scheme:Auto"},
                     {"Power", "Power:off"}};
        const std::uint64_t before = messages.m_lines.getSize();
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            SInputEvent event;
            event.name = cases[i].event;
            event.type = TInputEventType::ToggleButton;
            EXPECT_TRUE(m_client->onAction(event, true)) << cases[i].event;
            // No update runs in this loop, so no line expires and the count grows by exactly one
            // per event. Fatal, because the next line indexes the new entry.
            ASSERT_EQ(messages.m_lines.getSize(), before + i + 1) << cases[i].event;
            EXPECT_STREQ(messages.m_lines[before + i].m_text.getBuffer(), cases[i].line);
            EXPECT_EQ(messages.m_lines[before + i].m_color.g, messages.m_defaultLineColor.g);
        }
        // Auto names itself, while the cruiser is flown under the scheme its class asks for.
        EXPECT_EQ(m_client->m_inputSystem->getController()->m_schemeID, CClientInputController::C_SCHEME_CAPSHIP);
    }
    TEST_F(HUDInputTextTest, TheKeyboardMapKeyShowsTheMappingsAndClosesAnyHelpOverlay)
    {
        SInputEvent event;
        event.name = "KeyboardMap";
        event.type = TInputEventType::ToggleButton;
        // The key opens the mappings, screen 1, and the same key closes them.
        const std::int32_t expected[] = {1, 0};
        for (const std::int32_t shown : expected)
        {
            EXPECT_TRUE(m_client->onAction(event, true));
            EXPECT_EQ(m_pipe->m_helpScreen, shown);
        }
        // With a different overlay open the key closes it and does not switch to the mappings.
        m_pipe->m_helpScreen = 2;
        EXPECT_TRUE(m_client->onAction(event, true));
        EXPECT_EQ(m_pipe->m_helpScreen, 0);
    }

    TEST_F(HUDInputTextTest, TargetSpeedsAndWarpRefusalsShowTheirValuesInTheMessageArea)
    {
        const CClientTextArea& messages = *m_pipe->getMessageArea();
        (*m_ship->getComponent<CEngineComponent>())->m_powerState.setStoredValues(TPowerState::On);
        // getComponent returns a pointer to the stored component pointer, hence the two
        // dereferences.
        CWarpComponent& warp = **m_ship->getComponent<CWarpComponent>();
        const auto line = [this](const char* event) { return lineAfter(event); };
        // Capped at the cruiser's top speed, in metres per second below 1 km/s.
        EXPECT_EQ(line("TargetSpeed9"), "Speed:300 m/s");
        EXPECT_EQ(line("ResetTargetSpeed"), "Speed:stop");
        EXPECT_EQ(line("NextTargetSpeed"), "Speed:50 m/s");
        EXPECT_EQ(lastLine().m_color.g, messages.m_defaultLineColor.g);

        // At rest the warp is refused with the minimum speed in metres per second, in the enemy colour for the
        // default time.
        m_pipe->m_enemyColor = SColorF(0.9f, 0.2f, 0.1f, 1.0f);
        EXPECT_EQ(line("Warp"), "Too slow for 100 m/s");
        const SClientTextAreaLine& refusal = lastLine();
        EXPECT_EQ(refusal.m_color.r, 0.9f);
        EXPECT_EQ(refusal.m_color.g, 0.2f);
        EXPECT_EQ(refusal.m_color.b, 0.1f);
        EXPECT_EQ(refusal.m_remaining, messages.m_defaultDuration);
        // The refusal must leave the warp mode alone; a text without this check could hide a warp
        // that started anyway.
        EXPECT_EQ(warp.m_warpMode.getValue(), TWarpMode::None);

        // In warp: the warp row in kilometres per second; the steps keep the normal flight's text.
        warp.m_warpMode.setStoredValues(TWarpMode::Warping);
        EXPECT_EQ(line("TargetSpeed9"), "Warp speed:300000.0 km/s");
        EXPECT_EQ(line("PrevTargetSpeed"), "Speed:75000.0 km/s");
        // The same event that was refused at rest now ends the warp, without asking for the
        // minimum speed.
        EXPECT_EQ(line("Warp"), "Warp off");
        EXPECT_EQ(warp.m_warpMode.getValue(), TWarpMode::None);
    }

    TEST_F(HUDInputTextTest, FormationChangesAndARunningMineCoolDownAreShown)
    {
        (*m_ship->getComponent<CEngineComponent>())->m_powerState.setStoredValues(TPowerState::On);
        EXPECT_EQ(lineAfter("SwitchFormationOrbit"), "Formation:Orbit");
        // The plain switch moves on from Orbit to Free. Asking for Free once more changes nothing
        // and so must add no line.
        EXPECT_EQ(lineAfter("SwitchFormation"), "Formation:Free");
        lineAfter("SwitchFormationFree", false);

        // The cruiser carries a mine launcher but no mines: only the cool-down is told.
        const std::string equipment = m_folder / "Equipments.xml";
        // The ID is the equipment's bit number in the ship's mask: ID 3 is the value 1 << 3 = 8
        // that the ship receives below. The list has to be loaded first, since hasEquipment asks
        // by name.
        writeText(equipment, "<Equipments><Equipment ID='3' Name='MineLauncher'/></Equipments>\n");
        ASSERT_TRUE(m_actors->loadEquipments(CString(equipment.c_str())));
        CShipComponent* ship = *m_ship->getComponent<CShipComponent>();
        ship->m_pubEquipments.receiveValue(1u << 3, nullptr);
        ASSERT_TRUE(ship->hasEquipment(CNameTag("MineLauncher")));
        ship->m_mineCooldown = 3.0f;
        EXPECT_EQ(lineAfter("LaunchMine"), "Mines cooling");
        // With the cool-down over, the missing mines are what stops the launch. The event is still
        // taken, but no line tells of it.
        ship->m_mineCooldown = 0.0f;
        lineAfter("LaunchMine", false);
    }
} // namespace HUDTextTest
