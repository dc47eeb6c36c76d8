#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorB.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CSkeleton.h"

#include <cstdint>
#include <utility>

namespace Orvane::Engine
{
    class CStream;

    // Element type of a mesh stream; the codes are stored in mesh files.
    enum class TMeshStreamType : std::int32_t
    {
        Float3 = 0,
        Float2 = 1,
        Float4 = 2,
        Color = 3,
        Half4 = 4,
        Half2 = 5,
    };

    inline constexpr std::uint32_t C_MESH_MAX_STREAMS = 15;

    // Calls f with a value of the element type of the stream type (Float3 .. Half2); false when the type
    // is unknown and f was not called.
    template <typename F> bool visitMeshStreamType(std::int32_t type, F&& f)
    {
        switch (type)
        {
        case 0: f(SVec3DF()); return true;
        case 1: f(SVec2DF()); return true;
        case 2: f(SVec4DF()); return true;
        case 3: f(SColorB(255, 255, 255, 255)); return true;
        case 4: f(SVec4DF16()); return true;
        case 5: f(SVec2DF16()); return true;
        default: return false;
        }
    }

    // One vertex stream: an owned array of elements of one type.
    struct SMeshStream
    {
        // CArray<element type>, owned.
        void* m_array = nullptr;
        // The first element, or null while the stream is empty.
        void* m_data = nullptr;
        std::int32_t m_type = 0;
        std::uint32_t m_stride = 0;
        bool m_normalized = false;

        SMeshStream() = default;
        SMeshStream(const SMeshStream&) = delete;
        SMeshStream& operator=(const SMeshStream&) = delete;
        ~SMeshStream();

        // A stream of a known type (0 to 5) holding count default elements; "Unrecognized stream type!\n"
        // (CInvalidOperationException) for another type.
        static SMeshStream* create(std::int32_t type, bool normalized, std::uint64_t count);
        // The element size of a type, 0 for an unknown one.
        static std::uint32_t strideOf(std::int32_t type);

        // Deletes the elements; "Unrecognized stream type!\n" for a type above 5.
        void clear();
        // Grows with default elements or shrinks to count.
        void resize(std::uint64_t count);
        // Appends a copy of the element at source (stride bytes).
        void appendElement(const void* source);
        // The address of element i; the array's range error when it does not exist.
        std::uint8_t* element(std::uint64_t i);
        const std::uint8_t* element(std::uint64_t i) const;
        std::uint64_t getCount() const;
        // Points m_data at the first element again.
        void refresh();

        template <typename T> CArray<T>* getArray() { return static_cast<CArray<T>*>(m_array); }
        template <typename T> const CArray<T>* getArray() const { return static_cast<const CArray<T>*>(m_array); }
    };

    // A segment draws from the index list when the mesh has indices and the segment counts some; otherwise it draws
    // its own range of vertices.
    inline bool isIndexedSegment(std::uint32_t meshIndexCount, std::uint32_t segmentIndexCount)
    {
        return meshIndexCount != 0 && segmentIndexCount != 0;
    }

    // Whether [start, start + count) lies within total items (64-bit, so that no sum wraps around).
    inline bool rangeFits(std::uint32_t start, std::uint32_t count, std::uint32_t total)
    {
        return std::uint64_t(start) + count <= total;
    }

    // One segment: a range of the index list (or of the vertices) drawn with one material.
    class CPrimitive
    {
    public:
        CString m_name;
        std::uint32_t m_type = 0;
        std::uint32_t m_indexStart = 0;
        std::uint32_t m_vertexStart = 0;
        std::uint32_t m_indexCount = 0;
        std::uint32_t m_vertexCount = 0;
        std::uint32_t m_materialID = 0;
        // Min x, y, z then max x, y, z.
        float m_boundingBox[6] = {99999999999.0f, 99999999999.0f, 99999999999.0f,
                                  -99999999999.0f, -99999999999.0f, -99999999999.0f};

        // Type, ranges, material and box, 45 bytes: a segment record of a mesh file after its name, and a
        // whole segment record of a static mesh file.
        void writeRecord(CStream& stream) const;
    };

    // The geometry of a mesh: streams by id, one index list, the segments, bones, sockets and bounds.
    class CMeshData
    {
    public:
        CMeshData();
        ~CMeshData();
        CMeshData(const CMeshData&) = delete;
        CMeshData& operator=(const CMeshData&) = delete;

        // Releases the streams, skeleton and sockets, empties the lists and resets bounds and counts.
        void clear();
        void computeSurfaceArea();

        // Writes one version-4 "ormm" record at the stream's position.
        void write(CStream& stream) const;
        // Clears, then reads one record: false (stream left where it was) for a wrong magic or version.
        bool read(CStream& stream);

        SMeshStream* m_streams[C_MESH_MAX_STREAMS] = {};
        CArray<unsigned int> m_indices;
        CArray<CPrimitive> m_primitives;
        CRefPtr<CSkeleton> m_skeleton;
        CArray<CRefPtr<CMeshSocket>> m_sockets;
        SBox3DD m_boundingBox;
        SSphere3DD m_boundingSphere{SVec3DD(0.0, 0.0, 0.0), -1.0};
        std::uint32_t m_streamCount = 0;
        std::uint32_t m_triangleCount = 0;
        std::uint32_t m_vertexCount = 0;
        float m_surfaceArea = 0.0f;
    };
} // namespace Orvane::Engine
