/*
 * Checks how the material manager lists compilers and compiled targets, and who keeps them alive.
 * Calling setManager enters an object in the list of its kind, at the index that becomes its
 * managed id. The list does not keep the object alive: the last release takes it out again, and an
 * object still referenced survives both releaseAll and the manager, whose back pointer it then
 * loses. A separate test follows the manager through the life of a renderer.
 */
#include "MaterialTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"

#include "IKernel/Patterns/CNameManager.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class MaterialManagerTest : public MaterialTest
    {
    protected:
        CRefPtr<CMaterialCompiler> makeCompiler()
        {
            CRefPtr<CDX11MaterialCompiler> instructions =
                CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            CRefPtr<CMaterialCompiler> compiler =
                CRefPtr<CMaterialCompiler>::adopt(new CTestMaterialCompiler(instructions.get()));
            instructions->setCompiler(compiler.get());
            return compiler;
        }

        // The compiler listed under an id; the pool shrinks when its last entry goes.
        CMaterialCompiler* listed(std::uint32_t id) const
        {
            // A managed id is an index into the list. The size is checked first because the list
            // may have become shorter than an id taken earlier, and a null result covers both a
            // missing and an empty slot.
            return id < m_manager->getCompilers().getSize() ? m_manager->getCompilers()[id] : nullptr;
        }
    };
} // namespace

TEST_F(MaterialManagerTest, CompilersAreListedUntilTheyGoAndOutliveTheManager)
{
    std::uint32_t id = 0;
    {
        CRefPtr<CMaterialCompiler> first = makeCompiler();
        first->setManager(m_manager.get());
        // The id is kept outside the block, since the compiler is gone when its slot is checked.
        id = first->getManagedID();
        EXPECT_EQ(listed(id), first.get());
    }
    EXPECT_EQ(listed(id), nullptr) << "a compiler leaves the list on its last release";

    CRefPtr<CMaterialCompiler> second = makeCompiler();
    second->setManager(m_manager.get());
    EXPECT_EQ(second->getManagedID(), id) << "the freed index is reused";

    m_manager->releaseAll();
    EXPECT_EQ(listed(id), second.get()) << "releaseAll leaves referenced compilers listed";
    // This drops the fixture's manager while the compiler is still held; the compiler must then
    // answer null and not a stale pointer.
    m_manager = nullptr;
    EXPECT_EQ(second->getManager(), nullptr);
}

TEST(MaterialManagerOfRenderer, InitCreatesItUpdateDrivesItShutdownDeletesIt)
{
    // This test runs without the fixture, so it installs the name manager itself, before the
    // renderer exists, and uninstalls it after the renderer's last release.
    CNameManager::install();
    ASSERT_EQ(CMaterialManager::getCurrent(), nullptr);
    CRecordingRenderer* renderer = new CRecordingRenderer();
    renderer->init();
    CMaterialManager* manager = CMaterialManager::getCurrent();
    ASSERT_NE(manager, nullptr) << "the renderer's manager becomes the current one";
    EXPECT_EQ(manager->getRenderer(), renderer);
    renderer->update(0.25f);
    renderer->shutdown();
    // After shutdown the local manager pointer must not be used any more, so only the current one
    // is queried.
    EXPECT_EQ(CMaterialManager::getCurrent(), nullptr);
    renderer->release();
    CNameManager::uninstall();
}

TEST_F(MaterialManagerTest, CompiledTargetsAreListedBeforeTheOtherKindsAndLeaveWithTheirLastRelease)
{
    // Two targets are listed so that one can go while the other stays; neither needs a renderer
    // for this.
    CRefPtr<CCompiledMaterialTarget> kept = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(nullptr, 5));
    kept->setManager(m_manager.get());
    const std::uint32_t keptID = kept->getManagedID();
    std::uint32_t goneID = 0;
    {
        CRefPtr<CCompiledMaterialTarget> gone = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(nullptr, 4));
        gone->setManager(m_manager.get());
        goneID = gone->getManagedID();
        ASSERT_EQ(m_manager->getCompiledTargets()[goneID], gone.get());
        EXPECT_EQ(m_manager->getCompilers().getSize(), 0u) << "a compiled target is not taken for another kind";
    }
    // Either outcome is right: the list may have shrunk below the id, or the slot may remain and
    // hold null.
    EXPECT_TRUE(goneID >= m_manager->getCompiledTargets().getSize() || m_manager->getCompiledTargets()[goneID] == nullptr);

    m_manager->releaseAll();
    EXPECT_EQ(m_manager->getCompiledTargets()[keptID], kept.get());
    m_manager = nullptr;
    EXPECT_EQ(kept->getManager(), nullptr) << "a referenced target outlives the manager";
}
