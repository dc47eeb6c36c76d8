/*
 * Runs the HLSL front end in separate worker processes, so that a crash or a hang there ends a
 * worker and not the calling program. runFrontEnd takes a worker from a shared pool, sends it the
 * request, and answers its include messages until the result arrives; the worker goes back to the
 * pool, or is ended when the exchange breaks. A worker is this same program started again with an
 * environment variable set, which __wrap_main sees and turns into the serve loop. The front end
 * must therefore be registered with setWorkerFrontEnd before main begins.
 */
#include "Platform/D3DCompiler/Detail/FrontEndProcess.h"

#include "Platform/D3DCompiler/Detail/ByteCodec.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // The calling process sends Request and IncludeReply; the worker sends Result, Include and
        // Release. Release is the one message from the worker that gets no answer, apart from
        // Result, which ends the exchange.
        enum class TMessage : std::uint32_t
        {
            Request = 1,
            Result = 2,
            Include = 3,
            IncludeReply = 4,
            Release = 5,
        };

        // Nothing the front end exchanges comes near this; a larger size is a broken stream.
        constexpr std::uint32_t MaxMessageSize = 1u << 30;
        // Workers kept for later compiles; more run only while compiles overlap.
        constexpr std::size_t MaxIdleWorkers = 4;
        // The worker's end of its socket.
        constexpr int WorkerFd = 3;
        // Set in a worker's environment: the program serves the front end instead of running.
        constexpr const char* WorkerVariable = "ORVANE_HLSL_FRONT_END_WORKER";

        // The worker's silence that counts as a hang.
        std::atomic<std::int64_t> TimeoutMilliseconds{60000};

        using TClock = std::chrono::steady_clock;

        // Sends or receives exactly size bytes; false when the other end is gone, or still silent at the deadline
        // (the time-out flag then tells).
        bool transferAll(int fd, char* data, std::size_t size, bool sending, const TClock::time_point* deadline = nullptr,
                         bool* timedOut = nullptr)
        {
            // A size of zero succeeds without touching the socket, as for a message with an empty
            // payload.
            while (size > 0)
            {
                if (deadline != nullptr)
                {
                    // The time left is worked out anew on each turn, so data that trickles in
                    // cannot stretch the deadline. Less than a full millisecond rounds down to 0
                    // and counts as expired.
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - TClock::now());
                    pollfd p = {fd, POLLIN, 0};
                    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
                    if (ready < 0 && errno == EINTR)
                    {
                        continue;
                    }
                    // A closed socket does not end up here: poll reports it as ready, and recv
                    // then returns 0. A caller that passes a deadline must pass timedOut too.
                    if (ready == 0)
                    {
                        *timedOut = true;
                        return false;
                    }
                }
                // MSG_NOSIGNAL turns a write to a closed socket into an error return; otherwise
                // SIGPIPE could end the calling program.
                const ssize_t n = sending ? send(fd, data, size, MSG_NOSIGNAL) : recv(fd, data, size, 0);
                if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                if (n <= 0)
                {
                    return false;
                }
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        }

        // One write per message: the kind, the payload's size, the payload.
        bool sendMessage(int fd, TMessage kind, CWriter& payload)
        {
            const std::vector<std::uint8_t>& bytes = payload.bytes();
            CWriter message;
            message.u32(static_cast<std::uint32_t>(kind));
            message.u32(static_cast<std::uint32_t>(bytes.size()));
            message.raw(bytes.data(), bytes.size());
            return transferAll(fd, reinterpret_cast<char*>(message.bytes().data()), message.bytes().size(), true);
        }

        // Reads the 8-byte header, then as many bytes as it announces, both under the one
        // deadline. The kind is not checked here, so callers must handle values that TMessage does
        // not name.
        bool receiveMessage(int fd, TMessage& kind, std::vector<std::uint8_t>& payload,
                            const TClock::time_point* deadline = nullptr, bool* timedOut = nullptr)
        {
            std::uint8_t header[8] = {};
            if (!transferAll(fd, reinterpret_cast<char*>(header), sizeof(header), false, deadline, timedOut))
            {
                return false;
            }
            CReader in(header, sizeof(header));
            kind = static_cast<TMessage>(in.u32());
            const std::uint32_t size = in.u32();
            // Checked before the resize, so that a garbled size does not lead to a huge
            // allocation.
            if (size > MaxMessageSize)
            {
                return false;
            }
            payload.resize(size);
            return transferAll(fd, reinterpret_cast<char*>(payload.data()), payload.size(), false, deadline, timedOut);
        }

        // Every field was there and nothing is left over.
        bool complete(const CReader& in) { return !in.failed() && in.atEnd(); }

        // ---- The worker's side.

        class CWorkerIncludes : public IFrontEndIncludes
        {
        public:
            // Blocks the front end until the calling process has answered. It reads the next
            // message as the reply, which works because the calling process sends nothing else
            // during a compile.
            bool open(bool local, const std::string& header, const std::string& includer, std::string& data,
                      std::uint64_t& token) override
            {
                CWriter ask;
                ask.u8(local ? 1 : 0);
                ask.str(header);
                ask.str(includer);
                TMessage kind = TMessage::Request;
                std::vector<std::uint8_t> reply;
                if (!sendMessage(WorkerFd, TMessage::Include, ask) || !receiveMessage(WorkerFd, kind, reply) ||
                    kind != TMessage::IncludeReply)
                {
                    // The calling process is gone.
                    _exit(0);
                }
                // The order of flag, token and data must match the reply that runFrontEnd builds.
                // A reply that is cut short or too long counts as not found.
                CReader in(reply.data(), reply.size());
                const bool found = in.u8() != 0;
                token = in.u64();
                data = in.str();
                return found && complete(in);
            }

            // Nothing is read back. The note keeps its place in the stream, so the calling process
            // handles it before any later Result.
            void release(std::uint64_t token) override
            {
                CWriter note;
                note.u64(token);
                if (!sendMessage(WorkerFd, TMessage::Release, note))
                {
                    _exit(0);
                }
            }
        };

        // Handles one request after another and leaves only through _exit, which skips the
        // program's exit handlers and static destructors. A closed socket is the normal end: the
        // calling process has gone or has dropped this worker.
        [[noreturn]] void serve(TFrontEnd frontEnd)
        {
            CWorkerIncludes includes;
            for (;;)
            {
                TMessage kind = TMessage::Result;
                std::vector<std::uint8_t> payload;
                if (!receiveMessage(WorkerFd, kind, payload) || kind != TMessage::Request)
                {
                    _exit(0);
                }
                // The fields are read in the order in which encodeRequest writes them; a change to
                // one needs the same change to the other.
                CReader in(payload.data(), payload.size());
                SFrontEndRequest request;
                request.language = static_cast<std::int32_t>(in.u32());
                request.debug = in.u8() != 0;
                request.entryPoint = in.str();
                request.preamble = in.str();
                request.text = in.str();
                request.name = in.str();
                if (!complete(in))
                {
                    _exit(0);
                }
                SFrontEndResult result;
                // An exception becomes an ordinary result with an error line in its log, so this
                // worker can go on to serve the next request.
                try
                {
                    result = frontEnd(request, includes);
                }
                catch (...)
                {
                    result = SFrontEndResult();
                    result.log = "ERROR: " + request.name + ":0: the front end failed\n";
                }
                CWriter out;
                out.u8(result.ok ? 1 : 0);
                out.str(result.log);
                // Each list is preceded by its count, and decodeResult reads the fields back in
                // this same order.
                out.u32(static_cast<std::uint32_t>(result.spirv.size()));
                for (std::uint32_t word : result.spirv)
                {
                    out.u32(word);
                }
                out.u32(static_cast<std::uint32_t>(result.boolMembers.size()));
                for (const std::string& member : result.boolMembers)
                {
                    out.str(member);
                }
                if (!sendMessage(WorkerFd, TMessage::Result, out))
                {
                    _exit(0);
                }
            }
        }

        // Runs in a worker, a fresh start of this program, before anything else of the program runs.
        [[noreturn]] void workerMain(int fd, TFrontEnd frontEnd)
        {
            // A crash ends the worker quietly: no crash report of the parent's, no core file.
            for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
            {
                // An exec resets handled signals but keeps ignored ones ignored, and static
                // initialisation has already run in this process, so the defaults are set
                // explicitly.
                signal(sig, SIG_DFL);
            }
            signal(SIGPIPE, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            // A blocked signal would stay blocked across the exec; the mask is cleared here as
            // well as in startWorker.
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Keep only the standard streams and the socket: the parent's other descriptors (pipes, sockets,
            // other workers' sockets) must close when the parent closes them.
            if (fd != WorkerFd && dup2(fd, WorkerFd) != WorkerFd)
            {
                _exit(0);
            }
            // Where close_range is not available, each number is closed in turn up to the
            // descriptor limit, or to 65536 when no limit is known.
            if (close_range(WorkerFd + 1, ~0u, 0) != 0)
            {
                const long limit = sysconf(_SC_OPEN_MAX);
                for (int other = WorkerFd + 1; other < (limit > 0 ? limit : 65536); ++other)
                {
                    close(other);
                }
            }
            serve(frontEnd);
        }

        // ---- The calling process's side.

        struct SWorker
        {
            // A negative pid means that there is no worker; startWorker returns such a value when
            // it fails, and runFrontEnd tests for it.
            pid_t pid = -1;
            int fd = -1;
        };

        // Ends the worker and answers how it ended (the first way it ended, when it had already stopped).
        int endWorker(SWorker& worker)
        {
            close(worker.fd);
            // A child that has ended keeps its status until it is waited for, so the kill does not
            // alter how an already stopped worker is reported.
            kill(worker.pid, SIGKILL);
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            // Clears the caller's copy, so the closed descriptor and the reaped pid are not used
            // again by mistake.
            worker = SWorker();
            return status;
        }

        // A fresh start of this program rather than a fork: a fork copies the locks other threads hold at that
        // moment (the allocator's, under sanitizers), and the child could wait on them forever.
        SWorker startWorker()
        {
            int ends[2] = {-1, -1};
            // Close-on-exec keeps both ends out of other programs this process may start. The dup2
            // in the new process makes a copy at WorkerFd without that flag.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            {
                return {};
            }
            // dup2 onto the same number would keep close-on-exec set.
            if (ends[1] == WorkerFd)
            {
                // If this fails, ends[1] becomes -1 and the start is given up below.
                const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, WorkerFd + 1);
                close(ends[1]);
                ends[1] = moved;
            }
            std::vector<std::string> variables;
            for (char** e = environ; e != nullptr && *e != nullptr; ++e)
            {
                variables.emplace_back(*e);
            }
            // Must come before the pointers are taken: growing the vector may move the strings,
            // and envp points into them.
            variables.push_back(std::string(WorkerVariable) + "=1");
            std::vector<char*> envp;
            for (std::string& v : variables)
            {
                envp.push_back(v.data());
            }
            envp.push_back(nullptr);
            // On Linux this link names the running program itself, however it was started. No
            // arguments are passed on; the environment variable alone selects the worker's role.
            char program[] = "/proc/self/exe";
            char* argv[] = {program, nullptr};

            pid_t pid = -1;
            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
            posix_spawn_file_actions_init(&actions);
            posix_spawnattr_init(&attributes);
            sigset_t none;
            sigemptyset(&none);
            // Without this the worker would inherit the signals that the calling thread happens to
            // block.
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            // The order matters: a missing descriptor stops the chain before anything is started,
            // and pid is used only when the whole chain succeeded.
            bool started = ends[1] >= 0 && posix_spawn_file_actions_adddup2(&actions, ends[1], WorkerFd) == 0 &&
                           posix_spawn(&pid, program, &actions, &attributes, argv, envp.data()) == 0;
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            if (ends[1] >= 0)
            {
                // The calling process must not keep the worker's end open: as long as any copy
                // exists, the other end shows no hang-up when the worker dies.
                close(ends[1]);
            }
            if (!started)
            {
                close(ends[0]);
                return {};
            }
            return {pid, ends[0]};
        }

        // An idle worker says nothing: anything to read, or a hang-up, means it has stopped.
        bool isIdleAndAlive(const SWorker& worker)
        {
            pollfd p = {worker.fd, POLLIN, 0};
            // A timeout of 0 makes poll return at once. A failed poll gives -1 and so also counts
            // as not alive.
            return poll(&p, 1, 0) == 0;
        }

        // Holds the workers that are between requests. A worker handed out belongs to that one
        // call until it is given back or ended, so compiles that overlap each have their own.
        class CWorkerPool
        {
        public:
            SWorker acquire()
            {
                {
                    // The inner block ends the lock before startWorker, so starting a process does
                    // not hold up other threads.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // A forked copy of this process must not talk to the original's workers.
                    if (m_owner != getpid())
                    {
                        for (const SWorker& inherited : m_idle)
                        {
                            // Only the copied descriptor is closed. endWorker would be wrong here,
                            // because it kills the process, and these are still in use by the
                            // original.
                            close(inherited.fd);
                        }
                        m_idle.clear();
                        m_owner = getpid();
                    }
                    while (!m_idle.empty())
                    {
                        // The worker given back last is taken first; stopped ones met on the way
                        // are reaped and dropped.
                        SWorker worker = m_idle.back();
                        m_idle.pop_back();
                        if (isIdleAndAlive(worker))
                        {
                            return worker;
                        }
                        endWorker(worker);
                    }
                }
                return startWorker();
            }

            // The caller may give back only a worker whose Result has been read in full: bytes
            // left in the socket would make isIdleAndAlive take it for a stopped one.
            void giveBack(SWorker worker)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Overlapping compiles can have started more than four workers; those that come
                // back to a full pool are ended.
                if (m_idle.size() < MaxIdleWorkers && m_owner == getpid())
                {
                    m_idle.push_back(worker);
                    return;
                }
                endWorker(worker);
            }

        private:
            std::mutex m_mutex;
            std::vector<SWorker> m_idle;
            pid_t m_owner = getpid();
        };

        // Kept for the life of the process; its workers end when the process closes their sockets at exit.
        CWorkerPool& workerPool()
        {
            // Allocated and not destroyed, so code that still compiles while static destructors
            // run finds the pool intact.
            static auto* pool = new CWorkerPool();
            return *pool;
        }

        // Turns a waitpid status into the failure text. A segmentation fault on Linux gives "the
        // HLSL front end stopped on signal 11 (Segmentation fault)".
        std::string describeEnd(int status)
        {
            if (WIFSIGNALED(status))
            {
                const int sig = WTERMSIG(status);
                const char* name = sigdescr_np(sig);
                // sigdescr_np returns null for a number it does not know; the text then has the
                // number alone.
                return "the HLSL front end stopped on signal " + std::to_string(sig) +
                       (name != nullptr ? std::string(" (") + name + ")" : std::string());
            }
            if (WIFEXITED(status))
            {
                return "the HLSL front end exited with code " + std::to_string(WEXITSTATUS(status));
            }
            return "the HLSL front end stopped";
        }

        CWriter encodeRequest(const SFrontEndRequest& request)
        {
            CWriter out;
            out.u32(static_cast<std::uint32_t>(request.language));
            out.u8(request.debug ? 1 : 0);
            out.str(request.entryPoint);
            out.str(request.preamble);
            out.str(request.text);
            out.str(request.name);
            return out;
        }

        // On false the result may be partly filled, so the caller has to reset it before
        // returning.
        bool decodeResult(const std::vector<std::uint8_t>& payload, SFrontEndResult& result)
        {
            CReader in(payload.data(), payload.size());
            result.ok = in.u8() != 0;
            result.log = in.str();
            const std::uint32_t words = in.count(4);
            result.spirv.resize(words);
            for (std::uint32_t& word : result.spirv)
            {
                word = in.u32();
            }
            const std::uint32_t members = in.count(4);
            for (std::uint32_t i = 0; i < members; ++i)
            {
                result.boolMembers.insert(in.str());
            }
            return complete(in);
        }
    } // namespace

    namespace
    {
        // Read by __wrap_main before the real main runs. While it is null, the program starts
        // normally even with the worker variable set.
        TFrontEnd WorkerFrontEnd = nullptr;
    } // namespace

    void setWorkerFrontEnd(TFrontEnd frontEnd)
    {
        WorkerFrontEnd = frontEnd;
    }

    // Takes effect with the next message awaited, also in compiles already under way, because
    // runFrontEnd reads the value afresh for each one.
    void setFrontEndTimeout(std::chrono::milliseconds timeout)
    {
        TimeoutMilliseconds = timeout.count();
    }

    std::chrono::milliseconds getFrontEndTimeout()
    {
        return std::chrono::milliseconds(TimeoutMilliseconds.load());
    }

    // True means that the front end gave an answer, which may itself be a failed compile told by
    // result.ok and the log. False means that the worker died, hung or broke the protocol: failure
    // then says how, and result is left in its default state.
    bool runFrontEnd(TFrontEnd frontEnd, const SFrontEndRequest& request, IFrontEndIncludes& includes,
                     SFrontEndResult& result, std::string& failure)
    {
        result = SFrontEndResult();
        CWriter ask = encodeRequest(request);
        SWorker worker = workerPool().acquire();
        // A request that could not be sent in full has opened no includes, so it can be repeated
        // on another worker. That happens once; a second failure is reported.
        if (worker.pid >= 0 && !sendMessage(worker.fd, TMessage::Request, ask))
        {
            // It stopped while idle; a fresh one gets the request.
            endWorker(worker);
            worker = startWorker();
            if (worker.pid >= 0 && !sendMessage(worker.fd, TMessage::Request, ask))
            {
                failure = describeEnd(endWorker(worker));
                return false;
            }
        }
        // Reached when either start failed. This is the one place that calls the frontEnd
        // argument; a worker runs the function given to setWorkerFrontEnd.
        if (worker.pid < 0)
        {
            // No process to spare: the front end runs here.
            result = frontEnd(request, includes);
            return true;
        }

        // Includes the worker holds open; the rest are released whatever happens to it.
        std::unordered_set<std::uint64_t> open;
        // Used on each way out of the loop. Tokens the worker has released itself are already gone
        // from the set, so none is released twice.
        auto releaseAll = [&]
        {
            for (std::uint64_t token : open)
            {
                includes.release(token);
            }
            open.clear();
        };
        for (;;)
        {
            TMessage kind = TMessage::Request;
            std::vector<std::uint8_t> payload;
            // Each message gets a new deadline, so the limit is on silence, not on the whole
            // compile: with 60 s, a worker that asks for an include every 50 s goes on. Time spent
            // opening includes here does not count against it.
            const TClock::time_point deadline = TClock::now() + getFrontEndTimeout();
            bool timedOut = false;
            bool understood = receiveMessage(worker.fd, kind, payload, &deadline, &timedOut);
            // Tested first, because kind and payload may not have been filled. The text is written
            // here since describeEnd could only report the kill signal that endWorker sends.
            if (timedOut)
            {
                releaseAll();
                result = SFrontEndResult();
                endWorker(worker);
                failure = "the HLSL front end did not answer within " + std::to_string(getFrontEndTimeout().count()) +
                          " ms and was stopped";
                return false;
            }
            if (understood && kind == TMessage::Result)
            {
                if (decodeResult(payload, result))
                {
                    // The worker's Release notes come before its Result in the stream, so whatever
                    // is still in the set was not released by it.
                    releaseAll();
                    workerPool().giveBack(worker);
                    return true;
                }
                understood = false;
            }
            else if (understood && kind == TMessage::Include)
            {
                CReader in(payload.data(), payload.size());
                const bool local = in.u8() != 0;
                const std::string header = in.str();
                const std::string includer = in.str();
                // The request is decoded and checked in full before the caller's includes object
                // is asked for anything.
                understood = complete(in);
                if (understood)
                {
                    std::string data;
                    std::uint64_t token = 0;
                    const bool found = includes.open(local, header, includer, data, token);
                    if (found)
                    {
                        // Only a found include has a token to give back; for the others the reply
                        // carries 0 and an empty string.
                        open.insert(token);
                    }
                    CWriter reply;
                    reply.u8(found ? 1 : 0);
                    reply.u64(found ? token : 0);
                    reply.str(found ? data : std::string());
                    understood = sendMessage(worker.fd, TMessage::IncludeReply, reply);
                }
            }
            else if (understood && kind == TMessage::Release)
            {
                CReader in(payload.data(), payload.size());
                const std::uint64_t token = in.u64();
                // A token the worker does not hold, or has already released, is treated as a
                // broken stream and is not passed on to the includes object.
                understood = complete(in) && open.erase(token) == 1;
                if (understood)
                {
                    includes.release(token);
                }
            }
            else
            {
                understood = false;
            }
            // The common end for a lost connection, an unknown kind, a malformed payload and a
            // failed reply. The worker's state is unknown by now, so it is ended and not given
            // back to the pool.
            if (!understood)
            {
                releaseAll();
                result = SFrontEndResult();
                failure = describeEnd(endWorker(worker));
                return false;
            }
        }
    }
} // namespace Orvane::D3DCompiler::Detail

// Every program that links the compiler starts here (--wrap=main), after its static initialisation.
extern "C" int __real_main(int argc, char** argv, char** envp);

extern "C" int __wrap_main(int argc, char** argv, char** envp)
{
    using namespace Orvane::D3DCompiler::Detail;
    const char* worker = std::getenv(WorkerVariable);
    // The variable must be exactly "1" and a front end must be registered; in any other case the
    // program's own main runs as usual.
    if (worker != nullptr && std::strcmp(worker, "1") == 0 && WorkerFrontEnd != nullptr)
    {
        // Does not return, so nothing of the program's own main runs in a worker. The socket is
        // already at WorkerFd, put there by the spawn.
        workerMain(WorkerFd, WorkerFrontEnd);
    }
    return __real_main(argc, argv, envp);
}
