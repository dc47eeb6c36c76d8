#pragma once

#include "Common/Game/CGameDebugFrame.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
} // namespace Orvane::Engine

class CKorvessa;

// The physics-history view: while enabled, a frame is recorded after every physics step, and one recorded
// tick is drawn over the scene as a flat top-down picture around the viewed actor. The arrow keys pan, the
// mouse wheel zooms and the numeric keypad's plus and minus step through the ticks. Everything runs on the
// main thread.
class CGameDebugRenderer : public Orvane::Engine::CReferenced
{
public:
    // One minute of physics steps; the oldest frame goes when a new one would exceed it.
    static constexpr std::uint64_t C_MAX_FRAMES = 3840;
    static constexpr std::uint32_t C_NO_TICK = 0xFFFFFFFFu;
    static constexpr float C_STEP_INTERVAL = 0.1f;
    static constexpr double C_MIN_ZOOM = 0.01;
    static constexpr double C_MAX_ZOOM = 100.0;

    // The state blocks come from the game application's renderer; without one nothing is ever drawn.
    explicit CGameDebugRenderer(CKorvessa* game);
    ~CGameDebugRenderer() override;
    CGameDebugRenderer(const CGameDebugRenderer&) = delete;
    CGameDebugRenderer& operator=(const CGameDebugRenderer&) = delete;

    // After a physics step, while enabled: a frame of the step, shown at once.
    void record(std::uint32_t tick, std::uint32_t viewedActor);
    // Once a frame, while enabled: panning, zoom and tick stepping.
    void update(float dt);
    // While enabled: the shown tick over the bound back buffer.
    void render();

    Orvane::Engine::CRefPtr<CKorvessa> m_game;
    // In recording order.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CGameDebugFrame>> m_frames;
    Orvane::Engine::CRefPtr<Orvane::Engine::CDepthStencilStateBlock> m_depthStencilState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CRasterStateBlock> m_rasterState;
    Orvane::Engine::CRefPtr<Orvane::Engine::CBlendStateBlock> m_blendState;
    std::uint32_t m_shownTick = C_NO_TICK;
    Orvane::Engine::SVec3DD m_viewOffset = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    // Half the view's height in world units, and the panning speed.
    double m_zoom = 1.0;
    bool m_enabled = false;

private:
    void _stepTicks();
    const CGameDebugFrame* _findShownFrame() const;

    // One interval for both stepping keys, started by the first update while enabled.
    Orvane::Engine::CTimer m_stepTimer;
    bool m_stepTimerStarted = false;
};
