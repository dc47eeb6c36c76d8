/*
 * Checks how shader constants lay out their bytes, track which range has changed and fill
 * themselves from renderer state, and how a constant buffer uploads them. A setter writes into the
 * constant's memory and widens its dirty range; applyBinding does the same for a bound constant
 * when a renderer counter has moved. The buffer's upload writes to the device if something is
 * dirty and then clears the marks. The tests therefore call clearDirty before the step they
 * measure, because a new constant starts out dirty.
 */
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The offset is in bytes, and offset plus 4 must lie within the constant's data. Copying the
    // bytes avoids reading them through a pointer of another type.
    std::uint32_t readUInt(const CShaderConstant& constant, std::uint32_t offset)
    {
        std::uint32_t value = 0;
        std::memcpy(&value, constant.getData() + offset, 4);
        return value;
    }
} // namespace

TEST(CShaderConstant, ArraysLayOutOnSixteenByteRows)
{
    // An array element starts on a 16-byte row, but the last one takes just its own size. Three
    // Float3 values need 2 * 16 + 12 = 44 bytes and three floats 2 * 16 + 4 = 36. A Float4x4 fills
    // whole rows, giving 3 * 64 = 192.
    const struct
    {
        TShaderConstantType type;
        std::uint32_t single;
        std::uint32_t ofThree;
    } sizes[] = {
        {TShaderConstantType::Float4x4, 64, 192}, {TShaderConstantType::Float4, 16, 48},
        {TShaderConstantType::UInt4, 16, 48},     {TShaderConstantType::Float3, 12, 44},
        {TShaderConstantType::Int2, 8, 40},       {TShaderConstantType::Float, 4, 36},
        {TShaderConstantType::Bool, 4, 36},
    };
    for (const auto& entry : sizes)
    {
        EXPECT_EQ(CShaderConstant::getByteSize(entry.type, 1), entry.single);
        EXPECT_EQ(CShaderConstant::getByteSize(entry.type, 3), entry.ofThree);
    }
    // A struct has no size of its own that the type alone could tell.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [] { CShaderConstant::getByteSize(TShaderConstantType::Struct, 1); }),
              "Unknown shader constant type!");

    CShaderConstant floats("f", TShaderConstantType::Float, 3, nullptr, nullptr);
    EXPECT_EQ(floats.getStride(), 16u);
    EXPECT_EQ(floats.getDataSize(), 36u);
    EXPECT_TRUE(floats.isDirty());
    // A new constant is dirty over full strides, 3 * 16 = 48 bytes, which is more than its data
    // size of 36.
    EXPECT_EQ(floats.getDirtyLength(), 48u);
    floats.clearDirty();
    const float values[2] = {1.0f, 2.0f};
    // Writes two values from element 1 on. The dirty range starts at 1 * 16 and covers one full
    // stride plus the last float: 16 + 4 = 20 bytes.
    floats.setFloatArray(values, 1, 2);
    EXPECT_EQ(floats.getDirtyOffset(), 16u);
    EXPECT_EQ(floats.getDirtyLength(), 20u);
    float read = 0.0f;
    // Element 2 sits at byte 2 * 16 = 32 and holds the second input value.
    std::memcpy(&read, floats.getData() + 32, 4);
    EXPECT_EQ(read, 2.0f);
    // Start 2 plus count 2 makes 4, one past the three elements.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { floats.setFloatArray(values, 2, 2); }), "Buffer overrun!");
    // The type is checked before the source is read, so the null pointer does no harm here.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { floats.setVector4Array(nullptr, 0, 1); }),
              "Shader constant isn't of the specified type!");

    // Initial values come tightly packed and are spread over the rows, landing at bytes 0, 16 and
    // 32.
    const std::int32_t ints[3] = {7, -8, 9};
    CShaderConstant intArray("i", TShaderConstantType::Int, 3, ints, nullptr);
    EXPECT_EQ(readUInt(intArray, 0), 7u);
    EXPECT_EQ(static_cast<std::int32_t>(readUInt(intArray, 16)), -8);
    EXPECT_EQ(readUInt(intArray, 32), 9u);

    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [] { CShaderConstant("c", TShaderConstantType::Float, 0, nullptr, nullptr); }),
              "Count must be at least 1 or >= 1 if an array type!");
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [] { CShaderConstant("c", TShaderConstantType::Struct, 1, nullptr, nullptr); }),
              "This constructor is not supported for struct types!");
}

TEST(CShaderConstant, SettersCompareBeforeWritingAndTheRangeOnlyGrows)
{
    CShaderConstant value("v", TShaderConstantType::Float, 1, nullptr, nullptr);
    value.clearDirty();
    // A constant made without initial data holds zero, so writing zero changes nothing and causes
    // no upload.
    value.setFloat(0.0f);
    EXPECT_FALSE(value.isDirty());
    value.setFloat(3.0f);
    EXPECT_TRUE(value.isDirty());
    EXPECT_EQ(value.getDirtyLength(), 4u);

    CShaderConstant matrix("m", TShaderConstantType::Float4x4, 1, nullptr, nullptr);
    // A matrix made without data has 1 on its diagonal; flat index 5 is row 1, column 1.
    EXPECT_EQ(reinterpret_cast<const float*>(matrix.getData())[5], 1.0f);
    matrix.clearDirty();
    // Setting a matrix leaves the constant dirty even for a default matrix, unlike the float
    // setter above.
    matrix.setMatrix44(SMatrix44F());
    EXPECT_TRUE(matrix.isDirty());

    CShaderConstant floats("f", TShaderConstantType::Float, 3, nullptr, nullptr);
    floats.clearDirty();
    floats.markDirty(0, 4);
    // There is one range per constant, so two marks join into the span from 0 to 36, and the clean
    // bytes between them count as dirty too.
    floats.markDirty(32, 4);
    EXPECT_EQ(floats.getDirtyOffset(), 0u);
    EXPECT_EQ(floats.getDirtyLength(), 36u);
    // Marks are bounded by the data size of 36, not by the 48 bytes of full strides: 32 + 8 = 40
    // is too far.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { floats.markDirty(32, 8); }),
              "Invalid startOffset + byteLength!");

    CShaderConstant flag("b", TShaderConstantType::Bool, 1, nullptr, nullptr);
    // Just the low byte of the value survives, and it is stored in a four-byte slot: 0x1FF becomes
    // 0xFF.
    flag.setBool(0x1FF);
    EXPECT_EQ(readUInt(flag, 0), 0xFFu);

    // A single matrix given at construction is stored transposed.
    SMatrix44F given;
    // Element (0, 3) moves to (3, 0), which is flat index 3 * 4 + 0 = 12.
    given(0, 3) = 5.0f;
    CShaderConstant transposed("t", TShaderConstantType::Float4x4, 1, given.m, nullptr);
    EXPECT_EQ(reinterpret_cast<const float*>(transposed.getData())[12], 5.0f);
}

// A bound constant remembers the renderer's change counters from its last update and recomputes
// its value when one it depends on has moved.
TEST(CShaderConstant, BindingsFollowTheRendererCounters)
{
    CRecordingRenderer renderer;
    CShaderConstant wvp("wvp", TShaderConstantType::Float4x4, 1, nullptr, nullptr);
    wvp.setBinding(TShaderConstantBinding::WorldViewProjection);
    SMatrix44F view;
    view(3, 0) = 2.0f;
    renderer.setViewMatrix(view);
    wvp.applyBinding(&renderer);
    // World and projection are untouched, so the product carries the view's element (3, 0), found
    // at index 12 because matrices are stored transposed.
    EXPECT_EQ(reinterpret_cast<const float*>(wvp.getData())[12], 2.0f);

    wvp.clearDirty();
    // No counter has moved since the last call, so the value is left alone and stays clean.
    wvp.applyBinding(&renderer);
    EXPECT_FALSE(wvp.isDirty());
    view(3, 0) = 4.0f;
    // Changing the local matrix is not enough; the setter is what moves the counter.
    renderer.setViewMatrix(view);
    wvp.applyBinding(&renderer);
    EXPECT_TRUE(wvp.isDirty());
    EXPECT_EQ(reinterpret_cast<const float*>(wvp.getData())[12], 4.0f);

    CShaderConstant size("size", TShaderConstantType::Float4, 1, nullptr, nullptr);
    size.setBinding(TShaderConstantBinding::ViewportSize);
    // The constant receives width, height and their reciprocals: 200, 100, 1/200 and 1/100.
    renderer.setViewport(SViewport(200.0f, 100.0f));
    size.applyBinding(&renderer);
    const float* values = reinterpret_cast<const float*>(size.getData());
    EXPECT_EQ(values[0], 200.0f);
    EXPECT_EQ(values[1], 100.0f);
    EXPECT_EQ(values[2], 1.0f / 200.0f);
    EXPECT_EQ(values[3], 0.01f);

    CShaderConstant bad("bad", TShaderConstantType::Float4x4, 1, nullptr, nullptr);
    // An unknown kind is accepted when it is set and fails once the binding is applied.
    bad.setBinding(static_cast<TShaderConstantBinding>(11));
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { bad.applyBinding(&renderer); }), "Unknown tracker type");
}

TEST(CShaderConstantBuffer, CopyValuesUploadAndTypes)
{
    CRecordingRenderer renderer;
    // Builds a buffer with two constants inside one 128-byte block: "a" at byte 0 and "b" at byte
    // 64. "a" must fit into the first 64 bytes; the largest used here, three floats, does. The
    // pointer array is local, so the buffer cannot keep its address.
    auto makeBuffer = [&](TShaderConstantType aType, std::uint32_t aCount) {
        std::uint8_t* block = CShaderConstantBuffer::allocateBlock(128);
        CShaderConstant* constants[2] = {new CShaderConstant("a", aType, aCount, nullptr, block),
                                         new CShaderConstant("b", TShaderConstantType::Float4, 1, nullptr, block + 64)};
        return CRefPtr<CShaderConstantBuffer>::adopt(renderer.createShaderConstantBuffer("cb", block, 128, constants, 2));
    };
    CRefPtr<CShaderConstantBuffer> source = makeBuffer(TShaderConstantType::Float, 2);
    CRefPtr<CShaderConstantBuffer> same = makeBuffer(TShaderConstantType::Float, 2);
    const float values[2] = {1.5f, 2.5f};
    source->getConstant(0)->setFloatArray(values, 0, 2);
    source->getConstant(0)->setBinding(TShaderConstantBinding::World);
    // Takes over the bindings along with the values.
    same->copyValuesFrom(*source);
    float copied = 0.0f;
    std::memcpy(&copied, same->getConstant(0)->getData() + 16, 4);
    EXPECT_EQ(copied, 2.5f);
    EXPECT_EQ(same->getConstant(0)->getBinding()->m_kind, TShaderConstantBinding::World);
    // A float cannot take the world matrix an upload would compute for it.
    same->getConstant(0)->setBinding(TShaderConstantBinding::None);

    // The sizes differ as well, 8 bytes against 20, but the type is compared first and names the
    // error.
    CRefPtr<CShaderConstantBuffer> otherType = makeBuffer(TShaderConstantType::Float2, 1);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { otherType->copyValuesFrom(*source); }),
              "Shader variable type change doesn't match for 'a'\n");
    // Same type, but three elements need 36 bytes where two need 20.
    CRefPtr<CShaderConstantBuffer> otherSize = makeBuffer(TShaderConstantType::Float, 3);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { otherSize->copyValuesFrom(*source); }),
              "Shader variable size change doesn't match for 'a'\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { source->getConstant(2); }), "Buffer overrun!");

    // Valid because the recording renderer makes buffers of this class, which counts its device
    // writes.
    auto* recorded = static_cast<CRecordingConstantBuffer*>(same.get());
    // Both constants go out in one device write, and their dirty marks are cleared.
    same->upload();
    EXPECT_EQ(recorded->m_deviceWrites, 1);
    EXPECT_FALSE(same->getConstant(0)->isDirty());
    EXPECT_FALSE(same->getConstant(1)->isDirty());
    // With nothing dirty, a second upload must not touch the device.
    same->upload();
    EXPECT_EQ(recorded->m_deviceWrites, 1);

    // Members are found by the hash of their name, so two with the same name cannot both be
    // reached.
    SShaderConstantMemberInfo* members[2] = {new SShaderConstantMemberInfo(), new SShaderConstantMemberInfo()};
    members[0]->m_name = "x";
    members[1]->m_name = "x";
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { CShaderConstantType::create("S", members, 2); }),
              "Duplicate members will result in a memory leak!");
    // The members taken before the duplicate went with the refused type; the rest stay the caller's.
    delete members[1];
    members[0] = new SShaderConstantMemberInfo();
    members[0]->m_name = "x";
    members[1] = new SShaderConstantMemberInfo();
    // Names that differ in case are different members here, unlike shader and technique names.
    members[1]->m_name = "X";
    CShaderConstantType* type = CShaderConstantType::create("S", members, 2);
    EXPECT_EQ(type->findMember(CString("X").getHash()), members[1]);
    EXPECT_EQ(type->findMember(CString("y").getHash()), nullptr);
    // The type owns its members after a successful create, so they are not deleted one by one.
    delete type;
}
