#pragma once

#include "IPhysics/CPhysicsStep.h"

class CClientPlayer;

// The physics world's step listener while a correction replays steps: terrain contacts and the collision
// filter as in a live step, none of the client's pre-step and post-step work.
class CErrorCorrectionStep : public Orvane::Engine::CPhysicsStep
{
public:
    explicit CErrorCorrectionStep(CClientPlayer* player) : m_player(player) {}

    void onPreStep(float) override {}
    void onSpaceStep(Orvane::Engine::CPhysicsSpace* space, float timeStep) override;
    std::uint32_t filterCollision(Orvane::Engine::CPhysicsBody* first, Orvane::Engine::CPhysicsBody* second) override;
    void onPostStep(float) override {}

    CClientPlayer* m_player;
};
