// One fixed step of 1,000 dynamic bodies (500 spheres, 500 boxes) falling in a closed box of six static
// boxes: through the engine (step task, space passes, push, read-back, interpolation), and the same
// scene as a plain ODE loop (hash space, dSpaceCollide, contact joints, dWorldQuickStep) for reference.
// Both run the same number of steps from the same start, so they see the same pile-up.
#include "IKernel/Patterns/CRefPtr.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsStep.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr double StepDt = 1.0 / 64.0;
    constexpr int BodyCount = 1000;
    constexpr int StepCount = 200;
    constexpr double Gravity = -9.81;
    // Inner half extent of the closed box and its wall thickness.
    constexpr double Room = 12.0;
    constexpr double Wall = 2.0;

    struct SPlacedBody
    {
        double x, y, z;
        bool sphere;
    };

    // A grid of bodies in the upper part of the room, jittered so that they do not stack exactly.
    std::vector<SPlacedBody> placeBodies()
    {
        std::vector<SPlacedBody> bodies;
        std::uint32_t seed = 12345u;
        auto jitter = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return ((seed >> 8) & 0xFFFF) / 65535.0 * 0.2 - 0.1;
        };
        for (int i = 0; i < BodyCount; ++i)
        {
            const int gx = i % 10, gz = (i / 10) % 10, gy = i / 100;
            bodies.push_back({-9.0 + gx * 2.0 + jitter(), -8.0 + gy * 2.0 + jitter(), -9.0 + gz * 2.0 + jitter(),
                              i % 2 == 0});
        }
        return bodies;
    }

    // Wall centres and full sizes: floor, ceiling and four sides.
    struct SWall
    {
        double x, y, z, sx, sy, sz;
    };
    std::vector<SWall> walls()
    {
        const double outer = 2.0 * (Room + Wall);
        return {{0.0, -Room - Wall / 2, 0.0, outer, Wall, outer}, {0.0, Room + Wall / 2, 0.0, outer, Wall, outer},
                {-Room - Wall / 2, 0.0, 0.0, Wall, outer, outer}, {Room + Wall / 2, 0.0, 0.0, Wall, outer, outer},
                {0.0, 0.0, -Room - Wall / 2, outer, outer, Wall}, {0.0, 0.0, Room + Wall / 2, outer, outer, Wall}};
    }

    class CBenchmarkListener : public CPhysicsStep
    {
    public:
        void onPreStep(float) override {}
        void onSpaceStep(CPhysicsSpace*, float) override {}
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 2; }
        void onPostStep(float) override {}
    };

    // The plain loop's contact step, with the engine's default material on both sides.
    struct SPlainScene
    {
        dWorldID world = nullptr;
        dSpaceID space = nullptr;
        dJointGroupID contacts = nullptr;
        dContact buffer[64];
    };

    void plainNear(void* data, dGeomID g1, dGeomID g2)
    {
        auto* scene = static_cast<SPlainScene*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (b1 == nullptr && b2 == nullptr)
        {
            return;
        }
        if (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact))
        {
            return;
        }
        for (dContact& contact : scene->buffer)
        {
            std::memset(&contact, 0, sizeof(contact));
            contact.surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
            contact.surface.mu = 1e12f;
            contact.surface.bounce = 0.001f;
            contact.geom.side1 = -1;
        }
        const int count = dCollide(g1, g2, 64, &scene->buffer[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i)
        {
            dJointID joint = dJointCreateContact(scene->world, scene->contacts, &scene->buffer[i]);
            dJointAttach(joint, b1, b2);
        }
    }
} // namespace

static void BM_EngineStep(benchmark::State& state)
{
    auto world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(static_cast<float>(StepDt), 15.0f));
    world->setGravity(SVec3DF(0.0f, static_cast<float>(Gravity), 0.0f));
    CBenchmarkListener listener;
    world->setStepListener(&listener);
    auto space = CRefPtr<CPhysicsSpace>::adopt(world->createSpace());
    std::vector<CRefPtr<CPhysicsBody>> bodies;
    for (const SWall& wall : walls())
    {
        auto body = CRefPtr<CPhysicsBody>::adopt(world->createBoxBody(
            SVec3DF(static_cast<float>(wall.sx), static_cast<float>(wall.sy), static_cast<float>(wall.sz)),
            PHYSICS_BODY_STATIC));
        body->setPosition(SVec3DD(wall.x, wall.y, wall.z), true);
        space->addBody(body.get());
        bodies.push_back(body);
    }
    for (const SPlacedBody& placed : placeBodies())
    {
        CPhysicsBody* made = placed.sphere ? world->createSphereBody(0.5f, PHYSICS_BODY_DYNAMIC)
                                           : world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC);
        auto body = CRefPtr<CPhysicsBody>::adopt(made);
        body->setPosition(SVec3DD(placed.x, placed.y, placed.z), true);
        space->addBody(body.get());
        bodies.push_back(body);
    }
    world->step(0.0f);
    world->completeStep();
    for (auto _ : state)
    {
        world->step(static_cast<float>(StepDt));
        world->completeStep();
    }
    benchmark::DoNotOptimize(bodies.back()->getLatestState().position.y);
    state.counters["bodyY"] = bodies.back()->getLatestState().position.y;
    bodies.clear();
    space = nullptr;
    world = nullptr;
}
BENCHMARK(BM_EngineStep)->Iterations(StepCount)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PlainODEStep(benchmark::State& state)
{
    IODEPhysics::acquireLibrary();
    SPlainScene scene;
    scene.world = dWorldCreate();
    scene.space = dHashSpaceCreate(nullptr);
    scene.contacts = dJointGroupCreate(0);
    dWorldSetAutoDisableFlag(scene.world, 0);
    for (const SWall& wall : walls())
    {
        dGeomID geometry = dCreateBox(scene.space, wall.sx, wall.sy, wall.sz);
        dGeomSetPosition(geometry, wall.x, wall.y, wall.z);
    }
    std::vector<dBodyID> bodies;
    for (const SPlacedBody& placed : placeBodies())
    {
        dBodyID body = dBodyCreate(scene.world);
        dMass mass;
        dMassSetZero(&mass);
        dGeomID geometry = nullptr;
        if (placed.sphere)
        {
            dMassSetSphereTotal(&mass, 1.0, 0.5);
            geometry = dCreateSphere(scene.space, 0.5);
        }
        else
        {
            dMassSetBoxTotal(&mass, 1.0, 1.0, 1.0, 1.0);
            geometry = dCreateBox(scene.space, 1.0, 1.0, 1.0);
        }
        dBodySetMass(body, &mass);
        dGeomSetBody(geometry, body);
        dBodySetPosition(body, placed.x, placed.y, placed.z);
        bodies.push_back(body);
    }
    for (auto _ : state)
    {
        dJointGroupEmpty(scene.contacts);
        dSpaceCollide(scene.space, &scene, &plainNear);
        for (dBodyID body : bodies)
        {
            dBodySetForce(body, 0.0, Gravity, 0.0);
        }
        dWorldQuickStep(scene.world, StepDt);
    }
    state.counters["bodyY"] = dBodyGetPosition(bodies.back())[1];
    dJointGroupDestroy(scene.contacts);
    dSpaceDestroy(scene.space);
    dWorldDestroy(scene.world);
    IODEPhysics::releaseLibrary();
}
BENCHMARK(BM_PlainODEStep)->Iterations(StepCount)->Unit(benchmark::kMillisecond)->UseRealTime();
