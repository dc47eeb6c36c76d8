/*
 * Draws the objects a visibility pipe has collected with forward lighting. A frame goes through
 * draw: depth fill for the used materials, then their lighting, then the image lights' probes, and
 * last the transparent objects in sorted order. The sorted entries come from the visibility pipe's
 * render lists, and draw sets the camera that the lighting routines read, so they depend on being
 * called from it. State is nested in scopes, a pass around an object around its draws, and
 * _instanceSetup decides beforehand whether a technique can take the instance data.
 */
#include "ISceneGraph/Pipes/Standard/CForwardLightPipe.h"

#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // Lighting maps and z-fill maps of a material entry (variant plus light class).
        constexpr std::uint32_t AnalyticMap = 1;
        // These numbers index a material entry's lighting groups and differ from the subsystem
        // numbers used for drawing. Map 2, for instance, is drawn with subsystem 4, and map 4 with
        // subsystem 3.
        constexpr std::uint32_t ImageLightMap = 2;
        constexpr std::uint32_t AtmosphereAnalyticMap = 4;
        constexpr std::uint32_t AtmosphereImageLightMap = 5;
        // Drawn only for transparent entries, by _drawTransparent, which uses subsystems 6 and 7
        // for it.
        constexpr std::uint32_t InfiniteOnlyMap = 6;

        // Accepts null, which counts as not scattering, so callers can pass a pass's atmosphere
        // unchecked.
        bool isScattering(const CAtmosphereObject* atmosphere)
        {
            return atmosphere != nullptr &&
                   atmosphere->getAtmosphereType() == CAtmosphereObject::TAtmosphereType::Scattering;
        }

    } // namespace

    CForwardLightPipe::CForwardLightPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility)
        : CLightPipeInterface(scene, name), m_visibilityPipe(visibility)
    {
    }

    CForwardLightPipe::~CForwardLightPipe()
    {
        m_visibilityPipe = nullptr;
    }

    // Once the visibility pipe is released, draw returns early, so a later render only clears and
    // goes on to the children.
    void CForwardLightPipe::removeAllDependencies()
    {
        CLightPipeInterface::removeAllDependencies();
        m_visibilityPipe = nullptr;
    }

    // Disabling the pipe skips its own clear and draw, but its children are still rendered.
    void CForwardLightPipe::render(CCamera* camera)
    {
        if (m_enabled)
        {
            _clear();
            draw(camera);
        }
        _renderChildren(camera);
    }

    // Dereferences the visibility pipe without a test. That holds because draw returns before
    // reaching any caller when there is none.
    CRenderLists& CForwardLightPipe::_lists() const
    {
        return m_visibilityPipe->getRenderLists();
    }

    // Null without a scene or a pipe manager. The lighting code uses the result both as a stand-by
    // texture and to recognise lights that have no map of their own yet.
    CTexture* CForwardLightPipe::_defaultShadowMap() const
    {
        CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
        return manager != nullptr ? manager->getDefaultShadowMap() : nullptr;
    }

    CTexture* CForwardLightPipe::_defaultShadowCube() const
    {
        CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
        return manager != nullptr ? manager->getDefaultShadowCube() : nullptr;
    }

    // Draws a whole frame for the camera, or for the scene's camera when given null. The order of
    // the steps matters: opaque depth, opaque lighting, backgrounds, then transparent objects over
    // all of them.
    void CForwardLightPipe::draw(CCamera* camera)
    {
        if (camera == nullptr && m_scene != nullptr)
        {
            camera = m_scene->getCamera();
        }
        // Without a visibility pipe there is nothing collected to draw.
        if (m_visibilityPipe == nullptr || m_renderer == nullptr || camera == nullptr)
        {
            return;
        }
        setCamera(camera, true, true);
        // The offset has to be current before any pass begins, as _beginPass hands it to the
        // camera parameters.
        _updateCameraOffset(camera);
        // The lighting routines take the view matrix from this member and not from a parameter, so
        // it must be set before the first group is drawn.
        m_camera = camera;

        CForwardLightSorter& sorter = _lists().getForwardSorter();
        const CArray<SLightSorterMaterialEntry*>& materials = sorter.getSortedMaterials();
        // All materials fill depth before any is lit. Merging this loop with the next would light
        // a material while the depth of those after it was still missing.
        for (std::uint64_t i = 0; i < materials.getSize(); ++i)
        {
            // The sorted list can hold entries that are not in use, and these are passed over in
            // both loops.
            if (materials[i]->m_used)
            {
                _drawMaterialZFill(*materials[i]);
            }
        }
        for (std::uint64_t i = 0; i < materials.getSize(); ++i)
        {
            if (materials[i]->m_used)
            {
                _drawMaterialLighting(*materials[i]);
            }
        }

        const CArray<CRefPtr<CImageLight>>& imageLights = _lists().getImageLights();
        for (std::uint64_t i = 0; i < imageLights.getSize(); ++i)
        {
            // Drawn after the opaque objects and before the transparent ones, so that transparency
            // comes on top of the backgrounds.
            imageLights[i]->renderProbe(camera);
        }

        // The backgrounds set matrices of their own.
        setCamera(camera, true, true);
        // The order list holds indices into the entries, so the drawing order is kept apart from
        // where the entries are stored.
        const CArray<SLightSorterTransparentIndexEntry>& order = sorter.getTransparentOrder();
        const CArray<SLightSorterTransparentEntry*>& transparent = sorter.getTransparentEntries();
        for (std::uint64_t i = 0; i < order.getSize(); ++i)
        {
            // Checked: an index past the list throws the array's range error.
            _drawTransparent(*transparent[order[i].m_index]);
        }
    }

    // Opens a pass: atmosphere and occluder parameters first, then the camera, the subsystem and
    // the material's state blocks. Only the opaque depth fill passes false for lightData and goes
    // without occluder parameters.
    void CForwardLightPipe::_beginPass(const SPass& pass, bool lightData)
    {
        if (pass.m_atmosphere != nullptr)
        {
            pass.m_atmosphere->applyParameters(pass.m_target, pass.m_subsystem);
        }
        if (lightData)
        {
            _setOccluderParameters(pass.m_target, pass.m_subsystem, m_visibilityPipe.get());
        }
        pass.m_target->beginCameraParameters(pass.m_subsystem, m_cameraOffset);
        pass.m_target->beginSubsystem(pass.m_subsystem);
        pass.m_material->applyStateBlocks(pass.m_subsystem);
    }

    // Closes in the reverse order of _beginPass, the subsystem before the camera parameters.
    void CForwardLightPipe::_endPass(const SPass& pass)
    {
        pass.m_target->endSubsystem(pass.m_subsystem);
        pass.m_target->endCameraParameters(pass.m_subsystem);
    }

    // Ties the end of a pass to a C++ scope, so the pass is closed on every way out, including an
    // error raised while a group is drawn.
    CForwardLightPipe::CPassScope::CPassScope(CForwardLightPipe& pipe, const SPass& pass, bool lightData)
        : m_pipe(pipe), m_pass(pass)
    {
        m_pipe._beginPass(m_pass, lightData);
    }

    CForwardLightPipe::CPassScope::~CPassScope()
    {
        m_pipe._endPass(m_pass);
    }

    // Tested before a pass is opened, so a material that opts out of image lights by its flag, or
    // lacks the technique, causes no state changes.
    bool CForwardLightPipe::_drawsImageLights(const SPass& pass)
    {
        return pass.m_target->getTechnique(pass.m_subsystem) != nullptr &&
               (pass.m_material->getFlags() & NoImageLightFlag) == 0;
    }

    // Uploads the sample table once per pass, before the pass begins, and does nothing if the
    // technique has no such constant.
    void CForwardLightPipe::_setImageLightSamples(const SPass& pass)
    {
        CShaderTechnique* technique = pass.m_target->getTechnique(pass.m_subsystem);
        CShaderConstant* samples = technique != nullptr ? technique->findConstant(m_iblRandomNumbersID) : nullptr;
        if (samples != nullptr)
        {
            // Limited by both the constant's length and the table's. A constant of 32 elements
            // takes the first 32 of 64 samples, and one of 128 gets 64 and leaves the rest
            // unwritten.
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(samples->getCount(), m_iblSamples.getSize()));
            samples->setVector2Array(m_iblSamples.getData(), 0, count);
        }
    }

    // Draws the depth-fill groups of one material. A material without a target for the current
    // shader model is skipped without a message, here as in the lighting and transparent routines.
    void CForwardLightPipe::_drawMaterialZFill(SLightSorterMaterialEntry& entry)
    {
        CCompiledMaterialTarget* target = entry.m_material->getTarget(getShaderModel()).get();
        if (target == nullptr)
        {
            return;
        }
        _setGlobalParameters(entry.m_material, target);
        for (std::uint32_t map = 0; map < SLightSorterMaterialEntry::ZFillMaps; ++map)
        {
            auto& groups = entry.m_zFill[map];
            // Leaving out empty maps avoids opening and closing a pass that draws nothing.
            if (groups.empty())
            {
                continue;
            }
            // For depth fill the map number is also the subsystem number. Only map 1 gets the
            // atmosphere, which in turn makes _instanceSetup demand the planet matrix.
            const SPass pass{entry.m_material, target, map == 1 ? entry.m_atmosphere : nullptr, map};
            const CPassScope scope(*this, pass, false);
            for (auto& group : groups)
            {
                _drawZFillGroup(pass, *group.second);
            }
        }
    }

    // Runs up to four passes for one material, taken from the table below. Each row pairs a map
    // with its subsystem and says which kind of group routine draws it.
    void CForwardLightPipe::_drawMaterialLighting(SLightSorterMaterialEntry& entry)
    {
        CCompiledMaterialTarget* target = entry.m_material->getTarget(getShaderModel()).get();
        if (target == nullptr)
        {
            return;
        }
        _setGlobalParameters(entry.m_material, target);
        // Map, subsystem, image lights, atmosphere; maps 0, 3 and 6 are not drawn here.
        struct SLightingPass
        {
            std::uint32_t m_map;
            std::uint32_t m_subsystem;
            bool m_imageLights;
            bool m_atmosphere;
        };
        static constexpr SLightingPass Passes[] = {{AnalyticMap, 2, false, false},
                                                   {ImageLightMap, 4, true, false},
                                                   {AtmosphereAnalyticMap, 3, false, true},
                                                   {AtmosphereImageLightMap, 5, true, true}};
        for (const SLightingPass& lighting : Passes)
        {
            auto& groups = entry.m_lighting[lighting.m_map];
            if (groups.empty())
            {
                continue;
            }
            // Rows without atmosphere pass null even if the entry has one. Otherwise
            // _instanceSetup would require a planet matrix from a technique that need not have it.
            const SPass pass{entry.m_material, target, lighting.m_atmosphere ? entry.m_atmosphere : nullptr,
                             lighting.m_subsystem};
            if (lighting.m_imageLights)
            {
                // Checked ahead of the pass scope, so continue moves to the next row with nothing
                // left open.
                if (!_drawsImageLights(pass))
                {
                    continue;
                }
                _setImageLightSamples(pass);
            }
            const CPassScope scope(*this, pass, true);
            for (auto& group : groups)
            {
                if (lighting.m_imageLights)
                {
                    _drawImageLightGroup(pass, *group.second);
                }
                else
                {
                    _drawAnalyticGroup(pass, *group.second);
                }
            }
        }
    }

    // Draws one transparent object completely, depth fill and all its lighting, before draw goes
    // on to the next. Grouping by pass as for opaque materials would break the sorted order.
    void CForwardLightPipe::_drawTransparent(SLightSorterTransparentEntry& entry)
    {
        CCompiledMaterialTarget* target = entry.m_material->getTarget(getShaderModel()).get();
        if (target == nullptr)
        {
            return;
        }
        _setGlobalParameters(entry.m_material, target);
        // Wraps a routine in an opened pass. The scope ends when the lambda returns, so
        // consecutive calls never overlap.
        auto run = [&](std::uint32_t subsystem, CAtmosphereObject* atmosphere, auto&& routine)
        {
            const SPass pass{entry.m_material, target, atmosphere, subsystem};
            const CPassScope scope(*this, pass, true);
            routine(pass);
        };
        auto zFill = [&](std::uint32_t subsystem, CAtmosphereObject* atmosphere)
        {
            // A scratch group holding this one object lets _drawZFillGroup serve transparent
            // objects too. It is refilled on each use, so nothing may rely on its earlier
            // contents.
            m_scratchZFill.m_renderObject = entry.m_renderObject;
            m_scratchZFill.m_objects.setSize(0);
            m_scratchZFill.m_objects.add(entry.m_object);
            run(subsystem, atmosphere, [&](const SPass& pass) { _drawZFillGroup(pass, m_scratchZFill); });
        };
        // In a transparent entry these are plain flags for the two depth-fill variants, not maps
        // of groups as in a material entry.
        if (entry.m_zFill[0] != 0)
        {
            zFill(0, nullptr);
        }
        if (entry.m_zFill[1] != 0)
        {
            zFill(1, entry.m_atmosphere);
        }
        auto lit = [&](std::uint32_t map, std::uint32_t subsystem, CAtmosphereObject* atmosphere)
        {
            SLightSorterLightEntry& group = entry.m_lighting[map];
            // An empty group means the object has no lights of this class, so no pass is opened
            // for it.
            if (group.m_objects.getSize() == 0)
            {
                return;
            }
            // The kind of routine follows from the subsystem: 4 and 5 are the image light passes,
            // without and with atmosphere. The numbers must stay in step with the table in
            // _drawMaterialLighting.
            const bool imageLights = subsystem == 4 || subsystem == 5;
            if (imageLights)
            {
                // Built only for the checks and the sample upload, which must come before the pass
                // is opened; run makes an equal one for the drawing.
                const SPass pass{entry.m_material, target, atmosphere, subsystem};
                if (!_drawsImageLights(pass))
                {
                    return;
                }
                _setImageLightSamples(pass);
            }
            run(subsystem, atmosphere,
                [&](const SPass& pass)
                {
                    if (imageLights)
                    {
                        _drawImageLightGroup(pass, group);
                    }
                    else
                    {
                        _drawAnalyticGroup(pass, group);
                    }
                });
        };
        // The same pairs of map and subsystem, in the same order, as for opaque materials.
        lit(AnalyticMap, 2, nullptr);
        lit(ImageLightMap, 4, nullptr);
        lit(AtmosphereAnalyticMap, 3, entry.m_atmosphere);
        lit(AtmosphereImageLightMap, 5, entry.m_atmosphere);

        SLightSorterLightEntry& infinite = entry.m_lighting[InfiniteOnlyMap];
        if (infinite.m_objects.getSize() > 0)
        {
            // The base pass draws the object once, whatever the number of its light batches.
            m_scratchZFill.m_renderObject = entry.m_renderObject;
            m_scratchZFill.m_objects.setSize(0);
            m_scratchZFill.m_objects.add(entry.m_object);
            // Must come before subsystem 7, which draws once per batch of lights. An object with
            // three batches gets one draw here and three in the next line.
            run(6, entry.m_atmosphere, [&](const SPass& pass) { _drawBasePassGroup(pass, m_scratchZFill); });
            run(7, entry.m_atmosphere, [&](const SPass& pass) { _drawInfiniteLightGroup(pass, infinite); });
        }
    }

    // Null when the object has no material instance. CObjectScope accepts that and then leaves out
    // the user, object and instance parameters.
    CCompiledMaterialInstanceTarget* CForwardLightPipe::_instanceTarget(CRenderObject* renderObject) const
    {
        CCompiledMaterialInstance* instance = renderObject != nullptr ? renderObject->getMaterialInstance() : nullptr;
        return instance != nullptr ? instance->getTarget(getShaderModel()) : nullptr;
    }

    // Finds where each matrix lies inside the technique's instance structure and how many
    // instances fit. It returns false, with a log message, if something the routine needs is
    // missing; the output is then incomplete and must not be used.
    bool CForwardLightPipe::_instanceSetup(const SPass& pass, TRoutine routine, CCompiledMaterialInstance* instance,
                                           SInstanceSetup& setup) const
    {
        CShaderTechnique* technique = pass.m_target->getTechnique(pass.m_subsystem);
        CShaderConstant* instances = technique != nullptr ? technique->findConstant(m_instancesID) : nullptr;
        // The struct test guards the cast that follows, since a constant of another type has no
        // structure layout to search.
        const CShaderConstantType* layout =
            instances != nullptr && instances->isStruct() ? static_cast<CShaderConstantStruct*>(instances)->getStructType()
                                                          : nullptr;
        bool complete = layout != nullptr;
        if (complete)
        {
            setup.m_instances = instances;
            // The length of the shader's instance array is the largest number of objects per draw.
            // With 50 elements, 120 objects need at least three draws.
            setup.m_capacity = instances->getCount();
            setup.m_offsets = SInstanceEntryOffsets();
            setup.m_offsets.m_matW = _memberOffset(layout, m_matWID);
            // A capacity of zero is refused because the depth-fill loop advances by it and would
            // never finish.
            complete = setup.m_offsets.m_matW != SInstanceEntryOffsets::NoEntry && setup.m_capacity > 0;
            if (routine == TRoutine::Lighting)
            {
                // Optional: a layout without the previous world matrix is still accepted, and only
                // the lighting routine asks for it.
                setup.m_offsets.m_matPrevW = _memberOffset(layout, m_matPrevWID);
            }
        }
        // The target's flags say whether its instances carry an inverse world matrix. Where they
        // do, a layout without that member is an error, as the shader would read data that was
        // never filled.
        if (complete && (pass.m_target->getInstanceDataFlags(pass.m_subsystem) & InverseWorldFlag) != 0)
        {
            setup.m_offsets.m_matInvW = _memberOffset(layout, m_matInvWID);
            if (setup.m_offsets.m_matInvW == SInstanceEntryOffsets::NoEntry)
            {
                logPrintWide(L"Error: Instances shader constant for material does not contain valid inverse world "
                             L"matrix entry!\n");
                complete = false;
            }
        }
        // The single-object routines only draw inside a scattering atmosphere.
        if (complete && (pass.m_atmosphere != nullptr || routine == TRoutine::Single))
        {
            // Only a scattering atmosphere has the planet frame; any other finds it missing.
            if (isScattering(pass.m_atmosphere))
            {
                setup.m_offsets.m_objToPlanetMat = _memberOffset(layout, m_objToPlanetMatID);
                if (routine == TRoutine::Lighting)
                {
                    // Unlike the planet matrix, the sky matrix may be missing without the draw
                    // being refused.
                    setup.m_offsets.m_objToSkyMat = _memberOffset(layout, m_objToSkyMatID);
                }
            }
            // A pass with an atmosphere that is not scattering also ends here with the offset
            // unset, so its groups are logged and not drawn.
            complete = setup.m_offsets.m_objToPlanetMat != SInstanceEntryOffsets::NoEntry;
        }
        if (!complete)
        {
            logPrint("Error: Could not retrieve instances shader constant for material '%s'!\n", _instanceName(instance));
        }
        return complete;
    }

    // The common gate of the group routines. An empty group or a missing render object gives false
    // without a message, and the null test has to come before the material instance is asked for.
    bool CForwardLightPipe::_readyToDraw(const SPass& pass, CRenderObject* renderObject, std::uint64_t count,
                                         TRoutine routine, SInstanceSetup& setup) const
    {
        return count > 0 && renderObject != nullptr &&
               _instanceSetup(pass, routine, renderObject->getMaterialInstance(), setup);
    }

    // Needs a render object that is not null, which _readyToDraw has checked. Geometry and
    // constants are bound first, then the user and object parameters are opened.
    CForwardLightPipe::CObjectScope::CObjectScope(CRenderObject* renderObject, CCompiledMaterialInstanceTarget* target,
                                                  std::uint32_t subsystem)
        : m_renderObject(renderObject), m_target(target), m_subsystem(subsystem)
    {
        m_renderObject->bindGeometry();
        m_renderObject->applyConstants();
        if (m_target != nullptr)
        {
            m_target->beginUserParameters(m_subsystem);
            m_target->beginObjectParameters(m_subsystem);
        }
    }

    // Undoes the constructor in reverse: object parameters, user parameters, then the geometry.
    CForwardLightPipe::CObjectScope::~CObjectScope()
    {
        if (m_target != nullptr)
        {
            m_target->endObjectParameters(m_subsystem);
            m_target->endUserParameters(m_subsystem);
        }
        m_renderObject->unbindGeometry();
    }

    // The instance parameters open and close around every single draw, inside the object's scope,
    // so the instance constants must be filled before the call. The count is used only for
    // instanced draws.
    void CForwardLightPipe::CObjectScope::draw(std::uint32_t count, bool instanced)
    {
        if (m_target != nullptr)
        {
            m_target->beginInstanceParameters(m_subsystem);
        }
        if (instanced)
        {
            m_renderObject->renderInstanced(count);
        }
        else
        {
            m_renderObject->render();
        }
        if (m_target != nullptr)
        {
            m_target->endInstanceParameters(m_subsystem);
        }
    }

    // Depth needs no lights, so the objects are split by capacity alone and not by light key. Ten
    // objects with a capacity of 4 are drawn as 4, 4 and 2.
    void CForwardLightPipe::_drawZFillGroup(const SPass& pass, SLightSorterZFillEntry& group)
    {
        const auto count = static_cast<std::uint32_t>(group.m_objects.getSize());
        CRenderObject* renderObject = group.m_renderObject;
        SInstanceSetup setup;
        if (!_readyToDraw(pass, renderObject, count, TRoutine::ZFill, setup))
        {
            return;
        }
        CObjectScope scope(renderObject, _instanceTarget(renderObject), pass.m_subsystem);
        for (std::uint32_t first = 0; first < count; first += setup.m_capacity)
        {
            // The last run takes only what is left, so the list is never read past its end.
            const std::uint32_t run = std::min(setup.m_capacity, count - first);
            _fillInstanceConstants(first, run, group.m_objects, pass.m_atmosphere, setup.m_offsets, setup.m_instances);
            scope.draw(run, true);
        }
    }
} // namespace Orvane::Engine
