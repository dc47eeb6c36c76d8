#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/CPhysicsStep.h"

#include <ode/ode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CODEPhysics;

    // A closed room of six static boxes with dynamic spheres and cubes (alternately) on a jittered grid in
    // its upper part, falling into a pile: the scene on which the engine's step over ODE is checked and
    // measured against ODE driven by hand.
    struct SODEReferenceScene
    {
        struct SWall
        {
            double x, y, z, sizeX, sizeY, sizeZ;
        };
        struct SBody
        {
            double x, y, z;
            bool sphere;
        };

        std::vector<SWall> walls;
        std::vector<SBody> bodies;
        // Along y; a float value, as the world keeps it.
        double gravity = static_cast<double>(-9.81f);
        double timeStep = 1.0 / 64.0;

        // Up to 1,000 bodies: ten by ten per layer.
        static SODEReferenceScene make(int bodyCount);
    };

    // The scene stepped by hand: hash space, dSpaceCollide, contact joints with the engine's default
    // material on both sides, gravity as a force, dWorldQuickStep. The constructor makes the first step,
    // as the engine's first step call does.
    class CPlainODEScene
    {
    public:
        explicit CPlainODEScene(const SODEReferenceScene& scene);
        ~CPlainODEScene();
        CPlainODEScene(const CPlainODEScene&) = delete;
        CPlainODEScene& operator=(const CPlainODEScene&) = delete;

        void step();
        SVec3DD getPosition(std::size_t body) const;
        std::size_t getBodyCount() const { return m_bodies.size(); }

    private:
        static void _onNear(void* data, dGeomID g1, dGeomID g2);

        SODEReferenceScene m_scene;
        dWorldID m_world = nullptr;
        dSpaceID m_space = nullptr;
        dJointGroupID m_contacts = nullptr;
        std::vector<dBodyID> m_bodies;
        dContact m_buffer[64];
    };

    // The same scene through the engine: a world over ODE with one space, static box walls, dynamic
    // sphere and box bodies, and a step listener that lets every pair collide fully. Each step is one
    // step call of a whole time step and completeStep. The constructor makes the first step.
    class CEngineODEScene
    {
    public:
        explicit CEngineODEScene(const SODEReferenceScene& scene);
        ~CEngineODEScene();
        CEngineODEScene(const CEngineODEScene&) = delete;
        CEngineODEScene& operator=(const CEngineODEScene&) = delete;

        void step();
        SVec3DD getPosition(std::size_t body);
        std::size_t getBodyCount() const { return m_bodies.size(); }

    private:
        class CListener : public CPhysicsStep
        {
        public:
            void onPreStep(float) override {}
            void onSpaceStep(CPhysicsSpace*, float) override {}
            std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 2; }
            void onPostStep(float) override {}
        };

        SODEReferenceScene m_scene;
        CListener m_listener;
        CRefPtr<CODEPhysics> m_world;
        CRefPtr<CPhysicsSpace> m_space;
        std::vector<CRefPtr<CPhysicsBody>> m_walls;
        std::vector<CRefPtr<CPhysicsBody>> m_bodies;
    };
} // namespace Orvane::Engine
