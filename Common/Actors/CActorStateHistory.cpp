/*
 * Keeps recorded states in a ring that reuses its places, and answers lookups by tick. Appending
 * writes at m_tail, may drop states from m_head and then rebuilds the box; trimming by tick works
 * from the same old end. Both the trimming and the lookup rely on ticks rising strictly from
 * oldest to newest, which push asserts.
 */
#include "Common/Actors/CActorStateHistory.h"

#include "IKernel/Debugging/CException.h"

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_UNWINDOWED_CAPACITY = 4096;
}

CActorStateHistory::CActorStateHistory(std::int32_t count)
    : m_window(count == -1 ? -1 : count)
    , m_capacity(count == -1 ? C_UNWINDOWED_CAPACITY : static_cast<std::uint32_t>(count > 0 ? count : 1))
{
    m_states = std::make_unique<SActorState[]>(m_capacity);
}

std::uint32_t CActorStateHistory::getSize() const
{
    // Head and tail are equal both when the ring is empty and when it is full, so m_full tells the
    // two apart. Adding the capacity keeps the unsigned difference from wrapping: capacity 4, head
    // 3 and tail 1 give (1 + 4 - 3) % 4 = 2.
    return m_full ? m_capacity : (m_tail + m_capacity - m_head) % m_capacity;
}

void CActorStateHistory::_dropOldest()
{
    // Needs at least one state, which both callers check first.
    m_head = (m_head + 1) % m_capacity;
    m_full = false;
}

void CActorStateHistory::push(const SActorState& state)
{
    if (getSize() > 0)
    {
        const SActorState& last = get(getSize() - 1);
        ORVANE_ASSERT_TEXT(state.m_tickID > last.m_tickID, "state.m_tickID > last.m_tickID");
    }
    const bool wasFull = m_full;
    m_states[m_tail] = state;
    if (wasFull)
    {
        m_head = (m_head + 1) % m_capacity;
    }
    m_tail = (m_tail + 1) % m_capacity;
    m_full = m_tail == m_head;
    if (m_window != -1)
    {
        // In 64 bits: a window reaching below the smallest tick drops nothing.
        const std::int64_t oldestKept = static_cast<std::int64_t>(state.m_tickID) - m_window + 1;
        // With a window of 60 and a new tick of 100, oldestKept is 41, so ticks 41 to 100 stay.
        while (getSize() > 1 && get(0).m_tickID < oldestKept)
        {
            _dropOldest();
        }
    }
    updateBounds();
}

void CActorStateHistory::dropOlderThan(std::int32_t tick)
{
    while (getSize() > 0 && get(0).m_tickID < tick)
    {
        _dropOldest();
    }
    updateBounds();
}

bool CActorStateHistory::find(std::int32_t tick, SActorState& output) const
{
    const std::uint32_t size = getSize();
    for (std::uint32_t i = 0; i < size; ++i)
    {
        const SActorState& state = get(i);
        // Ticks rise, so the first one not below the target settles the search.
        if (state.m_tickID >= tick)
        {
            if (state.m_tickID != tick)
            {
                return false;
            }
            output = state;
            return true;
        }
    }
    return false;
}

void CActorStateHistory::updateBounds()
{
    SBox3DD bounds;
    const std::uint32_t size = getSize();
    for (std::uint32_t i = 0; i < size; ++i)
    {
        bounds.extend(get(i).m_position);
    }
    bounds.min -= SVec3DD(m_margin);
    bounds.max += SVec3DD(m_margin);
    m_bounds = bounds;
}

void CActorStateHistory::clear()
{
    m_head = 0;
    m_tail = 0;
    m_full = false;
    m_bounds = SBox3DD();
}
