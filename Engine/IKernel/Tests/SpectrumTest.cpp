/*
 * Tests the conversion of RGB, 1 nm and banded spectra to XYZ, and the averaging that fills the
 * bands. Reference curves come from the colord data files installed on the system, which a small
 * parser reads into rows. The D65 illuminant is interpolated to 1 nm and run through both spectrum
 * classes, whose chromaticity must land on the known white point. A missing data file gives empty
 * rows, which the tests catch by checking sizes before they index.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CIE1931Observer.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/CSampledSpectrum.h"
#include "IKernel/Maths/CVisibleLightSpectrum.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The data rows of a colord spectral file (Debian's colord-data): one row of values per set.
    std::vector<std::vector<double>> readColordData(const std::string& path, double& firstNm, double& lastNm)
    {
        std::ifstream file(path);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::vector<double>> rows;
        // A file that cannot be opened leaves the text empty, so neither keyword is found and the
        // caller gets no rows.
        const size_t start = text.find("SPECTRAL_START_NM");
        const size_t end = text.find("SPECTRAL_END_NM");
        if (start == std::string::npos || end == std::string::npos)
        {
            return rows;
        }
        // The offsets 17 and 15 are the lengths of the two keywords; stod skips the blanks before
        // the number.
        firstNm = std::stod(text.substr(start + 17));
        lastNm = std::stod(text.substr(end + 15));
        // The newline in the search text keeps BEGIN_DATA_FORMAT from matching, and 11 is the
        // length of the text including it. END_DATA is searched from there on, so an earlier
        // END_DATA_FORMAT is not taken for it.
        const size_t begin = text.find("BEGIN_DATA\n");
        const size_t stop = text.find("END_DATA", begin + 11);
        std::istringstream data(text.substr(begin + 11, stop - begin - 11));
        std::string line;
        while (std::getline(data, line))
        {
            std::istringstream values(line);
            std::vector<double> row;
            double value;
            // Reading stops at the first token that is not a number, and lines without a leading
            // number add no row.
            while (values >> value)
            {
                row.push_back(value);
            }
            if (!row.empty())
            {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // D65 at 1 nm from 360 to 830 nm, linear between the published 5 nm values.
    std::vector<float> d65PerNanometre()
    {
        double firstNm = 0, lastNm = 0;
        const auto rows = readColordData("/usr/share/colord/illuminant/CIE-D65.sp", firstNm, lastNm);
        std::vector<float> samples;
        // The index arithmetic below relies on one row that starts at 300 nm, so another layout
        // returns an empty result.
        if (rows.size() != 1 || firstNm != 300.0 || lastNm != 830.0)
        {
            return samples;
        }
        for (int nm = 360; nm <= 830; ++nm)
        {
            // For 362 nm the index is 12, the value at 360 nm, and t is 0.4, giving 0.6 of that
            // value plus 0.4 of the one at 365 nm. The remainder by 5 works as the distance
            // because 300 is a multiple of 5.
            const int index = (nm - 300) / 5;
            const double t = (nm % 5) / 5.0;
            // At 830 nm the index is 106, the last of 107 values, so there is no next one to read;
            // t is 0 there and the stand-by value has no weight.
            const double next = index + 1 < static_cast<int>(rows[0].size()) ? rows[0][index + 1] : rows[0][index];
            samples.push_back(static_cast<float>(rows[0][index] * (1 - t) + next * t));
        }
        return samples;
    }

    // Dividing by the sum cancels overall brightness, so spectra of different scale can be
    // compared. The sum must not be zero.
    void expectChromaticity(const SVec3DF& xyz, double x, double y, double tolerance)
    {
        const double sum = xyz.x + xyz.y + xyz.z;
        EXPECT_NEAR(xyz.x / sum, x, tolerance);
        EXPECT_NEAR(xyz.y / sum, y, tolerance);
    }
} // namespace

TEST(SpectrumTest, RgbToXyz)
{
    const CRGBSpectrum white(1, 1, 1);
    const SVec3DF xyz = white.getXYZ();
    // With the three channels at 1, each result is the sum of one row of the conversion matrix.
    EXPECT_NEAR(xyz.x, 0.950456f, 1e-6f);
    EXPECT_NEAR(xyz.y, 1.0f, 1e-6f);
    EXPECT_NEAR(xyz.z, 1.088754f, 1e-6f);
    EXPECT_NEAR(white.getLuminance(), 1.0f, 1e-6f);
    EXPECT_EQ(white.getNumSamples(), 3);

    const CRGBSpectrum green(0, 1, 0);
    SVec3DF direct;
    green.toXYZ(direct);
    // Green alone picks out one matrix column, so exact comparison works: the other terms are
    // zero.
    EXPECT_EQ(green.getXYZ().x, 0.35758f);
    EXPECT_EQ(green.getXYZ().z, direct.z);
    EXPECT_EQ(green.getLuminance(), 0.71516f);
}

TEST(SpectrumTest, AverageBand)
{
    // Beyond its ends the table continues with its end values. For the ramp from 5 to 20, the part
    // up to 10 adds 7.5 * 5 = 37.5 and the constant part adds 10 * 10 = 100, giving 137.5 / 15.
    // From -5 to 5, the first half adds 0 and the second 2.5 * 5 = 12.5.
    const float lambdas[] = {0, 10};
    const float ramp[] = {0, 10};
    const float flat[] = {4, 4};
    struct
    {
        const float* values;
        float start;
        float end;
        float expected;
    } cases[] = {
        {ramp, 0, 10, 5.0f},       {ramp, -10, 0, 0.0f}, {ramp, 5, 20, 137.5f / 15}, {ramp, 10, 30, 10.0f},
        {ramp, -5, 5, 12.5f / 10}, {ramp, 2, 4, 3.0f},   {flat, 1, 9, 4.0f},         {flat, -50, 5, 4.0f},
        {flat, -50, 50, 4.0f},     {flat, 20, 30, 4.0f}, {flat, -30, -20, 4.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(CSampledSpectrum::averageBand(lambdas, c.values, 2, c.start, c.end), c.expected, 1e-5f)
            << c.start << " " << c.end;
    }

    const float steps[] = {400, 410, 420, 430};
    const float values[] = {1, 3, 3, 0};
    // Trapezoids: [405, 410] averages 2.5, [410, 420] 3, [420, 425] 2.25.
    EXPECT_NEAR(CSampledSpectrum::averageBand(steps, values, 4, 405, 425), (2.5f * 5 + 30 + 2.25f * 5) / 20, 1e-5f);

    // Covers both an empty band (600 to 600) and a reversed one (601 to 600).
    for (float start : {600.0f, 601.0f})
    {
        try
        {
            CSampledSpectrum::averageBand(steps, values, 4, start, 600.0f);
            ADD_FAILURE() << "no failure";
        }
        catch (const CInvalidArgumentException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "lambdaStart must be < lambdaEnd!\n");
            EXPECT_STREQ(error.getSourceFile().getBuffer(), "Maths/CSampledSpectrum");
        }
    }
    // An empty table is refused instead of read out of range; a single entry has no segment to start from.
    EXPECT_THROW(CSampledSpectrum::averageBand(steps, values, 0, 1, 2), CInternalErrorException);
    // The band straddles the single wavelength 400, which would need a segment. A band wholly
    // below it, as in the next check, just takes the first value.
    EXPECT_THROW(CSampledSpectrum::averageBand(steps, values, 1, 300, 500), CInternalErrorException);
    EXPECT_EQ(CSampledSpectrum::averageBand(steps, values, 1, 100, 200), 1.0f);
}

TEST(SpectrumTest, ObserverTableMatchesThePublishedFiveNanometreValues)
{
    double firstNm = 0, lastNm = 0;
    const auto rows = readColordData("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf", firstNm, lastNm);
    ASSERT_EQ(rows.size(), 3u) << "colord-data is listed in scripts/packages.txt";
    ASSERT_EQ(firstNm, 360.0);
    ASSERT_EQ(lastNm, 830.0);
    const float* tables[3] = {kCIE1931X, kCIE1931Y, kCIE1931Z};
    for (int set = 0; set < 3; ++set)
    {
        // From 360 to 830 nm in steps of 5 there are 95 values, while the tables under test step
        // by 1 nm, hence the index i * 5.
        ASSERT_EQ(rows[set].size(), 95u);
        for (int i = 0; i < 95; ++i)
        {
            EXPECT_FLOAT_EQ(tables[set][i * 5], static_cast<float>(rows[set][i])) << set << " " << 360 + i * 5;
        }
    }
    EXPECT_EQ(kCIE1931Y[555 - 360], 1.0f);
    double sumY = 0;
    for (int i = 0; i < kCIE1931Count; ++i)
    {
        sumY += kCIE1931Y[i];
        ASSERT_GE(kCIE1931X[i], 0.0f);
        ASSERT_GE(kCIE1931Z[i], 0.0f);
    }
    // The sum covers the values between the 5 nm marks, which the comparison above does not reach.
    EXPECT_NEAR(sumY, 106.856895, 5e-4);
}

TEST(SpectrumTest, VisibleLightSpectrum)
{
    CVisibleLightSpectrum ones;
    ASSERT_EQ(ones.getNumSamples(), 471);
    for (int i = 0; i < ones.getNumSamples(); ++i)
    {
        ones.getSamples()[i] = 1.0f;
    }
    // A constant spectrum of 1 has luminance 1, so the conversion divides by the integral of the y
    // curve instead of returning the raw sum near 106.86.
    EXPECT_NEAR(ones.getXYZ().y, 1.0f, 1e-5f);
    EXPECT_NEAR(ones.getLuminance(), 1.0f, 1e-5f);

    // The D65 illuminant lands on its published white point.
    const std::vector<float> d65 = d65PerNanometre();
    // This must hold before the copy, which writes as many samples as the source has; it also
    // catches missing colord data.
    ASSERT_EQ(d65.size(), 471u);
    CVisibleLightSpectrum daylight;
    std::copy(d65.begin(), d65.end(), daylight.getSamples());
    SVec3DF xyz;
    daylight.toXYZ(xyz);
    expectChromaticity(xyz, 0.31272, 0.32903, 3e-4);
    EXPECT_EQ(daylight.getXYZ().x, xyz.x);
}

TEST(SpectrumTest, SampledSpectrum)
{
    // Comes before any use of the sampled spectrum, because the band curves have to be set up
    // before they are read.
    CSampledSpectrum::initTables();
    // Band 0 is [400, 410]: the average of the y curve there.
    const float* y = kCIE1931Y + 40;
    // Index 40 of the table is 400 nm. Ten trapezoids, each 1 nm wide, cover the band, and
    // dividing by its width of 10 gives the average.
    float trapezoids = 0;
    for (int i = 0; i < 10; ++i)
    {
        trapezoids += 0.5f * (y[i] + y[i + 1]);
    }
    EXPECT_NEAR(CSampledSpectrum::getY().getSamples()[0], trapezoids / 10, 1e-6f);

    CSampledSpectrum flat;
    for (int i = 0; i < flat.getNumSamples(); ++i)
    {
        flat.getSamples()[i] = 1.0f;
    }
    // The visible range holds all but a sliver of the y curve.
    EXPECT_NEAR(flat.getLuminance(), 1.0f, 0.01f);
    EXPECT_EQ(flat.getXYZ().y, flat.getLuminance());

    const std::vector<float> d65 = d65PerNanometre();
    ASSERT_EQ(d65.size(), 471u);
    float wavelengths[471];
    for (int i = 0; i < 471; ++i)
    {
        wavelengths[i] = 360.0f + i;
    }
    CSampledSpectrum daylight;
    // Thirty bands of 10 nm run from 400 to 700 nm; the last one is 690 to 710 minus 10, that is
    // 690 to 700.
    for (int i = 0; i < 30; ++i)
    {
        daylight.getSamples()[i] =
            CSampledSpectrum::averageBand(wavelengths, d65.data(), 471, 400.0f + 10 * i, 410.0f + 10 * i);
    }
    // The tolerance is wider than for the 1 nm spectrum because the bands are coarse and the light
    // outside 400 to 700 nm is missing.
    expectChromaticity(daylight.getXYZ(), 0.31272, 0.32903, 5e-3);
}
