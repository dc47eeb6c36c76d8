#include "ISceneGraph/Pipes/CRenderLists.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/SorterGroups.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Keeps a zero denominator (a light at the eye, an unbounded light) finite.
        constexpr float ImportanceEpsilon = 1.1920929e-7f;
        // Image lights rank above every light that is not at the eye.
        constexpr float ImageLightImportance = 1000000.0f;
        constexpr std::uint32_t DistantLightBits = CSceneResource::PointLightBit | CSceneResource::SpotLightBit;

        // A new record at the end of its list; the light's render-data index points at it.
        template <typename TRecord> TRecord& appendRecord(CArray<TRecord>& list, CLight* light, std::int32_t code)
        {
            const std::uint64_t position = list.getSize();
            light->m_renderIndices[0] = static_cast<std::int32_t>(position * 16) + code;
            list.setSize(position + 1);
            return list[position];
        }

        CTexture* orDefault(CTexture* texture, CTexture* (CPipeManager::*fallback)() const, CPipeManager* manager)
        {
            if (texture != nullptr || manager == nullptr)
            {
                return texture;
            }
            return (manager->*fallback)();
        }
    } // namespace

    CRenderLists::CRenderLists() : m_forwardSorter(this), m_deferredSorter(this) {}

    CRenderLists::~CRenderLists()
    {
        beginFrame();
    }

    void CRenderLists::beginFrame()
    {
        for (std::uint64_t i = 0; i < m_visibleLights.getSize(); ++i)
        {
            m_visibleLights[i]->m_renderIndices[0] = -1;
        }
        m_visibleLights.clear();
        ++m_lightListGeneration;
        m_forwardSorter.beginFrame();
        m_deferredSorter.reset();
        m_imageLights.clear();
        m_infiniteLights.clear();
        m_pointLights.clear();
        m_spotLights.clear();
        m_imageLightRecords.clear();
    }

    float CRenderLists::importanceOf(CLight* light, const SVec3DD& viewPosition)
    {
        const std::uint32_t type = light->getTypeMask();
        const float numerator = (type & CSceneResource::ImageLightBit) != 0 ? ImageLightImportance
                                                                            : static_cast<float>(light->getIntensity());
        float denominator = 1.0f;
        if ((type & DistantLightBits) != 0)
        {
            denominator = static_cast<float>(viewPosition.squaredDistance(light->getWorldPosition())) * 1000000.0f;
        }
        return numerator / (denominator + ImportanceEpsilon);
    }

    void CRenderLists::collectLights(CSceneNode* querySource, CCamera* camera, CPipeManager* pipeManager)
    {
        // Lights a former call of this frame ranked lose their records with the lists.
        for (std::uint64_t i = 0; i < m_visibleLights.getSize(); ++i)
        {
            m_visibleLights[i]->m_renderIndices[0] = -1;
        }
        m_visibleLights.clear();
        m_infiniteLights.clear();
        m_pointLights.clear();
        m_spotLights.clear();
        m_imageLightRecords.clear();
        ++m_lightListGeneration;

        m_queried.clear();
        m_sortEntries.clear();
        querySource->collectInVolume(camera->getFrustum(), 6, static_cast<std::int32_t>(CSceneResource::LightBit), true,
                                     m_queried, 0, CManaged::NoID);
        const SVec3DD eye = camera->getWorldPosition();
        for (std::uint64_t i = 0; i < m_queried.getSize(); ++i)
        {
            auto* light = static_cast<CLight*>(m_queried[i]);
            const float importance = importanceOf(light, eye);
            // Written so that a NaN importance is dropped too.
            if (importance >= m_importanceThreshold)
            {
                m_sortEntries.add({importance, light});
            }
        }
        const auto count = static_cast<std::uint32_t>(m_sortEntries.getSize());
        if (count == 0)
        {
            return;
        }
        // Most important first, equally important lights in the order the query found them: a radix sort
        // of each importance's bits turned so that integer order is descending float order (no NaN is left).
        m_sortKeys.setSize(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &m_sortEntries[i].m_importance, sizeof(bits));
            const std::uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
            m_sortKeys[i] = ~ascending;
        }
        m_lightSorter.reset(count);
        m_lightSorter.sort(m_sortKeys.getData());
        // Lights in importance order are scattered in memory: each one's lines are asked for a few lights
        // ahead, and its list entry and record are made in one visit.
        constexpr std::uint32_t sphereDistance = 6;
        constexpr std::uint32_t lightDistance = 2 * sphereDistance;
        const CArray<std::uint32_t>& ranks = m_lightSorter.getRanks();
        for (std::uint32_t i = 0; i < std::min(count, lightDistance); ++i)
        {
            m_sortEntries[ranks[i]].m_light->prefetchRenderData();
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (i + lightDistance < count)
            {
                m_sortEntries[ranks[i + lightDistance]].m_light->prefetchRenderData();
            }
            if (i + sphereDistance < count)
            {
                m_sortEntries[ranks[i + sphereDistance]].m_light->prefetchWorldSphere();
            }
            CLight* light = m_sortEntries[ranks[i]].m_light;
            m_visibleLights.add(CRefPtr<CLight>(light));
            _addRecord(light, pipeManager);
        }
    }

    SVec4DF CRenderLists::lightColor(CLight* light)
    {
        return light->getRenderColor();
    }

    void CRenderLists::_addRecord(CLight* light, CPipeManager* pipeManager)
    {
        const std::uint32_t type = light->getTypeMask();
        const bool infinite = (type & CSceneResource::InfiniteLightBit) != 0;
        const bool point = !infinite && (type & CSceneResource::PointLightBit) != 0;
        const bool spot = !infinite && !point && (type & CSceneResource::SpotLightBit) != 0;
        const bool image = !infinite && !point && !spot && (type & CSceneResource::ImageLightBit) != 0;
        if (!infinite && !point && !spot && !image)
        {
            return;
        }
        // Refreshed at most once per scene frame.
        const float coverage = light->getScreenCoverage();
        if (infinite)
        {
            auto* sun = static_cast<CInfiniteLight*>(light);
            SRenderInfiniteLight& record = appendRecord(m_infiniteLights, light, InfiniteCode);
            record.m_color = lightColor(light);
            record.m_intensity = static_cast<float>(light->getIntensity());
            // A unit vector: the light may stand anywhere along its direction, and the shaders' N.L takes
            // the vector as it is.
            const SVec3DD towards = light->getWorldPosition().negated();
            const double length = towards.length();
            record.m_direction = SVec3DF(length > 0.0 ? towards.scaled(1.0 / length) : towards);
            record.m_parameters = light->m_shaderParameters;
            record.m_cascadeCount = sun->getShadowMode() == 1 ? static_cast<std::int32_t>(sun->getCascadeCount()) : 0;
            for (std::int32_t i = 0; i < record.m_cascadeCount; ++i)
            {
                record.m_shadowMaps[i] =
                    orDefault(sun->m_cascadeShadowMaps[i].get(), &CPipeManager::getDefaultShadowMap, pipeManager);
                record.m_shadowMatrices[i] = sun->m_cascadeMatrices[i];
                record.m_cascadeParameters[i] = sun->m_cascadeParameters[i];
            }
            record.m_coverage = coverage;
        }
        else if (point)
        {
            SLightShadowMap& shadow = static_cast<CPointLight*>(light)->getShadowMap();
            SRenderPointLight& record = appendRecord(m_pointLights, light, PointCode);
            const SSphere3DD bounds = light->getWorldSphere()->m_sphere;
            record.m_color = lightColor(light);
            record.m_radius = static_cast<float>(bounds.radius);
            record.m_position = light->getWorldPosition();
            record.m_parameters = light->m_shaderParameters;
            record.m_castShadows = shadow.m_castShadows;
            CTexture* cube = shadow.m_cubeTarget ? shadow.m_cubeTarget->getTexture() : nullptr;
            record.m_shadowMap = orDefault(cube, &CPipeManager::getDefaultShadowCube, pipeManager);
            record.m_shadowMatrix = shadow.m_matrices[SLightShadowMap::ShadowMatrix];
            record.m_shadowParameters = shadow.m_parameters;
            record.m_bounds = bounds;
            record.m_coverage = coverage;
        }
        else if (spot)
        {
            auto* cone = static_cast<CSpotLight*>(light);
            // Brings the transform and the frustum up to date.
            light->getWorldVolume();
            SLightShadowMap& shadow = cone->getShadowMap();
            SRenderSpotLight& record = appendRecord(m_spotLights, light, SpotCode);
            record.m_color = lightColor(light);
            record.m_position = light->getWorldPosition();
            SVec3DD axis = light->getWorldMatrix().getRow(2);
            axis.normalize();
            record.m_direction = SVec3DF(axis);
            record.m_cone = SVec2DF(cone->getCosHalfOuter(), cone->getCosHalfInner());
            record.m_parameters = light->m_shaderParameters;
            record.m_castShadows = shadow.m_castShadows;
            record.m_shadowMap = orDefault(shadow.m_map.get(), &CPipeManager::getDefaultShadowMap, pipeManager);
            record.m_shadowMatrix = shadow.m_matrices[SLightShadowMap::ShadowMatrix];
            record.m_shadowParameters = shadow.m_parameters;
            record.m_projectedTexture =
                orDefault(cone->m_projectedTexture.get(), &CPipeManager::getDefaultWhiteTexture, pipeManager);
            record.m_bounds = light->getWorldSphere()->m_sphere;
            record.m_frustum = cone->getWorldFrustum();
            record.m_coverage = coverage;
        }
        else
        {
            auto* environment = static_cast<CImageLight*>(light);
            SRenderImageLight& record = appendRecord(m_imageLightRecords, light, ImageCode);
            record.m_texture = environment->getEnvironmentTexture();
            record.m_sampleCount = environment->m_sampleCount;
        }
    }

    void CRenderLists::addObject(CObject* object, CCamera* camera)
    {
        SorterGroups::visitLeaves(object, camera->getFrustum(), true,
                                  [this, object, camera](CRenderObject* leaf)
                                  {
                                      CCompiledMaterialInstance* instance = leaf->getMaterialInstance();
                                      if (instance == nullptr)
                                      {
                                          return;
                                      }
                                      switch (instance->getMaterial()->getRuntime())
                                      {
                                      case 1:
                                          m_forwardSorter.addObject(object, leaf, instance, camera);
                                          break;
                                      case 2:
                                          m_deferredSorter.addObject(object, leaf, instance);
                                          break;
                                      default:
                                          break;
                                      }
                                  });
    }

    void CRenderLists::sortObjects()
    {
        m_forwardSorter.finish();
        m_deferredSorter.finish();
    }

    void CRenderLists::addImageLight(CImageLight* light)
    {
        m_imageLights.add(CRefPtr<CImageLight>(light));
    }

    void CRenderLists::addLightOccluder(std::uint32_t kind, CLightOccluder* occluder)
    {
        m_occluders[kind].add(CRefPtr<CLightOccluder>(occluder));
    }

    void CRenderLists::clearLightOccluders()
    {
        m_occluders[SphereOccluders].clear();
        m_occluders[RingOccluders].clear();
    }

    void CRenderLists::sortLightOccluders(CCamera* camera)
    {
        _sortOccluders(m_occluders[SphereOccluders], camera);
        _sortOccluders(m_occluders[RingOccluders], camera);
    }

    void CRenderLists::_sortOccluders(CArray<CRefPtr<CLightOccluder>>& row, CCamera* camera)
    {
        const std::uint64_t count = row.getSize();
        if (count == 0)
        {
            return;
        }
        const SVec3DD eye = camera->getWorldPosition();
        m_occluderOrder.clear();
        for (std::uint64_t i = 0; i < count; ++i)
        {
            CLightOccluder* occluder = row[i].get();
            const double distance = occluder->getWorldPosition().distance(eye);
            const double radius = occluder->getWorldSphere()->m_sphere.radius;
            m_occluderOrder.add({static_cast<std::uint32_t>(i), radius / distance});
        }
        std::sort(m_occluderOrder.getData(), m_occluderOrder.getData() + count,
                  [](const SSortLightOccluderEntry& a, const SSortLightOccluderEntry& b) { return a.m_key > b.m_key; });
        m_occluderScratch.clear();
        for (std::uint64_t i = 0; i < count; ++i)
        {
            m_occluderScratch.add(std::move(row[m_occluderOrder[i].m_index]));
        }
        row.clear();
        for (std::uint64_t i = 0; i < count; ++i)
        {
            row.add(std::move(m_occluderScratch[i]));
        }
        m_occluderScratch.clear();
    }
} // namespace Orvane::Engine
