#pragma once
// What each pass of a frame costs the rasteriser, for finding where a software rasteriser's frame goes. Off
// unless ORVANE_PASS_COSTS names a file. Then the OpenGL thread finishes the work before each new pass (a
// change of targets, a clear, a copy, a mip chain, a dispatch) and charges the pass that ran with the CPU time
// of llvmpipe's rasteriser threads, of the OpenGL thread itself (vertices, binning, the driver) and the wall
// time. Every ten seconds the file is rewritten with the passes of the last ten seconds, a frame's average of
// each by name, costliest first, with the pixel-program runs and triangles it asked for (overdraw and
// triangles smaller than the pixels they cover show there). Finishing each pass makes the frame slower than it is without; the shares
// are what counts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::D3D11
{
    class CDeviceChild;

    class CGLPassCosts
    {
    public:
        // Null unless the environment asks for it.
        static std::unique_ptr<CGLPassCosts> fromEnvironment();
        // Whether the environment asks for it (any thread).
        static bool enabled();

        CGLPassCosts(std::string path, double reportSeconds);
        ~CGLPassCosts();

        // Before work of the given kind: when it differs from the pass running, that pass is finished and
        // charged, and a pass of this key and name begins. The name is asked for only then.
        void enter(std::uint64_t key, const std::function<std::string()>& name);
        // At the end of a frame: the last pass is charged, and the report written when its time has come.
        void endFrame();

        struct SCost
        {
            double m_llvmpipe = 0.0; // seconds
            double m_glThread = 0.0;
            double m_wall = 0.0;
            std::uint64_t m_count = 0;
            // What the pass asked of the rasteriser: pixel-program runs and triangles after clipping.
            std::uint64_t m_fragments = 0;
            std::uint64_t m_triangles = 0;
        };
        // The report of costs over frames, costliest first.
        static std::string format(const std::map<std::string, SCost>& costs, std::uint64_t frames, double seconds);

    private:
        struct SClock
        {
            double m_llvmpipe = 0.0;
            double m_glThread = 0.0;
            std::chrono::steady_clock::time_point m_wall;
        };
        SClock _now();
        void _close();
        double _llvmpipeSeconds();
        void _beginCounts();
        void _endCounts(SCost& cost);

        std::string m_path;
        double m_reportSeconds;
        bool m_open = false;
        std::uint64_t m_key = 0;
        std::string m_name;
        SClock m_start;
        std::map<std::string, SCost> m_costs;
        std::uint64_t m_frames = 0;
        std::chrono::steady_clock::time_point m_windowStart;
        // The schedstat files of llvmpipe's threads, found again when their number may have changed.
        std::vector<int> m_threadFiles;
        std::chrono::steady_clock::time_point m_threadsFound;
        // Pipeline statistics queries: fragments shaded and triangles rasterised by the open pass.
        unsigned int m_queries[2] = {0, 0};
    };

    // The key of a segment of work that is not a draw: a kind and an object's id.
    inline std::uint64_t passKey(std::uint64_t kind, std::uint64_t uid)
    {
        return (kind << 56) ^ uid;
    }

    // A resource in the report: its debug name, else its id.
    std::string passCostName(const CDeviceChild& object);
} // namespace Orvane::D3D11
