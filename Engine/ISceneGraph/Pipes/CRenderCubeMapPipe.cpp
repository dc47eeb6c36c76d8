/*
 * Captures a scene into the six faces of a root cube texture and derives smaller cubes from it by
 * repeated halving. The setters choose the root, the targets and the downsampling technique, and
 * changing a cube marks the pipe dirty. prepare() then decides whether to update at once, spread
 * the faces over several calls or do nothing, and it runs the downsampling once the last face is
 * drawn. One capture camera serves both stages, so each sets it up afresh. Intermediate cubes are
 * made on demand and dropped when the root or the targets change.
 */
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace CubeMapPipeDetail
    {
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr std::uint32_t FormatRGBA16F = 10;

        bool isPowerOfTwo(std::uint32_t size)
        {
            // Clearing the lowest set bit leaves zero for a power of two: 64 & 63 is 0, while 96 &
            // 95 is 64. Zero would pass that test too, hence the separate check.
            return size != 0 && (size & (size - 1)) == 0;
        }

        void checkPowerOfTwo(std::uint32_t size)
        {
            if (!isPowerOfTwo(size))
            {
                ORVANE_RAISE(CInvalidArgumentException, "Size must be a power of 2\n");
            }
        }

        std::uint32_t sizeOf(const CRenderableCubeTextureProxy* cube)
        {
            return cube->getTexture()->getWidth();
        }

        // The returned pointer is borrowed from the list and is valid only while the list holds
        // the cube. The first match is enough for the targets, since adding one first removes any
        // other of its size.
        CRenderableCubeTextureProxy* findBySize(const CArray<CRefPtr<CRenderableCubeTextureProxy>>& cubes,
                                                std::uint32_t size)
        {
            for (std::uint64_t i = 0; i < cubes.getSize(); ++i)
            {
                if (sizeOf(cubes[i].get()) == size)
                {
                    return cubes[i].get();
                }
            }
            return nullptr;
        }

        // A rotation whose camera view turns as the matrix does (the view is the rotation's transpose).
        SMatrix44F cameraRotationFor(const SMatrix44F& view)
        {
            SMatrix44F rotation = view;
            rotation.transpose();
            return rotation;
        }

        // max(value, 0) x scale, back to half precision with ties to even; -0 becomes +0.
        std::uint16_t scaledChannel(std::uint16_t bits, float scale)
        {
            // The argument order matters: with zero first, a NaN fails the comparison and yields
            // zero instead of passing through to the saved image.
            const float value = std::max(0.0f, SFloat16::fromBits(bits).toFloat());
            return SFloat16::nearestEven(value * scale).m_bits;
        }
    } // namespace CubeMapPipeDetail

    CRenderCubeMapPipe::CRenderCubeMapPipe(CScene* scene, const CNameTag& name, int flags)
        : CRenderPipe(scene, name), m_flags(flags)
    {
        m_timer.start();
        if (C3DRenderer* renderer = getRenderer())
        {
            CStateBlockManager* states = renderer->getStateBlockManager();
            m_blendState = states->createBlendStateBlock(SBlendStateDesc(), CNameTag());
            SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
            // The downsampling passes bind no depth target, so they neither test nor write depth.
            depth.m_depthEnabled = 0;
            depth.m_depthWrite = 0;
            m_depthState = states->createDepthStencilStateBlock(depth, CNameTag());
            SRasterStateDesc raster;
            raster.m_cullMode = 0;
            m_rasterState = states->createRasterStateBlock(raster, CNameTag());
        }
        // A pipe named "Env" gets a camera named "Env_rcmViewpoint"; an unnamed pipe keeps its
        // camera unnamed instead of giving it the bare suffix.
        const CNameTag cameraName = name.isEmptyOrUnnamed() ? CNameTag::fromID(CNameTag::UnnamedID)
                                                            : CNameTag(name.getString() + "_rcmViewpoint");
        m_captureCamera = scene->getResourceManager()->createPerspectiveCamera(cameraName);
    }

    CRenderCubeMapPipe::~CRenderCubeMapPipe()
    {
        // An update under way leaves no hold behind: the renderer would keep the cube until it shuts down. The
        // renderer outlives its pipes, as their textures need its device.
        _holdRootMips(false);
        m_captureCamera = nullptr;
        // Dropped after the hold is released above, because _holdRootMips needs the root to find
        // the texture.
        m_root = nullptr;
        m_temporaries.clear();
        m_targets.clear();
        m_cubeRes = nullptr;
        m_downsampleTechnique = nullptr;
        m_blendState = nullptr;
        m_depthState = nullptr;
        m_rasterState = nullptr;
    }

    float CRenderCubeMapPipe::captureFieldOfView(std::uint32_t size)
    {
        // Widens the view a little beyond 90 degrees so that the centres of the outermost texels,
        // not their outer borders, lie on the cube's edges. Neighbouring faces then sample the
        // same directions along a shared edge. For size 256 this is 2 * atan(128 / 127.5), about
        // 90.22 degrees; the smaller the face, the wider the angle.
        const float half = static_cast<float>(size) * 0.5f;
        return 2.0f * std::atan(half / (half - 0.5f));
    }

    // The size is checked before anything changes, so a rejected cube leaves the pipe as it was;
    // null counts as size 0 and raises. The hold is released while m_root is still the old cube.
    // The targets go as well, because their sizes and format were checked against that cube. The
    // dirty flag makes the next active prepare() capture all faces, which also ends a spread
    // update begun on the old root.
    void CRenderCubeMapPipe::setCubeTexture(CRenderableCubeTextureProxy* cube)
    {
        CubeMapPipeDetail::checkPowerOfTwo(cube != nullptr ? CubeMapPipeDetail::sizeOf(cube) : 0);
        _holdRootMips(false);
        m_root = cube;
        m_temporaries.clear();
        m_targets.clear();
        m_dirty = 1;
    }

    CRefPtr<CTexture> CRenderCubeMapPipe::_createCube(const CNameTag& name, std::uint32_t size, std::uint32_t format,
                                                      TTextureUsage usage, std::uint32_t mipCount)
    {
        STextureDesc desc;
        desc.m_type = TTexType::TexCube;
        desc.m_width = size;
        desc.m_height = size;
        desc.m_mipCount = mipCount;
        desc.m_arraySize = 1;
        desc.m_format = format;
        desc.m_usage = usage;
        desc.m_renderable = true;
        CRefPtr<CTexture> texture = getRenderer()->getTextureManager()->createTexture(name, desc, nullptr);
        texture->setAddressMode(TTexAddressMode::Clamp);
        return texture;
    }

    CRefPtr<CTexture> CRenderCubeMapPipe::createCubeTexture(const CNameTag& name, std::uint32_t size,
                                                            std::uint32_t format, TTextureUsage usage, bool withMips)
    {
        CubeMapPipeDetail::checkPowerOfTwo(size);
        m_temporaries.clear();
        m_targets.clear();
        // A mip count of 0 asks for the mip chain, 1 for the top level alone; the filter below is
        // chosen to match.
        CRefPtr<CTexture> texture = _createCube(name, size, format, usage, withMips ? 0 : 1);
        texture->setFilter(withMips ? TTexFilter::Trilinear : TTexFilter::LinearNoMip);
        m_root = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture));
        m_dirty = 1;
        return texture;
    }

    // Callers make sure that a root exists first, as its size is read here. _downsample starts at
    // half the root and keeps halving, so a target of another size would never be filled. With a
    // root of 256, 128 passes, 256 fails the first test, 100 fails the second, and so does 0.
    void CRenderCubeMapPipe::_checkTargetSize(std::uint32_t size)
    {
        if (size >= CubeMapPipeDetail::sizeOf(m_root.get()))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Target size must be lower than root's\n");
        }
        CubeMapPipeDetail::checkPowerOfTwo(size);
    }

    void CRenderCubeMapPipe::_removeTargetOfSize(std::uint32_t size)
    {
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            if (CubeMapPipeDetail::sizeOf(m_targets[i].get()) == size)
            {
                m_targets.removeAt(i);
                // Stopping here is enough, as the list holds at most one target of each size, and
                // it avoids walking on over shifted indices.
                return;
            }
        }
    }

    // All checks run before the lists are touched, so a rejected cube changes nothing. The cube
    // must not be null. A target takes the place of the intermediate cube of its size in the
    // downsampling chain, so the temporaries are dropped and those still needed are made again by
    // the next _downsample.
    void CRenderCubeMapPipe::addTargetTexture(CRenderableCubeTextureProxy* cube)
    {
        if (!m_root)
        {
            ORVANE_RAISE(CInvalidOperationException, "Root cube texture does not exist\n");
        }
        if (cube->getTexture()->getFormat() != m_root->getTexture()->getFormat())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture formats don't match\n");
        }
        const std::uint32_t size = CubeMapPipeDetail::sizeOf(cube);
        _checkTargetSize(size);
        // The reference first: the cube may be the target it replaces.
        CRefPtr<CRenderableCubeTextureProxy> kept(cube);
        _removeTargetOfSize(size);
        m_temporaries.clear();
        m_targets.add(std::move(kept));
        m_dirty = 1;
    }

    CRefPtr<CTexture> CRenderCubeMapPipe::createTargetTexture(const CNameTag& name, std::uint32_t size)
    {
        if (!m_root)
        {
            ORVANE_RAISE(CInvalidOperationException, "Root cube texture does not exist\n");
        }
        _checkTargetSize(size);
        _removeTargetOfSize(size);
        m_temporaries.clear();
        const CTexture* root = m_root->getTexture();
        // Format and usage come from the root, so the format rule that addTargetTexture checks
        // holds here without a test. One mip level is enough because _downsample draws straight
        // into the faces.
        CRefPtr<CTexture> texture = _createCube(name, size, root->getFormat(), root->getDesc().m_usage, 1);
        texture->setFilter(TTexFilter::Trilinear);
        m_targets.add(CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture)));
        m_dirty = 1;
        return texture;
    }

    CRefPtr<CRenderableCubeTextureProxy> CRenderCubeMapPipe::getCubeTexture()
    {
        return m_root;
    }

    CRefPtr<CRenderableCubeTextureProxy> CRenderCubeMapPipe::findTargetTextureByName(const CString& name)
    {
        if (m_root && m_root->getTexture()->getName().getString() == name)
        {
            return m_root;
        }
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            if (m_targets[i]->getTexture()->getName().getString() == name)
            {
                return m_targets[i];
            }
        }
        return CRefPtr<CRenderableCubeTextureProxy>();
    }

    // Every target is smaller than the root, so at most one cube can match. Intermediate cubes are
    // not searched, and an empty reference means that neither the root nor a target has this size.
    CRefPtr<CRenderableCubeTextureProxy> CRenderCubeMapPipe::findTargetTextureBySize(std::uint32_t size)
    {
        if (m_root && CubeMapPipeDetail::sizeOf(m_root.get()) == size)
        {
            return m_root;
        }
        return CRefPtr<CRenderableCubeTextureProxy>(CubeMapPipeDetail::findBySize(m_targets, size));
    }

    void CRenderCubeMapPipe::setDownsampleTechnique(CShaderTechnique* technique)
    {
        m_downsampleTechnique = technique;
        // Cleared before the lookup so that a constant of the previous technique is not kept;
        // _downsample tests it for null before writing. Changing the technique does not mark the
        // pipe dirty, so cubes already filled stay as they are until the next update.
        m_cubeRes = nullptr;
        if (technique != nullptr)
        {
            technique->findConstantId(CString("cubeRes"), &m_cubeRes);
        }
    }

    void CRenderCubeMapPipe::createDownsampleTechnique(const CNameTag& name, CVertexShader* vertexShader,
                                                       CPixelShader* pixelShader)
    {
        CRefPtr<CShaderTechnique> technique =
            getRenderer()->getShaderManager()->createTechnique(name, vertexShader, pixelShader, nullptr);
        setDownsampleTechnique(technique.get());
    }

    void CRenderCubeMapPipe::compileDownsampleTechnique(const CNameTag& name, const CString& vertexShaderFile,
                                                        const CString& pixelShaderFile, int shaderModel)
    {
        // 128: the compiler's highest optimisation level.
        CRefPtr<CShaderTechnique> technique = getRenderer()->getShaderManager()->createTechniqueFromFiles(
            name, vertexShaderFile, pixelShaderFile, static_cast<TShaderModel>(shaderModel), 128);
        setDownsampleTechnique(technique.get());
    }

    float CRenderCubeMapPipe::_clearDepth() const
    {
        // The depth of the far plane: 0 when depth is reversed, 1 otherwise. Clearing to the other
        // value would make the scene's geometry fail the depth test.
        return getRenderer()->getDepthMode() == CubeMapPipeDetail::ReversedDepthMode ? 0.0f : 1.0f;
    }

    void CRenderCubeMapPipe::_faceOrientation(std::uint32_t face)
    {
        SMatrix44F rotation = CubeMapPipeDetail::cameraRotationFor(cubeFaceViewMatrix(face));
        if ((m_flags & TurnWithCamera) != 0)
        {
            // The faces turn with the camera: face 4 looks where the camera looks.
            rotation = rotation * m_captureTurn;
        }
        m_captureCamera->setRotationMatrix(rotation);
    }

    // Reads the capture camera as it stands, so its rotation, field of view and aspect ratio must
    // be set before the call. Both the capture and the downsampling passes go through here.
    void CRenderCubeMapPipe::_setMatrices()
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setProjectionMatrix(m_captureCamera->getProjectionMatrix());
        // Rotation only: the scene is drawn relative to the capture point.
        renderer->setViewMatrix(SMatrix44F(m_captureCamera->getViewMatrix().withoutTranslation()));
        renderer->setWorldMatrix(SMatrix44F());
    }

    // Runs once per update, not once per prepare. Faces drawn over several frames thus share one
    // position, one pair of clip planes and one turn, and still meet at their edges if the viewing
    // camera moves meanwhile. Without a camera the turn is the identity, and the position and
    // planes stay as they were.
    void CRenderCubeMapPipe::_startCapture(CCamera* camera)
    {
        m_captureTurn = SMatrix44F();
        if (camera != nullptr)
        {
            if ((m_flags & FollowCameraPosition) != 0)
            {
                m_captureCamera->setPosition(camera->getWorldPosition());
            }
            m_captureCamera->setNearPlane(camera->getNearPlane());
            m_captureCamera->setFarPlane(camera->getFarPlane());
            m_captureTurn = camera->getWorldOrientation().toMatrix();
        }
        // Set again for each update because _downsample leaves the field of view of its last
        // source in this camera.
        m_captureCamera->setFieldOfView(captureFieldOfView(CubeMapPipeDetail::sizeOf(m_root.get())));
        m_captureCamera->setAspectRatio(1.0f);
    }

    // Draws the faces from first up to but not including end. The camera is turned before the
    // children are prepared, since they are prepared for that view. Targets, states and matrices
    // are set after that step and again for each face, so nothing left bound by the children
    // carries over into the clear or the drawing.
    void CRenderCubeMapPipe::_captureFaces(std::uint32_t first, std::uint32_t end)
    {
        C3DRenderer* renderer = getRenderer();
        CRenderTargetView* depth = renderer->getDefaultDepthTarget();
        for (std::uint32_t face = first; face < end; ++face)
        {
            _faceOrientation(face);
            _prepareChildren(m_captureCamera.get());
            CRenderTargetView* target = m_root->getRenderTargetView(cubeFaceSlice(face));
            renderer->setRenderTargets(1, &target, depth);
            renderer->resetRasterState();
            renderer->resetDepthStencilState();
            renderer->resetBlendState();
            renderer->clear(true, true, true, m_clearColor, _clearDepth());
            _setMatrices();
            _renderChildren(m_captureCamera.get());
        }
    }

    // Does nothing without a renderer or a root, so the destructor and setCubeTexture can call it
    // in any state.
    void CRenderCubeMapPipe::_holdRootMips(bool hold)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer != nullptr && m_root)
        {
            renderer->holdMipmaps(m_root->getTexture(), hold);
        }
    }

    // Finds or makes the intermediate cube of this size. m_temporaries owns it and keeps it
    // between updates, so it is created once until a change of root or targets clears the list;
    // the returned pointer must not be kept beyond that.
    CRenderableCubeTextureProxy* CRenderCubeMapPipe::_temporary(std::uint32_t size)
    {
        if (CRenderableCubeTextureProxy* found = CubeMapPipeDetail::findBySize(m_temporaries, size))
        {
            return found;
        }
        const CTexture* root = m_root->getTexture();
        CRefPtr<CTexture> texture;
        try
        {
            texture = _createCube(CNameTag(getName().getString() + "_rcmp_tmp_" + CString::fromUInt(size)), size,
                                  root->getFormat(), root->getDesc().m_usage, 1);
        }
        catch (const CException&)
        {
            texture = nullptr;
        }
        if (!texture)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not find a temporary render cube\n");
        }
        // Replaces the clamping set by _createCube with the root's own addressing, so that each
        // step of the chain is sampled like the first.
        texture->setAddressModeU(root->getAddressModeU());
        texture->setAddressModeV(root->getAddressModeV());
        texture->setAddressModeW(root->getAddressModeW());
        texture->setFilter(root->getFilter());
        m_temporaries.add(CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture)));
        return m_temporaries[m_temporaries.getSize() - 1].get();
    }

    // Fills the targets by halving, each step reading the cube drawn just before it. With a root
    // of 256 and targets of 128 and 32, the smallest size is 32: 128 is drawn from the root, 64
    // into a temporary, and 32 from that temporary. With no targets the smallest size is the
    // root's own, so nothing is drawn and no technique is needed.
    void CRenderCubeMapPipe::_downsample()
    {
        C3DRenderer* renderer = getRenderer();
        std::uint32_t smallest = CubeMapPipeDetail::sizeOf(m_root.get());
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            smallest = std::min(smallest, CubeMapPipeDetail::sizeOf(m_targets[i].get()));
        }
        CRenderableCubeTextureProxy* source = m_root.get();
        if (CubeMapPipeDetail::sizeOf(source) / 2 >= smallest && !m_downsampleTechnique)
        {
            ORVANE_RAISE(CInvalidOperationException, "Downsample technique not set\n");
        }
        for (std::uint32_t size = CubeMapPipeDetail::sizeOf(m_root.get()) / 2; size >= smallest && size > 0; size /= 2)
        {
            CRenderableCubeTextureProxy* destination = CubeMapPipeDetail::findBySize(m_targets, size);
            if (destination == nullptr)
            {
                destination = _temporary(size);
            }
            m_captureCamera->setFieldOfView(captureFieldOfView(CubeMapPipeDetail::sizeOf(source)));
            m_captureCamera->setAspectRatio(1.0f);
            renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            renderer->setDepthStencilState(m_depthState.get(), 0);
            renderer->setRasterState(m_rasterState.get());
            for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
            {
                // The plain face orientation, without m_captureTurn: the source cube was already
                // turned when it was captured, and its texels are looked up along its own axes.
                // Applying the turn here would rotate the result twice.
                m_captureCamera->setRotationMatrix(CubeMapPipeDetail::cameraRotationFor(cubeFaceViewMatrix(face)));
                m_captureCamera->setPosition(SVec3DD(0.0, 0.0, 0.0));
                CRenderTargetView* target = destination->getRenderTargetView(cubeFaceSlice(face));
                renderer->setRenderTargets(1, &target, nullptr);
                renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 0.0f, 1.0f), _clearDepth());
                _setMatrices();
                renderer->attachTechnique(m_downsampleTechnique.get());
                if (m_cubeRes != nullptr)
                {
                    const float g = static_cast<float>(size);
                    // The size is that of the cube being drawn, not of the one being read: for 64
                    // the shader gets (64, 0.015625, 0, 0).
                    m_cubeRes->setVector4(SVec4DF(g, 1.0f / g, 0.0f, 0.0f));
                }
                CTextureUnit* unit = renderer->getTextureUnit(0);
                unit->attachTexture(source->getTexture());
                renderer->drawBox(SBox3DF(SVec3DF(-1.0f, -1.0f, -1.0f), SVec3DF(1.0f, 1.0f, 1.0f)), true, false,
                                  ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::TexCoord0);
                // Detached after each face so that the source is no longer bound for reading when
                // a later update draws into it.
                unit->detachTexture();
                renderer->detachTechnique();
            }
            source = destination;
        }
    }

    // Only records the request; prepare() starts it. The count is clamped, so 0 acts as 1 and 10
    // as all six faces. A request made during a spread update waits until that one ends, and
    // further requests replace the waiting count instead of queueing up.
    void CRenderCubeMapPipe::invalidateGradually(std::uint32_t facesPerPrepare)
    {
        m_askedFaces = std::clamp<std::uint32_t>(facesPerPrepare, 1, CRenderableCubeTextureProxy::FaceCount);
    }

    // A whole update takes precedence over a spread one. With four faces per prepare, the first
    // call draws faces 0 to 3 and returns early, and the second draws 4 and 5 and goes on to the
    // downsampling. If the pipe is disabled or has no root, pending requests and the dirty flag
    // stay set for a later call.
    void CRenderCubeMapPipe::prepare(CCamera* camera)
    {
        if (!m_enabled || !m_root)
        {
            return;
        }
        constexpr std::uint32_t Faces = CRenderableCubeTextureProxy::FaceCount;
        const bool everything = m_scene != nullptr && m_scene->m_updateEverythingNow != 0;
        // An interval below FLT_EPSILON, such as 0, turns timed updates off. The timer restarts
        // when an update starts, spread or whole, so an interval that runs out during a spread
        // update replaces it with a whole one.
        const bool intervalElapsed = m_updateInterval >= FLT_EPSILON && m_timer.getElapsed() >= m_updateInterval;
        if (everything || m_dirty != 0 || intervalElapsed)
        {
            // A whole update serves the spread ones asked for or under way too.
            m_dirty = 0;
            m_askedFaces = 0;
            m_runningFaces = 0;
            m_timer.start();
            _startCapture(camera);
            // A spread update cut short may have left its hold on; it must be lifted here, or the
            // mips would stay those of an earlier update.
            _holdRootMips(false);
            _captureFaces(0, Faces);
        }
        else if (m_runningFaces != 0 || m_askedFaces != 0)
        {
            if (m_runningFaces == 0)
            {
                // The request moves to the running count, which leaves m_askedFaces free to take a
                // new request while this update is under way.
                m_runningFaces = m_askedFaces;
                m_askedFaces = 0;
                m_nextFace = 0;
                m_timer.start();
                _startCapture(camera);
            }
            const std::uint32_t end = std::min(Faces, m_nextFace + m_runningFaces);
            // The mip chain once, after the last face, instead of again after each prepare's faces; until then
            // the lighting reads the previous update's mips.
            _holdRootMips(end < Faces);
            _captureFaces(m_nextFace, end);
            m_nextFace = end;
            // The root still mixes new and old faces here, so the targets are not refreshed from
            // it and keep the previous update's content.
            if (end < Faces)
            {
                getRenderer()->bindDefaultRenderTargets();
                return;
            }
            m_runningFaces = 0;
        }
        else
        {
            return;
        }
        _downsample();
        getRenderer()->bindDefaultRenderTargets();
    }

    void CRenderCubeMapPipe::saveToFile(const CString& path, float scale)
    {
        if (!m_root)
        {
            return;
        }
        const CTexture* root = m_root->getTexture();
        // The loop below reads every texel as four 16-bit floats in 8 bytes, which holds for this
        // format alone.
        if (root->getFormat() != CubeMapPipeDetail::FormatRGBA16F)
        {
            ORVANE_RAISE(CInvalidOperationException, "Only half-float cube textures can be saved\n");
        }
        const std::uint32_t size = root->getWidth();
        const CNameTag imageName("TmpCubeImg");
        CImageManager* images = CImageManager::getInstance();
        CRefPtr<CCubeImage> image =
            images != nullptr ? images->createCube(imageName, size, root->getFormat())
                              : CRefPtr<CCubeImage>::adopt(new CCubeImage(imageName, size, root->getFormat(), 1, 1));
        // Widened to 64 bits before multiplying, since a large face would overflow 32 bits: 32768
        // * 32768 * 8 is 2^33. A face of 256 takes 524288 bytes.
        const std::uint64_t faceBytes = std::uint64_t(size) * size * CPixelFormat::getBytesPerPixel(root->getFormat());
        for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
        {
            CRefPtr<C2DImage> read = m_root->getDataView(face)->read();
            // The smaller of the two sizes keeps the copy within both buffers; if less was read
            // than a face holds, the rest of that face is not written.
            const std::uint64_t bytes = std::min<std::uint64_t>(read->getDataSize(), faceBytes);
            std::uint8_t* destination = image->getPixels() + face * faceBytes;
            const std::uint8_t* source = read->getPixels();
            // texel is a byte offset, and an incomplete texel at the end is skipped. Copying
            // through a local array avoids reading the bytes through a pointer of another type.
            for (std::uint64_t texel = 0; texel + 8 <= bytes; texel += 8)
            {
                std::uint16_t channels[4];
                std::memcpy(channels, source + texel, sizeof(channels));
                for (int c = 0; c < 3; ++c)
                {
                    channels[c] = CubeMapPipeDetail::scaledChannel(channels[c], scale);
                }
                // Alpha is set to 1 whatever was read, and scale does not apply to it.
                channels[3] = SFloat16::nearestEven(1.0f).m_bits;
                std::memcpy(destination + texel, channels, sizeof(channels));
            }
        }
        // Run after all faces are written, so the mips come from the scaled and clamped texels.
        image->generateMips(nullptr);
        image->save(path, 100);
    }
} // namespace Orvane::Engine
