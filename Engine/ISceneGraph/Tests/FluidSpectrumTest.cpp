/*
 * Compares the fluid spectra with independent references: wave tables and displacement with a
 * numpy script, normals with a CPU calculation, and draw counts with the passes a frame needs. The
 * table tests call static functions without a renderer, while the drawing tests run frames of a
 * pipe and read the textures back as floats. The global random sequence is shared state, so tables
 * can be reproduced only when it is seeded just before they are made. Frame time collects in a
 * spectrum until an update is due, which then overwrites the older of two interpolation maps, and
 * the remainder sets the blend between them.
 */
#include "FluidTestSupport.h"

#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/Fluids/CNoiseSpectrum.h"
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace FluidSpectrumTestDetail
{
    constexpr std::int32_t SpectrumGrid = CFluidSpectrum::GridSize;
    constexpr float PatchSize = 1000.0f;
    constexpr float WindSpeed = 1000.0f;
    // Not of unit length. The table functions are given it normalised, while the pipe gets it as
    // it stands; the comparison of GPU and CPU tables holds only if the spectrum normalises it
    // itself.
    const SVec2DF Wind(0.041f, 1.0f);

    // The unit normals of a displacement map (4 floats a texel, height in the second) from the height
    // differences of the wrapped neighbours, steepened by the scale.
    std::vector<float> normalsOf(const std::vector<float>& displacement, float scale)
    {
        // Adding the grid size before the remainder keeps the index from going negative: x = -1
        // becomes 255 and x = 256 becomes 0. The surface tiles, so the edges need their neighbours
        // from the opposite side. The final + 1 picks the height channel.
        auto height = [&](std::int32_t x, std::int32_t z) {
            return displacement[(static_cast<std::size_t>((z + SpectrumGrid) % SpectrumGrid) * SpectrumGrid + static_cast<std::size_t>((x + SpectrumGrid) % SpectrumGrid)) * 4 + 1];
        };
        std::vector<float> normals;
        for (std::int32_t z = 0; z < SpectrumGrid; ++z)
        {
            for (std::int32_t x = 0; x < SpectrumGrid; ++x)
            {
                // Central difference over two texels, hence the half. With scale 4 and neighbours
                // 0.5 apart in x only, sx is 0.5 * 0.5 * 4 = 1, the length is sqrt(2) and the
                // normal is about (-0.707, 0.707, 0): it leans away from the rising side.
                const double sx = (height(x + 1, z) - height(x - 1, z)) * 0.5 * scale;
                const double sz = (height(x, z + 1) - height(x, z - 1)) * 0.5 * scale;
                const double length = std::sqrt(sx * sx + 1.0 + sz * sz);
                normals.insert(normals.end(), {static_cast<float>(-sx / length), static_cast<float>(1.0 / length),
                                               static_cast<float>(-sz / length), 0.0f});
            }
        }
        return normals;
    }

    // Picks one component out of four-float texels, so 0 to 3 are the useful indices.
    std::vector<float> channel(const std::vector<float>& texels, std::uint32_t index)
    {
        std::vector<float> values;
        for (std::size_t i = index; i < texels.size(); i += 4)
        {
            values.push_back(texels[i]);
        }
        return values;
    }

    // The loop runs over b, so a must be at least as long.
    float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        float most = 0.0f;
        for (std::size_t i = 0; i < b.size(); ++i)
        {
            most = std::max(most, std::abs(a[i] - b[i]));
        }
        return most;
    }

    class FluidSpectrumDraw : public Testing::CSharedPostProcessTest
    {
    protected:
        // The base fixture has to run first, as it provides the scene that makes the pipe.
        void SetUp() override
        {
            Testing::CPostProcessTest::SetUp();
            m_scene->getPipeManager()->createFluidPipe(m_pipe, CNameTag("Fluids"));
        }

        // The pipe is released while the renderer and scene of the base fixture still exist.
        // Seeding again leaves the global random sequence at a known start for whichever test runs
        // next.
        void TearDown() override
        {
            m_pipe = nullptr;
            Orvane::Engine::srand(1);
            Testing::CPostProcessTest::TearDown();
        }

        // One frame of the pipe: the update, then the offscreen pass.
        std::uint32_t frame(float dt)
        {
            const std::uint32_t before = m_renderer->getDrawCallCount();
            m_pipe->update(dt);
            m_pipe->prepare(nullptr);
            return m_renderer->getDrawCallCount() - before;
        }

        CRefPtr<CPhillipsSpectrum> phillips(const char* name, CRenderTargetView* displacement = nullptr,
                                            std::int32_t displacementSlice = -1, CRenderTargetView* normals = nullptr,
                                            std::int32_t normalSlice = -1)
        {
            // Making the spectrum draws its tables from the global random sequence. The fixed seed
            // lets a test repeat them with computeTables after seeding the same way.
            Orvane::Engine::srand(1);
            return m_pipe->createPhillipsSpectrum(CNameTag(name), PatchSize, WindSpeed, Wind, displacement,
                                                  displacementSlice, normals, normalSlice);
        }

        // Gives null when nothing of that name is loaded or when it is something other than a
        // technique.
        static CShaderTechnique* technique(const char* name)
        {
            return dynamic_cast<CShaderTechnique*>(CNameManager::findLoaded(CNameTag(name)).get());
        }

        CRefPtr<CFluidPipe> m_pipe;
    };

    // Points the fractal-noise texture's name at another file or other load options until it goes.
    class CReplacedFractalNoise
    {
    public:
        CReplacedFractalNoise(const std::string& path, STextureLoadOptions* options) : m_name(CNoiseSpectrum::FractalNoiseName)
        {
            // The current entry is saved before it is overwritten, since the destructor needs all
            // its parts to put it back.
            EXPECT_TRUE(CNameManager::getEntry(m_name, m_type, m_source, m_userData));
            CRefPtr<CFileResourceLocation> location =
                CResourceLocationManager::getInstance()->createFileLocation(CString(path.c_str()));
            CNameManager::registerNamed(m_name, m_type, location.get(), options, true);
        }
        // Runs at the end of the enclosing block, also when an assertion returns early, so a
        // replaced entry cannot leak into later tests.
        ~CReplacedFractalNoise() { CNameManager::registerNamed(m_name, m_type, m_source.get(), m_userData, true); }
        // A copy would restore the entry a second time, possibly while the replacement is still
        // wanted.
        CReplacedFractalNoise(const CReplacedFractalNoise&) = delete;
        CReplacedFractalNoise& operator=(const CReplacedFractalNoise&) = delete;

    private:
        CNameTag m_name;
        CNameTag m_type;
        // Holds a reference, so the original location survives while the name points elsewhere.
        CRefPtr<CReferenced> m_source;
        void* m_userData = nullptr;
    };
} // namespace FluidSpectrumTestDetail
using namespace FluidSpectrumTestDetail;

TEST(PhillipsTables, MatchTheNumpyReferenceDrawForDraw)
{
    Orvane::Engine::srand(1);
    const CPhillipsSpectrum::STables tables =
        CPhillipsSpectrum::computeTables(SpectrumGrid, PatchSize, WindSpeed, Wind.normalized());
    // The next number of the sequence shows how many draws the tables took: one draw too many or
    // too few would give another value than the reference's last float.
    const int next = Orvane::Engine::rand();
    Orvane::Engine::srand(1);

    Testing::CTempFolder folder;
    // These arguments repeat the constants above and the rows picked below, and have to change
    // together with them.
    ASSERT_TRUE(Testing::runFluidCheck("phillips 256 1000 1000 0.041 1 0 1 128 " + (folder / "rows")))
        << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    const std::vector<float> reference = Testing::readFloats(folder / "rows");
    // Three rows of 256 cells with three floats each (real part, imaginary part, omega), then the
    // next random number: 2305 floats.
    ASSERT_EQ(reference.size(), 3u * SpectrumGrid * 3 + 1);
    const std::int32_t rows[3] = {0, 1, SpectrumGrid / 2};
    for (std::int32_t r = 0; r < 3; ++r)
    {
        for (std::int32_t j = 0; j < SpectrumGrid; ++j)
        {
            // The tables hold the whole grid while the reference holds only the chosen rows, so
            // the two indices differ. For r = 2 and j = 5 the cell is 128 * 256 + 5 = 32773, but
            // the reference starts at (2 * 256 + 5) * 3 = 1551.
            const std::size_t cell = static_cast<std::size_t>(rows[r]) * SpectrumGrid + static_cast<std::size_t>(j);
            const float* expected = &reference[(static_cast<std::size_t>(r) * SpectrumGrid + static_cast<std::size_t>(j)) * 3];
            SCOPED_TRACE(testing::Message() << "row " << rows[r] << " column " << j);
            // The small absolute term gives room where the expected amplitude is zero, as in the
            // centre cell, and a relative tolerance would shrink to nothing.
            EXPECT_NEAR(tables.m_h0[cell * 2], expected[0], 1e-5f * std::abs(expected[0]) + 1e-12f);
            EXPECT_NEAR(tables.m_h0[cell * 2 + 1], expected[1], 1e-5f * std::abs(expected[1]) + 1e-12f);
            EXPECT_NEAR(tables.m_omega[cell], expected[2], 1e-6f * expected[2]);
        }
    }
    // The centre cell has no amplitude yet took its four draws, as every cell did.
    const std::size_t centre = static_cast<std::size_t>(SpectrumGrid / 2) * SpectrumGrid + SpectrumGrid / 2;
    EXPECT_EQ(tables.m_h0[centre * 2], 0.0f);
    EXPECT_EQ(tables.m_h0[centre * 2 + 1], 0.0f);
    // The neighbouring cell proves that the zero belongs to the centre alone and not to an empty
    // table.
    EXPECT_NE(tables.m_h0[(centre + 1) * 2], 0.0f);
    EXPECT_EQ(next, static_cast<int>(reference.back()));

    // The zero vector is passed without normalising, which would divide by its zero length.
    const CPhillipsSpectrum::STables calm = CPhillipsSpectrum::computeTables(SpectrumGrid, PatchSize, WindSpeed, SVec2DF(0.0f, 0.0f));
    EXPECT_TRUE(std::all_of(calm.m_h0.begin(), calm.m_h0.end(), [](float v) { return v == 0.0f; }))
        << "no wind direction, no waves";
    Orvane::Engine::srand(1);
}

TEST(PhillipsTables, WavesAgainstTheWindKeepSevenPercentOfTheirPower)
{
    const SVec2DF wind = Wind.normalized();
    // The smallest wave number of the patch, 2 pi / 1000; the pairs below are whole multiples of
    // it, as grid cells are.
    const float k = 6.28318530f / PatchSize;
    for (const auto& [ki, kj] : {std::pair{3.0f * k, 5.0f * k}, std::pair{-7.0f * k, 1.0f * k}, std::pair{20.0f * k, -2.0f * k}})
    {
        const float with = CPhillipsSpectrum::phillips(ki, kj, WindSpeed, wind);
        const float against = CPhillipsSpectrum::phillips(-ki, -kj, WindSpeed, wind);
        // Which of the two runs downwind depends on the pair. (3, 5) and (-7, 1) have a positive
        // dot product with the wind, but (20, -2) gives 20 * 0.041 - 2 = -1.18, so there the
        // negated vector is the downwind one.
        const float downwind = std::max(with, against);
        EXPECT_GT(downwind, 0.0f);
        EXPECT_NEAR(std::min(with, against) / downwind, 0.07f, 1e-6f) << ki << " " << kj;
    }
    // The zero wave vector has no direction or wavelength and must give exactly zero, not the
    // result of a division by zero.
    EXPECT_EQ(CPhillipsSpectrum::phillips(0.0f, 0.0f, WindSpeed, wind), 0.0f);
}

TEST_F(FluidSpectrumDraw, PhillipsDisplacementIsItsSpectrumsFieldBlendedBetweenUpdates)
{
    CRefPtr<CPhillipsSpectrum> spectrum = phillips("waterSpectrumTest");
    EXPECT_NEAR(spectrum->getTime(), 161.131f, 1e-4f);
    EXPECT_EQ(spectrum->m_timeScale, 0.8f);
    EXPECT_EQ(spectrum->m_updateInterval, 1.0f / 60.0f);
    // Starting at map 1 makes the first update write map 0.
    EXPECT_EQ(spectrum->getNewestMap(), 1u);
    CTexture* displacement = spectrum->getDisplacementView()->getTexture();
    EXPECT_EQ(displacement->getName(), CNameTag("waterSpectrumTest_dispMap_texture"));
    // A full chain from 256 down to 1 texel has 9 levels.
    EXPECT_EQ(displacement->getMipCount(), 9u);
    EXPECT_EQ(displacement->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(spectrum->getNormalView()->getName(), CNameTag("waterSpectrumTest_normalMap"));
    EXPECT_EQ(spectrum->getDisplacementSlice(), -1);

    // The tables reach the GPU as the CPU made them.
    Orvane::Engine::srand(1);
    const CPhillipsSpectrum::STables tables = CPhillipsSpectrum::computeTables(SpectrumGrid, PatchSize, WindSpeed, Wind.normalized());
    const std::vector<float> h0 = floats(spectrum->getH0Texture());
    const std::vector<float> omega = floats(spectrum->getOmegaTexture());
    // Exact equality is meant: the upload copies the floats, and the same seed gives the same
    // tables.
    EXPECT_EQ(h0, tables.m_h0);
    EXPECT_EQ(omega, tables.m_omega);

    // An update at time 1/60 s, into interpolation map 0.
    spectrum->setTime(0.0f);
    spectrum->m_amplitudeFactor = 2.0f;
    spectrum->m_normalScale = 4.0f;
    // The frame lasts exactly one interval, so one update is made and no time remains.
    frame(1.0f / 60.0f);
    EXPECT_EQ(spectrum->getNewestMap(), 0u);
    EXPECT_EQ(spectrum->getAccumulatedTime(), 0.0f);
    const std::vector<float> first = floats(spectrum->getInterpolationMap(0)->getTexture());

    Testing::CTempFolder folder;
    Testing::writeFloats(folder / "h0", h0);
    Testing::writeFloats(folder / "omega", omega);
    // The waves run on scaled time, 0.8 / 60 = 0.01333 s. The 2 in the script's arguments is the
    // amplitude factor set above.
    const float shaderTime = 0.8f * (1.0f / 60.0f);
    ASSERT_TRUE(Testing::runFluidCheck("field 256 1000 " + std::to_string(shaderTime) + " 2 " + (folder / "h0") + " " +
                                       (folder / "omega") + " " + (folder / "field")));
    const std::vector<float> field = Testing::readFloats(folder / "field");
    ASSERT_EQ(field.size(), first.size());
    for (std::uint32_t c = 0; c < 3; ++c)
    {
        EXPECT_LE(Testing::relativeError(channel(first, c), channel(field, c)), 1e-3) << "channel " << c;
    }
    const std::vector<float> rest = channel(first, 3);
    // The bound is a thousandth of the largest height, as the transforms may leave rounding
    // residue in the unused channel.
    EXPECT_LT(maxAbsDifference(rest, std::vector<float>(rest.size(), 0.0f)),
              1e-3f * maxAbsDifference(channel(first, 1), std::vector<float>(rest.size(), 0.0f)))
        << "the fourth channel holds nothing";

    // A frame of 0.025 s: one update (spectrum pass, sixteen transform passes, blend, normal map), 1/120 s
    // left, so the displacement lies halfway between the two results.
    EXPECT_EQ(frame(0.025f), 19u);
    EXPECT_EQ(spectrum->getNewestMap(), 1u);
    EXPECT_NEAR(spectrum->getAccumulatedTime(), 0.0083333f, 1e-6f);
    // The factor is the time left over divided by the interval: 0.025 - 0.016667 = 0.008333 s, and
    // 0.008333 / 0.016667 = 0.5.
    EXPECT_NEAR(constantFloat(technique("_orvane_interpolateTech"), "g_interpFactor"), 0.5f, 1e-5f);
    const std::vector<float> second = floats(spectrum->getInterpolationMap(1)->getTexture());
    const std::vector<float> blended = floats(displacement);
    std::vector<float> halfway(first.size());
    for (std::size_t i = 0; i < halfway.size(); ++i)
    {
        halfway[i] = 0.5f * (first[i] + second[i]);
    }
    EXPECT_LE(Testing::relativeError(blended, halfway), 1e-6);
    // Without this, two equal maps would pass the halfway check whatever the factor.
    EXPECT_GT(Testing::relativeError(second, first), 1e-3) << "the waves moved";
    EXPECT_EQ(displacement->getFilter(), TTexFilter::Trilinear) << "the normal pass gives the filter back";

    const std::vector<float> normals = floats(spectrum->getNormalView()->getTexture());
    // The normals belong to the blended surface that is shown, not to the newest map. The 4
    // repeats the normal scale set above.
    const std::vector<float> expected = normalsOf(blended, 4.0f);
    EXPECT_LT(maxAbsDifference(normals, expected), 1e-4f);
    const std::vector<float> up = channel(normals, 1);
    // A flat result would have up = 1 everywhere, so some texel must lean for the comparison to
    // mean anything.
    EXPECT_LT(*std::min_element(up.begin(), up.end()), 0.999f) << "the surface tilts";
}

TEST_F(FluidSpectrumDraw, GivenArraySlicesTakeTheArrayNormalPass)
{
    STextureDesc desc;
    desc.m_type = TTexType::Tex2D;
    desc.m_width = SpectrumGrid;
    desc.m_height = SpectrumGrid;
    // A single level makes a subresource index equal to the slice index, which the read-back below
    // relies on.
    desc.m_mipCount = 1;
    // Using the middle of three slices leaves one on either side that a pass writing to the wrong
    // slice could hit.
    desc.m_arraySize = 3;
    desc.m_format = PostPasses::FormatRGBA32F;
    desc.m_renderable = true;
    desc.m_usage = TTextureUsage::Default;
    CTextureManager* textures = m_renderer->getTextureManager();
    CRefPtr<CTexture> arrays[2] = {textures->createTexture(CNameTag("OceanDisplacement"), desc, nullptr),
                                   textures->createTexture(CNameTag("OceanNormals"), desc, nullptr)};
    CRefPtr<CRenderTargetView> slices[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(arrays[i]);
        SRenderTargetViewDesc view;
        view.m_format = PostPasses::FormatRGBA32F;
        view.m_viewType = TTexViewType::TexSlice;
        view.m_firstArraySlice = 1;
        view.m_arraySize = 1;
        slices[i] = textures->createRenderTargetView(CNameTag(), view, arrays[i].get());
    }
    CRefPtr<CPhillipsSpectrum> spectrum = phillips("waterSpectrum2", slices[0].get(), 1, slices[1].get(), 1);
    EXPECT_EQ(spectrum->getDisplacementView(), slices[0].get());
    EXPECT_EQ(spectrum->getDisplacementSlice(), 1);
    EXPECT_EQ(textures->findRenderTargetView(CNameTag("waterSpectrum2_dispMap")).get(), nullptr) << "no own target";

    // The second update shows the first result; the other slices are left as they were.
    spectrum->m_normalScale = 4.0f;
    auto slice = [&](CTexture* texture, std::uint32_t index) {
        const std::vector<std::uint8_t> bytes =
            Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(texture)->getResource(), index);
        // The read-back gives raw bytes, four to a float.
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    };
    // Read before the first frame, to be compared once the passes have run.
    const std::vector<float> untouched = slice(arrays[1].get(), 2);
    frame(1.0f / 60.0f);
    frame(1.0f / 60.0f);
    const std::vector<float> displacement = slice(arrays[0].get(), 1);
    EXPECT_EQ(slice(arrays[1].get(), 2), untouched);
    // The two updates fill maps 0 and 1 and leave no time over, so the blend factor is 0 and shows
    // the older map, 0, without any mixing. That allows an exact comparison.
    EXPECT_EQ(displacement, floats(spectrum->getInterpolationMap(0)->getTexture()));
    EXPECT_LT(maxAbsDifference(slice(arrays[1].get(), 1), normalsOf(displacement, 4.0f)), 1e-4f);
}

TEST_F(FluidSpectrumDraw, NoiseSpectrumAnimatesTheFractalNoiseImageWithItsMips)
{
    auto noise = CRefPtr<CNoiseSpectrum>::adopt(new CNoiseSpectrum(m_renderer.get(), CNameTag("waterNoiseSpectrum")));
    // Made directly and not through the pipe, the spectrum joins the pool only by this call;
    // without it the frames below would not render it.
    noise->setManager(m_pipe.get());
    EXPECT_EQ(m_pipe->getSpectrumPool().getSize(), 1u);
    CTexture* fractal = noise->getFractalNoiseTexture();
    EXPECT_EQ(fractal->getWidth(), 256u);
    EXPECT_EQ(fractal->getMipCount(), 9u) << "loaded with its mip chain";
    EXPECT_EQ(fractal->getAddressModeU(), TTexAddressMode::Wrap);
    EXPECT_EQ(fractal->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(noise->m_timeScale, 0.05f);
    EXPECT_EQ(noise->getPatchSize(), 1.0f);
    noise->m_normalScale = 5.0f;

    // A noise spectrum needs no transforms and no blend between two results, so it takes 2 draws
    // where a Phillips update takes 19.
    EXPECT_EQ(frame(1.0f), 2u) << "the noise pass and the normal map";
    const std::vector<float> displacement = floats(noise->getDisplacementView()->getTexture());
    const std::vector<float> heights = channel(displacement, 1);
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    // The heights must vary, or the comparison of normals below would pass on a flat surface.
    EXPECT_GT(*high - *low, 0.05f);
    // The noise moves the surface only up and down: the sideways channels and the fourth stay
    // exactly zero.
    for (std::uint32_t c : {0u, 2u, 3u})
    {
        const std::vector<float> flat = channel(displacement, c);
        EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float v) { return v == 0.0f; })) << c;
    }
    EXPECT_LT(maxAbsDifference(floats(noise->getNormalView()->getTexture()), normalsOf(displacement, 5.0f)), 1e-4f);
    frame(3.0f);
    EXPECT_GT(Testing::relativeError(floats(noise->getDisplacementView()->getTexture()), displacement), 1e-3)
        << "it moves with time";

    // The image must come with more than one level.
    noise = nullptr;
    fractal = nullptr;
    STextureLoadOptions single;
    // Without generated mips the image arrives with one level, which the constructor refuses by
    // throwing.
    single.m_generateMips = false;
    {
        // The options are declared outside this block and so outlive the entry that points to
        // them. The block's end restores the original entry before the next replacement saves it.
        CReplacedFractalNoise replaced(std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/Procedural/fractalNoise.png",
                                       &single);
        EXPECT_EQ(Testing::messageOf([&] { CRefPtr<CNoiseSpectrum>::adopt(new CNoiseSpectrum(m_renderer.get(), CNameTag("flatNoise"))); }),
                  "Invalid fractal noise texture!\n");
    }
    {
        // A file that cannot be found ends in the same error as one without mips, so callers have
        // a single message to expect.
        CReplacedFractalNoise replaced("$Engine/Textures/Procedural/missing.png", nullptr);
        EXPECT_EQ(Testing::messageOf([&] { CRefPtr<CNoiseSpectrum>::adopt(new CNoiseSpectrum(m_renderer.get(), CNameTag("noNoise"))); }),
                  "Invalid fractal noise texture!\n");
    }
}
