/*
 * Checks the small helpers shared by the Direct3D renderers: error reports, vertex semantics,
 * compiled shader code and display output descriptions. Tests that read the main log or script the
 * runtime's adapters run in the kernel fixture; the semantic and shader code tests need neither
 * and run plain. Reference counts are followed by hand, since the objects under test hold their
 * own references beside the test's.
 */
#include "ID3DShared/CD3DDeviceShaderCode.h"
#include "ID3DShared/CD3DDisplayOutput.h"
#include "ID3DShared/CD3DUtil.h"
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3DCompiler/Compiler.h"

namespace Orvane::Engine::Testing
{
using Platform::TResult;

namespace
{
    class D3DUtil : public CD3DKernelTest
    {
    };
} // namespace

TEST_F(D3DUtil, ReportNamesTheResultThenGivesTheMessage)
{
    // The report goes to the main log, so the test reads the log's text and looks for the three
    // parts by position.
    CD3DUtil::reportError(TResult::InvalidArg, "Failed to create %s %d!\n", "thing", 7);
    const std::string text = log();
    const std::size_t code = text.find(std::string("D3D Error Code: ") + D3D11::getResultName(TResult::InvalidArg) +
                                       "\n");
    const std::size_t description = text.find(std::string("D3D Error Message: ") +
                                              D3D11::getResultDescription(TResult::InvalidArg) + "\n");
    const std::size_t message = text.find("Failed to create thing 7!\n");
    // Presence is asserted before order, because npos is the largest value and a missing message
    // would otherwise pass as coming last.
    ASSERT_NE(code, std::string::npos) << text;
    ASSERT_NE(description, std::string::npos) << text;
    ASSERT_NE(message, std::string::npos) << text;
    EXPECT_LT(code, description);
    EXPECT_LT(description, message);
    EXPECT_STREQ(D3D11::getResultName(TResult::InvalidArg), "E_INVALIDARG");

    // A message longer than the report's buffer is cut, not overrun.
    CD3DUtil::reportError(TResult::Fail, "%s", std::string(5000, 'x').c_str());
    const std::string after = log();
    // The buffer of 2,048 bytes holds 2,047 characters and the terminator, so a run of 2,047 must
    // be found and one of 2,048 must not.
    EXPECT_NE(after.find(std::string(2047, 'x')), std::string::npos);
    EXPECT_EQ(after.find(std::string(2048, 'x')), std::string::npos);
}

TEST(D3DVertexSemantic, EveryComponentHasItsSemanticAndOthersThrow)
{
    struct SCase
    {
        std::int32_t component;
        const char* name;
        std::uint32_t index;
    };
    // Texture coordinates start at component 6 and their index is the component less 6: 7 gives 1
    // and 21, the last valid one, gives 15.
    const SCase cases[] = {{1, "POSITION", 0}, {2, "BLENDWEIGHT", 0}, {3, "NORMAL", 0}, {4, "PSIZE", 0},
                           {5, "COLOR", 0},    {6, "TEXTURE", 0},     {7, "TEXTURE", 1}, {21, "TEXTURE", 15}};
    for (const SCase& c : cases)
    {
        const char* name = nullptr;
        // No case expects 99, so an index left unwritten shows up.
        std::uint32_t index = 99;
        CD3DUtil::getVertexSemantic(static_cast<TVertexComponent>(c.component), name, index);
        EXPECT_STREQ(name, c.name) << c.component;
        EXPECT_EQ(index, c.index) << c.component;
    }
    // The values just outside the range at both ends, and a negative one that a signed comparison
    // against the upper end alone would let through.
    for (std::int32_t component : {0, 22, -1})
    {
        const char* name = nullptr;
        std::uint32_t index = 0;
        EXPECT_EQ(messageOf([&] { CD3DUtil::getVertexSemantic(static_cast<TVertexComponent>(component), name, index); }),
                  "Unknown vertex component!\n")
            << component;
    }
}

TEST(D3DDeviceShaderCode, HoldsTheBlobAndItsBytes)
{
    D3DCompiler::CBlob* blob = nullptr;
    ASSERT_EQ(D3DCompiler::createBlob(5, &blob), TResult::Ok);
    // Five bytes without a terminator: the size alone tells where the code ends.
    std::memcpy(blob->getBufferPointer(), "abcde", 5);
    {
        auto code = CRefPtr<CD3DDeviceShaderCode>::adopt(new CD3DDeviceShaderCode(blob, CString("PSMain"), 2));
        // Drops the reference createBlob handed out. From here on the blob lives only through the
        // one the shader code took, so the checks below would read freed memory if it had taken
        // none.
        blob->release();
        EXPECT_EQ(code->getSize(), 5u);
        EXPECT_EQ(std::memcmp(code->getBytes(), "abcde", 5), 0);
        EXPECT_STREQ(code->getEntryPoint().getBuffer(), "PSMain");
        EXPECT_EQ(code->getShaderType(), 2u);
        // The code's own reference keeps the blob.
        blob->addRef();
        // Raising the count to 2 and releasing again reads it without changing it; 1 is the shader
        // code's reference.
        EXPECT_EQ(blob->release(), 1u);
    }
}

TEST_F(D3DUtil, DisplayOutputDescriptionsAndTheirFailure)
{
    D3D11::SScriptedAdapter adapter;
    adapter.m_description = u"Outputs";
    adapter.m_deviceId = 1;
    D3D11::SScriptedOutput rotated;
    // A second monitor to the right of a 1,920 pixel wide one: left 1920 and right 3840 are
    // desktop coordinates, not a position and a width.
    rotated.m_deviceName = u"\\\\.\\DISPLAY2";
    rotated.m_desktopCoordinates = {1920, 0, 3840, 1200};
    rotated.m_rotation = D3D11::TModeRotation::Rotate270;
    rotated.m_attachedToDesktop = false;
    D3D11::SScriptedOutput broken;
    // This output is still enumerated; it is its description call that fails.
    broken.m_descFails = true;
    adapter.m_outputs = {rotated, broken};
    D3D11::runtimeOptions().m_adapters = {adapter};
    D3D11::runtimeOptions().m_softwareAdapter = false;

    D3D11::CDxgiFactory* factory = nullptr;
    ASSERT_EQ(D3D11::createDxgiFactory1(&factory), TResult::Ok);
    D3D11::CDxgiAdapter* dxgiAdapter = nullptr;
    ASSERT_EQ(factory->enumAdapters1(0, &dxgiAdapter), TResult::Ok);
    D3D11::CDxgiOutput* first = nullptr;
    D3D11::CDxgiOutput* second = nullptr;
    ASSERT_EQ(dxgiAdapter->enumOutputs(0, &first), TResult::Ok);
    ASSERT_EQ(dxgiAdapter->enumOutputs(1, &second), TResult::Ok);

    auto output = CRefPtr<CD3DDisplayOutput>::adopt(new CD3DDisplayOutput(first));
    // The wrapper keeps its own reference, so the test gives up the one from enumOutputs before
    // using it.
    first->release();
    SDisplayOutputDesc desc;
    output->getDesc(desc);
    EXPECT_STREQ(desc.deviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(desc.desktopLeft, 1920);
    EXPECT_EQ(desc.desktopRight, 3840);
    EXPECT_EQ(desc.desktopBottom, 1200);
    EXPECT_FALSE(desc.attachedToDesktop);
    // The rotation is passed on as the DXGI number, where 270 degrees is 4.
    EXPECT_EQ(desc.rotation, 4u);

    auto failing = CRefPtr<CD3DDisplayOutput>::adopt(new CD3DDisplayOutput(second));
    second->release();
    SDisplayOutputDesc zeroed;
    // Filled with other values first, so that the zeros checked below can only come from getDesc
    // clearing the description on failure.
    zeroed.desktopRight = 5;
    zeroed.rotation = 3;
    zeroed.deviceName[0] = 'x';
    failing->getDesc(zeroed);
    EXPECT_EQ(zeroed.desktopRight, 0);
    EXPECT_EQ(zeroed.rotation, 0u);
    EXPECT_EQ(zeroed.deviceName[0], 0);
    EXPECT_NE(log().find("IDXGIOutput::GetDesc() failed!\n"), std::string::npos);

    dxgiAdapter->release();
    factory->release();
}
} // namespace Orvane::Engine::Testing
