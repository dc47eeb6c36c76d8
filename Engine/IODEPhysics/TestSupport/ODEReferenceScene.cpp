/*
 * Builds one repeatable scene of walls and falling bodies and runs it through two drivers, one
 * calling ODE directly and one going through the engine's world. Both add the walls and then the
 * bodies in the scene's order and make one step while constructing, so after equal numbers of step
 * calls getPosition can be compared index by index.
 */
#include "IODEPhysics/TestSupport/ODEReferenceScene.h"

#include "IODEPhysics/CODEPhysics.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"

#include <cstring>

namespace Orvane::Engine
{
    SODEReferenceScene SODEReferenceScene::make(int bodyCount)
    {
        // Inner half extent of the room and the thickness of its walls.
        constexpr double room = 12.0;
        constexpr double wall = 2.0;
        // 28 with these numbers. Each wall is centred 12 + 1 = 13 from the middle, so its inner
        // face lies at 12, and the full outer size makes walls overlap at the edges, leaving no
        // gap.
        const double outer = 2.0 * (room + wall);
        SODEReferenceScene scene;
        scene.walls = {
            {0.0, -room - wall / 2, 0.0, outer, wall, outer}, {0.0, room + wall / 2, 0.0, outer, wall, outer},
            {-room - wall / 2, 0.0, 0.0, wall, outer, outer}, {room + wall / 2, 0.0, 0.0, wall, outer, outer},
            {0.0, 0.0, -room - wall / 2, outer, outer, wall}, {0.0, 0.0, room + wall / 2, outer, outer, wall}};
        std::uint32_t seed = 12345u;
        auto jitter = [&seed]()
        {
            // Wraps at 32 bits. The first call leaves seed at 87628868, whose bits 8 to 23 are
            // 14620, so it returns 14620 / 65535 * 0.2 - 0.1, about -0.055.
            seed = seed * 1664525u + 1013904223u;
            return ((seed >> 8) & 0xFFFF) / 65535.0 * 0.2 - 0.1;
        };
        for (int i = 0; i < bodyCount; ++i)
        {
            // Body 237 gets gx 7, gz 3 and gy 2, so it starts near (5, -4, -3). With cells 2
            // apart, shapes 1 wide and jitter up to 0.1, neighbours start at least 0.8 apart.
            const int gx = i % 10, gz = (i / 10) % 10, gy = i / 100;
            scene.bodies.push_back(
                {-9.0 + gx * 2.0 + jitter(), -8.0 + gy * 2.0 + jitter(), -9.0 + gz * 2.0 + jitter(), i % 2 == 0});
        }
        return scene;
    }

    CPlainODEScene::CPlainODEScene(const SODEReferenceScene& scene) : m_scene(scene)
    {
        IODEPhysics::acquireLibrary();
        IODEPhysics::prepareThread();
        m_world = dWorldCreate();
        m_space = dHashSpaceCreate(nullptr);
        m_contacts = dJointGroupCreate(0);
        dWorldSetAutoDisableFlag(m_world, 0);
        for (const SODEReferenceScene::SWall& wall : scene.walls)
        {
            dGeomID geometry = dCreateBox(m_space, wall.sizeX, wall.sizeY, wall.sizeZ);
            dGeomSetPosition(geometry, wall.x, wall.y, wall.z);
        }
        for (const SODEReferenceScene::SBody& placed : scene.bodies)
        {
            dBodyID body = dBodyCreate(m_world);
            dMass mass;
            dMassSetZero(&mass);
            dGeomID geometry = nullptr;
            if (placed.sphere)
            {
                // Both shapes have a total mass of 1, so step can pass the gravity value itself as
                // the force.
                dMassSetSphereTotal(&mass, 1.0, 0.5);
                geometry = dCreateSphere(m_space, 0.5);
            }
            else
            {
                dMassSetBoxTotal(&mass, 1.0, 1.0, 1.0, 1.0);
                geometry = dCreateBox(m_space, 1.0, 1.0, 1.0);
            }
            dBodySetMass(body, &mass);
            dGeomSetBody(geometry, body);
            dBodySetPosition(body, placed.x, placed.y, placed.z);
            m_bodies.push_back(body);
        }
        step();
    }

    CPlainODEScene::~CPlainODEScene()
    {
        // Contact joints go before their world, and the space, which destroys its geometries,
        // before the bodies they are attached to; the library is released last.
        dJointGroupDestroy(m_contacts);
        dSpaceDestroy(m_space);
        dWorldDestroy(m_world);
        IODEPhysics::releaseLibrary();
    }

    void CPlainODEScene::_onNear(void* data, dGeomID g1, dGeomID g2)
    {
        auto* scene = static_cast<CPlainODEScene*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        // Walls have no body and overlap at their edges; without this test they would get contact
        // joints that join nothing.
        if (b1 == nullptr && b2 == nullptr)
        {
            return;
        }
        if (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact))
        {
            return;
        }
        // dCollide fills only the geom part, so the surface settings are written here, afresh for
        // each pair because the buffer is reused.
        for (dContact& contact : scene->m_buffer)
        {
            std::memset(&contact, 0, sizeof(contact));
            contact.surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
            contact.surface.mu = 1e12f;
            contact.surface.bounce = 0.001f;
            contact.geom.side1 = -1;
        }
        // The stride puts each result into the geom of the next dContact; 64 is the buffer's
        // length.
        const int count = dCollide(g1, g2, 64, &scene->m_buffer[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i)
        {
            dJointID joint = dJointCreateContact(scene->m_world, scene->m_contacts, &scene->m_buffer[i]);
            dJointAttach(joint, b1, b2);
        }
    }

    void CPlainODEScene::step()
    {
        // The previous step's contact joints must go first, or they would keep acting on the
        // bodies.
        dJointGroupEmpty(m_contacts);
        dSpaceCollide(m_space, this, &_onNear);
        for (dBodyID body : m_bodies)
        {
            // ODE clears the accumulated forces after a step, so gravity is set again each time.
            dBodySetForce(body, 0.0, m_scene.gravity, 0.0);
        }
        // Seeded as the engine's space seeds each step.
        dRandSetSeed(CODESpace::StepSeed);
        dWorldQuickStep(m_world, m_scene.timeStep);
    }

    SVec3DD CPlainODEScene::getPosition(std::size_t body) const
    {
        const dReal* p = dBodyGetPosition(m_bodies[body]);
        return SVec3DD(p[0], p[1], p[2]);
    }

    CEngineODEScene::CEngineODEScene(const SODEReferenceScene& scene) : m_scene(scene)
    {
        m_world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(static_cast<float>(scene.timeStep), 15.0f));
        m_world->setGravity(SVec3DF(0.0f, static_cast<float>(scene.gravity), 0.0f));
        m_world->setStepListener(&m_listener);
        m_space = CRefPtr<CPhysicsSpace>::adopt(m_world->createSpace());
        for (const SODEReferenceScene::SWall& wall : scene.walls)
        {
            auto body = CRefPtr<CPhysicsBody>::adopt(m_world->createBoxBody(
                SVec3DF(static_cast<float>(wall.sizeX), static_cast<float>(wall.sizeY), static_cast<float>(wall.sizeZ)),
                PHYSICS_BODY_STATIC));
            body->setPosition(SVec3DD(wall.x, wall.y, wall.z), true);
            m_space->addBody(body.get());
            m_walls.push_back(body);
        }
        for (const SODEReferenceScene::SBody& placed : scene.bodies)
        {
            CPhysicsBody* made = placed.sphere
                                     ? m_world->createSphereBody(0.5f, PHYSICS_BODY_DYNAMIC)
                                     : m_world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC);
            auto body = CRefPtr<CPhysicsBody>::adopt(made);
            body->setPosition(SVec3DD(placed.x, placed.y, placed.z), true);
            m_space->addBody(body.get());
            m_bodies.push_back(body);
        }
        // The first step call starts a step at once, as the plain scene's constructor steps once.
        m_world->step(0.0f);
        m_world->completeStep();
    }

    CEngineODEScene::~CEngineODEScene()
    {
        // Finishes any step under way before the bodies, the space and the world are let go, in
        // that order, while m_listener, given to the world by address, still exists.
        m_world->completeStep();
        m_bodies.clear();
        m_walls.clear();
        m_space = nullptr;
        m_world = nullptr;
    }

    void CEngineODEScene::step()
    {
        // The default 1/64 is exact in float, so the cast loses nothing.
        m_world->step(static_cast<float>(m_scene.timeStep));
        m_world->completeStep();
    }

    SVec3DD CEngineODEScene::getPosition(std::size_t body)
    {
        return m_bodies[body]->getLatestState().position;
    }
} // namespace Orvane::Engine
