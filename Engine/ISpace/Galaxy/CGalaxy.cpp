/*
 * Models a galaxy as a density field and turns that field into stars. The constructor fixes the
 * class table, the image and the clusters, then builds the root node; the const density and star
 * functions only read that setup. generateStars narrows the clusters to its box, takes a peak from
 * getBoxDensity, divides uneven boxes and thins random candidates by getDensity. Draws are hashes
 * of explicit seeds, not steps of a running generator, so changing a seed offset changes the
 * galaxy. A locked count of node memory decides how far trimNodes collapses the tree.
 */
#include "ISpace/Galaxy/CGalaxy.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/System/CTimer.h"
#include "ISpace/Galaxy/CGalaxyNode.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // ln 1000: a cluster's density is a thousandth of its intensity at its radius.
        constexpr float ClusterFalloff = 6.9077554f;

        float rand01(std::uint32_t seed)
        {
            return hashRandom(seed, 0.0f, 1.0f);
        }

        // The radius must be above 0, because the falloff divides by it. Outside the bounds, the
        // cube around the sphere, a cluster gives less than a thousandth of its intensity, which
        // is why generateStars can drop clusters whose bounds miss its box. With radius 100 the
        // falloff is about 0.069, and at distance 50 the density is exp(-3.45), about 3 % of the
        // intensity.
        SGalaxyCluster makeCluster(const SVec3DF& centre, float radius, float intensity, const SColorF& colour,
                                   TGalaxyComponent kind)
        {
            SGalaxyCluster cluster;
            cluster.m_sphere = SVec4DF(centre, radius);
            cluster.m_bounds = SBox3DF(centre - SVec3DF(radius), centre + SVec3DF(radius));
            cluster.m_intensity = intensity;
            cluster.m_falloff = ClusterFalloff / radius;
            cluster.m_colour = colour;
            cluster.m_kind = static_cast<std::uint32_t>(kind);
            return cluster;
        }
    } // namespace

    // Rows are levels and columns are star classes. A row may sum to less than 100, and the rest
    // then yields no star: row 0 sums to 70, rows 11 and 12 to 100. A sum above 100 makes
    // _buildStarClassTable raise.
    const std::uint8_t CGalaxy::ClassPercentages[LevelCount][LevelCount] = {
        {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {40, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {25, 20, 15, 12, 5, 0, 0, 0, 0, 0, 0, 0, 0},  {10, 20, 25, 15, 10, 5, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 5, 20, 25, 30, 10, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 1, 4, 10, 20, 25, 15, 15, 10},
        {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 10, 38, 48},
    };

    CGalaxy::CGalaxy(std::uint32_t seed, std::uint32_t nodeMemoryBudget, C2DImage* densityImage,
                     CGalaxyListener* listener)
        : m_seed(seed), m_clusters(new CArray<SGalaxyCluster>()), m_nodeMemoryBudget(nodeMemoryBudget),
          m_listener(listener)
    {
        m_transform.setIdentity();
        _buildStarClassTable();

        // The disk is sampled bilinearly between pixel (i, j) and (i + 1, j + 1) with i up to width - 2,
        // so anything under 2 x 2 would be read out of bounds.
        if (densityImage == nullptr || densityImage->getWidth() < 2 || densityImage->getHeight() < 2 ||
            densityImage->getPixels() == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Galaxy density image is missing or smaller than 2 x 2\n");
        }
        // The reference held here keeps the image alive for as long as m_pixels, a plain pointer
        // into it, is read.
        m_densityImage = densityImage;
        m_pixels = densityImage->getPixels();
        m_imageWidth = densityImage->getWidth();
        m_imageHeight = densityImage->getHeight();
        m_bytesPerPixel = CPixelFormat::getBytesPerPixel(densityImage->getFormat());

        m_boxMin = SVec3DF(-HalfExtent);
        m_boxMax = SVec3DF(HalfExtent);

        m_clusters->reserve(SpaceClusterCount + DiskClusterCount);
        _createSpaceClusters();
        _createDiskClusters();
        // Runs after both cluster passes, since the logs are looked up by cluster index and the
        // two arrays must stay parallel. Intensities start at 0.1, so each log is finite.
        m_clusterLogIntensity.reserve(m_clusters->getSize());
        for (std::uint64_t n = 0; n < m_clusters->getSize(); ++n)
        {
            m_clusterLogIntensity.add(std::log((*m_clusters)[n].m_intensity));
        }

        CTimer timer;
        timer.start();
        // The root comes last because its constructor receives this galaxy: the class table,
        // image, box, clusters and logs are all ready by then.
        m_root.reset(new CGalaxyNode(this, nullptr, m_boxMin, m_boxMax, 0, m_seed));
        logPrint("Time to build galaxy root node: %.3f ms\n", static_cast<double>(timer.getElapsed()) * 1000.0);
    }

    CGalaxy::~CGalaxy()
    {
        // Nodes go while the galaxy is still whole. Left to the implicit order, the memory mutex
        // would be destroyed before m_root, as it is declared after it. The listener must still be
        // alive here.
        m_root.reset();
    }

    // Spreads each row of percentages over 100 slots, so that one table lookup draws a class with
    // the right weight. Level 8 (25, 20, 15, 12, 5) gives slots 0 to 24 to class 0, 25 to 44 to
    // class 1, 45 to 59 to class 2, 60 to 71 to class 3 and 72 to 76 to class 4; 77 to 99 stay
    // NoStar.
    void CGalaxy::_buildStarClassTable()
    {
        for (std::uint32_t level = 0; level < LevelCount; ++level)
        {
            std::uint8_t* row = m_starClasses[level];
            std::fill(row, row + ClassTableRowSize, static_cast<std::uint8_t>(NoStar));
            std::uint32_t start = 0;
            for (std::uint32_t starClass = 0; starClass < LevelCount; ++starClass)
            {
                const std::uint32_t count = ClassPercentages[level][starClass];
                // Tested before the fill, which would otherwise write past the end of the row.
                if (start + count > ClassTableRowSize)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid sum\n");
                }
                std::fill(row + start, row + start + count, static_cast<std::uint8_t>(starClass));
                start += count;
            }
        }
    }

    void CGalaxy::_createSpaceClusters()
    {
        const SColorF colour(0.7f, 0.5f, 0.3f, 1.0f);
        for (std::uint32_t n = 0; n < SpaceClusterCount; ++n)
        {
            // Successive clusters share seeds: cluster n uses b .. b + 4, cluster n + 1 starts at b + 5.
            const std::uint32_t b = m_seed + 5u * n;
            const SVec3DF u(rand01(b), rand01(b + 1u), rand01(b + 2u));
            const float radius = hashRandom(b + 3u, 10.0f, 60.0f) * 5.0f;
            // The box is centred on the origin, so 0.8 keeps centres within 52,428.8 on each axis.
            // With radii of 50 to 300 the whole sphere stays inside the galaxy's box.
            const SVec3DF centre = 0.8f * (m_boxMin + (m_boxMax - m_boxMin) * u);
            const float intensity = hashRandom(b + 4u, 0.1f, 1.0f);
            m_clusters->add(makeCluster(centre, radius, intensity, colour, TGalaxyComponent::SpaceCluster));
        }
    }

    void CGalaxy::_createDiskClusters()
    {
        const SColorF colour(0.3f, 0.45f, 0.6f, 1.0f);
        // The acceptance rises with the image's density, so its value at the brightest the bilinear
        // sample can give bounds it: a try whose draw is above that bound is rejected without reading
        // the image. The margin covers the rounding of the two lerps.
        std::uint32_t brightest = 0;
        for (std::uint64_t n = 0; n < static_cast<std::uint64_t>(m_imageWidth) * m_imageHeight; ++n)
        {
            brightest = std::max<std::uint32_t>(brightest, m_pixels[n * m_bytesPerPixel]);
        }
        const float densityBound =
            brightest == 0 ? 0.0f : MSaturate(static_cast<float>(brightest) * 1.001f * (1.0f / 255.0f));
        // The sum is 4d - 3t clamped to [0, 1], and 1 - f² fades it towards the rim. With d 0.7, t
        // 0.8 and f 0 it gives 0.4. Both early rejections below need it never to fall as d rises
        // and never to rise with t or f; a formula without that property would make them drop
        // valid tries.
        const auto acceptanceOf = [](float d, float t, float f) {
            return MSaturate((d - t) * 3.0f + d) * (1.0f - f * f);
        };
        // t is at least 0.1 and f at least 0, which bounds every try's acceptance (0 for a black image).
        const float acceptanceBound = acceptanceOf(densityBound, 0.1f, 0.0f);
        for (std::uint32_t m = 0; m < DiskClusterCount; ++m)
        {
            const std::uint32_t offset = 150000u + 1000u * m;
            // 750 is five seeds for each of the 150 space clusters, so the radius and intensity
            // draws carry on where those of _createSpaceClusters end. The base does not follow
            // SpaceClusterCount by itself.
            const std::uint32_t c = m_seed + 750u + 5u * m;
            // Rejection sampling towards the bright parts of the image, thinning out to the rim; the
            // last try stands when none is accepted. The position is drawn again for the try that
            // stands, so a try is rejected on the cheapest bound that settles it.
            std::uint32_t e = 0;
            for (std::uint32_t k = 1; k <= 1000; ++k)
            {
                e = m_seed + offset + 4u * k;
                const float draw = rand01(e + 3u);
                if (draw > acceptanceBound)
                {
                    continue;
                }
                const float x = hashRandom(e, m_boxMin.x, m_boxMax.x);
                const float z = hashRandom(e + 2u, m_boxMin.z, m_boxMax.z);
                const float r = std::sqrt(x * x + z * z);
                // t falls from 0.8 at the centre to 0.1 at radius 65,000, so darker pixels are
                // accepted further out. Against that, f reaches 1 at radius 35,000 and takes the
                // acceptance to 0; at 17,500 it is 0.5 and leaves three quarters.
                const float t = (1.0f - MSaturate(r * 1.5384616e-5f)) * 0.7f + 0.1f;
                const float f = MSaturate(r * 2.8571429e-5f);
                if (draw > acceptanceOf(densityBound, t, f))
                {
                    continue;
                }
                const float d = getImageDensity(SVec3DF(x, 0.0f, z));
                if (draw <= acceptanceOf(d, t, f))
                {
                    break;
                }
            }
            // x and z use the same seeds and ranges as in the loop and so repeat the tested
            // position; changing one place without the other would put clusters where the image
            // was not tested. The height plays no part in the test and stays within 3,276.8 of the
            // plane.
            const SVec3DF p(hashRandom(e, m_boxMin.x, m_boxMax.x),
                            hashRandom(e + 1u, 0.05f * m_boxMin.y, 0.05f * m_boxMax.y),
                            hashRandom(e + 2u, m_boxMin.z, m_boxMax.z));
            const float radius = 2.0f * hashRandom(c + 3u, 10.0f, 60.0f);
            const float intensity = hashRandom(c + 4u, 0.1f, 1.0f);
            m_clusters->add(makeCluster(p, radius, intensity, colour, TGalaxyComponent::DiskCluster));
        }
    }

    // u and v must lie in [0, 1], as both callers ensure; nothing is checked here. Scaling by the
    // size less 2 keeps the right and lower neighbours inside the image: at width 1024, u = 1
    // gives i = 1022 and reads columns 1022 and 1023.
    float CGalaxy::_sampleImage(float u, float v) const
    {
        u *= static_cast<float>(m_imageWidth - 2);
        v *= static_cast<float>(m_imageHeight - 2);
        const auto i = static_cast<std::uint32_t>(u);
        const auto j = static_cast<std::uint32_t>(v);
        const float fu = u - static_cast<float>(i);
        const float fv = v - static_cast<float>(j);
        const auto s = [this](std::uint32_t x, std::uint32_t y) {
            return static_cast<float>(
                m_pixels[(static_cast<std::uint64_t>(y) * m_imageWidth + x) * m_bytesPerPixel]);
        };
        const float value = MLerp(MLerp(s(i, j), s(i + 1, j), fu), MLerp(s(i, j + 1), s(i + 1, j + 1), fu), fv);
        return MSaturate(value * (1.0f / 255.0f));
    }

    float CGalaxy::getDensity(const SVec3DF& p, const CArray<unsigned int>& clusters, TGalaxyComponent& component,
                              unsigned int& clusterIndex, float& clusterDensity) const
    {
        component = TGalaxyComponent::Halo;
        clusterIndex = 0;
        const float distance = p.length();
        // The halo never passes 0.02 and falls 5,000 times slower than the core: within the core's 0.02
        // the halo's exp is not needed, and from 8,000 out (the core below 92 % of the halo there) the
        // core's is not.
        float value;
        if (distance < 8000.0f)
        {
            const float core = std::exp(-distance * 6e-4f);
            // The core stays above 0.02 up to a distance of about 6,520 and drops below the halo
            // near 7,824, so both are computed only between 6,520 and 8,000.
            value = core > 0.02f ? 0.0f : 0.02f * std::exp(-distance * 1e-4f);
            if (core > value)
            {
                value = core;
                component = TGalaxyComponent::Core;
            }
        }
        else
        {
            value = 0.02f * std::exp(-distance * 1e-4f);
        }

        const float g = _sampleImage(MSaturate((p.x - m_boxMin.x) / (m_boxMax.x - m_boxMin.x)),
                                     MSaturate((p.z - m_boxMin.z) / (m_boxMax.z - m_boxMin.z)));
        // The disk is the image's value less a height term of at least 0: no more than g.
        if (g > value)
        {
            // The height takes the same amount off bright and dark pixels, so the disk is thicker
            // where the image is brighter. With g 0.8 and a height of 1,000 the term is 0.39 and
            // the disk 0.41; from a height of about 3,220 it is 0.
            const float disk = MSaturate(g - (1.0f - std::exp(std::fabs(p.y) * -5e-4f)));
            if (disk > value)
            {
                value = disk;
                component = TGalaxyComponent::Disk;
            }
        }

        const SGalaxyCluster* all = m_clusters->getData();
        const std::uint64_t clusterCount = m_clusters->getSize();
        const unsigned int* indices = clusters.getData();
        // A cluster can only pass the value where its exponent is below ln(intensity / value); with a
        // margin far above the rounding of exp and log, the clusters beyond that are passed over by
        // their squared distance, without a square root or exp, and the result stays the same.
        float logValue = 0.0f;
        bool haveLogValue = false;
        for (std::uint64_t n = 0; n < clusters.getSize(); ++n)
        {
            const unsigned int k = indices[n];
            if (k >= clusterCount)
            {
                continue;
            }
            const SGalaxyCluster& cluster = all[k];
            // exp(-x) <= 1: a cluster no more intense than the value cannot pass it.
            if (cluster.m_intensity <= value)
            {
                continue;
            }
            if (!haveLogValue)
            {
                // Taken once and not refreshed when a later cluster raises the value. The stale
                // log is then too small, which only makes the reach too long, so no cluster that
                // could win is passed over.
                logValue = std::log(value);
                haveLogValue = true;
            }
            const SVec3DF offset = p - SVec3DF(cluster.m_sphere.x, cluster.m_sphere.y, cluster.m_sphere.z);
            // The intensity test above makes this positive, which the squared comparison relies
            // on. With intensity 1, value 0.1 and radius 100 the reach is 2.303 / 0.069, about 33.
            const float reach = (m_clusterLogIntensity[k] - logValue + 1e-3f) / cluster.m_falloff;
            if (offset.dot(offset) > reach * reach)
            {
                continue;
            }
            const float density = std::exp(-(offset.length() * cluster.m_falloff)) * cluster.m_intensity;
            if (density > value)
            {
                value = density;
                component = static_cast<TGalaxyComponent>(cluster.m_kind);
                clusterIndex = k;
                clusterDensity = density;
            }
        }
        return value;
    }

    float CGalaxy::getImageDensity(const SVec3DF& p) const
    {
        const float u = (p.x - m_boxMin.x) / (m_boxMax.x - m_boxMin.x);
        const float v = (p.z - m_boxMin.z) / (m_boxMax.z - m_boxMin.z);
        // Outside the extent this gives 0, whereas getDensity clamps to the edge pixels.
        if (u < 0.0f || v < 0.0f || u > 1.0f || v > 1.0f)
        {
            return 0.0f;
        }
        return _sampleImage(u, v);
    }

    // Both results are estimates from samples, so a point in the box can still exceed the peak or
    // lie below the low value.
    void CGalaxy::getBoxDensity(const SVec3DF& lo, const SVec3DF& hi, std::uint32_t seed,
                                const CArray<unsigned int>& clusters, float& peak, float& low) const
    {
        TGalaxyComponent component;
        unsigned int clusterIndex;
        float clusterDensity = 0.0f;
        const auto density = [&](const SVec3DF& p) {
            return getDensity(p, clusters, component, clusterIndex, clusterDensity);
        };

        const SVec3DF corners[8] = {
            {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
            {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
        };
        peak = 0.0f;
        for (const SVec3DF& corner : corners)
        {
            peak = std::max(peak, density(corner));
        }
        const float centre = density(0.5f * (lo + hi));
        peak = std::max(peak, centre);
        // The peak already includes the centre, so this starts low at the centre's density. The
        // corners raise the peak but do not lower low.
        low = std::min(peak, centre);

        const SVec3DF size = hi - lo;
        for (std::uint32_t j = 0; j < 25; ++j)
        {
            // Counts down from the seed, using seed - 1 to seed - 75, while generateStars counts
            // up from it, so the two do not share draws. Unsigned wrap-around below 0 is well
            // defined.
            const std::uint32_t s = seed - 3u * j;
            const SVec3DF p = lo + size * SVec3DF(rand01(s - 1u), rand01(s - 2u), rand01(s - 3u));
            const float value = density(p);
            peak = std::max(peak, value);
            low = std::min(low, value);
        }

        const SGalaxyCluster* all = m_clusters->getData();
        for (std::uint64_t n = 0; n < clusters.getSize(); ++n)
        {
            const unsigned int k = clusters.getData()[n];
            if (k < m_clusters->getSize() &&
                CGalaxyNode::overlaps(all[k].m_bounds.min, all[k].m_bounds.max, lo, hi))
            {
                // A small cluster can sit between the samples. Its full intensity counts even if
                // only its bounds touch the box; too high a peak costs rejected candidates but
                // does not change the expected number accepted from the initial candidates.
                peak = std::max(peak, all[k].m_intensity);
            }
        }
    }

    // Rejection sampling: budget times peak candidates are drawn evenly over the box, and each is
    // kept with probability density / peak. The peak cancels out, leaving about budget times the
    // mean density before classes are drawn and cluster extras are added. Stars are appended; what
    // the array already holds stays.
    void CGalaxy::generateStars(std::uint32_t seed, float budget, const SVec3DF& lo, const SVec3DF& hi,
                                CArray<SGalaxyStar>& stars, std::uint32_t level,
                                const CArray<unsigned int>& clusters) const
    {
        if (budget < 1.1920929e-7f || level >= LevelCount)
        {
            return;
        }

        CArray<unsigned int> local;
        const SGalaxyCluster* all = m_clusters->getData();
        for (std::uint64_t n = 0; n < clusters.getSize(); ++n)
        {
            const unsigned int k = clusters.getData()[n];
            if (k < m_clusters->getSize() &&
                CGalaxyNode::overlaps(all[k].m_bounds.min, all[k].m_bounds.max, lo, hi))
            {
                local.add(k);
            }
        }

        float peak = 0.0f;
        float low = 0.0f;
        getBoxDensity(lo, hi, seed, local, peak, low);
        if (peak <= 1e-4f)
        {
            return;
        }

        // A box whose density varies a lot is divided, so that the candidates follow the density
        // instead of being thinned by one peak.
        const SVec3DF size = hi - lo;
        // The squared diagonal must reach 5,000², which also ends the recursion as the octants
        // shrink, however uneven the density remains.
        if (peak - low >= 0.25f && size.dot(size) >= 25000000.0f)
        {
            const SVec3DF centre = 0.5f * (lo + hi);
            for (std::uint32_t k = 1; k <= 8; ++k)
            {
                SVec3DF octantMin;
                SVec3DF octantMax;
                CGalaxyNode::getOctantBox(lo, hi, centre, k - 1u, octantMin, octantMax);
                // An eighth of the budget for each octant keeps the candidates per volume the
                // same. Hashing seed + k moves the children's seeds far apart, since neighbouring
                // seeds would share draws.
                generateStars(hashInt(hashInt(seed + k)), budget * 0.125f, octantMin, octantMax, stars, level,
                              local);
            }
            return;
        }

        float n = budget * peak;
        if (n < 1.0f)
        {
            // Below one candidate, n is the chance of having one, which keeps the expected count
            // right: budget 0.5 and peak 0.5 give one candidate in a quarter of such boxes. Simply
            // truncating would leave thin regions empty. 1.0001 makes the cast below give 1.
            if (rand01(seed) > n)
            {
                return;
            }
            n = 1.0001f;
        }
        const auto count0 = static_cast<std::int64_t>(n);
        if (count0 == 0)
        {
            return;
        }

        const std::uint8_t* classes = m_starClasses[level];
        const float inversePeak = 1.0f / peak;
        // n grows while the loop runs: a sample where a cluster dominates adds stars for the cluster.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i)
        {
            // Seven seeds per candidate leave room for the five used here, so candidates do not
            // share draws.
            const std::uint32_t u = seed + 7u * static_cast<std::uint32_t>(i);
            const SVec3DF t(hashRandom(u + 1u, 1e-4f, 0.9999f), hashRandom(u + 2u, 1e-4f, 0.9999f),
                            hashRandom(u + 3u, 1e-4f, 0.9999f));
            const SVec3DF p = lo + size * t;
            float clusterDensity = 0.0f;
            TGalaxyComponent component;
            unsigned int clusterIndex;
            const float d = getDensity(p, local, component, clusterIndex, clusterDensity);
            // With density 0.1 and peak 0.4 a quarter of the candidates pass. Where the density
            // exceeds the estimated peak, all of them pass.
            if (rand01(u + 4u) <= d * inversePeak)
            {
                const std::uint8_t starClass = classes[hashInt(hashInt(u + 5u)) % 99u];
                if (starClass != NoStar)
                {
                    SGalaxyStar star;
                    star.m_position = SGalaxyStar::packPosition(p);
                    star.m_seed = u;
                    star.m_class = starClass;
                    star.m_level = static_cast<std::uint8_t>(level);
                    star.m_component = static_cast<std::uint8_t>(component);
                    star.m_unused = 0;
                    // Indices run up to 5,149 and fit 16 bits. 0 is also stored when no cluster
                    // won, so the index has meaning only together with m_component.
                    star.m_cluster = static_cast<std::uint16_t>(clusterIndex);
                    stars.add(star);
                }
            }
            // Only the first count0 candidates may extend the loop; if the added ones could too, a
            // dense cluster might keep it growing. A cluster density of 0.4 adds 20 candidates,
            // even when this one was rejected, and they are drawn over the whole box.
            // clusterDensity is still 0 if no cluster won.
            if (i < count0)
            {
                n = n + clusterDensity * 50.0f;
            }
        }
    }

    // Candidates are gathered once per call, so a node that becomes a candidate through these
    // merges has to wait for the next call.
    void CGalaxy::trimNodes()
    {
        m_trimCandidates.clear();
        m_root->collectTrimCandidates(m_trimCandidates);
        if (m_trimCandidates.isEmpty())
        {
            return;
        }
        CGalaxyNode** first = m_trimCandidates.getData();
        std::sort(first, first + m_trimCandidates.getSize(),
                  [](const CGalaxyNode* a, const CGalaxyNode* b) { return a->getLastUse() < b->getLastUse(); });
        for (std::uint64_t n = 0; n < m_trimCandidates.getSize(); ++n)
        {
            // Read again before each merge, so that trimming stops as soon as the use is below the
            // budget; use equal to the budget still trims.
            if (getNodeMemoryUsed() < m_nodeMemoryBudget)
            {
                break;
            }
            m_trimCandidates[n]->merge();
        }
        // The array holds plain pointers to nodes that may be gone by the next call.
        m_trimCandidates.clear();
    }

    void CGalaxy::setListener(CGalaxyListener* listener)
    {
        // One list serves both listeners, so the new one is told of exactly the nodes the old one
        // was told to forget. The nodes themselves live on; either listener may be null.
        CArray<CGalaxyNode*> nodes;
        m_root->collectNodes(nodes);
        if (m_listener != nullptr)
        {
            for (std::uint64_t n = 0; n < nodes.getSize(); ++n)
            {
                m_listener->onNodeDestroyed(nodes[n]);
            }
        }
        m_listener = listener;
        if (m_listener != nullptr)
        {
            for (std::uint64_t n = 0; n < nodes.getSize(); ++n)
            {
                m_listener->onNodeCreated(nodes[n]);
            }
        }
    }

    void CGalaxy::addNodeMemory(std::uint64_t bytes)
    {
        std::lock_guard<std::recursive_mutex> guard(m_nodeMemoryLock);
        m_nodeMemoryUsed += bytes;
    }

    // The amount must match what was added before. The count is unsigned, so taking off too much
    // would wrap to a huge value and make trimNodes merge every candidate.
    void CGalaxy::subtractNodeMemory(std::uint64_t bytes)
    {
        std::lock_guard<std::recursive_mutex> guard(m_nodeMemoryLock);
        m_nodeMemoryUsed -= bytes;
    }

    // The lock gives a whole value, but building threads may change the count as soon as it is
    // released.
    std::uint64_t CGalaxy::getNodeMemoryUsed() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_nodeMemoryLock);
        return m_nodeMemoryUsed;
    }
} // namespace Orvane::Engine
