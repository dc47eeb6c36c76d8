/*
 * Sorts a frame's visible objects into groups that can be drawn with few state changes and long
 * instanced runs. A frame runs as beginFrame, addObject for each pairing of object and render
 * object, then finish, which builds the sorted lists. Opaque objects are grouped by material and
 * then by render object, while blended ones each get an entry of their own, ordered for drawing.
 * An object's lights receive per-frame indices and are packed into batches of up to five, whose
 * key tells which objects can share a draw. Entries come from pools that beginFrame refills, so
 * pointers to them must not be kept past the frame.
 */
#include "ISceneGraph/Pipes/Standard/CForwardLightSorter.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Pipes/SorterGroups.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // An opaque material always gets a depth pre-pass and this bit only selects the atmosphere
        // slot; a blended one gets a pre-pass only when the bit is set.
        constexpr std::uint32_t ZFillVariantFlag = 0x1;
        constexpr std::uint32_t UnlitFlag = 0x2;
        // Counts as unlit only for opaque materials: _addTransparent tests UnlitFlag alone, so a
        // blended material with just this bit is still lit.
        constexpr std::uint32_t UnlitOpaqueFlag = 0x4;
        // Lighting variants: the map index is the variant plus the light class.
        constexpr std::uint32_t PlainVariant = 0;
        constexpr std::uint32_t AtmosphereVariant = 3;
        // The light class added to a variant is 1 or 2, so plain lighting uses maps 1 and 2 and
        // the atmosphere variant maps 4 and 5. Starting at 5 does not clash with the latter,
        // because class 0 is never emitted: an infinite light here lands in map 6.
        constexpr std::uint32_t InfiniteOnlyVariant = 5;
        // Where the light count sits in a key's high word.
        constexpr int KeyCountShift = 15;

        bool inScatteringAtmosphere(const CObject* object)
        {
            const CAtmosphereObject* atmosphere = object->getAtmosphere();
            return atmosphere != nullptr &&
                   atmosphere->getAtmosphereType() == CAtmosphereObject::TAtmosphereType::Scattering;
        }

        std::uint32_t variantOf(const CObject* object, const CCompiledMaterial* material)
        {
            // The lighting model is tested first, so these materials keep their variant even
            // inside a scattering atmosphere.
            if (material->getLightingModel() == 2)
            {
                return InfiniteOnlyVariant;
            }
            return inScatteringAtmosphere(object) ? AtmosphereVariant : PlainVariant;
        }

        // The result goes into the batch key, so objects with the same lights but different shadow
        // choices end up with different keys.
        std::uint8_t shadowSelector(CLight* light, CObject* object, CCamera* camera, const CSphereVolume& bounds)
        {
            const std::uint32_t type = light->getTypeMask();
            if ((type & CSceneResource::PointLightBit) != 0)
            {
                const bool shadowed = static_cast<CPointLight*>(light)->getShadowMap().m_castShadows;
                return shadowed && object->m_receiveShadows ? 0 : CForwardLightSorter::NoShadow;
            }
            if ((type & CSceneResource::SpotLightBit) != 0)
            {
                const bool shadowed = static_cast<CSpotLight*>(light)->getShadowMap().m_castShadows;
                return shadowed && object->m_receiveShadows ? 0 : CForwardLightSorter::NoShadow;
            }
            if ((type & CSceneResource::InfiniteLightBit) != 0)
            {
                auto* sun = static_cast<CInfiniteLight*>(light);
                if (sun->getShadowMode() != 1 || !object->m_receiveShadows)
                {
                    return CForwardLightSorter::NoShadow;
                }
                // The cascade follows the bounds of the render object being added, so two parts of
                // one object can get different cascades and therefore different keys.
                return static_cast<std::uint8_t>(sun->findCascade(camera, &bounds));
            }
            // Image lights end up here; the constant keeps their selector from splitting runs.
            return 0;
        }
    } // namespace

    CForwardLightSorter::CForwardLightSorter(CRenderLists* owner)
        : m_owner(owner), m_frameCounter(SorterGroups::FirstFrame)
    {
        m_materials.max_load_factor(1.0f);
        m_materials.rehash(8);
    }

    CForwardLightSorter::~CForwardLightSorter()
    {
        // Brings the entries still in use back into the pools and releases the indexed lights, so
        // that the two loops below reach and delete them.
        beginFrame();
        for (std::uint64_t i = 0; i < m_objectPool.getSize(); ++i)
        {
            delete m_objectPool[i];
        }
        for (std::uint64_t i = 0; i < m_transparentPool.getSize(); ++i)
        {
            delete m_transparentPool[i];
        }
    }

    // Linear search; -1 means that no object has brought the light into forward lighting since
    // beginFrame, or that the light limit kept it out.
    std::int32_t CForwardLightSorter::getForwardLightIndex(const CLight* light) const
    {
        for (std::uint64_t i = 0; i < m_forwardLights.getSize(); ++i)
        {
            if (m_forwardLights[i] == light)
            {
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    }

    // Fills two parallel arrays: the lights that reach the object's world volume and their
    // positions in the owner's visible list. _forwardIndexOf needs the position to look up its
    // cache without searching.
    void CForwardLightSorter::_gatherLights(CObject* object, std::uint32_t typeMask)
    {
        m_objectLights.clear();
        m_objectLightSlots.clear();
        const CVolume* bounds = object->getWorldVolume();
        const CArray<CRefPtr<CLight>>& visible = m_owner->getVisibleLights();
        for (std::uint64_t i = 0; i < visible.getSize(); ++i)
        {
            CLight* light = visible[i].get();
            if ((light->getTypeMask() & typeMask) == 0)
            {
                continue;
            }
            const int relation = light->classifyVolume(*bounds);
            if (relation == 1 || relation == 2)
            {
                m_objectLights.add(light);
                m_objectLightSlots.add(static_cast<std::uint32_t>(i));
            }
        }
    }

    // Gives a light its per-frame index on first use and remembers it by visible-list position, so
    // that later objects get the same number and can form equal keys.
    std::int32_t CForwardLightSorter::_forwardIndexOf(std::uint32_t gathered)
    {
        // Cached positions hold for one light list only, so a new generation resets them to -1.
        // Indices already handed out stay valid, because m_forwardLights is not cleared here.
        if (m_indexedLightList != m_owner->getLightListGeneration())
        {
            m_indexedLightList = m_owner->getLightListGeneration();
            m_forwardIndices.clear();
            m_forwardIndices.resize(m_owner->getVisibleLights().getSize(), -1);
        }
        std::int32_t& index = m_forwardIndices[m_objectLightSlots[gathered]];
        if (index >= 0)
        {
            return index;
        }
        // The cached value stays -1 for a refused light, so it comes through here again for the
        // next object; m_limitLogged keeps the message to one per frame.
        if (m_forwardLights.getSize() >= MaxForwardLights)
        {
            // The light is left out of forward lighting; the frame goes on.
            if (!m_limitLogged)
            {
                m_limitLogged = true;
                logPrint("Too many lights per frame for forward rendering\n");
            }
            return -1;
        }
        auto* light = static_cast<CLight*>(m_objectLights[gathered]);
        index = static_cast<std::int32_t>(m_forwardLights.getSize());
        m_forwardLights.add(light);
        // The reference keeps the light alive while entries refer to its index; beginFrame gives
        // it back.
        light->addRef();
        return index;
    }

    template <typename TEmit>
    void CForwardLightSorter::_lightObject(CObject* object, CRenderObject* renderObject, CCamera* camera,
                                           std::uint32_t variant, bool transparent, std::uint32_t maxLights,
                                           TEmit&& emit)
    {
        // Infinite-only materials filter at the gathering step, so other light types neither reach
        // a batch nor count against maxLights.
        _gatherLights(object, variant == InfiniteOnlyVariant ? CSceneResource::InfiniteLightBit
                                                             : CSceneResource::LightBit);
        if (m_objectLights.isEmpty())
        {
            return;
        }
        for (SBatch& batch : m_batches)
        {
            batch = SBatch();
        }
        // Must be set before the loop, since _batchLight hands these bounds to shadowSelector for
        // the cascade choice.
        m_objectBounds.m_sphere = object->getPartWorldSphere(renderObject);
        // A light skipped below still counts against maxLights.
        const auto count = std::min(static_cast<std::uint32_t>(m_objectLights.getSize()), maxLights);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            _batchLight(i, object, camera, transparent, emit);
        }
        // Sends out the partly filled batches; full ones have already gone from _batchLight. With
        // seven point lights, the fifth triggers an emit there and the remaining two leave here as
        // a second batch.
        for (std::uint32_t c = 0; c < 3; ++c)
        {
            if (m_batches[c].m_count != 0)
            {
                emit(c);
            }
        }
    }

    // Appends one gathered light to the batch of its class. The slot comes from the batch's own
    // count, not from the gathered position, so skipped lights leave no gaps.
    template <typename TEmit>
    void CForwardLightSorter::_batchLight(std::uint32_t gathered, CObject* object, CCamera* camera, bool transparent,
                                          TEmit& emit)
    {
        auto* light = static_cast<CLight*>(m_objectLights[gathered]);
        const std::int32_t renderIndex = light->m_renderIndices[0];
        if (renderIndex == -1)
        {
            return;
        }
        const std::int32_t forwardIndex = _forwardIndexOf(gathered);
        if (forwardIndex < 0)
        {
            return;
        }
        const std::uint32_t lightClass = (light->getTypeMask() & CSceneResource::ImageLightBit) != 0 ? 2 : 1;
        const std::uint8_t selector = shadowSelector(light, object, camera, m_objectBounds);
        SBatch& batch = m_batches[lightClass];
        const std::uint32_t k = batch.m_count;
        const auto index = static_cast<std::uint64_t>(forwardIndex);
        if (transparent)
        {
            batch.m_key.m_low |= (index << (12 * k)) | (static_cast<std::uint64_t>(selector) << (48 + 3 * k));
        }
        else
        {
            // Splits the index into nine low bits and the rest, as five full indices and the
            // selectors do not fit in one word. Index 1000 in slot 1 stores 488 at bit 9 of the
            // low word and 1 at bit 3 of the high word.
            batch.m_key.m_low |= ((index & 511u) << (9 * k)) | (static_cast<std::uint64_t>(selector) << (46 + 3 * k));
            batch.m_key.m_high |= (index >> 9) << (3 * k);
        }
        batch.m_renderIndices[k] = renderIndex;
        batch.m_shadowSelectors[k] = selector;
        batch.m_count = k + 1;
        if (batch.m_count == SLightSorterObjectEntry::MaxLights)
        {
            // The callback reads m_batches[lightClass], so it must run before the batch is reset;
            // the reset lets the object's next light start again at slot 0.
            emit(lightClass);
            batch = SBatch();
        }
    }

    // Turns a batch into an entry, reusing a pooled one where possible. A pooled entry still holds
    // its old values, so each field a reader relies on has to be written here.
    SLightSorterObjectEntry* CForwardLightSorter::_takeEntry(CObject* object, SBatch& batch)
    {
        SLightSorterObjectEntry* entry =
            m_objectPool.isEmpty() ? new SLightSorterObjectEntry() : m_objectPool.pop();
        entry->m_key = batch.m_key;
        // Without the count, light 3 alone and light 3 followed by light 0 would give the same key
        // when the second selector is 0, since a zero index sets no bits. Bit 15 lies just above
        // the five three-bit index parts of an opaque key.
        entry->m_key.m_high |= static_cast<std::uint64_t>(batch.m_count) << KeyCountShift;
        std::copy(batch.m_renderIndices, batch.m_renderIndices + SLightSorterObjectEntry::MaxLights,
                  entry->m_renderIndices);
        std::copy(batch.m_shadowSelectors, batch.m_shadowSelectors + SLightSorterObjectEntry::MaxLights,
                  entry->m_shadowSelectors);
        entry->m_lightCount = batch.m_count;
        entry->m_object = object;
        return entry;
    }

    void CForwardLightSorter::addObject(CObject* object, CRenderObject* renderObject,
                                        CCompiledMaterialInstance* instance, CCamera* camera)
    {
        CCompiledMaterial* material = instance->getMaterial();
        // Blended objects leave the grouping here, because their drawing order must follow depth
        // rather than material.
        if (material->getBlendMode() == 1)
        {
            _addTransparent(object, renderObject, material, camera);
            return;
        }
        auto& entry =
            SorterGroups::use<SLightSorterMaterialEntry>(m_materials, material->getName().getID(), m_frameCounter);
        entry.m_material = material;
        entry.m_used = true;
        // There is one atmosphere per material entry: the last object that has one decides, and
        // objects without one leave it as it is.
        if (object->getAtmosphere() != nullptr)
        {
            entry.m_atmosphere = object->getAtmosphere();
        }
        const std::uint32_t variant = variantOf(object, material);
        const std::uint32_t flags = material->getFlags();
        const std::uint32_t zFill = inScatteringAtmosphere(object) && (flags & ZFillVariantFlag) != 0 ? 1 : 0;
        // The address serves only as an identity that brings together objects sharing a render
        // object; its order means nothing.
        const auto key = reinterpret_cast<std::uintptr_t>(renderObject);
        auto& zGroup = SorterGroups::use<SLightSorterZFillEntry>(entry.m_zFill[zFill], key, m_frameCounter);
        zGroup.m_renderObject = renderObject;
        zGroup.m_objects.add(object);
        // Unlit materials stop after the pre-pass group, which has already been filled above.
        if ((flags & (UnlitFlag | UnlitOpaqueFlag)) != 0)
        {
            return;
        }

        // No light cap: an object with more than five lights of a class adds several entries to
        // the same group, and their passes add up.
        _lightObject(object, renderObject, camera, variant, false, 0xFFFFFFFFu,
                     [&](std::uint32_t lightClass)
                     {
                         auto& group = SorterGroups::use<SLightSorterLightEntry>(entry.m_lighting[variant + lightClass],
                                                                                key, m_frameCounter);
                         group.m_renderObject = renderObject;
                         group.m_objects.add(_takeEntry(object, m_batches[lightClass]));
                     });
    }

    void CForwardLightSorter::_addTransparent(CObject* object, CRenderObject* renderObject,
                                              CCompiledMaterial* material, CCamera* camera)
    {
        SLightSorterTransparentEntry* entry =
            m_transparentPool.isEmpty() ? new SLightSorterTransparentEntry() : m_transparentPool.pop();
        // Listed before the early return below, so that beginFrame also finds and recycles the
        // entry of an unlit material.
        m_transparent.add(entry);
        entry->m_material = material;
        entry->m_atmosphere = object->getAtmosphere();
        entry->m_renderObject = renderObject;
        entry->m_object = object;
        // A pooled entry keeps its last pre-pass choice, so both slots are cleared before one may
        // be set. The light groups need no clearing, as beginFrame empties them before pooling the
        // entry.
        entry->m_zFill[0] = 0;
        entry->m_zFill[1] = 0;
        for (SLightSorterLightEntry& group : entry->m_lighting)
        {
            group.m_renderObject = renderObject;
        }
        const std::uint32_t variant = variantOf(object, material);
        const std::uint32_t flags = material->getFlags();
        if ((flags & ZFillVariantFlag) != 0)
        {
            entry->m_zFill[inScatteringAtmosphere(object) ? 1 : 0] = 1;
        }
        if ((flags & UnlitFlag) != 0)
        {
            return;
        }
        // A blended object is drawn with at most one batch per class: its first five lights.
        _lightObject(object, renderObject, camera, variant, true, SLightSorterObjectEntry::MaxLights,
                     [&](std::uint32_t lightClass) {
                         entry->m_lighting[variant + lightClass].m_objects.add(_takeEntry(object, m_batches[lightClass]));
                     });
    }

    void CForwardLightSorter::finish()
    {
        m_sortedMaterials.clear();
        for (auto& [id, material] : m_materials)
        {
            // Materials stay in the map between frames; this skips those that no object has used
            // since beginFrame.
            if (!material->m_used)
            {
                continue;
            }
            for (auto& map : material->m_lighting)
            {
                for (auto& [key, group] : map)
                {
                    // Equal keys side by side make the longest instanced runs.
                    if (group->m_objects.getSize() >= 3)
                    {
                        SLightSorterObjectEntry** first = group->m_objects.getData();
                        std::sort(first, first + group->m_objects.getSize(),
                                  [](const SLightSorterObjectEntry* a, const SLightSorterObjectEntry* b)
                                  { return a->m_key < b->m_key; });
                    }
                }
            }
            m_sortedMaterials.add(material.get());
        }
        SorterGroups::sortByMaterialOrder(m_sortedMaterials);

        m_transparentOrder.clear();
        for (std::uint64_t i = 0; i < m_transparent.getSize(); ++i)
        {
            CObject* object = m_transparent[i]->m_object;
            // Stores the position in m_transparent, so sorting moves small records and leaves the
            // entries where they are.
            m_transparentOrder.add({object->m_transparentSortOrder, static_cast<float>(object->getFrameCameraDistance()),
                                    static_cast<std::uint32_t>(i)});
        }
        std::sort(m_transparentOrder.getData(), m_transparentOrder.getData() + m_transparentOrder.getSize(),
                  [](const SLightSorterTransparentIndexEntry& a, const SLightSorterTransparentIndexEntry& b)
                  {
                      // A higher sort order goes first whatever the depth, then the farther
                      // object. Order 1 at distance 5 precedes order 0 at distance 100; within one
                      // order, 100 precedes 5. Full ties have no fixed order, as std::sort is not
                      // stable.
                      if (a.m_sortOrder != b.m_sortOrder)
                      {
                          return a.m_sortOrder > b.m_sortOrder;
                      }
                      return a.m_depth > b.m_depth;
                  });
    }

    void CForwardLightSorter::_recycle(SLightSorterLightEntry& group)
    {
        for (std::uint64_t i = 0; i < group.m_objects.getSize(); ++i)
        {
            m_objectPool.push(group.m_objects[i]);
        }
        // The pool owns the entries now; leaving them in the group would put them in the pool
        // twice and make the destructor delete them twice.
        group.m_objects.clear();
    }

    // Ends the previous frame: takes back its entries, empties its groups and drops its light
    // references. It has to run before the first addObject of a new frame, or old objects would be
    // drawn along with the new ones.
    void CForwardLightSorter::beginFrame()
    {
        m_sortedMaterials.clear();
        for (auto& [id, material] : m_materials)
        {
            material->m_used = false;
            for (auto& map : material->m_lighting)
            {
                SorterGroups::emptyAndPurge(map, m_frameCounter, m_staleKeys,
                                            [this](SLightSorterLightEntry& group) { _recycle(group); });
            }
            for (auto& map : material->m_zFill)
            {
                SorterGroups::emptyAndPurge(map, m_frameCounter, m_staleKeys,
                                            [](SLightSorterZFillEntry& group) { group.m_objects.clear(); });
            }
        }
        for (std::uint64_t i = 0; i < m_transparent.getSize(); ++i)
        {
            SLightSorterTransparentEntry* entry = m_transparent[i];
            for (SLightSorterLightEntry& group : entry->m_lighting)
            {
                _recycle(group);
            }
            m_transparentPool.push(entry);
        }
        // Advanced only after the purges above, which therefore work with the number of the frame
        // that just ended; groups used from here on carry the new one.
        ++m_frameCounter;
        for (std::uint64_t i = 0; i < m_forwardLights.getSize(); ++i)
        {
            m_forwardLights[i]->release();
        }
        m_forwardLights.clear();
        // The cached indices point into the list just cleared. Forgetting the generation makes the
        // next lookup rebuild them even if the visible list is unchanged, which relies on 0 not
        // being the number of a live list.
        m_indexedLightList = 0;
        m_limitLogged = false;
        m_transparent.clear();
        m_transparentOrder.clear();
    }
} // namespace Orvane::Engine
