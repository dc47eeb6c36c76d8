/*
 * Builds one flat terrain patch on the CPU, draws it through a real renderer into a small image
 * and reads the pixels back to see which quadrants an index buffer mask covers. The vertices are
 * uploaded once, and between draws only the index buffer changes, so a difference between the
 * images comes from the mask. The fixture supplies a top-down technique whose scale is derived
 * from the patch's own bounding box, which lets fixed pixel positions stand for known quadrants.
 */
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"
#include "IPlanet/Terrain/TerrainFaceGeometry.h"
#include "IPlanet/Terrain/TerrainSamples.h"

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace TerrainPatchDrawTestDetail
    {
        constexpr std::uint32_t kGrid = 17;
        constexpr std::uint32_t kImage = 32;
        constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};

        class TerrainPatchDrawTest : public CDX11RendererDrawTest
        {
        protected:
            // Looks down the face's axis from outside the planet: face x to image x, face z down the image, scaled into
            // clip space (the patch's triangles then face the viewer);
            // every vertex is white.
            CRefPtr<CShaderTechnique> topDownTechnique(float scale)
            {
                // The scale is pasted into the source as text with six decimals, and must be
                // positive because a minus sign is written directly before the second copy.
                // Position y is dropped and depth fixed at 0.5, so terrain height cannot affect
                // the image.
                const std::string vertexSource =
                    "struct VSIn { float3 position : POSITION; float4 color : COLOR; };\n"
                    "struct VSOut { float4 position : SV_Position; float4 color : COLOR; };\n"
                    "VSOut VSMain(VSIn i) { VSOut o; o.position = float4(i.position.x * " +
                    std::to_string(scale) + ", i.position.z * -" + std::to_string(scale) +
                    ", 0.5, 1); o.color = i.color; return o; }\n";
                CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                    CNameTag("terrain_top_vs"), CString(vertexSource.c_str()), TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
                    CNameTag("terrain_top_ps"), CString(ColoredPixelSource), TShaderModel::SM50, 0, nullptr);
                EXPECT_TRUE(vertex) << log();
                EXPECT_TRUE(pixel) << log();
                return m_renderer->createShaderTechnique(CNameTag("terrain_top"), vertex.get(), pixel.get(), nullptr);
            }
        };

        bool lit(const std::array<std::uint8_t, 4>& pixel)
        {
            // Needs exact full white, so a blended or partly covered colour counts as unlit; alpha
            // is ignored because the clear colour is opaque too.
            return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
        }
    } // namespace TerrainPatchDrawTestDetail

    using namespace TerrainPatchDrawTestDetail;

    TEST_F(TerrainPatchDrawTest, RootPatchDrawsTheQuadrantsOfItsIndexBuffer)
    {
        // A flat root patch of a face of radius 10.
        const float edge = 10.0f * TerrainFaceGeometry::EdgeFactor;
        STerrainNodePlace place;
        place.m_halfSize = edge * 0.5;
        // Centre 0.5 with half size 0.5 spans 0 to 1 in both directions, the whole face.
        place.m_uvCentre = SVec3DD(0.5, 0.0, 0.5);
        place.m_uvHalfSize = 0.5;
        place.m_edgeLength = edge;
        std::vector<STerrainSample> samples(TerrainSamples::getSampleCount(kGrid));
        TerrainSamples::computeBaseGeometry(samples.data(), kGrid, place);
        TerrainSamples::applyHeights(samples.data(), kGrid, edge, 10.0f, 0.0f, 1.0f);
        STerrainPatchVertices vertices;
        TerrainSamples::buildVertices(samples.data(), kGrid, place, false, vertices);
        // Largest distance from the origin along x or z. Dividing 0.98 by it puts the outermost
        // vertex at clip 0.98, about pixel 31.7 of 32, so the patch nearly fills the image without
        // being cut off.
        const double reach = std::max({-vertices.m_box.min.x, vertices.m_box.max.x, -vertices.m_box.min.z,
                                       vertices.m_box.max.z});

        // Takes the same kGrid as the samples, since the pool's indices must match that vertex
        // layout.
        CTerrainPatchPool pool(m_renderer.get(), kGrid);
        CRefPtr<CTerrainPatch> patch = pool.takePatch();
        patch->updateVertices(vertices.m_vertices.getData());
        CRefPtr<CShaderTechnique> technique = topDownTechnique(static_cast<float>(0.98 / reach));

        const auto draw = [&](std::uint32_t mask)
        {
            // Chosen before bindGeometry so that the draw uses this mask's indices.
            patch->setIndexBuffer(pool.getIndexBuffer(mask));
            bindTarget(kImage, kImage, kClear);
            m_renderer->beginFrame();
            m_renderer->attachTechnique(technique.get());
            patch->bindGeometry();
            patch->render();
            patch->unbindGeometry();
            m_renderer->detachTechnique();
            m_renderer->endFrame();
            return readTarget();
        };
        // With a 32 pixel image h is 16, the seam between quadrants, and near and far become 8 and
        // 24.
        const std::uint32_t h = kImage / 2;
        // Quadrant centres in image rows: -z is the upper half.
        const std::uint32_t near = h / 2;
        const std::uint32_t far = h + h / 2;

        // 15 sets all four low bits, one per quadrant.
        const std::vector<std::uint8_t> whole = draw(15);
        for (auto [x, y] : {std::pair{near, far}, {far, far}, {near, near}, {far, near}})
        {
            EXPECT_TRUE(lit(pixelAt(whole, x, y))) << x << "," << y << log();
        }

        const std::vector<std::uint8_t> first = draw(1);
        EXPECT_TRUE(lit(pixelAt(first, near, near))) << "-x -z";
        // Pixel 14 has its centre 1.5 pixels before the seam at 16, and pixel 17 lies equally far
        // beyond it, so these probes catch a quadrant that stops short or spills over.
        EXPECT_TRUE(lit(pixelAt(first, h - 2, h - 2))) << "up to the seams";
        for (auto [x, y] : {std::pair{far, far}, {near, far}, {far, near}, {h + 1, h - 2}, {h - 2, h + 1}})
        {
            EXPECT_FALSE(lit(pixelAt(first, x, y))) << x << "," << y;
        }
    }
} // namespace Orvane::Engine::Testing
