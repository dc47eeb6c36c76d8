/*
 * Steps one ODE world and answers ray casts against it. Both jobs make two passes: ODE's own space
 * reports its geometries through a callback, then streaming meshes are looked up in the node tree
 * and sent through the same pair or ray routine. Contact joints live in one group that is emptied
 * at the start of each step, so they last for a single solve. The contact buffer, query list and
 * ray settings are members reused from call to call, which is why stepping and casting hold the
 * world lock and then the back-end lock.
 */
#include "IODEPhysics/CODESpace.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IODEPhysics/Bodies/CODEMeshBody.h"
#include "IODEPhysics/Bodies/CODEStreamingMeshBody.h"
#include "IODEPhysics/Bodies/CODETriMesh.h"
#include "IODEPhysics/Bodies/SODEBodyHandles.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsNode.h"
#include "IPhysics/CPhysicsStep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace ODESpaceDetail
    {
        // The most contacts asked of one dCollide call. m_contacts must have room for at least
        // this many, as the loops below index it up to this bound.
        constexpr int MaxPairContacts = 64;

        // The cast is unchecked: the pointer has to be an SODEBodyHandles. Null comes through
        // unchanged, and callers test for it.
        SODEBodyHandles* handlesOf(CPhysicsBody* body)
        {
            return static_cast<SODEBodyHandles*>(body->getBackendHandles());
        }

        // Compares the whole flag word, so a body carrying other flags as well does not count as
        // static.
        bool isStatic(CPhysicsBody* body)
        {
            return body->getFlags() == PHYSICS_BODY_STATIC;
        }

        // Boxes that merely touch do not overlap: with a ending at x = 1 and b starting there, 1 >
        // 1 fails. A box with no thickness still overlaps when it lies inside the other.
        bool overlapsStrictly(const SBox3DD& a, const SBox3DD& b)
        {
            return a.max.x > b.min.x && a.min.x < b.max.x && a.max.y > b.min.y && a.min.y < b.max.y &&
                   a.max.z > b.min.z && a.min.z < b.max.z;
        }

        // Gives null for the other shapes, whose contacts have no triangle to look up.
        CODETriMesh* triMeshOf(CPhysicsBody* body)
        {
            if (auto* mesh = dynamic_cast<CODEMeshBody*>(body))
            {
                return mesh->getTriMesh();
            }
            if (auto* streaming = dynamic_cast<CODEStreamingMeshBody*>(body))
            {
                return streaming->getTriMesh();
            }
            return nullptr;
        }

        // Appends one contact to a body's list while it has room; body lock held.
        void recordOne(CArray<SCollisionContact>& contacts, CPhysicsBody* other, const SVec3DD& position,
                       const SVec3DF& normal, float depth)
        {
            // Contacts beyond the limit are dropped without notice; those recorded first stay.
            if (contacts.getSize() >= CODESpace::MaxBodyContacts)
            {
                return;
            }
            SCollisionContact contact;
            contact.position = position;
            contact.normal = normal;
            contact.depth = depth;
            contact.otherBody = other;
            contacts.add(contact);
        }

        // Appends the contacts of one pair to a body's list under one take of its lock.
        void record(CPhysicsBody* body, CPhysicsBody* other, const dContact* contacts, int count)
        {
            // Returns before the lock, so pairs that produced nothing do not contend for the body.
            if (count == 0)
            {
                return;
            }
            CCriticalSectionGuard guard(body->getLock());
            CArray<SCollisionContact>& list = body->getContacts();
            for (int i = 0; i < count; ++i)
            {
                const dContactGeom& geom = contacts[i].geom;
                recordOne(list, other, SVec3DD(geom.pos[0], geom.pos[1], geom.pos[2]),
                          SVec3DF(static_cast<float>(geom.normal[0]), static_cast<float>(geom.normal[1]),
                                  static_cast<float>(geom.normal[2])),
                          static_cast<float>(geom.depth));
            }
        }

        // Both locks of a space's ODE calls, world lock first.
        class CODELocks
        {
        public:
            // Takes both locks at once and gives them back at the end of the scope. Code that
            // calls unlock in between must call lock again before the scope ends, since the
            // destructor unlocks once more.
            CODELocks(CPhysics* physics, std::recursive_mutex* backend)
                : m_world(physics->getLock()), m_backend(backend)
            {
                lock();
            }
            ~CODELocks() { unlock(); }
            CODELocks(const CODELocks&) = delete;
            CODELocks& operator=(const CODELocks&) = delete;

            void lock()
            {
                // Every user of both locks has to keep this order; taking them the other way round
                // on another thread could deadlock.
                m_world->lock();
                m_backend->lock();
            }
            void unlock()
            {
                // The mutexes are recursive, so this gives up one level only: a thread that
                // already held a lock before the scope still holds it.
                m_world->unlock();
                m_backend->unlock();
            }

        private:
            std::recursive_mutex* m_world;
            std::recursive_mutex* m_backend;
        };
    } // namespace ODESpaceDetail

    // Takes no lock itself; CODEPhysics::_createSpace holds the back-end lock around it.
    CODESpace::CODESpace(CPhysics* physics) : m_physics(physics)
    {
        IODEPhysics::prepareThread();
        m_world = dWorldCreate();
        m_space = dHashSpaceCreate(nullptr);
        m_contactGroup = dJointGroupCreate(0);
        // New ODE bodies start with auto-disabling off; the thresholds matter only for a body that
        // has it switched on.
        dWorldSetAutoDisableFlag(m_world, 0);
        dWorldSetAutoDisableLinearThreshold(m_world, 0.1);
        dWorldSetAutoDisableAngularThreshold(m_world, 0.1);
        // Both rays are made outside any space, so the step's collision pass does not meet them.
        // One carries the full ray of a cast, the other the copy shortened for each body.
        m_castRay = dCreateRay(nullptr, 1.0);
        m_clippedRay = dCreateRay(nullptr, 1.0);
        // Null user data marks a geometry as a ray: _castAgainst checks for it, and _collide skips
        // geometries that have no body.
        dGeomSetData(m_castRay, nullptr);
        dGeomSetData(m_clippedRay, nullptr);
        std::memset(m_contacts, 0, sizeof(m_contacts));
    }

    CODESpace::~CODESpace()
    {
        // The bodies drop their geometries while the ODE space still exists; waiting rays are cast while
        // this class still can.
        CPhysicsSpace::_onDestroy();
        CCriticalSectionGuard guard(getBackendLock());
        // The rays belong to no space, so destroying the space would not free them.
        dGeomDestroy(m_castRay);
        dGeomDestroy(m_clippedRay);
        dSpaceDestroy(m_space);
        // The contact joints go before the world they were created in.
        dJointGroupDestroy(m_contactGroup);
        dWorldDestroy(m_world);
    }

    std::recursive_mutex* CODESpace::getBackendLock() const
    {
        std::recursive_mutex* lock = m_physics->getBackendLock();
        // Falls back to the module's lock when the world has none set, so callers can lock the
        // result without a test.
        return lock != nullptr ? lock : IODEPhysics::getBackendLock();
    }

    void CODESpace::_onNear(void* data, dGeomID g1, dGeomID g2)
    {
        // Nothing may be thrown through the library's frames.
        if (data == nullptr)
        {
            logPrint("Invalid ODE pointer in collision callback\n");
            return;
        }
        // The data pointer is the space that step handed to dSpaceCollide2.
        static_cast<CODESpace*>(data)->_collide(g1, g2);
    }

    // Takes a pair through its filters, generates contacts, makes joints for them and records them
    // on the bodies. ODE's callback and the streaming-mesh pass both end here, so one set of rules
    // covers both. The tests on flags and lists come before the listener and dCollide, which
    // therefore see only pairs that can matter.
    void CODESpace::_collide(dGeomID g1, dGeomID g2)
    {
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        // Bodies held together by a joint, such as a hinge, do not collide with each other.
        // Contact joints are excluded from that test, or a contact already made for the pair would
        // suppress further ones.
        if (g1 == g2 || (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact)))
        {
            return;
        }
        auto* body1 = static_cast<CPhysicsBody*>(dGeomGetData(g1));
        auto* body2 = static_cast<CPhysicsBody*>(dGeomGetData(g2));
        if (body1 == nullptr || body2 == nullptr)
        {
            return;
        }
        // The flags, ignore lists and materials as the step gathered them: no body lock per pair.
        const SPhysicsStepView& view1 = body1->getStepView();
        const SPhysicsStepView& view2 = body2->getStepView();
        const bool enabled1 = view1.enabled;
        const bool enabled2 = view2.enabled;
        // At least one side must be both enabled and not static. An enabled box on a static floor
        // goes on; a disabled box on the same floor stops here.
        if (!(enabled1 && !ODESpaceDetail::isStatic(body1)) && !(enabled2 && !ODESpaceDetail::isStatic(body2)))
        {
            return;
        }
        // Either side can veto the pair. The ignore list itself is searched only when the view
        // says the body has one.
        if (!view1.collisionEnabled || !view2.collisionEnabled || body1->isMarkedForDestruction() ||
            body2->isMarkedForDestruction() || (view1.ignoresBodies && !body1->canCollideWith(body2)) ||
            (view2.ignoresBodies && !body2->canCollideWith(body1)))
        {
            return;
        }
        // Without a listener pairs collide fully.
        CPhysicsStep* listener = m_physics->getStepListener();
        // An answer of 0 drops the pair, 2 makes contact joints, and another value records the
        // contacts without any physical response. The listener is called with both locks held and
        // from inside ODE's callback, so it must not throw.
        const std::uint32_t answer = listener != nullptr ? listener->filterCollision(body1, body2) : 2u;
        if (answer == 0)
        {
            return;
        }

        dSurfaceParameters surface;
        std::memset(&surface, 0, sizeof(surface));
        surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
        // If either body lacks a material the cleared values stay, giving a contact without
        // friction or bounce.
        if (view1.hasMaterial && view2.hasMaterial)
        {
            // The lower friction and the higher bounce win: frictions 0.9 and 0.3 give 0.3,
            // bounces 0.1 and 0.6 give 0.6. The lower bounce velocity is taken, so bouncing begins
            // at the more willing body's speed.
            surface.mu = std::min(view1.friction, view2.friction);
            surface.bounce = std::max(view1.bounce, view2.bounce);
            surface.bounce_vel = std::min(view1.bounceVelocity, view2.bounceVelocity);
            surface.slip1 = std::max(view1.slip, view2.slip);
            surface.slip2 = surface.slip1;
        }
        surface.mu2 = 0.0;
        // dCollide writes the geometry of every contact it reports; the side indices start as a cleared
        // record's would. The rest of a record is filled only for the contacts reported.
        for (int i = 0; i < ODESpaceDetail::MaxPairContacts; ++i)
        {
            m_contacts[i].geom.side1 = -1;
            m_contacts[i].geom.side2 = 0;
        }
        // The stride is that of a whole dContact, because each geometry record is embedded in one.
        const int count = dCollide(g1, g2, ODESpaceDetail::MaxPairContacts, &m_contacts[0].geom, sizeof(dContact));
        // A contact in an ignored box ends the pair's contacts there.
        int accepted = count;
        if (view1.ignoresBoxes || view2.ignoresBoxes)
        {
            for (int i = 0; i < count; ++i)
            {
                const dContactGeom& geom = m_contacts[i].geom;
                const SVec3DF at(static_cast<float>(geom.pos[0]), static_cast<float>(geom.pos[1]),
                                 static_cast<float>(geom.pos[2]));
                if ((view1.ignoresBoxes && !body1->acceptsContactAt(at)) ||
                    (view2.ignoresBoxes && !body2->acceptsContactAt(at)))
                {
                    // With 5 contacts and the third in an ignored box, accepted becomes 2:
                    // contacts 0 and 1 stay, while 3 and 4 are dropped even if they lie outside
                    // the box.
                    accepted = i;
                    break;
                }
            }
        }
        for (int i = 0; i < accepted; ++i)
        {
            m_contacts[i].surface = surface;
            // The buffer is reused, so the friction direction of an earlier use must not remain in
            // it.
            std::memset(m_contacts[i].fdir1, 0, sizeof(m_contacts[i].fdir1));
            if (answer == 2)
            {
                dJointID joint = dJointCreateContact(m_world, m_contactGroup, &m_contacts[i]);
                // A disabled body is passed as null, which ODE treats as the fixed environment:
                // the other side rests against it and it is not pushed itself.
                dJointAttach(joint, enabled1 ? b1 : nullptr, enabled2 ? b2 : nullptr);
            }
        }
        // Only enabled bodies with an ODE body gather contacts; a static floor does not collect
        // those of everything resting on it.
        if (enabled1 && b1 != nullptr)
        {
            ODESpaceDetail::record(body1, body2, m_contacts, accepted);
        }
        if (enabled2 && b2 != nullptr)
        {
            ODESpaceDetail::record(body2, body1, m_contacts, accepted);
        }
    }

    // Finds contacts, lets the listener act, then solves. The order matters: joints have to exist
    // before dWorldQuickStep, which is what turns them into forces.
    void CODESpace::step(float timeStep)
    {
        ODESpaceDetail::CODELocks locks(m_physics, getBackendLock());
        IODEPhysics::prepareThread();
        // Removes the last step's contact joints. This also discards joints that addContact made
        // before this point, so an extra contact affects the solve only if it is added later in
        // the step, for example from onSpaceStep.
        dJointGroupEmpty(m_contactGroup);
        // Passing the same space twice makes ODE test the pairs within it.
        dSpaceCollide2(reinterpret_cast<dGeomID>(m_space), reinterpret_cast<dGeomID>(m_space), this, &_onNear);
        _collideStreamingMeshes();
        if (CPhysicsStep* listener = m_physics->getStepListener())
        {
            // The listener runs without this scope's locks, so other threads can use the world
            // meanwhile. Contacts it adds take the locks themselves and are still in the group
            // when the solver runs.
            locks.unlock();
            listener->onSpaceStep(this, timeStep);
            locks.lock();
        }
        // Under the back-end lock, which every library call of the process takes: nothing draws from the
        // generator between the seed and the step.
        dRandSetSeed(StepSeed);
        // The quick solver shuffles its constraints with ODE's random generator; seeding it before
        // each step makes it draw the same sequence every time.
        dWorldQuickStep(m_world, timeStep);
    }

    // Appends the hits to the caller's list and returns how many this cast added, not the size of
    // the list. A null exclusion list excludes nothing.
    std::uint32_t CODESpace::rayCast(const SVec3DD& origin, const SVec3DD& direction,
                                     CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                                     CArray<SContact>& hits, std::uint32_t mask)
    {
        // The negated comparison also turns away a direction containing NaN, which would pass a
        // plain "less than" test.
        if (!(direction.length() > FLT_EPSILON))
        {
            return 0;
        }
        // Refused here, before the library's frames, where nothing may be thrown.
        if (mode != TRayCastMode::All && mode != TRayCastMode::Any && mode != TRayCastMode::Closest)
        {
            ORVANE_RAISE(CNotImplementedException, "TODO");
        }
        ODESpaceDetail::CODELocks locks(m_physics, getBackendLock());
        IODEPhysics::prepareThread();
        // The callback receives only the space pointer, so the settings of the cast travel in
        // members. They are valid just for the time the locks are held.
        m_rayExclusion = exclusionList;
        m_rayMode = mode;
        m_rayMask = mask;
        m_rayHitCount = 0;
        m_rayHits.clear();
        dGeomRaySetLength(m_castRay, length);
        dGeomRaySet(m_castRay, origin.x, origin.y, origin.z, direction.x, direction.y, direction.z);
        dSpaceCollide2(m_castRay, reinterpret_cast<dGeomID>(m_space), this, &_onRay);
        // Runs second, so in closest mode a hit from ODE's space already rules out streaming
        // meshes that lie behind it.
        _castAgainstStreamingMeshes(origin, direction, length);
        const std::uint32_t count = m_rayHitCount;
        if (hits.getCapacity() < hits.getSize() + m_rayHits.getSize())
        {
            // Grows by doubling so that repeated casts into one list seldom reallocate. With
            // capacity 4, 3 old hits and 6 new ones, 9 are needed: 4 becomes 8, then 16. Starting
            // from at least 1 keeps the loop from doubling zero forever.
            std::uint64_t capacity = std::max<std::uint64_t>(hits.getCapacity(), 1);
            while (capacity < hits.getSize() + m_rayHits.getSize())
            {
                capacity *= 2;
            }
            hits.reserve(capacity);
        }
        for (std::uint64_t i = 0; i < m_rayHits.getSize(); ++i)
        {
            hits.add(m_rayHits[i]);
        }
        // The space keeps no body alive between casts.
        m_rayHits.clear();
        m_rayExclusion = nullptr;
        return count;
    }

    void CODESpace::_onRay(void* data, dGeomID g1, dGeomID g2)
    {
        if (data == nullptr)
        {
            logPrint("Invalid ODE pointer in collision callback\n");
            return;
        }
        static_cast<CODESpace*>(data)->_castAgainst(g1, g2);
    }

    // Filters one body, tests its box, then collides a shortened ray with the geometry and stores
    // hits according to the mode. It serves both the ODE callback and the streaming-mesh pass.
    void CODESpace::_castAgainst(dGeomID ray, dGeomID geometry)
    {
        if (ray == geometry)
        {
            return;
        }
        auto* body = static_cast<CPhysicsBody*>(dGeomGetData(geometry));
        // The ray must be the first argument and carry no user data, the geometry must belong to a
        // body; anything else is logged and skipped.
        if (body == nullptr || dGeomGetData(ray) != nullptr)
        {
            logPrint("o1 is supposed to be the ray\n");
            return;
        }
        // Reads the body's current settings rather than its step view, as casts are not tied to a
        // step. One shared mask bit is enough: body mask 6 and ray mask 4 share bit 4.
        if (!body->isCollisionEnabled() || body->isMarkedForDestruction() ||
            (body->getCollisionMask() & m_rayMask) == 0)
        {
            return;
        }
        for (std::uint64_t i = 0; m_rayExclusion != nullptr && i < m_rayExclusion->getSize(); ++i)
        {
            if ((*m_rayExclusion)[i].get() == body)
            {
                return;
            }
        }

        dVector3 start, direction;
        dGeomRayGet(ray, start, direction);
        const SVec3DD from(start[0], start[1], start[2]);
        const SVec3DD along(direction[0], direction[1], direction[2]);
        const SBox3DD bounds = body->getWorldBounds();
        SVec3DD entry;
        // The box test is far cheaper than a triangle test, and its entry point serves the pruning
        // below.
        const bool entered = bounds.intersectRayPoint(from, along, &entry);
        if (!entered)
        {
            return;
        }
        if (m_rayMode == TRayCastMode::Closest && m_rayHitCount != 0)
        {
            // Nothing in the box can be nearer than the point where the ray enters it. With a best
            // hit at 5 and an entry at 6, 36 > 25 and the body is skipped; comparing squares
            // avoids a root.
            const double best = m_rayHits[0].distance;
            if (from.squaredDistance(entry) > best * best)
            {
                return;
            }
        }

        const SVec3DD centre = bounds.getCenter();
        const double radius = bounds.getSize().length() * 0.5;
        dGeomRaySet(m_clippedRay, start[0], start[1], start[2], direction[0], direction[1], direction[2]);
        // No point of the box is farther from the start than its centre plus half its diagonal, so
        // the cut loses no hit. For a 2 x 2 x 2 box whose centre is 10 away, a ray of 1000 shrinks
        // to about 11.73.
        dGeomRaySetLength(m_clippedRay, std::min(dGeomRayGetLength(ray), from.distance(centre) + radius));

        const int wanted = m_rayMode == TRayCastMode::Any ? 1 : ODESpaceDetail::MaxPairContacts;
        for (int i = 0; i < wanted; ++i)
        {
            std::memset(&m_contacts[i], 0, sizeof(dContact));
            // Stands for "no triangle" unless the collider writes an index; the lookup below
            // depends on it.
            m_contacts[i].geom.side1 = -1;
        }
        // The geometry goes first, so side1 refers to its triangle and not to the ray.
        const int count = dCollide(geometry, m_clippedRay, wanted, &m_contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < count; ++i)
        {
            const dContactGeom& geom = m_contacts[i].geom;
            SContact hit;
            // For a ray, ODE reports the distance from its start as the depth.
            hit.distance = geom.depth;
            hit.position = SVec3DD(geom.pos[0], geom.pos[1], geom.pos[2]);
            // ODE's normal follows the argument order, and the ray was passed second, so the sign
            // is turned back.
            hit.normal = SVec3DF(static_cast<float>(-geom.normal[0]), static_cast<float>(-geom.normal[1]),
                                 static_cast<float>(-geom.normal[2]));
            hit.body = body;
            hit.triangle = -1;
            if (geom.side1 != -1)
            {
                if (CODETriMesh* triMesh = ODESpaceDetail::triMeshOf(body))
                {
                    // ODE numbers only the triangles that survived the build; the caller gets the
                    // number in the source mesh, or -1.
                    hit.triangle = triMesh->getSourceTriangle(geom.side1);
                    // The hit point in the mesh's own space.
                    const dReal* at = dGeomGetPosition(geometry);
                    const dReal* r = dGeomGetRotation(geometry);
                    const double d[3] = {geom.pos[0] - at[0], geom.pos[1] - at[1], geom.pos[2] - at[2]};
                    // Multiplies by the transposed rotation, which undoes it; ODE stores rows of
                    // four, hence the steps from r[0] to r[4] to r[8]. For a mesh at (10, 0, 0)
                    // turned 90 degrees about z, a hit at (10, 2, 0) gives d = (0, 2, 0) and the
                    // local point (2, 0, 0).
                    const SVec3DF local(static_cast<float>(r[0] * d[0] + r[4] * d[1] + r[8] * d[2]),
                                        static_cast<float>(r[1] * d[0] + r[5] * d[1] + r[9] * d[2]),
                                        static_cast<float>(r[2] * d[0] + r[6] * d[1] + r[10] * d[2]));
                    hit.surfaceCoordinate = triMesh->getSurfaceCoordinate(geom.side1, local);
                }
            }
            if (m_rayMode == TRayCastMode::Closest && m_rayHitCount != 0)
            {
                // An equal distance keeps the first hit found.
                if (geom.depth < m_rayHits[0].distance)
                {
                    // Replaces the single stored hit, so the count stays at 1 in closest mode.
                    m_rayHits[0] = hit;
                }
                continue;
            }
            m_rayHits.add(hit);
            ++m_rayHitCount;
            if (m_rayMode == TRayCastMode::Any)
            {
                return;
            }
        }
    }

    // Pairs each active dynamic body with the streaming meshes whose tree entries its box meets.
    // Step calls it after ODE's own pass and before the solve, so its joints join the same group.
    void CODESpace::_collideStreamingMeshes()
    {
        CPhysicsNode* root = m_tree->getRoot();
        // Only streaming meshes keep themselves in the tree: without any there is nothing to look for.
        if (root->getBodyCount() == 0)
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_activeBodies->getSize(); ++i)
        {
            CPhysicsBody* body = (*m_activeBodies)[i];
            SODEBodyHandles* handles = ODESpaceDetail::handlesOf(body);
            // Bodies without an ODE body cannot be moved by a contact, so they start no search.
            if (!body->isEnabled() || body->isMarkedForDestruction() || handles == nullptr || handles->body == nullptr)
            {
                continue;
            }
            // The list is shared by all searches, so each one has to start by emptying it.
            m_queryList.clear();
            const SBox3DD bounds = body->getWorldBounds();
            if (ODESpaceDetail::overlapsStrictly(bounds, root->getBounds()))
            {
                root->collectInBox(bounds, m_queryList);
            }
            for (std::uint64_t k = 0; k < m_queryList.getSize(); ++k)
            {
                auto* mesh = dynamic_cast<CODEStreamingMeshBody*>(m_queryList[k]);
                if (mesh == nullptr || !mesh->isCollisionEnabled() || mesh->isMarkedForDestruction())
                {
                    continue;
                }
                // Comes before the geometry is read. The geometry may still be null afterwards,
                // and the mesh is then passed over.
                mesh->prepare();
                if (dGeomID geometry = mesh->getHandles().geometry)
                {
                    _collide(geometry, handles->geometry);
                }
            }
        }
    }

    void CODESpace::_castAgainstStreamingMeshes(const SVec3DD& origin, const SVec3DD& direction, double length)
    {
        m_queryList.clear();
        const SVec3DD end = origin + direction.scaled(length);
        // The corners are sorted per axis because the ray may run towards negative values: from
        // the origin along (0, 0, -1) for 5 units, z spans -5 to 0.
        const SBox3DD segment(SVec3DD(std::min(origin.x, end.x), std::min(origin.y, end.y), std::min(origin.z, end.z)),
                              SVec3DD(std::max(origin.x, end.x), std::max(origin.y, end.y), std::max(origin.z, end.z)));
        CPhysicsNode* root = m_tree->getRoot();
        if (ODESpaceDetail::overlapsStrictly(segment, root->getBounds()))
        {
            root->collectOnRay(segment, origin, direction, length, m_queryList);
        }
        for (std::uint64_t k = 0; k < m_queryList.getSize(); ++k)
        {
            auto* mesh = dynamic_cast<CODEStreamingMeshBody*>(m_queryList[k]);
            if (mesh == nullptr || !mesh->isCollisionEnabled() || mesh->isMarkedForDestruction())
            {
                continue;
            }
            mesh->prepare();
            if (dGeomID geometry = mesh->getHandles().geometry)
            {
                // Passes the full ray, so these meshes go through the same filters, clipping and
                // hit rules as geometries from ODE's space.
                _castAgainst(m_castRay, geometry);
            }
            if (m_rayMode == TRayCastMode::Any && m_rayHitCount != 0)
            {
                // One hit answers this mode, so the remaining meshes need not be prepared.
                break;
            }
        }
    }

    // Adds a contact found outside ODE's collision pass, as a joint for the solver and as a record
    // on each enabled body. One of the two bodies may be null.
    void CODESpace::addContact(CPhysicsBody* first, CPhysicsBody* second, const SVec3DD& position,
                               const SVec3DF& normal, double depth)
    {
        CPhysicsBody* body1 = first;
        CPhysicsBody* body2 = second;
        ORVANE_ASSERT(body1 != nullptr || body2 != nullptr);
        // Without bodies there is nothing to attach the contact to.
        if (body1 == nullptr && body2 == nullptr)
        {
            return;
        }
        ODESpaceDetail::CODELocks locks(m_physics, getBackendLock());
        IODEPhysics::prepareThread();
        if (body1 == nullptr)
        {
            // Moves a lone body into first place, so (null, B) becomes (B, null) and only body2
            // needs null checks from here on.
            body1 = body2;
            body2 = nullptr;
        }
        dContact contact;
        std::memset(&contact, 0, sizeof(contact));
        contact.surface.mode = dContactBounce | dContactSlip1 | dContactSlip2;
        // Extra contacts ignore the bodies' materials: friction is fixed at 1, and bounce and slip
        // stay at the cleared zero.
        contact.surface.mu = 1.0;
        contact.geom.side1 = -1;
        contact.geom.pos[0] = position.x;
        contact.geom.pos[1] = position.y;
        contact.geom.pos[2] = position.z;
        contact.geom.normal[0] = normal.x;
        contact.geom.normal[1] = normal.y;
        contact.geom.normal[2] = normal.z;
        contact.geom.depth = depth;
        const bool enabled1 = body1->isEnabled();
        const bool enabled2 = body2 != nullptr && body2->isEnabled();
        SODEBodyHandles* handles1 = ODESpaceDetail::handlesOf(body1);
        SODEBodyHandles* handles2 = body2 != nullptr ? ODESpaceDetail::handlesOf(body2) : nullptr;
        // A disabled side, or one without handles, enters the joint as null, just as a disabled
        // body does in _collide.
        contact.geom.g1 = enabled1 && handles1 != nullptr ? handles1->geometry : nullptr;
        contact.geom.g2 = enabled2 && handles2 != nullptr ? handles2->geometry : nullptr;
        dJointID joint = dJointCreateContact(m_world, m_contactGroup, &contact);
        dJointAttach(joint, enabled1 && handles1 != nullptr ? handles1->body : nullptr,
                     enabled2 && handles2 != nullptr ? handles2->body : nullptr);
        const float contactDepth = static_cast<float>(depth);
        if (enabled1)
        {
            // The body locks are taken inside the two space locks and one at a time, so this
            // method never holds both bodies' locks together.
            CCriticalSectionGuard guard(body1->getLock());
            // The other body is recorded as it stands and is null for a contact with only one
            // body, so readers of the list must allow for that.
            ODESpaceDetail::recordOne(body1->getContacts(), body2, position, normal, contactDepth);
        }
        if (enabled2)
        {
            CCriticalSectionGuard guard(body2->getLock());
            ODESpaceDetail::recordOne(body2->getContacts(), body1, position, normal, contactDepth);
        }
    }
} // namespace Orvane::Engine
