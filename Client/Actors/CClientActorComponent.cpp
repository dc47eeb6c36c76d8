/*
 * Runs the client's share of an actor's death and of its collisions. For a dying hull,
 * updateClientActor counts the timer down, calls startDeathEffects when the timing is reached,
 * then marks the hull dead and disables its scene node. updateCollisionEffects takes another path:
 * it folds the contacts of the body into one averaged impact, whose strength decides which effects
 * appear and how strong they are. Effects are generated under the client's game lock, and
 * m_deathEffectsStarted keeps the death effects to a single start. The client may be missing, in
 * which case the state changes still happen but no effect is made.
 */
#include "Client/Actors/CClientActorComponent.h"

#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

using namespace Orvane::Engine;

namespace
{
    // A body without the dynamic (mass) flag weighs this much in an impact.
    constexpr double C_STATIC_MASS = 1000000.0;
    // Both thresholds are compared with the summed strength of all contacts. The first is
    // exclusive and admits the metal effect, the second is inclusive and adds the sparks, so a
    // hard impact gets both.
    constexpr float C_IMPACT_THRESHOLD = 0.001f;
    constexpr float C_SPARKS_THRESHOLD = 1.0f;
    constexpr float C_SPARKS_SCALE = 0.05f;

    // The declaration is built during static initialisation. The hull is not among the listed
    // component types, so updateClientActor tests for it, while it uses the listed client actor
    // component without a test.
    const CClientEntitySystemDeclaration s_clientActorSystem(
        "updateClientActor", {getComponentTypeID<CClientActorComponent>(), getComponentTypeID<CActorComponent>()}, {},
        CClientActorComponent::updateClientActor);

    // A null body counts as static too. The caller takes the smaller of two masses, so against a
    // static partner the lighter moving body decides: 5000 against 1000000 gives 5000.
    double impactMass(CPhysicsBody* body)
    {
        return body != nullptr && (body->getFlags() & PHYSICS_BODY_DYNAMIC) != 0 ? static_cast<double>(body->getMass())
                                                                                 : C_STATIC_MASS;
    }

    // Forward along the normal; a normal along the up hint takes the forward axis as its hint instead, and
    // no normal at all (contacts cancelling out) keeps the identity.
    SQuaternionF impactOrientation(const SVec3DF& normal)
    {
        // Tested before the normalisation below, which has no direction to work with when the
        // length is zero.
        if (normal.length() < C_EPSILON)
        {
            return SQuaternionF();
        }
        SVec3DF forward = normal;
        forward.normalize();
        const SVec3DF up(0.0f, 1.0f, 0.0f);
        // For two unit vectors the cross product's length is the sine of the angle between them,
        // so it is near 0 for a normal pointing straight up and for one pointing straight down.
        // Either would leave the look-at rotation without a usable up hint. The normalised copy
        // serves this test alone.
        const bool alongUp = up.cross(forward).length() < 1e-4f;
        const SVec3DF hint = alongUp ? SVec3DF(0.0f, 0.0f, 1.0f) : up;
        return SQuaternionF(SMatrix44F::lookAtRotation(SVec3DF(0.0f, 0.0f, 0.0f), normal, hint));
    }

    // The client lock when the client still exists.
    std::optional<std::unique_lock<std::recursive_mutex>> lockClient(CClient* client)
    {
        // An empty optional lets callers carry on without a lock instead of having to stop.
        // Otherwise the lock lasts as long as the caller keeps the returned value in scope.
        if (client == nullptr)
        {
            return std::nullopt;
        }
        return std::unique_lock<std::recursive_mutex>(client->m_gameLock);
    }
} // namespace

// The client is held weakly, so its pointer is fetched again for each use and has to be tested
// there.
CClientActorComponent::CClientActorComponent(CClient* client) : m_client(client) {}

CClientActorComponent::~CClientActorComponent() = default;

bool CClientActorComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    const CString& ignoreCollisions = element->getChild("IgnoreCollisions")->getValue();
    // An absent or empty text keeps the present value instead of being read as false.
    if (!ignoreCollisions.isEmpty())
    {
        m_ignoreCollisions = ignoreCollisions.toBool() ? 1 : 0;
    }
    // The 4 is the length of C_CONTROL_SCHEMES and has to follow it when a scheme is added. The
    // result is an index, for example 2 for "Direct".
    m_controlScheme = static_cast<std::uint8_t>(
        element->getChild("ControlScheme")->getEnum(C_CONTROL_SCHEMES, 4, m_controlScheme));
    return true;
}

// Decides for itself whether there is anything to do, so it can be called repeatedly and with a
// null entity. The hull must still be in C_DYING, which means a caller has to come here before it
// moves the state on to C_DEAD.
void CClientActorComponent::startDeathEffects(CMyEntity* entity)
{
    CHullComponent* hull = entity != nullptr ? *entity->getComponent<CHullComponent>() : nullptr;
    CClientActorComponent* self = entity != nullptr ? *entity->getComponent<CClientActorComponent>() : nullptr;
    if (hull == nullptr || self == nullptr || hull->m_deathState != CHullComponent::C_DYING ||
        self->m_deathEffectsStarted != 0)
    {
        return;
    }
    CClient* client = self->m_client.get();
    auto guard = lockClient(client);
    // Set before the effect manager is looked up, so an actor whose client or manager is missing
    // uses up its single start as well.
    self->m_deathEffectsStarted = 1;
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (effects != nullptr && actorComp != nullptr)
    {
        // A class that dies at once leaves its wreck where it was.
        const SVec3DD velocity =
            hull->m_dyingDuration < C_EPSILON ? SVec3DD(0.0, 0.0, 0.0) : actorComp->getLinearVelocity();
        const SBox3DD& box = actorComp->m_bounds;
        // The corners of an empty box describe no volume, so zero vectors are passed for both
        // instead.
        const bool sized = !box.isEmpty();
        effects->generateDeathEffects(actorComp->m_actorClassID, actorComp->getPosition(), actorComp->getOrientation(),
                                      velocity, sized ? SVec3DF(box.min) : SVec3DF(0.0f, 0.0f, 0.0f),
                                      sized ? SVec3DF(box.max) : SVec3DF(0.0f, 0.0f, 0.0f));
    }
}

void CClientActorComponent::updateClientActor(float dt, CMyEntity* entity)
{
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    // The state test also ends the work: once the hull is C_DEAD, later calls return here and the
    // node is not disabled again.
    if (hull == nullptr || hull->m_deathState != CHullComponent::C_DYING)
    {
        return;
    }
    CClientActorComponent* self = *entity->getComponent<CClientActorComponent>();
    CClient* client = self->m_client.get();
    // Only this system writes the timer while the actor is dying.
    hull->m_dyingTimer -= dt;
    // The timer holds the time left, not the time passed. With 2.0 left, a timing of 0.5 and steps
    // of 0.1, the effects start after about 1.5 seconds and the hull is dead after about 2. A long
    // step can cross both marks in one call, and the effects must then come first because
    // startDeathEffects refuses a hull that is already dead.
    if (self->m_deathEffectsStarted == 0 && hull->m_dyingTimer <= hull->m_deathTiming)
    {
        startDeathEffects(entity);
    }
    if (hull->m_dyingTimer < C_EPSILON)
    {
        // Held to the end of this block, so the state change and the disabling of the node happen
        // under one lock.
        auto guard = lockClient(client);
        hull->m_deathState = CHullComponent::C_DEAD;
        CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
        if (nodeComp != nullptr && nodeComp->m_node != nullptr)
        {
            // The wreck disappears with everything attached to it.
            nodeComp->m_node->setEnabledRecursive(false);
        }
    }
}

// Produces at most one metal effect and one sparks effect for a call, however many contacts there
// are: strengths are summed, while positions and normals are averaged.
void CClientActorComponent::updateCollisionEffects()
{
    CMyEntity* entity = m_entity.get();
    CBodyComponent* bodyComp = entity != nullptr ? *entity->getComponent<CBodyComponent>() : nullptr;
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    // Leaving on an empty contact list also protects the division by the contact count further
    // down.
    if (body == nullptr || body->getContacts().isEmpty())
    {
        return;
    }
    const CArray<SCollisionContact>& contacts = body->getContacts();
    const SVec3DD velocity = body->getCurrentState().linearVelocity;
    const double mass = impactMass(body);
    double strength = 0.0;
    SVec3DD positionSum(0.0, 0.0, 0.0);
    SVec3DF normalSum(0.0f, 0.0f, 0.0f);
    for (std::uint64_t i = 0; i < contacts.getSize(); ++i)
    {
        const SCollisionContact& contact = contacts[i];
        CPhysicsBody* other = contact.otherBody.get();
        // A contact without another body is treated as hitting something at rest, with the static
        // mass from impactMass.
        const SVec3DD otherVelocity = other != nullptr ? other->getCurrentState().linearVelocity : SVec3DD(0.0, 0.0, 0.0);
        const double speed = (velocity - otherVelocity).length();
        // The whole relative speed counts, not just its part along the normal. A body of mass 100
        // hitting a static one at speed 2 adds sqrt(100) * 0.5 * 2 = 10, and two such contacts
        // make 20.
        strength += std::sqrt(std::min(mass, impactMass(other))) * 0.5 * speed;
        positionSum = positionSum + contact.position;
        normalSum = normalSum + contact.normal;
    }
    const double count = static_cast<double>(contacts.getSize());
    const SVec3DD position = positionSum.scaled(1.0 / count);
    const SQuaternionF orientation = impactOrientation(normalSum.scaled(static_cast<float>(1.0 / count)));
    const float impact = static_cast<float>(strength);

    CClient* client = m_client.get();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    // Past this point the client is known to exist, because the manager was reached through it, so
    // the locks below need no test of their own.
    if (effects == nullptr)
    {
        return;
    }
    if (impact > C_IMPACT_THRESHOLD)
    {
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        // The last argument is the strength limited to 1: an impact of 0.25 passes 0.25, an impact
        // of 20 passes 1.
        effects->generateEffect(CNameTag::computeHash("CollisionMetal"), position, orientation, velocity, 1.0f, nullptr,
                                false, 0.0f, std::min(std::max(impact, 0.0f), 1.0f));
    }
    // Here the strength goes into the scale without an upper limit: an impact of 1 gives 0.05, 20
    // gives 1.0 and 40 gives 2.0.
    if (impact >= C_SPARKS_THRESHOLD)
    {
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        effects->generateEffect(CNameTag::computeHash("CockpitSparkles"), position, orientation, velocity,
                                impact * C_SPARKS_SCALE, nullptr, true, 0.0f, 1.0f);
    }
}

CClient* CClientActorComponent::clientOf(CMyEntity* entity)
{
    CClientActorComponent* clientComp = entity != nullptr ? *entity->getComponent<CClientActorComponent>() : nullptr;
    // A component whose client has gone does not end the search; the actor's game is tried next,
    // and the cast gives null when that game is not a CClient.
    if (clientComp != nullptr && clientComp->m_client.get() != nullptr)
    {
        return clientComp->m_client.get();
    }
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    return actorComp != nullptr ? dynamic_cast<CClient*>(actorComp->m_game.get()) : nullptr;
}
