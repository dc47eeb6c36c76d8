// The HLSL front end is built with HLSL support; its public header only shows those calls when told so.
#define ENABLE_HLSL 1

#include "Platform/D3DCompiler/Compiler.h"

#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/Detail/DiskCache.h"
#include "Platform/D3DCompiler/Detail/EmptyOutputs.h"
#include "Platform/D3DCompiler/Detail/FrontEndProcess.h"
#include "Platform/D3DCompiler/Detail/ModuleCheck.h"
#include "Platform/D3DCompiler/Detail/ShaderCode.h"
#include "Platform/D3DCompiler/Detail/SpirvAnalysis.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

namespace Orvane::D3DCompiler
{
    namespace
    {
        // A parsed target: the kind goes into the code object and the reflection version, while
        // the language is the same stage in glslang's terms.
        struct SProfile
        {
            TShaderKind kind = TShaderKind::Vertex;
            EShLanguage language = EShLangVertex;
            std::uint32_t major = 0;
            std::uint32_t minor = 0;
        };

        // Splits a target such as "ps_4_1" into the stage prefix "ps" and the model "_4_1", and
        // fills the profile from both. The profile is written just before a successful return, so
        // a rejected target leaves it as it was.
        bool parseProfile(const char* target, SProfile& profile)
        {
            if (target == nullptr)
            {
                return false;
            }
            static const struct
            {
                const char* prefix;
                TShaderKind kind;
                EShLanguage language;
            } stages[] = {
                {"vs", TShaderKind::Vertex, EShLangVertex},          {"ps", TShaderKind::Pixel, EShLangFragment},
                {"gs", TShaderKind::Geometry, EShLangGeometry},      {"cs", TShaderKind::Compute, EShLangCompute},
                {"hs", TShaderKind::Hull, EShLangTessControl},       {"ds", TShaderKind::Domain, EShLangTessEvaluation},
            };
            std::string t = target;
            // The shortest accepted target has six characters, as in "vs_4_0". The test also
            // guarantees that substr(2) below has something to cut from.
            if (t.size() < 6)
            {
                return false;
            }
            for (const auto& stage : stages)
            {
                if (t.compare(0, 2, stage.prefix) != 0)
                {
                    continue;
                }
                std::string model = t.substr(2);
                // Models are compared whole, so "_4_0_level_9_2" or trailing text is refused. The
                // level 9 forms pass for vertex and pixel shaders alone.
                bool level9 = model == "_4_0_level_9_1" || model == "_4_0_level_9_3";
                bool graphicsOnly = stage.kind == TShaderKind::Vertex || stage.kind == TShaderKind::Pixel;
                if (model == "_4_0" || model == "_4_1" || model == "_5_0" || (level9 && graphicsOnly))
                {
                    bool sm5Only = stage.kind == TShaderKind::Hull || stage.kind == TShaderKind::Domain;
                    // Hull and domain shaders start with shader model 5, so "hs_4_0" is refused
                    // although both its parts are known.
                    if (sm5Only && model != "_5_0")
                    {
                        return false;
                    }
                    profile.kind = stage.kind;
                    profile.language = stage.language;
                    // The model reads "_5_0": index 1 is the major digit and index 3 the minor
                    // one. The level 9 targets begin with "_4_0" and so count as 4.0.
                    profile.major = std::uint32_t(model[1] - '0');
                    profile.minor = std::uint32_t(model[3] - '0');
                    return true;
                }
            }
            return false;
        }

        // The program type becomes the upper half of the reflected shader version. Compute is
        // answered by the default branch, so a new shader kind needs its own case here.
        TProgramType programType(TShaderKind kind)
        {
            switch (kind)
            {
            case TShaderKind::Vertex:
                return TProgramType::Vertex;
            case TShaderKind::Hull:
                return TProgramType::Hull;
            case TShaderKind::Domain:
                return TProgramType::Domain;
            case TShaderKind::Geometry:
                return TProgramType::Geometry;
            case TShaderKind::Pixel:
                return TProgramType::Pixel;
            default:
                return TProgramType::Compute;
            }
        }

        // Accepts a letter or underscore followed by letters, digits and underscores; null and the
        // empty string are refused. Entry points and macro names pass through here, so a
        // function-like macro name such as "F(x)" is rejected before it reaches the preamble. The
        // casts matter because the character tests are undefined for negative char values.
        bool isIdentifier(const char* s)
        {
            if (s == nullptr || !(std::isalpha(static_cast<unsigned char>(*s)) || *s == '_'))
            {
                return false;
            }
            for (; *s != 0; ++s)
            {
                if (!std::isalnum(static_cast<unsigned char>(*s)) && *s != '_')
                {
                    return false;
                }
            }
            return true;
        }

        // glslang's process-wide set-up has to come before any parse. call_once makes the first
        // caller do it while other threads that arrive meanwhile wait for it to finish.
        void initialiseFrontEnd()
        {
            static std::once_flag once;
            std::call_once(once, [] { glslang::InitializeProcess(); });
        }

        // Serves #include through the caller's handler; the data stays with the handler until glslang releases it.
        class CIncluder : public glslang::TShader::Includer
        {
        public:
            explicit CIncluder(IInclude* include) : m_include(include) {}

            IncludeResult* includeLocal(const char* headerName, const char* includerName, std::size_t) override
            {
                IncludeResult* r = open(TIncludeType::Local, headerName, includerName);
                if (r == nullptr)
                {
                    // glslang follows a failed quoted include with a system lookup of the same
                    // header. Remembering the name lets includeSystem answer that second call by
                    // itself.
                    m_failedLocal = headerName;
                }
                return r;
            }

            IncludeResult* includeSystem(const char* headerName, const char* includerName, std::size_t) override
            {
                // A quoted include that the handler refused is not asked for a second time.
                if (m_failedLocal == headerName)
                {
                    // Cleared after one use, so a later angle-bracket include of the same header
                    // does reach the handler.
                    m_failedLocal.clear();
                    return nullptr;
                }
                return open(TIncludeType::System, headerName, includerName);
            }

            void releaseInclude(IncludeResult* result) override
            {
                if (result == nullptr)
                {
                    return;
                }
                // open marks its results by setting userData. For those the handler gets back the
                // very pointer it supplied; the result object is ours and is deleted in either
                // case.
                if (m_include != nullptr && result->userData != nullptr)
                {
                    m_include->close(result->headerData);
                }
                delete result;
            }

        private:
            // Asks the handler for a header and wraps its bytes without copying them. A null
            // handler, a failed call and a success without data all come out as null, which the
            // front end takes as not found.
            IncludeResult* open(TIncludeType type, const char* headerName, const char* includerName)
            {
                if (m_include == nullptr)
                {
                    return nullptr;
                }
                const void* parent = nullptr;
                // The includer arrives as a name, but the handler expects the data pointer it gave
                // out for that parent. The main source isn't in the map, so its own includes are
                // asked for with a null parent.
                auto found = m_data.find(includerName != nullptr ? includerName : "");
                if (found != m_data.end())
                {
                    parent = found->second;
                }
                const void* data = nullptr;
                std::uint32_t bytes = 0;
                if (failed(m_include->open(type, headerName, parent, &data, &bytes)) || data == nullptr)
                {
                    return nullptr;
                }
                // Remembered under the header name so that includes nested in this file find it as
                // their parent. Opening the same name again replaces the pointer.
                m_data[headerName] = data;
                // userData marks results whose data goes back to the handler.
                return new IncludeResult(headerName, static_cast<const char*>(data), bytes, this);
            }

            IInclude* m_include;
            std::string m_failedLocal;
            std::map<std::string, const void*> m_data;
        };

        // The caller's handler as the front end sees it; a token is the handler's result that release closes.
        class CHandlerIncludes : public Detail::IFrontEndIncludes
        {
        public:
            explicit CHandlerIncludes(IInclude* include) : m_includer(include) {}

            // Runs the request through CIncluder, so parent lookup and the handling of refused
            // quoted includes are the same here as there. On failure data and token are left
            // untouched.
            bool open(bool local, const std::string& header, const std::string& includer, std::string& data,
                      std::uint64_t& token) override
            {
                glslang::TShader::Includer::IncludeResult* r =
                    local ? m_includer.includeLocal(header.c_str(), includer.c_str(), 0)
                          : m_includer.includeSystem(header.c_str(), includer.c_str(), 0);
                if (r == nullptr)
                {
                    return false;
                }
                // The caller gets its own copy, yet the handler's data stays open until release is
                // called with the token, because nested includes still pass it as their parent.
                data.assign(r->headerData, r->headerLength);
                // The result's address travels as a plain number and is turned back into a pointer
                // in release. A token is good for one release, which deletes the result behind it.
                token = reinterpret_cast<std::uintptr_t>(r);
                return true;
            }

            void release(std::uint64_t token) override
            {
                m_includer.releaseInclude(
                    reinterpret_cast<glslang::TShader::Includer::IncludeResult*>(static_cast<std::uintptr_t>(token)));
            }

        private:
            CIncluder m_includer;
        };

        // The front end's includer over the includes it is given, in whichever process it runs.
        class CFrontEndIncluder : public glslang::TShader::Includer
        {
        public:
            explicit CFrontEndIncluder(Detail::IFrontEndIncludes& includes) : m_includes(includes) {}

            IncludeResult* includeLocal(const char* headerName, const char* includerName, std::size_t) override
            {
                return open(true, headerName, includerName);
            }

            IncludeResult* includeSystem(const char* headerName, const char* includerName, std::size_t) override
            {
                return open(false, headerName, includerName);
            }

            void releaseInclude(IncludeResult* result) override
            {
                if (result == nullptr)
                {
                    return;
                }
                auto* opened = static_cast<SOpened*>(result->userData);
                // The token goes back first, since it's stored in the SOpened that is deleted
                // next. The text of the result lies in that object too, so the result must not be
                // read after this.
                m_includes.release(opened->token);
                delete opened;
                delete result;
            }

        private:
            // The text and token of one open include. It lives on the heap from open until
            // releaseInclude, because the IncludeResult points into data and doesn't own it.
            struct SOpened
            {
                std::string data;
                std::uint64_t token = 0;
            };

            IncludeResult* open(bool local, const char* headerName, const char* includerName)
            {
                auto opened = std::make_unique<SOpened>();
                if (!m_includes.open(local, headerName, includerName != nullptr ? includerName : "", opened->data,
                                     opened->token))
                {
                    return nullptr;
                }
                // The unique_ptr keeps ownership until the result exists, so a refused include or
                // a failed allocation frees the SOpened. After that the result's userData is the
                // one way back to it, and releaseInclude deletes it.
                auto* result = new IncludeResult(headerName, opened->data.data(), opened->data.size(), opened.get());
                opened.release();
                return result;
            }

            Detail::IFrontEndIncludes& m_includes;
        };

        // HLSL text to SPIR-V with the log, and the constant-buffer members that were bools.
        Detail::SFrontEndResult runGlslang(const Detail::SFrontEndRequest& request, Detail::IFrontEndIncludes& includes)
        {
            initialiseFrontEnd();
            const auto language = static_cast<EShLanguage>(request.language);
            // glslang keeps these pointers and doesn't copy the strings, so the request has to
            // outlive the shader.
            const char* texts[] = {request.text.c_str()};
            const int lengths[] = {int(request.text.size())};
            const char* names[] = {request.name.c_str()};

            // Declared before the program below so that it's destroyed after it: a linked program
            // still refers to its shaders.
            auto shader = std::make_unique<glslang::TShader>(language);
            shader->setStringsWithLengthsAndNames(texts, lengths, names, 1);
            shader->setPreamble(request.preamble.c_str());
            shader->setEntryPoint(request.entryPoint.c_str());
            shader->setSourceEntryPoint(request.entryPoint.c_str());
            shader->setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
            shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
            shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
            shader->setEnvTargetHlslFunctionality1();
            shader->setHlslIoMapping(true);
            shader->setAutoMapBindings(true);
            using Detail::RegisterClassStride;
            using Detail::TRegisterClass;
            // HLSL numbers each register class from zero, while SPIR-V has one binding number
            // space per set. Every class therefore gets its own range: register b3 becomes binding
            // RegisterClassStride * B + 3 and can't meet t3. UAVs, images and storage buffers
            // share the U range because HLSL declares them all with u registers.
            shader->setShiftBinding(glslang::EResUbo, RegisterClassStride * std::uint32_t(TRegisterClass::B));
            shader->setShiftBinding(glslang::EResTexture, RegisterClassStride * std::uint32_t(TRegisterClass::T));
            shader->setShiftBinding(glslang::EResSampler, RegisterClassStride * std::uint32_t(TRegisterClass::S));
            shader->setShiftBinding(glslang::EResUav, RegisterClassStride * std::uint32_t(TRegisterClass::U));
            shader->setShiftBinding(glslang::EResImage, RegisterClassStride * std::uint32_t(TRegisterClass::U));
            shader->setShiftBinding(glslang::EResSsbo, RegisterClassStride * std::uint32_t(TRegisterClass::U));

            const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
            CFrontEndIncluder includer(includes);
            Detail::SFrontEndResult result;
            // The info log is taken whether or not the parse succeeds, as warnings from a good
            // compilation are passed on too.
            bool ok = shader->parse(GetDefaultResources(), 100, false, messages, includer);
            result.log += shader->getInfoLog();
            glslang::TProgram program;
            if (ok)
            {
                program.addShader(shader.get());
                // mapIO applies the binding shifts set above and has to follow a successful link;
                // the && keeps that order.
                ok = program.link(messages) && program.mapIO();
                result.log += program.getInfoLog();
            }
            if (ok)
            {
                // Constant-buffer bools become 32-bit integers in the module; the front end's own reflection still
                // knows them. Array indices are dropped from the names ("lights[1].on" -> "lights.on").
                constexpr int GlBool = 0x8B56;
                constexpr int GlBool4 = 0x8B59;
                // With this option glslang lists the members of a block even when the shader
                // doesn't read them, so an unused bool is recorded as well.
                program.buildReflection(EShReflectionAllBlockVariables);
                for (int i = 0; i < program.getNumUniformVariables(); ++i)
                {
                    const glslang::TObjectReflection& uniform = program.getUniform(i);
                    // The four GL codes from 0x8B56 to 0x8B59 are consecutive and stand for bool
                    // and its vectors of two to four components, so a range test covers them.
                    if (uniform.glDefineType < GlBool || uniform.glDefineType > GlBool4)
                    {
                        continue;
                    }
                    std::string path;
                    bool inIndex = false;
                    for (char c : uniform.name)
                    {
                        // For "lights[1].on" the flag goes up at '[', which drops "[1", and comes
                        // down at ']', which the next test drops by itself; "lights" and ".on"
                        // remain. Elements of one array so collapse to a single path.
                        inIndex = c == '[' ? true : c == ']' ? false : inIndex;
                        if (!inIndex && c != ']')
                        {
                            path += c;
                        }
                    }
                    result.boolMembers.insert(path);
                }
            }
            if (ok)
            {
                glslang::SpvOptions options;
                options.generateDebugInfo = request.debug;
                spv::SpvBuildLogger logger;
                glslang::GlslangToSpv(*program.getIntermediate(language), result.spirv, &logger, &options);
                std::string more = logger.getAllMessages();
                if (!more.empty())
                {
                    result.log += "WARNING: " + request.name + ":0: " + more;
                }
                // A SPIR-V module starts with a header of five words, so anything shorter can't be
                // a module.
                ok = result.spirv.size() >= 5;
            }
            result.ok = ok;
            return result;
        }

        // glslang's "ERROR: file:line: text" lines become "file(line): error: text"; messages without a place
        // name the main source.
        std::string formatMessages(const std::string& log, const std::string& name)
        {
            std::istringstream in(log);
            std::string line;
            std::string out;
            while (std::getline(in, line))
            {
                if (!line.empty() && line.back() == '\r')
                {
                    line.pop_back();
                }
                // glslang's closing summary is dropped along with empty lines; the messages it
                // counts have already been listed.
                if (line.empty() || line.find("compilation errors.") != std::string::npos ||
                    line.find("No code generated") != std::string::npos)
                {
                    continue;
                }
                std::string kind;
                std::string rest = line;
                // The prefix gives the kind and is cut off. A line with neither prefix keeps its
                // text and just gets the main source's name in front, which also covers the later
                // lines of a message that spans several.
                for (const char* prefix : {"ERROR: ", "WARNING: "})
                {
                    if (line.compare(0, std::strlen(prefix), prefix) == 0)
                    {
                        kind = prefix[0] == 'E' ? "error" : "warning";
                        rest = line.substr(std::strlen(prefix));
                        break;
                    }
                }
                if (kind.empty())
                {
                    out += name + ": " + line + "\n";
                    continue;
                }
                // "name:line: text"; the name itself may hold colons, the line number is the last field before ": ".
                std::size_t textAt = std::string::npos;
                std::size_t lineAt = std::string::npos;
                // Tries each ": " from the left and takes the first that has a colon and nothing
                // but digits before it. For "a.hlsl:12: bad type" the first match is at 9 and the
                // colon before it at 6, so the line is "12" and the result "a.hlsl(12): error: bad
                // type". Starting from the left keeps a ": " inside the message text from being
                // taken for the place.
                for (std::size_t p = rest.find(": "); p != std::string::npos; p = rest.find(": ", p + 1))
                {
                    std::size_t colon = rest.rfind(':', p - 1);
                    // Skips a match with no digits between the two colons. It also covers a match
                    // at position 0, where p - 1 wraps round and rfind searches the whole string:
                    // the colon it finds can't lie before p.
                    if (colon == std::string::npos || colon + 1 >= p)
                    {
                        continue;
                    }
                    bool digits = true;
                    for (std::size_t i = colon + 1; i < p; ++i)
                    {
                        digits = digits && std::isdigit(static_cast<unsigned char>(rest[i]));
                    }
                    if (digits)
                    {
                        lineAt = colon;
                        textAt = p;
                        break;
                    }
                }
                if (lineAt == std::string::npos)
                {
                    // A message without a recognisable place keeps its kind but gets no line
                    // number.
                    out += name + ": " + kind + ": " + rest + "\n";
                    continue;
                }
                out += rest.substr(0, lineAt) + "(" + rest.substr(lineAt + 1, textAt - lineAt - 1) + "): " + kind +
                       ": " + rest.substr(textAt + 2) + "\n";
            }
            return out;
        }

        void giveMessages(const std::string& text, CBlob** errors)
        {
            // Callers read the messages as a C string: the blob ends with a NUL that its size counts.
            if (errors != nullptr && !text.empty())
            {
                *errors = new CBlob(text.c_str(), text.size() + 1);
            }
        }

        // What a compilation gives its caller.
        struct SCompileOutput
        {
            // Starts as a failure with no code, so an early return from finishCompilation needs to
            // fill in nothing but the messages.
            TResult result = TResult::Fail;
            std::vector<std::uint8_t> code;
            std::string messages;
        };

        // One include the front end asked for, and what the handler answered.
        struct SIncludeUse
        {
            bool local = false;
            std::string header;
            std::string includer;
            bool found = false;
            std::string data;
        };

        // The caller's handler, noting every include asked for.
        class CRecordingIncludes : public Detail::IFrontEndIncludes
        {
        public:
            explicit CRecordingIncludes(IInclude* include) : m_handler(include) {}

            bool open(bool local, const std::string& header, const std::string& includer, std::string& data,
                      std::uint64_t& token) override
            {
                const bool found = m_handler.open(local, header, includer, data, token);
                // Refused includes are noted too: if the handler later finds such a header, the
                // earlier result no longer holds. Their data is recorded as empty, which is what
                // the comparison in sameIncludes sees for a refusal.
                m_uses.push_back({local, header, includer, found, found ? data : std::string()});
                return found;
            }

            void release(std::uint64_t token) override { m_handler.release(token); }

            // In the order asked, which sameIncludes depends on; runCompilation moves the list out
            // once the front end is done.
            std::vector<SIncludeUse> m_uses;

        private:
            CHandlerIncludes m_handler;
        };

        // Whether the handler still answers every include of an earlier compilation as it did then. Asked in the
        // same order, each parent is open when its children are asked for, as it was in the compilation.
        bool sameIncludes(IInclude* include, const std::vector<SIncludeUse>& uses)
        {
            CHandlerIncludes handler(include);
            std::vector<std::uint64_t> tokens;
            bool same = true;
            for (const SIncludeUse& use : uses)
            {
                std::string data;
                std::uint64_t token = 0;
                const bool found = handler.open(use.local, use.header, use.includer, data, token);
                if (found)
                {
                    // Tokens are kept and not released straight away, since a later request may
                    // need this file as its open parent.
                    tokens.push_back(token);
                }
                // Both directions count: a header that vanished, one that has appeared, and one
                // whose bytes differ each make the earlier result unusable.
                if (found != use.found || data != use.data)
                {
                    same = false;
                    break;
                }
            }
            // Also reached after a mismatch, so every file opened here is closed. Going backwards
            // closes nested files before the files that include them.
            for (auto t = tokens.rbegin(); t != tokens.rend(); ++t)
            {
                handler.release(*t);
            }
            return same;
        }

        // Every renderer of a process compiles the same shaders again; the front end alone takes milliseconds to
        // tens of milliseconds a shader. A compilation depends on its text, macros, entry point, target, flags and
        // the includes it read, so the latest ones are kept, up to a bound on their size, and serve a request whose
        // includes the handler still answers with the same bytes.
        // Renderers also compile one text under many names (one per material or pass). The name shows only in
        // messages, debug data, __FILE__ and as the includer of the main file's includes, so a compilation without
        // any of these serves the same request under another name too.
        class CCompileCache
        {
        public:
            // The key is the name and the rest of the request apart.
            bool find(const std::string& name, const std::string& rest, IInclude* include, SCompileOutput& output)
            {
                // Looks for an exact match of name and request first, then for a kept compilation
                // of the same request that serves any name. The output may already be overwritten
                // when this returns false, so it counts only after true.
                std::vector<SIncludeUse> uses;
                std::string other;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    auto found = m_entries.find(fullKey(name, rest));
                    if (found == m_entries.end())
                    {
                        // Looked up by hash so that the long request text isn't stored a second
                        // time. The alias gives the name under which the compilation was kept.
                        auto alias = m_nameFree.find(std::hash<std::string>()(rest));
                        if (alias == m_nameFree.end())
                        {
                            return false;
                        }
                        // The full key tells apart texts whose hashes meet.
                        found = m_entries.find(fullKey(alias->second, rest));
                        if (found == m_entries.end() || !found->second.nameFree)
                        {
                            return false;
                        }
                        // Set on the alias path alone, and names aren't empty because compile
                        // substitutes "<source>"; a non-empty value therefore means that the entry
                        // was stored under another name.
                        other = alias->second;
                    }
                    // Copied while the lock is held, because another thread may replace or evict
                    // the entry as soon as it is let go.
                    output = found->second.output;
                    uses = found->second.includes;
                }
                if (!other.empty())
                {
                    // A header named like either main file would be the includer of the main file's includes.
                    for (const SIncludeUse& use : uses)
                    {
                        if (use.header == name || use.header == other)
                        {
                            return false;
                        }
                    }
                }
                // The handler is the caller's: it is asked outside the lock.
                return uses.empty() || sameIncludes(include, uses);
            }

            // nameFree: the compilation's result does not show its name.
            void store(const std::string& name, const std::string& rest, std::vector<SIncludeUse> includes,
                       const SCompileOutput& output, bool nameFree)
            {
                // Key, hash and cost are worked out before taking the lock to keep it short. The
                // cost must also be taken before the entry is moved from, or its strings and
                // vectors would count as empty.
                std::string key = fullKey(name, rest);
                const std::size_t restHash = std::hash<std::string>()(rest);
                SEntry entry{std::move(includes), output, nameFree, restHash};
                const std::size_t bytes = cost(key, entry);
                std::lock_guard<std::mutex> lock(m_mutex);
                auto found = m_entries.find(key);
                if (found != m_entries.end())
                {
                    // An include changed since: the new answer replaces the old one.
                    m_bytes -= cost(found->first, found->second);
                    // The old cost is subtracted while the old contents are still there. The key
                    // keeps its place in m_order, so a refreshed entry is no younger for eviction.
                    found->second = std::move(entry);
                }
                else
                {
                    found = m_entries.emplace(key, std::move(entry)).first;
                    // The map has taken its own copy of the key by now, so this one can be moved.
                    // Each key in m_entries stands in m_order exactly once, and the eviction below
                    // relies on that.
                    m_order.push_back(std::move(key));
                }
                m_bytes += bytes;
                if (nameFree)
                {
                    // The latest compilation that doesn't depend on its name takes over the alias,
                    // whatever name held it before.
                    m_nameFree[restHash] = name;
                }
                else
                {
                    // A replaced entry may have been free of its name earlier. If its new result
                    // isn't, the alias must go so that other names don't reach it.
                    forgetAlias(found->first, found->second);
                }
                // Eviction goes by age of insertion, not by last use. An entry that alone exceeds
                // the bound pushes out all the others and then itself, so the loop ends with an
                // empty cache and a size of zero.
                while (m_bytes > MaxBytes && !m_order.empty())
                {
                    auto oldest = m_entries.find(m_order.front());
                    m_bytes -= cost(oldest->first, oldest->second);
                    // Must run before the erase, since it reads the entry's key and hash.
                    forgetAlias(oldest->first, oldest->second);
                    m_entries.erase(oldest);
                    m_order.pop_front();
                }
            }

        private:
            struct SEntry
            {
                std::vector<SIncludeUse> includes;
                SCompileOutput output;
                bool nameFree = false;
                std::size_t restHash = 0;
            };

            // The NUL keeps name and request apart: without it, the name "ab" with request "c"
            // would give the same key as "a" with "bc".
            static std::string fullKey(const std::string& name, const std::string& rest) { return name + '\0' + rest; }

            // Drops the alias that leads to this entry, if one does.
            void forgetAlias(const std::string& key, const SEntry& entry)
            {
                auto alias = m_nameFree.find(entry.restHash);
                // An alias belongs to this entry when the key begins with the alias's name
                // followed by the NUL. The NUL test keeps the alias "a" from matching a key for
                // the name "ab", and the size test keeps the index in range.
                if (alias != m_nameFree.end() && key.size() > alias->second.size() &&
                    key.compare(0, alias->second.size(), alias->second) == 0 && key[alias->second.size()] == '\0')
                {
                    m_nameFree.erase(alias);
                }
            }

            // Counts the text and bytes held, not the overhead of the containers, so the bound is
            // approximate. It has to give the same answer when an entry is added and when it is
            // removed, or m_bytes would drift; entries are therefore not changed in place.
            static std::size_t cost(const std::string& key, const SEntry& entry)
            {
                std::size_t bytes = key.size() + entry.output.code.size() + entry.output.messages.size();
                for (const SIncludeUse& use : entry.includes)
                {
                    bytes += use.header.size() + use.includer.size() + use.data.size();
                }
                return bytes;
            }

            // 32 times 2^20, or 33,554,432 bytes, shared by keys, code, messages and recorded
            // includes.
            static constexpr std::size_t MaxBytes = 32u << 20;
            std::mutex m_mutex;
            std::unordered_map<std::string, SEntry> m_entries;
            std::deque<std::string> m_order;
            // Hash of a request without its name -> the name of a kept compilation that serves every name.
            std::unordered_map<std::size_t, std::string> m_nameFree;
            std::size_t m_bytes = 0;
        };

        // A compilation kept on disk: the output and the includes it read, which the handler must still answer alike.
        std::string encodeCompilation(const SCompileOutput& output, const std::vector<SIncludeUse>& uses)
        {
            std::string out;
            Detail::appendNumber(out, std::uint32_t(output.result));
            Detail::appendField(out, std::string(output.code.begin(), output.code.end()));
            Detail::appendField(out, output.messages);
            Detail::appendNumber(out, uses.size());
            for (const SIncludeUse& use : uses)
            {
                // Two flags in one number: 1 for a quoted include and 2 for one that was found. A
                // quoted include that was found gives 3, a refused system include 0.
                Detail::appendNumber(out, (use.local ? 1u : 0u) | (use.found ? 2u : 0u));
                Detail::appendField(out, use.header);
                Detail::appendField(out, use.includer);
                Detail::appendField(out, use.data);
            }
            return out;
        }

        bool decodeCompilation(const std::string& in, SCompileOutput& output, std::vector<SIncludeUse>& uses)
        {
            std::size_t at = 0;
            std::uint64_t result = 0;
            std::string code;
            std::uint64_t count = 0;
            if (!Detail::readNumber(in, at, result) || !Detail::readField(in, at, code) ||
                !Detail::readField(in, at, output.messages) || !Detail::readNumber(in, at, count))
            {
                return false;
            }
            output.result = TResult(std::uint32_t(result));
            output.code.assign(code.begin(), code.end());
            uses.clear();
            for (std::uint64_t i = 0; i < count; ++i)
            {
                SIncludeUse use;
                std::uint64_t bits = 0;
                if (!Detail::readNumber(in, at, bits) || !Detail::readField(in, at, use.header) ||
                    !Detail::readField(in, at, use.includer) || !Detail::readField(in, at, use.data))
                {
                    return false;
                }
                use.local = (bits & 1u) != 0;
                use.found = (bits & 2u) != 0;
                uses.push_back(std::move(use));
            }
            // Bytes left over mean that the data isn't what the encoder wrote, so it is refused
            // like data that ends early.
            return at == in.size();
        }

        // The key for the disk cache, holding the same two parts as the cache in memory but joined
        // as encoded fields.
        std::string compilationKey(const std::string& name, const std::string& rest)
        {
            std::string key;
            Detail::appendField(key, name);
            Detail::appendField(key, rest);
            return key;
        }

        // The code object and messages of a front end's result.
        SCompileOutput finishCompilation(Detail::SFrontEndResult frontEnd, const SProfile& profile,
                                         const std::string& name, const char* entryPoint, std::uint32_t flags1,
                                         const std::string& text)
        {
            const bool debug = (flags1 & CompileFlag::Debug) != 0;
            SCompileOutput output;
            bool ok = frontEnd.ok;
            std::string log = std::move(frontEnd.log);
            std::vector<std::uint32_t> spirv = std::move(frontEnd.spirv);
            std::set<std::string> boolMembers = std::move(frontEnd.boolMembers);
            std::string formatted = formatMessages(log, name);
            // Runs on the formatted text, where a warning with or without a place contains ":
            // warning: ". The line added here contains ": error: ", so the failure branch below
            // finds its error and adds no general one.
            if (ok && (flags1 & CompileFlag::WarningsAreErrors) != 0 &&
                formatted.find(": warning: ") != std::string::npos)
            {
                formatted += name + ": error: warnings treated as errors\n";
                ok = false;
            }
            if (!ok)
            {
                // A failure should give the caller at least one error line. When the front end
                // left none, one is made up from the log: either the missing entry point or a
                // plain statement that compilation failed.
                if (formatted.find(": error: ") == std::string::npos)
                {
                    // The front end reports a missing entry point as a warning only.
                    bool noEntry = formatted.find("Entry point not found") != std::string::npos;
                    formatted +=
                        name + ": error: " +
                        (noEntry ? "entry point '" + std::string(entryPoint) + "' not found" : "compilation failed") +
                        "\n";
                }
                output.messages = formatted;
                return output;
            }

            // Comes before the analysis so that the reflection describes the same module that is
            // stored in the code object.
            Detail::privatiseEmptyOutputs(spirv);
            Detail::SCodeObject object;
            object.kind = profile.kind;
            Detail::SAnalysis analysis;
            std::string error;
            spvc_context context = nullptr;
            bool analysed = false;
            if (spvc_context_create(&context) == SPVC_SUCCESS)
            {
                spvc_parsed_ir ir = nullptr;
                spvc_compiler compiler = nullptr;
                // Taking ownership hands the parsed module to the compiler object. The context
                // owns every handle created from it, so the single destroy below is enough on both
                // branches.
                if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
                    spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                                 &compiler) == SPVC_SUCCESS)
                {
                    analysed =
                        Detail::analyseModule(compiler, spirv, profile.kind, false, analysis, error, &boolMembers);
                }
                else
                {
                    // The string belongs to the context and has to be copied before the context is
                    // destroyed.
                    error = spvc_context_get_last_error_string(context);
                }
                spvc_context_destroy(context);
            }
            if (!analysed)
            {
                output.messages = formatted + name + ": error: " + error + "\n";
                return output;
            }
            // Program type in the upper half, then the major version in bits 4 to 7 and the minor
            // in bits 0 to 3: model 5.0 ends in 0x50 and model 4.1 in 0x41. Set here because the
            // analysis knows the stage but not the shader model.
            analysis.reflection.version =
                (std::uint32_t(programType(profile.kind)) << 16) | (profile.major << 4) | profile.minor;
            analysis.reflection.flags = flags1;
            object.hasReflection = true;
            object.reflection = Detail::writeReflection(analysis.reflection);
            // Has to see the module before the next line moves it into the code object.
            Detail::noteCompiledModule(spirv);
            object.spirv = std::move(spirv);
            if (debug)
            {
                object.hasDebug = true;
                // This is the text as compiled, with the line end that compile appends;
                // stripShader can take it out again.
                object.debugSource = text;
            }
            output.result = TResult::Ok;
            output.code = Detail::writeCodeObject(object);
            output.messages = std::move(formatted);
            return output;
        }

        // The front end and the rest of the compilation, recording the includes read.
        bool runCompilation(const SProfile& profile, const std::string& preamble, const std::string& text,
                            const std::string& name, const char* entryPoint, std::uint32_t flags1, IInclude* include,
                            SCompileOutput& output, std::vector<SIncludeUse>& uses, CBlob** errors)
        {
            Detail::SFrontEndRequest request;
            request.language = profile.language;
            request.debug = (flags1 & CompileFlag::Debug) != 0;
            request.entryPoint = entryPoint;
            request.preamble = preamble;
            request.text = text;
            request.name = name;
            CRecordingIncludes includes(include);
            Detail::SFrontEndResult frontEnd;
            std::string failure;
            // False means that the front end itself could not be run to its end, so there is no
            // result to keep and the reason goes straight to the caller. A shader with errors is
            // different: it returns true with a failed output, which is cached like a good one.
            if (!Detail::runFrontEnd(&runGlslang, request, includes, frontEnd, failure))
            {
                giveMessages(name + ": error: compilation failed: " + failure + "\n", errors);
                return false;
            }
            output = finishCompilation(std::move(frontEnd), profile, name, entryPoint, flags1, text);
            // Taken after the front end has finished, when the list of includes is complete.
            uses = std::move(includes.m_uses);
            return true;
        }

        // A worker started for the front end serves this one.
        const bool FrontEndRegistered = (Detail::setWorkerFrontEnd(&runGlslang), true);
    } // namespace

    // Checks the arguments, turns flags and macros into a preamble, then looks for the result in
    // three places: the cache in memory, the disk cache if one is configured, and the front end.
    // What the last two give is stored in memory, and anything compiled here goes to disk too. The
    // caller receives fresh blobs holding one reference each, so cached bytes aren't shared with
    // it. Messages can come with a success, and a failed compilation leaves the code pointer null.
    TResult compile(const void* source, std::size_t size, const char* sourceName, const SShaderMacro* defines,
                    IInclude* include, const char* entryPoint, const char* target, std::uint32_t flags1,
                    std::uint32_t flags2, CBlob** code, CBlob** errors)
    {
        (void)flags2;
        if (code != nullptr)
        {
            *code = nullptr;
        }
        if (errors != nullptr)
        {
            *errors = nullptr;
        }
        std::string name = sourceName != nullptr && *sourceName != 0 ? sourceName : "<source>";
        if (source == nullptr || code == nullptr)
        {
            giveMessages(name + ": error: no source or no place for the compiled code\n", errors);
            return TResult::InvalidArg;
        }
        SProfile profile;
        if (!parseProfile(target, profile))
        {
            std::string t = target != nullptr ? target : "";
            giveMessages(name + ": error: invalid target '" + t + "'\n", errors);
            return TResult::InvalidArg;
        }
        if (entryPoint == nullptr || !isIdentifier(entryPoint))
        {
            giveMessages(name + ": error: invalid entry point name\n", errors);
            return TResult::InvalidArg;
        }

        std::string preamble;
        if ((flags1 & CompileFlag::PackMatrixRowMajor) != 0)
        {
            preamble += "#pragma pack_matrix(row_major)\n";
        }
        // The list ends at the first entry with a null name. A null definition defines the macro
        // as empty.
        for (const SShaderMacro* d = defines; d != nullptr && d->name != nullptr; ++d)
        {
            if (!isIdentifier(d->name))
            {
                giveMessages(name + ": error: invalid macro name '" + std::string(d->name) + "'\n", errors);
                return TResult::InvalidArg;
            }
            std::string value = d->definition != nullptr ? d->definition : "";
            for (char& c : value)
            {
                // A line break would end the #define and leave the rest of the value standing as
                // source text, so breaks become spaces.
                if (c == '\n' || c == '\r')
                {
                    c = ' ';
                }
            }
            preamble += "#define " + std::string(d->name) + " " + value + "\n";
        }

        const bool debug = (flags1 & CompileFlag::Debug) != 0;
        // Copied by size, so the source needs no terminating NUL, and an empty source is simply a
        // single line end.
        std::string text(static_cast<const char*>(source), size);
        // Sources that end inside a line still compile.
        text += "\n";

        // The macros are in the preamble; the name is in the messages and the debug data. Compilations with and
        // without an include handler are kept apart, so that neither asks the handler twice for the other.
        std::string rest = preamble + '\0' + text + '\0' + entryPoint + '\0' + target + '\0' + std::to_string(flags1) +
                           (include != nullptr ? "+" : "-");
        // One cache for the whole process, created at the first compilation that gets this far.
        // Requests with invalid arguments have returned before it.
        static CCompileCache cache;
        SCompileOutput output;
        if (!cache.find(name, rest, include, output))
        {
            const std::optional<Detail::CDiskCache> disk = Detail::CDiskCache::fromEnvironment();
            const std::string diskKey = disk ? compilationKey(name, rest) : std::string();
            std::vector<SIncludeUse> uses;
            std::string kept;
            Detail::CDiskCache::CClaim claim;
            // The tests run from left to right and any failure leads to a compilation: no disk
            // cache, nothing kept for the key, data that doesn't decode, or includes that the
            // handler now answers differently. The last test needs the uses that decoding has just
            // filled in.
            if (!disk || !disk->loadOrClaim("compile", diskKey, kept, claim) || !decodeCompilation(kept, output, uses) ||
                !(uses.empty() || sameIncludes(include, uses)))
            {
                if (!runCompilation(profile, preamble, text, name, entryPoint, flags1, include, output, uses, errors))
                {
                    // The messages were already handed over by runCompilation, and nothing is
                    // stored, so the next identical request tries again.
                    return TResult::Fail;
                }
                if (disk)
                {
                    // Inside the branch, so a result read from disk isn't written back. Failed
                    // compilations are stored as well, with their messages.
                    disk->store("compile", diskKey, encodeCompilation(output, uses));
                }
            }
            // The claim is held through the compilation and the store, and given up when the
            // result is in place.
            claim.release();
            const std::string fileMacro = "__FILE__";
            // The name could show in debug data, in messages or through __FILE__. This is a plain
            // text search, so the macro's name in a comment also counts; that costs a shared
            // result but can't give a wrong one.
            bool nameFree = !debug && output.messages.empty() && preamble.find(fileMacro) == std::string::npos &&
                            text.find(fileMacro) == std::string::npos;
            for (const SIncludeUse& use : uses)
            {
                // Headers count as well, since a __FILE__ inside one may be expanded through a
                // macro in the main source.
                nameFree = nameFree && use.data.find(fileMacro) == std::string::npos;
            }
            cache.store(name, rest, std::move(uses), output, nameFree);
        }
        if (!output.code.empty())
        {
            *code = new CBlob(output.code.data(), output.code.size());
        }
        // Runs for successes and failures alike; giveMessages leaves the pointer null when there
        // is no text.
        giveMessages(output.messages, errors);
        return output.result;
    }

    // Decodes the code object, drops the parts named by the flags and encodes the rest into a new
    // blob, leaving the input as it is. Without either flag the object is just encoded again.
    TResult stripShader(const void* code, std::size_t size, std::uint32_t flags, CBlob** stripped)
    {
        if (stripped == nullptr)
        {
            return TResult::InvalidArg;
        }
        *stripped = nullptr;
        Detail::SCodeObject object;
        std::string error;
        if (!Detail::readCodeObject(code, size, object, error))
        {
            return TResult::InvalidArg;
        }
        // Debug information sits in two places, the stored source text and the SPIR-V itself, and
        // both are cleaned.
        if ((flags & StripFlag::DebugInfo) != 0)
        {
            object.hasDebug = false;
            object.debugSource.clear();
            object.spirv = Detail::stripSpirvDebug(object.spirv);
        }
        // After this, reflect answers Fail for the stripped code.
        if ((flags & StripFlag::ReflectionData) != 0)
        {
            object.hasReflection = false;
            object.reflection.clear();
        }
        std::vector<std::uint8_t> bytes = Detail::writeCodeObject(object);
        *stripped = new CBlob(bytes.data(), bytes.size());
        return TResult::Ok;
    }

    // Tells two failures apart: bytes that aren't a readable code object give InvalidArg, while a
    // good object without usable reflection data gives Fail. On success the caller holds the one
    // reference and ends it with release, since the destructor is private.
    TResult reflect(const void* code, std::size_t size, CShaderReflection** reflection)
    {
        if (reflection == nullptr)
        {
            return TResult::InvalidArg;
        }
        *reflection = nullptr;
        Detail::SCodeObject object;
        std::string error;
        if (!Detail::readCodeObject(code, size, object, error))
        {
            return TResult::InvalidArg;
        }
        auto data = std::make_unique<Detail::SReflection>();
        if (!object.hasReflection || !Detail::readReflection(object.reflection, *data))
        {
            return TResult::Fail;
        }
        *reflection = new CShaderReflection(std::move(data));
        return TResult::Ok;
    }
} // namespace Orvane::D3DCompiler
