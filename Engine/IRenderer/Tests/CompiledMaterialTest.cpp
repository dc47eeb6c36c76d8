/*
 * Exercises compiled materials, their targets per shader model and their instances: how they hold
 * values, apply state and pass through binary records. The fixture sets up the name manager and a
 * recording renderer, and its helpers build targets and materials by hand, so a test can compare
 * objects, recorded calls and shader constants directly. The record tests write to a memory
 * stream, copy the bytes out, patch them at fixed offsets and read them back, checking the result,
 * the log or exception and the stream position. Names are shared state: reading a material under a
 * registered name returns the existing one, so tests pick fresh names or release the old objects
 * first. The offsets follow the record layouts and have to change with them.
 */
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/LogCapture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;

namespace CompiledMaterialTest
{
    using TBytes = std::vector<std::uint8_t>;

    // A renderer with a named technique ("Lit": "lit_vs" + "lit_ps") carrying the constants "g_tint"
    // (Float4) and "g_gloss" (Float) and the texture variables "g_albedo" and "g_detail" at units 0 and 1.
    class CompiledMaterials : public ::testing::Test
    {
    protected:
        // The name manager is installed before the renderer and the shaders, which are created
        // under name tags. The technique comes after both shaders because it is built from their
        // pointers, and its constants and texture variables are added last.
        CompiledMaterials()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_renderer->makeTextureUnits(4);
            CShaderManager* shaders = m_renderer->getShaderManager();
            m_vertex = shaders->createVertexShaderFromSource(CNameTag("lit_vs"), "v", TShaderModel::SM50, 0, nullptr);
            m_pixel = shaders->createPixelShaderFromSource(CNameTag("lit_ps"), "p", TShaderModel::SM50, 0, nullptr);
            m_technique = shaders->createTechnique(CNameTag("Lit"), m_vertex.get(), m_pixel.get(), nullptr);
            // The fixture owns the constants and the technique gets plain pointers, so tests can
            // read a constant directly after a material has written to it.
            m_tint = std::make_unique<CShaderConstant>("g_tint", TShaderConstantType::Float4, 1, nullptr, nullptr);
            m_gloss = std::make_unique<CShaderConstant>("g_gloss", TShaderConstantType::Float, 1, nullptr, nullptr);
            m_technique->addConstant(m_tint.get());
            m_technique->addConstant(m_gloss.get());
            m_technique->bindTexture(0, "g_albedo", 1);
            m_technique->bindTexture(1, "g_detail", 1);
        }
        // Undoes the constructor in reverse: the technique and shaders are dropped while the
        // renderer still exists, and the name manager goes last. The two constants are destroyed
        // after this body, so they outlive the fixture's reference to the technique that points at
        // them.
        ~CompiledMaterials() override
        {
            m_technique = nullptr;
            m_vertex = nullptr;
            m_pixel = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        // A target of the model with the technique in subsystems 0 and 8, a user colour, a user float, a
        // global texture parameter and a user one.
        CRefPtr<CCompiledMaterialTarget> target(int model, float red = 1.0f)
        {
            // adopt takes over the reference that new starts with. A plain CRefPtr around the
            // pointer would add a second one, and the count of 1 expected of a replaced target in
            // the ordering test would no longer hold.
            CRefPtr<CCompiledMaterialTarget> made = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, model));
            // One technique serves two subsystems, which lets the embedding test check that both
            // come back as the same object.
            made->setTechnique(0, m_technique.get());
            made->setTechnique(8, m_technique.get());
            const float tint[4] = {red, 0.5f, 0.25f, 1.0f};
            const float gloss = 0.75f;
            // The type codes, 2 for g_tint and 7 for g_gloss, return in the instance file tests,
            // whose records for these parameters carry the same codes.
            auto user = std::make_unique<CCompiledMaterialParameterUser>(made.get(), "g_tint", 0, 0, 2, 2, tint, 1);
            auto factor = std::make_unique<CCompiledMaterialParameterUser>(made.get(), "g_gloss", 0, 0, 2, 7, &gloss, 1);
            auto albedo = std::make_unique<CCompiledMaterialParameterTexture>(made.get(), "g_albedo", 0, nullptr, 0, 0, 2);
            auto detail = std::make_unique<CCompiledMaterialParameterTexture>(made.get(), "g_detail", 0, nullptr, 0, 0, 2);
            albedo->setUnitCount(0, 1);
            detail->setUnitCount(0, 1);
            // Binding goes through plain base pointers taken while the unique_ptrs still own the
            // parameters. After the moves below, get() would return null.
            for (CCompiledMaterialParameter* parameter : {static_cast<CCompiledMaterialParameter*>(user.get()),
                                                          static_cast<CCompiledMaterialParameter*>(factor.get()),
                                                          static_cast<CCompiledMaterialParameter*>(albedo.get()),
                                                          static_cast<CCompiledMaterialParameter*>(detail.get())})
            {
                parameter->bindSubsystem(0, m_technique.get());
            }
            // The list decides what an instance can override. User parameters are copied into each
            // instance target, while g_albedo in the global list has no copy there, so setting it
            // through an instance changes the shared compiled target.
            made->_addParameter(std::move(detail), CCompiledMaterialTarget::TList::User);
            made->_addParameter(std::move(user), CCompiledMaterialTarget::TList::User);
            made->_addParameter(std::move(factor), CCompiledMaterialTarget::TList::User);
            made->_addParameter(std::move(albedo), CCompiledMaterialTarget::TList::Global);
            return made;
        }

        // Models are set in the order given, which may be unsorted, and each gets a target of its
        // own. An empty list makes a material without targets that still occupies its name.
        CRefPtr<CCompiledMaterial> material(const char* name, std::initializer_list<int> models)
        {
            CRefPtr<CCompiledMaterial> made = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(name), m_renderer));
            for (int model : models)
            {
                made->setTarget(model, target(model).get());
            }
            return made;
        }

        // Makes a 4 by 4 texture without initial data. It can be found by its name afterwards,
        // which is how the instance file records refer to it.
        CRefPtr<CTexture> texture(const char* name)
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = 4;
            desc.m_height = 4;
            desc.m_mipCount = 1;
            desc.m_format = 28;
            desc.m_usage = TTextureUsage::Dynamic;
            return m_renderer->getTextureManager()->createTexture(CNameTag(name), desc, nullptr);
        }

        // Returns exactly the bytes that write produced: getSize counts what was written, not the
        // 65536 byte capacity. The position has to go back to 0 first, because writing leaves it
        // at the end.
        static TBytes bytesOf(const CCompiledMaterial& material, bool embed = false)
        {
            CMemoryStream stream(1 << 16);
            material.write(stream, embed);
            TBytes bytes(static_cast<std::size_t>(stream.getSize()));
            stream.setPosition(0);
            stream.readBytes(bytes.data(), bytes.size());
            return bytes;
        }

        // Copies through memcpy because the offsets used, such as 6 or 381, are not multiples of
        // four. The caller must leave at least four bytes after the offset, and the value is read
        // in the machine's own byte order.
        static std::uint32_t u32At(const TBytes& bytes, std::size_t at)
        {
            std::uint32_t value = 0;
            std::memcpy(&value, bytes.data() + at, 4);
            return value;
        }

        // Copies four floats, so it fits g_tint but not g_gloss, which holds a single one.
        static float tintRed(const CShaderConstant& constant)
        {
            float value[4];
            std::memcpy(value, constant.getData(), sizeof(value));
            return value[0];
        }

        // Not a smart pointer: the destructor gives up the renderer through release().
        CRecordingRenderer* m_renderer;
        CRefPtr<CVertexShader> m_vertex;
        CRefPtr<CPixelShader> m_pixel;
        CRefPtr<CShaderTechnique> m_technique;
        std::unique_ptr<CShaderConstant> m_tint;
        std::unique_ptr<CShaderConstant> m_gloss;
    };

    // A reader over bytes, left where the read stopped.
    struct SReader
    {
        // Takes a non-const reference, so neither a temporary nor a const vector will bind. Tests
        // that keep a const record therefore copy it into a local vector first. The vector must
        // not be resized while the stream is in use, since the stream was given its data pointer.
        explicit SReader(TBytes& bytes) : m_stream(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read) {}
        CMemoryStream m_stream;
    };
} // namespace CompiledMaterialTest

using CompiledMaterialTest::CompiledMaterials;
using CompiledMaterialTest::SReader;
using CompiledMaterialTest::TBytes;

// Covers the three outcomes of a setter: true for a texture parameter of that name hash, false
// when no parameter has the hash, and an exception when the hash belongs to a parameter of another
// kind.
TEST_F(CompiledMaterials, TargetTextureSettersReachTextureParametersOnly)
{
    CRefPtr<CCompiledMaterialTarget> made = target(5);
    CRefPtr<CTexture> rock = texture("rock");
    EXPECT_TRUE(made->setTextureParameter(CString("g_albedo").getHash(), rock.get()));
    auto* albedo = static_cast<CCompiledMaterialParameterTexture*>(made->findParameter(CString("g_albedo").getHash()));
    ASSERT_EQ(albedo->getTextures().getSize(), 1u);
    EXPECT_EQ(albedo->getTextures()[0].get(), rock.get());
    EXPECT_FALSE(made->setTextureParameter(CString("g_Albedo").getHash(), rock.get())) << "hashes are case-sensitive";
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { made->setTextureParameter(CString("g_tint").getHash(), rock.get()); }),
              "Invalid parameter type!\n");

    CRefPtr<CTexture> five[5] = {rock, nullptr, rock, nullptr, rock};
    // The array replaces the single texture set above, and its null entries keep their places:
    // five elements go in and five are counted, although three hold a texture.
    EXPECT_TRUE(made->setTextureArrayParameter(CString("g_albedo").getHash(), five));
    EXPECT_EQ(albedo->getTextures().getSize(), 5u);
}

// getTarget falls back to the highest model not above the one asked for. With targets 2 and 4,
// asking for 3 gives 2 and asking for 5 gives 4, while getTargetExact(3) finds nothing.
TEST_F(CompiledMaterials, TargetsAreKeptOnePerShaderModelInOrder)
{
    CRefPtr<CCompiledMaterial> made = material("rock", {4, 2});
    EXPECT_EQ(made->getTarget(3)->getShaderModel(), 2);
    EXPECT_EQ(made->getTarget(5)->getShaderModel(), 4);
    EXPECT_FALSE(made->getTargetExact(3));
    // Models outside 2 to 5 throw, unlike a valid model without a suitable target, which gives an
    // empty pointer further down.
    for (int model : {1, 6})
    {
        EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { made->getTarget(model); }), "Invalid shader model!\n");
    }

    // A recompile's target replaces the one of its model.
    CRefPtr<CCompiledMaterialTarget> old = made->getTargetExact(4);
    CRefPtr<CCompiledMaterialTarget> recompiled = target(4);
    made->setTarget(4, recompiled.get());
    ASSERT_EQ(made->getTargets().getSize(), 2u);
    EXPECT_EQ(made->getTarget(5).get(), recompiled.get());
    EXPECT_EQ(old->getRefCount(), 1u) << "the replaced target is released";

    // Setting null removes the entry. Model 4 is then the lowest left, so a request for 3 has
    // nothing to fall back to. The count of 0 after removeTarget shows that no empty slot stays
    // behind.
    made->setTarget(2, nullptr);
    EXPECT_FALSE(made->getTarget(3));
    made->removeTarget(4);
    EXPECT_EQ(made->getTargets().getSize(), 0u);
}

// Fills just the blend slot of subsystem 3 and applies that subsystem. One call of each kind must
// be recorded, with the raster and depth slots falling back to the renderer's defaults.
TEST_F(CompiledMaterials, StateBlocksAreAppliedBlendRasterDepth)
{
    CRefPtr<CCompiledMaterial> made = material("glass", {5});
    SBlendStateDesc blend;
    blend.m_targets[0].m_blendEnabled = 1;
    CRefPtr<CBlendStateBlock> block = m_renderer->getStateBlockManager()->createBlendStateBlock(blend, CNameTag());
    made->setBlendState(3, block.get());
    made->applyStateBlocks(3);
    ASSERT_EQ(m_renderer->m_blendStates.size(), 1u);
    EXPECT_EQ(m_renderer->m_blendStates[0].first, block.get());
    EXPECT_EQ(m_renderer->m_blendStates[0].second.a, 0.0f);
    ASSERT_EQ(m_renderer->m_rasterStates.size(), 1u);
    // Guards the next comparison: if there were no default block, a null binding would equal it
    // and the check would pass without proving anything.
    ASSERT_NE(m_renderer->getDefaultRasterState(), nullptr);
    EXPECT_EQ(m_renderer->m_rasterStates[0], m_renderer->getDefaultRasterState())
        << "an empty slot binds the renderer's default block, not the device's default state";
    ASSERT_EQ(m_renderer->m_depthStencilStates.size(), 1u);
    EXPECT_EQ(m_renderer->m_depthStencilStates[0].first, m_renderer->getDefaultDepthStencilState());
    EXPECT_EQ(m_renderer->m_depthStencilStates[0].second, 0u);
}

// Gives each header field a value of its own and fills three different state slots, so that a
// field written or read in the wrong place shows up either in the getters or in the final byte
// comparison.
TEST_F(CompiledMaterials, RecordsRoundTripWithTheirStatesAndTargets)
{
    CRefPtr<CCompiledMaterial> made = material("hull", {3, 5});
    made->setFlags(0x21);
    made->setLightingModel(4);
    made->setRuntime(2);
    made->setBlendMode(1);
    made->setSortOrder(-7);
    SRasterStateDesc raster;
    raster.m_cullMode = 0;
    CStateBlockManager* blocks = m_renderer->getStateBlockManager();
    // One named and two unnamed blocks are used because reading finds them in different ways: a
    // named block by its name, an unnamed one by an equal description.
    made->setRasterState(0, blocks->createRasterStateBlock(raster, CNameTag("noCull")).get());
    made->setBlendState(1, blocks->createBlendStateBlock(SBlendStateDesc(), CNameTag()).get());
    made->setDepthStencilState(2, blocks->createDepthStencilStateBlock(SDepthStencilStateDesc::makeDefault(), CNameTag()).get());

    TBytes bytes = bytesOf(*made);
    EXPECT_EQ(u32At(bytes, 0), 0x74616D63u);
    EXPECT_EQ(u32At(bytes, 6), bytes.size() - 6) << "the size counts from its own field";
    // Header 26 bytes; the three entries take 1 + 4 + 28, 1 + 4 + 260 and 1 + 4 + 44 bytes, the other seven one each.
    const std::size_t targetCount = 26 + 33 + 265 + 49 + 7;
    // The sum above is 380, so the target count is the byte at 380 and the first target's record
    // starts with its own tag at 381.
    EXPECT_EQ(bytes[targetCount], 2);
    EXPECT_EQ(u32At(bytes, targetCount + 1), 0x67746D63u);

    // Read under another name, so that it is made afresh.
    SReader reader(bytes);
    CRefPtr<CCompiledMaterial> back = CCompiledMaterial::read(reader.m_stream, CNameTag("hull_copy"), m_renderer);
    ASSERT_TRUE(back);
    EXPECT_EQ(reader.m_stream.getPosition(), bytes.size());
    EXPECT_EQ(back->getSortOrder(), -7);
    EXPECT_EQ(back->getRuntime(), 2);
    EXPECT_EQ(back->getRasterState(0), made->getRasterState(0)) << "the named block is shared";
    EXPECT_EQ(back->getBlendState(1), made->getBlendState(1)) << "an equal unnamed block is shared";
    EXPECT_EQ(back->getRasterState(1), nullptr);
    ASSERT_EQ(back->getTargets().getSize(), 2u);
    // Models 3 and 5 were written, so a request for 4 falls back to 3, as it would on the original
    // material.
    EXPECT_EQ(back->getTarget(4)->getShaderModel(), 3);
    // Equal bytes although the names differ: the record does not contain the material's own name,
    // which the caller supplies when reading.
    EXPECT_EQ(bytesOf(*back), bytes);

    // The same name again: the registered material, the record consumed exactly.
    SReader again(bytes);
    EXPECT_EQ(CCompiledMaterial::read(again.m_stream, CNameTag("hull_copy"), m_renderer).get(), back.get());
    // Even when the existing material is returned, the stream must end up behind the record, or
    // whatever follows it in the stream would be read from the wrong place.
    EXPECT_EQ(again.m_stream.getPosition(), bytes.size());
}

TEST_F(CompiledMaterials, DamagedOrOlderHeadersAreHandled)
{
    CLogCapture log;
    CRefPtr<CCompiledMaterial> made = material("plate", {5});
    made->setRuntime(2);
    const TBytes good = bytesOf(*made);

    // Version 2 has no sort order; a runtime of 0 reads as forward.
    TBytes older = good;
    older[4] = 2;
    // Cuts out the four bytes of the sort order, 17 to 20, as the end of the range is exclusive.
    // The runtime at byte 15 lies before the cut and keeps its offset, while all later fields move
    // up by four.
    older.erase(older.begin() + 17, older.begin() + 21);
    older[15] = 0;
    SReader reader(older);
    CRefPtr<CCompiledMaterial> back = CCompiledMaterial::read(reader.m_stream, CNameTag("plate_v2"), m_renderer);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getSortOrder(), 0);
    EXPECT_EQ(back->getRuntime(), 1);
    EXPECT_EQ(reader.m_stream.getPosition(), older.size());

    // A null logged text marks a header that is turned down with the stream put back to its start.
    // The other cases are found further into the record and leave a log message instead.
    struct Case
    {
        std::size_t at;
        std::uint8_t value;
        const char* logged;
    };
    // The bytes hit are the tag, the version, the subsystem count and the target count. This
    // material has no state blocks, so its ten slots take one byte each after the 26 byte header,
    // which puts the target count at 36.
    const Case cases[] = {{0, 'x', nullptr},
                          {4, 1, nullptr},
                          {21, 9, "due to a material subsystem count mismatch!\n"},
                          {26 + 10, 6, "due to an invalid number of material targets!\n"}};
    for (const Case& c : cases)
    {
        // Starts from the intact record every time, so a refusal can be traced to the one changed
        // byte.
        TBytes bytes = good;
        bytes[c.at] = c.value;
        SReader damaged(bytes);
        EXPECT_FALSE(CCompiledMaterial::read(damaged.m_stream, CNameTag("plate_damaged"), m_renderer)) << c.at;
        if (c.logged == nullptr)
        {
            EXPECT_EQ(damaged.m_stream.getPosition(), 0u) << c.at;
        }
        else
        {
            EXPECT_THAT(log.read(), HasSubstr(c.logged));
        }
    }

    // A material without runtime is refused before anything is written.
    made->setRuntime(0);
    CMemoryStream stream(256);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { made->write(stream, false); }), "Invalid material runtime\n");
    EXPECT_EQ(stream.getSize(), 0u);
}

TEST_F(CompiledMaterials, EmbeddedShadersAreReadFromTheirBlobsOnceAndSkippedAfterwards)
{
    CRefPtr<CCompiledMaterial> made = material("embedded", {5});
    const TBytes bytes = bytesOf(*made, true);
    // The technique is held by the material's target as well as by the fixture, so both must let
    // go before its name is free. Dropping the material also frees the name "embedded", which
    // would otherwise return the old object instead of reading the record.
    made = nullptr;
    m_technique = nullptr;
    m_vertex = nullptr;
    m_pixel = nullptr;
    ASSERT_FALSE(CNameManager::findLoaded(CNameTag("Lit"))) << "the technique must be made again from the record";

    TBytes first = bytes;
    SReader reader(first);
    CRefPtr<CCompiledMaterial> back = CCompiledMaterial::read(reader.m_stream, CNameTag("embedded"), m_renderer);
    ASSERT_TRUE(back);
    EXPECT_EQ(reader.m_stream.getPosition(), bytes.size());
    // A plain pointer that stays valid through back, which holds the target and with it the
    // technique.
    CShaderTechnique* made0 = back->getTarget(5)->getTechnique(0);
    ASSERT_NE(made0, nullptr);
    EXPECT_EQ(made0->getName(), CNameTag("Lit"));
    EXPECT_EQ(made0->getVertexShader()->getName(), CNameTag("lit_vs"));
    EXPECT_EQ(back->getTarget(5)->getTechnique(8), made0);

    // A second material from the same record shares the technique and skips the blobs.
    TBytes second = bytes;
    SReader again(second);
    CRefPtr<CCompiledMaterial> other = CCompiledMaterial::read(again.m_stream, CNameTag("embedded_2"), m_renderer);
    ASSERT_TRUE(other);
    // Reaching the end proves that the unused blobs were stepped over in full, although the
    // technique was found by name.
    EXPECT_EQ(again.m_stream.getPosition(), bytes.size());
    EXPECT_EQ(other->getTarget(5)->getTechnique(0), made0);
}

TEST_F(CompiledMaterials, AShaderWithoutCodeIsWrittenAsAbsentWhenEmbedding)
{
    CLogCapture log;
    // The cast relies on the recording renderer creating its shaders as CRecordingShader. Clearing
    // the code leaves the shader itself registered and in use by the technique.
    static_cast<CRecordingShader<CPixelShader>*>(m_pixel.get())->m_code.clear();
    CRefPtr<CCompiledMaterialTarget> made = target(5);
    CMemoryStream stream(4096);
    made->write(stream, true);
    stream.setPosition(0);
    CRefPtr<CCompiledMaterialTarget> back = CCompiledMaterialTarget::read(stream, m_renderer);
    ASSERT_TRUE(back);
    EXPECT_EQ(stream.getPosition(), stream.getSize()) << "the record stays readable to its end";
    // The fixture's technique is still loaded, so the reader finds it by name and does not need
    // the pixel shader that the record marks as absent.
    EXPECT_EQ(back->getTechnique(0), m_technique.get());
    EXPECT_THAT(log.read(), HasSubstr("Warning: Shader 'lit_ps' has no code to embed in a compiled material target!\n"));
}

// The instance's name is a fixed prefix plus the numeric ID of the material's name. Looking up an
// instance by the material's own name gives the same default instance.
TEST_F(CompiledMaterials, DefaultInstanceIsNamedAfterTheMaterialAndReused)
{
    CRefPtr<CCompiledMaterial> made = material("ship", {5});
    CRefPtr<CCompiledMaterialInstance> instance = made->getDefaultInstance();
    ASSERT_TRUE(instance);
    const std::string expected = "_orvane_defaultMaterialInstance_" + std::to_string(CNameTag("ship").getID());
    EXPECT_EQ(instance->getName(), CNameTag(expected.c_str()));
    EXPECT_EQ(made->getDefaultInstance().get(), instance.get());
    EXPECT_EQ(CMaterialManager::findMaterialInstance(CNameTag("ship")).get(), instance.get());

    // Another kind of object under the name: a numbered variant.
    CRefPtr<CCompiledMaterial> taken = material("station", {5});
    const std::string name = "_orvane_defaultMaterialInstance_" + std::to_string(CNameTag("station").getID());
    // Held in a local so that the name stays taken by a compiled material while the default
    // instance is requested.
    CRefPtr<CCompiledMaterial> squatter = material(name.c_str(), {});
    CRefPtr<CCompiledMaterialInstance> variant = taken->getDefaultInstance();
    EXPECT_EQ(variant->getName(), CNameTag((name + "2").c_str()));
    // The second request returns the variant already made and does not move on to another number.
    EXPECT_EQ(taken->getDefaultInstance().get(), variant.get());
}

// Follows one instance through its life: setting values, copying, sharing a global texture and
// switching to recompiled targets. The steps build on each other, so their order matters.
TEST_F(CompiledMaterials, InstanceTargetsKeepTheirOwnValuesAndFollowRecompiles)
{
    CRefPtr<CCompiledMaterial> made = material("hull", {5});
    CRefPtr<CCompiledMaterialInstance> instance = CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag("hull_red"), made.get()));
    const std::uint32_t tint = CString("g_tint").getHash();
    // The instance setters answer like those of a target: true when set, false for an unknown
    // hash, an exception when the value does not fit the parameter's type.
    EXPECT_TRUE(instance->setVectorParameter(tint, SVec4DF(0.125f, 0, 0, 1)));
    EXPECT_FALSE(instance->setFloatParameter(CString("g_missing").getHash(), 1.0f));
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { instance->setFloatParameter(tint, 1.0f); }), "Invalid parameter value!\n");

    CCompiledMaterialInstanceTarget* own = instance->getTarget(5);
    ASSERT_NE(own, nullptr);
    own->beginUserParameters(0);
    EXPECT_EQ(tintRed(*m_tint), 0.125f) << "the instance's value reaches the constant";
    own->endUserParameters(0);

    // A copy carries the values; its copies' parents are the compiled target's parameters.
    CCompiledMaterialInstance copy(*instance);
    CCompiledMaterialInstanceTarget* copied = copy.getTarget(5);
    // The copy's parent is the compiled target's parameter and not the first instance's, so the
    // copy does not depend on the instance it was made from.
    EXPECT_EQ(copied->findParameter(tint)->getParent(), made->getTarget(5)->findParameter(tint));
    copied->beginUserParameters(0);
    EXPECT_EQ(tintRed(*m_tint), 0.125f);
    copied->endUserParameters(0);

    // A texture without an own copy lands on the compiled target, for every instance.
    CRefPtr<CTexture> rock = texture("rock");
    EXPECT_TRUE(instance->setTextureParameter(CString("g_albedo").getHash(), rock.get()));
    instance->beginSubsystem(5, 0);
    // g_albedo is bound at unit 0 of the technique, so beginning the subsystem must put the
    // texture there.
    EXPECT_EQ(m_renderer->getTextureUnit(0)->getTexture(), rock.get());
    instance->endSubsystem(5, 0);

    // Recompiled: the next use follows the new target; the value survives a parameter of the same shape.
    CRefPtr<CCompiledMaterialTarget> recompiled = target(5, 0.9f);
    made->setTarget(5, recompiled.get());
    // The instance target notices the replacement when it is next begun, so the checks on its
    // target and parents come after this call.
    own->beginUserParameters(0);
    EXPECT_EQ(own->getTarget(), recompiled.get());
    EXPECT_EQ(own->findParameter(tint)->getParent(), recompiled->findParameter(tint));
    EXPECT_EQ(tintRed(*m_tint), 0.125f);
    own->endUserParameters(0);

    // A recompile that left no target of the model keeps the old one.
    made->removeTarget(5);
    made->setTarget(4, target(4).get());
    own->_syncParameters();
    EXPECT_EQ(own->getTarget(), recompiled.get());
}

// Instance targets are chosen with the same fallback as the material's: with 3 and 4 present, 5
// gives 4 and 2 gives null. Beginning without a target returns false, and a model out of range
// throws.
TEST_F(CompiledMaterials, InstancesPickTheirTargetByModelAndRebuildAfterRecompiles)
{
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([] { CCompiledMaterialInstance(CNameTag("none"), nullptr); }),
              "A material instance must be created from a valid material!\n");
    CRefPtr<CCompiledMaterial> made = material("beam", {3, 4});
    CCompiledMaterialInstance instance(CNameTag("beam_1"), made.get());
    EXPECT_EQ(instance.getTarget(5)->getTarget()->getShaderModel(), 4);
    EXPECT_EQ(instance.getTarget(2), nullptr);
    EXPECT_FALSE(instance.beginUserParameters(2, 0));
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { instance.getTarget(6); }), "Invalid shader model requested!\n");

    instance.setFloatParameter(CString("g_gloss").getHash(), 0.1f);
    // Adds a model instead of replacing one, so the instance's targets are built anew on the next
    // getTarget. The 0.1 set above is lost, whereas in the test before this a replaced target of
    // the same model kept the instance's value.
    made->setTarget(5, target(5).get());
    CCompiledMaterialInstanceTarget* rebuilt = instance.getTarget(5);
    ASSERT_EQ(instance.getTargets().getSize(), 3u);
    EXPECT_EQ(rebuilt->getTarget()->getShaderModel(), 5);
    const auto* gloss = static_cast<const CCompiledMaterialParameterUser*>(instance.getTarget(4)->findParameter(CString("g_gloss").getHash()));
    float value = 0;
    std::memcpy(&value, gloss->getValue(), 4);
    EXPECT_EQ(value, 0.75f) << "rebuilt instance targets start from the material's values";
}

namespace CompiledMaterialTest
{
    // A "mati" file for the material: the records are appended by the test.
    struct SInstanceFile
    {
        TBytes m_bytes;

        // Appends the raw bytes of the value without padding, in the machine's byte order. The
        // size comes from T, which is why the header calls spell out their types: a bare 1 would
        // be written as a four byte int.
        template <typename T> void put(T value)
        {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
            m_bytes.insert(m_bytes.end(), raw, raw + sizeof(T));
        }
        // The header takes 4 + 2 + 4 + 2 = 12 bytes, so the first record starts at offset 12. The
        // count is written as given and not checked against the records appended later.
        SInstanceFile(const char* material, std::uint16_t count)
        {
            put<std::uint32_t>(0x6974616D);
            put<std::uint16_t>(1);
            put<std::uint32_t>(CNameTag(material).getID());
            put<std::uint16_t>(count);
        }
        // Writes the name length, the name, kind, type, count and then the payload. In a first
        // record named g_gloss the kind byte falls at 12 + 4 + 7 = 23, which the damage test
        // relies on. The payload size is passed separately from type and count, so a test can make
        // them disagree.
        void record(const std::string& name, std::uint8_t kind, std::uint16_t type, std::uint16_t count, const void* payload,
                    std::size_t size)
        {
            put<std::int32_t>(static_cast<std::int32_t>(name.size()));
            m_bytes.insert(m_bytes.end(), name.begin(), name.end());
            put(kind);
            put(type);
            put(count);
            const auto* raw = static_cast<const std::uint8_t*>(payload);
            m_bytes.insert(m_bytes.end(), raw, raw + size);
        }
    };
} // namespace CompiledMaterialTest

using CompiledMaterialTest::SInstanceFile;

TEST_F(CompiledMaterials, InstanceFilesSetValuesAndTextures)
{
    CLogCapture log;
    CRefPtr<CCompiledMaterial> made = material("hull", {5});
    CRefPtr<CTexture> rock = texture("rock");
    SInstanceFile file("hull", 5);
    const float tint[4] = {0.3f, 0.2f, 0.1f, 1.0f};
    file.record("g_tint", 2, 2, 1, tint, sizeof(tint));
    const float three[3] = {1, 2, 3};
    file.record("g_gloss", 2, 7, 3, three, sizeof(three)); // count differs from the parameter's: logged, kept
    // The size is passed because the payload contains a zero byte, which would end a string early.
    // The records after this one load correctly only if its three bytes are skipped exactly.
    file.record("g_unknown", 2, 4, 3, "\1\0\1", 3);
    // Textures are stored as the ID of their name, so rock has to exist while the file is loaded.
    const std::uint32_t rockID = CNameTag("rock").getID();
    file.record("g_albedo", 3, 0, 1, &rockID, 4);
    file.record("g_detail", 3, 0, 1, &rockID, 4);

    SReader reader(file.m_bytes);
    CRefPtr<CCompiledMaterialInstance> instance = loadMaterialInstance(CNameTag("hull_rock"), reader.m_stream);
    ASSERT_TRUE(instance);
    // All five records are consumed, including the one that did not fit and the one with an
    // unknown name.
    EXPECT_EQ(reader.m_stream.getPosition(), file.m_bytes.size());
    CCompiledMaterialInstanceTarget* own = instance->getTarget(5);
    const auto* tintCopy = static_cast<const CCompiledMaterialParameterUser*>(own->findParameter(CString("g_tint").getHash()));
    EXPECT_EQ(std::memcmp(tintCopy->getValue(), tint, sizeof(tint)), 0);
    EXPECT_THAT(log.read(), HasSubstr("Could not load parameter value info for parameter 'g_gloss' due to value type mismatch!\n"));
    EXPECT_THAT(log.read(), ::testing::Not(HasSubstr("g_unknown"))) << "an unknown name is skipped silently";
    // A global texture parameter has no own copy to take the record; the user one takes it.
    EXPECT_EQ(own->findParameter(CString("g_albedo").getHash()), nullptr);
    const auto* detail = static_cast<const CCompiledMaterialParameterTexture*>(own->findParameter(CString("g_detail").getHash()));
    ASSERT_EQ(detail->getTextures().getSize(), 1u);
    EXPECT_EQ(detail->getTextures()[0].get(), rock.get());

    // No records: the material's values.
    SInstanceFile empty("hull", 0);
    SReader emptyReader(empty.m_bytes);
    ASSERT_TRUE(loadMaterialInstance(CNameTag("hull_plain"), emptyReader.m_stream));
}

TEST_F(CompiledMaterials, DamagedInstanceFilesAreRefused)
{
    CLogCapture log;
    CRefPtr<CCompiledMaterial> made = material("hull", {5});
    // The rewound flag tells whether the stream must be back at 0 after the refusal. That holds
    // for faults found in the header but not for one found in a record.
    struct Case
    {
        const char* material;
        std::size_t at;
        std::uint8_t value;
        const char* logged;
        bool rewound;
    };
    // Offset 3 is the last byte of the tag, 4 the low byte of the version and 23 the kind of the
    // first record. The "missing" case writes the 'm' that is already there, so its file is intact
    // and fails only because no such material is found.
    const Case cases[] = {{"hull", 3, 'x', "due to invalid file format!\n", true},
                          {"hull", 4, 2, "due to invalid file version!\n", true},
                          {"missing", 0, 'm', "due to being unable to its material dependency 'missing'!\n", true},
                          {"hull", 23, 4, "Could not deserialize material instance 'broken' due to invalid parameter type!\n", false}};
    for (const Case& c : cases)
    {
        SInstanceFile file(c.material, 1);
        const float gloss = 0.5f;
        file.record("g_gloss", 2, 7, 1, &gloss, 4);
        file.m_bytes[c.at] = c.value;
        SReader reader(file.m_bytes);
        EXPECT_FALSE(loadMaterialInstance(CNameTag("broken"), reader.m_stream)) << c.at;
        EXPECT_THAT(log.read(), HasSubstr(c.logged));
        EXPECT_EQ(reader.m_stream.getPosition() == 0, c.rewound) << c.at;
    }

    // Counts beyond the data are refused before anything is read for them.
    SInstanceFile truncated("hull", 1);
    // Claims 500 values but carries no payload, so the size check has to fail before the values
    // are read. This ends in an exception, not in a log message and a null result.
    truncated.record("g_gloss", 2, 1, 500, "", 0);
    SReader reader(truncated.m_bytes);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { loadMaterialInstance(CNameTag("short"), reader.m_stream); }),
              "Material data runs past the end of the stream\n");
    SInstanceFile unsized("hull", 1);
    // Type 11 has no known value size, so the length of the payload cannot be worked out and the
    // record cannot be skipped either.
    unsized.record("g_gloss", 2, 11, 1, "", 0);
    SReader unsizedReader(unsized.m_bytes);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { loadMaterialInstance(CNameTag("struct"), unsizedReader.m_stream); }),
              "Unrecognized parameter value type!\n");
}

// Loads by name alone: the kind given at registration selects the loader, and the instance file
// leads on to its material. The resource types must be registered before the files are looked up.
TEST_F(CompiledMaterials, MaterialsAndInstancesLoadThroughTheirResourceKinds)
{
    CMaterialManager::registerResourceTypes();
    // this-> is needed because the new variable already hides the helper of the same name inside
    // its own initializer. The source has another name, so "cargo" stays free for the registration
    // below.
    TBytes material = bytesOf(*this->material("cargo_src", {5}));
    CRefPtr<CMemoryResourceLocation> materialFile =
        CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(material.data(), static_cast<std::uint32_t>(material.size())));
    CNameManager::registerNamed(CNameTag("cargo"), CNameTag("Material"), materialFile.get(), nullptr, true);
    // No records are needed: the header alone names "cargo", and loading the instance loads that
    // material.
    SInstanceFile file("cargo", 0);
    CRefPtr<CMemoryResourceLocation> instanceFile = CRefPtr<CMemoryResourceLocation>::adopt(
        new CMemoryResourceLocation(file.m_bytes.data(), static_cast<std::uint32_t>(file.m_bytes.size())));
    CNameManager::registerNamed(CNameTag("cargo_blue"), CNameTag("MaterialInstance"), instanceFile.get(), nullptr, true);

    CRefPtr<CCompiledMaterialInstance> instance = CMaterialManager::findMaterialInstance(CNameTag("cargo_blue"));
    ASSERT_TRUE(instance);
    CRefPtr<CCompiledMaterial> loaded = CMaterialManager::findCompiledMaterial(CNameTag("cargo"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(instance->getMaterial(), loaded.get());
    // The shaders were not embedded, so the target found the fixture's technique by its name.
    EXPECT_EQ(loaded->getTarget(5)->getTechnique(0), m_technique.get());
    // The name exists but belongs to an instance, so a lookup for a compiled material returns
    // nothing.
    EXPECT_FALSE(CMaterialManager::findCompiledMaterial(CNameTag("cargo_blue")));
}

TEST_F(CompiledMaterials, TargetListCountsBeyondTheDataAreRefused)
{
    CMemoryStream stream(4096);
    // A bare target without techniques or parameters gives the shortest record, in which the six
    // list counts are all that follows the fixed part.
    CCompiledMaterialTarget(m_renderer, 5).write(stream, false);
    TBytes bytes(static_cast<std::size_t>(stream.getSize()));
    stream.setPosition(0);
    stream.readBytes(bytes.data(), bytes.size());
    // Header 10 bytes, flags 40, ten empty technique ids 40: the first list count follows.
    ASSERT_EQ(bytes.size(), 90u + 6 * 2);
    // Both bytes set make the first count 65535, with ten bytes of data left behind it.
    bytes[90] = 0xFF;
    bytes[91] = 0xFF;
    SReader reader(bytes);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { CCompiledMaterialTarget::read(reader.m_stream, m_renderer); }),
              "Material data runs past the end of the stream\n");
}
