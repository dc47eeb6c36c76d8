/*
 * Creates geometry resources through the renderer and ties them to this manager, which also
 * decides how each kind is destroyed. Buffers, formats and groups come from the renderer, whereas
 * mesh objects are constructed here. Raw vertex arrays go through buildRenderMesh, which computes
 * bounds, makes one static vertex buffer per attribute, groups them and wraps the group in a
 * render mesh; the sphere and cube generators end in that same call. Adding and removing managed
 * objects is serialised by a critical section, and the first manager constructed serves as the
 * global one.
 */
#include "IRenderer/3DRenderer/CGeometryManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    namespace GeometryManagerDetail
    {
        // Not owned: it points at the first manager built and is reset by that manager's
        // destructor.
        CGeometryManager* s_global = nullptr;

        constexpr float Pi = 3.1415927f;
        constexpr float TwoPi = 6.2831855f;
        constexpr std::uint32_t OpaqueWhite = 0xFFFFFFFFu;
        // Texture coordinate set k is stored as component 8 + k, so set 0 is component 8 and set 1
        // is component 9.
        constexpr std::int32_t FirstTexCoordSetComponent = 8;

        struct SCubeFace
        {
            float corners[4][3];
            float normal[3];
        };

        // Within each face the corners match CubeTexCoords entry by entry, and their order fixes
        // the winding of the triangles in createCube. Reordering a row would flip or twist that
        // face.
        constexpr SCubeFace CubeFaces[6] = {
            {{{-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}, {1, -1, -1}}, {0, 0, -1}},
            {{{1, 1, 1}, {1, -1, 1}, {-1, 1, 1}, {-1, -1, 1}}, {0, 0, 1}},
            {{{-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1}}, {-1, 0, 0}},
            {{{1, 1, -1}, {1, -1, -1}, {1, 1, 1}, {1, -1, 1}}, {1, 0, 0}},
            {{{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}, {1, 1, -1}}, {0, 1, 0}},
            {{{1, -1, 1}, {1, -1, -1}, {-1, -1, 1}, {-1, -1, -1}}, {0, -1, 0}},
        };
        constexpr float CubeTexCoords[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    } // namespace GeometryManagerDetail

    CGeometryManager::CGeometryManager(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag(), CNameTag(TypeName))
    {
        // A later manager does not replace the global one. Once the global one is destroyed, the
        // pointer stays null until another manager is constructed, even if others still exist.
        if (GeometryManagerDetail::s_global == nullptr)
        {
            GeometryManagerDetail::s_global = this;
        }
    }

    CGeometryManager::~CGeometryManager()
    {
        if (GeometryManagerDetail::s_global == this)
        {
            GeometryManagerDetail::s_global = nullptr;
        }
    }

    CGeometryManager* CGeometryManager::getGlobal()
    {
        return GeometryManagerDetail::s_global;
    }

    std::uint32_t CGeometryManager::addWithID(CManaged* object, std::uint32_t requestedID)
    {
        // The guard is held for the whole base-class call, so additions and removals from
        // different threads cannot interleave.
        CCriticalSectionGuard guard(&m_criticalSection);
        return CStandardManager::addWithID(object, requestedID);
    }

    std::uint32_t CGeometryManager::add(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        return CStandardManager::add(object);
    }

    void CGeometryManager::remove(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        CStandardManager::remove(object);
    }

    void CGeometryManager::destroyObject(CManaged* object)
    {
        // Device-backed objects go back to the renderer that made them. The class is found by
        // trying casts, and the buffer classes tested are siblings, so the order among them does
        // not matter.
        if (auto* vertexBuffer = dynamic_cast<CVertexBuffer*>(object))
        {
            m_renderer->destroyVertexBuffer(vertexBuffer);
        }
        else if (auto* indexBuffer = dynamic_cast<CIndexBuffer*>(object))
        {
            m_renderer->destroyIndexBuffer(indexBuffer);
        }
        else if (auto* structuredBuffer = dynamic_cast<CStructuredBuffer*>(object))
        {
            m_renderer->destroyStructuredBuffer(structuredBuffer);
        }
        else if (auto* group = dynamic_cast<CVertexBufferGroup*>(object))
        {
            m_renderer->destroyVertexBufferGroup(group);
        }
        else if (auto* format = dynamic_cast<CVertexFormat*>(object))
        {
            m_renderer->destroyVertexFormat(format);
        }
        else
        {
            // Reached by the meshes built here with new. A null object also ends here, since every
            // cast of it fails, and deleting null does nothing.
            delete object;
        }
    }

    template <typename T> T* CGeometryManager::_register(T* object, bool updateLoadingScreen)
    {
        // A null result from the renderer is let through and returned as null; the loading screen
        // is still updated when asked for.
        if (object != nullptr)
        {
            object->setManager(this);
        }
        if (updateLoadingScreen)
        {
            m_renderer->updateLoadingScreen(C3DRenderer::LoadingScreenInterval);
        }
        return object;
    }

    CRefPtr<CVertexFormat> CGeometryManager::createVertexFormat()
    {
        CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
        _register(format.get(), false);
        return format;
    }

    CRefPtr<CVertexBuffer> CGeometryManager::createVertexBuffer(CVertexFormat* format, TBufferUsage usage,
                                                                std::uint32_t count, std::uint32_t flags)
    {
        CRefPtr<CVertexBuffer> buffer = m_renderer->createVertexBuffer(format, usage, count, flags);
        _register(buffer.get(), true);
        return buffer;
    }

    CRefPtr<CVertexBuffer> CGeometryManager::createVertexBufferFromData(CVertexFormat* format, TBufferUsage usage,
                                                                        const void* data, std::uint32_t count)
    {
        CRefPtr<CVertexBuffer> buffer = m_renderer->createVertexBuffer(format, usage, data, count, 0);
        _register(buffer.get(), true);
        return buffer;
    }

    CRefPtr<CIndexBuffer> CGeometryManager::createIndexBuffer(TBufferUsage usage, const std::uint32_t* indices,
                                                              std::uint32_t count)
    {
        // The first argument selects 32-bit indices, giving an element size of 4;
        // createIndexBuffer16 passes false for a size of 2.
        CRefPtr<CIndexBuffer> buffer = m_renderer->createIndexBuffer(true, usage, indices, count, 0);
        _register(buffer.get(), true);
        return buffer;
    }

    CRefPtr<CIndexBuffer> CGeometryManager::createIndexBuffer16(const std::uint16_t* indices, std::uint32_t count,
                                                                std::uint32_t flags)
    {
        CRefPtr<CIndexBuffer> buffer = m_renderer->createIndexBuffer(false, TBufferUsage::Static, indices, count, flags);
        _register(buffer.get(), true);
        return buffer;
    }

    CRefPtr<CIndexBuffer> CGeometryManager::createDynamicIndexBuffer()
    {
        // Made without contents and with a fixed capacity of DynamicIndexCount 32-bit indices, to
        // be written later through lock.
        CRefPtr<CIndexBuffer> buffer = m_renderer->createIndexBuffer(true, TBufferUsage::Dynamic, DynamicIndexCount, 0);
        _register(buffer.get(), true);
        return buffer;
    }

    // Builds an interleaving-free mesh: each attribute gets its own buffer and format. Positions
    // are required as soon as vertexCount is above zero, because the bounds read them directly;
    // the other streams may be null. No manager is set on the mesh here: createRenderMesh does so
    // on the result, while createSphere and createCube return it as it is.
    CRefPtr<CRenderMesh> CGeometryManager::buildRenderMesh(CNameTag name, const SVec3DF* positions,
                                                           const SVec3DF* normals, const SVec3DF* tangents,
                                                           const SVec3DF* binormals,
                                                           const SVec2DF* const* texCoordSets, std::uint32_t setCount,
                                                           std::uint32_t vertexCount, const std::uint32_t* indices,
                                                           std::uint32_t indexCount)
    {
        SBox3DD box;
        SSphere3DD sphere;
        if (vertexCount > 0)
        {
            const SVec3DD first(positions[0].x, positions[0].y, positions[0].z);
            // Seeded with the first vertex, not with zeros, or a mesh lying away from the origin
            // would get a box stretched to reach it.
            box = SBox3DD(first, first);
            SVec3DD sum(0.0, 0.0, 0.0);
            for (std::uint32_t i = 0; i < vertexCount; ++i)
            {
                const SVec3DD p(positions[i].x, positions[i].y, positions[i].z);
                box.min = SVec3DD(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
                box.max = SVec3DD(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
                sum = SVec3DD(sum.x + p.x, sum.y + p.y, sum.z + p.z);
            }
            const double count = static_cast<double>(vertexCount);
            // The centre is the average of the vertices, not the middle of the box, so the sphere
            // encloses the mesh without being the smallest. For points at x = 0, 0 and 3 the
            // centre is 1 and the radius 2, although 1.5 would do around 1.5.
            const SVec3DD center(sum.x / count, sum.y / count, sum.z / count);
            double largest = 0.0;
            for (std::uint32_t i = 0; i < vertexCount; ++i)
            {
                const double dx = positions[i].x - center.x;
                const double dy = positions[i].y - center.y;
                const double dz = positions[i].z - center.z;
                // Compares squared distances, so a single square root at the end is enough.
                largest = std::max(largest, dx * dx + dy * dy + dz * dz);
            }
            sphere = SSphere3DD(center, std::sqrt(largest));
        }

        struct SStream
        {
            std::int32_t component;
            const void* data;
        };
        // Tangents and binormals travel in TexCoord0 and the component after it, which is why the
        // real texture coordinates are numbered from FirstTexCoordSetComponent. A shader input
        // layout has to agree with this.
        const SStream fixedStreams[4] = {
            {static_cast<std::int32_t>(TVertexComponent::Position), positions},
            {static_cast<std::int32_t>(TVertexComponent::Normal), normals},
            {static_cast<std::int32_t>(TVertexComponent::TexCoord0), tangents},
            {static_cast<std::int32_t>(TVertexComponent::TexCoord0) + 1, binormals},
        };

        CArray<CRefPtr<CVertexBuffer>> buffers;
        // A stream the caller left out is zeros: static buffers need their contents when they are made.
        std::vector<std::uint8_t> zeros;
        // The format is completed before the buffer is made, because a vertex buffer reads its
        // element size from the format during construction. The buffer then keeps its own
        // reference, so the local one may go.
        auto addStream = [&](std::int32_t component, std::uint32_t size, const void* data) {
            CRefPtr<CVertexFormat> format = createVertexFormat();
            format->clear();
            format->addComponent(component, size);
            format->commit();
            if (data == nullptr && vertexCount > 0)
            {
                // Sized for each stream: 24 vertices of 12 bytes give 288 zero bytes. The storage
                // is reused by the next missing stream, so the pointer is good only for the
                // creation call below.
                zeros.assign(std::size_t{size} * vertexCount, 0);
                data = zeros.data();
            }
            buffers.add(createVertexBufferFromData(format.get(), TBufferUsage::Static, data, vertexCount));
        };
        for (const SStream& stream : fixedStreams)
        {
            // Each of these four streams holds three floats per vertex, hence 12 bytes.
            addStream(stream.component, 12, stream.data);
        }
        CArray<std::uint32_t> colors;
        colors.setSize(vertexCount);
        // An empty mesh stops here with the array's range error.
        std::uint32_t* colorData = &colors[0];
        for (std::uint32_t i = 0; i < vertexCount; ++i)
        {
            colorData[i] = GeometryManagerDetail::OpaqueWhite;
        }
        // Four bytes per vertex, one packed colour; the mesh is white because callers have no way
        // to pass colours.
        addStream(static_cast<std::int32_t>(TVertexComponent::Color), 4, colorData);
        if (texCoordSets != nullptr)
        {
            // Sets beyond MaxTexCoordSets are dropped. A null entry inside the array becomes a
            // zero-filled stream, while a null array adds no stream at all.
            for (std::uint32_t k = 0; k < setCount && k < MaxTexCoordSets; ++k)
            {
                addStream(GeometryManagerDetail::FirstTexCoordSetComponent + static_cast<std::int32_t>(k), 8,
                          texCoordSets[k]);
            }
        }

        // Without indices the mesh draws its vertices in order.
        CRefPtr<CIndexBuffer> indexBuffer =
            indices != nullptr ? createIndexBuffer(TBufferUsage::Static, indices, indexCount) : nullptr;
        // The buffers' order in the group is position, normal, tangent, binormal, colour, then the
        // texture coordinate sets.
        CRefPtr<CVertexBufferGroup> group =
            createVertexBufferGroup(buffers.getData(), static_cast<std::uint32_t>(buffers.getSize()), indexBuffer.get());
        return CRefPtr<CRenderMesh>::adopt(
            new CRenderMesh(name, m_renderer, group.get(), box, sphere, vertexCount, indexCount));
    }

    CRefPtr<CRenderMesh> CGeometryManager::createRenderMesh(CNameTag name, const SVec3DF* positions,
                                                            const SVec3DF* normals, const SVec3DF* tangents,
                                                            const SVec3DF* binormals,
                                                            const SVec2DF* const* texCoordSets,
                                                            std::uint32_t vertexCount, const std::uint32_t* indices,
                                                            std::uint32_t indexCount)
    {
        // A loaded object of this name wins, and the geometry passed in is then ignored. If that
        // object is not a render mesh, the cast fails and the caller gets a null reference.
        if (CRefPtr<CNamed> existing = CNameManager::findLoaded(name))
        {
            return CRefPtr<CRenderMesh>(dynamic_cast<CRenderMesh*>(existing.get()));
        }
        // Exactly one texture coordinate set is used, so a non-null texCoordSets needs at least
        // one entry.
        CRefPtr<CRenderMesh> mesh = buildRenderMesh(name, positions, normals, tangents, binormals, texCoordSets, 1,
                                                    vertexCount, indices, indexCount);
        mesh->setManager(this);
        return mesh;
    }

    // Wraps buffers that already exist. The bounds are taken as given, not computed, and the start
    // offsets let several meshes draw different parts of one group.
    CRefPtr<CRenderMesh> CGeometryManager::createRenderMeshFromGroup(CVertexBufferGroup* group, const SBox3DD& box,
                                                                     const SSphere3DD& sphere,
                                                                     std::uint32_t vertexCount,
                                                                     std::uint32_t indexCount, TPrimitiveType type,
                                                                     std::uint32_t startIndex,
                                                                     std::uint32_t startVertex)
    {
        auto mesh = CRefPtr<CRenderMesh>::adopt(
            new CRenderMesh(CNameTag(), m_renderer, group, box, sphere, vertexCount, indexCount));
        mesh->setGeometry(group, vertexCount, indexCount, type, startIndex, startVertex);
        mesh->setManager(this);
        return mesh;
    }

    CRefPtr<CVertexBufferGroup> CGeometryManager::createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers,
                                                                          std::uint32_t count,
                                                                          CIndexBuffer* indexBuffer)
    {
        CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(buffers, count, indexBuffer);
        _register(group.get(), true);
        return group;
    }

    CRefPtr<CMesh> CGeometryManager::createMesh(CNameTag name)
    {
        // Same reuse rule as createRenderMesh: the loaded object is returned, or null when its
        // type differs.
        if (CRefPtr<CNamed> existing = CNameManager::findLoaded(name))
        {
            return CRefPtr<CMesh>(dynamic_cast<CMesh*>(existing.get()));
        }
        auto mesh = CRefPtr<CMesh>::adopt(new CMesh(name, m_renderer));
        mesh->setManager(this);
        return mesh;
    }

    CRefPtr<CStaticMesh> CGeometryManager::createStaticMesh(CNameTag name, CVertexBufferGroup* group,
                                                            const CRefPtr<CRenderMesh>* segments,
                                                            std::uint32_t segmentCount, const SBox3DD& box,
                                                            std::uint32_t indexCount, std::uint32_t vertexCount,
                                                            const CArray<CRefPtr<CMeshSocket>>& sockets)
    {
        // Checked before anything is allocated. Unlike createMesh, no existing object of this name
        // is looked for.
        if (segments == nullptr || segmentCount == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh segments!\n");
        }
        auto mesh = CRefPtr<CStaticMesh>::adopt(
            new CStaticMesh(name, m_renderer, group, segments, segmentCount, box, indexCount, vertexCount, sockets));
        mesh->setManager(this);
        return mesh;
    }

    CRefPtr<CStaticMesh> CGeometryManager::findStaticMesh(CNameTag name)
    {
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        // Gives null both when the name is unknown and when it belongs to an object of another
        // type, as casting null yields null.
        return CRefPtr<CStaticMesh>(dynamic_cast<CStaticMesh*>(found.get()));
    }

    // Lays out a grid of stacks + 1 rings with slices + 1 vertices each. The last vertex of a ring
    // repeats the position of the first so that u can end at 1 instead of wrapping to 0. With 4
    // slices and 2 stacks this makes 15 vertices and 60 indices. Both counts must be above zero,
    // as the steps divide by them.
    CRefPtr<CRenderMesh> CGeometryManager::createSphere(std::uint32_t slices, std::uint32_t stacks, float radius,
                                                        bool inward)
    {
        const std::uint32_t vertexCount = (slices + 1) * (stacks + 1);
        const std::uint32_t indexCount = 6 * stacks * (slices + 1);
        CArray<SVec3DF> positions;
        CArray<SVec3DF> normals;
        CArray<SVec3DF> tangents;
        CArray<SVec3DF> binormals;
        CArray<SVec2DF> texCoords;
        positions.setSize(vertexCount);
        normals.setSize(vertexCount);
        tangents.setSize(vertexCount);
        binormals.setSize(vertexCount);
        texCoords.setSize(vertexCount);

        const float sliceStep = 1.0f / static_cast<float>(slices);
        const float stackStep = 1.0f / static_cast<float>(stacks);
        for (std::uint32_t i = 0; i <= stacks; ++i)
        {
            for (std::uint32_t j = 0; j <= slices; ++j)
            {
                const std::uint32_t n = i * (slices + 1) + j;
                // The largest n is stacks * (slices + 1) + slices, which equals vertexCount - 1,
                // so this holds as long as the sizes and the loops agree.
                if (n >= vertexCount)
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid number of sphere vertices!\n");
                }
                // Theta runs from 0 at the top pole to Pi at the bottom one, and phi goes once
                // around the Y axis. At a pole the whole ring falls on one point, yet its vertices
                // differ in u and tangent.
                const float theta = static_cast<float>(i) * (stackStep * GeometryManagerDetail::Pi);
                const float phi = static_cast<float>(j) * (sliceStep * GeometryManagerDetail::TwoPi);
                const float u = static_cast<float>(j) * sliceStep;
                const float v = static_cast<float>(i) * stackStep;
                const SVec3DF position(-std::sin(phi) * std::sin(theta) * radius, std::cos(theta) * radius,
                                       std::cos(phi) * std::sin(theta) * radius);
                const SVec3DF normal = position.normalized();
                // Derived from u alone, not from neighbouring positions, so it is defined at the
                // poles too, where those positions coincide.
                const SVec3DF tangent = SMatrix44F::rotationY(-GeometryManagerDetail::TwoPi * u)
                                            .transformPoint(SVec3DF(1.0f, 0.0f, 0.0f))
                                            .normalized();
                positions[n] = position;
                normals[n] = normal;
                tangents[n] = tangent;
                binormals[n] = tangent.cross(normal).normalized();
                texCoords[n] = SVec2DF(u, v);
            }
        }

        CArray<std::uint32_t> indices;
        indices.reserve(indexCount);
        for (std::uint32_t i = 0; i < stacks; ++i)
        {
            for (std::uint32_t j = 0; j <= slices; ++j)
            {
                const std::uint32_t k = i * (slices + 1) + j;
                const std::uint32_t m = k + slices + 1;
                // Here k is a vertex on ring i and m the one below it on ring i + 1. With 4
                // slices, i = 0 and j = 1 give k = 1 and m = 6, so the outward triangles are 1, 5,
                // 6 and 2, 1, 6. The second row lists the same triangles with reversed winding,
                // for a sphere seen from inside.
                const std::uint32_t triangles[2][6] = {{k, m - 1, m, k + 1, k, m}, {m, m - 1, k, m, k, k + 1}};
                // At j = 0, m - 1 is the last vertex of ring i, and at j = slices, k + 1 is the
                // first of ring i + 1. Each lies at the seam position of another corner, so that
                // triangle has practically no area, and indices stay in range.
                for (std::uint32_t index : triangles[inward ? 1 : 0])
                {
                    indices.add(index);
                }
            }
        }

        const SVec2DF* sets[1] = {texCoords.getData()};
        return buildRenderMesh(CNameTag(), positions.getData(), normals.getData(), tangents.getData(),
                               binormals.getData(), sets, 1, vertexCount, indices.getData(), indexCount);
    }

    CRefPtr<CRenderMesh> CGeometryManager::createCube()
    {
        // Four vertices for each of six faces: a corner is shared by three faces but needs a
        // separate normal and texture coordinate for each. The corners lie at -1 and 1, so an edge
        // is 2 long.
        constexpr std::uint32_t VertexCount = 24;
        constexpr std::uint32_t IndexCount = 36;
        SVec3DF positions[VertexCount];
        SVec3DF normals[VertexCount];
        SVec2DF texCoords[VertexCount];
        std::uint32_t indices[IndexCount];
        for (std::uint32_t f = 0; f < 6; ++f)
        {
            const GeometryManagerDetail::SCubeFace& face = GeometryManagerDetail::CubeFaces[f];
            for (std::uint32_t c = 0; c < 4; ++c)
            {
                positions[4 * f + c] = SVec3DF(face.corners[c][0], face.corners[c][1], face.corners[c][2]);
                normals[4 * f + c] = SVec3DF(face.normal[0], face.normal[1], face.normal[2]);
                texCoords[4 * f + c] =
                    SVec2DF(GeometryManagerDetail::CubeTexCoords[c][0], GeometryManagerDetail::CubeTexCoords[c][1]);
            }
            // Splits the face along the diagonal between corners 1 and 2, with both triangles
            // wound the same way. Face 1 gets 4, 5, 6 and 5, 7, 6.
            const std::uint32_t faceIndices[6] = {4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 1, 4 * f + 3, 4 * f + 2};
            for (std::uint32_t i = 0; i < 6; ++i)
            {
                indices[6 * f + i] = faceIndices[i];
            }
        }
        SVec3DF tangents[VertexCount];
        SVec3DF binormals[VertexCount];
        // Needs the positions, texture coordinates and indices of all faces, so it runs after the
        // loop. The sphere instead computes its tangent frames analytically.
        computeTangentFrames(positions, texCoords, VertexCount, indices, IndexCount, tangents, binormals);
        const SVec2DF* sets[1] = {texCoords};
        return buildRenderMesh(CNameTag(), positions, normals, tangents, binormals, sets, 1, VertexCount, indices,
                               IndexCount);
    }
} // namespace Orvane::Engine
