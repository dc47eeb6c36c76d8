/*
 * Checks vertex, index and structured buffers against a Direct3D 11 device: which locks and
 * updates each usage allows, which bytes reach the device, how views and memory counters behave,
 * and how several vertex buffers combine into one input description. The fixture creates the raw
 * device buffer and hands it to the wrapper class under test, then reads the device's contents
 * back to compare them. Lock state carries over from one call to the next, so the order of calls
 * within a test matters. The last test takes a locked vertex buffer and an index buffer through a
 * complete draw and inspects the pixels.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IKernel/Types/CCrc32.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Holds the device, the access object the buffers report to, and a recording renderer in
        // place of a full one. The access object is built on a raw pointer to the device, so it
        // has to be replaced whenever the device is.
        class DX11Buffers : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                // The base fixture is set up before the device is created and, in TearDown, torn
                // down after the device is released.
                CDX11Test::SetUp();
                startDevice();
            }

            void TearDown() override
            {
                // The access object goes first because it was given a raw pointer to the device
                // released on the next line.
                m_access.reset();
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // A new device, for tests that change the runtime first.
            void startDevice()
            {
                // SetUp has already made a device by the time a test calls this, so the old access
                // object is dropped before its device is replaced.
                m_access.reset();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
                m_access = std::make_unique<CDX11TestRendererAccess>(m_device.get());
            }

            // The device buffer as the renderer's factory makes it (the caller takes the reference).
            D3D11::CBuffer* deviceBuffer(std::uint32_t bytes, TBufferUsage usage, std::uint32_t bind,
                                         std::uint32_t stride = 0, const void* data = nullptr)
            {
                // Static maps to immutable, dynamic to dynamic with CPU write access, and default
                // to default without CPU access. A non-zero stride additionally makes the buffer a
                // structured one with elements of that size.
                D3D11::SBufferDesc desc;
                desc.m_byteWidth = bytes;
                desc.m_bindFlags = bind;
                desc.m_usage = usage == TBufferUsage::Static    ? D3D11::TUsage::Immutable
                               : usage == TBufferUsage::Dynamic ? D3D11::TUsage::Dynamic
                                                                : D3D11::TUsage::Default;
                desc.m_cpuAccessFlags = usage == TBufferUsage::Dynamic ? D3D11::CpuAccess::Write : 0;
                desc.m_miscFlags = stride != 0 ? D3D11::Misc::BufferStructured : 0;
                desc.m_structureByteStride = stride;
                // Direct3D requires initial data for an immutable buffer. Zeros are supplied when
                // the caller has none, which also gives tests a known starting content to compare
                // with.
                std::vector<std::uint8_t> zeros(bytes);
                D3D11::SSubresourceData initial;
                initial.m_sysMem = data != nullptr ? data : zeros.data();
                D3D11::CBuffer* buffer = nullptr;
                // A failure is recorded without stopping, so the caller may then receive null.
                EXPECT_EQ(m_device->getDevice()->createBuffer(&desc, &initial, &buffer), Platform::TResult::Ok);
                return buffer;
            }

            // Position (three floats) and colour: 16 bytes.
            CRefPtr<CDX11VertexFormat> colouredFormat()
            {
                auto format = CRefPtr<CDX11VertexFormat>::adopt(new CDX11VertexFormat(&m_renderer));
                format->addComponentOfType(1, TVertexComponentType::Float3);
                format->addComponentOfType(5, TVertexComponentType::Color);
                format->commit();
                return format;
            }

            // The device buffer is sized at 16 bytes per vertex to match colouredFormat, so four
            // vertices take 64 bytes. The bind parameter lets a test add further bind flags, such
            // as shader access.
            CRefPtr<CDX11VertexBuffer> vertexBuffer(TBufferUsage usage, std::uint32_t count, std::uint32_t flags = 0,
                                                    std::uint32_t bind = D3D11::Bind::VertexBuffer)
            {
                CRefPtr<CDX11VertexFormat> format = colouredFormat();
                return CRefPtr<CDX11VertexBuffer>::adopt(new CDX11VertexBuffer(
                    &m_renderer, m_access.get(), format.get(), usage, count, flags, deviceBuffer(count * 16, usage, bind)));
            }

            std::vector<std::uint8_t> read(D3D11::CBuffer* buffer) { return readDeviceBuffer(*m_device, buffer); }

            CRecordingRenderer m_renderer;
            CRefPtr<CDX11RenderingDevice> m_device;
            std::unique_ptr<CDX11TestRendererAccess> m_access;
        };

        // Gives consecutive byte values, so a copy from the wrong offset shows up: size 64 from 1
        // yields 1 to 64. No value is zero at the sizes used here, which keeps written bytes
        // distinct from the zeroed start.
        std::vector<std::uint8_t> counting(std::size_t size, std::uint8_t first)
        {
            std::vector<std::uint8_t> bytes(size);
            std::iota(bytes.begin(), bytes.end(), first);
            return bytes;
        }
    } // namespace

    // A lock takes the first element, the element count and a mode. The tests show mode 1 refused
    // as reading, mode 2 mapping without overwrite and mode 3 mapping with discard on dynamic
    // buffers.
    TEST_F(DX11Buffers, VertexBuffersLockAndUpdateByUsage)
    {
        CRefPtr<CDX11VertexBuffer> fixed = vertexBuffer(TBufferUsage::Static, 4);
        EXPECT_EQ(messageOf([&] { fixed->lock(0, 1, 2); }), "Cannot lock an immutable or default buffer!\n");
        // The usage is checked before the data is looked at, so a null pointer still gives the
        // usage message.
        EXPECT_EQ(messageOf([&] { fixed->update(0, 1, nullptr); }), "Cannot update an immutable or default buffer!\n");
        EXPECT_EQ(messageOf([&] { fixed->beginUpdate(); }), "Cannot update an immutable or default buffer!\n");
        EXPECT_FALSE(fixed->canUpdate());

        // Default usage: written through UpdateSubresource, from the lock's own array.
        CRefPtr<CDX11VertexBuffer> buffer = vertexBuffer(TBufferUsage::Default, 4);
        const std::vector<std::uint8_t> bytes = counting(64, 1);
        // The target is offset but the source is not: elements 1 and 2 are bytes 16 to 47 of the
        // buffer, and they receive the first 32 bytes of the array, 1 to 32.
        buffer->update(1, 2, bytes.data());
        std::vector<std::uint8_t> expected(64, 0);
        std::copy(bytes.begin(), bytes.begin() + 32, expected.begin() + 16);
        EXPECT_EQ(read(buffer->getD3DBuffer()), expected);

        EXPECT_EQ(messageOf([&] { buffer->lock(0, 1, 1); }), "Reading not enabled for DX11 buffers!\n");
        EXPECT_EQ(messageOf([&] { buffer->unlock(); }), "Buffer has not been locked yet\n");
        // The pointer stands for the first locked element, not for the start of the buffer.
        // Writing 16 bytes at it therefore fills bytes 48 to 63 of the device buffer once
        // unlocked.
        auto* locked = static_cast<std::uint8_t*>(buffer->lock(3, 1, 2));
        ASSERT_NE(locked, nullptr);
        // A second lock, an update and an endUpdate are each refused while the lock is held. The
        // refusals leave the lock intact, because the unlock further down still sends what was
        // written.
        EXPECT_EQ(messageOf([&] { buffer->lock(0, 1, 2); }), "Buffer is already locked\n");
        EXPECT_EQ(messageOf([&] { buffer->update(0, 1, bytes.data()); }), "Buffer has been locked\n");
        EXPECT_EQ(messageOf([&] { buffer->endUpdate(); }), "Buffer has been locked\n");
        EXPECT_FALSE(buffer->isUnlocked());
        std::memcpy(locked, bytes.data() + 48, 16);
        buffer->unlock();
        // The earlier update has to survive the unlock, so bytes 16 to 47 keep 1 to 32 while the
        // last element becomes 49 to 64.
        std::copy(bytes.begin() + 48, bytes.end(), expected.begin() + 48);
        EXPECT_EQ(read(buffer->getD3DBuffer()), expected);
        EXPECT_TRUE(buffer->isUnlocked());
        // For default usage an update is still refused after the unlock, with a different message
        // from the one given during the lock, even though isUnlocked reports true. That is why the
        // update above comes before the first lock.
        EXPECT_EQ(messageOf([&] { buffer->update(0, 1, bytes.data()); }), "Buffer already locked!\n");

        // Dynamic usage: maps; updates stay possible after a lock.
        CRefPtr<CDX11VertexBuffer> dynamic = vertexBuffer(TBufferUsage::Dynamic, 4);
        // The whole buffer is written in discard mode first, which gives the later partial writes
        // known content around them.
        auto* mapped = static_cast<std::uint8_t*>(dynamic->lock(0, 4, 3));
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, bytes.data(), 64);
        dynamic->unlock();
        // Mode 2 keeps what is already there and maps the same memory again. Element 2 starts at 2
        // x 16 = 32 bytes past the first pointer.
        auto* second = static_cast<std::uint8_t*>(dynamic->lock(2, 1, 2));
        EXPECT_EQ(second, mapped + 32) << "the mapping starts at the locked element";
        dynamic->unlock();
        const std::uint8_t zeros[16] = {};
        // Just element 1 changes, bytes 16 to 31. The neighbours must keep their earlier values,
        // so this update cannot be allowed to discard the buffer.
        dynamic->update(1, 1, zeros);
        expected = bytes;
        std::fill(expected.begin() + 16, expected.begin() + 32, 0);
        EXPECT_EQ(read(dynamic->getD3DBuffer()), expected);
    }

    TEST_F(DX11Buffers, LockModesAndStructuredUpdatesChooseTheirMapping)
    {
        // A runtime that refuses no-overwrite maps of shader-readable dynamic buffers shows which mapping was asked.
        D3D11::runtimeOptions().m_mapNoOverwriteOnDynamicBufferSrv = false;
        startDevice();
        // The shader-resource flag is what makes the option apply; vertexBuffer's default bind
        // flags would not meet the restriction.
        CRefPtr<CDX11VertexBuffer> buffer =
            vertexBuffer(TBufferUsage::Dynamic, 4, 0, D3D11::Bind::VertexBuffer | D3D11::Bind::ShaderResource);
        EXPECT_EQ(buffer->lock(0, 4, 2), nullptr);
        EXPECT_EQ(count(log(), "Failed to map vertex buffer!\n"), 1u);
        EXPECT_EQ(messageOf([&] { buffer->lock(0, 4, 3); }), "Buffer is already locked\n") << "still counted as locked";
        // A lock that returned null must still be paired with an unlock, otherwise the next lock
        // throws as already locked.
        buffer->unlock();
        // The same range succeeds in mode 3, since the runtime refuses no-overwrite maps here and
        // not discarding ones.
        EXPECT_NE(buffer->lock(0, 4, 3), nullptr);
        buffer->unlock();

        // One hundred elements of 4 bytes make the 400 bytes of the device buffer, and the stride
        // passed to deviceBuffer matches the element size.
        auto structured = CRefPtr<CDX11StructuredBuffer>::adopt(new CDX11StructuredBuffer(
            &m_renderer, m_access.get(), TBufferUsage::Dynamic, 100, 4, 0,
            deviceBuffer(400, TBufferUsage::Dynamic, D3D11::Bind::ShaderResource, 4)));
        const std::vector<std::uint8_t> bytes = counting(40, 7);
        // The range 90 to 99 reaches the end of the buffer, since 90 + 10 = 100, and that selects
        // the discarding map.
        structured->update(90, 10, bytes.data());
        EXPECT_EQ(count(log(), "Failed to map structured buffer!\n"), 0u) << "the tail is written with discard";
        const std::vector<std::uint8_t> contents = read(structured->getD3DBuffer());
        // Only the last 40 bytes are compared, from 90 x 4 = 360 onward, because a discard leaves
        // the rest of the buffer undefined.
        EXPECT_EQ(std::vector<std::uint8_t>(contents.begin() + 360, contents.end()), bytes);
        // Elements 10 to 19 stop short of the end, so the update asks for a no-overwrite map,
        // which this runtime refuses; the failure is logged and not thrown.
        structured->update(10, 10, bytes.data());
        EXPECT_EQ(count(log(), "Failed to map structured buffer!\n"), 1u) << "earlier ranges with no-overwrite";
    }

    // Unlike vertex buffers, index buffers accept a lock inside a lock. A depth count tracks them,
    // and the data goes to the device when the count returns to zero.
    TEST_F(DX11Buffers, IndexBufferLocksNestAndSendAtTheLastUnlock)
    {
        // The false argument selects 16-bit indices, so 8 indices take 16 bytes.
        auto indices = CRefPtr<CDX11IndexBuffer>::adopt(new CDX11IndexBuffer(
            &m_renderer, m_access.get(), false, TBufferUsage::Default, 8, 0,
            deviceBuffer(16, TBufferUsage::Default, D3D11::Bind::IndexBuffer)));
        EXPECT_EQ(messageOf([&] { indices->lock(0, 1, 1); }), "Reading not enabled for DX11 buffers!\n");
        EXPECT_EQ(messageOf([&] { indices->unlock(); }), "Buffer has not been locked!\n");
        // The outer lock fixes the range, indices 2 to 6, and the pointer stands for index 2.
        auto* outer = static_cast<std::uint16_t*>(indices->lock(2, 5, 2));
        ASSERT_NE(outer, nullptr);
        // The inner lock asks for indices 0 to 7 but does not widen the range: its pointer still
        // stands for index 2, so writing eight values through it would be wrong.
        EXPECT_EQ(indices->lock(0, 8, 3), outer) << "an inner lock shares the outer one's pointer";
        EXPECT_EQ(indices->getLockDepth(), 2u);
        for (std::uint16_t i = 0; i < 5; ++i)
        {
            outer[i] = static_cast<std::uint16_t>(100 + i);
        }
        EXPECT_EQ(messageOf([&] { indices->update(0, 1, outer); }), "Buffer has been locked\n");
        // This lowers the depth from 2 to 1, so the device buffer must still hold its initial
        // zeros.
        indices->unlock();
        EXPECT_EQ(read(indices->getD3DBuffer()), std::vector<std::uint8_t>(16, 0)) << "nothing sent yet";
        indices->unlock();
        const std::vector<std::uint8_t> sent = read(indices->getD3DBuffer());
        std::vector<std::uint16_t> values(8);
        std::memcpy(values.data(), sent.data(), 16);
        // The five values land at indices 2 to 6, and the untouched indices 0, 1 and 7 stay zero.
        EXPECT_EQ(values, (std::vector<std::uint16_t>{0, 0, 100, 101, 102, 103, 104, 0}));
        // The locked range stays recorded after the unlock.
        EXPECT_EQ(messageOf([&] { indices->update(0, 1, values.data()); }), "Buffer has been locked\n");

        // Here the flag is true, so each index takes 4 bytes and the 8 indices need 32.
        auto dynamic = CRefPtr<CDX11IndexBuffer>::adopt(new CDX11IndexBuffer(
            &m_renderer, m_access.get(), true, TBufferUsage::Dynamic, 8, 0,
            deviceBuffer(32, TBufferUsage::Dynamic, D3D11::Bind::IndexBuffer)));
        auto* first = static_cast<std::uint8_t*>(dynamic->lock(0, 8, 3));
        ASSERT_NE(first, nullptr);
        dynamic->unlock();
        // The pointer moves by whole indices: index 3 lies 3 x 4 = 12 bytes in. Mode 2 keeps the
        // mapping discarded into above, so both pointers can be compared.
        EXPECT_EQ(dynamic->lock(3, 1, 2), first + 12) << "32-bit indices";
        dynamic->unlock();
    }

    TEST_F(DX11Buffers, ViewsAndMemoryCounters)
    {
        {
            // The inner scope destroys the buffers before the counters are read again at the end
            // of the test.
            CRefPtr<CDX11VertexBuffer> vertices = vertexBuffer(TBufferUsage::Default, 4);
            auto indices = CRefPtr<CDX11IndexBuffer>::adopt(new CDX11IndexBuffer(
                &m_renderer, m_access.get(), false, TBufferUsage::Default, 6, 0,
                deviceBuffer(12, TBufferUsage::Default, D3D11::Bind::IndexBuffer)));
            auto structured = CRefPtr<CDX11StructuredBuffer>::adopt(new CDX11StructuredBuffer(
                &m_renderer, m_access.get(), TBufferUsage::Default, 8, 20, CBuffer::UnorderedAccess,
                deviceBuffer(160, TBufferUsage::Default, D3D11::Bind::ShaderResource | D3D11::Bind::UnorderedAccess,
                             20)));
            // Each counter holds element count times element size: 4 x 16 = 64, 6 x 2 = 12 and 8 x
            // 20 = 160 bytes.
            EXPECT_EQ(m_access->getBufferMemory(TBufferType::Vertex), 64);
            EXPECT_EQ(m_access->getBufferMemory(TBufferType::Index), 12);
            EXPECT_EQ(m_access->getBufferMemory(TBufferType::Structured), 160);

            // Without the flag the call creates nothing and raises nothing, so callers have to
            // test the view for null.
            vertices->createUnorderedAccessView();
            EXPECT_EQ(vertices->getUnorderedAccessView(), nullptr) << "no unordered-access flag";
            structured->createUnorderedAccessView();
            structured->createShaderResourceView();
            ASSERT_NE(structured->getUnorderedAccessView(), nullptr);
            ASSERT_NE(structured->getShaderResourceView(), nullptr);
            EXPECT_EQ(structured->getUnorderedAccessView()->desc().m_viewDimension, D3D11::TUavDimension::Buffer);
            // The view counts elements, not bytes: 160 bytes at a stride of 20 give 8.
            EXPECT_EQ(structured->getUnorderedAccessView()->desc().m_numElements, 8u);
            EXPECT_EQ(structured->getShaderResourceView()->desc().m_numElements, 8u);
            // Compute shaders reach the views through the interfaces.
            CDX11ShaderResourceViewInterface* readable = structured.get();
            EXPECT_EQ(readable->getShaderResourceView(), structured->getShaderResourceView());
        }
        // The access object is new for each test, so the counters can be compared with zero once
        // the buffers have given back their sizes.
        EXPECT_EQ(m_access->getBufferMemory(TBufferType::Vertex), 0);
        EXPECT_EQ(m_access->getBufferMemory(TBufferType::Index), 0);
        EXPECT_EQ(m_access->getBufferMemory(TBufferType::Structured), 0);
    }

    TEST_F(DX11Buffers, GroupsGiveEachBufferItsSlotAndAKey)
    {
        // Components of 12, 12 and 8 bytes make a 32-byte vertex, so three vertices fill the
        // 96-byte device buffer below.
        auto three = CRefPtr<CDX11VertexFormat>::adopt(new CDX11VertexFormat(&m_renderer));
        three->addComponentOfType(1, TVertexComponentType::Float3);
        three->addComponentOfType(3, TVertexComponentType::Float3);
        three->addComponentOfType(6, TVertexComponentType::Float2);
        three->commit();
        CRefPtr<CDX11VertexFormat> two = colouredFormat();
        auto first = CRefPtr<CDX11VertexBuffer>::adopt(
            new CDX11VertexBuffer(&m_renderer, m_access.get(), three.get(), TBufferUsage::Default, 3, 0,
                                  deviceBuffer(96, TBufferUsage::Default, D3D11::Bind::VertexBuffer)));
        CRefPtr<CDX11VertexBuffer> second = vertexBuffer(TBufferUsage::Default, 3);
        CVertexBuffer* buffers[] = {first.get(), second.get()};
        auto group = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(&m_renderer, CNameTag(), buffers, 2, nullptr));
        // The elements are collected buffer by buffer, three from the first and two from the
        // second, and each takes its buffer's array position as its slot.
        group->buildInputElements();
        ASSERT_EQ(group->getInputElementCount(), 5u);
        std::vector<std::uint32_t> slots;
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            slots.push_back(group->getInputElements()[i].m_inputSlot);
        }
        EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
        // Element 3 is the first one of the second buffer, so the semantic starts over with
        // POSITION.
        EXPECT_STREQ(group->getInputElements()[3].m_semanticName, "POSITION");
        // Offsets restart in each buffer: the colour follows its own 12-byte position and does not
        // count the 32 bytes of the first format.
        EXPECT_EQ(group->getInputElements()[4].m_alignedByteOffset, 12u);

        // The key: each format's hash (little-endian) and its slot, 5 bytes per buffer.
        std::uint8_t key[10] = {};
        const std::uint32_t hashes[] = {three->getLayoutHash(), two->getLayoutHash()};
        for (int b = 0; b < 2; ++b)
        {
            for (int i = 0; i < 4; ++i)
            {
                // Shifting by 8 x i puts the lowest byte first, so a hash of 0x11223344 would be
                // stored as 44 33 22 11. The slot follows as the fifth byte, at key positions 4
                // and 9.
                key[b * 5 + i] = static_cast<std::uint8_t>(hashes[b] >> (8 * i));
            }
            key[b * 5 + 4] = static_cast<std::uint8_t>(b);
        }
        CCrc32 crc;
        crc.update(key, sizeof(key));
        EXPECT_EQ(group->getKey(), crc.getValue());

        // A null entry contributes no elements but keeps its place, so the buffer after it stays
        // in slot 1 and does not move down to 0.
        CVertexBuffer* gap[] = {nullptr, second.get()};
        auto skipping = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(&m_renderer, CNameTag(), gap, 2, nullptr));
        skipping->buildInputElements();
        ASSERT_EQ(skipping->getInputElementCount(), 2u);
        EXPECT_EQ(skipping->getInputElements()[0].m_inputSlot, 1u);

        // With a count of 1 the group sees just the null entry. It has no element to build from,
        // and building throws.
        auto empty = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(&m_renderer, CNameTag(), gap, 1, nullptr));
        EXPECT_EQ(messageOf([&] { empty->buildInputElements(); }), "Accessing array element outside range\n");
    }

    // A dynamic vertex buffer with a CPU copy, written through a lock, drawn through an index buffer that
    // starts past a degenerate triangle.
    TEST_F(DX11Buffers, ALockedTriangleIsDrawnAndKeptInTheCpuCopy)
    {
        const char* const source = R"(
struct VSOut { float4 pos : SV_Position; float4 color : COLOR0; };
VSOut VSMain(float3 pos : POSITION, float4 color : COLOR)
{
    VSOut o;
    o.pos = float4(pos, 1.0);
    o.color = color;
    return o;
}
float4 PSMain(VSOut i) : SV_Target { return i.color; }
)";
        // Compiles one entry point and returns its bytecode, or an empty vector when no code came
        // back. Message text from the compiler fails the test even if code was produced. Both
        // blobs are released here, after their contents have been copied or reported.
        auto compile = [&](const char* entry, const char* target) {
            D3DCompiler::CBlob* code = nullptr;
            D3DCompiler::CBlob* errors = nullptr;
            D3DCompiler::compile(source, std::strlen(source), "triangle.hlsl", nullptr, nullptr, entry, target, 0, 0,
                                 &code, &errors);
            if (errors != nullptr)
            {
                ADD_FAILURE() << static_cast<const char*>(errors->getBufferPointer());
                errors->release();
            }
            std::vector<std::uint8_t> bytes;
            if (code != nullptr)
            {
                const auto* p = static_cast<const std::uint8_t*>(code->getBufferPointer());
                bytes.assign(p, p + code->getBufferSize());
                code->release();
            }
            return bytes;
        };
        const std::vector<std::uint8_t> vsCode = compile("VSMain", "vs_5_0");
        const std::vector<std::uint8_t> psCode = compile("PSMain", "ps_5_0");
        // These checks stop the test before empty bytecode is passed to the device.
        ASSERT_FALSE(vsCode.empty());
        ASSERT_FALSE(psCode.empty());
        D3D11::CDevice* device = m_device->getDevice();
        D3D11::CDeviceContext* context = m_device->getImmediateContext();
        D3D11::CShader* vs = nullptr;
        D3D11::CShader* ps = nullptr;
        ASSERT_EQ(device->createVertexShader(vsCode.data(), vsCode.size(), &vs), Platform::TResult::Ok);
        ASSERT_EQ(device->createPixelShader(psCode.data(), psCode.size(), &ps), Platform::TResult::Ok);
        // Adopting takes over the reference handed out by the create call without adding one, so
        // the shader is released at the end of the test, even when an assertion returns early.
        auto vertexShader = D3D11::CRef<D3D11::CShader>::adopt(vs);
        auto pixelShader = D3D11::CRef<D3D11::CShader>::adopt(ps);

        CRefPtr<CDX11VertexBuffer> vertices = vertexBuffer(TBufferUsage::Dynamic, 3, CBuffer::CpuCopy);
        // The layout must match colouredFormat byte for byte: three floats at offset 0 and four
        // colour bytes at offset 12, 16 bytes in all.
        struct SVertex
        {
            float x, y, z;
            std::uint8_t rgba[4];
        };
        // The lower-left half of the target, in red.
        const SVertex triangle[3] = {{-1, -1, 0.5f, {255, 0, 0, 255}},
                                     {-1, 1, 0.5f, {255, 0, 0, 255}},
                                     {1, -1, 0.5f, {255, 0, 0, 255}}};
        void* locked = vertices->lock(0, 3, 3);
        ASSERT_NE(locked, nullptr);
        std::memcpy(locked, triangle, sizeof(triangle));
        vertices->unlock();
        // The CPU copy is compared after the unlock, and the device buffer next, so the two must
        // agree with the source array and with each other.
        EXPECT_EQ(std::memcmp(vertices->getCpuCopy(), triangle, sizeof(triangle)), 0);
        const std::vector<std::uint8_t> onDevice = read(vertices->getD3DBuffer());
        EXPECT_EQ(std::memcmp(onDevice.data(), triangle, sizeof(triangle)), 0);

        // The first three indices all name vertex 0 and cover no area. If the draw ignored its
        // start, nothing would be drawn and the red pixels below would be missing.
        const std::uint16_t indexData[6] = {0, 0, 0, 0, 1, 2};
        auto indices = CRefPtr<CDX11IndexBuffer>::adopt(new CDX11IndexBuffer(
            &m_renderer, m_access.get(), false, TBufferUsage::Static, 6, 0,
            deviceBuffer(12, TBufferUsage::Static, D3D11::Bind::IndexBuffer, 0, indexData)));
        CVertexBuffer* buffers[] = {vertices.get()};
        auto group = CRefPtr<CDX11VertexBufferGroup>::adopt(
            new CDX11VertexBufferGroup(&m_renderer, CNameTag(), buffers, 1, indices.get()));
        group->buildInputElements();
        D3D11::CInputLayout* layout = nullptr;
        // The layout is checked against the vertex shader's bytecode, so the group's semantics and
        // formats have to fit the POSITION and COLOR inputs of VSMain.
        ASSERT_EQ(device->createInputLayout(group->getInputElements(), group->getInputElementCount(), vsCode.data(),
                                            vsCode.size(), &layout),
                  Platform::TResult::Ok);
        auto inputLayout = D3D11::CRef<D3D11::CInputLayout>::adopt(layout);

        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = 32;
        desc.m_height = 32;
        desc.m_mipCount = 1;
        desc.m_format = 28;
        desc.m_renderable = true;
        desc.m_usage = TTextureUsage::Default;
        auto texture = CRefPtr<CDX11Texture>::adopt(
            new CDX11Texture(&m_renderer, m_access.get(), CNameTag(), nullptr, desc, 16.0f));
        ASSERT_TRUE(texture->createEmpty());
        SRenderTargetViewDesc viewDesc;
        viewDesc.m_format = 28;
        auto target = CRefPtr<CDX11RenderTargetView>::adopt(
            new CDX11RenderTargetView(&m_renderer, m_access.get(), CNameTag(), viewDesc, texture.get()));
        D3D11::CRenderTargetView* rtv = target->getD3DRenderTargetView();
        ASSERT_NE(rtv, nullptr);
        const float clear[4] = {0, 0, 0, 1};
        context->clearRenderTargetView(rtv, clear);
        context->omSetRenderTargets(1, &rtv, nullptr);
        const D3D11::SViewport viewport{0, 0, 32, 32, 0, 1};
        context->rsSetViewports(1, &viewport);
        context->iaSetInputLayout(layout);
        D3D11::CBuffer* vertexBuffers[] = {vertices->getD3DBuffer()};
        // The stride is the size of one SVertex; another value would make the input stage read
        // later vertices from the wrong bytes.
        const std::uint32_t strides[] = {16};
        const std::uint32_t offsets[] = {0};
        context->iaSetVertexBuffers(0, 1, vertexBuffers, strides, offsets);
        // No rasterizer state is set, so Direct3D's default applies and culls back faces. The
        // triangle runs lower left, upper left, lower right, which is clockwise on screen and
        // therefore front-facing.
        context->setShader(D3D11::TShaderStage::Vertex, vs);
        context->setShader(D3D11::TShaderStage::Pixel, ps);
        indices->bind();
        // The index buffer must be bound before this call, while the vertex buffer, layout and
        // shaders were set directly on the context above.
        indices->draw(TPrimitiveType::TriangleList, 3, 3);

        auto readView = CRefPtr<CDX11TextureDataView>::adopt(new CDX11TextureDataView(
            &m_renderer, m_access.get(), CNameTag(), STextureDataViewDesc(), texture.get()));
        CRefPtr<C2DImage> image = readView->read();
        // Rows are 32 pixels of 4 bytes, stored from the top down: pixel (2, 29) starts at byte
        // (29 x 32 + 2) x 4 = 3720.
        auto pixel = [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t* p = image->getPixels() + (std::size_t(y) * 32 + x) * 4;
            return std::vector<std::uint8_t>(p, p + 4);
        };
        EXPECT_EQ(pixel(2, 29), (std::vector<std::uint8_t>{255, 0, 0, 255})) << "inside, lower left";
        EXPECT_EQ(pixel(29, 2), (std::vector<std::uint8_t>{0, 0, 0, 255})) << "outside, upper right";
        // This pixel and the next mirror each other across the triangle's long edge, where x
        // equals y. An image flipped vertically or horizontally would give the wrong colour for
        // them.
        EXPECT_EQ(pixel(20, 5), (std::vector<std::uint8_t>{0, 0, 0, 255}));
        EXPECT_EQ(pixel(5, 20), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    }
} // namespace Orvane::Engine::Testing
