// The forward light pipe's lighting routines: the light constants of a batch from the render lists'
// records, and the draws of runs of objects lit by the same lights.

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightPipe.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // The first component is what the shaders switch on; the others are written and not read.
        constexpr std::int32_t InfiniteLightType[4] = {0, 666, 667, 668};
        // Spot and point lights are told apart from infinite ones by the first component alone: 0
        // is infinite, 1 is spot and 2 is point, so these values must match what the material
        // shaders test.
        constexpr std::int32_t SpotLightType[4] = {1, 766, 767, 768};
        constexpr std::int32_t PointLightType[4] = {2, 866, 867, 868};

        // Falls back to an empty string when the object, its material instance or the name buffer
        // is missing, because the result goes straight into a %s of the error messages.
        const char* materialName(CRenderObject* renderObject)
        {
            CCompiledMaterialInstance* instance = renderObject != nullptr ? renderObject->getMaterialInstance() : nullptr;
            const char* name = instance != nullptr ? instance->getName().getString().getBuffer() : nullptr;
            return name != nullptr ? name : "";
        }

        // Marked noreturn so that recordOf and the switch in _writeAnalyticLight need no value or
        // branch after calling it.
        [[noreturn]] void invalidIndex()
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid light render data index\n");
        }

        // The record of a render-data index of the kind, or the invalid-index error.
        template <typename TRecord> const TRecord& recordOf(const CArray<TRecord>& records, std::int32_t renderIndex)
        {
            // A render index packs a kind code and a position. This helper decodes only the
            // position, so the caller must already have matched the code to the list it passes in.
            const std::int32_t position = CRenderLists::renderPosition(renderIndex);
            // The sign is tested before the cast, since a negative position would turn into a huge
            // unsigned number. With three records, positions 0 to 2 pass and 3 raises the error.
            if (position < 0 || static_cast<std::uint64_t>(position) >= records.getSize())
            {
                invalidIndex();
            }
            return records[static_cast<std::uint64_t>(position)];
        }

        // Narrows to float only here, after the view transform has been done in double. Large
        // world coordinates have therefore already become small camera-relative ones and keep
        // their precision. The fourth component is free for the caller's own value.
        SVec4DF lightToVec4(const SVec3DD& v, float w)
        {
            return SVec4DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), w);
        }

        // Works on a copy because the source may be a light record's matrix or the shared null
        // matrix, and transposing either in place would corrupt it for the next slot or draw.
        void setMatrix(CShaderConstant* constant, std::uint32_t slot, const SMatrix44F& matrix)
        {
            SMatrix44F written = matrix;
            if (constant->isTransposed())
            {
                written.transpose();
            }
            constant->setMatrix44Array(&written, slot, 1);
        }

    } // namespace

    // Counts how many entries from first onward can share one instanced draw and leaves their
    // objects in m_runObjects. Only neighbours are compared, so equal keys that are not adjacent
    // end up in separate runs, which costs draws but not correctness. With a capacity of 4 and six
    // equal keys in a row, successive calls return 4 and then 2.
    std::uint32_t CForwardLightPipe::_collectRun(const CArray<SLightSorterObjectEntry*>& entries, std::uint32_t first,
                                                 std::uint32_t capacity)
    {
        const SLightSorterKey& key = entries[first]->m_key;
        // The run starts at one without testing the capacity, so first must be a valid index. The
        // result is at least 1, which is what lets the callers' loops advance.
        std::uint32_t run = 1;
        while (run < capacity && first + run < entries.getSize() && entries[first + run]->m_key == key)
        {
            ++run;
        }
        // m_runObjects is a member reused by every run, so its contents hold only until the next
        // call here or until _drawInfiniteLightGroup refills it. The instance constants must be
        // filled from it before that.
        m_runObjects.setSize(0);
        for (std::uint32_t i = 0; i < run; ++i)
        {
            m_runObjects.add(entries[first + i]->m_object);
        }
        return run;
    }

    // Writes one light into array element slot of the lighting constants and picks its shadow map.
    // Vectors go to view space, and spare fourth components carry extra values whose meaning
    // depends on the light's kind. The constants are used without null tests, so
    // _drawAnalyticGroup must have found them all first.
    void CForwardLightPipe::_writeAnalyticLight(CShaderTechnique* technique, std::uint32_t slot,
                                                std::int32_t renderIndex, std::uint8_t selector,
                                                CRefPtr<CTexture> (&maps)[MaxLightsPerDraw],
                                                CRefPtr<CTexture>& cube)
    {
        // An index of -1 names no light. It is refused before decoding, as an entry should hold
        // real indices in all slots below its light count.
        if (renderIndex == -1)
        {
            invalidIndex();
        }
        CShaderConstant* direction = technique->findConstant(m_viewSpaceLightDirectionID);
        CShaderConstant* properties = technique->findConstant(m_lightPropertiesID);
        CShaderConstant* properties2 = technique->findConstant(m_lightProperties2ID);
        CShaderConstant* type = technique->findConstant(m_lightTypeID);
        CShaderConstant* shadowView = technique->findConstant(m_lightShadowViewID);
        CShaderConstant* shadowProps = technique->findConstant(m_lightShadowPropsID);
        CRenderLists& lists = _lists();
        const SMatrix44D& view = m_camera->getViewMatrix();
        CTexture* defaultMap = _defaultShadowMap();
        // A record's map is the default one when the light has none yet.
        auto ownMap = [defaultMap](CTexture* map) { return map != nullptr && map != defaultMap; };
        // Every slot starts out unshadowed, with the null matrix and the default map. A case below
        // replaces both together, so a light's matrix is never paired with another light's map.
        const SMatrix44F* matrix = &m_nullShadowMatrix;
        maps[slot] = defaultMap;

        switch (CRenderLists::renderCode(renderIndex))
        {
        case CRenderLists::InfiniteCode:
        {
            const SRenderInfiniteLight& light = recordOf(lists.getInfiniteLights(), renderIndex);
            // A direction is only rotated, since the camera's translation must not affect it.
            // Point and spot positions below go through the full transform instead.
            const SVec4DF towards = lightToVec4(view.rotateVector(SVec3DD(light.m_direction)), 0.0f);
            direction->setVector4Array(&towards, slot, 1);
            const SVec4DF values(light.m_color.x, light.m_color.y, light.m_color.z, light.m_intensity);
            properties->setVector4Array(&values, slot, 1);
            properties2->setVector4Array(&light.m_parameters, slot, 1);
            type->setScalar128Array(InfiniteLightType, slot, 1, TShaderConstantType::Int4);
            // For an infinite light the selector is the cascade number and indexes the record's
            // parameters, maps and matrices alike, so it has to lie below CascadeSlots. For point
            // and spot lights it is only compared with NoShadow.
            if (selector != CForwardLightSorter::NoShadow && selector < SRenderInfiniteLight::CascadeSlots)
            {
                shadowProps->setVector4Array(&light.m_cascadeParameters[selector], slot, 1);
                // The cascade parameters are written even if this test fails. The map and matrix
                // are taken only when the cascade has a map of its own, and otherwise the slot
                // stays unshadowed.
                if (ownMap(light.m_shadowMaps[selector].get()))
                {
                    matrix = &light.m_shadowMatrices[selector];
                    maps[slot] = light.m_shadowMaps[selector];
                }
            }
            break;
        }
        case CRenderLists::PointCode:
        {
            const SRenderPointLight& light = recordOf(lists.getPointLights(), renderIndex);
            const SVec4DF position = lightToVec4(view.transformPoint(light.m_position), 0.0f);
            direction->setVector4Array(&position, slot, 1);
            // The fourth component holds the reciprocal of the radius, so a radius of 4 is passed
            // as 0.25. For an infinite light the same place holds the intensity, and for a spot
            // light the first cone value.
            const SVec4DF values(light.m_color.x, light.m_color.y, light.m_color.z, 1.0f / light.m_radius);
            properties->setVector4Array(&values, slot, 1);
            properties2->setVector4Array(&light.m_parameters, slot, 1);
            type->setScalar128Array(PointLightType, slot, 1, TShaderConstantType::Int4);
            shadowProps->setVector4Array(&light.m_shadowParameters, slot, 1);
            // The draw's one cube map goes to its first point light with a map of its own; the others keep the
            // null matrix, which puts every surface beyond their reach: unshadowed.
            CTexture* defaultCube = _defaultShadowCube();
            if (selector != CForwardLightSorter::NoShadow && light.m_shadowMap && light.m_shadowMap.get() != defaultCube &&
                cube.get() == defaultCube)
            {
                matrix = &light.m_shadowMatrix;
                // Taking the cube also marks it as used, because the test above compares it with
                // the default. If slots 0 and 2 both hold shadowed point lights, slot 0 gets its
                // cube and slot 2 is drawn unshadowed.
                cube = light.m_shadowMap;
            }
            break;
        }
        case CRenderLists::SpotCode:
        {
            const SRenderSpotLight& light = recordOf(lists.getSpotLights(), renderIndex);
            const SVec4DF position = lightToVec4(view.transformPoint(light.m_position), 0.0f);
            direction->setVector4Array(&position, slot, 1);
            const SVec4DF values(light.m_color.x, light.m_color.y, light.m_color.z, light.m_cone.x);
            properties->setVector4Array(&values, slot, 1);
            properties2->setVector4Array(&light.m_parameters, slot, 1);
            // The two cone values travel separately: x went into the light properties above, and y
            // rides in the fourth component of the view-space axis.
            const SVec4DF axis = lightToVec4(view.rotateVector(SVec3DD(light.m_direction)), light.m_cone.y);
            technique->findConstant(m_spotLightDirectionID)->setVector4Array(&axis, slot, 1);
            type->setScalar128Array(SpotLightType, slot, 1, TShaderConstantType::Int4);
            shadowProps->setVector4Array(&light.m_shadowParameters, slot, 1);
            if (selector != CForwardLightSorter::NoShadow && ownMap(light.m_shadowMap.get()))
            {
                matrix = &light.m_shadowMatrix;
                maps[slot] = light.m_shadowMap;
            }
            break;
        }
        case CRenderLists::ImageCode:
            // Image lights have their own routine, _drawImageLightGroup, which draws once per
            // light. Meeting one here means the sorter put it into the wrong map, so the draw is
            // abandoned with an error.
            ORVANE_RAISE(CInvalidOperationException, "Image lights must be batched separately from other light types\n");
        default:
            invalidIndex();
        }
        // Written for every kind of light, shadowed or not. Otherwise the slot would keep the
        // matrix of whichever light used it in an earlier draw.
        setMatrix(shadowView, slot, *matrix);
    }

    // Draws a group of objects lit by infinite, point and spot lights, combining neighbours with
    // the same light key into instanced draws. All lights of a run are applied in a single draw,
    // unlike image lights, which take one draw each.
    void CForwardLightPipe::_drawAnalyticGroup(const SPass& pass, SLightSorterLightEntry& group)
    {
        const auto count = static_cast<std::uint32_t>(group.m_objects.getSize());
        CRenderObject* renderObject = group.m_renderObject;
        SInstanceSetup setup;
        // Success also proves that the technique fetched below exists, because the instance
        // constant was found in it.
        if (!_readyToDraw(pass, renderObject, count, TRoutine::Lighting, setup))
        {
            return;
        }
        CShaderTechnique* technique = pass.m_target->getTechnique(pass.m_subsystem);
        CShaderConstant* lightCount = technique->findConstant(m_lightCountID);
        // _writeAnalyticLight dereferences these constants unchecked, so all are looked up once
        // here. A missing one drops the whole group before any geometry is bound.
        const std::uint32_t required[] = {m_lightPropertiesID, m_lightProperties2ID, m_viewSpaceLightDirectionID,
                                          m_lightCountID,      m_lightTypeID,        m_lightShadowViewID,
                                          m_lightShadowPropsID};
        for (const std::uint32_t id : required)
        {
            if (technique->findConstant(id) == nullptr)
            {
                logPrint("Error: Could not retrieve lighting shader constants for material '%s'!\n",
                         materialName(renderObject));
                return;
            }
        }
        // Required even when the group holds no spot light, since the kinds of the lights are not
        // known until the entries are read.
        if (technique->findConstant(m_spotLightDirectionID) == nullptr)
        {
            logPrint("Error: Could not retrieve spot light direction shader constant for material '%s'!\n",
                     materialName(renderObject));
            return;
        }

        // Binds the geometry once for all runs of the group. Its destructor unbinds it, also when
        // a bad light index raises an error halfway through.
        CObjectScope scope(renderObject, _instanceTarget(renderObject), pass.m_subsystem);
        for (std::uint32_t first = 0; first < count;)
        {
            const SLightSorterObjectEntry& entry = *group.m_objects[first];
            // Fresh for each run, so a shadow map or cube chosen for one set of lights can't carry
            // over to the next.
            CRefPtr<CTexture> maps[MaxLightsPerDraw];
            CRefPtr<CTexture> cube(_defaultShadowCube());
            for (std::uint32_t slot = 0; slot < entry.m_lightCount && slot < MaxLightsPerDraw; ++slot)
            {
                _writeAnalyticLight(technique, slot, entry.m_renderIndices[slot], entry.m_shadowSelectors[slot], maps, cube);
            }
            // The whole map array is handed over below, so the slots past the light count need the
            // default map too. With three lights, slots 0 to 2 were set by the loop above and this
            // one starts at 3.
            for (std::uint32_t slot = entry.m_lightCount; slot < MaxLightsPerDraw; ++slot)
            {
                maps[slot] = _defaultShadowMap();
            }
            lightCount->setInt(static_cast<std::int32_t>(entry.m_lightCount));
            pass.m_target->setTextureArrayParameter(m_lightShadowMapID, maps);
            // Only materials that receive point-light shadows have the cube.
            pass.m_target->setTextureParameter(m_lightShadowCubeID, cube.get());
            // Comes after the light constants and shadow textures of the run are set and before
            // the draw. The matching end call closes it before the next run changes them.
            pass.m_target->beginLightParameters(pass.m_subsystem, 0);

            // The first entry's lights serve the whole run.
            const std::uint32_t run = _collectRun(group.m_objects, first, setup.m_capacity);
            // Reads from index 0 because m_runObjects holds just this run, whereas _drawZFillGroup
            // passes its full list together with an offset.
            _fillInstanceConstants(0, run, m_runObjects, pass.m_atmosphere, setup.m_offsets, setup.m_instances);
            scope.draw(run, true);
            pass.m_target->endLightParameters(pass.m_subsystem);
            // Skips the whole run at once. The entries after the first had the same key, so their
            // own light lists need no reading.
            first += run;
        }
    }

    // Draws a group lit by image lights, one instanced draw per light, because the technique has a
    // single probe texture. A run of five objects with two image lights therefore takes two draws
    // of five instances.
    void CForwardLightPipe::_drawImageLightGroup(const SPass& pass, SLightSorterLightEntry& group)
    {
        const auto count = static_cast<std::uint32_t>(group.m_objects.getSize());
        CRenderObject* renderObject = group.m_renderObject;
        SInstanceSetup setup;
        if (!_readyToDraw(pass, renderObject, count, TRoutine::Lighting, setup))
        {
            return;
        }
        CShaderTechnique* technique = pass.m_target->getTechnique(pass.m_subsystem);
        // The weight and the sample count are optional. A technique without one of them is still
        // drawn, and the value is simply not written.
        CShaderConstant* weight = technique->findConstant(m_iblWeightID);
        CShaderConstant* sampleCount = technique->findConstant(m_numSamplesID);
        const CArray<SRenderImageLight>& records = _lists().getImageLightRecords();

        CObjectScope scope(renderObject, _instanceTarget(renderObject), pass.m_subsystem);
        for (std::uint32_t first = 0; first < count;)
        {
            const SLightSorterObjectEntry& entry = *group.m_objects[first];
            // Collected once, ahead of the light loop, because the same objects are drawn again
            // for each light of the run.
            const std::uint32_t run = _collectRun(group.m_objects, first, setup.m_capacity);
            for (std::uint32_t slot = 0; slot < entry.m_lightCount && slot < MaxLightsPerDraw; ++slot)
            {
                const std::int32_t renderIndex = entry.m_renderIndices[slot];
                // The position alone would be valid in any list of sufficient length, so the kind
                // has to be checked or a record of an unrelated light could be read.
                if (CRenderLists::renderCode(renderIndex) != CRenderLists::ImageCode)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Light isn't an image-based light\n");
                }
                // Checked: a position past the list throws the array's range error.
                const SRenderImageLight& light = records[static_cast<std::uint64_t>(CRenderLists::renderPosition(renderIndex))];
                CTexture* texture = light.m_texture.get();
                if (texture == nullptr)
                {
                    // A light without a texture adds no draw, while the run's other lights are
                    // still drawn and the run is still passed over below.
                    continue;
                }
                texture->setAddressMode(TTexAddressMode::Clamp);
                // The capped count feeds both the mip bias and the shader's sample count, so the
                // two agree. A light asking for more samples than the limit gets the limit in
                // both.
                const std::uint32_t samples = std::min(light.m_sampleCount, ImageLightSampleCount);
                if (!pass.m_target->setTextureParameter(m_lightProbeID, texture))
                {
                    logPrint("Error: Could not apply IBL light texture!\n");
                }
                if (weight != nullptr)
                {
                    // The mip bias of the lookups: half the log2 of texels per sample.
                    const float texels = static_cast<float>(texture->getWidth()) * static_cast<float>(texture->getHeight());
                    // Dividing the natural logarithm by that of 2 gives log2. A face of 128 by 128
                    // has 16384 texels; with 64 samples that is 256 texels per sample, whose log2
                    // is 8, so the bias is 4.
                    weight->setFloat(0.5f * (std::log(texels / static_cast<float>(samples)) / 0.6931472f));
                }
                if (sampleCount != nullptr)
                {
                    sampleCount->setInt(static_cast<std::int32_t>(samples));
                }
                pass.m_target->beginLightParameters(pass.m_subsystem, 0);
                // Repeated for each light even though the run is unchanged, so every draw is
                // preceded by its own instance data.
                _fillInstanceConstants(0, run, m_runObjects, pass.m_atmosphere, setup.m_offsets, setup.m_instances);
                scope.draw(run, true);
                pass.m_target->endLightParameters(pass.m_subsystem);
            }
            first += run;
        }
    }

    // Draws each object by itself, without instancing and without light data. It serves as the
    // base pass under _drawInfiniteLightGroup, and TRoutine::Single makes the setup fail unless
    // the pass has a scattering atmosphere.
    void CForwardLightPipe::_drawBasePassGroup(const SPass& pass, SLightSorterZFillEntry& group)
    {
        CRenderObject* renderObject = group.m_renderObject;
        SInstanceSetup setup;
        if (!_readyToDraw(pass, renderObject, group.m_objects.getSize(), TRoutine::Single, setup))
        {
            return;
        }
        CObjectScope scope(renderObject, _instanceTarget(renderObject), pass.m_subsystem);
        for (std::uint32_t i = 0; i < group.m_objects.getSize(); ++i)
        {
            // Takes object i as a run of one, so the shader finds its data in the first instance
            // element whichever object is being drawn.
            _fillInstanceConstants(i, 1, group.m_objects, pass.m_atmosphere, setup.m_offsets, setup.m_instances);
            scope.draw(1, false);
        }
    }

    // Draws an object once per entry, each entry being one batch of infinite lights. Only
    // direction, colour and intensity are written: there are no shadow maps, light types or
    // selectors on this path, so other kinds of light are refused.
    void CForwardLightPipe::_drawInfiniteLightGroup(const SPass& pass, SLightSorterLightEntry& group)
    {
        CRenderObject* renderObject = group.m_renderObject;
        SInstanceSetup setup;
        if (!_readyToDraw(pass, renderObject, group.m_objects.getSize(), TRoutine::Single, setup))
        {
            return;
        }
        CShaderTechnique* technique = pass.m_target->getTechnique(pass.m_subsystem);
        CShaderConstant* properties = technique->findConstant(m_lightPropertiesID);
        CShaderConstant* direction = technique->findConstant(m_viewSpaceLightDirectionID);
        CShaderConstant* lightCount = technique->findConstant(m_lightCountID);
        // The three constants are dereferenced in the loop below, so a technique lacking one is
        // given up here, before the geometry is bound.
        if (properties == nullptr || direction == nullptr || lightCount == nullptr)
        {
            logPrint("Error: Could not retrieve lighting shader constants for material '%s'!\n", materialName(renderObject));
            return;
        }
        const SMatrix44D& view = m_camera->getViewMatrix();
        const CArray<SRenderInfiniteLight>& records = _lists().getInfiniteLights();
        CObjectScope scope(renderObject, _instanceTarget(renderObject), pass.m_subsystem);
        for (std::uint32_t first = 0; first < group.m_objects.getSize(); ++first)
        {
            const SLightSorterObjectEntry& entry = *group.m_objects[first];
            for (std::uint32_t slot = 0; slot < entry.m_lightCount && slot < MaxLightsPerDraw; ++slot)
            {
                const std::int32_t renderIndex = entry.m_renderIndices[slot];
                // Tested before the kind, so that an empty slot is reported as an invalid index
                // and not as a light of the wrong kind.
                if (renderIndex == -1)
                {
                    invalidIndex();
                }
                if (CRenderLists::renderCode(renderIndex) != CRenderLists::InfiniteCode)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Light isn't an infinite light\n");
                }
                const SRenderInfiniteLight& light = recordOf(records, renderIndex);
                const SVec4DF towards = lightToVec4(view.rotateVector(SVec3DD(light.m_direction)), 0.0f);
                direction->setVector4Array(&towards, slot, 1);
                const SVec4DF values(light.m_color.x, light.m_color.y, light.m_color.z, light.m_intensity);
                properties->setVector4Array(&values, slot, 1);
            }
            lightCount->setInt(static_cast<std::int32_t>(entry.m_lightCount));
            pass.m_target->beginLightParameters(pass.m_subsystem, 0);
            // The shared run list is reused for a single object, because _fillInstanceConstants
            // takes its objects from a list.
            m_runObjects.setSize(0);
            m_runObjects.add(entry.m_object);
            _fillInstanceConstants(0, 1, m_runObjects, pass.m_atmosphere, setup.m_offsets, setup.m_instances);
            scope.draw(1, false);
            pass.m_target->endLightParameters(pass.m_subsystem);
        }
    }
} // namespace Orvane::Engine
