/*
 * Checks the FFT generator in two stages, first its lookup table on the CPU, then its passes on
 * the GPU. The table is applied by a plain loop and compared with FFTW; the drawn result is read
 * back and compared with a transform computed by an outside Python check, fed through files in a
 * temporary folder. A last test looks up the fluid shaders by name. The inputs come from seeded
 * generators, so a failure repeats.
 */
#include "FluidTestSupport.h"

#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"

#include <fftw3.h>

#include <complex>
#include <random>

using namespace Orvane::Engine;

namespace FFTGeneratorTestDetail
{
    constexpr std::uint32_t FFTGrid = 256;
    using Complex = std::complex<float>;

    // The table's passes applied on the CPU, in floats, as the shaders apply them.
    std::vector<Complex> transformWithTable(const std::vector<SVec4DF>& table, std::vector<Complex> data)
    {
        std::vector<Complex> next(FFTGrid);
        for (std::uint32_t pass = 0; pass < CFFTGenerator::PassCount; ++pass)
        {
            for (std::uint32_t k = 0; k < FFTGrid; ++k)
            {
                const SVec4DF& entry = table[pass * FFTGrid + k];
                // The table stores positions as texture coordinates, index / 256. Multiplying back
                // and rounding recovers the index: 0.5 gives 128.
                const auto first = static_cast<std::uint32_t>(std::lround(entry.x * FFTGrid));
                const auto second = static_cast<std::uint32_t>(std::lround(entry.y * FFTGrid));
                next[k] = data[first] + Complex(entry.z, entry.w) * data[second];
            }
            data.swap(next);
        }
        return data;
    }

    // The reference runs in double precision, so the difference measured is that of the float
    // passes. FFTW's complex type is two doubles in a row, the layout std::complex guarantees,
    // which permits the casts. With FFTW_ESTIMATE planning leaves the arrays alone, so the input
    // can be filled beforehand.
    std::vector<std::complex<double>> fftwForward(const std::vector<Complex>& data)
    {
        std::vector<std::complex<double>> in(data.begin(), data.end());
        std::vector<std::complex<double>> out(FFTGrid);
        fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(FFTGrid), reinterpret_cast<fftw_complex*>(in.data()),
                                          reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        return out;
    }

    // Real and imaginary parts side by side, for the error measure.
    template <typename T> std::vector<double> flattened(const std::vector<std::complex<T>>& values)
    {
        std::vector<double> flat;
        for (const auto& value : values)
        {
            flat.push_back(value.real());
            flat.push_back(value.imag());
        }
        return flat;
    }

    class FFTGeneratorDraw : public Testing::CSharedPostProcessTest
    {
    protected:
        static std::vector<float> randomTexels(std::mt19937& random)
        {
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            std::vector<float> texels(FFTGrid * FFTGrid * 4);
            for (float& texel : texels)
            {
                texel = value(random);
            }
            return texels;
        }
    };
} // namespace FFTGeneratorTestDetail
using namespace FFTGeneratorTestDetail;

TEST(FFTLookupTable, HoldsTheButterfliesOfAForwardTransform)
{
    const std::vector<SVec4DF> table = CFFTGenerator::computeTransformLut();
    ASSERT_EQ(table.size(), FFTGrid * CFFTGenerator::PassCount);
    struct SAnchor
    {
        std::uint32_t pass, position, first, second;
        float real, imaginary;
    };
    // Entries that can be worked out by hand. In the last pass the weight at position k is exp(-2
    // pi i k / 256): 1 at 0, -i at 64 and -1 at 128. The second pass joins groups of four, so
    // position 3 has exp(-2 pi i 3 / 4) = i. The sign of the imaginary part tells a forward
    // transform from an inverse one.
    const SAnchor anchors[] = {
        {0, 0, 0, 128, 1.0f, 0.0f},  {0, 1, 0, 128, -1.0f, 0.0f},  {0, 2, 64, 192, 1.0f, 0.0f},
        {7, 0, 0, 128, 1.0f, 0.0f},  {7, 128, 0, 128, -1.0f, 0.0f}, {7, 64, 64, 192, 0.0f, -1.0f},
        {1, 3, 1, 3, 0.0f, 1.0f},
    };
    for (const SAnchor& anchor : anchors)
    {
        const SVec4DF& entry = table[anchor.pass * FFTGrid + anchor.position];
        SCOPED_TRACE(testing::Message() << "pass " << anchor.pass << " position " << anchor.position);
        // Multiples of 1/256 are exact in a float, so the positions must match exactly, while the
        // weights come from rounded sines and cosines and get a tolerance.
        EXPECT_EQ(entry.x, static_cast<float>(anchor.first) / FFTGrid);
        EXPECT_EQ(entry.y, static_cast<float>(anchor.second) / FFTGrid);
        EXPECT_NEAR(entry.z, anchor.real, 1e-7f);
        EXPECT_NEAR(entry.w, anchor.imaginary, 1e-7f);
    }

    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int round = 0; round < 4; ++round)
    {
        std::vector<Complex> data(FFTGrid);
        for (Complex& sample : data)
        {
            sample = Complex(value(random), value(random));
        }
        EXPECT_LE(Testing::relativeError(flattened(transformWithTable(table, data)), flattened(fftwForward(data))),
                  1e-5);
    }
}

TEST_F(FFTGeneratorDraw, FourSignalsComeOutAsNumpysTransformInSixteenPasses)
{
    auto generator = CRefPtr<CFFTGenerator>::adopt(new CFFTGenerator(m_renderer.get(), CNameTag("TestFFT")));
    CTextureManager* textures = m_renderer->getTextureManager();
    // The first index of getTarget chooses ping or pong and the second one of the two textures.
    // The two lookups cross the indices, so swapped arguments would show.
    EXPECT_EQ(textures->findRenderTargetView(CNameTag("TestFFT_fftPingTex0")).get(), generator->getTarget(0, 0));
    EXPECT_EQ(textures->findRenderTargetView(CNameTag("TestFFT_fftPongTex1")).get(), generator->getTarget(1, 1));
    CTexture* ping = generator->getTarget(0, 0)->getTexture();
    EXPECT_EQ(ping->getFormat(), PostPasses::FormatRGBA32F);
    EXPECT_EQ(ping->getMipCount(), 1u);
    EXPECT_EQ(ping->getAddressModeV(), TTexAddressMode::Mirror);
    EXPECT_EQ(ping->getFilter(), TTexFilter::Point);
    CTexture* lut = generator->getTransformLut();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->getName(), CNameTag("TestFFT_fftLutTex"));
    EXPECT_EQ(lut->getHeight(), CFFTGenerator::PassCount);
    EXPECT_EQ(lut->getAddressModeU(), TTexAddressMode::Clamp);
    EXPECT_EQ(lut->getFilter(), TTexFilter::Point);
    const std::vector<SVec4DF> table = CFFTGenerator::computeTransformLut();
    const std::vector<float> lutTexels = floats(lut);
    ASSERT_EQ(lutTexels.size(), table.size() * 4);
    // Compares bytes, four to a float, so even a rounding on the way to the texture would fail.
    EXPECT_EQ(std::memcmp(lutTexels.data(), table.data(), lutTexels.size() * 4), 0) << "the table reaches the GPU";

    std::mt19937 random(5);
    // A texel holds two complex numbers, in red-green and blue-alpha, so two textures carry four
    // signals.
    const std::vector<float> input[2] = {randomTexels(random), randomTexels(random)};
    CRefPtr<CRenderTargetView> sources[2] = {floatTarget(FFTGrid, FFTGrid), floatTarget(FFTGrid, FFTGrid)};
    CRefPtr<CRenderTargetView> destination = floatTarget(FFTGrid, FFTGrid);
    upload(sources[0]->getTexture(), input[0]);
    upload(sources[1]->getTexture(), input[1]);
    CRenderTargetView* const sourceViews[2] = {sources[0].get(), sources[1].get()};

    // The counter keeps running, so the test takes differences. Sixteen draws are eight passes
    // along each axis, as 256 is 2 to the 8th.
    const std::uint32_t before = m_renderer->getDrawCallCount();
    generator->transform(sourceViews, destination.get(), -1);
    EXPECT_EQ(m_renderer->getDrawCallCount() - before, 16u);
    EXPECT_EQ(sources[1]->getTexture()->getAddressModeU(), TTexAddressMode::Mirror) << "the sources keep mirroring";
    // Only the first two signals reach the destination; the other two are read from the
    // generator's own target. Both are copied here, before the later calls to transform draw into
    // the same targets.
    const std::vector<float> output[2] = {floats(destination->getTexture()),
                                          floats(generator->getTarget(1, 0)->getTexture())};

    // Signal s lies in texture s / 2, channels 2 (s % 2) and the next.
    Testing::CTempFolder folder;
    // Laid out signal after signal, each row by row with real and imaginary parts in turn, 131072
    // floats a signal. Signal 3, for example, comes from the blue and alpha of the second texture.
    std::vector<float> grids;
    for (std::uint32_t signal = 0; signal < 4; ++signal)
    {
        for (std::uint32_t cell = 0; cell < FFTGrid * FFTGrid; ++cell)
        {
            grids.push_back(input[signal / 2][cell * 4 + (signal % 2) * 2]);
            grids.push_back(input[signal / 2][cell * 4 + (signal % 2) * 2 + 1]);
        }
    }
    Testing::writeFloats(folder / "signals", grids);
    // Fatal on failure, because the spectra file read next is written by this check.
    ASSERT_TRUE(Testing::runFluidCheck("fft " + (folder / "signals") + " " + (folder / "spectra")))
        << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    const std::vector<float> expected = Testing::readFloats(folder / "spectra");
    ASSERT_EQ(expected.size(), grids.size());
    for (std::uint32_t signal = 0; signal < 4; ++signal)
    {
        // The last pass multiplies by (-1)^(x + y).
        std::vector<float> got;
        // Cuts one signal out of the file: signal 1 runs from float 131072 up to, not including,
        // 262144.
        std::vector<float> reference(expected.begin() + signal * FFTGrid * FFTGrid * 2, expected.begin() + (signal + 1) * FFTGrid * FFTGrid * 2);
        for (std::uint32_t cell = 0; cell < FFTGrid * FFTGrid; ++cell)
        {
            // Multiplying by the same sign again undoes it. Cell 256 is x 0, y 1, an odd sum, and
            // is negated; cell 257 is x 1, y 1 and is kept.
            const float sign = ((cell % FFTGrid + cell / FFTGrid) & 1u) != 0 ? -1.0f : 1.0f;
            got.push_back(sign * output[signal / 2][cell * 4 + (signal % 2) * 2]);
            got.push_back(sign * output[signal / 2][cell * 4 + (signal % 2) * 2 + 1]);
        }
        EXPECT_LE(Testing::relativeError(got, reference), 1e-3) << "signal " << signal;
    }

    // Slice 0 is the whole target too; any other slice is refused before the last pass.
    std::uint32_t drawn = m_renderer->getDrawCallCount();
    generator->transform(sourceViews, destination.get(), 0);
    EXPECT_EQ(m_renderer->getDrawCallCount() - drawn, 16u);
    // The same passes over the same sources, so the floats are compared without a tolerance.
    EXPECT_EQ(floats(destination->getTexture()), output[0]);
    drawn = m_renderer->getDrawCallCount();
    EXPECT_EQ(Testing::messageOf([&] { generator->transform(sourceViews, destination.get(), 1); }),
              "Please use a render target view for each slice");
    // Fifteen draws show that the exception comes after the other passes have run and before the
    // final one draws.
    EXPECT_EQ(m_renderer->getDrawCallCount() - drawn, 15u);
}

TEST_F(FFTGeneratorDraw, EveryFluidProgramCompiles)
{
    CShaderManager* shaders = m_renderer->getShaderManager();
    // The checks are not fatal, so one run names each program that is not found, with the log
    // beside it.
    for (const char* name : {"_orvane_vsFluid_nmapGen", "_orvane_vsFluid_fft", "_orvane_vsFluid_phillipsSpectrumUpdate"})
    {
        EXPECT_TRUE(shaders->findVertexShader(CNameTag(name))) << name << "\n" << log();
    }
    for (const char* name : {"_orvane_psFluid_nmapGen", "_orvane_psFluid_nmapGenFromArray", "_orvane_psFluid_interpolate",
                             "_orvane_psFluid_fftHoriz", "_orvane_psFluid_fftVert", "_orvane_psFluid_noiseSpectrumUpdate",
                             "_orvane_psFluid_phillipsSpectrumUpdate"})
    {
        EXPECT_TRUE(shaders->findPixelShader(CNameTag(name))) << name << "\n" << log();
    }
}
