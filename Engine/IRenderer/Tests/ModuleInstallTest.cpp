/*
 * Checks that the renderer module counts its installs, creates and removes its managers with the
 * first and last of them, and registers textures and shader headers by name without loading them.
 * Every test runs on a kernel that the fixture has already installed, with its folders redirected
 * into a temporary one. The tests may leave the module installed, because TearDown drains the use
 * counts and restores the process-wide state. Log checks go through log(), which flushes before
 * reading the file.
 */
#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/2DRenderer/C2DRendererManager.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/IRenderer.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Sets an environment variable for as long as the object lives and puts the earlier state back
    // in the destructor. The optional tells a variable that was not set from one that was empty:
    // the first is removed again, the second is set to an empty string.
    class CModuleEnvironmentValue
    {
    public:
        CModuleEnvironmentValue(const char* name, const std::string& value) : m_name(name)
        {
            if (const char* old = std::getenv(name))
            {
                // Copied before setenv runs, because the pointer from getenv may no longer be
                // valid once the variable changes.
                m_old = old;
            }
            setenv(name, value.c_str(), 1);
        }
        ~CModuleEnvironmentValue()
        {
            if (m_old)
            {
                setenv(m_name.c_str(), m_old->c_str(), 1);
            }
            else
            {
                unsetenv(m_name.c_str());
            }
        }
        // A copy would restore the old value when it is destroyed, while the other object still
        // counts on the new one.
        CModuleEnvironmentValue(const CModuleEnvironmentValue&) = delete;
        CModuleEnvironmentValue& operator=(const CModuleEnvironmentValue&) = delete;

    private:
        std::string m_name;
        std::optional<std::string> m_old;
    };

    // The kernel installed once around each test, with its home, temporary and log folders in a temporary
    // folder; the renderer module's own install then only counts it.
    class ModuleInstallTest : public ::testing::Test
    {
    protected:
        // Changes the environment and saves the process-wide state before SetUp installs the
        // kernel, so the saved values are those from before the install. The home and temporary
        // folders are created here too and exist by then.
        ModuleInstallTest()
            : m_home("HOME", m_folder / "home"), m_temp("TMPDIR", m_folder / "tmp"),
              m_application(getApplicationStrings()), m_systemName(CSystem::getApplicationName()),
              m_logName(CSystem::getLogName()), m_directory(std::filesystem::current_path())
        {
            std::filesystem::create_directories(m_folder / "home");
            std::filesystem::create_directories(m_folder / "tmp");
        }

        void SetUp() override
        {
            SKernelSettings settings;
            // The application name becomes part of the log's file name, so it must match the
            // RendererModule_log.txt that log() reads.
            settings.applicationName = "RendererModule";
            settings.logFolder = CString((m_folder / "logs").c_str());
            IKernel::install(nullptr, 0, &settings);
        }

        void TearDown() override
        {
            // A test may end with the module installed once, several times or not at all, also
            // after a failed assertion. The loops bring both counts to zero, the renderer first
            // because it works on top of the kernel.
            while (IRenderer::_getUseCount() > 0)
            {
                uninstallIRenderer();
            }
            while (IKernel::_getUseCount() > 0)
            {
                IKernel::uninstall();
            }
            // Put back after the uninstalls, so the next test does not inherit a working directory
            // or names from this one.
            std::filesystem::current_path(m_directory);
            getApplicationStrings() = m_application;
            CSystem::setApplicationName(m_systemName);
            CSystem::setLogName(m_logName);
        }

        std::string log()
        {
            // Flushing brings buffered lines into the file before it is read. When there is no
            // main log, the file is read as it stands.
            if (CLog* main = CLog::getMainLog())
            {
                main->flush();
            }
            return readText(m_folder / "logs/RendererModule_log.txt");
        }

        static std::size_t count(const std::string& text, const std::string& needle)
        {
            return Testing::countOf(text, needle);
        }

        // Declared first because the variables below are initialised from its path. Members are
        // destroyed in reverse order, so the environment is restored before the folder object
        // goes.
        CTempFolder m_folder;
        CModuleEnvironmentValue m_home;
        CModuleEnvironmentValue m_temp;
        SApplicationStrings m_application;
        CString m_systemName;
        CString m_logName;
        std::filesystem::path m_directory;
    };
} // namespace

TEST_F(ModuleInstallTest, OnlyTheFirstInstallAndTheLastUninstallWork)
{
    installIRenderer();
    CWindowManager* windows = IRenderer::getWindowManager();
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(CWindowManager::getGlobal(), windows);
    ASSERT_NE(IRenderer::get2DRendererManager(), nullptr);
    EXPECT_EQ(C2DRendererManager::getInstance(), IRenderer::get2DRendererManager());
    // Installing the renderer module installs the input module as well, and the last uninstall
    // below takes it back to 0.
    EXPECT_EQ(IInput::_getUseCount(), 1);

    // A repeated install only raises the count: the window manager must be the same object as
    // before.
    installIRenderer();
    EXPECT_EQ(IRenderer::_getUseCount(), 2);
    EXPECT_EQ(IRenderer::getWindowManager(), windows);
    // The count falls from 2 to 1, so the managers stay. The next call reaches 0 and removes them.
    uninstallIRenderer();
    EXPECT_NE(IRenderer::getWindowManager(), nullptr);
    uninstallIRenderer();
    EXPECT_EQ(IRenderer::getWindowManager(), nullptr);
    EXPECT_EQ(CWindowManager::getGlobal(), nullptr);
    EXPECT_EQ(C2DRendererManager::getInstance(), nullptr);
    EXPECT_EQ(IInput::_getUseCount(), 0);
    // The kernel of the fixture is still there: only the module's own counts went.
    EXPECT_EQ(IKernel::_getUseCount(), 1);

    try
    {
        // One call more than there were installs must throw and leave the count at 0 instead of
        // letting it go negative.
        uninstallIRenderer();
        ADD_FAILURE() << "no exception for the third uninstall";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Module has not been installed properly\n");
        EXPECT_STREQ(error.getSourceFile().getBuffer(), "IRenderer");
    }
    EXPECT_EQ(IRenderer::_getUseCount(), 0);

    const std::string text = log();
    // Two installs and two uninstalls leave one message of each kind, since only the first install
    // and the last uninstall do any work.
    EXPECT_EQ(count(text, "Installing IRenderer\n"), 1u) << text;
    EXPECT_EQ(count(text, "Installing IInput\n"), 1u) << text;
    EXPECT_EQ(count(text, "IInput uninstalled\n"), 1u) << text;
    EXPECT_EQ(count(text, "IRenderer uninstalled\n"), 1u) << text;
    // The modules nest in the log: input starts after the renderer has started and is gone before
    // the renderer reports its own end.
    EXPECT_LT(text.find("Installing IRenderer\n"), text.find("Installing IInput\n"));
    EXPECT_LT(text.find("IInput uninstalled\n"), text.find("IRenderer uninstalled\n"));
}

TEST_F(ModuleInstallTest, TheDummyTextureIsRegisteredWithItsSettingsAndNotRead)
{
    installIRenderer();
    CNameTag type;
    CRefPtr<CReferenced> source;
    void* userData = nullptr;
    // Fills in the type tag, the source and the user data of the entry without creating the
    // texture, as the check for a live object below confirms.
    ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_tex_dummy"), type, source, userData));
    EXPECT_EQ(type, CNameTag("Texture"));
    auto* location = dynamic_cast<CFileResourceLocation*>(source.get());
    ASSERT_NE(location, nullptr);
    EXPECT_FALSE(CNameManager::hasLiveObject(CNameTag("_orvane_tex_dummy")));
    ASSERT_NE(userData, nullptr);
    // The user data is an untyped pointer, so this cast is right only as long as the module
    // registers the texture with an STextureLoadOptions.
    const auto& options = *static_cast<const STextureLoadOptions*>(userData);
    EXPECT_EQ(options.m_format, 29u);
    EXPECT_EQ(options.m_flags, 0u);
    EXPECT_EQ(options.m_usage, TTextureUsage::Static);
    EXPECT_EQ(options.m_addressU, TTexAddressMode::Wrap);
    EXPECT_EQ(options.m_addressV, TTexAddressMode::Wrap);
    EXPECT_EQ(options.m_addressW, TTexAddressMode::Wrap);
    EXPECT_EQ(static_cast<int>(options.m_filter), 7);
    EXPECT_EQ(options.m_maxAnisotropy, 1.0f);
    EXPECT_TRUE(options.m_generateMips);
}

TEST_F(ModuleInstallTest, TheDummyTextureLoadsFromTheDataFolderWhenLookedUp)
{
    installIRenderer();
    // The alias points at the data folder of the source tree and is needed only during the lookup.
    // Removing it before the first assertion means that a failure cannot leave it behind.
    CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
    CRecordingRenderer* renderer = new CRecordingRenderer();
    renderer->init();
    CRefPtr<CTexture> texture = renderer->getTextureManager()->findTexture(CNameTag(IRenderer::DummyTextureName));
    CFileUtils::removeAlias("Engine");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 256u);
    EXPECT_EQ(texture->getFormat(), 29u);
    // A full chain for a width of 256 runs 256, 128, 64 and so on down to 1, which makes 9 levels.
    EXPECT_EQ(texture->getMipCount(), 9u);
    EXPECT_EQ(texture->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(texture->getMaxAnisotropy(), 1.0f);
    // The test's reference to the texture is dropped before the renderer that loaded it shuts
    // down.
    texture = nullptr;
    renderer->shutdown();
    renderer->release();
}

TEST_F(ModuleInstallTest, TheStandardShaderLibraryIsRegisteredAndReadOnlyWhenLookedUp)
{
    installIRenderer();
    // Goes through the whole table, so a header that is listed but not registered fails with its
    // name in the message.
    for (std::uint32_t i = 0; i < IRenderer::StandardShaderHeaderCount; ++i)
    {
        const CNameTag name(IRenderer::getStandardShaderHeaders()[i]);
        EXPECT_TRUE(CNameManager::hasEntry(name)) << IRenderer::getStandardShaderHeaders()[i];
        EXPECT_FALSE(CNameManager::hasLiveObject(name));
    }
    // The registered names keep their alias markers unexpanded, which leaves the choice of folder
    // and extension to the moment of the lookup.
    EXPECT_STREQ(IRenderer::getStandardShaderHeaders()[22], "$StdShaderLib/RayTracing.$ShaderHeaderExt");

    // The file is read when the name is looked up, with the aliases of that moment.
    std::filesystem::create_directories(m_folder / "lib");
    writeText(m_folder / "lib/fog.hlsl", "float fog(float d) { return d; }\n");
    // With both aliases set, $StdShaderLib/fog.$ShaderExt leads to lib/fog.hlsl in the temporary
    // folder. They are set after the install, so the file can be found only if the name is
    // expanded during the lookup.
    CFileUtils::setAlias("StdShaderLib", CString((m_folder / "lib").c_str()));
    CFileUtils::setAlias("ShaderExt", "hlsl");
    const CNameTag fog("$StdShaderLib/fog.$ShaderExt");
    CRefPtr<CNamed> loaded = CNameManager::findNamed(fog);
    CFileUtils::removeAlias("StdShaderLib");
    CFileUtils::removeAlias("ShaderExt");
    // The cast checks that the lookup produced a shader header. Its text must equal what was
    // written to the file, including the line break at the end.
    auto* header = dynamic_cast<CShaderHeader*>(loaded.get());
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->getText().getBuffer(), "float fog(float d) { return d; }\n");
}
