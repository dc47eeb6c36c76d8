#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStream;

    // A named attachment point of a mesh: a position and a rotation quaternion (x, y, z, w).
    class CMeshSocket : public CManaged
    {
    public:
        CMeshSocket() = default;

        // One socket record: the name as a stream string, three floats position, four floats rotation.
        static CRefPtr<CMeshSocket> read(CStream& stream);
        void write(CStream& stream) const;
        // The first socket of that name id, or null.
        static CRefPtr<CMeshSocket> findSocket(const CArray<CRefPtr<CMeshSocket>>& sockets, unsigned nameID);

        SVec3DF m_position;
        SVec4DF m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
        std::uint32_t m_nameID = 0xFFFFFFFFu;
    };
} // namespace Orvane::Engine
