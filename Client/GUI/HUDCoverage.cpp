/*
 * Marks the grid cells that drawn rectangles touch. reset() sizes and clears the grid,
 * onDrawArea() marks it during the frame, and the readers then take their runs or counts from it.
 * While m_all is set the cells are bypassed, until the next reset().
 */
#include "Client/GUI/HUDCoverage.h"

#include <algorithm>
#include <cmath>

void CHUDCoverage::reset(std::uint32_t width, std::uint32_t height, std::uint32_t columns)
{
    m_width = static_cast<float>(width);
    m_height = static_cast<float>(height);
    m_columns = columns;
    // Rounding up shrinks the rows to fit: 1080 pixels give 68 rows of about 15.9 pixels.
    m_rows = std::max(1u, static_cast<std::uint32_t>(std::ceil(m_height / C_ROW_PIXELS)));
    m_cells.assign(static_cast<std::size_t>(m_columns) * m_rows, 0);
    // Covering everything here also keeps onDrawArea() from dividing by a zero size.
    m_all = width == 0 || height == 0 || columns == 0;
}

void CHUDCoverage::onDrawArea(float x0, float y0, float x1, float y1)
{
    if (m_all)
    {
        return;
    }
    // A pixel more on each side: the composite's bilinear filter reads the texels next to its position.
    x0 -= 1.0f;
    y0 -= 1.0f;
    x1 += 1.0f;
    y1 += 1.0f;
    // NaN positions fail every comparison: everything counts as drawn.
    if (!(x1 > 0.0f && y1 > 0.0f && x0 < m_width && y0 < m_height))
    {
        if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
        {
            m_all = true;
        }
        return;
    }
    const auto cell = [](float at, float size, std::uint32_t count) {
        const float f = std::floor(at / size * static_cast<float>(count));
        // Held inside the grid: with 10 columns over 1920 pixels, x = 1921 floors to 10 and
        // becomes 9.
        return static_cast<std::uint32_t>(std::clamp(f, 0.0f, static_cast<float>(count - 1)));
    };
    const std::uint32_t c0 = cell(x0, m_width, m_columns);
    const std::uint32_t c1 = cell(x1, m_width, m_columns);
    const std::uint32_t r0 = cell(y0, m_height, m_rows);
    const std::uint32_t r1 = cell(y1, m_height, m_rows);
    for (std::uint32_t c = c0; c <= c1; ++c)
    {
        std::uint8_t* cells = m_cells.data() + static_cast<std::size_t>(c) * m_rows;
        std::fill(cells + r0, cells + r1 + 1, std::uint8_t{1});
    }
}

std::uint32_t CHUDCoverage::markedCells() const
{
    if (m_all)
    {
        return cellCount();
    }
    return static_cast<std::uint32_t>(std::count(m_cells.begin(), m_cells.end(), std::uint8_t{1}));
}
