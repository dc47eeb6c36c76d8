/*
 * Keeps the recent samples of several series and draws them as fading line strips with a title and
 * figures. addSample fills the series, update now and then refits the top of the range to the
 * samples held, and render maps the samples into a rectangle with that range. The pipe is held
 * weakly, so render draws nothing and returns 0 once it is gone.
 */
#include "Client/GUI/CClientDisplayGraph.h"

#include "Client/CClient.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_GRAPH_FONT = 16;
    constexpr float C_GRAPH_EPSILON = 1.1920928955078125e-7f; // 2^-23
    constexpr std::uint32_t C_GRAPH_LINE_FORMAT = ImmediateFormat::Position | ImmediateFormat::Color;

    // The index is not checked here, so callers keep it below C_SERIES. Series 0 follows the
    // pipe's current colour.
    SColorF seriesColor(const CHUDPipe& pipe, std::uint32_t series)
    {
        static const SColorF C_COLORS[CClientDisplayGraph::C_SERIES] = {
            SColorF(1.0f, 1.0f, 1.0f, 1.0f),  SColorF(1.0f, 1.0f, 0.0f, 1.0f), SColorF(1.0f, 0.35f, 0.0f, 1.0f),
            SColorF(0.0f, 1.0f, 1.0f, 1.0f),  SColorF(0.0f, 0.35f, 1.0f, 1.0f), SColorF(0.0f, 1.0f, 0.0f, 1.0f),
            SColorF(0.35f, 1.0f, 0.0f, 1.0f), SColorF(1.0f, 1.0f, 1.0f, 1.0f)};
        return series == 0 ? pipe.m_color : C_COLORS[series];
    }
} // namespace

// rangeMax sets both the starting top and m_baseMax, the floor below which update never lowers the
// top.
CClientDisplayGraph::CClientDisplayGraph(CHUDPipe* pipe, const CString& title, std::int32_t maxSamples, float rangeMin,
                                         float rangeMax)
    : m_pipe(pipe), m_title(title), m_maxSamples(maxSamples), m_rangeMin(rangeMin), m_baseMax(rangeMax),
      m_rangeMax(rangeMax)
{
}

void CClientDisplayGraph::addSample(std::uint32_t series, float value)
{
    ORVANE_ASSERT_TEXT(series < C_SERIES, "series < 8");
    if (series >= C_SERIES)
    {
        return;
    }
    CArray<float>& samples = m_series[series];
    samples.add(value);
    // Index 0 is the oldest sample, an order render relies on. A negative maximum counts as 0,
    // which empties the series, instead of turning into a huge unsigned limit.
    while (samples.getSize() > static_cast<std::uint64_t>(std::max(m_maxSamples, 0)))
    {
        samples.removeAt(0);
    }
}

void CClientDisplayGraph::update(float dt)
{
    m_rescaleTimer += dt;
    if (m_rescaleTimer < C_RESCALE_PERIOD)
    {
        return;
    }
    m_rescaleTimer = 0.0f;
    float m = m_baseMax;
    for (const CArray<float>& samples : m_series)
    {
        for (std::uint64_t i = 0; i < samples.getSize(); ++i)
        {
            m = std::max(m, samples[i]);
        }
    }
    // The wide band keeps the scale from jumping about. With a top of 100, a peak of 180 changes
    // nothing and is clamped when drawn, while 201 or 49 becomes the new top.
    if (m < 0.5f * m_rangeMax || m > 2.0f * m_rangeMax)
    {
        m_rangeMax = m;
    }
}

float CClientDisplayGraph::render(float x0, float y0, float x1, float y1)
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr)
    {
        return 0.0f;
    }
    C3DRenderer* renderer = pipe->getRenderer();
    const auto px = [pipe](float x) { return pipe->hudToScreenX(x); };
    const auto py = [pipe](float y) { return pipe->hudToScreenY(y); };

    pipe->beginUntextured();
    pipe->drawRect(px(x0), py(y0), px(x1), py(y1), SColorF(0.0f, 0.0f, 0.0f, 0.5f));
    const SColorF& color = pipe->m_color;
    // The row count grows with the range: with m_baseMax at 100 there are 5 rows for a top of 100
    // and 12 for 250.
    const auto rows = static_cast<std::uint32_t>(std::max(0.0f, std::floor(5.0f * m_rangeMax / m_baseMax)));
    pipe->drawGrid(px(x0), py(y0), px(x1), py(y1), 100, rows, SColorF(color.r, color.g, color.b, 0.1f * color.a));

    const float last = static_cast<float>(m_maxSamples - 1);
    // The series are line strips of their own, drawn over the grid.
    pipe->flushShapes();
    for (std::uint32_t s = 0; s < C_SERIES; ++s)
    {
        const CArray<float>& samples = m_series[s];
        const auto n = static_cast<std::int64_t>(samples.getSize());
        // The newest sample is left out of the strip, so three samples are the fewest that give a
        // line its two points.
        if (n < 3)
        {
            continue;
        }
        const SColorF base = seriesColor(*pipe, s);
        renderer->beginPrimitive(TPrimitiveType::LineStrip, C_GRAPH_LINE_FORMAT);
        // The newest sample is shown as text only.
        for (std::int64_t j = n - 2; j >= 0; --j)
        {
            // Height in the chart, 0 at the bottom and 1 at the top: in a range of 0 to 100 a
            // scaled value of 25 gives 0.25. The epsilon keeps the divisor from being zero when
            // both ends of the range are equal.
            const float q = std::clamp((m_seriesScale[s] * samples[static_cast<std::uint64_t>(j)] - m_rangeMin) /
                                           (m_rangeMax - m_rangeMin + C_GRAPH_EPSILON),
                                       0.0f, 1.0f);
            // Serves as both the place across the chart and the opacity. With m_maxSamples 101 and
            // 50 samples, j = 48 gives 0.98 and j = 0 gives 0.5, so a short series starts at the
            // right and older points fade.
            const float o = 1.0f - static_cast<float>(n) / last + static_cast<float>(j) / last;
            renderer->resetVertexColor();
            renderer->setVertexColor(SColorF(base.r, base.g, base.b, base.a * o));
            renderer->setVertexPosition(px((1.0f - o) * x0 + o * x1), py((1.0f - q) * y1 + q * y0), 0.0f);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    }

    pipe->beginText();
    CClient* client = pipe->getClient();
    CGUIFont* font = client != nullptr && client->m_uiManager != nullptr ? client->m_uiManager->getFont(C_GRAPH_FONT)
                                                                          : nullptr;
    // The chart itself is already drawn here; without a font only the text is left out.
    if (font == nullptr)
    {
        return 4.0f;
    }
    const float h = static_cast<float>(font->getSize());
    pipe->drawText(font, px(x0 + 4.0f), py(y0 + 4.0f), m_title, color);
    for (std::uint32_t s = 0; s < C_SERIES; ++s)
    {
        const CArray<float>& samples = m_series[s];
        if (samples.isEmpty())
        {
            continue;
        }
        char text[32];
        // Shows the raw sample without m_seriesScale and cuts off the fraction, so 59.9 reads 59.
        std::snprintf(text, sizeof(text), "%u", static_cast<unsigned int>(static_cast<std::int64_t>(samples[samples.getSize() - 1])));
        const CString value(text);
        // Subtracting the measured width aligns the figure to the right. The row comes from the
        // series index, so an empty series leaves a gap and the others keep their places.
        pipe->drawText(font, px(x1 - 4.0f) - font->measureText(value), py(y0 + 4.0f + static_cast<float>(s) * (h + 4.0f)),
                       value, seriesColor(*pipe, s));
    }
    return h + 4.0f;
}
