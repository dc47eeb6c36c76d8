// HLSL compiled by the shader compiler and drawn through the device: constant buffers in Direct3D's packing,
// a textured quad with a row-vector transform against a reference computed here, a geometry stage, and a
// compute shader on structured buffers.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/Compiler.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <cmath>
#include <cstring>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // Vertices 0, 1 and 2 become (-1, -1), (-1, 3) and (3, -1), a triangle that contains the
        // whole clip square, so each pixel of a target is drawn once and no vertex buffer is
        // needed. It winds clockwise, which Direct3D's default culling keeps.
        const char* const CoverVertexHlsl = R"(
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0, 0.5, 1.0);
}
)";

        // Takes HLSL from source to pixels: compile() makes the byte code, create() turns it into
        // a shader on the device, and the drawing helpers bind it and read the result back.
        // Failures inside the helpers are reported without ending the test, so the tests assert on
        // the returned objects before using them.
        class CHlslDrawTest : public CDeviceTest
        {
        protected:
            // Copies the byte code out of the compiler's blob so that the blob can be released
            // here. The result is empty if no code came back, and the expectation then prints the
            // compiler's messages.
            std::vector<std::uint8_t> compile(const char* source, const char* entry, const char* target)
            {
                D3DCompiler::CBlob* code = nullptr;
                D3DCompiler::CBlob* errors = nullptr;
                const D3DCompiler::TResult r = D3DCompiler::compile(source, std::strlen(source), "test.hlsl", nullptr,
                                                                    nullptr, entry, target, 0, 0, &code, &errors);
                std::string messages;
                if (errors)
                {
                    // The text is copied before the release because the buffer belongs to the
                    // blob. The blob is tested on its own and not through r, since a compiler may
                    // hand out warnings on success too.
                    messages.assign(static_cast<const char*>(errors->getBufferPointer()), errors->getBufferSize());
                    errors->release();
                }
                EXPECT_TRUE(D3DCompiler::succeeded(r)) << messages;
                std::vector<std::uint8_t> bytes;
                if (code)
                {
                    const auto* p = static_cast<const std::uint8_t*>(code->getBufferPointer());
                    bytes.assign(p, p + code->getBufferSize());
                    code->release();
                }
                return bytes;
            }

            // Picks the device's create call for the stage. Callers check the result with
            // ASSERT_TRUE, because a failed creation is reported here but does not stop the test.
            CRef<CShader> create(TShaderStage stage, const std::vector<std::uint8_t>& code)
            {
                CShader* s = nullptr;
                TResult r = TResult::InvalidArg;
                switch (stage)
                {
                case TShaderStage::Vertex:
                    r = m_device->createVertexShader(code.data(), code.size(), &s);
                    break;
                case TShaderStage::Geometry:
                    r = m_device->createGeometryShader(code.data(), code.size(), &s);
                    break;
                case TShaderStage::Pixel:
                    r = m_device->createPixelShader(code.data(), code.size(), &s);
                    break;
                case TShaderStage::Compute:
                    r = m_device->createComputeShader(code.data(), code.size(), &s);
                    break;
                // A stage without a case keeps the InvalidArg that r started with, so asking for
                // one fails the expectation below instead of passing unnoticed.
                default:
                    break;
                }
                EXPECT_EQ(r, TResult::Ok) << m_device->lastShaderError();
                return CRef<CShader>::adopt(s);
            }

            // The first texel of a 2 x 2 target covered by one triangle drawn with these shaders, the pixel
            // shader's resources from slot `first` and its constant buffer 0.
            std::uint32_t drawFirstTexel(CShader* vs, CShader* ps, std::uint32_t first, std::uint32_t count,
                                         CShaderResourceView* const* views, CBuffer* constants)
            {
                const float clear[4] = {};
                // Each call draws into a new target, so one draw's pixels cannot be mistaken for
                // those of the draw before.
                CRef<CTexture2D> target = bindTarget(m_context.get(), 2, 2, Format::R8G8B8A8Unorm, clear);
                m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
                m_context->setShader(TShaderStage::Vertex, vs);
                m_context->setShader(TShaderStage::Pixel, ps);
                m_context->setShaderResources(TShaderStage::Pixel, first, count, views);
                CBuffer* cbs[] = {constants};
                m_context->setConstantBuffers(TShaderStage::Pixel, 0, 1, cbs);
                m_context->draw(3, 0);
                const std::vector<std::uint8_t> out = readBack(target.get());
                std::uint32_t got;
                // The bytes lie in the order red, green, blue, alpha, so on a little-endian
                // machine the integer reads 0xAABBGGRR: opaque red is 0xFF0000FF. The expected
                // values of the callers are written that way.
                std::memcpy(&got, out.data(), 4);
                return got;
            }

            // A 1 x 1 depth texture of the typeless family cleared to `depth`, read through a float view.
            CRef<CTexture2D> depthTexture(float depth, CShaderResourceView** view)
            {
                STexture2DDesc desc;
                desc.m_width = desc.m_height = 1;
                // The typeless format is what allows two views of one texture: D32Float to clear
                // it as depth and R32Float to read it in a shader.
                desc.m_format = Format::R32Typeless;
                desc.m_bindFlags = Bind::DepthStencil | Bind::ShaderResource;
                CTexture2D* texture = nullptr;
                EXPECT_EQ(m_device->createTexture2D(&desc, nullptr, &texture), TResult::Ok);
                // Ownership is taken at once, so the texture is released whatever happens to the
                // views below.
                CRef<CTexture2D> owned = CRef<CTexture2D>::adopt(texture);
                SDepthStencilViewDesc dsvDesc;
                dsvDesc.m_format = Format::D32Float;
                dsvDesc.m_viewDimension = TDsvDimension::Texture2D;
                CDepthStencilView* dsv = nullptr;
                EXPECT_EQ(m_device->createDepthStencilView(texture, &dsvDesc, &dsv), TResult::Ok);
                // EXPECT lets the function run on after a failure, hence the check before the view
                // is used.
                if (dsv != nullptr)
                {
                    m_context->clearDepthStencilView(dsv, ClearFlag::Depth, depth, 0);
                    dsv->release();
                }
                SShaderResourceViewDesc viewDesc;
                viewDesc.m_format = Format::R32Float;
                viewDesc.m_viewDimension = TSrvDimension::Texture2D;
                // The view's reference goes to the caller, who must release it. Callers start the
                // pointer as null and assert on it, so a failed creation is noticed before a draw.
                EXPECT_EQ(m_device->createShaderResourceView(texture, &viewDesc, view), TResult::Ok);
                return owned;
            }
        };
    } // namespace

    // The cbuffer's members sit at Direct3D's offsets 0, 4, 16, 32 and 96 (d[i] at 96 + 16 i); the shader
    // writes each scalar it reads to one pixel of an R32F target.
    TEST_F(CHlslDrawTest, ConstantBufferReadsTheValuesAtDirect3DOffsets)
    {
        // Pixel k reads scalar k: 0 is a, 1 and 2 are b, 3 to 5 are c, 6 to 21 are m row by row
        // and 22 to 24 are d. That makes 25 scalars, hence the target of 25 x 1 pixels.
        const char* const pixel = R"(
cbuffer Values : register(b1)
{
    float a;
    float2 b;
    float3 c;
    float4x4 m;
    float d[3];
};
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    int k = (int)pos.x;
    float v;
    if (k == 0) v = a;
    else if (k < 3) v = b[k - 1];
    else if (k < 6) v = c[k - 3];
    else if (k < 22) v = m[(k - 6) / 4][(k - 6) % 4];
    else v = d[k - 22];
    return float4(v, 0, 0, 1);
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);

        // Float i of the buffer holds 1000 + i; expected: what each pixel's member sits on.
        std::vector<float> bytes(36);
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = 1000.0f + float(i);
        }
        // Floats 0 to 2 hold a and b. The three floats of c would cross a 16-byte register if they
        // started at float 3, so they move on to floats 4 to 6, and 1003 appears nowhere.
        std::vector<float> expected = {1000, 1001, 1002, 1004, 1005, 1006};
        for (int i = 0; i < 16; ++i)
        {
            // m[row][column] of the default column-major packing: column after column from offset 32.
            const int row = i / 4, column = i % 4;
            // Offset 32 is float 8. For i = 1, row 0 and column 1, the value lies one whole column
            // further on: 8 + 4 + 0 = 12, so 1012 is expected and not 1009.
            expected.push_back(1000.0f + float(8 + column * 4 + row));
        }
        for (int i = 0; i < 3; ++i)
        {
            // Array elements start a register each, so d sits at floats 24, 28 and 32 and the
            // values are 1024, 1028 and 1032.
            expected.push_back(1000.0f + float(24 + 4 * i));
        }
        // The last element of d ends at byte 132. Constant buffers are sized in registers of 16
        // bytes, which rounds this up to 144, the 36 floats filled above.
        CRef<CBuffer> cb = buffer(144, TUsage::Default, Bind::ConstantBuffer, 0, bytes.data());

        const float clear[4] = {};
        CRef<CTexture2D> target = bindTarget(m_context.get(), 25, 1, Format::R32Float, clear);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        CBuffer* buffers[] = {cb.get()};
        // Slot 1 matches register(b1) in the shader; the first argument after the stage is the
        // slot and the second the count.
        m_context->setConstantBuffers(TShaderStage::Pixel, 1, 1, buffers);
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> out = readBack(target.get());
        std::vector<float> values(25);
        std::memcpy(values.data(), out.data(), 100);
        // An exact comparison is right here: the values are small whole numbers, which pass
        // through a 32-bit float target unrounded.
        EXPECT_EQ(values, expected);
    }

    // Shaders made from the same code share the OpenGL side's compiled object: one draws after the other is
    // released, and one made after both went draws too.
    TEST_F(CHlslDrawTest, ShadersOfOneCodeDrawWhenTheOthersAreGone)
    {
        // The byte code is kept in a variable because the same bytes make three shaders, the last
        // of them after the first two are gone.
        const std::vector<std::uint8_t> code = compile(
            "float4 PSMain(float4 pos : SV_Position) : SV_Target { return float4(1, 0.5, 0.25, 1); }", "PSMain",
            "ps_5_0");
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> first = create(TShaderStage::Pixel, code);
        CRef<CShader> second = create(TShaderStage::Pixel, code);
        ASSERT_TRUE(vs && first && second);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        // 0.5 * 255 = 127.5 is expected as 128 and 0.25 * 255 = 63.75 as 64.
        const std::vector<std::uint8_t> expected = {255, 128, 64, 255};
        // Draws one pixel with the given pixel shader into a target of its own. The vertex shader
        // and the topology stay bound from above; a null shader leaves the pixel stage empty.
        auto drawWith = [&](CShader* pixel)
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 1, 1, Format::R8G8B8A8Unorm);
            m_context->setShader(TShaderStage::Pixel, pixel);
            m_context->draw(3, 0);
            return readBack(target.get());
        };
        EXPECT_EQ(drawWith(first.get()), expected);
        // The second is first drawn (and linked) once the first is gone; a draw without a pixel stage lets go of
        // the one drawn before it.
        first = nullptr;
        drawWith(nullptr);
        EXPECT_EQ(drawWith(second.get()), expected);
        second = nullptr;
        // Now neither shader of this code is left and the last draw had no pixel stage, so the
        // third shader cannot lean on a live one and has to come to a working program by itself.
        drawWith(nullptr);
        CRef<CShader> third = create(TShaderStage::Pixel, code);
        ASSERT_TRUE(third);
        EXPECT_EQ(drawWith(third.get()), expected);
    }

    // A material compiled twice names its temporaries after its node ids: pixel shaders that differ in nothing but
    // the names of their function variables draw with one program, which outlives the shader it was linked for;
    // one that differs in a value links its own.
    TEST_F(CHlslDrawTest, ShadersDifferingOnlyInLocalNamesDrawWithOneProgram)
    {
        // Builds the same small shader around a chosen variable name and a chosen red value, so
        // that two sources can differ in the name alone or in the value alone.
        const auto pixel = [&](const char* name, const char* red)
        {
            const std::string source = std::string("float4 PSMain() : SV_Target\n{\n    float ") + name + " = " + red +
                                       ";\n    float4 colour = float4(" + name + ", 0.5, 0.0, 1.0);\n    return colour;\n}\n";
            return create(TShaderStage::Pixel, compile(source.c_str(), "PSMain", "ps_5_0"));
        };
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> first = pixel("_reuseTemp230", "0.25");
        CRef<CShader> renamed = pixel("_reuseTemp354", "0.25");
        CRef<CShader> other = pixel("_reuseTemp230", "0.75");
        ASSERT_TRUE(vs && first && renamed && other);
        EXPECT_EQ(first->programIdentity(), renamed->programIdentity());
        EXPECT_NE(first->programIdentity(), other->programIdentity());
        // The byte codes must differ. That shows the names do reach the compiled code, and so that
        // the equal identities above come from leaving the names out and not from equal input.
        EXPECT_NE(first->bytecode(), renamed->bytecode());

        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        // The pixel drawn and the programs linked or taken so far.
        auto drawWith = [&](CShader* ps)
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 1, 1, Format::R8G8B8A8Unorm);
            m_context->setShader(TShaderStage::Pixel, ps);
            m_context->draw(3, 0);
            std::size_t made = 0;
            // The counters belong to the OpenGL thread, so they are read there. sync returns after
            // the function has run, which makes it right to write to a local by reference, and the
            // draw posted before it is already counted.
            m_device->_gl().sync([&](CGLExecutor& e)
                                 { made = e.pipeline().linkAttempts() + e.pipeline().programsTaken(); });
            return std::make_pair(readBack(target.get()), made);
        };
        const std::vector<std::uint8_t> quarter = {64, 128, 0, 255};
        const auto drawn = drawWith(first.get());
        EXPECT_EQ(drawn.first, quarter);
        // The pair holds the pixel and the count, so equality means the renamed shader drew the
        // same colour and that no program was linked or taken for it.
        EXPECT_EQ(drawWith(renamed.get()), drawn);
        // Its first shader gone, the program still serves the other.
        first = nullptr;
        // The count is taken anew after the draw without a pixel stage, since that draw may need a
        // program itself. The renamed shader must then add nothing to it.
        const std::size_t made = drawWith(nullptr).second;
        EXPECT_EQ(drawWith(renamed.get()), std::make_pair(quarter, made));
        // The red of 0.75 is stored as 191 (191.25 rounded). A different value in the code needs a
        // program of its own, so the count goes up by exactly one.
        EXPECT_EQ(drawWith(other.get()), std::make_pair(std::vector<std::uint8_t>{191, 128, 0, 255}, made + 1));
    }

    // A quad through mul(float4(p, 1), M) with M a row-vector transform (translation in the last row), sampled
    // from a 4 x 4 texture with point filtering, against the same mapping done here.
    TEST_F(CHlslDrawTest, TexturedQuadMatchesTheReferenceTransform)
    {
        const char* const vertex = R"(
cbuffer Transform : register(b0) { float4x4 M; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VSMain(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = mul(float4(p, 1), M);
    o.uv = uv;
    return o;
}
)";
        const char* const pixel = R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 PSMain(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return tex.Sample(smp, uv);
}
)";
        // The vertex code is kept because createInputLayout checks the layout against its input
        // signature further down.
        const std::vector<std::uint8_t> vsCode = compile(vertex, "VSMain", "vs_5_0");
        CRef<CShader> vs = create(TShaderStage::Vertex, vsCode);
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);

        // Row-vector matrix: scale x 0.5, y 0.75, then translate (0.25, -0.1). Uploaded column after column,
        // which is how HLSL's default packing reads it back as the same matrix.
        const float rows[4][4] = {{0.5f, 0, 0, 0}, {0, 0.75f, 0, 0}, {0, 0, 1, 0}, {0.25f, -0.1f, 0, 1}};
        float columns[16];
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                // Element [r][c] goes to place c * 4 + r. The x translation, rows[3][0] = 0.25,
                // lands in columns[3], the end of the first column, where the row-vector product
                // adds it to x.
                columns[c * 4 + r] = rows[r][c];
            }
        }
        CRef<CBuffer> cb = buffer(64, TUsage::Default, Bind::ConstantBuffer, 0, columns);

        struct SVertex
        {
            float p[3];
            float uv[2];
        };
        // The corners come in strip order: top left, top right, bottom left, bottom right. v is 0
        // at the top, so the picture stands upright. The transform takes the top left corner (-1,
        // 1) to (-0.25, 0.65).
        const SVertex quad[4] = {
            {{-1, 1, 0.5f}, {0, 0}}, {{1, 1, 0.5f}, {1, 0}}, {{-1, -1, 0.5f}, {0, 1}}, {{1, -1, 0.5f}, {1, 1}}};
        CRef<CBuffer> vb = buffer(sizeof(quad), TUsage::Default, Bind::VertexBuffer, 0, quad);
        // The byte offsets follow SVertex: three floats of position take bytes 0 to 11, so the
        // texture coordinates start at 12 and the stride is 20.
        const SInputElementDesc elements[] = {{"POSITION", 0, Format::R32G32B32Float, 0, 0},
                                              {"TEXCOORD", 0, Format::R32G32Float, 0, 12}};
        CInputLayout* layout = nullptr;
        ASSERT_EQ(m_device->createInputLayout(elements, 2, vsCode.data(), vsCode.size(), &layout), TResult::Ok)
            << m_device->lastShaderError();

        std::uint32_t texels[16];
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            // Each texel gets its own colour: red climbs by 7, green falls by 13 and blue climbs
            // by 16 per texel. These steps are larger than the tolerance of 2 used below, so
            // reading a neighbouring texel counts as wrong.
            texels[i] = 0xFF000000u | ((i * 16) << 16) | ((255 - i * 13) << 8) | (i * 7 + 40);
        }
        CRef<CTexture2D> texture =
            texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, texels);
        CShaderResourceView* srv = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(texture.get(), nullptr, &srv), TResult::Ok);
        SSamplerDesc points;
        // Point filtering returns one texel unblended, which lets the reference look the colour up
        // instead of having to filter.
        points.m_filter = Filter::MinMagMipPoint;
        CSamplerState* sampler = nullptr;
        ASSERT_EQ(m_device->createSamplerState(&points, &sampler), TResult::Ok);

        const std::uint32_t width = 1280, height = 720;
        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        CRef<CTexture2D> target = bindTarget(m_context.get(), width, height, Format::R8G8B8A8Unorm, clear);
        m_context->iaSetInputLayout(layout);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleStrip);
        CBuffer* vbs[] = {vb.get()};
        const std::uint32_t stride = sizeof(SVertex), offset = 0;
        m_context->iaSetVertexBuffers(0, 1, vbs, &stride, &offset);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        CBuffer* cbs[] = {cb.get()};
        m_context->setConstantBuffers(TShaderStage::Vertex, 0, 1, cbs);
        m_context->setShaderResources(TShaderStage::Pixel, 0, 1, &srv);
        m_context->setSamplers(TShaderStage::Pixel, 0, 1, &sampler);
        // The strip's first triangle winds clockwise on screen; both are drawn without culling either way.
        SRasterizerDesc raster;
        raster.m_cullMode = TCull::None;
        CRasterizerState* rasterState = nullptr;
        ASSERT_EQ(m_device->createRasterizerState(&raster, &rasterState), TResult::Ok);
        m_context->rsSetState(rasterState);
        m_context->draw(4, 0);
        const std::vector<std::uint8_t> out = readBack(target.get());

        std::size_t checked = 0, wrong = 0;
        // Looks at a grid of pixels, 43 rows by 56 columns or 2408 in all. The steps of 17 and 23
        // share no factor with the size of the target, so the samples fall at many different
        // places within the texels.
        for (std::uint32_t py = 3; py < height; py += 17)
        {
            for (std::uint32_t px = 5; px < width; px += 23)
            {
                // Pixel centre back to clip space, then through the inverse transform to the quad's p and uv.
                const double cx = (px + 0.5) / width * 2.0 - 1.0;
                // Rows count downwards from the top while clip space y points up, hence the flip:
                // row 0 lies close to y = 1.
                const double cy = 1.0 - (py + 0.5) / height * 2.0;
                // Undoes the transform in reverse order, first the translation and then the scale:
                // x = (cx - 0.25) / 0.5.
                const double x = (cx - rows[3][0]) / rows[0][0];
                const double y = (cy - rows[3][1]) / rows[1][1];
                std::uint32_t expected = 0xFF000000u;
                if (std::abs(x) < 1.0 && std::abs(y) < 1.0)
                {
                    // Maps -1..1 to 0..4 texels, with v turned round because the quad's top edge
                    // has v = 0. For x = 0.1 and y = 0.1, u is 2.2 and v is 1.8, which is column 2
                    // of row 1, or texels[6].
                    const double u = (x + 1.0) * 0.5 * 4.0, v = (1.0 - y) * 0.5 * 4.0;
                    const double fu = u - std::floor(u), fv = v - std::floor(v);
                    // Texel borders and the quad's edge are left out: there a pixel may fall either way.
                    if (fu < 0.02 || fu > 0.98 || fv < 0.02 || fv > 0.98 || std::abs(x) > 0.99 || std::abs(y) > 0.99)
                    {
                        continue;
                    }
                    expected = texels[int(v) * 4 + int(u)];
                }
                else if (std::abs(x) < 1.01 && std::abs(y) < 1.01)
                {
                    // Just outside the edge a pixel may still go to the quad, so a band of one per
                    // cent is skipped. Pixels further out must show the opaque black of the clear.
                    continue;
                }
                ++checked;
                for (int channel = 0; channel < 4; ++channel)
                {
                    const int got = out[(std::size_t(py) * width + px) * 4 + channel];
                    const int want = int((expected >> (8 * channel)) & 0xFF);
                    // Counts wrong channels instead of failing at each one, so that a bad
                    // transform gives one number and not thousands of messages.
                    wrong += std::abs(got - want) > 2;
                }
            }
        }
        // Makes sure that the skipping above left enough pixels; without it, a loop that checked
        // nothing would pass with wrong at 0.
        EXPECT_GT(checked, 1000u);
        EXPECT_EQ(wrong, 0u);
        // These objects came as raw pointers with a reference each, so they are released by hand,
        // after the draw and the read-back.
        layout->release();
        srv->release();
        sampler->release();
        rasterState->release();
    }

    // A geometry shader between the stages: the vertex shader's outputs link to it and its outputs to the
    // pixel shader, each under the names of its reader.
    TEST_F(CHlslDrawTest, GeometryStagePassesVaryingsThrough)
    {
        // The value leaves this stage as TEXCOORD3, is doubled by the geometry shader and goes on
        // as COLOR1. The two names differ on purpose, so a link that matched the vertex shader
        // directly to the pixel shader would find no partner.
        const char* const vertex = R"(
struct VSOut { float4 pos : SV_Position; float value : TEXCOORD3; };
VSOut VSMain(uint id : SV_VertexID)
{
    VSOut o;
    o.pos = float4(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0, 0.5, 1.0);
    o.value = 0.25;
    return o;
}
)";
        const char* const geometry = R"(
struct GSIn { float4 pos : SV_Position; float value : TEXCOORD3; };
struct GSOut { float4 pos : SV_Position; float value : COLOR1; };
[maxvertexcount(3)]
void GSMain(triangle GSIn input[3], inout TriangleStream<GSOut> stream)
{
    for (int i = 0; i < 3; ++i)
    {
        GSOut o;
        o.pos = input[i].pos;
        o.value = input[i].value * 2.0;
        stream.Append(o);
    }
}
)";
        const char* const pixel = R"(
float4 PSMain(float4 pos : SV_Position, float value : COLOR1) : SV_Target { return float4(value, 1 - value, 0, 1); }
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(vertex, "VSMain", "vs_5_0"));
        CRef<CShader> gs = create(TShaderStage::Geometry, compile(geometry, "GSMain", "gs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && gs && ps);
        const float clear[4] = {};
        // A float target keeps the values exact, so 0.25 * 2 = 0.5 and 1 - 0.5 = 0.5 can be
        // compared without a tolerance.
        CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 4, Format::R32G32B32A32Float, clear);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Geometry, gs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> out = readBack(target.get());
        float pixel0[4];
        // A texel takes 16 bytes here and a row has four, so texel 5 is the one at x = 1, y = 1.
        std::memcpy(pixel0, out.data() + 5 * 16, 16);
        EXPECT_EQ(pixel0[0], 0.5f);
        EXPECT_EQ(pixel0[1], 0.5f);
        EXPECT_EQ(pixel0[3], 1.0f);
    }

    // The group has 64 threads and 16 groups are dispatched, which gives ids 0 to 1023, one for
    // each element. A wrong group count or a wrong element size would leave part of the output
    // without its doubled value.
    TEST_F(CHlslDrawTest, ComputeShaderDoublesA1024ElementStructuredBuffer)
    {
        const char* const compute = R"(
StructuredBuffer<float> source : register(t0);
RWStructuredBuffer<float> destination : register(u0);
[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID)
{
    destination[id.x] = source[id.x] * 2.0;
}
)";
        CRef<CShader> cs = create(TShaderStage::Compute, compile(compute, "CSMain", "cs_5_0"));
        ASSERT_TRUE(cs);
        std::vector<float> values(1024);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            values[i] = float(i) * 0.75f - 100.0f;
        }
        // 1024 floats make 4096 bytes. The last argument is the structure's size, 4 bytes for one
        // float, which lets the views below be made without a description.
        CRef<CBuffer> input =
            buffer(4096, TUsage::Default, Bind::ShaderResource, 0, values.data(), Misc::BufferStructured, 4);
        CRef<CBuffer> output =
            buffer(4096, TUsage::Default, Bind::UnorderedAccess, 0, nullptr, Misc::BufferStructured, 4);
        CShaderResourceView* srv = nullptr;
        CUnorderedAccessView* uav = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(input.get(), nullptr, &srv), TResult::Ok);
        ASSERT_EQ(m_device->createUnorderedAccessView(output.get(), nullptr, &uav), TResult::Ok);
        m_context->setShader(TShaderStage::Compute, cs.get());
        m_context->setShaderResources(TShaderStage::Compute, 0, 1, &srv);
        // Slot 0 matches register(u0). The last argument would set the starting values of hidden
        // counters, which this buffer does not use.
        m_context->csSetUnorderedAccessViews(0, 1, &uav, nullptr);
        m_context->dispatch(16, 1, 1);
        const std::vector<std::uint8_t> bytes = readBuffer(output.get());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            float v;
            std::memcpy(&v, &bytes[i * 4], 4);
            // Doubling a float is exact, so the result must match to the bit.
            wrong += v != values[i] * 2.0f;
        }
        EXPECT_EQ(wrong, 0u);
        srv->release();
        uav->release();
    }

    // Three full-screen instances at depths 0.7, 0.3 and 0.5 with the default depth test: the nearest one stays,
    // in every bound target (slot 2 left empty), whatever the drawing order.
    TEST_F(CHlslDrawTest, DepthTestAndSeveralTargets)
    {
        // The instance number picks the depth and, plus one, the value written. Instance 1 at
        // depth 0.3 is the nearest, so 2 has to remain: instance 0 is drawn over, and instance 2
        // at 0.5 fails the test.
        const char* const vertex = R"(
float4 VSMain(uint id : SV_VertexID, uint instance : SV_InstanceID, out float value : TEXCOORD0) : SV_Position
{
    const float depths[3] = {0.7, 0.3, 0.5};
    value = instance + 1;
    return float4(id == 2 ? 3.0 : -1.0, id == 1 ? 3.0 : -1.0, depths[instance], 1.0);
}
)";
        // The outputs leave out SV_Target2, matching the empty slot. The factors 1, 10 and 100
        // tell the targets apart, so an output that slipped into the next slot would show.
        const char* const pixel = R"(
struct Targets { float4 a : SV_Target0; float4 b : SV_Target1; float4 d : SV_Target3; };
Targets PSMain(float4 pos : SV_Position, float value : TEXCOORD0)
{
    Targets t;
    t.a = value;
    t.b = value * 10;
    t.d = value * 100;
    return t;
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(vertex, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        CRef<CTexture2D> targets[4];
        CRef<CRenderTargetView> views[4];
        const float zero[4] = {};
        // Index 2 is skipped, so its texture and view stay null; the loop that reads the results
        // back skips it as well.
        for (int i : {0, 1, 3})
        {
            targets[i] = texture2D(2, 2, Format::R32Float, Bind::RenderTarget);
            views[i] = rtv(targets[i].get());
            m_context->clearRenderTargetView(views[i].get(), zero);
        }
        CRef<CTexture2D> depth = texture2D(2, 2, Format::D32Float, Bind::DepthStencil);
        CDepthStencilView* dsv = nullptr;
        ASSERT_EQ(m_device->createDepthStencilView(depth.get(), nullptr, &dsv), TResult::Ok);
        // 1.0 is the far end, so the first instance at 0.7 passes the default less-than test.
        m_context->clearDepthStencilView(dsv, ClearFlag::Depth, 1.0f, 0);
        CRenderTargetView* bound[4] = {views[0].get(), views[1].get(), nullptr, views[3].get()};
        m_context->omSetRenderTargets(4, bound, dsv);
        // The targets are bound by hand here and not through bindTarget, so the test sets the
        // viewport itself; without one nothing would be drawn.
        const SViewport vp{0.0f, 0.0f, 2.0f, 2.0f, 0.0f, 1.0f};
        m_context->rsSetViewports(1, &vp);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->drawInstanced(3, 3, 0, 0);
        // Entry 2 is a placeholder that keeps the index equal to the slot; the loop below does not
        // read it.
        const float expected[4] = {2.0f, 20.0f, 0.0f, 200.0f};
        for (int i : {0, 1, 3})
        {
            const std::vector<std::uint8_t> out = readBack(targets[i].get());
            float v[4];
            // 16 bytes are the four texels of a 2 x 2 target with one float each, so the whole
            // target is checked.
            std::memcpy(v, out.data(), 16);
            for (float x : v)
            {
                EXPECT_EQ(x, expected[i]) << "target " << i;
            }
        }
        dsv->release();
    }

    // An array of textures indexed at run time takes one unit per element: t3 + i.
    TEST_F(CHlslDrawTest, TextureArrayElementsReadTheirRegisters)
    {
        const char* const pixel = R"(
Texture2D textures[2] : register(t3);
SamplerState smp : register(s1);
cbuffer Choice : register(b0) { uint which; };
float4 PSMain(float4 pos : SV_Position) : SV_Target { return textures[which].Sample(smp, float2(0.5, 0.5)); }
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        // Opaque red for the element at t3 and opaque green for the one at t4.
        const std::uint32_t colors[2] = {0xFF0000FFu, 0xFF00FF00u};
        CRef<CTexture2D> textures[2];
        CShaderResourceView* views[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            textures[i] =
                texture2D(1, 1, Format::R8G8B8A8Unorm, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, &colors[i]);
            ASSERT_EQ(m_device->createShaderResourceView(textures[i].get(), nullptr, &views[i]), TResult::Ok);
        }
        for (std::uint32_t which : {1u, 0u})
        {
            // A constant buffer is a whole number of 16-byte registers, so the single uint is
            // followed by three words of padding.
            const std::uint32_t choice[4] = {which, 0, 0, 0};
            CRef<CBuffer> cb = buffer(16, TUsage::Default, Bind::ConstantBuffer, 0, choice);
            // Slots 3 and 4 are bound, matching register(t3) and an array of two. A translation
            // that ignored the index would return the same colour for both choices and fail one of
            // them.
            EXPECT_EQ(drawFirstTexel(vs.get(), ps.get(), 3, 2, views, cb.get()), colors[which]) << which;
        }
        views[0]->release();
        views[1]->release();
    }

    // A loop over the first n textures of an array (as a light loop reads its shadow maps) draws what the loop
    // computes for every n, however the count reached the constant buffer: the program made for the count the
    // buffer holds (or, after a copy on the device, the one that reads it) gives the same pixels.
    TEST_F(CHlslDrawTest, LoopsOverTheFirstNTexturesOfAnArrayReadEachOnce)
    {
        // Halving the sum before each addition makes the result depend on the order and the number
        // of steps, not just on which textures were read. With count = 2, red is 0x80 / 2 = 0x40
        // and green 0x80, which gives 0xFF008040.
        const char* const pixel = R"(
Texture2D textures[3] : register(t0);
SamplerState smp : register(s0);
cbuffer Count : register(b0) { float4 unused; int count; };
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    float4 sum = float4(0, 0, 0, 1);
    for (int i = 0; i < count; ++i)
    {
        sum.rgb = sum.rgb * 0.5 + textures[i].Sample(smp, float2(0.5, 0.5)).rgb;
    }
    return sum;
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        // Texture i holds 0x80 in channel i.
        const std::uint32_t colors[3] = {0xFF000080u, 0xFF008000u, 0xFF800000u};
        CRef<CTexture2D> textures[3];
        CShaderResourceView* views[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            textures[i] =
                texture2D(1, 1, Format::R8G8B8A8Unorm, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, &colors[i]);
            ASSERT_EQ(m_device->createShaderResourceView(textures[i].get(), nullptr, &views[i]), TResult::Ok);
        }
        enum class TWay
        {
            Initial,   // the buffer's initial data
            Update,    // one buffer for every draw, updated in between
            Discard,   // one dynamic buffer, mapped with write-discard
            DeviceCopy // copied on the device from another buffer
        };
        // A count of 9, past the end of the array, must draw what 3 draws, and -2 what 0 draws.
        // The last case goes back to a count of 1, so a draw must also return to the right program
        // after others were used.
        const struct
        {
            std::int32_t count;
            std::uint32_t expected;
        } cases[] = {{0, 0xFF000000u}, {1, 0xFF000080u}, {2, 0xFF008040u}, {3, 0xFF804020u},
                     {9, 0xFF804020u}, {-2, 0xFF000000u}, {1, 0xFF000080u}};
        // Shared by two of the ways: the updates write to it from the CPU and the later copies on
        // the device. It therefore still holds the last updated count when the first copy arrives.
        CRef<CBuffer> updated = buffer(32, TUsage::Default, Bind::ConstantBuffer);
        CRef<CBuffer> dynamic = buffer(32, TUsage::Dynamic, Bind::ConstantBuffer, CpuAccess::Write);
        for (TWay way : {TWay::Initial, TWay::Update, TWay::Discard, TWay::DeviceCopy})
        {
            for (const auto& c : cases)
            {
                // The float4 `unused` fills the first register, so count is at byte 16, which is
                // word 4. Two registers make the 32 bytes of the buffers.
                const std::int32_t constants[8] = {0, 0, 0, 0, c.count, 0, 0, 0};
                CRef<CBuffer> cb;
                switch (way)
                {
                case TWay::Initial:
                    cb = buffer(32, TUsage::Default, Bind::ConstantBuffer, 0, constants);
                    break;
                case TWay::Update:
                    cb = updated;
                    // Both pitches are 0 because a buffer has no rows or slices; with no box
                    // given, the whole buffer is replaced.
                    m_context->updateSubresource(cb.get(), 0, nullptr, constants, 0, 0);
                    break;
                case TWay::Discard:
                {
                    cb = dynamic;
                    SMappedSubresource mapped;
                    // After a write-discard map the old contents are undefined, so the whole
                    // buffer is written and not just the count.
                    ASSERT_EQ(m_context->map(cb.get(), 0, TMap::WriteDiscard, 0, &mapped), TResult::Ok);
                    std::memcpy(mapped.m_data, constants, sizeof(constants));
                    m_context->unmap(cb.get(), 0);
                    break;
                }
                case TWay::DeviceCopy:
                {
                    cb = updated;
                    // The source goes out of scope right after the copy is recorded, so a copy
                    // that runs later cannot rely on the test's reference to it.
                    CRef<CBuffer> source = buffer(32, TUsage::Default, Bind::ConstantBuffer, 0, constants);
                    m_context->copyResource(cb.get(), source.get());
                    break;
                }
                }
                const std::uint32_t got = drawFirstTexel(vs.get(), ps.get(), 0, 3, views, cb.get());
                for (int channel = 0; channel < 4; ++channel)
                {
                    // Compared channel by channel with a tolerance of 1, since the halved values
                    // are rounded to 8 bits. Comparing the packed integers would turn a difference
                    // of one in blue into 65536.
                    EXPECT_NEAR(int((got >> (8 * channel)) & 0xFF), int((c.expected >> (8 * channel)) & 0xFF), 1)
                        << "way " << int(way) << " count " << c.count << " channel " << channel;
                }
            }
        }
        for (CShaderResourceView* view : views)
        {
            view->release();
        }
    }

    // Members that ifs compare with numbers select the branch of every draw as the buffer's values say: values the
    // program is made with (0 to 13), values past them and negative ones, and buffers whose bytes only the device
    // knows (a copy), for an int and a uint member of one buffer.
    TEST_F(CHlslDrawTest, BranchesOnComparedMembersFollowEachDrawsValues)
    {
        // id chooses which channel becomes full, and a dim other than zero halves the colour but
        // not alpha. The two members therefore leave separate marks in the result, and a wrong
        // branch for either can be seen.
        const char* const pixel = R"(
cbuffer Select : register(b0) { float4 unused; int id; uint dim; };
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    float4 c = float4(0.25, 0.25, 0.25, 1);
    if (id == 1)
    {
        c.r = 1.0;
    }
    else if (id == 2)
    {
        c.g = 1.0;
    }
    else if (id == 20)
    {
        c.b = 1.0;
    }
    if (dim != 0)
    {
        c.rgb *= 0.5;
    }
    return c;
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        // Two members are compared in the shader, id and dim, and one guard is expected for each.
        // Checking this first makes sure that the draws below do exercise the guards.
        ASSERT_EQ(ps->translation().countGuards.size(), 2u);
        // 0.25 is stored as 0x40 and its half as 0x20. For id 2 and dim 1, green is 1.0 * 0.5 =
        // 0x80 beside two channels of 0x20, which gives 0xFF208020. The values 20 and -1 lie
        // outside 0 to 13, and the last two cases return to ids used before.
        const struct
        {
            std::int32_t id;
            std::uint32_t dim;
            std::uint32_t expected;
        } cases[] = {{0, 0, 0xFF404040u}, {1, 0, 0xFF4040FFu}, {2, 1, 0xFF208020u}, {20, 0, 0xFFFF4040u},
                     {-1, 7, 0xFF202020u}, {1, 0, 0xFF4040FFu}, {2, 0, 0xFF40FF40u}};
        CRef<CBuffer> updated = buffer(32, TUsage::Default, Bind::ConstantBuffer);
        for (const bool deviceCopy : {false, true})
        {
            for (const auto& c : cases)
            {
                // The cast keeps the bits of a negative id: -1 is stored as 0xFFFFFFFF, which the
                // shader reads as an int and so as -1 again.
                std::uint32_t constants[8] = {0, 0, 0, 0, std::uint32_t(c.id), c.dim, 0, 0};
                if (deviceCopy)
                {
                    CRef<CBuffer> source = buffer(32, TUsage::Default, Bind::ConstantBuffer, 0, constants);
                    m_context->copyResource(updated.get(), source.get());
                }
                else
                {
                    m_context->updateSubresource(updated.get(), 0, nullptr, constants, 0, 0);
                }
                // The shader reads no textures, so the view count is 0 and the array may be null.
                const std::uint32_t got = drawFirstTexel(vs.get(), ps.get(), 0, 0, nullptr, updated.get());
                for (int channel = 0; channel < 4; ++channel)
                {
                    EXPECT_NEAR(int((got >> (8 * channel)) & 0xFF), int((c.expected >> (8 * channel)) & 0xFF), 1)
                        << "copy " << deviceCopy << " id " << c.id << " dim " << c.dim << " channel " << channel;
                }
            }
        }
    }

    // The texture kinds reach their units with the right targets: a slice of an array, a cube face, a Load of an
    // integer texture without a sampler, and a comparison against depth.
    TEST_F(CHlslDrawTest, ArrayCubeLoadAndComparisonSampling)
    {
        // Each kind of read ends in a channel of its own, so a failure tells which one went wrong:
        // red for the array slice, green for the cube face, blue for the integer load and alpha
        // for the comparison.
        const char* const pixel = R"(
Texture2DArray layers : register(t0);
TextureCube sky : register(t1);
Texture2D<uint4> ids : register(t2);
Texture2D depth : register(t3);
SamplerState pointSampler : register(s0);
SamplerComparisonState shadow : register(s1);
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    float a = layers.SampleLevel(pointSampler, float3(0.5, 0.5, 1), 0).r;
    float b = sky.SampleLevel(pointSampler, float3(-1, 0, 0), 0).r;
    float c = ids.Load(int3(0, 0, 0)).r;
    float d = depth.SampleCmpLevelZero(shadow, float2(0.5, 0.5), 0.5);
    return float4(a, b, c, d);
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);

        // One texel per slice or face: red is 10 (slice 0), 200 (slice 1), faces 20, 40, ... 120.
        const std::uint32_t slices[2] = {0xFF00000Au, 0xFF0000C8u};
        std::uint32_t faces[6];
        SSubresourceData sliceData[2], faceData[6];
        for (int i = 0; i < 6; ++i)
        {
            faces[i] = 0xFF000000u | std::uint32_t(20 * (i + 1));
            // The pitch of 4 bytes is one row of one texel. The slice pitch of 0 does no harm, as
            // it matters to 3D textures only.
            faceData[i] = {&faces[i], 4, 0};
        }
        for (int i = 0; i < 2; ++i)
        {
            sliceData[i] = {&slices[i], 4, 0};
        }
        // Makes a 1 x 1 texture with several slices. data must point to one entry per slice, so
        // two for the array and six for the cube.
        auto make = [&](std::uint32_t arraySize, std::uint32_t misc, const SSubresourceData* data)
        {
            STexture2DDesc d;
            d.m_width = d.m_height = 1;
            d.m_arraySize = arraySize;
            d.m_format = Format::R8G8B8A8Unorm;
            d.m_bindFlags = Bind::ShaderResource;
            d.m_miscFlags = misc;
            CTexture2D* t = nullptr;
            EXPECT_EQ(m_device->createTexture2D(&d, data, &t), TResult::Ok);
            return CRef<CTexture2D>::adopt(t);
        };
        CRef<CTexture2D> layers = make(2, 0, sliceData);
        // To Direct3D a cube is an array of six slices with the cube flag, in the order +X, -X,
        // +Y, -Y, +Z, -Z.
        CRef<CTexture2D> sky = make(6, Misc::TextureCube, faceData);
        // The low byte is red, so the load must return 77 as a whole number and not 77 / 255,
        // which a normalised format would give.
        const std::uint32_t id = 77;
        CRef<CTexture2D> ids =
            texture2D(1, 1, Format::R8G8B8A8Uint, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, &id);
        CShaderResourceView* views[4] = {};
        ASSERT_EQ(m_device->createShaderResourceView(layers.get(), nullptr, &views[0]), TResult::Ok);
        ASSERT_EQ(m_device->createShaderResourceView(sky.get(), nullptr, &views[1]), TResult::Ok);
        ASSERT_EQ(m_device->createShaderResourceView(ids.get(), nullptr, &views[2]), TResult::Ok);
        CRef<CTexture2D> depth = depthTexture(0.25f, &views[3]);
        ASSERT_TRUE(depth && views[3]);
        SSamplerDesc points;
        points.m_filter = Filter::MinMagMipPoint;
        // Copied from the point sampler, so the two differ in nothing but the comparison bit and
        // its function.
        SSamplerDesc comparison = points;
        comparison.m_filter = Filter::MinMagMipPoint | Filter::ComparisonBit;
        comparison.m_comparisonFunc = TComparison::Greater; // 0.5 > 0.25
        CSamplerState* samplers[2] = {};
        ASSERT_EQ(m_device->createSamplerState(&points, &samplers[0]), TResult::Ok);
        ASSERT_EQ(m_device->createSamplerState(&comparison, &samplers[1]), TResult::Ok);

        const float clear[4] = {};
        // Float channels are needed: 77 would be cut to 1 in a normalised target, and the
        // fractions of 255 would be rounded a second time.
        CRef<CTexture2D> target = bindTarget(m_context.get(), 1, 1, Format::R32G32B32A32Float, clear);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->setShaderResources(TShaderStage::Pixel, 0, 4, views);
        m_context->setSamplers(TShaderStage::Pixel, 0, 2, samplers);
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> out = readBack(target.get());
        float got[4];
        std::memcpy(got, out.data(), 16);
        // Slice 1 holds 200. Slice 0 would give 10 / 255, so the result shows that the third
        // coordinate reached the sampler.
        EXPECT_FLOAT_EQ(got[0], 200.0f / 255.0f);
        EXPECT_FLOAT_EQ(got[1], 40.0f / 255.0f); // -X is the second face
        EXPECT_EQ(got[2], 77.0f);
        // A comparison returns 1 for a pass; reading the stored depth without comparing would give
        // 0.25.
        EXPECT_EQ(got[3], 1.0f);
        for (CShaderResourceView* v : views)
        {
            v->release();
        }
        samplers[0]->release();
        samplers[1]->release();
    }

    // SV_VertexID counts from the first vertex and includes the base vertex; SV_InstanceID starts at 0 whatever
    // the first instance, as in Direct3D.
    TEST_F(CHlslDrawTest, VertexAndInstanceIdsCountAsInDirect3D)
    {
        // The target is 8 pixels wide, so a pixel covers 0.25 of clip space, and id + instance * 2
        // is the number of the pixel the point is centred on. The value is 1 for instance 0 and 11
        // for instance 1.
        const char* const vertex = R"(
float4 VSMain(uint id : SV_VertexID, uint instance : SV_InstanceID, out float value : TEXCOORD0) : SV_Position
{
    value = instance * 10 + 1;
    return float4((id + instance * 2 + 0.5) / 4.0 - 1.0, 0.0, 0.5, 1.0);
}
)";
        const char* const pixel = R"(
float4 PSMain(float4 pos : SV_Position, float value : TEXCOORD0) : SV_Target { return value; }
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(vertex, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        const std::uint16_t indices[] = {0, 1};
        // The indices 0 and 1 are given a base vertex of 3 in the indexed draw, so both forms are
        // expected to light the same pixels.
        CRef<CBuffer> ib = buffer(sizeof(indices), TUsage::Default, Bind::IndexBuffer, 0, indices);
        for (bool indexed : {false, true})
        {
            const float clear[4] = {};
            CRef<CTexture2D> target = bindTarget(m_context.get(), 8, 1, Format::R32Float, clear);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::PointList);
            m_context->iaSetIndexBuffer(ib.get(), Format::R16Uint, 0);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            if (indexed)
            {
                m_context->drawIndexedInstanced(2, 2, 0, 3, 5);
            }
            else
            {
                m_context->drawInstanced(2, 2, 3, 5);
            }
            const std::vector<std::uint8_t> out = readBack(target.get());
            std::vector<float> values(8);
            std::memcpy(values.data(), out.data(), 32);
            // Instance 0 lights pixels 3 and 4 and instance 1 pixels 5 and 6. Had the first
            // instance, 5, been added to the instance number, the points would start at pixel 3 +
            // 10 = 13, outside the target, and it would stay at 0.
            EXPECT_EQ(values, std::vector<float>({0, 0, 0, 1, 1, 11, 11, 0})) << (indexed ? "indexed" : "plain");
        }
    }

    // A typed buffer and a 2D texture written as images.
    TEST_F(CHlslDrawTest, ComputeWritesTypedBuffersAndImages)
    {
        // A single group of 8 x 8 threads covers the 64 buffer elements and the 8 x 8 image, so
        // one dispatch is enough. i numbers the threads row by row.
        const char* const compute = R"(
RWBuffer<float> destination : register(u2);
RWTexture2D<float4> image : register(u3);
[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID)
{
    uint i = id.y * 8 + id.x;
    destination[i] = i * 3.0 + 1.0;
    image[id.xy] = float4(id.x, id.y, 7, 1);
}
)";
        CRef<CShader> cs = create(TShaderStage::Compute, compile(compute, "CSMain", "cs_5_0"));
        ASSERT_TRUE(cs);
        // 320 bytes are 80 floats: 16 in front of the view and the 64 the shader writes.
        CRef<CBuffer> output = buffer(256 + 64, TUsage::Default, Bind::UnorderedAccess);
        CRef<CTexture2D> picture = texture2D(8, 8, Format::R32G32B32A32Float, Bind::UnorderedAccess);
        // The view starts 16 elements into the buffer.
        SUnorderedAccessViewDesc uavDesc;
        uavDesc.m_format = Format::R32Float;
        uavDesc.m_viewDimension = TUavDimension::Buffer;
        uavDesc.m_firstElement = 16;
        uavDesc.m_numElements = 64;
        CUnorderedAccessView* uavs[2] = {};
        ASSERT_EQ(m_device->createUnorderedAccessView(output.get(), &uavDesc, &uavs[0]), TResult::Ok);
        ASSERT_EQ(m_device->createUnorderedAccessView(picture.get(), nullptr, &uavs[1]), TResult::Ok);
        m_context->setShader(TShaderStage::Compute, cs.get());
        // Binds two views from slot 2 on, so the buffer is at u2 and the image at u3, as the
        // shader declares them.
        m_context->csSetUnorderedAccessViews(2, 2, uavs, nullptr);
        m_context->dispatch(1, 1, 1);

        const std::vector<std::uint8_t> bytes = readBuffer(output.get());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < 80; ++i)
        {
            float v;
            std::memcpy(&v, &bytes[i * 4], 4);
            // The first 16 floats lie before the view and must still be 0. After them the count
            // starts afresh: float 16 holds 1 and float 79 holds 63 * 3 + 1 = 190. An ignored view
            // offset would shift the whole pattern.
            wrong += v != (i < 16 ? 0.0f : float(i - 16) * 3.0f + 1.0f);
        }
        EXPECT_EQ(wrong, 0u);
        const std::vector<std::uint8_t> texels = readBack(picture.get());
        float texel[4];
        // Texel (5, 2) is 2 * 8 + 5 = 21 texels of 16 bytes into the image. Its x and y differ, so
        // swapped coordinates would be noticed.
        std::memcpy(texel, texels.data() + (2 * 8 + 5) * 16, 16);
        EXPECT_EQ(texel[0], 5.0f);
        EXPECT_EQ(texel[1], 2.0f);
        EXPECT_EQ(texel[2], 7.0f);
        uavs[0]->release();
        uavs[1]->release();
    }

    // Typed buffer views read with [] in a compute shader.
    TEST_F(CHlslDrawTest, ComputeReadsATypedBuffer)
    {
        // Input and output use different registers, t1 and u2, and neither is 0, so a binding that
        // ignored the register numbers would not pass.
        const char* const compute = R"(
Buffer<float> source : register(t1);
RWBuffer<float> destination : register(u2);
[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID)
{
    uint i = id.y * 8 + id.x;
    destination[i] = source[i] + 1.0;
}
)";
        CRef<CShader> cs = create(TShaderStage::Compute, compile(compute, "CSMain", "cs_5_0"));
        ASSERT_TRUE(cs);
        std::vector<float> values(64);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            values[i] = float(i) * 1.5f - 20.0f;
        }
        CRef<CBuffer> input = buffer(256, TUsage::Default, Bind::ShaderResource, 0, values.data());
        CRef<CBuffer> output = buffer(256, TUsage::Default, Bind::UnorderedAccess);
        // The buffer itself carries no element type, so the views have to state the format and the
        // number of elements: 64 floats in 256 bytes.
        SShaderResourceViewDesc srvDesc;
        srvDesc.m_format = Format::R32Float;
        srvDesc.m_viewDimension = TSrvDimension::Buffer;
        srvDesc.m_numElements = 64;
        SUnorderedAccessViewDesc uavDesc;
        uavDesc.m_format = Format::R32Float;
        uavDesc.m_viewDimension = TUavDimension::Buffer;
        uavDesc.m_numElements = 64;
        CShaderResourceView* srv = nullptr;
        CUnorderedAccessView* uav = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(input.get(), &srvDesc, &srv), TResult::Ok);
        ASSERT_EQ(m_device->createUnorderedAccessView(output.get(), &uavDesc, &uav), TResult::Ok);
        m_context->setShader(TShaderStage::Compute, cs.get());
        m_context->setShaderResources(TShaderStage::Compute, 1, 1, &srv);
        m_context->csSetUnorderedAccessViews(2, 1, &uav, nullptr);
        m_context->dispatch(1, 1, 1);
        const std::vector<std::uint8_t> bytes = readBuffer(output.get());
        std::vector<float> got(64);
        std::memcpy(got.data(), bytes.data(), 256);
        std::vector<float> expected(values);
        for (float& v : expected)
        {
            v += 1.0f;
        }
        // The inputs are multiples of a half and small, so adding 1 is exact in a float and the
        // vectors can be compared directly.
        EXPECT_EQ(got, expected);
        srv->release();
        uav->release();
    }

    // The vertex stage places points from one float4 buffer at t0 and the pixel stage colours them from
    // another at its own t0: the two stages' registers stay apart.
    TEST_F(CHlslDrawTest, VertexAndPixelStagesReadTypedBuffers)
    {
        // The target is 4 pixels wide, so (x + 0.5) / 2 - 1 is the centre of pixel x: for x = 3
        // that is 0.75.
        const char* const vertex = R"(
Buffer<float4> places : register(t0);
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4((places[id].x + 0.5) / 2.0 - 1.0, 0.0, 0.5, 1.0);
}
)";
        const char* const pixel = R"(
Buffer<float4> colours : register(t0);
float4 PSMain(float4 pos : SV_Position) : SV_Target { return colours.Load(uint(pos.x)); }
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(vertex, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);
        // The three points land on pixels 3, 1 and 2; pixel 0 keeps the clear colour.
        const float places[] = {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
        const float colours[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        CRef<CBuffer> placeBuffer = buffer(sizeof(places), TUsage::Default, Bind::ShaderResource, 0, places);
        CRef<CBuffer> colourBuffer = buffer(sizeof(colours), TUsage::Default, Bind::ShaderResource, 0, colours);
        SShaderResourceViewDesc srvDesc;
        srvDesc.m_format = Format::R32G32B32A32Float;
        srvDesc.m_viewDimension = TSrvDimension::Buffer;
        CShaderResourceView* srvs[2] = {};
        // One description serves both views; just the element count changes, to 3 places and then
        // to 4 colours, each a float4.
        srvDesc.m_numElements = 3;
        ASSERT_EQ(m_device->createShaderResourceView(placeBuffer.get(), &srvDesc, &srvs[0]), TResult::Ok);
        srvDesc.m_numElements = 4;
        ASSERT_EQ(m_device->createShaderResourceView(colourBuffer.get(), &srvDesc, &srvs[1]), TResult::Ok);

        // -1 occurs nowhere among the colours, so the pixel that no point hits can be told from a
        // drawn one.
        const float clear[4] = {-1, -1, -1, -1};
        CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 1, Format::R32G32B32A32Float, clear);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::PointList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        // Both views go to slot 0 of their own stage. If the stages shared their units, the second
        // binding would replace the first and the points would land elsewhere.
        m_context->setShaderResources(TShaderStage::Vertex, 0, 1, &srvs[0]);
        m_context->setShaderResources(TShaderStage::Pixel, 0, 1, &srvs[1]);
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> out = readBack(target.get());
        std::vector<float> values(16);
        std::memcpy(values.data(), out.data(), 64);
        // The colour is picked by pixel and not by vertex: pixel 1 shows element 1, which is 5 to
        // 8, although the second point drew it. Element 0 stays unused because no point falls on
        // pixel 0.
        EXPECT_EQ(values, std::vector<float>({-1, -1, -1, -1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        srvs[0]->release();
        srvs[1]->release();
    }

    // The refusals here come from the create calls, before anything is drawn. The same code serves
    // for a wrong stage and for the layouts, and s has to stay null through the failed shader
    // creations.
    TEST_F(CHlslDrawTest, CodeOfAnotherStageAndLayoutsMissingAnInputAreRefused)
    {
        const char* const vertex = R"(
float4 VSMain(float3 p : POSITION, float2 uv : TEXCOORD0) : SV_Position { return float4(p.xy + uv, p.z, 1); }
)";
        const std::vector<std::uint8_t> code = compile(vertex, "VSMain", "vs_5_0");
        CShader* s = nullptr;
        EXPECT_EQ(m_device->createPixelShader(code.data(), code.size(), &s), TResult::InvalidArg);
        EXPECT_EQ(m_device->createHullShader(code.data(), code.size(), &s), TResult::InvalidArg);
        EXPECT_EQ(s, nullptr);
        // The bytes not listed are zero; this is no compiled shader, and the device must answer
        // with an error instead of reading on.
        const std::uint8_t garbage[16] = {1, 2, 3};
        EXPECT_EQ(m_device->createVertexShader(garbage, sizeof(garbage), &s), TResult::InvalidArg);
        // Hull shaders compile, but the OpenGL translation refuses them: the device answers InvalidArg.
        const char* const hull = R"(
struct CP { float4 pos : POSITION; };
struct PC { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
PC Patch(InputPatch<CP, 3> p) { PC o; o.edges[0] = 1; o.edges[1] = 1; o.edges[2] = 1; o.inside = 1; return o; }
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("Patch")]
CP HSMain(InputPatch<CP, 3> p, uint i : SV_OutputControlPointID) { return p[i]; }
)";
        const std::vector<std::uint8_t> hullCode = compile(hull, "HSMain", "hs_5_0");
        EXPECT_EQ(m_device->createHullShader(hullCode.data(), hullCode.size(), &s), TResult::InvalidArg);
        EXPECT_EQ(s, nullptr);

        // The layout is checked against the code's input signature, with or without a shader made from it.
        const SInputElementDesc positionOnly[] = {{"POSITION", 0, Format::R32G32B32Float, 0, 0}};
        const SInputElementDesc both[] = {{"POSITION", 0, Format::R32G32B32Float, 0, 0},
                                          {"TEXCOORD", 0, Format::R32G32Float, 0, 12}};
        CInputLayout* layout = nullptr;
        // The shader also reads TEXCOORD0, which this layout does not supply. Adding that one
        // element is the whole difference to the call below that succeeds.
        EXPECT_EQ(m_device->createInputLayout(positionOnly, 1, code.data(), code.size(), &layout), TResult::InvalidArg);
        ASSERT_EQ(m_device->createInputLayout(both, 2, code.data(), code.size(), &layout), TResult::Ok);
        layout->release();
    }

    // An A8 target stores what the pixel shader returns in alpha, and blends it with the alpha slots of the
    // blend state (destination alpha and the blend factor's alpha included); the colour slots do not touch it.
    TEST_F(CHlslDrawTest, AlphaOnlyTargetsStoreAndBlendAlpha)
    {
        const char* const pixel = R"(
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return float4(0.25, 0.5, 0.75, 0.6);
}
)";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel, "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && ps);

        // The colour slots are both Zero, so a back end that blended the A8 channel with them
        // would store 0, far from the expected 140.
        SBlendDesc blend;
        SRenderTargetBlendDesc& t = blend.m_renderTarget[0];
        t.m_blendEnable = 1;
        t.m_srcBlend = TBlend::Zero;
        t.m_destBlend = TBlend::Zero;
        t.m_srcBlendAlpha = TBlend::InvDestAlpha;
        t.m_destBlendAlpha = TBlend::BlendFactor;
        CBlendState* blendState = nullptr;
        ASSERT_EQ(m_device->createBlendState(&blend, &blendState), TResult::Ok);
        // Owns the blend state for the whole test, because the cases below keep a plain pointer to
        // it.
        CRef<CBlendState> blending = CRef<CBlendState>::adopt(blendState);

        struct SCase
        {
            const char* m_name;
            CBlendState* m_blend;
            std::uint8_t m_expected;
        };
        // Blended: 0.6 * (1 - 128 / 255) + (128 / 255) * 0.5 = 0.55, in 8 bits.
        const SCase cases[] = {{"written", nullptr, 153}, {"blended", blending.get(), 140}};
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // The alpha of 128 / 255 is the destination value in the blended case and is stored
            // exactly as 128. The 0.9 of the colours would show if a wrong channel were kept.
            const float clear[4] = {0.9f, 0.9f, 0.9f, 128.0f / 255.0f};
            CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 4, Format::A8Unorm, clear);
            const float factor[4] = {0.0f, 0.0f, 0.0f, 0.5f};
            m_context->omSetBlendState(c.m_blend, factor, 0xFFFFFFFF);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->draw(3, 0);
            const std::vector<std::uint8_t> out = readBack(target.get());
            // 16 texels of one byte each: the read-back must give the alpha alone, not four
            // channels.
            ASSERT_EQ(out.size(), 16u);
            for (std::uint8_t v : out)
            {
                EXPECT_NEAR(v, c.m_expected, 1);
            }
        }
        // Puts the context back to its defaults, so that the blend state is not left bound when
        // the test lets go of it.
        m_context->clearState();
    }

    // Switches of 90 labels drawn one pixel per selector (the last two pixels take the default): every case
    // must run, however many a switch has. One has a body per label; the other an unsigned selector, two
    // labels per body and the default among the cases.
    TEST_F(CHlslDrawTest, LargeSwitchRunsEveryCase)
    {
        constexpr int Labels = 90;
        struct SCase
        {
            const char* m_name;
            int m_labelsPerBody;
            const char* m_selector;
        };
        const SCase cases[] = {{"a body per label", 1, "(int)pos.x"}, {"shared bodies", 2, "(uint)pos.x"}};
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        ASSERT_TRUE(vs);
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            // The source is put together as text. v starts at -1, a value no case assigns, so a
            // pixel whose switch ran no body shows up as -1.
            std::string pixel = "float4 PSMain(float4 pos : SV_Position) : SV_Target\n{\n    float v = -1.0;\n"
                                "    switch (" + std::string(c.m_selector) + ")\n    {\n";
            std::vector<float> expected;
            for (int k = 0; k < Labels; ++k)
            {
                // With one label per body this is k itself; with two, labels 44 and 45 share body
                // 22.
                const int body = k / c.m_labelsPerBody;
                pixel += "    case " + std::to_string(k) + ":";
                // Label 45 is the second of its pair, so the default stands with the labels of
                // body 22, right before its statement and in the middle of the switch.
                if (c.m_labelsPerBody > 1 && k == Labels / 2)
                {
                    pixel += "    default:";
                }
                // Labels that are not the last of their body get no statement and fall through to
                // the next label.
                if ((k + 1) % c.m_labelsPerBody != 0)
                {
                    pixel += "\n";
                }
                else
                {
                    pixel += " v = " + std::to_string(1000 + 7 * body) + ".0; break;\n";
                }
                // Body values climb by 7 from 1000, so each differs from the others: label 89
                // gives 1623 with a body of its own and 1000 + 7 * 44 = 1308 when shared.
                expected.push_back(float(1000 + 7 * body));
            }
            // For the shared form the default belongs to body 45 / 2 = 22, so it gives 1000 + 7 *
            // 22 = 1154. The other form has a default of its own with -2, which differs from the
            // -1 that v starts with.
            const float fallback = c.m_labelsPerBody > 1 ? float(1000 + 7 * (Labels / 2 / c.m_labelsPerBody)) : -2.0f;
            if (c.m_labelsPerBody == 1)
            {
                pixel += "    default: v = -2.0; break;\n";
            }
            pixel += "    }\n    return float4(v, 0, 0, 1);\n}\n";
            // Added twice, for pixels 90 and 91, the selectors past the last label.
            expected.push_back(fallback);
            expected.push_back(fallback);
            CRef<CShader> ps = create(TShaderStage::Pixel, compile(pixel.c_str(), "PSMain", "ps_5_0"));
            ASSERT_TRUE(ps);

            const float clear[4] = {};
            CRef<CTexture2D> target = bindTarget(m_context.get(), Labels + 2, 1, Format::R32Float, clear);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->draw(3, 0);
            const std::vector<std::uint8_t> out = readBack(target.get());
            std::vector<float> values(Labels + 2);
            std::memcpy(values.data(), out.data(), values.size() * sizeof(float));
            // Collects the selectors that went wrong and reports them together with the GLSL,
            // since the pattern of the failing cases says more than a single one.
            std::string wrong;
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                if (values[i] != expected[i])
                {
                    wrong += " " + std::to_string(i);
                }
            }
            EXPECT_TRUE(wrong.empty()) << "wrong selectors:" << wrong << "\n" << ps->translation().glsl;
        }
        m_context->clearState();
    }

    // Shadow maps and comparison samplers taken pairwise in a loop to a bound from a constant buffer give what the
    // same shader gives with the loop written out. Each map has its own depth and each sampler its own test, so
    // a wrong texture or sampler for any element changes the sum (bit i: map i passed).
    TEST_F(CHlslDrawTest, ShadowMapArraysSampledInALoopMatchTheLoopWrittenOut)
    {
        // The maps take t2 to t5 and the samplers s3 to s6. The starts differ, so a pairing made
        // by register number instead of by element would join the wrong ones.
        const std::string declarations = R"(
Texture2D maps[4] : register(t2);
SamplerComparisonState maps_sampler[4] : register(s3);
cbuffer Lights : register(b0) { int count; };
)";
        // The weight 1 << i gives each map its own bit in the sum, so the sum tells exactly which
        // comparisons passed.
        const std::string loop = declarations + R"(
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    float sum = 0;
    for (int i = 0; i < count; ++i)
    {
        sum += maps[i].SampleCmp(maps_sampler[i], float2(0.5, 0.5), 0.5) * (1 << i);
    }
    return float4(sum, 0, 0, 1);
}
)";
        std::string written = declarations + "float4 PSMain(float4 pos : SV_Position) : SV_Target\n{\n    float sum = 0;\n";
        // The reference uses constant indices and one test per element, so it reads the same maps
        // as the loop but needs no index worked out at run time.
        for (int i = 0; i < 4; ++i)
        {
            const std::string k = std::to_string(i);
            written += "    if (count > " + k + ") sum += maps[" + k + "].SampleCmp(maps_sampler[" + k +
                       "], float2(0.5, 0.5), 0.5) * " + std::to_string(1 << i) + ";\n";
        }
        written += "    return float4(sum, 0, 0, 1);\n}\n";
        CRef<CShader> vs = create(TShaderStage::Vertex, compile(CoverVertexHlsl, "VSMain", "vs_5_0"));
        CRef<CShader> looped = create(TShaderStage::Pixel, compile(loop.c_str(), "PSMain", "ps_5_0"));
        CRef<CShader> unrolled = create(TShaderStage::Pixel, compile(written.c_str(), "PSMain", "ps_5_0"));
        ASSERT_TRUE(vs && looped && unrolled);

        // Depths 0.2, 0.4, 0.6, 0.8 against 0.5: Greater, Less, Less, Greater pass for maps 0 and 2 only.
        const float depths[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        const TComparison tests[4] = {TComparison::Greater, TComparison::Less, TComparison::Less, TComparison::Greater};
        // Keeps the textures alive through the draws; the views and samplers are raw pointers,
        // released at the end.
        std::vector<CRef<CTexture2D>> maps;
        CShaderResourceView* views[4] = {};
        CSamplerState* samplers[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            maps.push_back(depthTexture(depths[i], &views[i]));
            ASSERT_TRUE(maps.back() && views[i]);
            SSamplerDesc comparison;
            comparison.m_filter = Filter::MinMagMipPoint | Filter::ComparisonBit;
            comparison.m_comparisonFunc = tests[i];
            ASSERT_EQ(m_device->createSamplerState(&comparison, &samplers[i]), TResult::Ok);
        }

        for (int count : {4, 3, 1, 0})
        {
            const std::int32_t constants[4] = {count, 0, 0, 0};
            CRef<CBuffer> cb = buffer(16, TUsage::Default, Bind::ConstantBuffer, 0, constants);
            float sums[2] = {};
            for (int form = 0; form < 2; ++form)
            {
                // Clearing to -1 keeps a target that was never drawn from passing for a sum of 0,
                // the right answer when count is 0.
                const float clear[4] = {-1.0f, 0, 0, 0};
                CRef<CTexture2D> target = bindTarget(m_context.get(), 1, 1, Format::R32Float, clear);
                m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
                m_context->setShader(TShaderStage::Vertex, vs.get());
                m_context->setShader(TShaderStage::Pixel, form == 0 ? looped.get() : unrolled.get());
                m_context->setShaderResources(TShaderStage::Pixel, 2, 4, views);
                // The first slots, 2 for the views and 3 for the samplers, follow the
                // declarations; four of each are bound whatever the count is.
                m_context->setSamplers(TShaderStage::Pixel, 3, 4, samplers);
                CBuffer* cbs[] = {cb.get()};
                m_context->setConstantBuffers(TShaderStage::Pixel, 0, 1, cbs);
                m_context->draw(3, 0);
                const std::vector<std::uint8_t> out = readBack(target.get());
                std::memcpy(&sums[form], out.data(), 4);
            }
            // Map 0 adds 1 and map 2 adds 4. A count of 3 or 4 takes in both for 5, as map 3 fails
            // its test; a count of 1 leaves map 0 alone, and 0 leaves nothing.
            const float expected = count >= 3 ? 5.0f : count >= 1 ? 1.0f : 0.0f;
            EXPECT_EQ(sums[0], expected) << "loop, count " << count;
            // Both forms are held against the number and not just against each other, so an error
            // they had in common would be found too.
            EXPECT_EQ(sums[1], expected) << "written out, count " << count;
        }
        for (int i = 0; i < 4; ++i)
        {
            views[i]->release();
            samplers[i]->release();
        }
        // Takes the maps, samplers and shaders off the context, so that it does not go on holding
        // this test's bindings.
        m_context->clearState();
    }
} // namespace Orvane::D3D11::Test
