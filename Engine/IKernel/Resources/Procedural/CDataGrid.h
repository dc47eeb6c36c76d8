#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Procedural/CDataCube.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A cube of gridSize^3 cells centred on a moving position. Each update drops the cells that left
    // the cube, creates the ones that entered it and updates all, through hooks that derived grids
    // override to attach their own data. onCubeAdded and onCubeRemoved come in matched pairs.
    class CDataGrid : public CManaged
    {
    public:
        explicit CDataGrid(double cellSize);
        // Clears with the base hooks: a derived grid that owns cell data clears in its own destructor.
        ~CDataGrid() override;

        virtual CDataCube* createCube(std::int64_t x, std::int64_t y, std::int64_t z);
        virtual void onCubeAdded(CDataCube* cube);
        virtual void onCubeRemoved(CDataCube* cube);
        virtual void updateCube(CDataCube* cube, double value);
        // Recentres on the position's cell and passes value to updateCube for every cell.
        virtual void update(const SVec3DD& position, double value);
        virtual void clear();

        // (cell coordinates + offset) x cell size; offset (0.5, 0.5, 0.5) gives the centre.
        SVec3DD getCellPosition(const CDataCube& cube, const SVec3DD& offset) const;

        std::uint32_t getGridSize() const { return m_gridSize; }
        double getCellSize() const { return m_cellSize; }
        std::uint64_t getCubeCount() const { return m_cubes.getSize(); }
        const CArray<CRefPtr<CDataCube>>& getCubes() const { return m_cubes; }

    protected:
        // Window dimension and cell size of a grid read from data: set before any cell exists.
        void _setGridSize(std::uint32_t gridSize) { m_gridSize = gridSize; }
        void _setCellSize(double cellSize) { m_cellSize = cellSize; }

    private:
        std::uint32_t m_gridSize = 13;
        CArray<CRefPtr<CDataCube>> m_cubes;
        CArray<CRefPtr<CDataCube>> m_window;
        double m_cellSize;
    };
} // namespace Orvane::Engine
