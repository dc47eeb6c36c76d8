#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

class CGameDebugRenderer;

// Where an actor's scene node and its physics body stood after a physics step.
struct SGameDebugActorState
{
    std::uint32_t actor = 0;
    Orvane::Engine::SVec3DD nodePosition;
    Orvane::Engine::SQuaternionF nodeOrientation;
    Orvane::Engine::SVec3DD bodyPosition;
    Orvane::Engine::SQuaternionF bodyOrientation;
    Orvane::Engine::SBox3DD bodyBounds;
    // The body's box; the extent of its local bounds for a body of another kind.
    Orvane::Engine::SVec3DF boxSize;
    Orvane::Engine::SColorF colour;
};

struct SGameDebugProjectile
{
    Orvane::Engine::SVec3DD previousPosition;
    Orvane::Engine::SVec3DD currentPosition;
    bool expired = false;
};

// The poses of every actor with a node and a physics body, and the path of every projectile, in one physics
// step. Recorded on the main thread at a step boundary.
class CGameDebugFrame : public Orvane::Engine::CReferenced
{
public:
    // Records the current state of the renderer's game.
    CGameDebugFrame(CGameDebugRenderer* renderer, std::uint32_t tick, std::uint32_t viewedActor);
    ~CGameDebugFrame() override;
    CGameDebugFrame(const CGameDebugFrame&) = delete;
    CGameDebugFrame& operator=(const CGameDebugFrame&) = delete;

    // The same colour for an actor in every frame and every run: each channel in [0, 1) from the seeded hash.
    static Orvane::Engine::SColorF actorColour(std::uint32_t actor);

    std::uint32_t m_tick;
    Orvane::Engine::CArray<SGameDebugActorState> m_actorStates;
    Orvane::Engine::CArray<SGameDebugProjectile> m_projectiles;
    std::uint32_t m_viewedActor;
};
