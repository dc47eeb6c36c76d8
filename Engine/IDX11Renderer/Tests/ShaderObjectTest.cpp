/*
 * Checks the DX11 shader objects by what they draw: shaders are made from source or from an
 * exported blob, joined in a technique that merges their constant buffer and texture bindings,
 * then applied, bound and drawn over a small target whose colour is read back. One fixture covers
 * constants, reloading, export, refused input and pixel-only techniques; the other covers textures
 * of one or more slices. A draw needs bindTarget(), apply() and bindResources() before it. Texture
 * units belong to the shared renderer, so tests detach what they attach, and log() keeps growing,
 * so repeated messages are counted.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "DX11ShaderTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Ids 0, 1 and 2 give (-1,-1), (-1,3) and (3,-1), a triangle that covers the whole target
        // without a vertex buffer. Adding objectTint * 0.0 moves nothing; it makes the shader read
        // cbPerObject, because the compiler drops a buffer that is never read and the binding
        // tests need it in both stages.
        const char* const CoverVertexSource = R"(
cbuffer cbPerObject : register(b0) { float4 objectTint; };
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0, 0.5, 1.0) + objectTint * 0.0;
}
)";

        // The buffers sit at registers 0 and 2 with a gap between them, which the slot counts
        // below rely on. The tests set only color and expect exactly that colour back, so
        // objectTint has to read as zero.
        const char* const TintedPixelSource = R"(
cbuffer cbPerObject : register(b0) { float4 objectTint; };
cbuffer Material : register(b2) { float4 color; };
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return color + objectTint;
}
)";

        class DX11ShaderObjects : public CDX11ShaderTest
        {
        protected:
            CRefPtr<CDX11VertexShader> vertexShader(const char* source = CoverVertexSource)
            {
                return CRefPtr<CDX11VertexShader>::adopt(new CDX11VertexShader(
                    m_renderer.get(), m_access.get(), CNameTag("cover_vs"), CString(source), TShaderModel::SM50, 0,
                    nullptr));
            }

            // With a location, the shader can fetch its text again on a rebuild; without one it
            // has just the string it was given.
            CRefPtr<CDX11PixelShader> pixelShader(const char* source = TintedPixelSource, std::uint32_t flags = 0,
                                                  CResourceLocation* location = nullptr)
            {
                return CRefPtr<CDX11PixelShader>::adopt(new CDX11PixelShader(m_renderer.get(), m_access.get(),
                                                                             CNameTag("tinted_ps"), CString(source),
                                                                             TShaderModel::SM50, flags, location));
            }

            CRefPtr<CDX11ShaderTechnique> technique(CDX11VertexShader* vertex, CDX11PixelShader* pixel)
            {
                return CRefPtr<CDX11ShaderTechnique>::adopt(
                    new CDX11ShaderTechnique(m_renderer.get(), CNameTag("tinted"), vertex, pixel, nullptr));
            }

            // Sets the colour by name and draws a triangle over the whole target.
            std::array<std::uint8_t, 4> draw(CDX11ShaderTechnique* technique, const SVec4DF& color)
            {
                // Stays null if the name is not found. The EXPECT then records the failure and the
                // draw goes on without writing through the pointer.
                CShaderConstant* constant = nullptr;
                EXPECT_NE(technique->findConstantId(CString("color"), &constant), CShaderTechnique::InvalidConstantID);
                if (constant != nullptr)
                {
                    constant->setVector4(color);
                }
                bindTarget();
                // apply() sets the shaders and bindResources() what they read, so both have to run
                // before the draw call.
                technique->apply();
                technique->bindResources();
                context()->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
                context()->draw(3, 0);
                // This is the fixture's read-back of the target, as four bytes in RGBA order.
                return pixel();
            }

            // Compresses bytes in memory, so that tests can build payloads whose length word is
            // wrong inside a valid gzip stream.
            static std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& bytes)
            {
                auto memory = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
                {
                    auto zip = CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
                    zip->writeBytes(bytes.data(), bytes.size());
                    // Closing writes out the end of the gzip stream. It has to happen before the
                    // memory is copied below, or the data would be cut short.
                    zip->close();
                }
                const CArray<char> data = memory->copyData();
                return std::vector<std::uint8_t>(data.getData(), data.getData() + data.getSize());
            }

            // The blob is given the vector's own data pointer, so the vector must stay alive and
            // keep its size while the blob is in use. Stage 2 is the pixel stage.
            static SShaderBlob blobOf(std::vector<std::uint8_t>& payload, std::uint8_t stage, std::uint8_t flags = 0)
            {
                SShaderBlob blob;
                blob.m_size = static_cast<std::uint32_t>(payload.size());
                blob.m_shaderModel = 5;
                blob.m_shaderType = stage;
                blob.m_compileFlags = flags;
                blob.m_data = payload.data();
                return blob;
            }
        };
    } // namespace

    // The constant set by name reaches the pixel shader; both stages' cbPerObject is one binding.
    TEST_F(DX11ShaderObjects, ConstantSetByNameIsWhatThePixelShaderDraws)
    {
        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        CRefPtr<CDX11PixelShader> pixel = pixelShader();
        ASSERT_NE(vertex->getDeviceShader().getShader(), nullptr) << log();
        ASSERT_NE(pixel->getDeviceShader().getShader(), nullptr) << log();
        // The technique merges the two stages' buffers by name: cbPerObject from both becomes one
        // entry and Material is the second, hence 2 bindings for 3 declarations.
        CRefPtr<CDX11ShaderTechnique> tinted = technique(vertex.get(), pixel.get());

        const auto& bindings = tinted->getConstantBufferBindings();
        ASSERT_EQ(bindings.size(), 2u);
        // The map is keyed by the hash of the buffer's name; at() throws if the name is missing,
        // which ends the test as a failure.
        const SShaderConstantBufferBinding* perObject = bindings.at(CString("cbPerObject").getHash());
        // The stages are a bit mask with vertex as 1 and pixel as 2, so a buffer used by both
        // gives 1 | 2 = 3 and Material gives 2.
        EXPECT_EQ(perObject->m_stages, 3u);
        EXPECT_EQ(perObject->m_register, 0u);
        EXPECT_EQ(bindings.at(CString("Material").getHash())->m_stages, 2u);
        // The slot count is the highest register plus one, not the number of buffers: the pixel
        // shader uses b0 and b2, which makes 3, and the vertex shader uses b0 alone, which makes
        // 1.
        EXPECT_EQ(tinted->getBindings(ShaderStage::Pixel).m_constantBufferSlots, 3u);
        EXPECT_EQ(tinted->getBindings(ShaderStage::Vertex).m_constantBufferSlots, 1u);

        // A second technique shares the per-object buffer through the shader manager.
        CRefPtr<CDX11ShaderTechnique> other = technique(vertex.get(), pixel.get());
        EXPECT_EQ(other->getConstantBufferBindings().at(CString("cbPerObject").getHash())->m_buffer.get(),
                  perObject->m_buffer.get());

        const std::array<std::uint8_t, 4> drawn = draw(tinted.get(), SVec4DF(1.0f, 0.5f, 0.0f, 1.0f));
        EXPECT_EQ(drawn[0], 255) << log();
        // 0.5 * 255 is 127.5, so both 127 and 128 are acceptable results of the rounding.
        EXPECT_NEAR(drawn[1], 128, 1);
        EXPECT_EQ(drawn[2], 0);

        tinted->unbindShaders();
        D3D11::CBuffer* bound = nullptr;
        // Asks for one buffer from slot 2, where Material was bound, to show that unbinding clears
        // constant buffers as well as shaders.
        context()->getConstantBuffers(D3D11::TShaderStage::Pixel, 2, 1, &bound);
        EXPECT_EQ(bound, nullptr);
    }

    // Sizes differ: the second stage is warned about and not bound to the first stage's buffer.
    TEST_F(DX11ShaderObjects, ConstantBufferSizeMismatchIsWarnedAbout)
    {
        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        // cbPerObject is 32 bytes here, two float4 values, against 16 in the vertex shader. The
        // vertex stage comes first and sets the size.
        CRefPtr<CDX11PixelShader> pixel = pixelShader(R"(
cbuffer cbPerObject : register(b0) { float4 objectTint; float4 second; };
float4 PSMain(float4 pos : SV_Position) : SV_Target { return objectTint + second; }
)");
        CRefPtr<CDX11ShaderTechnique> mismatched = technique(vertex.get(), pixel.get());
        EXPECT_NE(log().find("WARNING: Constant buffer size mismatch for buffer cbPerObject!\n"), std::string::npos);
        const auto& bindings = mismatched->getConstantBufferBindings();
        ASSERT_EQ(bindings.size(), 1u);
        // Only the vertex bit is set: the pixel stage was left out of the binding and not merged
        // into a buffer too small for it.
        EXPECT_EQ(bindings.begin()->second->m_stages, 1u);
    }

    // A reload with broken source logs the numbered source and keeps drawing with the last good code.
    TEST_F(DX11ShaderObjects, ReloadWithBrokenSourceKeepsTheLastGoodCode)
    {
        const std::string path = m_folder.path() + "/tinted_ps.hlsl";
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the shader reads it.
        std::ofstream(path) << TintedPixelSource;
        auto location = CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(CString(path.c_str())));
        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        CRefPtr<CDX11PixelShader> pixel = pixelShader("", 0, location.get());
        ASSERT_NE(pixel->getDeviceShader().getShader(), nullptr) << log();
        CRefPtr<CDX11ShaderTechnique> tinted = technique(vertex.get(), pixel.get());
        const std::array<std::uint8_t, 4> before = draw(tinted.get(), SVec4DF(0.0f, 1.0f, 0.0f, 1.0f));
        // Pins the first draw to the green that was set, so the comparison at the end cannot pass
        // with two draws that both failed.
        EXPECT_EQ(before[1], 255);

        // Opening the path again truncates the file. The faulty statement is on the third line,
        // which is the number the log must show.
        std::ofstream(path) << "float4 PSMain() : SV_Target\n{\n    return undefinedThing;\n}\n";
        // The technique passes the rebuild on to its shaders, and the pixel shader reads its file
        // again through the location.
        tinted->rebuild();
        const std::string text = log();
        EXPECT_NE(text.find("Failed to compile shader 'tinted_ps' for profile 'ps_5_0'!"), std::string::npos) << text;
        EXPECT_NE(text.find("Pixel Shader Code:"), std::string::npos);
        EXPECT_NE(text.find("(3)\t    return undefinedThing;"), std::string::npos) << text;

        // The colour is looked up and set again, so this also shows that the constants can still
        // be found by name after the failed reload.
        const std::array<std::uint8_t, 4> after = draw(tinted.get(), SVec4DF(0.0f, 1.0f, 0.0f, 1.0f));
        EXPECT_EQ(after, before);
    }

    // Exported with bit 1, the payload is gzip of the length and the stripped code (read by Python's gzip),
    // and the shader loaded back from it draws what the compiled one drew.
    TEST_F(DX11ShaderObjects, StrippedExportLoadsBackAndDrawsTheSame)
    {
        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        // The value 2 is bit 1, the flag that asks for stripped code on export; the blob built
        // further down carries the same flag.
        CRefPtr<CDX11PixelShader> compiled = pixelShader(TintedPixelSource, 2);
        CRefPtr<CDX11ShaderTechnique> fromSource = technique(vertex.get(), compiled.get());
        const std::array<std::uint8_t, 4> expected = draw(fromSource.get(), SVec4DF(0.25f, 0.0f, 1.0f, 1.0f));

        std::uint32_t size = 0;
        std::uint8_t* code = compiled->getCode(size);
        ASSERT_NE(code, nullptr);
        // The exported buffer is copied and then handed back to the shader that allocated it,
        // because releaseCode() is the matching way to free it.
        std::vector<std::uint8_t> payload(code, code + size);
        compiled->releaseCode(code);

        D3DCompiler::CBlob* stripped = nullptr;
        // The blob still belongs to the compiled shader, so it is not released here, unlike the
        // stripped one created next.
        const D3DCompiler::CBlob* full = compiled->getDeviceShader().getCode();
        ASSERT_EQ(D3DCompiler::stripShader(full->getBufferPointer(), full->getBufferSize(),
                                           D3DCompiler::StripFlag::DebugInfo, &stripped),
                  Platform::TResult::Ok);
        const auto* strippedBytes = static_cast<const std::uint8_t*>(stripped->getBufferPointer());
        // Rebuilds by hand what the payload should unpack to: four bytes of length followed by the
        // stripped code. For N bytes of code that is N + 4 bytes, and the length does not count
        // itself.
        std::vector<std::uint8_t> expectedContent(4);
        const auto strippedSize = static_cast<std::uint32_t>(stripped->getBufferSize());
        std::memcpy(expectedContent.data(), &strippedSize, 4);
        expectedContent.insert(expectedContent.end(), strippedBytes, strippedBytes + strippedSize);
        stripped->release();
        // Stripping must make the code smaller; otherwise there was no debug information in it and
        // the export check would prove nothing.
        EXPECT_LT(strippedSize, full->getBufferSize());

        const std::string packed = m_folder.path() + "/payload.gz";
        const std::string unpacked = m_folder.path() + "/payload.bin";
        std::ofstream(packed, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()), payload.size());
        // Unpacking with Python's gzip module checks the format independently of the engine's own
        // gzip stream. Single quotes keep each path one argument, and the script takes the input
        // path first and the output path second.
        const std::string command = "/usr/bin/python3 -c \"import gzip, sys; open(sys.argv[2], 'wb').write("
                                    "gzip.decompress(open(sys.argv[1], 'rb').read()))\" '" +
                                    packed + "' '" + unpacked + "'";
        ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0);
        std::ifstream in(unpacked, std::ios::binary);
        const std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, expectedContent);

        const SShaderBlob blob = blobOf(payload, 2, 2);
        auto loaded = CRefPtr<CDX11PixelShader>::adopt(
            new CDX11PixelShader(m_renderer.get(), m_access.get(), CNameTag("tinted_ps"), nullptr, blob));
        ASSERT_NE(loaded->getDeviceShader().getShader(), nullptr) << log();
        CRefPtr<CDX11ShaderTechnique> fromBlob = technique(vertex.get(), loaded.get());
        // Comparing with the pixel drawn from source, and not with fixed numbers, leaves rounding
        // such as 0.25 * 255 = 63.75 out of the test.
        EXPECT_EQ(draw(fromBlob.get(), SVec4DF(0.25f, 0.0f, 1.0f, 1.0f)), expected);

        // A blob of another stage is refused by the class.
        EXPECT_EQ(messageOf([&] {
                      auto wrong = CRefPtr<CDX11VertexShader>::adopt(
                          new CDX11VertexShader(m_renderer.get(), m_access.get(), CNameTag("x"), nullptr, blob));
                  }),
                  "Invalid shader type!\n");
    }

    // Payloads whose length word is 0, that end before it, or whose gzip stream is cut make no object.
    TEST_F(DX11ShaderObjects, PayloadsThatDoNotHoldTheirLengthAreRefused)
    {
        // A well-formed payload: the length 8, low byte first, and then exactly 8 bytes. It serves
        // just as the source of the cut stream.
        std::vector<std::uint8_t> good = gzip({8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
        const std::vector<std::vector<std::uint8_t>> payloads = {
            gzip({0, 0, 0, 0}),
            gzip({100, 0, 0, 0, 1, 2, 3}),
            gzip({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}),
            cut,
        };
        for (std::size_t i = 0; i < payloads.size(); ++i)
        {
            // A copy, because blobOf() needs a vector it may point into and the list is const.
            std::vector<std::uint8_t> payload = payloads[i];
            CDX11Shader shader(m_access.get(), ShaderStage::Pixel);
            // The log still holds the messages of earlier rounds, so each round counts them first
            // and expects exactly one more.
            const std::size_t logged = count(log(), "Failed to load shader 'bad' due to invalid shader blob size!\n");
            EXPECT_FALSE(shader.loadFromBlob(CNameTag("bad"), blobOf(payload, 2))) << i;
            EXPECT_EQ(shader.getShader(), nullptr) << i;
            EXPECT_EQ(shader.getCode(), nullptr) << i;
            EXPECT_EQ(count(log(), "Failed to load shader 'bad' due to invalid shader blob size!\n"), logged + 1) << i << log();
        }
        // Starts at a value other than 0, so the check below shows that the call wrote the size
        // even though it had no code to return.
        std::uint32_t size = 7;
        EXPECT_EQ(CDX11Shader(m_access.get(), ShaderStage::Pixel).getCompressedCode(size, 2), nullptr);
        EXPECT_EQ(size, 0u);
    }

    // Code the device refuses leaves the device's reason in the log beside the creation error.
    TEST_F(DX11ShaderObjects, RefusedCodeLogsTheDevicesReason)
    {
        // The sampler is picked at run time from a constant, so it cannot be known in advance
        // which sampler goes with the texture. The source compiles; it is the device that refuses
        // the code.
        CRefPtr<CDX11PixelShader> pixel = pixelShader(R"(
Texture2D map : register(t0);
SamplerState samplers[2] : register(s0);
cbuffer Choice : register(b2) { int which; };
float4 PSMain(float4 pos : SV_Position) : SV_Target { return map.Sample(samplers[which], pos.xy); }
)");
        EXPECT_EQ(pixel->getDeviceShader().getShader(), nullptr);
        const std::string text = log();
        const std::size_t failed = text.find("Failed to create pixel shader 'tinted_ps' from compiled shader code!\n");
        ASSERT_NE(failed, std::string::npos) << text;
        // Searching from the position of the creation error makes sure that the reason follows it.
        const std::size_t reason = text.find("Reason: cannot pair textures with samplers: ", failed);
        ASSERT_NE(reason, std::string::npos) << text;
        EXPECT_NE(text.find("arrays or structs of separate samplers", reason), std::string::npos) << text;

        // A later shader that is made logs no stale reason.
        const std::size_t reasons = count(text, "Reason: ");
        CRefPtr<CDX11PixelShader> good = pixelShader();
        ASSERT_NE(good->getDeviceShader().getShader(), nullptr) << log();
        EXPECT_EQ(count(log(), "Reason: "), reasons);
    }

    // Registers past the renderer's units are refused when binding, never written.
    TEST_F(DX11ShaderObjects, TextureRegistersPastTheUnitsAreRefused)
    {
        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        // Four textures from t14 take registers 14 to 17. Reading the first and the last element
        // keeps both ends of that range in use.
        CRefPtr<CDX11PixelShader> pixel = pixelShader(R"(
Texture2D maps[4] : register(t14);
SamplerState maps_sampler : register(s0);
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return maps[0].Sample(maps_sampler, pos.xy) + maps[3].Sample(maps_sampler, pos.xy);
}
)");
        ASSERT_NE(pixel->getDeviceShader().getShader(), nullptr) << log();
        CRefPtr<CDX11ShaderTechnique> sampled = technique(vertex.get(), pixel.get());
        const CArray<SShaderTextureBinding*>& textures = sampled->getTextureBindings();
        // The list is indexed by register and reaches the last one used, 14 + 4 = 18 entries. The
        // array is one binding, stored at its first register with a count of 4.
        ASSERT_EQ(textures.getSize(), 18u);
        ASSERT_NE(textures[14], nullptr);
        EXPECT_EQ(textures[14]->m_count, 4u);
        EXPECT_EQ(sampled->findTextureUnit(CString("maps")), 14u);
        // Making the technique succeeds and the lookup by name works; the range is checked when
        // resources are bound, and the refusal is an exception.
        EXPECT_EQ(messageOf([&] { sampled->bindResources(); }), "Invalid shader resource bind points!");
    }

    // A pixel-only technique leaves the vertex stage as it was, samples the texture of the unit its register
    // names with that unit's sampler, and clears only its own stage.
    TEST_F(DX11ShaderObjects, PixelOnlyTechniqueSamplesItsUnitsTexture)
    {
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = 1;
        desc.m_height = 1;
        desc.m_mipCount = 1;
        desc.m_format = 28;
        desc.m_usage = TTextureUsage::Default;
        auto texture = CRefPtr<CDX11Texture>::adopt(
            new CDX11Texture(m_renderer.get(), m_access.get(), CNameTag("orange"), nullptr, desc, 16.0f));
        ASSERT_TRUE(texture->createEmpty());
        const std::uint8_t orange[4] = {200, 100, 50, 255};
        // One texel of four bytes, so both the row size and the slice size are 4.
        ASSERT_EQ(context()->updateSubresource(texture->getResource(), 0, nullptr, orange, 4, 4), Platform::TResult::Ok);
        auto view = CRefPtr<CDX11ShaderResourceView>::adopt(new CDX11ShaderResourceView(
            m_renderer.get(), m_access.get(), CNameTag(), SShaderResourceViewDesc(), texture.get()));
        texture->setShaderResourceView(view.get());
        // Unit 2 matches register t2 in the shader below, while the shader's sampler is declared
        // at s1. The two numbers differ on purpose, as the sampler has to come from the texture's
        // unit.
        m_renderer->getTextureUnit(2)->attachTexture(texture.get());

        CRefPtr<CDX11VertexShader> vertex = vertexShader();
        CRefPtr<CDX11ShaderTechnique> cover = technique(vertex.get(), pixelShader().get());
        // Sampling the centre of a 1 x 1 texture returns that texel under either point or linear
        // filtering, so the result can be compared exactly.
        CRefPtr<CDX11PixelShader> sampling = pixelShader(R"(
Texture2D diffuse : register(t2);
SamplerState diffuse_sampler : register(s1);
float4 PSMain(float4 pos : SV_Position) : SV_Target { return diffuse.Sample(diffuse_sampler, float2(0.5, 0.5)); }
)");
        auto pixelOnly = CRefPtr<CDX11ShaderTechnique>::adopt(
            new CDX11ShaderTechnique(m_renderer.get(), CNameTag("sampled"), nullptr, sampling.get(), nullptr));
        bindTarget();
        // Puts the vertex shader in place. The technique applied next has none, so without this
        // step the draw would have no vertex stage.
        cover->apply();
        pixelOnly->apply();
        pixelOnly->bindResources();
        context()->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
        context()->draw(3, 0);
        EXPECT_EQ(pixel(), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));

        pixelOnly->unbindShaders();
        D3D11::CShader* shader = nullptr;
        // Fetches what is bound to the stage; the slot must be empty after unbinding.
        context()->getShader(D3D11::TShaderStage::Pixel, &shader);
        EXPECT_EQ(shader, nullptr);
        context()->getShader(D3D11::TShaderStage::Vertex, &shader);
        EXPECT_EQ(shader, vertex->getDeviceShader().getShader());
        // getShader() returns an added reference, which has to be given back. The pixel query
        // above returned null, so there was nothing to release there.
        if (shader != nullptr)
        {
            shader->release();
        }
        // The unit would otherwise go on referring to this test's texture.
        m_renderer->getTextureUnit(2)->detachTexture();
    }
} // namespace Orvane::Engine::Testing

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11SliceArrayViews : public CDX11ShaderTest
        {
        protected:
            // A 1 x 1 texture of `slices` slices, slice i holding texels[i], with the view its manager would give it.
            CRefPtr<CDX11Texture> sliceTexture(const std::vector<std::array<std::uint8_t, 4>>& texels)
            {
                STextureDesc desc;
                desc.m_type = TTexType::Tex2D;
                desc.m_width = 1;
                desc.m_height = 1;
                desc.m_mipCount = 1;
                // The number of texels decides the number of slices, so a list of one gives a
                // texture with a single slice.
                desc.m_arraySize = static_cast<std::uint32_t>(texels.size());
                desc.m_format = 28;
                desc.m_usage = TTextureUsage::Default;
                auto texture = CRefPtr<CDX11Texture>::adopt(
                    new CDX11Texture(m_renderer.get(), m_access.get(), CNameTag("pack"), nullptr, desc, 16.0f));
                EXPECT_TRUE(texture->createEmpty());
                for (std::uint32_t i = 0; i < texels.size(); ++i)
                {
                    // The subresource index is mip + slice * mip count; with one mip level it is
                    // simply the slice number.
                    EXPECT_EQ(context()->updateSubresource(texture->getResource(), i, nullptr, texels[i].data(), 4, 4),
                              Platform::TResult::Ok);
                }
                // Kept in the fixture, so the view outlives this function while the texture uses
                // it. A second call replaces it, so clear the earlier texture's view first.
                m_view = CRefPtr<CDX11ShaderResourceView>::adopt(new CDX11ShaderResourceView(
                    m_renderer.get(), m_access.get(), CNameTag(), SShaderResourceViewDesc(), texture.get()));
                texture->setShaderResourceView(m_view.get());
                return texture;
            }

            // Draws a triangle over the target with `pixelSource` reading unit 0.
            std::array<std::uint8_t, 4> drawWith(const char* pixelSource)
            {
                // Makes its own shaders for each call. The vertex shader has no constant buffer,
                // which leaves the texture as the only resource to bind.
                auto vertex = CRefPtr<CDX11VertexShader>::adopt(new CDX11VertexShader(
                    m_renderer.get(), m_access.get(), CNameTag("cover_vs"), CString(R"(
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0, 0.5, 1.0);
}
)"),
                    TShaderModel::SM50, 0, nullptr));
                auto pixel = CRefPtr<CDX11PixelShader>::adopt(new CDX11PixelShader(
                    m_renderer.get(), m_access.get(), CNameTag("pack_ps"), CString(pixelSource), TShaderModel::SM50, 0,
                    nullptr));
                auto technique = CRefPtr<CDX11ShaderTechnique>::adopt(
                    new CDX11ShaderTechnique(m_renderer.get(), CNameTag("pack"), vertex.get(), pixel.get(), nullptr));
                bindTarget();
                technique->apply();
                technique->bindResources();
                context()->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
                context()->draw(3, 0);
                // Takes the shaders off the context before the local references to them end with
                // the function.
                technique->unbindShaders();
                // this-> is required because the local variable pixel hides the method of the same
                // name.
                return this->pixel();
            }

            CRefPtr<CDX11ShaderResourceView> m_view;
        };

        // %SLICE% is not HLSL; the text must go through arraySliceSource() before it can be
        // compiled.
        const char* const ArraySliceSource = R"(
Texture2DArray pack : register(t0);
SamplerState pack_sampler : register(s0);
float4 PSMain(float4 pos : SV_Position) : SV_Target { return pack.Sample(pack_sampler, float3(0.5, 0.5, %SLICE%)); }
)";

        std::string arraySliceSource(int slice)
        {
            std::string source = ArraySliceSource;
            // 7 is the length of the marker, so slice 1 turns it into "1.0". If the marker were
            // missing, find() would return npos and replace() would throw.
            source.replace(source.find("%SLICE%"), 7, std::to_string(slice) + ".0");
            return source;
        }
    } // namespace

    // A shader reading an array samples the slice it names, whether the texture has many slices (an array view)
    // or one (a plain 2D view, which the device would otherwise read as zeros); the plain view still serves
    // shaders that read a plain 2D texture.
    TEST_F(DX11SliceArrayViews, AnArrayReadSamplesTheNamedSliceOfOneOrMany)
    {
        const std::array<std::uint8_t, 4> red = {200, 30, 20, 255};
        const std::array<std::uint8_t, 4> blue = {10, 40, 220, 255};
        struct SCase
        {
            std::vector<std::array<std::uint8_t, 4>> slices;
            int slice;
            std::array<std::uint8_t, 4> expected;
        };
        // The second case tells a real slice lookup from a shader that reads the first slice
        // regardless: it must give blue where slice 0 holds red. The third repeats that texture
        // with slice 0.
        const SCase cases[] = {{{red}, 0, red}, {{red, blue}, 1, blue}, {{red, blue}, 0, red}};
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.slices.size() << " slices, slice " << c.slice);
            CRefPtr<CDX11Texture> texture = sliceTexture(c.slices);
            m_renderer->getTextureUnit(0)->attachTexture(texture.get());
            // The temporary string lives until the end of the full expression, so the pointer
            // stays valid for the whole draw.
            EXPECT_EQ(drawWith(arraySliceSource(c.slice).c_str()), c.expected);
            // Only the single-slice texture has a plain 2D view, so the Texture2D shader is tried
            // on that one alone. Running it after the array read also shows that the earlier draw
            // did not replace the plain view for good.
            if (c.slices.size() == 1)
            {
                EXPECT_EQ(drawWith(R"(
Texture2D pack : register(t0);
SamplerState pack_sampler : register(s0);
float4 PSMain(float4 pos : SV_Position) : SV_Target { return pack.Sample(pack_sampler, float2(0.5, 0.5)); }
)"),
                          c.expected);
            }
            // Undone from the outside in: the unit lets go of the texture, the texture of its
            // view, and then the fixture drops the view, so the next case starts with none of
            // them.
            m_renderer->getTextureUnit(0)->detachTexture();
            texture->setShaderResourceView(nullptr);
            m_view = nullptr;
        }
    }
} // namespace Orvane::Engine::Testing
