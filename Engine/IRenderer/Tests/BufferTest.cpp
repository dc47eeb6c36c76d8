/*
 * Exercises buffers, vertex buffer groups, texture units and geometry binding through
 * CRecordingRenderer. Much of the checking is done with reference counts: a count rises when a
 * buffer, group or unit takes hold of an object and must fall back once the holder is gone. The
 * remaining checks pin the exact exception and warning texts, and separate misuse that raises an
 * exception from misuse that is just logged.
 */
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A format with a single 12-byte component, committed before use, so the vertex buffers made
    // from it have 12-byte elements.
    CRefPtr<CVertexFormat> positions(CRecordingRenderer& renderer)
    {
        CRefPtr<CVertexFormat> format = renderer.createVertexFormat();
        format->addComponent(1, 12);
        format->commit();
        return format;
    }
} // namespace

TEST(CBuffer, KindsSizesAndTheCpuCopy)
{
    CRecordingRenderer renderer;
    CRefPtr<CVertexFormat> format = positions(renderer);
    CRefPtr<CVertexBuffer> vertices = renderer.createVertexBuffer(format.get(), TBufferUsage::Default, 4, CBuffer::CpuCopy);
    EXPECT_EQ(vertices->getBufferType(), TBufferType::Vertex);
    EXPECT_EQ(vertices->getElementSize(), 12u);
    ASSERT_NE(vertices->getCpuCopy(), nullptr);
    // 4 vertices of 12 bytes make 48 bytes, and the copy must start out zeroed.
    for (int i = 0; i < 48; ++i)
    {
        EXPECT_EQ(vertices->getCpuCopy()[i], 0) << i;
    }
    // The local pointer and the vertex buffer each hold the format.
    EXPECT_EQ(format->getRefCount(), 2);

    // Neither flag value gives an index buffer a CPU copy.
    for (std::uint32_t flags : {0u, 3u})
    {
        EXPECT_EQ(renderer.createIndexBuffer(true, TBufferUsage::Dynamic, 6, flags)->getCpuCopy(), nullptr);
    }
    CRefPtr<CIndexBuffer> indices16 = renderer.createIndexBuffer(false, TBufferUsage::Default, 6, 0);
    EXPECT_EQ(indices16->getBufferType(), TBufferType::Index);
    // The first argument of createIndexBuffer chooses the width: false gives 2-byte indices, true
    // gives 4-byte ones.
    EXPECT_EQ(indices16->getElementSize(), 2u);
    EXPECT_EQ(renderer.createIndexBuffer(true, TBufferUsage::Default, 6, 0)->getElementSize(), 4u);
    // 8 elements of 20 bytes; the element size is the third argument and comes back unchanged.
    CRefPtr<CStructuredBuffer> structured = renderer.createStructuredBuffer(TBufferUsage::Default, 8, 20, 1);
    EXPECT_EQ(structured->getBufferType(), TBufferType::Structured);
    EXPECT_EQ(structured->getElementSize(), 20u);

    // The calls below pass no initial data. That was accepted for Default and Dynamic usage above
    // but is refused for Static, with the same text for the three kinds of buffer.
    const char* refused = "Cannot create a static buffer without providing initial data.\n";
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { renderer.createVertexBuffer(format.get(), TBufferUsage::Static, 4, 0); }),
              refused);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { renderer.createIndexBuffer(false, TBufferUsage::Static, 4, 0); }),
              refused);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { renderer.createStructuredBuffer(TBufferUsage::Static, 4, 4, 0); }),
              refused);

    // Destroying the buffer must give back its hold on the format, which leaves the local
    // pointer's.
    vertices = nullptr;
    EXPECT_EQ(format->getRefCount(), 1);
}

TEST(CVertexBufferGroup, HoldsItsBuffersInOrderAndGivesThemBack)
{
    CRecordingRenderer renderer;
    CRefPtr<CVertexFormat> format = positions(renderer);
    CRefPtr<CVertexBuffer> buffers[3];
    for (CRefPtr<CVertexBuffer>& buffer : buffers)
    {
        buffer = renderer.createVertexBuffer(format.get(), TBufferUsage::Default, 4, 0);
    }
    CRefPtr<CIndexBuffer> indices = renderer.createIndexBuffer(false, TBufferUsage::Default, 6, 0);
    {
        // The inner scope ends the groups' lifetime before the counts are checked again below.
        CRefPtr<CVertexBufferGroup> group = renderer.createVertexBufferGroup(buffers, 3, indices.get());
        ASSERT_EQ(group->getBufferCount(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(group->getBuffers()[i], buffers[i].get());
            EXPECT_EQ(buffers[i]->getRefCount(), 2);
        }
        EXPECT_EQ(indices->getRefCount(), 2);
        // Takes the first two buffers of the existing group and no index buffer, so buffers can be
        // shared between groups.
        CRefPtr<CVertexBufferGroup> plain = renderer.createVertexBufferGroup(group->getBuffers(), 2, nullptr);
        EXPECT_EQ(plain->getIndexBuffer(), nullptr);
        // Buffer 0 is held by the array, group and plain, which makes 3. Buffer 2 lies outside
        // plain's two, so it stays at 2.
        EXPECT_EQ(buffers[0]->getRefCount(), 3);
        EXPECT_EQ(buffers[2]->getRefCount(), 2);
    }
    for (const CRefPtr<CVertexBuffer>& buffer : buffers)
    {
        EXPECT_EQ(buffer->getRefCount(), 1);
    }
    EXPECT_EQ(indices->getRefCount(), 1);
}

TEST(CTextureUnit, OneTextureAtATime)
{
    CRecordingRenderer renderer;
    STextureDesc desc;
    desc.m_type = TTexType::Tex2D;
    desc.m_width = desc.m_height = 4;
    desc.m_mipCount = 1;
    CRefPtr<CTexture> texture = renderer.createTextureFromImage(CNameTag(), desc, nullptr);
    auto* recorded = static_cast<CRecordingTexture*>(texture.get());
    CRefPtr<CTextureUnit> unit = CRefPtr<CTextureUnit>::adopt(new CTextureUnit(CNameTag(), 2, 3));

    // Releasing an empty unit is allowed and doesn't mark it as changed, while detaching from an
    // empty unit raises an exception.
    unit->releaseTexture();
    EXPECT_FALSE(unit->isChanged());
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { unit->detachTexture(); }),
              "No texture is attached to this TMU\n");
    unit->attachTexture(texture.get());
    EXPECT_TRUE(unit->isChanged());
    EXPECT_EQ(texture->getBindWeight(), 1.0f);
    EXPECT_EQ(texture->getRefCount(), 2);
    // Even the texture that is already attached is refused; a unit has to be emptied before the
    // next attach.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { unit->attachTexture(texture.get()); }),
              "A texture is already attached to this TMU\n");
    unit->detachTexture();
    // The texture itself is told about the detach, and the unit's reference is gone as well.
    EXPECT_EQ(recorded->m_detaches, 1);
    EXPECT_EQ(texture->getRefCount(), 1);

    // Frames let go of what the units hold.
    renderer.makeTextureUnits(2);
    renderer.getTextureUnit(1)->attachTexture(texture.get());
    // A whole frame runs with the texture still attached. Afterwards the unit must be empty and
    // the count back at the test's own reference.
    renderer.beginFrame();
    renderer.present();
    renderer.endFrame();
    EXPECT_EQ(renderer.getTextureUnit(1)->getTexture(), nullptr);
    EXPECT_EQ(texture->getRefCount(), 1);
}

TEST(GeometryBinding, GroupsAndSingleBuffersWarnWhenMixed)
{
    CLogCapture log;
    CRecordingRenderer renderer;
    CRefPtr<CVertexFormat> format = positions(renderer);
    CRefPtr<CVertexBuffer> buffer = renderer.createVertexBuffer(format.get(), TBufferUsage::Default, 4, 0);
    // Groups and setVertexBuffers take an array of plain pointers, so the address of this variable
    // serves as an array of one.
    CVertexBuffer* raw = buffer.get();
    CRefPtr<CVertexBufferGroup> group = renderer.createVertexBufferGroup(&raw, 1, nullptr);
    CRefPtr<CVertexBufferGroup> other = renderer.createVertexBufferGroup(&raw, 1, nullptr);

    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { renderer.bindVertexBufferGroup(nullptr); }),
              "Cannot bind a null vertex buffer group!\n");
    // Bound before the group on purpose, so that binding the group logs the first of the three
    // warnings.
    renderer.setVertexBuffer(buffer.get());
    EXPECT_EQ(renderer.getBoundVertexBuffers().getSize(), 1u);
    renderer.bindVertexBufferGroup(group.get());
    // Binding the same group again is accepted. Binding a different one while the first is bound
    // raises an exception.
    renderer.bindVertexBufferGroup(group.get());
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { renderer.bindVertexBufferGroup(other.get()); }),
              "A vertex buffer group has already been bound to the pipeline!\n");
    // The group is still bound, so this call and the next log the other two warnings. Even a null
    // index buffer counts as binding one.
    renderer.setIndexBuffer(nullptr);
    renderer.setVertexBuffers(&raw, 1);
    const std::string text = log.read();
    EXPECT_NE(text.find("Warning: Binding a vertex buffer group while other vertex and index buffers are bound"),
              std::string::npos);
    EXPECT_NE(text.find("Warning: Binding an index buffer while a vertex buffer group is bound"), std::string::npos);
    EXPECT_NE(text.find("Warning: Binding vertex buffers while a vertex buffer group is bound"), std::string::npos);
    renderer.unbindVertexBufferGroup();
    renderer.clearVertexBuffers();
    EXPECT_EQ(renderer.getBoundVertexBufferGroup(), nullptr);
    // The local pointer and the two groups hold the buffer. A higher count would mean the renderer
    // had kept a reference after unbinding.
    EXPECT_EQ(buffer->getRefCount(), 3);
}
