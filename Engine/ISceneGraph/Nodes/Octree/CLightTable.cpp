#include "ISceneGraph/Nodes/Octree/CLightTable.h"

#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/Octree/COctreeNode.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"

namespace Orvane::Engine
{
    namespace
    {
        // The type bits are the node's own claim: a node that sets the light bit without being a light gets no row.
        CLight* asTableLight(CBoundedNode* node)
        {
            return (node->getTypeMask() & CSceneResource::LightBit) != 0 ? dynamic_cast<CLight*>(node) : nullptr;
        }

        // The volume query walks down from the top cell and the first cell not straddling the view decides:
        // 1 every node below is reported, 0 none; -1 when every cell down to this one straddles.
        int cellsDecide(const COctreeNode* cell, const CFrustum* view)
        {
            if (cell->m_parentNode != nullptr)
            {
                const int above = cellsDecide(cell->m_parentNode, view);
                if (above >= 0)
                {
                    return above;
                }
            }
            if (cell->m_holdsUnbounded)
            {
                return -1;
            }
            const int d = view->classify(cell->m_box);
            return d == 2 ? -1 : (d == 1 ? 1 : 0);
        }
    } // namespace

    CLightTable::~CLightTable()
    {
        // Lights that outlive the octree's rows keep no link to them.
        for (std::uint64_t i = 0; i < m_lights.getSize(); ++i)
        {
            if (SOctreeCell* cell = m_lights[i]->m_octreeCell)
            {
                cell->m_lightTable = nullptr;
            }
        }
    }

    std::uint8_t CLightTable::recordKind(std::uint32_t typeMask)
    {
        // Tested in the order the records are made.
        if ((typeMask & CSceneResource::InfiniteLightBit) != 0)
        {
            return 0;
        }
        if ((typeMask & CSceneResource::PointLightBit) != 0)
        {
            return 1;
        }
        if ((typeMask & CSceneResource::SpotLightBit) != 0)
        {
            return 2;
        }
        return (typeMask & CSceneResource::ImageLightBit) != 0 ? 3 : NoRecord;
    }

    void CLightTable::add(CBoundedNode* node)
    {
        CLight* light = asTableLight(node);
        SOctreeCell* cell = node->m_octreeCell;
        if (light == nullptr || cell == nullptr)
        {
            return;
        }
        if (cell->m_lightTable == this)
        {
            m_flags[cell->m_lightRow] |= Stale;
            return;
        }
        cell->m_lightTable = this;
        cell->m_lightRow = static_cast<std::uint32_t>(m_lights.getSize());
        m_flags.add(Stale);
        m_kinds.add(recordKind(light->getTypeMask()));
        m_numerators.add(0.0f);
        m_spheres.add(SSphere3DD());
        m_positions.add(SVec3DD());
        m_lights.add(light);
    }

    void CLightTable::remove(CBoundedNode* node)
    {
        SOctreeCell* cell = node->m_octreeCell;
        if (cell == nullptr || cell->m_lightTable != this)
        {
            return;
        }
        // The last row moves into the gap.
        const std::uint32_t row = cell->m_lightRow;
        const std::uint64_t last = m_lights.getSize() - 1;
        if (row != last)
        {
            m_flags[row] = m_flags[last];
            m_kinds[row] = m_kinds[last];
            m_numerators[row] = m_numerators[last];
            m_spheres[row] = m_spheres[last];
            m_positions[row] = m_positions[last];
            m_lights[row] = m_lights[last];
            m_lights[row]->m_octreeCell->m_lightRow = row;
        }
        m_flags.removeLast();
        m_kinds.removeLast();
        m_numerators.removeLast();
        m_spheres.removeLast();
        m_positions.removeLast();
        m_lights.removeLast();
        cell->m_lightTable = nullptr;
    }

    void CLightTable::markStale(CBoundedNode* node)
    {
        const SOctreeCell* cell = node->m_octreeCell;
        if (cell != nullptr && cell->m_lightTable == this)
        {
            m_flags[cell->m_lightRow] |= Stale;
        }
    }

    void CLightTable::markAllStale()
    {
        for (std::uint64_t i = 0; i < m_flags.getSize(); ++i)
        {
            m_flags[i] |= Stale;
        }
    }

    void CLightTable::lightChanged(CBoundedNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        markStale(node);
    }

    void CLightTable::detach(CBoundedNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        remove(node);
    }

    void CLightTable::refresh(std::uint32_t row)
    {
        CLight* light = m_lights[row];
        // Brings the transform, the influence volume and the world sphere up to date; these may mark the row
        // again, so the flags are written last.
        const CVolume* volume = light->getWorldVolume();
        const CSphereVolume* sphere = light->getWorldSphere();
        const std::uint32_t type = light->getTypeMask();
        m_spheres[row] = sphere->m_sphere;
        m_positions[row] = light->getWorldPosition();
        m_numerators[row] = (type & CSceneResource::ImageLightBit) != 0 ? ImageNumerator
                                                                         : static_cast<float>(light->getIntensity());
        std::uint8_t flags = 0;
        const SOctreeCell* cell = light->m_octreeCell;
        if (light->isEnabled() && cell != nullptr && cell->m_node != nullptr &&
            (cell->m_node->m_root->m_resourceMask & CSceneResource::LightBit) != 0)
        {
            flags |= Listed;
        }
        // A light filed where its bounds now lie, tested on its sphere: its cells cannot decide otherwise
        // than the sphere (a cell outside the view holds only spheres outside it, one inside only spheres
        // inside).
        if (volume == sphere && light->m_testBounds && !light->isOctreeDirty())
        {
            flags |= SphereTest;
        }
        if ((type & (CSceneResource::PointLightBit | CSceneResource::SpotLightBit)) != 0)
        {
            flags |= Distant;
        }
        m_flags[row] = flags;
        // Last: the reads above may have marked the light themselves.
        light->_clearTableMark();
    }

    bool CLightTable::queryReports(CLight* light, const CFrustum* view)
    {
        const SOctreeCell* record = light->m_octreeCell;
        if (!light->isEnabled() || record == nullptr || record->m_node == nullptr ||
            (record->m_node->m_root->m_resourceMask & CSceneResource::LightBit) == 0)
        {
            return false;
        }
        const int decided = cellsDecide(record->m_node, view);
        if (decided >= 0)
        {
            return decided == 1;
        }
        return !light->m_testBounds || view->classify(*light->getWorldVolume()) != 0;
    }
} // namespace Orvane::Engine
