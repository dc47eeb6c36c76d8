/*
 * Checks how planet materials hold their node links, layers and settings, without any renderer:
 * manager and compiler are built on null. Setting a height, biome or procedural input creates a
 * link that shows up in the source node's output list, and for height and procedural inputs the
 * tests also find it in the manager's list. Replacing the source, passing null or releasing the
 * material has to take that link away again. The last test fills a layer table step by step and
 * watches the emissive mode the compiler derives from it.
 */
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Materials/CPlanetProceduralMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Keeps a reference to the nodes a test makes, so that they outlive the materials under test
    // and their link lists can still be read after a material is gone.
    class PlanetMaterialsTest : public ::testing::Test
    {
    protected:
        PlanetMaterialsTest()
            : m_manager(CRefPtr<CPlanetMaterialManager>::adopt(new CPlanetMaterialManager(nullptr))),
              m_compiler(CRefPtr<CPlanetMaterialCompiler>::adopt(
                  new CPlanetMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), nullptr)))
        {
        }

        ~PlanetMaterialsTest() override
        {
            // Links are cut here, while the manager still exists. The destructor body runs before
            // the members go, and m_nodes, declared last, is then destroyed first.
            for (CRefPtr<CMaterialNode>& node : m_nodes)
            {
                node->disconnect();
            }
        }

        CMaterialNodeConstantFloat* constant(float value)
        {
            CRefPtr<CMaterialNode> node = CRefPtr<CMaterialNode>::adopt(new CMaterialNodeConstantFloat());
            // With the manager set, a test can look for links made from this node in m_manager.
            // The returned raw pointer stays valid because m_nodes holds a reference until the
            // fixture ends.
            node->setManager(m_manager.get());
            m_nodes.push_back(node);
            auto* result = static_cast<CMaterialNodeConstantFloat*>(node.get());
            result->m_value = value;
            return result;
        }

        bool managerListsLink(const CMaterialNodeLink* link) const
        {
            // Compares by address, so only this very link counts, not another one with the same
            // source or type.
            for (std::uint32_t i = 0; i < m_manager->getLinks().getSize(); ++i)
            {
                if (m_manager->getLinks()[i] == link)
                {
                    return true;
                }
            }
            return false;
        }

        // A standard layer material with one target of the shader model, its Emissive input linked or not.
        CRefPtr<CRenderMaterial> layer(std::uint32_t shaderModel, bool emissive)
        {
            CRefPtr<CRenderMaterial> material = CRefPtr<CRenderMaterial>::adopt(new CStandardMaterial(CNameTag(), nullptr));
            CRefPtr<CMaterialTarget> target = CRefPtr<CMaterialTarget>::adopt(new CStandardMaterialTarget(shaderModel));
            // One input is linked in either case, 4 for an emissive layer and 0 for a plain one. A
            // plain layer therefore differs in which input is linked, not in having none.
            target->setInput(emissive ? 4 : 0, constant(1.0f), TMaterialValueType::Float);
            material->setTarget(target.get());
            return material;
        }

        CRefPtr<CPlanetMaterialManager> m_manager;
        CRefPtr<CPlanetMaterialCompiler> m_compiler;
        std::vector<CRefPtr<CMaterialNode>> m_nodes;
    };
} // namespace

TEST_F(PlanetMaterialsTest, LayeredMaterialStartsWithItsDefaults)
{
    // The argument comes back as isCPUOnly; the rest of the defaults are read from the CPU-only
    // variant.
    CRefPtr<CPlanetLayeredMaterial> material = m_compiler->createLayeredMaterial(true);
    ASSERT_TRUE(material);
    EXPECT_TRUE(material->isCPUOnly());
    EXPECT_FALSE(m_compiler->createLayeredMaterial(false)->isCPUOnly());
    const SPlanetMaterialSettings& s = material->m_settings;
    EXPECT_EQ(s.m_materialSettings.m_cullMode, SMaterialSettings().m_cullMode);
    // These values are set by the layered material itself. A procedural material starts with the
    // same kind of settings at zero, as ProceduralInputs checks with m_slopePower and a blend
    // weight.
    EXPECT_EQ(s.m_slopePower, 16.0f);
    EXPECT_FALSE(s.m_fractalDetail);
    EXPECT_EQ(s.m_fractalOctaves, 12);
    EXPECT_EQ(s.m_fractalLacunarity, 2.0f);
    EXPECT_EQ(s.m_seaLevel, 0.0f);
    EXPECT_EQ(s.m_fractalAltitudeStrength, 0.1f);
    EXPECT_EQ(s.m_fractalSlopeStrength, 0.3f);
    EXPECT_EQ(s.m_noisePrecision, 0);
    EXPECT_EQ(s.m_blendFrequencies[2], 33.9124f);
    EXPECT_EQ(s.m_blendWeights[1], 0.49f);
    EXPECT_TRUE(material->m_materialName.isEmptyOrUnnamed());
    EXPECT_EQ(material->getHeightLink(), nullptr);
    EXPECT_EQ(material->getBiomeLink(), nullptr);
    EXPECT_EQ(material->getLayerTable().getLayerSlotCount(), 0u);
}

TEST_F(PlanetMaterialsTest, HeightAndBiomeLinksComeAndGo)
{
    CRefPtr<CPlanetLayeredMaterial> material = m_compiler->createLayeredMaterial(false);
    CMaterialNodeConstantFloat* first = constant(1.0f);
    CMaterialNodeConstantFloat* second = constant(2.0f);
    material->setHeightNode(first);
    ASSERT_NE(material->getHeightLink(), nullptr);
    EXPECT_EQ(material->getHeightLink()->getValueType(), TMaterialValueType::Float);
    // The link has a source but no destination node, because its consumer is the material and not
    // another node. Code that walks links must expect null here.
    EXPECT_EQ(material->getHeightLink()->getDestination(), nullptr);
    EXPECT_TRUE(managerListsLink(material->getHeightLink()));
    ASSERT_EQ(first->getOutputLinks().getSize(), 1u);

    // The second node takes the link over; the first node's list is as before the first call.
    material->setHeightNode(second);
    EXPECT_EQ(first->getOutputLinks().getSize(), 0u);
    ASSERT_EQ(second->getOutputLinks().getSize(), 1u);
    EXPECT_EQ(second->getOutputLinks()[0].get(), material->getHeightLink());
    // Null is a valid argument: it removes the link from the material and from the node that fed
    // it.
    material->setHeightNode(nullptr);
    EXPECT_EQ(material->getHeightLink(), nullptr);
    EXPECT_EQ(second->getOutputLinks().getSize(), 0u);

    material->setBiomeNode(first);
    // The link's type comes from the input it serves: biome is Float4 although the source is a
    // constant float, and height is Float for the same node.
    EXPECT_EQ(material->getBiomeLink()->getValueType(), TMaterialValueType::Float4);
}

TEST_F(PlanetMaterialsTest, DestroyingTheLayeredMaterialDismantlesItsGraphs)
{
    CRefPtr<CPlanetLayeredMaterial> material = m_compiler->createLayeredMaterial(false);
    CMaterialNodeConstantFloat* leaf = constant(3.0f);
    CRefPtr<CMaterialNodeBinaryBasicMath> sum = CRefPtr<CMaterialNodeBinaryBasicMath>::adopt(new CMaterialNodeBinaryBasicMath(1));
    // This takes a second reference, so the sum node survives the material and its links can be
    // inspected afterwards.
    m_nodes.push_back(CRefPtr<CMaterialNode>(sum.get()));
    sum->setInput(0, leaf, TMaterialValueType::Float);
    // The graph is now leaf to sum to the material's height, two links deep, so the test can tell
    // whether only the last link or the whole chain is taken apart.
    material->setHeightNode(sum.get());
    CRefPtr<CRenderMaterial> rock = layer(5, false);
    material->getLayerTable().addLayer(0, rock.get());
    // One reference is the local pointer, the other is held by the layer table.
    EXPECT_EQ(rock->getRefCount(), 2);

    // Drops the only reference to the material. The link between leaf and sum must go too,
    // although both nodes live on in m_nodes and neither belongs to the material alone.
    material = nullptr;
    EXPECT_EQ(sum->getInputLink(0), nullptr);
    EXPECT_EQ(leaf->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(sum->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(rock->getRefCount(), 1);
}

TEST_F(PlanetMaterialsTest, ProceduralInputs)
{
    CRefPtr<CPlanetProceduralMaterial> material = m_manager->createProceduralMaterial();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getKindName(), CNameTag("Standard"));
    EXPECT_EQ(material->m_planetSettings.m_slopePower, 0.0f);
    EXPECT_EQ(material->m_planetSettings.m_materialSettings.m_cullMode, 0u);
    EXPECT_EQ(material->m_planetSettings.m_blendWeights[0], 0.0f);
    for (std::uint32_t i = 0; i < CPlanetProceduralMaterial::InputCount; ++i)
    {
        EXPECT_EQ(material->getProceduralInputSize(i), 0);
        EXPECT_EQ(material->getProceduralInputFormat(i), 0);
        EXPECT_EQ(material->getProceduralInputLink(i), nullptr);
        EXPECT_EQ(material->getProceduralInputValue(i), 0u);
        EXPECT_TRUE(material->getProceduralInputName(i).isEmptyOrUnnamed());
        // An input that was never set carries slot -1, while a set input stores its own index, as
        // slot 7 does below.
        EXPECT_EQ(material->getProceduralInput(i).m_slot, -1);
    }
    CMaterialNodeConstantFloat* node = constant(0.5f);
    // Slot 8 lies just past 7, which is accepted below, and -1 is the marker of an unset input.
    // Both are refused with an exception, and the getter applies the same check.
    for (const std::int32_t slot : {8, -1})
    {
        EXPECT_EQ(messageOf([&] { material->setProceduralInput(slot, 256, 28, node, TMaterialValueType::Float4); }),
                  "Invalid procedural input slot ID\n");
    }
    EXPECT_EQ(messageOf([&] { material->getProceduralInputSize(8); }), "Invalid procedural input slot ID\n");

    material->setProceduralInput(7, 256, 28, node, TMaterialValueType::Float4);
    EXPECT_EQ(material->getProceduralInputSize(7), 256);
    EXPECT_EQ(material->getProceduralInputFormat(7), 28);
    EXPECT_EQ(material->getProceduralInput(7).m_slot, 7);
    ASSERT_NE(material->getProceduralInputLink(7), nullptr);
    EXPECT_EQ(material->getProceduralInputLink(7)->getValueType(), TMaterialValueType::Float4);
    EXPECT_TRUE(managerListsLink(material->getProceduralInputLink(7)));
    // Exactly one link: the two refused calls above used the same node and left nothing behind in
    // it.
    EXPECT_EQ(node->getOutputLinks().getSize(), 1u);

    // A null node removes the link but still stores the new size, so 128 replaces 256 and the
    // input remains described without a source.
    material->setProceduralInput(7, 128, 2, nullptr, TMaterialValueType::Float4);
    EXPECT_EQ(material->getProceduralInputLink(7), nullptr);
    EXPECT_EQ(material->getProceduralInputSize(7), 128);
    EXPECT_EQ(node->getOutputLinks().getSize(), 0u);

    // A released material leaves no link behind in its sources.
    material->setProceduralInput(3, 64, 28, node, TMaterialValueType::Float);
    // Releases the material while slot 3 is still linked, so the cleanup has to come from its
    // destruction and not from an explicit null.
    material = nullptr;
    EXPECT_EQ(node->getOutputLinks().getSize(), 0u);
}

TEST_F(PlanetMaterialsTest, EmissiveLayerMode)
{
    SMaterialCompilerContext context;
    context.m_shaderModel = 5;
    CRefPtr<CPlanetLayeredMaterial> material = m_compiler->createLayeredMaterial(false);
    CPlanetLayerTable& table = material->getLayerTable();
    // With no layers the mode is 0. Below, an emissive layer alone in slot 0 gives 1, and a plain
    // slot 0 with an emissive slot 2 gives 2.
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 0);

    CRefPtr<CRenderMaterial> plain = layer(5, false);
    // The target is made for shader model 3 on purpose, below the 5 in the context, so that
    // finding it needs the fallback.
    CRefPtr<CRenderMaterial> glowing = layer(3, true);
    table.addLayer(0, glowing.get());
    // Found through the nearest lower shader model.
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 1);
    // The search goes down only: the layer's single target is for model 3, which a context of 2
    // cannot use, so the layer counts as not emissive.
    context.m_shaderModel = 2;
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 0);

    context.m_shaderModel = 5;
    // Replaces the emissive layer in the slot it already occupies. The plain layer has a target
    // for model 5 itself, but its Emissive input is not linked.
    table.setLayer(0, plain.get());
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 0);
    // Slot 1 empty, slot 2 glowing: the empty slot is skipped.
    table.addLayer(2, glowing.get());
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 2);
    // Slot 1 was a gap until now; adding null explicitly must give the same mode as leaving the
    // slot out.
    table.addLayer(1, nullptr);
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 2);
    // Leaves the plain layer and the empty slot, which shows that the mode is worked out from the
    // present table and not remembered.
    table.removeLayer(2);
    EXPECT_EQ(m_compiler->_getEmissiveLayerMode(context, *material), 0);
}
