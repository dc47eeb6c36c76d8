/*
 * Loads a real test library through CPlugin and registers modules with CModuleManager, which loads
 * a module's library before calling its initialize(). The fixture captures the log and counts
 * message boxes, answering false to them, so tests can tell a logged failure from one shown to the
 * user. Modules are reference counted: a test that inspects a module after registration keeps its
 * own CRefPtr to it. Each manager is a local object, and getInstance() gives null again once it is
 * destroyed.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CEngineModule.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CModuleManager.h"
#include "IKernel/System/CPlugin.h"
#include "Platform/Win32/CMessageBox.h"

#include "LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Module whose initialize() returns the answer chosen by the test. It leaves two traces:
    // whether its library was loaded at that moment, and how many instances have been destroyed.
    class CTestModule : public CEngineModule
    {
    public:
        CTestModule(CNameTag name, const CString& path, bool succeed) : CEngineModule(name, path), m_succeed(succeed) {}
        ~CTestModule() override { ++s_deleted; }
        bool initialize() override
        {
            // The library is loaded when this runs.
            m_initialisedWithLibrary = getPlugin() != nullptr && getPlugin()->isLoaded();
            return m_succeed;
        }

        // Static, because it is read after the object is gone. It runs on across tests, so compare
        // it with a value read beforehand, not with 0.
        static inline std::atomic<int> s_deleted{0};
        bool m_succeed;
        // Stays false if initialize() is not reached, so true proves both the call and the loading
        // before it.
        bool m_initialisedWithLibrary = false;
    };

    class PluginTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Orvane::Platform::CMessageBox::setAnswerHandler(
                [this](const char*, const char*)
                {
                    ++m_reports;
                    return false;
                });
        }
        // The handler captures this, so it has to be removed before the fixture dies; a later
        // message box would otherwise count into a destroyed m_reports.
        void TearDown() override { Orvane::Platform::CMessageBox::setAnswerHandler(nullptr); }

        CLogCapture m_log;
        int m_reports = 0;
    };
}

TEST_F(PluginTest, LoadsLibraryAndCallsExportedFunction)
{
    CPlugin plugin(ORVANE_TEST_PLUGIN, true);
    ASSERT_TRUE(plugin.isLoaded());
    EXPECT_TRUE(plugin.getLoadError().isEmpty());
    using TAdd = int (*)(int, int);
    // The compiler cannot check this cast: TAdd has to match the signature of the exported
    // function.
    TAdd add = reinterpret_cast<TAdd>(plugin.getSymbol("orvaneTestPluginAdd", true));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(40, 2), 42);
    // The second argument decides what a missing symbol does: false returns null, true throws
    // CNotFoundException.
    EXPECT_EQ(plugin.getSymbol("missingSymbol", false), nullptr);
    try
    {
        plugin.getSymbol("missingSymbol", true);
        FAIL();
    }
    catch (const CNotFoundException& failure)
    {
        EXPECT_STREQ(failure.getMessage().getBuffer(),
                     (std::string("Could not find creation procedure entry point in '") + ORVANE_TEST_PLUGIN + "'\n")
                         .c_str());
    }
}

TEST_F(PluginTest, MissingLibraries)
{
    CPlugin optional("/nonexistent/libnothing.so", false);
    EXPECT_FALSE(optional.isLoaded());
    // The system loader's own reason is kept for the caller's report.
    EXPECT_NE(std::string(optional.getLoadError().getBuffer()).find("/nonexistent/libnothing.so"), std::string::npos)
        << optional.getLoadError().getBuffer();
    // Without a loaded library even a required symbol gives null instead of an exception.
    EXPECT_EQ(optional.getSymbol("anything", true), nullptr);
    try
    {
        CPlugin required("libnothing.so", true);
        FAIL();
    }
    catch (const CNotFoundException& failure)
    {
        // A bare file name is reported with the current directory in front, joined without an
        // added separator.
        const std::string expected =
            std::string("Could not load plugin '") + CFileUtils::getCurrentDirectory().getBuffer() + "libnothing.so'\n";
        EXPECT_EQ(std::string(failure.getMessage().getBuffer()), expected);
    }
}

TEST_F(PluginTest, ModuleRegistrationPathsAndDuplicates)
{
    CModuleManager manager;
    EXPECT_EQ(CModuleManager::getInstance(), &manager);

    // adopt() takes over the reference that new created, so the count is 1 until the manager adds
    // its own.
    CRefPtr<CTestModule> module = CRefPtr<CTestModule>::adopt(new CTestModule("Physics", ORVANE_TEST_PLUGIN, true));
    EXPECT_TRUE(manager.registerModule(module.get(), true));
    EXPECT_TRUE(module->m_initialisedWithLibrary);
    EXPECT_EQ(manager.findModule("physics").get(), module.get());
    EXPECT_EQ(module->getRefCount(), 2);

    // Same name and same path: the call succeeds, but the first module stays registered and this
    // one gets no plugin.
    CRefPtr<CTestModule> same = CRefPtr<CTestModule>::adopt(new CTestModule("Physics", ORVANE_TEST_PLUGIN, true));
    EXPECT_TRUE(manager.registerModule(same.get(), true));
    EXPECT_EQ(same->getPlugin(), nullptr);
    EXPECT_EQ(manager.getModuleCount(), 1u);

    // The same name with another path is a conflict and throws, leaving the registered module in
    // place.
    CRefPtr<CTestModule> other = CRefPtr<CTestModule>::adopt(new CTestModule("Physics", "$Exe/Other.so", true));
    EXPECT_THROW(manager.registerModule(other.get(), true), CInvalidArgumentException);
    EXPECT_EQ(manager.getModuleCount(), 1u);
}

TEST_F(PluginTest, ModuleFailures)
{
    CModuleManager manager;
    // Without a path the library is looked for beside the executable.
    CRefPtr<CTestModule> render = CRefPtr<CTestModule>::adopt(new CTestModule("Render", "", true));
    EXPECT_FALSE(manager.registerModule(render.get(), true));
    EXPECT_NE(m_log.read().find(std::string("Failed to register module $Exe/Render") + C_LIBRARY_SUFFIX +
                                ": file does not exist\n"),
              std::string::npos);
    EXPECT_EQ(m_reports, 0);

    // With true, as above, the missing file went to the log only. With false it also raises a
    // message box, so m_reports goes from 0 to 1.
    EXPECT_FALSE(manager.registerModule(render.get(), false));
    EXPECT_EQ(m_reports, 1);
    EXPECT_EQ(manager.getModuleCount(), 0u);

    // A module that refuses to initialise is deleted by the manager.
    const int deleted = CTestModule::s_deleted.load();
    // The test holds no reference of its own here, so the failed registration destroys the object.
    // The pointer must not be used after the call.
    CTestModule* refusing = new CTestModule("Refusing", ORVANE_TEST_PLUGIN, false);
    EXPECT_FALSE(manager.registerModule(refusing, true));
    EXPECT_EQ(CTestModule::s_deleted.load(), deleted + 1);
    EXPECT_EQ(manager.findModule("Refusing"), nullptr);
}

TEST_F(PluginTest, ManagerUnloadsLibrariesWhenDestroyed)
{
    // Declared outside the inner block so that the module outlives the manager and can be
    // inspected afterwards.
    CRefPtr<CTestModule> module = CRefPtr<CTestModule>::adopt(new CTestModule("Audio", ORVANE_TEST_PLUGIN, true));
    {
        CModuleManager manager;
        ASSERT_TRUE(manager.registerModule(module.get(), false));
        EXPECT_NE(module->getPlugin(), nullptr);
    }
    EXPECT_EQ(module->getPlugin(), nullptr);
    EXPECT_EQ(module->getRefCount(), 1);
    EXPECT_EQ(CModuleManager::getInstance(), nullptr);
}
