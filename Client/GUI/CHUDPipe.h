#pragma once

#include "Client/GUI/CClientDisplayGraph.h"
#include "Client/GUI/CClientHelmet.h"
#include "Client/GUI/HUDCoverage.h"
#include "Client/GUI/CClientPopupInfo.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientTextInput.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CRadialMenu.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "IGUI/Text/CGUIFont.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Pipes/Components/CGaussianBlur5x5.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CCamera;
    class CMyEntity;
    class CPerspectiveCamera;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;
class CClientIcons;
class CClientLeaderboard;
class CClientFrontBackRadar;
class CClientRingRadar;
class CClientSphericalRadar;
class CClientTradeRoute;
class CClientTargetSelector;
class CIndicatorsManager;
struct SClientIndicatorInfo;
struct SScanEcho;

// A gauge's displayed value, eased towards the raw one, and its hit flash while the raw value falls.
struct SHUDGauge
{
    float m_value = 0.0f;
    float m_last = 0.0f;
    float m_hit = 0.0f;
    float m_hitFade = 0.0f;
    float m_hitTimer = 0.0f;

    // A fall of more than 0.05 % of the maximum flashes for 0.5 s after the last fall; returns the flash's fade.
    float update(float value, float maximum, float rate, float dt);
};

// The viewed ship as the HUD draws it this frame.
struct SHUDPlayerState
{
    Orvane::Engine::SVec3DD m_position{0.0, 0.0, 0.0};
    Orvane::Engine::SVec3DD m_velocity{0.0, 0.0, 0.0};
    Orvane::Engine::SVec4DF m_orientation[4];
    Orvane::Engine::SVec3DD m_angularVelocity{0.0, 0.0, 0.0};
};

// One tile of the ship systems panel: steady in the HUD colour when on, blinking in the enemy colour for a
// warning and in the hit colour for a failure.
struct SHUDSystemTile
{
    Orvane::Engine::CNameTag m_icon;
    Orvane::Engine::CString m_label;
    bool m_on = false;
    bool m_failure = false;
    bool m_warning = false;
};

// What the HUD's batches and shapes did since the counts were last cleared: the renderer counts draws, not the
// technique and texture changes a batch makes. Read by the frame benchmark.
struct SHUDBatchStats
{
    std::uint32_t m_techniqueSwitches = 0;
    std::uint32_t m_textureSwitches = 0;
    std::uint32_t m_rects = 0;
    std::uint32_t m_lines = 0;
    std::uint32_t m_arcBands = 0;
    // Vertex pairs of the arc bands.
    std::uint32_t m_arcSteps = 0;
    std::uint32_t m_texturedQuads = 0;
    // Texts of the pipe's text calls, a shadowed one counted once.
    std::uint32_t m_texts = 0;
    // Triangles of no area that join kept strips (the renderer counts them with the rest).
    std::uint32_t m_joinTriangles = 0;
};

// A text as the HUD laid it out, in pixels: from the pen's start to its end, one line of its font high.
struct SHUDTextBox
{
    Orvane::Engine::CString m_text;
    float m_left = 0.0f;
    float m_top = 0.0f;
    float m_right = 0.0f;
    float m_bottom = 0.0f;
};

// The HUD's reference-frame rectangle in window pixels: left, top, width, height.
struct SHUDArea
{
    Orvane::Engine::SVec4DF m_rect{0.0f, 0.0f, 0.0f, 0.0f};
};

// The fraction of the dial in [0, 1] of a speed on ten ascending break points, each segment one ninth; at a
// break point the higher segment's value.
float mapSpeedScale(const double (&scale)[10], double speed);

// The render pipe of the head-up display: everything the HUD shows is drawn into its own sRGB HUD buffer and laid
// over the world with a glow. HUD layout is given in a 1920 x 1080 reference frame fitted 16:9 and centred into
// the window (area 0). Its drawing operations batch shapes by technique and texture so that consecutive shapes
// of one kind share one technique and one binding, and keep their vertices so that consecutive shapes of one
// batch, texture and matrices reach the renderer as one draw: lines as one line list, quads as one triangle list,
// and strips (rectangles, bands, glyphs) as one strip joined through triangles of no area. Main thread only.
class CHUDPipe : public Orvane::Engine::CRenderPipe
{
public:
    static constexpr float C_FRAME_WIDTH = 1920.0f;
    static constexpr float C_FRAME_HEIGHT = 1080.0f;
    // A shape or icon whose alpha is at most this is not drawn.
    static constexpr float C_ALPHA_EPSILON = 0.0001f;
    // Pixel formats: 8-bit RGBA in sRGB and linear.
    static constexpr std::uint32_t C_FORMAT_SRGB = 29;
    static constexpr std::uint32_t C_FORMAT_LINEAR = 28;
    // The statistics graphs, in the order they are made.
    enum TGraph : std::uint32_t
    {
        GraphFrameTime,
        GraphLights,
        GraphSounds,
        GraphProjectiles,
        GraphActors,
        GraphNodes,
        GraphTriangles,
        GraphBandwidth,
        GraphEffects,
        GraphProcessRAM,
        GraphRaycasts,
        GraphCount
    };
    // Batch kinds of m_curTechType.
    static constexpr std::int32_t C_BATCH_NONE = -1;
    static constexpr std::int32_t C_BATCH_UNTEXTURED = 0;
    static constexpr std::int32_t C_BATCH_TEXTURED = 1;
    static constexpr std::int32_t C_BATCH_TEXT = 2;
    static constexpr std::uint32_t C_MATCH_SCORE_FONT = 24;
    // Position and colour; position, colour and texture coordinate set 0.
    static constexpr std::uint32_t C_FORMAT_COLOR =
        Orvane::Engine::ImmediateFormat::Position | Orvane::Engine::ImmediateFormat::Color;
    static constexpr std::uint32_t C_FORMAT_TEXTURED = C_FORMAT_COLOR | Orvane::Engine::ImmediateFormat::TexCoord0;

    // In the client's application scene, named "HUDPipe"; CInvalidArgumentException without one. A HUD
    // technique without its matrix constant: CInternalErrorException.
    explicit CHUDPipe(CClient* client);
    ~CHUDPipe() override;
    CHUDPipe(const CHUDPipe&) = delete;
    CHUDPipe& operator=(const CHUDPipe&) = delete;

    // The samples of the multisampled HUD buffer for an anti-aliasing quality 0 to 3 (others clamped).
    static std::uint32_t sampleCountForQuality(std::int32_t quality);

    // (Re)creates the HUD buffer, its multisampled twin and the two half-size glow targets for the window's
    // size; nothing when the HUD buffer has that size already. Every name is new: a process-wide counter.
    void updateRenderTargets();
    // m_screenSize and area 0 from the window's size.
    void _updateHUDArea();
    // The colours and the emissive factor of the game configuration's "HUD" node; what is missing keeps its value.
    void applySettings(Orvane::Engine::CXMLNode* node);

    // Batches: each draws the kept shapes and ends the batch of another kind first, so that the caller may draw
    // through the renderer itself after it; endBatch leaves no technique attached, no texture bound or held.
    void beginUntextured();
    void beginTextured(Orvane::Engine::CTexture* texture);
    void beginText();
    void endBatch();
    // Draws the shapes kept since the last draw as one primitive, with the matrices and the texture they were
    // given under. Code that draws through the renderer, binds a texture or sets a viewport between the pipe's
    // shapes calls it first (the batch calls, setHUDStates and _setScreenProjection do).
    void flushShapes();

    // Shapes in pixels (the 3D radar's quads in the HUD camera's space), through the renderer's immediate mode.
    void drawRect(float x0, float y0, float x1, float y1, const Orvane::Engine::SColorF& color);
    void drawLine(float x0, float y0, float x1, float y1, const Orvane::Engine::SColorF& color);
    // An axis whose step is not positive (an empty rectangle, no cells) draws no lines.
    void drawGrid(float x0, float y0, float x1, float y1, std::uint32_t columns, std::uint32_t rows,
                  const Orvane::Engine::SColorF& color);
    void drawThickLine(float x0, float y0, float x1, float y1, float halfWidth, const Orvane::Engine::SColorF& color0,
                       const Orvane::Engine::SColorF& color1);
    void drawArcBand(float cx, float cy, float radiusA, float radiusB, float angleA, float angleB,
                     const Orvane::Engine::SColorF& innerColor, const Orvane::Engine::SColorF& outerColor,
                     float stepFactor);
    // uv = (u0, v0, u1, v1); a positive angle turns the rectangle clockwise on screen.
    void drawTexturedRect(float x0, float y0, float x1, float y1, const Orvane::Engine::SVec4DF& uv,
                          const Orvane::Engine::SColorF& color, float angle);
    void drawTexturedQuad(const Orvane::Engine::SVec3DF& p0, const Orvane::Engine::SVec3DF& p1,
                          const Orvane::Engine::SVec3DF& p2, const Orvane::Engine::SVec3DF& p3,
                          const Orvane::Engine::SVec2DF& uv0, const Orvane::Engine::SVec2DF& uv1,
                          const Orvane::Engine::SColorF& color);
    // The icon of the name-tag id from the icon texture; an unknown name draws nothing and keeps the batch.
    void drawIcon(float x0, float y0, float x1, float y1, std::uint32_t nameHash, const Orvane::Engine::SColorF& color,
                  float angle);

    // A HUD text with its top-left corner at (x, y) in pixels: a black shadow one pixel right and down in the
    // text's alpha, then the text; nothing for an invisible colour. Begins a text batch.
    void drawShadowedText(Orvane::Engine::CGUIFont* font, float x, float y, const Orvane::Engine::CString& text,
                          const Orvane::Engine::SColorF& color);
    // A text as the font draws it, kept with the batch's other shapes; begins a text batch. Returns the pen x
    // after the text (x without a font).
    float drawText(Orvane::Engine::CGUIFont* font, float x, float y, const Orvane::Engine::CString& text,
                   const Orvane::Engine::SColorF& color);
    // The UI manager's font of the size index (scaled to the window); null without a UI manager.
    Orvane::Engine::CGUIFont* getFont(std::uint32_t sizeIndex) const;
    // Every component times k.
    static Orvane::Engine::SColorF scaleColor(const Orvane::Engine::SColorF& color, float k);
    // The team colour of the indicator at the index as the viewer's team sees it (palette B for the server's
    // flag bit 0); neutral without a viewer team, outside the array or for an indicator without a team.
    Orvane::Engine::SColorF getIndicatorColor(std::uint32_t index, std::uint8_t viewerTeam) const;
    // The fill behind the text areas and the chat line: m_color darkened, three quarters of its alpha.
    Orvane::Engine::SColorF textBackgroundColor() const;
    // The indicator's state on its colour and half size: incoming, selected or highlighted, occluded blink, the
    // fade-in of a new indicator and the pulse of a fresh message.
    void modulateIndicatorColor(const SClientIndicatorInfo& indicator, Orvane::Engine::SColorF& color,
                                float& size) const;

    // Reference frame (1920 x 1080) to window pixels through area 0, and pixel lengths back; an empty m_areas
    // is an index fault of the array.
    float hudToScreenX(float x) const;
    float hudToScreenY(float y) const;
    float hudToScreenWidth(float w) const;
    float screenToHudWidth(float p) const;

    // The keyboard mappings (m_helpScreen 1) or the HUD help picture (2) centred on the frame, faded by
    // m_helpScreenAlpha; nothing at an alpha of 0.001 or less.
    void drawHelpOverlay();
    // A help screen is shown: the schemes, the key handlers and the held input read it.
    bool isHelpScreenShown() const { return m_helpScreen != 0; }

    // The two team scores with their tug-of-war bar at the top centre, and with the clock the match time; nothing
    // at HUD level 0.
    void drawMatchScore(bool withClock);
    // Where the bar splits, in the reference frame: 960 while the scores sum to 0 or less.
    static float matchScoreSplit(float s0, float s1, float s2);
    // Hours and minutes of the match time.
    static Orvane::Engine::CString matchClockText(double seconds);

    // While the player scouts an actor: the eased progress bar under the top edge, the label with the target's
    // name and the percentage; without a scan target the eased progress drops to 0 and nothing draws.
    void drawScanProgress();
    // While the viewed ship's scanner is on: its echoes as Gaussian bumps over a logarithmic axis, each coloured
    // by its allegiance, the selected one drawn brighter.
    void drawScannerSpectrum();
    // The selected target's name and class on a bar in its colour, its shield and armour percentages under it;
    // y0 is the panel's top in the reference frame.
    void drawTargetInfo(float y0);
    // "%d %%" of the progress clamped to [0, 1].
    static Orvane::Engine::CString scanPercentText(float progress);
    // The spectrum's samples over [0, 1]: the sum of every echo's bump, and the echo (numbered from 1, 0 for none)
    // whose bump is highest by more than 0.5 % plus 0.005 (earlier echoes keep ties). Echoes are read as centre =
    // smoothed value, width = smoothed period, strength = smoothed strength.
    static constexpr std::uint32_t C_SPECTRUM_SAMPLES = 500;
    static void sampleSpectrum(const Orvane::Engine::CArray<SScanEcho>& echoes, float (&sums)[C_SPECTRUM_SAMPLES],
                               std::uint32_t (&owners)[C_SPECTRUM_SAMPLES]);
    // The scan label: "UI_Scanning" with the name of the target's active indicator, else "Unknown".
    Orvane::Engine::CString scanLabel(std::uint16_t targetID) const;
    // An echo's colour: allegiance below 1 leans to the ally colour, above 1 to the enemy colour, 1 is neutral.
    static Orvane::Engine::SColorF echoColor(float allegiance, const Orvane::Engine::SColorF& neutral,
                                             const Orvane::Engine::SColorF& ally, const Orvane::Engine::SColorF& enemy);
    // The class's "ClassName" of its "CActorComponent" element, else the default text of the actor type.
    Orvane::Engine::CString targetClassText(std::uint32_t classID, std::uint8_t type) const;

    // The main menu's screen: the title logo, the version line and the blinking prompt.
    void drawMenuScreen();
    // While observing: dark bands at the top and bottom with the mode's title, the viewed actor's name in its
    // team's colour and, except when spectating, the keys to respawn and to switch the viewed actor.
    void drawObserverBanner();
    // Whether ships can spawn at the viewed actor, centred near the top.
    void drawSpawnState();
    // The spawn state's text and colour; false when nothing is shown (HUD level 0, external view, no viewed actor,
    // no spawn bay).
    bool spawnStateLine(Orvane::Engine::CString& text, Orvane::Engine::SColorF& color);
    // The display names of the keys bound to an input event, joined by "+"; empty for an unknown event.
    Orvane::Engine::CString eventKeysText(const char* eventName) const;
    // The off-screen pass while a menu tab is shown: only the match score, without the clock, in the game states.
    void renderUnderMenuTab(Orvane::Engine::CCamera* camera);

    // Blend, depth-stencil and raster states of HUD drawing.
    void setHUDStates();

    // The speed dial right of the centre with its markers, the speed, warp and throttle texts, the two icons and,
    // near a planet, the altitude.
    void drawSpeed();
    // The arc gauges around the centre: armour and shield on the left, energy and heat on the right.
    void drawArmor();
    void drawShield();
    void drawEnergy();
    void drawHeat();
    // The recent energy emissions as a curve in a box whose top is y0 (reference frame).
    void drawEmissionGraph(float y0);
    // The viewed ship's fire groups, one 28-unit row each from y0 down (reference frame), then its shared
    // chaff and mine pools.
    void drawWeaponGroups(float y0);
    // The status tiles along the top edge of the systems that have something to report.
    void drawShipSystems();
    // Everything the HUD attaches to objects in space, in window pixels: the indicators' markers, the selected
    // target's frame and box, badges, the formation beacon, the turrets' aim markers, labels, the debug labels
    // and last the lead reticles. The camera node projects through the visor.
    void drawTargetMarkers(Orvane::Engine::CCamera* camera);
    // One reticle for every armed, hand-aimed fire group whose weapon shows one, numbered in group order.
    void drawLeadReticles(Orvane::Engine::CCamera* camera);
    // The reticle of the fire group at the aim point that meets its target; a reticle id of 16 or more is
    // reported and the work goes on.
    void drawLeadReticle(Orvane::Engine::CCamera* camera, std::int32_t group, std::uint32_t reticleID);
    // The velocity and reverse-velocity markers, the crosshair and a capital ship's ordered orientation.
    void drawFlightMarkers(Orvane::Engine::CCamera* camera);
    // The steering dot with its line from the centre, or a crosshair, while the cursor is in use.
    void drawNavigationCursor();
    // The connection light in the lower left and the mark on the frame centre.
    void drawScreenCenter();
    // The debug view's names of the viewed ship's hardpoints whose weapons are drawn, at their places through the
    // helmet.
    void drawHardpointNames(Orvane::Engine::CCamera* camera);
    // One tile with its top-left corner at (x, y) in the reference frame; nothing when no flag is set.
    void drawSystemTile(const SHUDSystemTile& tile, float x, float y);

    // Once a frame: clocks, eased values, the HUD level, the viewed ship's gauges, brightness and flicker, and
    // the popup queue with the warm-up and end-of-match popup.
    void update(float dt) override;
    // The viewed ship's place and motion for this frame's drawing; m_observing from the client state.
    void _gatherPlayerState();
    // The viewed actor changed: gauges and emission history start again from the new ship.
    void resetPlayerGauges();

    // The on-screen walk: the clear and the composite, without the children, which draw into the HUD buffer
    // in the off-screen pass instead of a second time flat on the back buffer.
    void render(Orvane::Engine::CCamera* camera) override;
    // Lays the HUD buffer and its glow over the back buffer through the visor, then the damage flashes, the
    // screen fade and the statistics line.
    void composite(Orvane::Engine::CCamera* camera);
    // Pixels with y down over the window, shaken with the camera; refreshes the window size and area 0.
    void _setScreenProjection();
    // The scene camera's 3D part and the markers.
    void _renderWorld(Orvane::Engine::CCamera* camera);
    // The instruments, texts, popups and overlays, in the HUD camera's space and then in pixels.
    void _renderOverlay(Orvane::Engine::CCamera* camera);
    // With world debug drawing on, a line from the selected target to its AI target position and a dot there, in
    // positions relative to the camera.
    void drawAiDebugTarget(Orvane::Engine::CCamera* camera);
    // The red frame over the screen (areas 4 or 5) or along the edges whose intensity is above 0.001. A
    // window without width or height draws none.
    void drawDamageFlashes();
    // A new popup on the banner rectangle, appended to the queue, for the caller to fill.
    Orvane::Engine::CRefPtr<CClientPopupInfo> addPopup(std::uint8_t kind);
    // The viewed actor's entity, null without one or when it does not exist (after a logged assertion).
    Orvane::Engine::CMyEntity* getPlayerActor() const;

    // The player's camera shows the ship from outside (view 3): the ship's instruments and radars step aside.
    bool _cameraIsExternal() const;
    // The client's state lies between first and last, both included; false without a state manager.
    bool _clientStateIn(TClientState first, TClientState last) const;

    CClient* getClient() const;
    const Orvane::Engine::CArray<SHUDArea>& getAreas() const { return m_areas; }
    CClientIcons* getIcons() const { return m_icons.get(); }
    CClientHelmet* getHelmet() { return &m_helmet; }
    CIndicatorsManager* getIndicators() const { return m_indicators.get(); }
    CClientTargetSelector* getTargetSelector() const { return m_targetSelector.get(); }
    CClientTextArea* getMessageArea() const { return m_messageArea.get(); }
    CClientTextArea* getChatArea() const { return m_chatArea.get(); }
    CClientTextArea* getNotificationArea() const { return m_notificationArea.get(); }
    CClientTextInput* getTextInput() const { return m_textInput.get(); }
    CClientWarningArea* getWarnings() const { return m_warnings.get(); }
    CClientLeaderboard* getLeaderboard() const { return m_leaderboard.get(); }
    CRadialMenu* getRadialMenu() const { return m_radialMenu.get(); }

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::int32_t m_hudLevelSetting = 1;
    std::uint32_t m_hudLevel = 2;
    Orvane::Engine::CRefPtr<Orvane::Engine::CDepthStencilStateBlock> m_depthStencilState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRasterStateBlock> m_rasterState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CBlendStateBlock> m_blendState;
    Orvane::Engine::CArray<SHUDArea> m_areas;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_shipHudTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_iconTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_keyboardMappingsTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_hudHelpTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_bloodFrameTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_titleLogoTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_noTexTechnique;
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_texTechnique;
    Orvane::Engine::SVec4DF m_emissive{10000.0f, 10000.0f, 10000.0f, 1.0f};
    float m_brightness = 1.0f;
    Orvane::Engine::SColorF m_color{1.0f, 1.0f, 1.0f, 1.0f};
    Orvane::Engine::SColorF m_enemyColor{1.0f, 0.0f, 0.0f, 1.0f};
    Orvane::Engine::SColorF m_allyColor{0.0f, 1.0f, 0.0f, 1.0f};
    Orvane::Engine::SColorF m_neutralColor{0.5f, 0.5f, 0.5f, 1.0f};
    Orvane::Engine::SColorF m_hitColor{1.0f, 0.0f, 0.0f, 1.0f};
    // Once-a-second statistics line of the composite.
    Orvane::Engine::CString m_debugText;
    // Help overlay shown: 0 none, 1 keyboard mappings, 2 HUD help screen.
    std::int32_t m_helpScreen = 0;
    // Eased visibility of the help overlay.
    float m_helpScreenAlpha = 0.0f;
    // The HUD is in a game: the server's state messages set it, its "Fade" event clears it.
    bool m_inGame = false;
    // The overlay screen shown on the first entry into a game (1); 0 none.
    std::int32_t m_overlayScreen = 0;
    Orvane::Engine::SVec2DF m_screenSize{0.0f, 0.0f};
    std::int32_t m_curTechType = C_BATCH_NONE;
    SHUDBatchStats m_batchStats;
    // When set, every text the pipe draws adds its box: what the layout checks of the HUD's screens read.
    std::vector<SHUDTextBox>* m_textBoxes = nullptr;
    // One vertex of the kept shapes.
    struct SKeptVertex
    {
        Orvane::Engine::SVec3DF m_position;
        Orvane::Engine::SColorF m_color;
        float m_u = 0.0f;
        float m_v = 0.0f;
    };
    // The shapes not drawn yet and what they are drawn with: the primitive, the format, the texture (a font's
    // atlas for texts), and what the renderer held when they were kept: unit 0's texture, the technique, the
    // matrices, the draw and viewport counts.
    Orvane::Engine::CArray<SKeptVertex> m_kept;
    Orvane::Engine::TPrimitiveType m_keptType = Orvane::Engine::TPrimitiveType::None;
    std::uint32_t m_keptFormat = 0;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_keptTexture;
    const Orvane::Engine::CTexture* m_keptUnitTexture = nullptr;
    const Orvane::Engine::CShaderTechnique* m_keptTechnique = nullptr;
    Orvane::Engine::SMatrix44F m_keptMatrices[3];
    std::uint32_t m_keptDrawCalls = 0;
    std::uint32_t m_keptViewports = 0;
    // Scratch of the text and arc-band paths.
    Orvane::Engine::CArray<Orvane::Engine::CGUIFont::SGlyphQuad> m_glyphs;
    Orvane::Engine::CArray<SKeptVertex> m_strip;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_curTex;
    float m_time = 0.0f;
    float m_frameTime = 0.0f;
    bool m_debugGraphsVisible = false;
    bool m_debugTextVisible = false;
    Orvane::Engine::CRefPtr<CClientDisplayGraph> m_graphs[GraphCount];
    // The server's trade routes as ribbons in the scene.
    Orvane::Engine::CRefPtr<CClientTradeRoute> m_tradeRoute;
    // Decaying damage-flash intensities: edges top, right, bottom, left, then two full-screen ones.
    float m_flashes[6] = {};
    // The 3D pass draws the spawn points, the AI debug target and the hardpoint names.
    bool m_worldDebugVisible = false;
    Orvane::Engine::CRefPtr<CClientIcons> m_icons;
    // One record per actor id the HUD may show, and the player's selected target among them.
    Orvane::Engine::CRefPtr<CIndicatorsManager> m_indicators;
    Orvane::Engine::CRefPtr<CClientTargetSelector> m_targetSelector;
    Orvane::Engine::CRefPtr<CClientLeaderboard> m_leaderboard;
    // The hold-to-open command menu around the centre.
    Orvane::Engine::CRefPtr<CRadialMenu> m_radialMenu;
    // Spawn menu or observing (client state 4, 6 or 7).
    bool m_observing = false;
    // Screen fade, 1 fully visible; the fade switch m_fadeDirection 1 fades in, anything else out.
    float m_fade = 0.0f;
    std::int32_t m_fadeDirection = 0;
    // HUD shown this frame (flickers on a damaged ship).
    bool m_visible = true;
    float m_leadPulse = 0.0f;
    float m_leadPulseLatch = 0.0f;
    // Eased marker places in normalised window coordinates: the lead reticles by id, then the aim markers of
    // the first 128 hardpoints.
    static constexpr std::uint32_t C_RETICLE_COUNT = 16;
    static constexpr std::uint32_t C_MARKER_POSITION_COUNT = 144;
    Orvane::Engine::SVec2DF m_markerPositions[C_MARKER_POSITION_COUNT] = {};
    SHUDGauge m_armorGauge;
    SHUDGauge m_shieldGauge;
    SHUDGauge m_energyGauge;
    float m_heat = 0.0f;
    // Up to 100 samples of the viewed ship's energy emission.
    Orvane::Engine::CArray<float> m_emissionHistory;
    float m_emissionTimer = 0.0f;
    float m_flickerTimer = 0.0f;
    // Eased team scores and the seconds since one last jumped by more than 1.
    float m_teamScores[3] = {};
    // The scouting progress eased while the player scouts.
    float m_scanProgress = 0.0f;
    float m_scoreStableTime = 0.0f;
    // Prediction corrections of the client player between two samplings of the statistics.
    std::uint32_t m_bandwidthSample = 0;
    SHUDPlayerState m_player;
    // The warm-up or end-of-match popup, also queued in m_popups.
    Orvane::Engine::CRefPtr<CClientPopupInfo> m_serverStatePopup;
    // Top centre (centred lines), bottom left (chat) and bottom right.
    Orvane::Engine::CRefPtr<CClientTextArea> m_messageArea;
    Orvane::Engine::CRefPtr<CClientTextArea> m_chatArea;
    Orvane::Engine::CRefPtr<CClientTextArea> m_notificationArea;
    // The chat line under the chat area.
    Orvane::Engine::CRefPtr<CClientTextInput> m_textInput;
    // Only the first is shown and advanced.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CClientPopupInfo>> m_popups;
    Orvane::Engine::CRefPtr<CClientWarningArea> m_warnings;
    // The visor the composite shows the HUD buffer on.
    CClientHelmet m_helmet;
    // Where the last off-screen pass drew into the HUD buffer: the composite shows the visor only there.
    CHUDCoverage m_coverage;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRenderTargetView> m_hudBuffer;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRenderTargetView> m_hudBufferAA;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRenderTargetView> m_glowTargets[2];
    // The glow texture known to be black, and its size then; null until cleared and after the targets change.
    const Orvane::Engine::CTexture* m_blackGlow = nullptr;
    Orvane::Engine::SVec2DF m_blackGlowSize;
    Orvane::Engine::CRefPtr<Orvane::Engine::CBlendStateBlock> m_compositeBlendState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_downsampleTechnique;
    Orvane::Engine::CShaderConstant* m_texelOffsetConstant = nullptr;
    Orvane::Engine::CShaderConstant* m_biasConstant = nullptr;
    Orvane::Engine::CShaderConstant* m_scaleConstant = nullptr;
    // Resolves the multisampled buffer's drawn cells; null when its program is missing.
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_resolveTechnique;
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_compositeTechnique;
    Orvane::Engine::CShaderConstant* m_paramsConstant = nullptr;
    // The composite that does not read the glow, while glow target 0 is known to be black; null without it.
    Orvane::Engine::CRefPtr<Orvane::Engine::CShaderTechnique> m_blackGlowCompositeTechnique;
    Orvane::Engine::CShaderConstant* m_blackGlowParamsConstant = nullptr;
    Orvane::Engine::CGaussianBlur5x5 m_blur;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> m_noiseTexture;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPerspectiveCamera> m_camera;
    Orvane::Engine::CRefPtr<CClientSphericalRadar> m_sphericalRadar;
    Orvane::Engine::CRefPtr<CClientRingRadar> m_ringRadar;
    Orvane::Engine::CRefPtr<CClientFrontBackRadar> m_frontBackRadar;

protected:
    // The whole HUD into the HUD buffer, the children included, then its resolve and glow.
    void _renderOffscreen(Orvane::Engine::CCamera* camera) override;
    void _renderOnScreen(Orvane::Engine::CCamera* camera) override;

private:
    // Glow target 0 for the composite: the HUD buffer's bright part at half size, blurred.
    void _renderGlow();
    // The multisampled buffer into m_hudBuffer: only the cells of m_coverage, the rest left transparent.
    void _resolveHUDBuffer();
    // The batch calls without drawing the kept shapes first, for the pipe's own shapes: a switch of technique or
    // texture still draws them.
    void _beginUntextured();
    void _beginTextured(Orvane::Engine::CTexture* texture);
    void _beginText();
    // Room for shapes of the primitive (a triangle list or strip, a line list), format and texture: the kept
    // shapes are drawn first unless they share them and the renderer's state is as it was when they were kept.
    void _keep(Orvane::Engine::TPrimitiveType type, std::uint32_t format, Orvane::Engine::CTexture* texture);
    // Keeps a triangle strip after the kept one, with each of its triangles in the vertex order it has alone.
    void _keepStrip(const SKeptVertex* vertices, std::uint32_t count);
    // The renderer's draw count after kept shapes grew.
    void _keptGrown();
    // Keeps the laid-out glyphs of m_glyphs of the font's atlas: those before split in one colour, the rest in
    // the other.
    void _keepGlyphs(Orvane::Engine::CGUIFont* font, std::uint64_t split, const Orvane::Engine::SColorF& before,
                     const Orvane::Engine::SColorF& after);
    // Adds a drawn text's box to m_textBoxes when it is set.
    void _recordText(Orvane::Engine::CGUIFont* font, float x, float y, float end, const Orvane::Engine::CString& text);
    // Step of the frame update: the warm-up and end-of-match popup follows the game phase.
    void _updateServerStatePopup();
    // Step of the frame update: the scores ease towards the game's, and a jump restarts their stable time.
    void _easeTeamScores(float dt);
    // Step of the frame update: while the player scouts, the eased progress follows the player's.
    void _easeScanProgress(float dt);
    // The text of a localised id from the application's string table.
    Orvane::Engine::CString _localized(const char* id) const;
    // World debug drawing: every spawn point's volume as a faint box with a line along its direction.
    void _drawSpawnPoints(Orvane::Engine::CCamera* camera);
    // Step of the frame update: once a second of frames, the statistics line of the composite.
    void _updateStatisticsLine(float dt);
    // Step of the frame update while the graphs are shown: this frame's statistics, then every graph steps.
    void _sampleGraphs(float dt);
    // The graphs in the reference frame, one under the other.
    void _renderGraphs();
    // The three text areas, the chat line and the warning area on their rectangles of the reference frame.
    void _createTextWidgets();
    void _createTechniques();
    void _loadTextures();
    void _createCompositeResources();
    // The technique's "g_hdrColor" takes m_emissive, when it has one.
    void _setEmissive(Orvane::Engine::CShaderTechnique* technique);
};
