#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Orvane::Engine
{
    class C2DImage;
    class CGalaxyNode;
    struct SGalaxyStar;

    // The part of the density model that dominates at a point; stars record it.
    enum class TGalaxyComponent : std::uint32_t
    {
        Halo = 0,
        Core = 1,
        Disk = 2,
        SpaceCluster = 3,
        DiskCluster = 4,
    };

    // One star cluster: a sphere whose density falls to a thousandth of its intensity at the radius.
    struct SGalaxyCluster
    {
        // x, y, z the centre, w the radius.
        SVec4DF m_sphere;
        SBox3DF m_bounds;
        float m_intensity = 0.0f;
        // ln 1000 / radius.
        float m_falloff = 0.0f;
        SColorF m_colour;
        // TGalaxyComponent::SpaceCluster or TGalaxyComponent::DiskCluster.
        std::uint32_t m_kind = 0;
    };

    // Follows the galaxy's node tree. onNodeCreated comes from the task threads that build nodes.
    class CGalaxyListener
    {
    public:
        virtual ~CGalaxyListener() = default;
        virtual void onNodeCreated(CGalaxyNode* node) = 0;
        virtual void onNodeDestroyed(CGalaxyNode* node) = 0;
        virtual void onNodeSplit(CGalaxyNode* node) = 0;
        virtual void onNodeMerged(CGalaxyNode* node) = 0;
    };

    // The whole galaxy as a function of a seed and a density image: the star-class table, 150 clusters
    // in space and 5,000 along the bright parts of the disk, the density model (halo, core, disk from
    // the image, clusters) and the root of the node tree that carries the stars, whose memory it keeps
    // within a budget. Everything is drawn from the seeded hashes in single precision, so one seed and
    // image give the same galaxy on every machine.
    class CGalaxy : public CManaged
    {
    public:
        static constexpr std::uint32_t LevelCount = 13;
        static constexpr std::uint32_t ClassTableRowSize = 100;
        static constexpr std::uint32_t NoStar = 255;
        static constexpr std::uint32_t SpaceClusterCount = 150;
        static constexpr std::uint32_t DiskClusterCount = 5000;
        static constexpr float HalfExtent = 65536.0f;

        // The image must have at least 2 x 2 pixels (CInvalidArgumentException otherwise); it gets a
        // reference. The listener may be null and gets none.
        CGalaxy(std::uint32_t seed, std::uint32_t nodeMemoryBudget, C2DImage* densityImage, CGalaxyListener* listener);
        // Deletes the node tree (each node reporting to the listener), then the rest.
        ~CGalaxy() override;

        // The density at p from the halo, the core, the disk and the listed clusters. component and
        // clusterIndex are set to 0 first; clusterDensity is written only when a cluster wins.
        float getDensity(const SVec3DF& p, const CArray<unsigned int>& clusters, TGalaxyComponent& component,
                         unsigned int& clusterIndex, float& clusterDensity) const;
        // The image's value under p in [0, 1]; 0 outside the galaxy's x/z extent.
        float getImageDensity(const SVec3DF& p) const;

        // Appends the stars of a box for one node level; budget is the candidate count of a box of
        // peak density 1.
        void generateStars(std::uint32_t seed, float budget, const SVec3DF& lo, const SVec3DF& hi,
                           CArray<SGalaxyStar>& stars, std::uint32_t level, const CArray<unsigned int>& clusters) const;
        // The largest and the low density of a box, from its corners, its centre, 25 samples and the
        // intensities of the listed clusters it overlaps.
        void getBoxDensity(const SVec3DF& lo, const SVec3DF& hi, std::uint32_t seed, const CArray<unsigned int>& clusters,
                           float& peak, float& low) const;

        // Collapses the least recently used parents of leaves, oldest first, until the node memory in
        // use is below the budget.
        void trimNodes();
        // Reports every node as destroyed to the old listener and as created to the new one.
        void setListener(CGalaxyListener* listener);

        // Node memory accounting; called from the task threads that build nodes.
        void addNodeMemory(std::uint64_t bytes);
        void subtractNodeMemory(std::uint64_t bytes);
        std::uint64_t getNodeMemoryUsed() const;
        std::uint64_t getNodeMemoryBudget() const { return m_nodeMemoryBudget; }

        std::uint32_t getSeed() const { return m_seed; }
        CGalaxyNode* getRootNode() const { return m_root.get(); }
        const CArray<SGalaxyCluster>& getClusters() const { return *m_clusters; }
        // The 100 class bytes of a level (0 .. 12).
        const std::uint8_t* getStarClassRow(std::uint32_t level) const { return m_starClasses[level]; }
        const SVec3DF& getBoxMin() const { return m_boxMin; }
        const SVec3DF& getBoxMax() const { return m_boxMax; }
        // The refinement stamp, advanced by the owner before each refinement pass.
        std::uint32_t getStamp() const { return m_stamp; }
        void incrementStamp() { ++m_stamp; }
        C2DImage* getDensityImage() const { return m_densityImage.get(); }
        const SMatrix44D& getTransform() const { return m_transform; }
        CGalaxyListener* getListener() const { return m_listener; }

        // The percentages of the star classes per level, from which the class table is built.
        static const std::uint8_t ClassPercentages[LevelCount][LevelCount];

    private:
        void _buildStarClassTable();
        void _createSpaceClusters();
        void _createDiskClusters();
        // Bilinear sample of the image's first channel at (u, v) in [0, 1]², in [0, 1].
        float _sampleImage(float u, float v) const;

        std::uint32_t m_seed;
        std::uint8_t m_starClasses[LevelCount][ClassTableRowSize];
        CRefPtr<C2DImage> m_densityImage;
        const std::uint8_t* m_pixels = nullptr;
        std::uint32_t m_imageWidth = 0;
        std::uint32_t m_imageHeight = 0;
        std::uint32_t m_bytesPerPixel = 0;
        std::unique_ptr<CArray<SGalaxyCluster>> m_clusters;
        // ln of each cluster's intensity, for passing over the clusters too far to count.
        CArray<float> m_clusterLogIntensity;
        std::unique_ptr<CGalaxyNode> m_root;
        std::uint32_t m_stamp = 0;
        std::uint64_t m_nodeMemoryUsed = 0;
        std::uint64_t m_nodeMemoryBudget;
        mutable std::recursive_mutex m_nodeMemoryLock;
        CArray<CGalaxyNode*> m_trimCandidates;
        CGalaxyListener* m_listener;
        SVec3DF m_boxMin;
        SVec3DF m_boxMax;
        SMatrix44D m_transform;
    };
} // namespace Orvane::Engine
