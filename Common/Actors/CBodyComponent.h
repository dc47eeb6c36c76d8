#pragma once

#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CKDTree;
    class CMyEntity;
    class CPhysicsBody;
    class CPhysicsBodyComponent;
    class CSceneNode;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// A physics body the actor's scene description attached to one of its nodes.
struct SSubBody
{
    Orvane::Engine::CRefPtr<Orvane::Engine::CTransformNode> m_node;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsBodyComponent> m_bodyComponent;
};

// An actor's physical presence: its main body (box, mesh or streaming mesh), an optional static
// collision body, the sub-bodies of its scene description and a hit mesh for exact ray tests.
class CBodyComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_SYNC_BODY_DRIVES_NODE = 1;
    static constexpr std::uint32_t C_SYNC_NODE_DRIVES_BODY = 2;
    // What each body's collision category holds: the body default 1 and the bit the game's collision
    // filter reads; sub-bodies only theirs.
    static constexpr std::uint32_t C_CATEGORY_MAIN = 1 | CKorvessa::C_CATEGORY_MAIN_BODY;
    static constexpr std::uint32_t C_CATEGORY_MAIN_WITH_COLLISION_BODY =
        1 | CKorvessa::C_CATEGORY_MAIN_WITH_COLLISION_BODY;
    static constexpr std::uint32_t C_CATEGORY_COLLISION_BODY = 1 | CKorvessa::C_CATEGORY_COLLISION_BODY;
    static constexpr std::uint32_t C_CATEGORY_SUB_BODY = CKorvessa::C_CATEGORY_SUB_BODY;

    CBodyComponent();
    ~CBodyComponent() override;

    // Reads "PhysicsBody", "CollisionBody" and "HitMesh"; failures are exceptions, which leave the
    // bodies made so far on the component.
    bool load(Orvane::Engine::CXMLNode* element);
    Orvane::Engine::CPhysicsBody* getBody() const { return m_body.get(); }
    // Sub-body i takes the name followed by "_" and i.
    void setBodyName(const Orvane::Engine::CString& name);
    // The main body and every sub-body; the collision body keeps its flags.
    void setBodyFlags(bool enabled, bool collisions);
    // The main body ignores the main body of that actor only; -1 ignores none.
    void setIgnoredActor(std::int32_t actorID);
    // Puts every sub-body where its node is, at once, when they differ by more than the scene's epsilons.
    void syncSubBodies();
    // Once per physics step of a locally simulated actor: the accumulators (then damped) onto the main body.
    // The accumulated pushes, then the planet actor's gravity and drag unless the id is 0xFFFFFFFF.
    void applyForces(double dt, std::uint32_t planetID);
    // A planet's gravity and atmospheric drag added to the main body's force and torque of the next step;
    // the drag force is halved while the actor's shield holds more than 1 % of its maximum.
    void addPlanetForces(const Orvane::Engine::SVec3DD& gravity, const Orvane::Engine::SVec3DD& dragForce,
                         const Orvane::Engine::SVec3DD& dragTorque);
    // The nearest hit of the hit mesh; false (results untouched) without a hit mesh or a hit.
    bool raycastHitMesh(const Orvane::Engine::SVec3DD& origin, const Orvane::Engine::SVec3DD& direction,
                        const Orvane::Engine::SMatrix44D& worldMatrix, Orvane::Engine::SVec3DD& localPoint,
                        Orvane::Engine::SVec3DF& localNormal, Orvane::Engine::SVec3DD& worldPoint,
                        Orvane::Engine::SVec3DF& worldNormal) const;

    // The key of a "HitMesh" element: the hash of "CollisionMesh" as written, else of "CollisionFile",
    // else 0.
    static std::uint32_t hitMeshKey(Orvane::Engine::CXMLNode* hitMesh);
    // The procedure of "updateBody".
    static void updateBody(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsBody> m_body;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsBody> m_collisionBody;
    Orvane::Engine::CArray<SSubBody> m_subBodies;
    float m_mass = 0.0f;
    Orvane::Engine::SVec3DF m_size;
    // The main body is a box of m_size: the atmosphere drags it.
    bool m_boxBody = false;
    Orvane::Engine::SVec3DD m_linearVelocity;
    Orvane::Engine::SVec3DD m_angularVelocity;
    Orvane::Engine::SVec3DD m_offset;
    Orvane::Engine::SVec3DD m_thrustForce;
    Orvane::Engine::SVec3DD m_thrustTorque;
    std::uint32_t m_syncMode = C_SYNC_BODY_DRIVES_NODE;
    Orvane::Engine::SVec3DD m_positionCorrection;
    Orvane::Engine::SQuaternionF m_rotationCorrection;
    Orvane::Engine::SVec3DD m_velocityCorrection;
    Orvane::Engine::SVec3DD m_force;
    Orvane::Engine::SVec3DD m_torque;
    double m_damping = 0.95;
    Orvane::Engine::CRefPtr<Orvane::Engine::CKDTree> m_hitMesh;

private:
    void _update(float dt, CActorComponent* actorComp, Orvane::Engine::CTransformNode* node);
};
