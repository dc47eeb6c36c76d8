/*
 * Turns a scaled collision mesh into the triangle data ODE collides against, and translates ODE's
 * triangle numbers back to the source mesh. A build drops the old data, scales the vertices,
 * filters and reverses the triangles, then gives ODE pointers into m_vertices and m_indices. ODE
 * does not copy them, so both arrays must stay unchanged while m_data exists. The lookups at the
 * end go through m_triangleMap, so an index is meaningful only for the build that produced it.
 */
#include "IODEPhysics/Bodies/CODETriMesh.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CTimer.h"
#include "IODEPhysics/Bodies/CODECollisionMeshInstance.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IODEPhysics/IODEPhysics.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace ODETriMeshDetail
    {
        bool isShortEdge(const SVec3DF& from, const SVec3DF& to)
        {
            const double dx = static_cast<double>(to.x) - from.x;
            const double dy = static_cast<double>(to.y) - from.y;
            const double dz = static_cast<double>(to.z) - from.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz) < 1e-10;
        }
    }

    CODETriMesh::CODETriMesh(CODEPhysics* physics, CODECollisionMeshInstance* source)
        : m_physics(physics), m_source(source)
    {
        m_source->addRef();
    }

    CODETriMesh::~CODETriMesh()
    {
        _destroyData();
        if (m_source != nullptr)
        {
            // Skipped after _onDestroy, which has already given the constructor's reference back.
            m_source->release();
        }
    }

    void CODETriMesh::_onDestroy()
    {
        _destroyData();
        if (CODECollisionMeshInstance* source = m_source)
        {
            // Cleared before the release, so the destructor cannot give the same reference back a
            // second time.
            m_source = nullptr;
            source->release();
        }
    }

    void CODETriMesh::_destroyData()
    {
        // Without data neither the world nor its lock is touched, so a repeated call, such as the
        // destructor's after _onDestroy, costs nothing.
        if (m_data == nullptr)
        {
            return;
        }
        CCriticalSectionGuard guard(m_physics->getBackendLock());
        IODEPhysics::prepareThread();
        dGeomTriMeshDataDestroy(m_data);
        m_data = nullptr;
    }

    void CODETriMesh::build()
    {
        CTimer timer;
        timer.start();
        // Must come before the arrays are cleared below, because the old ODE data still points
        // into them.
        _destroyData();
        IODEPhysics::prepareThread();
        m_data = dGeomTriMeshDataCreate();
        const float lap1 = timer.lap();

        const CCollisionMesh* mesh = m_source->getMesh();
        const CArray<SVec3DF>& sourceVertices = mesh->getVertices();
        const CArray<unsigned int>& sourceIndices = mesh->getIndices();
        const float scale = static_cast<float>(m_source->getScale());
        m_vertices.clear();
        m_indices.clear();
        m_triangleMap.clear();
        m_bounds = SBox3DF(m_source->getBounds());

        m_vertices.reserve(sourceVertices.getSize());
        for (std::uint64_t i = 0; i < sourceVertices.getSize(); ++i)
        {
            const SVec3DF& v = sourceVertices[i];
            m_vertices.add(SVec3DF(v.x * scale, v.y * scale, v.z * scale));
        }
        m_indices.reserve(sourceIndices.getSize());
        const std::uint64_t vertexCount = m_vertices.getSize();
        // Integer division leaves out a trailing partial triple: 11 indices give 3 triangles.
        const std::uint64_t triangles = sourceIndices.getSize() / 3;
        for (std::uint64_t t = 0; t < triangles; ++t)
        {
            const unsigned int i0 = sourceIndices[3 * t];
            const unsigned int i1 = sourceIndices[3 * t + 1];
            const unsigned int i2 = sourceIndices[3 * t + 2];
            // The range tests have to pass before the corners are read from m_vertices. A triangle
            // that fails is skipped and the rest of the mesh is still built.
            if (i0 == i1 || i1 == i2 || i2 == i0 || i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            {
                continue;
            }
            const SVec3DF& a = m_vertices[i0];
            const SVec3DF& b = m_vertices[i1];
            const SVec3DF& c = m_vertices[i2];
            if (ODETriMeshDetail::isShortEdge(a, b) || ODETriMeshDetail::isShortEdge(b, c) ||
                ODETriMeshDetail::isShortEdge(c, a))
            {
                continue;
            }
            // Pushed together with its three indices, so entry k describes kept triangle k. If
            // source triangle 1 of 0, 1 and 2 is skipped, the map holds {0, 2} and kept triangle 1
            // is source triangle 2.
            m_triangleMap.add(static_cast<unsigned int>(t));
            m_indices.add(i2);
            m_indices.add(i1);
            m_indices.add(i0);
        }
        const float lap2 = timer.lap();

        if (m_indices.isEmpty() || m_vertices.isEmpty())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range");
        }
        // ODE wants the number of indices here, not of triangles; the last stride spans one whole
        // triangle.
        dGeomTriMeshDataBuildSingle1(m_data, m_vertices.getData(), sizeof(SVec3DF),
                                     static_cast<int>(m_vertices.getSize()), m_indices.getData(),
                                     static_cast<int>(m_indices.getSize()), 3 * sizeof(unsigned int), nullptr);
        const float lap3 = timer.lap();
        // A fresh tri mesh has no bodies yet; the bodies that use it point their geometries at its data.
        if (lap1 + lap2 + lap3 >= 0.01f)
        {
            // The laps cover the ODE data swap, the filtering and the hand-over to ODE. Laps of 2,
            // 5 and 4 ms add up to 11 ms and are logged; the count printed includes skipped
            // triangles.
            logPrint("Warning: Trimesh construction time exceeds 10 ms: %d tris ; %.3f ms / %.3f ms / %.3f ms\n",
                     static_cast<int>(sourceIndices.getSize() / 3), lap1 * 1000.0f, lap2 * 1000.0f, lap3 * 1000.0f);
        }
    }

    std::int32_t CODETriMesh::getSourceTriangle(std::int32_t kept) const
    {
        if (kept < 0 || static_cast<std::uint64_t>(kept) >= m_triangleMap.getSize())
        {
            return -1;
        }
        return static_cast<std::int32_t>(m_triangleMap[static_cast<std::uint64_t>(kept)]);
    }

    SVec2DF CODETriMesh::getSurfaceCoordinate(std::int32_t kept, const SVec3DF& point) const
    {
        if (kept < 0 || static_cast<std::uint64_t>(kept) >= m_triangleMap.getSize())
        {
            return SVec2DF(0.0f, 0.0f);
        }
        // Kept triangles hold (i2, i1, i0) of the source triangle (i0, i1, i2).
        const std::uint64_t base = 3 * static_cast<std::uint64_t>(kept);
        const SVec3DF& v0 = m_vertices[m_indices[base + 2]];
        const SVec3DF& v1 = m_vertices[m_indices[base + 1]];
        const SVec3DF& v2 = m_vertices[m_indices[base]];
        const SVec3DF e1 = v1 - v0;
        const SVec3DF e2 = v2 - v0;
        const SVec3DF p = point - v0;
        const float d11 = e1.dot(e1);
        const float d12 = e1.dot(e2);
        const float d22 = e2.dot(e2);
        const float p1 = p.dot(e1);
        const float p2 = p.dot(e2);
        const float denominator = d11 * d22 - d12 * d12;
        // Corners on one line span no area, which makes the denominator zero and leaves nothing to
        // solve.
        if (!(denominator != 0.0f))
        {
            return SVec2DF(0.0f, 0.0f);
        }
        // Solves p = u * e1 + v * e2 by Cramer's rule. With e1 = (2, 0, 0), e2 = (0, 4, 0) and p =
        // (1, 1, 0), the dot products are d11 = 4, d12 = 0, d22 = 16, p1 = 2 and p2 = 4, so u = 32
        // / 64 = 0.5 and v = 16 / 64 = 0.25.
        return SVec2DF((d22 * p1 - d12 * p2) / denominator, (d11 * p2 - d12 * p1) / denominator);
    }
} // namespace Orvane::Engine
