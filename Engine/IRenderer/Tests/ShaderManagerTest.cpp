/*
 * Checks how the shader manager creates, shares, finds, reloads and destroys shaders and
 * techniques. Shaders are kept under their name or path, so a repeated request gives back the
 * object that exists, and a technique binds several of them under a name of its own. Callers hold
 * counted references; when the last one goes, the renderer records the destruction and the
 * technique's list slot is freed. The fixture installs the name manager before the renderer and
 * removes it after, since named resources load through it. The renderer's update call also drives
 * the reloading of changed files.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Gives each test a fresh name manager, renderer, file folder and log capture, so that names
    // from one test cannot be found in another.
    class ShaderManager : public ::testing::Test
    {
    protected:
        ShaderManager()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            // The shader manager is fetched after init, and the fixture keeps a plain pointer to
            // it that is valid as long as the renderer lives.
            m_renderer->init();
            m_manager = m_renderer->getShaderManager();
        }
        ~ShaderManager() override
        {
            // Undoes the setup in reverse. References held in a test body are gone by now, since
            // its locals end before the fixture does. The folder and the log capture are members
            // and so outlast this body.
            m_renderer->release();
            CNameManager::uninstall();
        }

        // Writes a file into the test's own folder and returns its full path, which also serves as
        // the shader's name.
        std::string file(const char* name, const std::string& text)
        {
            const std::string path = m_aliases.folder() / name;
            writeText(path, text);
            return path;
        }

        CAliasScope m_aliases;
        CLogCapture m_log;
        CRecordingRenderer* m_renderer;
        CShaderManager* m_manager;
    };

    using TManagedShader = CRecordingShader<CVertexShader>;
} // namespace

// Looks at what counts as the same shader: the path without regard to case, the stage and the
// shader model. Compile flags are not part of it.
TEST_F(ShaderManager, OneShaderPerPathAndModel)
{
    ASSERT_EQ(CShaderManager::getGlobal(), m_manager);
    const std::string path = file("a.vsh", "vertex");
    CRefPtr<CVertexShader> first = m_manager->createVertexShader(path.c_str(), TShaderModel::SM50, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getManager(), static_cast<CManager*>(m_manager));
    EXPECT_EQ(m_manager->createVertexShader(path.c_str(), TShaderModel::SM50, 0), first);
    // Different flags do not make a second shader. The caller gets the existing one, still with
    // flags 0, so the 7 asked for here has no effect.
    EXPECT_EQ(m_manager->createVertexShader(path.c_str(), TShaderModel::SM50, 7), first);
    EXPECT_EQ(first->getCompileFlags(), 0u);
    // A different model is an error rather than a second shader, because the name is already
    // taken.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { m_manager->createVertexShader(path.c_str(), TShaderModel::SM40, 0); }),
              "A shader already exists with another SM level");
    // Names compare without case; another kind under the same name is not this shader.
    std::string upper = path;
    // Replaces the last five characters, "a.vsh", and leaves the folder part as it was.
    upper.replace(upper.size() - 5, 5, "A.VSH");
    EXPECT_EQ(m_manager->findVertexShader(CNameTag(upper.c_str())), first);
    EXPECT_FALSE(m_manager->findPixelShader(CNameTag(path.c_str())));

    // A device below the model answers empty, and the loading screen is still offered a frame.
    m_renderer->m_deviceShaderModel = TShaderModel::SM40;
    int frames = 0;
    SLoadingScreenCallback callback{&frames, [](void* data, C3DRenderer*) { ++*static_cast<int*>(data); }};
    m_renderer->setLoadingScreenCallback(callback);
    m_renderer->setLoadingScreenEnabled(true);
    // Enabling may already have run the callback, so the count is taken after it.
    const int before = frames;
    m_renderer->updateLoadingScreen(0.0f);
    EXPECT_EQ(frames, before + 1);
    // The device offers SM40 and the shader asks for SM50: the answer is an empty reference, not
    // an exception.
    EXPECT_FALSE(m_manager->createPixelShaderFromSource(CNameTag("new.psh"), "p", TShaderModel::SM50, 0, nullptr));
    // The callback points at a local variable, while the renderer lives on into the fixture's
    // destructor. Switching it off here keeps it from being run after that variable is gone.
    m_renderer->setLoadingScreenEnabled(false);
}

// The stage suffix goes in front of the last dot, so "Sky.fx" yields "Sky_vs.fx" and "Sky_ps.fx".
TEST_F(ShaderManager, TechniquesFromSourceAreNamedAfterTheirStages)
{
    CRefPtr<CShaderTechnique> sky =
        m_manager->createTechniqueFromSource(CNameTag("Sky.fx"), "vs", "ps", TShaderModel::SM50, 0);
    ASSERT_TRUE(sky);
    EXPECT_STREQ(sky->getVertexShader()->getName().getString().getBuffer(), "Sky_vs.fx");
    EXPECT_STREQ(sky->getPixelShader()->getName().getString().getBuffer(), "Sky_ps.fx");
    EXPECT_EQ(sky->getGeometryShader(), nullptr);

    // With several dots the last one counts: "a.b.c" becomes "a.b_vs.c". The empty pixel source
    // leaves that stage out.
    CRefPtr<CShaderTechnique> dotted =
        m_manager->createTechniqueFromSource(CNameTag("a.b.c"), "vs", "", TShaderModel::SM50, 0);
    ASSERT_TRUE(dotted);
    EXPECT_STREQ(dotted->getVertexShader()->getName().getString().getBuffer(), "a.b_vs.c");
    EXPECT_EQ(dotted->getPixelShader(), nullptr);

    // Without a dot there is no place to put the suffix, so the name is refused.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] {
                  m_manager->createTechniqueFromSource(CNameTag("Sky"), "vs", "ps", TShaderModel::SM50, 0);
              }),
              "Cannot local extension type");
    // No source for either stage gives an empty reference and no exception, unlike createTechnique
    // with neither a vertex nor a pixel shader.
    EXPECT_FALSE(m_manager->createTechniqueFromSource(CNameTag("none.fx"), "", "", TShaderModel::SM50, 0));
}

TEST_F(ShaderManager, ATechniqueNameHoldsOneSetOfShaders)
{
    CRefPtr<CVertexShader> vertex =
        m_manager->createVertexShaderFromSource(CNameTag("v"), "v", TShaderModel::SM50, 0, nullptr);
    CRefPtr<CPixelShader> pixel = m_manager->createPixelShaderFromSource(CNameTag("p"), "p", TShaderModel::SM50, 0, nullptr);
    CRefPtr<CPixelShader> other = m_manager->createPixelShaderFromSource(CNameTag("q"), "q", TShaderModel::SM50, 0, nullptr);
    CRefPtr<CGeometryShader> geometry =
        m_manager->createGeometryShaderFromSource(CNameTag("g"), "g", TShaderModel::SM50, 0, nullptr);

    // A geometry shader alone does not make a technique; at least a vertex or a pixel shader is
    // needed.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_manager->createTechnique(CNameTag("T"), nullptr, nullptr, geometry.get()); }),
              "Cannot create an empty technique");
    CRefPtr<CShaderTechnique> technique = m_manager->createTechnique(CNameTag("T"), vertex.get(), pixel.get(), nullptr);
    ASSERT_TRUE(technique);
    // Asking again with the same shaders shares the technique, and its name compares without case.
    EXPECT_EQ(m_manager->createTechnique(CNameTag("t"), vertex.get(), pixel.get(), nullptr), technique);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_manager->createTechnique(CNameTag("T"), vertex.get(), other.get(), nullptr); }),
              "Technique with same name but different shaders already exists");
    // In the log "expected" is what the new call asked for and "found" is what the existing
    // technique holds: q was requested and p is there. A missing stage prints as null.
    EXPECT_NE(m_log.read().find("Technique 'T' badly referenced\n"
                                "  Vertex shader: v expected, v found\n"
                                "  Pixel shader: q expected, p found\n"
                                "  Geometry shader: null expected, null found\n"),
              std::string::npos);
}

TEST_F(ShaderManager, TechniquesFromFilesAndTheirListEntries)
{
    // Kept to show that a request without files stays silent as well as empty.
    const std::string before = m_log.read();
    EXPECT_FALSE(m_manager->createTechniqueFromFiles(CNameTag("Empty"), "", "", "", TShaderModel::SM50, 0));
    EXPECT_EQ(m_log.read(), before);

    const std::string vertexPath = file("t.vsh", "v");
    const std::string pixelPath = file("t.psh", "p");
    CRefPtr<CShaderTechnique> first = m_manager->createTechniqueFromFiles(CNameTag("First"), vertexPath.c_str(),
                                                                         pixelPath.c_str(), TShaderModel::SM50, 0);
    // Uses the same vertex file as the first technique, and works without a pixel stage.
    CRefPtr<CShaderTechnique> second =
        m_manager->createTechniqueFromFiles(CNameTag("Second"), vertexPath.c_str(), "", TShaderModel::SM50, 0);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(m_manager->getTechniques().getSize(), 2u);
    // This drops the last reference, which destroys the technique at once.
    first = nullptr;
    // The slot is emptied and the list does not shrink, so the second technique keeps its index.
    // Code that walks the list must expect null entries.
    EXPECT_EQ(m_manager->getTechniques()[0], nullptr);
    EXPECT_NE(std::find(m_renderer->m_destroyed.begin(), m_renderer->m_destroyed.end(), "First"),
              m_renderer->m_destroyed.end());
    // The new technique fills the empty slot 0 instead of lengthening the list.
    CRefPtr<CShaderTechnique> third =
        m_manager->createTechniqueFromFiles(CNameTag("Third"), "", pixelPath.c_str(), TShaderModel::SM50, 0);
    EXPECT_EQ(m_manager->getTechniques()[0], third.get());
    EXPECT_EQ(m_manager->getTechniques().getSize(), 2u);
}

// Reloading is off by default and is checked during update. One update handles the files that have
// changed, however many of them belong to the same technique.
TEST_F(ShaderManager, ChangedFilesRebuildTheirTechniquesOnlyWithTheSwitchOn)
{
    const std::string vertexPath = file("r.vsh", "v");
    const std::string pixelPath = file("r.psh", "p");
    CRefPtr<CShaderTechnique> technique = m_manager->createTechniqueFromFiles(CNameTag("R"), vertexPath.c_str(),
                                                                             pixelPath.c_str(), TShaderModel::SM50, 0);
    auto* recorded = static_cast<CRecordingShaderTechnique*>(technique.get());
    // Both files change before the first update, so a rebuild per file would show up as a count of
    // 2.
    writeText(vertexPath, "changed vertex");
    writeText(pixelPath, "changed pixel");

    m_renderer->update(0.016f);
    EXPECT_EQ(recorded->m_rebuilds, 0);
    EXPECT_FALSE(m_manager->isReloadEnabled());

    // The change made while the switch was off is not lost: the next update still finds it.
    m_manager->setReloadEnabled(true);
    m_renderer->update(0.016f);
    EXPECT_EQ(recorded->m_rebuilds, 1);
    // The rebuilt shaders compile the new text, not the one they had.
    EXPECT_STREQ(technique->getVertexShader()->getSource().getBuffer(), "changed vertex");
    EXPECT_STREQ(technique->getPixelShader()->getSource().getBuffer(), "changed pixel");
    // The new texts are now the known ones, so another update rebuilds nothing.
    m_renderer->update(0.016f);
    EXPECT_EQ(recorded->m_rebuilds, 1);
}

TEST_F(ShaderManager, ShadersAndHeadersLoadByNameThroughTheirKinds)
{
    // Ties the kind names used below to their loaders, so it has to come before the first lookup.
    CShaderManager::registerResourceTypes();
    const std::string vertexPath = file("named.vsh", "float4 main() : SV_Position { return 0; }");
    CRefPtr<CFileResourceLocation> vertexLocation =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(vertexPath.c_str()));
    // The first value is the shader model and the last the compile flags; both are checked on the
    // loaded shader.
    SShaderCreationParams params{static_cast<std::uint32_t>(TShaderModel::SM41), 1, 2};
    CNameManager::registerNamed(CNameTag("Named.vsh"), CNameTag("VertexShader"), vertexLocation.get(), &params, false);
    // Registering just notes where the shader is; this lookup loads it, and ignores case in doing
    // so.
    CRefPtr<CVertexShader> shader = m_manager->findVertexShader(CNameTag("named.VSH"));
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->getShaderModel(), TShaderModel::SM41);
    EXPECT_EQ(shader->getCompileFlags(), 2u);
    EXPECT_EQ(shader->getLocation(), vertexLocation.get());

    // Compiled code goes through the blob path.
    const std::string blob = std::string("sha#\x01\x00\x03\x00\x00\x00\x05\x02\x00\x00", 14) + "abc";
    const std::string pixelPath = file("compiled.psh", blob);
    CRefPtr<CFileResourceLocation> pixelLocation =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(pixelPath.c_str()));
    // Registered without creation parameters, since the file carries its own header.
    CNameManager::registerNamed(CNameTag("Compiled.psh"), CNameTag("PixelShader"), pixelLocation.get(), nullptr, false);
    CRefPtr<CPixelShader> pixel = m_manager->findPixelShader(CNameTag("Compiled.psh"));
    ASSERT_TRUE(pixel);
    // The renderer receives the three code bytes, with the header stripped off.
    EXPECT_EQ(static_cast<CRecordingShader<CPixelShader>*>(pixel.get())->m_code,
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    const std::string headerPath = file("common.fxh", "#define ONE 1\n");
    CRefPtr<CFileResourceLocation> headerLocation =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(headerPath.c_str()));
    CNameManager::registerNamed(CNameTag("Common.fxh"), CNameTag("ShaderHeader"), headerLocation.get(), nullptr, false);
    // Headers have no finder of their own here, so the general lookup is used and the cast proves
    // the kind. The object still belongs to the shader manager.
    CRefPtr<CNamed> header = CNameManager::findNamed(CNameTag("common.fxh"));
    auto* text = dynamic_cast<CShaderHeader*>(header.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->getText().getBuffer(), "#define ONE 1\n");
    EXPECT_EQ(text->getManager(), static_cast<CManager*>(m_manager));
}

TEST_F(ShaderManager, ObjectsOfOtherKindsCannotBeDestroyedByIt)
{
    // A managed object that is neither a shader nor another kind the manager knows. It lives on
    // the stack, so the manager must refuse it before trying to free it.
    class CStranger : public CManaged
    {
    };
    CStranger stranger;
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { m_manager->destroyObject(&stranger); }),
              "Could not determine type of shader resource");
}
