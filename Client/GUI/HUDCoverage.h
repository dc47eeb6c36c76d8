#pragma once

#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <cstdint>
#include <vector>

// The cells of the HUD buffer this frame's HUD may have drawn on, so that the composite lays only those over the
// world: a transparent HUD pixel leaves the picture as it was, and most of the window shows no HUD. Columns are
// slices of the buffer's width (the visor's segments), rows a fixed height in pixels. Every draw's area marks the
// cells it reaches, with a pixel more for the composite's filtering. Until its first reset it covers everything.
class CHUDCoverage : public Orvane::Engine::IDrawAreaListener
{
public:
    static constexpr float C_ROW_PIXELS = 16.0f;

    // Nothing drawn yet, over a buffer of this size cut into this many columns.
    void reset(std::uint32_t width, std::uint32_t height, std::uint32_t columns);
    // Everything counts as drawn (what a pass that may light any pixel asks).
    void markAll() { m_all = true; }
    bool isAll() const { return m_all; }
    void onDrawArea(float x0, float y0, float x1, float y1) override;

    // Calls f(v0, v1) for each run of marked cells of the column, top to bottom, as texture coordinates of the
    // buffer (0 at the top, 1 at the bottom); one run (0, 1) when everything counts as drawn.
    template <class F> void forEachRun(std::uint32_t column, F&& f) const
    {
        if (m_all || column >= m_columns)
        {
            f(0.0f, 1.0f);
            return;
        }
        const std::uint8_t* cells = m_cells.data() + static_cast<std::size_t>(column) * m_rows;
        std::uint32_t r = 0;
        while (r < m_rows)
        {
            if (cells[r] == 0)
            {
                ++r;
                continue;
            }
            const std::uint32_t start = r;
            while (r < m_rows && cells[r] != 0)
            {
                ++r;
            }
            f(rowEdge(start), rowEdge(r));
        }
    }

    // The marked cells and all cells, for the log and the tests.
    std::uint32_t markedCells() const;
    std::uint32_t cellCount() const { return m_columns * m_rows; }

private:
    // The texture coordinate of the top of row r; exactly 0 and 1 at the ends.
    float rowEdge(std::uint32_t r) const
    {
        return r >= m_rows ? 1.0f : static_cast<float>(r) / static_cast<float>(m_rows);
    }

    bool m_all = true;
    float m_width = 0.0f;
    float m_height = 0.0f;
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    // Column-major: m_rows per column, 1 where marked.
    std::vector<std::uint8_t> m_cells;
};
