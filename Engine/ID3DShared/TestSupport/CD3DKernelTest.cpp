/*
 * Gives each test a private home, temporary and log folder, and puts the process back afterwards.
 * The constructor redirects the environment before SetUp installs the kernel; TearDown uninstalls
 * what is left, and the destructor then restores the variables from the saved list. Runtime
 * options and the reported Windows version are process-wide, so they are reset on both sides of a
 * test.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/IRenderer.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <cstdlib>
#include <filesystem>

namespace Orvane::Engine::Testing
{
    CD3DKernelTest::CD3DKernelTest()
    {
        mkdir((m_folder / "home").c_str(), 0777);
        mkdir((m_folder / "tmp").c_str(), 0777);
        _setEnvironment("HOME", m_folder / "home");
        _setEnvironment("TMPDIR", m_folder / "tmp");
        // Mesa's compiled shaders stay beside the test programs, shared by the runs.
        const std::string cache = (std::filesystem::current_path() / "mesa-cache").string();
        // The last argument 0 keeps a cache folder already set from outside. This variable is not
        // saved, so it outlives the test.
        setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 0);
    }

    CD3DKernelTest::~CD3DKernelTest()
    {
        // Undone newest first, so that a name saved twice would end with its oldest value.
        for (std::uint32_t i = m_savedCount; i-- > 0;)
        {
            if (m_saved[i].value)
            {
                setenv(m_saved[i].name.c_str(), m_saved[i].value->c_str(), 1);
            }
            else
            {
                unsetenv(m_saved[i].name.c_str());
            }
        }
    }

    void CD3DKernelTest::_setEnvironment(const char* name, const std::string& value)
    {
        // The list has room for two variables; a third call needs a larger m_saved.
        SSavedVariable& saved = m_saved[m_savedCount++];
        saved.name = name;
        if (const char* old = std::getenv(name))
        {
            saved.value = old;
        }
        setenv(name, value.c_str(), 1);
    }

    void CD3DKernelTest::installKernel(const std::string& logFolder, const char* applicationName)
    {
        D3D11::resetRuntimeOptions();
        Platform::resetReportedWindowsVersion();
        SKernelSettings settings;
        settings.applicationName = applicationName;
        settings.logFolder = CString(logFolder.c_str());
        IKernel::install(nullptr, 0, &settings);
    }

    void CD3DKernelTest::uninstallAll()
    {
        // The renderer goes before the kernel it was installed on, and each loop runs until its
        // use count is zero.
        while (IRenderer::_getUseCount() > 0)
        {
            uninstallIRenderer();
        }
        while (IKernel::_getUseCount() > 0)
        {
            IKernel::uninstall();
        }
        D3D11::resetRuntimeOptions();
        Platform::resetReportedWindowsVersion();
    }

    void CD3DKernelTest::SetUp()
    {
        installKernel(m_folder / "logs", "D3DTests");
    }

    void CD3DKernelTest::TearDown()
    {
        uninstallAll();
    }

    std::string CD3DKernelTest::log()
    {
        // Buffered lines must reach the file before it is read back.
        if (CLog* main = CLog::getMainLog())
        {
            main->flush();
        }
        return readText(m_folder / "logs/D3DTests_log.txt");
    }

    std::size_t CD3DKernelTest::count(const std::string& text, const std::string& needle)
    {
        return countOf(text, needle);
    }
} // namespace Orvane::Engine::Testing
