/*
 * Turns one camera and one source node into the render lists that later pipes draw from. prepare()
 * settles the camera, has the lists rebuilt and only then runs the children. A rebuild queries the
 * source twice, first with the camera's frustum for objects and image lights, then with a large
 * box for light occluders. Both queries fill the same scratch array, so the results of one are
 * used up before the next starts. The capture variant replaces the rebuild with a single query and
 * leaves the camera choice as it is.
 */
#include "ISceneGraph/Pipes/CVisibilityPipe.h"

#include "IKernel/Maths/3D/CBoxVolume.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

namespace Orvane::Engine
{
    CVisibilityPipe::CVisibilityPipe(CScene* scene, const CNameTag& name, CSceneNode* source)
        : CRenderPipe(scene, name), m_source(source)
    {
    }

    CVisibilityPipe::~CVisibilityPipe() = default;

    CPipeManager* CVisibilityPipe::getPipeManager() const
    {
        // Null both when there is no manager and when it is of another kind.
        return dynamic_cast<CPipeManager*>(getManager());
    }

    void CVisibilityPipe::setSource(CSceneNode* source)
    {
        m_source = source;
    }

    CSceneNode* CVisibilityPipe::_querySource() const
    {
        if (m_source != nullptr)
        {
            return m_source.get();
        }
        // The hierarchical query from the root reaches the scene's octree and goes on through its cells.
        return m_scene != nullptr ? m_scene->getRootNode() : nullptr;
    }

    bool CVisibilityPipe::_acceptsNode(CSceneNode* node) const
    {
        // A node restricted to another pipe is passed over here, one without a restriction is open
        // to this pipe too. The node must not be null.
        CRenderPipe* restriction = node->getPipeRestriction();
        return (restriction == nullptr || restriction == this) && node->isEnabled();
    }

    void CVisibilityPipe::prepare(CCamera* camera)
    {
        if (m_enabled)
        {
            // A given camera wins over the scene's own. If neither exists the member becomes null,
            // and the rebuild below ends early with no occluders.
            m_camera = camera != nullptr ? camera : (m_scene != nullptr ? m_scene->getCamera() : nullptr);
            buildRenderLists();
        }
        // The children get the camera as given, none included.
        _prepareChildren(camera);
    }

    void CVisibilityPipe::buildRenderLists()
    {
        CSceneNode* source = _querySource();
        CCamera* camera = m_camera.get();
        // Comes before the early exit, so that a pass without source or camera also starts a new
        // frame.
        m_renderLists.beginFrame();
        if (source == nullptr || camera == nullptr)
        {
            // This exit skips the clear further down, so the occluders of the last pass are
            // dropped here.
            m_renderLists.clearLightOccluders();
            return;
        }
        m_renderLists.collectLights(source, camera, getPipeManager());

        m_found.clear();
        source->collectInVolume(camera->getFrustum(), static_cast<std::uint32_t>(m_queryRelation), ObjectQueryMask,
                                m_queryFlag != 0, m_found, 0, CManaged::NoID);
        for (std::uint64_t i = 0; i < m_found.getSize(); ++i)
        {
            CSceneNode* node = m_found[i];
            if (!_acceptsNode(node))
            {
                continue;
            }
            const std::uint32_t type = node->getTypeMask();
            // The type bit is what makes the static cast valid. Objects are tested first, so a
            // node with both bits would be listed as an object only.
            if ((type & CSceneResource::ObjectBit) != 0)
            {
                auto* object = static_cast<CObject*>(node);
                if (object->m_visible)
                {
                    m_renderLists.addObject(object, camera);
                }
            }
            else if ((type & CSceneResource::ImageLightBit) != 0)
            {
                auto* light = static_cast<CImageLight*>(node);
                if (light->m_collectForLighting)
                {
                    m_renderLists.addImageLight(light);
                }
            }
        }
        m_renderLists.sortObjects();
        m_renderLists.clearLightOccluders();

        // An occluder outside the view can still block light, so this query uses a box around the
        // eye, not the frustum. An eye at x = 500 searches from -9,999,500 to 10,000,500.
        const SVec3DD eye = camera->getWorldPosition();
        const SVec3DD reach(OccluderReach, OccluderReach, OccluderReach);
        const CBoxVolume around(SBox3DD(eye - reach, eye + reach));
        m_found.clear();
        source->collectInVolume(&around, static_cast<std::uint32_t>(m_queryRelation),
                                static_cast<std::int32_t>(CSceneResource::LightOccluderBit), m_queryFlag != 0, m_found,
                                0, CManaged::NoID);
        for (std::uint64_t i = 0; i < m_found.getSize(); ++i)
        {
            CSceneNode* node = m_found[i];
            // Occluders shadow every pipe's view: no restriction here.
            if (!node->isEnabled())
            {
                continue;
            }
            const std::uint32_t type = node->getTypeMask();
            if ((type & CSceneResource::SphereLightOccluderBit) != 0)
            {
                m_renderLists.addLightOccluder(CRenderLists::SphereOccluders, static_cast<CLightOccluder*>(node));
            }
            else if ((type & CSceneResource::RingLightOccluderBit) != 0)
            {
                m_renderLists.addLightOccluder(CRenderLists::RingOccluders, static_cast<CLightOccluder*>(node));
            }
        }
        // The order counts later: the volumetric pass takes its ring texture from the first ring
        // in the list.
        m_renderLists.sortLightOccluders(camera);
    }

    void CIBLGenVisibilityPipe::buildRenderLists()
    {
        CSceneNode* source = _querySource();
        CCamera* camera = m_camera.get();
        m_renderLists.beginFrame();
        if (source != nullptr && camera != nullptr)
        {
            m_renderLists.collectLights(source, camera, getPipeManager());
            m_found.clear();
            source->collectInVolume(camera->getFrustum(), static_cast<std::uint32_t>(m_queryRelation),
                                    ObjectQueryMask, m_queryFlag != 0, m_found, 0, CManaged::NoID);
            const SVec3DD eye = camera->getWorldPosition();
            for (std::uint64_t i = 0; i < m_found.getSize(); ++i)
            {
                CSceneNode* node = m_found[i];
                if ((node->getTypeMask() & CSceneResource::ObjectBit) == 0 || !_acceptsNode(node))
                {
                    continue;
                }
                auto* object = static_cast<CObject*>(node);
                // The distance runs to the centre of the bounding sphere and ignores its radius: a
                // centre 99 units away drops the object however large it is, one at exactly 100
                // keeps it.
                if (object->m_visible && object->m_visibleInEnvironmentMaps &&
                    object->getWorldSphere()->getSphere().center.distance(eye) >= MinimumDistance)
                {
                    m_renderLists.addObject(object, camera);
                }
            }
            m_renderLists.sortObjects();
        }
        // The capture is lit without light occluders.
        m_renderLists.clearLightOccluders();
    }
} // namespace Orvane::Engine
