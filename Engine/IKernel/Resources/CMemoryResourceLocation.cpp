/*
 * Keeps its own copy of the caller's bytes and hands it out through read-only streams.
 */
#include "IKernel/Resources/CMemoryResourceLocation.h"

#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CXMLNode.h"

#include <cstring>

namespace Orvane::Engine
{
    // At least one byte is allocated, so m_data points to a block even when size is 0.
    CMemoryResourceLocation::CMemoryResourceLocation(const void* data, std::uint32_t size)
        : m_data(new unsigned char[size > 0 ? size : 1]), m_size(size)
    {
        if (size > 0 && data != nullptr)
        {
            std::memcpy(m_data, data, size);
        }
        if (CResourceLocationManager* manager = CResourceLocationManager::getInstance())
        {
            setManager(manager);
        }
    }

    CMemoryResourceLocation::~CMemoryResourceLocation()
    {
        delete[] m_data;
    }

    CRefPtr<CStream> CMemoryResourceLocation::openStream()
    {
        // The stream borrows m_data (owned is false), so it must not outlive this location, whose
        // destructor frees the block.
        return CRefPtr<CStream>::adopt(new CMemoryStream(m_data, m_size, m_size, false, TStreamAccess::Read));
    }

    CXMLNode* CMemoryResourceLocation::toXML(CXMLNode* parent)
    {
        return parent->createChild("MemoryResourceLocation");
    }
} // namespace Orvane::Engine
