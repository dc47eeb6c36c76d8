// The debug statistics: the one-line statistics text and the frame graphs.
#include "Client/GUI/CHUDPipe.h"

#include "Client/Networking/CClientNetwork.h"
#include "Client/CClient.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/System/CSystem.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkSocket.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISound/C3DSound.h"
#include "ISound/CSound.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // Shared by every HUD of the process, as the line is a view of the whole process.
    float s_statisticsClock = 0.0f;
} // namespace

// Refreshes m_debugText at most once per call, and only when the accumulated time reaches one
// second; calls before that leave the previous text standing. A missing client, application or
// network shows as zeros in the fields it feeds, so the line keeps its layout.
void CHUDPipe::_updateStatisticsLine(float dt)
{
    s_statisticsClock += dt;
    if (s_statisticsClock < 1.0f)
    {
        return;
    }
    // Restarting from zero drops the overshoot, so a single 2.5 second step gives one refresh and
    // no catch-up refreshes afterwards.
    s_statisticsClock = 0.0f;
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CNetworkSocket* socket = client != nullptr && client->m_network != nullptr ? client->m_network->getSocket() : nullptr;
    // The ping is read only from an open socket; in any other state the line shows 0 ms.
    const float roundTrip = socket != nullptr && socket->getState() == TSocketState::Open ? socket->getPingTime() : 0.0f;
    static const std::uint32_t s_none[CNetwork::CounterCount] = {};
    const std::uint32_t* counters = application != nullptr ? application->m_networkCounters : s_none;
    const C3DRenderer* renderer = getRenderer();
    // The casts must keep matching the conversions in the format, in type and order. Units are
    // scaled here: 2500000 triangles print as 2.5 MT, 1500 bytes as 1.5 KBs, and a round trip of
    // 0.0625 seconds as 62 ms, because the cast cuts off the fraction.
    m_debugText.format("%d | %.1f MT | %d ms | %d | %.1f KBs (%d) | %.1f KBs (%d)",
                       static_cast<int>(renderer->getFrameCounter()),
                       static_cast<double>(renderer->getTriangleCount()) / 1000000.0,
                       static_cast<int>(roundTrip * 1000.0f), static_cast<int>(counters[CNetwork::CounterOpenConnections]),
                       counters[CNetwork::CounterBytesSent] / 1000.0, static_cast<int>(counters[CNetwork::CounterPacketsSent]),
                       counters[CNetwork::CounterBytesReceived] / 1000.0,
                       static_cast<int>(counters[CNetwork::CounterPacketsReceived]));
}

namespace
{
    // 2^-23: a sound this quiet counts as silent.
    constexpr float C_FLOAT_EPSILON = 1.1920929e-7f;
} // namespace

namespace
{
    // How many scene nodes of the type bits exist, and how many of them are enabled.
    void countNodes(CScene* scene, std::uint32_t typeMask, float& all, float& enabled)
    {
        // Both results are cleared before the early return, so a missing scene or resource manager
        // reports 0 and 0.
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

// Adds the current values to the graphs and then updates them all. Where a graph's source object
// is missing, most blocks add no sample at all, while the bytes sent fall back to 0.
void CHUDPipe::_sampleGraphs(float dt)
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    m_graphs[GraphFrameTime]->addSample(0, dt * 1000.0f);
    // Each row feeds one graph with the total at index 0 and the enabled part at index 1.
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
        // Held to the end of this block, so the pool is walked and its sounds are queried under
        // the sound manager's own lock.
        std::lock_guard<std::recursive_mutex> guard(*sounds->getLock());
        const CPool<C3DSound*>& pool = sounds->get3DSounds();
        for (std::uint64_t i = 0; i < pool.getSize(); ++i)
        {
            C3DSound* sound = pool[static_cast<unsigned int>(i)];
            // An empty slot is treated as stopped, which also keeps the volume query below away
            // from a null pointer.
            const TSoundState state = sound != nullptr ? sound->getState() : TSoundState::Stopped;
            if (state == TSoundState::Starting || state == TSoundState::Playing)
            {
                playing += 1.0f;
                // Audible sounds are a subset of the playing ones: three playing with one at
                // volume 0 give 3 and 2.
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
            // Slots can be null, so the array size alone would count too many.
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
        // Clamping comes before the cast, since a negative count would wrap to a huge unsigned
        // value. Resetting the player's count afterwards makes each sample cover only the
        // corrections since the previous one. Without a player, the last sample is kept and drawn
        // again.
        m_bandwidthSample = static_cast<std::uint32_t>(std::max(player->m_correctionCount, 0));
        player->m_correctionCount = 0;
    }
    m_graphs[GraphBandwidth]->addSample(
        0, application != nullptr ? static_cast<float>(application->m_networkCounters[CNetwork::CounterBytesSent]) : 0.0f);
    m_graphs[GraphBandwidth]->addSample(1, static_cast<float>(m_bandwidthSample));
    // The integer division drops the fraction, so 1999999 bytes count as 1.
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
    // Indicators in use share the graph with the existing actors, and are sampled even when there
    // is no actor manager.
    m_graphs[GraphActors]->addSample(1, static_cast<float>(used));
    // The cast yields null for a missing manager or one of another type, and the raycast graph
    // then gets no sample.
    if (auto* weapons = client != nullptr ? dynamic_cast<CClientWeaponManager*>(client->m_weaponManager.get()) : nullptr)
    {
        const CClientProjectileRaycastQueue* queue = weapons->getRaycastQueue();
        m_graphs[GraphRaycasts]->addSample(0, static_cast<float>(queue->getRunningJobCount()));
        m_graphs[GraphRaycasts]->addSample(1, static_cast<float>(queue->getJobLimit()));
    }
    // Runs after all samples are in. Every entry of m_graphs is dereferenced, so each must be set
    // before this method is called.
    for (CRefPtr<CClientDisplayGraph>& graph : m_graphs)
    {
        graph->update(dt);
    }
}

// Draws the graphs listed in the table; one without a row here is sampled but never drawn.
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
        // Tops lie 60 apart and each graph is 50 high, leaving a gap of 10: frame time spans 100
        // to 150 and triangles start at 160. A new row needs the same spacing to avoid overlap.
        m_graphs[place.graph]->render(140.0f, place.top, 1140.0f, place.top + 50.0f);
    }
}
