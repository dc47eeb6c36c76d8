/*
 * Produces a planet patch's ground data in two ways: heights computed on the CPU by the height
 * program, and heights, normals and biomes drawn by GPU passes. Both height paths first widen the
 * patch frame by the border; the CPU path then turns each grid sample into a unit direction and
 * evaluates the program there. Each GPU pass begins on its target, sets its constants and ends,
 * with the technique taken from members that are filled in from outside. The normal pass reads a
 * height texture, so the heights must have been rendered before it.
 */
#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"

#include "IPlanet/Materials/CPlanetHeightGenerator.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DF.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        SVec3DD unitDirection(const SVec3DD& point) { return point.normalized(); }

        // Sample (j, i) of a width x height grid on bordered frame vectors.
        SVec3DD samplePoint(const SVec3DD& origin, const SVec3DD& right, const SVec3DD& forward, std::uint32_t i,
                            std::uint32_t j, std::uint32_t width, std::uint32_t height)
        {
            // The half puts samples at cell centres: with width 35, column 0 lies at 0.5/35 of
            // `right` and column 34 at 34.5/35.
            return origin + ((j + 0.5) / width) * right + ((i + 0.5) / height) * forward;
        }
    } // namespace

    void SPatchFrame::bordered(std::uint32_t width, std::uint32_t height, double border, SVec3DD& origin, SVec3DD& right,
                               SVec3DD& forward) const
    {
        const double w = static_cast<double>(width);
        const double h = static_cast<double>(height);
        // Stretches the edges so that the samples inside the border still cover exactly the patch.
        // With w = 35 and border 1, `right` grows by 35/33 and the origin moves back by 1/33 of
        // the old edge; column 1 then lies at 1.5/33 - 1/33 = 0.5/33, the first cell centre of a
        // plain 33-sample grid. The grid must be larger than twice the border.
        right = (w / (w - 2.0 * border)) * m_planetRight;
        forward = (h / (h - 2.0 * border)) * m_planetForward;
        // Uses the stretched vectors, so it has to come after both of them.
        origin = m_planetOrigin - (border / w) * right - (border / h) * forward;
    }

    CCompiledPlanetLayeredMaterial::CCompiledPlanetLayeredMaterial(CNameTag name, C3DRenderer* renderer)
        : CCompiledPlanetMaterial(name, renderer)
    {
    }

    CCompiledPlanetLayeredMaterial::~CCompiledPlanetLayeredMaterial()
    {
        m_layerTableTexture = nullptr;
        m_biomeTechnique = nullptr;
        m_normalTechnique = nullptr;
        m_heightTechnique = nullptr;
        m_heightGenerator = nullptr;
    }

    // Needs a height program; the callers test for one first.
    float CCompiledPlanetLayeredMaterial::_evaluate(const SVec3DD& point) const
    {
        // Only the direction counts, so points on the unit cube and positions at any distance
        // along the same ray get the same height.
        const SVec3DD direction = unitDirection(point);
        SHeightVector input;
        input.x = direction.x;
        input.y = direction.y;
        input.z = direction.z;
        return m_heightGenerator->evaluate(input);
    }

    float CCompiledPlanetLayeredMaterial::getHeight(const SVec3DD& position) const
    {
        return m_heightGenerator ? _evaluate(position) : 0.0f;
    }

    void CCompiledPlanetLayeredMaterial::generateHeights(float* output, std::uint32_t width, std::uint32_t height,
                                                         const SPatchFrame& frame, double border) const
    {
        if (!m_heightGenerator)
        {
            std::fill(output, output + static_cast<std::size_t>(width) * height, 0.0f);
            return;
        }
        SVec3DD origin;
        SVec3DD right;
        SVec3DD forward;
        frame.bordered(width, height, border, origin, right, forward);
        for (std::uint32_t i = 0; i < height; ++i)
        {
            for (std::uint32_t j = 0; j < width; ++j)
            {
                output[static_cast<std::size_t>(i) * width + j] =
                    _evaluate(samplePoint(origin, right, forward, i, j, width, height));
            }
        }
    }

    void CCompiledPlanetLayeredMaterial::refineHeights(float* output, std::uint32_t stride, std::uint32_t width,
                                                       std::uint32_t height, const SPatchFrame& frame, double border) const
    {
        SVec3DD origin;
        SVec3DD right;
        SVec3DD forward;
        frame.bordered(width, height, border, origin, right, forward);
        // Takes its points from the same frame and formula as generateHeights(), so equal
        // arguments give equal heights. The index counts elements of the full grid: with stride 4
        // and width 35, row 1, column 2 is element 37 and goes to output[148].
        const auto write = [&](std::uint32_t i, std::uint32_t j) {
            output[static_cast<std::size_t>(stride) * (static_cast<std::size_t>(i) * width + j)] =
                m_heightGenerator ? _evaluate(samplePoint(origin, right, forward, i, j, width, height)) : 0.0f;
        };
        // Lines that would fall outside a grid narrower than 3 are left out.
        if (height >= 3)
        {
            // Written as i + 1 < height because height - 1 would wrap for an unsigned zero.
            for (std::uint32_t i = 1; i + 1 < height; ++i)
            {
                // Width 35 gives columns 1, 17 and 33. At width 3 all three are column 1, which is
                // then written three times with the same value.
                for (const std::uint32_t j : {1u, (width - 1) / 2, width - 2})
                {
                    // Catches columns outside narrow grids, including wrapped ones: at width 1,
                    // width - 2 becomes 4294967295 and only the middle column 0 remains.
                    if (j < width)
                    {
                        write(i, j);
                    }
                }
            }
        }
        if (width >= 3)
        {
            // Where these rows cross the columns above, the sample is evaluated again and
            // overwritten with the same value.
            for (std::uint32_t j = 1; j + 1 < width; ++j)
            {
                for (const std::uint32_t i : {1u, (height - 1) / 2, height - 2})
                {
                    if (i < height)
                    {
                        write(i, j);
                    }
                }
            }
        }
    }

    float CCompiledPlanetLayeredMaterial::normalStrength(int level, float strength)
    {
        // The factor stays 1 from level 13 on and shrinks by 1.1 for each level below: level 10
        // with strength 1 gives 1.1^-3 * 0.125, about 0.094.
        return std::pow(1.1f, static_cast<float>(std::min(level - 13, 0))) * strength * 0.125f;
    }

    void CCompiledPlanetLayeredMaterial::renderHeights(CRenderTargetView* target, const SPatchFrame& frame,
                                                       const SVec4DF& scaleOffset, double border)
    {
        CShaderTechnique* technique = m_heightTechnique.get();
        _beginPass(technique, target, 1.0f, 0.0f, 1.0f, 1.0f);
        SVec3DD origin;
        SVec3DD right;
        SVec3DD forward;
        const CTexture* texture = target->getTexture();
        // The grid size is the target texture's, so each texel is one sample and `border` counts
        // texels.
        frame.bordered(texture != nullptr ? texture->getWidth() : 0, texture != nullptr ? texture->getHeight() : 0, border,
                       origin, right, forward);
        // Only the planet vectors are widened; the map vectors go to the shader as the patch has
        // them.
        _setFrameConstants(technique, frame.m_mapOrigin, frame.m_mapRight, frame.m_mapForward, origin, right, forward);
        _setConstant(technique, "scaleOffsetWorld", scaleOffset);
        _endPass(technique);
    }

    void CCompiledPlanetLayeredMaterial::renderNormals(CRenderTargetView* target, CTexture* heightTexture, float edgeLength,
                                                       int level, float strength)
    {
        CShaderTechnique* technique = m_normalTechnique.get();
        _beginPass(technique, target, 1.0f, 0.0f, 0.0f, 1.0f);
        const std::uint32_t unit = technique->findTextureUnit(CString("_orvane_heightMap"));
        // A shader without this texture has no unit for it, and the pass then runs with nothing
        // attached.
        const bool bound = unit != CShaderTechnique::InvalidTextureUnit && heightTexture != nullptr;
        if (bound)
        {
            getRenderer()->getTextureUnit(unit)->attachTexture(heightTexture);
        }
        const float size = heightTexture != nullptr ? static_cast<float>(heightTexture->getWidth()) : 0.0f;
        // x is one texel in texture coordinates, y the texels per unit of edge length: width 256
        // and edge 512 give 1/256 and 0.5.
        _setConstant(technique, "delta", SVec4DF(1.0f / size, size / edgeLength, 0.0f, 0.0f));
        if (CShaderConstant* constant = _findConstant(technique, "_orvane_normalStrength"))
        {
            constant->setFloat(normalStrength(level, strength));
        }
        // The span is empty unless a texture was attached above, so an invalid unit number is
        // never passed on.
        _endPass(technique, std::span<const std::uint32_t>(&unit, bound ? 1u : 0u));
    }

    void CCompiledPlanetLayeredMaterial::renderBiome(CRenderTargetView* target, const SPatchFrame& frame)
    {
        CShaderTechnique* technique = m_biomeTechnique.get();
        // The biome shader is optional, so this is checked before the pass begins and a refusal
        // leaves no pass open.
        if (technique == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Planet material does not have a biome shader\n");
        }
        _beginPass(technique, target, 0.0f, 0.0f, 0.0f, 1.0f);
        // No border here: the biome map covers exactly the patch, so the planet vectors are used
        // unwidened.
        _setFrameConstants(technique, frame.m_mapOrigin, frame.m_mapRight, frame.m_mapForward, frame.m_planetOrigin,
                           frame.m_planetRight, frame.m_planetForward);
        _endPass(technique);
    }
} // namespace Orvane::Engine
