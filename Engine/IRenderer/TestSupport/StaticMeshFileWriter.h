/*
 * Builds the bytes of a static mesh file in memory from plain public fields, so a test can change
 * one field and get a file that differs in just that place. write() emits the header, vertex
 * format, vertices, indices, segments and sockets in that fixed order, then copies the bytes into
 * a second stream that is ready to be read. The counts in the header come from their own fields
 * and are not checked against the segments, so a test that changes one must adjust the other if
 * the file is to stay consistent.
 */
#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    // One segment record; write() emits the fields in declaration order, with type as a single
    // byte and the other numbers as four bytes each.
    struct SStaticMeshFileSegment
    {
        std::uint8_t type = 1;
        std::uint32_t startIndex = 0;
        std::uint32_t startVertex = 0;
        std::uint32_t indexCount = 0;
        std::uint32_t vertexCount = 0;
        std::uint32_t material = 0;
        float boxMin[3] = {0, 0, 0};
        float boxMax[3] = {1, 1, 1};
    };

    struct SStaticMeshFileSocket
    {
        // Not owned, and turned into a CString when written, so the text must live until write()
        // has run.
        const char* name;
        float x;
        float y = 0.0f;
        float z = 0.0f;
    };

    // Writes a static mesh file by hand (the system has no writer): positions only, indices 0..n-1
    // modulo the vertex count.
    struct SStaticMeshFileWriter
    {
        std::uint32_t magic = CStaticMesh::Magic;
        std::uint16_t version = 4;
        std::uint32_t vertexCount = 4;
        std::uint32_t indexCount = 6;
        // Written as six doubles in array order, unlike the segment boxes, which are floats.
        double box[6] = {-1, -2, -3, 1, 2, 3};
        float headerValue = 2.5f;
        std::vector<SStaticMeshFileSegment> segments;
        std::vector<SStaticMeshFileSocket> sockets;
        // Bytes dropped from the end.
        std::uint32_t cut = 0;
        // Overrides of single indices.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> indexOverrides;

        // Starts with one segment that covers the default 6 indices and 4 vertices, so an
        // untouched writer describes a consistent mesh.
        SStaticMeshFileWriter()
        {
            SStaticMeshFileSegment whole;
            whole.indexCount = 6;
            whole.vertexCount = 4;
            segments.push_back(whole);
        }

        CRefPtr<CMemoryStream> write() const
        {
            auto out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(1024));
            out->writeUInt32(magic);
            out->writeUInt16(version);
            out->writeUInt32(vertexCount);
            out->writeUInt32(indexCount);
            out->writeUInt32(static_cast<std::uint32_t>(segments.size()));
            out->writeUInt32(static_cast<std::uint32_t>(sockets.size()));
            for (double value : box)
            {
                out->writeDouble(value);
            }
            out->writeFloat(headerValue);
            CVertexFormat format(nullptr);
            // 12 bytes are three four-byte floats, which matches the three writeFloat calls per
            // vertex below. Changing one without the other would shift everything after the
            // vertices.
            format.addComponent(static_cast<std::int32_t>(TVertexComponent::Position), 12);
            format.commit();
            format.write(out.get());
            for (std::uint32_t v = 0; v < vertexCount; ++v)
            {
                // The vertex number becomes the first coordinate, so the vertices differ from each
                // other: 0, 1, 2, 3 for the default mesh.
                out->writeFloat(static_cast<float>(v));
                out->writeFloat(0.0f);
                out->writeFloat(0.0f);
            }
            for (std::uint32_t i = 0; i < indexCount; ++i)
            {
                // With 4 vertices and 6 indices this gives 0, 1, 2, 3, 0, 1. The test for zero
                // avoids a division by zero when a mesh without vertices is written.
                std::uint32_t index = vertexCount != 0 ? i % vertexCount : 0;
                // Overrides are not wrapped by the vertex count, so they can put an out-of-range
                // index into the file. If a position is listed twice, the later entry wins.
                for (const auto& [position, value] : indexOverrides)
                {
                    if (position == i)
                    {
                        index = value;
                    }
                }
                // The width follows the number of indices, not their values: 65535 indices are
                // written as 16 bits, 65536 as 32 bits. In the narrow form an override keeps just
                // its low 16 bits, so 65537 would be stored as 1.
                if (indexCount < 65536)
                {
                    out->writeUInt16(static_cast<std::uint16_t>(index));
                }
                else
                {
                    out->writeUInt32(index);
                }
            }
            for (const SStaticMeshFileSegment& segment : segments)
            {
                out->writeUInt8(segment.type);
                out->writeUInt32(segment.startIndex);
                out->writeUInt32(segment.startVertex);
                out->writeUInt32(segment.indexCount);
                out->writeUInt32(segment.vertexCount);
                out->writeUInt32(segment.material);
                for (float value : segment.boxMin)
                {
                    out->writeFloat(value);
                }
                for (float value : segment.boxMax)
                {
                    out->writeFloat(value);
                }
            }
            for (const SStaticMeshFileSocket& socket : sockets)
            {
                out->writeString(CString(socket.name));
                out->writeFloat(socket.x);
                out->writeFloat(socket.y);
                out->writeFloat(socket.z);
                // After x, y and z a socket record ends in four fixed floats, 0, 0, 0 and 1, for
                // which SStaticMeshFileSocket has no fields.
                for (int i = 0; i < 3; ++i)
                {
                    out->writeFloat(0.0f);
                }
                out->writeFloat(1.0f);
            }
            CArray<char> bytes = out->copyData();
            // The subtraction is unsigned, so cut must not be larger than the number of bytes
            // written.
            const std::uint64_t kept = bytes.getSize() - cut;
            // The extra byte keeps the requested size above zero even when cut removes the whole
            // file.
            auto in = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(kept + 1));
            in->writeBytes(bytes.getData(), kept);
            // Writing has moved the position to the end; the reader has to start at the first
            // byte.
            in->setPosition(0);
            return in;
        }
    };

} // namespace Orvane::Engine::Testing
