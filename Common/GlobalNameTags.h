#pragma once

#include <cstdint>

// Ids of names the game uses everywhere, computed once by the game's start-up (0 before it). Game
// events and equipment or component names are name-tag hashes of the lower-cased text, material
// parameters the plain hash of the text as it stands; the ammunition kinds are entered into the
// name table so that their ids turn back into text.
struct SGlobalNameTags
{
    // Game events.
    std::uint32_t m_voiceSquad = 0;
    std::uint32_t m_teamDetection = 0;
    std::uint32_t m_hitFeedback = 0;
    std::uint32_t m_hitSelf = 0;
    std::uint32_t m_ping = 0;
    std::uint32_t m_netRangeScale = 0;
    std::uint32_t m_death = 0;
    std::uint32_t m_setSpawnShipType = 0;
    std::uint32_t m_cycleTeam = 0;
    std::uint32_t m_moveActorToSelf = 0;
    std::uint32_t m_travelToTarget = 0;
    std::uint32_t m_fireMissile = 0;
    std::uint32_t m_fireChaff = 0;
    std::uint32_t m_spectator = 0;
    std::uint32_t m_fade = 0;
    std::uint32_t m_nextSpectator = 0;
    std::uint32_t m_prevSpectator = 0;
    std::uint32_t m_popup = 0;
    std::uint32_t m_genEffect = 0;
    std::uint32_t m_warpJam = 0;
    std::uint32_t m_scan = 0;
    // Material parameters.
    std::uint32_t m_emissivePower = 0;
    std::uint32_t m_paintStrength = 0;
    std::uint32_t m_paintColour = 0;
    std::uint32_t m_colour = 0;
    std::uint32_t m_colourSkin = 0;
    // Ammunition kinds.
    std::uint32_t m_ammoEnergy = 0;
    std::uint32_t m_ammoMg56mm = 0;
    std::uint32_t m_ammoMissile = 0;
    std::uint32_t m_ammoMg96mm = 0;
    std::uint32_t m_ammoTorpedo = 0;
    std::uint32_t m_ammoChaff = 0;
    std::uint32_t m_radioactive = 0;
    // Component classes and equipment.
    std::uint32_t m_warpJamComponent = 0;
    std::uint32_t m_scannerComponent = 0;
    std::uint32_t m_scanner1 = 0;
    std::uint32_t m_mineLauncher = 0;
};

// Written once on the main thread before any other game code runs; read-only afterwards.
extern SGlobalNameTags g_nameTags;

// Computes every id of g_nameTags, in table order.
void registerGlobalNameTags();
