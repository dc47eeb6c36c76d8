/*
 * Checks how the scene graph module is installed and removed, and some constants that hold without
 * an install by the test. The first test follows one counted life of the module: the first install
 * adds a use of the renderer and leaves a scene manager in place, a second one raises the module's
 * count, and the last uninstall deletes the manager and gives the renderer use back. In between,
 * named resources are looked up through the name manager. All this state is process-wide, so the
 * steps depend on their order.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/CSceneManager.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

TEST(SceneGraphModule, InstallsAreCountedAndTheLastUninstallDeletesTheManager)
{
    // Other code in the process may hold the renderer already, so the test compares against the
    // count it found instead of assuming zero.
    const std::int32_t rendererUses = IRenderer::_getUseCount();
    installISceneGraph();
    EXPECT_EQ(IRenderer::_getUseCount(), rendererUses + 1);
    CSceneManager* manager = CSceneManager::s_instance;
    ASSERT_NE(manager, nullptr);
    installISceneGraph();
    EXPECT_EQ(getISceneGraphUseCount(), 2u);
    uninstallISceneGraph();
    EXPECT_EQ(CSceneManager::s_instance, manager);

    // The standard library is registered as named resources, with the renderer's records.
    CNameTag type;
    CRefPtr<CReferenced> source;
    // The record comes back untyped, so it is cast to shader parameters for the shader entries
    // alone; the texture entry's record is left unread.
    void* userData = nullptr;
    ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_downscaleBloom"), type, source, userData));
    EXPECT_EQ(type, CNameTag("PixelShader"));
    auto* location = dynamic_cast<CFileResourceLocation*>(source.get());
    ASSERT_NE(location, nullptr);
    EXPECT_STREQ(location->getPath().getBuffer(), "$StdShaderLib/hdrBloomDownsample.$PixelShaderExt");
    const auto* params = static_cast<const SShaderCreationParams*>(userData);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->m_shaderModel, 2u);
    EXPECT_EQ(params->m_shaderType, 2u);
    EXPECT_EQ(params->m_compileFlags, 0x80u);

    ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_lumHistogram"), type, source, userData));
    EXPECT_EQ(type, CNameTag("ComputeShader"));
    EXPECT_EQ(static_cast<const SShaderCreationParams*>(userData)->m_shaderModel, 5u);
    EXPECT_EQ(static_cast<const SShaderCreationParams*>(userData)->m_shaderType, 8u);
    ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_vsFluid_fft"), type, source, userData));
    EXPECT_EQ(type, CNameTag("VertexShader"));
    EXPECT_EQ(static_cast<const SShaderCreationParams*>(userData)->m_shaderModel, 4u);
    ASSERT_TRUE(CNameManager::getEntry(CNameTag("_orvane_tex_fractalNoise"), type, source, userData));
    EXPECT_EQ(type, CNameTag("Texture"));
    EXPECT_STREQ(static_cast<CFileResourceLocation*>(source.get())->getPath().getBuffer(),
                 "$Engine/Textures/Procedural/fractalNoise.png");
    // Gives up the test's reference to the last location, so that it does not outlive the module
    // that registered it.
    source = nullptr;

    uninstallISceneGraph();
    EXPECT_EQ(CSceneManager::s_instance, nullptr);
    EXPECT_EQ(IRenderer::_getUseCount(), rendererUses);
    try
    {
        // One uninstall too many must throw and leave the unsigned count at 0 instead of wrapping
        // below it.
        uninstallISceneGraph();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Module has not been installed properly\n");
    }
    EXPECT_EQ(getISceneGraphUseCount(), 0u);
}

TEST(SceneGraphModule, StartUpConstants)
{
    EXPECT_STREQ(g_freeLookMoveRoll.getBuffer(), "MoveRoll");
    EXPECT_TRUE(g_freeLookMoveForward.isUTF8());
    EXPECT_EQ(g_starfieldRanges[12].m_min, 0.002f);
    EXPECT_EQ(g_starfieldRanges[12].m_max, 0.022f);
    EXPECT_EQ(g_starfieldRanges[0].m_max, 200000.0f);
    // The code is the hash of the text, which stays out of the name table.
    EXPECT_EQ(CTransformNode::getInvalidateNotificationCode(),
              CNameTag::computeHash(CString("ctransformnode::invalidatetransformdata")));
    EXPECT_STREQ(CNameTag::fromID(CTransformNode::getInvalidateNotificationCode()).getString().getBuffer(), "");
}
