/*
 * Edits and checks the vertex data of a mesh in place: it transforms streams by a matrix, projects
 * spherical texture coordinates, splits triangle edges at T-junctions and tests the streams for
 * consistency. The methods do not call one another but share m_data and the flag that marks the
 * bounds as stale. Stream numbers carry meaning here: 0 is read as positions, 1 is transformed as
 * normals and 5 is checked as texture coordinates. Code that appends vertices or triangles has to
 * fetch streams and indices afresh afterwards.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SSegment3DF.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace Orvane::Engine
{
    namespace MeshTransformsDetail
    {
        // One flag serves all meshes in the process, so the report on large coordinates appears
        // once in total and not once per mesh.
        std::atomic<bool> s_largeTexCoordsReported{false};

        // Directions take no translation. Normals take the inverse transpose of the 3 x 3 part, so that
        // they stay perpendicular to the surface under non-uniform scales; tangents and other directions
        // lying in the surface take the 3 x 3 part itself.
        SMatrix44F directionMatrix(const SMatrix44F& matrix, bool normal)
        {
            SMatrix44F linear = matrix;
            for (int k = 0; k < 3; ++k)
            {
                // Clearing both the last row and the last column removes translation and any
                // projective part, so transformPoint can then be used on directions too.
                linear(3, k) = 0.0f;
                linear(k, 3) = 0.0f;
            }
            linear(3, 3) = 1.0f;
            if (!normal)
            {
                return linear;
            }
            // Scaling x by 2 shows the need: the surface direction (1, -1, 0) becomes (2, -1, 0),
            // and the normal (1, 1, 0) becomes (0.5, 1, 0) through the inverse transpose, so their
            // dot product stays 0. The 3 x 3 part must be invertible for this.
            SMatrix44F result = linear.inverse();
            result.transpose();
            return result;
        }

        // The triangle's box grown by a margin well above the distance at which a segment accepts a point.
        bool outsideTriangleBox(const SVec3DF& p, const SVec3DF& a, const SVec3DF& b, const SVec3DF& c)
        {
            constexpr float Margin = 1e-5f;
            // A cheap rejection ahead of the three edge tests: a point outside the box of the
            // triangle cannot lie on any of its edges. The margin is absolute, so with a largest x
            // of 1 a point at 1.000005 is still tested and one at 1.00002 is not.
            return p.x < std::min({a.x, b.x, c.x}) - Margin || p.x > std::max({a.x, b.x, c.x}) + Margin ||
                   p.y < std::min({a.y, b.y, c.y}) - Margin || p.y > std::max({a.y, b.y, c.y}) + Margin ||
                   p.z < std::min({a.z, b.z, c.z}) - Margin || p.z > std::max({a.z, b.z, c.z}) + Margin;
        }
    } // namespace MeshTransformsDetail

    // Transforms the elements from start to end, both included; None as end means up to the last
    // element. An end past the stream raises, while a start past the last element simply changes
    // nothing.
    void CMesh::applyMatrix(unsigned streamID, const SMatrix44F& matrix, unsigned start, unsigned end)
    {
        SMeshStream* stream = getStream(streamID);
        if (stream == nullptr)
        {
            ORVANE_RAISE(CNotFoundException, "Stream does not exist\n");
        }
        if (streamID == 0)
        {
            // Moving the positions makes the stored box and sphere stale.
            m_boundsDirty = true;
        }
        const auto type = static_cast<TMeshStreamType>(stream->m_type);
        if (type != TMeshStreamType::Float3 && type != TMeshStreamType::Float2 && type != TMeshStreamType::Float4)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot apply matrix to stream of this type\n");
        }
        const std::uint64_t count = stream->getCount();
        // Must come before count - 1, which would wrap around for an empty stream.
        if (count == 0)
        {
            return;
        }
        std::uint64_t last = count - 1;
        if (end != None)
        {
            if (end > last)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Stream's end ID is too large\n");
            }
            last = end;
        }
        const bool direction = stream->m_normalized;
        // Streams flagged as normalized hold directions. Of these only stream 1 gets the inverse
        // transpose; the others, such as tangents, follow the surface through the plain 3 x 3
        // part.
        const SMatrix44F transform = direction ? MeshTransformsDetail::directionMatrix(matrix, streamID == 1) : matrix;
        for (std::uint64_t i = start; i <= last; ++i)
        {
            switch (type)
            {
            case TMeshStreamType::Float3:
            {
                SVec3DF& value = (*stream->getArray<SVec3DF>())[i];
                value = transform.transformPoint(value);
                if (direction)
                {
                    // Scales in the matrix change the length, so unit length has to be restored.
                    value = value.normalized();
                }
                break;
            }
            case TMeshStreamType::Float2:
            {
                SVec2DF& value = (*stream->getArray<SVec2DF>())[i];
                // Two-component values are moved as points in the plane z = 0, and the resulting z
                // is dropped.
                const SVec3DF moved = transform.transformPoint(SVec3DF(value.x, value.y, 0.0f));
                value = SVec2DF(moved.x, moved.y);
                break;
            }
            // Only Float4 gets here, because other types were refused above. The first three
            // components are transformed and w is carried over as it is.
            default:
            {
                SVec4DF& value = (*stream->getArray<SVec4DF>())[i];
                SVec3DF xyz = transform.transformPoint(SVec3DF(value.x, value.y, value.z));
                if (direction)
                {
                    xyz = xyz.normalized();
                }
                value = SVec4DF(xyz, value.w);
                break;
            }
            }
        }
    }

    void CMesh::genSphericalTexCoords(unsigned sourceStream, unsigned targetStream)
    {
        const std::uint32_t n = m_data.m_vertexCount;
        const CArray<SVec3DF>* source = getStreamFloat3(sourceStream);
        if (source == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        // A copy, so that the positions survive a target that replaces their own stream.
        const std::vector<SVec3DF> positions(source->getData(), source->getData() + source->getSize());
        // The centre comes from the box as stored. Nothing here recomputes it, so the bounds have
        // to be current before the call.
        const SVec3DF center(m_data.m_boundingBox.getCenter());
        if (hasStream(targetStream))
        {
            destroyStream(targetStream);
        }
        createStream(targetStream, TMeshStreamType::Float2, false);
        if (n == 0)
        {
            return;
        }
        constexpr float InversePi = 0.31830987f;
        constexpr float Epsilon = 1.1920929e-7f;
        beginVertices(0, n - 1);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // at() checks the index, so a source with fewer elements than there are vertices
            // throws instead of being read past its end.
            const SVec3DF d = (positions.at(i) - center).normalized();
            float u = 0.0f;
            float v = 0.0f;
            // Both components are divisors below. When either is close to zero the vertex keeps
            // the coordinates (0, 0).
            if (std::fabs(d.x) >= Epsilon && std::fabs(d.z) >= Epsilon)
            {
                // atan lies between -pi/2 and pi/2, so u and v fall between -0.5 and 0.5. The
                // direction (0.5, 0.5, 0.707) gives a ratio of 1 in both formulas and therefore u
                // = v = 0.25.
                u = std::atan(d.y / d.x) * InversePi;
                v = std::atan(std::sqrt(d.x * d.x + d.y * d.y) / d.z) * InversePi;
            }
            setStreamData(i, targetStream, SVec2DF(u, v));
        }
        endVertices();
        invalidateVertices(0, n - 1);
    }

    // Looks for vertices that lie on the edge of a triangle they are not a corner of, and splits
    // that edge there. The tolerance is a fraction of the longest side of the bounding box: for a
    // 10 x 4 x 2 box and 0.001 it is 0.01.
    void CMesh::fixTJunctions(float relativeTolerance)
    {
        computeBoundingBox();
        const SVec3DD extent = m_data.m_boundingBox.isEmpty() ? SVec3DD(0.0, 0.0, 0.0) : m_data.m_boundingBox.getSize();
        const float tolerance =
            std::max({static_cast<float>(extent.x), static_cast<float>(extent.y), static_cast<float>(extent.z)}) *
            relativeTolerance;
        CArray<SVec3DF>* positions = getStreamFloat3(0);
        if (positions == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        const std::uint32_t n = m_data.m_vertexCount;
        int fixed = 0;
        // Keeps splits away from the ends of an edge, which would give slivers. It also stops
        // repeated splitting: once an edge has been cut at p, the new corner coincides with p, so
        // the resulting edges have p at one end and are refused.
        auto farFromEnds = [&](const SVec3DF& p, const SVec3DF& a, const SVec3DF& b) {
            return (p - a).length() > tolerance && (p - b).length() > tolerance;
        };
        // n is the count from before any split, so vertices appended on the way are not themselves
        // tried as junctions.
        for (std::uint32_t v = 0; v < n; ++v)
        {
            for (std::uint64_t pr = 0; pr < m_data.m_primitives.getSize(); ++pr)
            {
                if (m_data.m_primitives[pr].m_type != static_cast<std::uint32_t>(TPrimitiveType::TriangleList))
                {
                    continue;
                }
                // The index count is read again at every step, so triangles added to this
                // primitive during the loop are covered as well.
                for (std::uint32_t j = 0; j < m_data.m_primitives[pr].m_indexCount; j += 3)
                {
                    // Appends move the arrays: everything is looked up again for each triangle.
                    const std::uint64_t at = static_cast<std::uint64_t>(m_data.m_primitives[pr].m_indexStart) + j;
                    const unsigned i0 = m_data.m_indices[at];
                    const unsigned i1 = m_data.m_indices[at + 1];
                    const unsigned i2 = m_data.m_indices[at + 2];
                    if (v == i0 || v == i1 || v == i2)
                    {
                        continue;
                    }
                    positions = getStreamFloat3(0);
                    // The positions are copied by value because the later edge tests still need
                    // them after a split may have moved the stream.
                    const SVec3DF p = (*positions)[v];
                    const SVec3DF p0 = (*positions)[i0];
                    const SVec3DF p1 = (*positions)[i1];
                    const SVec3DF p2 = (*positions)[i2];
                    if (MeshTransformsDetail::outsideTriangleBox(p, p0, p1, p2))
                    {
                        continue;
                    }
                    float t = 0.0f;
                    if (SSegment3DF{p0, p1}.containsPoint(p, &t) && farFromEnds(p, p0, p1))
                    {
                        // The weights follow the place on the edge: with p0 = (0, 0, 0), p1 = (4,
                        // 0, 0) and p = (1, 0, 0), t is 0.25, so i0 counts 0.75 and i1 counts
                        // 0.25.
                        const unsigned k = appendInterpolatedVertex(*this, i0, 1.0f - t, i1, t);
                        // The triangle shrinks to (i0, k, i2) and the added one is (k, i1, i2), so
                        // both keep the original winding.
                        m_data.m_indices[at + 1] = k;
                        addTriangle(static_cast<unsigned>(pr), k, i1, i2);
                        ++fixed;
                    }
                    if (SSegment3DF{p1, p2}.containsPoint(p, &t) && farFromEnds(p, p1, p2))
                    {
                        const unsigned g = appendInterpolatedVertex(*this, i1, 1.0f - t, i2, t);
                        m_data.m_indices[at + 2] = g;
                        addTriangle(static_cast<unsigned>(pr), i0, g, i2);
                        ++fixed;
                    }
                    if (SSegment3DF{p0, p2}.containsPoint(p, &t) && farFromEnds(p, p0, p2))
                    {
                        const unsigned m = appendInterpolatedVertex(*this, i0, 1.0f - t, i2, t);
                        m_data.m_indices[at + 2] = m;
                        addTriangle(static_cast<unsigned>(pr), i1, i2, m);
                        ++fixed;
                    }
                }
            }
        }
        logPrintLevel(1, "%d T-Junctions fixed\n", fixed);
        if (fixed > 0)
        {
            m_data.m_triangleCount = getIndexCount() / 3;
            optimizeStreams();
            // The count is read after optimizeStreams, which may have changed it, and zero is
            // excluded because the last index would wrap around.
            if (m_data.m_vertexCount > 0)
            {
                invalidateVertices(0, m_data.m_vertexCount - 1);
            }
            if (getIndexCount() > 0)
            {
                invalidateIndices(0, getIndexCount() - 1);
            }
        }
    }

    // Raises at the first inconsistency in the stream table, then looks for unusually large
    // texture coordinates, which are only logged.
    void CMesh::validate()
    {
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            const SMeshStream* stream = m_data.m_streams[id];
            if (stream == nullptr)
            {
                continue;
            }
            // Slots at or above the stream count must be empty; empty slots below it are accepted.
            if (id >= m_data.m_streamCount)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid number of streams\n");
            }
            if (stream->m_stride > 999)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid stride for stream\n");
            }
            if (stream->m_data != stream->element(0))
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid stream pointer\n");
            }
        }
        const SMeshStream* texCoords = m_data.m_streams[5];
        // Once the report has been made the scan is skipped altogether, so later calls check only
        // the stream table.
        if (texCoords == nullptr || texCoords->m_type != static_cast<std::int32_t>(TMeshStreamType::Float2) ||
            m_data.m_vertexCount == 0 || MeshTransformsDetail::s_largeTexCoordsReported.load())
        {
            return;
        }
        const CArray<SVec2DF>& values = *texCoords->getArray<SVec2DF>();
        for (std::uint32_t v = 0; v < m_data.m_vertexCount; ++v)
        {
            // A magnitude of exactly 100 passes and 100.5 is reported. NaN compares false and
            // passes too.
            if (std::fabs(values[v].x) > 100.0f || std::fabs(values[v].y) > 100.0f)
            {
                // Several threads may have got past the earlier load. exchange returns the
                // previous value, so just one of them sees false and logs.
                if (!MeshTransformsDetail::s_largeTexCoordsReported.exchange(true))
                {
                    logPrintLevel(1, "Large texture coordinates in mesh '%s'\n", getName().getString().getBuffer());
                }
                return;
            }
        }
    }

    // Takes the box as given, without comparing it with the vertices, and derives the sphere from
    // it so that the two match. The bounds then count as current until something marks them stale
    // again, as applyMatrix does for stream 0.
    void CMesh::setBoundingBox(const SBox3DD& box)
    {
        m_data.m_boundingBox = box;
        m_data.m_boundingSphere = SSphere3DD::fromBox(box);
        m_boundsDirty = false;
    }
} // namespace Orvane::Engine
