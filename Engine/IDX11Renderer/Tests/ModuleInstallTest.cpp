/*
 * Tests what installing the DX11 renderer module sets up and what uninstalling takes away: use
 * counts, log lines, path aliases, the shader cache folder, the built-in shader registrations and
 * the list of display adapters. These live in process-wide state, so the order of steps carries
 * the meaning. A test first prepares what the module should meet, such as a name already taken or
 * a scripted adapter, then installs the module and looks at the result.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/IRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <filesystem>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11ModuleInstall : public CDX11Test
        {
        protected:
            // A path with its aliases resolved, as the system names it.
            static std::string systemPath(const char* path)
            {
                // Aliases are resolved first and the result is then turned into the system's form.
                // The returned std::string copies the characters before the temporary string
                // behind getBuffer() is gone.
                return CFileUtils::_toSystemPath(CFileUtils::resolvePath(path)).getBuffer();
            }
        };
    } // namespace

    TEST_F(DX11ModuleInstall, OnlyTheFirstInstallAndTheLastUninstallWork)
    {
        // An uninstall without an install throws and must leave the count at 0. The same call is
        // repeated at the end, to show that a finished install and uninstall cycle returns to this
        // state.
        EXPECT_EQ(messageOf([] { uninstallIDX11Renderer(); }), "Module has not been installed properly\n");
        EXPECT_EQ(IDX11Renderer::_getUseCount(), 0u);

        installIDX11Renderer();
        installIDX11Renderer();
        EXPECT_EQ(IDX11Renderer::_getUseCount(), 2u);
        // The second install raises just this module's count. IRenderer, which the first one
        // installed as a dependency, stays at 1 and therefore survives the first uninstall below.
        EXPECT_EQ(IRenderer::_getUseCount(), 1);
        uninstallIDX11Renderer();
        EXPECT_EQ(IRenderer::_getUseCount(), 1);
        uninstallIDX11Renderer();
        EXPECT_EQ(IRenderer::_getUseCount(), 0);
        // The fixture's kernel install remains.
        EXPECT_EQ(IKernel::_getUseCount(), 1);
        EXPECT_EQ(messageOf([] { uninstallIDX11Renderer(); }), "Module has not been installed properly\n");

        const std::string text = log();
        // Two installs and two successful uninstalls ran, yet each message may appear once, so the
        // nested calls have to stay silent.
        EXPECT_EQ(count(text, "Installing IDX11Renderer\n"), 1u) << text;
        EXPECT_EQ(count(text, "IDX11Renderer uninstalled\n"), 1u) << text;
        // The modules nest: this one announces its install before it installs IRenderer, and
        // reports its uninstall after IRenderer has gone.
        EXPECT_LT(text.find("Installing IDX11Renderer\n"), text.find("Installing IRenderer\n"));
        EXPECT_LT(text.find("IRenderer uninstalled\n"), text.find("IDX11Renderer uninstalled\n"));
    }

    TEST_F(DX11ModuleInstall, ShaderPathsAndTheCacheFolder)
    {
        installIDX11Renderer();
        const std::string cache = systemPath("$RendererCacheDir");
        EXPECT_EQ(cache, systemPath("$Cache") + "/DX11Shaders64");
        // Installing has to create the folder as well as define the alias.
        EXPECT_TRUE(std::filesystem::is_directory(cache)) << cache;

        // The alias is set after the install, so $StdShaderLib has to follow Engine at the moment
        // of use and not be fixed when the module is installed.
        CFileUtils::setAlias("Engine", CString((m_folder / "engine").c_str()));
        std::filesystem::create_directories(m_folder / "engine/Shaders/HLSL");
        // The file must exist, because canonical() throws for a missing path. Applying it to both
        // sides removes differences in separators and links from the comparison.
        writeText(m_folder / "engine/Shaders/HLSL/immediateModeTex.psh", "float4 PSMain() : SV_Target { return 1; }");
        EXPECT_EQ(std::filesystem::canonical(systemPath("$StdShaderLib/immediateModeTex.$PixelShaderExt")),
                  std::filesystem::canonical(m_folder / "engine/Shaders/HLSL/immediateModeTex.psh"));

        struct SAlias
        {
            const char* name;
            const char* value;
        };
        for (const SAlias& alias : {SAlias{"ShaderExt", "hlsl"}, SAlias{"PixelShaderExt", "psh"},
                                    SAlias{"VertexShaderExt", "vsh"}, SAlias{"ComputeShaderExt", "csh"},
                                    SAlias{"GeometryShaderExt", "gsh"}, SAlias{"ShaderHeaderExt", "fxh"}})
        {
            EXPECT_STREQ(CFileUtils::getAlias(alias.name).getBuffer(), alias.value) << alias.name;
        }
        // An alias that is not defined reads as an empty string, and hull shaders get none.
        EXPECT_TRUE(CFileUtils::getAlias("HullShaderExt").isEmpty());
    }

    TEST_F(DX11ModuleInstall, TheImmediateModeShadersAreRegisteredWithoutReplacing)
    {
        // Another module's registration of one of the names stays.
        auto other = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation("other.psh"));
        CNameManager::registerNamed(CNameTag("_orvane_psImmediateModeTex"), CNameTag("PixelShader"), other.get(),
                                    nullptr, false);
        // The install comes after the rival registration, so the module is the second to ask for
        // that name.
        installIDX11Renderer();

        struct SEntry
        {
            const char* name;
            const char* type;
            const char* path;
            std::uint32_t stage;
        };
        // The paths keep their aliases unexpanded, and the header is registered under its own path
        // as its name. Stage 0 marks the row that carries no creation parameters.
        const SEntry entries[] = {
            {"_orvane_vsImmediateMode", "VertexShader", "$StdShaderLib/immediateMode.$VertexShaderExt", 1},
            {"_orvane_psImmediateMode", "PixelShader", "$StdShaderLib/immediateMode.$PixelShaderExt", 2},
            {"_orvane_psImmediateModeTexCube", "PixelShader", "$StdShaderLib/immediateModeTexCube.$PixelShaderExt", 2},
            {"$StdShaderLib/immediateMode.$ShaderHeaderExt", "ShaderHeader",
             "$StdShaderLib/immediateMode.$ShaderHeaderExt", 0},
        };
        for (const SEntry& entry : entries)
        {
            CNameTag type;
            CRefPtr<CReferenced> source;
            void* userData = nullptr;
            ASSERT_TRUE(CNameManager::getEntry(CNameTag(entry.name), type, source, userData)) << entry.name;
            EXPECT_EQ(type, CNameTag(entry.type)) << entry.name;
            auto* location = dynamic_cast<CFileResourceLocation*>(source.get());
            ASSERT_NE(location, nullptr) << entry.name;
            EXPECT_STREQ(location->getPath().getBuffer(), entry.path);
            // The header's entry has no parameters, so the checks on them are skipped for it.
            if (entry.stage == 0)
            {
                EXPECT_EQ(userData, nullptr);
                continue;
            }
            ASSERT_NE(userData, nullptr) << entry.name;
            // The void pointer carries no type, so this cast holds just as long as the registering
            // side stores an SShaderCreationParams. The assert above guards the dereference.
            const auto& params = *static_cast<const SShaderCreationParams*>(userData);
            EXPECT_EQ(params.m_shaderModel, 2u);
            EXPECT_EQ(params.m_shaderType, entry.stage);
            EXPECT_EQ(params.m_compileFlags, 0x80u);
        }
        CNameTag type;
        CRefPtr<CReferenced> source;
        void* userData = nullptr;
        ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_psImmediateModeTex"), type, source, userData));
        // Both halves of the earlier entry must be intact: its source is still the same object,
        // and no creation parameters were slipped in beside it.
        EXPECT_EQ(source.get(), other.get());
        EXPECT_EQ(userData, nullptr);
    }

    TEST_F(DX11ModuleInstall, TheKernelListsTheAdaptersWhileInstalled)
    {
        // The adapter is scripted before the install, and the list is still empty then, because it
        // is the module that supplies the adapters to the kernel.
        D3D11::runtimeOptions().m_adapters = {scriptedAdapter(u"Scripted green", 0x10DE, 0x2204)};
        EXPECT_EQ(CSystem::getDisplayAdapters().getSize(), 0u);
        installIDX11Renderer();
        TDisplayAdapterList adapters = CSystem::getDisplayAdapters();
        // The assert protects the indexing below. Entry 0 is the OpenGL adapter and the scripted
        // one follows it.
        ASSERT_EQ(adapters.getSize(), 2u);
        EXPECT_EQ(adapters[0]->m_kind, 2u) << "the OpenGL adapter renders in software";
        EXPECT_FALSE(adapters[0]->m_description.isEmpty());
        EXPECT_STREQ(adapters[1]->m_description.getBuffer(), "Scripted green");
        EXPECT_EQ(adapters[1]->m_vendorId, 0x10DEu);
        EXPECT_EQ(adapters[1]->m_deviceId, 0x2204u);
        EXPECT_EQ(adapters[1]->m_kind, 0u);
        // A log file started now lists them in its header.
        const std::string header = m_folder / "logs/header.txt";
        CLog::setMainLogFile(header.c_str());
        const std::string text = readText(header);
        // The header prints the ids in lower-case hexadecimal with a prefix, so 0x10DE appears as
        // 0x10de.
        EXPECT_NE(text.find("Description: Scripted green\nVendor ID: 0x10de\nDevice ID: 0x2204\n"), std::string::npos)
            << text;
        uninstallIDX11Renderer();
        EXPECT_EQ(CSystem::getDisplayAdapters().getSize(), 0u);
    }
} // namespace Orvane::Engine::Testing
