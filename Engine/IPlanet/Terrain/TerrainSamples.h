#pragma once
// The data side of a terrain node: its (n + 2)^2 grid of height samples (rows along face z, columns along
// face x; rows and columns 1..n span the node's square, 0 and n + 1 are a border one spacing outside) and
// the patch vertices made from it.

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    struct STerrainSample
    {
        // Unit height: elevation = min + (max - min) * height over the face's elevation range.
        float m_height = 0.0f;
        // Displaced position in face space.
        SVec3DD m_position;
        // Unit vector along the row (+x) on the sphere.
        SVec3DF m_tangent;
        // Unit vector from the planet centre through the sample's point on the face square.
        SVec3DD m_direction;
        SVec3DF m_bitangent;
    };

    // One patch vertex as the terrain vertex stage reads it (64 bytes, little-endian). The morph position delta
    // is full precision: in halves a fully morphed vertex missed its coarse sample by up to 1/4000 of a cell,
    // which opened pinholes where a child's edge meets its parent's quarter line (the parent has no skirt there).
    struct STerrainVertex
    {
        float m_position[3];   // relative to the patch centre
        SVec4DF16 m_direction; // w 0
        SVec4DF16 m_tangent;   // w 0
        SVec4DF16 m_bitangent; // w 0
        SVec4DF16 m_uv;        // face u, face v, patch u, patch v
        float m_morphPosition[3];
        SVec2DF16 m_morphUV;
        std::uint32_t m_color = 0xFFFFFFFFu;
    };
    static_assert(sizeof(STerrainVertex) == 64, "the patch vertex format's stride");

    // Where a node lies: its centre and half size in face space, in face UV space, on a face of the edge length.
    struct STerrainNodePlace
    {
        SVec3DD m_centre;
        double m_halfSize = 0.0;
        SVec3DD m_uvCentre;
        double m_uvHalfSize = 0.0;
        float m_edgeLength = 0.0f;
    };

    // The vertices of a patch and what the node keeps of them.
    struct STerrainPatchVertices
    {
        CArray<STerrainVertex> m_vertices;
        // Positions relative to the patch centre, in vertex order.
        CArray<SVec3DF> m_positions;
        // The centre of the interior samples' bounds, in face space.
        SVec3DD m_patchCentre;
        // The vertices' bounds relative to the patch centre.
        SBox3DD m_box;
    };

    namespace TerrainSamples
    {
        enum TDataType : std::uint32_t
        {
            GeneratedData = 3,
            Heights = 2,
            NoData = 4,
        };

        inline std::uint32_t getSampleCount(std::uint32_t size) { return (size + 2) * (size + 2); }

        // A node's grid of samples. A new node's grid is zero, and memory fresh from the kernel costs its first
        // touch 4 KB at a time (milliseconds a grid on a virtual machine, many grids in a frame of splits): grids
        // are carved from blocks in transparent huge pages, and the grids of deleted nodes serve the next ones.
        struct SSampleGridRelease
        {
            std::uint32_t m_count = 0;
            void operator()(STerrainSample* samples) const;
        };
        using TSampleGrid = std::unique_ptr<STerrainSample[], SSampleGridRelease>;
        // A zeroed grid of getSampleCount(size) samples.
        TSampleGrid makeSampleGrid(std::uint32_t size);
        // Bytes of grid blocks mapped by the process (for tests).
        std::size_t sampleGridBlockBytes();

        // Heights from a delivered buffer: type 2 reads a float at row * rowPitch + column * stride for
        // every grid sample, type 4 reads nothing, other types cannot be copied (CInvalidOperationException;
        // a stride of 0 is CInvalidArgumentException).
        void copyData(STerrainSample* samples, std::uint32_t size, std::uint32_t type, const std::uint8_t* data,
                      std::uint32_t stride, std::uint32_t rowPitch);
        // A child's grid points shared with its parent (the odd rows and columns) take the parent's height and
        // position; childIndex 0..3 picks the quarter (-x -z, +x -z, -x +z, +x +z).
        void inheritParentSamples(STerrainSample* child, const STerrainSample* parent, std::uint32_t size,
                                  std::uint32_t childIndex);
        // Directions from the planet centre through the samples' face points, with tangents and bitangents.
        void computeBaseGeometry(STerrainSample* samples, std::uint32_t size, const STerrainNodePlace& place);
        // Positions displaced along the directions by the heights over the elevation range.
        void applyHeights(STerrainSample* samples, std::uint32_t size, float edgeLength, float radius, float minimum,
                          float maximum);
        // The lowest and highest elevation of the whole grid, border included.
        void getElevationBounds(const STerrainSample* samples, std::uint32_t size, float minimum, float maximum,
                                float& lowest, float& highest);
        // The patch of the grid: all (n + 2)^2 places with skirts hanging 0.03 half sizes below the edges,
        // else the n^2 interior samples; each vertex morphs onto its coarse (odd) sample.
        void buildVertices(const STerrainSample* samples, std::uint32_t size, const STerrainNodePlace& place,
                           bool skirts, STerrainPatchVertices& output);
    } // namespace TerrainSamples
} // namespace Orvane::Engine
