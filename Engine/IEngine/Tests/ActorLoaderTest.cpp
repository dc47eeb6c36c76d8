/*
 * Feeds small XML texts to the actor loader and checks the scene nodes, components and error
 * messages that come back. Most tests go through the fixture's load(), which writes the text to a
 * new file, parses it and hands the top element to loadNode with a conditions string; loadError()
 * takes the same path but returns the exception's message. CHookedLoader replaces the two custom
 * hooks so that a test can watch unknown elements arrive. Meshes, materials and particle systems
 * are found by name, so a test has to create them before it loads the text that mentions them.
 * Linked documents stay in the loader between loads, and some checks depend on that order.
 */
#include "ActorLoaderTestSupport.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IEngine/Components/Lights/CLightPulseComponent.h"

#include <cstdio>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ActorLoaderTest = CActorLoaderTest;

    // Builds "Marker" elements as transform nodes and "Pulse" elements as light pulses, noting the user
    // data each hook is handed.
    class CHookedLoader : public CActorLoader
    {
    public:
        using CActorLoader::CActorLoader;

        // For any element but Marker, out stays as it was handed in, so the hook builds nothing
        // for it. The user data is noted on each call, the parent for a Marker only.
        void createCustomNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                              void* userData) override
        {
            m_userData.push_back(userData);
            if (equalsNoCaseAscii(element.getName(), CString("Marker")))
            {
                m_parents.push_back(parent);
                // The parent is only noted, not used: joining the new node to it is left to the
                // loader, and the test checks that this happened.
                out = getScene()->getResourceManager()->createTransformNode(CNameTag("LoaderMarker"));
            }
        }

        void createCustomComponent(CRefPtr<CComponent>& out, CTransformNode* node, CXMLNode& element,
                                   void* userData) override
        {
            m_userData.push_back(userData);
            (void)node;
            if (equalsNoCaseAscii(element.getName(), CString("Pulse")))
            {
                // The period of 3.0 is what the test reads back to recognise this component. adopt
                // takes over the reference the new object starts with.
                out = CRefPtr<CLightPulseComponent>::adopt(new CLightPulseComponent(getScene(), 3.0f, 0.0f));
            }
        }

        // One entry for each call of either hook, in call order. The pointers are only compared,
        // never followed.
        std::vector<void*> m_userData;
        // One entry for each Marker built, so its size also counts the markers.
        std::vector<CSceneNode*> m_parents;
    };

    // Marker becomes a child node and Pulse a component of the same light, which shows that both
    // hooks are reached from one parent element.
    TEST_F(ActorLoaderTest, UnknownElementsGoToTheHooksWithTheUserData)
    {
        auto hooked = CRefPtr<CHookedLoader>::adopt(new CHookedLoader(m_application.get()));
        // The application gets the same loader, so the test and the application do not work with
        // two different ones.
        m_application->m_actorLoader = hooked;
        int userData = 0;
        const std::string text = "<Pointlight><Marker><Position X='3'/></Marker><Pulse/></Pointlight>";
        // Parsed straight from memory, with no file behind it. The document has to outlive
        // loadNode, which is handed a reference to its root.
        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
        CRefPtr<CTransformNode> light;
        hooked->loadNode(light, nullptr, *document.getRoot(), CString(), &userData);
        ASSERT_NE(light, nullptr);
        // Only Marker takes a child slot. Pulse sits in the light's component pool and does not
        // count here.
        ASSERT_EQ(light->getChildSlotCount(), 1u);
        auto* marker = static_cast<CTransformNode*>(light->getChild(0));
        EXPECT_EQ(marker->getName(), CNameTag("LoaderMarker"));
        // The hook never sets a position, so the 3 shows that the loader goes on to read the
        // placement children of a node that a hook made.
        EXPECT_EQ(marker->getPosition().x, 3.0);
        ASSERT_EQ(hooked->m_parents.size(), 1u);
        // The hook is handed the light already built from the enclosing element, not the null
        // parent passed to loadNode.
        EXPECT_EQ(hooked->m_parents[0], light.get());
        auto* pulse = findComponent<CLightPulseComponent>(light.get());
        ASSERT_NE(pulse, nullptr);
        EXPECT_EQ(pulse->getPeriod(), 3.0f);
        // The loop below would pass without checking anything if no hook had been called.
        ASSERT_FALSE(hooked->m_userData.empty());
        for (void* seen : hooked->m_userData)
        {
            EXPECT_EQ(seen, &userData);
        }

        CRefPtr<CMaterialNode> ground;
        // CHookedLoader leaves the planet hooks alone, so this runs the base class's default: a
        // constant ground of 0.
        hooked->createPlanetGroundNode(ground, CString("Terra"), CString("terrestrial"), nullptr);
        auto* constant = dynamic_cast<CMaterialNodeConstantFloat*>(ground.get());
        ASSERT_NE(constant, nullptr);
        EXPECT_EQ(constant->m_value, 0.0f);
        // Starts out holding the ground node, so the null checked below shows that the default
        // hook clears its argument and does not merely leave it as it was.
        CRefPtr<CMaterialNode> override = ground;
        hooked->createPlanetGroundOverride(override, CString("Terra"), CString("terrestrial"), nullptr);
        EXPECT_EQ(override, nullptr);
    }

    // Only elements that produce a node count towards the one allowed: Gizmo and Position beside a
    // TransformNode do no harm, while a Gizmo alone counts as no node at all.
    TEST_F(ActorLoaderTest, AnActorNeedsExactlyOneTopNodeAndUnknownElementsYieldNothing)
    {
        struct SCase
        {
            const char* actor;
            bool loads;
        };
        const SCase cases[] = {
            {"<Actor><TransformNode/></Actor>", true},
            {"<Actor><TransformNode/><TransformNode/></Actor>", false},
            {"<Actor/>", false},
            // The unknown element's own node child is never read.
            {"<Actor><Gizmo><TransformNode/></Gizmo></Actor>", false},
            {"<Actor><Gizmo/><Position X='1'/><TransformNode/></Actor>", true},
        };
        for (const SCase& c : cases)
        {
            // The top element's name does not matter, and "Actor" may stand beside others.
            const std::string path = writeFile(nextName(), std::string("<Ship><Other/>") + c.actor + "</Ship>");
            // Made anew for each case, so a root loaded by an earlier case cannot be taken for
            // this one's.
            SLoadedActor actor;
            const std::string message =
                messageOf([&] { loader().loadActor(actor, CString(path.c_str()), CString(), nullptr); });
            SCOPED_TRACE(c.actor);
            // No node and two nodes give the same message. "no exception" is what messageOf
            // returns when nothing was thrown.
            EXPECT_EQ(message, c.loads ? "no exception" : "Actor must have exactly one child\n");
            // A refused actor must leave the root null, even where its first node could have been
            // built, as in the case with two.
            EXPECT_EQ(actor.m_rootNode != nullptr, c.loads);
        }
        const std::string missing = m_folder / "none.xml";
        SLoadedActor actor;
        // Asks only that a missing file throws and leaves the wording open.
        EXPECT_NE(messageOf([&] { loader().loadActor(actor, CString(missing.c_str()), CString(), nullptr); }),
                  "no exception");
    }

    // Also checks that element names match in any case and that an unknown element leaves no empty
    // slot between its neighbours.
    TEST_F(ActorLoaderTest, ChildrenAreBuiltInDocumentOrderUnderTheirParent)
    {
        CRefPtr<CTransformNode> root = load("<TransformNode><Position X='7'/><TransformNode><Position X='1'/>"
                                            "</TransformNode><Bogus/><transformnode><Position X='2'/>"
                                            "</transformnode></TransformNode>",
                                            scene()->getRootNode());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getParent(), scene()->getRootNode());
        EXPECT_DOUBLE_EQ(root->getPosition().x, 7.0);
        // Bogus stands between the two nodes but takes no slot, so the lower-case transformnode is
        // child 1.
        ASSERT_EQ(root->getChildSlotCount(), 2u);
        EXPECT_DOUBLE_EQ(static_cast<CTransformNode*>(root->getChild(0))->getPosition().x, 1.0);
        EXPECT_DOUBLE_EQ(static_cast<CTransformNode*>(root->getChild(1))->getPosition().x, 2.0);

        const std::string text = "<N><TransformNode/><Unknown/><OBJECT Mesh='x'/></N>";
        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
        // Has to come before createChildren: an Object whose mesh cannot be found throws.
        makeMesh("x");
        CArray<CRefPtr<CTransformNode>> nodes;
        // Called directly, so the name of the enclosing element N plays no part. Of its three
        // children only Unknown gives nothing, which leaves 2 nodes.
        loader().createChildren(nullptr, *document.getRoot(), CString(), nullptr, nodes);
        EXPECT_EQ(nodes.getSize(), 2u);
    }

    // With Type '3dsMax' the Y and Z values trade places, for positions and scales alike.
    TEST_F(ActorLoaderTest, PlacementReadsPositionRotationAndScaleWithTheMaxAxesSwap)
    {
        struct SCase
        {
            const char* children;
            SVec3DD position;
            SVec3DD scale;
        };
        // Position 1, 2, 3 becomes 1, 3, 2 and scale 2, 3, 4 becomes 2, 4, 3. Unlike element
        // names, the Type value is matched by exact case, so '3dsmax' swaps nothing. A missing
        // attribute counts as 0 in a position and as 1 in a scale: Scale Y='2' gives 1, 2, 1.
        const SCase cases[] = {
            {"<Position X='1' Y='2' Z='3' Type='3dsMax'/>", {1, 3, 2}, {1, 1, 1}},
            {"<Position X='1' Y='2' Z='3' Type='3dsmax'/>", {1, 2, 3}, {1, 1, 1}},
            {"<Position X='4' Z='5'/>", {4, 0, 5}, {1, 1, 1}},
            {"<Scale X='2' Y='3' Z='4' Type='3dsMax'/>", {0, 0, 0}, {2, 4, 3}},
            {"<Scale Y='2'/>", {0, 0, 0}, {1, 2, 1}},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.children);
            CRefPtr<CTransformNode> node = load(std::string("<TransformNode>") + c.children + "</TransformNode>");
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getPosition().x, c.position.x);
            EXPECT_EQ(node->getPosition().y, c.position.y);
            EXPECT_EQ(node->getPosition().z, c.position.z);
            EXPECT_EQ(node->getScale().x, c.scale.x);
            EXPECT_EQ(node->getScale().y, c.scale.y);
            EXPECT_EQ(node->getScale().z, c.scale.z);
        }
        // No turn at all must stay no turn through the change of axes, with w still 1 and not -1.
        CRefPtr<CTransformNode> still = load("<TransformNode><Rotation X='0' Y='0' Z='0' W='1' Type='3dsMax'/>"
                                             "</TransformNode>");
        EXPECT_EQ(still->getRotation().w, 1.0f);
        EXPECT_EQ(still->getRotation().x, 0.0f);
        // A quarter turn about z in the file's axes is one about y here.
        CRefPtr<CTransformNode> turned = load("<TransformNode><Rotation X='0' Y='0' Z='0.70710677' W='0.70710677' "
                                              "Type='3dsMax'/></TransformNode>");
        // The file's z of 0.7071 arrives in y with its sign kept, so a turn in the opposite
        // direction would fail here.
        EXPECT_NEAR(turned->getRotation().y, 0.70710677f, 1e-6f);
        EXPECT_NEAR(turned->getRotation().z, 0.0f, 1e-6f);
        EXPECT_NEAR(turned->getRotation().w, 0.70710677f, 1e-6f);
    }

    // Under the conditions "Client" the Server candidate is passed over and 'client' matches
    // despite its case. The later 'Client' would match too, but the first match wins, so y is 2
    // and not 3.
    TEST_F(ActorLoaderTest, FiltersBuildTheFirstCandidateTheConditionsName)
    {
        const std::string filter = "<Filter><Position X='5'/>"
                                   "<Condition Target='Server'><TransformNode><Position Y='1'/></TransformNode></Condition>"
                                   "<Condition Target='client'><TransformNode><Position Y='2'/></TransformNode></Condition>"
                                   "<Condition Target='Client'><TransformNode><Position Y='3'/></TransformNode></Condition>"
                                   "<TransformNode/></Filter>";
        CRefPtr<CTransformNode> chosen = load(filter, nullptr, "Client");
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->getPosition().y, 2.0);
        // The Filter's own placement and node children go to the chosen node.
        EXPECT_EQ(chosen->getPosition().x, 5.0);
        // The one child is the TransformNode written directly in the Filter. It is not a candidate
        // itself but is built under the chosen node.
        EXPECT_EQ(chosen->getChildSlotCount(), 1u);
        // Target 'Server' matches the conditions "ServerOnly", so a target need not equal the
        // whole conditions string.
        EXPECT_EQ(load(filter, nullptr, "ServerOnly")->getPosition().y, 1.0);
        EXPECT_EQ(load(filter, nullptr, ""), nullptr);
        EXPECT_EQ(load("<Filter><Condition Target=''><TransformNode/></Condition></Filter>", nullptr, "Client"), nullptr);
        // Two nodes in a matching Condition are an error; the loader does not quietly take the
        // first.
        EXPECT_EQ(loadError("<Filter><Condition Target='Client'><TransformNode/><TransformNode/></Condition></Filter>",
                            "Client"),
                  "Condition node must have exactly one child\n");
    }

    // The loader keeps each linked document under its file name without regard to case, and builds
    // new nodes from it for every link.
    TEST_F(ActorLoaderTest, LinkedFilesAreReadOnceByTheirNameInAnyCase)
    {
        const std::string part = writeFile("Part.xml", "<TransformNode><Position X='1'/><TransformNode/></TransformNode>");
        // load() writes the Link element to a file of its own, so only Part.xml is read as a
        // linked document.
        CRefPtr<CTransformNode> first = load("<Link Target='" + part + "'/>", scene()->getRootNode());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getParent(), scene()->getRootNode());
        EXPECT_EQ(first->getPosition().x, 1.0);
        EXPECT_EQ(first->getChildSlotCount(), 1u);
        // Gone from the disk and named in capitals: the kept document still serves, placed anew.
        std::remove(part.c_str());
        std::string shouted = part;
        for (char& c : shouted)
        {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char can hold.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        CRefPtr<CTransformNode> second = load("<Link Target='" + shouted + "'><Position Y='4'/></Link>");
        ASSERT_NE(second, nullptr);
        // Only the document is shared. Each link gets its own node, so placing the second does not
        // move the first.
        EXPECT_NE(second, first);
        // x comes from the linked file and y from the Link element: the link's placement adds to
        // the file's and does not reset what it leaves out.
        EXPECT_EQ(second->getPosition().x, 1.0);
        EXPECT_EQ(second->getPosition().y, 4.0);
        // Both spellings of the path lead to the same entry.
        EXPECT_EQ(loader().getLinkedDocumentCount(), 1u);

        const std::string missing = m_folder / "missing.xml";
        EXPECT_EQ(loadError("<Link Target='" + missing + "'/>"), "Target file '" + missing + "' does not exist\n");
    }

    // A link is refused when its target is still being read further up the chain, whether it is
    // reached directly or through another file.
    TEST_F(ActorLoaderTest, LinksThatReachTheirOwnFileAreRefused)
    {
        const std::string self = m_folder / "self.xml";
        writeText(self, "<Link Target='" + self + "'/>");
        EXPECT_EQ(loadError("<Link Target='" + self + "'/>"), "Target file '" + self + "' links to itself\n");
        const std::string a = m_folder / "a.xml";
        const std::string b = m_folder / "b.xml";
        writeText(a, "<TransformNode><Link Target='" + b + "'/></TransformNode>");
        writeText(b, "<Filter><Condition Target='x'><Link Target='" + a + "'/></Condition></Filter>");
        // With "x" the Filter in b picks the link back to a, which is still being read, so the
        // chain runs a, b, a. The message names the file that is reached again.
        EXPECT_EQ(loadError("<Link Target='" + a + "'/>", "x"), "Target file '" + a + "' links to itself\n");
        // After a refusal the same files load where the cycle is cut.
        EXPECT_NE(load("<Link Target='" + a + "'/>", nullptr, ""), nullptr);
        // One file linked twice side by side is no cycle.
        const std::string leaf = writeFile("leaf.xml", "<TransformNode/>");
        CRefPtr<CTransformNode> pair = load("<TransformNode><Link Target='" + leaf + "'/><Link Target='" + leaf +
                                            "'/></TransformNode>");
        // The first link to leaf is finished before the second begins. A check that refused every
        // file seen before, and not just those still being read, would fail here.
        EXPECT_EQ(pair->getChildSlotCount(), 2u);
    }

    // Covers the errors for bad meshes and levels first, then how the application's quality
    // factors scale an object's values.
    TEST_F(ActorLoaderTest, ObjectsTakeTheirMeshLevelsAndQualityFactors)
    {
        // The order matters: the fixture stores meshes as they are made, so LoaderHull is
        // m_meshes[0] and LoaderHullLow is m_meshes[1] in the last check.
        makeMesh("LoaderHull");
        makeMesh("LoaderHullLow");
        EXPECT_EQ(loadError("<Object Mesh=''/>"), "Invalid mesh name\n");
        EXPECT_EQ(loadError("<Object Mesh='NoSuchLoaderMesh'/>"), "Could not find static mesh: NoSuchLoaderMesh\n");
        EXPECT_EQ(loadError("<Object Mesh='LoaderHull'><LOD Level='1'/></Object>"), "Invalid LOD mesh name\n");
        // The mesh exists here, so only the level can be at fault. 300 and -1 lie on either side
        // of the accepted range.
        EXPECT_EQ(loadError("<Object Mesh='LoaderHull'><LOD Level='300' Mesh='LoaderHullLow'/></Object>"),
                  "Invalid LOD level\n");
        EXPECT_EQ(loadError("<Object Mesh='LoaderHull'><LOD Level='-1' Mesh='LoaderHullLow'/></Object>"),
                  "Invalid LOD level\n");
        // A level whose mesh is missing is reported and left out.
        CRefPtr<CTransformNode> partial = load("<Object Mesh='LoaderHull'><LOD Level='1' Mesh='NoLoaderLow'/>"
                                               "<LOD Level='2' Mesh='LoaderHullLow'/></Object>");
        ASSERT_NE(partial, nullptr);
        // The missing mesh leaves a hole: level 1 reads back as null while the count is 2, so code
        // that walks the levels must expect null.
        EXPECT_EQ(static_cast<CObject*>(partial.get())->getLodCount(), 2u);
        EXPECT_EQ(static_cast<CObject*>(partial.get())->getLodMesh(1), nullptr);
        // The failed check is written to the log and not thrown, which is why the load above still
        // returns a node.
        EXPECT_NE(m_log.read().find("lodMesh != nullptr"), std::string::npos);

        struct SCase
        {
            std::int32_t quality;
            float lodFactor;
            float rejectionFactor;
            const char* children;
            float lodPower;
            float rejection;
            std::uint32_t lods;
        };
        const std::string threeLods = "<LOD Level='1' Mesh='LoaderHullLow'/><LOD Level='2' Mesh='LoaderHullLow'/>"
                                      "<LOD Level='x' Mesh='LoaderHullLow'/>";
        // Without elements of their own, objects start from a power of 20 and a rejection size of
        // 0.005. The factors multiply these: 20 * 0.25 = 5 and 0.005 * 2 = 0.01. In the last case
        // the rejection size read from the file is scaled as well, 0.5 * 2 = 1, while the power
        // stays 20 with neither the 8 nor the factor applied.
        const SCase cases[] = {
            {2, 1.0f, 1.0f, threeLods.c_str(), 20.0f, 0.005f, 3},
            {0, 0.25f, 2.0f, threeLods.c_str(), 5.0f, 0.01f, 3},
            // Without levels the power is not read.
            {0, 0.25f, 2.0f, "<LODPower>8</LODPower><RejectionSize>0.5</RejectionSize>", 20.0f, 1.0f, 0},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.children);
            // Both factors must be set before the load, since they go into the object's values
            // while it is built.
            m_application->m_lodFactor = c.lodFactor;
            m_application->m_rejectionFactor = c.rejectionFactor;
            CRefPtr<CTransformNode> node = load(std::string("<Object Mesh='loaderhull'>") + c.children + "</Object>");
            auto* object = dynamic_cast<CObject*>(node.get());
            ASSERT_NE(object, nullptr);
            EXPECT_FLOAT_EQ(object->m_lodPower, c.lodPower);
            EXPECT_FLOAT_EQ(object->m_rejectionSize, c.rejection);
            // Checks only whether there are levels at all, not how many.
            EXPECT_EQ(object->getLodCount() > 0, c.lods > 0);
            auto* instance = dynamic_cast<CStaticMeshInstance*>(object->getMeshInstance());
            ASSERT_NE(instance, nullptr);
            // A level that is no number is level 0, in place of the object's own mesh.
            EXPECT_EQ(instance->getStaticMesh().get(), m_meshes[c.lods > 0 ? 1 : 0].get());
        }
    }

    // Without the override, objects share the material instance set on the mesh; with it, each
    // object gets one of its own.
    TEST_F(ActorLoaderTest, MaterialOverrideGivesTheObjectItsOwnMaterialInstances)
    {
        CStaticMesh* mesh = makeMesh("LoaderPainted");
        auto material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("LoaderPaint"), m_renderer));
        CRefPtr<CCompiledMaterialInstance> shared = material->getDefaultInstance();
        // Set on the mesh before anything is loaded, so that the objects built from it have a
        // material to share or to copy.
        mesh->getSegment(0)->setMaterialInstance(shared.get());
        // Reads the material from the object's mesh instance, not from the mesh, since an override
        // shows only there. The casts are unchecked, so it may be given only nodes loaded from an
        // Object with a static mesh.
        auto segmentMaterial = [](CTransformNode* node)
        {
            auto* instance = static_cast<CStaticMeshInstance*>(static_cast<CObject*>(node)->getMeshInstance());
            return instance->getSegment(0)->getMaterialInstance();
        };
        CRefPtr<CTransformNode> plain = load("<Object Mesh='LoaderPainted'><Material Override='false'/></Object>");
        EXPECT_EQ(segmentMaterial(plain.get()), shared.get());
        CRefPtr<CTransformNode> own = load("<Object Mesh='LoaderPainted'><Material Override='TRUE'/></Object>");
        CRefPtr<CTransformNode> other = load("<Object Mesh='LoaderPainted'><Material Override='1'/></Object>");
        // Checked first because a null material would also differ from the shared one and pass the
        // next line.
        ASSERT_NE(segmentMaterial(own.get()), nullptr);
        EXPECT_NE(segmentMaterial(own.get()), shared.get());
        // Two overriding objects must not share with each other either. 'TRUE' and '1' both count
        // as true.
        EXPECT_NE(segmentMaterial(own.get()), segmentMaterial(other.get()));
        // Only the instance is the object's own; the material behind it is still the same one.
        EXPECT_EQ(segmentMaterial(own.get())->getMaterial(), material.get());
    }

    // Values given in the element apply to the emitter instances; for those left out, each
    // instance keeps what its emitter says.
    TEST_F(ActorLoaderTest, ParticleSystemInstancesTakeScaleDurationAndRejection)
    {
        auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene(), CNameTag("LoaderSparks"), 0));
        CRefPtr<CParticleEmitter> first = system->createEmitter(CNameTag());
        CRefPtr<CParticleEmitter> second = system->createEmitter(CNameTag());
        // The two durations differ so that the checks can tell whether each instance took its
        // value from its own emitter.
        first->m_duration = 3.0f;
        second->m_duration = 5.0f;
        second->m_fadeDistance = 70.0;
        CRefPtr<CTransformNode> node = load("<ParticleSystemInstance><System>loadersparks</System>"
                                            "<SizeScale>2</SizeScale></ParticleSystemInstance>");
        auto* instance = dynamic_cast<CParticleSystemInstance*>(node.get());
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->getEmitterInstanceCount(), 2u);
        // The scale comes from the element, while the durations of 3 and 5 come from the emitters
        // because there is no Duration element.
        EXPECT_EQ(instance->getEmitterInstanceAt(0)->m_scale, 2.0f);
        EXPECT_EQ(instance->getEmitterInstanceAt(0)->m_duration, 3.0f);
        EXPECT_EQ(instance->getEmitterInstanceAt(1)->m_duration, 5.0f);
        EXPECT_EQ(instance->getEmitterInstanceAt(1)->m_fadeDistance, 70.0);

        CRefPtr<CTransformNode> set = load("<ParticleSystemInstance><System>LoaderSparks</System><Duration>9</Duration>"
                                           "<RejectionDistance>12.5</RejectionDistance></ParticleSystemInstance>");
        auto* setInstance = static_cast<CParticleSystemInstance*>(set.get());
        // Without a SizeScale the scale is 1. The Duration of 9 replaces this emitter's 5, and the
        // RejectionDistance of 12.5 replaces its fade distance of 70.
        EXPECT_EQ(setInstance->getEmitterInstanceAt(1)->m_scale, 1.0f);
        EXPECT_EQ(setInstance->getEmitterInstanceAt(1)->m_duration, 9.0f);
        EXPECT_EQ(setInstance->getEmitterInstanceAt(1)->m_fadeDistance, 12.5);

        // Gives the name to a resource of another kind. The loader must refuse it with the same
        // message as a name that does not exist.
        makeMesh("LoaderNotASystem");
        EXPECT_EQ(loadError("<ParticleSystemInstance><System>NoLoaderSystem</System></ParticleSystemInstance>"),
                  "Could not locate particle system NoLoaderSystem\n");
        EXPECT_EQ(loadError("<ParticleSystemInstance><System>LoaderNotASystem</System></ParticleSystemInstance>"),
                  "Could not locate particle system LoaderNotASystem\n");
    }
} // namespace
