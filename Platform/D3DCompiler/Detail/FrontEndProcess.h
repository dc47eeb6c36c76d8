#pragma once
// The HLSL front end can crash on malformed source. It runs in worker processes, fresh starts of this program kept
// for the next compiles: a crash costs the worker, and the caller gets a compile error. Includes are asked back
// from the calling process, which holds the caller's handler.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    struct SFrontEndRequest
    {
        std::int32_t language = 0;
        bool debug = false;
        std::string entryPoint;
        std::string preamble;
        std::string text;
        std::string name;
    };

    struct SFrontEndResult
    {
        bool ok = false;
        std::string log;
        std::vector<std::uint32_t> spirv;
        std::set<std::string> boolMembers;
    };

    // The include handler as the front end sees it: open answers the file's bytes and a token that release gives
    // back once the front end is done with them.
    class IFrontEndIncludes
    {
    public:
        virtual bool open(bool local, const std::string& header, const std::string& includer, std::string& data,
                          std::uint64_t& token) = 0;
        virtual void release(std::uint64_t token) = 0;

    protected:
        ~IFrontEndIncludes() = default;
    };

    using TFrontEnd = SFrontEndResult (*)(const SFrontEndRequest& request, IFrontEndIncludes& includes);

    // The front end a worker serves. A worker is a fresh start of the program (a fork would copy the locks other
    // threads hold at that moment, the allocator's under sanitizers): the program's main is wrapped (the library
    // links with --wrap=main), and the wrapper serves instead of running main when the program was started as one.
    void setWorkerFrontEnd(TFrontEnd frontEnd);

    // How long a worker may stay silent (no answer and no include asked for) before it counts as hung: it is then
    // killed and the compile fails. The front end takes milliseconds; the bound is for a worker that never answers.
    void setFrontEndTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds getFrontEndTimeout();

    // Runs frontEnd on the request in a worker process. False, with `failure` saying why, when the worker stopped
    // before it answered; every include it opened is released by then. When no worker can be started, frontEnd
    // runs in this process.
    bool runFrontEnd(TFrontEnd frontEnd, const SFrontEndRequest& request, IFrontEndIncludes& includes,
                     SFrontEndResult& result, std::string& failure);
} // namespace Orvane::D3DCompiler::Detail
