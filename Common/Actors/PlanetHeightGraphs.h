#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "Common/GameTypes.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialManager;
} // namespace Orvane::Engine

// The procedural height functions of the rocky planet kinds, built as material graphs over the planet-space
// position "planetPosWorld". Noise and position nodes come from the given manager, constants and arithmetic
// from the current one. Every call builds a new graph; the output node keeps it alive.

// An inclusive range of one drawn parameter.
struct SRandomRange
{
    float lo;
    float hi;
};

// sat(fbm x 0.5 + 0.5) of a four-octave fbm whose gain, lacunarity and per-axis frequencies are drawn from the
// ranges with the seed: the same seed always gives the same parameters.
Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> makeRandomFbmNode(Orvane::Engine::CMaterialManager* manager,
                                                                          Orvane::Engine::CMaterialNode* position,
                                                                          std::int32_t seed, SRandomRange gain,
                                                                          SRandomRange lacunarity, SRandomRange frequency);

// Never negative.
Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> buildTerrestrialHeightGraph(
    const Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialManager>& manager);
// Unclamped: crater floors may go below 0.
Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> buildMartianHeightGraph(
    const Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialManager>& manager);
// Never negative.
Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> buildVolcanicHeightGraph(
    const Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialManager>& manager);
// Within [0, 1].
Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> buildAsteroidHeightGraph(
    const Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialManager>& manager);

using THeightGraphBuilder = Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialNode> (*)(
    const Orvane::Engine::CRefPtr<Orvane::Engine::CMaterialManager>&);
// The height graph of a rocky kind; null for the gas giant and the kinds that build no planet.
THeightGraphBuilder heightGraphBuilderOf(TPlanetType type);
