#pragma once

#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CXMLNode;

    // A file on disk, its path kept with its aliases. The snapshot is the size and modification time.
    class CFileResourceLocation : public CResourceLocation
    {
    public:
        explicit CFileResourceLocation(const CString& path);

        CRefPtr<CStream> openStream() override;
        void snapshot() override;
        bool hasChanged() override;
        TResourceLocationType getType() override { return TResourceLocationType::File; }
        CXMLNode* toXML(CXMLNode* parent) override;
        std::uint64_t getModificationTime() override;

        const CString& getPath() const { return m_path; }

        // The "File" factory: a location on the element's value when the element is named "file".
        static CRefPtr<CResourceLocation> createFromXML(CXMLNode* element);

    private:
        CString m_path;
        std::uint64_t m_size = 0;
        std::uint64_t m_modificationTime = 0;
    };
} // namespace Orvane::Engine
