/*
 * Checks how render state blocks are described, shared, named and destroyed. Descriptions are
 * compared as raw bytes, because the manager matches unnamed requests by their bytes, while named
 * requests are matched by name alone. A recording renderer stands behind the manager and notes the
 * blocks made, bound and destroyed, which is what the tests read back. The fixture creates the
 * renderer, borrows its state block manager and releases the renderer at the end.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Sets up a fresh renderer for each test, so counts such as m_stateBlocksMade and the recorded
    // bindings start anew.
    class StateBlocks : public ::testing::Test
    {
    protected:
        StateBlocks()
        {
            // The name manager is installed first and uninstalled last, so it outlives the
            // renderer and the named objects the renderer owns.
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_manager = m_renderer->getStateBlockManager();
        }
        ~StateBlocks() override
        {
            m_renderer->release();
            CNameManager::uninstall();
        }

        // Holds the one reference from new, which the destructor gives back with release().
        CRecordingRenderer* m_renderer;
        // Borrowed from the renderer and not released here; after shutdown() the renderer no
        // longer has a manager, so this pointer must not be used then.
        CStateBlockManager* m_manager;
    };

    // Gives a byte view of a description without copying it, so padding bytes can be compared too.
    // The result is valid only as long as the value passed in.
    template <typename T> const std::uint8_t* bytes(const T& value)
    {
        return reinterpret_cast<const std::uint8_t*>(&value);
    }
} // namespace

// Pins the size, order and default of the fields byte by byte. A field moved or left unset would
// change which unnamed requests count as equal.
TEST(StateBlockDescs, DefaultsAndExactLayout)
{
    SBlendStateDesc blend;
    for (int target = 0; target < 8; ++target)
    {
        // Four leading bytes are followed by eight records of 32 bytes, so target 1 starts at byte
        // 4 + 32 = 36. In each record seven 32-bit values fill bytes 0 to 27, and byte 28 holds
        // 15, the low four bits set.
        const std::uint8_t* at = bytes(blend) + 4 + 32 * target;
        const std::uint32_t expected[7] = {0, 1, 0, 0, 1, 0, 0};
        EXPECT_EQ(std::memcmp(at, expected, sizeof(expected)), 0) << target;
        EXPECT_EQ(at[28], 15);
    }
    EXPECT_EQ(bytes(blend)[0], 0);

    SRasterStateDesc raster;
    // Only 25 values are written out; the language sets the last three to zero, so the trailing
    // bytes of the description must be zero as well. The 2 at byte 4 is the default cull mode, low
    // byte first.
    const std::uint8_t rasterBytes[28] = {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(bytes(raster), rasterBytes, 28), 0);

    const SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
    const std::uint8_t depthBytes[44] = {1, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes(depth), depthBytes, 44), 0);
}

TEST_F(StateBlocks, TheRendererMakesAndResetsToItsDefaultBlocks)
{
    ASSERT_EQ(CStateBlockManager::getGlobal(), m_manager);
    ASSERT_NE(m_renderer->getDefaultRasterState(), nullptr);
    SRasterStateDesc raster;
    m_renderer->getDefaultRasterState()->getDescription(raster);
    EXPECT_EQ(raster.m_cullMode, 2u);
    EXPECT_STREQ(m_manager->getName().getString().getBuffer(), "CStateBlockManager");

    m_renderer->beginFrame();
    m_renderer->resetStates();
    // The size checks are assertions because the lines after them index element 0, which an empty
    // list doesn't have. A size of 1 also shows that each kind was bound once only.
    ASSERT_EQ(m_renderer->m_rasterStates.size(), 1u);
    EXPECT_EQ(m_renderer->m_rasterStates[0], m_renderer->getDefaultRasterState());
    ASSERT_EQ(m_renderer->m_depthStencilStates.size(), 1u);
    EXPECT_EQ(m_renderer->m_depthStencilStates[0].first, m_renderer->getDefaultDepthStencilState());
    EXPECT_EQ(m_renderer->m_depthStencilStates[0].second, 0u);
    ASSERT_EQ(m_renderer->m_blendStates.size(), 1u);
    EXPECT_EQ(m_renderer->m_blendStates[0].first, m_renderer->getDefaultBlendState());
    EXPECT_EQ(m_renderer->m_blendStates[0].second.a, 0.0f);
    m_renderer->endFrame();
}

// Follows one block through its life: made, shared, told apart from a near copy, freed and made
// again.
TEST_F(StateBlocks, UnnamedRequestsShareEqualBytesOnly)
{
    SRasterStateDesc desc;
    desc.m_fillMode = 1;
    CRefPtr<CRasterStateBlock> first = m_manager->createRasterStateBlock(desc, CNameTag());
    const int made = m_renderer->m_stateBlocksMade;
    CRefPtr<CRasterStateBlock> second = m_manager->createRasterStateBlock(desc, CNameTag());
    EXPECT_EQ(second, first);
    // The two pointers held here are the only counted references, so the manager's pool doesn't
    // keep a block alive.
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(m_renderer->m_stateBlocksMade, made);
    EXPECT_EQ(first->getName().getID(), CNameTag::UnnamedID);

    SRasterStateDesc padded = desc;
    // Changes nothing but a padding byte. That is enough for a different hash and a separate
    // block.
    padded.m_padding[1] = 1;
    CRefPtr<CRasterStateBlock> third = m_manager->createRasterStateBlock(padded, CNameTag());
    EXPECT_NE(third, first);
    EXPECT_NE(third->getHash(), first->getHash());

    // Once nobody holds it, the block goes and its pool index is taken again.
    const std::uint32_t index = first->getManagedID();
    // Both references have to go before the pool entry is cleared. The index was saved first, as
    // it can't be read once first is null.
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(m_manager->getPool()[index], nullptr);
    CRefPtr<CRasterStateBlock> again = m_manager->createRasterStateBlock(desc, CNameTag());
    // Two more than at the start: the padded block and this remade one.
    EXPECT_EQ(m_renderer->m_stateBlocksMade, made + 2);
    EXPECT_EQ(again->getManagedID(), index);
}

// A name takes precedence over the description, and one name can't stand for blocks of two kinds.
TEST_F(StateBlocks, NamesAreSharedByKind)
{
    SRasterStateDesc raster;
    CRefPtr<CRasterStateBlock> named = m_manager->createRasterStateBlock(raster, CNameTag("Wire"));
    CRefPtr<CRasterStateBlock> unnamed = m_manager->createRasterStateBlock(raster, CNameTag());
    EXPECT_NE(named, unnamed);
    // The unnamed request has the default bytes, so it finds the renderer's own default block and
    // not the named one with the same description.
    EXPECT_EQ(unnamed.get(), m_renderer->getDefaultRasterState());

    SRasterStateDesc other;
    other.m_cullMode = 0;
    // The lookup ignores letter case and also the differing cull mode: the block already known as
    // "Wire" comes back unchanged.
    EXPECT_EQ(m_manager->createRasterStateBlock(other, CNameTag("wire")), named);
    EXPECT_EQ(thrownMessage<CInvalidDataException>(
                  [&] { m_manager->createBlendStateBlock(SBlendStateDesc(), CNameTag("Wire")); }),
              "The resource 'Wire' isn't a blend state block\n");
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] {
                  m_manager->createDepthStencilStateBlock(SDepthStencilStateDesc(), CNameTag("Wire"));
              }),
              "The resource 'Wire' isn't a depth/stencil state block\n");
}

TEST_F(StateBlocks, ShutdownDestroysBlocksStillHeld)
{
    // Counts calls of the destroy hook through a pointer to the test's own counter.
    class CHooked : public CBlendStateBlock
    {
    public:
        CHooked(C3DRenderer* renderer, int* hooks)
            : CBlendStateBlock(renderer, CNameTag("Hooked"), SBlendStateDesc()), m_hooks(hooks)
        {
        }
        void _onDestroy() override { ++*m_hooks; }
        int* m_hooks;
    };
    int hooks = 0;
    CHooked* held = new CHooked(m_renderer, &hooks);
    // Hands a block made outside the create functions to the manager, so that shutdown finds it.
    held->setManager(m_manager);
    // Only shuts the renderer down; the object stays alive until the fixture releases it, so its
    // records can still be read below.
    m_renderer->shutdown();
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(m_renderer->getStateBlockManager(), nullptr);
    EXPECT_EQ(CStateBlockManager::getGlobal(), nullptr);
    EXPECT_EQ(m_renderer->m_destroyed.back(), "Hooked");
}
