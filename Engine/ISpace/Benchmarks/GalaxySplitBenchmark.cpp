// Splitting one galaxy node: its eight children, each generating its stars, built through the task
// manager (CGalaxyNode::split, which also hands the node's own stars down), the same eight constructions
// alone as eight task-manager slices, one after the other on one thread, and on a oneTBB task_group; and
// the whole split with its slices on a oneTBB task_group or one after the other on the caller, the likes of
// the first.
// The argument is the level of the children built (3 is the first level with stars).
#include "IKernel/IKernel.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/System/CTaskListener.h"
#include "IKernel/System/CTaskManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyNode.h"

#include "GalaxyBenchmarkPaths.h"

#include <benchmark/benchmark.h>
#include <tbb/task_group.h>

#include <string>

using namespace Orvane::Engine;

namespace
{
    // On the disk, inside an arm not far from the core.
    const SVec3DF SplitPoint(6000.0f, 50.0f, 3000.0f);

    CGalaxy& sharedGalaxy()
    {
        static CGalaxy* galaxy = [] {
            IKernel::install();
            const std::string path = std::string(ORVANE_GALAXY_DENSITY_DIR) + "/galaxyArms.png";
            CRefPtr<CResourceLocation> location =
                CResourceLocationManager::getInstance()->createFileLocation(CString(path.c_str()));
            CRefPtr<CImage> image = CRefPtr<CImage>::adopt(loadImageFile(CNameTag(), location.get()));
            return new CGalaxy(0x5EED, 0xFFFFFFFFu, dynamic_cast<C2DImage*>(image.get()), nullptr);
        }();
        return *galaxy;
    }

    // The leaf of the given level on the path of the split point.
    CGalaxyNode* leafAt(std::uint32_t level)
    {
        CGalaxyNode* node = sharedGalaxy().getRootNode();
        while (node->getLevel() < level)
        {
            node->split();
            node = node->getChild(CGalaxyNode::getOctant(SplitPoint, node->getCentre()));
        }
        if (!node->isLeaf())
        {
            node->merge();
        }
        return node;
    }

    CGalaxyNode* buildChild(CGalaxyNode* parent, std::uint32_t octant)
    {
        SVec3DF childMin;
        SVec3DF childMax;
        CGalaxyNode::getOctantBox(parent->getBoxMin(), parent->getBoxMax(), parent->getCentre(), octant, childMin,
                                  childMax);
        return new CGalaxyNode(parent->getGalaxy(), parent, childMin, childMax, parent->getLevel() + 1,
                               parent->getID() * 8u + octant + 1u);
    }

    std::uint64_t generatedStars(CGalaxyNode* const* children, std::uint32_t childLevel)
    {
        std::uint64_t stars = 0;
        for (std::uint32_t octant = 0; octant < 8; ++octant)
        {
            const CArray<SGalaxyStar>& held = children[octant]->getStars();
            for (std::uint64_t n = 0; n < held.getSize(); ++n)
            {
                stars += held[n].m_level == childLevel ? 1 : 0;
            }
        }
        return stars;
    }

    void report(benchmark::State& state, std::uint64_t starsPerSplit)
    {
        state.counters["stars"] = static_cast<double>(starsPerSplit);
        state.counters["stars/s"] = benchmark::Counter(static_cast<double>(starsPerSplit * state.iterations()),
                                                       benchmark::Counter::kIsRate);
    }

    void benchmarkSplit(benchmark::State& state)
    {
        const auto childLevel = static_cast<std::uint32_t>(state.range(0));
        CGalaxyNode* node = leafAt(childLevel - 1);
        std::uint64_t stars = 0;
        for (auto _ : state)
        {
            node->split();
            state.PauseTiming();
            CGalaxyNode* children[8];
            for (std::uint32_t octant = 0; octant < 8; ++octant)
            {
                children[octant] = node->getChild(octant);
            }
            stars = generatedStars(children, childLevel);
            node->merge();
            state.ResumeTiming();
        }
        report(state, stars);
    }

    void BM_SplitOnTaskManager(benchmark::State& state)
    {
        benchmarkSplit(state);
    }

    // Runs a task's slices on a oneTBB task_group, the caller working among them.
    class CTbbTaskManager : public CTaskManager
    {
    public:
        CTbbTaskManager() = default;
        // The group has waited for its tasks by then, so its destructor throws nothing.
        ~CTbbTaskManager() noexcept override {}

        void run(CTaskListener* listener, void* context, std::uint32_t count) override
        {
            for (std::uint32_t slice = 0; slice < count; ++slice)
            {
                m_group.run([listener, context, slice, count] { listener->executeTask(slice, context, count); });
            }
            m_group.wait();
        }

    private:
        tbb::task_group m_group;
    };

    // The whole split with its slices run by the given manager instead of the engine's.
    void benchmarkSplitOn(benchmark::State& state, CTaskManager& tasks)
    {
        // The tree down to the node is built before the split's slices move.
        leafAt(static_cast<std::uint32_t>(state.range(0)) - 1);
        CTaskManager* const engineTasks = CTaskManager::getInstance();
        CTaskManager::setInstance(&tasks);
        benchmarkSplit(state);
        CTaskManager::setInstance(engineTasks);
    }

    void BM_WholeSplitOnTbbTaskGroup(benchmark::State& state)
    {
        CTbbTaskManager tbbTasks;
        benchmarkSplitOn(state, tbbTasks);
    }

    // Runs a task's slices one after the other on the caller: the split's own one-thread loop.
    class CCallerTaskManager : public CTaskManager
    {
    public:
        void run(CTaskListener* listener, void* context, std::uint32_t count) override
        {
            for (std::uint32_t slice = 0; slice < count; ++slice)
            {
                listener->executeTask(slice, context, count);
            }
        }
    };

    void BM_WholeSplitOnOneThread(benchmark::State& state)
    {
        CCallerTaskManager callerTasks;
        benchmarkSplitOn(state, callerTasks);
    }

    // The eight constructions without the split around them; build fills the eight slots.
    template <typename TBuild>
    void benchmarkChildren(benchmark::State& state, TBuild build)
    {
        const auto childLevel = static_cast<std::uint32_t>(state.range(0));
        CGalaxyNode* node = leafAt(childLevel - 1);
        std::uint64_t stars = 0;
        for (auto _ : state)
        {
            CGalaxyNode* children[8];
            build(node, children);
            state.PauseTiming();
            stars = generatedStars(children, childLevel);
            for (CGalaxyNode* child : children)
            {
                delete child;
            }
            state.ResumeTiming();
        }
        report(state, stars);
    }

    void BM_SplitOnOneThread(benchmark::State& state)
    {
        benchmarkChildren(state, [](CGalaxyNode* node, CGalaxyNode** children) {
            for (std::uint32_t octant = 0; octant < 8; ++octant)
            {
                children[octant] = buildChild(node, octant);
            }
        });
    }

    // One slice per child, as the split's own run hands them out.
    class CChildBuilder : public CTaskListener
    {
    public:
        CChildBuilder(CGalaxyNode* node, CGalaxyNode** children) : m_node(node), m_children(children) {}

        void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) override
        {
            (void)context;
            (void)sliceCount;
            m_children[sliceIndex] = buildChild(m_node, sliceIndex);
        }

    private:
        CGalaxyNode* m_node;
        CGalaxyNode** m_children;
    };

    void BM_ChildrenOnTaskManager(benchmark::State& state)
    {
        benchmarkChildren(state, [](CGalaxyNode* node, CGalaxyNode** children) {
            CChildBuilder builder(node, children);
            CTaskManager::getInstance()->run(&builder, nullptr, 8);
        });
    }

    void BM_SplitOnTbbTaskGroup(benchmark::State& state)
    {
        tbb::task_group group;
        benchmarkChildren(state, [&group](CGalaxyNode* node, CGalaxyNode** children) {
            for (std::uint32_t octant = 0; octant < 8; ++octant)
            {
                group.run([children, node, octant] { children[octant] = buildChild(node, octant); });
            }
            group.wait();
        });
    }
} // namespace

BENCHMARK(BM_SplitOnTaskManager)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChildrenOnTaskManager)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitOnOneThread)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitOnTbbTaskGroup)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeSplitOnTbbTaskGroup)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeSplitOnOneThread)->DenseRange(3, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
