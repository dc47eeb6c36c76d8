/*
 * Keeps a cube of m_gridSize cells a side around a moving position. m_cubes lists the live cells,
 * and m_window refers to the same cells by their place in the cube. update moves the window,
 * dropping cells that fall outside and creating missing ones, and clear drops them all. Both
 * report through onCubeAdded and onCubeRemoved, which do nothing here.
 */
#include "IKernel/Resources/Procedural/CDataGrid.h"

#include <cmath>

namespace Orvane::Engine
{
    CDataGrid::CDataGrid(double cellSize) : m_cellSize(cellSize) {}

    CDataGrid::~CDataGrid()
    {
        // Any derived part is already destroyed here, so clear reaches this class's own
        // onCubeRemoved; a derived grid that needs the call must clear before that.
        CDataGrid::clear();
    }

    CDataCube* CDataGrid::createCube(std::int64_t x, std::int64_t y, std::int64_t z)
    {
        return new CDataCube(x, y, z);
    }

    void CDataGrid::onCubeAdded(CDataCube*) {}

    void CDataGrid::onCubeRemoved(CDataCube*) {}

    void CDataGrid::updateCube(CDataCube*, double) {}

    void CDataGrid::update(const SVec3DD& position, double value)
    {
        const std::int64_t n = m_gridSize;
        const double inverse = 1.0 / m_cellSize;
        // A plain cast would round towards zero: with cell size 10, -3 lies in cell -1, not 0.
        const std::int64_t cx = static_cast<std::int64_t>(std::floor(position.x * inverse));
        const std::int64_t cy = static_cast<std::int64_t>(std::floor(position.y * inverse));
        const std::int64_t cz = static_cast<std::int64_t>(std::floor(position.z * inverse));
        // An even size has one more cell on the upper side: 4 gives cx - 1 to cx + 2.
        const std::int64_t half = (n - 1) / 2;
        const std::int64_t xmin = cx - half;
        const std::int64_t ymin = cy - half;
        const std::int64_t zmin = cz - half;

        const std::uint64_t slots = static_cast<std::uint64_t>(n * n * n);
        m_window.setSize(slots);
        for (std::uint64_t s = 0; s < slots; ++s)
        {
            // Entries left from the previous position would hide missing cells.
            m_window[s] = nullptr;
        }

        for (std::uint64_t i = 0; i < m_cubes.getSize();)
        {
            CDataCube* cube = m_cubes[i].get();
            const std::int64_t dx = cube->x - xmin;
            const std::int64_t dy = cube->y - ymin;
            const std::int64_t dz = cube->z - zmin;
            if (dx >= 0 && dx < n && dy >= 0 && dy < n && dz >= 0 && dz < n)
            {
                // Must match the index in the creation loop: with n = 3, offsets (1, 2, 0) give 0
                // + 6 + 9 = 15.
                m_window[static_cast<std::uint64_t>(dz + n * dy + n * n * dx)] = m_cubes[i];
                ++i;
            }
            else
            {
                // Called while m_cubes still holds the cell. i then stays put, as another cell may
                // have taken this place.
                onCubeRemoved(cube);
                m_cubes.removeAt(i);
            }
        }

        for (std::int64_t k = 0; k < n; ++k)
        {
            for (std::int64_t j = 0; j < n; ++j)
            {
                for (std::int64_t i = 0; i < n; ++i)
                {
                    CRefPtr<CDataCube>& slot = m_window[static_cast<std::uint64_t>(k + n * j + n * n * i)];
                    if (slot.get() == nullptr)
                    {
                        slot = CRefPtr<CDataCube>::adopt(createCube(xmin + i, ymin + j, zmin + k));
                        m_cubes.add(slot);
                        onCubeAdded(slot.get());
                    }
                    updateCube(slot.get(), value);
                }
            }
        }
    }

    void CDataGrid::clear()
    {
        for (std::uint64_t s = 0; s < m_window.getSize(); ++s)
        {
            m_window[s] = nullptr;
        }
        for (std::uint64_t i = 0; i < m_cubes.getSize(); ++i)
        {
            onCubeRemoved(m_cubes[i].get());
        }
        m_cubes.clear();
    }

    SVec3DD CDataGrid::getCellPosition(const CDataCube& cube, const SVec3DD& offset) const
    {
        // offset is measured in cells, so 0.5 gives the middle: cell -1 of size 10 has it at -5.
        return SVec3DD((static_cast<double>(cube.x) + offset.x) * m_cellSize,
                       (static_cast<double>(cube.y) + offset.y) * m_cellSize,
                       (static_cast<double>(cube.z) + offset.z) * m_cellSize);
    }
} // namespace Orvane::Engine
