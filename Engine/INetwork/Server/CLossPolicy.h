#pragma once

#include <cstdint>
#include <random>

namespace Orvane::Engine
{
    // How a lossy link mistreats datagrams; probabilities per datagram.
    struct SLossSettings
    {
        double drop = 0.0;
        double duplicate = 0.0;
        // Share of datagrams held back by an extra delay, so later ones overtake them.
        double reorder = 0.0;
        // Every datagram's travel time, and the most a held-back one waits beyond it, in seconds.
        float delay = 0.001f;
        float reorderDelay = 0.02f;
    };

    // A seeded loss policy: the same seed gives the same fate to the same sequence of datagrams.
    class CLossPolicy
    {
    public:
        CLossPolicy(std::uint64_t seed, const SLossSettings& settings) : m_random(seed), m_settings(settings) {}

        bool shouldDrop() { return _draw() < m_settings.drop; }
        bool shouldDuplicate() { return _draw() < m_settings.duplicate; }
        // Travel time of one copy.
        float travelTime()
        {
            float extra = _draw() < m_settings.reorder ? static_cast<float>(_draw()) * m_settings.reorderDelay : 0.0f;
            return m_settings.delay + extra;
        }
        const SLossSettings& getSettings() const { return m_settings; }

    private:
        double _draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random); }

        std::mt19937_64 m_random;
        SLossSettings m_settings;
    };
} // namespace Orvane::Engine
