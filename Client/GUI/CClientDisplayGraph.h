#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

class CHUDPipe;

// A small scrolling line chart of up to eight series over a translucent rectangle with a grid, its title and
// the latest value of each series: the HUD's debug statistics. The top of its range follows the data, checked
// every 5 s, and changes only when they outgrow it or shrink below half of it. Main thread only.
class CClientDisplayGraph : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_SERIES = 8;
    static constexpr float C_RESCALE_PERIOD = 5.0f;

    CClientDisplayGraph(CHUDPipe* pipe, const Orvane::Engine::CString& title, std::int32_t maxSamples, float rangeMin,
                        float rangeMax);

    // Appends to the series, dropping its oldest samples beyond the maximum. A series above 7 is refused
    // after an assertion.
    void addSample(std::uint32_t series, float value);
    void update(float dt);
    // In reference-frame units; returns the line step of its text (the font's line height + 4).
    float render(float x0, float y0, float x1, float y1);

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    Orvane::Engine::CString m_title;
    Orvane::Engine::CArray<float> m_series[C_SERIES];
    float m_seriesScale[C_SERIES] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t m_maxSamples = 0;
    float m_rangeMin = 0.0f;
    float m_baseMax = 0.0f;
    float m_rangeMax = 0.0f;
    float m_rescaleTimer = 0.0f;
};
