/*
 * Feeds per-draw data to light-pass shaders: depth and light-shaft textures, occluders near the
 * light, and the matrices of instanced objects. The constructor does the one-time work, hashing
 * constant names, deriving the shader model from the device and building the image-light samples;
 * the remaining methods run against a material target, technique or constant buffer handed in by
 * the caller. They share m_camera, which selects view-space occluders and camera-relative
 * matrices, so it has to be set before they run; without it they fall back to absolute data.
 * Constants are found by hashed name, and some may be absent from a shader: an absent instance
 * member is skipped, while an occluder count without its arrays raises an exception.
 */
#include "ISceneGraph/Pipes/CLightPipeInterface.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CMersenneTwister.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/Samplers/CLowDiscrepancySampler.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Process-wide: a material reading depth without a buffer is reported once a run.
        std::atomic<bool> s_readDepthWarningPending{true};

        // Hashed once and kept together, so that setting occluders for a technique costs lookups
        // by number and no string hashing.
        struct SOccluderIDs
        {
            std::uint32_t m_sphereCount = hashString("_orvane_lightoccsph_count");
            std::uint32_t m_sphereParams = hashString("_orvane_lightoccsph_params");
            std::uint32_t m_ringCount = hashString("_orvane_lightoccring_count");
            std::uint32_t m_ringCenter = hashString("_orvane_lightoccring_center");
            std::uint32_t m_ringNormal = hashString("_orvane_lightoccring_normal");
        };

        const SOccluderIDs& occluderIDs()
        {
            // A function-local static is built on the first call, and C++ guarantees that this
            // happens once even if several threads arrive together.
            static const SOccluderIDs ids;
            return ids;
        }

        // Copies one matrix into the raw bytes of an instance element at the given byte offset.
        // The element must have room for the whole matrix after that offset, as nothing here
        // checks it.
        void writeMatrix(std::uint8_t* element, std::uint32_t offset, const SMatrix44F& matrix, bool transposed)
        {
            // NoEntry marks a member that the shader's instance layout lacks. Leaving here lets
            // callers pass each offset on without testing it first.
            if (offset == SInstanceEntryOffsets::NoEntry)
            {
                return;
            }
            // Transposes a copy, because the caller reuses its matrix: the atmosphere matrices are
            // written again for the next object, and a transpose in place would flip them back and
            // forth.
            SMatrix44F written = matrix;
            if (transposed)
            {
                written.transpose();
            }
            std::memcpy(element + offset, written.m, sizeof(written.m));
        }

        // Narrows to float only at this point, so callers should do their double-precision
        // transforms first and pass the small view-space result. The fourth component carries a
        // radius.
        SVec4DF toVec4(const SVec3DD& v, float w)
        {
            return SVec4DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), w);
        }

        // For constants that must exist once the matching count does. Raises
        // CInvalidOperationException instead of returning null, so callers use the result
        // unchecked.
        CShaderConstant* requiredConstant(CShaderTechnique* technique, std::uint32_t id)
        {
            CShaderConstant* constant = technique->findConstant(id);
            if (constant == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid occluder parameters constant\n");
            }
            return constant;
        }
    } // namespace

    CLightPipeInterface::CLightPipeInterface(CScene* scene, const CNameTag& name)
        : CRenderPipe(scene, name),
          m_lightPropertiesID(hashString("_orvane_lightProperties")),
          m_viewSpaceLightDirectionID(hashString("_orvane_viewSpaceLightDirection")),
          m_lightTypeID(hashString("_orvane_lightType")),
          m_spotLightDirectionID(hashString("_orvane_spotLightDirection")),
          m_lightProbeID(hashString("_orvane_lightProbe")),
          m_lightCountID(hashString("_orvane_lightCount")),
          m_iblRandomNumbersID(hashString("_orvane_iblRandomNumbers")),
          m_numSamplesID(hashString("_orvane_numSamples")),
          m_iblWeightID(hashString("_orvane_iblWeight")),
          m_lightShadowMapID(hashString("_orvane_lightShadowMap")),
          m_lightShadowCubeID(hashString("_orvane_lightShadowCube")),
          m_lightShadowViewID(hashString("_orvane_lightShadowView")),
          m_lightShadowMaskID(hashString("_orvane_lightShadowMask")),
          m_lightShadowPropsID(hashString("_orvane_lightShadowProps")),
          m_lightProperties2ID(hashString("_orvane_lightProperties2")),
          m_matWID(hashString("_orvane_matW")),
          m_matInvWID(hashString("_orvane_matInvW")),
          m_matPrevWID(hashString("_orvane_matPrevW")),
          m_instancesID(hashString("_orvane_instances")),
          m_objToPlanetMatID(hashString("_orvane_objToPlanetMat")),
          m_objToSkyMatID(hashString("_orvane_objToSkyMat")),
          m_lightOccRingTexID(hashString("_orvane_lightoccring_tex")),
          m_volLightTexID(hashString("_orvane_volLight_tex")),
          m_readDepthBufferID(hashString("_orvane_readdepth_buf"))
    {
        // Without a renderer or its capabilities, m_shaderModel keeps the value it had before this
        // constructor body.
        const CDeviceCaps* caps = m_renderer != nullptr ? m_renderer->getDeviceCaps() : nullptr;
        if (caps != nullptr)
        {
            const SDeviceCapabilities& capabilities = caps->getCapabilities();
            m_shaderModel = shaderModelOf(deviceClassOf(capabilities), capabilities.m_shaderModel4);
        }

        // Far outside every shadow map's [0, 1] range.
        m_nullShadowMatrix.m[0] = 2.0f;
        m_nullShadowMatrix.m[5] = 2.0f;
        // With the other elements as in an identity matrix, x becomes 2x - 200001: a position of 0
        // lands at -200001, and x would have to reach 100000.5 before the result came up to 0.
        m_nullShadowMatrix.m[12] = -200001.0f;
        m_nullShadowMatrix.m[13] = -200001.0f;
        m_nullShadowMatrix.m[14] = -100000.0f;

        // The same set in every pipe and run: a fresh generator from the fixed seed. The sampler stands
        // for the set's window and sample count as a whole (it rounds 40 up, the set keeps 40).
        const CLowDiscrepancySampler window(0, 2, 0, 1, static_cast<std::int32_t>(ImageLightSampleCount), 0.0f, 1.0f);
        (void)window;
        CMersenneTwister random;
        // Two floats per sample, stored as x, y, x, y. With 40 samples, sample 39 takes values 78
        // and 79, the last two.
        float values[ImageLightSampleCount * 2];
        CLowDiscrepancySampler::generateScrambled02Samples(ImageLightSampleCount, 1, values, random);
        m_iblSamples.setSize(ImageLightSampleCount);
        for (std::uint32_t i = 0; i < ImageLightSampleCount; ++i)
        {
            m_iblSamples[i] = SVec2DF(values[2 * i], values[2 * i + 1]);
        }
    }

    CLightPipeInterface::~CLightPipeInterface()
    {
        m_readDepthBuffer = nullptr;
        m_volLightTexture = nullptr;
    }

    // Class 4 is the one case that also needs the flag. Values from deviceClassOf reach only part
    // of the table: it returns 4 only with shaderModel4 set, giving 4 here, and it does not return
    // 3. An unknown class gives 0.
    std::int32_t CLightPipeInterface::shaderModelOf(std::int32_t deviceClass, bool shaderModel4)
    {
        switch (deviceClass)
        {
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return shaderModel4 ? 4 : 3;
        case 5:
            return 5;
        default:
            return 0;
        }
    }

    // Tests the highest class first, since a device may report several capabilities. With both
    // m_dx11Class and m_shaderModel4 set the result is 5; in the opposite order it would be 4.
    std::int32_t CLightPipeInterface::deviceClassOf(const SDeviceCapabilities& capabilities)
    {
        if (capabilities.m_dx11Class)
        {
            return 5;
        }
        if (capabilities.m_shaderModel4)
        {
            return 4;
        }
        // Direct3D 9-class hardware runs shader model 2 programs; nothing known means no class.
        return capabilities.m_shaderModelMajor >= 2 ? 2 : 0;
    }

    // Re-arms the warning for the whole process, not for one pipe: the next material that reads
    // depth without a buffer, in whichever pipe, is logged again.
    void CLightPipeInterface::resetReadDepthWarning()
    {
        s_readDepthWarningPending = true;
    }

    // Stores the vector from the given camera to the scene's main camera. If either is missing the
    // offset is zero, the same as when the given camera is the main one.
    void CLightPipeInterface::_updateCameraOffset(CCamera* camera)
    {
        CCamera* main = m_scene != nullptr ? m_scene->getCamera() : nullptr;
        m_cameraOffsetW = 0.0f;
        if (camera == nullptr || main == nullptr)
        {
            m_cameraOffset = SVec3DF(0.0f, 0.0f, 0.0f);
            return;
        }
        // The position getters refresh dirty transforms.
        const SVec3DD offset = main->getWorldPosition() - camera->getWorldPosition();
        m_cameraOffset =
            SVec3DF(static_cast<float>(offset.x), static_cast<float>(offset.y), static_cast<float>(offset.z));
    }

    // Acts only on materials flagged as reading depth. With a buffer attached it binds the
    // texture, or does nothing if there is no target; without a buffer it warns.
    void CLightPipeInterface::_setGlobalParameters(CCompiledMaterial* material, CCompiledMaterialTarget* target)
    {
        if (material == nullptr || (material->getFlags() & ReadsDepthFlag) == 0)
        {
            return;
        }
        if (m_readDepthBuffer != nullptr)
        {
            if (target != nullptr)
            {
                target->setTextureParameter(m_readDepthBufferID, m_readDepthBuffer->getTexture());
            }
            return;
        }
        bool pending = true;
        // Swaps true for false in one atomic step, so of several threads arriving together just
        // one logs. A failed exchange overwrites the expected value, which is why it lives in a
        // local variable.
        if (s_readDepthWarningPending.compare_exchange_strong(pending, false))
        {
            const CString& name = material->getName().getString();
            // The name's buffer can be null, and passing null to %s is undefined behaviour, hence
            // the empty string.
            logPrint("Warning: CLightPipeInterface::_setGlobalParameters: material '%s' reads depth, but has no valid "
                     "depth buffer attached\n",
                     name.getBuffer() != nullptr ? name.getBuffer() : "");
            if (CLog* log = CLog::getMainLog())
            {
                log->flush();
            }
        }
    }

    // Writes sphere and ring occluders in view space into the technique's constants. Each kind is
    // optional and is skipped when the shader lacks its count constant.
    void CLightPipeInterface::_setLightOccluders(CShaderTechnique* technique, CVisibilityPipe* visibility)
    {
        if (technique == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader technique to set light occluders data on\n");
        }
        const SOccluderIDs& ids = occluderIDs();
        // A null visibility pipe counts as empty lists. The counts are still written as 0, so
        // occluders from an earlier draw do not linger in the technique.
        CRenderLists* lists = visibility != nullptr ? &visibility->getRenderLists() : nullptr;
        const bool haveView = m_camera != nullptr;
        const SMatrix44D view = haveView ? m_camera->getViewMatrix() : SMatrix44D();

        if (CShaderConstant* count = technique->findConstant(ids.m_sphereCount))
        {
            const std::uint64_t listed = lists != nullptr ? lists->getOccluders(CRenderLists::SphereOccluders).getSize() : 0;
            // Occluders beyond the shader array's capacity are dropped in list order, keeping the
            // first ones; the local arrays below rely on this limit.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(listed, MaxSphereOccluders));
            count->setInt(static_cast<std::int32_t>(n));
            // Looked up even when n is 0, so a shader that declares a count without its array
            // fails on first use, not only once an occluder appears.
            CShaderConstant* params = requiredConstant(technique, ids.m_sphereParams);
            SVec4DF values[MaxSphereOccluders];
            for (std::uint32_t i = 0; i < n; ++i)
            {
                // The cast is unchecked and relies on this list holding nothing but sphere
                // occluders.
                auto* sphere =
                    static_cast<CSphereLightOccluder*>(lists->getOccluders(CRenderLists::SphereOccluders)[i].get());
                const SSphere3DD world = sphere->getWorldOccluderSphere();
                // Only the centre goes through the view matrix. The world radius is passed
                // unchanged, which holds as long as the view matrix does not scale.
                values[i] = toVec4(view.transformPoint(world.center), static_cast<float>(world.radius));
            }
            // Uploads just the filled entries. Those after n were not set in this call, and the
            // count tells the shader where to stop.
            if (n > 0)
            {
                params->setVector4Array(values, 0, n);
            }
        }

        if (CShaderConstant* count = technique->findConstant(ids.m_ringCount))
        {
            const std::uint64_t listed = lists != nullptr ? lists->getOccluders(CRenderLists::RingOccluders).getSize() : 0;
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(listed, MaxRingOccluders));
            count->setInt(static_cast<std::int32_t>(n));
            CShaderConstant* centers = requiredConstant(technique, ids.m_ringCenter);
            CShaderConstant* normals = requiredConstant(technique, ids.m_ringNormal);
            SVec4DF centerValues[MaxRingOccluders];
            SVec4DF normalValues[MaxRingOccluders];
            for (std::uint32_t i = 0; i < n; ++i)
            {
                auto* ring = static_cast<CRingLightOccluder*>(lists->getOccluders(CRenderLists::RingOccluders)[i].get());
                // The spare fourth components carry the radii: inner with the centre, outer with
                // the normal. The normal is a direction, so it is rotated without the view's
                // translation.
                centerValues[i] = toVec4(view.transformPoint(ring->getWorldPosition()), ring->getInnerRadius());
                normalValues[i] = toVec4(view.rotateVector(ring->getWorldNormal()), ring->getOuterRadius());
            }
            if (n > 0)
            {
                centers->setVector4Array(centerValues, 0, n);
                normals->setVector4Array(normalValues, 0, n);
            }
        }
    }

    void CLightPipeInterface::_setOccluderParameters(CCompiledMaterialTarget* target, std::uint32_t subsystem,
                                                     CVisibilityPipe* visibility)
    {
        // A subsystem for which the target returns no technique ends in the
        // CInvalidArgumentException raised there, before any texture is bound.
        _setLightOccluders(target->getTechnique(subsystem), visibility);
        CTexture* ringTexture = nullptr;
        if (visibility != nullptr)
        {
            const CArray<CRefPtr<CLightOccluder>>& rings =
                visibility->getRenderLists().getOccluders(CRenderLists::RingOccluders);
            if (rings.getSize() > 0)
            {
                // One texture slot serves all rings, so the first ring in the list decides the
                // texture for the rest.
                ringTexture = static_cast<CRingLightOccluder*>(rings[0].get())->getTexture();
            }
        }
        // Covers no visibility pipe, no rings and a ring without a texture. Binding white replaces
        // a ring texture left from an earlier draw; with no scene or pipe manager the bound
        // texture is null.
        if (ringTexture == nullptr)
        {
            CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
            ringTexture = manager != nullptr ? manager->getDefaultWhiteTexture() : nullptr;
        }
        target->setTextureParameter(m_lightOccRingTexID, ringTexture);
        // Without a light-shaft texture the parameter is left as it is, not cleared.
        if (m_volLightTexture != nullptr)
        {
            target->setTextureParameter(m_volLightTexID, m_volLightTexture.get());
        }
    }

    // Turns a missing layout or member into NoEntry, the value writeMatrix skips, so the fill loop
    // needs no knowledge of which members a shader declares.
    std::uint32_t CLightPipeInterface::_memberOffset(const CShaderConstantType* layout, std::uint32_t id)
    {
        const SShaderConstantMemberInfo* member = layout != nullptr ? layout->findMember(id) : nullptr;
        return member != nullptr ? member->m_offset : SInstanceEntryOffsets::NoEntry;
    }

    // Returns an empty string in place of null, so the result can go straight into a printf-style
    // message. The pointer belongs to the instance's name and must not outlive it.
    const char* CLightPipeInterface::_instanceName(CCompiledMaterialInstance* instance)
    {
        const char* name = instance != nullptr ? instance->getName().getString().getBuffer() : nullptr;
        return name != nullptr ? name : "";
    }

    // Writes objects first to first + count - 1 into the buffer's elements from 0 on: with first
    // 10 and count 4, objects 10 to 13 fill elements 0 to 3. The buffer must hold at least count
    // elements.
    void CLightPipeInterface::_fillInstanceConstants(std::uint32_t first, std::uint32_t count,
                                                     const CArray<CObject*>& objects, CAtmosphereObject* atmosphere,
                                                     const SInstanceEntryOffsets& offsets, CShaderConstant* instances)
    {
        // Adds in 64 bits, because in 32 bits first 4294967295 plus count 2 would wrap to 1 and
        // pass the check. A count of 0 is accepted whatever first is.
        if (count > 0 && std::uint64_t{first} + count > objects.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
        }
        const std::uint32_t stride = instances->getStride();
        instances->markDirty(0, count * stride);
        const bool transposed = instances->isTransposed();
        // One atmosphere for the run: its transforms are the same for every object.
        SMatrix44F toPlanet;
        SMatrix44F toSky;
        // The atmosphere matrices depend on the camera as well. If either is missing, their
        // members in the elements are not written and keep their former bytes.
        const bool withAtmosphere = atmosphere != nullptr && m_camera != nullptr;
        if (withAtmosphere)
        {
            atmosphere->getCameraTransforms(m_camera, &toPlanet, &toSky);
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            CObject* object = objects[first + i];
            std::uint8_t* element = instances->getData() + std::uint64_t{i} * stride;
            SMatrix44F world;
            if (m_camera != nullptr)
            {
                // Taken relative to the camera, which keeps the numbers small enough for float.
                // The branch without a camera narrows the absolute matrix and loses precision far
                // from the origin.
                object->getRelativeWorldMatrixF(m_camera, world);
            }
            else
            {
                world = SMatrix44F(object->getWorldMatrix());
            }
            writeMatrix(element, offsets.m_matW, world, transposed);
            // Kept as stored, never transposed.
            writeMatrix(element, offsets.m_matPrevW, object->getPreviousWorldMatrix(), false);
            // writeMatrix would skip a missing member too; testing here saves an inversion per
            // object.
            if (offsets.m_matInvW != SInstanceEntryOffsets::NoEntry)
            {
                // Inverts the matrix before any transposition, since writeMatrix applies the
                // buffer's layout itself; world is still in its original order because writeMatrix
                // worked on a copy.
                SMatrix44F inverse = world;
                inverse.invert();
                writeMatrix(element, offsets.m_matInvW, inverse, transposed);
            }
            if (withAtmosphere)
            {
                writeMatrix(element, offsets.m_objToPlanetMat, toPlanet, transposed);
                writeMatrix(element, offsets.m_objToSkyMat, toSky, transposed);
            }
        }
    }
} // namespace Orvane::Engine
