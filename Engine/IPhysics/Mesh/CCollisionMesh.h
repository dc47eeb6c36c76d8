#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStream;

    // A named triangle mesh used only for collision: vertex positions, three indices per triangle and
    // cached bounds. Bodies use it through a scaled CPhysicsCollisionMeshInstance.
    class CCollisionMesh : public CNamed
    {
    public:
        static constexpr std::uint32_t FileMagic = 0x8FAD44CCu;
        static constexpr std::uint16_t FileVersion = 1;
        // The header after the magic: version, two counts, two offsets and the bounds.
        static constexpr std::uint32_t HeaderSize = 66;
        static constexpr std::uint32_t AppendIndex = 0xFFFFFFFFu;

        explicit CCollisionMesh(CNameTag name);
        ~CCollisionMesh() override = default;
        CCollisionMesh(const CCollisionMesh&) = delete;
        CCollisionMesh& operator=(const CCollisionMesh&) = delete;

        // Bounds of the vertices the indices use, and the sphere around them.
        virtual void computeBounds();
        // AppendIndex appends; any other index grows the list to reach it (new vertices at the origin).
        virtual std::uint32_t setVertex(std::uint32_t index, const SVec3DF& position);
        // AppendIndex appends; any other index grows the list to reach it (new entries 0).
        virtual std::uint32_t setIndex(std::uint32_t index, std::uint32_t value);
        virtual void clear();
        // Writes the collision-mesh file at the stream's position.
        virtual void write(CStream* stream);
        // Reads a collision-mesh file, or a static-mesh file's positions and indices, at the stream's
        // position. A file that cannot be read leaves the stream where it started and answers false; data
        // away from its stated offset, or static-mesh positions that are not three floats, throw.
        virtual bool read(CStream* stream);

        const CArray<SVec3DF>& getVertices() const { return m_vertices; }
        const CArray<unsigned int>& getIndices() const { return m_indices; }
        bool isBoundsDirty() const { return m_boundsDirty; }
        // As cached: callers recompute them first when they are dirty.
        const SBox3DD& getBounds() const { return m_bounds; }
        const SSphere3DD& getBoundingSphere() const { return m_boundingSphere; }
        // The sum of the triangles' areas, computed on the first call after a change of the mesh.
        float getArea();

    private:
        bool _readCollisionMesh(CStream& stream, std::uint64_t start);
        bool _readStaticMesh(CStream& stream, std::uint64_t start);
        bool _refuse(CStream& stream, std::uint64_t start, const char* message);

        CArray<SVec3DF> m_vertices;
        CArray<unsigned int> m_indices;
        bool m_boundsDirty = false;
        SBox3DD m_bounds;
        SSphere3DD m_boundingSphere = SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
        bool m_areaDirty = true;
        float m_area = 0.0f;
    };
} // namespace Orvane::Engine
