/*
 * Checks how the shader manager shares and pools constant buffers, and how a technique finds
 * constants by name. The fixture's buffer() builds a two-constant buffer through
 * createConstantBuffer, which either takes the new block and constants or hands back an existing
 * buffer with the same layout. The tests then look at buffer identity, pool indices and the ids
 * that a technique gives out.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class TechniqueConstants : public ::testing::Test
    {
    protected:
        TechniqueConstants()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_manager = m_renderer->getShaderManager();
        }
        // The renderer goes first, while the name manager it was set up under is still installed.
        ~TechniqueConstants() override
        {
            m_renderer->release();
            CNameManager::uninstall();
        }

        // A buffer of one float4 named "g_color" and one float named by the argument.
        CRefPtr<CShaderConstantBuffer> buffer(const char* name, std::uint32_t floatCount, bool share, bool& reused)
        {
            std::uint8_t* block = CShaderConstantBuffer::allocateBlock(64);
            // The float4 fills bytes 0 to 15 of the block, so the float values start at byte 16.
            // With a floatCount of 2 they end at byte 24, well inside the 64 allocated.
            CShaderConstant* constants[2] = {
                new CShaderConstant("g_color", TShaderConstantType::Float4, 1, nullptr, block),
                new CShaderConstant("g_fade", TShaderConstantType::Float, floatCount, nullptr, block + 16)};
            CRefPtr<CShaderConstantBuffer> made = m_manager->createConstantBuffer(name, block, 64, constants, 2, reused, share);
            // On reuse nobody has taken the new constants and block, so they are freed here.
            // Otherwise the new buffer owns them, and freeing them would leave it with dangling
            // pointers.
            if (reused)
            {
                delete constants[0];
                delete constants[1];
                CShaderConstantBuffer::freeBlock(block);
            }
            return made;
        }

        CRecordingRenderer* m_renderer;
        CShaderManager* m_manager;
    };
} // namespace

TEST_F(TechniqueConstants, SharedBuffersNeedTheSameLayout)
{
    // Starts as true so that the check after the first call proves the manager wrote false.
    bool reused = true;
    CRefPtr<CShaderConstantBuffer> first = buffer("cbPerObject", 1, true, reused);
    EXPECT_FALSE(reused);
    CRefPtr<CShaderConstantBuffer> second = buffer("cbPerObject", 1, true, reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(second, first);
    CRefPtr<CShaderConstantBuffer> otherCount = buffer("cbPerObject", 2, true, reused);
    EXPECT_FALSE(reused);
    EXPECT_NE(otherCount, first);
    CRefPtr<CShaderConstantBuffer> notShared = buffer("cbPerObject", 1, false, reused);
    EXPECT_FALSE(reused);
    EXPECT_NE(notShared, first);
    // Three buffers, not four, since first and second are the same one. They sit at indices 0, 1
    // and 2 in the order they were made.
    EXPECT_EQ(m_manager->getConstantBufferPool().getSize(), 3u);

    // A freed pool index is taken again; the last one shrinks the pool.
    otherCount = nullptr;
    // Dropping otherCount freed index 1 in the middle of the pool, and the next buffer fills that
    // gap instead of index 3.
    CRefPtr<CShaderConstantBuffer> again = buffer("cbOther", 1, false, reused);
    EXPECT_EQ(again->getManagedID(), 1u);
    // This one held index 2, the last, so the pool can shrink from 3 to 2.
    notShared = nullptr;
    EXPECT_EQ(m_manager->getConstantBufferPool().getSize(), 2u);
}

TEST_F(TechniqueConstants, ConstantsAreFoundByTheirExactName)
{
    bool reused = false;
    CRefPtr<CShaderConstantBuffer> constants = buffer("cbPerObject", 1, false, reused);
    CRefPtr<CShaderTechnique> technique = m_manager->createTechniqueFromSource(CNameTag("Lit.fx"), "v", "p",
                                                                              TShaderModel::SM50, 0);
    technique->addConstant(constants->getConstant(0));
    technique->addConstant(constants->getConstant(1));

    CShaderConstant* found = nullptr;
    const std::uint32_t id = technique->findConstantId("g_color", &found);
    EXPECT_EQ(id, CString("g_color").getHash());
    EXPECT_EQ(found, constants->getConstant(0));
    EXPECT_EQ(technique->findConstant(id), found);
    // Names are case sensitive. A miss also overwrites found with null, so a caller can't go on
    // using the result of an earlier lookup.
    EXPECT_EQ(technique->findConstantId("G_COLOR", &found), CShaderTechnique::InvalidConstantID);
    EXPECT_EQ(found, nullptr);

    // An invalid id has to be accepted and ignored, so a caller may pass on the result of a failed
    // lookup unchecked.
    technique->setConstantBinding(CShaderTechnique::InvalidConstantID, TShaderConstantBinding::World);
    technique->setConstantBinding(id, TShaderConstantBinding::ViewportSize);
    EXPECT_EQ(constants->getConstant(0)->getBinding()->m_kind, TShaderConstantBinding::ViewportSize);

    // A rebuild that refills the table keeps the ids valid.
    technique->clearConstants();
    technique->addConstant(constants->getConstant(0));
    EXPECT_EQ(technique->findConstant(id), constants->getConstant(0));
    technique->clearConstants();
}
