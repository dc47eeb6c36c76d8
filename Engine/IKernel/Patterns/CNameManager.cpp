/*
 * Finds shared objects by name id and loads them on first demand. One global table maps a name to
 * its type, source and current object; another maps a type to the callbacks that load, create,
 * reload and destroy. findNamed tries the current object first, then _loadNamed runs the load step
 * on the calling thread and the create step there or on the render thread, which drains a queue in
 * processCompletions. install must come first; without the tables, lookups find nothing. The two
 * table locks are not held together, and callbacks run with neither held.
 */
#include "IKernel/Patterns/CNameManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/System/CWaitHandle.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/Types/CArray.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Orvane::Engine
{
    namespace
    {
        // Shared: later requests of a name wait on the event of the request that loads it.
        using TEvent = std::shared_ptr<CWaitHandle>;

        // An entry outlives its object: _clearName empties only the object slot, so type, source
        // and userData stay for the next load and for destroyObject. A set completion means that a
        // load is running. The object pointer holds no reference, so _tryAddRef must succeed under
        // the lock before the object is used.
        struct SNamedEntry
        {
            TEvent completion;
            CNamed* object = nullptr;
            CRefPtr<CReferenced> source;
            void* userData = nullptr;
            std::uint32_t type = 0;
            bool pendingReference = false;
        };

        struct SNamedTypeEntry
        {
            void* owner = nullptr;
            SNamedTypeCallbacks callbacks;
            std::uint32_t type = 0;
        };

        // Carries one load from the requester to the create step. Callbacks, owner, source and
        // userData are copied under the locks, so a later registration does not change a load
        // already under way, and the counted source stays alive as long as the request.
        struct SNamedIOContext
        {
            TEvent completion;
            CRefPtr<CReferenced> source;
            SNamedTypeCallbacks callbacks;
            void* owner = nullptr;
            void* userData = nullptr;
            std::uint64_t result = 0;
            // What the create step threw, for the requester to raise.
            std::exception_ptr failure;
            bool waiter = true;
            bool onRenderThread = false;
            std::uint32_t name = 0;
        };

        struct SNameIdHash
        {
            std::size_t operator()(std::uint32_t id) const noexcept { return id; }
        };
        using TNamedTable = std::unordered_map<std::uint32_t, SNamedEntry, SNameIdHash>;
        using TTypeTable = std::unordered_map<std::uint32_t, SNamedTypeEntry, SNameIdHash>;

        TNamedTable* s_named = nullptr;
        TTypeTable* s_types = nullptr;
        CWin32RWLockFavorWriters s_namedLock;
        CWin32RWLockFavorWriters s_typeLock;
        std::thread::id s_renderThread;
        std::mutex s_queueLock;
        CArray<SNamedIOContext*> s_queue;

        // registerNamed and _addNamed refuse both special ids, so the named table has no entry
        // under them and lookups can return before taking a lock.
        bool isRealID(std::uint32_t id)
        {
            return id != CNameTag::EmptyID && id != CNameTag::UnnamedID;
        }

        bool isRenderThread()
        {
            return std::this_thread::get_id() == s_renderThread;
        }

        struct SReadGuard
        {
            explicit SReadGuard(CWin32RWLockFavorWriters& lock) : m_lock(lock) { m_lock.lockRead(); }
            ~SReadGuard() { m_lock.unlockRead(); }
            CWin32RWLockFavorWriters& m_lock;
        };

        struct SWriteGuard
        {
            explicit SWriteGuard(CWin32RWLockFavorWriters& lock) : m_lock(lock) { m_lock.lockWrite(); }
            ~SWriteGuard() { m_lock.unlockWrite(); }
            CWin32RWLockFavorWriters& m_lock;
        };

        // The pending flag records whether a load produced an object; waiters are woken.
        void completeEntry(std::uint32_t name)
        {
            SWriteGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                return;
            }
            auto found = s_named->find(name);
            if (found == s_named->end())
            {
                return;
            }
            SNamedEntry& entry = found->second;
            // The slot is filled by _addNamed, not from the return value of create, so an object
            // that did not register under this name counts as no result.
            entry.pendingReference = entry.object != nullptr;
            if (entry.completion)
            {
                // The flag above must be stored before waiters wake. Resetting the pointer marks
                // the entry as idle, while waiters keep the event alive through their own shared
                // copies.
                entry.completion->set();
                entry.completion.reset();
            }
        }

        // A throwing create step completes the entry all the same (waiters wake, the next lookup tries
        // again); its failure is kept in the request before the requester can wake.
        void runCreate(SNamedIOContext& request)
        {
            CManaged* object = nullptr;
            try
            {
                object = request.callbacks.create(request.source.get(), request.name, request.owner,
                                                  request.userData, request.result);
            }
            catch (...)
            {
                request.failure = std::current_exception();
            }
            // An object that create left without a manager joins the interop manager, so its last
            // release reaches destroyObject. After an exception the pointer is still null and this
            // is skipped.
            if (object != nullptr && object->getManager() == nullptr)
            {
                object->setManager(CNameManager::getManagerInterop());
            }
            // Must be the last use of the request: once the event is set, a requester on another
            // thread may delete it.
            completeEntry(request.name);
        }

        // Takes a reference for the requester: the creation reference when it is still pending, else
        // a new one while the object is alive. Called under the named table's write lock.
        CNamed* claimObject(SNamedEntry& entry)
        {
            CNamed* object = entry.object;
            if (object == nullptr)
            {
                return nullptr;
            }
            // Example: with a count of 1 after creation, the first claim clears the flag and
            // leaves 1; a second claim goes to _tryAddRef, which makes it 2.
            if (entry.pendingReference)
            {
                entry.pendingReference = false;
                return object;
            }
            return object->_tryAddRef() ? object : nullptr;
        }
    }

    CNameManager::CManagerInterop* CNameManager::getManagerInterop()
    {
        static CManagerInterop* interop = new CManagerInterop();
        return interop;
    }

    // Stores nothing, since _addNamed does the registration; the result is just 1 for a named
    // object and 0 for other objects or an empty name.
    std::uint32_t CNameManager::CManagerInterop::add(CManaged* object)
    {
        CNamed* named = dynamic_cast<CNamed*>(object);
        return named != nullptr && named->getName().getID() != CNameTag::EmptyID ? 1u : 0u;
    }

    // Called from the last release in CManaged, after _onDestroy. The entry keeps its type and
    // userData even when its object slot has been cleared, which is how the destroy callback is
    // still found. Both locks are dropped before the callback, so it may itself use the name
    // manager.
    void CNameManager::CManagerInterop::destroyObject(CManaged* object)
    {
        CNamed* named = dynamic_cast<CNamed*>(object);
        std::uint32_t type = 0;
        void* userData = nullptr;
        if (named != nullptr)
        {
            SReadGuard guard(s_namedLock);
            if (s_named != nullptr)
            {
                auto found = s_named->find(named->getName().getID());
                if (found != s_named->end())
                {
                    type = found->second.type;
                    userData = found->second.userData;
                }
            }
        }
        if (type != 0)
        {
            SNamedTypeCallbacks::TDestroy destroy = nullptr;
            void* owner = nullptr;
            {
                SReadGuard guard(s_typeLock);
                if (s_types != nullptr)
                {
                    auto found = s_types->find(type);
                    if (found != s_types->end())
                    {
                        destroy = found->second.callbacks.destroy;
                        owner = found->second.owner;
                    }
                }
            }
            if (destroy != nullptr)
            {
                destroy(object, owner, userData);
                return;
            }
        }
        logPrint("Warning: Named object '%s' being forcefully deleted by CNameManager::CManagerInterop!\n",
                 named != nullptr ? named->getName().getString().getBuffer() : "");
        delete object;
    }

    // The calling thread becomes the render thread, so the call must come from there. Calling
    // again keeps the existing tables but updates the thread.
    void CNameManager::install()
    {
        s_renderThread = std::this_thread::get_id();
        {
            SWriteGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                s_named = new TNamedTable();
            }
        }
        SWriteGuard guard(s_typeLock);
        if (s_types == nullptr)
        {
            s_types = new TTypeTable();
        }
    }

    // Drops the tables and the source references in them, but destroys no named objects, because
    // the object slots are plain pointers.
    void CNameManager::uninstall()
    {
        // Loads in progress finish first; they complete their entries under the write lock, so they
        // are waited for without holding it.
        CArray<TEvent> running;
        {
            SReadGuard guard(s_namedLock);
            if (s_named != nullptr)
            {
                for (auto& [id, entry] : *s_named)
                {
                    if (entry.completion)
                    {
                        running.add(entry.completion);
                    }
                }
            }
        }
        for (std::uint64_t i = 0; i < running.getSize(); ++i)
        {
            running[i]->wait();
        }
        {
            SWriteGuard guard(s_namedLock);
            delete s_named;
            s_named = nullptr;
        }
        SWriteGuard guard(s_typeLock);
        delete s_types;
        s_types = nullptr;
    }

    bool CNameManager::isInstalled()
    {
        SReadGuard guard(s_namedLock);
        return s_named != nullptr;
    }

    void CNameManager::registerTypeManager(CNameTag type, const SNamedTypeCallbacks& callbacks, void* owner)
    {
        if (!isRealID(type.getID()))
        {
            return;
        }
        SWriteGuard guard(s_typeLock);
        if (s_types == nullptr)
        {
            return;
        }
        SNamedTypeEntry& entry = (*s_types)[type.getID()];
        entry.owner = owner;
        entry.callbacks = callbacks;
        entry.type = type.getID();
    }

    // Without replace, an existing entry stays untouched, even one made by _addNamed that has no
    // source. With replace, only source, userData and type change; the current object and a
    // running load keep their place.
    void CNameManager::registerNamed(CNameTag name, CNameTag type, CReferenced* source, void* userData, bool replace)
    {
        if (!isRealID(name.getID()))
        {
            return;
        }
        if (!isRealID(type.getID()))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid type!\n");
        }
        SWriteGuard guard(s_namedLock);
        if (s_named == nullptr)
        {
            return;
        }
        auto found = s_named->find(name.getID());
        if (found == s_named->end())
        {
            SNamedEntry& entry = (*s_named)[name.getID()];
            entry.source = source;
            entry.userData = userData;
            entry.type = type.getID();
        }
        else if (replace)
        {
            found->second.source = source;
            found->second.userData = userData;
            found->second.type = type.getID();
        }
    }

    // Rows without a location or with a special id are skipped. The row's numeric type serves as a
    // name id, so it must equal the id given to registerTypeManager. Of two tables with the same
    // name, the one registered last wins.
    void CNameManager::registerTableOfContents(const CTableOfContents& table)
    {
        table.visit(CTableOfContents::TEntryVisitor(
                        [](const STOCEntry& entry, void*)
                        {
                            const std::uint32_t type = static_cast<std::uint32_t>(entry.type);
                            if (entry.location && isRealID(entry.id) && isRealID(type))
                            {
                                registerNamed(CNameTag::fromID(entry.id), CNameTag::fromID(type),
                                              entry.location.get(), nullptr, true);
                            }
                        }),
                    nullptr);
    }

    bool CNameManager::hasEntry(CNameTag name)
    {
        if (!isRealID(name.getID()))
        {
            return false;
        }
        SReadGuard guard(s_namedLock);
        return s_named != nullptr && s_named->find(name.getID()) != s_named->end();
    }

    bool CNameManager::getEntry(CNameTag name, CNameTag& type, CRefPtr<CReferenced>& source, void*& userData)
    {
        if (!isRealID(name.getID()))
        {
            return false;
        }
        SReadGuard guard(s_namedLock);
        if (s_named == nullptr)
        {
            return false;
        }
        auto found = s_named->find(name.getID());
        if (found == s_named->end())
        {
            return false;
        }
        type = CNameTag::fromID(found->second.type);
        source = found->second.source;
        userData = found->second.userData;
        return true;
    }

    bool CNameManager::hasLiveObject(CNameTag name)
    {
        if (!isRealID(name.getID()))
        {
            return false;
        }
        SReadGuard guard(s_namedLock);
        if (s_named == nullptr)
        {
            return false;
        }
        auto found = s_named->find(name.getID());
        return found != s_named->end() && found->second.object != nullptr;
    }

    CRefPtr<CNamed> CNameManager::findLoaded(CNameTag name)
    {
        if (!isRealID(name.getID()))
        {
            return nullptr;
        }
        SReadGuard guard(s_namedLock);
        if (s_named == nullptr)
        {
            return nullptr;
        }
        auto found = s_named->find(name.getID());
        // The count is raised under the read lock, so _clearName, which needs the write lock,
        // cannot empty the slot between the check and the call. _tryAddRef fails once the count
        // has reached zero.
        if (found == s_named->end() || found->second.object == nullptr || !found->second.object->_tryAddRef())
        {
            return nullptr;
        }
        return CRefPtr<CNamed>::adopt(found->second.object);
    }

    // Returns a counted reference or null. What the load or create step threw reaches the caller
    // that ran the load; a caller that only waited for it gets null instead.
    CRefPtr<CNamed> CNameManager::findNamed(CNameTag name)
    {
        const std::uint32_t id = name.getID();
        if (!isRealID(id))
        {
            return nullptr;
        }
        {
            SReadGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                return nullptr;
            }
            auto found = s_named->find(id);
            if (found == s_named->end())
            {
                return nullptr;
            }
            // An object whose count already reached zero is dying: the name counts as free.
            CNamed* object = found->second.object;
            if (object != nullptr && object->_tryAddRef())
            {
                return CRefPtr<CNamed>::adopt(object);
            }
        }
        _loadNamed(id);
        // The lookup is repeated because the table may have changed while no lock was held. This
        // time it takes the write lock, since claimObject may clear pendingReference.
        SWriteGuard guard(s_namedLock);
        if (s_named == nullptr)
        {
            return nullptr;
        }
        auto found = s_named->find(id);
        if (found == s_named->end())
        {
            return nullptr;
        }
        return CRefPtr<CNamed>::adopt(claimObject(found->second));
    }

    // Lets one load per name run at a time. The first caller finds no event, stores one and
    // becomes the loader; later callers copy that event and wait. The loader must reach
    // completeEntry on each way out, else waiters would sleep on and the name could not be loaded
    // again.
    void CNameManager::_loadNamed(std::uint32_t name)
    {
        if (!isRealID(name))
        {
            return;
        }
        std::unique_ptr<SNamedIOContext> request(new SNamedIOContext());
        request->name = name;
        request->onRenderThread = isRenderThread();
        TEvent running;
        std::uint32_t type = 0;
        {
            SWriteGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                return;
            }
            auto found = s_named->find(name);
            if (found == s_named->end())
            {
                return;
            }
            SNamedEntry& entry = found->second;
            // Another thread may have finished the load since findNamed looked, so a filled slot
            // ends the work here. Entries made by _addNamed alone have no source to load from.
            if (entry.object != nullptr || !entry.source || entry.type == 0)
            {
                return;
            }
            if (entry.completion)
            {
                running = entry.completion;
            }
            else
            {
                entry.completion = std::make_shared<CWaitHandle>(false);
                request->completion = entry.completion;
                request->source = entry.source;
                request->userData = entry.userData;
                type = entry.type;
            }
        }
        if (running)
        {
            // The render thread runs queued create steps while it waits, else a load queued by another
            // thread for it could never finish.
            if (request->onRenderThread)
            {
                while (!running->waitFor(1000000))
                {
                    processCompletions();
                }
            }
            else
            {
                running->wait();
            }
            return;
        }
        bool loadable = false;
        {
            SReadGuard guard(s_typeLock);
            if (s_types != nullptr)
            {
                auto found = s_types->find(type);
                if (found != s_types->end() && found->second.callbacks.create != nullptr &&
                    found->second.callbacks.load != nullptr)
                {
                    request->callbacks = found->second.callbacks;
                    request->owner = found->second.owner;
                    loadable = true;
                }
            }
        }
        // A type without both callbacks gives no error: the entry is completed without an object
        // and findNamed returns null.
        if (!loadable)
        {
            completeEntry(name);
            return;
        }
        try
        {
            request->callbacks.load(request->source.get(), name, request->owner, request->userData,
                                    &request->result);
        }
        catch (...)
        {
            completeEntry(name);
            throw;
        }
        // Creation runs right here unless the type demands the render thread and this is another
        // one. Queuing from the render thread itself would block it on work that it is meant to
        // perform.
        if (!request->callbacks.finishOnRenderThread || request->onRenderThread)
        {
            runCreate(*request);
            if (request->failure)
            {
                std::rethrow_exception(request->failure);
            }
            return;
        }
        TEvent completion = request->completion;
        {
            std::lock_guard<std::mutex> lock(s_queueLock);
            s_queue.add(request.get());
        }
        // The request is now shared with the queue, so the unique_ptr gives it up; with waiter
        // true, processCompletions leaves the deletion to this thread.
        SNamedIOContext* queued = request.release();
        completion->wait();
        // runCreate stores the failure before it sets the event, so after the wait the value is
        // final and the request has no other user.
        const std::exception_ptr failure = queued->failure;
        delete queued;
        if (failure)
        {
            std::rethrow_exception(failure);
        }
    }

    // Runs queued create steps on the calling thread. The whole queue is taken out first, so its
    // lock is free while they run, and requests added meanwhile stay for the next call.
    void CNameManager::processCompletions()
    {
        CArray<SNamedIOContext*> requests;
        {
            std::lock_guard<std::mutex> lock(s_queueLock);
            requests = std::move(s_queue);
            s_queue = CArray<SNamedIOContext*>();
        }
        for (std::uint64_t i = 0; i < requests.getSize(); ++i)
        {
            SNamedIOContext* request = requests[i];
            // Read before runCreate, because a waiting requester may delete the request as soon as
            // its event is set.
            const bool waiter = request->waiter;
            // A failure goes to the waiting requester; the frame goes on with the other requests.
            runCreate(*request);
            if (!waiter)
            {
                delete request;
            }
        }
    }

    // Example: if Door and Door2 are taken, k = 2 gives Door2, then k = 3 gives Door3, which is
    // returned. The suffix goes on the original text, so numbers do not pile up. Nothing is
    // reserved: the name counts as taken only once it is registered.
    CNameTag CNameManager::makeUniqueName(CNameTag name)
    {
        if (!isRealID(name.getID()))
        {
            return CNameTag::fromID(CNameTag::UnnamedID);
        }
        const CString text = name.getString();
        if (text.isEmpty())
        {
            return CNameTag();
        }
        CNameTag result(text);
        for (int k = 2; hasEntry(result); ++k)
        {
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), "%d", k);
            result = CNameTag(text + suffix);
        }
        return result;
    }

    // Puts an object into its name's slot without taking a reference. A missing entry is created
    // without a source; one from registerNamed keeps its source and userData. The slot must be
    // empty and the types must agree, else this raises.
    void CNameManager::_addNamed(CNamed* object, CNameTag type)
    {
        const std::uint32_t id = object->getName().getID();
        if (!isRealID(id))
        {
            return;
        }
        std::uint32_t mismatch = 0;
        {
            SWriteGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                return;
            }
            auto found = s_named->find(id);
            if (found == s_named->end())
            {
                SNamedEntry& entry = (*s_named)[id];
                entry.object = object;
                entry.type = type.getID();
                return;
            }
            SNamedEntry& entry = found->second;
            if (entry.object != nullptr)
            {
                // UnnamedID marks a filled slot here. It cannot be mistaken for a type conflict,
                // because the next branch stores only real type ids.
                mismatch = CNameTag::UnnamedID;
            }
            else if (isRealID(entry.type) && entry.type != type.getID())
            {
                mismatch = entry.type;
            }
            else
            {
                entry.object = object;
                entry.type = type.getID();
                return;
            }
        }
        if (mismatch == CNameTag::UnnamedID)
        {
            ORVANE_RAISE(CInvalidOperationException, "Name collision occured in CNameManager::_addNamed()!\n");
        }
        logPrint("CNamed type mismatch: %s vs %s\n", CNameTag::fromID(mismatch).getString().getBuffer(),
                 type.getString().getBuffer());
        ORVANE_RAISE(CInvalidArgumentException, "type mismatch!");
    }

    void CNameManager::_removeNamed(CNamed* object)
    {
        if (isRealID(object->getName().getID()))
        {
            _clearName(object);
        }
    }

    // Empties the slot but keeps the entry, so a name with a source can be loaded again. A slot
    // that holds another object or is already empty raises, so removing the same object twice is
    // an error. A name without an entry is accepted.
    bool CNameManager::_clearName(CNamed* object)
    {
        bool invalid = false;
        {
            SWriteGuard guard(s_namedLock);
            if (s_named == nullptr)
            {
                return false;
            }
            auto found = s_named->find(object->getName().getID());
            if (found != s_named->end())
            {
                if (found->second.object != object)
                {
                    invalid = true;
                }
                else
                {
                    found->second.object = nullptr;
                    found->second.pendingReference = false;
                }
            }
        }
        if (invalid)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid CNamed object being removed!\n");
        }
        return true;
    }

    // Runs the type's reload callback on the existing object, with the source registered now
    // rather than the one it was first loaded from. Without a known type or a reload callback
    // nothing happens. Unlike creation, this work is not queued: a type bound to the render thread
    // raises when called elsewhere.
    void CNameManager::_reload(CNamed* object)
    {
        std::uint32_t type = 0;
        CRefPtr<CReferenced> source;
        void* userData = nullptr;
        {
            SReadGuard guard(s_namedLock);
            if (s_named != nullptr)
            {
                auto found = s_named->find(object->getName().getID());
                if (found != s_named->end())
                {
                    type = found->second.type;
                    source = found->second.source;
                    userData = found->second.userData;
                }
            }
        }
        if (type == 0)
        {
            return;
        }
        SNamedTypeCallbacks callbacks;
        void* owner = nullptr;
        {
            SReadGuard guard(s_typeLock);
            if (s_types != nullptr)
            {
                auto found = s_types->find(type);
                if (found != s_types->end())
                {
                    callbacks = found->second.callbacks;
                    owner = found->second.owner;
                }
            }
        }
        if (callbacks.reload == nullptr)
        {
            return;
        }
        if (callbacks.finishOnRenderThread && !isRenderThread())
        {
            ORVANE_RAISE(CInvalidOperationException, "Resource can only be reloaded on the render thread!\n");
        }
        callbacks.reload(source.get(), object, owner, userData);
    }
} // namespace Orvane::Engine
