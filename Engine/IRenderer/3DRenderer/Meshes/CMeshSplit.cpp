/*
 * Cuts triangle meshes by a plane or along a grid of planes, and joins meshes or the primitives of
 * one mesh. A plane split sorts each triangle to a side or cuts it, copying vertices into two new
 * meshes through a remap per side. The grid split feeds those results back into the plane split,
 * axis by axis, and so relies on their bounding boxes being current. Merging rewrites index
 * ranges, and the mesh's own methods then mark the changed data as invalid. Split results are
 * reference counted raw pointers whose ownership passes from the plane split to the grid and on to
 * the caller.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <cmath>
#include <unordered_map>
#include <vector>

namespace Orvane::Engine
{
    namespace MeshSplitDetail
    {
        constexpr float SideEpsilon = 1.1920929e-6f;
        constexpr float CopyEpsilon = 1.1920929e-7f;

        // One result of a split: the mesh, its remap of source vertices and the flag of an open primitive.
        struct SSide
        {
            CMesh* m_mesh = nullptr;
            // Indexed by source vertex; 0xFFFFFFFF marks one not copied yet.
            std::vector<std::uint32_t> m_remap;
            bool m_open = false;
            bool m_negative = false;
        };

        // Releases the results unless they were handed over.
        struct SResults
        {
            SSide m_positive;
            SSide m_negative;
            ~SResults()
            {
                for (SSide* side : {&m_positive, &m_negative})
                {
                    if (side->m_mesh != nullptr)
                    {
                        side->m_mesh->release();
                    }
                }
            }
        };

        // Starts a primitive the first time a triangle of the current source primitive lands on
        // this side, so a side that gets none has no empty primitive. Its index range begins at
        // the current end of the indices and emitTriangle() grows it.
        void openPrimitive(SSide& side, std::uint32_t type)
        {
            if (side.m_open)
            {
                return;
            }
            CMeshData& data = side.m_mesh->getData();
            CPrimitive primitive;
            primitive.m_type = type;
            primitive.m_indexStart = static_cast<std::uint32_t>(data.m_indices.getSize());
            data.m_primitives.add(primitive);
            side.m_open = true;
        }

        // The index of source vertex v in the result, copying it there on first use.
        std::uint32_t copied(SSide& side, const CMesh& source, std::uint32_t v, float s, bool check)
        {
            std::uint32_t& entry = side.m_remap.at(v);
            if (entry == 0xFFFFFFFFu)
            {
                // The comparisons are negated so that a NaN distance fails too. Both sides accept
                // a vertex on the plane itself.
                if (check && (side.m_negative ? !(s < CopyEpsilon) : !(s > -CopyEpsilon)))
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid side");
                }
                entry = side.m_mesh->getVertexCount();
                side.m_mesh->appendVertex(source, v);
            }
            return entry;
        }

        // Adds to the last primitive, so openPrimitive() must have run for this side. The corners
        // are indices into the result, not into the source.
        void emitTriangle(SSide& side, std::uint32_t a, std::uint32_t b, std::uint32_t c)
        {
            CMeshData& data = side.m_mesh->getData();
            data.m_indices.add(a);
            data.m_indices.add(b);
            data.m_indices.add(c);
            ++data.m_triangleCount;
            data.m_primitives[data.m_primitives.getSize() - 1].m_indexCount += 3;
        }

        // Steps 1 to 3 of a cut point on the edge from the negative a to the positive b: the distance t
        // along the edge and its length.
        void intersect(const SPlane3DF& plane, const SVec3DF& pa, const SVec3DF& pb, float& t, float& length)
        {
            const SVec3DF edge = pb - pa;
            length = edge.length();
            const SVec3DF direction = edge.normalized();
            const float denominator = direction.dot(plane.m_normal);
            // An edge almost parallel to the plane has no dependable cut point, and the division
            // below would blow up.
            if (std::fabs(static_cast<double>(denominator)) < static_cast<double>(1e-5f))
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid plane intersection\n");
            }
            // For the plane y = 2 (normal (0, 1, 0), m_distance -2) and an edge from y = 1 to y =
            // 5, the denominator is 1 and t = (2 - 1) / 1 = 1, on a length of 4.
            t = (-plane.m_distance - pa.dot(plane.m_normal)) / denominator;
            // Rounding can make t slightly negative when pa is almost on the plane. Down to -1e-5
            // it is taken as 0; beyond that the cut is refused.
            if (t < 0.0f)
            {
                if (t < -1e-5f)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid plane intersection\n");
                }
                t = 0.0f;
            }
        }

        bool weightInRange(float w)
        {
            return w >= -1.1920929e-7f && w <= 1.0000001f;
        }
    } // namespace MeshSplitDetail

    // Returns 0 when the bounding box lies in front of the plane, 1 when it lies behind and 2
    // after a split. Only a return of 2 sets the two outputs, and the caller then owns a reference
    // to each. The source mesh keeps its data. Its box must be current, since the first two
    // answers rest on it alone.
    std::int32_t CMesh::splitByPlane(const SPlane3DF& plane, CMesh** positive, CMesh** negative)
    {
        using namespace MeshSplitDetail;
        const SBox3DD& box = m_data.m_boundingBox;
        const SVec3DF minimum(static_cast<float>(box.min.x), static_cast<float>(box.min.y),
                              static_cast<float>(box.min.z));
        const SVec3DF maximum(static_cast<float>(box.max.x), static_cast<float>(box.max.y),
                              static_cast<float>(box.max.z));
        const SVec3DF& n = plane.m_normal;
        // The box corner with the smallest signed distance, chosen per axis by the sign of the
        // normal. With normal (0, 1, 0), a box from y = 2 to y = 6 and the plane y = 1, its
        // distance is 1, so the whole box is in front.
        const SVec3DF nearest(n.x >= 0.0f ? minimum.x : maximum.x, n.y >= 0.0f ? minimum.y : maximum.y,
                              n.z >= 0.0f ? minimum.z : maximum.z);
        // Strictly greater: a box that just touches the plane goes through the full split, which
        // can leave one result without vertices.
        if (plane.distance(nearest) > 0.0f)
        {
            return 0;
        }
        const SVec3DF farthest(n.x >= 0.0f ? maximum.x : minimum.x, n.y >= 0.0f ? maximum.y : minimum.y,
                               n.z >= 0.0f ? maximum.z : minimum.z);
        if (plane.distance(farthest) < 0.0f)
        {
            return 1;
        }

        const CArray<SVec3DF>* positions = const_cast<CMesh*>(this)->getStreamFloat3(0);
        if (positions == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        const CString& baseName = getName().getString();
        // Declared before the meshes are made, so that its destructor releases them on any raise
        // below.
        SResults results;
        results.m_positive.m_mesh = new CMesh(CNameTag(CString(baseName) + "_pos"), m_renderer);
        results.m_negative.m_mesh = new CMesh(CNameTag(CString(baseName) + "_neg"), m_renderer);
        results.m_negative.m_negative = true;
        SSide& pos = results.m_positive;
        SSide& neg = results.m_negative;
        for (unsigned id = 0; id < m_data.m_streamCount; ++id)
        {
            if (const SMeshStream* stream = m_data.m_streams[id])
            {
                pos.m_mesh->createStream(id, static_cast<TMeshStreamType>(stream->m_type), stream->m_normalized);
                neg.m_mesh->createStream(id, static_cast<TMeshStreamType>(stream->m_type), stream->m_normalized);
            }
        }
        // Kept across all primitives: a vertex shared by two of them is copied once per side.
        pos.m_remap.assign(m_data.m_vertexCount, 0xFFFFFFFFu);
        neg.m_remap.assign(m_data.m_vertexCount, 0xFFFFFFFFu);

        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            const CPrimitive& primitive = m_data.m_primitives[p];
            if (primitive.m_type != 1)
            {
                ORVANE_RAISE(CInternalErrorException, "Mesh needs to be a trilist");
            }
            // Cleared for each source primitive, so triangles of different source primitives do
            // not land in one result primitive.
            pos.m_open = false;
            neg.m_open = false;
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            // Steps over whole triangles, so the index count has to be a multiple of 3.
            for (std::uint64_t i = primitive.m_indexStart; i < end; i += 3)
            {
                const std::uint32_t corners[3] = {m_data.m_indices[i], m_data.m_indices[i + 1], m_data.m_indices[i + 2]};
                float s[3];
                for (int k = 0; k < 3; ++k)
                {
                    s[k] = plane.distance((*positions)[corners[k]]);
                }
                SSide* whole = nullptr;
                // Corners within SideEpsilon of the plane do not force a cut. Distances (0, 0, 5)
                // fail the first test because of the 5 and pass the second, so the triangle goes
                // whole to the positive side. One lying in the plane passes the first test and
                // goes to the negative side.
                if (!(s[0] > SideEpsilon) && !(s[1] > SideEpsilon) && !(s[2] > SideEpsilon))
                {
                    whole = &neg;
                }
                else if (s[0] >= -SideEpsilon && s[1] >= -SideEpsilon && s[2] >= -SideEpsilon)
                {
                    whole = &pos;
                }
                if (whole != nullptr)
                {
                    openPrimitive(*whole, primitive.m_type);
                    // The side check is off here: a corner at distance 1e-6 may belong to a
                    // negative triangle, yet it is above CopyEpsilon and would be refused.
                    const std::uint32_t a = copied(*whole, *this, corners[0], s[0], false);
                    const std::uint32_t b = copied(*whole, *this, corners[1], s[1], false);
                    const std::uint32_t c = copied(*whole, *this, corners[2], s[2], false);
                    emitTriangle(*whole, a, b, c);
                    continue;
                }

                // Unless a distance is NaN, one corner is now above SideEpsilon and another below
                // -SideEpsilon, so the triangle really crosses the plane. The lists gather source
                // indices by exact sign, in corner order, with the matching distances beside them.
                std::uint32_t nList[3];
                float nS[3];
                std::uint32_t pList[3];
                float pS[3];
                int nCount = 0;
                int pCount = 0;
                bool hasZ = false;
                std::uint32_t z = 0;
                for (int k = 0; k < 3; ++k)
                {
                    if (s[k] < 0.0f)
                    {
                        nS[nCount] = s[k];
                        nList[nCount++] = corners[k];
                    }
                    else if (s[k] > 0.0f)
                    {
                        pS[pCount] = s[k];
                        pList[pCount++] = corners[k];
                    }
                    else
                    {
                        hasZ = true;
                        z = corners[k];
                    }
                }
                openPrimitive(neg, primitive.m_type);
                openPrimitive(pos, primitive.m_type);
                // With the third corner on the plane, one cut of the opposite edge is enough: each
                // side gets one triangle, and both use z.
                if (hasZ)
                {
                    if (nCount != 1 || pCount != 1)
                    {
                        ORVANE_RAISE(CInternalErrorException, "Invalid case");
                    }
                    float t = 0.0f;
                    float length = 0.0f;
                    intersect(plane, (*positions)[nList[0]], (*positions)[pList[0]], t, length);
                    // Dividing the distance by the edge length gives the share of the positive
                    // end: t = 1 on a length of 4 gives w = 0.25, so wa = 0.75 and wb = 0.25.
                    const float w = t / length;
                    if (!weightInRange(w))
                    {
                        ORVANE_RAISE(CInternalErrorException, "Invalid weight");
                    }
                    const float wa = 1.0f - w;
                    const float wb = 1.0f - wa;
                    // Each result needs its own copy of the cut point. Cut points are not entered
                    // in the remap, so a neighbouring triangle cut on the same edge adds its own.
                    const std::uint32_t xNeg = neg.m_mesh->appendInterpolatedVertex(*this, nList[0], wa, pList[0], wb);
                    const std::uint32_t xPos = pos.m_mesh->appendInterpolatedVertex(*this, nList[0], wa, pList[0], wb);
                    const std::uint32_t n0 = copied(neg, *this, nList[0], nS[0], true);
                    const std::uint32_t p0 = copied(pos, *this, pList[0], pS[0], true);
                    const std::uint32_t zNeg = copied(neg, *this, z, 0.0f, true);
                    const std::uint32_t zPos = copied(pos, *this, z, 0.0f, true);
                    emitTriangle(neg, xNeg, n0, zNeg);
                    emitTriangle(pos, p0, xPos, zPos);
                    continue;
                }
                if (nCount == 0 || pCount == 0)
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid case");
                }
                // One corner behind the plane leaves a triangle there and a quad in front; two
                // behind give the reverse. The quad is emitted as two triangles that share a
                // diagonal.
                const bool caseB = nCount == 1 && pCount == 2;
                if (!caseB && !(nCount == 2 && pCount == 1))
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid case\n");
                }
                // Case B cuts N0-P0 and N0-P1, case C N0-P0 and N1-P0.
                const std::uint32_t a0 = nList[0];
                const std::uint32_t b0 = pList[0];
                // Distances (-1, 1, 3) are case B: N0 is corner 0, P0 corner 1 and P1 corner 2.
                // With a unit normal the weights come out as w0 = 1 / 2 = 0.5 and w1 = 1 / 4 =
                // 0.25.
                const std::uint32_t a1 = caseB ? nList[0] : nList[1];
                const std::uint32_t b1 = caseB ? pList[1] : pList[0];
                float t0 = 0.0f;
                float t1 = 0.0f;
                float length0 = 0.0f;
                float length1 = 0.0f;
                intersect(plane, (*positions)[a0], (*positions)[b0], t0, length0);
                intersect(plane, (*positions)[a1], (*positions)[b1], t1, length1);
                const float w0 = t0 / length0;
                const float w1 = t1 / length1;
                if (!weightInRange(w0))
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid weight 0");
                }
                if (!weightInRange(w1))
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid weight 1");
                }
                const float wa0 = 1.0f - w0;
                const float wa1 = 1.0f - w1;
                const std::uint32_t x0Neg = neg.m_mesh->appendInterpolatedVertex(*this, a0, wa0, b0, 1.0f - wa0);
                const std::uint32_t x1Neg = neg.m_mesh->appendInterpolatedVertex(*this, a1, wa1, b1, 1.0f - wa1);
                const std::uint32_t x0Pos = pos.m_mesh->appendInterpolatedVertex(*this, a0, wa0, b0, 1.0f - wa0);
                const std::uint32_t x1Pos = pos.m_mesh->appendInterpolatedVertex(*this, a1, wa1, b1, 1.0f - wa1);
                if (caseB)
                {
                    const std::uint32_t n0 = copied(neg, *this, nList[0], nS[0], true);
                    const std::uint32_t p0 = copied(pos, *this, pList[0], pS[0], true);
                    const std::uint32_t p1 = copied(pos, *this, pList[1], pS[1], true);
                    const CArray<SVec3DF>& negPositions = *neg.m_mesh->getStreamFloat3(0);
                    // Tests the positions stored in the result, not the source's. The copied
                    // corner may not be in front of the plane at all, while the cut points may be
                    // off by up to 0.1.
                    if (plane.distance(negPositions[n0]) > 0.0f || plane.distance(negPositions[x0Neg]) > 0.1f ||
                        plane.distance(negPositions[x1Neg]) > 0.1f)
                    {
                        ORVANE_RAISE(CInternalErrorException, "Invalid side");
                    }
                    emitTriangle(neg, n0, x0Neg, x1Neg);
                    emitTriangle(pos, x0Pos, p0, p1);
                    emitTriangle(pos, x0Pos, p1, x1Pos);
                }
                else
                {
                    const std::uint32_t n0 = copied(neg, *this, nList[0], nS[0], true);
                    const std::uint32_t n1 = copied(neg, *this, nList[1], nS[1], true);
                    const std::uint32_t p0 = copied(pos, *this, pList[0], pS[0], true);
                    emitTriangle(neg, n0, n1, x0Neg);
                    emitTriangle(neg, x0Neg, n1, x1Neg);
                    emitTriangle(pos, x0Pos, x1Pos, p0);
                }
            }
        }
        // Needed before the results can be split again, because splitByPlane() tests the box
        // first.
        pos.m_mesh->computeBoundingBox();
        neg.m_mesh->computeBoundingBox();
        *positive = pos.m_mesh;
        *negative = neg.m_mesh;
        // With these null, the destructor of SResults leaves the meshes to the caller.
        pos.m_mesh = nullptr;
        neg.m_mesh = nullptr;
        return 2;
    }

    // Cuts the mesh into grid cells in three passes, one per axis. A pass walks its planes
    // upwards: what lies behind a plane is finished for this axis, the rest goes on to the next
    // plane. The pieces are appended to result with a reference each for the caller; a mesh that
    // no plane cuts is handed over itself. Cell sizes must be above zero, since they divide the
    // extents.
    void CMesh::splitByGrid(CArray<CMesh*>& result, const SVec3DF& cellSize, const SVec3DF& origin)
    {
        computeBoundingBox();
        const SBox3DD& box = m_data.m_boundingBox;
        if (box.isEmpty())
        {
            ORVANE_RAISE(CInternalErrorException, "Last mesh isn't empty?");
        }
        // Widens the box so that the first plane is below the minimum and the last above the
        // maximum in spite of rounding.
        const double margin = static_cast<double>(0.1f);
        const double minimum[3] = {box.min.x, box.min.y, box.min.z};
        const double maximum[3] = {box.max.x, box.max.y, box.max.z};
        const float size[3] = {cellSize.x, cellSize.y, cellSize.z};
        const float start[3] = {origin.x, origin.y, origin.z};
        int first[3];
        int last[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            // For a box from 0 to 10, origin 0 and cell size 4, first is floor(-0.1 / 4) = -1 and
            // last is floor(10.1 / 4) + 1 = 3. The planes then stand at -4, 0, 4, 8 and 12.
            first[axis] = static_cast<int>(
                std::floor(static_cast<float>((minimum[axis] - margin - start[axis]) / size[axis])));
            last[axis] = static_cast<int>(
                             std::floor(static_cast<float>((maximum[axis] + margin - start[axis]) / size[axis]))) +
                         1;
        }

        // Every list entry holds one reference; this mesh gets one of its own when it enters.
        CArray<CMesh*> listA;
        CArray<CMesh*> listB;
        // The loop below releases a mesh once it has been cut, this one included; the added
        // reference leaves the caller's alone.
        addRef();
        listA.add(this);
        auto releaseAll = [](CArray<CMesh*>& list) {
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                list[i]->release();
            }
            list.clear();
        };
        // Axes X, Z then Y: x is component 0, z 2, y 1.
        const int axes[3] = {0, 2, 1};
        try
        {
            for (int pass = 0; pass < 3; ++pass)
            {
                const int axis = axes[pass];
                // The lists swap roles: A to B, B to A, A to B. The final pieces are therefore in
                // listB.
                CArray<CMesh*>& from = pass == 1 ? listB : listA;
                CArray<CMesh*>& to = pass == 1 ? listA : listB;
                to.clear();
                while (!from.isEmpty())
                {
                    // The reference moves from the list to current. In neither list, it is not
                    // covered by the outer catch, so the failing paths below release it
                    // themselves.
                    CMesh* current = from[0];
                    from.removeAt(0);
                    for (int k = first[axis];; ++k)
                    {
                        // The last plane stands above the mesh, where the split answers 1 and ends
                        // the loop, so getting past it is an error.
                        if (k > last[axis])
                        {
                            current->release();
                            ORVANE_RAISE(CInternalErrorException, "Last mesh isn't empty?");
                        }
                        // The normal points up the axis, so the negative side is the part below
                        // the plane.
                        SVec3DF normal(0.0f, 0.0f, 0.0f);
                        SVec3DF point(0.0f, 0.0f, 0.0f);
                        const float coordinate = static_cast<float>(k) * size[axis] + start[axis];
                        (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = 1.0f;
                        (axis == 0 ? point.x : axis == 1 ? point.y : point.z) = coordinate;
                        const SPlane3DF plane = SPlane3DF::fromNormalAndPoint(normal, point);
                        CMesh* positive = nullptr;
                        CMesh* negative = nullptr;
                        std::int32_t side = 0;
                        try
                        {
                            side = current->splitByPlane(plane, &positive, &negative);
                        }
                        catch (...)
                        {
                            current->release();
                            throw;
                        }
                        if (side == 2 && axis == 1)
                        {
                            const SBox3DD& nb = negative->getBoundingBox();
                            const SBox3DD& pb = positive->getBoundingBox();
                            logPrintLevel(1, "yi = %d yplane = %.3f\n", k, coordinate);
                            logPrintLevel(1, "Negative mesh bbox = %.3f %.3f %.3f -> %.3f %.3f %.3f\n", nb.min.x,
                                          nb.min.y, nb.min.z, nb.max.x, nb.max.y, nb.max.z);
                            logPrintLevel(1, "Positive mesh bbox = %.3f %.3f %.3f -> %.3f %.3f %.3f\n", pb.min.x,
                                          pb.min.y, pb.min.z, pb.max.x, pb.max.y, pb.max.z);
                        }
                        // A box that only touches the plane gives an empty side: the mesh lies wholly on
                        // the other one.
                        if (side == 2 && (positive->getVertexCount() == 0 || negative->getVertexCount() == 0))
                        {
                            // No vertices in front means the mesh lies behind, which is answer 1;
                            // otherwise it is 0. The uncut current is kept and both copies are let
                            // go.
                            side = positive->getVertexCount() == 0 ? 1 : 0;
                            positive->release();
                            negative->release();
                        }
                        if (side == 0)
                        {
                            continue;
                        }
                        if (side == 1)
                        {
                            // Wholly below the plane: the piece is done for this axis and its
                            // reference moves into the list.
                            to.add(current);
                            break;
                        }
                        // The part below is finished. The part above becomes current and goes on
                        // with the next k, as it does not reach below this plane.
                        to.add(negative);
                        current->release();
                        current = positive;
                    }
                }
            }
        }
        catch (...)
        {
            releaseAll(listA);
            releaseAll(listB);
            throw;
        }
        // The references move along with the pointers, so listB is not released. Entries already
        // in result stay.
        for (std::uint64_t i = 0; i < listB.getSize(); ++i)
        {
            result.add(listB[i]);
        }
    }

    // Appends the vertices, indices and primitives of other, which stays unchanged. Nothing
    // happens for null, for the mesh itself or for a mesh without streams or primitives. The self
    // check matters because the loops below would otherwise read the arrays they grow.
    void CMesh::merge(CMesh* other, bool createStreams)
    {
        if (other == nullptr || other == this || other->m_data.m_streamCount == 0 || other->m_data.m_primitives.isEmpty())
        {
            return;
        }
        const CMeshData& source = other->m_data;
        // Only a mesh without streams takes over the source's layout. The new streams start empty
        // and are resized further down.
        if (createStreams && m_data.m_streamCount == 0)
        {
            m_data.m_streamCount = source.m_streamCount;
            for (unsigned id = 0; id < source.m_streamCount; ++id)
            {
                const SMeshStream* stream = source.m_streams[id];
                if (stream != nullptr && m_data.m_streams[id] == nullptr)
                {
                    m_data.m_streams[id] = SMeshStream::create(stream->m_type, stream->m_normalized, 0);
                }
            }
        }
        if (m_data.m_streamCount == 0)
        {
            return;
        }
        m_data.m_boundingBox.merge(source.m_boundingBox);
        for (unsigned id = 0; id < m_data.m_streamCount; ++id)
        {
            const SMeshStream* mine = m_data.m_streams[id];
            const SMeshStream* theirs = source.m_streams[id];
            // A stream must be present in both meshes or in neither; otherwise it would be short
            // of elements for the joined vertex count.
            if ((mine == nullptr) != (theirs == nullptr))
            {
                ORVANE_RAISE(CInvalidDataException, "Mesh to merge with don't have same streams\n");
            }
            if (mine != nullptr && mine->m_type != theirs->m_type)
            {
                ORVANE_RAISE(CInvalidDataException, "Mesh to merge has different stream type\n");
            }
        }
        // Taken before anything is appended, because the old counts are the offsets for the
        // source's vertices and indices.
        const std::uint32_t vertexBase = m_data.m_vertexCount;
        const std::uint32_t indexBase = getIndexCount();
        for (unsigned id = 0; id < m_data.m_streamCount; ++id)
        {
            SMeshStream* mine = m_data.m_streams[id];
            if (mine == nullptr)
            {
                continue;
            }
            // The stream is grown to this mesh's count first, so that its elements line up.
            mine->resize(vertexBase);
            const SMeshStream* theirs = source.m_streams[id];
            for (std::uint32_t v = 0; v < source.m_vertexCount; ++v)
            {
                mine->appendElement(theirs->element(v));
            }
        }
        m_data.m_vertexCount += source.m_vertexCount;
        for (std::uint64_t i = 0; i < source.m_indices.getSize(); ++i)
        {
            // With 4 vertices already here, source index 2 becomes 6.
            m_data.m_indices.add(source.m_indices[i] + vertexBase);
        }
        m_data.m_triangleCount = getIndexCount() / 3;
        for (std::uint64_t p = 0; p < source.m_primitives.getSize(); ++p)
        {
            CPrimitive copy = source.m_primitives[p];
            copy.m_indexStart += indexBase;
            copy.m_vertexStart += vertexBase;
            if (!m_data.m_primitives.isEmpty())
            {
                CPrimitive& last = m_data.m_primitives[m_data.m_primitives.getSize() - 1];
                // The last primitive is extended when material and type match and the new range
                // starts where it ends. If it covers indices 0 to 5 and the copy starts at 6 with
                // 3 more, the result is one primitive of 9.
                if (last.m_materialID == copy.m_materialID && last.m_type == copy.m_type &&
                    last.m_indexStart + last.m_indexCount == copy.m_indexStart)
                {
                    last.m_indexCount += copy.m_indexCount;
                    continue;
                }
            }
            m_data.m_primitives.add(copy);
        }
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
        if (getIndexCount() > 0)
        {
            invalidateIndices(0, getIndexCount() - 1);
        }
        invalidatePrimitives(0, 0);
    }

    // Joins primitives that share a material and a type, and reorders the indices to match.
    // Vertices are untouched. Primitives of equal type with materials 7, 3, 7 and 6, 3 and 9
    // indices become material 7 from 0 with 15 indices and material 3 from 15 with 3.
    void CMesh::mergePrimitives(CMeshData& data)
    {
        if (data.m_indices.isEmpty() || data.m_vertexCount == 0 || data.m_primitives.getSize() < 2)
        {
            return;
        }
        // Groups in the order their material first appears.
        std::vector<std::uint32_t> order;
        std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> groups;
        bool repeated = false;
        for (std::uint64_t p = 0; p < data.m_primitives.getSize(); ++p)
        {
            std::vector<std::uint64_t>& group = groups[data.m_primitives[p].m_materialID];
            if (group.empty())
            {
                order.push_back(data.m_primitives[p].m_materialID);
            }
            // Has to be read before the push_back, or every group would look repeated.
            repeated = repeated || !group.empty();
            group.push_back(p);
        }
        if (!repeated)
        {
            return;
        }
        // Built apart from the old arrays, which are still being read until the end.
        CArray<unsigned int> indices;
        CArray<CPrimitive> primitives;
        auto appendRange = [&](const CPrimitive& primitive) {
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            for (std::uint64_t i = primitive.m_indexStart; i < end; ++i)
            {
                indices.add(data.m_indices[i]);
            }
        };
        for (std::uint32_t material : order)
        {
            const std::vector<std::uint64_t>& group = groups[material];
            const auto start = static_cast<std::uint32_t>(indices.getSize());
            std::uint32_t type = 0;
            // The first type other than 0 in the group decides which primitives are joined.
            for (std::uint64_t p : group)
            {
                if (type == 0)
                {
                    type = data.m_primitives[p].m_type;
                }
            }
            std::uint32_t merged = 0;
            // The joined ranges go in before the indices of any kept primitive, so that they form
            // one unbroken run from start.
            for (std::uint64_t p : group)
            {
                const CPrimitive& primitive = data.m_primitives[p];
                if (primitive.m_indexCount != 0 && primitive.m_type == type)
                {
                    appendRange(primitive);
                    merged += primitive.m_indexCount;
                }
            }
            for (std::uint64_t p : group)
            {
                const CPrimitive& primitive = data.m_primitives[p];
                if (primitive.m_indexCount != 0 && primitive.m_type == type)
                {
                    continue;
                }
                // A primitive of the group's type with neither indices nor vertices is dropped
                // here.
                if (primitive.m_vertexCount != 0 || primitive.m_type != type)
                {
                    // Kept whole; an indexed one takes its indices along, after the group's own.
                    CPrimitive kept = primitive;
                    if (primitive.m_indexCount != 0)
                    {
                        kept.m_indexStart = static_cast<std::uint32_t>(indices.getSize());
                        appendRange(primitive);
                    }
                    primitives.add(kept);
                }
            }
            // Listed after the kept primitives of its material, though its indices come before
            // theirs.
            if (merged > 0)
            {
                CPrimitive joined;
                joined.m_type = type;
                joined.m_indexStart = start;
                joined.m_indexCount = merged;
                joined.m_materialID = material;
                primitives.add(joined);
            }
        }
        data.m_indices = std::move(indices);
        data.m_primitives = std::move(primitives);
    }

    // Runs the merge on this mesh's own data and marks its whole vertex and index ranges invalid,
    // even when there was nothing to join.
    void CMesh::mergePrimitives()
    {
        mergePrimitives(m_data);
        invalidatePrimitives(0, 0);
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
        if (getIndexCount() > 0)
        {
            invalidateIndices(0, getIndexCount() - 1);
        }
        releaseBuffers();
    }
} // namespace Orvane::Engine
