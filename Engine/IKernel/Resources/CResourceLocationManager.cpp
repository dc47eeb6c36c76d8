/*
 * Publishes one manager for the process, makes file locations tied to a manager, and turns XML
 * elements into locations through registered factories. Factories are stored under the id of a
 * name tag, and createFromXML looks up the id of the element's name in the same map. That map is
 * static and has its own lock, so registration and creation work even when no manager is
 * published.
 */
#include "IKernel/Resources/CResourceLocationManager.h"

#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"

#include <atomic>
#include <unordered_map>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CResourceLocationManager*> s_locationManager{nullptr};

        struct SFactoryRegistry
        {
            CWin32RWLockFavorWriters lock;
            std::unordered_map<std::uint32_t, TResourceLocationFactory> factories;
        };

        SFactoryRegistry& registry()
        {
            // Allocated on first use and never deleted, so factories can be registered during
            // static initialisation and still be found during shutdown.
            static SFactoryRegistry* instance = new SFactoryRegistry();
            return *instance;
        }
    }

    CResourceLocationManager::CResourceLocationManager()
    {
        CResourceLocationManager* expected = nullptr;
        s_locationManager.compare_exchange_strong(expected, this);
    }

    CResourceLocationManager::~CResourceLocationManager()
    {
        // Only the published manager clears the pointer; destroying another one leaves it alone.
        CResourceLocationManager* expected = this;
        s_locationManager.compare_exchange_strong(expected, nullptr);
    }

    CResourceLocationManager* CResourceLocationManager::getInstance()
    {
        return s_locationManager.load();
    }

    std::uint32_t CResourceLocationManager::add(CManaged* object)
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
    }

    CRefPtr<CFileResourceLocation> CResourceLocationManager::createFileLocation(const CString& path)
    {
        CRefPtr<CFileResourceLocation> location = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(path));
        location->setManager(this);
        return location;
    }

    void CResourceLocationManager::registerFactory(CNameTag name, TResourceLocationFactory factory)
    {
        SFactoryRegistry& factories = registry();
        factories.lock.lockWrite();
        // A later registration under the same id replaces the earlier one.
        factories.factories[name.getID()] = factory;
        factories.lock.unlockWrite();
    }

    CRefPtr<CResourceLocation> CResourceLocationManager::createFromXML(CXMLNode* element)
    {
        if (element == nullptr)
        {
            return nullptr;
        }
        SFactoryRegistry& factories = registry();
        TResourceLocationFactory factory = nullptr;
        const std::uint32_t id = CNameTag(element->getName()).getID();
        factories.lock.lockRead();
        auto found = factories.factories.find(id);
        if (found != factories.factories.end())
        {
            factory = found->second;
        }
        // The pointer was copied under the lock and the factory runs after its release, so a
        // factory may itself call registerFactory or createFromXML.
        factories.lock.unlockRead();
        return factory != nullptr ? factory(element) : nullptr;
    }
} // namespace Orvane::Engine
