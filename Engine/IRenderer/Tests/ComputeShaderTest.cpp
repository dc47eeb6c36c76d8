/*
 * Tests how a compute shader stores its constants, texture bindings and unordered access views,
 * and how struct constants own their memory and affect buffer sharing. The fixture builds a shader
 * with two small constant buffers on a recording renderer. Constants are addressed by a 32-bit id
 * with the buffer index in the upper 16 bits and the index inside that buffer in the lower 16.
 * Effects are read back from buffer memory, reference counts, captured log text and exception
 * messages. The struct tests build types and memory blocks by hand, so ownership matters
 * throughout them.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ComputeShader : public ::testing::Test
    {
    protected:
        ComputeShader()
        {
            // The name manager has to be in place before the shader is created with a CNameTag,
            // and it has to outlast it.
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_renderer->makeTextureUnits(4);
            m_shader = m_renderer->createComputeShader(CNameTag("Blur"), "cs", TShaderModel::SM50, 0, nullptr);
            // Buffer 0: g_scale (float), g_count (int); buffer 1: g_offset (float2), g_mask (uint), g_scale (float).
            m_shader->addConstantBuffer(buffer("cbFirst", {{"g_scale", TShaderConstantType::Float},
                                                           {"g_count", TShaderConstantType::Int}})
                                            .get(),
                                        0, 8);
            // g_scale is in this buffer too, at index 2, so its id is (1 << 16) | 2 = 65538, while
            // the one in the first buffer has id 0.
            m_shader->addConstantBuffer(buffer("cbSecond", {{"g_offset", TShaderConstantType::Float2},
                                                            {"g_mask", TShaderConstantType::UInt},
                                                            {"g_scale", TShaderConstantType::Float}})
                                            .get(),
                                        1, 8);
        }
        ~ComputeShader() override
        {
            // The shader has to go while the renderer still exists. As a member it would otherwise
            // be dropped after this body, when renderer and name manager are already gone.
            m_shader = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        struct SConstantEntry
        {
            const char* name;
            TShaderConstantType type;
        };

        // One 16-byte slot per constant.
        CRefPtr<CShaderConstantBuffer> buffer(const char* name, std::initializer_list<SConstantEntry> entries)
        {
            const std::uint32_t size = static_cast<std::uint32_t>(entries.size()) * 16;
            std::uint8_t* block = CShaderConstantBuffer::allocateBlock(size);
            std::vector<CShaderConstant*> constants;
            for (const SConstantEntry& entry : entries)
            {
                // The offset is worked out before push_back adds the element, so it counts the
                // earlier constants: 0 for the first, 16 for the second. The constant gets a
                // pointer into the shared block.
                constants.push_back(new CShaderConstant(entry.name, entry.type, 1, nullptr, block + 16 * constants.size()));
            }
            return CRefPtr<CShaderConstantBuffer>::adopt(m_renderer->createShaderConstantBuffer(
                name, block, size, constants.data(), static_cast<std::uint32_t>(constants.size())));
        }

        // Splits the id into its two halves: 65538 >> 16 gives buffer 1 and 65538 & 0xFFFF gives
        // constant 2. The id must belong to an existing constant.
        float floatAt(std::uint32_t id) const
        {
            float value = 0.0f;
            std::memcpy(&value, m_shader->getConstantBuffers()[id >> 16]->m_buffer->getConstant(id & 0xFFFF)->getData(),
                        4);
            return value;
        }

        CLogCapture m_log;
        CRecordingRenderer* m_renderer;
        CRefPtr<CComputeShader> m_shader;
    };
} // namespace

TEST_F(ComputeShader, ConstantsAreAddressedByBufferAndIndex)
{
    CShaderConstant* constant = nullptr;
    // Both buffers have a g_scale, and the search answers with the one in the first buffer. The
    // other can be reached by its id but not by name.
    EXPECT_EQ(m_shader->findConstantId("g_scale", &constant), 0u);
    EXPECT_EQ(constant->getName(), CString("g_scale"));
    EXPECT_EQ(m_shader->findConstantId("g_scale", nullptr), 0u);
    const std::uint32_t third = m_shader->findConstantId("g_scale", nullptr);
    (void)third;
    EXPECT_EQ(m_shader->findConstantId("g_mask", nullptr), (1u << 16) | 1u);
    // Names are matched by case. constant still points at g_scale from the first lookup, so the
    // null check below shows that a failed search overwrites the out parameter.
    EXPECT_EQ(m_shader->findConstantId("G_MASK", &constant), CComputeShader::InvalidID);
    EXPECT_EQ(constant, nullptr);

    const std::uint32_t lastOfSecond = (1u << 16) | 2u;
    m_shader->setFloat(lastOfSecond, 2.5f);
    EXPECT_EQ(floatAt(lastOfSecond), 2.5f);
    EXPECT_EQ(floatAt(0), 0.0f);
    const float many[2] = {7.0f, 8.0f};
    m_shader->setFloatArray(0, many, 1);
    EXPECT_EQ(floatAt(0), 7.0f);

    // One operation sets int and uint constants alike, and still refuses other types.
    const std::uint32_t seven = 7;
    m_shader->setScalar32(1, &seven);
    m_shader->setScalar32((1u << 16) | 1u, &seven);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(m_shader->getConstantBuffers()[1]->m_buffer->getConstant(1)->getData()),
              7u);
    // Id 0 is g_scale, a float. It is 4 bytes like an int, so the refusal has to come from the
    // type and not from the size.
    EXPECT_NE(thrownMessage<CException>([&] { m_shader->setScalar32(0, &seven); }), "");

    // Two separate checks: 5 << 16 names buffer 5 where there are two, while 3 names the existing
    // buffer 0 but an index beyond its constants 0 and 1.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_shader->setFloat(5u << 16, 1.0f); }), "Invalid cstID!");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_shader->setFloat(3, 1.0f); }), "Buffer overrun!");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_shader->setConstantBinding(2u << 16, TShaderConstantBinding::ViewportSize); }),
              "Invalid constant ID range");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_shader->applyBinding(2u << 16); }),
              "Invalid constant ID range");

    // Bound constants follow the renderer's viewport.
    const std::uint32_t offset = 1u << 16;
    m_shader->setConstantBinding(offset, TShaderConstantBinding::None);
    m_shader->setConstantCallback(0, [](const void*, std::uint32_t, CShaderConstant*) {}, many, sizeof(many));
    ASSERT_NE(m_shader->getConstantBuffers()[0]->m_buffer->getConstant(0)->getUpdateCallback(), nullptr);
    EXPECT_EQ(m_shader->getConstantBuffers()[0]->m_buffer->getConstant(0)->getUpdateCallback()->m_userDataSize, 8u);
    m_shader->setConstantCallback(0, nullptr, nullptr, 0);
    EXPECT_EQ(m_shader->getConstantBuffers()[0]->m_buffer->getConstant(0)->getUpdateCallback(), nullptr);
}

TEST_F(ComputeShader, TextureBindingsKeepTheFirstAndWarnOfMismatches)
{
    m_shader->bindTexture(2, "g_source", 1);
    m_shader->bindTexture(2, "g_source", 1);
    EXPECT_EQ(m_log.read().find("Mismatch"), std::string::npos);
    m_shader->bindTexture(2, "g_other", 1);
    EXPECT_NE(m_log.read().find("WARNING: Mismatch for texture binding g_other in compute shader Blur"),
              std::string::npos);
    // The first binding keeps unit 2. g_other was warned about but not stored, so looking it up
    // fails.
    EXPECT_EQ(m_shader->findTextureUnit("g_source"), 2u);
    EXPECT_EQ(m_shader->findTextureUnit("g_other"), CComputeShader::InvalidID);
    // The list is indexed by unit, so binding unit 2 makes it 3 long and leaves the unused unit 0
    // as a null entry. Code that walks it must expect nulls.
    EXPECT_EQ(m_shader->getTextureBindings().getSize(), 3u);
    EXPECT_EQ(m_shader->getTextureBindings()[0], nullptr);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_shader->bindTexture(4, "g_far", 1); }),
              "Invalid TMU ID!");

    // Techniques record theirs by the same rules.
    CRefPtr<CShaderTechnique> technique =
        m_renderer->getShaderManager()->createTechniqueFromSource(CNameTag("Lit.fx"), "v", "p", TShaderModel::SM50, 0);
    technique->bindTexture(0, "g_diffuse", 1);
    // The name matches this time and just the last argument differs, which is enough for a
    // mismatch.
    technique->bindTexture(0, "g_diffuse", 2);
    EXPECT_NE(m_log.read().find("WARNING: Mismatch for texture binding g_diffuse in shader technique Lit.fx"),
              std::string::npos);
    EXPECT_EQ(technique->findTextureUnit("g_diffuse"), 0u);
    EXPECT_EQ(technique->findTextureUnit("G_DIFFUSE"), CShaderTechnique::InvalidTextureUnit);
}

TEST_F(ComputeShader, UnorderedAccessViewsFillOnlyTheSlotsTheBindingHas)
{
    const std::uint32_t id = m_shader->addUnorderedAccessBinding("g_output", 0, 1, 2);
    EXPECT_EQ(m_shader->findUnorderedAccessView("g_output"), id);
    EXPECT_EQ(m_shader->findUnorderedAccessView("g_input"), CComputeShader::InvalidID);
    CTextureManager* textures = m_renderer->getTextureManager();
    STextureDesc desc;
    desc.m_type = TTexType::Tex2D;
    desc.m_width = 8;
    desc.m_height = 8;
    desc.m_mipCount = 1;
    desc.m_format = 28;
    desc.m_usage = TTextureUsage::Default;
    CRefPtr<CTexture> texture = textures->createTexture(CNameTag(), desc, nullptr);
    CRefPtr<CUnorderedAccessView> views[3];
    for (auto& view : views)
    {
        view = textures->createUnorderedAccessView(CNameTag(), SUnorderedAccessViewDesc(), texture.get());
    }
    CUnorderedAccessView* raw[3] = {views[0].get(), views[1].get(), views[2].get()};
    // Taken from the third view but also used for the first: the three were made the same way and
    // start with the same count.
    const std::int32_t before = views[2]->getRefCount();
    // Three views for two slots: the first two are stored with a reference, the third is ignored
    // and its count stays as it was.
    m_shader->setUnorderedAccessViews(id, raw, 3);
    const SShaderUAVBinding* binding = m_shader->getUnorderedAccessBindings()[id];
    EXPECT_TRUE(binding->m_dirty);
    EXPECT_EQ(binding->m_views[0].get(), views[0].get());
    EXPECT_EQ(binding->m_views[1].get(), views[1].get());
    EXPECT_EQ(views[2]->getRefCount(), before);
    EXPECT_EQ(views[0]->getRefCount(), before + 1);

    // InvalidID is what a failed lookup returns, and passing it on does nothing. An id just past
    // the end, such as id + 1, throws instead.
    m_shader->setUnorderedAccessViews(CComputeShader::InvalidID, raw, 3);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_shader->setUnorderedAccessViews(id + 1, raw, 1); }),
              "Invalid uavID!");
    m_shader->clearBindings();
    EXPECT_EQ(views[0]->getRefCount(), before);
    EXPECT_EQ(m_shader->getConstantBuffers().getSize(), 0u);
}

TEST(ShaderConstantStruct, OwnsItsStorageOrWritesIntoTheBuffers)
{
    // Makes a new type on each call, because a struct constant takes over the type it is built
    // with and two of them cannot share one.
    auto type = []
    {
        auto* member = new SShaderConstantMemberInfo();
        member->m_name = "m_color";
        member->m_type = TShaderConstantType::Float4;
        member->m_elementSize = 16;
        SShaderConstantMemberInfo* members[] = {member};
        return CShaderConstantType::create("SLight", members, 1);
    };
    std::uint8_t initial[48];
    for (std::uint8_t i = 0; i < 48; ++i)
    {
        initial[i] = i;
    }
    {
        CShaderConstantStruct owned("g_light", 1, 48, type(), initial, nullptr);
        EXPECT_TRUE(owned.isStruct());
        EXPECT_EQ(owned.getType(), TShaderConstantType::Struct);
        EXPECT_EQ(owned.getDataSize(), 48u);
        EXPECT_TRUE(owned.isDirty());
        EXPECT_EQ(owned.getDirtyOffset(), 0u);
        EXPECT_EQ(owned.getDirtyLength(), 48u);
        EXPECT_EQ(owned.getData()[47], 47u);
        EXPECT_EQ(owned.getStructType()->getMemberCount(), 1u);
    }
    std::uint8_t storage[96] = {};
    {
        // With a storage pointer the constant works directly on the caller's memory, which must
        // outlive it. Two elements of 48 bytes each make the dirty length 96.
        CShaderConstantStruct external("g_lights", 2, 48, type(), nullptr, storage);
        EXPECT_EQ(external.getData(), storage);
        EXPECT_EQ(external.getDirtyLength(), 96u);
    }
    CShaderConstantStruct largest("g_big", 0xFFFF, 16, type(), nullptr, nullptr);
    EXPECT_EQ(largest.getCount(), 0xFFFFu);

    const struct
    {
        std::uint32_t count, stride;
        bool withType;
        const char* message;
    } refusals[] = {
        {0, 48, true, "Count must be at least 1 or >= 1 if an array type!\n"},
        {0x10000, 48, true, "Count, stride, elemSize, and numInstances have a max size of 0xffff!\n"},
        {1, 0x10000, true, "Count, stride, elemSize, and numInstances have a max size of 0xffff!\n"},
        {1, 48, false, "Invalid shader constant type!\n"},
    };
    for (const auto& entry : refusals)
    {
        EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] {
                      // Ownership of the type passes when the constructor succeeds. If it throws,
                      // the type still belongs to the caller, who deletes it and rethrows so that
                      // thrownMessage sees the exception. Deleting null in the last case does
                      // nothing.
                      CShaderConstantType* made = entry.withType ? type() : nullptr;
                      try
                      {
                          CShaderConstantStruct refused("g_bad", entry.count, entry.stride, made, nullptr, nullptr);
                      }
                      catch (...)
                      {
                          delete made;
                          throw;
                      }
                  }),
                  entry.message);
    }
}

TEST_F(ComputeShader, BuffersWithStructsAreSharedOnlyWithTheSameMembers)
{
    CShaderManager* manager = m_renderer->getShaderManager();
    auto make = [&](std::uint32_t secondOffset, bool& reused)
    {
        auto* color = new SShaderConstantMemberInfo();
        color->m_name = "m_color";
        color->m_type = TShaderConstantType::Float4;
        color->m_elementSize = 16;
        color->m_flags = 8;
        auto* range = new SShaderConstantMemberInfo();
        range->m_name = "m_range";
        range->m_type = TShaderConstantType::Float;
        range->m_offset = secondOffset;
        range->m_elementSize = 4;
        range->m_flags = 8;
        SShaderConstantMemberInfo* members[] = {color, range};
        std::uint8_t* block = CShaderConstantBuffer::allocateBlock(32);
        CShaderConstant* constants[] = {
            new CShaderConstantStruct("g_light", 1, 32, CShaderConstantType::create("SLight", members, 2), nullptr,
                                      block)};
        CRefPtr<CShaderConstantBuffer> made = manager->createConstantBuffer("cbLights", block, 32, constants, 1, reused,
                                                                            true);
        // A shared buffer has its own block and constants, so the ones made here were not taken
        // over and would leak. A new buffer owns them, and they must not be freed here.
        if (reused)
        {
            delete constants[0];
            CShaderConstantBuffer::freeBlock(block);
        }
        return made;
    };
    // Starts as true so that the first call has to write false itself.
    bool reused = true;
    CRefPtr<CShaderConstantBuffer> first = make(16, reused);
    EXPECT_FALSE(reused);
    CRefPtr<CShaderConstantBuffer> same = make(16, reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(same, first);
    // Names and sizes are the same as before, but m_range moves from offset 16 to 20, still inside
    // the 32 bytes. That alone must stop the sharing, since the layouts no longer agree.
    CRefPtr<CShaderConstantBuffer> moved = make(20, reused);
    EXPECT_FALSE(reused);
    EXPECT_NE(moved, first);
}
