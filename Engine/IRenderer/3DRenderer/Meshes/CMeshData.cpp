/*
 * Owns and frees the geometry of a mesh in memory. A vertex stream keeps its elements in a typed
 * array behind an untyped pointer, and its methods go through visitMeshStreamType to turn the
 * stored type code back into the array's type. The methods that create, resize or append end in
 * refresh(), so that m_data follows the array when its storage moves. CMeshData holds the streams
 * as plain owning pointers and sums triangle areas from stream 0, the index list and the segments.
 */
#include "IRenderer/3DRenderer/Meshes/CMeshData.h"

#include "IKernel/Debugging/CException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Orvane::Engine
{
    SMeshStream::~SMeshStream()
    {
        // The array is null after clear() and when create() met an unknown type; skipping clear()
        // then keeps its exception out of the destructor.
        if (m_array != nullptr)
        {
            clear();
        }
    }

    std::uint32_t SMeshStream::strideOf(std::int32_t type)
    {
        std::uint32_t stride = 0;
        // The visitor's value matters only for its type here. An unknown type never reaches the
        // lambda, so 0 remains, which optimizeStreams uses as its test for a bad type.
        visitMeshStreamType(type, [&](auto element) { stride = static_cast<std::uint32_t>(sizeof(element)); });
        return stride;
    }

    SMeshStream* SMeshStream::create(std::int32_t type, bool normalized, std::uint64_t count)
    {
        auto* stream = new SMeshStream();
        stream->m_type = type;
        stream->m_normalized = normalized;
        const bool known = visitMeshStreamType(type, [&](auto element) {
            using T = decltype(element);
            auto* array = new CArray<T>();
            stream->m_array = array;
            stream->m_stride = static_cast<std::uint32_t>(sizeof(T));
            // The value handed in by the visitor is also the fill value: a Color stream starts out
            // as 255 in all four channels.
            array->resize(count, element);
        });
        if (!known)
        {
            delete stream;
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized stream type!\n");
        }
        stream->refresh();
        return stream;
    }

    void SMeshStream::clear()
    {
        // The array has to be deleted as the exact type it was created with, so m_type must not
        // change while the array exists.
        const bool known = visitMeshStreamType(m_type, [&](auto element) {
            delete static_cast<CArray<decltype(element)>*>(m_array);
        });
        if (!known)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized stream type!\n");
        }
        m_array = nullptr;
        m_data = nullptr;
    }

    void SMeshStream::resize(std::uint64_t count)
    {
        visitMeshStreamType(m_type, [&](auto element) {
            auto* array = static_cast<CArray<decltype(element)>*>(m_array);
            // Shrinking needs no fill value; growing, or keeping the same size, goes through
            // resize with the default element.
            if (count < array->getSize())
            {
                array->setSize(count);
            }
            else
            {
                array->resize(count, element);
            }
        });
        refresh();
    }

    void SMeshStream::appendElement(const void* source)
    {
        visitMeshStreamType(m_type, [&](auto element) {
            using T = decltype(element);
            static_assert(std::is_trivially_copyable_v<T>);
            // Copying into a local first means source needs no alignment and may even point into
            // this same array, whose storage can move during add.
            std::memcpy(&element, source, sizeof(T));
            static_cast<CArray<T>*>(m_array)->add(element);
        });
        refresh();
    }

    std::uint8_t* SMeshStream::element(std::uint64_t i)
    {
        std::uint8_t* address = nullptr;
        visitMeshStreamType(m_type, [&](auto element) {
            address = reinterpret_cast<std::uint8_t*>(&static_cast<CArray<decltype(element)>*>(m_array)->get(i));
        });
        return address;
    }

    const std::uint8_t* SMeshStream::element(std::uint64_t i) const
    {
        return const_cast<SMeshStream*>(this)->element(i);
    }

    std::uint64_t SMeshStream::getCount() const
    {
        std::uint64_t count = 0;
        visitMeshStreamType(m_type, [&](auto element) {
            count = static_cast<const CArray<decltype(element)>*>(m_array)->getSize();
        });
        return count;
    }

    void SMeshStream::refresh()
    {
        m_data = nullptr;
        visitMeshStreamType(m_type, [&](auto element) {
            auto* array = static_cast<CArray<decltype(element)>*>(m_array);
            // An empty array yields null rather than whatever getData() would return, so m_data
            // can be tested for elements.
            m_data = array->isEmpty() ? nullptr : array->getData();
        });
    }

    CMeshData::CMeshData() = default;

    CMeshData::~CMeshData()
    {
        clear();
    }

    void CMeshData::clear()
    {
        for (SMeshStream*& stream : m_streams)
        {
            if (stream != nullptr)
            {
                // Clearing first nulls the array, so the destructor run by the delete finds
                // nothing left to free.
                stream->clear();
                delete stream;
                stream = nullptr;
            }
        }
        m_indices.setSize(0);
        m_primitives.clear();
        m_sockets.clear();
        m_skeleton = nullptr;
        m_boundingBox.setEmpty();
        // A radius of -1 is the state a newly built mesh starts with too.
        m_boundingSphere = SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
        m_streamCount = 0;
        m_triangleCount = 0;
        m_vertexCount = 0;
        m_surfaceArea = 0.0f;
    }

    void CMeshData::computeSurfaceArea()
    {
        m_surfaceArea = 0.0f;
        SMeshStream* positionStream = m_streams[0];
        // The cast to an SVec3DF array below is unchecked, so the type code has to be tested
        // first. Without such a position stream the area stays 0.
        if (positionStream == nullptr || positionStream->m_type != static_cast<std::int32_t>(TMeshStreamType::Float3))
        {
            return;
        }
        const CArray<SVec3DF>& positions = *positionStream->getArray<SVec3DF>();
        const std::uint64_t indexCount = m_indices.getSize();
        float area = 0.0f;
        for (std::uint64_t p = 0; p < m_primitives.getSize(); ++p)
        {
            const CPrimitive& primitive = m_primitives[p];
            if (primitive.m_type != 1)
            {
                continue;
            }
            // The sum is taken in 64 bits, since start and count are both 32-bit and could wrap.
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            // A range that runs past the index list counts only its whole triangles inside the list.
            for (std::uint64_t i = primitive.m_indexStart; i < end && i + 2 < indexCount; i += 3)
            {
                const SVec3DF& p0 = positions[m_indices[i]];
                const SVec3DF& p1 = positions[m_indices[i + 1]];
                const SVec3DF& p2 = positions[m_indices[i + 2]];
                const float a = (p1 - p2).length();
                const float b = (p0 - p1).length();
                const float c = (p2 - p0).length();
                const float s = (a + b + c) * 0.5f;
                // Heron's formula from the three side lengths: sides 3, 4 and 5 give s = 6 and
                // sqrt(6 * 3 * 2 * 1) = 6. For a sliver triangle rounding can make the product
                // slightly negative, and the clamp to 0 keeps NaN out of the total.
                area += std::sqrt(std::max(s * (s - a) * (s - b) * (s - c), 0.0f));
            }
        }
        m_surfaceArea = area;
    }
} // namespace Orvane::Engine
