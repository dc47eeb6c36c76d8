/*
 * Tests how texture settings become D3D11 sampler states, how constant buffers reach the device,
 * and how a texture unit hands out the sampler of its attached texture. A shared fixture builds a
 * fresh device and renderer access for each test, so cache counts start from nothing. Textures and
 * constants are set up through recording objects, passed to the cache, buffer or unit under test,
 * and the outcome is read back from D3D11 descriptions or buffer bytes.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureUnit.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CStateObjects.h"

#include <cstring>
#include <memory>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11RendererResources : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                // A fatal failure in SetUp makes the test framework skip the test body, so the
                // tests can use the device and the access without checking them again.
                ASSERT_TRUE(m_device);
                m_access = std::make_unique<CDX11TestRendererAccess>(m_device.get());
            }

            void TearDown() override
            {
                // The access was built on the raw device pointer, so it goes before the reference
                // that keeps the device alive. Locals of the test body are already destroyed by
                // this point.
                m_access.reset();
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CRecordingTexture> texture(std::uint32_t format = 28)
            {
                STextureDesc desc;
                desc.m_type = TTexType::Tex2D;
                desc.m_width = 4;
                desc.m_height = 4;
                desc.m_mipCount = 1;
                desc.m_format = format;
                return CRefPtr<CRecordingTexture>::adopt(new CRecordingTexture(&m_renderer, CNameTag(), desc, 16.0f));
            }

            std::vector<std::uint8_t> readBuffer(D3D11::CBuffer* buffer)
            {
                // The buffers are dynamic with write-only CPU access, which D3D11 does not let the
                // CPU map for reading, so the contents are fetched with the help of the device.
                return readDeviceBuffer(*m_device, buffer);
            }

            // Textures and constant buffers receive the address of this renderer. As a fixture
            // member it outlives the locals of a test body.
            CRecordingRenderer m_renderer;
            CRefPtr<CDX11RenderingDevice> m_device;
            std::unique_ptr<CDX11TestRendererAccess> m_access;
        };
    } // namespace

    TEST_F(DX11RendererResources, EqualSettingsShareOneSamplerState)
    {
        CDX11SamplerStateCache& cache = *m_access->getSamplerStateCache();
        CRefPtr<CRecordingTexture> a = texture();
        CRefPtr<CRecordingTexture> b = texture();
        // The alpha is one float step above 1, so an exact comparison with the untouched border of
        // the first texture would fail and give a second state.
        b->setBorderColor(SColorF{0.0f, 0.0f, 0.0f, 1.0000001f});
        CRefPtr<CDX11SamplerStateBlock> first = cache.getSamplerState(*a);
        CRefPtr<CDX11SamplerStateBlock> second = cache.getSamplerState(*b);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.get(), second.get()) << "a border within the tolerance counts as the default";
        // The top bit of the key is set for a texture whose border was left at its default.
        EXPECT_EQ(CDX11SamplerStateCache::computeKey(*a) & 0x80000000u, 0x80000000u);
        EXPECT_EQ(cache.getBlockCount(), 1u);

        // Two borders whose bits fold into the same key still get samplers of their own.
        CRefPtr<CRecordingTexture> red = texture();
        CRefPtr<CRecordingTexture> green = texture();
        red->setBorderColor(SColorF{1.0f, 0.0f, 0.0f, 0.0f});
        green->setBorderColor(SColorF{0.0f, 1.0f, 0.0f, 0.0f});
        ASSERT_EQ(CDX11SamplerStateCache::computeKey(*red), CDX11SamplerStateCache::computeKey(*green));
        CRefPtr<CDX11SamplerStateBlock> redState = cache.getSamplerState(*red);
        CRefPtr<CDX11SamplerStateBlock> greenState = cache.getSamplerState(*green);
        ASSERT_TRUE(redState);
        ASSERT_TRUE(greenState);
        EXPECT_NE(redState.get(), greenState.get());
        D3D11::SSamplerDesc desc;
        greenState->getState()->getDesc(&desc);
        EXPECT_EQ(desc.m_borderColor[1], 1.0f);
        // With two states under one key, a lookup has to compare the border as well. Returning the
        // first match could hand back the red state here. The count stays at 3: one shared
        // default, one red, one green.
        EXPECT_EQ(cache.getSamplerState(*green).get(), greenState.get());
        EXPECT_EQ(cache.getBlockCount(), 3u);
    }

    TEST_F(DX11RendererResources, SamplerDescriptionsFromTheSettings)
    {
        CDX11SamplerStateCache& cache = *m_access->getSamplerStateCache();
        struct SCase
        {
            float anisotropy;
            std::uint32_t expected;
        };
        // Fractional anisotropy is rounded to the nearest whole number, and 3.5 giving 4 while 2.5
        // gives 2 shows ties going to the even neighbour. Truncation would give 3 for the first
        // case, rounding halves up would give 3 for the second.
        for (const SCase& c : {SCase{3.5f, 4}, SCase{2.5f, 2}, SCase{1.0f, 1}})
        {
            CRefPtr<CRecordingTexture> t = texture();
            t->setFilter(TTexFilter::Anisotropic);
            t->setMaxAnisotropy(c.anisotropy);
            // Bits 20 to 27 of the key hold the rounded value, so 3.5 is stored there as 4. It has
            // to agree with the description checked below, or textures sharing a key could need
            // different samplers.
            EXPECT_EQ((CDX11SamplerStateCache::computeKey(*t) >> 20) & 0xFF, c.expected) << c.anisotropy;
            CRefPtr<CDX11SamplerStateBlock> block = cache.getSamplerState(*t);
            ASSERT_TRUE(block);
            D3D11::SSamplerDesc desc;
            block->getState()->getDesc(&desc);
            EXPECT_EQ(desc.m_maxAnisotropy, c.expected) << c.anisotropy;
            EXPECT_EQ(desc.m_filter, 0x55u);
        }

        constexpr std::uint32_t D32Float = 40;
        CRefPtr<CRecordingTexture> shadow = texture(D32Float);
        shadow->setFilter(static_cast<TTexFilter>(6));
        shadow->setAddressMode(TTexAddressMode::Clamp);
        shadow->setComparisonFunction(TComparisonFunc::Less);
        CRefPtr<CDX11SamplerStateBlock> block = cache.getSamplerState(*shadow);
        ASSERT_TRUE(block);
        D3D11::SSamplerDesc desc;
        block->getState()->getDesc(&desc);
        EXPECT_EQ(desc.m_filter, 0x94u);
        // D3D11 uses the comparison function only with a comparison filter, so the filter and the
        // function are checked as a pair.
        EXPECT_EQ(desc.m_comparisonFunc, D3D11::TComparison::Less);
        EXPECT_EQ(desc.m_addressU, D3D11::TTextureAddress::Clamp);
        EXPECT_EQ(desc.m_addressW, D3D11::TTextureAddress::Clamp);
        EXPECT_EQ(desc.m_mipLodBias, 0.0f);
        // The widest float range leaves the mip level unclamped.
        EXPECT_EQ(desc.m_minLod, std::numeric_limits<float>::lowest());
        EXPECT_EQ(desc.m_maxLod, std::numeric_limits<float>::max());
    }

    TEST_F(DX11RendererResources, ConstantBuffersWriteTheirBlockOnlyWhenAConstantChanged)
    {
        // D3D11 wants constant buffer sizes in multiples of 16 bytes: 16 stays 16, while 20 is
        // rounded up to 32.
        for (std::uint32_t size : {16u, 20u})
        {
            std::uint8_t* block = CShaderConstantBuffer::allocateBlock(size);
            CShaderConstant* constants[1] = {new CShaderConstant("v", TShaderConstantType::Float4, 1, nullptr, block)};
            auto buffer = CRefPtr<CDX11ShaderConstantBuffer>::adopt(
                new CDX11ShaderConstantBuffer(&m_renderer, m_access.get(), "cb", block, size, constants, 1));
            // The device buffer exists straight after construction, before any upload.
            ASSERT_NE(buffer->getBuffer(), nullptr);
            D3D11::SBufferDesc desc;
            buffer->getBuffer()->getDesc(&desc);
            EXPECT_EQ(desc.m_byteWidth, size == 16 ? 16u : 32u);
            EXPECT_EQ(desc.m_usage, D3D11::TUsage::Dynamic);
            EXPECT_EQ(desc.m_bindFlags, D3D11::Bind::ConstantBuffer);
            EXPECT_EQ(desc.m_cpuAccessFlags, D3D11::CpuAccess::Write);
        }

        std::uint8_t* block = CShaderConstantBuffer::allocateBlock(16);
        CShaderConstant* constants[1] = {new CShaderConstant("v", TShaderConstantType::Float4, 1, nullptr, block)};
        auto buffer = CRefPtr<CDX11ShaderConstantBuffer>::adopt(
            new CDX11ShaderConstantBuffer(&m_renderer, m_access.get(), "cb", block, 16, constants, 1));
        buffer->getConstant(0)->setVector4(SVec4DF(1.0f, 2.0f, 3.0f, 4.0f));
        buffer->upload();
        std::vector<std::uint8_t> bytes = readBuffer(buffer->getBuffer());
        const float written[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        EXPECT_EQ(std::memcmp(bytes.data(), written, 16), 0);

        // Bytes changed behind the constants' back are not written: nothing was dirty.
        const float behind = 9.0f;
        // This writes straight into the CPU block and bypasses the setter. The first float on the
        // device must stay 1 instead of becoming 9, which also proves that the earlier upload
        // cleared the dirty mark.
        std::memcpy(block, &behind, 4);
        buffer->upload();
        bytes = readBuffer(buffer->getBuffer());
        EXPECT_EQ(std::memcmp(bytes.data(), written, 16), 0);
    }
} // namespace Orvane::Engine::Testing

namespace Orvane::Engine::Testing
{
    TEST_F(DX11RendererResources, TextureUnitsAnswerTheSamplerOfTheirTexture)
    {
        CDX11TextureUnit unit(m_access.get(), CNameTag(), 0, 3);
        EXPECT_EQ(unit.getSamplerState(), nullptr);
        // Releasing an empty unit is allowed, unlike detaching from one, which throws at the end
        // of this test.
        unit.releaseTexture();

        CRefPtr<CRecordingTexture> t = texture();
        t->setAddressMode(TTexAddressMode::Mirror);
        unit.attachTexture(t.get());
        // An occupied unit refuses a second attach even for the same texture, so a caller has to
        // detach first. The failed call leaves the first texture in place, as the sampler lookup
        // below relies on it.
        EXPECT_THROW(unit.attachTexture(t.get()), CInvalidOperationException);
        D3D11::CSamplerState* state = unit.getSamplerState();
        ASSERT_NE(state, nullptr);
        D3D11::SSamplerDesc desc;
        state->getDesc(&desc);
        EXPECT_EQ(desc.m_addressV, D3D11::TTextureAddress::Mirror);
        // The cache keeps the state; asking again gives the same one.
        EXPECT_EQ(unit.getSamplerState(), state);
        EXPECT_EQ(m_access->getSamplerStateCache()->getBlockCount(), 1u);

        unit.detachTexture();
        // The cached state still exists, but the unit answers null because its answer depends on
        // having a texture attached.
        EXPECT_EQ(unit.getSamplerState(), nullptr);
        EXPECT_THROW(unit.detachTexture(), CInvalidOperationException);
    }
} // namespace Orvane::Engine::Testing
