/*
 * Hands out collision meshes by name, making or loading them when the name manager knows none. The
 * recursive m_lock spans each lookup together with the creation that may follow, and lets
 * loadCollisionMesh call the other two. The separate m_meshLock guards only the set of held
 * meshes, which add and remove maintain and the destructor walks. Meshes made here get this object
 * as their manager, which routes their deletion through destroyObject.
 */
#include "IPhysics/Mesh/CPhysicsManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/Types/CString.h"
#include "IPhysics/Mesh/CCollisionMesh.h"

#include <atomic>
#include <vector>

namespace Orvane::Engine
{
    namespace PhysicsManagerDetail
    {
        std::atomic<CPhysicsManager*> g_instance{nullptr};

        CCollisionMesh* asMesh(CManaged* object)
        {
            // A null object fails the cast too, so it raises just as a foreign type does.
            auto* mesh = dynamic_cast<CCollisionMesh*>(object);
            if (mesh == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Unknown physics resource type\n");
            }
            return mesh;
        }

        // The type's load step: there is nothing to prepare off the create step.
        void prepareResource(CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
        }
    }

    CPhysicsManager::CPhysicsManager()
    {
        CPhysicsManager* none = nullptr;
        // The exchange succeeds only while no instance is registered, so later managers leave the
        // first in place.
        PhysicsManagerDetail::g_instance.compare_exchange_strong(none, this);
    }

    CPhysicsManager::~CPhysicsManager()
    {
        // Survivors become plain counted objects: a later last release must not come back here.
        std::vector<CCollisionMesh*> survivors;
        {
            std::lock_guard<std::mutex> guard(m_meshLock);
            // The set is copied and the lock released before any mesh is touched. remove takes the
            // same non-recursive lock and erases from the set, so a call back into it during the
            // walk would deadlock.
            survivors.assign(m_meshes.begin(), m_meshes.end());
        }
        for (CCollisionMesh* mesh : survivors)
        {
            mesh->setManager(nullptr);
        }
        CPhysicsManager* self = this;
        // Only the registered manager clears the pointer; for any other one the comparison fails
        // and nothing changes.
        PhysicsManagerDetail::g_instance.compare_exchange_strong(self, nullptr);
    }

    CPhysicsManager* CPhysicsManager::getInstance()
    {
        return PhysicsManagerDetail::g_instance.load();
    }

    std::uint32_t CPhysicsManager::add(CManaged* object)
    {
        CCollisionMesh* mesh = PhysicsManagerDetail::asMesh(object);
        {
            std::lock_guard<std::mutex> guard(m_meshLock);
            m_meshes.insert(mesh);
        }
        return mesh->getName().isEmptyOrUnnamed() ? 0u : 1u;
    }

    void CPhysicsManager::remove(CManaged* object)
    {
        CCollisionMesh* mesh = PhysicsManagerDetail::asMesh(object);
        std::lock_guard<std::mutex> guard(m_meshLock);
        m_meshes.erase(mesh);
    }

    void CPhysicsManager::destroyObject(CManaged* object)
    {
        delete PhysicsManagerDetail::asMesh(object);
    }

    CRefPtr<CCollisionMesh> CPhysicsManager::findCollisionMesh(CNameTag name)
    {
        CCriticalSectionGuard guard(&m_lock);
        CRefPtr<CNamed> named = CNameManager::findLoaded(name);
        // An object of another kind becomes null here. named holds its reference until the result
        // has been built.
        return CRefPtr<CCollisionMesh>(dynamic_cast<CCollisionMesh*>(named.get()));
    }

    CRefPtr<CCollisionMesh> CPhysicsManager::getCollisionMesh(CNameTag name)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (CRefPtr<CNamed> named = CNameManager::findLoaded(name))
        {
            // When another kind of object holds the name, this gives null instead of making a
            // second object under it.
            return CRefPtr<CCollisionMesh>(dynamic_cast<CCollisionMesh*>(named.get()));
        }
        // adopt takes over the reference the new object starts with; adding another would keep the
        // mesh from being freed.
        auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(name));
        mesh->setManager(this);
        return mesh;
    }

    CRefPtr<CCollisionMesh> CPhysicsManager::loadCollisionMesh(CNameTag name, const CString& path)
    {
        CCriticalSectionGuard guard(&m_lock);
        // The lock is held from this lookup through to the end of the read, so two threads loading
        // one name cannot both create it or see it half read.
        if (CRefPtr<CCollisionMesh> found = findCollisionMesh(name))
        {
            return found;
        }
        CRefPtr<CStream> stream;
        // Without a location manager or a location the stream stays null, which read answers with
        // false, so those cases share the error path below.
        if (CResourceLocationManager* locations = CResourceLocationManager::getInstance())
        {
            if (CRefPtr<CFileResourceLocation> location = locations->createFileLocation(path))
            {
                stream = location->openStream();
            }
        }
        CRefPtr<CCollisionMesh> mesh = getCollisionMesh(name);
        if (mesh && mesh->read(stream.get()))
        {
            return mesh;
        }
        logPrint("Error: failed to load collision mesh '%s'..\n", path.getBuffer());
        return nullptr;
    }

    CManaged* CPhysicsManager::_createResource(CReferenced* source, std::uint32_t name, void* owner, void*,
                                               std::uint64_t)
    {
        auto* manager = static_cast<CPhysicsManager*>(owner);
        if (manager == nullptr)
        {
            return nullptr;
        }
        // The function is static and works on the manager passed as owner, so it locks that
        // object's mutex.
        CCriticalSectionGuard guard(&manager->m_lock);
        CRefPtr<CStream> stream;
        if (auto* location = dynamic_cast<CResourceLocation*>(source))
        {
            stream = location->openStream();
        }
        // If a mesh of this name is already live, it is that mesh which gets read into, replacing
        // its contents for everyone who holds it.
        CRefPtr<CCollisionMesh> mesh = manager->getCollisionMesh(CNameTag::fromID(name));
        if (!mesh)
        {
            return nullptr;
        }
        // A failed read is only a warning here, unlike in loadCollisionMesh: the caller still gets
        // a mesh under that name, empty if it is new.
        if (!mesh->read(stream.get()))
        {
            logPrint("Warning: failed to load collision mesh, using empty collision mesh..\n");
        }
        // The reference passes to the caller as a raw pointer; returning get() instead would
        // release it on the way out.
        return mesh.detach();
    }

    SNamedTypeCallbacks CPhysicsManager::getResourceCallbacks()
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = &PhysicsManagerDetail::prepareResource;
        callbacks.create = &CPhysicsManager::_createResource;
        callbacks.destroy = &destroyResourceObject;
        return callbacks;
    }
} // namespace Orvane::Engine
