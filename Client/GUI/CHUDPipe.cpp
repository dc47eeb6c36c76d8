// The HUD pipe: its construction and release, render targets and techniques, textures, settings, team colours
// and fonts. The drawing primitives, the passes, the per-frame update and the debug graphs are in the
// CHUDPipe*.cpp files beside it, with the instruments, markers, scan panel and screens.
#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientRingRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "IEngine/CApplication.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

using namespace Orvane::Engine;

namespace
{
    // Blend factors and binding kinds as the renderer numbers them.
    constexpr std::uint32_t C_HUD_BLEND_ONE = 1;
    constexpr std::uint32_t C_HUD_BLEND_SOURCE_ALPHA = 8;
    constexpr std::uint32_t C_HUD_BLEND_INVERSE_SOURCE_ALPHA = 9;
    // The renderer's cull modes: 1 front, 2 back, anything else none.
    constexpr std::uint32_t C_HUD_CULL_NONE = 0;
    constexpr float C_MAX_ANISOTROPY = 8.0f;
    // Indexed by the anti-aliasing quality. The 0 of quality 0 means no multisampled buffer at
    // all, since updateRenderTargets makes one only for more than 1 sample.
    constexpr std::uint32_t C_SAMPLE_COUNTS[4] = {0, 2, 4, 8};

    // Every HUD target takes the next number: no name is used twice in a process.
    std::atomic<std::uint32_t> s_targetCounter{0};

    // Runs in the constructor's initialiser list, before the base class exists, so a missing
    // client, application, scene or renderer raises before any part of the pipe is built. The
    // renderer is tested here because the constructor goes on to use it without a test of its own.
    CScene* clientScene(CClient* client)
    {
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        if (application == nullptr || application->m_scene == nullptr || application->m_renderer == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The HUD pipe needs the client's application scene\n");
        }
        return application->m_scene.get();
    }

    // A null texture is let through, so callers can pass the result of a load or of getTexture()
    // without testing it first.
    void setupTexture(CTexture* texture, TTexAddressMode address, TTexFilter filter)
    {
        if (texture == nullptr)
        {
            return;
        }
        texture->setAddressMode(address);
        texture->setFilter(filter);
    }
    constexpr std::int32_t C_GRAPH_SAMPLES = 500;

    // fetch_add returns the value before the addition, and all prefixes share the one counter. The
    // first multisampled pipe of a process therefore gets "_orvane_hudBufferAA_0" and
    // "_orvane_hudBuffer_1", and its next resize goes on from 2.
    CString numbered(const char* prefix)
    {
        CString name(prefix);
        name += CString::fromUInt(s_targetCounter.fetch_add(1));
        return name;
    }

    // The shaders' technique with its "matWorldViewProj" bound to the renderer's world-view-projection; null
    // without the technique or the constant.
    CRefPtr<CShaderTechnique> matrixTechnique(CShaderManager* shaders, const char* name, CVertexShader* vertex,
                                              const char* pixelPath)
    {
        CRefPtr<CPixelShader> pixel = shaders->createPixelShader(pixelPath, TShaderModel::SM40, 0);
        CRefPtr<CShaderTechnique> technique = shaders->createTechnique(CNameTag(name), vertex, pixel.get(), nullptr);
        // A technique that was not created takes the invalid id as well, so the one test below
        // covers both failures.
        const std::uint32_t id =
            technique ? technique->findConstantId(CString("matWorldViewProj")) : CShaderTechnique::InvalidConstantID;
        if (id == CShaderTechnique::InvalidConstantID)
        {
            return nullptr;
        }
        technique->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
        return technique;
    }
} // namespace

// The order of the steps matters: the targets, states, techniques and textures come first, then
// the objects that are handed this pipe. When a step raises, the destructor does not run; the
// members built so far are released by their own destructors. That is why each resource sits in a
// member that owns it as soon as it is made.
CHUDPipe::CHUDPipe(CClient* client)
    : CRenderPipe(clientScene(client), CNameTag("HUDPipe")), m_client(client), m_helmet(this),
      m_blur(getScene())
{
    m_helmet.m_radius = 0.1;
    m_helmet.m_axisZ = -0.065;
    // Reads m_client for the anti-aliasing quality, which works because the initialiser list has
    // already set it.
    updateRenderTargets();

    C3DRenderer* renderer = getRenderer();
    CStateBlockManager* states = renderer->getStateBlockManager();
    // HUD shapes come with straight alpha, and this state leaves premultiplied colour in the
    // buffer: white at alpha 0.5 over a transparent pixel is stored as colour 0.5, alpha 0.5. The
    // separate alpha factors matter here, because with source alpha as the factor the stored alpha
    // would be only 0.25.
    m_blendState = PostPasses::createBlendState(renderer, C_HUD_BLEND_SOURCE_ALPHA, C_HUD_BLEND_INVERSE_SOURCE_ALPHA,
                                                C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA);
    // The buffer's colour already contains its alpha, so it is added with factor one. Multiplying
    // by source alpha again would darken half-transparent parts: the 0.5 from above would reach
    // the screen as 0.25.
    m_compositeBlendState = PostPasses::createBlendState(renderer, C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA,
                                                         C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA);
    const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
    SRasterStateDesc raster;
    // Without culling a shape shows whichever way round its vertices run, so the drawing code need
    // not keep one winding.
    raster.m_cullMode = C_HUD_CULL_NONE;
    m_rasterState = states->createRasterStateBlock(raster, unnamed);
    SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
    // With neither depth test nor depth write, the order of drawing alone decides what covers
    // what.
    depth.m_depthEnabled = 0;
    depth.m_depthWrite = 0;
    m_depthStencilState = states->createDepthStencilStateBlock(depth, unnamed);

    _createTechniques();
    _loadTextures();
    m_icons = CRefPtr<CClientIcons>::adopt(new CClientIcons(this));
    m_icons->load(CClientIcons::C_ICONS_PATH);
    _updateHUDArea();
    _createCompositeResources();
    m_tradeRoute = CRefPtr<CClientTradeRoute>::adopt(new CClientTradeRoute(this));
    // The rows must stay in the order of TGraph, because the loop below uses the row number as the
    // graph's index. A new graph needs its enumerator before GraphCount and its row at the same
    // place; a missing last row would compile and leave a null title and a maximum of 0.
    const struct
    {
        const char* title;
        float maximum;
    } graphs[GraphCount] = {{"Frame render time (ms)", 10.0f}, {"Nb. Lights", 50.0f},      {"Nb. Sounds", 50.0f},
                            {"Nb. Projectiles", 100.0f},       {"Nb. Actors", 25.0f},      {"Nb. Nodes", 100.0f},
                            {"Nb. Triangles", 1000000.0f},     {"Bandwidth", 5000.0f},     {"Nb. Effects", 50.0f},
                            {"Process RAM (MB)", 1000.0f},     {"Raycasts", 10.0f}};
    for (std::uint32_t i = 0; i < GraphCount; ++i)
    {
        m_graphs[i] = CRefPtr<CClientDisplayGraph>::adopt(
            new CClientDisplayGraph(this, CString(graphs[i].title), C_GRAPH_SAMPLES, 0.0f, graphs[i].maximum));
    }
    // Index 1 is the second series; this is the only graph whose scale is changed here. It has to
    // follow the loop that creates the graphs.
    m_graphs[GraphBandwidth]->m_seriesScale[1] = 1000.0f;
    _createTextWidgets();
    m_camera = getScene()->getResourceManager()->createPerspectiveCamera(CNameTag::fromID(CNameTag::UnnamedID));
    // The objects from here on receive the pipe while it is still being built. During the
    // construction of the radars and the radial menu, getIndicators and getTargetSelector still
    // return null, so those constructors must not depend on them; the leaderboard, made last,
    // finds both.
    m_sphericalRadar = CRefPtr<CClientSphericalRadar>::adopt(new CClientSphericalRadar(this));
    m_ringRadar = CRefPtr<CClientRingRadar>::adopt(new CClientRingRadar(this));
    m_frontBackRadar = CRefPtr<CClientFrontBackRadar>::adopt(new CClientFrontBackRadar(this));
    m_radialMenu = CRefPtr<CRadialMenu>::adopt(new CRadialMenu(this));
    m_indicators = CRefPtr<CIndicatorsManager>::adopt(new CIndicatorsManager(this));
    m_targetSelector = CRefPtr<CClientTargetSelector>::adopt(new CClientTargetSelector(this));
    m_leaderboard = CRefPtr<CClientLeaderboard>::adopt(new CClientLeaderboard(this));
}

// Lets go of the resources in a chosen order instead of leaving it to the reverse order of
// declaration. Members not named here, such as the blur, follow when their own destructors run
// after this body.
CHUDPipe::~CHUDPipe()
{
    // Has to come first: it draws the shapes still kept and detaches technique and texture, for
    // which the techniques, states and textures released below must still exist.
    endBatch();
    m_sphericalRadar = nullptr;
    m_ringRadar = nullptr;
    m_frontBackRadar = nullptr;
    m_camera = nullptr;
    m_noiseTexture = nullptr;
    m_compositeTechnique = nullptr;
    // The constants are plain pointers that own nothing. Each is cleared along with the technique
    // it was looked up in, so that none is left pointing into a released one.
    m_paramsConstant = nullptr;
    m_blackGlowCompositeTechnique = nullptr;
    m_blackGlowParamsConstant = nullptr;
    m_downsampleTechnique = nullptr;
    m_resolveTechnique = nullptr;
    m_texelOffsetConstant = nullptr;
    m_biasConstant = nullptr;
    m_scaleConstant = nullptr;
    m_noTexTechnique = nullptr;
    m_texTechnique = nullptr;
    m_compositeBlendState = nullptr;
    m_blendState = nullptr;
    m_rasterState = nullptr;
    m_depthStencilState = nullptr;
    m_glowTargets[0] = nullptr;
    m_glowTargets[1] = nullptr;
    m_hudBufferAA = nullptr;
    m_hudBuffer = nullptr;
    m_icons = nullptr;
    m_tradeRoute = nullptr;
    m_shipHudTexture = nullptr;
    m_iconTexture = nullptr;
    m_keyboardMappingsTexture = nullptr;
    m_hudHelpTexture = nullptr;
    m_bloodFrameTexture = nullptr;
    m_titleLogoTexture = nullptr;
    m_areas.clear();
    // This popup is also queued in m_popups, so it is let go only once both this reference and the
    // queue's are dropped.
    m_serverStatePopup = nullptr;
    m_warnings = nullptr;
    m_popups.clear();
    m_textInput = nullptr;
    m_notificationArea = nullptr;
    m_chatArea = nullptr;
    m_messageArea = nullptr;
    for (CRefPtr<CClientDisplayGraph>& graph : m_graphs)
    {
        graph = nullptr;
    }
    m_leaderboard = nullptr;
    m_targetSelector = nullptr;
    m_radialMenu = nullptr;
    m_emissionHistory.clear();
    m_indicators = nullptr;
    // The helmet is a member by value and outlives this body, so its link back to the pipe is cut
    // here.
    m_helmet.m_pipe.reset();
    m_client.reset();
}

std::uint32_t CHUDPipe::sampleCountForQuality(std::int32_t quality)
{
    // Out-of-range settings take the nearest entry: -1 gives 0 samples, 2 gives 4 and 7 gives 8.
    return C_SAMPLE_COUNTS[std::clamp(quality, 0, 3)];
}

bool CHUDPipe::_clientStateIn(TClientState first, TClientState last) const
{
    const CClient* client = m_client.get();
    const CClientStateManager* states = client != nullptr ? client->m_stateManager.get() : nullptr;
    if (states == nullptr)
    {
        return false;
    }
    // The states are compared as numbers, so the answer depends on the order of TClientState, and
    // everything between the two bounds counts. A range from 4 to 7 also accepts 5, so picking out
    // 4, 6 and 7 takes more than one call. With first above last the result is false.
    const auto state = static_cast<std::int32_t>(states->m_state);
    return state >= static_cast<std::int32_t>(first) && state <= static_cast<std::int32_t>(last);
}

CClient* CHUDPipe::getClient() const
{
    return m_client.get();
}

// The rectangles are left, top, right, bottom in the 1920 x 1080 frame, unlike SHUDArea, which
// holds width and height. The message area from 710 to 1210 and the warnings from 660 to 1260 are
// both centred on 960; chat and notifications each keep 110 units from their side of the frame.
void CHUDPipe::_createTextWidgets()
{
    const auto area = [this](float left, float top, float right, float bottom, float duration) {
        auto made = CRefPtr<CClientTextArea>::adopt(new CClientTextArea(this, SVec4DF(left, top, right, bottom)));
        made->m_defaultDuration = duration;
        return made;
    };
    m_messageArea = area(710.0f, 120.0f, 1210.0f, 200.0f, 10.0f);
    m_messageArea->m_centred = true;
    m_messageArea->m_fadeRate = 2.0f;
    m_chatArea = area(110.0f, 760.0f, 610.0f, 978.0f, 60.0f);
    // Starts 4 units under the chat area's bottom edge at 978 and shares its left and right edges,
    // so moving one means moving the other.
    m_textInput = CRefPtr<CClientTextInput>::adopt(new CClientTextInput(this, SVec4DF(110.0f, 982.0f, 610.0f, 1010.0f)));
    m_notificationArea = area(1310.0f, 946.0f, 1810.0f, 1010.0f, 60.0f);
    m_warnings = CRefPtr<CClientWarningArea>::adopt(new CClientWarningArea(this, SVec4DF(660.0f, 195.0f, 1260.0f, 245.0f)));
}

// Both techniques share one vertex shader and differ only in the pixel shader. Each row points at
// the member to fill, so another HUD technique needs just a row.
void CHUDPipe::_createTechniques()
{
    CShaderManager* shaders = getRenderer()->getShaderManager();
    CRefPtr<CVertexShader> vertex =
        shaders->createVertexShader("$Dev/Client/Shaders/HUD.$VertexShaderExt", TShaderModel::SM40, 0);
    const struct
    {
        CRefPtr<CShaderTechnique>* technique;
        const char* name;
        const char* pixel;
    } techniques[] = {
        {&m_noTexTechnique, "_hudNoTex", "$Dev/Client/Shaders/HUDNoTex.$PixelShaderExt"},
        {&m_texTechnique, "_hudWithTex", "$Dev/Client/Shaders/HUDTex.$PixelShaderExt"},
    };
    for (const auto& t : techniques)
    {
        *t.technique = matrixTechnique(shaders, t.name, vertex.get(), t.pixel);
        // Null stands for a technique that was not created as well as for one without its matrix
        // constant. Either is fatal here, because the HUD's shapes are drawn with these two.
        if (*t.technique == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to load constant for HUD shader!\n");
        }
    }
}

void CHUDPipe::_loadTextures()
{
    CTextureManager* textures = getRenderer()->getTextureManager();
    const struct
    {
        CRefPtr<CTexture>* texture;
        const char* path;
        bool mips;
    } files[] = {
        {&m_shipHudTexture, "$Dev/Client/GUI/HUD/ShipHud.tga", true},
        {&m_iconTexture, "$Dev/Client/GUI/HUD/Icons.tga", true},
        {&m_keyboardMappingsTexture, "$Dev/Client/GUI/Screens/KeyboardMappings.png", false},
        {&m_hudHelpTexture, "$Dev/Client/GUI/Screens/HelperHUD.png", false},
        {&m_bloodFrameTexture, "$Dev/Client/GUI/HUD/BloodFrame.png", false},
        {&m_titleLogoTexture, "$Dev/Client/GUI/Screens/GameTitleLogo.png", false},
    };
    for (const auto& f : files)
    {
        *f.texture = textures->loadTexture(f.path, C_FORMAT_SRGB, f.mips);
        // A picture that did not load leaves its member null and the loop goes on without raising,
        // so code that draws with these textures has to allow for null.
        if (CTexture* texture = f.texture->get())
        {
            setupTexture(texture, TTexAddressMode::Clamp, TTexFilter::Anisotropic);
            texture->setMaxAnisotropy(C_MAX_ANISOTROPY);
        }
    }
}

// Failures are treated by how much depends on the program: without the composite technique
// construction stops, without the resolve technique a line is logged and the whole buffer is
// resolved, and the black-glow technique may stay null without a message. The constants are looked
// up once here and kept as plain pointers beside their techniques.
void CHUDPipe::_createCompositeResources()
{
    C3DRenderer* renderer = getRenderer();
    CShaderManager* shaders = renderer->getShaderManager();
    {
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag("_orvane_passThrough"));
        CRefPtr<CPixelShader> pixel = shaders->createPixelShader(
            "$Dev/Client/Shaders/HUDDownsampleThreshold.$PixelShaderExt", TShaderModel::SM40, 0);
        m_downsampleTechnique =
            shaders->createTechnique(CNameTag("_orvane_HUDDownsampleThresholdTech"), vertex.get(), pixel.get(), nullptr);
        m_texelOffsetConstant = PostPasses::findConstant(m_downsampleTechnique.get(), "g_texelOffset");
        m_biasConstant = PostPasses::findConstant(m_downsampleTechnique.get(), "g_bias");
        m_scaleConstant = PostPasses::findConstant(m_downsampleTechnique.get(), "g_scale");
    }
    // Looked up by name rather than loaded from a path, so the renderer must have registered its
    // immediate-mode shader before the pipe is made. Both composite techniques use it.
    CRefPtr<CVertexShader> immediate = shaders->findVertexShader(CNameTag("_orvane_vsImmediateMode"));
    m_compositeTechnique = matrixTechnique(shaders, "_orvane_HUDCompositeTech", immediate.get(),
                                           "$Dev/Client/Shaders/HUDComposite.$PixelShaderExt");
    if (m_compositeTechnique == nullptr)
    {
        ORVANE_RAISE(CInternalErrorException, "Failed to load constant for immediate mode shader!\n");
    }
    m_paramsConstant = PostPasses::findConstant(m_compositeTechnique.get(), "g_params");
    m_blackGlowCompositeTechnique = matrixTechnique(shaders, "_orvane_HUDCompositeBlackGlowTech", immediate.get(),
                                                    "$Dev/Client/Shaders/HUDCompositeBlackGlow.$PixelShaderExt");
    m_blackGlowParamsConstant = PostPasses::findConstant(m_blackGlowCompositeTechnique.get(), "g_params");
    // The resolve of the cells the HUD drew on; without it the renderer resolves the whole buffer.
    m_resolveTechnique = matrixTechnique(
        shaders, "_orvane_HUDResolveTech",
        shaders->createVertexShader("$Dev/Client/Shaders/HUD.$VertexShaderExt", TShaderModel::SM40, 0).get(),
        "$Dev/Client/Shaders/HUDResolve.$PixelShaderExt");
    if (m_resolveTechnique == nullptr)
    {
        logPrint("HUD: no resolve program for the drawn cells; the whole buffer is resolved\n");
    }
    // Loaded in the linear format, not the sRGB one of the pictures, so the sampled noise values
    // are not put through a colour conversion.
    m_noiseTexture =
        renderer->getTextureManager()->loadTexture("$Engine/Textures/Procedural/tilingNoise5d.tga", C_FORMAT_LINEAR, true);
    // Wrapping lets texture coordinates outside 0 to 1 repeat the noise; clamping would smear its
    // border texels instead.
    setupTexture(m_noiseTexture.get(), TTexAddressMode::Wrap, TTexFilter::Trilinear);
}

void CHUDPipe::updateRenderTargets()
{
    C3DRenderer* renderer = getRenderer();
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PostPasses::windowSize(renderer, width, height);
    // Only the size is compared. While it stays the same, a changed anti-aliasing quality does not
    // rebuild the targets; it is read again when they are next made.
    if (m_hudBuffer && m_hudBuffer->getTexture() != nullptr && m_hudBuffer->getTexture()->getWidth() == width &&
        m_hudBuffer->getTexture()->getHeight() == height)
    {
        return;
    }
    CTextureManager* textures = renderer->getTextureManager();
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    // Without a client or application the quality counts as 0, which gives a single-sampled HUD.
    const std::uint32_t wanted = sampleCountForQuality(application != nullptr ? application->m_antiAliasingQuality : 0);
    std::uint32_t samples = wanted;
    if (wanted > 1)
    {
        // The device may offer fewer samples than asked for: with 8 wanted and 4 supported, the
        // buffer gets 4. At 1 or less the multisampled buffer is dropped altogether.
        samples = renderer->getSupportedSampleCount(C_FORMAT_SRGB, wanted);
        static std::atomic<bool> s_reported{false};
        // exchange returns the former value, so the message appears once per process however often
        // the window is resized. The flag is touched only when samples really fall short, because
        // the comparison stands first.
        if (samples < wanted && !s_reported.exchange(true))
        {
            logPrint("HUD: %u samples asked for its buffer, the device makes %u\n", wanted, samples);
        }
    }
    if (samples > 1)
    {
        m_hudBufferAA = textures->createRenderTarget(CNameTag(numbered("_orvane_hudBufferAA_")), width, height,
                                                     C_FORMAT_SRGB, samples, 0, false);
        setupTexture(m_hudBufferAA->getTexture(), TTexAddressMode::Clamp, TTexFilter::Trilinear);
    }
    else
    {
        // Drops a twin left from an earlier call, which would still have the former window size.
        m_hudBufferAA = nullptr;
    }
    // Made in either case with one sample: it is the texture that the resolve writes and the
    // composite reads.
    m_hudBuffer = textures->createRenderTarget(CNameTag(numbered("_orvane_hudBuffer_")), width, height, C_FORMAT_SRGB,
                                               1, 0, false);
    setupTexture(m_hudBuffer->getTexture(), TTexAddressMode::Clamp, TTexFilter::Trilinear);

    // The remembered pointer belongs to a glow texture that is about to be replaced. Kept, it
    // could match a new texture at the same address and pass its uncleared content off as black.
    m_blackGlow = nullptr;
    // Half the HUD buffer's size, following it when the renderer resizes it.
    std::uint8_t data[12];
    // Packs the callback's 12 bytes: the id of the HUD buffer's name at offset 0, the width ratio
    // at 4 and the height ratio at 8. The id changes with every new buffer, so this has to come
    // after m_hudBuffer is created.
    const std::uint32_t id = m_hudBuffer->getTexture()->getName().getID();
    const float ratios[2] = {0.5f, 0.5f};
    std::memcpy(data, &id, 4);
    std::memcpy(data + 4, ratios, 8);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        // Halving is integer division, so 1919 gives 959, and a 1-pixel side would give 0 without
        // the lower bound of 1.
        m_glowTargets[i] = PostPasses::createTarget(renderer, std::max(1u, width / 2), std::max(1u, height / 2),
                                                    C_FORMAT_SRGB);
        m_glowTargets[i]->setResizeCallback(&textureRatioCallback, data, sizeof(data));
    }
    setupTexture(m_glowTargets[0]->getTexture(), TTexAddressMode::Clamp, TTexFilter::Trilinear);
    // Only the address mode is set on the second target; unlike target 0 it keeps the filter it
    // was created with.
    if (CTexture* second = m_glowTargets[1]->getTexture())
    {
        second->setAddressMode(TTexAddressMode::Clamp);
    }
}

// Fits the largest 16:9 rectangle into the window and centres it. A 2560 x 1080 window gives 1920
// x 1080 with its left edge at 320; a 1280 x 1024 window gives 1280 x 720 with its top edge at
// 152.
void CHUDPipe::_updateHUDArea()
{
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PostPasses::windowSize(getRenderer(), width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    m_screenSize = SVec2DF(w, h);
    float rw = w;
    float rh = w / C_FRAME_WIDTH * C_FRAME_HEIGHT;
    // Windows wider than 16:9 are limited by their height, the others by their width. The factor
    // lies just under 16/9, so an exact 1920 x 1080 window takes this branch, but both ways give
    // it the same rectangle.
    if (w > h * 1.77777f)
    {
        rw = h / C_FRAME_HEIGHT * C_FRAME_WIDTH;
        rh = h;
    }
    ORVANE_ASSERT_TEXT(std::fabs((rw / rh) - (1920.0f / 1080.0f)) < 0.001f,
                       "MAbs((rw / rh) - (1920.0f / 1080.0f)) < 0.001f");
    // Area 0 is added by the first call, and later calls overwrite it in place. Until then the
    // conversions from frame to window have no area to index.
    if (m_areas.isEmpty())
    {
        m_areas.add(SHUDArea());
    }
    m_areas[0].m_rect = SVec4DF(w / 2.0f - rw / 2.0f, h / 2.0f - rh / 2.0f, rw, rh);
}

// The colours are read before the text areas are styled, because the background and the line alpha
// derive from m_color. Calling it with null changes nothing.
void CHUDPipe::applySettings(CXMLNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    const struct
    {
        SColorF* color;
        const char* key;
    } colors[] = {{&m_color, "Color"},
                  {&m_enemyColor, "EnemyColor"},
                  {&m_allyColor, "AllyColor"},
                  {&m_neutralColor, "NeutralColor"},
                  {&m_hitColor, "HitColor"}};
    for (const auto& c : colors)
    {
        // The present colour is passed as the default, so a key missing from the node leaves its
        // colour unchanged, including one set by an earlier call.
        const SVec4DF read = node->getChildVec4DF(c.key, SVec4DF(c.color->r, c.color->g, c.color->b, c.color->a));
        *c.color = SColorF(read.x, read.y, read.z, read.w);
    }
    CXMLNode* emissive = node->getChild("Emissive");
    // An element that is there but empty counts as missing, so the present factor stays.
    if (emissive != nullptr && !emissive->getValue().isEmpty())
    {
        const float e = emissive->getFloatValue(m_emissive.x);
        // One number drives red, green and blue alike, while the fourth component stays 1.
        m_emissive = SVec4DF(e, e, e, 1.0f);
    }
    const SColorF background = textBackgroundColor();
    for (CClientTextArea* area : {m_messageArea.get(), m_chatArea.get(), m_notificationArea.get()})
    {
        // An area that does not exist is skipped. The chat input line and the warning area are not
        // styled here.
        if (area != nullptr)
        {
            area->m_backgroundColor = background;
            area->m_defaultLineColor = SColorF(0.333f, 0.815f, 0.725f, m_color.a);
        }
    }
}

CGUIFont* CHUDPipe::getFont(std::uint32_t sizeIndex) const
{
    CClient* client = m_client.get();
    return client != nullptr && client->m_uiManager != nullptr ? client->m_uiManager->getFont(sizeIndex) : nullptr;
}

SColorF CHUDPipe::scaleColor(const SColorF& color, float k)
{
    // Alpha is scaled too, and nothing is clamped, so a k above 1 can push components past 1.
    return SColorF(color.r * k, color.g * k, color.b * k, color.a * k);
}

SColorF CHUDPipe::getIndicatorColor(std::uint32_t index, std::uint8_t viewerTeam) const
{
    const CArray<SClientIndicatorInfo>* indicators = m_indicators != nullptr ? &m_indicators->getIndicators() : nullptr;
    // The tests run from left to right: the index is compared with the array's size only once the
    // array is known to exist.
    if (viewerTeam == SHUDTeamColors::C_NO_TEAM || indicators == nullptr || index >= indicators->getSize())
    {
        return m_neutralColor;
    }
    const SClientIndicatorInfo& indicator = (*indicators)[index];
    return SHUDTeamColors::color(viewerTeam, indicator.m_teamID, (indicator.m_serverFlags & 1u) != 0, m_neutralColor);
}

SColorF CHUDPipe::textBackgroundColor() const
{
    // With m_color at opaque white this gives 0.005 in red, green and blue and an alpha of 0.75:
    // nearly black with a trace of the HUD's tint.
    return SColorF(m_color.r * 0.005f, m_color.g * 0.005f, m_color.b * 0.005f, m_color.a * 0.75f);
}

// The order of the steps shapes the result. Incoming replaces the caller's colour first, so the
// emphasis works on the enemy colour, and the blink sets alpha before the fade and the pulse act
// on it. Only those last two are given the size.
void CHUDPipe::modulateIndicatorColor(const SClientIndicatorInfo& indicator, SColorF& color, float& size) const
{
    if (indicator.m_incoming != 0)
    {
        color = m_enemyColor;
    }
    // An id of -1 means nothing is selected. It is ruled out before the cast, which would turn it
    // into 4294967295 and could match an actor with that id. The target selector is used without a
    // null test, so this method needs a fully built pipe.
    const std::int32_t selected = m_targetSelector->getTargetActorID();
    // The radars' styling steps, with the occluded blink between emphasis and fade.
    CClientRadar::emphasize(color, indicator, selected != -1 && indicator.m_actorID == static_cast<std::uint32_t>(selected));
    if ((indicator.m_displayFlags & TIndicatorDisplayFlags::Occluded) != 0)
    {
        // Switches alpha fully on or off instead of easing it. The cosine repeats every 2 pi / 10,
        // about 0.63 of m_time, half of it visible; the shift by pi makes it start hidden at time
        // 0. All occluded indicators blink together, since they share m_time.
        color.a = std::cos(m_time * 10.0f + static_cast<float>(M_PI)) > 0.0f ? 1.0f : 0.0f;
    }
    CClientRadar::fade(color, size, indicator);
    CClientRadar::pulse(color, size, indicator);
}
