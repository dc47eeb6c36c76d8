/*
 * Checks how texture parameters obtain their textures, attach them to units and store them by
 * name. The source number given at construction decides where textures come from: some sources
 * build or load a noise lookup texture, others keep the list passed in. Binding to a technique
 * finds the unit for a subsystem, after which begin attaches textures there and end removes them,
 * limited by a unit count set per subsystem. The fixture supplies the renderer, named textures and
 * the target through which records are read.
 */
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "OrvaneTestPaths.h"
#include "RendererTestHelpers.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;

namespace CompiledTextureParameterTest
{
    // A renderer with eight texture units, the kernel's noise tables and images, and a compiled target.
    class TextureParameters : public ::testing::Test
    {
    protected:
        // Noise images are released first so that the test starts from freshly made ones. The
        // image manager is created before the noise image is made, and the noise data is ready
        // before a test builds a lookup texture from it.
        TextureParameters()
        {
            releaseNoiseImages();
            CNameManager::install();
            m_images = new CImageManager();
            initNoiseTables();
            initRandomNoiseImage();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_renderer->makeTextureUnits(8);
            m_target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, 5));
        }
        // The target, techniques and textures are dropped before the renderer they came from. The
        // noise images go while the image manager still exists, and the name manager is removed
        // last.
        ~TextureParameters() override
        {
            m_target = nullptr;
            m_techniques.clear();
            m_textures.clear();
            m_renderer->release();
            releaseNoiseImages();
            delete m_images;
            CNameManager::uninstall();
        }

        // The vector is gone once this returns, yet tests read the textures afterwards, so the
        // parameter has to hold its own references. An empty vector passes a count of 0.
        std::unique_ptr<CCompiledMaterialParameterTexture> parameter(const char* name, int source,
                                                                     std::vector<CRefPtr<CTexture>> textures = {})
        {
            return std::make_unique<CCompiledMaterialParameterTexture>(m_target.get(), name, 0, textures.data(),
                                                                       static_cast<std::uint32_t>(textures.size()), source, 2);
        }

        // The name matters beyond this call: records store textures by name, and reading one finds
        // the object by it. The fixture keeps a reference so that the texture stays alive for such
        // lookups.
        CRefPtr<CTexture> texture(const char* name)
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = 4;
            desc.m_height = 4;
            desc.m_mipCount = 1;
            desc.m_format = 28;
            desc.m_usage = TTextureUsage::Dynamic;
            m_textures.push_back(m_renderer->getTextureManager()->createTexture(CNameTag(name), desc, nullptr));
            return m_textures.back();
        }

        // A technique whose texture variable "g_diffuse" sits at unit 2 and takes two units.
        CShaderTechnique* technique()
        {
            CRefPtr<CShaderTechnique> made = m_renderer->createShaderTechnique(
                CNameTag(), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr);
            made->bindTexture(2, "g_diffuse", 2);
            m_techniques.push_back(made);
            return made.get();
        }

        // Sets the position back to 0 before reading, since writing leaves it at the end.
        static std::vector<std::uint8_t> bytesOf(const CCompiledMaterialParameter& parameter)
        {
            CMemoryStream stream(256);
            parameter.write(stream);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.getSize()));
            stream.setPosition(0);
            stream.readBytes(bytes.data(), bytes.size());
            return bytes;
        }

        // Reads straight from the caller's bytes, so a test can patch single fields in the vector
        // and read the record again.
        std::unique_ptr<CCompiledMaterialParameter> readBack(std::vector<std::uint8_t>& bytes)
        {
            CMemoryStream stream(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
            return CCompiledMaterialParameter::read(stream, m_target.get());
        }

        // Gives null unless the list holds exactly one texture and it is a recording one. An empty
        // reference also gives null, so one assertion in the caller covers all three cases.
        static CRecordingTexture* recorded(const CCompiledMaterialParameterTexture& parameter)
        {
            return parameter.getTextures().getSize() == 1 ? dynamic_cast<CRecordingTexture*>(parameter.getTextures()[0].get())
                                                          : nullptr;
        }

        CImageManager* m_images;
        CRecordingRenderer* m_renderer;
        CRefPtr<CCompiledMaterialTarget> m_target;
        std::vector<CRefPtr<CShaderTechnique>> m_techniques;
        std::vector<CRefPtr<CTexture>> m_textures;
    };
} // namespace CompiledTextureParameterTest

using CompiledTextureParameterTest::TextureParameters;

TEST_F(TextureParameters, NoiseLookupTexturesAreMadeOnceFromTheKernelTables)
{
    struct Case
    {
        int source;
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {{3, "_orvane_impNoiseLUT", 512, 1}, {4, "_orvane_gpuNoisePermLUT", 256, 256},
                          {7, "_orvane_randomNoiseTex", 256, 256}};
    for (const Case& c : cases)
    {
        // The unrelated texture must be replaced by the lookup texture: recorded() accepts a list
        // of one, and the name is checked below.
        auto first = parameter("g_lut", c.source, {texture("unrelated")});
        auto second = parameter("g_lut", c.source);
        CRecordingTexture* made = recorded(*first);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->getName(), CNameTag(c.name));
        EXPECT_EQ(second->getTextures()[0].get(), made) << "the second parameter finds the first one's texture";
        // Read after both parameters were made, so a count of 1 shows that the second did not fill
        // the texture again.
        EXPECT_EQ(made->m_creations, 1);
        EXPECT_EQ(made->getWidth(), c.width);
        EXPECT_EQ(made->getHeight(), c.height);
        EXPECT_EQ(made->getFormat(), 28u);
        EXPECT_EQ(made->getFilter(), TTexFilter::Point);
        EXPECT_EQ(made->getAddressModeU(), TTexAddressMode::Wrap);
        EXPECT_EQ(made->getAddressModeW(), TTexAddressMode::Wrap);
        // Drops the fixture's reference to "unrelated", which the next round creates again under
        // the same name.
        m_textures.clear();
    }

    // Texel i of the improved-noise table holds the kernel permutation in every channel.
    auto improvedParameter = parameter("g_imp", 3);
    // The reference points into the texture, so the parameter that holds it is kept in a variable
    // and not used as a temporary.
    const std::vector<std::uint8_t>& improved = recorded(*improvedParameter)->m_imagePixels;
    ASSERT_EQ(improved.size(), 512u * 4u);
    // The samples take in both ends of the table and both sides of its middle. With four bytes per
    // texel, index 511 and channel 3 give byte 511 * 4 + 3 = 2047, the last of 2048.
    for (std::uint32_t i : {0u, 1u, 255u, 256u, 511u})
    {
        for (std::uint32_t channel = 0; channel < 4; ++channel)
        {
            EXPECT_EQ(improved[i * 4 + channel], static_cast<std::uint8_t>(g_permutation[i])) << i;
        }
    }
    auto gpuParameter = parameter("g_gpu", 4);
    const std::vector<std::uint8_t>& gpu = recorded(*gpuParameter)->m_imagePixels;
    // Makes sure that the first texel exists before the iterators below read its four bytes.
    ASSERT_GE(gpu.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(gpu.begin(), gpu.begin() + 4), (std::vector<std::uint8_t>{64, 128, 0, 17}));
}

TEST_F(TextureParameters, OtherSourcesKeepTheirTexturesAndClonesCopyUnitCounts)
{
    CRefPtr<CTexture> diffuse = texture("rock_diffuse");
    for (int source : {0, 2, 6})
    {
        // The null entry has to survive as well: the list keeps its length of two, so a texture's
        // position still matches its unit.
        auto kept = parameter("g_diffuse", source, {diffuse, nullptr});
        ASSERT_EQ(kept->getTextures().getSize(), 2u) << source;
        EXPECT_EQ(kept->getTextures()[0].get(), diffuse.get());
    }

    auto lookup = parameter("g_noise", 4);
    lookup->setUnitCount(3, 2);
    lookup->setUnitCount(9, 1);
    std::unique_ptr<CCompiledMaterialParameter> copy = lookup->clone();
    auto* texturedCopy = dynamic_cast<CCompiledMaterialParameterTexture*>(copy.get());
    ASSERT_NE(texturedCopy, nullptr);
    EXPECT_EQ(texturedCopy->getParent(), lookup.get());
    ASSERT_EQ(texturedCopy->getTextures().getSize(), 1u);
    EXPECT_EQ(texturedCopy->getTextures()[0].get(), lookup->getTextures()[0].get());
    // Two subsystems were given counts, 3 and 9. Going through all indices from 0 to 9 also checks
    // that the others stay equal in the copy.
    for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
    {
        EXPECT_EQ(texturedCopy->getUnitCount(subsystem), lookup->getUnitCount(subsystem)) << subsystem;
    }

    // The value setters come from the common parameter interface, but a texture parameter holds no
    // numbers to set, so calling them raises an internal error.
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { lookup->setFloat(0, 1.0f); }),
              "This function cannot be called on a texture material parameter.");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { lookup->setRaw(0, "x", 1); }),
              "This function cannot be called on a texture material parameter.");
}

TEST_F(TextureParameters, FractalNoiseIsLoadedFromItsFileAndAFailedLoadIsLogged)
{
    CLogCapture log;
    // The alias is reached through static calls and would outlast the fixture, so its old value is
    // saved here and put back at the end.
    const CString previous = CFileUtils::getAlias("Engine");
    CFileUtils::setAlias("Engine", ORVANE_SOURCE_DIR "/Data/Engine");
    auto first = parameter("g_fractalNoiseTex", 5);
    auto second = parameter("g_fractalNoiseTex", 5);
    CRecordingTexture* loaded = recorded(*first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(second->getTextures()[0].get(), loaded) << "the manager hands out the registered file";
    EXPECT_EQ(loaded->m_creations, 1);
    EXPECT_EQ(loaded->getWidth(), 256u);
    EXPECT_EQ(loaded->getFilter(), TTexFilter::Trilinear);
    // Both references must go before the failing case. While the texture is still registered, a
    // new parameter would find it, as the second one did, and never try the file.
    first = nullptr;
    second = nullptr;

    CTempFolder empty;
    CFileUtils::setAlias("Engine", CString(empty.path().c_str()));
    auto missing = parameter("g_fractalNoiseTex", 5);
    // A failed load throws nothing. The list still has one entry, an empty reference, and the
    // failure shows up in the log.
    ASSERT_EQ(missing->getTextures().getSize(), 1u);
    EXPECT_FALSE(missing->getTextures()[0]);
    EXPECT_THAT(log.read(), HasSubstr("Failed to create LUT3 texture in CCompiledMaterialParameterTexture::_onInitialize()!\n"));
    CFileUtils::setAlias("Engine", previous);
}

TEST_F(TextureParameters, UnitsAreFoundPerSubsystemAndTexturesAttachedToThem)
{
    CLogCapture log;
    CRefPtr<CTexture> albedo = texture("albedo");
    CShaderTechnique* pass = technique();
    auto diffuse = parameter("g_diffuse", 0, {albedo});
    diffuse->bindSubsystem(4, pass);
    // Binding subsystem 4 creates entries 0 to 4. A unit of -1 marks an entry without a binding,
    // since 0 is a valid unit.
    ASSERT_EQ(diffuse->getEntries().getSize(), 5u);
    EXPECT_EQ(diffuse->getEntries()[4].m_unit, 2);
    EXPECT_EQ(diffuse->getEntries()[0].m_unit, -1);
    EXPECT_EQ(diffuse->getSubsystemMask(), 1u << 4);

    auto absent = parameter("g_absent", 0, {albedo});
    // A name that the technique lacks is logged and leaves the mask bit clear; it does not raise
    // an exception.
    absent->bindSubsystem(1, pass);
    EXPECT_THAT(log.read(),
                HasSubstr("Cannot locate texture constant 'g_absent' for compiled material parameter in sub-system 1\n"));
    EXPECT_EQ(absent->getSubsystemMask(), 0u);

    // Unit count 0 attaches nothing; 2 with a single texture attaches only the first unit.
    diffuse->begin(4);
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), nullptr);
    diffuse->end(4);
    // The count allows units 2 and 3, but there is one texture, so unit 3 stays empty. The count
    // is given per subsystem and has to be set before begin.
    diffuse->setUnitCount(4, 2);
    diffuse->begin(4);
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), albedo.get());
    EXPECT_EQ(m_renderer->getTextureUnit(3)->getTexture(), nullptr);
    diffuse->end(4);
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), nullptr);

    // A copy attaches its own textures through its parent's units.
    CRefPtr<CTexture> other = texture("other");
    std::unique_ptr<CCompiledMaterialParameter> copy = diffuse->clone();
    // Replaces the texture in the copy alone. The copy has not been bound itself, so unit 2 and
    // the count of 2 come from what was set up on the original.
    static_cast<CCompiledMaterialParameterTexture*>(copy.get())->setTexture(other.get());
    copy->begin(4);
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), other.get());
    copy->end(4);
    EXPECT_EQ(m_renderer->getTextureUnit(2)->getTexture(), nullptr);
}

TEST_F(TextureParameters, RecordsNameTheirTexturesAndCheckTheSubsystemCount)
{
    CLogCapture log;
    CRefPtr<CTexture> albedo = texture("albedo");
    CShaderTechnique* pass = technique();
    // The reader binds through the target's techniques, so without this line the entry for
    // subsystem 6 would have no unit after reading.
    m_target->setTechnique(6, pass);
    auto diffuse = parameter("g_diffuse", 0, {albedo, nullptr});
    diffuse->setUnitCount(6, 2);
    diffuse->bindSubsystem(6, pass);

    std::vector<std::uint8_t> bytes = bytesOf(*diffuse);
    std::unique_ptr<CCompiledMaterialParameter> back = readBack(bytes);
    auto* textured = dynamic_cast<CCompiledMaterialParameterTexture*>(back.get());
    ASSERT_NE(textured, nullptr);
    ASSERT_EQ(textured->getTextures().getSize(), 2u);
    EXPECT_EQ(textured->getTextures()[0].get(), albedo.get());
    EXPECT_FALSE(textured->getTextures()[1]);
    EXPECT_EQ(textured->getUnitCount(6), 2);
    EXPECT_EQ(textured->getEntries()[6].m_unit, 2);
    EXPECT_EQ(textured->getValueType(), 0);
    // Writing the read parameter again gives identical bytes, so names, empty entries, unit counts
    // and mask all survive the trip.
    EXPECT_EQ(bytesOf(*textured), bytes);

    // Header: kind, type, name (4 + 9), tracker, source, flags, mask = 22 bytes; then the count and the ids.
    const std::size_t ids = 22 + 2;
    // Overwrites the first stored id, at byte 24, in place of albedo's. The unnamed id refers to
    // no particular object, so the entry comes back empty.
    const std::uint32_t unnamed = CNameTag::UnnamedID;
    std::memcpy(bytes.data() + ids, &unnamed, 4);
    back = readBack(bytes);
    // Assigning to back destroyed the earlier parameter, so the plain pointer has to be fetched
    // again before use.
    textured = static_cast<CCompiledMaterialParameterTexture*>(back.get());
    EXPECT_FALSE(textured->getTextures()[0]);
    std::vector<std::uint8_t> written = bytesOf(*textured);
    EXPECT_EQ(written[ids], 0) << "an empty entry writes the empty name";

    // A named object of another kind is refused with a warning.
    const std::uint32_t targetName = CNameTag("not_a_texture").getID();
    // Held in a variable so that the name belongs to a living object when the record is read. The
    // lookup then finds something, but of the wrong type, and the entry stays empty.
    CRefPtr<CShaderTechnique> named = m_renderer->createShaderTechnique(
        CNameTag("not_a_texture"), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(),
        nullptr, nullptr);
    std::memcpy(bytes.data() + ids, &targetName, 4);
    back = readBack(bytes);
    EXPECT_FALSE(static_cast<CCompiledMaterialParameterTexture*>(back.get())->getTextures()[0]);
    EXPECT_THAT(log.read(),
                HasSubstr("Warning: Attempted to load named object 'not_a_texture' however it is not the requested type!\n"));

    // Two ids of 4 bytes follow byte 24, so the subsystem count sits at 24 + 8 = 32. A count that
    // does not match is fatal, unlike a texture that cannot be found.
    bytes[ids + 8] = 9;
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { readBack(bytes); }), "Material subsystem mismatch!");
}

TEST_F(TextureParameters, StoredTextureRecordsReplaceTheList)
{
    CRefPtr<CTexture> albedo = texture("albedo");
    CRefPtr<CTexture> normal = texture("normal");
    auto diffuse = parameter("g_diffuse", 0, {albedo});

    SCompiledMaterialParameterValue record;
    record.m_name = "g_diffuse";
    record.m_kind = 2;
    // Kind 2 belongs to user values. Texture parameters accept kind 3 and throw on this one before
    // the list is changed.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { diffuse->applyValue(record); }), "Invalid info parameter type!");

    record.m_kind = 3;
    record.m_count = 3;
    // Ids are added low byte first: 0x01020304 would go in as 04, 03, 02, 01. Three ids make 12
    // bytes, matching the count of 3, and the empty id in the middle checks that a gap keeps its
    // place.
    for (std::uint32_t id : {CNameTag("normal").getID(), CNameTag::EmptyID, CNameTag("albedo").getID()})
    {
        for (int i = 0; i < 4; ++i)
        {
            record.m_data.add(static_cast<std::uint8_t>(id >> (8 * i)));
        }
    }
    // The list grows from one texture to three, in the order of the record. Both named textures
    // are still held by the fixture, so their ids can be resolved.
    diffuse->applyValue(record);
    ASSERT_EQ(diffuse->getTextures().getSize(), 3u);
    EXPECT_EQ(diffuse->getTextures()[0].get(), normal.get());
    EXPECT_FALSE(diffuse->getTextures()[1]);
    EXPECT_EQ(diffuse->getTextures()[2].get(), albedo.get());
}
