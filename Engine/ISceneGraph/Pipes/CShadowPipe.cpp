/*
 * Draws the depth maps of the shadow-casting lights that the view camera sees, at a bounded cost
 * per frame. Each _renderOffscreen call gathers the visible lights, draws the due cascades of
 * infinite lights at once, and queues spot and point lights; _processLights serves that queue
 * within a time budget, so a request may wait for several frames. A checksum over the light and
 * its casters lets unchanged spot and point maps stand. All maps are drawn by _renderMap, which
 * relies on m_renderCamera, m_minCasterRadius and m_shadowProperties having been set for the
 * current map beforehand.
 */
#include "ISceneGraph/Pipes/CShadowPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Bit 0 of a compiled target's per-subsystem instance flags: the shaders need inverse world matrices.
        constexpr std::uint32_t InverseWorldFlag = 0x1;
        constexpr std::uint32_t QueryRelation = 6;
        constexpr std::uint32_t LessComparison = 2;
        constexpr std::uint32_t AlwaysComparison = 1;

        // Adds the data up as 32-bit words, in unsigned arithmetic so that overflow wraps and
        // stays defined. Bytes after the last full word are left out; the callers pass 24 and 16
        // bytes, so nothing is lost there. Being a plain sum, the results can be combined in
        // whatever order a scene query visits the nodes.
        std::int32_t wordSum(const void* data, std::size_t bytes)
        {
            std::uint32_t sum = 0;
            for (std::size_t offset = 0; offset + 4 <= bytes; offset += 4)
            {
                std::uint32_t word;
                // Copying the bytes reads doubles and floats as integers without breaking the
                // aliasing or alignment rules.
                std::memcpy(&word, static_cast<const std::uint8_t*>(data) + offset, 4);
                sum += word;
            }
            return static_cast<std::int32_t>(sum);
        }

        // Due by the light's interval: timer in x, interval in y; the timer keeps the remainder.
        bool intervalDue(SLightShadowMap& shadow, float frameTime)
        {
            const float interval = shadow.m_update.y;
            // Written as a negated test so that a NaN interval, like a zero or negative one,
            // counts as due on each call; the timer is then left alone.
            if (!(interval > FLT_EPSILON))
            {
                return true;
            }
            shadow.m_update.x += frameTime;
            if (shadow.m_update.x >= interval)
            {
                // With an interval of 0.5, a timer of 0.4 and a frame of 1.3 the sum is 1.7: the
                // light is due once, not three times, and 0.2 carries over to the next frame.
                shadow.m_update.x = std::fmod(shadow.m_update.x, interval);
                return true;
            }
            return false;
        }

        // The radius of the light's influence sphere.
        double reachOf(CLight* light) { return light->getInfluenceRadius(); }

        // A forward-depth perspective shadow camera at the light.
        CPerspectiveCamera* shadowCamera(CScene* scene, CLight* light, SLightShadowMap& shadow, float fieldOfView)
        {
            // The camera is kept with the shadow map and reused. One of another type is replaced
            // first, because the cast below is unchecked. The returned pointer is not counted:
            // shadow.m_camera holds the reference.
            if (!shadow.m_camera || (shadow.m_camera->getTypeMask() & CSceneResource::PerspectiveCameraBit) == 0)
            {
                CRefPtr<CPerspectiveCamera> created = scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                shadow.m_camera = CRefPtr<CCamera>(created.get());
            }
            auto* camera = static_cast<CPerspectiveCamera*>(shadow.m_camera.get());
            camera->setNearPlane(1e-4f);
            // The depth range ends where the light's influence does, so no depth precision is
            // spent on casters it cannot reach.
            camera->setFarPlane(static_cast<float>(reachOf(light)));
            camera->setFieldOfView(fieldOfView);
            camera->setAspectRatio(1.0f);
            camera->setPosition(light->getWorldPosition());
            camera->setOrientation(light->getWorldOrientation());
            camera->updateTransform();
            // Must come after the planes, angle and aspect are set, since the matrix is derived
            // from the camera. Spot and cube maps are drawn with this matrix and not with the
            // camera's own projection.
            shadow.m_matrices[SLightShadowMap::Projection] = CShadowProjection::linearDepthProjection(*camera);
            return camera;
        }

        // Point filtering returns stored depths without mixing neighbours, and clamping keeps
        // lookups just past the border on the edge texels instead of wrapping to the opposite
        // side.
        void prepareShadowTexture(CTexture* texture)
        {
            texture->setAddressMode(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::Point);
        }
    } // namespace

    CShadowPipe::CShadowPipe(CScene* scene, const CNameTag& name)
        : CLightPipeInterface(scene, name),
          m_lightShadowCubeViewID(hashString("_orvane_lightShadowCubeView")),
          m_lightShadowCubePropsID(hashString("_orvane_lightShadowCubeProps"))
    {
        C3DRenderer* renderer = getRenderer();
        // Without a renderer the state blocks stay null; _renderOffscreen returns early in the
        // same case, so they are not used.
        if (renderer == nullptr)
        {
            return;
        }
        CStateBlockManager* states = renderer->getStateBlockManager();
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        SBlendStateDesc blend;
        // No colour channel is written: these passes produce depth only.
        blend.m_targets[0].m_writeMask = 0;
        m_blendState = states->createBlendStateBlock(blend, unnamed);
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 1;
        depth.m_depthWrite = 1;
        depth.m_depthFunction = LessComparison;
        depth.m_stencilEnabled = 0;
        m_depthStencilState = states->createDepthStencilStateBlock(depth, unnamed);
        // The same description is used again with one change, so the second block differs from the
        // first in its comparison alone. It lets _clearRect replace a nearer depth with the far
        // one, which the less comparison would reject.
        depth.m_depthFunction = AlwaysComparison;
        m_depthOverwrite = states->createDepthStencilStateBlock(depth, unnamed);
        m_rasterState = states->createRasterStateBlock(SRasterStateDesc(), unnamed);
    }

    CShadowPipe::~CShadowPipe()
    {
        m_requests.clear();
        m_viewCamera = nullptr;
        m_renderCamera = nullptr;
    }

    // Sums the bits of a node's world position and orientation, so any node that moves or turns
    // contributes a different value to the checksum. The components are copied into plain arrays
    // first, which keeps possible padding in the vector types out of the sum. The node must be a
    // transform node, as the cast is unchecked.
    std::int32_t CShadowPipe::_transformWords(CSceneNode* node)
    {
        auto* transform = static_cast<CTransformNode*>(node);
        const SVec3DD position = transform->getWorldPosition();
        const SQuaternionF orientation = transform->getWorldOrientation();
        const double p[3] = {position.x, position.y, position.z};
        const float q[4] = {orientation.x, orientation.y, orientation.z, orientation.w};
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(wordSum(p, sizeof(p))) +
                                         static_cast<std::uint32_t>(wordSum(q, sizeof(q))));
    }

    void CShadowPipe::_renderOffscreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        CScene* scene = getScene();
        if (renderer == nullptr || scene == nullptr)
        {
            return;
        }
        // Maps only this list still holds belong to no light any more (shadows turned off, a new resolution).
        std::erase_if(m_cascadeMaps, [](const SCascadeMap& known) { return known.m_map->getRefCount() == 1; });
        // A reference into the renderer, so the writes below change what its cameras are drawn
        // with. The sub-pixel offset is zeroed for the shadow maps, which would otherwise shift
        // from frame to frame, and the saved value goes back on the normal path and when drawing
        // throws.
        SVec2DF& jitter = renderer->getProjectionJitter();
        const SVec2DF savedJitter = jitter;
        jitter = SVec2DF(0.0f, 0.0f);
        CCamera* view = camera != nullptr ? camera : scene->getCamera();
        if (view != nullptr && scene->getRootNode() != nullptr)
        {
            // Holds the view camera for the duration of the pass; _collectRequests and
            // _updateShadowMatrices read it, so it may only be dropped after _processLights is
            // done.
            m_viewCamera = CRefPtr<CBoundedNode>(view);
            m_visibleLights.clear();
            scene->getRootNode()->queryVolume(view->getFrustum(), QueryRelation, static_cast<std::int32_t>(LightQueryMask),
                                              true, &CShadowPipe::_collectLight, this, 0, CManaged::NoID);
            try
            {
                _processLights();
            }
            catch (...)
            {
                m_viewCamera = nullptr;
                jitter = savedJitter;
                throw;
            }
            m_viewCamera = nullptr;
        }
        jitter = savedJitter;
    }

    // Query callback, static because the query takes a plain function; the pipe itself arrives
    // through userData.
    void CShadowPipe::_collectLight(CSceneNode* node, const CVolume*, void* userData)
    {
        // The query's mask is a request, not a promise: a node may answer it without being a light.
        if ((node->getTypeMask() & CSceneResource::LightBit) == 0)
        {
            return;
        }
        auto* pipe = static_cast<CShadowPipe*>(userData);
        auto* light = static_cast<CLight*>(node);
        if (light->isEnabled())
        {
            pipe->m_visibleLights.add(light);
        }
    }

    // Turns the visible lights into finished maps: queue first, then requests that may not wait,
    // then as many others as the budget allows, and the shadow matrices last. It walks the queue
    // and not the visible list, so a light that went out of view while waiting is still served.
    void CShadowPipe::_processLights()
    {
        _collectRequests();

        // Lights without an interval are drawn now, outside the budget.
        for (std::uint64_t i = 0; i < m_requests.getSize();)
        {
            CLight* light = m_requests[i].m_light.get();
            const std::uint32_t type = light->getTypeMask();
            SLightShadowMap* shadow = nullptr;
            if ((type & CSceneResource::SpotLightBit) != 0)
            {
                shadow = &static_cast<CSpotLight*>(light)->getShadowMap();
            }
            else if ((type & CSceneResource::PointLightBit) != 0)
            {
                shadow = &static_cast<CPointLight*>(light)->getShadowMap();
            }
            if (shadow != nullptr && shadow->m_update.y < FLT_EPSILON)
            {
                // Copied before the removal because the request's reference keeps the light alive
                // while it is drawn. After removeAt the next request sits at the same index, so i
                // must not advance: from A, B, C with only B on an interval, A goes at index 0, B
                // is passed over, and C goes at index 1.
                const SShadowPipeReq request = m_requests[i];
                m_requests.removeAt(i);
                _renderRequest(request);
                continue;
            }
            ++i;
        }

        // The first request is always served, so a waiting queue moves by one even when the thread lost
        // its processor for longer than the budget before it got here.
        const auto start = std::chrono::steady_clock::now();
        // When set, the loop below ignores the budget and empties the queue in this one frame.
        const bool everything = getScene()->m_updateEverythingNow != 0;
        for (bool first = true; m_requests.getSize() > 0; first = false)
        {
            // In seconds, and checked only between requests: a map once begun is finished, so the
            // last one can run past the budget.
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!everything && !first && spent > FrameBudget)
            {
                break;
            }
            // Taken from the front while new requests join at the end, so lights are served in the
            // order they were queued and none is passed over for good.
            const SShadowPipeReq request = m_requests[0];
            m_requests.removeAt(0);
            _renderRequest(request);
        }

        // Done for the whole visible list, including lights whose map was not redrawn: the
        // matrices depend on the view camera, which may have moved even though the map stayed the
        // same.
        _updateShadowMatrices();
    }

    void CShadowPipe::_renderRequest(const SShadowPipeReq& request)
    {
        CLight* light = request.m_light.get();
        const std::uint32_t type = light->getTypeMask();
        if ((type & CSceneResource::SpotLightBit) != 0)
        {
            _renderSpotShadow(static_cast<CSpotLight*>(light), request.m_recreate);
        }
        else if ((type & CSceneResource::PointLightBit) != 0)
        {
            _renderPointShadow(static_cast<CPointLight*>(light), request.m_recreate);
        }
    }

    // Compares by identity. A light found here is not queued again, and its interval timer and
    // resolution are not touched by this pipe while it waits, so the recreate flag in its request
    // still fits when it is served.
    bool CShadowPipe::_isQueued(const CLight* light) const
    {
        for (std::uint64_t i = 0; i < m_requests.getSize(); ++i)
        {
            if (m_requests[i].m_light.get() == light)
            {
                return true;
            }
        }
        return false;
    }

    // Sorts the visible lights by type. Infinite lights are fitted and drawn on the spot; spot and
    // point lights only enter the queue.
    void CShadowPipe::_collectRequests()
    {
        for (std::uint64_t i = 0; i < m_visibleLights.getSize(); ++i)
        {
            CLight* light = m_visibleLights[i];
            const std::uint32_t type = light->getTypeMask();
            if ((type & CSceneResource::InfiniteLightBit) != 0)
            {
                auto* infinite = static_cast<CInfiniteLight*>(light);
                if (infinite->getShadowMode() != 1)
                {
                    continue;
                }
                if (!_isQueued(light))
                {
                    // Leaves in m_cascadeDue which cascades need drawing. That array is shared by
                    // all infinite lights, so _renderCascades has to run for this light before the
                    // next one is fitted.
                    CShadowProjection::fitCascades(infinite, static_cast<CCamera*>(m_viewCamera.get()),
                                                   getFrameTime(), m_cascadeDue);
                }
                _renderCascades(infinite);
            }
            else if ((type & CSceneResource::SpotLightBit) != 0)
            {
                auto* spot = static_cast<CSpotLight*>(light);
                if (spot->getShadowMap().m_castShadows && !_isQueued(light))
                {
                    _queueSpotLight(spot);
                }
            }
            else if ((type & CSceneResource::PointLightBit) != 0)
            {
                auto* point = static_cast<CPointLight*>(light);
                if (point->getShadowMap().m_castShadows && !_isQueued(light))
                {
                    _queuePointLight(point);
                }
            }
        }
    }

    // Queues the light when its interval has run out, when its map is missing or has the wrong
    // size, or when the scene wants everything updated. Whether the casters changed is not tested
    // here but in _renderSpotShadow, which needs the same query for its draw list.
    void CShadowPipe::_queueSpotLight(CSpotLight* light)
    {
        // Comes first because the recreate test below compares the map with the resolution chosen
        // here.
        light->updateShadowResolution(static_cast<CCamera*>(m_viewCamera.get()));
        SLightShadowMap& shadow = light->getShadowMap();
        // Called on its own line and not inside a condition, so the timer moves on even in a frame
        // where a new map is needed anyway.
        bool due = intervalDue(shadow, getFrameTime());
        const bool recreate = !shadow.m_map || shadow.m_map->getWidth() != shadow.m_currentResolution;
        due = due || recreate;
        if (getScene()->m_updateEverythingNow != 0 || due)
        {
            // The request holds a counted reference, as it can outlive this frame's list of
            // visible lights.
            m_requests.add(SShadowPipeReq{CRefPtr<CLight>(light), recreate});
        }
    }

    // Works like _queueSpotLight but tests the checksum before queueing. The six faces each run
    // their own caster query later, so one cheap query over the light's volume here can spare all
    // of them.
    void CShadowPipe::_queuePointLight(CPointLight* light)
    {
        light->updateShadowResolution(static_cast<CCamera*>(m_viewCamera.get()));
        SLightShadowMap& shadow = light->getShadowMap();
        bool due = intervalDue(shadow, getFrameTime());
        const bool recreate =
            !shadow.m_cubeTarget || shadow.m_cubeTarget->getTexture()->getWidth() != shadow.m_currentResolution;
        due = due || recreate;
        // The everything-now switch bypasses the timer only; an unchanged checksum still ends the
        // update further down.
        if (getScene()->m_updateEverythingNow == 0 && !due)
        {
            return;
        }
        // The sum starts from the light's own transform, so moving the light alone is enough to
        // cause a redraw.
        m_changeHash = _transformWords(light);
        m_minCasterRadius = 0.0;
        getScene()->getRootNode()->queryVolume(light->getWorldVolume(), QueryRelation,
                                               static_cast<std::int32_t>(CSceneResource::ObjectBit), true,
                                               &CShadowPipe::_hashCaster, this, 0, CManaged::NoID);
        if (m_changeHash == light->m_shadowCasterChecksum && !recreate)
        {
            return;
        }
        // Stored when the request is queued, not when it is drawn. Changes made while it waits are
        // still seen, since the light is compared against this value after it has left the queue.
        light->m_shadowCasterChecksum = m_changeHash;
        m_requests.add(SShadowPipeReq{CRefPtr<CLight>(light), recreate});
    }

    // Adds one caster to the checksum. The ID makes an object that appears, goes away or stops
    // casting count, the transform one that moves. Small casters are included, although
    // _collectCaster may leave them out of the drawing.
    void CShadowPipe::_hashCaster(CSceneNode* node, const CVolume*, void* userData)
    {
        auto* pipe = static_cast<CShadowPipe*>(userData);
        if ((node->getTypeMask() & CSceneResource::ObjectBit) == 0)
        {
            return;
        }
        auto* object = static_cast<CObject*>(node);
        if (object->isEnabled() && object->m_castShadows)
        {
            pipe->m_changeHash = static_cast<std::int32_t>(static_cast<std::uint32_t>(pipe->m_changeHash) +
                                                           object->getManagedID() +
                                                           static_cast<std::uint32_t>(_transformWords(object)));
        }
    }

    // Gathers the draw list for one map and adds to the checksum as it goes. Unlike the other
    // callbacks it raises an exception when a node is not an object.
    void CShadowPipe::_collectCaster(CSceneNode* node, const CVolume*, void* userData)
    {
        auto* pipe = static_cast<CShadowPipe*>(userData);
        if ((node->getTypeMask() & CSceneResource::ObjectBit) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid node type, should be an object");
        }
        auto* object = static_cast<CObject*>(node);
        if (!object->isEnabled() || !object->m_castShadows)
        {
            return;
        }
        CSphereVolume* sphere = object->getWorldSphere();
        // An object without a world sphere is dropped too. _casterFootprint depends on this, as it
        // reads the sphere of each gathered caster without a null test.
        if (sphere == nullptr || sphere->getSphere().radius < pipe->m_minCasterRadius)
        {
            return;
        }
        pipe->m_casters.add(object);
        pipe->m_changeHash = static_cast<std::int32_t>(static_cast<std::uint32_t>(pipe->m_changeHash) +
                                                       object->getManagedID() +
                                                       static_cast<std::uint32_t>(_transformWords(object)));
    }

    // Without device capabilities the previous shader model stays in force. It is read for each
    // light just before drawing.
    void CShadowPipe::_refreshShaderModel()
    {
        const CDeviceCaps* caps = getRenderer()->getDeviceCaps();
        if (caps != nullptr)
        {
            const SDeviceCapabilities& capabilities = caps->getCapabilities();
            m_shaderModel = shaderModelOf(deviceClassOf(capabilities), capabilities.m_shaderModel4);
        }
    }

    // Draws those cascades of the light that fitCascades marked as due; the others keep the map
    // from an earlier frame.
    void CShadowPipe::_renderCascades(CInfiniteLight* light)
    {
        // Limits the loop to the slots that the per-cascade arrays have, whatever count the light
        // reports.
        const std::uint32_t count = std::min(light->getCascadeCount(), CInfiniteLight::CascadeSlots);
        bool drew = false;
        _refreshShaderModel();
        CTextureManager* textures = getRenderer()->getTextureManager();
        const double size = std::max(1u, light->getShadowMapResolution());
        for (std::uint32_t k = 0; k < count; ++k)
        {
            COrthoCamera* render = light->m_cascadeCameras[0][k].get();
            // Each cascade has two cameras: this one's frustum selects the casters, while the
            // render camera supplies the view and projection they are drawn with.
            COrthoCamera* culling = light->m_cascadeCameras[1][k].get();
            if (!m_cascadeDue[k] || render == nullptr || culling == nullptr || !light->m_cascadeShadowMaps[k])
            {
                continue;
            }
            m_shadowProperties = light->m_cascadeOffsets[k];
            m_renderCamera = CRefPtr<CBoundedNode>(render);
            // Objects too small to matter at this map's resolution are skipped. With a far plane
            // of 300, 1024 texels and a factor of 2 the limit is 300 / 1024 * 2, about 0.59 units.
            // The size is at least 1, so the division is defined.
            m_minCasterRadius = render->getFarPlane() / size * m_casterSizeFactor;
            CRefPtr<CRenderTargetView> target =
                textures->createDefaultRenderTargetView(CNameTag(), light->m_cascadeShadowMaps[k].get());
            if (culling->isTransformDirty())
            {
                culling->updateTransform();
            }
            _renderMap(target.get(), culling->getFrustum(), render->getProjectionMatrix(), true,
                       &CShadowPipe::_renderMaterialGroup, true);
            drew = true;
        }
        // When no cascade was due, no target was bound, and there is nothing to restore.
        if (drew)
        {
            _finishLight();
        }
    }

    // Gathers the casters once, for both the checksum and the drawing, and leaves early when
    // nothing has changed. A light without an interval therefore costs one query per frame while
    // its surroundings stand still.
    void CShadowPipe::_renderSpotShadow(CSpotLight* light, bool recreate)
    {
        SLightShadowMap& shadow = light->getShadowMap();
        const std::uint32_t size = std::max(1u, shadow.m_currentResolution);
        m_casters.clear();
        m_changeHash = _transformWords(light);
        // Has to be set before the query, whose callback filters by it. For a reach of 10, a
        // factor of 2 and 512 texels the limit is about 0.04 units.
        m_minCasterRadius = reachOf(light) * m_casterSizeFactor / size;
        getScene()->getRootNode()->queryVolume(light->getWorldVolume(), QueryRelation,
                                               static_cast<std::int32_t>(CSceneResource::ObjectBit), true,
                                               &CShadowPipe::_collectCaster, this, 0, CManaged::NoID);
        // A map about to be replaced is drawn whatever the checksum says, because the new texture
        // holds nothing usable yet.
        if (!recreate)
        {
            if (m_changeHash == light->m_shadowCasterChecksum)
            {
                return;
            }
            light->m_shadowCasterChecksum = m_changeHash;
        }

        CPerspectiveCamera* camera = shadowCamera(getScene(), light, shadow, light->getOuterAngle());
        _refreshShaderModel();
        C3DRenderer* renderer = getRenderer();
        if (recreate)
        {
            shadow.m_map = renderer->getTextureAllocator()->acquireTexture(size, size, DepthFormat, false);
            prepareShadowTexture(shadow.m_map.get());
        }
        CRefPtr<CRenderTargetView> target =
            renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), shadow.m_map.get());
        m_shadowProperties = shadow.m_offsets;
        m_renderCamera = CRefPtr<CBoundedNode>(camera);
        // Passes false for collect: the casters found above are still in m_casters, and a second
        // query would only repeat the work.
        _renderMap(target.get(), camera->getFrustum(), shadow.m_matrices[SLightShadowMap::Projection], false,
                   &CShadowPipe::_renderMaterialGroup);
        _finishLight();
    }

    // Draws the six faces of the cube with one camera that is turned for each face. Only the
    // orientation changes between faces, so position, planes and the projection matrix are set
    // once.
    void CShadowPipe::_renderPointShadow(CPointLight* light, bool recreate)
    {
        SLightShadowMap& shadow = light->getShadowMap();
        const std::uint32_t size = std::max(1u, shadow.m_currentResolution);
        // The angle is 90 degrees in radians; with the square aspect set in shadowCamera, six such
        // frusta meet edge to edge and cover every direction.
        CPerspectiveCamera* camera = shadowCamera(getScene(), light, shadow, 1.5707964f);
        _refreshShaderModel();
        if (recreate)
        {
            CRefPtr<CTexture> cube = getRenderer()->getTextureAllocator()->acquireCubeDepthTexture(size);
            prepareShadowTexture(cube.get());
            shadow.m_cubeTarget = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(cube));
        }
        m_renderCamera = CRefPtr<CBoundedNode>(camera);
        // Read by _renderGroup for the light's range while the faces are drawn, and cleared after
        // the last one.
        m_currentPointLight = light;
        m_shadowProperties = shadow.m_offsets;
        for (std::uint32_t face = 0; face < 6; ++face)
        {
            SMatrix44F rotation = cubeFaceViewMatrix(face);
            // The transpose of a pure rotation is its inverse, which turns the face's view
            // rotation into a camera orientation. It replaces the light's orientation from
            // shadowCamera, so the cube does not turn with the light.
            rotation.transpose();
            camera->setRotationMatrix(rotation);
            // The frustum passed below must belong to this face, as it selects the face's casters.
            camera->updateTransform();
            m_minCasterRadius = reachOf(light) * m_casterSizeFactor / size;
            _renderMap(shadow.m_cubeTarget->getRenderTargetView(cubeFaceSlice(face)), camera->getFrustum(),
                       shadow.m_matrices[SLightShadowMap::Projection], true, &CShadowPipe::_renderCubeMaterialGroup);
        }
        m_currentPointLight = nullptr;
        _finishLight();
    }

    // Draws one depth map: binds it, gathers casters if asked, sorts them by material, clears what
    // needs clearing and runs the visitor on each used group. For cascade maps it also remembers
    // which rectangle was drawn, so that the next pass can clear just that part. With collect
    // false, m_casters must already hold the casters.
    void CShadowPipe::_renderMap(CRenderTargetView* depthTarget, const CVolume* casterVolume,
                                 const SMatrix44F& projection, bool collect, MaterialVisitor visitor, bool cascade)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->resetDepthStencilState();
        renderer->setRenderTargets(0, nullptr, depthTarget);

        m_sorter.reset();
        auto* camera = static_cast<CCamera*>(m_renderCamera.get());
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        if (collect)
        {
            m_casters.clear();
            getScene()->getRootNode()->queryVolume(casterVolume, QueryRelation,
                                                   static_cast<std::int32_t>(CSceneResource::ObjectBit), true,
                                                   &CShadowPipe::_collectCaster, this, 0, CManaged::NoID);
        }
        for (std::uint64_t i = 0; i < m_casters.getSize(); ++i)
        {
            m_sorter.addCaster(m_casters[i], casterVolume);
        }

        // Only cascade maps are tracked. For others this is null, which matches no entry in the
        // list, so they take the path that clears the whole map.
        CTexture* map = cascade ? depthTarget->getTexture() : nullptr;
        auto known = std::find_if(m_cascadeMaps.begin(), m_cascadeMaps.end(),
                                  [&](const SCascadeMap& entry) { return entry.m_map.get() == map; });
        bool casters = false;
        // Groups can stay in the sorter without being used in this pass, so the flag counts and
        // not the number of groups.
        for (const auto& entry : m_sorter.getMaterials())
        {
            casters = casters || entry.second->m_used;
        }
        const std::uint32_t width = map != nullptr ? map->getWidth() : 0;
        const std::uint32_t height = map != nullptr ? map->getHeight() : 0;
        const SMapRect drawn = known != m_cascadeMaps.end() ? known->m_drawn : SMapRect();
        // A small footprint is written over with depth 1; a map this pipe has not cleared, or one whose
        // footprint covers much of it, is cleared whole.
        const bool inPart = known != m_cascadeMaps.end() && !drawn.empty() &&
                            std::int64_t{drawn.x1 - drawn.x0} * (drawn.y1 - drawn.y0) * 4 <
                                std::int64_t{width} * height;
        // Taken when the old footprint is under a quarter of the map, computed in 64 bits. In a
        // 2048 x 2048 map, 512 x 1024 texels times 4 is 2097152, below 4194304, so only the
        // rectangle is cleared; 1024 x 1024 gives exactly 4194304 and clears the whole map.
        if (inPart)
        {
            _clearRect(drawn, width, height);
        }
        else if (known == m_cascadeMaps.end() || casters || !drawn.empty())
        {
            // Skipped for a known map with an empty footprint and no casters now: it still holds
            // depth 1 everywhere.
            renderer->clear(false, true, true, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
        }
        // Set after the clearing, because _clearRect leaves its own depth state bound, which would
        // let far surfaces overwrite near ones.
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_rasterState.get());
        renderer->setDepthStencilState(m_depthStencilState.get(), 0);

        CShadowProjection::setRendererMatrices(renderer, camera, projection);
        _updateCameraOffset(camera);
        m_camera = camera;
        // Taken after the clearing, so the quad from _clearRect is not mistaken for a caster.
        const std::uint32_t drawsBefore = renderer->getDrawCallCount();
        for (auto& [id, group] : m_sorter.getMaterials())
        {
            (void)id;
            if (group->m_used)
            {
                (this->*visitor)(*group);
            }
        }
        m_camera = nullptr;

        if (map != nullptr)
        {
            // Counts real draw calls, since a group can return without drawing, for instance when
            // its shader is missing. The map is then still blank and its footprint stays empty.
            const bool drew = renderer->getDrawCallCount() != drawsBefore;
            SMapRect footprint;
            if (drew)
            {
                footprint = _casterFootprint(camera, projection, width, height);
                if (footprint.empty())
                {
                    // Something was drawn but no rectangle came out, so the whole map is assumed
                    // to be covered; at worst the next pass clears too much.
                    footprint = SMapRect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
                }
            }
            if (known == m_cascadeMaps.end())
            {
                // Adding can invalidate iterators into the list, but this branch runs only when
                // known points to no entry.
                m_cascadeMaps.push_back(SCascadeMap{CRefPtr<CTexture>(map), footprint});
            }
            else
            {
                known->m_drawn = footprint;
            }
        }
    }

    // Finds the texel rectangle that the casters' bounding spheres cover, grown by one texel on
    // each side and cut to the map. Works for orthographic projections only, where a sphere's
    // extent does not depend on its depth.
    CShadowPipe::SMapRect CShadowPipe::_casterFootprint(CCamera* camera, const SMatrix44F& projection,
                                                         std::uint32_t width, std::uint32_t height) const
    {
        // The eye is subtracted in double precision and only the small difference is turned into
        // floats, which keeps far-away world coordinates accurate. The view must therefore carry
        // no translation of its own.
        const SMatrix44D view = camera->getViewMatrix().withoutTranslation();
        const SVec3DD eye = camera->getWorldPosition();
        // Inverted limits: the first caster replaces them all, and with no casters right stays
        // below left, which gives the empty rectangle.
        double left = 1e30, right = -1e30, bottom = 1e30, top = -1e30;
        for (std::uint64_t i = 0; i < m_casters.getSize(); ++i)
        {
            const SSphere3DD& sphere = m_casters[i]->getWorldSphere()->getSphere();
            const SVec3DF centre = projection.transformPoint(SVec3DF(view.transformPoint(sphere.center - eye)));
            // Orthographic: a sphere covers its radius times the projection's scale each way.
            const double rx = sphere.radius * std::abs(projection.m[0]);
            const double ry = sphere.radius * std::abs(projection.m[5]);
            left = std::min(left, centre.x - rx);
            right = std::max(right, centre.x + rx);
            bottom = std::min(bottom, centre.y - ry);
            top = std::max(top, centre.y + ry);
        }
        if (right < left)
        {
            return SMapRect();
        }
        // Clip space to texels, y from the top as the viewport counts it.
        auto texel = [](double value, std::uint32_t size) {
            // Limited before the cast, since converting a double outside the integer range is
            // undefined. One texel of slack on both ends lets a box wholly outside collapse: far
            // to the right of 1024 texels, x0 and x1 both come out as 1024.
            return static_cast<std::int32_t>(std::clamp(value, -1.0, double(size) + 1.0));
        };
        SMapRect rect;
        // For a width of 1024, left at -0.5 gives texel 256 and x0 = 255; right at 0.25 gives 640
        // and x1 = 641. The end is exclusive, as x1 - x0 is used as the width.
        rect.x0 = std::max(0, texel(std::floor((left + 1.0) * 0.5 * width), width) - 1);
        rect.x1 = std::min<std::int32_t>(width, texel(std::ceil((right + 1.0) * 0.5 * width), width) + 1);
        // The vertical axis flips here, so the upper clip edge gives the smaller row: top at 0.5
        // with a height of 1024 gives y0 = 255.
        rect.y0 = std::max(0, texel(std::floor((1.0 - top) * 0.5 * height), height) - 1);
        rect.y1 = std::min<std::int32_t>(height, texel(std::ceil((1.0 - bottom) * 0.5 * height), height) + 1);
        return rect;
    }

    // Resets part of the bound depth map by drawing a quad at depth 1 through a viewport of just
    // that size. The rectangle must not be empty, which the caller checks.
    void CShadowPipe::_clearRect(const SMapRect& rect, std::uint32_t width, std::uint32_t height)
    {
        C3DRenderer* renderer = getRenderer();
        SViewport part(static_cast<float>(rect.x1 - rect.x0), static_cast<float>(rect.y1 - rect.y0));
        part.m_x = static_cast<float>(rect.x0);
        part.m_y = static_cast<float>(rect.y0);
        renderer->setViewport(part);
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_rasterState.get());
        renderer->setDepthStencilState(m_depthOverwrite.get(), 0);
        renderer->renderFullScreenQuad(0, 1.0f);
        // The casters are drawn next and need the full map again; left as it was, the viewport
        // would squeeze them into the old footprint.
        renderer->setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
    }

    // Ends a light's drawing: returns the renderer to its default targets, so the shadow map is no
    // longer bound for output, and lets go of the render camera.
    void CShadowPipe::_finishLight()
    {
        getRenderer()->bindDefaultRenderTargets();
        m_renderCamera = nullptr;
    }

    void CShadowPipe::_renderMaterialGroup(SRenderShadowSorterMaterialEntry& group)
    {
        _renderGroup(group, MapSubsystem, false);
    }

    void CShadowPipe::_renderCubeMaterialGroup(SRenderShadowSorterMaterialEntry& group)
    {
        _renderGroup(group, CubeSubsystem, true);
    }

    // Draws all objects of one material with the technique of the given subsystem. Constants that
    // a technique lacks are skipped, while a missing technique is logged and drops the group. The
    // begin calls for camera, subsystem and light are closed in reverse order.
    void CShadowPipe::_renderGroup(SRenderShadowSorterMaterialEntry& group, std::uint32_t subsystem, bool cube)
    {
        CCompiledMaterial* material = group.m_material;
        const std::int32_t shaderModel = getShaderModel();
        // Compiled materials have targets for shader models 2 to 5 only.
        if (group.m_objects.empty() || material == nullptr || shaderModel < 2 || shaderModel > 5)
        {
            return;
        }
        CCompiledMaterialTarget* target = material->getTarget(shaderModel).get();
        if (target == nullptr)
        {
            return;
        }
        CShaderTechnique* technique = target->getTechnique(subsystem);
        if (technique == nullptr)
        {
            logPrint("Error: Could not render shadows due to missing shader!\n");
            return;
        }
        CShaderConstant* properties = technique->findConstant(m_lightPropertiesID);
        target->beginCameraParameters(subsystem, m_cameraOffset);
        target->beginSubsystem(subsystem);
        material->applyStateBlocks(subsystem);
        if (properties != nullptr)
        {
            properties->setVector4(m_shadowProperties);
        }
        if (cube)
        {
            // The render camera is the light's shadow camera itself, so the relative view is the identity.
            if (CShaderConstant* view = technique->findConstant(m_lightShadowCubeViewID))
            {
                view->setMatrix44(SMatrix44F());
            }
            if (CShaderConstant* cubeProperties = technique->findConstant(m_lightShadowCubePropsID))
            {
                const double range = m_currentPointLight != nullptr ? reachOf(m_currentPointLight) : 1.0;
                // The reciprocal of the light's reach, so a shader can scale a distance to the
                // range 0 to 1 by multiplying: a reach of 8 gives 0.125.
                cubeProperties->setVector4(SVec4DF(0.0f, 0.0f, 0.0f, static_cast<float>(1.0 / range)));
            }
        }
        target->beginLightParameters(subsystem, 0);
        for (auto& [key, objects] : group.m_objects)
        {
            (void)key;
            _renderInstances(*objects, subsystem, target);
        }
        target->endLightParameters(subsystem);
        target->endSubsystem(subsystem);
        target->endCameraParameters(subsystem);
    }

    // Draws the objects that share one render object with instancing, in batches as large as the
    // shader's instance array. All checks that can fail come before the geometry is bound, so an
    // early return leaves nothing to undo.
    void CShadowPipe::_renderInstances(SRenderShadowSorterObjectEntry& group, std::uint32_t subsystem,
                                       CCompiledMaterialTarget* target)
    {
        const std::uint64_t count = group.m_objects.getSize();
        CRenderObject* renderObject = group.m_renderObject;
        if (count == 0 || renderObject == nullptr)
        {
            return;
        }
        // Both the instance and its target may be null; drawing then goes ahead without the user,
        // object and instance parameters.
        CCompiledMaterialInstance* instance = renderObject->getMaterialInstance();
        CCompiledMaterialInstanceTarget* instanceTarget =
            instance != nullptr ? instance->getTarget(getShaderModel()) : nullptr;
        CShaderTechnique* technique = target->getTechnique(subsystem);
        CShaderConstant* instances = technique != nullptr ? technique->findConstant(m_instancesID) : nullptr;
        // The array must have at least one element: its length is the step of the batch loop
        // below, which would never end with a step of zero.
        const CShaderConstantType* layout =
            instances != nullptr && instances->isStruct() && instances->getCount() > 0
                ? static_cast<CShaderConstantStruct*>(instances)->getStructType()
                : nullptr;
        if (layout == nullptr)
        {
            logPrint("Error: Could not retrieve instances shader constant for material '%s'!\n", _instanceName(instance));
            return;
        }
        SInstanceEntryOffsets offsets;
        // The world matrix is required of every shader. Its place is looked up by name ID because
        // the layout of the struct can differ between materials.
        offsets.m_matW = _memberOffset(layout, m_matWID);
        if (offsets.m_matW == SInstanceEntryOffsets::NoEntry)
        {
            logPrint("Error: Instances shader constant for material '%s' does not contain valid elements!\n",
                     _instanceName(instance));
            return;
        }
        // The inverse matrix is demanded only from shaders whose flags ask for it; otherwise its
        // offset keeps the initial value.
        if ((target->getInstanceDataFlags(subsystem) & InverseWorldFlag) != 0)
        {
            offsets.m_matInvW = _memberOffset(layout, m_matInvWID);
            if (offsets.m_matInvW == SInstanceEntryOffsets::NoEntry)
            {
                logPrint("Error: Instances shader constant for material '%s' does not contain valid inverse world "
                         "matrix element!\n",
                         _instanceName(instance));
                return;
            }
        }

        renderObject->bindGeometry();
        renderObject->applyConstants();
        if (instanceTarget != nullptr)
        {
            instanceTarget->beginUserParameters(subsystem);
            instanceTarget->beginObjectParameters(subsystem);
        }
        const std::uint32_t length = instances->getCount();
        for (std::uint64_t first = 0; first < count; first += length)
        {
            // The last batch takes what is left: 70 objects with an array of 32 are drawn as 32,
            // 32 and 6.
            const auto batch = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, count - first));
            // Has to precede the draw of each batch, because every batch reuses the same array
            // from its first element. The user and object parameters hold for all batches and are
            // set once outside the loop.
            _fillInstanceConstants(static_cast<std::uint32_t>(first), batch, group.m_objects, nullptr, offsets,
                                   instances);
            if (instanceTarget != nullptr)
            {
                instanceTarget->beginInstanceParameters(subsystem);
            }
            renderObject->renderInstanced(batch);
            if (instanceTarget != nullptr)
            {
                instanceTarget->endInstanceParameters(subsystem);
            }
        }
        if (instanceTarget != nullptr)
        {
            instanceTarget->endObjectParameters(subsystem);
            instanceTarget->endUserParameters(subsystem);
        }
        renderObject->unbindGeometry();
    }

    // Passes each visible light on with the current view camera. It runs after all drawing, so the
    // matrices match the shadow cameras as they were last set.
    void CShadowPipe::_updateShadowMatrices()
    {
        auto* view = static_cast<CCamera*>(m_viewCamera.get());
        for (std::uint64_t i = 0; i < m_visibleLights.getSize(); ++i)
        {
            CShadowProjection::updateShadowMatrices(m_visibleLights[i], view);
        }
    }
} // namespace Orvane::Engine
