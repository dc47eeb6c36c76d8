/*
 * Exercises the cubic window of cells that the grid keeps around a position, through a subclass
 * whose hooks count the cells added, removed and updated. When the position moves, cells that
 * enter the window are reported as added, cells that leave as removed, and the whole window as
 * updated. The hooks also keep a set of live cell keys, so a cell added twice or removed without
 * having been added fails at once.
 */
#include "IKernel/Resources/Procedural/CDataGrid.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

using namespace Orvane::Engine;

namespace
{
    using CellKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

    // Counts the hooks and checks that adds and removes pair up per live cell.
    class CCountingDataGrid : public CDataGrid
    {
    public:
        explicit CCountingDataGrid(double cellSize) : CDataGrid(cellSize) {}
        // Clearing here, while this object is still whole, lets the removals reach the override
        // below; by the time the base destructor runs, virtual calls no longer arrive in this
        // class.
        ~CCountingDataGrid() override { clear(); }

        void onCubeAdded(CDataCube* cube) override
        {
            ++added;
            EXPECT_TRUE(live.insert(key(cube)).second);
        }

        void onCubeRemoved(CDataCube* cube) override
        {
            ++removed;
            removedX.insert(cube->x);
            EXPECT_EQ(1u, live.erase(key(cube)));
        }

        void updateCube(CDataCube* cube, double value) override
        {
            ++updated;
            EXPECT_EQ(0.25, value);
            minX = std::min(minX, cube->x);
            maxX = std::max(maxX, cube->x);
        }

        void resetCounts()
        {
            added = removed = updated = 0;
            removedX.clear();
            minX = INT64_MAX;
            maxX = INT64_MIN;
        }

        static CellKey key(const CDataCube* c) { return {c->x, c->y, c->z}; }

        int added = 0;
        int removed = 0;
        int updated = 0;
        std::int64_t minX = INT64_MAX;
        std::int64_t maxX = INT64_MIN;
        std::set<std::int64_t> removedX;
        std::set<CellKey> live;
    };
}

TEST(DataGrid, FollowsThePositionCellByCell)
{
    CCountingDataGrid grid(10);
    grid.update(SVec3DD(0, 0, 0), 0.25);
    // The window spans six cells either side of the centre cell, from -6 to 6, so it holds 13 * 13
    // * 13 = 2197 cells.
    EXPECT_EQ(2197, grid.added);
    EXPECT_EQ(0, grid.removed);
    EXPECT_EQ(2197, grid.updated);
    EXPECT_EQ(-6, grid.minX);
    EXPECT_EQ(6, grid.maxX);

    // Keep a cell that stays: it must not be recreated.
    const CDataCube* kept = nullptr;
    for (std::uint64_t i = 0; i < grid.getCubes().getSize(); ++i)
    {
        const CDataCube* c = grid.getCubes()[i].get();
        if (c->x == 0 && c->y == 0 && c->z == 0)
        {
            kept = c;
        }
    }
    ASSERT_NE(nullptr, kept);

    grid.resetCounts();
    // One cell size along x moves the window from -6..6 to -5..7: the 13 * 13 = 169 cells at x = 7
    // enter, the 169 at x = -6 leave, and the rest stay.
    grid.update(SVec3DD(10, 0, 0), 0.25);
    EXPECT_EQ(169, grid.added);
    EXPECT_EQ(169, grid.removed);
    EXPECT_EQ((std::set<std::int64_t>{-6}), grid.removedX);
    EXPECT_EQ(2197, grid.updated);
    EXPECT_EQ(7, grid.maxX);
    EXPECT_EQ(2197u, grid.getCubeCount());
    EXPECT_EQ(1u, grid.live.count({0, 0, 0}));
    bool stillThere = false;
    for (std::uint64_t i = 0; i < grid.getCubes().getSize(); ++i)
    {
        stillThere |= grid.getCubes()[i].get() == kept;
    }
    EXPECT_TRUE(stillThere);

    // A long jump replaces everything.
    grid.resetCounts();
    // -1000 / 10 puts the centre at x = -100, so the new window -106..-94 shares no cell with the
    // old one.
    grid.update(SVec3DD(-1000, 500, 3), 0.25);
    EXPECT_EQ(2197, grid.added);
    EXPECT_EQ(2197, grid.removed);
    EXPECT_EQ(2197u, grid.live.size());

    // Clear, then update at the same place: all cells again.
    grid.resetCounts();
    grid.clear();
    EXPECT_EQ(2197, grid.removed);
    EXPECT_TRUE(grid.live.empty());
    grid.update(SVec3DD(-1000, 500, 3), 0.25);
    EXPECT_EQ(2197, grid.added);
}

TEST(DataGrid, CentreCellRoundsDownwards)
{
    struct
    {
        double x;
        // Rounding is towards minus infinity, not towards zero: -0.5 lies in cell -1, where
        // truncation would give 0.
        std::int64_t centre;
    } cases[] = {{-0.5, -1}, {-1.0, -1}, {0.99, 0}, {-2.5, -3}, {6.0, 6}};
    for (const auto& c : cases)
    {
        CCountingDataGrid grid(1);
        grid.resetCounts();
        grid.update(SVec3DD(c.x, 0, 0), 0.25);
        EXPECT_EQ(c.centre - 6, grid.minX) << c.x;
        EXPECT_EQ(c.centre + 6, grid.maxX) << c.x;
    }
}

TEST(DataGrid, CellPositionAndDestruction)
{
    CDataGrid* grid = new CDataGrid(10);
    CDataCube cell(-1, 2, 3);
    // The offset counts in cells, not in world units: (-1 + 0.5) * 10 = -5, (2 + 0.5) * 10 = 25
    // and (3 + 0.5) * 10 = 35.
    const SVec3DD centre = grid->getCellPosition(cell, SVec3DD(0.5, 0.5, 0.5));
    EXPECT_EQ(-5, centre.x);
    EXPECT_EQ(25, centre.y);
    EXPECT_EQ(35, centre.z);

    grid->update(SVec3DD(0, 0, 0), 0);
    CRefPtr<CDataCube> held = grid->getCubes()[0];
    // The live list, the window slot and this reference.
    EXPECT_EQ(3, held->getRefCount());
    grid->release();
    // The grid let go of its cells; the outside reference keeps this one alive.
    EXPECT_EQ(1, held->getRefCount());
}
