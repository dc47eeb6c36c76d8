/*
 * Checks how scene components behave when they are attached to nodes and stepped with fixed time
 * values, so results can be compared with hand-computed numbers. A shared fixture builds a scene
 * on a recording renderer and an entity manager. The tests make components bound to that scene,
 * add them to lights, transform nodes or objects, and then drive them through the node's update,
 * the entity manager or the scene. Refused attachments are checked by exception type, and mostly
 * by exact message too. Two tests use a second thread to show that tree changes requested there
 * wait in a queue until the scene is updated.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/System/CThread.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Components/CLightFadeComponent.h"
#include "ISceneGraph/Components/CSocketComponent.h"
#include "ISceneGraph/Components/CTimedComponent.h"
#include "ISceneGraph/Components/CVelocityComponent.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "MainThreadScope.h"

using namespace Orvane::Engine;

namespace
{
    // Builds a fresh scene for each test. References held as locals in a test body are dropped
    // before the fixture's destructor runs, so those nodes and components let go while the scene
    // still exists.
    class SceneComponentTest : public ::testing::Test
    {
    protected:
        SceneComponentTest()
        {
            // The name manager goes in first because the next steps build a CNameTag. The renderer
            // must also be initialised before the scene receives its pointer.
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        ~SceneComponentTest() override
        {
            // Teardown runs in reverse: the scene reference is cleared while the renderer and the
            // name manager it was built with are still there.
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // The returned reference keeps the light alive after a fade takes it off the root node, so
        // a test can still inspect it.
        CRefPtr<CPointLight> attachedLight()
        {
            CRefPtr<CPointLight> light = resources()->createPointLight();
            m_scene->getRootNode()->addChild(light.get());
            return light;
        }

        // Passes the fixture's scene as the first constructor argument, so callers give only the
        // arguments specific to the component.
        template <typename T, typename... A> CRefPtr<T> make(A&&... arguments)
        {
            return CRefPtr<T>::adopt(new T(m_scene.get(), std::forward<A>(arguments)...));
        }

        // Returns a std::string so that EXPECT_EQ compares characters, not pointers.
        static std::string messageOf(const CException& exception) { return exception.getMessage().getBuffer(); }

        // Initialised before the constructor body runs, which passes its address to the scene.
        // Being declared ahead of m_scene, it is also destroyed after it.
        CEntityManager m_entities{4};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
    };

    // Adds only a type id and inherits the constructors, so the timer test exercises the base
    // class's timing alone.
    class CTestTimer : public CTimedComponent
    {
    public:
        using CTimedComponent::CTimedComponent;
        std::int32_t getTypeID() const override { return 1; }
    };

    using SSceneComponentMainThread = Testing::SMainThreadScope;
} // namespace

TEST_F(SceneComponentTest, TimerPeriodPhaseAndWrap)
{
    struct SCase
    {
        float period;
        float phase;
        float expectedPeriod;
        float expectedTime;
    };
    // Phase is a fraction of the period, limited to 0 through 1: a phase of 0.25 with period 2
    // starts at 0.5, 1.5 starts at the full 2.0, and -1 starts at 0. A zero period is raised to
    // 0.001.
    const SCase cases[] = {{0.0f, 0.0f, 0.001f, 0.0f}, {2.0f, 1.5f, 2.0f, 2.0f}, {2.0f, -1.0f, 2.0f, 0.0f},
                           {2.0f, 0.25f, 2.0f, 0.5f}};
    for (const SCase& c : cases)
    {
        CRefPtr<CTestTimer> timer = make<CTestTimer>(c.period, c.phase);
        EXPECT_EQ(timer->getPeriod(), c.expectedPeriod) << c.period << " " << c.phase;
        EXPECT_EQ(timer->getTime(), c.expectedTime) << c.period << " " << c.phase;
    }
    CRefPtr<CTestTimer> timer = make<CTestTimer>(1.0f, 0.0f);
    timer->update(0.6f);
    EXPECT_FLOAT_EQ(timer->getTime(), 0.6f);
    // The sum is 1.2 against a period of 1. The timer restarts at 0 and does not carry the
    // remaining 0.2 over.
    timer->update(0.6f);
    EXPECT_EQ(timer->getTime(), 0.0f) << "the excess is dropped";
}

TEST_F(SceneComponentTest, AttachmentChecks)
{
    CRefPtr<CTransformNode> plain = resources()->createTransformNode(CNameTag("Plain"));
    CRefPtr<CLightBlinkComponent> blink = make<CLightBlinkComponent>(1.0f, 1.0f);
    // A try block is used instead of EXPECT_THROW because the message is compared as well,
    // including its final newline.
    try
    {
        plain->addComponent(blink.get());
        FAIL() << "a blink went on a node that is not a light";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Light component can only be attached to a light\n");
    }
    // A refused component must stay unattached, with no parent left over from the failed call.
    EXPECT_EQ(blink->getParent(), nullptr);
    CRefPtr<CLightFadeComponent> fade = make<CLightFadeComponent>(1.0f);
    EXPECT_THROW(plain->addComponent(fade.get()), CInvalidArgumentException);

    // An entity that is not a scene node refuses every scene component.
    class CBareEntity : public CEntity
    {
    };
    CRefPtr<CEntity> bare = CRefPtr<CEntity>::adopt(new CBareEntity());
    CRefPtr<CVelocityComponent> velocity = make<CVelocityComponent>(SVec3DD(1.0, 0.0, 0.0));
    try
    {
        bare->addComponent(velocity.get());
        FAIL() << "a scene component went on a bare entity";
    }
    catch (const CInvalidOperationException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Scene component can only be attached on a scene node entity\n");
    }

    // The component takes the node's switch, and the node forwards later changes.
    plain->setEnabled(false);
    // This is the same component the bare entity refused, so it also shows that a refusal leaves a
    // component fit to attach elsewhere.
    plain->addComponent(velocity.get());
    EXPECT_FALSE(velocity->isEnabled());
    plain->setEnabled(true);
    EXPECT_TRUE(velocity->isEnabled());
    EXPECT_EQ(velocity->getTypeID(), static_cast<std::int32_t>(CNameTag("Velocity").getID()));
}

TEST_F(SceneComponentTest, BlinkTogglesItsLightAndKeepsAnOutsideSwitchDark)
{
    CRefPtr<CPointLight> light = attachedLight();
    // With probability 1 the light toggles at the end of every period. Steps of 0.25 against a
    // period of 0.5 mean every second update toggles: on, off, off, on, and then the same again.
    CRefPtr<CLightBlinkComponent> blink = make<CLightBlinkComponent>(0.5f, 1.0f);
    light->addComponent(blink.get());
    std::vector<bool> states;
    for (int i = 0; i < 8; ++i)
    {
        light->update(0.25f);
        states.push_back(light->isEnabled());
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false, false, true, true, false, false, true}));
    EXPECT_TRUE(blink->isEnabled()) << "the toggles leave the component's own switch";

    light->setEnabled(false);
    EXPECT_FALSE(blink->isEnabled());
    // Each step is a whole period, so a blink that was still running would light the lamp on the
    // first pass.
    for (int i = 0; i < 4; ++i)
    {
        light->update(0.5f);
        EXPECT_FALSE(light->isEnabled()) << i;
    }

    // With probability 0 the light only blinks on a random value of exactly 0.
    light->setEnabled(true);
    CRefPtr<CLightBlinkComponent> rare = make<CLightBlinkComponent>(0.5f, 0.0f);
    // The first blink has to go, since its probability of 1 would toggle the light on each update
    // and hide what the new one does.
    light->removeComponent(blink.get());
    light->addComponent(rare.get());
    // A fixed seed makes the random sequence repeatable. The qualified name selects the engine's
    // generator, not the C library function of the same name.
    Orvane::Engine::srand(1);
    int toggles = 0;
    bool last = light->isEnabled();
    for (int i = 0; i < 50; ++i)
    {
        light->update(0.5f);
        // Counts changes between successive updates, so a toggle that is later undone still
        // counts.
        toggles += light->isEnabled() != last ? 1 : 0;
        last = light->isEnabled();
    }
    EXPECT_EQ(toggles, 0);
}

TEST_F(SceneComponentTest, FadeHalvesThenRemovesTheLight)
{
    CRefPtr<CPointLight> light = attachedLight();
    light->setIntensity(8.0);
    CRefPtr<CLightFadeComponent> fade = make<CLightFadeComponent>(2.0f);
    light->addComponent(fade.get());
    // The starting intensity is taken from the light by the time it is attached, so setIntensity
    // has to come first.
    EXPECT_EQ(fade->m_startIntensity, 8.0f);
    // Half of the 2 second fade has passed, so the intensity is 8 * (1 - 0.5) = 4.
    light->update(1.0f);
    EXPECT_DOUBLE_EQ(light->getIntensity(), 4.0);
    EXPECT_EQ(light->getParent(), m_scene->getRootNode());
    light->update(1.0f);
    // The fade ends at the light's cutoff intensity, and the same update takes the light off its
    // parent.
    EXPECT_EQ(light->getIntensity(), light->getCutoffIntensity());
    EXPECT_EQ(light->getParent(), nullptr);
    // The component is still on the detached light, so a further update must cope with having no
    // parent to leave.
    light->update(1.0f);
    EXPECT_EQ(light->getParent(), nullptr);

    CRefPtr<CPointLight> kept = attachedLight();
    CRefPtr<CLightFadeComponent> squared = make<CLightFadeComponent>(2.0f);
    // The power applies to the remaining fraction. Halfway through, a starting intensity of 1
    // becomes 0.5 squared, or 0.25.
    squared->m_fadePower = 2.0f;
    squared->m_removeAtEnd = false;
    kept->addComponent(squared.get());
    kept->update(1.0f);
    EXPECT_DOUBLE_EQ(kept->getIntensity(), 0.25);
    // This step runs well past the end of the fade. With m_removeAtEnd off, the light stays under
    // the root.
    kept->update(5.0f);
    EXPECT_EQ(kept->getParent(), m_scene->getRootNode());
}

TEST_F(SceneComponentTest, FadesOnWorkerThreadsDetachOnTheMainThread)
{
    SSceneComponentMainThread mainThread;
    CRefPtr<CTransformNode> parent = resources()->createTransformNode(CNameTag("Parent"));
    m_scene->getRootNode()->addChild(parent.get());
    parent->getWorldPosition();
    std::vector<CRefPtr<CPointLight>> lights;
    for (int i = 0; i < 200; ++i)
    {
        CRefPtr<CPointLight> light = resources()->createPointLight();
        parent->addChild(light.get());
        light->getWorldPosition();
        // The 0.5 second fade is shorter than the single 1 second step below, so all 200 lights
        // finish in the same frame.
        CRefPtr<CLightFadeComponent> fade = make<CLightFadeComponent>(0.5f);
        light->addComponent(fade.get());
        lights.push_back(light);
    }
    // The frame is updated off the main thread: the manager spreads the fades over pool workers, or runs
    // them on the calling thread when the process may use one processor only.
    std::thread frame([&] { EXPECT_NO_THROW(m_entities.update(1.0f)); });
    frame.join();
    // Whatever the workers asked for waits; the next scene update applies it.
    EXPECT_EQ(m_scene->getQueuedTreeChangeCount(), lights.size());
    for (const CRefPtr<CPointLight>& light : lights)
    {
        // The tree must look unchanged until the scene update, even though each removal has
        // already been requested.
        EXPECT_EQ(light->getParent(), parent.get());
    }
    m_scene->update(0.0f);
    EXPECT_EQ(m_scene->getQueuedTreeChangeCount(), 0u);
    for (const CRefPtr<CPointLight>& light : lights)
    {
        EXPECT_EQ(light->getParent(), nullptr);
        EXPECT_EQ(light->getIntensity(), light->getCutoffIntensity());
    }
    // Goes by slots, not by a child count, so the check holds whether emptied slots are kept or
    // dropped.
    for (std::uint32_t i = 0; i < parent->getChildSlotCount(); ++i)
    {
        EXPECT_EQ(parent->getChild(i), nullptr);
    }
}

TEST_F(SceneComponentTest, QueuedTreeChangesWaitForTheNextUpdate)
{
    CRefPtr<CTransformNode> parent = resources()->createTransformNode(CNameTag("Parent"));
    CRefPtr<CTransformNode> child = resources()->createTransformNode(CNameTag("Child"));
    SSceneComponentMainThread mainThread;
    std::thread worker([&] {
        m_scene->requestAddChild(parent.get(), child.get());
        // The repeated request is deliberate. Both are queued, giving a count of 2, and applying
        // the second must leave the child under the same parent.
        m_scene->requestAddChild(parent.get(), child.get());
    });
    worker.join();
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(m_scene->getQueuedTreeChangeCount(), 2u);
    m_scene->update(0.0f);
    EXPECT_EQ(child->getParent(), parent.get());
    m_scene->requestRemoveChild(parent.get(), child.get());
    EXPECT_EQ(child->getParent(), nullptr) << "at once on the main thread";
}

TEST_F(SceneComponentTest, VelocityMovesTransformNodesOnly)
{
    CRefPtr<CTransformNode> node = resources()->createTransformNode(CNameTag("Mover"));
    node->setPosition(SVec3DD(1.0, 2.0, 3.0));
    CRefPtr<CVelocityComponent> velocity = make<CVelocityComponent>(SVec3DD(2.0, 0.0, -4.0));
    node->addComponent(velocity.get());
    // Position advances by velocity times time: x is 1 + 2 * 0.5 = 2 and z is 3 - 4 * 0.5 = 1.
    node->update(0.5f);
    EXPECT_EQ(node->getPosition().x, 2.0);
    EXPECT_EQ(node->getPosition().z, 1.0);

    // A plain scene node is not a transform node, so the velocity has nothing to move. The
    // component still attaches, and its update must pass quietly.
    CRefPtr<CSceneNode> plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("Plain"), m_scene.get(), 4));
    CRefPtr<CVelocityComponent> idle = make<CVelocityComponent>(SVec3DD(2.0, 0.0, 0.0));
    plain->addComponent(idle.get());
    EXPECT_NO_THROW(plain->update(1.0f));
}

TEST_F(SceneComponentTest, SocketPlacesItsNodeAtTheNamedSocket)
{
    CArray<CRefPtr<CMeshSocket>> sockets;
    CRefPtr<CMeshSocket> gun = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
    gun->m_nameID = CNameTag("Gun").getID();
    gun->m_position = SVec3DF(1.0f, 2.0f, 3.0f);
    // A quarter turn about y.
    gun->m_rotation = SVec4DF(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f));
    sockets.add(gun);
    const SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
    const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
        new CRenderMesh(CNameTag("HullPart"), m_renderer, nullptr, box, SSphere3DD::fromBox(box), 0, 0));
    CRefPtr<CStaticMesh> mesh =
        m_renderer->getGeometryManager()->createStaticMesh(CNameTag("Hull"), nullptr, &segment, 1, box, 0, 0, sockets);
    CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
    CRefPtr<CObject> ship = resources()->createObject(instance.get(), CNameTag("Ship"));

    CRefPtr<CTransformNode> barrel = resources()->createTransformNode(CNameTag("Barrel"));
    CRefPtr<CSocketComponent> socket = make<CSocketComponent>(CNameTag("Gun").getID());
    // The node must be set before the component is attached, as setNode throws afterwards.
    // Attaching then makes the barrel a child of the ship.
    socket->setNode(barrel.get());
    socket->m_offset = SVec3DD(0.0, 0.0, 1.0);
    ship->addComponent(socket.get());
    EXPECT_EQ(barrel->getParent(), ship.get());
    // The offset turns with the socket: z becomes x.
    EXPECT_NEAR(barrel->getPosition().x, 2.0, 1e-6);
    EXPECT_NEAR(barrel->getPosition().y, 2.0, 1e-6);
    EXPECT_NEAR(barrel->getPosition().z, 3.0, 1e-6);
    EXPECT_NEAR(barrel->getRotation().y, std::sin(0.7853982f), 1e-6);
    try
    {
        socket->setNode(nullptr);
        FAIL() << "the node changed while attached";
    }
    catch (const CInvalidOperationException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Component already attached to a node, dettach it first\n");
    }
    // Removing the component also takes the node it placed off the ship.
    ship->removeComponent(socket.get());
    EXPECT_EQ(barrel->getParent(), nullptr);

    // A socket the mesh lacks attaches without error and leaves the node alone.
    CRefPtr<CTransformNode> lamp = resources()->createTransformNode(CNameTag("Lamp"));
    lamp->setPosition(SVec3DD(7.0, 0.0, 0.0));
    CRefPtr<CSocketComponent> missing = make<CSocketComponent>(CNameTag("Light").getID());
    missing->setNode(lamp.get());
    EXPECT_NO_THROW(ship->addComponent(missing.get()));
    EXPECT_EQ(lamp->getParent(), nullptr);
    EXPECT_EQ(lamp->getPosition().x, 7.0);

    CRefPtr<CSocketComponent> onPlain = make<CSocketComponent>(CNameTag("Gun").getID());
    try
    {
        // The lamp is a transform node but not an object, so attaching is refused even though no
        // node was set on this socket component.
        lamp->addComponent(onPlain.get());
        FAIL() << "a socket component went on a node that is not an object";
    }
    catch (const CInvalidOperationException& exception)
    {
        EXPECT_EQ(messageOf(exception), "Parent node must be an object\n");
    }
}
