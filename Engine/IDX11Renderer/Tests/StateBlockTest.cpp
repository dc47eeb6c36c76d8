/*
 * Checks how the engine's blend, raster and depth-stencil descriptions turn into device state
 * objects. Each conversion case fills an engine description, builds a state block from it and
 * reads the device object's own description back, so the comparison is made on what the device
 * received. The second test covers sharing of equal states, the names the objects carry and the
 * round trip of the engine description through a block.
 */
#include "DX11ShaderTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"

#include <cstring>

namespace Orvane::Engine::Testing
{
    namespace
    {
        using DX11StateBlocks = CDX11ShaderTest;
    } // namespace

    // Values past each table fall back the way the device's defaults do; the device object carries the result.
    TEST_F(DX11StateBlocks, DescriptionsConvertWithTheirFallbacks)
    {
        // Operations 3 and 4 both come out as Add, so the second of them shows that the fallback
        // is not tied to a single value.
        const struct
        {
            std::uint32_t operation;
            D3D11::TBlendOp expected;
        } blendCases[] = {{1, D3D11::TBlendOp::Subtract},
                          {2, D3D11::TBlendOp::RevSubtract},
                          {3, D3D11::TBlendOp::Add},
                          {4, D3D11::TBlendOp::Add}};
        for (const auto& c : blendCases)
        {
            SBlendStateDesc desc;
            desc.m_targets[0].m_blendEnabled = 1;
            desc.m_targets[0].m_colorOperation = c.operation;
            // Colour and alpha take the same operation, so one expected value checks both
            // conversions.
            desc.m_targets[0].m_alphaOperation = c.operation;
            CDX11BlendStateBlock block(m_renderer.get(), m_access.get(), CNameTag(), desc);
            // Fatal, because the state is dereferenced straight afterwards.
            ASSERT_NE(block.getState(), nullptr);
            D3D11::SBlendDesc out;
            block.getState()->getDesc(&out);
            EXPECT_EQ(out.m_renderTarget[0].m_blendOp, c.expected) << c.operation;
            EXPECT_EQ(out.m_renderTarget[0].m_blendOpAlpha, c.expected) << c.operation;
            EXPECT_EQ(out.m_renderTarget[0].m_blendEnable, 1u);
        }

        const struct
        {
            std::uint32_t fill, cull;
            D3D11::TFill fillExpected;
            D3D11::TCull cullExpected;
        } rasterCases[] = {{1, 1, D3D11::TFill::Wireframe, D3D11::TCull::Front},
                           {0, 2, D3D11::TFill::Solid, D3D11::TCull::Back},
                           {2, 3, D3D11::TFill::Solid, D3D11::TCull::None}};
        for (const auto& c : rasterCases)
        {
            SRasterStateDesc desc;
            desc.m_fillMode = c.fill;
            desc.m_cullMode = c.cull;
            // Any nonzero value has to count as on: 7 goes in, and the device description must
            // hold exactly 1.
            desc.m_scissor = 7;
            CDX11RasterStateBlock block(m_renderer.get(), m_access.get(), CNameTag(), desc);
            ASSERT_NE(block.getState(), nullptr);
            D3D11::SRasterizerDesc out;
            block.getState()->getDesc(&out);
            EXPECT_EQ(out.m_fillMode, c.fillExpected) << c.fill;
            EXPECT_EQ(out.m_cullMode, c.cullExpected) << c.cull;
            EXPECT_EQ(out.m_scissorEnable, 1u);
        }

        const struct
        {
            std::uint32_t operation;
            D3D11::TStencilOp expected;
        } stencilCases[] = {{0, D3D11::TStencilOp::Keep},   {1, D3D11::TStencilOp::Zero},
                            {2, D3D11::TStencilOp::Replace}, {3, D3D11::TStencilOp::Incr},
                            {4, D3D11::TStencilOp::Decr},    {5, D3D11::TStencilOp::Invert},
                            {6, D3D11::TStencilOp::Keep},    {7, D3D11::TStencilOp::Keep}};
        for (const auto& c : stencilCases)
        {
            SDepthStencilStateDesc desc = SDepthStencilStateDesc::makeDefault();
            // Another nonzero flag that is not 1. It must select the full depth write mask rather
            // than be passed through as 9.
            desc.m_depthWrite = 9;
            desc.m_stencilEnabled = 1;
            // One field of the front face and one of the back face take the operation, so both
            // faces go through the conversion in each case.
            desc.m_frontPass = c.operation;
            desc.m_backStencilFail = c.operation;
            CDX11DepthStencilStateBlock block(m_renderer.get(), m_access.get(), CNameTag(), desc);
            ASSERT_NE(block.getState(), nullptr);
            D3D11::SDepthStencilDesc out;
            block.getState()->getDesc(&out);
            EXPECT_EQ(out.m_frontFace.m_stencilPassOp, c.expected) << c.operation;
            EXPECT_EQ(out.m_backFace.m_stencilFailOp, c.expected) << c.operation;
            EXPECT_EQ(out.m_depthWriteMask, D3D11::TDepthWriteMask::All);
            // The read mask is not touched after makeDefault(), so this checks that the default
            // reaches the device intact.
            EXPECT_EQ(out.m_stencilReadMask, 0xFF);
        }
    }

    // Equal descriptions share the device's object, which keeps the first block's name.
    TEST_F(DX11StateBlocks, EqualDescriptionsShareTheFirstBlocksNamedObject)
    {
        SBlendStateDesc desc;
        desc.m_alphaToCoverage = 1;
        // Target 3 is changed rather than target 0, so the byte comparison below also covers the
        // later entries of the target array.
        desc.m_targets[3].m_writeMask = 0x5;
        CDX11BlendStateBlock first(m_renderer.get(), m_access.get(), CNameTag("Additive"), desc);
        CDX11BlendStateBlock second(m_renderer.get(), m_access.get(), CNameTag("Other"), desc);
        ASSERT_NE(first.getState(), nullptr);
        // This compares object addresses, not contents. The name "Other" is dropped, since the
        // object was already named by the first block.
        EXPECT_EQ(first.getState(), second.getState());
        EXPECT_EQ(first.getState()->getDebugName(), "Additive");

        SBlendStateDesc back;
        // The buffer is filled with a pattern first, so that a byte getDescription() fails to
        // write shows up in the memcmp. The comparison takes in the whole structure, including any
        // padding.
        std::memset(static_cast<void*>(&back), 0xAB, sizeof(back));
        second.getDescription(back);
        EXPECT_EQ(std::memcmp(&back, &desc, sizeof(desc)), 0);

        SRasterStateDesc raster;
        // An uncommon bias keeps this description apart from others. If an equal one already had a
        // device object, that object's earlier name would come back instead of the fallback name
        // for an empty tag.
        raster.m_depthBias = 17;
        CDX11RasterStateBlock unnamed(m_renderer.get(), m_access.get(), CNameTag(), raster);
        ASSERT_NE(unnamed.getState(), nullptr);
        EXPECT_EQ(unnamed.getState()->getDebugName(), "Unnamed CDX11RasterStateBlock");
    }
} // namespace Orvane::Engine::Testing
