// The HUD's passes: the screen projection, the offscreen HUD buffer with the world and overlay passes, the
// composite with its glow, the help overlay, the damage flashes and the popups.
#include "Client/GUI/CHUDPipe.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientRingRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameSpawnPoint.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Emits one vertex of a primitive the caller has already opened with beginPrimitive, in a
    // format that carries colour and texture coordinates. The attributes go in before emitVertex,
    // which closes the vertex.
    void texturedVertex(C3DRenderer* renderer, const SVec3DF& position, float u, float v, const SColorF& color)
    {
        renderer->resetVertexColor();
        renderer->setVertexColor(color);
        renderer->setVertexTexCoord(0, u, v, 0.0f);
        renderer->setVertexPosition(position);
        renderer->emitVertex();
    }

    // The banner rectangle of popups in the reference frame: left, top, right, bottom.
    const SVec4DF C_POPUP_RECT(645.0f, 1.0f, 1275.0f, 159.0f);
    // In radians: pi / 3, or 60 degrees. It replaces the scene camera's own angle for what is
    // drawn through m_camera.
    constexpr float C_HUD_FOV = 1.0471976f;
    // A flash at or below this strength is not drawn.
    constexpr float C_FLASH_THRESHOLD = 0.001f;
    constexpr std::uint32_t C_DEBUG_TEXT_FONT = 24;
    // The AI target's dot: positions and normals.
    constexpr float C_AI_TARGET_RADIUS = 0.001f;
    // The sphere is asked for without vertex colours, so its colour comes from the renderer's
    // setColor.
    constexpr std::uint32_t C_AI_TARGET_FORMAT = ImmediateFormat::Position | ImmediateFormat::Normal;
    // The glow's threshold: max(average - bias, 0) x scale. The HUD buffer's 8-bit colours are at most 1, so a
    // bias of 1 leaves no light, and the downsample and blur would draw black every frame.
    constexpr float C_GLOW_BIAS = 1.0f;
    // Switches three places together: the marking of the whole coverage, the blur pass and,
    // through m_blackGlow, the technique of the composite. With a bias of 1.0 it is false; a bias
    // of 0.8 would turn the blur on.
    constexpr bool C_GLOW_LEAVES_LIGHT = C_GLOW_BIAS < 1.0f;

    // The renderer reports its draws' areas to the listener while this lives, or until stop.
    struct SDrawAreaListening
    {
        // The renderer is borrowed and must not be null, as it is used at once. It has to outlive
        // this object or the call to stop.
        SDrawAreaListening(C3DRenderer* renderer, IDrawAreaListener* listener) : m_renderer(renderer)
        {
            m_renderer->setDrawAreaListener(listener);
        }
        ~SDrawAreaListening() { stop(); }
        // A copy would clear the listener in its destructor while the first object still counts on
        // it.
        SDrawAreaListening(const SDrawAreaListening&) = delete;
        SDrawAreaListening& operator=(const SDrawAreaListening&) = delete;
        void stop()
        {
            // The pointer doubles as the "still listening" flag, so the destructor after an
            // explicit stop does nothing and can't remove a listener set in the meantime.
            if (m_renderer != nullptr)
            {
                m_renderer->setDrawAreaListener(nullptr);
                m_renderer = nullptr;
            }
        }
        C3DRenderer* m_renderer;
    };
} // namespace

void CHUDPipe::setHUDStates()
{
    // Shapes already queued belong to the old states, so they have to go out before the states
    // change.
    flushShapes();
    C3DRenderer* renderer = getRenderer();
    renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
}

void CHUDPipe::drawHelpOverlay()
{
    // Only screens 1 and 2 have a picture. Any other number, or an overlay that has faded out,
    // returns before a batch or state is touched.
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
    // The rectangle has to be flushed while its texture is still attached; detaching first would
    // leave a queued rectangle without its picture.
    flushShapes();
    renderer->getTextureUnit(0)->detachTexture();
}

// The actor the player is viewing, which need not be a ship of their own. Null when the client,
// the player, the viewed ID or the actor manager is absent, or when the ID has no actor yet, so
// callers must check the result on each frame.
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

// Switches the renderer to pixel coordinates with the origin at the top left and y pointing down,
// and identity view and world matrices. Passes call it after their 3D part; what follows is placed
// in pixels until another camera is set.
void CHUDPipe::_setScreenProjection()
{
    // Queued shapes were built for the previous matrices and viewport, so they are drawn before
    // these are replaced.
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
        // The camera's shake moves the whole viewport, not each element: a vibration of 0.02
        // shifts the HUD by 2 pixels against the shake. The z part is ignored.
        viewport.m_x = static_cast<float>(-100.0 * shake.x);
        viewport.m_y = static_cast<float>(-100.0 * shake.y);
    }
    renderer->setViewport(viewport);
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());
    // Comes last, once the new projection and viewport are in place.
    _updateHUDArea();
}

// Fills the HUD buffer for the frame: world markers, instruments or the menu's underlay, then the
// child elements, then the text that must stay on top. It also leaves the coverage and the glow
// target that composite reads later, so it has to run before composite.
void CHUDPipe::_renderOffscreen(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    // With antialiasing the passes draw into the multisampled target and _resolveHUDBuffer copies
    // the result to m_hudBuffer; without it they draw into m_hudBuffer directly.
    CRenderTargetView* target = m_hudBufferAA ? m_hudBufferAA.get() : m_hudBuffer.get();
    auto* sceneCamera = dynamic_cast<CPerspectiveCamera*>(camera);
    ORVANE_ASSERT_TEXT(sceneCamera != nullptr, "pCamera != nullptr");
    if (sceneCamera != nullptr)
    {
        // The copy comes before the aspect ratio and the field of view are set, or it would
        // overwrite both. Without a perspective camera m_camera keeps its previous state.
        m_camera->copyFrom(sceneCamera);
    }
    const CTexture* buffer = m_hudBuffer->getTexture();
    // Taken from the buffer and not from the window: 1920 by 1080 gives about 1.78.
    m_camera->setAspectRatio(static_cast<float>(buffer->getWidth()) / static_cast<float>(buffer->getHeight()));
    m_camera->setFieldOfView(C_HUD_FOV);

    renderer->setRenderTargets(1, &target, nullptr);
    renderer->resetRasterState();
    renderer->resetDepthStencilState();
    renderer->resetBlendState();
    // Transparent black, so that pixels the HUD never touches add nothing in the composite.
    renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    // Every draw into the buffer, the children's included, marks what the composite lays over the world.
    m_coverage.reset(buffer->getWidth(), buffer->getHeight(), CClientHelmet::C_COLUMNS - 1);
    // Registered after the clear and the reset, so the record starts empty and holds this frame's
    // draws alone.
    SDrawAreaListening listening(renderer, &m_coverage);

    // Runs before the passes, which draw from the state it gathers.
    _gatherPlayerState();
    CClient* client = getClient();
    const CClientMenuManager* menus = client != nullptr ? client->m_menuManager.get() : nullptr;
    // A missing menu manager counts as a closed menu, so the normal passes still run.
    const bool underGame = menus == nullptr || menus->m_menuState == static_cast<std::int32_t>(TMenuState::Closed);
    if (underGame)
    {
        _renderWorld(camera);
        // The overlay gets the HUD's own camera with the fixed angle, while the world pass uses
        // the scene's camera so that markers line up with the objects they mark.
        _renderOverlay(m_camera.get());
    }
    else
    {
        renderUnderMenuTab(camera);
    }

    // The menus, into the HUD buffer.
    _renderChildren(camera);

    // The children may have left other states, a camera or a colour behind, so all of these are
    // set again before the last elements.
    setHUDStates();
    setCamera(camera, true, true);
    _setScreenProjection();
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    // Over a menu tab the messages, the chat and its input line stay readable above the menus.
    if (!underGame && _clientStateIn(TClientState::SpawnMenu, TClientState::Spectating))
    {
        m_messageArea->draw();
        m_chatArea->draw();
        m_textInput->draw();
    }
    drawNavigationCursor();
    // Sends out the last queued shapes while the HUD buffer is still the target and the listener
    // still records them.
    endBatch();
    // Stopped before the resolve and the glow, whose own draws would otherwise be recorded as HUD
    // content.
    listening.stop();

    // The HUD buffer can't stay bound as a target while the next steps read it as a texture.
    renderer->bindDefaultRenderTargets();
    if (C_GLOW_LEAVES_LIGHT)
    {
        // The glow reads the whole buffer and reaches past what the HUD drew.
        m_coverage.markAll();
    }
    if (m_hudBufferAA)
    {
        _resolveHUDBuffer();
    }
    _renderGlow();
}

// Brings the multisampled buffer into m_hudBuffer, and only where the coverage says something was
// drawn. When everything is covered, or the technique is absent, the renderer resolves the whole
// target instead.
void CHUDPipe::_resolveHUDBuffer()
{
    C3DRenderer* renderer = getRenderer();
    if (m_coverage.isAll() || m_resolveTechnique == nullptr)
    {
        renderer->resolveRenderTarget(m_hudBuffer.get(), m_hudBufferAA.get());
        return;
    }
    // The samples outside the cells are all cleared: those pixels resolve to transparent, as the clear leaves them.
    CRenderTargetView* target = m_hudBuffer.get();
    renderer->setRenderTargets(1, &target, nullptr);
    // The quads below skip the uncovered pixels, so without this clear the previous frame's HUD
    // would remain there.
    renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    const CTexture* buffer = m_hudBuffer->getTexture();
    const float w = static_cast<float>(buffer->getWidth());
    const float h = static_cast<float>(buffer->getHeight());
    renderer->setViewport(SViewport(w, h));
    // The projection follows the buffer's size, not m_screenSize, because the quads are placed in
    // the buffer's own pixels.
    renderer->setProjectionMatrix(SMatrix44F::orthoOffCenter(0.0f, w, h, 0.0f, -1.0f, 1.0f));
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());
    renderer->resetBlendState();
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
    renderer->attachTechnique(m_resolveTechnique.get());
    renderer->getTextureUnit(0)->attachTexture(m_hudBufferAA->getTexture());
    renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
    // Must match the column count given to m_coverage.reset, or the strips would not line up with
    // the recorded cells.
    const std::uint32_t columns = CClientHelmet::C_COLUMNS - 1;
    for (std::uint32_t c = 0; c < columns; ++c)
    {
        // Two pixels more each side: the composite's filter reads the texels next to a cell.
        const float x0 = std::max(0.0f, std::floor(w * static_cast<float>(c) / static_cast<float>(columns)) - 2.0f);
        // With 64 columns on a buffer 1920 wide, column 1 spans 30 to 60 and is drawn from 28 to
        // 62. The clamps keep the first and last columns inside the buffer.
        const float x1 = std::min(w, std::ceil(w * static_cast<float>(c + 1) / static_cast<float>(columns)) + 2.0f);
        // Runs come as fractions of the height: 0.25 to 0.5 on 1080 rows is 270 to 540, drawn from
        // 268 to 542.
        m_coverage.forEachRun(c, [&](float v0, float v1) {
            const float y0 = std::max(0.0f, std::floor(v0 * h) - 2.0f);
            const float y1 = std::min(h, std::ceil(v1 * h) + 2.0f);
            // Two triangles for the rectangle, sharing the diagonal from the top right to the
            // bottom left.
            for (const auto& [x, y] : {std::pair(x0, y0), std::pair(x1, y0), std::pair(x0, y1), std::pair(x0, y1),
                                       std::pair(x1, y0), std::pair(x1, y1)})
            {
                renderer->setVertexPosition(x, y, 0.0f);
                renderer->emitVertex();
            }
        });
    }
    renderer->endPrimitive();
    renderer->getTextureUnit(0)->detachTexture();
    renderer->detachTechnique();
    renderer->bindDefaultRenderTargets();
}

// Prepares the glow texture for composite. Either it is kept black and m_blackGlow records that,
// or it is rebuilt from the HUD buffer and m_blackGlow becomes null. This runs after the resolve,
// as the downsample reads m_hudBuffer.
void CHUDPipe::_renderGlow()
{
    C3DRenderer* renderer = getRenderer();
    CTexture* glowTexture = m_glowTargets[0]->getTexture();
    if (!C_GLOW_LEAVES_LIGHT)
    {
        // Black whatever the HUD drew: cleared once for each target it is made or resized into.
        const SVec2DF size(static_cast<float>(glowTexture->getWidth()), static_cast<float>(glowTexture->getHeight()));
        // The size is compared as well as the pointer, since a resize may keep the same texture
        // object while its contents are no longer the cleared ones.
        if (m_blackGlow != glowTexture || m_blackGlowSize.x != size.x || m_blackGlowSize.y != size.y)
        {
            CRenderTargetView* glow = m_glowTargets[0].get();
            renderer->setRenderTargets(1, &glow, nullptr);
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            renderer->bindDefaultRenderTargets();
            // Serves as an identity to compare and as composite's sign that the glow is black;
            // this code never draws through it.
            m_blackGlow = glowTexture;
            m_blackGlowSize = size;
        }
        return;
    }
    // The glow: the bright part of the HUD at half size, blurred.
    const CTexture* buffer = m_hudBuffer->getTexture();
    renderer->attachTechnique(m_downsampleTechnique.get());
    const float width = static_cast<float>(buffer->getWidth());
    const float height = static_cast<float>(buffer->getHeight());
    if (m_texelOffsetConstant != nullptr)
    {
        m_texelOffsetConstant->setVector4(SVec4DF(1.0f / width, 1.0f / height, 0.0f, 0.0f));
    }
    if (m_biasConstant != nullptr)
    {
        m_biasConstant->setVector4(SVec4DF(C_GLOW_BIAS, C_GLOW_BIAS, C_GLOW_BIAS, C_GLOW_BIAS));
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
    // The target now holds light, so composite must go back to the technique that uses the glow,
    // and a later switch to black must clear again.
    m_blackGlow = nullptr;
}

// Draws what is tied to places in the world: the debug shapes in 3D first, then the target and
// flight markers in pixels. Without a viewed actor it sets up the states and projection but draws
// neither.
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
    // The debug shapes need the camera's matrices, so the change to pixels waits until they are
    // done.
    _setScreenProjection();
    if (player != nullptr && m_visible)
    {
        beginTextured(m_shipHudTexture.get());
        drawTargetMarkers(camera);
        drawFlightMarkers(camera);
    }
    // Runs on every path, so that no open batch reaches the next pass.
    endBatch();
}

// Draws a small yellow sphere at the point the selected target's AI has stored, and a line to it
// from that actor. It expects the untextured technique to be attached, as _renderWorld does.
void CHUDPipe::drawAiDebugTarget(CCamera* camera)
{
    // The -1 for "no target" has to be caught here, before the ID is cast to an unsigned number
    // for the lookup.
    if (m_targetSelector->getTargetActorID() == -1 || !m_worldDebugVisible || camera == nullptr)
    {
        return;
    }
    // The eye position read below would otherwise be from before the camera's last move.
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
    // The subtraction is done in doubles and only the small difference becomes a float; far from
    // the origin, floats made first would lose the detail.
    const SVec3DF aim(actorComp->m_aiDebugTargetPos.getValue() - eye);
    const SVec3DF from(actorComp->getPosition() - eye);
    C3DRenderer* renderer = getRenderer();
    renderer->setColor(SColorF(1.0f, 1.0f, 0.0f, 1.0f));
    renderer->drawSphere(SSphere3DF(aim, C_AI_TARGET_RADIUS), 16, 8, C_AI_TARGET_FORMAT);
    renderer->drawLine(from, aim);
}

// Draws each spawn point as a translucent green box with a line along its direction. Everything is
// placed relative to the camera, so the view matrix must have no translation.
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
    // Held for the whole loop, because the points are used through raw pointers taken from the
    // list.
    std::lock_guard<std::recursive_mutex> guard(spawns->m_lock);
    for (std::uint64_t i = 0; i < spawns->m_spawnPoints.getSize(); ++i)
    {
        CGameSpawnPoint* point = spawns->m_spawnPoints[static_cast<unsigned int>(i)].get();
        SVec3DD position;
        SQuaternionF orientation;
        SVec3DD direction;
        // Empty entries and points that can't give a world transform are skipped; the three values
        // are not read in that case.
        if (point == nullptr || !point->getWorldTransform(position, orientation, direction))
        {
            continue;
        }
        const SVec3DF& size = point->m_spawnData.m_size;
        SMatrix44F world = orientation.toMatrix();
        const SVec3DF centre = relative(position);
        // The translation sits in the fourth row of the matrix, as these matrices take row
        // vectors.
        world(3, 0) = centre.x;
        world(3, 1) = centre.y;
        world(3, 2) = centre.z;
        renderer->setWorldMatrix(world);
        // The box is built around the origin and placed by the world matrix: a size of 10 runs
        // from -5 to 5 on that axis.
        const SVec3DF half(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
        renderer->drawBox(SBox3DF(SVec3DF(-half.x, -half.y, -half.z), half), true, false, C_FORMAT_COLOR);
        // The line's ends are already relative to the camera, so the box's matrix would move and
        // turn them a second time.
        renderer->setWorldMatrix(SMatrix44F());
        // Five box sizes per axis: a size of 10 along a direction of 1 puts the end 50 units from
        // the centre, well outside the box.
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
    // White again, so that the green doesn't tint later draws.
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
}

// If a link on the way to the camera component is missing, the answer is false and the cockpit
// instruments are shown.
bool CHUDPipe::_cameraIsExternal() const
{
    CClient* client = m_client.get();
    auto* actors = client != nullptr ? dynamic_cast<CClientActorManager*>(client->m_actorManager.get()) : nullptr;
    CMyEntity* cameraActor = actors != nullptr ? actors->m_cameraActor.get() : nullptr;
    CClientCameraComponent* camera = cameraActor != nullptr ? *cameraActor->getComponent<CClientCameraComponent>() : nullptr;
    return camera != nullptr && camera->m_mode == TCameraMode::External;
}

// Draws the instruments and the interface in layers, so later calls cover earlier ones. The viewed
// actor, the external camera and m_observing each hide their own group, while the messages,
// warnings and popups depend on the client's state alone.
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
        // Has to come before _setScreenProjection, while the HUD camera's matrices are still set.
        m_sphericalRadar->render();
    }
    _setScreenProjection();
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
    // The same state is given as both ends of the range, which tests for that one state.
    if (_clientStateIn(TClientState::Menu, TClientState::Menu))
    {
        drawMenuScreen();
    }
    else if (m_observing)
    {
        drawObserverBanner();
    }
    if (_clientStateIn(TClientState::SpawnMenu, TClientState::Spectating))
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
        // One popup is shown at a time: the first in the list. Those behind it are drawn only once
        // they reach the front.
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

// Lays the finished HUD buffer over the scene through the helmet's mesh, then draws the flashes,
// the fade and the debug text straight to the screen, in that order. The fade therefore darkens
// the flashes too, but not the text.
void CHUDPipe::composite(CCamera* camera)
{
    C3DRenderer* renderer = getRenderer();
    CClient* client = m_client.get();
    if (client != nullptr && client->m_debugRenderer != nullptr)
    {
        client->m_debugRenderer->render();
    }
    // An open batch would be flushed later, under the states and technique set below.
    ORVANE_ASSERT_TEXT(m_curTechType == C_BATCH_NONE && m_curTex == nullptr,
                       "m_curTechType == -1 && m_curTex == nullptr");
    setCamera(camera, true, false);
    // The camera supplies the projection only; with identity view and world matrices the helmet
    // stays fixed in front of the eye.
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());
    const CTexture* buffer = m_hudBuffer->getTexture();
    const bool glowBlack = m_blackGlow != nullptr && m_blackGlowCompositeTechnique != nullptr;
    // The constant and the technique are chosen by the same flag and have to stay a pair, or the
    // buffer size and time would go to the technique that isn't attached.
    CShaderConstant* params = glowBlack ? m_blackGlowParamsConstant : m_paramsConstant;
    if (params != nullptr)
    {
        params->setVector4(SVec4DF(static_cast<float>(buffer->getWidth()), static_cast<float>(buffer->getHeight()),
                                   m_time, 0.0f));
    }
    renderer->attachTechnique(glowBlack ? m_blackGlowCompositeTechnique.get() : m_compositeTechnique.get());
    renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    renderer->setBlendState(m_compositeBlendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
    CTexture* glow = m_glowTargets[0]->getTexture();
    glow->setFilter(TTexFilter::Trilinear);
    renderer->getTextureUnit(0)->attachTexture(m_hudBuffer->getTexture());
    renderer->getTextureUnit(1)->attachTexture(glow);
    renderer->getTextureUnit(2)->attachTexture(m_noiseTexture.get());
    // Uses the coverage recorded by _renderOffscreen, which must describe the same contents as the
    // buffer attached here.
    m_helmet.render(&m_coverage);
    renderer->getTextureUnit(2)->detachTexture();
    renderer->getTextureUnit(1)->detachTexture();
    renderer->getTextureUnit(0)->detachTexture();
    renderer->detachTechnique();

    _setScreenProjection();
    drawDamageFlashes();
    if (m_fade < 0.999f)
    {
        beginUntextured();
        // A smooth step from black to clear: m_fade up to 0.1 is fully black and from 0.9 fully
        // clear. At 0.3, a is 0.25, the curve gives 0.156 and the black is drawn at alpha 0.844.
        const float a = std::clamp((m_fade - 0.1f) / 0.79999995f, 0.0f, 1.0f);
        drawRect(0.0f, 0.0f, m_screenSize.x, m_screenSize.y, SColorF(0.0f, 0.0f, 0.0f, 1.0f - (3.0f - 2.0f * a) * a * a));
    }
    if (m_debugTextVisible && client != nullptr && client->m_uiManager != nullptr)
    {
        beginText();
        if (CGUIFont* font = client->m_uiManager->getFont(C_DEBUG_TEXT_FONT))
        {
            // The black copy lies one pixel right and down of the white one, as a shadow that
            // keeps the text readable on bright scenes.
            drawText(font, 5.0f, 5.0f, m_debugText, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            drawText(font, 4.0f, 4.0f, m_debugText, SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        }
    }
    endBatch();
}

// Tints the screen from the strengths in m_flashes. Slots 0 to 3 are the top, right, bottom and
// left edges; slots 4 and 5 tint the full screen and replace the edges while they last.
void CHUDPipe::drawDamageFlashes()
{
    const float w = m_screenSize.x;
    const float h = m_screenSize.y;
    // No window area, no frame to tint (the texture coordinates would divide by zero).
    if (w == 0.0f || h == 0.0f)
    {
        return;
    }
    // Taken from the width for both directions, so that the border is equally thick on all sides:
    // 96 pixels at a width of 1920.
    const float e = 0.05f * w;
    beginText();
    setHUDStates();
    C3DRenderer* renderer = getRenderer();
    renderer->getTextureUnit(0)->attachTexture(m_bloodFrameTexture.get());
    const SColorF edge(0.6f, 0.03f, 0.01f, 0.0f);
    // Scales colour and alpha together: a strength of 0.5 gives 0.3, 0.015, 0.005 and alpha 0.25.
    // Strengths above 1 count as 1.
    const auto tint = [](float k) {
        const float f = std::clamp(k, 0.0f, 1.0f);
        return SColorF(0.6f * f, 0.03f * f, 0.01f * f, 0.5f * f);
    };
    // The p corners are those of the window and the q corners those of the inner rectangle, both
    // clockwise from the top left. Each edge is the trapezoid between two p and two q corners, so
    // neighbours meet along the diagonals without overlapping.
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
            // The texture is stretched over the whole window and each shape shows its own part of
            // it. At 1920 by 1080 the inner top left corner, at 96 and 96, reads u = 0.05 and v =
            // 0.089.
            texturedVertex(renderer, SVec3DF(corner.p.x, corner.p.y, 0.0f), corner.p.x / w, corner.p.y / h, corner.c);
        }
        renderer->endPrimitive();
    };
    // Slot 4 wins when both full-screen slots are active; the two are not added together.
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
    // adopt takes over the reference that new creates; the list and the caller then share the
    // popup. It joins the end of the list, so it is drawn only when no other is ahead of it.
    auto popup = CRefPtr<CClientPopupInfo>::adopt(new CClientPopupInfo(this, C_POPUP_RECT, kind));
    m_popups.add(popup);
    return popup;
}
