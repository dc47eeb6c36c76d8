/*
 * Draws particle systems as instanced meshes, ordered by distance from the camera and lit by a
 * limited number of lights per system. The offscreen pass collects the visible instances through a
 * callback and stores one sort key for each; renderParticles later walks those keys, so the pass
 * has to run first. For an instance with a lit material it ranks the nearby lights into m_lights,
 * which _writeLights copies to the shader constants. _drawEmitter then fills the technique's
 * instance array batch by batch and draws. The lists are members reused between calls, so they
 * describe just the latest pass, instance or emitter.
 */
#include "ISceneGraph/Pipes/CParticlePipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Types/CString.h"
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
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderLists.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace ParticlePipeDetail
    {
        constexpr std::uint32_t QueryRelation = 6;
        // Compiled-material flag: no forward lighting (unlit).
        constexpr std::uint32_t UnlitFlag = 0x2;
        // Bit 0 of a compiled target's per-subsystem instance flags: the shaders need inverse world matrices.
        constexpr std::uint32_t InverseWorldFlag = 0x1;
        // Multiplies an infinite light's intensity in rankLights, so that it outranks local lights
        // of ordinary intensity.
        constexpr float InfiniteLightScale = 1000000.0f;
        // The first component is what the shaders switch on; the others are written and not read.
        constexpr std::int32_t InfiniteLightType[4] = {0, 666, 667, 668};
        constexpr std::int32_t SpotLightType[4] = {1, 766, 767, 768};
        constexpr std::int32_t PointLightType[4] = {2, 866, 867, 868};
        // Shared by three failures in _drawEmitter: no usable instances structure, a missing
        // inverse world member and a missing planet matrix member.
        constexpr const char* MissingInstances = "Error: Could not retrieve instances shader constant for material '%s'!\n";
        constexpr const char* PipeSource = "Engine/ISceneGraph/Pipes/CParticlePipe";

        // Falls back to an empty string for a missing instance or name, because the result goes
        // straight into a %s of a log call.
        const char* nameOf(CCompiledMaterialInstance* instance)
        {
            const char* name = instance != nullptr ? instance->getName().getString().getBuffer() : nullptr;
            return name != nullptr ? name : "";
        }

        // Looks a member up by its hashed name. A missing layout or member gives NoEntry and a
        // size of 0, so callers need no null check of their own.
        std::uint32_t memberOffset(const CShaderConstantType* layout, std::uint32_t id, std::uint32_t* size = nullptr)
        {
            const SShaderConstantMemberInfo* member = layout != nullptr ? layout->findMember(id) : nullptr;
            if (size != nullptr)
            {
                *size = member != nullptr ? member->m_elementSize : 0;
            }
            return member != nullptr ? member->m_offset : SInstanceEntryOffsets::NoEntry;
        }

        // One member of a particle's element, cut to the member's size and the element's end.
        struct SMember
        {
            std::uint32_t m_offset = SInstanceEntryOffsets::NoEntry;
            std::uint32_t m_size = 0;

            void find(const CShaderConstantType* layout, std::uint32_t id) { m_offset = memberOffset(layout, id, &m_size); }
            bool exists() const { return m_offset != SInstanceEntryOffsets::NoEntry; }
            void write(std::uint8_t* element, std::uint32_t stride, const void* value, std::uint32_t size) const
            {
                // An absent member is skipped quietly, which lets the fill loop write optional
                // members without asking first. An offset at or past the stride would land in the
                // next element, and the subtraction below would wrap around.
                if (!exists() || m_offset >= stride)
                {
                    return;
                }
                // A size of 0 means that no size is known, so it sets no limit; the end of the
                // element still does.
                if (m_size != 0 && m_size < size)
                {
                    size = m_size;
                }
                // The second limit keeps the copy inside its element: 16 bytes for a member at
                // offset 56 of a 64-byte element are cut to 8.
                std::memcpy(element + m_offset, value, std::min(size, stride - m_offset));
            }
        };

        // The exception carries this helper's own line, not the caller's, so the message is what
        // tells the failed checks apart.
        [[noreturn]] void invalidOperation(const char* message)
        {
            throw CInvalidOperationException(CString(message), PipeSource, __LINE__);
        }
    } // namespace ParticlePipeDetail

    // Hashes the shader names of the per-particle members once, so that _drawEmitter can look them
    // up by id in whatever layout a technique has. The slots of m_particleIDs match those of the
    // members array there.
    CParticlePipe::CParticlePipe(CScene* scene, const CNameTag& name) : CLightPipeInterface(scene, name)
    {
        m_particleIDs[PositionID] = hashString("_orvane_particlePos");
        m_particleIDs[UVsID] = hashString("_orvane_particleUVs");
        m_particleIDs[SizeID] = hashString("_orvane_particleSize");
        for (std::uint32_t n = 0; n < MaxUserParams; ++n)
        {
            CString name;
            // User parameters are numbered from 0 in the shader, so the first is
            // "_orvane_particleUserParam0". Their ids take consecutive slots from UserParamID on.
            name.format("_orvane_particleUserParam%u", n);
            m_particleIDs[UserParamID + n] = name.getHash();
        }
        m_particleIDs[ColorID] = hashString("_orvane_particleColor");
        m_particleIDs[AlignDirID] = hashString("_orvane_particleAlignDir");
    }

    CParticlePipe::~CParticlePipe()
    {
        m_octree = nullptr;
        m_lightBuffer = nullptr;
    }

    // Narrows the visibility query to this node's subtree; null makes the offscreen pass query
    // from the scene's root node again.
    void CParticlePipe::setOctree(CSceneNode* octree)
    {
        m_octree = octree;
    }

    // Packs the distance and the list index into one integer. The bits of non-negative floats rise
    // with their value, so they can be compared as unsigned integers; a negative sum would have
    // its sign bit set and sort beyond the positive ones. A sum of 4.0 at index 2 gives
    // 0x4080000000000002. The index in the low half keeps keys distinct at equal distances and
    // leads back to the instance.
    std::uint64_t CParticlePipe::sortKey(double distance, float offset, std::uint32_t index)
    {
        const float value = static_cast<float>(distance) + DistanceBias + offset;
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return std::uint64_t{bits} << 32 | index;
    }

    // Rebuilds m_visible and m_sortedKeys for the camera passed in, or for the scene's camera
    // without one. The lists are cleared before the first early return, so a pass that finds
    // nothing leaves renderParticles nothing stale to draw.
    void CParticlePipe::_renderOffscreen(CCamera* camera)
    {
        ORVANE_ASSERT_TEXT(CThread::isMainThread(), "CThread::isMainThread()");
        m_camera = camera != nullptr ? camera : (m_scene != nullptr ? m_scene->getCamera() : nullptr);
        m_visible.clear();
        m_keys.clear();
        m_sortedKeys.clear();
        CSceneNode* source = m_octree ? m_octree.get() : (m_scene != nullptr ? m_scene->getRootNode() : nullptr);
        if (m_camera == nullptr || source == nullptr)
        {
            return;
        }
        // _collectInstance is called back with this pipe as user data and fills m_visible.
        source->queryVolume(m_camera->getFrustum(), ParticlePipeDetail::QueryRelation, static_cast<std::int32_t>(InstanceQueryMask),
                            true, &CParticlePipe::_collectInstance, this, 0, CManaged::NoID);
        if (m_visible.isEmpty())
        {
            return;
        }
        // The distances below need a current world position, so a pending transform change is
        // applied first.
        if (m_camera->isTransformDirty())
        {
            m_camera->updateTransform();
        }
        const SVec3DD eye = m_camera->getWorldPosition();
        const auto count = static_cast<std::uint32_t>(m_visible.getSize());
        m_keys.setSize(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            CParticleSystemInstance* instance = m_visible[i];
            // The index stored in the key is the position in m_visible, so that list must not be
            // reordered or changed until renderParticles has used it.
            m_keys[i] = sortKey((instance->getWorldPosition() - eye).length(), instance->m_distanceSortOffset, i);
        }
        m_sorter.reset(count);
        m_sorter.sort(m_keys.getData());
        m_sortedKeys.setSize(count);
        const CArray<std::uint32_t>& ranks = m_sorter.getRanks();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // The sorter reports an order of indices and the keys are gathered through it:
            // ranks[i] is the place in m_keys of the key that comes i-th.
            m_sortedKeys[i] = m_keys[ranks[i]];
        }
    }

    // Decides whether a node found by the query is drawn in this pass. The cast relies on
    // InstanceQueryMask letting through particle system instances alone.
    void CParticlePipe::_collectInstance(CSceneNode* node, const CVolume*, void* userData)
    {
        auto* pipe = static_cast<CParticlePipe*>(userData);
        auto* instance = static_cast<CParticleSystemInstance*>(node);
        CRenderPipe* restriction = node->getPipeRestriction();
        // A node restricted to another pipe is left to that pipe; one without a restriction is
        // accepted here.
        if ((restriction != nullptr && restriction != pipe) || !node->isEnabled() || instance->getLiveParticleCount() == 0)
        {
            return;
        }
        for (std::uint32_t i = 0; i < instance->getEmitterInstanceCount(); ++i)
        {
            CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(i);
            // One emitter without a definition or material keeps the whole instance out, not just
            // that emitter. Empty emitter slots are ignored.
            if (emitter != nullptr && (emitter->getEmitter() == nullptr || !emitter->getEmitter()->m_materialInstance))
            {
                return;
            }
        }
        pipe->m_visible.add(instance);
    }

    // Draws what the last offscreen pass collected. Without a camera it uses the one of that pass;
    // with a different one, the drawing order still comes from the distances measured in the
    // offscreen pass.
    void CParticlePipe::renderParticles(CCamera* camera)
    {
        if (camera == nullptr)
        {
            camera = m_camera;
        }
        if (camera == nullptr || m_sortedKeys.isEmpty())
        {
            return;
        }
        setCamera(camera, true, true);
        // Sets m_cameraOffset, which _drawEmitter hands to the material's camera parameters, so it
        // has to precede the loop.
        _updateCameraOffset(camera);
        // _writeLights and _drawEmitter read the camera from this member, not from a parameter.
        m_camera = camera;
        const SVec3DD eye = camera->getWorldPosition();
        // Walks the keys backwards, so with the keys in ascending order the farthest instance is
        // drawn first and nearer ones go over it.
        for (std::uint64_t k = m_sortedKeys.getSize(); k > 0; --k)
        {
            // The low half of the key is the index that sortKey packed in.
            const auto index = static_cast<std::uint32_t>(m_sortedKeys[k - 1] & 0xFFFFFFFFu);
            CParticleSystemInstance* instance = m_visible[index];
            instance->setViewerPosition(eye);
            // The count was above zero when the instance was collected, but particles may have
            // gone since then.
            if (instance->getLiveParticleCount() == 0)
            {
                continue;
            }
            CAtmosphereObject* atmosphere = instance->getAtmosphere();
            CParticleSystem* system = instance->getSystem();
            // The atmosphere variant of the shaders is chosen only if there is an atmosphere, the
            // system tracks it and it is of the scattering type; otherwise the plain particle
            // subsystem is used.
            const bool inAtmosphere = atmosphere != nullptr && system != nullptr && system->m_tracksAtmosphere &&
                                      atmosphere->getAtmosphereType() == CAtmosphereObject::TAtmosphereType::Scattering;
            const std::uint32_t subsystem = inAtmosphere ? AtmosphereSubsystem : ParticleSubsystem;

            // Emptied for each instance, since _selectLights appends and an instance that is not
            // lit must not inherit the lights of the one before.
            m_lights.clear();
            bool lit = false;
            for (std::uint32_t i = 0; i < instance->getEmitterInstanceCount() && !lit; ++i)
            {
                CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(i);
                CParticleEmitter* definition = emitter != nullptr ? emitter->getEmitter() : nullptr;
                CCompiledMaterialInstance* material = definition != nullptr ? definition->m_materialInstance.get() : nullptr;
                // One emitter whose material lacks the unlit flag is enough to make the light
                // query worthwhile. The loop stops there, and the lights found serve all emitters
                // of the instance.
                lit = material != nullptr && material->getMaterial() != nullptr &&
                      (material->getMaterial()->getFlags() & ParticlePipeDetail::UnlitFlag) == 0;
            }
            if (lit)
            {
                _selectLights(instance);
            }
            for (std::uint32_t i = 0; i < instance->getEmitterInstanceCount(); ++i)
            {
                if (CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(i))
                {
                    // Sorting comes right before the draw, which reads m_sortedList when the
                    // definition asks for sorted particles.
                    emitter->sortParticles();
                    _drawEmitter(emitter, atmosphere, subsystem);
                }
            }
        }
    }

    // Gathers the lights that the query finds for the instance's bounds and ranks them. It appends
    // to m_lights, so the caller clears that first. Without a scene root the list stays empty, and
    // lit emitters are then drawn with a light count of 0.
    void CParticlePipe::_selectLights(CParticleSystemInstance* instance)
    {
        CScene* scene = instance->getScene();
        CSceneNode* root = scene != nullptr ? scene->getRootNode() : nullptr;
        if (root == nullptr)
        {
            return;
        }
        // The query takes whichever volume the instance is bounded by, its world box or its world
        // sphere.
        const CVolume* bounds = instance->getBoundsMode() == CBoundedNode::TBoundsMode::Box
                                    ? static_cast<const CVolume*>(instance->getWorldBox())
                                    : static_cast<const CVolume*>(instance->getWorldSphere());
        CArray<CSceneNode*> found;
        root->collectInVolume(bounds, ParticlePipeDetail::QueryRelation, static_cast<std::int32_t>(LightQueryMask), true, found, 0,
                              CManaged::NoID);
        for (std::uint64_t i = 0; i < found.getSize(); ++i)
        {
            m_lights.add(static_cast<CLight*>(found[i]));
        }
        // Cuts the list to MaxLights and leaves it strongest first, which fixes the slot a light
        // gets in _writeLights.
        rankLights(m_lights, instance->m_lightThreshold);
    }

    // Replaces the list with its strongest lights in descending order, at most MaxLights of them,
    // by insertion into a small fixed table. With a threshold of 0.5 and at least three places,
    // intensities 2, 0.3, 5 and 2 come out as 5, 2, 2: the 0.3 is dropped and the earlier of the
    // two equal lights stays ahead.
    void CParticlePipe::rankLights(CArray<CLight*>& lights, float threshold)
    {
        float strengths[MaxLights] = {};
        CLight* ranked[MaxLights] = {};
        std::uint32_t counted = 0;
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            CLight* light = lights[i];
            float strength = static_cast<float>(light->getIntensity());
            if ((light->getTypeMask() & CSceneResource::InfiniteLightBit) != 0)
            {
                // Scaling comes before the threshold test, so it helps an infinite light pass that
                // too. An intensity of 0.8 counts as 800000 and beats a point light of 500.
                strength *= ParticlePipeDetail::InfiniteLightScale;
            }
            if (strength < threshold)
            {
                continue;
            }
            ++counted;
            for (std::uint32_t place = 0; place < MaxLights; ++place)
            {
                // The comparison is strict, so a light equal to one already placed goes behind it,
                // and a strength of 0 finds no place at all.
                if (strength > strengths[place])
                {
                    // Weaker entries move down one place, starting from the end so that none is
                    // overwritten before it is copied; the last one falls out.
                    for (std::uint32_t later = MaxLights - 1; later > place; --later)
                    {
                        strengths[later] = strengths[later - 1];
                        ranked[later] = ranked[later - 1];
                    }
                    strengths[place] = strength;
                    ranked[place] = light;
                    break;
                }
            }
        }
        lights.clear();
        // The null test is needed because lights of strength 0 are counted under a threshold of 0
        // or less yet have no place in the table.
        for (std::uint32_t place = 0; place < std::min(counted, MaxLights) && ranked[place] != nullptr; ++place)
        {
            lights.add(ranked[place]);
        }
    }

    // Runs before the draws of an emitter, so that the technique does not keep occluder counts
    // from an earlier write.
    void CParticlePipe::_resetLightOccluders(CShaderTechnique* technique)
    {
        // Without a visibility pipe the occluder counts are written as 0.
        _setLightOccluders(technique, nullptr);
    }

    // Writes the lights of m_lights to the technique, one array slot per light, and the default
    // shadow map to the target. The constants are looked up and checked before the first write, so
    // a false result leaves them as they were; the caller then skips the emitter.
    bool CParticlePipe::_writeLights(CShaderTechnique* technique, CCompiledMaterialTarget* target, const CParticleEmitter& emitter,
                                     const char* materialName)
    {
        CShaderConstant* properties = technique->findConstant(m_lightPropertiesID);
        CShaderConstant* properties2 = technique->findConstant(m_lightProperties2ID);
        CShaderConstant* direction = technique->findConstant(m_viewSpaceLightDirectionID);
        CShaderConstant* count = technique->findConstant(m_lightCountID);
        CShaderConstant* type = technique->findConstant(m_lightTypeID);
        CShaderConstant* shadowView = technique->findConstant(m_lightShadowViewID);
        CShaderConstant* shadowProps = technique->findConstant(m_lightShadowPropsID);
        if (properties == nullptr || properties2 == nullptr || direction == nullptr || count == nullptr || type == nullptr ||
            shadowView == nullptr || shadowProps == nullptr)
        {
            logPrint("Error: Could not retrieve lighting shader constants for material '%s'!\n", materialName);
            return false;
        }
        CShaderConstant* spotDirection = technique->findConstant(m_spotLightDirectionID);
        if (spotDirection == nullptr)
        {
            logPrint("Error: Could not retrieve spot light direction shader constant for material '%s'!\n", materialName);
            return false;
        }
        // Slots from n on keep their old values; the count written at the end tells the shaders
        // how many to use.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_lights.getSize(), MaxLights));
        if (n > MaxLights)
        {
            ParticlePipeDetail::invalidOperation("Invalid light count per particle emitter");
        }
        const SMatrix44D& view = m_camera->getViewMatrix();
        CRefPtr<CTexture> maps[MaxLights];
        CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
        // A copy is transposed, once for all slots, because the member is needed in its original
        // form for the next technique.
        SMatrix44F nullShadow = m_nullShadowMatrix;
        if (shadowView->isTransposed())
        {
            nullShadow.transpose();
        }
        for (std::uint32_t slot = 0; slot < n; ++slot)
        {
            CLight* light = m_lights[slot];
            const std::uint32_t kind = light->getTypeMask();
            const SVec4DF color = CRenderLists::lightColor(light);
            // The pipe's tint scales the colour by component, before the emitter's strength for
            // the kind of light is applied to red, green and blue.
            const SVec4DF rgb(color.x * m_lightTint.x, color.y * m_lightTint.y, color.z * m_lightTint.z,
                              color.w * m_lightTint.w);
            const SVec3DD position = light->getWorldPosition();
            SVec4DF values;
            SVec4DF towards;
            if ((kind & CSceneResource::InfiniteLightBit) != 0)
            {
                const float s = emitter.m_infiniteLightStrength;
                // The fourth component depends on the kind of light: the intensity here, the
                // cosine of the outer half angle for a spot light, an inverse range for a point
                // light.
                values = SVec4DF(s * rgb.x, s * rgb.y, s * rgb.z, static_cast<float>(light->getIntensity()));
                // For an infinite light the position serves as a direction: it is negated and
                // rotated into view space without translation. With an unrotated view, a light at
                // (0, 10, 0) gives (0, -10, 0); the length is kept.
                const SVec3DD rotated = view.rotateVector(position.negated());
                towards = SVec4DF(static_cast<float>(rotated.x), static_cast<float>(rotated.y), static_cast<float>(rotated.z), 0.0f);
                type->setScalar128Array(ParticlePipeDetail::InfiniteLightType, slot, 1, TShaderConstantType::Int4);
            }
            else
            {
                // Spot and point lights have a real place, so here the view's translation counts
                // as well.
                const SVec3DD seen = view.transformPoint(position);
                towards = SVec4DF(static_cast<float>(seen.x), static_cast<float>(seen.y), static_cast<float>(seen.z), 0.0f);
                if ((kind & CSceneResource::SpotLightBit) != 0)
                {
                    auto* spot = static_cast<CSpotLight*>(light);
                    const float s = emitter.m_spotLightStrength;
                    values = SVec4DF(s * rgb.x, s * rgb.y, s * rgb.z, spot->getCosHalfOuter());
                    // The spot light shines along the third row of its world matrix. Normalizing
                    // removes any scale in that matrix, which would otherwise distort the
                    // comparison with the cone's cosines.
                    SVec3DD axis = light->getWorldMatrix().getRow(2);
                    axis.normalize();
                    const SVec3DD axisSeen = view.rotateVector(axis);
                    const SVec4DF cone(static_cast<float>(axisSeen.x), static_cast<float>(axisSeen.y),
                                       static_cast<float>(axisSeen.z), spot->getCosHalfInner());
                    // The inner cosine travels with the axis, while the outer one went into the
                    // light's values above.
                    spotDirection->setVector4Array(&cone, slot, 1);
                    shadowProps->setVector4Array(&spot->getShadowMap().m_parameters, slot, 1);
                    type->setScalar128Array(ParticlePipeDetail::SpotLightType, slot, 1, TShaderConstantType::Int4);
                }
                else
                {
                    const float s = emitter.m_pointLightStrength;
                    // The influence radius is multiplied by 1000 before it is inverted, so a
                    // radius of 0.05 gives 1 / 50 = 0.02.
                    values = SVec4DF(s * rgb.x, s * rgb.y, s * rgb.z,
                                     static_cast<float>(1.0 / (light->getInfluenceRadius() * 1000.0)));
                    // This branch takes whatever is neither infinite nor a spot light, so the cast
                    // to a point light needs its own test.
                    if ((kind & CSceneResource::PointLightBit) != 0)
                    {
                        shadowProps->setVector4Array(&static_cast<CPointLight*>(light)->getShadowMap().m_parameters, slot, 1);
                    }
                    type->setScalar128Array(ParticlePipeDetail::PointLightType, slot, 1, TShaderConstantType::Int4);
                }
            }
            properties->setVector4Array(&values, slot, 1);
            direction->setVector4Array(&towards, slot, 1);
            properties2->setVector4Array(&light->m_shaderParameters, slot, 1);
            // Each slot in use gets the matrix of an empty shadow slot, whatever the kind of
            // light, to go with the default map bound below.
            shadowView->setMatrix44Array(&nullShadow, slot, 1);
        }
        count->setInt(static_cast<std::int32_t>(n));
        // The whole array is filled, not just the first n entries, because the texture parameter
        // is set from the complete array.
        for (CRefPtr<CTexture>& map : maps)
        {
            map = manager != nullptr ? manager->getDefaultShadowMap() : nullptr;
        }
        target->setTextureArrayParameter(m_lightShadowMapID, maps);
        return true;
    }

    // Draws one emitter's particles for the given subsystem. The checks come first, so an emitter
    // that cannot be drawn returns before anything has been begun on the target; after that,
    // SScopes does the ending.
    void CParticlePipe::_drawEmitter(CParticleEmitterInstance* emitter, CAtmosphereObject* atmosphere, std::uint32_t subsystem)
    {
        using namespace ParticlePipeDetail;
        CParticleEmitter* definition = emitter->getEmitter();
        CParticleSystemInstance* instance = emitter->getSystemInstance();
        if (definition == nullptr || instance == nullptr)
        {
            return;
        }
        // The lists hold indices into the instance's particle pool, not the particles themselves.
        const CArray<std::uint32_t>* all = definition->m_sorting ? &emitter->m_sortedList : &emitter->m_localList;
        // The filter keeps the order of the chosen list, so sorted particles stay sorted.
        // m_filtered is overwritten by the next emitter.
        if (m_particleFilter)
        {
            m_filtered.clear();
            for (std::uint64_t k = 0; k < all->getSize(); ++k)
            {
                if (m_particleFilter(*instance, (*all)[k]))
                {
                    m_filtered.add((*all)[k]);
                }
            }
            all = &m_filtered;
        }
        const CArray<std::uint32_t>& list = *all;
        if (list.isEmpty())
        {
            return;
        }
        CCompiledMaterialInstance* materialInstance = definition->m_materialInstance.get();
        CRenderObject* mesh = definition->m_meshInstance.get();
        // Compiled materials have targets for shader models 2 to 5 only.
        if (materialInstance == nullptr || materialInstance->getMaterial() == nullptr || mesh == nullptr || m_shaderModel < 2 ||
            m_shaderModel > 5)
        {
            return;
        }
        const char* name = nameOf(materialInstance);
        CCompiledMaterial* material = materialInstance->getMaterial();
        CCompiledMaterialInstanceTarget* instanceTarget = materialInstance->getTarget(m_shaderModel);
        CCompiledMaterialTarget* target = instanceTarget != nullptr ? instanceTarget->getTarget() : nullptr;
        const bool unlit = (material->getFlags() & UnlitFlag) != 0;
        // The local frame below is built from the world matrix, which has to be current by then.
        if (instance->isTransformDirty())
        {
            instance->updateTransform();
        }

        CShaderTechnique* technique = target != nullptr ? target->getTechnique(subsystem) : nullptr;
        CShaderConstant* instances = technique != nullptr ? technique->findConstant(m_instancesID) : nullptr;
        // The element layout can only be read from a structure; a constant of another type counts
        // as missing and ends the draw with a message.
        const CShaderConstantType* layout =
            instances != nullptr && instances->isStruct() ? static_cast<CShaderConstantStruct*>(instances)->getStructType() : nullptr;
        if (layout == nullptr)
        {
            logPrint(MissingInstances, name);
            return;
        }
        // Shaders flagged as needing inverse world matrices must declare a place for them; if they
        // do not, the emitter is not drawn.
        if ((target->getInstanceDataFlags(subsystem) & InverseWorldFlag) != 0 &&
            memberOffset(layout, m_matInvWID) == SInstanceEntryOffsets::NoEntry)
        {
            logPrintWide(L"Error: Instances shader constant for material does not contain valid inverse world matrix entry!\n");
            logPrint(MissingInstances, name);
            return;
        }
        SMember toPlanet;
        SMember toSky;
        if (atmosphere != nullptr)
        {
            if (atmosphere->getAtmosphereType() == CAtmosphereObject::TAtmosphereType::Scattering)
            {
                toPlanet.find(layout, m_objToPlanetMatID);
                toSky.find(layout, m_objToSkyMatID);
            }
            // With an atmosphere the planet matrix is required, and it is looked up for the
            // scattering type alone. The sky matrix may be absent, as write skips a missing
            // member.
            if (!toPlanet.exists())
            {
                logPrint(MissingInstances, name);
                return;
            }
        }
        SMember members[ParticleConstantCount];
        CParticleSystem* system = instance->getSystem();
        // The smallest of three limits: what the system declares, what m_particleIDs has names for
        // and what the pool stores. A system with 3 parameters over a pool of 2 streams gets at
        // most 2, so getParticleData is not asked for a stream that does not exist.
        const std::uint32_t userParams = std::min({system != nullptr ? system->getNbUserParams() : 0u, MaxUserParams,
                                                   instance->getPool().getStreamCount()});
        for (std::uint32_t id : {PositionID, UVsID, SizeID, ColorID, AlignDirID})
        {
            members[id].find(layout, m_particleIDs[id]);
        }
        for (std::uint32_t n = 0; n < userParams; ++n)
        {
            members[UserParamID + n].find(layout, m_particleIDs[UserParamID + n]);
        }
        // Position is the one particle member a layout must have; the others are optional. This
        // case returns without a message.
        if (!members[PositionID].exists())
        {
            return;
        }

        _resetLightOccluders(technique);
        if (atmosphere != nullptr)
        {
            atmosphere->applyParameters(target, subsystem);
        }
        _setGlobalParameters(material, target);
        // From here on things are begun that must be ended; a begin added below needs its end in
        // the destructor of SScopes.
        target->beginCameraParameters(subsystem, m_cameraOffset);
        target->beginSubsystem(subsystem);
        material->applyStateBlocks(subsystem);

        // What was begun is ended whichever way the draws end.
        struct SScopes
        {
            CCompiledMaterialTarget* m_target;
            CCompiledMaterialInstanceTarget* m_instanceTarget;
            CRenderObject* m_mesh;
            std::uint32_t m_subsystem;
            bool m_lights = false;
            ~SScopes()
            {
                // False for unlit materials and when _writeLights fails, since the light
                // parameters have not been begun then.
                if (m_lights)
                {
                    m_target->endLightParameters(m_subsystem);
                }
                m_mesh->unbindGeometry();
                m_instanceTarget->endObjectParameters(m_subsystem);
                m_instanceTarget->endUserParameters(m_subsystem);
                m_target->endSubsystem(m_subsystem);
                m_target->endCameraParameters(m_subsystem);
            }
        };

        // E: positions relative to the camera; a local emitter's particles through the instance's frame.
        const SVec3DD eye = m_camera->getWorldPosition();
        SMatrix44D frame;
        // World-space particles just need the eye subtracted: one at x = 12 seen from x = 10 lands
        // at 2. As this frame is a pure translation, it leaves the align direction unchanged.
        if (definition->m_space == TParticleSpace::World)
        {
            const SVec3DF offset(static_cast<float>(-eye.x), static_cast<float>(-eye.y), static_cast<float>(-eye.z));
            frame = SMatrix44D::makeTranslation(SVec3DD(offset));
        }
        else
        {
            frame = instance->getWorldMatrix();
            // Replacing the translation with the offset from the eye, taken in double precision,
            // keeps the later floats small. An unrotated, unscaled instance at x = 1000005 with
            // the eye at 1000000 puts a particle at local x = 1 at 6.
            frame.setRow(3, instance->getWorldPosition() - eye);
        }

        mesh->bindGeometry();
        instanceTarget->beginUserParameters(subsystem);
        instanceTarget->beginObjectParameters(subsystem);
        // Members are destroyed on any exit from here, including the return after _writeLights and
        // the exceptions of the batch loop.
        SScopes scopes{target, instanceTarget, mesh, subsystem};
        if (!unlit)
        {
            if (!_writeLights(technique, target, *definition, name))
            {
                return;
            }
            target->beginLightParameters(subsystem, 0);
            // Set after the begin, so the destructor ends the light parameters only if they were
            // really begun.
            scopes.m_lights = true;
        }

        // The atmosphere's transforms are the same for every particle.
        SMatrix44F planet;
        SMatrix44F sky;
        // The planet member can exist only when an atmosphere was given, so the pointer needs no
        // further test here.
        if (toPlanet.exists())
        {
            atmosphere->getCameraTransforms(m_camera, &planet, &sky);
            if (instances->isTransposed())
            {
                planet.transpose();
                sky.transpose();
            }
        }
        // The declared length of the shader's instance array is the largest number of particles
        // one draw can take.
        const std::uint32_t batch = instances->getCount();
        const std::uint32_t stride = instances->getStride();
        std::uint8_t* data = instances->getData();
        CParticlePool& pool = instance->getPool();
        const std::uint64_t total = list.getSize();
        // Splits the particles into runs that fit the array: 250 particles with room for 100 are
        // drawn as 100, 100 and 50.
        for (std::uint64_t first = 0; first < total; first += batch)
        {
            // A batch of 0 would never advance the loop, so it throws instead.
            if (batch == 0)
            {
                invalidOperation("Invalid inst count");
            }
            const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(batch, total - first));
            // Just the part this run fills is marked, so a short last run does not cover the whole
            // array.
            instances->markDirty(0, run * stride);
            for (std::uint32_t k = 0; k < run; ++k)
            {
                if (first + k >= list.getSize())
                {
                    invalidOperation("Invalid particle index");
                }
                const std::uint32_t index = list[first + k];
                // The index comes from the emitter's list and is checked against the pool before
                // it is used. The user parameter loop below reads the same indices and relies on
                // this.
                if (index >= pool.getSlotCount())
                {
                    invalidOperation("Invalid max particle index");
                }
                const SParticle& particle = pool.getParticle(index);
                std::uint8_t* element = data + static_cast<std::size_t>(k) * stride;
                // The sum is done in double precision and narrowed afterwards, when the position
                // is already relative to the camera.
                const SVec3DD position = frame.transformPoint(particle.m_position);
                // Fourth components carry extra values: the particle's random number here and its
                // life ratio beside the size.
                const SVec4DF pos(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z),
                                  static_cast<float>(particle.m_random));
                const SVec4DF size(particle.m_size.x, particle.m_size.y, particle.m_size.z, particle.m_lifeRatio);
                const SVec3DF align = frame.rotateVector(particle.m_alignDir);
                members[PositionID].write(element, stride, &pos, sizeof(pos));
                members[UVsID].write(element, stride, &particle.m_texRect, sizeof(SVec4DF));
                members[SizeID].write(element, stride, &size, sizeof(size));
                members[ColorID].write(element, stride, &particle.m_color, sizeof(SVec4DF));
                members[AlignDirID].write(element, stride, &align, sizeof(align));
                // The matrices are equal for all particles but belong to the element, so they are
                // copied into each one.
                toPlanet.write(element, stride, &planet, sizeof(planet));
                toSky.write(element, stride, &sky, sizeof(sky));
            }
            // User parameters are written one member at a time over the run, so an absent one is
            // ruled out once and not per particle.
            for (std::uint32_t n = 0; n < userParams; ++n)
            {
                const SMember& member = members[UserParamID + n];
                if (!member.exists())
                {
                    continue;
                }
                for (std::uint32_t k = 0; k < run; ++k)
                {
                    const SVec4DF* value = pool.getParticleData(n, list[first + k]);
                    member.write(data + static_cast<std::size_t>(k) * stride, stride, value, sizeof(SVec4DF));
                }
            }
            // The elements must be complete before the instance parameters begin, and the run is
            // drawn before the next one overwrites the same elements.
            instanceTarget->beginInstanceParameters(subsystem);
            mesh->renderInstanced(run);
            instanceTarget->endInstanceParameters(subsystem);
        }
    }
} // namespace Orvane::Engine
