/*
 * Checks how compiled material parameters carry values into shader constants, how clones and
 * parents share entries, and how parameters are stored as bytes and read back. A test makes
 * constants, puts them in a technique and binds a parameter to that technique under a subsystem
 * index; begin with the same index then pushes the value, and the test reads the constant's bytes.
 * Binding has to come before begin, because begin skips a subsystem that has no entry. The fixture
 * owns the renderer, the constants, the techniques and the target that the tests share.
 */
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTime.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;

namespace CompiledParameterTest
{
    // Turns a thrown CException into its message so that a test can compare the exact text,
    // trailing newline included. A call that returns normally gives "no exception", which matches
    // none of the expected messages, so a missing throw fails the comparison. Exceptions of other
    // types pass through to the test framework.
    template <typename TFunction> std::string raised(TFunction function)
    {
        try
        {
            function();
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "no exception";
    }

    // Copies 16 bytes out of the constant, so it must hold at least four floats. The tests call it
    // on Float4 constants.
    SVec4DF vec4Of(const CShaderConstant* constant)
    {
        float v[4];
        std::memcpy(v, constant->getData(), sizeof(v));
        return SVec4DF(v[0], v[1], v[2], v[3]);
    }

    // A renderer, techniques carrying constants of the test's choosing, and a compiled target on them.
    class CompiledParameters : public ::testing::Test
    {
    protected:
        // The name manager is installed before the renderer and the target are built, and the
        // target comes last because it is constructed with the renderer.
        CompiledParameters()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, 5));
        }
        // Undoes the constructor in reverse. Members are destroyed after this body has run, so the
        // target and techniques are dropped by hand; otherwise their references would outlive the
        // renderer. The constants stay until member destruction and so outlast the technique
        // references cleared here.
        ~CompiledParameters() override
        {
            m_target = nullptr;
            m_techniques.clear();
            m_renderer->release();
            CNameManager::uninstall();
        }

        // The fixture keeps ownership. Since the vector holds pointers, the returned address stays
        // valid when later calls make the vector grow.
        CShaderConstant* constant(const char* name, TShaderConstantType type, std::uint32_t count = 1)
        {
            m_constants.push_back(std::make_unique<CShaderConstant>(name, type, count, nullptr, nullptr));
            return m_constants.back().get();
        }

        // A technique that holds the constants given.
        CShaderTechnique* technique(std::initializer_list<CShaderConstant*> constants)
        {
            // The temporary reference to the vertex shader lives until the end of this full
            // expression, so the raw pointer from get() is valid throughout the call.
            CRefPtr<CShaderTechnique> made = m_renderer->createShaderTechnique(
                CNameTag(), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr);
            for (CShaderConstant* c : constants)
            {
                made->addConstant(c);
            }
            // Keeps a reference in the fixture, without which the raw pointer returned below would
            // rest on a local reference that ends here.
            m_techniques.push_back(made);
            return made.get();
        }

        // Sets the time step first and then runs one whole frame. The clock test needs both: an
        // update with no frame after it leaves the clocks at 0.
        void nextFrame(float step)
        {
            m_renderer->update(step);
            m_renderer->beginFrame();
            m_renderer->present();
            m_renderer->endFrame();
        }

        // The stream position stands at the end after writing, so it is set back to 0 before the
        // bytes are read into a vector of the written size.
        std::vector<std::uint8_t> bytesOf(const CCompiledMaterialParameter& parameter)
        {
            CMemoryStream stream(256);
            parameter.write(stream);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.getSize()));
            stream.setPosition(0);
            stream.readBytes(bytes.data(), bytes.size());
            return bytes;
        }

        // Reading takes the target as well as the stream, because the parameter that comes back is
        // bound to the target's techniques.
        std::unique_ptr<CCompiledMaterialParameter> roundTrip(const CCompiledMaterialParameter& parameter)
        {
            CMemoryStream stream(256);
            parameter.write(stream);
            stream.setPosition(0);
            return CCompiledMaterialParameter::read(stream, m_target.get());
        }

        // Fixes the source to 0 and the binding flags to 2. Here count comes before tracker, while
        // the constructor takes the tracker right after the name and the count last.
        std::unique_ptr<CCompiledMaterialParameterUser> user(const char* name, TShaderConstantType type, const void* value,
                                                             std::uint32_t count = 1, int tracker = 0)
        {
            return std::make_unique<CCompiledMaterialParameterUser>(m_target.get(), name, tracker, 0, 2,
                                                                    static_cast<int>(type), value, count);
        }

        std::vector<std::unique_ptr<CShaderConstant>> m_constants;
        std::vector<CRefPtr<CShaderTechnique>> m_techniques;
        // A plain pointer that the destructor must release explicitly, after the target and
        // techniques are gone.
        CRecordingRenderer* m_renderer;
        CRefPtr<CCompiledMaterialTarget> m_target;
    };
} // namespace CompiledParameterTest

using CompiledParameterTest::CompiledParameters;
using CompiledParameterTest::raised;
using CompiledParameterTest::vec4Of;

TEST_F(CompiledParameters, BindingFlagsAndSubsystemEntries)
{
    // These two loops test both sides of each limit: 1 and 9998 are the outermost accepted flags,
    // 0 and 9999 their refused neighbours. The check runs in the constructor, so building a
    // temporary is enough to trigger it.
    for (int flags : {1, 9998})
    {
        EXPECT_NO_THROW(CCompiledMaterialParameter(m_target.get(), "g_world", 4, 0, flags, 1));
    }
    for (int flags : {0, 9999})
    {
        EXPECT_EQ(raised([&] { CCompiledMaterialParameter(m_target.get(), "g_world", 4, 0, flags, 1); }),
                  "Invalid binding flags for parameter g_world\n");
    }

    CShaderConstant* world = constant("g_world", TShaderConstantType::Float4x4);
    CCompiledMaterialParameter tracked(m_target.get(), "g_world", 4, 0, 1, 1);
    tracked.bindSubsystem(7, technique({world}));
    // Entries are indexed by subsystem, so binding subsystem 7 needs indices 0 to 7, which makes
    // eight entries. The mask has one bit per bound subsystem, here 1 << 7 = 128.
    EXPECT_EQ(tracked.getEntries().getSize(), 8u);
    EXPECT_EQ(tracked.getSubsystemMask(), 1u << 7);
    ASSERT_NE(world->getBinding(), nullptr);
    EXPECT_EQ(world->getBinding()->m_kind, TShaderConstantBinding::World) << "the tracker becomes the constant's binding";

    // Index 2 already exists in the list of eight, so its entry can be read below even though this
    // bind finds no constant.
    tracked.bindSubsystem(2, technique({}));
    EXPECT_EQ(tracked.getSubsystemMask(), 1u << 7) << "a technique without the constant leaves the subsystem unbound";
    EXPECT_EQ(tracked.getEntries()[2].m_constant, nullptr);
}

TEST_F(CompiledParameters, BeginPushesOwnValuesOnlyAndCopiesUseTheirParentsEntries)
{
    CShaderConstant* tint = constant("g_tint", TShaderConstantType::Float4);
    const float red[4] = {1, 0, 0, 1};
    std::unique_ptr<CCompiledMaterialParameterUser> parameter = user("g_tint", TShaderConstantType::Float4, red);
    parameter->bindSubsystem(3, technique({tint}));
    // Binding subsystem 3 made entries 0 to 3, so index 2 is within the list but has no constant.
    // The check relies on a new constant reading as zero, whereas a push would have made x equal
    // to 1.
    parameter->begin(2);
    EXPECT_EQ(vec4Of(tint).x, 0.0f) << "a subsystem without entry is skipped";
    parameter->begin(3);
    EXPECT_EQ(vec4Of(tint).x, 1.0f);

    std::unique_ptr<CCompiledMaterialParameter> copy = parameter->clone();
    EXPECT_EQ(copy->getKind(), 2);
    EXPECT_TRUE(copy->equals(*parameter));
    // A clone starts with no entries of its own and reaches constants through its parent, so the
    // parent has to stay alive while the clone is used.
    EXPECT_EQ(copy->getEntries().getSize(), 0u);
    // This changes the value stored in the copy. The subsystem index 0 does not limit where it
    // goes, as the value reaches the constant through begin(3).
    copy->setVector4(0, SVec4DF(0, 1, 0, 1));
    copy->begin(3);
    EXPECT_EQ(vec4Of(tint).y, 1.0f) << "the copy pushes its own value through the parent's constant";
    EXPECT_EQ(reinterpret_cast<const float*>(parameter->getValue())[1], 0.0f) << "the parent keeps its value";

    // A tracked user value is the engine's: begin only binds.
    CShaderConstant* view = constant("g_view", TShaderConstantType::Float4);
    // The last argument makes the tracker 5. The value still has x = 1, so a constant that stays
    // at 0 after begin shows that the value was not pushed.
    std::unique_ptr<CCompiledMaterialParameterUser> tracked = user("g_view", TShaderConstantType::Float4, red, 1, 5);
    tracked->bindSubsystem(0, technique({view}));
    tracked->begin(0);
    EXPECT_EQ(vec4Of(view).x, 0.0f);
}

TEST_F(CompiledParameters, SharingAndParents)
{
    CCompiledMaterialParameter parameter(m_target.get(), "g_fog", 0, 0, 1, 2);
    SMaterialParameter declaration;
    declaration.m_name = "g_fog";
    declaration.m_source = 2;
    declaration.m_stageMask = 2;
    // Source 2 differs from the parameter's 0. The check comes before the merge, so the refused
    // call leaves the flags at 1.
    EXPECT_EQ(raised([&] { parameter.share(declaration); }), "Cannot share compiled material parameter: source does not match\n");
    EXPECT_EQ(parameter.getBindingFlags(), 1);
    declaration.m_source = 0;
    parameter.share(declaration);
    // A successful share merges the declaration's stage mask into the binding flags: 1 | 2 = 3.
    EXPECT_EQ(parameter.getBindingFlags(), 3);
    declaration.m_tracker = 1;
    EXPECT_EQ(raised([&] { parameter.share(declaration); }), "Cannot share compiled material parameter: tracker does not match\n");
    // The tracker still differs at this point, yet the message speaks of the name, so the name is
    // compared before the tracker.
    declaration.m_name = "g_fo";
    EXPECT_EQ(raised([&] { parameter.share(declaration); }), "Cannot share compiled material parameter: name does not match\n");

    // An address with all bits set points to no object, so it must be refused by its value before
    // anything is read through it.
    EXPECT_EQ(raised([&] { parameter.setParent(reinterpret_cast<CCompiledMaterialParameter*>(~std::uintptr_t(0))); }),
              "Invalid parent\n");
    const float value = 1.0f;
    std::unique_ptr<CCompiledMaterialParameterUser> other = user("g_fog", TShaderConstantType::Float, &value);
    EXPECT_EQ(raised([&] { parameter.setParent(other.get()); }), "Parameters must have the same type!\n");
    CCompiledMaterialParameter parent(m_target.get(), "g_fog", 9, 0, 1, 2);
    parameter.setParent(&parent);
    EXPECT_EQ(parameter.getTracker(), 9) << "the tracker follows the parent";
    // The local parent is declared after the parameter and is destroyed first. Passing null
    // removes the link before that happens.
    parameter.setParent(nullptr);
    EXPECT_EQ(parameter.getParent(), nullptr);
}

TEST_F(CompiledParameters, SettersWriteTheSubsystemsConstant)
{
    CShaderConstant* count = constant("g_count", TShaderConstantType::UInt);
    CShaderConstant* index = constant("g_index", TShaderConstantType::Int);
    CShaderTechnique* pass = technique({count, index});
    CCompiledMaterialParameter unsignedValue(m_target.get(), "g_count", 0, 0, 1, 15);
    CCompiledMaterialParameter signedValue(m_target.get(), "g_index", 0, 0, 1, 3);
    unsignedValue.bindSubsystem(0, pass);
    signedValue.bindSubsystem(0, pass);
    // The same setInt call serves both value types, and the results are read back as unsigned and
    // signed integers. The negative number checks that the sign survives.
    unsignedValue.setInt(0, 7);
    signedValue.setInt(0, -7);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(count->getData()), 7u);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(index->getData()), -7);
    // Only subsystem 0 is bound, so index 4 lies beyond the entry list. The call has to return
    // without writing, and the constant keeps 7 instead of 9.
    unsignedValue.setInt(4, 9);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(count->getData()), 7u) << "no entry, no write";

    CShaderConstant* color = constant("g_color", TShaderConstantType::Float4);
    CCompiledMaterialParameter raw(m_target.get(), "g_color", 0, 0, 1, 2);
    raw.bindSubsystem(0, technique({color}));
    const float value[4] = {1, 2, 3, 4};
    raw.setRaw(0, value, 16);
    // The first write may have marked the constant dirty. Clearing the flag here means that the
    // check below sees the effect of the second, identical write alone.
    color->clearDirty();
    raw.setRaw(0, value, 16);
    EXPECT_FALSE(color->isDirty()) << "equal bytes change nothing";
    // The size must equal that of the constant: 12 bytes for a 16-byte Float4 are refused, not
    // written in part.
    EXPECT_EQ(raised([&] { raw.setRaw(0, value, 12); }), "Invalid element size!\n");

    // Small elements of a constant array sit at its 16-byte stride.
    CShaderConstant* weights = constant("g_weights", TShaderConstantType::Float, 4);
    CCompiledMaterialParameter array(m_target.get(), "g_weights", 0, 0, 1, 7);
    array.bindSubsystem(0, technique({weights}));
    weights->clearDirty();
    const float two[2] = {5, 6};
    // Arguments are subsystem, data, element size, first element and element count. The source is
    // packed at 4 bytes per float while the target steps by 16, so elements 1 and 2 land at
    // offsets 1 * 16 = 16 and 2 * 16 = 32. The dirty range begins at 16, the first byte touched.
    array.setRawArray(0, two, 4, 1, 2);
    EXPECT_EQ(*reinterpret_cast<const float*>(weights->getData() + 16), 5.0f);
    EXPECT_EQ(*reinterpret_cast<const float*>(weights->getData() + 32), 6.0f);
    EXPECT_TRUE(weights->isDirty());
    EXPECT_EQ(weights->getDirtyOffset(), 16u);
    // Starting at element 3 with two elements would end at 5, past the array's four. In the next
    // check the range fits, but 8 bytes is not the size of a float.
    EXPECT_EQ(raised([&] { array.setRawArray(0, two, 4, 3, 2); }), "Buffer overrun!\n");
    EXPECT_EQ(raised([&] { array.setRawArray(0, two, 8, 0, 1); }), "Invalid element size!\n");
}

TEST_F(CompiledParameters, UserValuesAreTypedAndBounded)
{
    const float one[4] = {1, 2, 3, 4};
    // A count of 0 still stores one whole Float4 that setVector4 can change. It is no array,
    // though: writing one element from index 0 overflows, and the null data pointer shows that the
    // bounds are checked before the data is read.
    std::unique_ptr<CCompiledMaterialParameterUser> single = user("g_a", TShaderConstantType::Float4, one, 0);
    EXPECT_EQ(raised([&] { single->setVector4Array(0, nullptr, 0, 1); }), "Array overflow!");
    single->setVector4(0, SVec4DF(5, 6, 7, 8));
    EXPECT_EQ(reinterpret_cast<const float*>(single->getValue())[3], 8.0f);
    EXPECT_EQ(raised([&] { single->setInt(0, 1); }), "Invalid parameter value!");
    // The size of 16 would fit the value, so the refusal comes from the kind of parameter and not
    // from the size check.
    EXPECT_EQ(raised([&] { single->setRaw(0, one, 16); }), "This function is not supported in user parameters!");

    const std::uint8_t flag = 1;
    std::unique_ptr<CCompiledMaterialParameterUser> boolean = user("g_b", TShaderConstantType::Bool, &flag);
    // 256 is 0x100, whose lowest byte is 0. The first value byte was 1 before the call, so reading
    // 0 afterwards shows that the write took place.
    boolean->setBool(0, 256);
    EXPECT_EQ(boolean->getValue()[0], 0u);

    const std::uint32_t counts = 3;
    std::unique_ptr<CCompiledMaterialParameterUser> unsignedValue = user("g_u", TShaderConstantType::UInt, &counts);
    // The value is set before any subsystem is bound. It stays in the parameter and reaches the
    // constant when begin runs.
    unsignedValue->setInt(0, 11);
    CShaderConstant* constantU = constant("g_u", TShaderConstantType::UInt);
    unsignedValue->bindSubsystem(0, technique({constantU}));
    unsignedValue->begin(0);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(constantU->getData()), 11u);

    EXPECT_EQ(raised([&] { user("g_s", TShaderConstantType::Struct, one); }), "Unsupported value type!");
    EXPECT_EQ(raised([&] { user("g_n", TShaderConstantType::Float, nullptr); }), "Value cannot be null!");

    // Stored records of a material instance.
    const float three[12] = {};
    std::unique_ptr<CCompiledMaterialParameterUser> array = user("g_arr", TShaderConstantType::Float4, three, 3);
    SCompiledMaterialParameterValue record;
    record.m_name = "g_arr";
    record.m_kind = 2;
    record.m_valueType = 2;
    record.m_count = 2;
    // 48 bytes are three Float4 values of 16 bytes, the full size of the parameter. While the
    // count says 2, the record is ignored without an exception; with 3 it is copied, and byte 47
    // proves that the copy runs to the end.
    for (int i = 0; i < 48; ++i)
    {
        record.m_data.add(1);
    }
    array->applyValue(record);
    EXPECT_EQ(array->getValue()[0], 0u) << "a count off by one leaves the value";
    record.m_count = 3;
    array->applyValue(record);
    EXPECT_EQ(array->getValue()[47], 1u);
    // A wrong kind is treated more strictly than a wrong count: it raises an exception instead of
    // leaving the value alone.
    record.m_kind = 3;
    EXPECT_EQ(raised([&] { array->applyValue(record); }), "Invalid info parameter type!");
}

TEST_F(CompiledParameters, RecordsRoundTrip)
{
    const float one[4] = {1, 2, 3, 4};
    std::unique_ptr<CCompiledMaterialParameterUser> single = user("g_a", TShaderConstantType::Float4, one, 1);
    CShaderConstant* a = constant("g_a", TShaderConstantType::Float4);
    // The technique is also set on the target, because reading a record looks up the target's
    // technique for a subsystem in the stored mask.
    m_target->setTechnique(4, technique({a}));
    single->bindSubsystem(4, m_target->getTechnique(4));
    const std::vector<std::uint8_t> bytes = bytesOf(*single);
    // kind, type, name "g_a", tracker, source, flags, mask, count, value.
    const std::vector<std::uint8_t> head = {2, 2, 3, 0, 0, 0, 'g', '_', 'a', 0, 0, 2, 16, 0, 0, 0, 1, 0, 0, 0};
    // The head has 1 + 1 + 4 + 3 + 1 + 1 + 1 + 4 + 4 = 20 bytes, with numbers stored low byte
    // first; the mask 16 is the bit of subsystem 4. A Float4 adds 16 bytes, so the record has 36.
    // The size is asserted first because the comparison below reads 20 bytes from the record.
    ASSERT_EQ(bytes.size(), head.size() + 16);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

    std::unique_ptr<CCompiledMaterialParameter> back = roundTrip(*single);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getKind(), 2);
    EXPECT_TRUE(back->equals(*single));
    EXPECT_EQ(back->getEntries()[4].m_constant, a) << "read binds to the target's techniques of the mask";
    EXPECT_EQ(bytesOf(*back), bytes);

    const float many[12] = {};
    EXPECT_EQ(bytesOf(*user("g_a", TShaderConstantType::Float4, many, 3)).size(), head.size() + 48);

    CCompiledMaterialParameterTime time(m_target.get(), "_orvane_time_0", 0, SVec4DF(1, 2, 3, 4), 2, 1, SVec4DF(5, 6, 7, 8));
    std::vector<std::uint8_t> timeBytes = bytesOf(time);
    // Byte 1 is the value type, straight after the kind. The altered 7 must not come back from the
    // reader, which gives 2 for a time parameter.
    timeBytes[1] = 7;
    CMemoryStream stream(timeBytes.data(), timeBytes.size(), timeBytes.size(), false, TStreamAccess::Read);
    std::unique_ptr<CCompiledMaterialParameter> timeBack = CCompiledMaterialParameter::read(stream, m_target.get());
    ASSERT_NE(timeBack, nullptr);
    EXPECT_EQ(timeBack->getKind(), 4);
    EXPECT_EQ(timeBack->getValueType(), 2) << "the stored type byte of a time record is ignored";
    EXPECT_EQ(static_cast<CCompiledMaterialParameterTime*>(timeBack.get())->getLimits().w, 8.0f);

    std::vector<std::uint8_t> unknown = bytesOf(CCompiledMaterialParameter(m_target.get(), "x", 0, 0, 1, 2));
    // Byte 0 selects the class to build. For an unknown kind the reader returns null and does not
    // throw.
    unknown[0] = 9;
    CMemoryStream unknownStream(unknown.data(), unknown.size(), unknown.size(), false, TStreamAccess::Read);
    EXPECT_EQ(CCompiledMaterialParameter::read(unknownStream, m_target.get()), nullptr);

    // A damaged count cannot make the reader allocate past the record.
    std::vector<std::uint8_t> damaged = bytes;
    // The count starts at byte 16, after 1 + 1 + 7 + 3 + 4 bytes. Its three low bytes now make it
    // 0xFFFFFF, or 16,777,215 elements of 16 bytes, while 16 bytes are left in the record.
    damaged[16] = 0xFF;
    damaged[17] = 0xFF;
    damaged[18] = 0xFF;
    CMemoryStream damagedStream(damaged.data(), damaged.size(), damaged.size(), false, TStreamAccess::Read);
    EXPECT_THAT(raised([&] { CCompiledMaterialParameter::read(damagedStream, m_target.get()); }), HasSubstr("past the end"));
}

TEST_F(CompiledParameters, TimeAdvancesOncePerFrameAndWraps)
{
    CShaderConstant* clocks = constant("_orvane_time_0", TShaderConstantType::Float4);
    CCompiledMaterialParameterTime time(m_target.get(), "_orvane_time_0", 0, SVec4DF(1, 0.5f, 0, 2), 2, 1, SVec4DF(10, 10, 10, 1));
    // Both subsystems use the same constant and the same clocks, which allows the test to apply
    // the parameter several times within one frame.
    time.bindSubsystem(0, technique({clocks}));
    time.bindSubsystem(1, technique({clocks}));
    m_renderer->update(0.25f);
    time.begin(0);
    EXPECT_EQ(vec4Of(clocks).x, 0.0f) << "frame 0 adds nothing";

    nextFrame(0.25f);
    // Each clock advances by its rate times the step: x by 1 * 0.25, y by 0.5 * 0.25 = 0.125 and w
    // by 2 * 0.25 = 0.5. These fractions are exact in binary, so comparing for equality is sound.
    time.begin(0);
    time.begin(1);
    time.begin(0);
    EXPECT_EQ(vec4Of(clocks).x, 0.25f) << "three applies in one frame advance once";
    EXPECT_EQ(vec4Of(clocks).y, 0.125f);
    EXPECT_EQ(vec4Of(clocks).z, 0.0f);
    EXPECT_EQ(vec4Of(clocks).w, 0.5f);

    nextFrame(0.25f);
    time.begin(0);
    EXPECT_EQ(vec4Of(clocks).x, 0.5f);
    EXPECT_EQ(vec4Of(clocks).y, 0.25f);
    // The clock goes from 0.5 to 1.0, which equals the limit of 1, so reaching the limit is enough
    // to wrap.
    EXPECT_EQ(vec4Of(clocks).w, 0.0f) << "w reached its limit and wraps to exactly 0";

    std::unique_ptr<CCompiledMaterialParameter> copy = time.clone();
    EXPECT_EQ(static_cast<CCompiledMaterialParameterTime*>(copy.get())->getTime().x, 0.0f) << "a clone starts its own clock";
    // On a time parameter this sets the rates and keeps the clocks. The next frame takes x from
    // 0.5 to 0.5 + 4 * 0.25 = 1.5.
    time.setVector4(0, SVec4DF(4, 0, 0, 0));
    nextFrame(0.25f);
    time.begin(0);
    EXPECT_EQ(vec4Of(clocks).x, 1.5f) << "new rates run on from the current times";
}

TEST_F(CompiledParameters, ScenePushesTheTargetsCameraAndTargetsApplyTheirLists)
{
    CShaderConstant* camera = constant("_orvane_sceneCamPosWorld", TShaderConstantType::Float4);
    CShaderConstant* other = constant("g_other", TShaderConstantType::Float4);
    // Starting from 9 makes the pushed zeros visible; an untouched constant would otherwise look
    // the same.
    other->setVector4(SVec4DF(9, 9, 9, 9));
    CShaderTechnique* pass = technique({camera, other});
    m_target->setTechnique(0, pass);
    auto scene = std::make_unique<CCompiledMaterialParameterScene>(m_target.get(), "_orvane_sceneCamPosWorld", 0, 8, 2, 2);
    auto misnamed = std::make_unique<CCompiledMaterialParameterScene>(m_target.get(), "g_other", 0, 8, 2, 2);
    scene->bindSubsystem(0, pass);
    misnamed->bindSubsystem(0, pass);
    // The target takes ownership, so the local pointer is empty after the move and the parameter
    // is reached through the target from here on.
    ASSERT_NE(m_target->_addParameter(std::move(scene), CCompiledMaterialTarget::TList::Camera), nullptr);
    m_target->_addParameter(std::move(misnamed), CCompiledMaterialTarget::TList::Camera);

    // The three-component position fills x, y and z, and w is set to 1.
    m_target->beginCameraParameters(0, SVec3DF(1, 2, 3));
    const SVec4DF position = vec4Of(camera);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(position.w, 1.0f);
    EXPECT_EQ(vec4Of(other).x, 0.0f) << "a scene parameter of another name pushes zeros";
    m_target->endCameraParameters(0);

    // Global parameters are applied with the technique; a name met twice keeps its first parameter.
    CShaderConstant* tint = constant("g_tint", TShaderConstantType::Float4);
    // The constant must be in the technique before the global parameter is bound below, as binding
    // looks it up there.
    pass->addConstant(tint);
    const float red[4] = {1, 0, 0, 1};
    auto global = std::make_unique<CCompiledMaterialParameterUser>(m_target.get(), "g_tint", 0, 0, 2, 2, red, 1);
    global->bindSubsystem(0, pass);
    // The returned pointer is not owning. It serves to show that the lookup by name hash still
    // gives the first parameter after the second of that name is turned down with null.
    CCompiledMaterialParameter* kept = m_target->_addParameter(std::move(global), CCompiledMaterialTarget::TList::Global);
    EXPECT_EQ(m_target->_addParameter(std::make_unique<CCompiledMaterialParameterUser>(m_target.get(), "g_tint", 0, 0, 2, 2, red, 1),
                                      CCompiledMaterialTarget::TList::Global),
              nullptr);
    EXPECT_EQ(m_target->findParameter(CString("g_tint").getHash()), kept);
    EXPECT_EQ(m_target->getParameterList(CCompiledMaterialTarget::TList::Global).getSize(), 1u);

    m_target->beginSubsystem(1);
    EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr) << "a subsystem without technique does nothing";
    // Beginning a subsystem attaches its technique and also begins the global list, which is why
    // the tint arrives without a direct call on the parameter. Ending it detaches the technique
    // again.
    m_target->beginSubsystem(0);
    EXPECT_EQ(m_renderer->getAttachedTechnique(), pass);
    EXPECT_EQ(vec4Of(tint).x, 1.0f);
    m_target->endSubsystem(0);
    EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr);
}
