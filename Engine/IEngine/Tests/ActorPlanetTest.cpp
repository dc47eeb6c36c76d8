/*
 * Loads Planet elements and checks the planets, nodes and errors they lead to. A Planet element
 * names a file that the loader looks up as $Config/<File>.xml, so the fixture points that alias at
 * the temporary folder and writes one world.xml for the tests to share. The fixture also swaps in
 * a loader that logs its ground hooks and gives the application a planet manager, both of which
 * must be in place before a planet is loaded. Loaded planets gather in the loader's list, which
 * the tests read by index.
 */
#include "ActorLoaderTestSupport.h"

#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Notes the planet and type each ground hook is handed.
    class CGroundHookLoader : public CActorLoader
    {
    public:
        using CActorLoader::CActorLoader;

        // Logs the call and then runs the default, so planets get the same ground as with the
        // plain loader.
        void createPlanetGroundNode(CRefPtr<CMaterialNode>& out, const CString& planetName, const CString& planetType,
                                    void* userData) override
        {
            m_calls.push_back(std::string("node ") + planetName.getBuffer() + " " + planetType.getBuffer());
            CActorLoader::createPlanetGroundNode(out, planetName, planetType, userData);
        }

        void createPlanetGroundOverride(CRefPtr<CMaterialNode>& out, const CString& planetName, const CString& planetType,
                                        void* userData) override
        {
            m_calls.push_back(std::string("override ") + planetName.getBuffer() + " " + planetType.getBuffer());
            CActorLoader::createPlanetGroundOverride(out, planetName, planetType, userData);
        }

        // Both hooks write to this one list, so it also shows the order in which they ran.
        std::vector<std::string> m_calls;
    };

    // Planet files under $Config, the temporary folder, and the application's planet manager.
    class ActorPlanetTest : public CActorLoaderTest
    {
    protected:
        // The base fixture's constructor has already made the renderer, the scene and the
        // application that are used here.
        ActorPlanetTest()
        {
            CFileUtils::setAlias("Config", m_folder.path().c_str());
            // The recording renderer cannot compile the planet sky: a stand-in of its name is found instead.
            m_sky = CRefPtr<CCompiledMaterial>::adopt(
                new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), m_renderer));
            m_loader = CRefPtr<CGroundHookLoader>::adopt(new CGroundHookLoader(m_application.get()));
            // Replaces the plain loader of the base fixture, so loader() and load() now reach the
            // logging one.
            m_application->m_actorLoader = m_loader;
            m_application->m_planetManager =
                CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene(), nullptr, false));
            writeFile("world.xml", "<Planet><Global><Radius Value='300'/><Position X='2'/></Global></Planet>");
        }

        // Runs before the base destructor, which shuts the application down and releases the
        // renderer, so the planet manager and the sky material are let go while both still exist.
        ~ActorPlanetTest() override
        {
            m_loader = nullptr;
            m_application->m_planetManager = nullptr;
            m_sky = nullptr;
            // The alias is set through static functions and not on the fixture, so it would
            // otherwise outlast this test.
            CFileUtils::removeAlias("Config");
        }

        CRefPtr<CCompiledMaterial> m_sky;
        CRefPtr<CGroundHookLoader> m_loader;
    };

    TEST_F(ActorPlanetTest, PlanetsLoadByTypeFromTheirConfigFile)
    {
        CRefPtr<CTransformNode> giant = load("<Planet Type='GasGiant' Name='jove' File='world'/>", scene()->getRootNode());
        ASSERT_EQ(loader().getPlanets().getSize(), 1u);
        auto* jove = dynamic_cast<CGasGiantPlanet*>(loader().getPlanets()[0].get());
        ASSERT_NE(jove, nullptr);
        EXPECT_EQ(jove->getName(), CNameTag("jove"));
        EXPECT_FLOAT_EQ(jove->getDesc().m_radius, 300.0f);
        // The node that load() returns is the planet's own node, not a wrapper around it.
        EXPECT_EQ(giant.get(), jove->getNode());
        EXPECT_EQ(giant->getParent(), scene()->getRootNode());
        // The file's position stays unless the element places the node itself.
        EXPECT_EQ(giant->getPosition(), SVec3DD(2.0, 0.0, 0.0));
        // A gas giant asks for no ground, so neither hook is called.
        EXPECT_TRUE(m_loader->m_calls.empty());

        CRefPtr<CTransformNode> earth = load("<Planet Type='terrestrial' Name='earth' File='world'><Position Y='5'/></Planet>");
        ASSERT_EQ(loader().getPlanets().getSize(), 2u);
        EXPECT_NE(dynamic_cast<CTerrestrialPlanet*>(loader().getPlanets()[1].get()), nullptr);
        // The element gives only Y, so x keeps the 2 from the file and is not reset to 0.
        EXPECT_EQ(earth->getPosition(), SVec3DD(2.0, 5.0, 0.0));
        // Each hook is called once, the node before the override, with the name and type written
        // in the element.
        EXPECT_EQ(m_loader->m_calls, (std::vector<std::string>{"node earth terrestrial", "override earth terrestrial"}));
        // Only the giant was loaded under the scene's root, so only it has to be taken off again.
        scene()->getRootNode()->removeChild(giant.get());
    }

    TEST_F(ActorPlanetTest, TheFileIsCheckedBeforeTheType)
    {
        EXPECT_EQ(loadError("<Planet Type='moon' File='world'/>"), "Unknown planet type\n");
        EXPECT_EQ(loadError("<Planet File='world'/>"), "Unknown planet type\n");
        // Both the type and the file are wrong here, and the file's error is the one reported.
        EXPECT_EQ(loadError("<Planet Type='moon' File='missing'/>"), "Target file '$Config/missing.xml' does not exist\n");
        // Without a File attribute the name is empty, which leaves just the extension in the path.
        EXPECT_EQ(loadError("<Planet Type='star'/>"), "Target file '$Config/.xml' does not exist\n");
        // None of the refused elements may leave an entry in the list.
        EXPECT_EQ(loader().getPlanets().getSize(), 0u);

        m_application->m_planetManager = nullptr;
        // The type and the file are both good, so the absent manager is the only thing left to
        // refuse.
        EXPECT_EQ(loadError("<Planet Type='gasgiant' File='world'/>"), "A planet needs the application's planet manager\n");
    }
} // namespace
