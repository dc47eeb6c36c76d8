/*
 * Checks how material targets behave as sets of numbered input slots, each with a name, a value
 * type and a shader variable, and how materials hold targets by shader model. The tests take the
 * fixture's manager, create materials or targets through it, link small node graphs into slots and
 * read links, names and types back. Ownership runs through most of them: a target keeps its graph
 * alive, a copy or clone gets nodes of its own, and dropping the manager takes links apart.
 * Resetting m_manager inside a test is deliberate and has to come after everything that is created
 * through it.
 */
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "MaterialTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <gmock/gmock.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;
using T = TMaterialValueType;

using Orvane::Engine::Testing::messageOf;

namespace
{
    class MaterialTargetTest : public MaterialTest
    {
    };
} // namespace

TEST_F(MaterialTargetTest, StandardTargetSlotsLightingAndUse)
{
    CRefPtr<CStandardMaterial> material = m_manager->createStandardMaterial();
    CRefPtr<CMaterialTarget> target = material->getOrCreateTarget(5);
    ASSERT_TRUE(target);
    // The target points back at the material that created it. isUsed() below reacts to that
    // material's settings, so the link matters beyond bookkeeping.
    EXPECT_EQ(target->m_material, material.get());
    ASSERT_EQ(target->getInputCount(), 12u);
    const char* names[] = {"Diffuse", "Normal", "Specular", "SpecPower", "Emissive", "IndexOfRefraction",
                           "AbsorptionCoefficient", "AmbientOcclusion", "Transparency", "BlendType", "Metallic",
                           "Displacement"};
    // A slot's id equals its index, so the order of this name table is part of the contract:
    // setInput(4, ...) further down means Emissive and setInput(5, ...) means IndexOfRefraction.
    for (std::uint32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(target->getInput(i).id, i);
        EXPECT_EQ(target->getInputName(i), CNameTag(names[i]));
    }
    EXPECT_EQ(target->getVariableName("SpecPower"), CNameTag("_orvane_specularPower"));
    EXPECT_EQ(target->getInputValueType(7), T::Float);
    EXPECT_EQ(target->getLinkedInputCount(), 0u);
    EXPECT_FALSE(target->needsLighting());
    EXPECT_FALSE(target->isUsed());
    // Lighting model 2 makes the target count as used although no slot is linked. It is set back
    // to 0 so that the next checks see the effect of the links alone.
    material->m_settings.m_lightingModel = 2;
    EXPECT_TRUE(target->isUsed());
    material->m_settings.m_lightingModel = 0;

    // A link in slot 4 makes the target used without asking for lighting, while the one added in
    // slot 5 does ask for it. The order matters, because slot 4 has to be judged before slot 5 is
    // filled.
    target->setInput(4, makeConstantVectorNode(1, 1, 1, 1).get(), T::Float4);
    EXPECT_FALSE(target->needsLighting());
    EXPECT_TRUE(target->isUsed());
    target->setInput(5, makeConstantVectorNode(1, 1, 1, 1).get(), T::Float4);
    EXPECT_TRUE(target->needsLighting());

    // Twelve slots make 11 the last valid index, so 12 is the first one refused. Linking, reading
    // a name and renaming by an unknown name each fail with their own message.
    EXPECT_THAT(messageOf([&] { target->setInput(12, nullptr, T::Float); }), HasSubstr("Invalid material target's input slot ID"));
    EXPECT_THAT(messageOf([&] { target->getInputName(12); }), HasSubstr("Accessing array element outside range"));
    EXPECT_THAT(messageOf([&] { target->setVariableName("Spin", "x"); }), HasSubstr("Could not find a valid slot with that name"));
    // Renaming changes the shader variable only. The slot is still found under "Diffuse"
    // afterwards.
    target->setVariableName("Diffuse", "_called_diffuse");
    EXPECT_EQ(target->getVariableName("Diffuse"), CNameTag("_called_diffuse"));
}

TEST_F(MaterialTargetTest, KindsDeclareTheirOwnSlots)
{
    CRefPtr<CMaterialTarget> fluid = m_manager->createFluidMaterialTarget(4);
    ASSERT_EQ(fluid->getInputCount(), 9u);
    EXPECT_EQ(fluid->getInputName(8), CNameTag("Transparency"));
    EXPECT_EQ(fluid->getInputValueType(8), T::Float);
    EXPECT_EQ(fluid->getVariableName("Displacement"), CNameTag("_orvane_fluidDisp"));
    EXPECT_FALSE(fluid->getInputLink(CNameTag("Foam")));
    EXPECT_FALSE(fluid->needsLighting());
    // The fluid kind has its own rule for lighting: a link in slot 6 is enough, where the standard
    // target above needed one in slot 5.
    fluid->setInput(6, makeConstantVectorNode(0, 0, 0, 1).get(), T::SameAsSource);
    EXPECT_TRUE(fluid->needsLighting());

    CRefPtr<CMaterialTarget> ambient = m_manager->createAmbientMaterialTarget(4);
    // Asking the ambient kind for the variable of "Metallic" gives an empty name tag instead of an
    // exception, unlike setVariableName() with an unknown name in the test above.
    EXPECT_EQ(ambient->getVariableName("Metallic"), CNameTag());
    EXPECT_EQ(ambient->getVariableName("Ambient"), CNameTag("_orvane_ambient"));
    EXPECT_EQ(ambient->getInputValueType(10), T::Float3);

    CRefPtr<CParticleMaterialTarget> particle = CParticleMaterialTarget::create(m_manager.get(), 5);
    // Index 12 is out of range on a standard target but is "Spin" on a particle target, so valid
    // indices depend on the kind of target.
    particle->setInput(12, makeConstantFloatNode(1).get(), T::Float);
    EXPECT_TRUE(particle->getInputLink(CNameTag("Spin")));
    EXPECT_EQ(particle->getVariableName("Spin"), CNameTag("_orvane_spin"));
}

TEST_F(MaterialTargetTest, DeclareInputGrowsWithUndeclaredSlots)
{
    CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
    // Declaring slot 14 on a target with slots 0 to 11 grows it to 15. Slots 12 and 13 appear as
    // fillers with id 0xFFFFFFFF, an empty name and type None, so code that walks the slots can
    // meet entries nobody declared.
    target->declareInput(14, "Extra", T::Float2, "_orvane_extra");
    ASSERT_EQ(target->getInputCount(), 15u);
    for (std::uint32_t i : {12u, 13u})
    {
        EXPECT_EQ(target->getInput(i).id, 0xFFFFFFFFu);
        EXPECT_EQ(target->getInputName(i), CNameTag());
        EXPECT_EQ(target->getInputValueType(i), T::None);
    }
    EXPECT_EQ(target->getInput(14).id, 14u);
}

TEST_F(MaterialTargetTest, RelinkingAndClearingReleaseTheGraphs)
{
    CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
    CRefPtr<CMaterialNode> first = makeConstantVectorNode(1, 0, 0, 1);
    CRefPtr<CMaterialNode> second = makeConstantVectorNode(0, 1, 0, 1);
    target->setInput(0, first.get(), T::Float4);
    // Linking an occupied slot replaces its link. The first node loses its output link, and the
    // second has exactly one, whose destination is null because it ends at a target and not at
    // another node.
    target->setInput(0, second.get(), T::Float4);
    EXPECT_EQ(first->getOutputLinks().getSize(), 0u);
    ASSERT_EQ(second->getOutputLinks().getSize(), 1u);
    EXPECT_EQ(second->getOutputLinks()[0]->getDestination(), nullptr);

    // The shared node feeds slot 0 through the multiplication and slot 4 through the saturate
    // node. The local references keep shared and second alive after clearInputs(), which is what
    // allows their output links to be counted. Clearing drops links but leaves all twelve slots
    // declared.
    CRefPtr<CMaterialNode> shared = makeConstantFloatNode(0.5f);
    target->setInput(0, makeMulNode(shared, second, T::SameAsSource).get(), T::Float4);
    target->setInput(4, makeSaturateNode(shared).get(), T::Float4);
    target->clearInputs();
    EXPECT_EQ(shared->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(second->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(target->getLinkedInputCount(), 0u);
    EXPECT_EQ(target->getInputCount(), 12u);
}

TEST_F(MaterialTargetTest, CopiedTargetOwnsAnIndependentGraph)
{
    CRefPtr<CMaterialTarget> source = m_manager->createStandardMaterialTarget(5);
    CRefPtr<CMaterialNode> colour = makeConstantVectorNode(1, 0, 0, 1);
    source->setInput(0, makeSaturateNode(colour).get(), T::SameAsSource);

    CRefPtr<CMaterialTarget> copy = CRefPtr<CMaterialTarget>::adopt(new CStandardMaterialTarget(*source));
    EXPECT_EQ(copy->getManager(), m_manager.get());
    ASSERT_EQ(copy->getInputCount(), 12u);
    EXPECT_EQ(copy->getVariableName("Emissive"), CNameTag("_orvane_emissive"));
    // The head node and the node one level below it are both compared with the originals, so a
    // copy that cloned the head but went on sharing its inputs would fail here.
    CMaterialNode* copiedHead = copy->getInputLink(0)->getSource();
    EXPECT_NE(copiedHead, source->getInputLink(0)->getSource());
    EXPECT_NE(copiedHead->getInputSource(0), colour.get());
    // The source was linked as SameAsSource on top of a saturated four-component constant, which
    // resolves to Float4.
    EXPECT_EQ(copy->getInputLink(0)->getValueType(), T::Float4) << "the copy takes the resolved link type";

    // Relinking the copy must leave the source graph whole, so the source is walked again down to
    // its constant.
    copy->setInput(0, makeConstantFloatNode(2).get(), T::Float4);
    EXPECT_EQ(source->getInputLink(0)->getSource()->getInputSource(0), colour.get());
}

TEST_F(MaterialTargetTest, MaterialSlotsAndLookups)
{
    CRefPtr<CStandardMaterial> material = m_manager->createStandardMaterial();
    EXPECT_EQ(material->getRuntime(), TMaterialRuntime::Deferred);
    // The runtime follows the current settings: model 6 turns the same material from deferred to
    // forward without any further call.
    material->m_settings.m_lightingModel = 6;
    EXPECT_EQ(material->getRuntime(), TMaterialRuntime::Forward);
    EXPECT_EQ(material->getKindName(), CNameTag("Standard"));
    // An ambient material reports the kind name "Standard", so the name cannot tell the two apart.
    // The clone test below uses dynamic_cast for that reason.
    EXPECT_EQ(m_manager->createAmbientMaterial()->getKindName(), CNameTag("Standard"));
    EXPECT_EQ(m_manager->createFluidMaterial()->getKindName(), CNameTag("Fluid"));

    CRefPtr<CMaterialTarget> two = m_manager->createStandardMaterialTarget(2);
    CRefPtr<CMaterialTarget> five = m_manager->createStandardMaterialTarget(5);
    // A target sits in the slot of its shader model minus one, so models 2 and 5 go to slots 1 and
    // 4. findTarget() takes the highest model that is not above the request: 5 gives five, 3 falls
    // back to two, and 1 finds nothing. findNearestTarget() may also go up, so 1 gives two.
    material->setTarget(two.get());
    material->setTarget(five.get());
    EXPECT_EQ(material->findTarget(5).get(), five.get());
    EXPECT_EQ(material->findTarget(3).get(), two.get());
    EXPECT_EQ(material->findTarget(1).get(), nullptr);
    EXPECT_EQ(material->findNearestTarget(1).get(), two.get());

    CRefPtr<CStandardMaterial> onlyThree = m_manager->createStandardMaterial();
    onlyThree->setTarget(m_manager->createStandardMaterialTarget(3).get());
    EXPECT_EQ(onlyThree->findTarget(1).get(), nullptr);
    EXPECT_EQ(onlyThree->findNearestTarget(1).get(), onlyThree->getTargetSlot(2).get());

    CRefPtr<CStandardMaterial> onlySix = m_manager->createStandardMaterial();
    // Going up has a limit: with a model 6 target alone, a request for 2 still finds nothing,
    // although a request for 1 accepted model 3 above.
    onlySix->setTarget(m_manager->createStandardMaterialTarget(6).get());
    EXPECT_EQ(onlySix->findNearestTarget(2).get(), nullptr);

    CRefPtr<CMaterialTarget> replacement = m_manager->createStandardMaterialTarget(5);
    material->setTarget(replacement.get());
    EXPECT_EQ(material->getTargetSlot(4).get(), replacement.get());
    EXPECT_EQ(replacement->m_material, material.get());
}

TEST_F(MaterialTargetTest, TargetCreationRules)
{
    CRefPtr<CStandardMaterial> standard = m_manager->createStandardMaterial();
    CRefPtr<CAmbientMaterial> ambient = m_manager->createAmbientMaterial();
    // The standard and ambient kinds refuse models 0 and 1, while the fluid kind further down
    // accepts model 1. The expected text has to match the thrown message letter for letter.
    for (std::uint32_t model : {0u, 1u})
    {
        EXPECT_THAT(messageOf([&] { standard->getOrCreateTarget(model); }),
                    HasSubstr("Invalid shader model, materials do not supporter older targets anymore"));
        EXPECT_THAT(messageOf([&] { ambient->getOrCreateTarget(model); }),
                    HasSubstr("Invalid shader model, materials do not supporter older targets anymore"));
    }
    EXPECT_EQ(ambient->getOrCreateTarget(4)->getVariableName("Ambient"), CNameTag("_orvane_ambient"));
    CRefPtr<CFluidMaterial> fluid = m_manager->createFluidMaterial();
    EXPECT_EQ(fluid->getOrCreateTarget(1)->getInputCount(), 9u);
    CMaterialTarget* created = standard->getOrCreateTarget(3).get();
    EXPECT_EQ(standard->getOrCreateTarget(3).get(), created) << "an existing target is kept";
}

TEST_F(MaterialTargetTest, WithoutAManagerOnlyTheAmbientKindFails)
{
    CRefPtr<CStandardMaterial> standard = m_manager->createStandardMaterial();
    CRefPtr<CFluidMaterial> fluid = m_manager->createFluidMaterial();
    CRefPtr<CAmbientMaterial> ambient = m_manager->createAmbientMaterial();
    // The materials outlive the manager here. Model 2 is valid for the standard and ambient kinds,
    // so their failure comes from the lost manager and not from the model check: standard and
    // fluid return an empty pointer, ambient throws.
    m_manager = nullptr;
    EXPECT_FALSE(standard->getOrCreateTarget(2));
    EXPECT_FALSE(fluid->getOrCreateTarget(1));
    EXPECT_THAT(messageOf([&] { ambient->getOrCreateTarget(2); }), HasSubstr("Failed to create ambient material target"));
}

TEST_F(MaterialTargetTest, ClonedTargetsKeepTheirSlotsAndOwnTheirGraphs)
{
    CRefPtr<CAmbientMaterial> material = m_manager->createAmbientMaterial();
    // Models 2 and 4 fill slots 1 and 3. The loop below expects the clone to have exactly these
    // two filled and the rest empty.
    material->getOrCreateTarget(2)->setInput(10, makeConstantVectorNode(1, 0, 0, 1).get(), T::Float3);
    material->getOrCreateTarget(4)->setInput(0, makeConstantVectorNode(0, 1, 0, 1).get(), T::Float4);

    CRefPtr<CRenderMaterial> copy = material->clone();
    ASSERT_NE(dynamic_cast<CAmbientMaterial*>(copy.get()), nullptr);
    for (std::uint32_t slot = 0; slot < CRenderMaterial::TargetSlotCount; ++slot)
    {
        EXPECT_EQ(static_cast<bool>(copy->getTargetSlot(slot)), slot == 1 || slot == 3) << slot;
    }
    CMaterialTarget* copied = copy->getTargetSlot(1).get();
    EXPECT_NE(dynamic_cast<CAmbientMaterialTarget*>(copied), nullptr);
    EXPECT_EQ(copied->m_material, copy.get());
    EXPECT_EQ(copied->getVariableName("Ambient"), CNameTag("_orvane_ambient"));
    CMaterialNode* sourceNode = material->getTargetSlot(1)->getInputLink(10)->getSource();
    EXPECT_NE(copied->getInputLink(10)->getSource(), sourceNode);

    copied->setInput(10, makeConstantFloatNode(2).get(), T::Float3);
    EXPECT_EQ(material->getTargetSlot(1)->getInputLink(10)->getSource(), sourceNode) << "the source keeps its link";
}

TEST_F(MaterialTargetTest, CloneCopiesSettingsAndTargets)
{
    CRefPtr<CFluidMaterial> material = m_manager->createFluidMaterial();
    material->m_settings.m_cullMode = 0;
    material->m_settings.m_sortOrder = 7;
    material->m_compiledName = "Water";
    material->getOrCreateTarget(5)->setInput(1, makeConstantVectorNode(0, 0, 1, 1).get(), T::Float4);

    CRefPtr<CRenderMaterial> copy = material->clone();
    EXPECT_EQ(copy->getKindName(), CNameTag("Fluid"));
    // The clone carries the unnamed id, while m_compiledName is copied along with the settings.
    EXPECT_EQ(copy->getName().getID(), CNameTag::UnnamedID);
    EXPECT_EQ(copy->m_settings.m_cullMode, 0u);
    EXPECT_EQ(copy->m_settings.m_sortOrder, 7);
    EXPECT_EQ(copy->m_compiledName, CNameTag("Water"));
    const CRefPtr<CMaterialTarget>& target = copy->getTargetSlot(4);
    ASSERT_TRUE(target);
    EXPECT_NE(dynamic_cast<CFluidMaterialTarget*>(target.get()), nullptr);
    EXPECT_EQ(target->m_material, copy.get());
    EXPECT_NE(target->getInputLink(1)->getSource(), material->getTargetSlot(4)->getInputLink(1)->getSource());
    EXPECT_FALSE(copy->getTargetSlot(3));
}

TEST_F(MaterialTargetTest, ManagerListsReuseIndicesAndRefuseOtherKinds)
{
    std::uint32_t id = 0;
    {
        // Locals are destroyed in reverse order, so later gives its index back first and node
        // last. That makes node's index the most recently freed one, and swapping these two
        // declarations would break the expectation below.
        CRefPtr<CMaterialNode> node = makeConstantFloatNode(1);
        CRefPtr<CMaterialNode> later = makeConstantFloatNode(2);
        id = node->getManagedID();
    }
    CRefPtr<CMaterialNode> again = makeConstantFloatNode(3);
    CRefPtr<CMaterialNode> next = makeConstantFloatNode(3);
    EXPECT_EQ(again->getManagedID(), id) << "the most recently freed index is reused first";

    CRefPtr<CStandardMaterial> material = m_manager->createStandardMaterial();
    EXPECT_THAT(messageOf([&] { m_manager->add(material.get()); }),
                HasSubstr("The material type cannot be recognized by the manager"));
    // Removing a material the manager refused to add passes without an exception.
    m_manager->remove(material.get());

    // A second manager does not take over as the current one while the first exists, and
    // destroying it leaves the current one in place.
    CRefPtr<CMaterialManager> second =
        CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
    EXPECT_EQ(CMaterialManager::getCurrent(), m_manager.get());
    second = nullptr;
    EXPECT_EQ(CMaterialManager::getCurrent(), m_manager.get());
}

TEST_F(MaterialTargetTest, TargetsDismantleTheirGraphsAndSurvivorsOutliveTheManager)
{
    CWeakPtr<CMaterialNode> watch;
    {
        CRefPtr<CMaterialNode> shared = makeConstantFloatNode(1);
        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
        // The shared node is held along three paths: by the multiplication, by the saturate node
        // and by slot 3. The target is destroyed before the local reference, so the weak pointer
        // expires only if all three links have been released.
        target->setInput(0, makeMulNode(shared, makeSaturateNode(shared), T::SameAsSource).get(), T::Float4);
        target->setInput(3, shared.get(), T::Float);
        watch = shared.get();
    }
    EXPECT_FALSE(watch.isAlive()) << "a dropped target frees its whole graph";

    // The constant is held by nothing but the link from kept. Once the manager goes, kept survives
    // through its own reference, but without inputs and without a manager.
    CRefPtr<CMaterialNode> kept = makeSaturateNode(makeConstantFloatNode(4));
    m_manager = nullptr;
    EXPECT_EQ(kept->getManager(), nullptr);
    EXPECT_EQ(kept->getInputCount(), 0u) << "the manager broke the graph's links";
}
