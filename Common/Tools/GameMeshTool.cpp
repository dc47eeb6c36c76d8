// Writes the game's meshes under "<folder>/Meshes": static mesh files ("orsm", with the sockets that
// hardpoints, front lights, modules and weapons name) and collision mesh files for bodies and hit meshes.
// Run by Data/Dev/make_game_meshes.sh; built with the tests, never shipped.
//
// Lengths are kilometres. Each hull is a box whose faces carry their own normals and texture coordinates; the warp
// tunnel is an open tube.
#include "Common/Tools/ToolFiles.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CNameTag.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CMeshData.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Tools::save;

namespace
{
    constexpr unsigned C_POSITIONS = 0;
    constexpr unsigned C_NORMALS = 1;
    constexpr unsigned C_TEXCOORDS = 5;
    constexpr std::uint8_t C_TRIANGLE_LIST = 1;

    struct SSocket
    {
        const char* name;
        float x;
        float y;
        float z;
    };

    const char* const C_HULL_MATERIAL = "Materials/Ships/M_Hull";

    struct SMeshFile
    {
        // Under "Meshes/", without the extension.
        const char* path;
        SVec3DF halfSize;
        std::initializer_list<SSocket> sockets;
        // A collision mesh file of the same box beside the static mesh.
        bool collision;
        // Drawn as one segment, or as three: the faces across x, across y and across z.
        bool segmentPerAxis = false;
        // The material its segments name: ships, stations and weapons draw with the lit hull material.
        const char* material = C_HULL_MATERIAL;
    };

    const SMeshFile C_MESHES[] = {
        {"Ships/Fighter",
         SVec3DF(0.004f, 0.0015f, 0.006f),
         {{"hp_gun_left", -0.0035f, 0.0f, 0.004f},
          {"hp_gun_right", 0.0035f, 0.0f, 0.004f},
          {"hp_missile", 0.0f, -0.0015f, 0.001f},
          {"hp_chaff", 0.0f, 0.0015f, -0.005f},
          {"s_frontlight", 0.0f, 0.0f, 0.006f},
          {"t_main", 0.0f, 0.0f, -0.006f},
          {"t_left", -0.004f, 0.0f, 0.0f},
          {"t_right", 0.004f, 0.0f, 0.0f}},
         true},
        {"Ships/Carrier",
         SVec3DF(0.03f, 0.02f, 0.1f),
         {{"hp_turret_top", 0.0f, 0.02f, 0.04f},
          {"hp_turret_bottom", 0.0f, -0.02f, 0.04f},
          {"hp_missile", 0.0f, 0.02f, -0.03f},
          {"s_frontlight", 0.0f, 0.0f, 0.1f}},
         true},
        {"Ships/CarrierModule", SVec3DF(0.01f, 0.005f, 0.015f), {{"hp_module_turret", 0.0f, -0.005f, 0.0f}}, false},
        {"Stations/Station",
         SVec3DF(0.1f, 0.05f, 0.1f),
         {{"hp_defense_0", 0.0f, 0.05f, 0.06f}, {"hp_defense_1", 0.0f, -0.05f, -0.06f}},
         true},
        // A corvette whose hull segments take paints and skins apart, with a weapon of each mount type.
        {"Ships/Corvette",
         SVec3DF(0.01f, 0.004f, 0.02f),
         {{"hp_fixed", 0.008f, 0.0f, 0.015f},
          {"hp_gimbal", -0.008f, 0.0f, 0.015f},
          {"hp_turret", 0.0f, 0.004f, 0.0f},
          {"s_frontlight", 0.0f, 0.0f, 0.02f},
          {"t_main", 0.0f, 0.0f, -0.02f},
          {"t_left", -0.01f, 0.0f, 0.0f},
          {"t_right", 0.01f, 0.0f, 0.0f}},
         true,
         true},
        // The ship page's other types: fighters' and the corvette's sockets on hulls of their own sizes, and a
        // capital ship with the carrier's.
        {"Ships/Interceptor",
         SVec3DF(0.003f, 0.001f, 0.006f),
         {{"hp_gun_left", -0.0025f, 0.0f, 0.004f},
          {"hp_gun_right", 0.0025f, 0.0f, 0.004f},
          {"hp_missile", 0.0f, -0.001f, 0.001f},
          {"hp_chaff", 0.0f, 0.001f, -0.005f},
          {"s_frontlight", 0.0f, 0.0f, 0.006f},
          {"t_main", 0.0f, 0.0f, -0.006f},
          {"t_left", -0.003f, 0.0f, 0.0f},
          {"t_right", 0.003f, 0.0f, 0.0f}},
         true},
        {"Ships/Bomber",
         SVec3DF(0.005f, 0.002f, 0.007f),
         {{"hp_gun_left", -0.0045f, 0.0f, 0.005f},
          {"hp_gun_right", 0.0045f, 0.0f, 0.005f},
          {"hp_missile", 0.0f, -0.002f, 0.001f},
          {"hp_chaff", 0.0f, 0.002f, -0.006f},
          {"s_frontlight", 0.0f, 0.0f, 0.007f},
          {"t_main", 0.0f, 0.0f, -0.007f},
          {"t_left", -0.005f, 0.0f, 0.0f},
          {"t_right", 0.005f, 0.0f, 0.0f}},
         true},
        {"Ships/Destroyer",
         SVec3DF(0.015f, 0.006f, 0.035f),
         {{"hp_fixed", 0.012f, 0.0f, 0.03f},
          {"hp_gimbal", -0.012f, 0.0f, 0.03f},
          {"hp_turret", 0.0f, 0.006f, 0.0f},
          {"s_frontlight", 0.0f, 0.0f, 0.035f},
          {"t_main", 0.0f, 0.0f, -0.035f},
          {"t_left", -0.015f, 0.0f, 0.0f},
          {"t_right", 0.015f, 0.0f, 0.0f}},
         true,
         true},
        {"Ships/Cruiser",
         SVec3DF(0.025f, 0.015f, 0.07f),
         {{"hp_turret_top", 0.0f, 0.015f, 0.03f},
          {"hp_turret_bottom", 0.0f, -0.015f, 0.03f},
          {"hp_missile", 0.0f, 0.015f, -0.02f},
          {"s_frontlight", 0.0f, 0.0f, 0.07f}},
         true},
        {"Weapons/Gun", SVec3DF(0.0003f, 0.0003f, 0.0012f), {{"s_muzzle", 0.0f, 0.0f, 0.0012f}}, false},
        {"Weapons/Blaster", SVec3DF(0.0004f, 0.0004f, 0.0015f), {{"s_muzzle", 0.0f, 0.0f, 0.0015f}}, false},
        // A turret: the mount on the hull, the base that turns on it, the barrel that pitches on the base.
        {"Weapons/TurretMount", SVec3DF(0.001f, 0.0003f, 0.001f), {{"s_base", 0.0f, 0.0003f, 0.0f}}, false},
        {"Weapons/TurretBase", SVec3DF(0.0008f, 0.0005f, 0.0008f), {{"s_barrel", 0.0f, 0.0005f, 0.0003f}}, false},
        {"Weapons/TurretBarrel", SVec3DF(0.0002f, 0.0002f, 0.0015f), {{"s_muzzle", 0.0f, 0.0f, 0.0015f}}, false},
        // Flat pads the client draws at the spawn slots of fighters, corvettes and capital ships, as wide
        // as the slots the modules give them; they have no material of their own yet.
        {"Structures/LandingMarkers/fighterbomber", SVec3DF(0.01f, 0.0002f, 0.01f), {}, false, false, nullptr},
        {"Structures/LandingMarkers/corvette", SVec3DF(0.025f, 0.0002f, 0.025f), {}, false, false, nullptr},
        {"Structures/LandingMarkers/cruisermarker", SVec3DF(0.1f, 0.0005f, 0.1f), {}, false, false, nullptr},
    };

    void addStreams(CMeshData& data)
    {
        for (unsigned id : {C_POSITIONS, C_NORMALS})
        {
            data.m_streams[id] = SMeshStream::create(static_cast<std::int32_t>(TMeshStreamType::Float3), false, 0);
        }
        data.m_streams[C_TEXCOORDS] = SMeshStream::create(static_cast<std::int32_t>(TMeshStreamType::Float2), false, 0);
    }

    // Counts and bounds once the streams and indices are filled.
    void finishStreams(CMeshData& data, const SVec3DF& half)
    {
        for (unsigned id : {C_POSITIONS, C_NORMALS, C_TEXCOORDS})
        {
            data.m_streams[id]->refresh();
        }
        data.m_vertexCount = static_cast<std::uint32_t>(data.m_streams[C_POSITIONS]->getArray<SVec3DF>()->getSize());
        data.m_triangleCount = static_cast<std::uint32_t>(data.m_indices.getSize() / 3);
        data.m_boundingBox = SBox3DD(SVec3DD(-half.x, -half.y, -half.z), SVec3DD(half.x, half.y, half.z));
    }

    // One triangle-list segment of the whole mesh's vertices, drawn with the material of that name (none: 0).
    CPrimitive segment(const CMeshData& data, std::uint32_t indexStart, std::uint32_t indexCount, const SVec3DF& half,
                       std::uint32_t material = 0)
    {
        CPrimitive part;
        part.m_type = C_TRIANGLE_LIST;
        part.m_indexStart = indexStart;
        part.m_indexCount = indexCount;
        part.m_vertexCount = data.m_vertexCount;
        part.m_materialID = material;
        const float h[3] = {half.x, half.y, half.z};
        for (int i = 0; i < 3; ++i)
        {
            part.m_boundingBox[i] = -h[i];
            part.m_boundingBox[i + 3] = h[i];
        }
        return part;
    }

    // The box as six faces of four corners each, two triangles a face, outward normals.
    void buildBox(CMeshData& data, const SVec3DF& half, bool segmentPerAxis, const char* material)
    {
        addStreams(data);
        CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        const float h[3] = {half.x, half.y, half.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            for (float sign : {1.0f, -1.0f})
            {
                const int u = (axis + 1) % 3;
                const int v = (axis + 2) % 3;
                const auto base = static_cast<unsigned int>(positions.getSize());
                for (int corner = 0; corner < 4; ++corner)
                {
                    // Counter-clockwise seen from outside.
                    const float a = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
                    const float b = (corner >= 2 ? 1.0f : -1.0f) * sign;
                    float p[3];
                    p[axis] = sign * h[axis];
                    p[u] = a * h[u];
                    p[v] = b * h[v];
                    float n[3] = {0.0f, 0.0f, 0.0f};
                    n[axis] = sign;
                    positions.add(SVec3DF(p[0], p[1], p[2]));
                    normals.add(SVec3DF(n[0], n[1], n[2]));
                    texCoords.add(SVec2DF(0.5f * (a + 1.0f), 0.5f * (b * sign + 1.0f)));
                }
                for (unsigned int index : {0u, 1u, 2u, 0u, 2u, 3u})
                {
                    data.m_indices.add(base + index);
                }
            }
        }
        finishStreams(data, half);
        const std::uint32_t segments = segmentPerAxis ? 3 : 1;
        const auto indicesPerSegment = static_cast<std::uint32_t>(data.m_indices.getSize()) / segments;
        for (std::uint32_t i = 0; i < segments; ++i)
        {
            // The two faces across an axis span the whole box.
            data.m_primitives.add(segment(data, i * indicesPerSegment, indicesPerSegment, half,
                                          material != nullptr ? CNameTag(material).getID() : 0u));
        }
    }

    // The warp tunnel: an open tube along z around the ship, its normals facing in; u runs around it and v from
    // its back end (0) to its front (1). Drawn with the tunnel's material.
    constexpr const char* C_WARP_TUNNEL = "Particles/Warp/SM_WarpTunnelRound";
    constexpr const char* C_WARP_TUNNEL_MATERIAL = "Particles/Warp/M_WarpTunnel";
    constexpr float C_WARP_TUNNEL_RADIUS = 0.05f;
    constexpr float C_WARP_TUNNEL_HALF_LENGTH = 0.5f;
    constexpr unsigned C_WARP_TUNNEL_SIDES = 24;

    void buildTube(CMeshData& data)
    {
        addStreams(data);
        CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        // The seam's column is made twice, at u = 0 and u = 1.
        for (unsigned side = 0; side <= C_WARP_TUNNEL_SIDES; ++side)
        {
            const float u = static_cast<float>(side) / C_WARP_TUNNEL_SIDES;
            const float angle = 6.2831853f * u;
            const float x = std::cos(angle);
            const float y = std::sin(angle);
            for (float v : {0.0f, 1.0f})
            {
                positions.add(SVec3DF(C_WARP_TUNNEL_RADIUS * x, C_WARP_TUNNEL_RADIUS * y,
                                      (2.0f * v - 1.0f) * C_WARP_TUNNEL_HALF_LENGTH));
                normals.add(SVec3DF(-x, -y, 0.0f));
                texCoords.add(SVec2DF(u, v));
            }
        }
        for (unsigned side = 0; side < C_WARP_TUNNEL_SIDES; ++side)
        {
            const unsigned base = side * 2;
            for (unsigned index : {0u, 2u, 1u, 1u, 2u, 3u})
            {
                data.m_indices.add(base + index);
            }
        }
        const SVec3DF half(C_WARP_TUNNEL_RADIUS, C_WARP_TUNNEL_RADIUS, C_WARP_TUNNEL_HALF_LENGTH);
        finishStreams(data, half);
        data.m_primitives.add(segment(data, 0, static_cast<std::uint32_t>(data.m_indices.getSize()), half,
                                      CNameTag(C_WARP_TUNNEL_MATERIAL).getID()));
    }

    void addSockets(CMeshData& data, std::initializer_list<SSocket> sockets)
    {
        for (const SSocket& socket : sockets)
        {
            auto made = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
            made->m_nameID = CNameTag(socket.name).getID();
            made->m_position = SVec3DF(socket.x, socket.y, socket.z);
            data.m_sockets.add(made);
        }
    }

    // The static mesh file of the mesh's positions, normals and first texture coordinates, drawn with the
    // default material. The engine reads this format but has no writer of its own.
    void writeStaticMesh(const CMeshData& data, CStream& out)
    {
        const auto indexCount = static_cast<std::uint32_t>(data.m_indices.getSize());
        out.writeUInt32(CStaticMesh::Magic);
        out.writeUInt16(CStaticMesh::Version);
        out.writeUInt32(data.m_vertexCount);
        out.writeUInt32(indexCount);
        out.writeUInt32(static_cast<std::uint32_t>(data.m_primitives.getSize()));
        out.writeUInt32(static_cast<std::uint32_t>(data.m_sockets.getSize()));
        const SVec3DD& min = data.m_boundingBox.min;
        const SVec3DD& max = data.m_boundingBox.max;
        for (double value : {min.x, min.y, min.z, max.x, max.y, max.z})
        {
            out.writeDouble(value);
        }
        out.writeFloat(0.0f);
        CVertexFormat format(nullptr);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::TexCoord0), TVertexComponentType::Float2);
        format.commit();
        format.write(&out);
        const CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        const CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        const CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        for (std::uint32_t i = 0; i < data.m_vertexCount; ++i)
        {
            for (float value : {positions[i].x, positions[i].y, positions[i].z, normals[i].x, normals[i].y,
                                normals[i].z, texCoords[i].x, texCoords[i].y})
            {
                out.writeFloat(value);
            }
        }
        for (std::uint32_t i = 0; i < indexCount; ++i)
        {
            if (indexCount < CStaticMesh::MaxShortIndexCount)
            {
                out.writeUInt16(static_cast<std::uint16_t>(data.m_indices[i]));
            }
            else
            {
                out.writeUInt32(data.m_indices[i]);
            }
        }
        for (std::uint64_t i = 0; i < data.m_primitives.getSize(); ++i)
        {
            data.m_primitives[i].writeRecord(out);
        }
        for (std::uint64_t i = 0; i < data.m_sockets.getSize(); ++i)
        {
            data.m_sockets[i]->write(out);
        }
    }

    void writeCollisionMesh(const CMeshData& data, const char* name, CStream& out)
    {
        CCollisionMesh mesh{CNameTag(name)};
        const CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        for (std::uint64_t i = 0; i < positions.getSize(); ++i)
        {
            mesh.setVertex(CCollisionMesh::AppendIndex, positions[i]);
        }
        for (std::uint64_t i = 0; i < data.m_indices.getSize(); ++i)
        {
            mesh.setIndex(CCollisionMesh::AppendIndex, data.m_indices[i]);
        }
        mesh.computeBounds();
        mesh.write(&out);
    }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    // Socket names are written through the name table.
    CNameManager::install();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Meshes";
    bool written = true;
    for (const SMeshFile& file : C_MESHES)
    {
        CMeshData data;
        buildBox(data, file.halfSize, file.segmentPerAxis, file.material);
        addSockets(data, file.sockets);
        CMemoryStream staticMesh(4096);
        writeStaticMesh(data, staticMesh);
        written = save(staticMesh, folder / (std::string(file.path) + ".orsm")) && written;
        if (file.collision)
        {
            CMemoryStream collisionMesh(4096);
            writeCollisionMesh(data, file.path, collisionMesh);
            written = save(collisionMesh, folder / (std::string(file.path) + ".ocm")) && written;
        }
    }
    CMeshData tunnel;
    buildTube(tunnel);
    CMemoryStream tunnelMesh(4096);
    writeStaticMesh(tunnel, tunnelMesh);
    written = save(tunnelMesh, folder / (std::string(C_WARP_TUNNEL) + ".orsm")) && written;
    CNameManager::uninstall();
    return written ? 0 : 1;
}
