#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"

#include <cstdint>
#include <memory>

// One recorded state of a moving object at a physics tick.
struct SActorState
{
    std::int32_t m_tickID = 0;
    // Filled by recorders that keep their inputs with the state; zero otherwise.
    Orvane::Engine::SVec3DD m_inputLinear;
    Orvane::Engine::SVec3DD m_inputRotation;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SVec3DD m_linearVelocity;
    // Unit length with w not negative, as recorded.
    Orvane::Engine::SQuaternionF m_orientation;
    Orvane::Engine::SVec3DD m_angularVelocity;
};

// The most recent states, one per tick, oldest first in a fixed ring, with the box around their
// positions grown by a margin. Game thread only.
class CActorStateHistory
{
public:
    // -1: 4096 places and no tick window; n: n places and a window of n ticks.
    explicit CActorStateHistory(std::int32_t count);
    CActorStateHistory(const CActorStateHistory&) = delete;
    CActorStateHistory& operator=(const CActorStateHistory&) = delete;

    // Appends the newest state; when full the oldest is overwritten. States older than the window
    // leave; the new one always stays.
    void push(const SActorState& state);
    void dropOlderThan(std::int32_t tick);
    // The state of exactly that tick; false when none was recorded.
    bool find(std::int32_t tick, SActorState& output) const;
    void updateBounds();
    void clear();

    std::uint32_t getSize() const;
    std::uint32_t getCapacity() const { return m_capacity; }
    // State i, 0 the oldest.
    const SActorState& get(std::uint32_t i) const { return m_states[(m_head + i) % m_capacity]; }
    // State i for a rewrite that keeps its tick, as a replay does.
    SActorState& at(std::uint32_t i) { return m_states[(m_head + i) % m_capacity]; }
    const CActorStateHistory& getStates() const { return *this; }

    std::int32_t m_window;
    double m_margin = 0.0;
    Orvane::Engine::SBox3DD m_bounds;

private:
    void _dropOldest();

    std::unique_ptr<SActorState[]> m_states;
    std::uint32_t m_capacity;
    std::uint32_t m_head = 0;
    std::uint32_t m_tail = 0;
    bool m_full = false;
};
