#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "INetwork/Interpolation/CNetworkVectorInterpolator.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTransformNode;
}

class CHUDPipe;

// Bits of SClientIndicatorInfo::m_displayFlags, recomputed every frame.
namespace TIndicatorDisplayFlags
{
    // Marker and radar blip at the exploration (2) and combat (3) HUD levels.
    inline constexpr std::uint32_t MarkerExploration = 0x01;
    inline constexpr std::uint32_t MarkerCombat = 0x02;
    // Name label below and at the combat level.
    inline constexpr std::uint32_t LabelExploration = 0x04;
    inline constexpr std::uint32_t LabelCombat = 0x08;
    // Behind a planet.
    inline constexpr std::uint32_t Occluded = 0x10;
    // Farther than 1000 and nothing else asked for it.
    inline constexpr std::uint32_t Distant = 0x20;
    // The nearest friendly resupply point.
    inline constexpr std::uint32_t Resupply = 0x40;
} // namespace TIndicatorDisplayFlags

// The class text of an actor type (a TTargetIndicatorType) for a class without "ClassName"; "UNKNOWN" for a type
// beyond the list.
const char* indicatorTypeText(std::uint8_t type);

// What the HUD knows of one actor id, from the server's indicator messages or from the local actor. A free slot
// has m_active 0 and the actor id 0xFFFFFFFF.
struct SClientIndicatorInfo
{
    static constexpr std::uint32_t C_NONE = 0xFFFFFFFFu;
    // A timer above this still runs.
    static constexpr float C_TIMER_EPSILON = 1.1920929e-7f;

    bool isFree() const { return m_actorID == C_NONE; }
    // Small, medium and large ships.
    static bool isShipType(std::uint8_t type) { return type >= 1 && type <= 3; }

    std::uint8_t m_active = 0;
    std::uint32_t m_actorID = C_NONE;
    std::uint32_t m_classID = C_NONE;
    std::uint8_t m_teamID = 255;
    Orvane::Engine::CString m_name;
    // A TTargetIndicatorType.
    std::uint8_t m_type = 0;
    // Bit 0: always shown and highlighted.
    std::uint16_t m_serverFlags = 0;
    Orvane::Engine::SVec3DD m_receivedPosition;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SVec3DD m_previousPosition;
    Orvane::Engine::SVec3DD m_velocity;
    // Both exist only while the slot is active; their callback writes m_position of this index.
    Orvane::Engine::CRefPtr<Orvane::Engine::CNetworkVectorInterpolator> m_positionInterpolator;
    Orvane::Engine::CRefPtr<Orvane::Engine::CNetworkInterpolatorTime> m_interpolationTime;
    std::uint32_t m_updateCount = 0;
    float m_age = 0.0f;
    float m_messageTimer = 0.0f;
    Orvane::Engine::CString m_message;
    double m_size = 0.0;
    double m_distance = 0.0;
    std::uint32_t m_displayFlags = 0;
    std::uint8_t m_onHelmet = 0;
    Orvane::Engine::SVec3DF m_helmetPoint;
    Orvane::Engine::SVec2DF m_helmetCoords;
    float m_hitFlashTimer = 0.0f;
    float m_weakHitTimer = 0.0f;
    std::uint8_t m_highlighted = 0;
    float m_threatTimer = 0.0f;
    std::uint8_t m_incoming = 0;
};

// One indicator record per actor id that the HUD may show, fed by the server's indicator messages and by the
// local actors; once a frame it advances the interpolated positions and decides how every record is shown. The
// two per-slot passes of update run on the thread pool; everything else runs on the main thread.
class CIndicatorsManager : public Orvane::Engine::CReferenced
{
public:
    // The entity table's size.
    static constexpr std::uint32_t C_ACTOR_LIMIT = 4096;
    // Bytes of a label from the server: a name, at most the chat line's 256 characters at one byte each.
    static constexpr std::size_t C_MAX_LABEL_BYTES = 256;
    // Ships nearer than this, structures and beacons at any distance are announced.
    static constexpr double C_DETECTION_RANGE = 1000.0;
    // Beyond this an indicator is distant.
    static constexpr double C_DISTANT = 1000.0;

    explicit CIndicatorsManager(CHUDPipe* pipe);
    ~CIndicatorsManager() override;
    CIndicatorsManager(const CIndicatorsManager&) = delete;
    CIndicatorsManager& operator=(const CIndicatorsManager&) = delete;

    // Message 33: (re)initialises the slot of the actor id, growing the array to it.
    void addIndicator(std::uint32_t actorID, const Orvane::Engine::SVec3DD& position, std::uint32_t classID,
                      std::uint8_t type, std::uint8_t teamID, const Orvane::Engine::CString& name, float size,
                      std::uint16_t serverFlags);
    // Message 34: frees the slot and makes everything that pointed at the actor let go; nothing at all for an id
    // outside the array.
    void removeReferenceToActor(std::uint32_t actorID);
    // Message 35's record for one slot: the received position enters the slot's interpolators as update n at
    // time n. A slot that is not active has no interpolators: false, nothing written.
    bool updatePosition(std::uint32_t actorID, const Orvane::Engine::SVec3DD& position);
    // Message 36's fields of one slot, each written when its bit of flags is set: 0x01 class id, 0x02 actor type,
    // 0x04 team, 0x08 server flags, 0x10 name, 0x20 size. False, nothing written, for an id outside the array.
    bool updateFields(std::uint32_t actorID, std::uint8_t flags, std::uint32_t classID, std::uint8_t type,
                      std::uint8_t teamID, std::uint16_t serverFlags, const Orvane::Engine::CString& name, float size);
    // Every slot and both detection requests go.
    void clear();
    // Once a frame from the HUD pipe's update.
    void update(float dt);
    // The same on the given number of threads (1 runs both passes in order on this thread).
    void updateOn(std::uint32_t processors, float dt);

    // The slot of the actor id, null outside the array.
    SClientIndicatorInfo* getIndicator(std::uint32_t actorID);
    const Orvane::Engine::CArray<SClientIndicatorInfo>& getIndicators() const { return m_indicators; }
    Orvane::Engine::CArray<SClientIndicatorInfo>& getIndicators() { return m_indicators; }

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    Orvane::Engine::CArray<SClientIndicatorInfo> m_indicators;
    std::uint8_t m_detectedIn = 0;
    std::uint8_t m_detectedOut = 0;
    Orvane::Engine::CTimer m_detectedInTimer;
    Orvane::Engine::CTimer m_detectedOutTimer;
    // The planets of this frame.
    Orvane::Engine::CArray<Orvane::Engine::SSphere3DD> m_occluders;

private:
    // What both passes of one update read and nothing writes while they run.
    struct SFrame
    {
        float dt = 0.0f;
        Orvane::Engine::SVec3DD viewerPosition;
        std::uint32_t viewerID = 0xFFFFFFFFu;
        std::uint32_t trackedID = 0xFFFFu;
        double weaponRange = 5.0;
        std::uint32_t nearestStructure = 0xFFFFFFFFu;
        std::uint32_t nearestResupply = 0xFFFFFFFFu;
        std::int32_t selectedID = -1;
        Orvane::Engine::CTransformNode* camera = nullptr;
        Orvane::Engine::SVec3DD cameraPosition;
    };

    // The announcement test of message 33 and 34 for a slot's id, type and position.
    bool _detectable(std::uint32_t actorID, std::uint8_t type, const Orvane::Engine::SVec3DD& position) const;
    void _freeSlot(SClientIndicatorInfo& indicator);
    void _advance(std::int32_t index, const SFrame& frame);
    void _computeDisplayFlags(std::int32_t index, const SFrame& frame);
    void _playDetectionSounds();
    static void _onInterpolatedPosition(void* owner, const Orvane::Engine::SVec4DD& position, void* extra);
};
