/*
 * Gives mesh tests a fixture that makes meshes through a recording renderer, and a reader for
 * binary test data. A test usually takes a mesh from makeMesh, creates further streams, lets fill
 * append vertices and indices, adds primitives, and may then call drawMesh and look at the
 * recorded draws. The name manager is installed before the renderer is created and uninstalled
 * after it is deleted, so the renderer never outlives it.
 */
#pragma once

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A file of the tests' data folder in a stream of its own (empty when it cannot be read).
    inline CRefPtr<CMemoryStream> readTestData(const char* relativePath)
    {
        std::ifstream in(std::string(ORVANE_TEST_DIR) + "/Data/" + relativePath, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The extra byte means that an empty or unreadable file still asks for a stream of size 1,
        // not 0.
        auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(bytes.size() + 1));
        stream->writeBytes(bytes.data(), bytes.size());
        // Writing moves the position past the last byte, so it goes back to 0 for the caller to
        // read from the start.
        stream->setPosition(0);
        return stream;
    }

    // A recording renderer with its geometry manager, and meshes made through it.
    class MeshFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_geometry = m_renderer->getGeometryManager();
        }
        void TearDown() override
        {
            // The renderer created the technique, so this reference is given up before the
            // renderer is deleted.
            m_technique = nullptr;
            delete m_renderer;
            CNameManager::uninstall();
        }

        CRefPtr<CMesh> makeMesh(const char* name = nullptr)
        {
            return m_geometry->createMesh(name != nullptr ? CNameTag(name) : CNameTag::fromID(CNameTag::UnnamedID));
        }

        // Positions in stream 0 and one triangle-list primitive over the indices.
        static void fill(CMesh& mesh, const std::vector<SVec3DF>& positions, const std::vector<unsigned>& indices)
        {
            // Creating stream 0 only when it is missing lets a second call append to the same
            // mesh.
            if (!mesh.hasStream(0))
            {
                mesh.createStream(0, TMeshStreamType::Float3, false);
            }
            // The range is inclusive: three positions in an empty mesh give 0 to 2. The positions
            // must not be empty, because 0 + 0 - 1 wraps to the largest unsigned value.
            const auto first = mesh.getVertexCount();
            mesh.beginVertices(first, first + static_cast<unsigned>(positions.size()) - 1);
            for (std::size_t i = 0; i < positions.size(); ++i)
            {
                mesh.setStreamData(first + static_cast<unsigned>(i), 0, positions[i]);
            }
            mesh.endVertices();
            if (!indices.empty())
            {
                // Index values are passed on without adding the first new vertex, so a second call
                // must give vertex numbers counted from the start of the mesh. Tests that need a
                // primitive call addPrimitive afterwards.
                const auto start = mesh.getIndexCount();
                mesh.beginIndices(start, start + static_cast<unsigned>(indices.size()) - 1);
                for (std::size_t i = 0; i < indices.size(); ++i)
                {
                    mesh.setIndex(start + static_cast<unsigned>(i), indices[i]);
                }
                mesh.endIndices();
            }
        }

        static unsigned addPrimitive(CMesh& mesh, unsigned indexStart, unsigned indexCount, unsigned type = 1,
                                     unsigned vertexStart = 0, unsigned vertexCount = 0)
        {
            CPrimitive primitive;
            primitive.m_type = type;
            primitive.m_indexStart = indexStart;
            primitive.m_indexCount = indexCount;
            primitive.m_vertexStart = vertexStart;
            primitive.m_vertexCount = vertexCount;
            const unsigned number = mesh.beginPrimitive();
            mesh.setPrimitive(primitive);
            mesh.endPrimitive();
            return number;
        }

        // Copies the indices out, so the result can be compared with a vector literal and does not
        // follow later changes to the mesh.
        static std::vector<unsigned> indicesOf(const CMesh& mesh)
        {
            const CArray<unsigned>& indices = mesh.getData().m_indices;
            return std::vector<unsigned>(indices.getData(), indices.getData() + indices.getSize());
        }

        // Draws the mesh's render meshes with its group bound, as a render pass would; the draws are
        // recorded in m_renderer->m_draws (cleared first).
        void drawMesh(CMesh& mesh)
        {
            // Made on the first draw only and reused by later draws of the same test.
            if (!m_technique)
            {
                m_renderer->makeImmediateTechniques();
                m_technique = m_renderer->createShaderTechnique(
                    CNameTag("MeshDraw"),
                    m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr,
                    nullptr);
            }
            // The calls nest: the technique is attached outside the frame, and the buffer group is
            // bound only around render.
            m_renderer->attachTechnique(m_technique.get());
            m_renderer->beginFrame();
            m_renderer->m_draws.clear();
            m_renderer->bindVertexBufferGroup(mesh.getVertexBufferGroup());
            mesh.render();
            m_renderer->unbindVertexBufferGroup();
            m_renderer->endFrame();
            m_renderer->detachTechnique();
        }

        CRefPtr<CShaderTechnique> m_technique;
        // Owned by the fixture through a raw pointer: created in SetUp, deleted in TearDown.
        CRecordingRenderer* m_renderer = nullptr;
        // Obtained from m_renderer and not deleted here.
        CGeometryManager* m_geometry = nullptr;
    };
} // namespace Orvane::Engine::Testing
