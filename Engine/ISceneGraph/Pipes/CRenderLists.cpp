#include "ISceneGraph/Pipes/CRenderLists.h"

#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Nodes/Octree/CLightTable.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/SorterGroups.h"

#include <algorithm>
#include <bit>
#include <emmintrin.h>
#include <mutex>
#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        // Keeps a zero denominator (a light at the eye, an unbounded light) finite.
        constexpr float ImportanceEpsilon = 1.1920929e-7f;
        constexpr std::uint32_t DistantLightBits = CSceneResource::PointLightBit | CSceneResource::SpotLightBit;

        CTexture* orDefault(CTexture* texture, CTexture* (CPipeManager::*fallback)() const, CPipeManager* manager)
        {
            if (texture != nullptr || manager == nullptr)
            {
                return texture;
            }
            return (manager->*fallback)();
        }

        // Inlined into the record loop, which it is most of. It writes every field: the record may hold another
        // light's from the last collection.
        __attribute__((always_inline)) inline void fillPointLightRecord(CPointLight* light, SRenderPointLight& record,
                                                                        const SSphere3DD& bounds,
                                                                        const SVec3DD& position, float coverage,
                                                                        CPipeManager* pipeManager)
        {
            const SLightShadowMap& shadow = light->getShadowMap();
            record.m_color = light->getRenderColor();
            record.m_radius = static_cast<float>(bounds.radius);
            record.m_position = position;
            record.m_parameters = light->m_shaderParameters;
            record.m_castShadows = shadow.m_castShadows;
            CTexture* cube = shadow.m_cubeTarget ? shadow.m_cubeTarget->getTexture() : nullptr;
            record.m_shadowMap = orDefault(cube, &CPipeManager::getDefaultShadowCube, pipeManager);
            record.m_shadowMatrix = shadow.m_matrices[SLightShadowMap::ShadowMatrix];
            record.m_shadowParameters = shadow.m_parameters;
            record.m_bounds = bounds;
            record.m_coverage = coverage;
        }

        // The six planes of a view two at a time, for a sphere test that is the planes' own distance in each
        // lane: out when wholly behind one plane.
        struct SPlanePairs
        {
            explicit SPlanePairs(const CFrustum* view)
            {
                for (int pair = 0; pair < 3; ++pair)
                {
                    const SPlane3DD first = view->getPlane(2 * pair);
                    const SPlane3DD second = view->getPlane(2 * pair + 1);
                    x[pair] = _mm_set_pd(second.normal.x, first.normal.x);
                    y[pair] = _mm_set_pd(second.normal.y, first.normal.y);
                    z[pair] = _mm_set_pd(second.normal.z, first.normal.z);
                    d[pair] = _mm_set_pd(second.d, first.d);
                }
            }

            bool outside(const SSphere3DD& sphere) const
            {
                const __m128d cx = _mm_set1_pd(sphere.center.x);
                const __m128d cy = _mm_set1_pd(sphere.center.y);
                const __m128d cz = _mm_set1_pd(sphere.center.z);
                const __m128d below = _mm_set1_pd(-sphere.radius);
                __m128d out = _mm_setzero_pd();
                for (int pair = 0; pair < 3; ++pair)
                {
                    const __m128d dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x[pair], cx), _mm_mul_pd(y[pair], cy)),
                                                   _mm_mul_pd(z[pair], cz));
                    out = _mm_or_pd(out, _mm_cmplt_pd(_mm_add_pd(dot, d[pair]), below));
                }
                return _mm_movemask_pd(out) != 0;
            }

            __m128d x[3];
            __m128d y[3];
            __m128d z[3];
            __m128d d[3];
        };
    } // namespace

    CRenderLists::CRenderLists() : m_forwardSorter(this), m_deferredSorter(this) {}

    CRenderLists::~CRenderLists()
    {
        beginFrame();
        _releaseParkedLights();
    }

    void CRenderLists::beginFrame()
    {
        // Lights parked by a frame that collected none go back now.
        _releaseParkedLights();
        _parkVisibleLights();
        ++m_lightListGeneration;
        m_forwardSorter.beginFrame();
        m_deferredSorter.reset();
        m_imageLights.clear();
        m_infiniteLights.clear();
        _parkPointRecords();
        m_spotLights.clear();
        m_imageLightRecords.clear();
    }

    void CRenderLists::_parkPointRecords()
    {
        if (m_pointLights.isEmpty())
        {
            return;
        }
        m_parkedPointLights.clear();
        std::swap(m_pointLights, m_parkedPointLights);
    }

    void CRenderLists::_parkVisibleLights()
    {
        const std::uint64_t visible = m_visibleLights.getSize();
        if (visible == 0)
        {
            return;
        }
        _releaseParkedLights();
        // A light still in the row of the light table it was collected from is in the scene, whose parent node
        // holds it, so only the others are looked at for a list holding them alone: the table's row is a line
        // read in order where the light's count is one more line of its own.
        CLight* const* tableLights = nullptr;
        std::uint32_t tableRows = 0;
        std::unique_lock<std::recursive_mutex> tableLock;
        if (COctree* octree = m_collectedFrom.get())
        {
            CLightTable& table = octree->getLightTable();
            tableLock = std::unique_lock<std::recursive_mutex>(table.getLock());
            tableLights = table.getLights();
            tableRows = table.getSize();
        }
        // The same lights in the order they were found (the table's is near their order in memory), each one's
        // index line asked for a few lights ahead.
        constexpr std::uint64_t ahead = 8;
        CLight* const* found = m_sortLights.getData();
        const std::uint32_t* rows = m_sortRows.getData();
        bool alone = false;
        for (std::uint64_t i = 0; i < visible; ++i)
        {
            if (i + ahead < visible)
            {
                __builtin_prefetch(&found[i + ahead]->m_renderIndices, 1);
            }
            CLight* light = found[i];
            light->m_renderIndices[0] = -1;
            const std::uint32_t row = rows[i] & ~ReadsLight;
            if (row >= tableRows || tableLights[row] != light)
            {
                alone |= light->getRefCount() == 1;
            }
        }
        if (tableLock.owns_lock())
        {
            tableLock.unlock();
        }
        // A light that only the list holds goes now, as it would without the parking.
        if (alone)
        {
            CRefPtr<CLight>* lights = m_visibleLights.getData();
            for (std::uint64_t i = 0; i < visible; ++i)
            {
                if (lights[i]->getRefCount() == 1)
                {
                    lights[i] = nullptr;
                }
            }
        }
        // The parked rows' storage becomes the next list's.
        std::swap(m_visibleLights, m_parkedLights);
        std::swap(m_visibleRows, m_parkedRows);
    }

    void CRenderLists::_releaseParkedLights()
    {
        m_parkedLights.clear();
        m_parkedRows.clear();
        m_parkedPointLights.clear();
    }

    float CRenderLists::importanceOf(CLight* light, const SVec3DD& viewPosition)
    {
        const std::uint32_t type = light->getTypeMask();
        const float numerator = (type & CSceneResource::ImageLightBit) != 0 ? CLightTable::ImageNumerator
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
        _parkVisibleLights();
        m_infiniteLights.clear();
        _parkPointRecords();
        m_spotLights.clear();
        m_imageLightRecords.clear();
        ++m_lightListGeneration;

        m_sortLights.clear();
        m_sortKeys.clear();
        m_sortKinds.clear();
        m_sortRows.clear();
        CFrustum* view = camera->getFrustum();
        const SVec3DD eye = camera->getWorldPosition();
        if ((querySource->getTypeMask() & CSceneResource::OctreeBit) != 0)
        {
            // An octree's lights are read from its light table: the same lights as its volume query. The
            // records read the rows too, so the table stays locked.
            m_collectedFrom = static_cast<COctree*>(querySource);
            CLightTable& table = static_cast<COctree*>(querySource)->getLightTable();
            {
                CCriticalSectionGuard guard(&table.getLock());
                _collectFromTable(table, view, eye);
                _rankAndRecord(pipeManager, &table);
            }
            // Outside the lock: a parked light's last reference may go with it.
            _releaseParkedLights();
            return;
        }
        m_collectedFrom = nullptr;
        m_queried.clear();
        querySource->collectInVolume(view, 6, static_cast<std::int32_t>(CSceneResource::LightBit), true, m_queried, 0,
                                     CManaged::NoID);
        for (std::uint64_t i = 0; i < m_queried.getSize(); ++i)
        {
            auto* light = static_cast<CLight*>(m_queried[i]);
            const float importance = importanceOf(light, eye);
            // Written so that a NaN importance is dropped too.
            if (importance >= m_importanceThreshold)
            {
                m_sortLights.add(light);
                m_sortKeys.add(importance);
                m_sortKinds.add(CLightTable::recordKind(light->getTypeMask()));
                m_sortRows.add(NoRow);
            }
        }
        _rankAndRecord(pipeManager, nullptr);
        _releaseParkedLights();
    }

    const std::uint32_t* CRenderLists::_rankEntries(std::uint32_t count)
    {
        // The last frame's order, when it still ranks these entries, is the sort's answer: a view and lights
        // that did not change cost one pass.
        const CArray<std::uint32_t>& last = m_lightSorter.getRanks();
        if (last.getSize() == count && _ranksEntries(last.getData(), count))
        {
            return last.getData();
        }
        // The kernel's float radix sort orders ascending and keeps the previous order of equal keys, so it starts
        // from the entries reversed and the ranks are read from the end: most important first, equally
        // important entries in the order they were found.
        m_lightSorter.reset(count);
        std::uint32_t* start = m_lightSorter.getRanksArray()->getData();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            start[i] = count - 1 - i;
        }
        m_lightSorter.sort(m_sortKeys.getData());
        return m_lightSorter.getRanks().getData();
    }

    bool CRenderLists::_ranksEntries(const std::uint32_t* order, std::uint32_t count) const
    {
        // The sort's order exactly: ascending importance (for keys of clear sign bit, the order of their bits),
        // equal ones with the later entry first. Anything else, a negative key included, is left to the sort.
        const float* keys = m_sortKeys.getData();
        std::uint32_t previous = std::bit_cast<std::uint32_t>(keys[order[0]]);
        if ((previous >> 31) != 0)
        {
            return false;
        }
        for (std::uint32_t i = 1; i < count; ++i)
        {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(keys[order[i]]);
            if (bits < previous || (bits >> 31) != 0 || (bits == previous && order[i] > order[i - 1]))
            {
                return false;
            }
            previous = bits;
        }
        return true;
    }

    const std::uint32_t* CRenderLists::_mapParkedRows(const CLightTable* table)
    {
        if (table == nullptr || m_parkedLights.isEmpty())
        {
            return nullptr;
        }
        const std::uint32_t rows = table->getSize();
        m_parkedAtRow.setSize(rows);
        std::uint32_t* at = m_parkedAtRow.getData();
        std::fill(at, at + rows, NoRow);
        const std::uint32_t* parkedRows = m_parkedRows.getData();
        const auto parked = static_cast<std::uint32_t>(m_parkedRows.getSize());
        for (std::uint32_t i = 0; i < parked; ++i)
        {
            if (parkedRows[i] < rows)
            {
                at[parkedRows[i]] = i;
            }
        }
        return at;
    }

    void CRenderLists::_rankAndRecord(CPipeManager* pipeManager, const CLightTable* table)
    {
        const auto count = static_cast<std::uint32_t>(m_sortLights.getSize());
        if (count == 0)
        {
            return;
        }
        const std::uint32_t* ascending = _rankEntries(count);
        CLight* const* lights = m_sortLights.getData();
        const std::uint8_t* kinds = m_sortKinds.getData();
        const std::uint32_t* rows = m_sortRows.getData();

        // The visible-light list in rank order, and each entry's place in the list of its kind. The last list
        // again, light for light, takes its references back whole; otherwise a parked light that is still in
        // view hands its reference over, found at its rank or else through its table row.
        const std::uint32_t* parkedAt = nullptr;
        bool mapped = false;
        CRefPtr<CLight>* parked = m_parkedLights.getData();
        const auto parkedCount = static_cast<std::uint32_t>(m_parkedLights.getSize());
        bool again = parkedCount == count;
        for (std::uint32_t rank = 0; again && rank < count; ++rank)
        {
            again = parked[rank].get() == lights[ascending[count - 1 - rank]];
        }
        if (again)
        {
            std::swap(m_visibleLights, m_parkedLights);
        }
        else
        {
            m_visibleLights.setSize(count);
        }
        m_visibleRows.setSize(count);
        m_sortPositions.setSize(count);
        CRefPtr<CLight>* visible = m_visibleLights.getData();
        std::uint32_t* visibleRows = m_visibleRows.getData();
        std::uint32_t* positions = m_sortPositions.getData();
        std::uint32_t sizes[CLightTable::NoRecord + 1] = {};
        for (std::uint32_t rank = 0; rank < count; ++rank)
        {
            const std::uint32_t entry = ascending[count - 1 - rank];
            CLight* light = lights[entry];
            const std::uint32_t row = rows[entry] == NoRow ? NoRow : rows[entry] & ~ReadsLight;
            visibleRows[rank] = row;
            positions[entry] = sizes[kinds[entry]]++;
            if (again)
            {
                continue;
            }
            if (rank < parkedCount && parked[rank].get() == light)
            {
                visible[rank] = std::move(parked[rank]);
            }
            else
            {
                if (!mapped)
                {
                    parkedAt = _mapParkedRows(table);
                    mapped = true;
                }
                const std::uint32_t from = parkedAt != nullptr && row != NoRow ? parkedAt[row] : NoRow;
                if (from != NoRow && parked[from].get() == light)
                {
                    visible[rank] = std::move(parked[from]);
                }
                else
                {
                    visible[rank] = light;
                }
            }
        }

        // The records, visiting the lights in the order they were found (the table's is near their order in
        // memory) rather than by importance.
        m_infiniteLights.setSize(sizes[InfiniteCode]);
        // The parked point records are the storage of the new ones: the fill writes every field of a point
        // record, so the old contents need no construction over them first, and a record that keeps its
        // texture changes no count.
        std::swap(m_pointLights, m_parkedPointLights);
        m_pointLights.setSize(sizes[PointCode]);
        m_spotLights.setSize(sizes[SpotCode]);
        m_imageLightRecords.setSize(sizes[ImageCode]);
        SRenderPointLight* points = m_pointLights.getData();
        const SSphere3DD* spheres = table != nullptr ? table->getSpheres() : nullptr;
        const SVec3DD* places = table != nullptr ? table->getPositions() : nullptr;
        constexpr std::uint32_t ahead = 8;
        for (std::uint32_t i = 0; i < std::min(count, ahead); ++i)
        {
            _prefetchRecord(lights[i], kinds[i], positions[i]);
        }
        for (std::uint32_t entry = 0; entry < count; ++entry)
        {
            if (entry + ahead < count)
            {
                _prefetchRecord(lights[entry + ahead], kinds[entry + ahead], positions[entry + ahead]);
            }
            const std::uint8_t kind = kinds[entry];
            if (kind == CLightTable::NoRecord)
            {
                continue;
            }
            CLight* light = lights[entry];
            light->m_renderIndices[0] = static_cast<std::int32_t>(positions[entry] * 16 + kind);
            const std::uint32_t row = rows[entry];
            if (kind == PointCode && (row & ReadsLight) == 0)
            {
                // The common record, inline; the coverage first, as every record takes it.
                const float coverage = light->getScreenCoverage();
                fillPointLightRecord(static_cast<CPointLight*>(light), points[positions[entry]], spheres[row],
                                     places[row], coverage, pipeManager);
            }
            else if ((row & ReadsLight) == 0)
            {
                _fillRecord(light, kind, positions[entry], &spheres[row], &places[row], pipeManager);
            }
            else
            {
                _fillRecord(light, kind, positions[entry], nullptr, nullptr, pipeManager);
            }
        }
    }

    void CRenderLists::_prefetchRecord(const CLight* light, std::uint8_t kind, std::uint32_t position) const
    {
        const char* record = nullptr;
        std::size_t size = 0;
        if (kind == PointCode)
        {
            static_cast<const CPointLight*>(light)->prefetchRenderData();
        }
        else
        {
            light->prefetchRenderData();
        }
        switch (kind)
        {
        case InfiniteCode:
            record = reinterpret_cast<const char*>(m_infiniteLights.getData() + position);
            size = sizeof(SRenderInfiniteLight);
            break;
        case PointCode:
            record = reinterpret_cast<const char*>(m_pointLights.getData() + position);
            size = sizeof(SRenderPointLight);
            break;
        case SpotCode:
            record = reinterpret_cast<const char*>(m_spotLights.getData() + position);
            size = sizeof(SRenderSpotLight);
            break;
        default:
            return;
        }
        // The lines the fill writes first; a record of more lines gets the rest on demand.
        for (std::size_t offset = 0; offset < std::min<std::size_t>(size, 256); offset += 64)
        {
            __builtin_prefetch(record + offset, 1);
        }
    }

    void CRenderLists::_collectFromTable(CLightTable& table, CFrustum* view, const SVec3DD& eye)
    {
        const SPlanePairs planes(view);
        const std::uint32_t rows = table.getSize();
        const std::uint8_t* flags = table.getFlags();
        const std::uint8_t* kinds = table.getKinds();
        const float* numerators = table.getNumerators();
        const SSphere3DD* spheres = table.getSpheres();
        const SVec3DD* positions = table.getPositions();
        CLight* const* lights = table.getLights();
        // Room for every row, written in place and cut to the kept ones at the end.
        m_sortLights.setSize(rows);
        m_sortKeys.setSize(rows);
        m_sortKinds.setSize(rows);
        m_sortRows.setSize(rows);
        CLight** entryLights = m_sortLights.getData();
        float* entryKeys = m_sortKeys.getData();
        std::uint8_t* entryKinds = m_sortKinds.getData();
        std::uint32_t* entryRows = m_sortRows.getData();
        const float threshold = m_importanceThreshold;
        std::uint32_t kept = 0;
        for (std::uint32_t row = 0; row < rows; ++row)
        {
            if ((flags[row] & CLightTable::Stale) != 0)
            {
                table.refresh(row);
            }
            const std::uint8_t f = flags[row];
            float importance;
            bool cached = true;
            if ((f & CLightTable::SphereTest) != 0)
            {
                if ((f & CLightTable::Listed) == 0)
                {
                    continue;
                }
                // The frustum's sphere test.
                if (planes.outside(spheres[row]))
                {
                    continue;
                }
                float denominator = 1.0f;
                if ((f & CLightTable::Distant) != 0)
                {
                    denominator = static_cast<float>(eye.squaredDistance(positions[row])) * 1000000.0f;
                }
                importance = numerators[row] / (denominator + ImportanceEpsilon);
            }
            else
            {
                // Answered by the light and its cells as the volume query would.
                if (!CLightTable::queryReports(lights[row], view))
                {
                    continue;
                }
                importance = importanceOf(lights[row], eye);
                cached = false;
            }
            // Written so that a NaN importance is dropped too.
            if (!(importance >= threshold))
            {
                continue;
            }
            entryLights[kept] = lights[row];
            entryKeys[kept] = importance;
            entryKinds[kept] = kinds[row];
            entryRows[kept] = cached ? row : row | ReadsLight;
            ++kept;
        }
        m_sortLights.setSize(kept);
        m_sortKeys.setSize(kept);
        m_sortKinds.setSize(kept);
        m_sortRows.setSize(kept);
    }

    SVec4DF CRenderLists::lightColor(CLight* light)
    {
        return light->getRenderColor();
    }

    void CRenderLists::_fillRecord(CLight* light, std::uint8_t kind, std::uint32_t position, const SSphere3DD* sphere,
                                   const SVec3DD* where, CPipeManager* pipeManager)
    {
        // Refreshed at most once per scene frame.
        const float coverage = light->getScreenCoverage();
        if (kind == InfiniteCode)
        {
            auto* sun = static_cast<CInfiniteLight*>(light);
            SRenderInfiniteLight& record = m_infiniteLights[position];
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
        else if (kind == PointCode)
        {
            const SSphere3DD bounds = sphere != nullptr ? *sphere : light->getWorldSphere()->m_sphere;
            fillPointLightRecord(static_cast<CPointLight*>(light), m_pointLights[position], bounds,
                                 where != nullptr ? *where : light->getWorldPosition(), coverage, pipeManager);
        }
        else if (kind == SpotCode)
        {
            auto* cone = static_cast<CSpotLight*>(light);
            // Brings the transform and the frustum up to date.
            light->getWorldVolume();
            SLightShadowMap& shadow = cone->getShadowMap();
            SRenderSpotLight& record = m_spotLights[position];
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
            SRenderImageLight& record = m_imageLightRecords[position];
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
