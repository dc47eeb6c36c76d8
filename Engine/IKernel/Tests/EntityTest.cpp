/*
 * Covers the two things an entity manages here: the components attached to it and the dependency
 * links to other entities. Probe components append their callbacks and their own destruction to an
 * event list, so a test compares the exact sequence of attaching, updating, detaching and
 * deleting. An attached component is held by a reference of the entity next to the creator's, and
 * it is deleted when both are gone. Dependency links are read from both ends, since adding or
 * removing one changes the lists of both entities.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CComponent.h"
#include "IKernel/Entities/CEntity.h"
#include "IKernel/Types/CPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Shared record of what components saw, in order.
    using TEvents = std::vector<std::string>;

    class CProbeComponent : public CComponent
    {
    public:
        CProbeComponent(std::string name, std::int32_t type, TEvents* events)
            : m_name(std::move(name)), m_type(type), m_events(events)
        {
        }
        // The event list is borrowed and written to even here, so a test declares it before the
        // entities that may delete components.
        ~CProbeComponent() override { m_events->push_back("~" + m_name); }

        void update(float) override
        {
            m_events->push_back("update " + m_name);
            // Only asks for removal; the entity acts on the flag after all its components have
            // been updated.
            setRemoveFlag(m_removeOnUpdate);
        }
        void onAttach(CEntity*) override
        {
            // The id is already set when this runs, and the entry is made before the refusal, so a
            // refused attach also leaves an event.
            m_events->push_back("attach " + m_name + " " + std::to_string(getID()));
            if (m_refuse)
            {
                throw std::runtime_error("refused");
            }
        }
        void onDetach(CEntity* entity) override
        {
            // Still attached here: the id and the parent go only afterwards.
            m_events->push_back("detach " + m_name + " " + std::to_string(getID()) +
                                (getParent() == entity ? " parent" : " orphan"));
        }
        std::int32_t getTypeID() const override { return m_type; }
        void onNotify(std::uint32_t code, std::uint64_t argument) override
        {
            m_events->push_back("notify " + m_name + " " + std::to_string(code) + " " + std::to_string(argument));
        }

        std::string m_name;
        std::int32_t m_type;
        TEvents* m_events;
        bool m_removeOnUpdate = false;
        bool m_refuse = false;
    };

    // Raises with the expected engine exception, message and source.
    template <typename TException> void expectEntityRaise(const std::function<void()>& action, const char* message)
    {
        try
        {
            // Only TException and classes derived from it are caught, so an exception of another
            // type leaves this function and fails the test.
            action();
            ADD_FAILURE() << "no exception, expected " << message;
        }
        catch (const TException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), message);
            EXPECT_STREQ(e.getSourceFile().getBuffer(), "Entities/CEntity");
        }
    }

    std::vector<std::string> names(const CArray<CComponent*>& components)
    {
        std::vector<std::string> result;
        for (std::uint64_t i = 0; i < components.getSize(); ++i)
        {
            // The downcast is unchecked and holds because these tests attach no other component
            // class.
            result.push_back(static_cast<CProbeComponent*>(components[i])->m_name);
        }
        return result;
    }

    std::vector<CEntity*> entries(const CArray<CEntity*>* links)
    {
        // An entity without links may return null instead of an empty list; both count as empty
        // here.
        return links == nullptr ? std::vector<CEntity*>()
                                : std::vector<CEntity*>(links->getData(), links->getData() + links->getSize());
    }
} // namespace

TEST(CEntity, ComponentsTakeSlotsFreedIndicesAndAreHeldWhileAttached)
{
    TEvents events;
    CEntity entity;
    auto* a = new CProbeComponent("a", 7, &events);
    auto* b = new CProbeComponent("b", 8, &events);
    auto* c = new CProbeComponent("c", 7, &events);
    entity.addComponent(a);
    entity.addComponent(b);
    entity.addComponent(c);
    EXPECT_EQ(events, (TEvents{"attach a 0", "attach b 1", "attach c 2"}));
    EXPECT_EQ(b->getParent(), &entity);
    EXPECT_EQ(b->getRefCount(), 2);

    // Two components have type 7; the lookup for one gives the lowest slot, and the list gives
    // both in slot order.
    EXPECT_EQ(entity.findComponent(7), a);
    EXPECT_EQ(entity.findComponent(9), nullptr);
    EXPECT_EQ(names(entity.getComponents(7)), (std::vector<std::string>{"a", "c"}));

    // The entity's reference is what keeps b alive once its creator lets go.
    b->release();
    events.clear();
    entity.removeComponent(b);
    EXPECT_EQ(events, (TEvents{"detach b 1 parent", "~b"}));

    // The freed middle index is the next one used.
    auto* d = new CProbeComponent("d", 7, &events);
    entity.addComponent(d);
    EXPECT_EQ(d->getID(), 1);
    // d took slot 1 and is therefore listed between a and c, although it was attached last.
    EXPECT_EQ(names(entity.getComponents(7)), (std::vector<std::string>{"a", "d", "c"}));

    entity.removeComponent(a);
    EXPECT_EQ(a->getID(), CComponent::DetachedID);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(entity.findComponent(7), d);

    events.clear();
    // 0x100000000 is 4294967296, one more than 32 bits can hold, so a narrowed argument would
    // arrive as 0. The detached a gets no call.
    entity.notifyComponents(42, 0x100000000ull);
    EXPECT_EQ(events, (TEvents{"notify d 42 4294967296", "notify c 42 4294967296"}));
    a->release();
    c->release();
    d->release();
}

TEST(CEntity, ComponentMisuseIsRefused)
{
    TEvents events;
    CEntity owner;
    CEntity other;
    auto* attached = new CProbeComponent("attached", 1, &events);
    auto* loose = new CProbeComponent("loose", 1, &events);
    owner.addComponent(attached);

    // A component still attached elsewhere carries an id: refused before anything changes.
    expectEntityRaise<CInvalidArgumentException>([&] { other.addComponent(attached); }, "Invalid component ID\n");
    // attached has a valid id, so this call passes the id check and fails on the parent. loose has
    // neither an id nor this parent, and its message shows that the id is checked first.
    expectEntityRaise<CInvalidArgumentException>([&] { other.removeComponent(attached); },
                                           "Scene node is not the component's parent\n");
    expectEntityRaise<CInvalidArgumentException>([&] { owner.removeComponent(loose); }, "Invalid component ID\n");
    EXPECT_EQ(attached->getParent(), &owner);
    EXPECT_EQ(attached->getID(), 0);
    EXPECT_EQ(other.getComponentPool(), nullptr);

    attached->release();
    loose->release();
}

TEST(CEntity, RefusedAttachLeavesNothingBehind)
{
    TEvents events;
    CEntity entity;
    auto* keeper = new CProbeComponent("keeper", 1, &events);
    auto* refusing = new CProbeComponent("refusing", 2, &events);
    refusing->m_refuse = true;
    entity.addComponent(keeper);
    // The throw comes from onAttach, when the id has already been given out, so the entity must
    // take back the id, the parent, its reference and the pool slot before the exception reaches
    // the caller.
    EXPECT_THROW(entity.addComponent(refusing), std::runtime_error);

    EXPECT_EQ(refusing->getID(), CComponent::DetachedID);
    EXPECT_EQ(refusing->getParent(), nullptr);
    EXPECT_EQ(refusing->getRefCount(), 1);
    EXPECT_EQ(entity.findComponent(2), nullptr);
    EXPECT_EQ(entity.getComponentPool()->getSize(), 1u);

    // It is not run with the entity, and it can be attached elsewhere once it accepts.
    events.clear();
    entity.update(0.1f);
    EXPECT_EQ(events, (TEvents{"update keeper"}));
    refusing->m_refuse = false;
    CEntity other;
    other.addComponent(refusing);
    EXPECT_EQ(refusing->getID(), 0);
    other.removeComponent(refusing);
    keeper->release();
    refusing->release();
}

TEST(CEntity, ComponentsAskingForRemovalGoAfterTheWholeUpdate)
{
    TEvents events;
    {
        CEntity entity;
        auto* a = new CProbeComponent("a", 1, &events);
        auto* b = new CProbeComponent("b", 1, &events);
        auto* c = new CProbeComponent("c", 1, &events);
        a->m_removeOnUpdate = true;
        c->m_removeOnUpdate = true;
        for (CProbeComponent* component : {a, b, c})
        {
            entity.addComponent(component);
            // From here on the entity holds the only reference, so detaching a component also
            // deletes it.
            component->release();
        }
        events.clear();
        entity.update(0.016f);
        // a and c ask for removal during the update, yet b and c still run before a goes; the
        // removals follow in slot order, each deletion right after its detach.
        EXPECT_EQ(events,
                  (TEvents{"update a", "update b", "update c", "detach a 0 parent", "~a", "detach c 2 parent", "~c"}));
        events.clear();
        entity.update(0.016f);
        EXPECT_EQ(events, (TEvents{"update b"}));
        events.clear();
    }
    // The entity's destruction detaches and frees what is left.
    EXPECT_EQ(events, (TEvents{"detach b 1 parent", "~b"}));
}

TEST(CEntity, DependencyLinksAreKeptBothWays)
{
    CEntity a;
    CEntity b;
    CEntity c;
    a.addDependency(&b);
    a.addDependency(&b);
    c.addDependency(&a);
    // Links are not merged: adding b twice stores two entries on either side, and the single
    // removal further down takes away one.
    EXPECT_EQ(entries(a.getDependencies()), (std::vector<CEntity*>{&b, &b}));
    EXPECT_EQ(entries(b.getDependents()), (std::vector<CEntity*>{&a, &a}));

    // Not a dependency: nothing changes on either side.
    b.removeDependency(&c);
    a.removeDependency(&c);
    EXPECT_EQ(entries(c.getDependents()), std::vector<CEntity*>{});
    EXPECT_EQ(entries(a.getDependents()), (std::vector<CEntity*>{&c}));

    // One link at a time.
    a.removeDependency(&b);
    EXPECT_EQ(entries(a.getDependencies()), (std::vector<CEntity*>{&b}));
    EXPECT_EQ(entries(b.getDependents()), (std::vector<CEntity*>{&a}));
}

TEST(CEntity, GoingEntityUnlinksItselfFromEveryone)
{
    TEvents events;
    CEntity before;
    CEntity after;
    {
        CEntity middle;
        middle.addDependency(&before);
        after.addDependency(&middle);
        // A link to itself puts middle in both of its own lists, so unlinking has to cope with one
        // entity being on both ends.
        middle.addDependency(&middle);
        auto* component = new CProbeComponent("c", 1, &events);
        middle.addComponent(component);
        component->release();

        // Despite its name this also detaches the components and drops their pool, as the events
        // below show.
        middle.removeAllDependencies();
        EXPECT_EQ(middle.getDependencies(), nullptr);
        EXPECT_EQ(middle.getDependents(), nullptr);
        EXPECT_EQ(middle.getComponentPool(), nullptr);
        EXPECT_EQ(events, (TEvents{"attach c 0", "detach c 0 parent", "~c"}));

        // Relinked, then destroyed: the destructor unlinks again.
        middle.addDependency(&before);
        after.addDependency(&middle);
    }
    // Had middle stayed in these lists, they would now hold pointers to a destroyed object.
    EXPECT_EQ(entries(before.getDependents()), std::vector<CEntity*>{});
    EXPECT_EQ(entries(after.getDependencies()), std::vector<CEntity*>{});
}
