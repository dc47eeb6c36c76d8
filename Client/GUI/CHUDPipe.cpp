#include "Client/GUI/CHUDPipe.h"

#include "Client/CClient.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientRingRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkSocket.h"
#include "Common/Actors/CGameActorManager.h"
#include "Client/GUI/TextArguments.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameSpawnPoint.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameGlobal.h"
#include "IGUI/Text/CGUIFont.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CSystem.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISound/C3DSound.h"
#include "ISound/CSound.h"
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
    constexpr float C_ANGLE_EPSILON = 1.1920929e-7f;
    // 2^-23: a sound this quiet counts as silent.
    constexpr float C_FLOAT_EPSILON = 1.1920929e-7f;
    constexpr float C_ARC_STEP = 0.05f;
    // Position and colour; position, colour and texture coordinate set 0.
    constexpr std::uint32_t C_FORMAT_COLOR = ImmediateFormat::Position | ImmediateFormat::Color;
    constexpr std::uint32_t C_FORMAT_TEXTURED = C_FORMAT_COLOR | ImmediateFormat::TexCoord0;
    constexpr std::uint32_t C_SAMPLE_COUNTS[4] = {0, 2, 4, 8};

    // Every HUD target takes the next number: no name is used twice in a process.
    std::atomic<std::uint32_t> s_targetCounter{0};

    CScene* clientScene(CClient* client)
    {
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        if (application == nullptr || application->m_scene == nullptr || application->m_renderer == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The HUD pipe needs the client's application scene\n");
        }
        return application->m_scene.get();
    }

    bool visible(const SColorF& color)
    {
        return color.a > CHUDPipe::C_ALPHA_EPSILON;
    }

    void texturedVertex(C3DRenderer* renderer, const SVec3DF& position, float u, float v, const SColorF& color)
    {
        renderer->resetVertexColor();
        renderer->setVertexColor(color);
        renderer->setVertexTexCoord(0, u, v, 0.0f);
        renderer->setVertexPosition(position);
        renderer->emitVertex();
    }

    void setupTexture(CTexture* texture, TTexAddressMode address, TTexFilter filter)
    {
        if (texture == nullptr)
        {
            return;
        }
        texture->setAddressMode(address);
        texture->setFilter(filter);
    }

    // The banner rectangle of popups in the reference frame: left, top, right, bottom.
    const SVec4DF C_POPUP_RECT(645.0f, 1.0f, 1275.0f, 159.0f);
    constexpr float C_HUD_FOV = 1.0471976f;
    constexpr float C_FLASH_THRESHOLD = 0.001f;
    constexpr std::uint32_t C_DEBUG_TEXT_FONT = 24;
    constexpr std::int32_t C_GRAPH_SAMPLES = 500;
    // The AI target's dot: positions and normals.
    constexpr float C_AI_TARGET_RADIUS = 0.001f;
    constexpr std::uint32_t C_AI_TARGET_FORMAT = ImmediateFormat::Position | ImmediateFormat::Normal;

    bool clientStateIn(CClient* client, TClientState first, TClientState last)
    {
        const CClientStateManager* states = client != nullptr ? client->m_stateManager.get() : nullptr;
        if (states == nullptr)
        {
            return false;
        }
        const auto state = static_cast<std::int32_t>(states->m_state);
        return state >= static_cast<std::int32_t>(first) && state <= static_cast<std::int32_t>(last);
    }

    CString numbered(const char* prefix)
    {
        CString name(prefix);
        name += CString::fromUInt(s_targetCounter.fetch_add(1));
        return name;
    }
} // namespace

CHUDPipe::CHUDPipe(CClient* client)
    : CRenderPipe(clientScene(client), CNameTag("HUDPipe")), m_client(client), m_helmet(this),
      m_blur(getScene())
{
    m_helmet.m_radius = 0.1;
    m_helmet.m_axisZ = -0.065;
    updateRenderTargets();

    C3DRenderer* renderer = getRenderer();
    CStateBlockManager* states = renderer->getStateBlockManager();
    m_blendState = PostPasses::createBlendState(renderer, C_HUD_BLEND_SOURCE_ALPHA, C_HUD_BLEND_INVERSE_SOURCE_ALPHA,
                                                C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA);
    m_compositeBlendState = PostPasses::createBlendState(renderer, C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA,
                                                         C_HUD_BLEND_ONE, C_HUD_BLEND_INVERSE_SOURCE_ALPHA);
    const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
    SRasterStateDesc raster;
    raster.m_cullMode = C_HUD_CULL_NONE;
    m_rasterState = states->createRasterStateBlock(raster, unnamed);
    SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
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
    m_graphs[GraphBandwidth]->m_seriesScale[1] = 1000.0f;
    _createTextWidgets();
    m_camera = getScene()->getResourceManager()->createPerspectiveCamera(CNameTag::fromID(CNameTag::UnnamedID));
    m_sphericalRadar = CRefPtr<CClientSphericalRadar>::adopt(new CClientSphericalRadar(this));
    m_ringRadar = CRefPtr<CClientRingRadar>::adopt(new CClientRingRadar(this));
    m_frontBackRadar = CRefPtr<CClientFrontBackRadar>::adopt(new CClientFrontBackRadar(this));
    m_radialMenu = CRefPtr<CRadialMenu>::adopt(new CRadialMenu(this));
    m_indicators = CRefPtr<CIndicatorsManager>::adopt(new CIndicatorsManager(this));
    m_targetSelector = CRefPtr<CClientTargetSelector>::adopt(new CClientTargetSelector(this));
    m_leaderboard = CRefPtr<CClientLeaderboard>::adopt(new CClientLeaderboard(this));
}

CHUDPipe::~CHUDPipe()
{
    endBatch();
    m_sphericalRadar = nullptr;
    m_ringRadar = nullptr;
    m_frontBackRadar = nullptr;
    m_camera = nullptr;
    m_noiseTexture = nullptr;
    m_compositeTechnique = nullptr;
    m_paramsConstant = nullptr;
    m_downsampleTechnique = nullptr;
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
    m_helmet.m_pipe.reset();
    m_client.reset();
}

std::uint32_t CHUDPipe::sampleCountForQuality(std::int32_t quality)
{
    return C_SAMPLE_COUNTS[std::clamp(quality, 0, 3)];
}

CClient* CHUDPipe::getClient() const
{
    return m_client.get();
}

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
    m_textInput = CRefPtr<CClientTextInput>::adopt(new CClientTextInput(this, SVec4DF(110.0f, 982.0f, 610.0f, 1010.0f)));
    m_notificationArea = area(1310.0f, 946.0f, 1810.0f, 1010.0f, 60.0f);
    m_warnings = CRefPtr<CClientWarningArea>::adopt(new CClientWarningArea(this, SVec4DF(660.0f, 195.0f, 1260.0f, 245.0f)));
}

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
        CRefPtr<CPixelShader> pixel = shaders->createPixelShader(t.pixel, TShaderModel::SM40, 0);
        *t.technique = shaders->createTechnique(CNameTag(t.name), vertex.get(), pixel.get(), nullptr);
        const std::uint32_t id = *t.technique ? (*t.technique)->findConstantId(CString("matWorldViewProj"))
                                              : CShaderTechnique::InvalidConstantID;
        if (id == CShaderTechnique::InvalidConstantID)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to load constant for HUD shader!\n");
        }
        (*t.technique)->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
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
        if (CTexture* texture = f.texture->get())
        {
            setupTexture(texture, TTexAddressMode::Clamp, TTexFilter::Anisotropic);
            texture->setMaxAnisotropy(C_MAX_ANISOTROPY);
        }
    }
}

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
    {
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag("_orvane_vsImmediateMode"));
        CRefPtr<CPixelShader> pixel =
            shaders->createPixelShader("$Dev/Client/Shaders/HUDComposite.$PixelShaderExt", TShaderModel::SM40, 0);
        m_compositeTechnique =
            shaders->createTechnique(CNameTag("_orvane_HUDCompositeTech"), vertex.get(), pixel.get(), nullptr);
        const std::uint32_t id = m_compositeTechnique ? m_compositeTechnique->findConstantId(CString("matWorldViewProj"))
                                                      : CShaderTechnique::InvalidConstantID;
        if (id == CShaderTechnique::InvalidConstantID)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to load constant for immediate mode shader!\n");
        }
        m_compositeTechnique->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
        m_paramsConstant = PostPasses::findConstant(m_compositeTechnique.get(), "g_params");
    }
    m_noiseTexture =
        renderer->getTextureManager()->loadTexture("$Engine/Textures/Procedural/tilingNoise5d.tga", C_FORMAT_LINEAR, true);
    setupTexture(m_noiseTexture.get(), TTexAddressMode::Wrap, TTexFilter::Trilinear);
}

void CHUDPipe::updateRenderTargets()
{
    C3DRenderer* renderer = getRenderer();
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PostPasses::windowSize(renderer, width, height);
    if (m_hudBuffer && m_hudBuffer->getTexture() != nullptr && m_hudBuffer->getTexture()->getWidth() == width &&
        m_hudBuffer->getTexture()->getHeight() == height)
    {
        return;
    }
    CTextureManager* textures = renderer->getTextureManager();
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const std::uint32_t wanted = sampleCountForQuality(application != nullptr ? application->m_antiAliasingQuality : 0);
    std::uint32_t samples = wanted;
    if (wanted > 1)
    {
        samples = renderer->getSupportedSampleCount(C_FORMAT_SRGB, wanted);
        static std::atomic<bool> s_reported{false};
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
        m_hudBufferAA = nullptr;
    }
    m_hudBuffer = textures->createRenderTarget(CNameTag(numbered("_orvane_hudBuffer_")), width, height, C_FORMAT_SRGB,
                                               1, 0, false);
    setupTexture(m_hudBuffer->getTexture(), TTexAddressMode::Clamp, TTexFilter::Trilinear);

    // Half the HUD buffer's size, following it when the renderer resizes it.
    std::uint8_t data[12];
    const std::uint32_t id = m_hudBuffer->getTexture()->getName().getID();
    const float ratios[2] = {0.5f, 0.5f};
    std::memcpy(data, &id, 4);
    std::memcpy(data + 4, ratios, 8);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        m_glowTargets[i] = PostPasses::createTarget(renderer, std::max(1u, width / 2), std::max(1u, height / 2),
                                                    C_FORMAT_SRGB);
        m_glowTargets[i]->setResizeCallback(&textureRatioCallback, data, sizeof(data));
    }
    setupTexture(m_glowTargets[0]->getTexture(), TTexAddressMode::Clamp, TTexFilter::Trilinear);
    if (CTexture* second = m_glowTargets[1]->getTexture())
    {
        second->setAddressMode(TTexAddressMode::Clamp);
    }
}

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
    if (w > h * 1.77777f)
    {
        rw = h / C_FRAME_HEIGHT * C_FRAME_WIDTH;
        rh = h;
    }
    ORVANE_ASSERT_TEXT(std::fabs((rw / rh) - (1920.0f / 1080.0f)) < 0.001f,
                       "MAbs((rw / rh) - (1920.0f / 1080.0f)) < 0.001f");
    if (m_areas.isEmpty())
    {
        m_areas.add(SHUDArea());
    }
    m_areas[0].m_rect = SVec4DF(w / 2.0f - rw / 2.0f, h / 2.0f - rh / 2.0f, rw, rh);
}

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
        const SVec4DF read = node->getChildVec4DF(c.key, SVec4DF(c.color->r, c.color->g, c.color->b, c.color->a));
        *c.color = SColorF(read.x, read.y, read.z, read.w);
    }
    CXMLNode* emissive = node->getChild("Emissive");
    if (emissive != nullptr && !emissive->getValue().isEmpty())
    {
        const float e = emissive->getFloatValue(m_emissive.x);
        m_emissive = SVec4DF(e, e, e, 1.0f);
    }
    const SColorF background = textBackgroundColor();
    for (CClientTextArea* area : {m_messageArea.get(), m_chatArea.get(), m_notificationArea.get()})
    {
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
    return SColorF(color.r * k, color.g * k, color.b * k, color.a * k);
}

SColorF CHUDPipe::getIndicatorColor(std::uint32_t index, std::uint8_t viewerTeam) const
{
    const CArray<SClientIndicatorInfo>* indicators = m_indicators != nullptr ? &m_indicators->getIndicators() : nullptr;
    if (viewerTeam == SHUDTeamColors::C_NO_TEAM || indicators == nullptr || index >= indicators->getSize())
    {
        return m_neutralColor;
    }
    const SClientIndicatorInfo& indicator = (*indicators)[index];
    return SHUDTeamColors::color(viewerTeam, indicator.m_teamID, (indicator.m_serverFlags & 1u) != 0, m_neutralColor);
}

SColorF CHUDPipe::textBackgroundColor() const
{
    return SColorF(m_color.r * 0.005f, m_color.g * 0.005f, m_color.b * 0.005f, m_color.a * 0.75f);
}

void CHUDPipe::modulateIndicatorColor(const SClientIndicatorInfo& indicator, SColorF& color, float& size) const
{
    if (indicator.m_incoming != 0)
    {
        color = m_enemyColor;
    }
    const std::int32_t selected = m_targetSelector->getTargetActorID();
    // The radars' styling steps, with the occluded blink between emphasis and fade.
    CClientRadar::emphasize(color, indicator, selected != -1 && indicator.m_actorID == static_cast<std::uint32_t>(selected));
    if ((indicator.m_displayFlags & TIndicatorDisplayFlags::Occluded) != 0)
    {
        color.a = std::cos(m_time * 10.0f + static_cast<float>(M_PI)) > 0.0f ? 1.0f : 0.0f;
    }
    CClientRadar::fade(color, size, indicator);
    CClientRadar::pulse(color, size, indicator);
}

void CHUDPipe::drawShadowedText(CGUIFont* font, float x, float y, const CString& text, const SColorF& color)
{
    if (font == nullptr || !visible(color) || text.isEmpty())
    {
        return;
    }
    _beginText();
    ++m_batchStats.m_texts;
    // The shadow's layout gives every character its cell first, as a growing atlas moves the cells.
    m_glyphs.clear();
    font->layoutText(x + 1.0f, y + 1.0f, text, m_glyphs);
    const std::uint64_t shadows = m_glyphs.getSize();
    font->layoutText(x, y, text, m_glyphs);
    _keepGlyphs(font, shadows, SColorF(0.0f, 0.0f, 0.0f, color.a), color);
}

float CHUDPipe::drawText(CGUIFont* font, float x, float y, const CString& text, const SColorF& color)
{
    if (font == nullptr)
    {
        return x;
    }
    _beginText();
    ++m_batchStats.m_texts;
    m_glyphs.clear();
    const float end = font->layoutText(x, y, text, m_glyphs);
    _keepGlyphs(font, 0, color, color);
    return end;
}

void CHUDPipe::_keepGlyphs(CGUIFont* font, std::uint64_t split, const SColorF& before, const SColorF& after)
{
    if (m_glyphs.isEmpty())
    {
        return;
    }
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_TEXTURED, font->getAtlasTexture());
    for (std::uint64_t g = 0; g < m_glyphs.getSize(); ++g)
    {
        const SColorF& tint = g < split ? before : after;
        SKeptVertex corners[4];
        for (int c = 0; c < 4; ++c)
        {
            const float* corner = m_glyphs[g].m_corners[c];
            corners[c] = SKeptVertex{SVec3DF(corner[0], corner[1], 0.0f), tint, corner[2], corner[3]};
        }
        _keepStrip(corners, 4);
    }
    _keptGrown();
}

void CHUDPipe::_setEmissive(CShaderTechnique* technique)
{
    if (CShaderConstant* constant = PostPasses::findConstant(technique, "g_hdrColor"))
    {
        constant->setVector4(m_emissive);
    }
}

void CHUDPipe::beginUntextured()
{
    flushShapes();
    _beginUntextured();
}

void CHUDPipe::beginTextured(CTexture* texture)
{
    flushShapes();
    _beginTextured(texture);
}

void CHUDPipe::beginText()
{
    flushShapes();
    _beginText();
}

void CHUDPipe::_beginUntextured()
{
    if (m_curTechType == C_BATCH_UNTEXTURED)
    {
        return;
    }
    endBatch();
    ++m_batchStats.m_techniqueSwitches;
    getRenderer()->attachTechnique(m_noTexTechnique.get());
    _setEmissive(m_noTexTechnique.get());
    m_curTechType = C_BATCH_UNTEXTURED;
}

void CHUDPipe::_beginTextured(CTexture* texture)
{
    C3DRenderer* renderer = getRenderer();
    if (m_curTechType != C_BATCH_TEXTURED)
    {
        endBatch();
        ++m_batchStats.m_techniqueSwitches;
        ++m_batchStats.m_textureSwitches;
        renderer->attachTechnique(m_texTechnique.get());
        _setEmissive(m_texTechnique.get());
        renderer->getTextureUnit(0)->attachTexture(texture);
        m_curTechType = C_BATCH_TEXTURED;
    }
    else if (texture != m_curTex.get())
    {
        flushShapes();
        ++m_batchStats.m_textureSwitches;
        renderer->getTextureUnit(0)->detachTexture();
        renderer->getTextureUnit(0)->attachTexture(texture);
    }
    m_curTex = CRefPtr<CTexture>(texture);
}

void CHUDPipe::_beginText()
{
    if (m_curTechType == C_BATCH_TEXT)
    {
        return;
    }
    endBatch();
    ++m_batchStats.m_techniqueSwitches;
    getRenderer()->attachTechnique(m_texTechnique.get());
    _setEmissive(m_texTechnique.get());
    m_curTechType = C_BATCH_TEXT;
}

void CHUDPipe::endBatch()
{
    flushShapes();
    C3DRenderer* renderer = getRenderer();
    if (renderer != nullptr && m_curTechType != C_BATCH_NONE)
    {
        if (m_curTechType == C_BATCH_TEXTURED)
        {
            renderer->getTextureUnit(0)->detachTexture();
        }
        renderer->detachTechnique();
    }
    m_curTechType = C_BATCH_NONE;
    m_curTex = nullptr;
}

namespace
{
    // The renderer's matrices the kept shapes depend on, in CHUDPipe::m_keptMatrices' order.
    void readMatrices(const C3DRenderer* renderer, SMatrix44F (&matrices)[3])
    {
        matrices[0] = renderer->getWorldMatrix();
        matrices[1] = renderer->getViewMatrix();
        matrices[2] = renderer->getProjectionMatrix();
    }

    void writeMatrices(C3DRenderer* renderer, const SMatrix44F (&matrices)[3])
    {
        renderer->setWorldMatrix(matrices[0]);
        renderer->setViewMatrix(matrices[1]);
        renderer->setProjectionMatrix(matrices[2]);
    }

    bool sameMatrices(const SMatrix44F (&a)[3], const SMatrix44F (&b)[3])
    {
        return std::memcmp(a, b, sizeof(a)) == 0;
    }
} // namespace

void CHUDPipe::_keep(TPrimitiveType type, std::uint32_t format, CTexture* texture)
{
    C3DRenderer* renderer = getRenderer();
    const CTexture* unitTexture = renderer->getTextureUnit(0)->getTexture();
    if (!m_kept.isEmpty())
    {
        SMatrix44F matrices[3];
        readMatrices(renderer, matrices);
        if (type == m_keptType && format == m_keptFormat && texture == m_keptTexture.get() &&
            unitTexture == m_keptUnitTexture && renderer->getAttachedTechnique() == m_keptTechnique &&
            renderer->getDrawCallCount() == m_keptDrawCalls &&
            renderer->getChangeCounter(TTrackedValue::Viewport) == m_keptViewports && sameMatrices(matrices, m_keptMatrices))
        {
            return;
        }
        flushShapes();
    }
    m_keptType = type;
    m_keptFormat = format;
    m_keptTexture = CRefPtr<CTexture>(texture);
    m_keptUnitTexture = unitTexture;
    m_keptTechnique = renderer->getAttachedTechnique();
    readMatrices(renderer, m_keptMatrices);
    m_keptViewports = renderer->getChangeCounter(TTrackedValue::Viewport);
}

void CHUDPipe::_keepStrip(const SKeptVertex* vertices, std::uint32_t count)
{
    // Strips join through triangles of no area: the last vertex, then the first one once or twice, so that
    // every triangle of the new strip keeps the vertex order (the parity) it has alone.
    if (!m_kept.isEmpty())
    {
        const SKeptVertex last = m_kept[m_kept.getSize() - 1];
        m_kept.add(last);
        m_kept.add(vertices[0]);
        if (m_kept.getSize() % 2 != 0)
        {
            m_kept.add(vertices[0]);
            ++m_batchStats.m_joinTriangles;
        }
        m_batchStats.m_joinTriangles += 4;
    }
    for (std::uint32_t k = 0; k < count; ++k)
    {
        m_kept.add(vertices[k]);
    }
}

void CHUDPipe::_keptGrown()
{
    m_keptDrawCalls = getRenderer()->getDrawCallCount();
}

void CHUDPipe::flushShapes()
{
    C3DRenderer* renderer = getRenderer();
    if (m_kept.isEmpty() || renderer == nullptr)
    {
        m_kept.clear();
        m_keptTexture = nullptr;
        return;
    }
    // What was drawn or attached in between is already in the target or the pipeline, before these shapes.
    ORVANE_ASSERT_TEXT(renderer->getDrawCallCount() == m_keptDrawCalls &&
                           renderer->getAttachedTechnique() == m_keptTechnique &&
                           renderer->getChangeCounter(TTrackedValue::Viewport) == m_keptViewports,
                       "nothing draws between the HUD's kept shapes");
    SMatrix44F current[3];
    readMatrices(renderer, current);
    const bool moved = !sameMatrices(current, m_keptMatrices);
    if (moved)
    {
        writeMatrices(renderer, m_keptMatrices);
    }
    CTextureUnit* unit = renderer->getTextureUnit(0);
    const CRefPtr<CTexture> bound(unit->getTexture());
    const bool rebind = bound.get() != m_keptTexture.get();
    if (rebind)
    {
        if (bound != nullptr)
        {
            unit->detachTexture();
        }
        if (m_keptTexture != nullptr)
        {
            unit->attachTexture(m_keptTexture.get());
        }
    }
    const bool textured = (m_keptFormat & ImmediateFormat::TexCoord0) != 0;
    renderer->beginPrimitive(m_keptType, m_keptFormat);
    for (std::uint64_t v = 0; v < m_kept.getSize(); ++v)
    {
        const SKeptVertex& kept = m_kept[v];
        renderer->setVertexColor(kept.m_color);
        if (textured)
        {
            renderer->setVertexTexCoord(0, kept.m_u, kept.m_v, 0.0f);
        }
        renderer->setVertexPosition(kept.m_position);
        renderer->emitVertex();
    }
    m_kept.clear();
    renderer->endPrimitive();
    if (rebind)
    {
        if (m_keptTexture != nullptr)
        {
            unit->detachTexture();
        }
        if (bound != nullptr)
        {
            unit->attachTexture(bound.get());
        }
    }
    m_keptTexture = nullptr;
    if (moved)
    {
        writeMatrices(renderer, current);
    }
}

void CHUDPipe::drawRect(float x0, float y0, float x1, float y1, const SColorF& color)
{
    if (!visible(color))
    {
        return;
    }
    ++m_batchStats.m_rects;
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    const SKeptVertex corners[4] = {{SVec3DF(x0, y0, 0.0f), color}, {SVec3DF(x1, y0, 0.0f), color},
                                    {SVec3DF(x0, y1, 0.0f), color}, {SVec3DF(x1, y1, 0.0f), color}};
    _keepStrip(corners, 4);
    _keptGrown();
}

void CHUDPipe::drawLine(float x0, float y0, float x1, float y1, const SColorF& color)
{
    ++m_batchStats.m_lines;
    _keep(TPrimitiveType::LineList, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{SVec3DF(x0, y0, 0.0f), color});
    m_kept.add(SKeptVertex{SVec3DF(x1, y1, 0.0f), color});
    _keptGrown();
}

void CHUDPipe::drawGrid(float x0, float y0, float x1, float y1, std::uint32_t columns, std::uint32_t rows,
                        const SColorF& color)
{
    const float hx = columns > 0 ? (x1 - x0) / static_cast<float>(columns) : 0.0f;
    const float hy = rows > 0 ? (y1 - y0) / static_cast<float>(rows) : 0.0f;
    // A step that is not positive would never reach the far edge.
    if (!(hx > 0.0f && x0 <= x1) && !(hy > 0.0f && y0 <= y1))
    {
        return;
    }
    _keep(TPrimitiveType::LineList, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    for (float x = x0; hx > 0.0f && x <= x1; x += hx)
    {
        m_kept.add(SKeptVertex{SVec3DF(x, y0, 0.0f), color});
        m_kept.add(SKeptVertex{SVec3DF(x, y1, 0.0f), color});
    }
    for (float y = y0; hy > 0.0f && y <= y1; y += hy)
    {
        m_kept.add(SKeptVertex{SVec3DF(x0, y, 0.0f), color});
        m_kept.add(SKeptVertex{SVec3DF(x1, y, 0.0f), color});
    }
    _keptGrown();
}

void CHUDPipe::drawThickLine(float x0, float y0, float x1, float y1, float halfWidth, const SColorF& color0,
                             const SColorF& color1)
{
    if (!visible(color0) && !visible(color1))
    {
        return;
    }
    SVec2DF n(-(y1 - y0), x1 - x0);
    const float length = std::sqrt(n.x * n.x + n.y * n.y);
    if (length > 0.0f)
    {
        n = SVec2DF(n.x / length, n.y / length);
    }
    const SVec2DF o(n.x * halfWidth, n.y * halfWidth);
    ++m_batchStats.m_lines;
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    const SKeptVertex corners[4] = {{SVec3DF(x0 + o.x, y0 + o.y, 0.0f), color0},
                                    {SVec3DF(x1 + o.x, y1 + o.y, 0.0f), color1},
                                    {SVec3DF(x0 - o.x, y0 - o.y, 0.0f), color0},
                                    {SVec3DF(x1 - o.x, y1 - o.y, 0.0f), color1}};
    _keepStrip(corners, 4);
    _keptGrown();
}

void CHUDPipe::drawArcBand(float cx, float cy, float radiusA, float radiusB, float angleA, float angleB,
                           const SColorF& innerColor, const SColorF& outerColor, float stepFactor)
{
    const float first = std::min(angleA, angleB);
    const float last = std::max(angleA, angleB);
    if ((!visible(innerColor) && !visible(outerColor)) || first >= last)
    {
        return;
    }
    const float r0 = std::min(radiusA, radiusB);
    const float r1 = std::max(radiusA, radiusB);
    const float step = stepFactor * C_ARC_STEP;
    ++m_batchStats.m_arcBands;
    m_strip.clear();
    auto pair = [&](float a) {
        ++m_batchStats.m_arcSteps;
        m_strip.add(SKeptVertex{SVec3DF(cx + std::cos(a) * r0, cy + std::sin(a) * r0, 0.0f), innerColor});
        m_strip.add(SKeptVertex{SVec3DF(cx + std::cos(a) * r1, cy + std::sin(a) * r1, 0.0f), outerColor});
    };
    // A step that is not positive would never reach the far angle: the band is then its two ends.
    for (float a = first; step > 0.0f && a < last; a += step)
    {
        pair(a);
    }
    pair(last);
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    _keepStrip(m_strip.getData(), static_cast<std::uint32_t>(m_strip.getSize()));
    _keptGrown();
}

void CHUDPipe::drawTexturedRect(float x0, float y0, float x1, float y1, const SVec4DF& uv, const SColorF& color,
                                float angle)
{
    if (!visible(color))
    {
        return;
    }
    SVec3DF corners[4] = {SVec3DF(x0, y0, 0.0f), SVec3DF(x1, y0, 0.0f), SVec3DF(x1, y1, 0.0f), SVec3DF(x0, y1, 0.0f)};
    if (std::fabs(angle) >= C_ANGLE_EPSILON)
    {
        const float cx = (x0 + x1) * 0.5f;
        const float cy = (y0 + y1) * 0.5f;
        const float hx = (x1 - x0) * 0.5f;
        const float hy = (y1 - y0) * 0.5f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float offsets[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
        for (int i = 0; i < 4; ++i)
        {
            const float x = offsets[i][0];
            const float y = offsets[i][1];
            corners[i] = SVec3DF(cx + x * c - y * s, cy + x * s + y * c, 0.0f);
        }
    }
    ++m_batchStats.m_texturedQuads;
    _keep(TPrimitiveType::TriangleList, C_FORMAT_TEXTURED, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{corners[0], color, uv.x, uv.y});
    m_kept.add(SKeptVertex{corners[1], color, uv.z, uv.y});
    m_kept.add(SKeptVertex{corners[2], color, uv.z, uv.w});
    m_kept.add(SKeptVertex{corners[0], color, uv.x, uv.y});
    m_kept.add(SKeptVertex{corners[2], color, uv.z, uv.w});
    m_kept.add(SKeptVertex{corners[3], color, uv.x, uv.w});
    _keptGrown();
}

void CHUDPipe::drawTexturedQuad(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2, const SVec3DF& p3,
                                const SVec2DF& uv0, const SVec2DF& uv1, const SColorF& color)
{
    ++m_batchStats.m_texturedQuads;
    _keep(TPrimitiveType::TriangleList, C_FORMAT_TEXTURED, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{p0, color, uv0.x, uv0.y});
    m_kept.add(SKeptVertex{p1, color, uv1.x, uv0.y});
    m_kept.add(SKeptVertex{p2, color, uv0.x, uv1.y});
    m_kept.add(SKeptVertex{p2, color, uv0.x, uv1.y});
    m_kept.add(SKeptVertex{p1, color, uv1.x, uv0.y});
    m_kept.add(SKeptVertex{p3, color, uv1.x, uv1.y});
    _keptGrown();
}

void CHUDPipe::drawIcon(float x0, float y0, float x1, float y1, std::uint32_t nameHash, const SColorF& color, float angle)
{
    const SClientIcon* icon = m_icons ? m_icons->find(nameHash) : nullptr;
    if (icon == nullptr)
    {
        return;
    }
    _beginTextured(m_iconTexture.get());
    drawTexturedRect(x0, y0, x1, y1, icon->m_coords, color, angle);
}

float CHUDPipe::hudToScreenX(float x) const
{
    const SVec4DF& area = m_areas[0].m_rect;
    return x / C_FRAME_WIDTH * area.z + area.x;
}

float CHUDPipe::hudToScreenY(float y) const
{
    const SVec4DF& area = m_areas[0].m_rect;
    return y / C_FRAME_HEIGHT * area.w + area.y;
}

float CHUDPipe::hudToScreenWidth(float w) const
{
    return w / C_FRAME_WIDTH * m_areas[0].m_rect.z;
}

float CHUDPipe::screenToHudWidth(float p) const
{
    return p * C_FRAME_WIDTH / m_areas[0].m_rect.z;
}

void CHUDPipe::setHUDStates()
{
    flushShapes();
    C3DRenderer* renderer = getRenderer();
    renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
}

void CHUDPipe::drawHelpOverlay()
{
    if (m_helpScreenAlpha <= 0.001f || (m_helpScreen != 1 && m_helpScreen != 2))
    {
        return;
    }
    CTexture* texture = m_helpScreen == 1 ? m_keyboardMappingsTexture.get() : m_hudHelpTexture.get();
    const float scale = m_helpScreen == 1 ? 0.85f : 0.9f;
    beginText();
    setHUDStates();
    if (texture == nullptr)
    {
        return;
    }
    C3DRenderer* renderer = getRenderer();
    renderer->getTextureUnit(0)->attachTexture(texture);
    // The picture's pixels count as reference units, so it scales with the frame.
    const float hx = scale * 0.5f * static_cast<float>(texture->getWidth());
    const float hy = scale * 0.5f * static_cast<float>(texture->getHeight());
    const float cx = C_FRAME_WIDTH * 0.5f;
    const float cy = C_FRAME_HEIGHT * 0.5f;
    drawTexturedRect(hudToScreenX(cx - hx), hudToScreenY(cy - hy), hudToScreenX(cx + hx), hudToScreenY(cy + hy),
                     SVec4DF(0.0f, 0.0f, 1.0f, 1.0f), SColorF(1.0f, 1.0f, 1.0f, m_helpScreenAlpha), 0.0f);
    flushShapes();
    renderer->getTextureUnit(0)->detachTexture();
}

CMyEntity* CHUDPipe::getPlayerActor() const
{
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_viewedActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return nullptr;
    }
    // A state message may name a ship before its creation: no viewed actor for this frame.
    CMyEntity* actor = client->m_actorManager->getActor(player->m_viewedActorID);
    ORVANE_ASSERT_TEXT(actor != nullptr, "playerActor != nullptr");
    return actor;
}

void CHUDPipe::_setScreenProjection()
{
    flushShapes();
    SVec3DD shake(0.0, 0.0, 0.0);
    CClient* client = m_client.get();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (CClientCameraVibrator* vibrator = effects != nullptr ? effects->getVibrator() : nullptr)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(vibrator->getLock());
        }
        shake = vibrator->getVibration();
    }
    C3DRenderer* renderer = getRenderer();
    renderer->setProjectionMatrix(SMatrix44F::orthoOffCenter(0.0f, m_screenSize.x, m_screenSize.y, 0.0f, -1.0f, 1.0f));
    SViewport viewport(m_screenSize.x, m_screenSize.y);
    // A non-finite offset would leave the HUD buffer empty and stay in the renderer's viewport.
    if (std::isfinite(shake.x) && std::isfinite(shake.y))
    {
        viewport.m_x = static_cast<float>(-100.0 * shake.x);
        viewport.m_y = static_cast<float>(-100.0 * shake.y);
    }
    renderer->setViewport(viewport);
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());
    _updateHUDArea();
}

void CHUDPipe::_renderOffscreen(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    CRenderTargetView* target = m_hudBufferAA ? m_hudBufferAA.get() : m_hudBuffer.get();
    auto* sceneCamera = dynamic_cast<CPerspectiveCamera*>(camera);
    ORVANE_ASSERT_TEXT(sceneCamera != nullptr, "pCamera != nullptr");
    if (sceneCamera != nullptr)
    {
        m_camera->copyFrom(sceneCamera);
    }
    const CTexture* buffer = m_hudBuffer->getTexture();
    m_camera->setAspectRatio(static_cast<float>(buffer->getWidth()) / static_cast<float>(buffer->getHeight()));
    m_camera->setFieldOfView(C_HUD_FOV);

    renderer->setRenderTargets(1, &target, nullptr);
    renderer->resetRasterState();
    renderer->resetDepthStencilState();
    renderer->resetBlendState();
    renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));

    _gatherPlayerState();
    CClient* client = getClient();
    const CClientMenuManager* menus = client != nullptr ? client->m_menuManager.get() : nullptr;
    const bool underGame = menus == nullptr || menus->m_menuState == static_cast<std::int32_t>(TMenuState::Closed);
    if (underGame)
    {
        _renderWorld(camera);
        _renderOverlay(m_camera.get());
    }
    else
    {
        renderUnderMenuTab(camera);
    }

    // The menus, into the HUD buffer.
    _renderChildren(camera);

    setHUDStates();
    setCamera(camera, true, true);
    _setScreenProjection();
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    // Over a menu tab the messages, the chat and its input line stay readable above the menus.
    if (!underGame && clientStateIn(client, TClientState::SpawnMenu, TClientState::Spectating))
    {
        m_messageArea->draw();
        m_chatArea->draw();
        m_textInput->draw();
    }
    drawNavigationCursor();
    endBatch();

    renderer->bindDefaultRenderTargets();
    if (m_hudBufferAA)
    {
        renderer->resolveRenderTarget(m_hudBuffer.get(), m_hudBufferAA.get());
    }

    // The glow: the bright part of the HUD at half size, blurred.
    renderer->attachTechnique(m_downsampleTechnique.get());
    const float width = static_cast<float>(buffer->getWidth());
    const float height = static_cast<float>(buffer->getHeight());
    if (m_texelOffsetConstant != nullptr)
    {
        m_texelOffsetConstant->setVector4(SVec4DF(1.0f / width, 1.0f / height, 0.0f, 0.0f));
    }
    if (m_biasConstant != nullptr)
    {
        m_biasConstant->setVector4(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f));
    }
    if (m_scaleConstant != nullptr)
    {
        m_scaleConstant->setVector4(SVec4DF(8.0f, 1.0f, 0.0f, 0.0f));
    }
    CRenderTargetView* glow = m_glowTargets[0].get();
    renderer->setRenderTargets(1, &glow, nullptr);
    renderer->getTextureUnit(0)->attachTexture(m_hudBuffer->getTexture());
    renderer->renderFullScreenQuad(1);
    renderer->getTextureUnit(0)->detachTexture();
    renderer->bindDefaultRenderTargets();
    renderer->detachTechnique();
    m_blur.blur(m_glowTargets[0].get(), m_glowTargets[1].get(), m_glowTargets[0].get(), 1.0f, 2.5f, 1.0f);
    renderer->bindDefaultRenderTargets();
}

void CHUDPipe::_renderWorld(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    setHUDStates();
    setCamera(camera, true, true);
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    CMyEntity* player = getPlayerActor();
    if (player != nullptr)
    {
        renderer->attachTechnique(m_noTexTechnique.get());
        _setEmissive(m_noTexTechnique.get());
        if (m_worldDebugVisible)
        {
            _drawSpawnPoints(camera);
        }
        drawAiDebugTarget(camera);
        renderer->detachTechnique();
    }
    _setScreenProjection();
    if (player != nullptr && m_visible)
    {
        beginTextured(m_shipHudTexture.get());
        drawTargetMarkers(camera);
        drawFlightMarkers(camera);
    }
    endBatch();
}

void CHUDPipe::drawAiDebugTarget(CCamera* camera)
{
    if (m_targetSelector->getTargetActorID() == -1 || !m_worldDebugVisible || camera == nullptr)
    {
        return;
    }
    if (camera->isTransformDirty())
    {
        camera->updateTransform();
    }
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    CMyEntity* actor =
        actors != nullptr ? actors->getActor(static_cast<std::uint32_t>(m_targetSelector->getTargetActorID())) : nullptr;
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr)
    {
        return;
    }
    const SVec3DD& eye = camera->getWorldPosition();
    const SVec3DF aim(actorComp->m_aiDebugTargetPos.getValue() - eye);
    const SVec3DF from(actorComp->getPosition() - eye);
    C3DRenderer* renderer = getRenderer();
    renderer->setColor(SColorF(1.0f, 1.0f, 0.0f, 1.0f));
    renderer->drawSphere(SSphere3DF(aim, C_AI_TARGET_RADIUS), 16, 8, C_AI_TARGET_FORMAT);
    renderer->drawLine(from, aim);
}

void CHUDPipe::_drawSpawnPoints(CCamera* camera)
{
    CClient* client = m_client.get();
    CGameSpawnManager* spawns = client != nullptr ? client->m_spawnManager.get() : nullptr;
    auto* eye = dynamic_cast<CTransformNode*>(camera);
    if (spawns == nullptr || eye == nullptr)
    {
        return;
    }
    // Camera-relative, as the scene camera's view holds only its rotation.
    const SVec3DD origin = eye->getWorldPosition();
    const auto relative = [&origin](const SVec3DD& p) {
        return SVec3DF(static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y),
                       static_cast<float>(p.z - origin.z));
    };
    C3DRenderer* renderer = getRenderer();
    renderer->setColor(SColorF(0.1f, 1.0f, 0.1f, 0.2f));
    std::lock_guard<std::recursive_mutex> guard(spawns->m_lock);
    for (std::uint64_t i = 0; i < spawns->m_spawnPoints.getSize(); ++i)
    {
        CGameSpawnPoint* point = spawns->m_spawnPoints[static_cast<unsigned int>(i)].get();
        SVec3DD position;
        SQuaternionF orientation;
        SVec3DD direction;
        if (point == nullptr || !point->getWorldTransform(position, orientation, direction))
        {
            continue;
        }
        const SVec3DF& size = point->m_spawnData.m_size;
        SMatrix44F world = orientation.toMatrix();
        const SVec3DF centre = relative(position);
        world(3, 0) = centre.x;
        world(3, 1) = centre.y;
        world(3, 2) = centre.z;
        renderer->setWorldMatrix(world);
        const SVec3DF half(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
        renderer->drawBox(SBox3DF(SVec3DF(-half.x, -half.y, -half.z), half), true, false, C_FORMAT_COLOR);
        renderer->setWorldMatrix(SMatrix44F());
        const SVec3DD reach(direction.x * size.x * 5.0, direction.y * size.y * 5.0, direction.z * size.z * 5.0);
        // The HUD's technique reads a colour per vertex, which the renderer's own line leaves out.
        renderer->beginPrimitive(TPrimitiveType::LineList, C_FORMAT_COLOR);
        for (const SVec3DF& end : {centre, relative(position + reach)})
        {
            renderer->resetVertexColor();
            renderer->setVertexPosition(end);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    }
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
}

bool CHUDPipe::_cameraIsExternal() const
{
    CClient* client = m_client.get();
    auto* actors = client != nullptr ? dynamic_cast<CClientActorManager*>(client->m_actorManager.get()) : nullptr;
    CMyEntity* cameraActor = actors != nullptr ? actors->m_cameraActor.get() : nullptr;
    CClientCameraComponent* camera = cameraActor != nullptr ? *cameraActor->getComponent<CClientCameraComponent>() : nullptr;
    return camera != nullptr && camera->m_mode == TCameraMode::External;
}

void CHUDPipe::_renderOverlay(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    setHUDStates();
    setCamera(camera, true, true);
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    // The spherical radar in the HUD camera's space, then the instruments in pixels.
    CMyEntity* viewer = getPlayerActor();
    if (viewer != nullptr)
    {
        m_sphericalRadar->render();
    }
    _setScreenProjection();
    CClient* client = m_client.get();
    if (viewer != nullptr)
    {
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        if (!_cameraIsExternal())
        {
            m_ringRadar->render();
            // The panels start under the front and back discs, or at 80 without them.
            const float panelTop = m_frontBackRadar->render() ? 250.0f : 80.0f;
            if (!m_observing)
            {
                drawArmor();
                drawEnergy();
                drawHeat();
                drawShield();
                drawSpeed();
                drawEmissionGraph(panelTop);
                drawTargetInfo(panelTop);
                drawWeaponGroups(panelTop + 36.0f);
            }
        }
        drawShipSystems();
        drawSpawnState();
        drawScreenCenter();
        if (m_worldDebugVisible)
        {
            drawHardpointNames(camera);
        }
    }
    if (clientStateIn(client, TClientState::Menu, TClientState::Menu))
    {
        drawMenuScreen();
    }
    else if (m_observing)
    {
        drawObserverBanner();
    }
    if (clientStateIn(client, TClientState::SpawnMenu, TClientState::Spectating))
    {
        m_messageArea->draw();
        m_chatArea->draw();
        m_textInput->draw();
        if (!m_observing)
        {
            m_notificationArea->draw();
        }
        drawScanProgress();
        drawScannerSpectrum();
        m_warnings->render();
        if (!m_popups.isEmpty() && m_popups[0] != nullptr)
        {
            m_popups[0]->render();
        }
        if (m_debugGraphsVisible)
        {
            _renderGraphs();
        }
        m_radialMenu->draw();
        m_leaderboard->draw();
        if (m_helpScreen != 0)
        {
            drawHelpOverlay();
        }
    }
    endBatch();
}

void CHUDPipe::render(CCamera* camera)
{
    if (m_enabled && m_renderOnScreen)
    {
        _clear();
        _renderOnScreen(camera);
    }
}

void CHUDPipe::_renderOnScreen(CCamera* camera)
{
    composite(camera);
}

void CHUDPipe::composite(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    CClient* client = m_client.get();
    if (client != nullptr && client->m_debugRenderer != nullptr)
    {
        client->m_debugRenderer->render();
    }
    ORVANE_ASSERT_TEXT(m_curTechType == C_BATCH_NONE && m_curTex == nullptr,
                       "m_curTechType == -1 && m_curTex == nullptr");
    setCamera(camera, true, false);
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());
    const CTexture* buffer = m_hudBuffer->getTexture();
    if (m_paramsConstant != nullptr)
    {
        m_paramsConstant->setVector4(SVec4DF(static_cast<float>(buffer->getWidth()),
                                             static_cast<float>(buffer->getHeight()), m_time, 0.0f));
    }
    renderer->attachTechnique(m_compositeTechnique.get());
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    renderer->setBlendState(m_compositeBlendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
    CTexture* glow = m_glowTargets[0]->getTexture();
    glow->setFilter(TTexFilter::Trilinear);
    renderer->getTextureUnit(0)->attachTexture(m_hudBuffer->getTexture());
    renderer->getTextureUnit(1)->attachTexture(glow);
    renderer->getTextureUnit(2)->attachTexture(m_noiseTexture.get());
    m_helmet.render();
    renderer->getTextureUnit(2)->detachTexture();
    renderer->getTextureUnit(1)->detachTexture();
    renderer->getTextureUnit(0)->detachTexture();
    renderer->detachTechnique();

    _setScreenProjection();
    drawDamageFlashes();
    if (m_fade < 0.999f)
    {
        beginUntextured();
        const float a = std::clamp((m_fade - 0.1f) / 0.79999995f, 0.0f, 1.0f);
        drawRect(0.0f, 0.0f, m_screenSize.x, m_screenSize.y, SColorF(0.0f, 0.0f, 0.0f, 1.0f - (3.0f - 2.0f * a) * a * a));
    }
    if (m_debugTextVisible && client != nullptr && client->m_uiManager != nullptr)
    {
        beginText();
        if (CGUIFont* font = client->m_uiManager->getFont(C_DEBUG_TEXT_FONT))
        {
            drawText(font, 5.0f, 5.0f, m_debugText, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            drawText(font, 4.0f, 4.0f, m_debugText, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        }
    }
    endBatch();
}

void CHUDPipe::drawDamageFlashes()
{
    const float w = m_screenSize.x;
    const float h = m_screenSize.y;
    // No window area, no frame to tint (the texture coordinates would divide by zero).
    if (w == 0.0f || h == 0.0f)
    {
        return;
    }
    const float e = 0.05f * w;
    beginText();
    setHUDStates();
    C3DRenderer* renderer = getRenderer();
    renderer->getTextureUnit(0)->attachTexture(m_bloodFrameTexture.get());
    const SColorF edge(0.6f, 0.03f, 0.01f, 0.0f);
    const auto tint = [](float k) {
        const float f = std::clamp(k, 0.0f, 1.0f);
        return SColorF(0.6f * f, 0.03f * f, 0.01f * f, 0.5f * f);
    };
    const SVec2DF p00(0.0f, 0.0f), p10(w, 0.0f), p11(w, h), p01(0.0f, h);
    const SVec2DF q00(e, e), q10(w - e, e), q11(w - e, h - e), q01(e, h - e);
    struct SCorner
    {
        SVec2DF p;
        SColorF c;
    };
    const auto triangles = [&](std::initializer_list<SCorner> corners) {
        renderer->beginPrimitive(TPrimitiveType::TriangleList, C_FORMAT_TEXTURED);
        for (const SCorner& corner : corners)
        {
            texturedVertex(renderer, SVec3DF(corner.p.x, corner.p.y, 0.0f), corner.p.x / w, corner.p.y / h, corner.c);
        }
        renderer->endPrimitive();
    };
    const int full = m_flashes[4] > C_FLASH_THRESHOLD ? 4 : (m_flashes[5] > C_FLASH_THRESHOLD ? 5 : -1);
    if (full >= 0)
    {
        const SColorF c = tint(m_flashes[full]);
        triangles({{p00, c}, {p10, c}, {p11, edge}, {p00, c}, {p11, edge}, {p01, c}});
    }
    else
    {
        if (m_flashes[0] > C_FLASH_THRESHOLD)
        {
            const SColorF c = tint(m_flashes[0]);
            triangles({{p00, c}, {p10, c}, {q10, edge}, {p00, c}, {q10, edge}, {q00, edge}});
        }
        if (m_flashes[1] > C_FLASH_THRESHOLD)
        {
            const SColorF c = tint(m_flashes[1]);
            triangles({{q10, edge}, {p10, c}, {p11, c}, {q10, edge}, {p11, c}, {q11, edge}});
        }
        if (m_flashes[2] > C_FLASH_THRESHOLD)
        {
            const SColorF c = tint(m_flashes[2]);
            triangles({{q01, edge}, {q11, edge}, {p11, c}, {q01, edge}, {p11, c}, {p01, c}});
        }
        if (m_flashes[3] > C_FLASH_THRESHOLD)
        {
            const SColorF c = tint(m_flashes[3]);
            triangles({{p00, c}, {q00, edge}, {q01, edge}, {p00, c}, {q01, edge}, {p01, c}});
        }
    }
    renderer->getTextureUnit(0)->detachTexture();
}

CRefPtr<CClientPopupInfo> CHUDPipe::addPopup(std::uint8_t kind)
{
    auto popup = CRefPtr<CClientPopupInfo>::adopt(new CClientPopupInfo(this, C_POPUP_RECT, kind));
    m_popups.add(popup);
    return popup;
}

float SHUDGauge::update(float value, float maximum, float rate, float dt)
{
    const float d = std::pow(1.0f - rate, dt);
    m_value = std::max(0.0f, std::ceil(value) * (1.0f - d) + d * m_value);
    if (m_last - value > maximum * 0.0005f)
    {
        m_hitTimer = 0.0f;
        m_hit = 1.0f;
    }
    else
    {
        m_hitTimer += dt;
        if (m_hitTimer >= 0.5f)
        {
            m_hit = 0.0f;
        }
    }
    m_last = value;
    m_hitFade = std::clamp(m_hitFade + (m_hit > 0.5f ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
    return m_hitFade;
}

namespace
{
    constexpr std::size_t C_EMISSION_SAMPLES = 100;
    constexpr float C_EMISSION_STEP = 0.01f;

    template <class T>
    T* hudComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }
} // namespace

void CHUDPipe::update(float dt)
{
    m_frameTime = dt;
    m_time = std::fmod(m_time + dt, 10000.0f);
    CRenderPipe::update(dt);

    const float helpK = std::pow(0.00010001659f, dt);
    m_helpScreenAlpha = helpK * m_helpScreenAlpha + (1.0f - helpK) * (m_helpScreen != 0 ? 1.0f : 0.0f);
    m_leadPulse = m_leadPulseLatch > 0.5f ? 1.0f : 0.0f;
    m_leadPulseLatch = 0.0f;
    m_fade = std::clamp(m_fade + (m_fadeDirection == 1 ? 2.0f : -2.0f) * dt, 0.0f, 1.0f);
    const float flashT = 1.0f - std::pow(0.050000012f, dt);
    for (float& flash : m_flashes)
    {
        flash *= 1.0f - flashT;
    }
    m_scoreStableTime += dt;

    CClient* client = m_client.get();
    if (m_debugGraphsVisible)
    {
        _sampleGraphs(dt);
    }
    if (m_tradeRoute != nullptr)
    {
        m_tradeRoute->update(dt);
    }
    m_leaderboard->update(dt);

    // Automatic (1) is a setting only: the combat level while the player is in combat, else exploration,
    // announced when it changes.
    const std::uint32_t previousLevel = m_hudLevel;
    m_hudLevel = static_cast<std::uint32_t>(std::max(m_hudLevelSetting, 0));
    if (clientStateIn(client, TClientState::SpawnMenu, TClientState::SpawnMenu))
    {
        m_hudLevel = 2;
    }
    if (m_hudLevel == 1)
    {
        const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        m_hudLevel = player != nullptr && player->m_combat != 0 ? 3 : 2;
        if (m_hudLevel != previousLevel)
        {
            static const CNameTag s_autoLevel("AutoHUDLevel");
            const char* text = m_hudLevel == 3 ? "UI_HudLevel_Combat" : "UI_HudLevel_Exploration";
            m_warnings->setWarning(s_autoLevel, localizedText(client != nullptr ? client->m_application.get() : nullptr, text),
                                   CString(), 5.0f, 2);
        }
    }

    CMyEntity* actor = getPlayerActor();
    if (actor == nullptr)
    {
        m_brightness = 1.0f;
        m_visible = true;
    }
    else
    {
        CActorComponent* actorComp = hudComponent<CActorComponent>(actor);
        m_emissionTimer += dt;
        while (m_emissionTimer >= C_EMISSION_STEP)
        {
            m_emissionTimer = std::fmod(m_emissionTimer - C_EMISSION_STEP, 1.0f);
            const float r = static_cast<float>(std::rand()) / 32767.0f;
            const float emission = actorComp != nullptr ? actorComp->m_energyEmissions.getValue() : 0.0f;
            m_emissionHistory.add(emission * (r * 0.5833334f + 0.75f));
            while (m_emissionHistory.getSize() > C_EMISSION_SAMPLES)
            {
                m_emissionHistory.removeAt(0);
            }
        }
        if (CHullComponent* hull = hudComponent<CHullComponent>(actor))
        {
            m_armorGauge.update(hull->m_hitPoints.getValue(), hull->m_maxHitPoints.getValue(), 0.95f, dt);
        }
        if (CShieldComponent* shield = hudComponent<CShieldComponent>(actor))
        {
            m_shieldGauge.update(shield->m_shieldPoints.getValue(), shield->m_maxShieldPoints.getValue(), 0.95f, dt);
        }
        CEngineComponent* engine = hudComponent<CEngineComponent>(actor);
        if (engine != nullptr)
        {
            m_energyGauge.update(engine->m_energyPoints.getValue(), engine->m_maxEnergyPoints.getValue(), 0.95f, dt);
            m_heat = std::max(0.0f, (1.0f - flashT) * m_heat + flashT * std::ceil(engine->m_heatPoints.getValue()));
            const float k = std::pow(0.0009999871f, dt);
            const float powered = static_cast<int>(engine->m_powerState.getValue()) == 1 ? 1.0f : 0.0f;
            m_brightness = k * m_brightness + (1.0f - k) * (0.25f + 0.75f * powered * engine->m_outputFactor);
        }
        else
        {
            m_brightness = 1.0f;
        }
        _easeScanProgress(dt);
        const auto status = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_actorStatus.getValue()) : 0u;
        if ((status & 0x80u) != 0)
        {
            m_flickerTimer += dt;
            if (m_flickerTimer >= 0.1f)
            {
                m_flickerTimer = 0.0f;
                const std::uint32_t high = static_cast<std::uint32_t>(std::rand() & 0x7FFF) << 16;
                const std::uint32_t r = high + static_cast<std::uint32_t>(std::rand() & 0x7FFF);
                if (r % 101 <= 10)
                {
                    m_visible = !m_visible;
                }
            }
        }
        else
        {
            m_visible = true;
        }
        _easeTeamScores(dt);
    }
    _updateStatisticsLine(dt);

    if (m_radialMenu->isOpen())
    {
        m_radialMenu->m_openTime += dt;
        m_radialMenu->rebuild();
    }
    m_indicators->update(dt);
    m_targetSelector->validate();
    for (CClientTextArea* area : {m_messageArea.get(), m_chatArea.get(), m_notificationArea.get()})
    {
        area->update(dt);
    }
    m_warnings->update(dt);

    if (!m_popups.isEmpty())
    {
        CRefPtr<CClientPopupInfo> first = m_popups[0];
        if (first != nullptr)
        {
            first->update(dt);
        }
        if (first == nullptr || first->m_finished)
        {
            m_popups.removeAt(0);
        }
    }
    m_sphericalRadar->update(dt);
    m_ringRadar->update(dt);
    m_frontBackRadar->update(dt);
    _updateServerStatePopup();
}

namespace
{
    // Shared by every HUD of the process, as the line is a view of the whole process.
    float s_statisticsClock = 0.0f;
} // namespace

void CHUDPipe::_updateStatisticsLine(float dt)
{
    s_statisticsClock += dt;
    if (s_statisticsClock < 1.0f)
    {
        return;
    }
    s_statisticsClock = 0.0f;
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CNetworkSocket* socket = client != nullptr && client->m_network != nullptr ? client->m_network->getSocket() : nullptr;
    const float roundTrip = socket != nullptr && socket->getState() == TSocketState::Open ? socket->getPingTime() : 0.0f;
    static const std::uint32_t s_none[CNetwork::CounterCount] = {};
    const std::uint32_t* counters = application != nullptr ? application->m_networkCounters : s_none;
    const C3DRenderer* renderer = getRenderer();
    m_debugText.format("%d | %.1f MT | %d ms | %d | %.1f KBs (%d) | %.1f KBs (%d)",
                       static_cast<int>(renderer->getFrameCounter()),
                       static_cast<double>(renderer->getTriangleCount()) / 1000000.0,
                       static_cast<int>(roundTrip * 1000.0f), static_cast<int>(counters[CNetwork::CounterOpenConnections]),
                       counters[CNetwork::CounterBytesSent] / 1000.0, static_cast<int>(counters[CNetwork::CounterPacketsSent]),
                       counters[CNetwork::CounterBytesReceived] / 1000.0,
                       static_cast<int>(counters[CNetwork::CounterPacketsReceived]));
}

void CHUDPipe::drawMatchScore(bool withClock)
{
    if (m_hudLevel == 0)
    {
        return;
    }
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    // The controlled ship's team, else the player's own.
    const std::uint8_t viewer = player != nullptr ? player->getControlledTeamID() : SHUDTeamColors::C_NO_TEAM;
    const SColorF c0 = SHUDTeamColors::color(viewer, 0, false, m_neutralColor);
    const SColorF c1 = SHUDTeamColors::color(viewer, 1, false, m_neutralColor);
    const float split = matchScoreSplit(m_teamScores[0], m_teamScores[1], m_teamScores[2]);
    const auto rect = [this](float x0, float y0, float x1, float y1, const SColorF& color) {
        drawRect(hudToScreenX(x0), hudToScreenY(y0), hudToScreenX(x1), hudToScreenY(y1), color);
    };
    const auto tinted = [](const SColorF& c, float k, float a) { return SColorF(c.r * k, c.g * k, c.b * k, a); };
    beginUntextured();
    rect(810.0f, 5.0f, 1110.0f, 30.0f, tinted(m_neutralColor, 0.25f, 0.5f));
    rect(812.0f, 7.0f, 1108.0f, 28.0f, SColorF(0.0f, 0.0f, 0.0f, 0.5f));
    rect(814.0f, 9.0f, split, 26.0f, tinted(c0, 0.1f, 0.95f));
    rect(split, 9.0f, 1106.0f, 26.0f, tinted(c1, 0.1f, 0.95f));
    rect(746.0f, 5.0f, 806.0f, 30.0f, tinted(c0, 0.005f, 0.95f));
    rect(1114.0f, 5.0f, 1174.0f, 30.0f, tinted(c1, 0.005f, 0.95f));
    const bool clock = withClock && !m_observing;
    if (clock)
    {
        rect(935.0f, 32.0f, 985.0f, 52.0f, SColorF(0.0f, 0.0f, 0.0f, 0.95f));
    }
    static const std::uint32_t s_objective = CNameTag("ObjectiveMatch").getID();
    static const std::uint32_t s_team0 = CNameTag("Team0").getID();
    static const std::uint32_t s_team1 = CNameTag("Team1").getID();
    const auto icon = [this](float x0, float y0, float x1, float y1, std::uint32_t name, const SColorF& color) {
        if (color.a > C_ALPHA_EPSILON)
        {
            drawIcon(hudToScreenX(x0), hudToScreenY(y0), hudToScreenX(x1), hudToScreenY(y1), name, color, 0.0f);
        }
    };
    icon(split - 12.0f, 5.5f, split + 12.0f, 29.5f, s_objective, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    icon(710.0f, 1.5f, 742.0f, 33.5f, s_team0, c0);
    icon(1178.0f, 1.5f, 1210.0f, 33.5f, s_team1, c1);

    CClientUIManager* ui = client != nullptr ? client->m_uiManager.get() : nullptr;
    CGUIFont* font = ui != nullptr ? ui->getFont(C_MATCH_SCORE_FONT) : nullptr;
    if (font == nullptr)
    {
        return;
    }
    beginText();
    const float h = static_cast<float>(font->getSize());
    const auto centred = [&](float x, float y, const CString& text, const SColorF& color) {
        drawText(font, hudToScreenX(x) - font->measureText(text) * 0.5f, y, text, color);
    };
    CString score;
    score.format("%u", static_cast<unsigned>(static_cast<std::int32_t>(m_teamScores[0])));
    centred(776.0f, hudToScreenY(17.5f) - h * 0.5f, score, c0);
    score.format("%u", static_cast<unsigned>(static_cast<std::int32_t>(m_teamScores[1])));
    centred(1144.0f, hudToScreenY(17.5f) - h * 0.5f, score, c1);
    if (clock)
    {
        centred(960.0f, hudToScreenY(34.0f), matchClockText(global != nullptr ? global->m_globalTimer.getValue() : 0.0),
                SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

float CHUDPipe::matchScoreSplit(float s0, float s1, float s2)
{
    const float sum = s0 + s1 + s2;
    const float share = sum > 0.0f ? std::clamp(s0 / sum, 0.0f, 1.0f) : 0.5f;
    return 812.0f + 296.0f * share;
}

CString CHUDPipe::matchClockText(double seconds)
{
    const auto t = static_cast<std::int32_t>(seconds);
    CString text;
    text.format("%2d : %2d", t / 3600, (t % 3600) / 60);
    return text;
}

void CHUDPipe::_easeTeamScores(float dt)
{
    CClient* client = m_client.get();
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    if (global == nullptr)
    {
        return;
    }
    float scores[3];
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        scores[i] = static_cast<float>(global->m_teamScore[i]->getValue());
        if (std::fabs(std::trunc(m_teamScores[i]) - scores[i]) > 1.0f)
        {
            m_scoreStableTime = 0.0f;
        }
    }
    const float k = 1.0f - std::pow(0.5f, dt);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        m_teamScores[i] = scores[i] * k + m_teamScores[i] * (1.0f - k);
    }
}

void CHUDPipe::_updateServerStatePopup()
{
    CClient* client = m_client.get();
    const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
    const auto phase = global != nullptr ? static_cast<std::uint8_t>(global->m_globalState.getValue()) : 0u;
    if (phase != 2 && phase != 4)
    {
        if (m_serverStatePopup != nullptr)
        {
            // It fades out within its last second.
            m_serverStatePopup->m_elapsed = m_serverStatePopup->m_duration - 1.0f;
            m_serverStatePopup = nullptr;
        }
        return;
    }
    if (m_serverStatePopup == nullptr)
    {
        m_serverStatePopup = addPopup(0);
        m_serverStatePopup->m_duration = CClientPopupInfo::C_LONGEST_DURATION;
    }
    CApplication* application = client->m_application.get();
    const char* stem = phase == 2 ? "UI_Server_State_Warmup_" : "UI_Server_State_Finish_";
    const auto text = [application, stem](const char* part) {
        const CString id = CString(stem) + CString(part);
        return localizedText(application, id.getBuffer());
    };
    m_serverStatePopup->m_title = text("Title");
    m_serverStatePopup->m_footer = text("Footer");
    const float remaining = std::max(global->m_globalStateTimer.getValue(), 0.0f);
    m_serverStatePopup->m_text = substituteTextArguments(
        text("Text"), CString::fromUInt(static_cast<unsigned int>(remaining)));
}

void CHUDPipe::_gatherPlayerState()
{
    if (CMyEntity* actor = getPlayerActor())
    {
        CNodeComponent* nodeComp = hudComponent<CNodeComponent>(actor);
        CBodyComponent* bodyComp = hudComponent<CBodyComponent>(actor);
        ORVANE_ASSERT_TEXT(nodeComp != nullptr, "playerNodeComp != nullptr");
        ORVANE_ASSERT_TEXT(bodyComp != nullptr, "playerBodyComp != nullptr");
        if (CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr)
        {
            // The node, not the body: the HUD shows the ship where the display corrections put it.
            m_player.m_position = node->getWorldPosition();
            const SMatrix44F rotation = node->getWorldOrientation().toMatrix();
            for (int row = 0; row < 4; ++row)
            {
                m_player.m_orientation[row] =
                    SVec4DF(rotation(row, 0), rotation(row, 1), rotation(row, 2), rotation(row, 3));
            }
        }
        m_player.m_velocity = SVec3DD(0.0, 0.0, 0.0);
        m_player.m_angularVelocity = SVec3DD(0.0, 0.0, 0.0);
        if (CPhysicsBody* body = bodyComp != nullptr ? bodyComp->m_body.get() : nullptr)
        {
            const SPhysicsBodyState state = body->getCurrentState();
            m_player.m_velocity = state.linearVelocity + bodyComp->m_velocityCorrection;
            m_player.m_angularVelocity = state.angularVelocity;
        }
    }
    const CClientStateManager* states = m_client ? m_client->m_stateManager.get() : nullptr;
    const TClientState state = states != nullptr ? states->m_state : TClientState::None;
    m_observing = state == TClientState::SpawnMenu || state == TClientState::Observing ||
                  state == TClientState::Spectating;
}

void CHUDPipe::resetPlayerGauges()
{
    m_targetSelector->removeReferenceToActor(CClientTargetSelector::C_NONE);
    m_visible = true;
    m_leadPulse = 0.0f;
    CMyEntity* actor = getPlayerActor();
    if (actor == nullptr)
    {
        return;
    }
    m_emissionHistory.clear();
    m_emissionTimer = 0.0f;
    const auto reset = [](SHUDGauge& gauge, float raw) {
        gauge.m_value = std::max(raw, 0.0f);
        gauge.m_last = std::max(raw, 0.0f);
        gauge.m_hit = 0.0f;
        gauge.m_hitTimer = 0.0f;
    };
    if (CHullComponent* hull = hudComponent<CHullComponent>(actor))
    {
        reset(m_armorGauge, hull->m_hitPoints.getValue());
    }
    if (CShieldComponent* shield = hudComponent<CShieldComponent>(actor))
    {
        reset(m_shieldGauge, shield->m_shieldPoints.getValue());
    }
    if (CEngineComponent* engine = hudComponent<CEngineComponent>(actor))
    {
        reset(m_energyGauge, engine->m_energyPoints.getValue());
        m_heat = std::max(0.0f, engine->m_heatPoints.getValue());
    }
    CArray<SClientIndicatorInfo>& indicators = m_indicators->getIndicators();
    for (std::uint64_t i = 0; i < indicators.getSize(); ++i)
    {
        SClientIndicatorInfo& indicator = indicators[i];
        indicator.m_hitFlashTimer = 0.0f;
        indicator.m_weakHitTimer = 0.0f;
        indicator.m_highlighted = 0;
        indicator.m_threatTimer = 0.0f;
        indicator.m_incoming = 0;
    }
}

namespace
{
    // How many scene nodes of the type bits exist, and how many of them are enabled.
    void countNodes(CScene* scene, std::uint32_t typeMask, float& all, float& enabled)
    {
        all = 0.0f;
        enabled = 0.0f;
        CResourceManager* resources = scene != nullptr ? scene->getResourceManager() : nullptr;
        if (resources == nullptr)
        {
            return;
        }
        const CArray<CSceneNode*> nodes = resources->getNodesByType(typeMask);
        all = static_cast<float>(nodes.getSize());
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            enabled += nodes[static_cast<unsigned int>(i)]->isEnabled() ? 1.0f : 0.0f;
        }
    }
} // namespace

void CHUDPipe::_sampleGraphs(float dt)
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    m_graphs[GraphFrameTime]->addSample(0, dt * 1000.0f);
    const struct
    {
        TGraph graph;
        std::uint32_t mask;
    } nodeGraphs[] = {{GraphLights, CSceneResource::AllLightsMask},
                      {GraphNodes, CSceneResource::SceneNodeBit},
                      {GraphEffects, CSceneResource::ParticleSystemInstanceBit}};
    for (const auto& g : nodeGraphs)
    {
        float all = 0.0f;
        float enabled = 0.0f;
        countNodes(getScene(), g.mask, all, enabled);
        m_graphs[g.graph]->addSample(0, all);
        m_graphs[g.graph]->addSample(1, enabled);
    }
    if (CSound* sounds = application != nullptr ? application->m_soundManager.get() : nullptr)
    {
        float playing = 0.0f;
        float audible = 0.0f;
        std::lock_guard<std::recursive_mutex> guard(*sounds->getLock());
        const CPool<C3DSound*>& pool = sounds->get3DSounds();
        for (std::uint64_t i = 0; i < pool.getSize(); ++i)
        {
            C3DSound* sound = pool[static_cast<unsigned int>(i)];
            const TSoundState state = sound != nullptr ? sound->getState() : TSoundState::Stopped;
            if (state == TSoundState::Starting || state == TSoundState::Playing)
            {
                playing += 1.0f;
                audible += sound->getVolume() > C_FLOAT_EPSILON ? 1.0f : 0.0f;
            }
        }
        m_graphs[GraphSounds]->addSample(0, playing);
        m_graphs[GraphSounds]->addSample(1, audible);
    }
    if (CGameWeaponManager* weapons = client != nullptr ? client->m_weaponManager.get() : nullptr)
    {
        float projectiles = 0.0f;
        for (std::uint64_t i = 0; i < weapons->m_projectiles.getSize(); ++i)
        {
            projectiles += weapons->m_projectiles[static_cast<unsigned int>(i)] != nullptr ? 1.0f : 0.0f;
        }
        m_graphs[GraphProjectiles]->addSample(0, projectiles);
    }
    if (C3DRenderer* renderer = getRenderer())
    {
        m_graphs[GraphTriangles]->addSample(0, static_cast<float>(renderer->getTriangleCount()));
    }
    // The corrections are taken in only while the graphs are shown; meanwhile the player's count grows.
    if (CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr)
    {
        m_bandwidthSample = static_cast<std::uint32_t>(std::max(player->m_correctionCount, 0));
        player->m_correctionCount = 0;
    }
    m_graphs[GraphBandwidth]->addSample(
        0, application != nullptr ? static_cast<float>(application->m_networkCounters[CNetwork::CounterBytesSent]) : 0.0f);
    m_graphs[GraphBandwidth]->addSample(1, static_cast<float>(m_bandwidthSample));
    m_graphs[GraphProcessRAM]->addSample(0, static_cast<float>(CSystem::getResidentBytes() / 1000000));
    if (CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr)
    {
        std::uint32_t existing = 0;
        for (std::uint64_t i = 0; i < actors->m_actors.getSize(); ++i)
        {
            existing += actors->m_actors[static_cast<unsigned int>(i)] != nullptr ? 1u : 0u;
        }
        m_graphs[GraphActors]->addSample(0, static_cast<float>(existing));
    }
    std::uint32_t used = 0;
    for (std::uint64_t i = 0; i < m_indicators->getIndicators().getSize(); ++i)
    {
        used += m_indicators->getIndicators()[i].isFree() ? 0u : 1u;
    }
    m_graphs[GraphActors]->addSample(1, static_cast<float>(used));
    if (auto* weapons = client != nullptr ? dynamic_cast<CClientWeaponManager*>(client->m_weaponManager.get()) : nullptr)
    {
        const CClientProjectileRaycastQueue* queue = weapons->getRaycastQueue();
        m_graphs[GraphRaycasts]->addSample(0, static_cast<float>(queue->getRunningJobCount()));
        m_graphs[GraphRaycasts]->addSample(1, static_cast<float>(queue->getJobLimit()));
    }
    for (CRefPtr<CClientDisplayGraph>& graph : m_graphs)
    {
        graph->update(dt);
    }
}

void CHUDPipe::_renderGraphs()
{
    // Top edges in the reference frame, in drawing order.
    static constexpr struct
    {
        TGraph graph;
        float top;
    } C_PLACES[] = {{GraphFrameTime, 100.0f}, {GraphTriangles, 160.0f}, {GraphActors, 220.0f},  {GraphNodes, 280.0f},
                    {GraphLights, 340.0f},    {GraphSounds, 400.0f},    {GraphProjectiles, 460.0f},
                    {GraphBandwidth, 520.0f}, {GraphEffects, 580.0f},   {GraphProcessRAM, 640.0f},
                    {GraphRaycasts, 700.0f}};
    for (const auto& place : C_PLACES)
    {
        m_graphs[place.graph]->render(140.0f, place.top, 1140.0f, place.top + 50.0f);
    }
}
