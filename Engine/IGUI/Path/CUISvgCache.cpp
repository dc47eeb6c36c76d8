/*
 * Finds a drawing by path and quality, or builds it on a miss. The reader records the file's
 * outlines into a path context, the context flattens them into shapes, and each shape is
 * tessellated before the finished entry is stored and its address returned.
 */
#include "IGUI/Path/CUISvgCache.h"

#include "IGUI/Path/CUIPathContext.h"
#include "IGUI/Path/CUISvgReader.h"

#include <algorithm>

namespace Orvane::Engine
{
    const SUISvgCachedEntry* CUISvgCache::get(const CString& path, float quality)
    {
        for (std::uint64_t i = 0; i < m_entries.getSize(); ++i)
        {
            const SUISvgCachedEntry& entry = m_entries[i];
            if (entry.m_path == path && entry.m_quality == quality)
            {
                return &entry;
            }
        }

        auto context = CRefPtr<CUIPathContext>::adopt(new CUIPathContext());
        auto reader = CRefPtr<CUISvgReader>::adopt(new CUISvgReader(context.get()));
        reader->parse(path);

        SUISvgCachedEntry entry;
        entry.m_path = path;
        entry.m_quality = quality;
        context->buildShapes(entry.m_shapes, quality);
        for (std::uint64_t i = 0; i < entry.m_shapes.getSize(); ++i)
        {
            CUIShape& shape = *entry.m_shapes[i];
            shape.tessellate();
            // The first bounds are taken whole, since there is no box yet to compare with. After
            // that, (0, 0) to (4, 4) and (2, -1) to (3, 9) merge into (0, -1) to (4, 9).
            if (entry.m_bounds.isEmpty())
            {
                entry.m_bounds = shape.m_bounds;
            }
            else
            {
                entry.m_bounds.min = SVec3DD(std::min(entry.m_bounds.min.x, shape.m_bounds.min.x),
                                             std::min(entry.m_bounds.min.y, shape.m_bounds.min.y),
                                             std::min(entry.m_bounds.min.z, shape.m_bounds.min.z));
                entry.m_bounds.max = SVec3DD(std::max(entry.m_bounds.max.x, shape.m_bounds.max.x),
                                             std::max(entry.m_bounds.max.y, shape.m_bounds.max.y),
                                             std::max(entry.m_bounds.max.z, shape.m_bounds.max.z));
            }
        }
        // Growing the array may move the entries, so a pointer from an earlier call must not be
        // kept past this one.
        const unsigned int index = m_entries.add(std::move(entry));
        return &m_entries[index];
    }
} // namespace Orvane::Engine
