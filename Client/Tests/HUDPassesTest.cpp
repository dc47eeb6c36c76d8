// The HUD pipe's passes in the order the application runs them over a pipe tree (off-screen walk, then the
// back buffer cleared and the on-screen walk), read back from a 1280 x 720 sRGB back buffer on the suite's
// Direct3D 11 stand-in; its damage flashes and popup banners read back from the HUD buffer; popups' clocks
// and sounds on the FMOD stand-in.
#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeaponManager.h"
#include "INetwork/CNetwork.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityManager.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameSpawnPoint.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/System/CSystem.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDPassesTest
{
    // The 1280 x 720 size is two thirds of a 1920 x 1080 frame, and the pixel positions in the
    // banner tests are worked out for it: x 645 becomes 430, height 159 becomes 106. Changing
    // either constant means deriving those numbers again.
    constexpr std::uint32_t C_W = 1280;
    constexpr std::uint32_t C_H = 720;

    float toLinear(int byte)
    {
        const float c = static_cast<float>(byte) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }

    // Encodes a linear channel the way the sRGB back buffer stores it, so expectations can be
    // written in linear light. The clamp comes before the rounding, which keeps results within 0
    // to 255. For example 0.2 gives 124, 0.4 gives 170 and 0.6 gives 203.
    int toSRGB(float linear)
    {
        const float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
    }

    // Draws what the test asks into whatever target its on-screen walk finds bound, counting its calls.
    class CDrawingPipe : public CRenderPipe
    {
    public:
        // The callable is moved in and may be empty; the on-screen walk then still counts its call
        // but draws nothing.
        CDrawingPipe(CScene* scene, std::function<void()> draw)
            : CRenderPipe(scene, CNameTag("TestDrawingPipe")), m_draw(std::move(draw))
        {
        }

        int m_calls = 0;

    protected:
        // The camera is ignored, so whatever the callable draws is placed in the pixels of the
        // bound target. The count goes up before the callable is checked, so it tells how many
        // walks reached this pipe.
        void _renderOnScreen(CCamera*) override
        {
            ++m_calls;
            if (m_draw)
            {
                m_draw();
            }
        }

    private:
        std::function<void()> m_draw;
    };

    class HUDPassesTest : public CHUDFrameSuiteTest
    {
    protected:
        void SetUp() override
        {
            CHUDFrameSuiteTest::SetUp();
            setUpHUD(C_W, C_H);
        }

        void TearDown() override
        {
            // The drawing pipe was made with a raw scene pointer and its callable usually captures
            // the test, so this reference is dropped before the base fixture is torn down.
            m_drawing = nullptr;
            CHUDFrameSuiteTest::TearDown();
        }

        // The HUD pipe draws this into its buffer as a child, in pixels.
        void drawIntoHUD(std::function<void()> draw)
        {
            // Adopting takes over the reference that new created, so no extra release is needed. A
            // second call replaces m_drawing without detaching the earlier pipe from the HUD pipe;
            // a test that draws several times has to remove the old child first.
            m_drawing = CRefPtr<CDrawingPipe>::adopt(new CDrawingPipe(m_scene.get(), std::move(draw)));
            m_pipe->addChild(m_drawing.get());
        }

        // One frame as the application runs it; the back buffer read back.
        std::vector<std::uint8_t> frame() { return CHUDFrameSuiteTest::frame(C_BACK); }

        // The back buffer's pixel where the scene camera (at the origin, looking along +z) shows the point.
        static std::array<float, 2> projected(const SVec3DD& p)
        {
            // The angle is 60 degrees in radians, taken as the vertical field of view, so f is
            // about 1.732 and x is further divided by the aspect ratio. The point (2, 1, 10) gives
            // x 0.195 and y 0.173, which is pixel (764.7, 297.6). The point must lie in front of
            // the camera, as z is a divisor.
            const double f = 1.0 / std::tan(1.0471976 / 2.0);
            const double aspect = static_cast<double>(C_W) / C_H;
            const double x = f / aspect * p.x / p.z;
            const double y = f * p.y / p.z;
            return {static_cast<float>((x + 1.0) / 2.0 * C_W), static_cast<float>((1.0 - y) / 2.0 * C_H)};
        }

        // These are linear values; on the back buffer they read as 124, 170 and 203. The three
        // channels differ, so a swap of channels would show up in the comparisons.
        static inline const SColorF C_BACK{0.2f, 0.4f, 0.6f, 1.0f};

        CRefPtr<CDrawingPipe> m_drawing;
    };

    TEST_F(HUDPassesTest, AnEmptyHUDLeavesTheBackBufferAsItWas)
    {
        const std::vector<std::uint8_t> pixels = frame();
        const int expected[3] = {toSRGB(C_BACK.r), toSRGB(C_BACK.g), toSRGB(C_BACK.b)};
        // The largest deviation over all pixels and channels is collected first and checked once,
        // so a broken frame gives one failure instead of up to 2.7 million.
        int worst = 0;
        for (std::uint32_t y = 0; y < C_H; ++y)
        {
            for (std::uint32_t x = 0; x < C_W; ++x)
            {
                const std::array<int, 4> p = pixel(pixels, x, y);
                for (int c = 0; c < 3; ++c)
                {
                    worst = std::max(worst, std::abs(p[c] - expected[c]));
                }
            }
        }
        EXPECT_LE(worst, 1);
    }

    TEST_F(HUDPassesTest, WhatTheChildrenDrawReachesTheScreenOnceThroughTheVisor)
    {
        // A white square of 40 x 40 pixels around the screen centre (640, 360), which leaves the
        // sample at (100, 100) far outside it.
        drawIntoHUD([this] {
            m_pipe->beginUntextured();
            m_pipe->drawRect(620.0f, 340.0f, 660.0f, 380.0f, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            m_pipe->endBatch();
        });
        const std::vector<std::uint8_t> pixels = frame();
        EXPECT_EQ(m_drawing->m_calls, 1) << "into the HUD buffer only, not again on the back buffer";
        const std::array<int, 4> centre = pixel(pixels, C_W / 2, C_H / 2);
        for (int c = 0; c < 3; ++c)
        {
            // The square is drawn pure white; the bound allows a channel to lose up to four steps
            // from 255 on its way to the back buffer.
            EXPECT_GE(centre[c], 251) << c;
        }
        // Away from the square the picture is untouched.
        EXPECT_NEAR(pixel(pixels, 100, 100)[2], toSRGB(C_BACK.b), 1);
    }

    // Ties two independent calculations together: the helmet's projectPoint gives the place in the
    // HUD buffer where a marker is drawn, and projected() gives the back buffer pixel where the
    // scene camera shows the same point. After the visor pass both must agree within one pixel.
    TEST_F(HUDPassesTest, AMarkerAtTheHelmetCoordinatesLandsOverItsWorldPoint)
    {
        // One point up and to the right, one down and to the left, and one far away. Their
        // expected pixels are about (764.7, 297.6), (203.5, 515.9) and (847.8, 256.1), so both
        // signs of each axis and two very different depths are covered.
        const SVec3DD points[] = {SVec3DD(2.0, 1.0, 10.0), SVec3DD(-7.0, -2.5, 10.0), SVec3DD(300.0, 150.0, 900.0)};
        for (const SVec3DD& point : points)
        {
            m_camera->updateTransform();
            const CClientHelmet::SProjection at = m_pipe->getHelmet()->projectPoint(m_camera.get(), point);
            ASSERT_TRUE(at.m_hit);
            // The helmet's coordinates run from 0 to 1 across the HUD, so they are multiplied by
            // the buffer size to get the pixels that drawRect expects.
            const float mx = at.m_coords.x * C_W;
            const float my = at.m_coords.y * C_H;
            if (m_drawing)
            {
                // From the second point on, the previous marker is still a child of the HUD pipe.
                // Left there it would be drawn as well and pull the measured centre towards the
                // old point.
                m_pipe->removeChild(m_drawing.get(), true);
            }
            drawIntoHUD([this, mx, my] {
                m_pipe->beginUntextured();
                m_pipe->drawRect(mx - 2.0f, my - 2.0f, mx + 2.0f, my + 2.0f, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
                m_pipe->endBatch();
            });
            const std::vector<std::uint8_t> pixels = frame();
            // The centre of the brightened pixels, weighted by how much brighter than the background they are.
            double sx = 0.0, sy = 0.0, sw = 0.0;
            // Red is the background's darkest channel, 124 of 255, so a white marker stands out
            // most in it.
            const int background = toSRGB(C_BACK.r);
            for (std::uint32_t y = 0; y < C_H; ++y)
            {
                for (std::uint32_t x = 0; x < C_W; ++x)
                {
                    const int d = pixel(pixels, x, y)[0] - background;
                    // Differences of up to eight steps are treated as noise, so rounding across
                    // the large background cannot shift the centre.
                    if (d > 8)
                    {
                        // Half is added because a pixel's centre lies half a pixel from its index;
                        // the projected point is continuous too. Weighting by brightness lets the
                        // centre fall between pixels when the visor pass spreads the 4 x 4 marker
                        // over its neighbours.
                        sx += (x + 0.5) * d;
                        sy += (y + 0.5) * d;
                        sw += d;
                    }
                }
            }
            // If no pixel was brightened the weight is zero, and the test must stop here before it
            // divides by it.
            ASSERT_GT(sw, 0.0) << point.x;
            const std::array<float, 2> expected = projected(point);
            EXPECT_NEAR(sx / sw, expected[0], 1.0) << point.x << ", " << point.y << ", " << point.z;
            EXPECT_NEAR(sy / sw, expected[1], 1.0) << point.x << ", " << point.y << ", " << point.z;
        }
    }

    TEST_F(HUDPassesTest, TheFadeDarkensTheFrameInLinearLight)
    {
        // At fade 0.5 the linear red 0.2 becomes 0.1, which reads as 89; halving the stored byte
        // would give 62, so the case tells the two apart. At 0.1 the frame is expected fully
        // black, where a plain factor of 0.1 would still leave red at 39. At 0.999 the picture
        // must be unchanged within one step.
        const struct
        {
            float fade;
            float factor;
        } cases[] = {{0.5f, 0.5f}, {0.1f, 0.0f}, {0.0f, 0.0f}, {0.999f, 1.0f}};
        for (const auto& c : cases)
        {
            m_pipe->m_fade = c.fade;
            const std::vector<std::uint8_t> pixels = frame();
            // Two points near opposite corners and the centre show that the darkening covers the
            // whole frame evenly.
            for (const auto& at : {std::array<std::uint32_t, 2>{10, 10}, std::array<std::uint32_t, 2>{640, 360},
                                   std::array<std::uint32_t, 2>{1270, 700}})
            {
                const std::array<int, 4> p = pixel(pixels, at[0], at[1]);
                EXPECT_NEAR(p[0], toSRGB(C_BACK.r * c.factor), 1) << "fade " << c.fade;
                EXPECT_NEAR(p[2], toSRGB(C_BACK.b * c.factor), 1) << "fade " << c.fade;
            }
        }
    }

    // Single drawings straight into the HUD buffer.
    class HUDBufferTest : public HUDPassesTest
    {
    };

    // Reads the alpha that drawDamageFlashes leaves in the HUD buffer for several sets of the six
    // flash strengths. Slot 0 tints the top edge, slot 1 the right and slot 3 the left. A strength
    // of 2.0 is expected to give 128 just as 1.0 does, so the tint is capped at about half cover.
    TEST_F(HUDBufferTest, DamageFlashesTintTheScreenOrItsEdges)
    {
        const struct
        {
            std::array<float, 6> flashes;
            // Alpha at the left, top, right edge middles and the centre.
            std::array<int, 4> alpha;
        } cases[] = {
            {{0, 0, 0, 2.0f, 0, 0}, {128, 0, 0, 0}},
            {{1.0f, 0, 0, 0, 0, 0}, {0, 128, 0, 0}},
            {{0, 0, 0, 0, 0.5f, 1.0f}, {64, 64, 32, 0}},
            {{0, 1.0f, 0, 0, 0, 0.001f}, {0, 0, 128, 0}},
        };
        for (const auto& c : cases)
        {
            // All six strengths are overwritten for each case, so nothing from the case before
            // adds to the alpha being measured.
            std::copy(c.flashes.begin(), c.flashes.end(), m_pipe->m_flashes);
            const std::vector<std::uint8_t> pixels = drawn([this] { m_pipe->drawDamageFlashes(); });
            const std::array<int, 4> got = {pixel(pixels, 0, 360)[3], pixel(pixels, 640, 0)[3], pixel(pixels, 1279, 360)[3],
                                            pixel(pixels, 640, 360)[3]};
            for (int i = 0; i < 4; ++i)
            {
                // The loop variable is a reference into the array, so subtracting the array's
                // start from its address gives the case number for the message.
                EXPECT_NEAR(got[i], c.alpha[i], 3) << "case " << (&c - cases) << " point " << i;
            }
        }
        // No window area: nothing drawn, nothing thrown.
        m_pipe->m_flashes[4] = 1.0f;
        // The zero width is set while flashes are still active, so drawDamageFlashes has something
        // to draw and must cope with the empty area itself.
        m_pipe->m_screenSize = SVec2DF(0.0f, 720.0f);
        EXPECT_NO_THROW(m_pipe->drawDamageFlashes());
        // This drawing was called directly and not through drawn(), so the test closes any batch
        // itself.
        m_pipe->endBatch();
    }

    TEST_F(HUDBufferTest, APopupBannerWidensFromItsCentreLine)
    {
        CRefPtr<CClientPopupInfo> popup = m_pipe->addPopup(0);
        ASSERT_EQ(m_pipe->m_popups.getSize(), 1u);
        EXPECT_EQ(m_pipe->m_popups[0].get(), popup.get());
        // The rectangle is kept in units of a 1920 x 1080 frame: 645 becomes the left edge at
        // pixel 430, and w holds the height, 159, which becomes 106 pixels.
        EXPECT_FLOAT_EQ(popup->m_rect.x, 645.0f);
        EXPECT_FLOAT_EQ(popup->m_rect.w, 159.0f);
        EXPECT_FLOAT_EQ(popup->m_duration, 7.5f);
        // 2/3 of the reference frame: the banner spans 430 to 850 wide open and 535 to 745 at g = 0.5 (v = 0.3).
        const struct
        {
            float visibility;
            int left, right;
        } cases[] = {{1.0f, 430, 850}, {0.3f, 535, 745}};
        for (const auto& c : cases)
        {
            popup->m_visibility = c.visibility;
            const std::vector<std::uint8_t> pixels = drawn([&] { popup->render(); });
            // The start values are reversed, so a banner that draws nothing keeps left at 1280 and
            // right at 0 and fails the edge checks. The right edge is one past the last covered
            // pixel, which makes it comparable with the expected span.
            int left = C_W, right = 0;
            for (std::uint32_t x = 0; x < C_W; ++x)
            {
                // Row 50 runs through the middle of the 106 pixel high banner, so it meets the
                // panel at either opening width.
                if (pixel(pixels, x, 50)[3] > 8)
                {
                    left = std::min(left, int(x));
                    right = std::max(right, int(x) + 1);
                }
            }
            // The icon's cell keeps a transparent texel around its panel: a few pixels in from each side.
            EXPECT_NEAR((left + right) / 2.0, 640.0, 1.0) << c.visibility;
            EXPECT_NEAR(left, c.left, 4) << c.visibility;
            EXPECT_NEAR(right, c.right, 4) << c.visibility;
            EXPECT_LE(left, c.left + 4);
            // Row 110 lies just under the banner's bottom edge at 106.
            EXPECT_EQ(pixel(pixels, 640, 110)[3], 0) << "below the banner";
        }
        // The player hid the HUD.
        m_pipe->m_hudLevelSetting = 0;
        // The last case left the banner partly open. Opening it fully again makes sure that the
        // empty buffer comes from the HUD level setting and not from a narrow banner.
        popup->m_visibility = 1.0f;
        const std::vector<std::uint8_t> hidden = drawn([&] { popup->render(); });
        EXPECT_EQ(pixel(hidden, 640, 50)[3], 0);
    }

    // The banner's panel is dark and see-through whatever the HUD's colour, and its text, drawn in that colour,
    // stands out on it.
    TEST_F(HUDBufferTest, APopupsTextReadsOnItsDarkPanel)
    {
        CRefPtr<CClientPopupInfo> popup = m_pipe->addPopup(0);
        // Title and text are set by the test, so the result does not rest on the texts that popup
        // kind 0 brings along.
        popup->m_title = CString("WARM UP");
        popup->m_text = CString("The match starts soon");
        popup->m_visibility = 1.0f;
        const std::vector<std::uint8_t> pixels = drawn([&] { popup->render(); });
        // Left of the text, inside the banner (430 to 850 wide, to 106 high).
        const std::array<int, 4> panel = pixel(pixels, 450, 60);
        EXPECT_GT(panel[3], 100) << "the panel covers what lies behind";
        EXPECT_LT(std::max({panel[0], panel[1], panel[2]}), 40) << "the panel is dark";
        int brightest = 0;
        for (std::uint32_t y = 10; y < 100; ++y)
        {
            for (std::uint32_t x = 500; x < 780; ++x)
            {
                const std::array<int, 4> p = pixel(pixels, x, y);
                // The weakest of the three colour channels is scaled by the alpha, so a pixel
                // scores high only if it is both light in all channels and well covered. A pixel
                // of 200, 220, 240 with alpha 204 scores 160.
                brightest = std::max(brightest, std::min({p[0], p[1], p[2]}) * p[3] / 255);
            }
        }
        EXPECT_GT(brightest, 150) << "the text in the HUD's colour";
    }

    // The separator is a backslash followed by the letter n, as it stands in a text resource,
    // while a real line break is one character and stays inside its line.
    TEST(HUDPopupLinesTest, OnlyTheTwoCharacterSeparatorSplitsLines)
    {
        // There is one line more than there are separators: empty text gives one empty line, a
        // separator at the end adds an empty last line, and two separators alone give three empty
        // lines.
        const struct
        {
            const char* text;
            std::vector<const char*> lines;
        } cases[] = {{"Alpha\\nBeta", {"Alpha", "Beta"}},
                     {"Alpha\nBeta", {"Alpha\nBeta"}},
                     {"", {""}},
                     {"End\\n", {"End", ""}},
                     {"\\n\\n", {"", "", ""}}};
        for (const auto& c : cases)
        {
            const CArray<CString> lines = CClientPopupInfo::splitLines(CString(c.text));
            // The count is asserted first, as the loop below indexes the returned lines by the
            // expected count.
            ASSERT_EQ(lines.getSize(), c.lines.size()) << c.text;
            for (std::size_t i = 0; i < c.lines.size(); ++i)
            {
                EXPECT_STREQ(lines[i].getBuffer(), c.lines[i]) << c.text;
            }
        }
    }

    // Popups over the project's sound table on the FMOD stand-in, whose clock never moves: every sound made
    // stays an instance of its event.
    class HUDPopupSoundTest : public HUDPassesTest
    {
    protected:
        // The sound manager is made and its clock switched to manual before anything can play,
        // then the application gets it, and the audio manager is created and loads its table last.
        // A failed assertion here keeps the test body from running, while TearDown still runs.
        void SetUp() override
        {
            HUDPassesTest::SetUp();
            m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
            ASSERT_EQ(m_fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
            m_application->m_soundManager = m_fmod.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
        }

        // Takes things down in the opposite order of SetUp: the audio manager goes first, then the
        // application's hold on the sound manager, and the fixture's own reference last.
        void TearDown() override
        {
            m_client->m_audioManager = nullptr;
            m_application->m_soundManager = nullptr;
            m_fmod = nullptr;
            HUDPassesTest::TearDown();
        }

        // Returns how many instances of a UI event exist. Since sounds never end on the halted
        // clock, this equals how often the event was started in the test. A negative count is
        // reported as a failure with the event's path, so a misspelt or missing event is not
        // mistaken for silence.
        int instances(const char* name)
        {
            const std::string path = std::string("event:/UI/") + name;
            const int count = Orvane::Fmod::Testing::eventInstanceCount(*m_fmod->getStudioSystem(), path);
            EXPECT_GE(count, 0) << path;
            return count;
        }

        CRefPtr<CFMODSoundManager> m_fmod;
    };

    TEST_F(HUDPopupSoundTest, APopupOpensShowsClosesAndFinishesOnTime)
    {
        CRefPtr<CClientPopupInfo> popup = m_pipe->addPopup(1);
        const float dt = 1.0f / 60.0f;
        // Frames are counted from 1, so 0 means that the moment has not been seen yet and each
        // moment is recorded once, at its first frame.
        int openedAt = 0, whooshOutAt = 0, closedAt = 0, finishedAt = 0;
        // The popup ends at 7.5 s, which is frame 450; the loop runs ten frames longer to show
        // that nothing restarts afterwards and that the clock stops.
        for (int frame = 1; frame <= 460; ++frame)
        {
            popup->update(dt);
            // The opening sound and the popup's own sound must start with the very first update,
            // not when the banner is fully open.
            if (frame == 1)
            {
                EXPECT_EQ(instances("WhooshIn"), 1);
                EXPECT_EQ(instances("VictoryPopup"), 1);
                EXPECT_EQ(instances("WhooshOut"), 0);
            }
            if (openedAt == 0 && popup->m_visibility >= 1.0f)
            {
                openedAt = frame;
            }
            if (whooshOutAt == 0 && instances("WhooshOut") == 1)
            {
                whooshOutAt = frame;
            }
            // Closing is looked for only after the closing sound, so a banner that is still shut
            // at the beginning cannot be taken for one that has closed.
            if (whooshOutAt != 0 && closedAt == 0 && popup->m_visibility <= 0.0f)
            {
                closedAt = frame;
            }
            if (finishedAt == 0 && popup->m_finished)
            {
                finishedAt = frame;
            }
        }
        // Opening takes 40 frames, so visibility grows by 1.5 per second. The closing sound comes
        // one second before the end of the 7.5 s, at frame 390, and closing takes 40 frames again,
        // up to 430. The popup then stays shut until it finishes at 450.
        EXPECT_NEAR(openedAt, 40, 1) << "about 0.67 s";
        EXPECT_NEAR(whooshOutAt, 390, 1) << "6.5 s";
        EXPECT_NEAR(closedAt, 430, 1) << "about 7.17 s";
        EXPECT_NEAR(finishedAt, 450, 1) << "7.5 s";
        EXPECT_EQ(instances("WhooshIn"), 1);
        EXPECT_EQ(instances("WhooshOut"), 1);
        EXPECT_EQ(instances("VictoryPopup"), 1);
        // The loop fed about 7.67 s, yet the elapsed time must stand at the duration.
        EXPECT_FLOAT_EQ(popup->m_elapsed, 7.5f);
    }

    TEST_F(HUDPopupSoundTest, LongFramesCountOneSecondAndShortPopupsPlayEverythingAtOnce)
    {
        CRefPtr<CClientPopupInfo> plain = m_pipe->addPopup(0);
        // A frame of two seconds is counted as one, so a long hitch cannot skip most of a popup.
        // One second at 1.5 per second would give a visibility of 1.5, which is held at 1.
        plain->update(2.0f);
        EXPECT_FLOAT_EQ(plain->m_elapsed, 1.0f);
        EXPECT_FLOAT_EQ(plain->m_visibility, 1.0f);

        CRefPtr<CClientPopupInfo> brief = m_pipe->addPopup(4);
        // Half a second is shorter than the one second lead of the closing sound, so that sound is
        // due in the first update, together with the two opening ones.
        brief->m_duration = 0.5f;
        brief->update(1.0f / 60.0f);
        // Two, because the instance started by the first popup still exists; the closing count of
        // one belongs to the short popup alone.
        EXPECT_EQ(instances("WhooshIn"), 2);
        EXPECT_EQ(instances("DefeatMatch"), 1);
        EXPECT_EQ(instances("WhooshOut"), 1);
        EXPECT_EQ(instances("VictoryPopup"), 0);
        EXPECT_FALSE(brief->m_finished);
        const float before = brief->m_visibility;
        // Half a second is 30 frames at this step; the limit of 40 ends the loop even if the popup
        // never finishes.
        for (int i = 0; i < 40 && !brief->m_finished; ++i)
        {
            brief->update(1.0f / 60.0f);
        }
        EXPECT_TRUE(brief->m_finished);
        // Opening takes about 40 frames but the popup lives for only 30, so it ends before it is
        // fully open and its visibility has grown all the way.
        EXPECT_GT(brief->m_visibility, before) << "still opening";
        EXPECT_EQ(instances("WhooshOut"), 1);
    }

    TEST(HUDGaugeTest, AFallBeyondTheThresholdFlashesUntilHalfASecondAfterTheLast)
    {
        SHUDGauge gauge;
        // Both the shown value and the last known value start at 1000, so the first update has no
        // fall of its own making.
        gauge.m_value = gauge.m_last = 1000.0f;
        // 0.05 % of 1000 is 0.5: a fall of exactly that does not flash.
        gauge.update(999.5f, 1000.0f, 0.95f, 0.1f);
        EXPECT_EQ(gauge.m_hit, 0.0f);
        EXPECT_EQ(gauge.m_hitFade, 0.0f);
        // A fall of more than the threshold raises the hit mark at once, while the fade climbs at
        // 4 per second: 0.4 after 0.1 s.
        EXPECT_FLOAT_EQ(gauge.update(998.0f, 1000.0f, 0.95f, 0.1f), 0.4f);
        EXPECT_EQ(gauge.m_hit, 1.0f);
        // The shown value eases towards the new one; the share of the old value is 0.05 to the
        // power of the time step, with 0.05 being 1 - 0.95. For 0.1 s that share is 0.741, which
        // gives about 999.48.
        EXPECT_NEAR(gauge.m_value, 1000.0f * std::pow(0.05f, 0.1f) + 998.0f * (1.0f - std::pow(0.05f, 0.1f)), 1e-2);
        // The value stays at 998, so there is no new fall and these four updates take the time
        // since the last one to 0.4 s. The mark must hold until then, and the next update reaches
        // 0.5 s and clears it.
        for (int i = 0; i < 4; ++i)
        {
            gauge.update(998.0f, 1000.0f, 0.95f, 0.1f);
            EXPECT_EQ(gauge.m_hit, 1.0f) << i;
        }
        EXPECT_FLOAT_EQ(gauge.m_hitFade, 1.0f);
        gauge.update(998.0f, 1000.0f, 0.95f, 0.1f);
        EXPECT_EQ(gauge.m_hit, 0.0f) << "0.5 s after the last fall";
        // With the mark gone the fade sinks at the same 4 per second, from its cap of 1.0 to 0.6
        // in one step.
        EXPECT_FLOAT_EQ(gauge.m_hitFade, 0.6f);
        // A frame of no time moves nothing.
        const SHUDGauge before = gauge;
        gauge.update(998.0f, 1000.0f, 0.95f, 0.0f);
        EXPECT_EQ(gauge.m_value, before.m_value);
        EXPECT_EQ(gauge.m_hitFade, before.m_hitFade);
    }

    TEST_F(HUDPassesTest, TheUpdateEasesClocksFadeHelpAndFlashes)
    {
        // The time starts half a second before its wrap at 10000, and the fade, help screen and
        // flash each start at a value from which they can move, so the update with no time has to
        // leave them all alone.
        m_pipe->m_fade = 0.5f;
        m_pipe->m_helpScreen = 1;
        m_pipe->m_flashes[2] = 1.0f;
        m_pipe->m_time = 9999.5f;
        m_pipe->update(0.0f);
        EXPECT_FLOAT_EQ(m_pipe->m_fade, 0.5f);
        EXPECT_FLOAT_EQ(m_pipe->m_helpScreenAlpha, 0.0f);
        EXPECT_FLOAT_EQ(m_pipe->m_flashes[2], 1.0f);
        EXPECT_FLOAT_EQ(m_pipe->m_time, 9999.5f);

        m_pipe->update(0.1f);
        // The fade moves by 2 per second, so 0.1 s takes it from 0.5 to 0.3. The longer step below
        // would take it under zero and must stop there.
        EXPECT_FLOAT_EQ(m_pipe->m_fade, 0.3f) << "fading out";
        // Help screen and flash both approach their targets by a power of the time step, so the
        // result does not depend on how a period is divided into frames. After 0.1 s the help
        // screen is at about 0.60 and the flash has sunk to about 0.74.
        EXPECT_NEAR(m_pipe->m_helpScreenAlpha, 1.0f - std::pow(0.00010001659f, 0.1f), 1e-6);
        EXPECT_NEAR(m_pipe->m_flashes[2], std::pow(0.050000012f, 0.1f), 1e-6);
        EXPECT_NEAR(m_pipe->m_time, 9999.6f, 1e-3);
        m_pipe->update(0.5f);
        // Near 10000 neighbouring float values lie about 0.001 apart, so the remainder after the
        // wrap carries that rounding and needs the wider tolerance.
        EXPECT_NEAR(m_pipe->m_time, 0.1f, 2e-3) << "the clock wraps at 10000 s";
        EXPECT_FLOAT_EQ(m_pipe->m_fade, 0.0f);
        // Reversing the direction raises the fade at the same rate: 0.25 s gives 0.5, and the
        // following second is cut off at 1.
        m_pipe->m_fadeDirection = 1;
        m_pipe->update(0.25f);
        EXPECT_FLOAT_EQ(m_pipe->m_fade, 0.5f);
        m_pipe->update(1.0f);
        EXPECT_FLOAT_EQ(m_pipe->m_fade, 1.0f);
    }

    TEST_F(HUDPassesTest, TheHUDLevelFollowsItsSettingExceptInTheSpawnMenu)
    {
        m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
        // Settings 1 and 2 both lead to level 2, setting 0 hides the HUD and 3 gives the highest
        // level. The spawn menu forces level 2 whatever is set, both upwards from 0 and downwards
        // from 3.
        const struct
        {
            std::int32_t setting;
            TClientState state;
            std::uint32_t level;
        } cases[] = {{0, TClientState::Ingame, 0},    {0, TClientState::SpawnMenu, 2}, {1, TClientState::Ingame, 2},
                     {2, TClientState::Observing, 2}, {3, TClientState::Ingame, 3}, {3, TClientState::SpawnMenu, 2}};
        for (const auto& c : cases)
        {
            // The state is written directly into the manager, so the HUD reads it without the
            // client going through a state change.
            m_client->m_stateManager->m_state = c.state;
            m_pipe->m_hudLevelSetting = c.setting;
            m_pipe->update(0.01f);
            EXPECT_EQ(m_pipe->m_hudLevel, c.level) << c.setting << " in " << static_cast<int>(c.state);
            m_pipe->_gatherPlayerState();
            // The spawn menu counts as observing too, so the flag must be set in both states.
            EXPECT_EQ(m_pipe->m_observing, c.state == TClientState::SpawnMenu || c.state == TClientState::Observing);
        }
        m_client->m_stateManager = nullptr;
    }

    TEST_F(HUDPassesTest, OnlyTheFirstPopupAdvancesAndAFinishedOneLeavesTheQueue)
    {
        CRefPtr<CClientPopupInfo> first = m_pipe->addPopup(0);
        CRefPtr<CClientPopupInfo> second = m_pipe->addPopup(0);
        // Shortened so that three updates of 0.5 s reach the end; each step stays below the one
        // second that a popup counts at most per frame.
        first->m_duration = 1.5f;
        for (int i = 0; i < 3; ++i)
        {
            m_pipe->update(0.5f);
        }
        // The queue has let go of the popup by now; the test's own reference is what keeps it
        // readable.
        EXPECT_TRUE(first->m_finished);
        ASSERT_EQ(m_pipe->m_popups.getSize(), 1u);
        EXPECT_EQ(m_pipe->m_popups[0].get(), second.get());
        EXPECT_FALSE(second->m_opened) << "its clock waited";
        EXPECT_EQ(second->m_elapsed, 0.0f);
        m_pipe->update(0.5f);
        EXPECT_FLOAT_EQ(second->m_elapsed, 0.5f);
    }

    TEST_F(HUDPassesTest, GraphsKeepTheirNewestSamplesAndRescaleOnlyOnLargeChanges)
    {
        CClientDisplayGraph graph(m_pipe.get(), CString("Test"), 500, 0.0f, 10.0f);
        // The graph holds 500 samples, so values 0 to 500 are one too many and the oldest, 0, has
        // to go.
        for (int i = 0; i < 501; ++i)
        {
            graph.addSample(3, static_cast<float>(i));
        }
        ASSERT_EQ(graph.m_series[3].getSize(), 500u);
        EXPECT_EQ(graph.m_series[3][0], 1.0f) << "the 501st sample dropped the oldest";
        // Emptied so that its samples of up to 500 do not take part in the range that the steps
        // below measure.
        graph.m_series[3].clear();

        // The steps build on each other, as the top carries over. A sample above the top raises it
        // to 30; 20 is not low enough to bring it down, 12 is. A sample of 3 then leaves the top
        // at 12, close to the graph's base maximum of 10.
        const struct
        {
            float sample;
            float top;
        } steps[] = {{30.0f, 30.0f}, {20.0f, 30.0f}, {12.0f, 12.0f}, {3.0f, 12.0f}};
        for (const auto& step : steps)
        {
            graph.m_series[0].clear();
            graph.addSample(0, step.sample);
            // The two updates add up to the five seconds after which the range is worked out
            // again, and the timer must then be back at zero.
            graph.update(4.9f);
            graph.update(0.1f);
            EXPECT_FLOAT_EQ(graph.m_rangeMax, step.top) << step.sample;
            EXPECT_EQ(graph.m_rescaleTimer, 0.0f);
        }
        // The HUD's own graphs: eleven, the bandwidth's second series scaled to its unit.
        EXPECT_STREQ(m_pipe->m_graphs[CHUDPipe::GraphRaycasts]->m_title.getBuffer(), "Raycasts");
        EXPECT_FLOAT_EQ(m_pipe->m_graphs[CHUDPipe::GraphTriangles]->m_baseMax, 1000000.0f);
        EXPECT_FLOAT_EQ(m_pipe->m_graphs[CHUDPipe::GraphBandwidth]->m_seriesScale[1], 1000.0f);
    }

    TEST_F(HUDBufferTest, AGraphLiesOverAHalfTransparentBackgroundBetweenItsGridLines)
    {
        // At this size one HUD unit is one pixel, so the coordinates passed to render can be read
        // back directly. The render targets have to follow the new viewport before the HUD area is
        // worked out from it.
        sharedRenderer()->setViewport(SViewport(1920.0f, 1080.0f));
        m_pipe->updateRenderTargets();
        m_pipe->_updateHUDArea();
        CClientDisplayGraph& graph = *m_pipe->m_graphs[CHUDPipe::GraphFrameTime];
        // Two samples: no line, only the value.
        graph.addSample(0, 5.0f);
        graph.addSample(0, 5.0f);
        const std::vector<std::uint8_t> pixels = drawn([&] { graph.render(140.0f, 100.0f, 1140.0f, 150.0f); });
        // Rows are indexed with a width of 1920, as this buffer is larger than the one the fixture
        // set up.
        const auto alpha = [&pixels](std::uint32_t x, std::uint32_t y) { return int(pixels[(std::size_t{y} * 1920 + x) * 4 + 3]); };
        // The sample lies between two grid lines, so only the background's half cover is measured.
        // The grid checks below need more than 130, which the background alone does not reach.
        EXPECT_NEAR(alpha(645, 125), 128, 1);
        EXPECT_EQ(alpha(137, 125), 0) << "left of the graph";
        EXPECT_EQ(alpha(645, 152), 0) << "below the graph";
        // Lines on pixel edges land on one of the two pixels beside them.
        EXPECT_GT(std::max(alpha(639, 125), alpha(640, 125)), 130) << "a grid column";
        EXPECT_GT(std::max(alpha(645, 129), alpha(645, 130)), 130) << "a grid row";
    }

    TEST_F(HUDPassesTest, CorrectionsReachTheBandwidthGraphOnlyWhileTheGraphsAreShown)
    {
        m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        CClientPlayer& player = *m_client->m_player;
        player.m_correctionCount = 3;
        m_pipe->update(0.02f);
        EXPECT_EQ(m_pipe->m_bandwidthSample, 0u) << "graphs hidden";
        // While the graphs are hidden the count must be left alone, so the 3 from before and these
        // 4 arrive together as 7 once the graphs are shown. Only then is the player's count set
        // back to zero.
        player.m_correctionCount += 4;
        m_pipe->update(0.02f);
        EXPECT_EQ(m_pipe->m_bandwidthSample, 0u);
        m_pipe->m_debugGraphsVisible = true;
        m_pipe->update(0.02f);
        EXPECT_EQ(m_pipe->m_bandwidthSample, 7u);
        EXPECT_EQ(player.m_correctionCount, 0);
        const CArray<float>& bandwidth = m_pipe->m_graphs[CHUDPipe::GraphBandwidth]->m_series[1];
        // One sample, since the two updates with hidden graphs must not have added any.
        ASSERT_EQ(bandwidth.getSize(), 1u);
        EXPECT_EQ(bandwidth[0], 7.0f);
        const CArray<float>& frameTime = m_pipe->m_graphs[CHUDPipe::GraphFrameTime]->m_series[0];
        ASSERT_EQ(frameTime.getSize(), 1u);
        // A time step of 0.02 s is recorded in milliseconds.
        EXPECT_FLOAT_EQ(frameTime[0], 20.0f);
        // This test program's resident memory, in whole megabytes: some, and less than the machine's.
        const CArray<float>& memory = m_pipe->m_graphs[CHUDPipe::GraphProcessRAM]->m_series[0];
        ASSERT_EQ(memory.getSize(), 1u);
        EXPECT_GT(memory[0], 1.0f);
        EXPECT_LT(memory[0], CSystem::getTotalPhysicalMemory() * 1.05f);
        EXPECT_EQ(memory[0], std::floor(memory[0]));
        // Actors: none exist yet in an empty manager.
        m_client->m_actorManager = CRefPtr<CGameActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
        m_pipe->update(0.02f);
        const CArray<float>& actors = m_pipe->m_graphs[CHUDPipe::GraphActors]->m_series[0];
        // One sample although the graphs were shown in two updates: the earlier one ran without an
        // actor manager and must have added nothing.
        ASSERT_EQ(actors.getSize(), 1u);
        EXPECT_EQ(actors[0], 0.0f);
        m_client->m_actorManager = nullptr;
        m_client->m_player = nullptr;
    }
} // namespace HUDPassesTest

namespace HUDPassesTest
{
    // Uses the popup sound fixture because the sound count needs its sound manager. Node and light
    // counts are compared with a first reading, as the scene already holds nodes of its own.
    TEST_F(HUDPopupSoundTest, TheStatisticsCountNodesLightsSoundsAndProjectiles)
    {
        m_pipe->m_debugGraphsVisible = true;
        // Returns the newest sample of a series, or -1 if there is none, so a series that was
        // never filled does not pass for a count of zero.
        const auto latest = [this](CHUDPipe::TGraph graph, std::uint32_t series) {
            const CArray<float>& samples = m_pipe->m_graphs[graph]->m_series[series];
            return samples.isEmpty() ? -1.0f : samples[samples.getSize() - 1];
        };
        m_pipe->update(0.02f);
        const float nodes = latest(CHUDPipe::GraphNodes, 0);
        const float enabledNodes = latest(CHUDPipe::GraphNodes, 1);
        const float lights = latest(CHUDPipe::GraphLights, 0);
        const float enabledLights = latest(CHUDPipe::GraphLights, 1);
        ASSERT_GE(nodes, 1.0f) << "the pipe's own camera";

        CResourceManager* resources = m_scene->getResourceManager();
        CRefPtr<CTransformNode> shown = resources->createTransformNode(CNameTag());
        CRefPtr<CTransformNode> hidden = resources->createTransformNode(CNameTag());
        hidden->setEnabled(false);
        CRefPtr<CPointLight> light = resources->createPointLight();
        CRefPtr<CPointLight> darkLight = resources->createPointLight();
        darkLight->setEnabled(false);
        // Playing loud, playing silent, made but never played.
        CRefPtr<C3DSound> loud = m_fmod->add3DSound(CString("event:/World/EngineIdle"), false);
        CRefPtr<C3DSound> silent = m_fmod->add3DSound(CString("event:/World/EngineIdle"), false);
        CRefPtr<C3DSound> idle = m_fmod->add3DSound(CString("event:/World/EngineIdle"), false);
        silent->setVolume(0.0f);
        loud->play();
        silent->play();
        m_client->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CClientWeaponManager(m_client.get()));
        CGameWeaponManager& weapons = *m_client->m_weaponManager;
        // Three projectiles are added and the middle slot is then emptied without shrinking the
        // array, so the count of two shows that empty slots are skipped.
        for (std::uint32_t id = 0; id < 3; ++id)
        {
            weapons.m_projectiles.add(CRefPtr<CGameProjectile>::adopt(new CGameProjectile(&weapons, id)));
        }
        weapons.m_projectiles[1] = nullptr;

        m_pipe->update(0.02f);
        // The two lights are nodes as well, so the total grows by four; one transform node and one
        // light are switched off, which leaves two enabled.
        EXPECT_EQ(latest(CHUDPipe::GraphNodes, 0), nodes + 4.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphNodes, 1), enabledNodes + 2.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphLights, 0), lights + 2.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphLights, 1), enabledLights + 1.0f);
        // Both playing sounds count in the first series, but the silent one is missing from the
        // second; the sound that was never played is in neither.
        EXPECT_EQ(latest(CHUDPipe::GraphSounds, 0), 2.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphSounds, 1), 1.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphProjectiles, 0), 2.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphEffects, 0), 0.0f);
        // The ray-cast queue: no job running, and its job limit, half the processors and at least one.
        const CClientProjectileRaycastQueue* queue =
            static_cast<CClientWeaponManager&>(weapons).getRaycastQueue();
        EXPECT_EQ(latest(CHUDPipe::GraphRaycasts, 0), 0.0f);
        EXPECT_EQ(latest(CHUDPipe::GraphRaycasts, 1), static_cast<float>(queue->getJobLimit()));
        EXPECT_GE(queue->getJobLimit(), 1);

        // The weapons reference and the queue pointer were taken from this manager and must not be
        // used from here on.
        m_client->m_weaponManager = nullptr;
        loud->stop();
        silent->stop();
        loud = nullptr;
        silent = nullptr;
        idle = nullptr;
    }
} // namespace HUDPassesTest

namespace HUDPassesTest
{
    TEST_F(HUDPassesTest, TheStatisticsLineShowsTheFrameAndTheNetworkCountsOnceASecond)
    {
        // The application copies the network module's counts of the last whole second once a frame.
        CNetwork network;
        // Three packets of 1500 bytes make 4500 bytes sent and 600 + 800 make 1400 received, which
        // the line shows as 4.5 and 1.4 KBs, with 1000 bytes to the KB.
        for (int i = 0; i < 3; ++i)
        {
            network.countSent(1500);
        }
        network.countReceived(600);
        network.countReceived(800);
        m_application->m_network = &network;
        m_application->update(1.0f);
        // The network object lives on this test's stack, so the application must not keep its
        // address. The counts have already been copied and stay available to the HUD.
        m_application->m_network = nullptr;
        EXPECT_EQ(m_application->m_networkCounters[CNetwork::CounterBytesSent], 4500u);

        // The frame counter and the triangle count are the suite renderer's; the rest is the test's.
        const auto expected = [](const char* rest)
        {
            CString line;
            line.format("%d | %.1f MT | ", static_cast<int>(sharedRenderer()->getFrameCounter()),
                        sharedRenderer()->getTriangleCount() / 1000000.0);
            return std::string(line.getBuffer()) + rest;
        };
        // A whole second always writes the line: the clock is shared by the process and below 1 between frames.
        m_pipe->m_debugGraphsVisible = true;
        m_pipe->update(1.0f);
        EXPECT_EQ(std::string(m_pipe->m_debugText.getBuffer()), expected("0 ms | 0 | 4.5 KBs (3) | 1.4 KBs (2)"));
        const CArray<float>& bandwidth = m_pipe->m_graphs[CHUDPipe::GraphBandwidth]->m_series[0];
        ASSERT_EQ(bandwidth.getSize(), 1u);
        EXPECT_EQ(bandwidth[0], 4500.0f);

        // The count is changed behind the line's back: after half a second the old 3 must still be
        // shown, and the second half completes the second and brings the 9.
        m_application->m_networkCounters[CNetwork::CounterPacketsSent] = 9;
        m_pipe->update(0.5f);
        EXPECT_EQ(std::string(m_pipe->m_debugText.getBuffer()), expected("0 ms | 0 | 4.5 KBs (3) | 1.4 KBs (2)"))
            << "half a second";
        m_pipe->update(0.5f);
        EXPECT_EQ(std::string(m_pipe->m_debugText.getBuffer()), expected("0 ms | 0 | 4.5 KBs (9) | 1.4 KBs (2)"));
    }
} // namespace HUDPassesTest

namespace HUDPassesTest
{
    TEST_F(HUDBufferTest, WorldDebugDrawingShowsEachSpawnPointAsAFaintBoxAroundTheCamera)
    {
        // The viewed ship carries the spawn point's module 20 ahead of a camera that stands away from the origin:
        // the box is drawn relative to the camera.
        CMyEntityManager entities;
        m_client->m_actorManager =
            CRefPtr<CGameActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
        m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        m_client->m_player->m_viewedActorID = 1;
        CRefPtr<CMyEntity> carrier = entities.createEntity();
        auto* actor = new CActorComponent(m_client.get(), 1, 0);
        // The component is bound to its entity manager and type before it is added; the release
        // afterwards gives up the reference from new and leaves the entity holding the component.
        actor->setEntityManager(&entities, getComponentTypeID<CActorComponent>());
        carrier->addComponent(actor);
        actor->release();
        auto* modules = new CModulesComponent();
        modules->setEntityManager(&entities, getComponentTypeID<CModulesComponent>());
        carrier->addComponent(modules);
        modules->release();
        modules->m_modules.add(SModuleData());
        const SVec3DD eye(50.0, 0.0, 0.0);
        modules->m_modules[0].m_node = m_scene->getResourceManager()->createTransformNode(CNameTag());
        // The volume stands on its spawn position: its centre is half its height above the module.
        modules->m_modules[0].m_node->setPosition(eye + SVec3DD(0.0, -2.0, 20.0));
        // The slot matches the viewed actor's number set above, which is how the viewed ship is
        // found.
        m_client->m_actorManager->m_actors.setAt(1, carrier);
        m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
        SSpawnData spawn;
        spawn.m_size = SVec3DF(4.0f, 4.0f, 4.0f);
        // The direction points straight up, so its line appears as a vertical stroke at the centre
        // column.
        spawn.m_alignDir = SVec3DF(0.0f, 1.0f, 0.0f);
        m_client->m_spawnManager->m_spawnPoints.add(CRefPtr<CGameSpawnPoint>::adopt(
            new CGameSpawnPoint(m_client->m_spawnManager.get(), 0, 1, 0, spawn)));
        m_camera->setPosition(eye);

        // Draws the same scene with the switch on or off, so whatever differs between the two
        // pictures comes from the debug drawing alone.
        const auto render = [this](bool debug)
        {
            m_pipe->m_worldDebugVisible = debug;
            return drawn([this] { m_pipe->_renderWorld(m_camera.get()); });
        };
        const std::vector<std::uint8_t> shown = render(true);
        const std::vector<std::uint8_t> hidden = render(false);
        // The scene is undone once both pictures are taken: the spawn points go first, then the
        // ship's slot and the entity, and the player and actor manager last, all while the local
        // entity manager still exists.
        m_camera->setPosition(SVec3DD(0.0, 0.0, 0.0));
        m_client->m_spawnManager = nullptr;
        m_client->m_actorManager->m_actors[1] = nullptr;
        entities.removeEntity(carrier.get());
        m_client->m_player = nullptr;
        m_client->m_actorManager = nullptr;

        // The box's near face, 18 ahead, covers the far one: its square on the screen holds two faces of alpha
        // 0.2 everywhere, 1 - 0.8^2 of coverage; the direction's line runs straight up from the centre.
        const double f = 1.0 / std::tan(1.0471976 / 2.0);
        // Half the box's size, 2, seen from 18 ahead gives about 69 pixels on both axes, so the
        // box appears as a square.
        const double halfX = f / (static_cast<double>(C_W) / C_H) * 2.0 / 18.0 * C_W / 2.0;
        const double halfY = f * 2.0 / 18.0 * C_H / 2.0;
        int inside = 0;
        for (std::uint32_t y = 0; y < C_H; y += 3)
        {
            for (std::uint32_t x = 0; x < C_W; x += 3)
            {
                const double dx = std::abs(x + 0.5 - C_W / 2.0);
                const double dy = std::abs(y + 0.5 - C_H / 2.0);
                EXPECT_EQ(pixel(hidden, x, y)[3], 0);
                // The direction's line crosses the box in these columns and adds to its alpha, so
                // they are left out.
                if (dx < 3.0)
                {
                    continue;
                }
                // A band of one pixel on either side of the square's edge is not tested, since
                // coverage there depends on how the edge is rasterised. Inside, 0.36 of 255 is 92.
                if (dx < halfX - 1.0 && dy < halfY - 1.0)
                {
                    ++inside;
                    EXPECT_NEAR(pixel(shown, x, y)[3], 92, 2) << x << ", " << y;
                    EXPECT_GT(pixel(shown, x, y)[1], pixel(shown, x, y)[0]) << "green";
                }
                else if (dx > halfX + 1.0 || dy > halfY + 1.0)
                {
                    EXPECT_EQ(pixel(shown, x, y)[3], 0) << x << ", " << y;
                }
            }
        }
        // With every third pixel sampled, about 43 x 45 points fall inside the square; the bound
        // makes sure that the checks in the loop were really reached.
        EXPECT_GT(inside, 1000);
        // A line on a pixel edge lands on one of the two pixels beside it.
        const std::uint32_t above = C_H / 2 - static_cast<std::uint32_t>(halfY) - 20;
        EXPECT_GT(std::max(pixel(shown, C_W / 2 - 1, above)[3], pixel(shown, C_W / 2, above)[3]), 0) << "the direction";
    }
} // namespace HUDPassesTest

namespace HUDPassesTest
{
    TEST_F(HUDPassesTest, ThePlayerStateTakesTheViewedShipsNodeAndItsBodysMotion)
    {
        // Declared before the body made from it, so the body's reference is gone before the
        // physics object is destroyed.
        CTestPhysics physics;
        physics.makeDefaultMaterial();
        auto body = CRefPtr<CTestPhysicsBody>::adopt(physics.createTestBody(0));
        body->setLinearVelocity(SVec3DD(1.0, 2.0, 3.0), true);
        body->setAngularVelocity(SVec3DD(0.1, 0.2, 0.3), true);
        CMyEntityManager entities;
        m_client->m_actorManager =
            CRefPtr<CGameActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
        m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        m_client->m_player->m_viewedActorID = 4;
        CRefPtr<CMyEntity> ship = entities.createEntity();
        // Adds a component of any type to the ship, taking the type number from the pointer's own
        // type. The pointer stays usable after the release because the ship holds a reference.
        const auto add = [&](auto* comp)
        {
            comp->setEntityManager(&entities, getComponentTypeID<std::remove_pointer_t<decltype(comp)>>());
            ship->addComponent(comp);
            comp->release();
            return comp;
        };
        add(new CActorComponent(m_client.get(), 4, 0));
        CNodeComponent* node = add(new CNodeComponent());
        node->m_node = m_scene->getResourceManager()->createTransformNode(CNameTag());
        // The node stands where the display corrections put the ship, away from its body (at the origin).
        node->m_node->setPosition(SVec3DD(10.0, 20.0, 30.0));
        const SMatrix44F turn = SMatrix44F::rotationY(0.5f);
        node->m_node->setRotationMatrix(turn);
        CBodyComponent* bodyComp = add(new CBodyComponent());
        bodyComp->m_body = body;
        bodyComp->m_velocityCorrection = SVec3DD(0.5, 0.0, -1.0);
        m_client->m_actorManager->m_actors.setAt(4, ship);

        m_pipe->_gatherPlayerState();
        const SHUDPlayerState& state = m_pipe->m_player;
        EXPECT_EQ(state.m_position.x, 10.0);
        EXPECT_EQ(state.m_position.y, 20.0);
        EXPECT_EQ(state.m_position.z, 30.0);
        // The correction is added to the body's velocity: (1, 2, 3) and (0.5, 0, -1) give (1.5, 2,
        // 2). The angular velocity is taken over as it is.
        EXPECT_DOUBLE_EQ(state.m_velocity.x, 1.5);
        EXPECT_DOUBLE_EQ(state.m_velocity.y, 2.0);
        EXPECT_DOUBLE_EQ(state.m_velocity.z, 2.0);
        EXPECT_DOUBLE_EQ(state.m_angularVelocity.y, 0.2);
        for (int row = 0; row < 3; ++row)
        {
            // A turn about the y axis changes the x and z columns, so these are the ones that
            // would show a transposed or missing rotation.
            EXPECT_NEAR(state.m_orientation[row].x, turn(row, 0), 1e-6) << row;
            EXPECT_NEAR(state.m_orientation[row].z, turn(row, 2), 1e-6) << row;
        }
        // Without a physics body the ship stands still.
        bodyComp->m_body = nullptr;
        m_pipe->_gatherPlayerState();
        // The velocity correction is still set to 0.5 here, so zero shows that it is not applied
        // on its own when the body is missing.
        EXPECT_EQ(m_pipe->m_player.m_velocity.x, 0.0);
        EXPECT_EQ(m_pipe->m_player.m_angularVelocity.y, 0.0);

        // The slot is emptied and the entity removed while the local entity manager still exists,
        // before the player and the actor manager are released.
        m_client->m_actorManager->m_actors[4] = nullptr;
        entities.removeEntity(ship.get());
        m_client->m_player = nullptr;
        m_client->m_actorManager = nullptr;
    }
} // namespace HUDPassesTest
