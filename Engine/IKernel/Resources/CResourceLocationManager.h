#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    class CResourceLocation;
    class CFileResourceLocation;
    class CString;
    class CXMLNode;

    // Makes a location from an XML element, or null.
    using TResourceLocationFactory = CRefPtr<CResourceLocation> (*)(CXMLNode* element);

    // The owner of managed locations. It keeps no list: a managed location dies with its last reference.
    class CResourceLocationManager : public CManager
    {
    public:
        // Publishes itself when no manager is published yet.
        CResourceLocationManager();
        virtual ~CResourceLocationManager();
        CResourceLocationManager(const CResourceLocationManager&) = delete;
        CResourceLocationManager& operator=(const CResourceLocationManager&) = delete;

        static CResourceLocationManager* getInstance();

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged*) override {}

        CRefPtr<CFileResourceLocation> createFileLocation(const CString& path);

        // The process-wide factory registry, keyed by the name tag of the element name.
        static void registerFactory(CNameTag name, TResourceLocationFactory factory);
        // The location the factory registered under the element's name makes, or null.
        static CRefPtr<CResourceLocation> createFromXML(CXMLNode* element);
    };
} // namespace Orvane::Engine
