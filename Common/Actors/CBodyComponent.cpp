/*
 * Builds an actor's physics bodies from its description and then keeps bodies and scene nodes in
 * step. Loading comes first and needs the actor component on the entity, plus the node component
 * where a body is sized or collected from the scene. From then on two paths meet in m_body: the
 * force methods add pushes, gravity and drag to it, and the update copies its pose to the node or
 * the node's pose to it, depending on m_syncMode. Sub-bodies have no part in that update and
 * follow their nodes through their own method. The smoothing corrections change only the node, not
 * a body.
 */
#include "Common/Actors/CBodyComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    struct SBodySettings
    {
        bool collisions = true;
        CPhysicsMaterial* material = nullptr;
        std::uint32_t category = 0;
        std::uint64_t userData = 0;
    };

    // The category comes separately because it differs between the main body, the collision body
    // and the sub-bodies, while the other values are shared by them.
    void applySettings(CPhysicsBody* body, const SBodySettings& settings, std::uint32_t category)
    {
        body->setCollisionEnabled(settings.collisions);
        body->setMaterial(settings.material);
        body->setCollisionMask(category);
        body->setUserData(settings.userData);
    }

    // The instance of the collision mesh an element names, at its "CollisionScale".
    CRefPtr<CPhysicsCollisionMeshInstance> meshInstance(CPhysics* physics, CXMLNode* element)
    {
        const CString meshName = element->getChild("CollisionMesh")->getValue();
        const CString file = element->getChild("CollisionFile")->getValue();
        const double scale = element->getChild("CollisionScale")->getDoubleValue(1.0);
        const CRefPtr<CCollisionMesh> mesh = CActorLoader::findCollisionMesh(meshName, file);
        return CRefPtr<CPhysicsCollisionMeshInstance>::adopt(physics->createCollisionMeshInstance(mesh.get(), scale));
    }

    // Whether the body stands apart from the node by more than the scene's epsilons.
    bool bodyDiffersFromNode(const SPhysicsBodyState& state, CTransformNode* node)
    {
        const CScene* scene = node->getScene();
        // A quaternion and its negative are the same rotation, so both are brought to a
        // non-negative w before their components are compared; otherwise equal rotations could
        // look far apart.
        const SQuaternionF body = SQuaternionF(state.rotation).positiveW();
        const SQuaternionF orientation = node->getWorldOrientation().positiveW();
        // Without a scene both epsilons are 0, so the slightest difference counts.
        const double positionEpsilon = scene != nullptr ? scene->m_positionEpsilon : 0.0;
        const float rotationEpsilon = scene != nullptr ? scene->m_rotationEpsilon : 0.0f;
        // The epsilons are measured against squared differences: a position epsilon of 0.0001
        // tolerates a distance of 0.01.
        return node->getWorldPosition().squaredDistance(state.position) > positionEpsilon ||
               orientation.squaredDifference(body) > rotationEpsilon;
    }

    CKorvessa* gameOf(CActorComponent* actorComp)
    {
        return actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    }
} // namespace

CBodyComponent::CBodyComponent() = default;

CBodyComponent::~CBodyComponent()
{
    // A sub-body belongs to a scene component that others may still hold, so it can outlive this
    // object. Its user data, which load derived from the actor id, is therefore reset to 0 before
    // the references go.
    for (std::uint64_t i = 0; i < m_subBodies.getSize(); ++i)
    {
        CPhysicsBodyComponent* component = m_subBodies[i].m_bodyComponent.get();
        if (component != nullptr && component->getBody() != nullptr)
        {
            component->getBody()->setUserData(0);
        }
    }
    m_hitMesh = nullptr;
    m_subBodies.clear();
    m_collisionBody = nullptr;
    m_body = nullptr;
}

std::uint32_t CBodyComponent::hitMeshKey(CXMLNode* hitMesh)
{
    // The name wins when both children are filled in; the file is hashed only when the name is
    // empty.
    const CString meshName = hitMesh->getChild("CollisionMesh")->getValue();
    return !meshName.isEmpty() ? meshName.getHash() : hitMesh->getChild("CollisionFile")->getValue().getHash();
}

bool CBodyComponent::load(CXMLNode* element)
{
    // An empty element is a valid actor without physics: no body is made and the members keep
    // their defaults.
    if (element->isEmpty())
    {
        return true;
    }
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    CKorvessa* game = gameOf(actorComp);
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    // A missing actor component or game also arrives here as a null application, so past this
    // check actorComp, game and the physics space are all set.
    if (application == nullptr || application->m_physicsSpace.get() == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException, "Body component needs the application's physics space\n");
    }
    CPhysicsSpace* space = application->m_physicsSpace.get();
    CPhysics* physics = space->getPhysics();
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();

    CXMLNode* physicsBody = element->getChild("PhysicsBody");
    // Lower case makes "Box" and "box" the same. A type other than box, mesh or static makes no
    // main body and no sub-bodies, yet the collision body and hit mesh below are still read.
    const CString type = physicsBody->getAttribute("Type", CString()).toLower();
    // Stays zero unless the box is sized from the node's object; it is the default for "Offset"
    // further down.
    SVec3DD offset;
    if (type == "box")
    {
        const bool dynamic = physicsBody->getChild("Dynamic")->getBool(true);
        SVec3DF sides(1.0f, 1.0f, 1.0f);
        // Without an explicit size the box is fitted to the object under the node, so the node
        // must already exist. The same call fills in the offset.
        if (physicsBody->getChild("SidesSize")->isEmpty())
        {
            ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
            CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
            if (node == nullptr || application->m_actorLoader.get() == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Physics body component must have an object has a parent\n");
            }
            application->m_actorLoader->sizeBoxFromObject(node, sides, offset);
        }
        else
        {
            sides = physicsBody->getVec3DF("SidesSize", sides);
        }
        m_body = CRefPtr<CPhysicsBody>::adopt(
            physics->createBoxBody(sides, dynamic ? PHYSICS_BODY_DYNAMIC : PHYSICS_BODY_STATIC));
        space->addBody(m_body.get());
        m_size = sides;
        // Only a box gets atmospheric drag, which applyForces computes from m_size.
        m_boxBody = true;
        m_syncMode = C_SYNC_BODY_DRIVES_NODE;
    }
    else if (type == "mesh")
    {
        const bool streaming = physicsBody->getChild("Streaming")->getBool(false);
        // A mesh is static unless told otherwise, the opposite of a box.
        const bool dynamic = physicsBody->getChild("Dynamic")->getBool(false);
        const CRefPtr<CPhysicsCollisionMeshInstance> instance = meshInstance(physics, physicsBody);
        const std::uint32_t kind = dynamic ? PHYSICS_BODY_DYNAMIC : PHYSICS_BODY_STATIC;
        m_body = CRefPtr<CPhysicsBody>::adopt(streaming ? physics->createStreamingMeshBody(instance.get(), kind)
                                                        : physics->createMeshBody(instance.get(), kind));
        space->addBody(m_body.get());
        m_size = SVec3DF(m_body->getLocalBounds().getSize());
        // A static mesh follows its node. A dynamic one keeps the sync mode it had, by default the
        // body driving the node.
        if (!dynamic)
        {
            m_syncMode = C_SYNC_NODE_DRIVES_BODY;
        }
    }
    else if (type == "static")
    {
        // This type makes no main body. It gathers the physics body components already present in
        // the node's tree, and their order here gives each sub-body the index that setBodyName
        // appends.
        ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
        CTransformNode* root = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
        CArray<CSceneNode*> nodes;
        if (root != nullptr)
        {
            root->getNodes(nodes, true);
        }
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            // Only transform nodes are kept, which is what makes the static_cast below valid;
            // nodes without a component pool have nothing to search.
            if ((nodes[i]->getTypeMask() & CSceneResource::TransformNodeBit) == 0 ||
                nodes[i]->getComponentPool() == nullptr)
            {
                continue;
            }
            const CPool<CRefPtr<CComponent>>& components = *nodes[i]->getComponentPool();
            for (std::uint64_t c = 0; c < components.getSize(); ++c)
            {
                if (auto* bodyComponent =
                        dynamic_cast<CPhysicsBodyComponent*>(components[static_cast<unsigned int>(c)].get()))
                {
                    SSubBody subBody;
                    subBody.m_node = static_cast<CTransformNode*>(nodes[i]);
                    subBody.m_bodyComponent = bodyComponent;
                    m_subBodies.add(subBody);
                }
            }
        }
        m_syncMode = C_SYNC_NODE_DRIVES_BODY;
    }

    CXMLNode* collisionBody = element->getChild("CollisionBody");
    // Independent of the type above, so an actor can have a collision body with or without a main
    // body.
    if (!collisionBody->isEmpty())
    {
        const CRefPtr<CPhysicsCollisionMeshInstance> instance = meshInstance(physics, collisionBody);
        m_collisionBody = CRefPtr<CPhysicsBody>::adopt(physics->createMeshBody(instance.get(), PHYSICS_BODY_STATIC));
        space->addBody(m_collisionBody.get());
    }

    SBodySettings settings;
    // Collisions, bounce and friction are read from "PhysicsBody" alone and also apply to the
    // collision body and the sub-bodies.
    settings.collisions = physicsBody->getChild("Collisions")->getBool(true);
    const float bounce = physicsBody->getChild("Bounce")->getFloatValue(0.25f);
    const float friction = physicsBody->getChild("Friction")->getFloatValue(0.01f);
    settings.material = application->m_actorLoader.get() != nullptr
                            ? application->m_actorLoader->bodyMaterial(bounce, friction)
                            : nullptr;
    // The id is shifted up by one so that actor 0 does not look like 0, the value for no actor: id
    // 0 is stored as 1 and id 41 as 42. The mask keeps the result within 16 bits.
    settings.userData = actorComp != nullptr ? ((actorComp->m_actorID + 1u) & 0xFFFFu) : 0u;
    // An "Offset" in the description replaces the one measured from the object.
    m_offset = physicsBody->getVec3DD("Offset", offset);

    if (m_body.get() != nullptr)
    {
        m_mass = physicsBody->getChild("Mass")->getFloatValue(0.0f);
        const bool autoDisable = physicsBody->getChild("AutoDisable")->getBool(false);
        m_body->setMass(m_mass);
        // The main body's category depends on whether a collision body exists, so this has to run
        // after the collision body was made.
        applySettings(m_body.get(), settings,
                      m_collisionBody.get() != nullptr ? C_CATEGORY_MAIN_WITH_COLLISION_BODY : C_CATEGORY_MAIN);
        m_body->setAutoDisable(autoDisable);
        if (autoDisable)
        {
            m_body->setAutoDisableLinearThreshold(0.001);
            m_body->setAutoDisableAngularThreshold(0.001);
        }
    }
    if (m_collisionBody.get() != nullptr)
    {
        applySettings(m_collisionBody.get(), settings, C_CATEGORY_COLLISION_BODY);
    }
    for (std::uint64_t i = 0; i < m_subBodies.getSize(); ++i)
    {
        // A body component may have no body yet or at all, hence the test here and in the other
        // loops over sub-bodies.
        if (CPhysicsBody* body = m_subBodies[i].m_bodyComponent->getBody())
        {
            applySettings(body, settings, C_CATEGORY_SUB_BODY);
        }
    }
    CXMLNode* hitMesh = element->getChild("HitMesh");
    if (!hitMesh->isEmpty() && game->m_meshCache.get() != nullptr)
    {
        // The tree is looked up, not built, so whoever fills the cache has to use the key from
        // hitMeshKey. With no tree, raycastHitMesh reports no hit.
        m_hitMesh = game->m_meshCache->findHitMeshTree(hitMeshKey(hitMesh));
    }
    return true;
}

void CBodyComponent::setBodyName(const CString& name)
{
    if (m_body.get() != nullptr)
    {
        m_body->setName(name);
    }
    for (std::uint64_t i = 0; i < m_subBodies.getSize(); ++i)
    {
        if (CPhysicsBody* body = m_subBodies[i].m_bodyComponent->getBody())
        {
            body->setName(name + "_" + CString::fromUInt(static_cast<unsigned int>(i)));
        }
    }
}

void CBodyComponent::setBodyFlags(bool enabled, bool collisions)
{
    if (m_body.get() != nullptr)
    {
        m_body->setEnabledFlags(enabled, collisions);
    }
    for (std::uint64_t i = 0; i < m_subBodies.getSize(); ++i)
    {
        if (CPhysicsBody* body = m_subBodies[i].m_bodyComponent->getBody())
        {
            body->setEnabledFlags(enabled, collisions);
        }
    }
}

void CBodyComponent::setIgnoredActor(std::int32_t actorID)
{
    if (m_body.get() == nullptr)
    {
        return;
    }
    // The old list is cleared before anything else, so an unknown actor, or one without a main
    // body, ends with nothing ignored, just as -1 does.
    m_body->clearIgnoredBodies();
    if (actorID == -1)
    {
        return;
    }
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CKorvessa* game = gameOf(actorComp);
    CMyEntity* other = game != nullptr && game->m_actorManager.get() != nullptr
                           ? game->m_actorManager->getActor(static_cast<std::uint32_t>(actorID))
                           : nullptr;
    CBodyComponent* otherBody = other != nullptr ? *other->getComponent<CBodyComponent>() : nullptr;
    if (otherBody != nullptr && otherBody->m_body.get() != nullptr)
    {
        m_body->addIgnoredBody(otherBody->m_body.get());
    }
}

void CBodyComponent::syncSubBodies()
{
    for (std::uint64_t i = 0; i < m_subBodies.getSize(); ++i)
    {
        CPhysicsBody* body = m_subBodies[i].m_bodyComponent->getBody();
        CTransformNode* node = m_subBodies[i].m_node.get();
        // Sub-bodies already in place are left alone, so only those whose node really moved are
        // written.
        if (body == nullptr || node == nullptr || !bodyDiffersFromNode(body->getCurrentState(), node))
        {
            continue;
        }
        body->setPosition(node->getWorldPosition(), true);
        body->setRotation(node->getWorldOrientation().positiveW().toMatrix(), true);
    }
}

void CBodyComponent::applyForces(double dt, std::uint32_t planetID)
{
    // Needs a main body. The accumulators are added to the force already on the body, since
    // setForce alone would discard what others put there.
    m_body->setForce(m_body->getForce() + m_force);
    m_body->setTorque(m_body->getTorque() + m_torque);
    // Damping works per call and not per second, after the full value was applied: with 0.95 a
    // push of 100 acts as 100, then 95, then 90.25. Without new pushes it fades out gradually.
    m_force *= m_damping;
    m_torque *= m_damping;
    // The accumulated pushes are already on the body at this point, so an actor with no planet
    // still gets them.
    if (planetID == 0xFFFFFFFFu)
    {
        return;
    }
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    CMyEntity* planet = manager != nullptr ? manager->getActor(planetID) : nullptr;
    CPlanetComponent* planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    if (planetComp == nullptr)
    {
        return;
    }
    const SPhysicsBodyState pending = m_body->getBackendState();
    const double mass = static_cast<double>(m_body->getMass());
    const SVec3DD gravity = planetComp->computeGravity(pending.position, mass);
    SVec3DD dragForce;
    SVec3DD dragTorque;
    // For other shapes, or where the atmosphere is thinner than this, drag force and torque stay
    // zero and only gravity is passed on.
    if (m_boxBody && planetComp->getAtmosphereDensity(pending.position) >= 1.1920928955078125e-7)
    {
        CHullComponent* hullComp = *entity->getComponent<CHullComponent>();
        // An actor without a hull component is dragged with the neutral factor 1.
        const float drag = hullComp != nullptr ? hullComp->m_drag : 1.0f;
        // The box takes half sizes measured from its centre: a side of 4 becomes 2.
        const SOrientedBox3DD bounds(pending.position, pending.rotation,
                                     SVec3DD(m_size.x * 0.5, m_size.y * 0.5, m_size.z * 0.5));
        planetComp->computeAtmosphericDrag(bounds, pending.linearVelocity, pending.angularVelocity, mass, drag,
                                           static_cast<float>(dt), dragForce, dragTorque);
    }
    addPlanetForces(gravity, dragForce, dragTorque);
}

void CBodyComponent::addPlanetForces(const SVec3DD& gravity, const SVec3DD& dragForce, const SVec3DD& dragTorque)
{
    CMyEntity* entity = m_entity.get();
    CShieldComponent* shieldComp = entity != nullptr ? *entity->getComponent<CShieldComponent>() : nullptr;
    SVec3DD drag = dragForce;
    // With a maximum of 500 the shield must hold more than 5 points. Only the drag force is
    // halved; gravity and the drag torque keep their full strength.
    if (shieldComp != nullptr && shieldComp->m_shieldPoints.getValue() > 0.01f * shieldComp->m_maxShieldPoints.getValue())
    {
        drag *= 0.5;
    }
    m_body->setForce(drag + gravity + m_body->getForce());
    m_body->setTorque(dragTorque + m_body->getTorque());
}

bool CBodyComponent::raycastHitMesh(const SVec3DD& origin, const SVec3DD& direction, const SMatrix44D& worldMatrix,
                                    SVec3DD& localPoint, SVec3DF& localNormal, SVec3DD& worldPoint,
                                    SVec3DF& worldNormal) const
{
    if (m_hitMesh.get() == nullptr)
    {
        return false;
    }
    // The ray is brought into the mesh's space instead of moving the mesh. The transform runs in
    // double and only the local result is cut to float, so large world coordinates do not cost
    // precision.
    const SMatrix44D inverse = worldMatrix.inverse();
    SRay3DF ray;
    ray.origin = SVec3DF(inverse.transformPoint(origin));
    ray.direction = SVec3DF(inverse.rotateVector(direction));
    SKDTreeHit hit;
    if (!m_hitMesh->rayCast(ray, hit))
    {
        return false;
    }
    const CArray<SVec3DF>& points = m_hitMesh->getPoints();
    // All three indices are checked before a result is written, which keeps the outputs untouched
    // on every false return.
    for (std::uint32_t index : hit.indices)
    {
        ORVANE_ASSERT_TEXT(index < points.getSize(), "index < vertexCount");
        if (index >= points.getSize())
        {
            return false;
        }
    }
    const SVec3DF& a = points[hit.indices[0]];
    const SVec3DF& b = points[hit.indices[1]];
    const SVec3DF& c = points[hit.indices[2]];
    const SVec3DF ab = b - a;
    const SVec3DF ac = c - a;
    // The hit's u and v weigh the edges from a: u = 0.25 and v = 0.5 give a quarter of a, a
    // quarter of b and half of c.
    localPoint = SVec3DD(a + hit.u * ab + hit.v * ac);
    // The order is ac cross ab, so the normal points opposite to ab cross ac: for a (0,0,0), b
    // (1,0,0) and c (0,1,0) it is (0,0,-1). Swapping the factors would flip it.
    localNormal = ac.normalized().cross(ab.normalized()).normalized();
    worldPoint = worldMatrix.transformPoint(localPoint);
    worldNormal = worldMatrix.rotateVector(localNormal);
    return true;
}

void CBodyComponent::updateBody(float dt, CMyEntity* entity)
{
    CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    ORVANE_ASSERT_TEXT(bodyComp != nullptr, "bodyComp != nullptr");
    if (bodyComp != nullptr)
    {
        // A missing actor or node component is passed on as null: without an actor no lock is
        // taken, and without a node no pose is copied, but the corrections still fade.
        bodyComp->_update(dt, actorComp, nodeComp != nullptr ? nodeComp->m_node.get() : nullptr);
    }
}

void CBodyComponent::_update(float dt, CActorComponent* actorComp, CTransformNode* node)
{
    CKorvessa* game = gameOf(actorComp);
    // The pose setters read the node and the corrections under the game lock: every step here takes it
    // too, so a node is never read or moved by two at once.
    std::unique_lock<std::recursive_mutex> guard;
    if (game != nullptr)
    {
        // The mutex is recursive, so a caller that already holds the game lock can come through
        // here. The guard keeps it until the method returns, which covers the fading of the
        // corrections too.
        guard = std::unique_lock<std::recursive_mutex>(game->m_gameLock);
    }
    if (node != nullptr && m_body.get() != nullptr)
    {
        const SPhysicsBodyState state = m_body->getCurrentState();
        if (m_syncMode == C_SYNC_BODY_DRIVES_NODE)
        {
            // The node's pose is set relative to its parent, so the body's world pose goes through
            // the parent's inverse; without a parent the matrix keeps its default.
            SMatrix44D parentInverse;
            if (CTransformNode* parent = node->getTransformParent())
            {
                parentInverse = parent->getInverseWorldMatrix();
            }
            const SMatrix44D bodyRotation(state.rotation);
            SVec3DD position = parentInverse.transformPoint(state.position) + bodyRotation.rotateVector(m_offset);
            SQuaternionF orientation(parentInverse.withoutTranslation() * bodyRotation);
            // The collision body is placed before the corrections are added, so the smoothing
            // shifts only what is drawn through the node, not what is hit.
            if (m_collisionBody.get() != nullptr)
            {
                m_collisionBody->setPosition(position, false);
                m_collisionBody->setRotation(orientation.toMatrix(), false);
            }
            position += m_positionCorrection;
            orientation = orientation * m_rotationCorrection;
            // Rounding in the product can move the quaternion off unit length, so it is normalised
            // before it reaches the node.
            orientation.normalize();
            orientation = orientation.positiveW();
            node->setPosition(position);
            node->setOrientation(orientation);
        }
        else if (m_syncMode == C_SYNC_NODE_DRIVES_BODY)
        {
            const SVec3DD position = node->getWorldPosition();
            const SQuaternionF orientation = node->getWorldOrientation().positiveW();
            // The body is written only when it really differs from the node, while the collision
            // body below is placed on each update.
            if (bodyDiffersFromNode(state, node))
            {
                m_body->setPosition(position, false);
                m_body->setRotation(orientation.toMatrix(), false);
            }
            if (m_collisionBody.get() != nullptr)
            {
                m_collisionBody->setPosition(position, false);
                m_collisionBody->setRotation(orientation.toMatrix(), false);
            }
        }
    }
    // Each correction halves every second.
    const float k = std::pow(0.5f, dt);
    m_positionCorrection *= k;
    m_velocityCorrection *= k;
    // A rotation cannot simply be scaled like the vectors, so it is turned by the share 1 - k
    // toward the default quaternion: with a dt of 1 s it goes half the way.
    m_rotationCorrection = SQuaternionF::slerp(m_rotationCorrection, SQuaternionF(), 1.0f - k);
}
