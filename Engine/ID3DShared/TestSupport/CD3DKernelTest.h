#pragma once
// A test with the kernel installed around it: home, temporary and log folders in a fresh folder, the
// stand-in runtime and the reported Windows version at their defaults before and after.

#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Orvane::Engine::Testing
{
    class CD3DKernelTest : public ::testing::Test
    {
    protected:
        CD3DKernelTest();
        ~CD3DKernelTest() override;

        void SetUp() override;
        // Undoes every install of the Direct3D modules and of the kernel the test left.
        void TearDown() override;

        // The kernel installed with its log in the folder under the application name, the stand-in's
        // options at their defaults; and everything installed undone again. Suites sharing one kernel
        // across their tests call these themselves.
        static void installKernel(const std::string& logFolder, const char* applicationName);
        static void uninstallAll();

        // The main log's text so far.
        std::string log();
        static std::size_t count(const std::string& text, const std::string& needle);

        CTempFolder m_folder;

    private:
        void _setEnvironment(const char* name, const std::string& value);

        struct SSavedVariable
        {
            std::string name;
            std::optional<std::string> value;
        };
        SSavedVariable m_saved[2];
        std::uint32_t m_savedCount = 0;
    };
} // namespace Orvane::Engine::Testing
