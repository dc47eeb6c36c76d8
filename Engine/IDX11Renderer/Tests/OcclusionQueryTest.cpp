/*
 * Checks occlusion queries by drawing: the name and id a query carries, and the number of samples
 * it counts between begin() and end(). The counting test binds a 128 by 128 target, draws a
 * centred quad made from vertex ids alone, flushes the context and polls until the result is in.
 * The flush has to come first, because the polling helper does not flush, and queued commands
 * might otherwise wait unseen.
 */
#include "DX11ShaderTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11OcclusionQuery.h"

#include <thread>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // A strip over the middle half of the target: on 128 x 128 pixels a square of 64 x 64.
        const char* const OcclusionQuadVertexSource = R"(
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4((id & 1) != 0 ? 0.5 : -0.5, (id & 2) != 0 ? -0.5 : 0.5, 0.5, 1.0);
}
)";
        const char* const OcclusionWhitePixelSource = R"(
float4 PSMain(float4 pos : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }
)";

        class DX11OcclusionQueries : public CDX11ShaderTest
        {
        protected:
            // Binds a 128 x 128 target with a viewport over it.
            void bindLargeTarget()
            {
                D3D11::STexture2DDesc desc;
                desc.m_width = 128;
                desc.m_height = 128;
                desc.m_format = 28;
                desc.m_bindFlags = D3D11::Bind::RenderTarget;
                D3D11::CTexture2D* texture = nullptr;
                ASSERT_EQ(device()->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
                // The fixture keeps the texture for the whole test, while the view below is owned
                // just by this function; once bound, the context holds a reference to it.
                m_target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
                D3D11::CRenderTargetView* view = nullptr;
                ASSERT_EQ(device()->createRenderTargetView(texture, nullptr, &view), Platform::TResult::Ok);
                auto owned = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
                context()->omSetRenderTargets(1, &view, nullptr);
                const D3D11::SViewport viewport{0.0f, 0.0f, 128.0f, 128.0f, 0.0f, 1.0f};
                context()->rsSetViewports(1, &viewport);
            }

            void drawQuad()
            {
                auto vertex = CRefPtr<CDX11VertexShader>::adopt(
                    new CDX11VertexShader(m_renderer.get(), m_access.get(), CNameTag("quad_vs"),
                                          CString(OcclusionQuadVertexSource), TShaderModel::SM50, 0, nullptr));
                auto pixel = CRefPtr<CDX11PixelShader>::adopt(
                    new CDX11PixelShader(m_renderer.get(), m_access.get(), CNameTag("white_ps"),
                                         CString(OcclusionWhitePixelSource), TShaderModel::SM50, 0, nullptr));
                // A source that fails to compile leaves no device shader. Stopping here with the
                // log shows the compiler's message in place of a wrong sample count later.
                ASSERT_NE(vertex->getDeviceShader().getShader(), nullptr) << log();
                ASSERT_NE(pixel->getDeviceShader().getShader(), nullptr) << log();
                vertex->getDeviceShader().bind();
                pixel->getDeviceShader().bind();
                // No layout and no vertex buffer are needed, as the vertex shader reads nothing
                // but SV_VertexID.
                context()->iaSetInputLayout(nullptr);
                context()->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleStrip);
                // Ids 0 to 3 give the corners (-0.5, 0.5), (0.5, 0.5), (-0.5, -0.5) and (0.5,
                // -0.5), which a strip joins into two triangles.
                context()->draw(4, 0);
            }

            // Polls without flushing until the result is there; false when it never comes.
            static bool waitForResult(CDX11OcclusionQuery& query)
            {
                // The number of attempts is limited so that a result that never arrives fails the
                // test and does not hang it. Yielding lets other threads run between two polls.
                for (int attempt = 0; attempt < 100000; ++attempt)
                {
                    if (query.isResultAvailable())
                    {
                        return true;
                    }
                    std::this_thread::yield();
                }
                return false;
            }
        };
    } // namespace

    TEST_F(DX11OcclusionQueries, NamesCarryTheIdInHexadecimal)
    {
        // The id is written in lower-case hexadecimal without padding or prefix, so 16 becomes 10.
        const std::pair<std::uint32_t, const char*> cases[] = {
            {0, "OcclusionQuery_0"}, {2, "OcclusionQuery_2"}, {16, "OcclusionQuery_10"}, {0xabc, "OcclusionQuery_abc"}};
        for (const auto& [id, name] : cases)
        {
            CDX11OcclusionQuery query(m_access.get(), id);
            EXPECT_STREQ(query.getName().getString().getBuffer(), name);
            EXPECT_EQ(query.getID(), id);
            ASSERT_NE(query.getD3DQuery(), nullptr) << log();
            EXPECT_EQ(query.getD3DQuery()->getDebugName(), name);
        }
    }

    // The samples of a 64 x 64 square, counted by the device and read once the poll says they are there.
    TEST_F(DX11OcclusionQueries, CountsTheSamplesOfAQuadInView)
    {
        bindLargeTarget();
        CDX11OcclusionQuery query(m_access.get(), 7);
        // A query that was never begun reports no result, and asking for the value anyway gives 0.
        EXPECT_FALSE(query.isResultAvailable()) << "never begun";
        EXPECT_EQ(query.getResult(), 0u);

        query.begin();
        drawQuad();
        query.end();
        context()->flush();
        ASSERT_TRUE(waitForResult(query));
        // From -0.5 to 0.5 in clip space is pixel 32 to 96 of 128, so 64 x 64 = 4096 pixels with
        // one sample each. Pixels on the shared diagonal belong to one triangle by the
        // rasteriser's fill rule and are not counted twice.
        EXPECT_EQ(query.getResult(), 4096u);

        // Used again: nothing drawn this time.
        query.begin();
        query.end();
        context()->flush();
        ASSERT_TRUE(waitForResult(query));
        // A second begin starts from zero: the 4096 samples of the first use must neither remain
        // nor be added to.
        EXPECT_EQ(query.getResult(), 0u);
    }
} // namespace Orvane::Engine::Testing
