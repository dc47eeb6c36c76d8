/*
 * Checks how a planet keeps its list of surfaces, forwards their events, updates them, measures
 * distances and lets go of everything when it is released. An event raised on a surface travels to
 * the planet it is attached to and from there to the handler set for that event, which here writes
 * into a log. A table pairs the way to raise an event with the way to hook it, so one loop can put
 * all the listed events through the same steps. Surfaces are shared by pointer without a
 * reference, so the tests own them and detach them before attaching them to another planet.
 */
#include "PlanetSceneFixture.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetTestDetail
    {
        // A surface kind reporting itself complete or not, counting its updates.
        class CCountedSurface : public CPlanetSurface
        {
        public:
            // The given flag is the fixed answer of update(), so a test decides in advance which
            // surface holds the planet's result back.
            CCountedSurface(CScene* scene, bool complete)
                : CPlanetSurface(scene, CNameTag(), nullptr), m_complete(complete)
            {
            }

            bool update(CCamera*, float) override
            {
                ++m_updates;
                return m_complete;
            }

            void updateGroundRelative(CCamera*) override { ++m_groundUpdates; }

            bool m_complete;
            int m_updates = 0;
            int m_groundUpdates = 0;
        };

        // What a handler saw.
        struct SEventLog
        {
            // Argument addresses in call order, untyped so that node and surface handlers can
            // share one log. They are compared and not followed, so null is a valid entry.
            std::vector<const void*> m_arguments;
        };

        // Has the shape of a planet event handler: object is the pointer registered along with the
        // function. The cast is unchecked, so it must point to a live SEventLog. The argument type
        // is the one difference between node and surface handlers, hence the template.
        template <typename TArgument> void recordEvent(void* object, TArgument* argument)
        {
            static_cast<SEventLog*>(object)->m_arguments.push_back(argument);
        }

        // Raises one event on a surface, and hooks it on a planet.
        struct SEventCase
        {
            const char* m_name;
            // Takes an untyped argument so that node and surface events fit one table; the
            // function behind it casts back to the type its event expects.
            void (*m_raise)(CPlanetSurface* surface, void* argument);
            // Passing withFunction as false registers the object with a null function, and a null
            // object can be passed with a function, so a test can set either half of a handler
            // alone.
            void (*m_hook)(CPlanet* planet, void* object, bool withFunction);
        };

        // The event and the method are template arguments, not function arguments, so the lambdas
        // capture nothing and convert to the plain function pointers of SEventCase.
        template <TPlanetNodeEvent Event, void (IPlanetTerrainEvents::*Raise)(CTerrainNode*)>
        SEventCase nodeCase(const char* name)
        {
            return SEventCase{
                name,
                [](CPlanetSurface* surface, void* argument)
                { (surface->*Raise)(static_cast<CTerrainNode*>(argument)); },
                [](CPlanet* planet, void* object, bool withFunction)
                { planet->setNodeEventHandler(Event, object, withFunction ? &recordEvent<CTerrainNode> : nullptr); }};
        }

        // The counterpart for events that carry a CTerrainSurface; they are registered through a
        // separate setter with their own enumeration.
        template <TPlanetSurfaceEvent Event, void (IPlanetTerrainEvents::*Raise)(CTerrainSurface*)>
        SEventCase faceCase(const char* name)
        {
            return SEventCase{name,
                              [](CPlanetSurface* surface, void* argument)
                              { (surface->*Raise)(static_cast<CTerrainSurface*>(argument)); },
                              [](CPlanet* planet, void* object, bool withFunction) {
                                  planet->setSurfaceEventHandler(
                                      Event, object, withFunction ? &recordEvent<CTerrainSurface> : nullptr);
                              }};
        }

        // Ties each enumeration value to the interface method expected to trigger it. The names
        // must stay distinct, because the event test tells entries apart by name: hence
        // "SurfaceUpdated" beside "Updated". An event left out of this list is not covered by the
        // loop.
        std::vector<SEventCase> allEvents()
        {
            using E = TPlanetNodeEvent;
            using I = IPlanetTerrainEvents;
            return {
                nodeCase<E::HeightmapCreated, &I::onNodeHeightmapCreated>("HeightmapCreated"),
                nodeCase<E::Deleted, &I::onNodeDeleted>("Deleted"),
                nodeCase<E::PatchBuilt, &I::onNodePatchBuilt>("PatchBuilt"),
                nodeCase<E::Notify, &I::onNodeNotify>("Notify"),
                nodeCase<E::IndexTableChanged, &I::onNodeIndexTableChanged>("IndexTableChanged"),
                nodeCase<E::Linked, &I::onNodeLinked>("Linked"),
                nodeCase<E::Unlinked, &I::onNodeUnlinked>("Unlinked"),
                nodeCase<E::Split, &I::onNodeSplit>("Split"),
                nodeCase<E::Merged, &I::onNodeMerged>("Merged"),
                nodeCase<E::Updated, &I::onNodeUpdated>("Updated"),
                faceCase<TPlanetSurfaceEvent::RootCreated, &I::onSurfaceRootCreated>("SurfaceRootCreated"),
                faceCase<TPlanetSurfaceEvent::Updated, &I::onSurfaceUpdated>("SurfaceUpdated"),
            };
        }

        class PlanetTest : public PlanetSceneFixture
        {
        };
    } // namespace PlanetTestDetail

    using namespace PlanetTestDetail;

    TEST_F(PlanetTest, SurfacesBelongToOnePlanetAtATime)
    {
        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("AttachPlanet"));
        CRefPtr<CPlanet> other = m_manager->createPlanet(CNameTag("AttachOther"));
        CRefPtr<CPlanetSurface> a = facelessSurface("AttachA");
        CRefPtr<CPlanetSurface> b = facelessSurface("AttachB");
        CRefPtr<CPlanetSurface> c = facelessSurface("AttachC");
        for (CPlanetSurface* surface : {a.get(), b.get(), c.get()})
        {
            planet->attachSurface(surface);
        }
        EXPECT_EQ(a->getPlanet(), planet.get());
        // The single reference is the test's own pointer, so whoever attaches a surface has to
        // keep it alive.
        EXPECT_EQ(a->getRefCount(), 1) << "the planet's list holds no reference";

        const char* taken = "This surface already belongs to a planet\n";
        EXPECT_EQ(messageOf([&] { planet->attachSurface(a.get()); }), taken) << "the same planet";
        EXPECT_EQ(messageOf([&] { other->attachSurface(a.get()); }), taken);
        EXPECT_EQ(messageOf([&] { other->detachSurface(b.get()); }), "This surface doesn't belong to this planet\n");
        EXPECT_EQ(b->getPlanet(), planet.get()) << "a refused detach changes nothing";
        EXPECT_EQ(messageOf([&] { planet->attachSurface(nullptr); }), "Invalid surface\n");
        EXPECT_EQ(messageOf([&] { planet->detachSurface(nullptr); }), "Invalid surface\n");
        // Still three entries: the refused second attach of a and the refused null added nothing.
        ASSERT_EQ(planet->getSurfaces().getSize(), 3u);

        // The middle entry is removed so that the order can be checked: a, b, c becomes a, c, and
        // c moves from index 2 to index 1.
        planet->detachSurface(b.get());
        EXPECT_EQ(b->getPlanet(), nullptr);
        ASSERT_EQ(planet->getSurfaces().getSize(), 2u);
        EXPECT_EQ(planet->getSurfaces()[0], a.get());
        EXPECT_EQ(planet->getSurfaces()[1], c.get()) << "later entries move down";
        // Accepted now because the first planet has given b up; the same call with a was refused
        // above while a was still attached.
        other->attachSurface(b.get());
        EXPECT_EQ(b->getPlanet(), other.get());
        other->detachSurface(b.get());
        planet->detachSurface(a.get());
        planet->detachSurface(c.get());
    }

    TEST_F(PlanetTest, EventsReachTheirHandlerOnlyWhenBothMembersAreSet)
    {
        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("EventPlanet"));
        CRefPtr<CPlanetSurface> surface = facelessSurface("EventSurface");
        // Two node events look at the node's object first: a null node has none.
        void* argument = nullptr;
        for (const SEventCase& event : allEvents())
        {
            SEventLog log;
            // Raised while the surface has no planet at all, which must pass quietly.
            event.m_raise(surface.get(), argument);
            planet->attachSurface(surface.get());
            event.m_raise(surface.get(), argument);
            event.m_hook(planet.get(), &log, false);
            event.m_raise(surface.get(), argument);
            // This call has to replace the object set before as well as the function. If the old
            // object stayed, the next raise would land in the log; if a null object were accepted,
            // recordEvent would write through null.
            event.m_hook(planet.get(), nullptr, true);
            event.m_raise(surface.get(), argument);
            EXPECT_TRUE(log.m_arguments.empty()) << event.m_name << ": no handler, or half of one";

            event.m_hook(planet.get(), &log, true);
            event.m_raise(surface.get(), argument);
            // Compares with a list of one null pointer, so it checks both that there was exactly
            // one call and that the argument came through unchanged.
            EXPECT_EQ(log.m_arguments, std::vector<const void*>{argument}) << event.m_name;
            // The other events stay unhooked.
            for (const SEventCase& otherEvent : allEvents())
            {
                // Each allEvents() call builds a new table, so the entry under test is recognised
                // by its name and not by its address.
                if (std::string(otherEvent.m_name) != event.m_name)
                {
                    otherEvent.m_raise(surface.get(), argument);
                }
            }
            EXPECT_EQ(log.m_arguments.size(), 1u) << event.m_name;

            planet->detachSurface(surface.get());
            event.m_raise(surface.get(), argument);
            EXPECT_EQ(log.m_arguments.size(), 1u) << event.m_name << ": a detached surface forwards nothing";
            // The log ends with this round of the loop. Without clearing the handler, the planet
            // would keep a pointer to it, and the next round, which attaches the surface again and
            // raises the other events, would write into a dead object.
            event.m_hook(planet.get(), nullptr, false);
        }
        EXPECT_EQ(messageOf([&] { planet->setNodeEventHandler(TPlanetNodeEvent::Count, nullptr, nullptr); }),
                  "Invalid planet event\n");
    }

    TEST_F(PlanetTest, UpdateVisitsEverySurfaceAndDistancesAreToTheCentre)
    {
        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("DistancePlanet"));
        EXPECT_TRUE(planet->update(nullptr, 0.1f)) << "no surfaces";

        // The incomplete surface is attached first on purpose: an update that stopped at the first
        // false would leave the second surface's count at 0.
        auto incomplete = CRefPtr<CCountedSurface>::adopt(new CCountedSurface(m_scene.get(), false));
        auto complete = CRefPtr<CCountedSurface>::adopt(new CCountedSurface(m_scene.get(), true));
        planet->attachSurface(incomplete.get());
        planet->attachSurface(complete.get());
        EXPECT_FALSE(planet->update(nullptr, 0.1f));
        EXPECT_EQ(complete->m_updates, 1) << "surfaces after an incomplete one still update";
        planet->detachSurface(incomplete.get());
        EXPECT_TRUE(planet->update(nullptr, 0.1f));
        planet->updateGroundRelative(camera(SVec3DD()).get());
        EXPECT_EQ(complete->m_groundUpdates, 1);
        EXPECT_EQ(incomplete->m_groundUpdates, 0);
        planet->detachSurface(complete.get());

        planet->getNode()->setPosition(SVec3DD(1.0, 2.0, 2.0));
        const SVec3DD point(4.0, 6.0, 2.0);
        // The node is at (1, 2, 2), so the offset to the point is (3, 4, 0) and its length 5. The
        // ground radius is 0 here, and the altitude above the sphere is the full distance to the
        // centre as well.
        EXPECT_DOUBLE_EQ(planet->getAltitude(point), 5.0);
        EXPECT_DOUBLE_EQ(planet->getAltitudeAboveSphere(point), 5.0);
        EXPECT_EQ(planet->getGroundRadius(point), 0.0);
        // The node's parent moves it: the distance follows.
        m_scene->getRootNode()->addChild(planet->getNode());
        // The root at (3, 4, 0) plus the node's own (1, 2, 2) gives (4, 6, 2), which is the point
        // itself, so the distance drops to 0. A distance taken from the local position would still
        // be 5.
        m_scene->getRootNode()->setPosition(SVec3DD(3.0, 4.0, 0.0));
        EXPECT_DOUBLE_EQ(planet->getAltitude(point), 0.0);
    }

    TEST_F(PlanetTest, APlanetGoingAwayLeavesItsSceneAndItsSurfaces)
    {
        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("GoingPlanet"));
        CPlanetNode* node = planet->getNode();
        EXPECT_EQ(node->getPlanet(), planet.get());
        EXPECT_EQ(node->getParent(), nullptr) << "the owner links it";
        EXPECT_EQ(node->getManager(), static_cast<CManager*>(&m_entities));
        m_scene->getRootNode()->addChild(node);
        // The slot is remembered because the node pointer is not used again once the planet has
        // been released.
        const std::uint32_t slot = node->getIndexInParent();

        CRefPtr<CPlanetSurface> surface = facelessSurface("GoingSurface");
        planet->attachSurface(surface.get());
        SEventLog log;
        planet->setNodeEventHandler(TPlanetNodeEvent::Split, &log, &recordEvent<CTerrainNode>);
        planet = nullptr;
        CTransformNode* root = m_scene->getRootNode();
        // Accepts either outcome of the removal: the slot list has become shorter, or the slot is
        // still there but empty. The size is tested first so that getChild() is not called with an
        // index out of range.
        EXPECT_TRUE(slot >= root->getChildSlotCount() || root->getChild(slot) == nullptr);
        EXPECT_EQ(surface->getPlanet(), nullptr);
        // The log is still alive here, so a handler that outlived its planet would show up as an
        // entry.
        surface->onNodeSplit(nullptr);
        EXPECT_TRUE(log.m_arguments.empty());
        // The new planet is a temporary that is released at the end of the statement, so the
        // surface is attached and set free once more within this check.
        EXPECT_EQ(messageOf([&] { m_manager->createPlanet(CNameTag("GoingNext"))->attachSurface(surface.get()); }),
                  "no exception")
            << "the surface is free again";
    }
} // namespace Orvane::Engine::Testing
