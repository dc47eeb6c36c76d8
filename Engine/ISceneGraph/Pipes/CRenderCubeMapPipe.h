#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CPerspectiveCamera;
    class CPixelShader;
    class CRasterStateBlock;
    class CRenderableCubeTextureProxy;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;
    class CVertexShader;

    // Captures its subtree into the six faces of a cube texture (the root) from a capture camera of its
    // own, then fills smaller cubes by halving the root again and again through a user-supplied downsample
    // technique; the children are drawn only into the cube, so the on-screen pass does nothing. Updates run
    // when invalidated or, with an interval, at that period. Main thread only.
    class CRenderCubeMapPipe : public CRenderPipe
    {
    public:
        // Flags of the constructor.
        static constexpr int FollowCameraPosition = 2;
        static constexpr int TurnWithCamera = 4;

        CRenderCubeMapPipe(CScene* scene, const CNameTag& name, int flags);
        ~CRenderCubeMapPipe() override;

        void prepare(CCamera* camera) override;
        void render(CCamera*) override {}

        // The root's size must be a power of two; the targets and temporaries are dropped.
        virtual void setCubeTexture(CRenderableCubeTextureProxy* cube);
        virtual CRefPtr<CTexture> createCubeTexture(const CNameTag& name, std::uint32_t size, std::uint32_t format,
                                                    TTextureUsage usage, bool withMips);
        // A cube of the root's format, smaller than the root, a power of two; replaces a target of its size.
        virtual void addTargetTexture(CRenderableCubeTextureProxy* cube);
        virtual CRefPtr<CTexture> createTargetTexture(const CNameTag& name, std::uint32_t size);
        virtual CRefPtr<CRenderableCubeTextureProxy> getCubeTexture();
        // The root first, then the targets.
        virtual CRefPtr<CRenderableCubeTextureProxy> findTargetTextureByName(const CString& name);
        virtual CRefPtr<CRenderableCubeTextureProxy> findTargetTextureBySize(std::uint32_t size);
        // The downsample technique samples texture unit 0 (the level above) and gets "cubeRes" = (size of
        // the level drawn, its reciprocal, 0, 0).
        virtual void setDownsampleTechnique(CShaderTechnique* technique);
        virtual void createDownsampleTechnique(const CNameTag& name, CVertexShader* vertexShader,
                                               CPixelShader* pixelShader);
        virtual void compileDownsampleTechnique(const CNameTag& name, const CString& vertexShaderFile,
                                                const CString& pixelShaderFile, int shaderModel);
        virtual CShaderTechnique* getDownsampleTechnique() const { return m_downsampleTechnique.get(); }
        virtual void setUpdateInterval(float seconds) { m_updateInterval = seconds; }
        // A whole update at the next prepare; one spread over frames that is under way is drawn whole instead.
        virtual void invalidate() { m_dirty = 1; }
        // An update spread over the next prepares, the given faces at a time, all from the point and turn of its
        // first prepare; the downsampling follows its last face. One asked for while another runs follows it.
        void invalidateGradually(std::uint32_t facesPerPrepare);
        bool isUpdating() const { return m_runningFaces != 0; }
        // The root's faces (half floats) with red, green and blue scaled and clamped at 0 and alpha 1,
        // their mip maps, saved in the format the path's extension names.
        virtual void saveToFile(const CString& path, float scale);

        CPerspectiveCamera* getCaptureCamera() const { return m_captureCamera.get(); }
        const CArray<CRefPtr<CRenderableCubeTextureProxy>>& getTargets() const { return m_targets; }
        const CArray<CRefPtr<CRenderableCubeTextureProxy>>& getTemporaries() const { return m_temporaries; }
        float getUpdateInterval() const { return m_updateInterval; }
        bool isDirty() const { return m_dirty != 0; }
        // 2 atan((s/2) / (s/2 - 0.5)): a little over 90 degrees, so neighbouring faces' texel centres meet.
        static float captureFieldOfView(std::uint32_t size);

    private:
        // Needs a root; the size a power of two below the root's.
        void _checkTargetSize(std::uint32_t size);
        void _removeTargetOfSize(std::uint32_t size);
        CRefPtr<CTexture> _createCube(const CNameTag& name, std::uint32_t size, std::uint32_t format,
                                      TTextureUsage usage, std::uint32_t mipCount);
        CRenderableCubeTextureProxy* _temporary(std::uint32_t size);
        void _faceOrientation(std::uint32_t face);
        void _setMatrices();
        // Places the capture camera for an update: position, planes, field of view and the given camera's turn.
        void _startCapture(CCamera* camera);
        void _captureFaces(std::uint32_t first, std::uint32_t end);
        void _downsample();
        // Whether unbinding the root leaves its mips for later (see C3DRenderer::holdMipmaps).
        void _holdRootMips(bool hold);
        float _clearDepth() const;

        CRefPtr<CRenderableCubeTextureProxy> m_root;
        CArray<CRefPtr<CRenderableCubeTextureProxy>> m_temporaries;
        CArray<CRefPtr<CRenderableCubeTextureProxy>> m_targets;
        float m_updateInterval = 0.0f;
        CTimer m_timer;
        std::uint8_t m_dirty = 1;
        // Spread updates: the faces a prepare draws of the one asked for and of the one under way (0: none), the
        // next face of the one under way.
        std::uint32_t m_askedFaces = 0;
        std::uint32_t m_runningFaces = 0;
        std::uint32_t m_nextFace = 0;
        // The given camera's turn when the update started, which the faces take with TurnWithCamera.
        SMatrix44F m_captureTurn;
        int m_flags;
        CRefPtr<CShaderTechnique> m_downsampleTechnique;
        CShaderConstant* m_cubeRes = nullptr;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CPerspectiveCamera> m_captureCamera;
    };
} // namespace Orvane::Engine
