/*
 * Feeds small geometry to the renderer as loose vertex buffers, as a buffer group and as a static
 * mesh read from memory, then compares the renderer's own bookkeeping with what the device has
 * bound and what lands in the target. The fixture builds positions and colours as two separate
 * streams, which the tests bind in that order, so positions take slot 0 and colours slot 1. Input
 * elements and their key are read after a draw. The pixel checks look for green over a black
 * clear, so a green pixel proves that both position and colour reached the shader.
 */
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <zlib.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // A triangle over the whole target (clockwise on screen), and its colour.
        const float FullTargetTriangle[3][3] = {{-1.0f, -1.0f, 0.5f}, {-1.0f, 3.0f, 0.5f}, {3.0f, -1.0f, 0.5f}};
        // One colour per vertex, four bytes each. All three are equal, so interpolation gives the
        // same green at each covered pixel and the tests can compare exact bytes.
        const std::uint8_t GreenVertices[3][4] = {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
        const float BlackClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};

        // Holds the two streams and their formats as members, so that a test can still ask a
        // format for its layout hash after drawing with the buffers made from it.
        class DX11RendererGeometry : public CDX11RendererDrawTest
        {
        protected:
            // The fixture's references go before the base teardown, so it no longer holds objects
            // made by the renderer when that runs.
            void TearDown() override
            {
                m_positions = nullptr;
                m_colors = nullptr;
                m_positionFormat = nullptr;
                m_colorFormat = nullptr;
                CDX11RendererDrawTest::TearDown();
            }

            // Builds a committed format from component and type pairs, in the order given. The
            // renderer hands out the base type; the cast to the DX11 class gives the tests access
            // to the layout hash.
            CRefPtr<CDX11VertexFormat> format(std::initializer_list<std::pair<int, TVertexComponentType>> components)
            {
                CRefPtr<CVertexFormat> made = m_renderer->createVertexFormat();
                for (const auto& [component, type] : components)
                {
                    made->addComponentOfType(component, type);
                }
                made->commit();
                // The returned reference is taken while the local one still holds the format, so
                // the object outlives this function.
                return CRefPtr<CDX11VertexFormat>(static_cast<CDX11VertexFormat*>(made.get()));
            }

            // Positions in one buffer, colours in another.
            void makeSplitStreams()
            {
                // Component 1 shows up as POSITION and component 5 as COLOR in the input elements
                // checked by the split stream test. Both buffers need the same vertex count, since
                // one vertex index reads from both.
                m_positionFormat = format({{1, TVertexComponentType::Float3}});
                m_colorFormat = format({{5, TVertexComponentType::Color}});
                m_positions = m_renderer->createVertexBuffer(m_positionFormat.get(), TBufferUsage::Static,
                                                             FullTargetTriangle, 3, 0);
                m_colors =
                    m_renderer->createVertexBuffer(m_colorFormat.get(), TBufferUsage::Static, GreenVertices, 3, 0);
            }

            // The key of formatted buffers as the standard CRC-32 of zlib computes it.
            static std::uint32_t expectedKey(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> entries)
            {
                // Each entry gives five bytes: the hash from its lowest byte up, then the slot.
                // Hash 0x11223344 in slot 1 becomes 44 33 22 11 01, so two streams hash ten bytes.
                // The string is only a byte container: zero bytes count too, because its size is
                // passed on and no terminator is looked for.
                std::string bytes;
                for (const auto& [hash, slot] : entries)
                {
                    for (int shift = 0; shift < 32; shift += 8)
                    {
                        bytes += static_cast<char>((hash >> shift) & 0xffu);
                    }
                    bytes += static_cast<char>(slot);
                }
                return static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
            }

            // Reaches the device shader behind a technique, which is where the input layouts are
            // counted. The cast holds only for techniques whose vertex shader is a DX11 one.
            static CDX11Shader& vertexShaderOf(CShaderTechnique* technique)
            {
                return static_cast<CDX11VertexShader*>(technique->getVertexShader())->getDeviceShader();
            }

            CRefPtr<CDX11VertexFormat> m_positionFormat;
            CRefPtr<CDX11VertexFormat> m_colorFormat;
            CRefPtr<CVertexBuffer> m_positions;
            CRefPtr<CVertexBuffer> m_colors;
        };
    } // namespace

    // Two streams make one layout: the key hashes each format with its slot, the draw reads both slots, and
    // further draws of the same buffers create nothing on the device.
    TEST_F(DX11RendererGeometry, SplitStreamsShareOneInputLayoutUnderTheirKey)
    {
        makeSplitStreams();
        CRefPtr<CShaderTechnique> technique = coloredTechnique();
        ASSERT_TRUE(technique);
        bindTarget(8, 8, BlackClear);
        m_renderer->beginFrame();
        m_renderer->attachTechnique(technique.get());
        // The array index becomes the input slot, so swapping the two would change both the key
        // and the slots expected below.
        CVertexBuffer* both[] = {m_positions.get(), m_colors.get()};
        m_renderer->setVertexBuffers(both, 2);
        m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);

        EXPECT_EQ(m_renderer->getInputLayoutKey(),
                  expectedKey({{m_positionFormat->getLayoutHash(), 0}, {m_colorFormat->getLayoutHash(), 1}}));
        // Asserted rather than expected, because the lines below index into the elements.
        ASSERT_EQ(m_renderer->getInputElements().getSize(), 2u);
        EXPECT_STREQ(m_renderer->getInputElements()[0].m_semanticName, "POSITION");
        EXPECT_EQ(m_renderer->getInputElements()[0].m_inputSlot, 0u);
        EXPECT_STREQ(m_renderer->getInputElements()[1].m_semanticName, "COLOR");
        EXPECT_EQ(m_renderer->getInputElements()[1].m_inputSlot, 1u);
        EXPECT_EQ(pixelAt(readTarget(), 4, 4), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << log();

        // Taken after the first draw, so the input layout that draw needed is already part of the
        // count.
        const std::size_t live = m_device->getDevice()->liveObjectCount();
        for (int i = 0; i < 5; ++i)
        {
            m_renderer->setVertexBuffers(both, 2);
            m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
            m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
        }
        // D3D11 may put off destroying released objects until the context is flushed, so the flush
        // comes before the count is compared.
        context()->flush();
        EXPECT_EQ(m_device->getDevice()->liveObjectCount(), live);
        EXPECT_EQ(vertexShaderOf(technique.get()).getInputLayoutCount(), 1u);
        // One draw before the loop and five rounds of two: 1 + 5 * 2 = 11.
        EXPECT_EQ(m_renderer->getDrawCallCount(), 11u);

        // A null buffer adds neither elements nor key bytes; its slot still counts for the next one.
        CVertexBuffer* gap[] = {nullptr, m_colors.get()};
        m_renderer->setVertexBuffers(gap, 2);
        m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
        // The same colour format as before but alone, and still hashed with slot 1. Had the null
        // buffer been skipped without counting, the slot byte would be 0 and the key would differ.
        EXPECT_EQ(m_renderer->getInputLayoutKey(), expectedKey({{m_colorFormat->getLayoutHash(), 1}}));
        ASSERT_EQ(m_renderer->getInputElements().getSize(), 1u);
        EXPECT_EQ(m_renderer->getInputElements()[0].m_inputSlot, 1u);
        m_renderer->detachTechnique();
        m_renderer->endFrame();
    }

    // Two groups over the same buffers show that binding goes by the group object and not by its
    // contents: the bound group may be bound again, while its twin is refused until the first is
    // unbound.
    TEST_F(DX11RendererGeometry, GroupsBindOnceAndBringTheirOwnLayout)
    {
        makeSplitStreams();
        CVertexBuffer* both[] = {m_positions.get(), m_colors.get()};
        CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(both, 2, nullptr);
        CRefPtr<CVertexBufferGroup> other = m_renderer->createVertexBufferGroup(both, 2, nullptr);
        EXPECT_EQ(static_cast<CDX11VertexBufferGroup*>(group.get())->getInputElementCount(), 2u);

        EXPECT_EQ(messageOf([&] { m_renderer->bindVertexBufferGroup(nullptr); }),
                  "Cannot bind a null vertex buffer group!\n");
        m_renderer->bindVertexBufferGroup(group.get());
        EXPECT_EQ(messageOf([&] { m_renderer->bindVertexBufferGroup(group.get()); }), "no exception");
        EXPECT_EQ(messageOf([&] { m_renderer->bindVertexBufferGroup(other.get()); }),
                  "A vertex buffer group has already been bound to the pipeline!\n");

        CRefPtr<CShaderTechnique> technique = coloredTechnique();
        bindTarget(8, 8, BlackClear);
        m_renderer->attachTechnique(technique.get());
        m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
        // The draw has no loose buffers set, so a green pixel means that both streams and the
        // layout came from the group.
        EXPECT_EQ(pixelAt(readTarget(), 1, 6), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << log();
        EXPECT_TRUE(m_renderer->getInputElements().isEmpty()) << "the group's elements are not copied";

        // Loose buffers beside the group are warned about, except a single one.
        m_renderer->setVertexBuffer(m_positions.get());
        EXPECT_EQ(count(log(), "Warning: Binding vertex buffers while a vertex buffer group is bound"), 0u);
        // The log is searched as a whole, so the count of 1 here also confirms that the single
        // buffer above added no warning.
        m_renderer->setVertexBuffers(both, 2);
        EXPECT_EQ(count(log(), "Warning: Binding vertex buffers while a vertex buffer group is bound"), 1u);
        m_renderer->detachTechnique();
        // Without this unbind the next call would throw the already bound message seen above. It
        // is not wrapped in messageOf, so an exception there fails the test.
        m_renderer->unbindVertexBufferGroup();
        m_renderer->bindVertexBufferGroup(other.get());
    }

    TEST_F(DX11RendererGeometry, DrawsCountTrianglesAndCallsByTopology)
    {
        makeSplitStreams();
        // All indices are 0, so the triangles have no area. That is enough here, as only the
        // counters are checked and no pixel is read.
        const std::uint16_t indices[36] = {};
        CRefPtr<CIndexBuffer> indexBuffer = m_renderer->createIndexBuffer(false, TBufferUsage::Static, indices, 36, 0);
        CVertexBuffer* both[] = {m_positions.get(), m_colors.get()};
        m_renderer->setVertexBuffers(both, 2);
        m_renderer->setIndexBuffer(indexBuffer.get());
        bindTarget(4, 4, BlackClear);
        m_renderer->beginFrame();

        // Drawn on purpose before a technique is attached: the call is refused with a warning and
        // must leave the draw count at 0.
        m_renderer->renderIndices(TPrimitiveType::TriangleList, 0, 36, 0);
        EXPECT_EQ(count(log(), "WARNING: CDX11Renderer::renderIndices() Cannot render geometry without shader "
                               "attached!\n"),
                  1u);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 0u);

        CRefPtr<CShaderTechnique> technique = coloredTechnique();
        m_renderer->attachTechnique(technique.get());
        struct SCase
        {
            const char* m_name;
            std::function<void()> m_draw;
            std::uint32_t m_triangles;
        };
        // A list gives a triangle per three vertices, a strip one per vertex after the first two,
        // and instances multiply the result: 36 / 3 = 12, (10 - 2) * 5 = 40, 6 / 3 * 2 = 4 and 3 -
        // 2 = 1. Lines add no triangles.
        const SCase cases[] = {
            {"indexed list of 36", [&] { m_renderer->renderIndices(TPrimitiveType::TriangleList, 0, 36, 0); }, 12},
            {"indexed strip of 10, 5 instances",
             [&] { m_renderer->renderIndicesInstanced(TPrimitiveType::TriangleStrip, 0, 10, 0, 5); }, 40},
            {"line list", [&] { m_renderer->renderVertices(TPrimitiveType::LineList, 0, 2); }, 0},
            {"list of 6, 2 instances",
             [&] { m_renderer->renderVerticesInstanced(TPrimitiveType::TriangleList, 0, 6, 2); }, 4},
            {"strip of 3", [&] { m_renderer->renderVertices(TPrimitiveType::TriangleStrip, 0, 3); }, 1},
        };
        for (const SCase& c : cases)
        {
            // The counters run on from case to case, so each case is judged by the difference. An
            // instanced draw still counts as one call, whatever its number of instances.
            const std::uint32_t triangles = m_renderer->getTriangleCount();
            const std::uint32_t calls = m_renderer->getDrawCallCount();
            c.m_draw();
            EXPECT_EQ(m_renderer->getTriangleCount() - triangles, c.m_triangles) << c.m_name;
            EXPECT_EQ(m_renderer->getDrawCallCount() - calls, 1u) << c.m_name;
        }
        m_renderer->detachTechnique();
        m_renderer->endFrame();
    }

    // A static mesh file carries a plain vertex format; the back end's copy of it must still describe the elements.
    TEST_F(DX11RendererGeometry, StaticMeshFileDraws)
    {
        // The mesh is written field by field as the reader takes it. The stream carries no field
        // names, so the order and width of each write matter: one wrong size shifts everything
        // after it.
        CMemoryStream file(512);
        file.writeUInt32(CStaticMesh::Magic);
        file.writeUInt16(CStaticMesh::Version);
        file.writeUInt32(3); // vertices
        file.writeUInt32(3); // indices
        file.writeUInt32(1); // segments
        file.writeUInt32(0); // sockets
        // The smallest and largest corner of the triangle: x and y run from -1 to 3, and z stays
        // at 0.5. The same six values follow later as floats.
        for (double value : {-1.0, -1.0, 0.5, 3.0, 3.0, 0.5})
        {
            file.writeDouble(value);
        }
        file.writeFloat(0.0f);
        // Made without a renderer, unlike the formats of the fixture, so it has nothing of the
        // back end in it when it is written to the file.
        CVertexFormat format(nullptr);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Color), TVertexComponentType::Color);
        format.commit();
        format.write(&file);
        // The vertices are interleaved here: 12 bytes of position, then 4 of colour, in the order
        // in which the components were added to the format. Each vertex takes 16 bytes.
        for (int v = 0; v < 3; ++v)
        {
            file.writeBytes(FullTargetTriangle[v], sizeof(FullTargetTriangle[v]));
            file.writeBytes(GreenVertices[v], sizeof(GreenVertices[v]));
        }
        for (std::uint16_t index : {0, 1, 2})
        {
            file.writeUInt16(index);
        }
        file.writeUInt8(static_cast<std::uint8_t>(TPrimitiveType::TriangleList));
        for (std::uint32_t value : {0u, 0u, 3u, 3u, 0u})
        {
            file.writeUInt32(value);
        }
        for (float value : {-1.0f, -1.0f, 0.5f, 3.0f, 3.0f, 0.5f})
        {
            file.writeFloat(value);
        }
        // Back to the start, since writing left the position at the end and the reader begins with
        // the magic number.
        file.setPosition(0);

        CRefPtr<CStaticMesh> mesh = CStaticMesh::read(CNameTag("Triangle"), m_renderer.get(), file);
        ASSERT_TRUE(mesh) << log();
        CRefPtr<CShaderTechnique> technique = coloredTechnique();
        bindTarget(8, 8, BlackClear);
        m_renderer->beginFrame();
        m_renderer->attachTechnique(technique.get());
        // The mesh brings its own buffers, so the test sets none itself; the technique has to be
        // attached before the draw.
        mesh->bindGeometry();
        mesh->draw();
        mesh->unbindGeometry();
        m_renderer->detachTechnique();
        m_renderer->endFrame();
        const std::vector<std::uint8_t> pixels = readTarget();
        EXPECT_EQ(pixelAt(pixels, 1, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << log();
        EXPECT_EQ(pixelAt(pixels, 6, 6), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << log();
    }

    // Null only drops the renderer's reference: the input assembler keeps the buffer it had.
    TEST_F(DX11RendererGeometry, NullBuffersKeepTheDeviceBinding)
    {
        makeSplitStreams();
        D3D11::CBuffer* positions = static_cast<CDX11VertexBuffer*>(m_positions.get())->getD3DBuffer();
        // Asks the device context itself, not the renderer. The getter returns the buffer with an
        // added reference, which the adopting holder releases on return; the raw pointer handed
        // back is only for comparing, while the fixture keeps the buffer alive.
        auto boundVertices = [&]
        {
            D3D11::CBuffer* buffer = nullptr;
            std::uint32_t stride = 0;
            context()->iaGetVertexBuffers(0, 1, &buffer, &stride, nullptr);
            auto owned = D3D11::CRef<D3D11::CBuffer>::adopt(buffer);
            return std::make_pair(buffer, stride);
        };
        m_renderer->setVertexBuffer(m_positions.get());
        // The stride is that of a Float3 position: three floats of 4 bytes make 12.
        EXPECT_EQ(boundVertices(), std::make_pair(positions, 12u));
        m_renderer->setVertexBuffer(nullptr);
        // Setting null still leaves one entry in the renderer's list, and that entry is empty.
        ASSERT_EQ(m_renderer->getBoundVertexBuffers().getSize(), 1u);
        EXPECT_EQ(m_renderer->getBoundVertexBuffers()[0].get(), nullptr);
        EXPECT_EQ(boundVertices().first, positions);

        const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 0};
        CRefPtr<CIndexBuffer> indexBuffer = m_renderer->createIndexBuffer(true, TBufferUsage::Static, indices, 6, 0);
        D3D11::CBuffer* deviceBuffer = static_cast<CDX11IndexBuffer*>(indexBuffer.get())->getD3DBuffer();
        m_renderer->setIndexBuffer(indexBuffer.get());
        // The same query for the index buffer, with its format in place of the stride and the same
        // handling of the added reference.
        auto bound = [&]
        {
            D3D11::CBuffer* buffer = nullptr;
            std::uint32_t format = 0;
            context()->iaGetIndexBuffer(&buffer, &format, nullptr);
            auto owned = D3D11::CRef<D3D11::CBuffer>::adopt(buffer);
            return std::make_pair(buffer, format);
        };
        // The indices are 32 bits wide, as the true passed at creation asks, so the device must
        // report the 32-bit format.
        EXPECT_EQ(bound(), std::make_pair(deviceBuffer, D3D11::Format::R32Uint));
        m_renderer->setIndexBuffer(nullptr);
        EXPECT_EQ(m_renderer->getBoundIndexBuffer(), nullptr);
        EXPECT_EQ(bound().first, deviceBuffer);
    }
} // namespace Orvane::Engine::Testing
