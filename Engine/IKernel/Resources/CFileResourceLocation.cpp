/*
 * Ties a resource to a path on disk: the constructor records the file's size and modification
 * time, hasChanged compares the file with that record, and openStream opens it for reading.
 */
#include "IKernel/Resources/CFileResourceLocation.h"

#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"

namespace Orvane::Engine
{
    CFileResourceLocation::CFileResourceLocation(const CString& path) : m_path(path)
    {
        snapshot();
    }

    CRefPtr<CStream> CFileResourceLocation::openStream()
    {
        CRefPtr<CFileStream> stream = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Read, m_path.getBuffer()));
        // A file that can't be opened gives a null reference, not an exception, so callers must
        // test the result.
        if (!stream->isOpen())
        {
            return nullptr;
        }
        return CRefPtr<CStream>(std::move(stream));
    }

    void CFileResourceLocation::snapshot()
    {
        m_size = CFileUtils::getFileSize(m_path);
        m_modificationTime = getModificationTime();
    }

    bool CFileResourceLocation::hasChanged()
    {
        // The recorded values are left as they are, so a changed file keeps returning true until
        // snapshot runs again.
        return getModificationTime() != m_modificationTime || CFileUtils::getFileSize(m_path) != m_size;
    }

    CXMLNode* CFileResourceLocation::toXML(CXMLNode* parent)
    {
        return parent->createChild("FileResourceLocation")->setValue(m_path);
    }

    std::uint64_t CFileResourceLocation::getModificationTime()
    {
        const std::int64_t time = CFileUtils::getModificationTime(m_path);
        // Zero and negative times become 0, since casting -1 to unsigned would give the largest
        // possible time.
        return time > 0 ? static_cast<std::uint64_t>(time) : 0;
    }

    CRefPtr<CResourceLocation> CFileResourceLocation::createFromXML(CXMLNode* element)
    {
        if (element == nullptr || !equalsNoCaseAscii(element->getName(), "file"))
        {
            return nullptr;
        }
        return CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(element->getValue()));
    }
} // namespace Orvane::Engine
