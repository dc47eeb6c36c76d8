/*
 * Checks the path of a shader between bytes and object: reading and writing the binary blob form,
 * loading from files, printing source and reading shader headers. A blob is a 14-byte header
 * followed by code, and bytes without its marker are taken as source text. Streams are read from
 * their current position, so the helpers and tests rewind them after writing. Damaged or unknown
 * input gives null, false or an empty reference, and a bad length or a missing file also leaves a
 * warning in the log.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Writing leaves the position at the end, so it is set back to 0; a reader would find nothing
    // otherwise.
    CRefPtr<CMemoryStream> streamOf(const std::string& bytes)
    {
        auto* stream = new CMemoryStream(bytes.size() + 1);
        stream->writeBytes(bytes.data(), bytes.size());
        stream->setPosition(0);
        return CRefPtr<CMemoryStream>::adopt(stream);
    }

    // Builds a blob: the marker, a two-byte version, a four-byte size, then model 5, type 2 and
    // flags 3. The size is passed apart from the code so that a test can make it disagree with the
    // bytes that follow. The last literal needs its length of 4 because it ends in a zero byte.
    std::string blobBytes(std::int16_t version, std::uint32_t size, const std::string& code)
    {
        std::string bytes("sha#");
        bytes.append(reinterpret_cast<const char*>(&version), 2);
        bytes.append(reinterpret_cast<const char*>(&size), 4);
        bytes += std::string("\x05\x02\x03\x00", 4);
        return bytes + code;
    }

    // Blobs have to go back through freeShaderBlob, not plain delete. A unique_ptr skips its
    // deleter for null, so a refused read needs no special care.
    struct SBlobDeleter
    {
        void operator()(SShaderBlob* blob) const { freeShaderBlob(blob); }
    };
    using TBlob = std::unique_ptr<SShaderBlob, SBlobDeleter>;
} // namespace

TEST(ShaderBlob, ReadsCodeSourceAndRefusesOtherVersions)
{
    // The stream goes away at the end of this statement, so the blob needs its own copy of the
    // code.
    TBlob code(readShaderBlob(streamOf(blobBytes(1, 3, "xyz")).get()));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->m_size, 3u);
    EXPECT_EQ(code->m_shaderModel, 5);
    EXPECT_EQ(code->m_shaderType, 2);
    EXPECT_EQ(code->m_compileFlags, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(code->m_data), 3), "xyz");

    EXPECT_EQ(readShaderBlob(streamOf(blobBytes(2, 3, "xyz")).get()), nullptr);

    // A size of 0 is valid: there is a blob, but its data pointer is null. Callers must not take
    // null data for a failed read.
    TBlob empty(readShaderBlob(streamOf(blobBytes(1, 0, "")).get()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_size, 0u);
    EXPECT_EQ(empty->m_data, nullptr);

    // Text without the marker is read as source of type 0, with a terminating zero counted in the
    // size: "abc" gives 4. It is also shorter than the marker itself, which must not make the read
    // fail.
    for (const std::string text : {"abc", "float4 main() : SV_Target { return 1; }"})
    {
        TBlob source(readShaderBlob(streamOf(text).get()));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->m_size, text.size() + 1);
        EXPECT_EQ(source->m_shaderType, 0);
        EXPECT_STREQ(reinterpret_cast<char*>(source->m_data), text.c_str());
    }
}

TEST(ShaderBlob, ALengthPastTheEndOfTheStreamReadsAsNothing)
{
    CLogCapture log;
    // The size must be checked against the bytes left before memory is reserved for it; this one
    // claims nearly 4 GB for three bytes.
    EXPECT_EQ(readShaderBlob(streamOf(blobBytes(1, 0xFFFFFFF0u, "xyz")).get()), nullptr);
    // One byte too many is refused just the same.
    EXPECT_EQ(readShaderBlob(streamOf(blobBytes(1, 4, "xyz")).get()), nullptr);
    // Cut after 4 + 2 + 4 = 10 bytes, so the header ends before the model, type and flags.
    EXPECT_EQ(readShaderBlob(streamOf(blobBytes(1, 4, "").substr(0, 10)).get()), nullptr);
    EXPECT_NE(log.read().find("Warning: Shader blob claims"), std::string::npos);
}

TEST(CShader, WriteBlobRoundTripsTheCodeAndHeader)
{
    CRecordingRenderer renderer;
    CRefPtr<CPixelShader> shader = renderer.createPixelShader(CNameTag(), "code!", TShaderModel::SM41, 0x1FF, nullptr);
    ASSERT_TRUE(shader);
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    shader->writeBlob(stream.get());
    // The 14 header bytes and the five of "code!" make 19.
    EXPECT_EQ(stream->getPosition(), 14u + 5u);
    std::string written(19, '\0');
    stream->setPosition(0);
    stream->readBytes(written.data(), 19);
    // Model 4 stands for SM41. The flags were given as 0x1FF, but just their low byte is written,
    // so the ninth bit does not survive the round trip.
    EXPECT_EQ(written, blobBytes(1, 5, "").substr(0, 10) + std::string("\x04\x02\xFF\x00", 4) + "code!");

    stream->setPosition(0);
    TBlob blob(readShaderBlob(stream.get()));
    ASSERT_NE(blob, nullptr);
    // Type and model come from the blob's header, so the caller does not name a stage.
    CRefPtr<CShader> copy = renderer.createShaderFromBlob(CNameTag(), nullptr, *blob);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getType(), TShaderType::Pixel);
    EXPECT_EQ(copy->getShaderModel(), TShaderModel::SM41);

    // No code: nothing written.
    CRefPtr<CVertexShader> empty = renderer.createVertexShader(CNameTag(), "", TShaderModel::SM50, 0, nullptr);
    CRefPtr<CMemoryStream> none = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(16));
    empty->writeBlob(none.get());
    EXPECT_EQ(none->getPosition(), 0u);
}

TEST(CShader, LoadReadsTheFileOnlyWhenItChanged)
{
    CAliasScope aliases;
    CLogCapture log;
    CRecordingRenderer renderer;
    const std::string path = aliases.folder() / "Sky.vsh";
    writeText(path, "first");
    CRefPtr<CVertexShader> shader = renderer.createVertexShaderFromFile(CNameTag("Sky.vsh"), path.c_str(),
                                                                         TShaderModel::SM50, 0);
    ASSERT_TRUE(shader);
    EXPECT_STREQ(shader->getSource().getBuffer(), "first");

    SShaderBlob* blob = nullptr;
    // True means that nothing failed, not that something was read: the file is unchanged, so the
    // source stays and no blob is handed out.
    EXPECT_TRUE(shader->load(blob));
    EXPECT_EQ(blob, nullptr);
    EXPECT_STREQ(shader->getSource().getBuffer(), "first");

    writeText(path, "second, longer");
    EXPECT_TRUE(shader->load(blob));
    EXPECT_EQ(blob, nullptr);
    EXPECT_STREQ(shader->getSource().getBuffer(), "second, longer");

    writeText(path, blobBytes(1, 2, "ok"));
    // The file now holds compiled code, which comes back through the blob argument and not as
    // source text. The caller owns that blob and frees it.
    EXPECT_TRUE(shader->load(blob));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->m_size, 2u);
    freeShaderBlob(blob);
    blob = nullptr;

    // A missing file gives an empty reference and a warning that names the shader.
    EXPECT_FALSE(renderer.createVertexShaderFromFile(CNameTag("Missing.vsh"), (aliases.folder() / "Missing.vsh").c_str(),
                                                     TShaderModel::SM50, 0));
    EXPECT_NE(log.read().find("Warning: Can't load shader 'Missing.vsh', failed to open resource stream!\n"),
              std::string::npos);
}

TEST(CShader, PrintSourceNumbersEveryLine)
{
    CRecordingRenderer renderer;
    // A line ends at "\n", and a "\r" before it is kept in the output. A final "\n" opens one
    // more, empty, numbered line, while a "\r" alone does not start a new one.
    const struct
    {
        const char* source;
        const char* printed;
    } cases[] = {
        {"a\r\nb\nc", "(1)\ta\r\n(2)\tb\n(3)\tc\n"},
        {"x\n", "(1)\tx\n(2)\t\n"},
        {"lone\rcarriage", "(1)\tlone\rcarriage\n"},
    };
    for (const auto& entry : cases)
    {
        // Made anew for each case, so that the log read below belongs to this shader.
        CLogCapture log;
        CRefPtr<CVertexShader> shader =
            renderer.createVertexShader(CNameTag(), entry.source, TShaderModel::SM50, 0, nullptr);
        shader->printSource();
        const std::string text = log.read();
        EXPECT_TRUE(endsWith(text, entry.printed)) << text;
    }
}

TEST(CShader, ModelNamesAndStageDefines)
{
    const char* names[] = {"SM2.0", "SM3.0", "SM4.0", "SM4.1", "SM5.0"};
    // Models count from 1 and the array from 0, hence the minus one below. The value 6 is the
    // first without a name.
    for (std::uint32_t model = 1; model <= 5; ++model)
    {
        EXPECT_STREQ(CShader::getShaderModelName(static_cast<TShaderModel>(model)), names[model - 1]);
    }
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([] { CShader::getShaderModelName(static_cast<TShaderModel>(6)); }),
              "Unknown shader model!");

    CRecordingRenderer renderer;
    CArray<SNamedValue*> defines;
    // Set to "false" beforehand to show that the pixel shader replaces an existing define instead
    // of adding a second one with the same name.
    setNamedValue(defines, "IS_PIXEL_SHADER", "false");
    renderer.createPixelShader(CNameTag(), "p", TShaderModel::SM50, 0, nullptr)->addDefines(defines);
    // The compute shader adds its own define and leaves the pixel one in place, so two entries
    // remain.
    renderer.createComputeShader(CNameTag(), "c", TShaderModel::SM50, 0, nullptr)->addDefines(defines);
    ASSERT_EQ(defines.getSize(), 2u);
    EXPECT_STREQ(defines[0]->name.getBuffer(), "IS_PIXEL_SHADER");
    EXPECT_STREQ(defines[0]->value.getBuffer(), "true");
    EXPECT_STREQ(defines[1]->name.getBuffer(), "IS_COMPUTE_SHADER");
    for (std::uint64_t i = 0; i < defines.getSize(); ++i)
    {
        // The array holds plain pointers and does not free them, so the caller does.
        delete defines[i];
    }
}

TEST(CShaderHeader, PlainTextFromThePositionAndTheCompressedForm)
{
    CAliasScope aliases;
    CString text;
    CRefPtr<CMemoryStream> plain = streamOf("skip#include \"x.fxh\"");
    // Reading begins at the current position, so the four letters of "skip" must not show up in
    // the text.
    plain->setPosition(4);
    ASSERT_TRUE(CShaderHeader::readText(plain.get(), text));
    EXPECT_STREQ(text.getBuffer(), "#include \"x.fxh\"");

    // The compressed form made by Python's gzip module: a length, then the text.
    const std::string path = aliases.folder() / "header.bin";
    // The marker and version stand uncompressed in front; the text's length and the text are
    // inside the gzip data. Of the three files one is valid, one has version 2 and one claims 1 <<
    // 30 bytes for a text of 16.
    const std::string script =
        "import gzip,struct,sys\n"
        "text=b'float4 g_color;\\n'\n"
        "def make(version,length,body):\n"
        "    return b'cshh'+struct.pack('<h',version)+gzip.compress(struct.pack('<I',length)+body)\n"
        "open(sys.argv[1]+'.1','wb').write(make(1,len(text),text))\n"
        "open(sys.argv[1]+'.2','wb').write(make(2,len(text),text))\n"
        "open(sys.argv[1]+'.long','wb').write(make(1,1<<30,text))\n";
    writeText(path + ".py", script);
    // Stops the test if the script fails, since the files read below would not exist.
    ASSERT_EQ(Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + path + ".py' '" + path + "'"), 0);
    const struct
    {
        const char* suffix;
        bool read;
    } cases[] = {{".1", true}, {".2", false}, {".long", false}};
    for (const auto& entry : cases)
    {
        CRefPtr<CFileResourceLocation> location =
            CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation((path + entry.suffix).c_str()));
        CRefPtr<CStream> stream = location->openStream();
        ASSERT_TRUE(stream);
        CString read;
        EXPECT_EQ(CShaderHeader::readText(stream.get(), read), entry.read) << entry.suffix;
        // The text is compared just for the valid file; for the refused ones the false result is
        // what counts.
        if (entry.read)
        {
            EXPECT_STREQ(read.getBuffer(), "float4 g_color;\n");
        }
    }
}
