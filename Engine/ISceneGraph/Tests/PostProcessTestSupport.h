#pragma once
// Post-processing over the real renderer: the scene graph's shader library registered, a scene, the engine
// data of the source tree and a back buffer of a given size (a recording swap chain gives the size; the
// passes draw into targets of their own). CSharedPostProcessTest suites share one kernel, device and renderer;
// the others make them per test.

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "SharedDeviceSuite.h"
#include "TextureReadback.h"

#include <cstring>
#include <iostream>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CPostProcessTest : public CDX11RendererDrawTest
    {
    protected:
        // The suite's kernel, device and renderer, started, handed on and ended as the shared device suites do.
        struct SSuiteRenderer : CSharedDeviceSuiteTest
        {
            using CSharedDeviceSuiteTest::endSceneGraphRenderer;
            using CSharedDeviceSuiteTest::leaveRendererIdle;
            using CSharedDeviceSuiteTest::SSharedRenderer;
            using CSharedDeviceSuiteTest::startSceneGraphRenderer;
            void TestBody() override {}
        };

        void SetUp() override
        {
            if (s_suite != nullptr)
            {
                ASSERT_TRUE(s_suite->m_renderer) << s_suite->log();
                m_logStart = s_suite->log().size();
                m_device = s_suite->m_device;
                m_renderer = s_suite->m_renderer;
            }
            else
            {
                CDX11RendererDrawTest::SetUp();
                installISceneGraph();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            }
            _startScene();
        }

        // What this test logged.
        std::string log()
        {
            return s_suite != nullptr ? s_suite->log().substr(m_logStart) : CDX11RendererDrawTest::log();
        }

        // A new device, renderer and scene, for a test that changed the stand-in's options first. Not in a shared
        // suite: a second renderer cannot be made beside the suite's.
        void restartRenderer()
        {
            ASSERT_EQ(s_suite, nullptr) << "a shared suite cannot restart its renderer";
            m_renderer->endFrame();
            m_scene = nullptr;
            m_renderer = nullptr;
            m_device = createDevice();
            ASSERT_TRUE(m_device);
            startRenderer();
            _startScene();
        }

        void _startScene()
        {
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &m_entities));
            // A frame is open with the renderer's default states on the device.
            m_renderer->beginFrame();
            m_renderer->resetStates();
        }

        void TearDown() override
        {
            if (HasFailure())
            {
                std::cout << log();
            }
            if (m_renderer && m_renderer->getFrameStatus() == 1)
            {
                m_renderer->endFrame();
            }
            m_scene = nullptr;
            if (m_chain != nullptr)
            {
                m_renderer->setSwapChain(nullptr);
                m_chain->release();
                m_chain = nullptr;
            }
            if (s_suite != nullptr)
            {
                // The suite's renderer goes on to the next test with no technique attached and no frame open, and
                // the stand-in's options are reset as a kernel's uninstall resets them.
                SSuiteRenderer::leaveRendererIdle(s_suite->m_renderer.get());
                m_depthView = nullptr;
                m_depthTarget = nullptr;
                m_view = nullptr;
                m_target = nullptr;
                m_renderer = nullptr;
                m_device = nullptr;
                Orvane::D3D11::resetRuntimeOptions();
                return;
            }
            m_renderer = nullptr;
            uninstallISceneGraph();
            CFileUtils::removeAlias("Engine");
            CDX11RendererDrawTest::TearDown();
        }

        void setBackBuffer(std::uint32_t width, std::uint32_t height)
        {
            if (m_chain == nullptr)
            {
                m_chain = new CRecordingSwapChain(width, height);
                m_renderer->setSwapChain(m_chain);
            }
            else
            {
                m_chain->m_desc.m_width = width;
                m_chain->m_desc.m_height = height;
            }
        }

        // Points a library shader's name at another file until the guard goes; the shader must not be
        // loaded while the guard lives.
        class CReplacedShader
        {
        public:
            CReplacedShader(const char* name, const std::string& path) : m_name(name)
            {
                EXPECT_TRUE(CNameManager::getEntry(m_name, m_type, m_source, m_params)) << name;
                CRefPtr<CFileResourceLocation> location =
                    CResourceLocationManager::getInstance()->createFileLocation(CString(path.c_str()));
                CNameManager::registerNamed(m_name, m_type, location.get(), m_params, true);
            }
            ~CReplacedShader() { CNameManager::registerNamed(m_name, m_type, m_source.get(), m_params, true); }
            CReplacedShader(const CReplacedShader&) = delete;
            CReplacedShader& operator=(const CReplacedShader&) = delete;

        private:
            CNameTag m_name;
            CNameTag m_type;
            CRefPtr<CReferenced> m_source;
            void* m_params = nullptr;
        };

        CRefPtr<CRenderTargetView> floatTarget(std::uint32_t width, std::uint32_t height)
        {
            return PostPasses::createTarget(m_renderer.get(), width, height, PostPasses::FormatRGBA32F);
        }

        // RGBA32F texels, row after row.
        void upload(CTexture* texture, const std::vector<float>& texels)
        {
            context()->updateSubresource(static_cast<CDX11Texture*>(texture)->getResource(), 0, nullptr, texels.data(),
                                         texture->getWidth() * 16, 0);
        }

        // RGBA16F texels from floats (normal values and zero only).
        void uploadHalf(CTexture* texture, const std::vector<float>& texels)
        {
            std::vector<std::uint16_t> halves;
            for (float value : texels)
            {
                std::uint32_t bits;
                std::memcpy(&bits, &value, 4);
                const std::uint32_t sign = (bits >> 16) & 0x8000u;
                const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 112;
                halves.push_back(value == 0.0f ? 0
                                               : static_cast<std::uint16_t>(sign | (exponent << 10) |
                                                                            ((bits >> 13) & 0x3FFu)));
            }
            context()->updateSubresource(static_cast<CDX11Texture*>(texture)->getResource(), 0, nullptr, halves.data(),
                                         texture->getWidth() * 8, 0);
        }

        void fill(CTexture* texture, float r, float g, float b, float a)
        {
            std::vector<float> texels;
            for (std::uint32_t i = 0; i < texture->getWidth() * texture->getHeight(); ++i)
            {
                texels.insert(texels.end(), {r, g, b, a});
            }
            upload(texture, texels);
        }

        // The texels as floats: 32-bit formats as they are, 16-bit ones widened.
        std::vector<float> floats(CTexture* texture) { return textureFloats(*m_device, texture); }

        static float half(std::uint16_t bits) { return halfToFloat(bits); }

        // A technique of the pass-through vertex shader and a pixel shader from source.
        CRefPtr<CShaderTechnique> techniqueFromSource(const char* name, const char* pixelSource)
        {
            CRefPtr<CVertexShader> vertex = m_renderer->getShaderManager()->findVertexShader(CNameTag("_orvane_passThrough"));
            CRefPtr<CPixelShader> pixel =
                m_renderer->createPixelShader(CNameTag(name), CString(pixelSource), TShaderModel::SM50, 0, nullptr);
            EXPECT_TRUE(vertex) << log();
            EXPECT_TRUE(pixel) << log();
            return m_renderer->createShaderTechnique(CNameTag(name), vertex.get(), pixel.get(), nullptr);
        }

        static float constantFloat(CShaderTechnique* technique, const char* name, std::uint32_t index = 0)
        {
            CShaderConstant* constant = PostPasses::findConstant(technique, name);
            EXPECT_NE(constant, nullptr) << name;
            float value = 0.0f;
            if (constant != nullptr)
            {
                std::memcpy(&value, constant->getData() + index * 4, 4);
            }
            return value;
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRecordingSwapChain* m_chain = nullptr;

        // Set while a CSharedPostProcessTest suite runs.
        static inline SSuiteRenderer::SSharedRenderer* s_suite = nullptr;
        std::size_t m_logStart = 0;
    };

    // Post-processing suites whose tests keep the renderer they are given (none restarts it): one kernel, device
    // and renderer for the suite (starting them was most of what a short test cost), a scene per test.
    class CSharedPostProcessTest : public CPostProcessTest
    {
    public:
        static void SetUpTestSuite()
        {
            s_suite = SSuiteRenderer::startSceneGraphRenderer("D3DTests", 0);
        }

        // Also for a derived suite that hid SetUpTestSuite to make its renderers per test.
        static void TearDownTestSuite()
        {
            if (s_suite == nullptr)
            {
                return;
            }
            SSuiteRenderer::endSceneGraphRenderer(s_suite);
        }
    };
} // namespace Orvane::Engine::Testing
