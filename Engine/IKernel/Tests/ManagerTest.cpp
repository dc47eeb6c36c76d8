/*
 * Checks who owns a reference-counted object at each step, and in what order observers are told.
 * CItem counts its hook runs and destructions in an SLifeLog owned by the test, which tells an
 * object that was only hooked from one that was deleted. An object starts with one reference; its
 * last release runs _onDestroy and then hands it to its manager's destroyObject, or deletes it if
 * it has no manager. Small managers local to the tests defer, refuse or plainly accept objects to
 * reach each branch of that path.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CObservable.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CStandardManager.h"
#include "IKernel/Types/CPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Must outlive the items that point to it, as they still count in it from their destructors.
    struct SLifeLog
    {
        int hooks = 0;
        int destructions = 0;
    };

    class CItem : public CManaged
    {
    public:
        explicit CItem(SLifeLog* log) : m_log(log) {}
        // Sets the count directly, to reach states that balanced references never produce.
        void setCount(std::int32_t count) { m_refCount.store(count); }
        ~CItem() override { ++m_log->destructions; }
        void _onDestroy() override
        {
            ++m_log->hooks;
            // Dropped in the hook and not left to the destructor, so the partner is released at
            // once even when a manager puts off deleting this object.
            m_partner = nullptr;
        }

        SLifeLog* m_log;
        CRefPtr<CItem> m_partner;
    };

    // Copies the free stack from bottom to top: the last entry is the id handed out next.
    std::vector<unsigned int> freeIndices(const CStandardManager& manager)
    {
        const CArray<unsigned int>& free = manager.getPool().getFreeIndices();
        return std::vector<unsigned int>(free.getData(), free.getData() + free.getSize());
    }
} // namespace

TEST(CManaged, LastReleaseRunsTheHookWithOrWithoutManager)
{
    SLifeLog log;
    // A new object already has one reference, so the single release below is its last.
    CItem* item = new CItem(&log);
    EXPECT_EQ(item->getManager(), nullptr);
    EXPECT_EQ(item->getManagedID(), CManaged::NoID);
    item->release();
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(log.hooks, 1);

    // A manager that only takes the object back (as the physics world queues its bodies) finds the
    // hook already run: the object has dropped what it held before the manager sees it.
    class CDeferringManager : public CManager
    {
    public:
        std::uint32_t add(CManaged*) override { return 0; }
        void remove(CManaged*) override {}
        // Keeps the pointer without deleting, which leaves the object to the test.
        void destroyObject(CManaged* object) override { m_taken = object; }
        CManaged* m_taken = nullptr;
    };
    CDeferringManager manager;
    CItem* holder = new CItem(&log);
    CItem* partner = new CItem(&log);
    holder->setManager(&manager);
    // adopt takes over the reference the partner was created with and adds none, so the holder is
    // its only owner.
    holder->m_partner = CRefPtr<CItem>::adopt(partner);
    holder->release();
    EXPECT_EQ(manager.m_taken, holder);
    // The first item ran one hook, and the holder and its partner add two. Only the first item and
    // the partner are destroyed so far.
    EXPECT_EQ(log.hooks, 3) << "the holder's hook, then its partner's";
    EXPECT_EQ(log.destructions, 2) << "the partner went with the holder's hook";
    // Deleted directly, because its count is already zero and another release would raise.
    delete holder;
}

TEST(CManaged, ReleaseWithoutReferenceRaises)
{
    SLifeLog log;
    CItem* item = new CItem(&log);
    item->setCount(0);
    try
    {
        item->release();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Managed object has no reference!\n");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Patterns/CManaged");
    }
    // The count is lowered before it is checked: 0 becomes -1 and stays there, and the object is
    // not deleted.
    EXPECT_EQ(item->getRefCount(), -1);
    EXPECT_EQ(log.destructions, 0);

    // No upper plausibility check on this path.
    item->setCount(200000);
    EXPECT_NO_THROW(item->release());
    // Back to a single reference, so that the next release deletes the object normally.
    item->setCount(1);
    item->release();
    EXPECT_EQ(log.destructions, 1);
}

TEST(CStandardManager, LastReleaseFreesTheSlotAndDeletes)
{
    CStandardManager manager;
    SLifeLog log;
    CItem* a = new CItem(&log);
    CItem* b = new CItem(&log);
    CItem* c = new CItem(&log);
    a->setManager(&manager);
    b->setManager(&manager);
    c->setManager(&manager);
    EXPECT_EQ(a->getManagedID(), 0u);
    EXPECT_EQ(b->getManagedID(), 1u);
    EXPECT_EQ(c->getManagedID(), 2u);
    EXPECT_EQ(manager.getObject(1), b);

    b->release();
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(log.hooks, 1);
    EXPECT_EQ(manager.getObject(1), nullptr);

    // The slot b left is used again before a new one is opened, so d gets id 1 and not 3.
    CItem* d = new CItem(&log);
    d->setManager(&manager);
    EXPECT_EQ(d->getManagedID(), 1u);

    // The last slot shrinks the slots instead of being kept free.
    c->release();
    EXPECT_EQ(manager.getSlotCount(), 2u);
    EXPECT_TRUE(freeIndices(manager).empty());

    // Moving to no manager leaves the pool; the id stays as it was.
    d->setManager(nullptr);
    EXPECT_EQ(d->getManagedID(), 1u);
    // d held the last of two slots, so its leaving shrinks the pool to the one a uses. d itself
    // lives on, since its reference was not touched.
    EXPECT_EQ(manager.getSlotCount(), 1u);
    d->release();
    a->release();
    EXPECT_EQ(log.destructions, 4);
    EXPECT_EQ(manager.getSlotCount(), 0u);
}

TEST(CStandardManager, RequestedIds)
{
    CStandardManager manager;
    SLifeLog log;
    CItem* five = new CItem(&log);
    // Asking an empty pool for id 5 opens slots 0 to 5 and puts the five unused ones on the free
    // stack.
    five->setManagerWithID(&manager, 5);
    EXPECT_EQ(five->getManagedID(), 5u);
    EXPECT_EQ(manager.getSlotCount(), 6u);
    EXPECT_EQ(freeIndices(manager), (std::vector<unsigned int>{0, 1, 2, 3, 4}));

    CItem* next = new CItem(&log);
    next->setManager(&manager);
    // Free ids come off the top of the stack, so 4 goes first and not the lowest.
    EXPECT_EQ(next->getManagedID(), 4u);

    // A free id below the slot count is taken off the free stack, the others keep their order.
    CItem* two = new CItem(&log);
    two->setManagerWithID(&manager, 2);
    EXPECT_EQ(freeIndices(manager), (std::vector<unsigned int>{0, 1, 3}));

    // An object the pool does not hold (no id yet) cannot be removed.
    CItem* stranger = new CItem(&log);
    try
    {
        manager.remove(stranger);
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Cannot set an element outside array range\n");
    }
    EXPECT_EQ(manager.getSlotCount(), 6u);

    // stranger never got a manager, so its release deletes it directly, while the other three go
    // through the pool.
    for (CItem* item : {five, next, two, stranger})
    {
        item->release();
    }
    EXPECT_EQ(log.destructions, 4);
}

TEST(CManager, RequestedIdsAreOptional)
{
    // Overrides plain adding and removing alone, so requested ids and destroyObject are handled by
    // the base class.
    class CPlainManager : public CManager
    {
    public:
        std::uint32_t add(CManaged*) override { return 7; }
        void remove(CManaged*) override {}
    };
    CPlainManager manager;
    SLifeLog log;
    CItem* item = new CItem(&log);
    try
    {
        item->setManagerWithID(&manager, 3);
        FAIL() << "no exception";
    }
    catch (const CNotImplementedException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Method not implemented\n");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Patterns/CManager");
    }
    EXPECT_EQ(item->getManager(), nullptr) << "a refused object keeps no manager";
    // The refusal does no lasting harm: the same object can still join the manager without asking
    // for an id.
    item->setManager(&manager);
    EXPECT_EQ(item->getManagedID(), 7u);
    // The default destroyObject deletes the object.
    item->release();
    EXPECT_EQ(log.destructions, 1);
}

// A manager whose add throws does not hold the object: it must not keep that manager, or its last release
// would hand it to a manager that never had it (and the old manager has already let go).
TEST(CManaged, AnObjectRefusedByItsNewManagerKeepsNone)
{
    // Lets no object in and notes whatever it is handed later; both lists must stay empty.
    class CRefusingManager : public CManager
    {
    public:
        std::uint32_t add(CManaged*) override { ORVANE_RAISE(CInvalidOperationException, "Full\n"); }
        void remove(CManaged* object) override { removed.push_back(object); }
        void destroyObject(CManaged* object) override { destroyed.push_back(object); }
        std::vector<CManaged*> removed, destroyed;
    };
    class CHoldingManager : public CManager
    {
    public:
        std::uint32_t add(CManaged*) override { return 4; }
        void remove(CManaged* object) override { removed.push_back(object); }
        std::vector<CManaged*> removed;
    };
    CRefusingManager refusing;
    CHoldingManager holding;
    SLifeLog log;
    CItem* item = new CItem(&log);
    item->setManager(&holding);
    EXPECT_THROW(item->setManager(&refusing), CInvalidOperationException);
    // The old manager lets go before the new one is asked, so when add throws the item belongs to
    // neither.
    EXPECT_EQ(holding.removed, std::vector<CManaged*>{item});
    EXPECT_EQ(item->getManager(), nullptr);
    // A refusal clears the id too, unlike a move to no manager, which leaves the old id in place.
    EXPECT_EQ(item->getManagedID(), CManaged::NoID);
    // This manager does not take requested ids, so the base class raises here, with another
    // exception type than its own add.
    EXPECT_THROW(item->setManagerWithID(&refusing, 2), CNotImplementedException);
    EXPECT_EQ(item->getManager(), nullptr);
    item->release();
    EXPECT_EQ(log.destructions, 1);
    EXPECT_TRUE(refusing.removed.empty());
    EXPECT_TRUE(refusing.destroyed.empty());
}

TEST(CStandardManager, DestructorRunsHooksAndDetachesSurvivors)
{
    SLifeLog log;
    CItem* kept = new CItem(&log);
    CItem* other = new CItem(&log);
    {
        // The inner block ends the manager's life while the test still holds its references to
        // kept and other.
        CStandardManager manager;
        kept->setManager(&manager);
        // partner lives only through kept's reference.
        CItem* partner = new CItem(&log);
        partner->setManager(&manager);
        kept->m_partner = CRefPtr<CItem>::adopt(partner);
        other->setManager(&manager);
    }
    // kept's hook dropped its partner, whose last release ran its own hook before the manager deleted
    // it; kept and the other object survived their hooks and were detached.
    EXPECT_EQ(log.hooks, 3);
    EXPECT_EQ(log.destructions, 1);
    for (CItem* survivor : {kept, other})
    {
        EXPECT_EQ(survivor->getManager(), nullptr);
        // Running the hook must leave the count at the test's own reference, or the release below
        // would not be the last.
        EXPECT_EQ(survivor->getRefCount(), 1);
        // Works without a manager now; had the object kept its pointer, this would reach the
        // destroyed one.
        survivor->release();
    }
    EXPECT_EQ(log.destructions, 3);
}

TEST(CObservable, NotifiesInOrderIncludingObserversAddedDuringThePass)
{
    struct CRecorder : CObserver
    {
        CRecorder(std::vector<int>* calls, int id) : m_calls(calls), m_id(id) {}
        void onNotify(CObservable* observable, void* data) override
        {
            m_calls->push_back(m_id);
            // notify passes its data on untouched; the test gives it the address of calls, which
            // each recorder knows as well.
            EXPECT_EQ(data, m_calls);
            if (m_late != nullptr)
            {
                CObserver* late = m_late;
                // Cleared before the call, so the late observer is added once and not again on the
                // next notify.
                m_late = nullptr;
                observable->addObserver(late);
            }
        }
        std::vector<int>* m_calls;
        int m_id;
        CObserver* m_late = nullptr;
    };

    std::vector<int> calls;
    CObservable observable;
    // Notifying with no observers is allowed and does nothing.
    observable.notify(&calls);
    EXPECT_TRUE(calls.empty());

    CRecorder first(&calls, 1);
    CRecorder second(&calls, 2);
    CRecorder late(&calls, 3);
    first.m_late = &late;
    observable.addObserver(&first);
    observable.addObserver(&second);
    observable.notify(&calls);
    // late is added while first is being told, and the same pass still reaches it, after second.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

    calls.clear();
    EXPECT_TRUE(observable.removeObserver(&second));
    // Already gone, so the second removal finds nothing and says so instead of raising.
    EXPECT_FALSE(observable.removeObserver(&second));
    observable.notify(&calls);
    // Removing second leaves the others in their order, and late is there once.
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}
