/*
 * Assigns channel indices to the texture coordinates passed between shader stages, merging
 * requests for the same coordinates into one entry. An index from addUV stays valid until reset,
 * which frees all entries together and so leaves no gaps for the search to trip over.
 */
#include "IRenderer/3DRenderer/Materials/CShaderStageUVMapper.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    int CShaderStageUVMapper::addUV(int uvNumber, std::uint32_t componentCount, std::uint32_t stageMask, const CString& name)
    {
        if (componentCount == 0 || componentCount > 4 || (uvNumber == 0 && name.isEmpty()))
        {
            return -1;
        }
        int index = 0;
        for (; index < EntryCount && m_entries[index].m_componentCount != 0; ++index)
        {
            SEntry& entry = m_entries[index];
            const bool same = uvNumber != 0 ? entry.m_uvNumber == uvNumber : entry.m_uvNumber == 0 && entry.m_name == name;
            if (same)
            {
                // Set 1 requested with 2 components for stage bit 2, then with 3 for bit 1, ends
                // as one entry of 3 components and mask 3. Components never shrink.
                entry.m_stageMask |= stageMask;
                if (componentCount > entry.m_componentCount)
                {
                    entry.m_componentCount = componentCount;
                }
                return index;
            }
        }
        if (index == EntryCount)
        {
            return -1;
        }
        SEntry& entry = m_entries[index];
        // A name given with a numbered set is dropped, since such entries are matched by number
        // alone.
        entry.m_name = uvNumber == 0 ? name : CString();
        entry.m_uvNumber = uvNumber;
        entry.m_componentCount = componentCount;
        entry.m_stageMask = stageMask;
        return index;
    }

    bool CShaderStageUVMapper::isUsed(int index) const
    {
        if (index < 0 || index >= EntryCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid UV index!");
        }
        return m_entries[index].m_componentCount != 0;
    }

    void CShaderStageUVMapper::reset()
    {
        for (SEntry& entry : m_entries)
        {
            entry = SEntry();
        }
    }
} // namespace Orvane::Engine
