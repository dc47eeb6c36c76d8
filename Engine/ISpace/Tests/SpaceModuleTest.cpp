/*
 * Tests the space module's install and uninstall counting and the lifetime of the global
 * CSpaceManager. The module test looks entries up in the name manager through pathOf and compares
 * their path, type and creation parameters with a table, while a log file in a temporary folder
 * shows when the module really goes. Its steps build on one another: the use counts and log text
 * expected late in the test follow from the installs and uninstalls before them. The manager test
 * creates two managers on one scene and drops them in turn.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/ISpace.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

namespace
{
    // Returns the path behind a registered name and hands its type and creation parameters back
    // through the references. Without an entry params stays as the caller set it. The bracketed
    // strings match no expected path, so a failed lookup shows up as a readable mismatch.
    std::string pathOf(const char* name, CNameTag& type, const SShaderCreationParams*& params)
    {
        CRefPtr<CReferenced> source;
        void* userData = nullptr;
        if (!CNameManager::getEntry(CNameTag(name), type, source, userData))
        {
            return "(no entry)";
        }
        // The entry gives its user data as an untyped pointer, so this cast holds only for names
        // registered with SShaderCreationParams or with null.
        params = static_cast<const SShaderCreationParams*>(userData);
        auto* location = dynamic_cast<CFileResourceLocation*>(source.get());
        return location != nullptr ? location->getPath().getBuffer() : "(not a file)";
    }
} // namespace

TEST(SpaceModule, InstallRegistersTheSpaceShadersOnceAndUninstallIsCounted)
{
    // The kernel stays up around the test so that the test's own log is the main log throughout.
    IKernel::install();
    Testing::CTempFolder folder;
    const std::string logPath = folder / "space.log";
    CLog* log = new CLog(logPath.c_str(), 1);
    CLog::installMainLog(log);
    // Flushes before reading, so that each call sees what has been logged up to then.
    const auto logged = [&] {
        log->flush();
        return Testing::readText(logPath);
    };
    {
        // A baseline, so that the test need not assume the scene graph starts unused.
        const std::uint32_t sceneGraphUses = getISceneGraphUseCount();
        installISpace();
        EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses + 1);

        struct SExpected
        {
            const char* name;
            const char* kind;
            std::uint32_t stage;
            const char* path;
        };
        const SExpected expected[] = {
            {"_orvane_vsAntiAliasedStars", "VertexShader", 1, "$StdShaderLib/Space/antiAliasedStars.$VertexShaderExt"},
            {"_orvane_gsAntiAliasedStars", "GeometryShader", 4,
             "$StdShaderLib/Space/antiAliasedStars.$GeometryShaderExt"},
            {"_orvane_psAntiAliasedStars", "PixelShader", 2, "$StdShaderLib/Space/antiAliasedStars.$PixelShaderExt"},
            {"_orvane_vsGalaxyVolume", "VertexShader", 1, "$StdShaderLib/Space/galaxyVolume.$VertexShaderExt"},
            {"_orvane_psGalaxyVolume", "PixelShader", 2, "$StdShaderLib/Space/galaxyVolume.$PixelShaderExt"},
            {"_orvane_vsGalaxyDisk", "VertexShader", 1, "$StdShaderLib/Space/galaxyDisk.$VertexShaderExt"},
            {"_orvane_psGalaxyDisk", "PixelShader", 2, "$StdShaderLib/Space/galaxyDisk.$PixelShaderExt"},
            {"_orvane_psGalaxySunGlow", "PixelShader", 2, "$StdShaderLib/Space/galaxySunGlow.$PixelShaderExt"},
        };
        for (const SExpected& shader : expected)
        {
            CNameTag type;
            const SShaderCreationParams* params = nullptr;
            EXPECT_EQ(pathOf(shader.name, type, params), shader.path) << shader.name;
            EXPECT_EQ(type, CNameTag(shader.kind)) << shader.name;
            // An ASSERT, because the next two checks dereference params.
            ASSERT_NE(params, nullptr) << shader.name;
            EXPECT_EQ(params->m_shaderType, shader.stage) << shader.name;
            EXPECT_EQ(params->m_shaderModel, 4u) << shader.name;
        }

        // A second install registers nothing: a replaced entry keeps its replacement.
        CRefPtr<CFileResourceLocation> moved =
            CResourceLocationManager::getInstance()->createFileLocation(CString("$StdShaderLib/moved.vsh"));
        CNameManager::registerNamed(CNameTag("_orvane_vsGalaxyDisk"), CNameTag("VertexShader"), moved.get(), nullptr,
                                    true);
        installISpace();
        EXPECT_EQ(getISpaceUseCount(), 2u);
        CNameTag type;
        const SShaderCreationParams* params = nullptr;
        // Had the second install registered its shaders again, this would be the galaxyDisk path.
        EXPECT_EQ(pathOf("_orvane_vsGalaxyDisk", type, params), "$StdShaderLib/moved.vsh");

        // Two installs need two uninstalls. The first takes the count from 2 to 1, so nothing is
        // logged and the scene graph stays in use; the second reaches 0, logs the message and
        // gives that use back.
        uninstallISpace();
        EXPECT_EQ(logged().find("ISpace uninstalled\n"), std::string::npos);
        EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses + 1);
        uninstallISpace();
        EXPECT_TRUE(Testing::endsWith(logged(), "ISpace uninstalled\n"));
        EXPECT_EQ(getISceneGraphUseCount(), sceneGraphUses);
        try
        {
            uninstallISpace();
            ADD_FAILURE() << "no exception";
        }
        catch (const CInvalidOperationException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "Module has not been installed properly\n");
        }
        EXPECT_EQ(getISpaceUseCount(), 0u);
    }
    CLog::uninstallMainLog();
    IKernel::uninstall();
}

TEST(SpaceManager, TheFirstManagerIsTheGlobalOneUntilItGoes)
{
    // Declared before the scene, which gets a pointer to it, so that it is destroyed after the
    // scene.
    CEntityManager entities{1};
    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
    // Precondition: with another manager still alive, first would not become the global one.
    ASSERT_EQ(CSpaceManager::getGlobal(), nullptr);
    auto first = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(scene.get()));
    auto second = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(scene.get()));
    EXPECT_EQ(CSpaceManager::getGlobal(), first.get());
    // Dropping a manager that is not the global one must leave the global pointer alone.
    second = nullptr;
    EXPECT_EQ(CSpaceManager::getGlobal(), first.get());

    // The standard pipe factories work on it, registering with it.
    CRefPtr<CNodePipe> pipe;
    first->createNodePipe(pipe, CNameTag("SpaceNodePipe"));
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->getManager(), static_cast<CManager*>(first.get()));
    pipe = nullptr;

    first = nullptr;
    EXPECT_EQ(CSpaceManager::getGlobal(), nullptr);
}
