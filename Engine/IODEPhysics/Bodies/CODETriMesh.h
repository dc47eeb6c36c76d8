#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CObservable.h"
#include "IKernel/Types/CArray.h"

#include <ode/ode.h>

#include <cstdint>

namespace Orvane::Engine
{
    class CODECollisionMeshInstance;
    class CODEPhysics;

    // The ODE triangle data of one collision-mesh instance, shared by every mesh body using it: the
    // scaled vertices, the kept triangles in ODE's winding and the source index of each.
    class CODETriMesh : public CManaged, public CObserver
    {
    public:
        // Holds a reference to the source; the data is made by build.
        CODETriMesh(CODEPhysics* physics, CODECollisionMeshInstance* source);
        ~CODETriMesh() override;
        CODETriMesh(const CODETriMesh&) = delete;
        CODETriMesh& operator=(const CODETriMesh&) = delete;

        // Drops the ODE data and the source.
        void _onDestroy() override;
        // Rebuilds the data from the source; back-end lock held. Throws CInvalidArgumentException when
        // no usable triangle remains.
        virtual void build();
        void onNotify(CObservable*, void*) override {}

        dTriMeshDataID getODEData() const { return m_data; }
        CODECollisionMeshInstance* getSource() const { return m_source; }
        const CArray<SVec3DF>& getVertices() const { return m_vertices; }
        // Three per kept triangle, in reversed order.
        const CArray<unsigned int>& getIndices() const { return m_indices; }
        // For each kept triangle, its index in the source mesh.
        const CArray<unsigned int>& getTriangleMap() const { return m_triangleMap; }
        const SBox3DF& getBounds() const { return m_bounds; }
        // The source index of a kept triangle, -1 for an index ODE did not get from us.
        std::int32_t getSourceTriangle(std::int32_t kept) const;
        // Barycentric (u, v) of a point of a kept triangle in the source's vertex order, in the mesh's own
        // space; (0, 0) for an unknown triangle.
        SVec2DF getSurfaceCoordinate(std::int32_t kept, const SVec3DF& point) const;

    private:
        void _destroyData();

        CODEPhysics* m_physics;
        dTriMeshDataID m_data = nullptr;
        CODECollisionMeshInstance* m_source;
        CArray<SVec3DF> m_vertices;
        CArray<unsigned int> m_indices;
        CArray<unsigned int> m_triangleMap;
        SBox3DF m_bounds;
    };
} // namespace Orvane::Engine
