/*
 * Exercises the renderer's factory methods for shaders, buffers, textures and occlusion queries,
 * and its building of shader file paths. Objects are requested through the renderer's general
 * interface, then cast to their Direct3D 11 classes so that the device descriptions and contents
 * can be examined. Requests that cannot be met end in a null result, an exception or a logged
 * assertion, depending on the factory, and the tests pin down which. The query tests also draw
 * through immediate mode and poll for the sample count after a flush.
 */
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11OcclusionQuery.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <chrono>
#include <numeric>
#include <thread>

namespace Orvane::Engine::Testing
{
    namespace
    {
        const char* const FactoryVertexSource =
            "float4 VSMain(float3 p : POSITION) : SV_Position { return float4(p, 1); }";

        class DX11RendererFactories : public CDX11RendererDrawTest
        {
        protected:
            // A 32-byte vertex: position, normal and two floats of texture coordinates.
            CRefPtr<CVertexFormat> vertex32()
            {
                CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
                format->addComponentOfType(1, TVertexComponentType::Float3);
                format->addComponentOfType(3, TVertexComponentType::Float3);
                format->addComponentOfType(6, TVertexComponentType::Float2);
                format->commit();
                return format;
            }

            // Polls without flushing until the result is there; false when it has not come in 10 s.
            static bool waitForResult(COcclusionQuery& query)
            {
                // A steady clock keeps the limit at ten seconds even if the system time is changed
                // meanwhile.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < deadline)
                {
                    // Since polling does not flush, the caller has to flush the renderer after
                    // ending the query; otherwise the commands may still be waiting and the result
                    // may not come.
                    if (query.isResultAvailable())
                    {
                        return true;
                    }
                    std::this_thread::yield();
                }
                return false;
            }

            static D3D11::SBufferDesc descOf(D3D11::CBuffer* buffer)
            {
                // A null buffer is recorded as a failure and answered with a default description,
                // so the caller's comparisons can go on without dereferencing null.
                EXPECT_NE(buffer, nullptr);
                return buffer != nullptr ? buffer->desc() : D3D11::SBufferDesc();
            }
        };
    } // namespace

    // Each shader-model code needs its Direct3D shader model; a device below it gets no shader.
    TEST_F(DX11RendererFactories, ShadersNeedTheDeviceShaderModel)
    {
        struct SCase
        {
            D3D11::TFeatureLevel m_level;
            TShaderModel m_model;
            bool m_made;
        };
        // The pairs lie on both sides of each limit: SM50 works at level 11_0 but not 10_1, SM41
        // at 10_1 but not 10_0, and SM40 still at 10_0.
        const SCase cases[] = {
            {D3D11::TFeatureLevel::Level11_0, TShaderModel::SM50, true},
            {D3D11::TFeatureLevel::Level10_1, TShaderModel::SM50, false},
            {D3D11::TFeatureLevel::Level10_1, TShaderModel::SM41, true},
            {D3D11::TFeatureLevel::Level10_0, TShaderModel::SM41, false},
            {D3D11::TFeatureLevel::Level10_0, TShaderModel::SM40, true},
        };
        for (const SCase& c : cases)
        {
            // The old renderer is released before its device is replaced. The level limit is set
            // before createDevice because a device's feature level is fixed when it is created.
            m_renderer = nullptr;
            D3D11::runtimeOptions().m_maxFeatureLevel = c.m_level;
            m_device = createDevice();
            ASSERT_TRUE(m_device);
            startRenderer();
            CRefPtr<CVertexShader> shader = m_renderer->createVertexShader(
                CNameTag("factory_vs"), CString(FactoryVertexSource), c.m_model, 0, nullptr);
            // Refusal shows as a null pointer rather than an exception, so the outcome can be
            // compared as a boolean.
            EXPECT_EQ(static_cast<bool>(shader), c.m_made)
                << "level " << std::hex << static_cast<std::uint32_t>(c.m_level) << " model "
                << static_cast<std::uint32_t>(c.m_model);
        }
        // A technique without a single shader is refused as well, again with a null result.
        EXPECT_FALSE(m_renderer->createShaderTechnique(CNameTag("none"), nullptr, nullptr, nullptr));
    }

    TEST_F(DX11RendererFactories, BuffersTakeTheirUsageAndAreCountedWhileTheyLive)
    {
        // The counter is static and so not tied to this renderer; buffers made elsewhere may
        // already be in it. The test therefore compares differences with this starting value.
        const std::int64_t before = CDX11Renderer::getBufferMemory(TBufferType::Vertex);
        CRefPtr<CVertexBuffer> dynamic =
            m_renderer->createVertexBuffer(vertex32().get(), TBufferUsage::Dynamic, 100, 0);
        const D3D11::SBufferDesc vertexDesc = descOf(static_cast<CDX11VertexBuffer*>(dynamic.get())->getD3DBuffer());
        // One hundred vertices of 32 bytes each.
        EXPECT_EQ(vertexDesc.m_byteWidth, 3200u);
        EXPECT_EQ(vertexDesc.m_usage, D3D11::TUsage::Dynamic);
        EXPECT_EQ(vertexDesc.m_cpuAccessFlags, D3D11::CpuAccess::Write);
        EXPECT_EQ(vertexDesc.m_bindFlags, D3D11::Bind::VertexBuffer);
        EXPECT_EQ(CDX11Renderer::getBufferMemory(TBufferType::Vertex) - before, 3200);
        // This drops the test's reference to the buffer, and the counter must fall back at once,
        // without waiting for a flush or the end of a frame.
        dynamic = nullptr;
        EXPECT_EQ(CDX11Renderer::getBufferMemory(TBufferType::Vertex), before);

        const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
        // Six 32-bit indices take 24 bytes. An immutable buffer cannot be written later, so the
        // data goes in at creation, and the CpuCopy flag makes the factory keep a second copy in
        // memory.
        CRefPtr<CIndexBuffer> index =
            m_renderer->createIndexBuffer(true, TBufferUsage::Static, indices, 6, CBuffer::CpuCopy);
        D3D11::CBuffer* indexBuffer = static_cast<CDX11IndexBuffer*>(index.get())->getD3DBuffer();
        const D3D11::SBufferDesc indexDesc = descOf(indexBuffer);
        EXPECT_EQ(indexDesc.m_byteWidth, 24u);
        EXPECT_EQ(indexDesc.m_usage, D3D11::TUsage::Immutable);
        EXPECT_EQ(indexDesc.m_bindFlags, D3D11::Bind::IndexBuffer);
        const std::vector<std::uint8_t> stored = readDeviceBuffer(*m_device, indexBuffer);
        ASSERT_EQ(stored.size(), 24u);
        EXPECT_EQ(std::memcmp(stored.data(), indices, 24), 0);
        ASSERT_NE(index->getCpuCopy(), nullptr);
        EXPECT_EQ(std::memcmp(index->getCpuCopy(), indices, 24), 0);

        CRefPtr<CStructuredBuffer> structured =
            m_renderer->createStructuredBuffer(TBufferUsage::Default, 8, 12, CBuffer::UnorderedAccess);
        auto* deviceStructured = static_cast<CDX11StructuredBuffer*>(structured.get());
        const D3D11::SBufferDesc structuredDesc = descOf(deviceStructured->getD3DBuffer());
        // Shader access is given without being asked for, while unordered access follows from the
        // flag in the call.
        EXPECT_EQ(structuredDesc.m_bindFlags, D3D11::Bind::ShaderResource | D3D11::Bind::UnorderedAccess);
        EXPECT_EQ(structuredDesc.m_miscFlags, D3D11::Misc::BufferStructured);
        EXPECT_EQ(structuredDesc.m_structureByteStride, 12u);
        // The factory has already created both views; no separate call to create them is needed,
        // unlike for a structured buffer constructed directly.
        EXPECT_NE(deviceStructured->getShaderResourceView(), nullptr);
        EXPECT_NE(deviceStructured->getUnorderedAccessView(), nullptr);
    }

    TEST_F(DX11RendererFactories, StaticBuffersNeedTheirData)
    {
        const char* const message = "Cannot create a static buffer without providing initial data.\n";
        CRefPtr<CVertexFormat> format = vertex32();
        // This overload has no data parameter, so a static request can never succeed through it.
        // The next one takes data but receives null, and both end in the same message.
        EXPECT_EQ(messageOf([&] { m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, 4, 0); }),
                  message);
        EXPECT_EQ(messageOf([&] { m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, nullptr, 4, 0); }),
                  message);
        EXPECT_EQ(messageOf([&] { m_renderer->createIndexBuffer(false, TBufferUsage::Static, nullptr, 4, 0); }),
                  message);
        EXPECT_EQ(messageOf([&] { m_renderer->createStructuredBuffer(TBufferUsage::Static, 4, 4, 0, nullptr); }),
                  message);
    }

    TEST_F(DX11RendererFactories, OversizedTexturesAreAssertedAndStillMade)
    {
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        // The width exceeds the 8192 that the renderer asserts but equals Direct3D 11's limit of
        // 16384 for 2D textures, so the device can still create it. A height of 1 keeps the
        // texture small.
        desc.m_width = 16384;
        desc.m_height = 1;
        desc.m_mipCount = 1;
        desc.m_format = D3D11::Format::R8G8B8A8Unorm;
        desc.m_usage = TTextureUsage::Default;
        CRefPtr<CTexture> texture = m_renderer->createTextureFromImage(CNameTag("wide"), desc, nullptr);
        // The assertion is written to the log and execution continues, which is why a usable
        // texture can be expected below.
        EXPECT_EQ(count(log(), "Assert failed: desc.m_width <= 8192"), 1u);
        ASSERT_TRUE(texture);
        EXPECT_NE(static_cast<CDX11Texture*>(texture.get())->getResource(), nullptr);
    }

    TEST_F(DX11RendererFactories, ShaderFilePathsTakeTheStageExtension)
    {
        // Each stage code is a single bit, from 1 to 32, and each has its own extension.
        const std::pair<std::uint32_t, const char*> stages[] = {{1, ".vsh"}, {2, ".psh"},  {4, ".gsh"},
                                                                {8, ".csh"}, {16, ".hsh"}, {32, ".dsh"}};
        for (const auto& [stage, extension] : stages)
        {
            CString path;
            m_renderer->getShaderFilePath(CString("sky"), stage, path);
            // The expected path goes through the same resolver, so the test does not depend on
            // where $Engine points on the machine.
            const CString expected = CFileUtils::resolvePath(CString("$Engine\\Shaders\\HLSL\\sky") + extension);
            EXPECT_STREQ(path.getBuffer(), expected.getBuffer());
        }
        CString path;
        // The value 3 combines the bits of two stages and matches neither, so it is rejected
        // rather than taken as the first one.
        EXPECT_EQ(messageOf([&] { m_renderer->getShaderFilePath(CString("sky"), 3, path); }),
                  "Unrecognized shader type!");
    }

    TEST_F(DX11RendererFactories, OcclusionQueryNamesCarryTheIdInHexadecimal)
    {
        // The cases from 16 up separate hexadecimal from decimal: 16 becomes 10, and 0xabc becomes
        // abc, in lower case without prefix or padding.
        const std::pair<std::uint32_t, const char*> cases[] = {
            {0, "OcclusionQuery_0"}, {2, "OcclusionQuery_2"}, {16, "OcclusionQuery_10"}, {0xabc, "OcclusionQuery_abc"}};
        for (const auto& [id, name] : cases)
        {
            // The query is constructed directly, not through the factory, so that the test can
            // choose the id.
            CDX11OcclusionQuery query(m_renderer.get(), id);
            EXPECT_STREQ(query.getName().getString().getBuffer(), name);
            EXPECT_EQ(query.getID(), id);
            ASSERT_NE(query.getD3DQuery(), nullptr) << log();
            EXPECT_EQ(query.getD3DQuery()->getDebugName(), name);
        }
    }

    // Queries are numbered over the process; one around a 64 x 64 square drawn in immediate mode counts
    // its 4,096 samples once the poll says the result is there.
    TEST_F(DX11RendererFactories, OcclusionQueryCountsAnImmediateSquare)
    {
        CRefPtr<COcclusionQuery> first = m_renderer->createOcclusionQuery();
        CRefPtr<COcclusionQuery> query = m_renderer->createOcclusionQuery();
        const std::uint32_t id = static_cast<CDX11OcclusionQuery*>(query.get())->getID();
        // Only the step between two queries is checked, because the first number depends on how
        // many were created earlier in the process.
        EXPECT_EQ(id, static_cast<CDX11OcclusionQuery*>(first.get())->getID() + 1);
        EXPECT_STREQ(query->getName().getString().getBuffer(), CString().format("OcclusionQuery_%x", id).getBuffer());

        EXPECT_FALSE(query->isResultAvailable()) << "never begun";
        // Asking for the result of a query that was never begun gives 0 and does not wait.
        EXPECT_EQ(query->getResult(), 0u);

        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The square runs from -0.5 to 0.5, half of the target in each direction, so on 128 x 128
        // pixels it covers 64 x 64 = 4096.
        bindTarget(128, 128, clear);
        m_renderer->beginFrame();
        query->begin();
        m_renderer->beginPrimitive(TPrimitiveType::TriangleStrip, ImmediateFormat::Position);
        // The corners go upper left, upper right, lower left, lower right, the zigzag order in
        // which a strip forms two triangles that fill the square without overlapping.
        for (const SVec2DF& corner :
             {SVec2DF(-0.5f, 0.5f), SVec2DF(0.5f, 0.5f), SVec2DF(-0.5f, -0.5f), SVec2DF(0.5f, -0.5f)})
        {
            m_renderer->setVertexPosition(corner);
            m_renderer->emitVertex();
        }
        // The primitive is closed before the query ends, so its draw falls between begin and end
        // and is counted.
        m_renderer->endPrimitive();
        query->end();
        // waitForResult does not flush, so the commands are sent to the device here, before the
        // polling starts.
        m_renderer->flush();
        ASSERT_TRUE(waitForResult(*query));
        EXPECT_EQ(query->getResult(), 4096u);

        // Begun again with nothing drawn.
        query->begin();
        query->end();
        m_renderer->flush();
        ASSERT_TRUE(waitForResult(*query));
        EXPECT_EQ(query->getResult(), 0u);
        m_renderer->endFrame();
    }
} // namespace Orvane::Engine::Testing
