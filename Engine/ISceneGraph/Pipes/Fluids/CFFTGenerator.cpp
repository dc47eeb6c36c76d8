/*
 * Computes a two-dimensional FFT by drawing: the constructor builds the butterfly table, the
 * intermediate targets and the two techniques, and transform() then chains sixteen passes through
 * them. Each pass reads the pair of textures the previous one wrote and writes the other pair,
 * with m_pingPong telling which pair is newest. The rows are finished before the columns start,
 * and the last column pass leaves the chain to write into the caller's destination. The
 * intermediate targets are overwritten by each transform, so the second output has to be used
 * before the next call.
 */
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/Fluids/FluidPasses.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace FFTGeneratorDetail
    {
        // Mirrors the lowest bits of the value by pushing them out lowest first: with 8 bits, 1
        // becomes 128 and 6 (00000110) becomes 96 (01100000). Higher bits are dropped.
        std::uint32_t bitReversed(std::uint32_t value, std::uint32_t bits)
        {
            std::uint32_t reversed = 0;
            for (std::uint32_t bit = 0; bit < bits; ++bit)
            {
                reversed = (reversed << 1) | ((value >> bit) & 1u);
            }
            return reversed;
        }

        CTexture* textureOf(CRenderTargetView* view)
        {
            return view != nullptr ? view->getTexture() : nullptr;
        }
    } // namespace FFTGeneratorDetail

    CFFTGenerator::CFFTGenerator(C3DRenderer* renderer, CNameTag name)
        : C3DRenderResource(renderer, name, CNameTag("CFFTGenerator"))
    {
        _buildTransformLut();
        _createTargets();
        _createTechniques();
    }

    CFFTGenerator::~CFFTGenerator() = default;

    // Each pass joins pairs of finished transforms of length span into transforms of length 2 *
    // span, so PassCount has to stay log2(GridSize): eight doublings take length 1 to 256.
    std::vector<SVec4DF> CFFTGenerator::computeTransformLut()
    {
        constexpr std::uint32_t N = GridSize;
        constexpr float TwoPi = 6.28318530717958647692f;
        std::vector<SVec4DF> texels(std::size_t{N} * PassCount);
        for (std::uint32_t pass = 0; pass < PassCount; ++pass)
        {
            const std::uint32_t span = 1u << pass;
            const std::uint32_t block = span * 2;
            // Scales the angle to the current block length: 128 in pass 0, where offset is only 0,
            // down to 1 in pass 7, where offset runs to 127.
            const std::uint32_t twiddleStep = N >> (pass + 1);
            SVec4DF* row = texels.data() + std::size_t{pass} * N;
            for (std::uint32_t start = 0; start < N; start += block)
            {
                for (std::uint32_t offset = 0; offset < span; ++offset)
                {
                    std::uint32_t first = start + offset;
                    std::uint32_t second = first + span;
                    if (pass == 0)
                    {
                        // The first stage reads the input in bit-reversed order: no reordering pass.
                        first = FFTGeneratorDetail::bitReversed(first, PassCount);
                        // In pass 0, columns 2 and 3 read inputs 64 and 192, stored as 0.25 and
                        // 0.75.
                        second = FFTGeneratorDetail::bitReversed(second, PassCount);
                    }
                    // Works out to pi * offset / span, so the angles of a pass stay within [0,
                    // pi).
                    const float angle =
                        static_cast<float>(offset) * TwoPi * static_cast<float>(twiddleStep) / static_cast<float>(N);
                    const auto c = static_cast<float>(std::cos(static_cast<double>(angle)));
                    const auto s = static_cast<float>(std::sin(static_cast<double>(angle)));
                    const float firstU = static_cast<float>(first) / static_cast<float>(N);
                    const float secondU = static_cast<float>(second) / static_cast<float>(N);
                    // Both outputs of a butterfly read the same two inputs and differ only in the
                    // sign of the weight. The weight (c, -s) is e^(-i * angle), the forward
                    // direction. In pass 1, start 4 and offset 1 give inputs 5 and 7 and an angle
                    // of pi / 2, so column 5 gets about (0, -1) and column 7 about (0, 1).
                    row[start + offset] = SVec4DF(firstU, secondU, c, -s);
                    row[start + offset + span] = SVec4DF(firstU, secondU, -c, s);
                }
            }
        }
        return texels;
    }

    void CFFTGenerator::_buildTransformLut()
    {
        const std::vector<SVec4DF> texels = computeTransformLut();
        // Point filtering is required: a blend of neighbouring entries would mix input positions
        // and weights of different butterflies.
        m_transformLut = FluidPasses::uploadTable(m_renderer, FluidPasses::suffixed(getName(), "_fftLutImg"),
                                                  FluidPasses::suffixed(getName(), "_fftLutTex"), GridSize, PassCount,
                                                  FluidPasses::FormatRGBA32F, texels.data(), TTexAddressMode::Clamp,
                                                  TTexFilter::Point);
    }

    void CFFTGenerator::_createTargets()
    {
        const char* const suffixes[4] = {"_fftPingTex0", "_fftPingTex1", "_fftPongTex0", "_fftPongTex1"};
        // Runs parallel to the suffixes above; both lists must keep the same order for the names
        // to match the targets.
        CRefPtr<CRenderTargetView>* const targets[4] = {&m_ping[0], &m_ping[1], &m_pong[0], &m_pong[1]};
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            *targets[i] = FluidPasses::createTarget(m_renderer, getName(), suffixes[i], GridSize, false,
                                                    TTexAddressMode::Mirror, TTexFilter::Point);
        }
    }

    void CFFTGenerator::_createTechniques()
    {
        m_horizontal = PostPasses::createTechnique(m_renderer, "_orvane_fftHorizTech", "_orvane_vsFluid_fft",
                                                   "_orvane_psFluid_fftHoriz");
        // Constants belong to one technique, so g_passIndex is looked up again for the vertical
        // one and each has to be set separately.
        m_horizontalPassIndex = PostPasses::findConstant(m_horizontal.get(), "g_passIndex");
        m_vertical = PostPasses::createTechnique(m_renderer, "_orvane_fftVertTech", "_orvane_vsFluid_fft",
                                                 "_orvane_psFluid_fftVert");
        m_verticalLastPass = PostPasses::findConstant(m_vertical.get(), "g_lastPass");
        m_verticalPassIndex = PostPasses::findConstant(m_vertical.get(), "g_passIndex");
        m_verticalGridSize = PostPasses::findConstant(m_vertical.get(), "g_gridSize");
    }

    void CFFTGenerator::_drawPass(CShaderTechnique* technique, CRenderTargetView* const targets[2],
                                  CRenderTargetView* const sources[2])
    {
        // Both outputs are bound here, which is why the draw below is given no target of its own.
        m_renderer->setRenderTargets(2, targets, nullptr);
        PostPasses::drawNamed(m_renderer, technique, nullptr,
                              {{"g_sourceTex0", FFTGeneratorDetail::textureOf(sources[0])},
                               {"g_sourceTex1", FFTGeneratorDetail::textureOf(sources[1])},
                               {"g_transformLut", m_transformLut.get()}});
    }

    void CFFTGenerator::transform(CRenderTargetView* const sources[2], CRenderTargetView* destination,
                                  std::int32_t slice)
    {
        // True means the ping pair holds the newest result, which is so once the first pass below
        // has drawn.
        m_pingPong = true;
        for (std::uint32_t i = 0; i < 2; ++i)
        {
            if (CTexture* source = FFTGeneratorDetail::textureOf(sources[i]))
            {
                // The mode is not put back afterwards, so the caller's source textures stay
                // mirrored.
                source->setAddressMode(TTexAddressMode::Mirror);
            }
        }
        CRenderTargetView* const ping[2] = {m_ping[0].get(), m_ping[1].get()};
        CRenderTargetView* const pong[2] = {m_pong[0].get(), m_pong[1].get()};
        const float lastRow = static_cast<float>(m_passCount - 1);

        m_renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        FluidPasses::setFloat(m_horizontalPassIndex, 0.0f);
        // Pass 0 stands outside the loop because it alone reads the caller's sources.
        _drawPass(m_horizontal.get(), ping, sources);

        for (std::uint32_t i = 1; i < m_passCount; ++i)
        {
            // Pass numbers are handed over as a fraction of the last one: pass 3 gives 3 / 7, pass
            // 7 gives 1.
            FluidPasses::setFloat(m_horizontalPassIndex, static_cast<float>(i) / lastRow);
            _drawPass(m_horizontal.get(), m_pingPong ? pong : ping, m_pingPong ? ping : pong);
            // Flipped after the draw, since the choice of targets and sources above depends on the
            // old value. Seven flips here leave the newest result in the pong pair.
            m_pingPong = !m_pingPong;
        }

        // The previous transform left this constant true, so it has to be cleared before the
        // column passes.
        FluidPasses::setBool(m_verticalLastPass, false);
        FluidPasses::setFloat(m_verticalGridSize, static_cast<float>(m_gridSize));
        // Stops one pass early, as the final one has other targets. These seven flips bring the
        // newest result back to the ping pair.
        for (std::uint32_t i = 0; i + 1 < m_passCount; ++i)
        {
            FluidPasses::setFloat(m_verticalPassIndex, static_cast<float>(i) / lastRow);
            _drawPass(m_vertical.get(), m_pingPong ? pong : ping, m_pingPong ? ping : pong);
            m_pingPong = !m_pingPong;
        }

        if (slice != -1 && slice != 0)
        {
            // The ping-pong targets are still bound at this point, so they are released before the
            // exception leaves.
            m_renderer->bindDefaultRenderTargets();
            ORVANE_RAISE(CInternalErrorException, "Please use a render target view for each slice");
        }

        // The pair the previous pass wrote is read; the first texture of the other pair takes the second
        // output.
        CRenderTargetView* const* read = m_pingPong ? ping : pong;
        // The second output must come from the pair not being read, because a texture cannot be
        // source and target of one draw. With eight passes each way that is pong[0], which
        // getTarget(1, 0) returns.
        CRenderTargetView* const last[2] = {destination, m_pingPong ? pong[0] : ping[0]};
        FluidPasses::setBool(m_verticalLastPass, true);
        FluidPasses::setFloat(m_verticalPassIndex, 1.0f);
        FluidPasses::setFloat(m_verticalGridSize, static_cast<float>(m_gridSize));
        _drawPass(m_vertical.get(), last, read);
        m_renderer->bindDefaultRenderTargets();
    }
} // namespace Orvane::Engine
