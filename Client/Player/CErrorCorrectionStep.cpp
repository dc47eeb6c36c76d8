/*
 * Forwards a replayed step's space callback and collision queries to the client, which is looked
 * up anew through the player's weak pointer on each call.
 */
#include "Client/Player/CErrorCorrectionStep.h"

#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"

using namespace Orvane::Engine;

void CErrorCorrectionStep::onSpaceStep(CPhysicsSpace* space, float timeStep)
{
    if (CClient* client = m_player->m_client.get())
    {
        client->onPhysicsObject(space, timeStep);
    }
}

std::uint32_t CErrorCorrectionStep::filterCollision(CPhysicsBody* first, CPhysicsBody* second)
{
    CClient* client = m_player->m_client.get();
    // Once the client is gone, each pair gets 2.
    return client != nullptr ? client->filterCollision(first, second) : 2;
}
