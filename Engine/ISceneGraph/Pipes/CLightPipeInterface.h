#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CCamera;
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CCompiledMaterialTarget;
    class CObject;
    class CShaderConstant;
    class CShaderConstantType;
    class CShaderTechnique;
    class CVisibilityPipe;
    struct SDeviceCapabilities;

    // Where the members of one element of an "_orvane_instances" array lie, in bytes; NoEntry for a member
    // the structure lacks (every one may be absent but the world matrix).
    struct SInstanceEntryOffsets
    {
        static constexpr std::uint32_t NoEntry = 0xFFFFFFFFu;

        std::uint32_t m_matW = 0;
        std::uint32_t m_matInvW = NoEntry;
        std::uint32_t m_matPrevW = NoEntry;
        std::uint32_t m_objToPlanetMat = NoEntry;
        std::uint32_t m_objToSkyMat = NoEntry;
    };

    // What every pipe that lights or shadows geometry shares with the shaders: the ids of the light
    // constants, the shader model materials are used in, the camera context of material camera
    // parameters, the image-light sample set, the matrix of empty shadow slots, the light occluders'
    // constants and the per-instance constants of instanced draws.
    class CLightPipeInterface : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t ImageLightSampleCount = 40;
        static constexpr std::uint32_t MaxSphereOccluders = 3;
        static constexpr std::uint32_t MaxRingOccluders = 2;
        // Compiled-material flag: the material reads the depth buffer.
        static constexpr std::uint32_t ReadsDepthFlag = 0x20;

        CLightPipeInterface(CScene* scene, const CNameTag& name);
        ~CLightPipeInterface() override;

        // The shader model of a device class (2: Direct3D 9, 4: Direct3D 10, 5: Direct3D 11) and its
        // shader-model-4 flag; 0 for an unknown class.
        static std::int32_t shaderModelOf(std::int32_t deviceClass, bool shaderModel4);
        // The device class of the capabilities the back end found.
        static std::int32_t deviceClassOf(const SDeviceCapabilities& capabilities);
        // The shader model materials are used in: the forced one when set.
        std::int32_t getShaderModel() const { return m_forcedShaderModel != 0 ? m_forcedShaderModel : m_shaderModel; }
        const SMatrix44F& getNullShadowMatrix() const { return m_nullShadowMatrix; }
        const CArray<SVec2DF>& getImageLightSamples() const { return m_iblSamples; }
        const SVec3DF& getCameraOffset() const { return m_cameraOffset; }
        float getCameraOffsetW() const { return m_cameraOffsetW; }

        // Lets the next material reading depth without a buffer warn again (the warning is once a run).
        static void resetReadDepthWarning();

        CCamera* m_camera = nullptr;
        std::int32_t m_shaderModel = 0;
        std::int32_t m_forcedShaderModel = 0;

        std::uint32_t m_lightPropertiesID;
        std::uint32_t m_viewSpaceLightDirectionID;
        std::uint32_t m_lightTypeID;
        std::uint32_t m_spotLightDirectionID;
        std::uint32_t m_lightProbeID;
        std::uint32_t m_lightCountID;
        std::uint32_t m_iblRandomNumbersID;
        std::uint32_t m_numSamplesID;
        std::uint32_t m_iblWeightID;
        std::uint32_t m_lightShadowMapID;
        std::uint32_t m_lightShadowCubeID;
        std::uint32_t m_lightShadowViewID;
        std::uint32_t m_lightShadowMaskID;
        std::uint32_t m_lightShadowPropsID;
        std::uint32_t m_lightProperties2ID;
        std::uint32_t m_matWID;
        std::uint32_t m_matInvWID;
        std::uint32_t m_matPrevWID;
        std::uint32_t m_instancesID;
        std::uint32_t m_objToPlanetMatID;
        std::uint32_t m_objToSkyMatID;
        std::uint32_t m_lightOccRingTexID;
        std::uint32_t m_volLightTexID;

        CRefPtr<CTexture> m_volLightTexture;
        CRefPtr<CRenderTargetView> m_readDepthBuffer;
        std::uint32_t m_readDepthBufferID;

    protected:
        // The main camera's position minus the camera's, for the camera about to be used.
        void _updateCameraOffset(CCamera* camera);
        // Binds the read-depth buffer for a material that reads depth.
        void _setGlobalParameters(CCompiledMaterial* material, CCompiledMaterialTarget* target);
        // The occluder constants of one technique from the visibility pipe's lists (none without a pipe).
        void _setLightOccluders(CShaderTechnique* technique, CVisibilityPipe* visibility);
        // The occluders on the target's technique of the subsystem, then the ring and volumetric textures.
        void _setOccluderParameters(CCompiledMaterialTarget* target, std::uint32_t subsystem,
                                    CVisibilityPipe* visibility);
        // Elements 0 .. count-1 of the instances constant from objects first .. first+count-1.
        void _fillInstanceConstants(std::uint32_t first, std::uint32_t count, const CArray<CObject*>& objects,
                                    CAtmosphereObject* atmosphere, const SInstanceEntryOffsets& offsets,
                                    CShaderConstant* instances);
        // The offset of a member in an instances element's layout; NoEntry when the layout lacks it.
        static std::uint32_t _memberOffset(const CShaderConstantType* layout, std::uint32_t id);
        // An instance's name for messages ("" without one).
        static const char* _instanceName(CCompiledMaterialInstance* instance);

        SMatrix44F m_nullShadowMatrix;
        CArray<SVec2DF> m_iblSamples;
        SVec3DF m_cameraOffset{0.0f, 0.0f, 0.0f};
        float m_cameraOffsetW = 0.0f;
    };
} // namespace Orvane::Engine
