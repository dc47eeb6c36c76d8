/*
 * Keeps a bounded history of debug frames and draws one of them as a flat view from above, centred
 * on the viewed actor. Recording adds a frame and selects its tick; updating pans, zooms and steps
 * that tick through the history; rendering looks the tick up and draws its frame. All three do
 * nothing while m_enabled is false. The state blocks are made only in the constructor, so without
 * a 3D renderer at that time nothing is ever drawn.
 */
#include "Common/Game/CGameDebugRenderer.h"

#include "Common/CKorvessa.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputDevice.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/SViewport.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "Platform/Win32/CKeyboardState.h"

#include <algorithm>
#include <numbers>

using namespace Orvane::Engine;

namespace
{
    // Windows virtual-key codes, the numbering getAsyncKeyState takes.
    constexpr int C_KEY_LEFT = 0x25;
    constexpr int C_KEY_UP = 0x26;
    constexpr int C_KEY_RIGHT = 0x27;
    constexpr int C_KEY_DOWN = 0x28;
    constexpr int C_KEY_KEYPAD_PLUS = 0x6B;
    constexpr int C_KEY_KEYPAD_MINUS = 0x6D;
    // Box drawing mode of the outlines.
    constexpr std::uint32_t C_BOX_MODE = 5;

    // Down now, or pressed since the previous query.
    bool isKeyActive(int virtualKey)
    {
        return Orvane::Platform::getAsyncKeyState(virtualKey) != 0;
    }

    CApplication* applicationOf(CKorvessa* game)
    {
        return game != nullptr ? game->m_application.get() : nullptr;
    }

    // The rotation with the position, relative to the view centre, as translation.
    SMatrix44F placement(const SQuaternionF& orientation, const SVec3DD& position, const SVec3DD& centre)
    {
        SMatrix44F world = orientation.toMatrix();
        // The subtraction is done in doubles and only the small difference is narrowed. At
        // 10,000,000 floats are 1 apart, so an offset of 0.25 would vanish if each position were
        // narrowed first.
        const SVec3DF offset(position - centre);
        world(3, 0) = offset.x;
        world(3, 1) = offset.y;
        world(3, 2) = offset.z;
        return world;
    }
} // namespace

CGameDebugRenderer::CGameDebugRenderer(CKorvessa* game) : m_game(game)
{
    CApplication* application = applicationOf(game);
    C3DRenderer* renderer = application != nullptr ? application->m_renderer.get() : nullptr;
    // Leaves the three state blocks null, which render() takes as a reason to draw nothing.
    if (renderer == nullptr || renderer->getStateBlockManager() == nullptr)
    {
        return;
    }
    CStateBlockManager* blocks = renderer->getStateBlockManager();
    SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
    // With the depth test off, later outlines cover earlier ones whatever their height.
    depth.m_depthEnabled = 0;
    depth.m_depthWrite = 0;
    m_depthStencilState = blocks->createDepthStencilStateBlock(depth, CNameTag());
    // The picture is flat: nothing above or below the view centre is clipped away by the projection's
    // depth range of two units.
    SRasterStateDesc raster;
    raster.m_depthClip = 0;
    m_rasterState = blocks->createRasterStateBlock(raster, CNameTag());
    m_blendState = blocks->createBlendStateBlock(SBlendStateDesc(), CNameTag());
}

CGameDebugRenderer::~CGameDebugRenderer() = default;

void CGameDebugRenderer::record(std::uint32_t tick, std::uint32_t viewedActor)
{
    if (!m_enabled)
    {
        return;
    }
    CRefPtr<CGameDebugFrame> frame = CRefPtr<CGameDebugFrame>::adopt(new CGameDebugFrame(this, tick, viewedActor));
    // The oldest frame goes before the new one is added, so the history never exceeds C_MAX_FRAMES
    // through this method.
    if (m_frames.getSize() >= C_MAX_FRAMES)
    {
        m_frames.removeAt(0);
    }
    m_frames.add(frame);
    // Each recording jumps back to the newest frame, so an earlier tick stays selected only while
    // nothing is recorded.
    m_shownTick = tick;
}

void CGameDebugRenderer::update(float dt)
{
    if (!m_enabled)
    {
        return;
    }
    // The zoom is half the height of the view, so a held key moves the picture by half its height
    // per second at any zoom. At zoom 200 and a dt of 0.016 the step is 3.2 units.
    const double pan = static_cast<double>(dt) * m_zoom;
    if (isKeyActive(C_KEY_UP))
    {
        m_viewOffset.z += pan;
    }
    if (isKeyActive(C_KEY_DOWN))
    {
        m_viewOffset.z -= pan;
    }
    if (isKeyActive(C_KEY_LEFT))
    {
        m_viewOffset.x -= pan;
    }
    if (isKeyActive(C_KEY_RIGHT))
    {
        m_viewOffset.x += pan;
    }

    CApplication* application = applicationOf(m_game.get());
    const float wheel =
        application != nullptr && application->m_mouse != nullptr ? application->m_mouse->getWheelDelta() : 0.0f;
    // One unit of wheel changes the zoom by 12 percent: +1 takes 100 to 88, within the limits.
    // Without a mouse the factor is 1.
    m_zoom = std::clamp((1.0 - 0.12 * wheel) * m_zoom, C_MIN_ZOOM, C_MAX_ZOOM);

    _stepTicks();
}

void CGameDebugRenderer::_stepTicks()
{
    // Started at the first enabled update, so the first step waits a full interval too.
    if (!m_stepTimerStarted)
    {
        m_stepTimer.start();
        m_stepTimerStarted = true;
    }
    if (m_frames.isEmpty() || m_stepTimer.getElapsed() < C_STEP_INTERVAL)
    {
        return;
    }
    // Asked only when a step may be taken, so that a press between two steps is not lost.
    const bool forward = isKeyActive(C_KEY_KEYPAD_PLUS);
    const bool back = isKeyActive(C_KEY_KEYPAD_MINUS);
    if (forward)
    {
        const std::uint64_t last = m_frames[m_frames.getSize() - 1]->m_tick;
        // Widened to 64 bits so that adding 1 to the highest tick cannot wrap to 0; the result
        // stops at the newest frame.
        m_shownTick = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{m_shownTick} + 1u, last));
    }
    if (back)
    {
        const std::int64_t first = m_frames[0]->m_tick;
        // Signed, so that going back from tick 0 gives -1, which is raised to the oldest frame's
        // tick instead of wrapping.
        m_shownTick = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{m_shownTick} - 1, first));
    }
    // Restarted only after a key was seen: a held key steps once per interval, while a press after
    // a pause is answered at the next update.
    if (forward || back)
    {
        m_stepTimer.start();
    }
}

const CGameDebugFrame* CGameDebugRenderer::_findShownFrame() const
{
    // Searched by tick, not computed from an index, since recorded ticks need not be consecutive.
    // The oldest match wins, and a tick without a frame gives null.
    for (std::uint64_t i = 0; i < m_frames.getSize(); ++i)
    {
        if (m_frames[i]->m_tick == m_shownTick)
        {
            return m_frames[i].get();
        }
    }
    return nullptr;
}

void CGameDebugRenderer::render()
{
    CApplication* application = applicationOf(m_game.get());
    C3DRenderer* renderer = application != nullptr ? application->m_renderer.get() : nullptr;
    if (!m_enabled || renderer == nullptr || !m_depthStencilState || !m_rasterState || !m_blendState)
    {
        return;
    }
    renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
    renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    renderer->setRasterState(m_rasterState.get());
    CSwapChain* swapChain = renderer->getSwapChain();
    if (swapChain == nullptr)
    {
        return;
    }
    SSwapChainDesc backBuffer;
    swapChain->getDescription(backBuffer);
    // A zero height would also break the division for the aspect ratio below.
    if (backBuffer.m_width == 0 || backBuffer.m_height == 0)
    {
        return;
    }
    const float width = static_cast<float>(backBuffer.m_width);
    const float height = static_cast<float>(backBuffer.m_height);
    const float aspect = width / height;
    renderer->setViewport(SViewport(width, height));
    renderer->setViewMatrix(SMatrix44F());
    renderer->setWorldMatrix(SMatrix44F());

    const CGameDebugFrame* frame = _findShownFrame();
    if (frame == nullptr)
    {
        return;
    }
    const SGameDebugActorState* viewed = nullptr;
    for (std::uint64_t i = 0; i < frame->m_actorStates.getSize() && viewed == nullptr; ++i)
    {
        if (frame->m_actorStates[i].actor == frame->m_viewedActor)
        {
            viewed = &frame->m_actorStates[i];
        }
    }
    // Without the viewed actor's pose there is no centre, so the other actors and the projectiles
    // are not drawn either.
    if (viewed == nullptr)
    {
        return;
    }
    // Everything below is placed relative to this point: the viewed actor's body, not its node,
    // plus the panning.
    const SVec3DD centre = viewed->bodyPosition + m_viewOffset;
    const float zoom = static_cast<float>(m_zoom);
    // The height spans twice the zoom and the width follows the aspect: zoom 100 on 1920 by 1080
    // shows about 356 by 200 units.
    renderer->setProjectionMatrix(SMatrix44F::orthoOffCenter(-zoom * aspect, zoom * aspect, -zoom, zoom, -1.0f, 1.0f));
    // Looking down the world Y axis onto the X-Z plane.
    renderer->setViewMatrix(SMatrix44F::rotationX(-std::numbers::pi_v<float> / 2.0f));

    for (std::uint64_t i = 0; i < frame->m_actorStates.getSize(); ++i)
    {
        const SGameDebugActorState& state = frame->m_actorStates[i];
        const SVec3DF half(state.boxSize.x * 0.5f, state.boxSize.y * 0.5f, state.boxSize.z * 0.5f);
        const SBox3DF box(SVec3DF(-half.x, -half.y, -half.z), half);
        // The same box is drawn at the node's pose and then at the body's, so any gap between the
        // outlines shows how far the two differ.
        renderer->setWorldMatrix(placement(state.nodeOrientation, state.nodePosition, centre));
        renderer->setColor(state.colour);
        renderer->drawBox(box, false, false, C_BOX_MODE);
        renderer->setWorldMatrix(placement(state.bodyOrientation, state.bodyPosition, centre));
        // Half the red and no green tell the body from the node: (0.8, 0.6, 0.4) becomes (0.4, 0,
        // 0.4).
        renderer->setColor(SColorF(state.colour.r * 0.5f, 0.0f, state.colour.b, state.colour.a));
        renderer->drawBox(box, false, false, C_BOX_MODE);
    }

    // The line ends are already relative to the centre; the last box's matrix would move them a
    // second time.
    renderer->setWorldMatrix(SMatrix44F());
    for (std::uint64_t i = 0; i < frame->m_projectiles.getSize(); ++i)
    {
        const SGameDebugProjectile& projectile = frame->m_projectiles[i];
        // Expired projectiles are white, live ones orange.
        renderer->setColor(projectile.expired ? SColorF(1.0f, 1.0f, 1.0f, 1.0f) : SColorF(1.0f, 0.2f, 0.0f, 1.0f));
        renderer->drawLine(SVec3DF(projectile.previousPosition - centre), SVec3DF(projectile.currentPosition - centre));
    }
}
