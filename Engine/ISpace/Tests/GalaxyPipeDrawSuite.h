/*
 * Gives a group of GPU drawing tests long-lived shared objects, and the helpers to draw with them
 * and read the pixels back. SetUpTestSuite builds these objects once and keeps a construction
 * error as text. SetUp then reports that error, or resets the pipe's settings and opens a frame,
 * and TearDown closes the frame and detaches the pipes a test added. A test draws into a small
 * float texture through bindTarget and reads it with readTarget, or reads a square of a cube slice
 * with halfTexels. Because the pipe outlives each test, a changed setting must be one that SetUp
 * resets, or the test must put it back itself.
 */
#pragma once

// The galaxy pipe's drawing suite: one shared renderer, scene and galaxy pipe for all its tests.

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISpace/ISpace.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace GalaxyPipeSuite
{
    using namespace Orvane::Engine;

    namespace D3D11 = Orvane::D3D11;
    namespace Platform = Orvane::Platform;

    // Made by Tests/Data/make_density_images.py.
    inline CRefPtr<C2DImage> densityImage(const char* fileName)
    {
        const std::string path = std::string(ORVANE_TEST_DIR) + "/Data/" + fileName;
        CRefPtr<CResourceLocation> location =
            CResourceLocationManager::getInstance()->createFileLocation(CString(path.c_str()));
        // The loader's raw pointer is adopted, so its reference is taken over and released when
        // this local goes.
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(loadImageFile(CNameTag(), location.get()));
        // The cast gives null when the file holds another kind of image, so a caller then passes a
        // null image on.
        return CRefPtr<C2DImage>(dynamic_cast<C2DImage*>(image.get()));
    }

    // A density image of one grey value everywhere.
    inline CRefPtr<C2DImage> uniformImage(std::uint8_t value)
    {
        // Each of the four bytes of a pixel gets the value, alpha included. As a fraction of 255,
        // 178 is about 0.698 and 179 about 0.702, which lets a test step just across a density of
        // 0.7.
        const std::vector<std::uint8_t> pixels(16 * 16 * 4, value);
        return CImageManager::getInstance()->create2D(CNameTag::fromID(CNameTag::UnnamedID), 16, 16, 28,
                                                      pixels.data(), 1, 1);
    }

    // Component by component: the vector types have no comparison of their own.
    inline void expectVector(const SVec3DF& actual, float x, float y, float z)
    {
        // EXPECT_FLOAT_EQ allows four units in the last place, enough for values that went through
        // a few float operations.
        EXPECT_FLOAT_EQ(actual.x, x);
        EXPECT_FLOAT_EQ(actual.y, y);
        EXPECT_FLOAT_EQ(actual.z, z);
    }

    // Unlike the three-component overload, this one compares exactly. It suits clear colours and
    // fractions such as 0.25 that a float holds without rounding; a computed value may need a
    // tolerance instead.
    inline void expectVector(const SVec4DF& actual, float x, float y, float z, float w)
    {
        EXPECT_EQ(actual.x, x);
        EXPECT_EQ(actual.y, y);
        EXPECT_EQ(actual.z, z);
        EXPECT_EQ(actual.w, w);
    }

    // The index counts 16-bit halves, not bytes: channel 1 of RGBA texel 3 is index 13, read from
    // bytes 26 and 27. The copy avoids reading a byte buffer through a misaligned or wrongly typed
    // pointer. The caller keeps the index inside the buffer.
    inline float halfAt(const std::uint8_t* bytes, std::size_t index)
    {
        std::uint16_t bits;
        std::memcpy(&bits, bytes + index * 2, 2);
        return SFloat16::fromBits(bits).toFloat();
    }

    // Remembers the passes it is given, with their cameras.
    class CPassRecordingPipe : public CRenderPipe
    {
    public:
        explicit CPassRecordingPipe(CScene* scene) : CRenderPipe(scene, CNameTag()) {}
        void prepare(CCamera* camera) override
        {
            m_prepared.push_back(camera);
            CRenderPipe::prepare(camera);
        }
        void render(CCamera* camera) override
        {
            m_rendered.push_back(camera);
            CRenderPipe::render(camera);
        }
        // Plain pointers in call order, meant for comparing addresses; they do not keep a camera
        // alive. A test that checks several steps clears both lists between them.
        std::vector<CCamera*> m_prepared;
        std::vector<CCamera*> m_rendered;
    };

    // Draws, in colour k + 1 (red), a square facing the origin 5 units out along cube direction k
    // (-X, +X, -Y, +Y, +Z, -Z), covering the middle half of that face's view.
    class CFaceMarkerPipe : public CRenderPipe
    {
    public:
        // Culling has to be off because the six squares share one corner order. Seen from the
        // origin, the squares on the negative axes wind one way and those on the positive axes the
        // other, so culling either side would lose three markers.
        explicit CFaceMarkerPipe(CScene* scene) : CRenderPipe(scene, CNameTag())
        {
            SRasterStateDesc raster;
            raster.m_cullMode = 0;
            m_noCulling = getRenderer()->getStateBlockManager()->createRasterStateBlock(raster, CNameTag());
        }

    protected:
        void _renderOnScreen(CCamera*) override
        {
            // Entry k of both tables gives the axis and the side of marker k: k = 3 is axis 1 with
            // sign +1, so +Y.
            static const int axes[6] = {0, 0, 1, 1, 2, 2};
            static const float signs[6] = {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
            // Two triangles that share the diagonal from (-1, -1) to (1, 1).
            static const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
            C3DRenderer* renderer = getRenderer();
            renderer->setRasterState(m_noCulling.get());
            renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position | ImmediateFormat::Color);
            for (int k = 0; k < 6; ++k)
            {
                for (const auto& corner : corners)
                {
                    float p[3];
                    // The other two axes follow cyclically. For k = 3 this sets y = 5, then z and
                    // x to plus or minus 2.5. The edge thus lies at a slope of 2.5 / 5 = 0.5,
                    // while a 90 degree face view reaches slope 1, which leaves the face's corners
                    // in the clear colour.
                    p[axes[k]] = 5.0f * signs[k];
                    p[(axes[k] + 1) % 3] = 2.5f * corner[0];
                    p[(axes[k] + 2) % 3] = 2.5f * corner[1];
                    // Counting from 1 keeps the first marker apart from a black background. Values
                    // up to 6 need a float target, since a normalised format would clamp them to
                    // 1. The colour is set before emitVertex so that it belongs to this vertex.
                    renderer->setVertexColor(SColorF(static_cast<float>(k + 1), 0.0f, 0.0f, 1.0f));
                    renderer->setVertexPosition(p[0], p[1], p[2]);
                    renderer->emitVertex();
                }
            }
            renderer->endPrimitive();
        }

    private:
        CRefPtr<CRasterStateBlock> m_noCulling;
    };

    // One kernel, device, scene, galaxy and galaxy pipe for the suite: the device and the two volumes
    // the background pipe computes are most of a test's cost. Each test puts the pipe back in its
    // initial state first.
    struct SSharedGalaxy
    {
        // Declared first so that it is destroyed last: members go in reverse order, and the scene
        // below is built with a pointer to this manager. The same rule releases the pipe before
        // the galaxy, and the galaxy before the space manager and scene.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CSpaceManager> m_spaces;
        CRefPtr<CGalaxy> m_galaxy;
        CRefPtr<CGalaxyPipe> m_pipe;
        // Message of the exception that stopped construction, kept until SetUp can print it; empty
        // if none was caught.
        std::string m_failure;
        // The log as construction left it.
        std::string m_log;
        // What the pipe held right after construction, before any test used it.
        SVec3DF m_initialObserver;
        SVec3DF m_initialLastCubeMapPosition;
        bool m_initiallyDirty = false;
        // The starting value is neither on nor off, so a snapshot that was not taken cannot pass
        // for a sun that starts switched off.
        std::uint8_t m_initialSun = 0xFF;
    };

    class GalaxyPipeDrawTest : public Testing::CSharedRendererSuite
    {
    public:
        // With an even size the view's centre falls on a texel corner, so texel (8, 8), which the
        // tests read as the middle, lies half a texel right of and below it.
        static constexpr std::uint32_t TargetSize = 16;

        // GoogleTest runs this once, before the suite's first test. The steps depend on each
        // other: the scene needs the renderer, the space manager the scene, and the pipe the
        // galaxy.
        static void SetUpTestSuite()
        {
            s_suite = startSharedRenderer("GalaxyPipeTests");
            s_shared = new SSharedGalaxy();
            installISpace();
            // Set before the galaxy and its pipe are made, so that engine paths such as
            // $Engine/toc.xml resolve inside the source tree.
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            if (!s_suite->m_renderer)
            {
                // Leaves the pipe null, which the assertion at the start of SetUp turns into a
                // failure of the test.
                return;
            }
            s_shared->m_scene =
                CRefPtr<CScene>::adopt(new CScene(CNameTag(), s_suite->m_renderer.get(), &s_shared->m_entities));
            s_shared->m_spaces = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(s_shared->m_scene.get()));
            try
            {
                s_shared->m_spaces->createGalaxy(s_shared->m_galaxy, 7, 1u << 26, densityImage("galaxyArms.png").get(),
                                                 nullptr);
                s_shared->m_spaces->createGalaxyPipe(s_shared->m_pipe, CNameTag("GalaxyPipe"), s_shared->m_galaxy.get());
                s_shared->m_log = s_suite->log();
                // These values are copied here because SetUp moves the observer, sets the dirty
                // flag and switches the sun off before each test; read later, they would show
                // SetUp's values and not the constructor's.
                s_shared->m_initialObserver = s_shared->m_pipe->getObserverPosition();
                s_shared->m_initialLastCubeMapPosition = s_shared->m_pipe->getLastCubeMapPosition();
                s_shared->m_initiallyDirty = s_shared->m_pipe->isCubeMapDirty();
                s_shared->m_initialSun = s_shared->m_pipe->m_sunEnabled;
            }
            catch (const CException& error)
            {
                s_shared->m_failure = error.getMessage().getBuffer();
            }
        }

        // Takes things down in the reverse of their making: the shared pipe, galaxy and scene go
        // while the ISpace module and the renderer they were built on still exist.
        static void TearDownTestSuite()
        {
            delete s_shared;
            s_shared = nullptr;
            CFileUtils::removeAlias("Engine");
            uninstallISpace();
            endSharedRenderer(s_suite);
        }

    protected:
        void SetUp() override
        {
            ASSERT_TRUE(s_shared->m_pipe) << s_shared->m_failure << "\n" << sharedLog();
            m_renderer = s_suite->m_renderer.get();
            m_pipe = s_shared->m_pipe.get();
            // Marks where this test's share of the common log begins, so that TearDown can print
            // that part alone.
            m_logStart = sharedLog().size();
            m_pipe->m_enabled = true;
            m_pipe->m_skyCubeMap = true;
            m_pipe->m_orientation = SMatrix44F();
            m_pipe->m_sunEnabled = 0;
            m_pipe->m_sunDirection = SVec3DF(1.0f, 0.0f, 0.0f);
            m_pipe->m_sunColorIntensity = SVec3DF(1000.0f, 1000.0f, 1000.0f);
            m_pipe->m_sunAngle = 10.0f;
            m_pipe->setObserverPosition(SVec3DD(0.0, 0.0, 0.0));
            // Needed besides the observer reset: the faces are redrawn after a move of more than
            // one unit or when this flag is set. A previous test that also ended at the origin
            // would otherwise leave its own picture in the cube.
            m_pipe->setCubeMapDirty();
            background()->m_enabled = true;
            // The dust has tests of its own; the others look at what the rest draws.
            m_pipe->getParticlePipe()->m_enabled = false;
            // A new camera for each test, so that changes to rotation, field of view or planes do
            // not carry over.
            m_camera = s_shared->m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            m_camera->setNearPlane(1.0f);
            m_camera->setFarPlane(5000.0f);
            m_renderer->beginFrame();
            m_renderer->resetStates();
        }

        void TearDown() override
        {
            if (HasFailure())
            {
                std::cout << sharedLog().substr(m_logStart);
            }
            // SetUp opened the frame. The status check leaves out endFrame if the frame is no
            // longer open.
            if (m_renderer->getFrameStatus() == 1)
            {
                m_renderer->endFrame();
            }
            // The pipe is shared, so a child left behind would be drawn by later tests and would
            // break the one that expects exactly two children. The test's own references are gone
            // by now; the pipe's child list is what still holds these.
            for (CRenderPipe* extra : m_extraChildren)
            {
                m_pipe->removeChild(extra, false);
            }
            m_extraChildren.clear();
            m_camera = nullptr;
            m_view = nullptr;
            m_target = nullptr;
        }

        static std::string sharedLog() { return s_suite->log(); }

        CGalaxyBackgroundPipe* background() const { return m_pipe->getBackgroundPipe(); }

        // TPipe must have a constructor taking a scene. The caller may drop the returned
        // reference, as the child stays attached until TearDown removes it.
        template <typename TPipe> CRefPtr<TPipe> addChild()
        {
            auto child = CRefPtr<TPipe>::adopt(new TPipe(s_shared->m_scene.get()));
            m_pipe->addChild(child.get());
            m_extraChildren.push_back(child.get());
            return child;
        }

        // An RGBA32F target cleared to the colour and bound alone.
        void bindTarget(const float clear[4])
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = TargetSize;
            desc.m_height = TargetSize;
            // Full floats keep light above 1 unclamped, so a sun of 2.0 or a marker of 6.0 reads
            // back as drawn.
            desc.m_format = D3D11::Format::R32G32B32A32Float;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CTexture2D* texture = nullptr;
            // A failed assertion returns from this function, not from the test that called it;
            // such assertions also need a function returning void.
            ASSERT_EQ(s_suite->m_device->getDevice()->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            m_target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CRenderTargetView* view = nullptr;
            ASSERT_EQ(s_suite->m_device->getDevice()->createRenderTargetView(texture, nullptr, &view),
                      Platform::TResult::Ok);
            m_view = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
            D3D11::CDeviceContext* context = s_suite->m_device->getImmediateContext();
            context->clearRenderTargetView(view, clear);
            // No depth buffer is bound, so what is drawn later lands over or adds to what is
            // there, whatever its distance.
            context->omSetRenderTargets(1, &view, nullptr);
            m_renderer->setViewport(SViewport(static_cast<float>(TargetSize), static_cast<float>(TargetSize)));
        }

        // The target gives 16 x 16 texels of 16 bytes, so 4,096 bytes become 1,024 floats, four to
        // a texel and row after row, the layout that texel() indexes.
        std::vector<float> readTarget()
        {
            const std::vector<std::uint8_t> bytes = Testing::readSubresource(*s_suite->m_device, m_target.get(), 0);
            std::vector<float> texels(bytes.size() / 4);
            std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
            return texels;
        }

        // The galaxy pipe's on-screen pass into a black target; the texels read back.
        std::vector<float> drawOnScreen()
        {
            static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            bindTarget(black);
            // This pass does not refresh the sky cube. In cube-map mode a test calls prepare()
            // first, or it sees the faces from the last time they were rendered.
            m_pipe->render(m_camera.get());
            return readTarget();
        }

        // A particle pipe's passes over one instance alone, into a grey target; the texels read back.
        std::vector<float> drawParticlesOverGrey(CParticlePipe* pipe, CParticleSystemInstance* instance)
        {
            // The tests write particle positions and sizes by hand, so the bounds are brought up
            // to date before the pipe is given the instance.
            instance->updateBounds();
            pipe->setOctree(instance);
            static const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            bindTarget(grey);
            pipe->prepare(m_camera.get());
            pipe->render(m_camera.get());
            // The instance belongs to the caller and may be destroyed while the pipe lives on, so
            // the pipe must not keep pointing at it.
            pipe->setOctree(nullptr);
            return readTarget();
        }

        // Texel (8, 8) starts at float (8 x 16 + 8) x 4 = 544. Both coordinates must be below
        // TargetSize; nothing checks them here.
        static SVec4DF texel(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y)
        {
            const float* at = texels.data() + (std::size_t{y} * TargetSize + x) * 4;
            return SVec4DF(at[0], at[1], at[2], at[3]);
        }

        // A square of RGBA16F texels of a slice (side texels from x, y), row by row, through a staging texture of
        // its own (a whole 2048 x 2048 slice would cost a 32 MB copy).
        static std::vector<SVec4DF> halfTexels(CTexture* texture, std::uint32_t slice, std::uint32_t x, std::uint32_t y,
                                               std::uint32_t side = 1)
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = side;
            desc.m_height = side;
            desc.m_format = D3D11::Format::R16G16B16A16Float;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
            // form.
            EXPECT_EQ(s_suite->m_device->getDevice()->createTexture2D(&desc, nullptr, &staging), Platform::TResult::Ok);
            // The fill of -1 marks texels that were not read. If the staging texture cannot be
            // made, the caller still gets a vector of the right size, with values unlike any light
            // the tests expect.
            std::vector<SVec4DF> texels(std::size_t{side} * side, SVec4DF(-1.0f, -1.0f, -1.0f, -1.0f));
            if (staging == nullptr)
            {
                return texels;
            }
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            D3D11::SBox box;
            // Right and bottom are exclusive. The box also needs a depth of one, since Direct3D
            // treats a box with no extent as empty and copies nothing.
            box.m_left = x;
            box.m_top = y;
            box.m_right = x + side;
            box.m_bottom = y + side;
            box.m_back = 1;
            D3D11::CDeviceContext* context = s_suite->m_device->getImmediateContext();
            // The slice can serve as the subresource index because the sky cube has a single mip
            // level; with more levels it would have to be multiplied by their count. The source
            // must already be RGBA16F, as a copy does not convert texels.
            context->copySubresourceRegion(staging, 0, 0, 0, 0, static_cast<CDX11Texture*>(texture)->getResource(), slice,
                                           &box);
            D3D11::SMappedSubresource mapped;
            // Mapping for reading waits until the GPU has finished the copy.
            EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
            for (std::uint32_t row = 0; row < side; ++row)
            {
                // Rows are stepped by the mapped pitch, which the driver may make larger than the
                // side x 8 bytes that a row of texels fills.
                const auto* bytes = static_cast<const std::uint8_t*>(mapped.m_data) + std::size_t{row} * mapped.m_rowPitch;
                for (std::uint32_t column = 0; column < side; ++column)
                {
                    texels[std::size_t{row} * side + column] =
                        SVec4DF(halfAt(bytes, column * 4), halfAt(bytes, column * 4 + 1), halfAt(bytes, column * 4 + 2),
                                halfAt(bytes, column * 4 + 3));
                }
            }
            context->unmap(staging, 0);
            return texels;
        }

        // Makes a staging texture and waits for the GPU on each call; to look at a whole area, one
        // halfTexels call is much cheaper.
        static SVec4DF halfTexel(CTexture* texture, std::uint32_t slice, std::uint32_t x, std::uint32_t y)
        {
            return halfTexels(texture, slice, x, y)[0];
        }

        // Reads subresource 0 alone: the whole volume for a 3D texture with one mip level, but
        // just the first face of a cube. The cast is unchecked, so the texture must come from the
        // DX11 renderer.
        static std::vector<std::uint8_t> textureBytes(CTexture* texture)
        {
            return Testing::readSubresource(*s_suite->m_device, static_cast<CDX11Texture*>(texture)->getResource(), 0);
        }

        // Static because GoogleTest makes a new fixture object for each test, while these two must
        // last for the whole suite.
        static inline SSharedRenderer* s_suite = nullptr;
        static inline SSharedGalaxy* s_shared = nullptr;
        C3DRenderer* m_renderer = nullptr;
        // Borrowed from the shared galaxy, like the renderer above from the suite; SetUp fills
        // both in again for each test.
        CGalaxyPipe* m_pipe = nullptr;
        CRefPtr<CPerspectiveCamera> m_camera;
        std::vector<CRenderPipe*> m_extraChildren;
        D3D11::CRef<D3D11::CTexture2D> m_target;
        D3D11::CRef<D3D11::CRenderTargetView> m_view;
        std::size_t m_logStart = 0;
    };
} // namespace GalaxyPipeSuite
