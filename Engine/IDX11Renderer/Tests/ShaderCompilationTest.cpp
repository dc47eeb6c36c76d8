/*
 * Checks how shader source becomes compiled code through compileShaders(), which takes an array of
 * requests and appends its results to the caller's array. The fixture's request() fills in a
 * request, the shared HLSL strings give one good vertex shader, one good pixel shader and one that
 * fails, and codeVersion() reads back the shader model that compiled code declares. Failures are
 * looked for both in a result's messages and in the text of log(). Compiling here needs just the
 * rendering system; a device is created where the code has to become real shaders, and the last
 * test draws with them and reads the pixels back.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "ID3DShared/CD3DDeviceShaderCode.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <cstring>
#include <filesystem>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11ShaderCompilation : public CDX11Test
        {
        protected:
            // The base fixture is set up first and torn down last, so the rendering system exists
            // only while the base's state does. Keep the two overrides mirrored.
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
            }

            void TearDown() override
            {
                // Assigning null drops the fixture's reference before the base class takes its own
                // state apart.
                m_system = nullptr;
                CDX11Test::TearDown();
            }

            // Fills in what every test needs and leaves the defines and flags as the request type
            // initialises them; a test that wants them sets them on the returned value.
            static SShaderCompileRequest request(const char* source, const char* entry, std::uint32_t stage,
                                                 std::uint32_t model, const char* fileName = "test.hlsl")
            {
                SShaderCompileRequest r;
                r.source = source;
                r.fileName = fileName;
                r.entryPoint = entry;
                r.shaderType = stage;
                r.shaderModel = model;
                return r;
            }

            // The shader model the compiled code declares, as major * 10 + minor.
            static std::uint32_t codeVersion(CDeviceShaderCode* code)
            {
                // Starts as null so that a failed reflection can be told apart below. The EXPECT
                // records the failure without ending the test, and the 0 returned then matches no
                // version a test compares with.
                D3DCompiler::CShaderReflection* reflection = nullptr;
                EXPECT_EQ(D3DCompiler::reflect(code->getBytes(), code->getSize(), &reflection), Platform::TResult::Ok);
                if (reflection == nullptr)
                {
                    return 0;
                }
                D3DCompiler::SShaderDesc desc;
                reflection->getDesc(&desc);
                reflection->release();
                // For example, ps_4_1 gives 4 * 10 + 1 = 41 and vs_5_0 gives 50.
                return D3DCompiler::getMajorVersion(desc.version) * 10 + D3DCompiler::getMinorVersion(desc.version);
            }

            CRefPtr<CDX11RenderingSystem> m_system;
        };

        // Builds one triangle from the vertex id alone, so drawing needs no vertex buffer. Ids 0,
        // 1 and 2 give uv (0,0), (2,0) and (0,2), hence positions (-1,1), (3,1) and (-1,-3), which
        // cover the whole -1..1 clip square.
        constexpr const char* VertexSource = "float4 VSMain(uint id : SV_VertexID) : SV_Position\n"
                                             "{\n"
                                             "    float2 uv = float2((id << 1) & 2, id & 2);\n"
                                             "    return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);\n"
                                             "}\n";
        // _ORVANE_D3D11 is declared neither here nor in the requests, so this compiles only if the
        // back end adds the define itself. Its value becomes the red channel.
        constexpr const char* PixelSource = "float4 PSMain() : SV_Target { return float4(_ORVANE_D3D11, 0, 0, 1); }\n";
        // Fails on an undeclared name, which the tests can then search for in the compiler's
        // messages.
        constexpr const char* BrokenSource = "float4 PSMain() : SV_Target { return undefinedThing; }\n";
    } // namespace

    TEST_F(DX11ShaderCompilation, ABatchAppendsItsResultsInRequestOrder)
    {
        const SShaderCompileRequest requests[] = {
            request(VertexSource, "VSMain", ShaderStage::Vertex, 5),
            request(BrokenSource, "PSMain", ShaderStage::Pixel, 5, "broken.psh"),
            request(PixelSource, "PSMain", ShaderStage::Pixel, 3),
        };
        CArray<CRefPtr<CShaderCompilerResult>> results;
        // Two single-request calls put results at indexes 0 and 1. The batch of three below must
        // leave them in place and add indexes 2 to 4, for 5 in total.
        ASSERT_TRUE(m_system->compileShaders(requests, 1, results));
        ASSERT_TRUE(m_system->compileShaders(requests + 2, 1, results));
        // One bad request makes the whole call return false, yet the requests after it are still
        // compiled: results[4] is expected to hold code.
        EXPECT_FALSE(m_system->compileShaders(requests, 3, results));
        ASSERT_EQ(results.getSize(), 5u);

        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        const std::uint32_t stages[] = {ShaderStage::Vertex, ShaderStage::Pixel, ShaderStage::Pixel};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // The offset of 2 skips the results of the two earlier calls.
            CShaderCompilerResult* result = results[2 + i].get();
            EXPECT_EQ(result->getShaderType(), stages[i]) << i;
        }
        // A failed request still gets its own entry, with a null code and the compiler's messages,
        // so that indexes keep matching the requests.
        EXPECT_EQ(results[3]->getCode(), nullptr);
        const CArray<CString>& lines = results[3]->getMessages();
        ASSERT_GE(lines.getSize(), 1u);
        // The undeclared name has to appear in at least one message; which one is left open.
        bool named = false;
        for (std::uint64_t i = 0; i < lines.getSize(); ++i)
        {
            EXPECT_EQ(std::strchr(lines[i].getBuffer(), '\n'), nullptr) << "one line per entry";
            named = named || std::strstr(lines[i].getBuffer(), "undefinedThing") != nullptr;
        }
        EXPECT_TRUE(named);
        EXPECT_NE(log().find("Failed to compile shader 'broken.psh' for profile 'ps_5_0'!\n"), std::string::npos);

        // The others make shaders the device accepts.
        auto* vertex = static_cast<CD3DDeviceShaderCode*>(results[2]->getCode());
        auto* pixel = static_cast<CD3DDeviceShaderCode*>(results[4]->getCode());
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(pixel, nullptr);
        EXPECT_STREQ(vertex->getEntryPoint().getBuffer(), "VSMain");
        EXPECT_EQ(codeVersion(vertex), 50u);
        EXPECT_EQ(codeVersion(pixel), 40u) << "SM4.0 pixel shaders use ps_4_0";
        D3D11::CShader* shader = nullptr;
        EXPECT_EQ(device->getDevice()->createVertexShader(vertex->getBytes(), vertex->getSize(), &shader),
                  Platform::TResult::Ok);
        // The same variable receives the pixel shader next, so this reference is given up first.
        shader->release();
        EXPECT_EQ(device->getDevice()->createPixelShader(pixel->getBytes(), pixel->getSize(), &shader),
                  Platform::TResult::Ok);
        shader->release();
    }

    TEST_F(DX11ShaderCompilation, ProfilesByStageAndModel)
    {
        CArray<CRefPtr<CShaderCompilerResult>> results;
        // The source is broken on purpose: the failure message is what names the profile chosen
        // for a vertex shader of model 1.
        SShaderCompileRequest broken = request(BrokenSource, "VSMain", ShaderStage::Vertex, 1, "old.vsh");
        EXPECT_FALSE(m_system->compileShaders(&broken, 1, results));
        EXPECT_NE(log().find("Failed to compile shader 'old.vsh' for profile 'vs_4_0_level_9_3'!\n"), std::string::npos);

        // No compute profile below SM4.0: the compiler refuses the empty one.
        SShaderCompileRequest compute = request("[numthreads(1,1,1)] void CSMain() {}", "CSMain", ShaderStage::Compute, 2);
        EXPECT_FALSE(m_system->compileShaders(&compute, 1, results));
        EXPECT_NE(log().find("for profile ''!\n"), std::string::npos);

        // 3 is not a single stage. This is reported by an exception and not by a false return, and
        // no result is appended, so the size stays at the 2 left by the failed compiles above.
        SShaderCompileRequest bad = request(PixelSource, "PSMain", 3, 5);
        EXPECT_EQ(messageOf([&] { m_system->compileShaders(&bad, 1, results); }), "Bad shader type.\n");
        EXPECT_EQ(results.getSize(), 2u);
        // An empty batch succeeds, accepts a null request pointer and adds nothing.
        EXPECT_TRUE(m_system->compileShaders(nullptr, 0, results));
        EXPECT_EQ(results.getSize(), 2u);
    }

    TEST_F(DX11ShaderCompilation, DefinesAndIncludesBesideTheSource)
    {
        std::filesystem::create_directories(m_folder / "shaders");
        // The header uses VALUE without defining it, so it compiles only if the request's defines
        // reach included files too.
        writeText(m_folder / "shaders/values.fxh", "static const float fromHeader = VALUE;\n");
        // The include is written as a bare "values.fxh", so it is found only if the lookup starts
        // in the folder of this name. The named string also keeps the c_str() pointer valid
        // through the compile.
        const std::string fileName = m_folder / "shaders/main.psh";
        const SShaderDefine defines[] = {{"VALUE", "0.5"}};
        // The #error line turns a missing or different back-end define into a compile failure,
        // even though the shader never uses its value.
        SShaderCompileRequest r = request("#include \"values.fxh\"\n"
                                          "#if _ORVANE_D3D11 != 1\n#error not defined\n#endif\n"
                                          "float4 PSMain() : SV_Target { return fromHeader; }\n",
                                          "PSMain", ShaderStage::Pixel, 4, fileName.c_str());
        r.defines = defines;
        r.defineCount = 1;
        // Set only to check that the result hands the request's flags back.
        r.flags = 0x80;
        CArray<CRefPtr<CShaderCompilerResult>> results;
        EXPECT_TRUE(m_system->compileShaders(&r, 1, results));
        ASSERT_EQ(results.getSize(), 1u);
        EXPECT_EQ(results[0]->getFlags(), 0x80u);
        // A pixel shader requested with model 4 is compiled as 4.1, while model 3 in the first
        // test gave 4.0.
        EXPECT_EQ(codeVersion(results[0]->getCode()), 41u);
    }

    TEST_F(DX11ShaderCompilation, CodeFromBytes)
    {
        const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
        // These bytes are no compiled shader, so creating the object must not depend on what they
        // contain.
        CRefPtr<CDeviceShaderCode> code = m_system->createShaderCode(bytes, sizeof(bytes));
        ASSERT_TRUE(code);
        ASSERT_EQ(code->getSize(), 5u);
        EXPECT_EQ(std::memcmp(code->getBytes(), bytes, 5), 0);
        // A different address shows that the object holds its own copy and does not point into the
        // caller's array.
        EXPECT_NE(code->getBytes(), static_cast<const void*>(bytes));
    }

    TEST_F(DX11ShaderCompilation, TheBackEndDefineReachesThePixels)
    {
        const SShaderCompileRequest requests[] = {
            request(VertexSource, "VSMain", ShaderStage::Vertex, 5),
            request(PixelSource, "PSMain", ShaderStage::Pixel, 5),
        };
        CArray<CRefPtr<CShaderCompilerResult>> results;
        ASSERT_TRUE(m_system->compileShaders(requests, 2, results));
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        D3D11::CDevice* d3d = device->getDevice();
        D3D11::CDeviceContext* context = device->getImmediateContext();

        D3D11::CShader* vs = nullptr;
        D3D11::CShader* ps = nullptr;
        ASSERT_EQ(d3d->createVertexShader(results[0]->getCode()->getBytes(), results[0]->getCode()->getSize(), &vs),
                  Platform::TResult::Ok);
        ASSERT_EQ(d3d->createPixelShader(results[1]->getCode()->getBytes(), results[1]->getCode()->getSize(), &ps),
                  Platform::TResult::Ok);
        // From here the references own both shaders, so a later ASSERT that leaves the test early
        // still releases them.
        auto vertexShader = D3D11::CRef<D3D11::CShader>::adopt(vs);
        auto pixelShader = D3D11::CRef<D3D11::CShader>::adopt(ps);

        // One float per pixel lets the test compare the red output exactly, with no rounding to 8
        // bits.
        constexpr std::uint32_t R32Float = 41;
        D3D11::STexture2DDesc desc;
        desc.m_width = 4;
        desc.m_height = 4;
        desc.m_format = R32Float;
        desc.m_bindFlags = D3D11::Bind::RenderTarget;
        D3D11::CTexture2D* texture = nullptr;
        ASSERT_EQ(d3d->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
        auto target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
        D3D11::CRenderTargetView* view = nullptr;
        ASSERT_EQ(d3d->createRenderTargetView(target.get(), nullptr, &view), Platform::TResult::Ok);
        auto targetView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);

        // Clearing to 0 means that a 1 read back can only come from the draw.
        const float clear[4] = {0, 0, 0, 0};
        context->clearRenderTargetView(view, clear);
        context->omSetRenderTargets(1, &view, nullptr);
        const D3D11::SViewport viewport{0, 0, 4, 4, 0, 1};
        context->rsSetViewports(1, &viewport);
        context->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
        context->setShader(D3D11::TShaderStage::Vertex, vs);
        context->setShader(D3D11::TShaderStage::Pixel, ps);
        context->draw(3, 0);

        // The render target cannot be mapped for reading, so its content goes through a staging
        // copy. Reusing desc keeps size and format equal, as copyResource requires, and a staging
        // texture may have no bind flags.
        desc.m_bindFlags = 0;
        desc.m_usage = D3D11::TUsage::Staging;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
        ASSERT_EQ(d3d->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
        auto staging = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
        ASSERT_EQ(context->copyResource(staging.get(), target.get()), Platform::TResult::Ok);
        D3D11::SMappedSubresource mapped;
        ASSERT_EQ(context->map(staging.get(), 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
        for (std::uint32_t y = 0; y < 4; ++y)
        {
            // Rows may be padded, so each one starts at y * m_rowPitch bytes and not at y * 4
            // floats; the pointer is moved as bytes and cast afterwards.
            const auto* row = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(mapped.m_data) +
                                                             std::size_t(y) * mapped.m_rowPitch);
            for (std::uint32_t x = 0; x < 4; ++x)
            {
                EXPECT_EQ(row[x], 1.0f) << x << "," << y;
            }
        }
        context->unmap(staging.get(), 0);
        // Unbinds the shaders and the target view from the context before the local references to
        // them go away.
        context->clearState();
    }
} // namespace Orvane::Engine::Testing
