#pragma once

#include "IGUI/Path/CUIShape.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    struct SUISvgCachedEntry
    {
        CString m_path;
        float m_quality = 0.0f;
        // One tessellated shape per filled element, in document order.
        CArray<CRefPtr<CUIShape>> m_shapes;
        // Union of the shapes' bounds; empty without shapes.
        SBox3DD m_bounds;
    };

    // Each SVG file read and tessellated once per quality; every viewer shares the result.
    class CUISvgCache : public CReferenced
    {
    public:
        // The entry for the path (compared byte for byte) and quality (compared exactly), built on
        // the first request. Valid until the next request; loading failures pass through and cache
        // nothing.
        virtual const SUISvgCachedEntry* get(const CString& path, float quality);

        CArray<SUISvgCachedEntry> m_entries;
    };
} // namespace Orvane::Engine
