#pragma once
// Small pieces the three radars share: their textures, the scene camera, the target test, the size falloff, the
// sort of their entries and icons placed in the reference frame.

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>
#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CTexture;
} // namespace Orvane::Engine

class CClient;
class CHUDPipe;
struct SClientIndicatorInfo;

// 8-bit sRGB RGBA with its mip chain, clamped and filtered anisotropically; null when it fails to load.
Orvane::Engine::CRefPtr<Orvane::Engine::CTexture> loadRadarTexture(Orvane::Engine::C3DRenderer* renderer,
                                                                   const char* path);
// The scene camera's inverse world matrix, its transform brought up to date; null without a scene camera.
const Orvane::Engine::SMatrix44D* sceneCameraInverse(CClient* client);
// The indicator is the target selector's selection.
bool isTarget(const SClientIndicatorInfo& indicator, std::int32_t target);
// exp(-0.02 d / sqrt(size)): 1 close by, falling off sooner for small actors.
float proximity(float distance, double size);
// The icon of the name id centred on (x, y) with the half extent, all in the reference frame.
void drawFrameIcon(CHUDPipe& pipe, float x, float y, float half, std::uint32_t icon, const Orvane::Engine::SColorF& color,
                   float angle);

// Farthest first, so that the nearest and the target are drawn on top; ties in no particular order.
template <typename TEntry> void sortByKeyDescending(Orvane::Engine::CArray<TEntry>& entries)
{
    TEntry* data = entries.getData();
    std::sort(data, data + entries.getSize(),
              [](const TEntry& a, const TEntry& b) { return a.m_sortKey > b.m_sortKey; });
}
