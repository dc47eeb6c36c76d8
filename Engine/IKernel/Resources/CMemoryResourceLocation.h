/*
 * Declares a resource location whose bytes are fixed at construction, which is why it has nothing
 * to snapshot, never reports a change and gives 0 as its modification time.
 */
#pragma once

#include "IKernel/Resources/CResourceLocation.h"

namespace Orvane::Engine
{
    // A copy of a block of bytes held in memory.
    class CMemoryResourceLocation : public CResourceLocation
    {
    public:
        CMemoryResourceLocation(const void* data, std::uint32_t size);
        ~CMemoryResourceLocation() override;
        // Copying is deleted because m_data is a raw owning pointer: with a member-wise copy, two
        // destructors would free the same block.
        CMemoryResourceLocation(const CMemoryResourceLocation&) = delete;
        CMemoryResourceLocation& operator=(const CMemoryResourceLocation&) = delete;

        CRefPtr<CStream> openStream() override;
        void snapshot() override {}
        bool hasChanged() override { return false; }
        TResourceLocationType getType() override { return TResourceLocationType::Memory; }
        CXMLNode* toXML(CXMLNode* parent) override;
        std::uint64_t getModificationTime() override { return 0; }

        std::uint32_t getSize() const { return m_size; }

    private:
        unsigned char* m_data;
        std::uint32_t m_size;
    };
} // namespace Orvane::Engine
