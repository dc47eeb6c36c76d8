#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CXMLNode;
}

// How the camera watches an actor.
enum class TCameraMode : std::uint8_t
{
    Freelook = 0,
    Internal = 1,
    Cockpit = 2,
    External = 3,
    Capship = 4,
};

inline constexpr std::uint32_t MaxCameraModes = 5;

// One place for the camera: the eye in the actor's frame (X right, Y up, Z forward), the pitch (x) and yaw (y)
// it aims at when chosen, the External/Capship lift as a share of the eye's distance, and whether the actor's
// own hull stays drawn.
struct SCameraView
{
    Orvane::Engine::SVec3DF ViewPosition{0.0f, 0.015f, -0.03f};
    Orvane::Engine::SVec2DF ViewAngle{0.0f, 0.0f};
    double ViewOffset = 0.0;
    bool RenderHull = true;
};

// Where the camera may sit for each mode, the smoothing of its motion effects and the range of the External
// and Capship views. An actor class carries one; the camera entity keeps a copy of its target's.
class CClientCameraViewComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr const char* C_MODE_NAMES[MaxCameraModes] = {"Freelook", "Internal", "Cockpit", "External",
                                                                   "Capship"};

    CClientCameraViewComponent() = default;
    ~CClientCameraViewComponent() override;

    // The class's element; an absent element changes nothing. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // The camera's copy of a target's views, or the defaults without any.
    void copyFrom(const CClientCameraViewComponent* other);

    Orvane::Engine::CArray<SCameraView>& getViews(TCameraMode mode) { return m_views[static_cast<std::uint32_t>(mode)]; }
    const Orvane::Engine::CArray<SCameraView>& getViews(TCameraMode mode) const
    {
        return m_views[static_cast<std::uint32_t>(mode)];
    }

    Orvane::Engine::CArray<SCameraView> m_views[MaxCameraModes];
    double LinAccSmoothing = 1.0;
    double AngVelSmoothing = 1.0;
    // Minimum (x) and maximum (y) range factor.
    double ViewRangeExt[2] = {1.0, 5.0};
    double DefaultViewRangeExt = 1.0;
};
