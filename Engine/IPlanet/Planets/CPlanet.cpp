/*
 * Gives planets their shared behaviour: a node that places them, a list of attached surfaces and
 * two tables of event hooks. Terrain events come in through the on... methods, which pick a table
 * slot by event and call the hook stored there. A surface and its planet point at each other, so
 * attachSurface and detachSurface change both ends, and the destructor undoes the links that are
 * left. Frame calls walk the surface list and pass the work on, while the altitude queries measure
 * from the node's world position.
 */
#include "IPlanet/Planets/CPlanet.h"

#include "IPlanet/Planets/CPlanetSurface.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    namespace
    {
        // The flags resource managers give transform nodes.
        constexpr std::uint32_t kPlanetNodeFlags = 4;
    } // namespace

    CPlanetNode::CPlanetNode(CScene* scene, CPlanet* planet)
        : CTransformNode(CNameTag::fromID(CNameTag::UnnamedID), scene, kPlanetNodeFlags), m_planet(planet)
    {
    }

    CPlanet::CPlanet(CNameTag name, CScene* scene) : CSceneResource(name, scene, name.getID() != 0 ? 1u : 0u)
    {
        // The planet is still under construction here, which is fine because the node's
        // constructor only stores the pointer.
        m_node = CRefPtr<CPlanetNode>::adopt(new CPlanetNode(scene, this));
        // Without a scene, or with a scene that has no resource manager, the node still exists but
        // stays unregistered.
        if (scene != nullptr && scene->getResourceManager() != nullptr)
        {
            scene->getResourceManager()->_register(m_node.get());
        }
    }

    CPlanet::~CPlanet()
    {
        // The planet may never have been added to a scene, so a missing parent is a normal case.
        if (CSceneNode* parent = m_node->getParent())
        {
            parent->removeChild(m_node.get());
        }
        // Surfaces left attached would raise their events into a planet that is gone.
        for (std::uint64_t i = 0; i < m_surfaces.getSize(); ++i)
        {
            if (m_surfaces[i]->getPlanet() == this)
            {
                m_surfaces[i]->_setPlanet(nullptr);
            }
        }
        m_surfaces.clear();
        m_node = nullptr;
    }

    // The event value is used directly as the table index, without a range check: callers must
    // pass a real event, not Count. A slot that was never set holds an empty handler, and calling
    // it does nothing.
    void CPlanet::_raise(TPlanetNodeEvent event, CTerrainNode* node) const
    {
        m_nodeHandlers[static_cast<std::uint32_t>(event)](node);
    }

    void CPlanet::_raise(TPlanetSurfaceEvent event, CTerrainSurface* face) const
    {
        m_surfaceHandlers[static_cast<std::uint32_t>(event)](face);
    }

    void CPlanet::onNodeHeightmapCreated(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::HeightmapCreated, node);
    }
    void CPlanet::onNodeDeleted(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Deleted, node);
    }
    void CPlanet::onNodePatchBuilt(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::PatchBuilt, node);
    }
    void CPlanet::onNodeNotify(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Notify, node);
    }
    void CPlanet::onNodeIndexTableChanged(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::IndexTableChanged, node);
    }
    void CPlanet::onNodeLinked(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Linked, node);
    }
    void CPlanet::onNodeUnlinked(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Unlinked, node);
    }
    void CPlanet::onNodeSplit(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Split, node);
    }
    void CPlanet::onNodeMerged(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Merged, node);
    }
    void CPlanet::onNodeUpdated(CTerrainNode* node)
    {
        _raise(TPlanetNodeEvent::Updated, node);
    }
    void CPlanet::onSurfaceRootCreated(CTerrainSurface* face)
    {
        _raise(TPlanetSurfaceEvent::RootCreated, face);
    }
    void CPlanet::onSurfaceUpdated(CTerrainSurface* face)
    {
        _raise(TPlanetSurfaceEvent::Updated, face);
    }

    // There is one handler per event, so a new one replaces the old. Passing a null object or
    // function switches the event off.
    void CPlanet::setNodeEventHandler(TPlanetNodeEvent event, void* object, NodeEventHandler::Function function)
    {
        const auto index = static_cast<std::uint32_t>(event);
        // Count itself is refused along with anything above it: for node events Updated (9) is the
        // last valid index and 10 raises. The value is unsigned, so no test for negatives is
        // needed.
        if (index >= static_cast<std::uint32_t>(TPlanetNodeEvent::Count))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid planet event\n");
        }
        m_nodeHandlers[index] = NodeEventHandler{object, function};
    }

    void CPlanet::setSurfaceEventHandler(TPlanetSurfaceEvent event, void* object,
                                         SurfaceEventHandler::Function function)
    {
        const auto index = static_cast<std::uint32_t>(event);
        if (index >= static_cast<std::uint32_t>(TPlanetSurfaceEvent::Count))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid planet event\n");
        }
        m_surfaceHandlers[index] = SurfaceEventHandler{object, function};
    }

    void CPlanet::attachSurface(CPlanetSurface* surface)
    {
        if (surface == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid surface\n");
        }
        // Refusing a surface that has a planet also keeps the list free of duplicates, which
        // detachSurface relies on when it stops at the first match.
        if (surface->getPlanet() != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "This surface already belongs to a planet\n");
        }
        // Both ends of the link are set together. The list holds plain pointers and takes no
        // reference, so it does not keep the surface alive.
        surface->_setPlanet(this);
        m_surfaces.add(surface);
    }

    void CPlanet::detachSurface(CPlanetSurface* surface)
    {
        if (surface == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid surface\n");
        }
        if (surface->getPlanet() != this)
        {
            ORVANE_RAISE(CInvalidOperationException, "This surface doesn't belong to this planet\n");
        }
        surface->_setPlanet(nullptr);
        for (std::uint64_t i = 0; i < m_surfaces.getSize(); ++i)
        {
            if (m_surfaces[i] == surface)
            {
                m_surfaces.removeAt(i);
                return;
            }
        }
        // Reached only if the surface named this planet as its own but was not in the list. Its
        // planet pointer has already been cleared by then.
        ORVANE_RAISE(CInvalidOperationException, "Could not locate surface index\n");
    }

    bool CPlanet::update(CCamera* camera, float dt)
    {
        // A planet without surfaces counts as complete.
        bool complete = true;
        for (std::uint64_t i = 0; i < m_surfaces.getSize(); ++i)
        {
            // Every surface goes on refining even when an earlier one is incomplete.
            complete = m_surfaces[i]->update(camera, dt) && complete;
        }
        return complete;
    }

    void CPlanet::updateGroundRelative(CCamera* camera)
    {
        for (std::uint64_t i = 0; i < m_surfaces.getSize(); ++i)
        {
            m_surfaces[i]->updateGroundRelative(camera);
        }
    }

    double CPlanet::_distanceToCentre(const SVec3DD& point)
    {
        return point.distance(m_node->getWorldPosition());
    }

    // The base planet has no radius to subtract, so a point 100 units from the centre has altitude
    // 100, here and in getAltitudeAboveSphere.
    double CPlanet::getAltitude(const SVec3DD& point)
    {
        return _distanceToCentre(point);
    }

    // Zero whatever the point, which agrees with getAltitude: distance to the centre minus a
    // ground radius of 0.
    double CPlanet::getGroundRadius(const SVec3DD&)
    {
        return 0.0;
    }

    double CPlanet::getAltitudeAboveSphere(const SVec3DD& point)
    {
        return _distanceToCentre(point);
    }
} // namespace Orvane::Engine
