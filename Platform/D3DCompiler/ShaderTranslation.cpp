/*
 * Turns a compiled shader code object into desktop GLSL plus the tables that bind its resources,
 * and later puts known constant values into that GLSL. translateShader goes through one
 * process-wide cache, keyed by programIdentity, that looks in memory, then on disk, and only then
 * calls translateUncached. That validates the SPIR-V and runs translateModule, with a second
 * attempt on a legalised module if the first fails. Inside translateModule all renaming comes
 * before the compile, because the steps after it search the GLSL text for those names. The count
 * guards found there are what specialiseCounts takes with the GLSL.
 */
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include "Platform/D3DCompiler/Detail/DiskCache.h"
#include "Platform/D3DCompiler/Detail/LargeSwitches.h"
#include "Platform/D3DCompiler/Detail/SamplerLoops.h"
#include "Platform/D3DCompiler/Detail/Legalise.h"
#include "Platform/D3DCompiler/Detail/ModuleCheck.h"
#include "Platform/D3DCompiler/Detail/ResourceArrays.h"
#include "Platform/D3DCompiler/Detail/ShaderCode.h"
#include "Platform/D3DCompiler/Detail/SpirvAnalysis.h"

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

namespace Orvane::D3DCompiler
{
    namespace
    {
        // Indexes the table by the enum's numeric value, so the strings must stay in TShaderKind's
        // order and a new kind needs its own entry.
        const char* stagePrefix(TShaderKind kind)
        {
            static const char* prefixes[] = {"vs", "hs", "ds", "gs", "ps", "cs"};
            return prefixes[std::size_t(kind)];
        }

        // Tests ASCII ranges by hand, so the result does not depend on the locale. comparedMembers
        // uses it to find where a name ends, and specialiseCounts to avoid replacing part of a
        // longer name.
        bool isIdentifierCharacter(char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        }

        // Scalar int or uint members of a constant buffer that an if compares with a number ("if (ps_cb0_.id ==
        // 1)"): the member expression, in order of first use, and whether the number is unsigned.
        std::vector<std::pair<std::string, bool>> comparedMembers(const std::string& glsl, const std::string& prefix)
        {
            std::vector<std::pair<std::string, bool>> found;
            // For a pixel shader this is "if (ps_cb", so a condition is seen only when the
            // constant-buffer member comes first in it.
            const std::string head = "if (" + prefix + "_cb";
            for (std::size_t at = glsl.find(head); at != std::string::npos; at = glsl.find(head, at + 1))
            {
                // Steps over the four characters of "if (". In "if (ps_cb0_.id == 1)" the scan
                // then stops at the space and bound becomes "ps_cb0_.id".
                std::size_t end = at + 4;
                while (end < glsl.size() && (isIdentifierCharacter(glsl[end]) || glsl[end] == '.'))
                {
                    ++end;
                }
                const std::string bound = glsl.substr(at + 4, end - at - 4);
                const std::size_t dot = bound.find('.');
                // Exactly one dot is accepted, because SBlockInfo::members lists top-level members
                // and a nested "ps_cb0_.light.on" could not be looked up there. An indexed member
                // stops the scan at its bracket and fails the operator test.
                if (dot == std::string::npos || bound.find('.', dot + 1) != std::string::npos ||
                    (glsl.compare(end, 4, " == ") != 0 && glsl.compare(end, 4, " != ") != 0))
                {
                    continue;
                }
                // Skips the operator with its two spaces. A negative literal yields no digits here
                // and is dropped by the test below.
                std::size_t digits = end + 4;
                while (digits < glsl.size() && glsl[digits] >= '0' && glsl[digits] <= '9')
                {
                    ++digits;
                }
                const bool isUnsigned = digits < glsl.size() && glsl[digits] == 'u';
                // The closing parenthesis must follow the number or its "u" suffix directly, so
                // "== 1 && ..." is passed over.
                if (digits == end + 4 || glsl.compare(digits + (isUnsigned ? 1 : 0), 1, ")") != 0)
                {
                    continue;
                }
                const std::string member = bound.substr(dot + 1);
                // The literal's suffix decides which declaration to look for: "id == 1u" needs the
                // text "    uint id;" with its four-space indent. An array such as "int id[4];"
                // does not match, so only scalars get through.
                const std::string declaration = std::string(isUnsigned ? "    uint " : "    int ") + member + ";";
                if (glsl.find(declaration) == std::string::npos)
                {
                    continue;
                }
                // A member tested by several ifs is listed once, and the first literal settles
                // whether it counts as unsigned.
                if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == bound; }))
                {
                    found.emplace_back(bound, isUnsigned);
                }
            }
            return found;
        }

        // Arrayed here means array layers inside one texture; the number of textures in a resource
        // array travels separately as count. 3D and buffer images have no layered form, so the
        // flag is ignored for them, and dimensions not listed fall to the 2D kinds.
        TSamplerKind samplerKind(spvc_type image)
        {
            bool arrayed = spvc_type_get_image_arrayed(image);
            switch (spvc_type_get_image_dimension(image))
            {
            case SpvDim1D:
                return arrayed ? TSamplerKind::Tex1DArray : TSamplerKind::Tex1D;
            case SpvDim3D:
                return TSamplerKind::Tex3D;
            case SpvDimCube:
                return arrayed ? TSamplerKind::CubeArray : TSamplerKind::Cube;
            case SpvDimBuffer:
                return TSamplerKind::Buffer;
            default:
                if (spvc_type_get_image_multisampled(image))
                {
                    return arrayed ? TSamplerKind::Tex2DMSArray : TSamplerKind::Tex2DMS;
                }
                return arrayed ? TSamplerKind::Tex2DArray : TSamplerKind::Tex2D;
            }
        }

        // The index is appended even when it is 0, giving "TEXCOORD0". Both sides of a stage
        // interface build their names with this, which is what makes them match.
        std::string semanticName(const Detail::SReflParameter& p)
        {
            return p.semanticName + std::to_string(p.semanticIndex);
        }

        // Leaves glName unset. translateModule fills it in for user-defined variables, so
        // built-ins reach the tables with an empty name.
        SVarying makeVarying(const Detail::SIoVariable& v)
        {
            SVarying out;
            out.semantic = v.param.semanticName;
            out.index = v.param.semanticIndex;
            out.location = v.location;
            out.components = v.components;
            out.componentType = v.componentType;
            out.systemValue = v.builtin;
            return out;
        }

        // Owns the SPIRV-Cross context of one translation.
        class CContext
        {
        public:
            // If creation fails m_context stays null, so get() has to be tested before the context
            // is used.
            CContext() { spvc_context_create(&m_context); }
            // Destroying the context also frees what SPIRV-Cross allocated from it: the parsed
            // module, the compiler, its options and the GLSL string. None of them may be used
            // after this object goes.
            ~CContext()
            {
                if (m_context != nullptr)
                {
                    spvc_context_destroy(m_context);
                }
            }
            // A copy would destroy the same context twice.
            CContext(const CContext&) = delete;
            CContext& operator=(const CContext&) = delete;
            spvc_context get() const { return m_context; }
            // Falls back to a fixed text when there is no context or its message is empty, so
            // callers always have something to append.
            std::string lastError() const
            {
                const char* e = m_context != nullptr ? spvc_context_get_last_error_string(m_context) : nullptr;
                return e != nullptr && *e != 0 ? e : "the GLSL back end failed";
            }

        private:
            spvc_context m_context = nullptr;
        };
    } // namespace

    namespace ShaderTranslationDetail
    {
        // Makes one attempt on one module. out is reset first, but a false return can leave it
        // partly filled, so the caller has to discard it. nextStage matters only for a vertex
        // shader, whose outputs are named after the stage that reads them.
        bool translateModule(const std::vector<std::uint32_t>& module, TShaderKind kind, TShaderKind nextStage,
                             STranslatedShader& out, std::string& error)
        {
            out = STranslatedShader();
            out.kind = kind;
            Detail::SCodeObject object;
            std::vector<Detail::SPairedArrays> paired;
            // Resource arrays are split first and the result is then paired, before SPIRV-Cross
            // sees the module. paired receives the combined sampler arrays made on the way; they
            // get their names and table entries in a loop of their own further down.
            object.spirv = Detail::pairResourceArrays(Detail::splitResourceArrays(module), paired);
            // analyseModule refuses combined samplers it was not told about, so the ids made by
            // the pairing step are collected for it.
            std::set<std::uint32_t> combined;
            for (const Detail::SPairedArrays& p : paired)
            {
                combined.insert(p.variable);
            }

            CContext context;
            spvc_parsed_ir ir = nullptr;
            spvc_compiler compiler = nullptr;
            // The conditions run left to right, so parsing is not tried without a context nor a
            // compiler created without a parsed module. The compiler takes ownership of ir, which
            // must not be used afterwards.
            if (context.get() == nullptr ||
                spvc_context_parse_spirv(context.get(), object.spirv.data(), object.spirv.size(), &ir) !=
                    SPVC_SUCCESS ||
                spvc_context_create_compiler(context.get(), SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                             &compiler) != SPVC_SUCCESS)
            {
                error = "malformed shader module: " + context.lastError();
                return false;
            }
            Detail::SAnalysis analysis;
            // The true argument rewrites the constant-buffer offsets to std140 inside the compiler
            // itself, so this has to happen before the compile. It also fills the tables that the
            // loops below walk.
            if (!Detail::analyseModule(compiler, object.spirv, kind, true, analysis, error, nullptr, &combined))
            {
                return false;
            }
            // Restricts the emitted interface to the inputs and outputs the entry point really
            // uses. If the query fails, the step is skipped and the compiler keeps its default
            // set.
            spvc_set active = nullptr;
            if (spvc_compiler_get_active_interface_variables(compiler, &active) == SPVC_SUCCESS)
            {
                spvc_compiler_set_enabled_interface_variables(compiler, active);
            }

            const std::string prefix = stagePrefix(kind);
            // Without these decorations the GLSL carries no binding numbers taken from the module,
            // where each register class has its own range. Resources are found by the names
            // recorded in out instead.
            auto unbind = [compiler](spvc_variable_id var)
            {
                spvc_compiler_unset_decoration(compiler, var, SpvDecorationBinding);
                spvc_compiler_unset_decoration(compiler, var, SpvDecorationDescriptorSet);
            };

            for (const Detail::SBlockInfo& block : analysis.blocks)
            {
                // The block type becomes "ps_cb0" and its instance "ps_cb0_", so a member reads as
                // "ps_cb0_.id" in the GLSL. comparedMembers and the guard lookups below depend on
                // that exact form, trailing underscore included.
                std::string name = prefix + "_cb" + std::to_string(block.reg);
                spvc_compiler_set_name(compiler, block.blockType, name.c_str());
                spvc_compiler_set_name(compiler, block.var, (name + "_").c_str());
                unbind(block.var);
                // Unused blocks are renamed as well but stay out of the table, so nothing is
                // uploaded for them.
                if (block.active)
                {
                    out.uniformBlocks.push_back({block.reg, name, block.d3dSize, block.glSize, block.ranges});
                }
            }
            for (const Detail::SResourceInfo& buffer : analysis.storageBuffers)
            {
                bool uav = buffer.registerClass == Detail::TRegisterClass::U;
                // Only a buffer in use can fail the translation; an unused array is renamed and
                // ignored. The same holds for the layout test that follows.
                if (buffer.active && buffer.count > 1)
                {
                    error = "arrays of buffers ('" + std::string(spvc_compiler_get_name(compiler, buffer.var)) +
                            "') cannot be translated";
                    return false;
                }
                if (buffer.active && !buffer.sameLayout)
                {
                    error = "buffer '" + std::string(spvc_compiler_get_name(compiler, buffer.var)) +
                            "': GLSL cannot lay its elements out as Direct3D packs them (tightly, " +
                            std::to_string(buffer.stride) + " bytes each)";
                    return false;
                }
                // The register class picks the letter: u3 in a compute shader becomes "cs_u3" and
                // t3 becomes "cs_t3". The two classes number their registers independently, so the
                // letter keeps the names apart.
                std::string name = prefix + (uav ? "_u" : "_t") + std::to_string(buffer.reg);
                spvc_compiler_set_name(compiler, buffer.baseType, name.c_str());
                spvc_compiler_set_name(compiler, buffer.var, (name + "_").c_str());
                unbind(buffer.var);
                if (buffer.active)
                {
                    // Records the block name, without the instance's underscore, since OpenGL
                    // looks a storage block up by its block name.
                    out.storageBuffers.push_back({name, buffer.reg, uav, buffer.stride});
                }
            }
            for (const Detail::SResourceInfo& image : analysis.storageImages)
            {
                std::string name = prefix + "_u" + std::to_string(image.reg);
                if (image.active && image.count > 1)
                {
                    error = "arrays of read-write textures ('" +
                            std::string(spvc_compiler_get_name(compiler, image.var)) + "') cannot be translated";
                    return false;
                }
                spvc_compiler_set_name(compiler, image.var, name.c_str());
                unbind(image.var);
                if (image.active)
                {
                    // The kind comes from the image's base type, which describes a single image.
                    out.images.push_back(
                        {name, image.reg, samplerKind(spvc_compiler_get_type_handle(compiler, image.baseType))});
                }
            }

            // OpenGL GLSL has no separate textures and samplers, so every pair the shader uses
            // becomes one combined uniform. A texture read only by Load has no sampler, and
            // SPIRV-Cross needs the dummy to exist before it builds the pairs.
            spvc_variable_id dummy = 0;
            if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) != SPVC_SUCCESS ||
                spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS)
            {
                error = "cannot pair textures with samplers: " + context.lastError();
                return false;
            }
            // The list belongs to SPIRV-Cross and is only read here.
            const spvc_combined_image_sampler* pairs = nullptr;
            std::size_t pairCount = 0;
            spvc_compiler_get_combined_image_samplers(compiler, &pairs, &pairCount);
            for (std::size_t i = 0; i < pairCount; ++i)
            {
                auto image = std::find_if(analysis.images.begin(), analysis.images.end(),
                                          [&](const Detail::SResourceInfo& r) { return r.var == pairs[i].image_id; });
                // A pair made with the dummy sampler finds no match in analysis.samplers; that is
                // the normal Load-only case and not an error. A missing image, in contrast, ends
                // the translation.
                auto sampler =
                    std::find_if(analysis.samplers.begin(), analysis.samplers.end(),
                                 [&](const Detail::SResourceInfo& r) { return r.var == pairs[i].sampler_id; });
                if (image == analysis.images.end())
                {
                    error = "a sampled texture that is not a t register";
                    return false;
                }
                SCombinedSampler s;
                s.textureReg = image->reg;
                // -1 stands for no sampler and also shortens the name: t2 sampled with s1 becomes
                // "ps_t2_s1", while t2 read by Load alone becomes "ps_t2". One texture used with
                // two samplers gives two entries.
                s.samplerReg = sampler != analysis.samplers.end() ? std::int32_t(sampler->reg) : -1;
                s.glName = prefix + "_t" + std::to_string(s.textureReg);
                if (s.samplerReg >= 0)
                {
                    s.glName += "_s" + std::to_string(s.samplerReg);
                }
                s.kind = samplerKind(spvc_compiler_get_type_handle(compiler, image->baseType));
                // A combined array has as many elements as the texture array it came from.
                s.count = image->count;
                spvc_compiler_set_name(compiler, pairs[i].combined_id, s.glName.c_str());
                unbind(pairs[i].combined_id);
                out.samplers.push_back(s);
            }
            (void)dummy;
            // These arrays were already combined before parsing, so their registers, type and
            // count come from the pairing step rather than from SPIRV-Cross's list. samplerArray
            // tells them apart from a texture array that shares one sampler.
            for (const Detail::SPairedArrays& p : paired)
            {
                SCombinedSampler s;
                s.textureReg = p.textureReg;
                s.samplerReg = std::int32_t(p.samplerReg);
                s.glName = prefix + "_t" + std::to_string(s.textureReg) + "_s" + std::to_string(s.samplerReg);
                s.kind = samplerKind(spvc_compiler_get_type_handle(compiler, p.imageType));
                s.count = p.count;
                s.samplerArray = true;
                spvc_compiler_set_name(compiler, p.variable, s.glName.c_str());
                out.samplers.push_back(s);
            }
            // Buffer textures are read without a sampler, so the GLSL back end keeps them as plain samplerBuffer
            // uniforms instead of pairing them: give them the name and table entry of a Load-only texture.
            for (const Detail::SResourceInfo& image : analysis.images)
            {
                // Other dimensions are skipped because the pairing loop above has already given
                // them their entries.
                spvc_type type = spvc_compiler_get_type_handle(compiler, image.baseType);
                if (spvc_type_get_image_dimension(type) != SpvDimBuffer)
                {
                    continue;
                }
                SCombinedSampler s;
                s.glName = prefix + "_t" + std::to_string(image.reg);
                s.textureReg = image.reg;
                s.samplerReg = -1;
                s.kind = TSamplerKind::Buffer;
                s.count = image.count;
                // Renamed whether it is active or not; only an active one gets a table entry.
                spvc_compiler_set_name(compiler, image.var, s.glName.c_str());
                unbind(image.var);
                if (image.active)
                {
                    out.samplers.push_back(s);
                }
            }

            for (Detail::SIoVariable& v : analysis.inputs)
            {
                SVarying varying = makeVarying(v);
                if (!v.builtin)
                {
                    // Vertex inputs keep the location from the analysis and get names such as
                    // "vs_in_POSITION0". Inputs of later stages are matched by name, so their
                    // location is removed and they use their own stage's prefix: a pixel shader
                    // reads "ps_TEXCOORD0", which is what the stage before it writes.
                    if (kind == TShaderKind::Vertex)
                    {
                        varying.glName = prefix + "_in_" + semanticName(v.param);
                    }
                    else
                    {
                        varying.glName = prefix + "_" + semanticName(v.param);
                        varying.location = 0;
                        spvc_compiler_unset_decoration(compiler, v.var, SpvDecorationLocation);
                    }
                    spvc_compiler_set_name(compiler, v.var, varying.glName.c_str());
                }
                // Built-ins are listed too, with systemValue set and no name, so the table still
                // describes the whole signature.
                out.inputs.push_back(varying);
            }
            // Outputs carry the reader's prefix. A vertex shader followed by a geometry shader
            // writes "gs_TEXCOORD0", and one followed by a pixel shader "ps_TEXCOORD0". For the
            // other kinds nextStage is not consulted here.
            const char* consumer = kind == TShaderKind::Vertex ? stagePrefix(nextStage) : "ps";
            for (Detail::SIoVariable& v : analysis.outputs)
            {
                SVarying varying = makeVarying(v);
                if (!v.builtin)
                {
                    if (kind == TShaderKind::Pixel)
                    {
                        // The semantic index is the render target slot: index 2 becomes
                        // "ps_target2" at location 2. The decoration and the table entry are set
                        // together so that they agree.
                        varying.glName = "ps_target" + std::to_string(v.param.semanticIndex);
                        varying.location = v.param.semanticIndex;
                        spvc_compiler_set_decoration(compiler, v.var, SpvDecorationLocation, varying.location);
                    }
                    else
                    {
                        varying.glName = std::string(consumer) + "_" + semanticName(v.param);
                        // The 0 in the table is only a filler: with the decoration gone, the
                        // linker matches this variable by name.
                        varying.location = 0;
                        spvc_compiler_unset_decoration(compiler, v.var, SpvDecorationLocation);
                    }
                    spvc_compiler_set_name(compiler, v.var, varying.glName.c_str());
                }
                out.outputs.push_back(varying);
            }
            for (int i = 0; i < 3; ++i)
            {
                // An axis reported as 0 becomes 1, so a stage without a thread group reports 1, 1,
                // 1 and a product of the three is never 0.
                out.threadGroup[i] = std::max<std::uint32_t>(1, analysis.reflection.threadGroup[i]);
            }

            spvc_compiler_options options = nullptr;
            if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
            {
                error = context.lastError();
                return false;
            }
            // Asks for desktop GLSL 4.50 without ES or Vulkan syntax, which is the form an OpenGL
            // driver accepts.
            spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
            // Clip space stays Direct3D's (the device sets GL's clip control to match), and SV_InstanceID is GL's
            // gl_InstanceID: both leave out the start instance.
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_FALSE);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_FALSE);
            spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SUPPORT_NONZERO_BASE_INSTANCE,
                                           SPVC_FALSE);
            // Options take effect only once installed, and that must come before the compile call.
            spvc_compiler_install_compiler_options(compiler, options);
            const char* glsl = nullptr;
            if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || glsl == nullptr)
            {
                error = "cannot express the shader in GLSL: " + context.lastError();
                return false;
            }
            // The compiled string belongs to the context, which is destroyed on return, so the
            // text is copied here. From this point on the work is done on out.glsl, not on the
            // module.
            out.glsl = glsl;
            if (!Detail::splitLargeSwitches(out.glsl, error))
            {
                return false;
            }
            std::vector<Detail::SUnrolledGuard> guards;
            // Rewrites the text in place and reports each guard it wrote. The guards name pieces
            // of the final text, and specialiseCounts later finds them by exact match, so a
            // further edit of those pieces would make them unfindable.
            Detail::unrollSamplerArrayLoops(out.glsl, &guards);
            for (const Detail::SUnrolledGuard& g : guards)
            {
                const std::size_t dot = g.bound.find('.');
                for (const Detail::SBlockInfo& block : analysis.blocks)
                {
                    // Compares the part before the dot with the whole instance name. For
                    // "ps_cb1_.count" only the block in register 1 matches; register 10 gives
                    // "ps_cb10_" and does not.
                    if (g.bound.compare(0, dot, prefix + "_cb" + std::to_string(block.reg) + "_") != 0)
                    {
                        continue;
                    }
                    // A bound that is no top-level member of the block yields no guard, and the
                    // GLSL goes on reading it from the buffer. The offset is the Direct3D one, so
                    // the value can be found in the bytes as the application laid them out.
                    for (const auto& [member, offset] : block.members)
                    {
                        if (g.bound.compare(dot + 1, std::string::npos, member) == 0)
                        {
                            out.countGuards.push_back({g.counter, g.bound, block.reg, offset, g.isUnsigned, g.first, g.end});
                        }
                    }
                }
            }

            // Members compared for equality select what the program does (the tone mapper's id): llvmpipe runs
            // every branch, so the program of a draw is made with the value too, and the branches not taken fold.
            for (const auto& [bound, isUnsigned] : comparedMembers(out.glsl, prefix))
            {
                // comparedMembers has already required exactly one dot, so the instance and member
                // names can be split here without another test.
                const std::size_t dot = bound.find('.');
                for (const Detail::SBlockInfo& block : analysis.blocks)
                {
                    if (bound.compare(0, dot, prefix + "_cb" + std::to_string(block.reg) + "_") != 0)
                    {
                        continue;
                    }
                    for (const auto& [member, offset] : block.members)
                    {
                        if (bound.compare(dot + 1, std::string::npos, member) == 0)
                        {
                            // The empty counter marks this guard as a selector, which
                            // specialiseCounts handles differently from a loop count. Its end is
                            // the highest value that will be written into the text.
                            out.countGuards.push_back({std::string(), bound, block.reg, offset, isUnsigned, 0, MaxSelectorValue});
                        }
                    }
                }
            }

            // Comparison sampling shows in the declared sampler type.
            for (SCombinedSampler& s : out.samplers)
            {
                // Looks for the declaration. The leading space and the ";" or "[" after the name
                // keep "ps_t1" from matching "ps_t10" or "ps_t1_s0".
                std::size_t at = out.glsl.find(" " + s.glName + (s.count > 1 ? "[" : ";"));
                if (at == std::string::npos)
                {
                    continue;
                }
                // Takes the text from the preceding line break up to the name, such as "uniform
                // sampler2DShadow", so a "Shadow" elsewhere in the program has no effect.
                std::size_t lineStart = out.glsl.rfind('\n', at);
                std::string line = out.glsl.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart);
                s.shadow = line.find("Shadow") != std::string::npos;
            }
            return true;
        }
    } // namespace ShaderTranslationDetail

    // Builds the cache key: one byte for the stage, the five header words, then the instructions
    // in order, leaving out OpName for variables local to a function. Those names do not change
    // what the program computes. Returns an empty string when the object cannot be read or its
    // instruction lengths do not add up.
    std::string programIdentity(const void* code, std::size_t size)
    {
        Detail::SCodeObject object;
        std::string error;
        if (!Detail::readCodeObject(code, size, object, error) || object.spirv.size() < 5)
        {
            return {};
        }
        const std::vector<std::uint32_t>& words = object.spirv;
        // Numbers from the SPIR-V specification: two opcodes and the Function storage class.
        constexpr std::uint32_t OpName = 5, OpVariable = 59, StorageFunction = 7;
        // Instructions from the header on; a malformed length ends the walk.
        auto forEach = [&words](auto&& visit)
        {
            // An instruction's first word holds its length in words in the upper half and its
            // opcode in the lower. 0x0004003B is therefore opcode 59, OpVariable, four words long.
            for (std::size_t at = 5; at < words.size();)
            {
                const std::uint32_t count = words[at] >> 16;
                // A length of 0 would repeat this step for ever, and one past the end would let
                // the visitor read outside the module.
                if (count == 0 || at + count > words.size())
                {
                    return false;
                }
                visit(at, words[at] & 0xFFFF, count);
                at += count;
            }
            return true;
        };
        // Two walks are needed because SPIR-V puts its names ahead of the functions: when an
        // OpName comes by, it is not yet known whether its target is a local variable.
        std::set<std::uint32_t> locals;
        const bool whole = forEach(
            [&](std::size_t at, std::uint32_t op, std::uint32_t count)
            {
                // The words after the first are the result type, the result id and the storage
                // class, hence offsets 2 and 3.
                if (op == OpVariable && count >= 4 && words[at + 3] == StorageFunction)
                {
                    locals.insert(words[at + 2]);
                }
            });
        if (!whole)
        {
            return {};
        }
        // The stage goes first, so equal words compiled for different stages get different keys.
        std::string identity(1, static_cast<char>(object.kind));
        identity.reserve(1 + words.size() * 4);
        identity.append(reinterpret_cast<const char*>(words.data()), 5 * 4);
        forEach(
            [&](std::size_t at, std::uint32_t op, std::uint32_t count)
            {
                // Word 1 of OpName is the id being named. Names of other ids stay in the key.
                if (op == OpName && count >= 2 && locals.count(words[at + 1]) != 0)
                {
                    return;
                }
                identity.append(reinterpret_cast<const char*>(words.data() + at), count * 4);
            });
        return identity;
    }

    // Does the work behind a cache miss. On false, out is empty and error holds the reason; on
    // true, error is not filled in by a failed first attempt.
    static bool translateUncached(const void* code, std::size_t size, STranslatedShader& out, std::string& error,
                                  TShaderKind nextStage)
    {
        out = STranslatedShader();
        Detail::SCodeObject object;
        if (!Detail::readCodeObject(code, size, object, error))
        {
            return false;
        }
        const TShaderKind kind = object.kind;
        if (kind == TShaderKind::Hull || kind == TShaderKind::Domain)
        {
            error = "hull and domain shaders cannot be translated to GLSL";
            return false;
        }
        // This applies to whatever kind the code has, so callers translating pixel, geometry or
        // compute code also have to pass Pixel or Geometry.
        if (nextStage != TShaderKind::Pixel && nextStage != TShaderKind::Geometry)
        {
            error = "a vertex shader can only feed a geometry or a pixel shader";
            return false;
        }
        out.kind = kind;
        // A module that fails validation is turned down at once and does not get the legalised
        // second attempt.
        if (!Detail::validateModule(object.spirv, error))
        {
            return false;
        }
        if (ShaderTranslationDetail::translateModule(object.spirv, kind, nextStage, out, error))
        {
            return true;
        }
        // Resources reached through function parameters or loop counters resolve once the module is
        // legalised; the first error stands when that does not help.
        std::vector<std::uint32_t> legal;
        // The second attempt has its own result and error, so a failure there cannot overwrite the
        // message of the first.
        STranslatedShader retry;
        std::string retryError;
        if (Detail::legaliseModule(object.spirv, legal) &&
            ShaderTranslationDetail::translateModule(legal, kind, nextStage, retry, retryError))
        {
            out = std::move(retry);
            // The first attempt's message is still in error and would otherwise accompany a
            // successful result.
            error.clear();
            return true;
        }
        // A failed attempt may have left names and tables behind; the caller gets an empty shader
        // instead.
        out = STranslatedShader();
        return false;
    }

    namespace
    {
        // Every device of a process translates the same code objects again when it builds the same pipelines, and
        // legalising one module can take a tenth of a second. A translation depends on nothing but the code and the
        // next stage, so the latest ones are kept, up to a bound on their size. They are kept by program identity:
        // code objects that differ only in the names of function variables (a material compiled twice) share one
        // translation, whose GLSL carries the first one's names, so that they are translated once and their GLSL
        // is one text to the GL compiler's cache too.
        class CTranslationCache
        {
        public:
            // Failures are cached like successes, together with their message, so bad code is not
            // translated again on each request. The mutex is held for the map only. Two threads
            // may thus translate the same code at once, and the first to insert wins.
            bool translate(const void* code, std::size_t size, STranslatedShader& out, std::string& error,
                           TShaderKind nextStage)
            {
                std::string key = programIdentity(code, size);
                // A malformed object has no identity: its bytes stand for it, with a mark no identity starts with.
                if (key.empty())
                {
                    key.assign(1, '\xff');
                    key.append(static_cast<const char*>(code), size);
                }
                // The next stage decides the names of a vertex shader's outputs, so the same code
                // feeding a geometry or a pixel shader needs two entries.
                key += static_cast<char>(nextStage);
                {
                    // The inner braces drop the lock before the slow part below.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    auto found = m_entries.find(key);
                    if (found != m_entries.end())
                    {
                        // Copied out under the lock, since another thread may evict the entry as
                        // soon as it is released.
                        out = found->second.shader;
                        error = found->second.error;
                        return found->second.ok;
                    }
                }
                SEntry entry;
                // When this holds no cache, the result is kept in memory only.
                const std::optional<Detail::CDiskCache> disk = Detail::CDiskCache::fromEnvironment();
                std::string kept;
                Detail::CDiskCache::CClaim claim;
                if (!disk || !disk->loadOrClaim("translate", key, kept, claim) || !decodeEntry(kept, entry))
                {
                    // A decode that failed halfway may have filled some fields, so the entry
                    // starts afresh.
                    entry = SEntry();
                    entry.ok = translateUncached(code, size, entry.shader, entry.error, nextStage);
                    if (disk)
                    {
                        disk->store("translate", key, encodeEntry(entry));
                    }
                }
                // Comes after the store, so the claim lasts until the new entry has been handed to
                // the disk cache.
                claim.release();
                // The caller's copies and the cost are taken now because the entry is moved into
                // the map below.
                out = entry.shader;
                error = entry.error;
                const bool ok = entry.ok;
                const std::size_t bytes = cost(key, entry);
                std::lock_guard<std::mutex> lock(m_mutex);
                // An entry larger than the whole budget is returned but not kept. If another
                // thread inserted the same key meanwhile, emplace does nothing, and neither the
                // order nor the byte count may change then.
                if (bytes <= MaxBytes && m_entries.emplace(key, std::move(entry)).second)
                {
                    m_order.push_back(std::move(key));
                    m_bytes += bytes;
                    // Evicts in order of insertion; a hit does not renew an entry. The loop stops
                    // at the new entry at the latest, since that one alone fits the bound.
                    while (m_bytes > MaxBytes)
                    {
                        auto oldest = m_entries.find(m_order.front());
                        // The cost is worked out before the erase, while the key and the entry
                        // still exist.
                        m_bytes -= cost(oldest->first, oldest->second);
                        m_entries.erase(oldest);
                        m_order.pop_front();
                    }
                }
                return ok;
            }

        private:
            struct SEntry
            {
                // False marks a remembered failure, whose reason is in error.
                bool ok = false;
                STranslatedShader shader;
                std::string error;
            };

            // Counts the long strings and leaves out the tables, so the bound is approximate.
            // Eviction computes it again, so it has to give the same number as at insertion;
            // entries are not modified in between.
            static std::size_t cost(const std::string& key, const SEntry& entry)
            {
                return key.size() + entry.shader.glsl.size() + entry.error.size();
            }

            // An entry as kept on disk: every field of the translation, in declaration order.
            static std::string encodeEntry(const SEntry& entry)
            {
                using Detail::appendField;
                using Detail::appendNumber;
                // Nothing in the output names its fields, so decodeEntry must read the same fields
                // in the same order and widths. A change to one function needs the same change in
                // the other.
                const STranslatedShader& t = entry.shader;
                std::string out;
                appendNumber(out, entry.ok ? 1 : 0);
                appendField(out, entry.error);
                appendNumber(out, std::uint64_t(t.kind));
                appendField(out, t.glsl);
                appendNumber(out, t.uniformBlocks.size());
                for (const SUniformBlock& b : t.uniformBlocks)
                {
                    appendNumber(out, b.reg);
                    appendField(out, b.glName);
                    appendNumber(out, b.d3dSize);
                    appendNumber(out, b.glSize);
                    // Lists are written as their length followed by the elements, which lets the
                    // reader size the vector first.
                    appendNumber(out, b.ranges.size());
                    for (const SCopyRange& r : b.ranges)
                    {
                        appendNumber(out, r.d3dOffset);
                        appendNumber(out, r.glOffset);
                        appendNumber(out, r.size);
                    }
                }
                appendNumber(out, t.samplers.size());
                for (const SCombinedSampler& c : t.samplers)
                {
                    appendField(out, c.glName);
                    appendNumber(out, c.textureReg);
                    // Goes through 32 bits because the number written is unsigned: -1 becomes
                    // 4294967295. Widened directly to 64 bits it would exceed the reader's limit.
                    appendNumber(out, std::uint32_t(c.samplerReg));
                    appendNumber(out, std::uint64_t(c.kind));
                    appendNumber(out, c.shadow ? 1 : 0);
                    appendNumber(out, c.count);
                    appendNumber(out, c.samplerArray ? 1 : 0);
                }
                appendNumber(out, t.images.size());
                for (const SImageBinding& i : t.images)
                {
                    appendField(out, i.glName);
                    appendNumber(out, i.reg);
                    appendNumber(out, std::uint64_t(i.kind));
                }
                appendNumber(out, t.storageBuffers.size());
                for (const SStorageBuffer& b : t.storageBuffers)
                {
                    appendField(out, b.glName);
                    appendNumber(out, b.reg);
                    appendNumber(out, b.uav ? 1 : 0);
                    appendNumber(out, b.stride);
                }
                for (const std::vector<SVarying>* list : {&t.inputs, &t.outputs})
                {
                    appendNumber(out, list->size());
                    for (const SVarying& v : *list)
                    {
                        appendField(out, v.semantic);
                        appendNumber(out, v.index);
                        appendNumber(out, v.location);
                        appendField(out, v.glName);
                        appendNumber(out, v.components);
                        appendNumber(out, v.componentType);
                        appendNumber(out, v.systemValue ? 1 : 0);
                    }
                }
                // The array has a fixed size, so no length is written.
                for (std::uint32_t size : t.threadGroup)
                {
                    appendNumber(out, size);
                }
                appendNumber(out, t.countGuards.size());
                for (const SCountGuard& g : t.countGuards)
                {
                    appendField(out, g.counter);
                    appendField(out, g.bound);
                    appendNumber(out, g.reg);
                    appendNumber(out, g.d3dOffset);
                    appendNumber(out, g.isUnsigned ? 1 : 0);
                    appendNumber(out, g.first);
                    appendNumber(out, g.end);
                }
                return out;
            }

            // Reads what encodeEntry wrote; false on anything short, long or out of range.
            static bool decodeEntry(const std::string& in, SEntry& entry)
            {
                std::size_t at = 0;
                // Once this turns false it stays false: later numbers read as 0 and later texts
                // are left alone. Lists then get length 0, so the function can run to its end
                // without a check after each field.
                bool ok = true;
                auto number = [&](std::uint64_t limit) -> std::uint64_t
                {
                    std::uint64_t v = 0;
                    // The limit is inclusive and tested on the full 64-bit value, before the
                    // callers narrow it, so an oversized number is refused instead of truncated.
                    ok = ok && Detail::readNumber(in, at, v) && v <= limit;
                    return ok ? v : 0;
                };
                auto text = [&](std::string& field) { ok = ok && Detail::readField(in, at, field); };
                // A count is bounded by the bytes left, so a damaged one cannot ask for a huge allocation.
                auto count = [&] { return number(in.size() - std::min(at, in.size())); };
                constexpr std::uint64_t U32 = 0xFFFFFFFFu;
                STranslatedShader& t = entry.shader;
                entry.ok = number(1) != 0;
                text(entry.error);
                // Compute serves as the highest valid kind, as Buffer does for the sampler kinds
                // below. A kind added after either would be refused here until the limit is
                // raised.
                t.kind = TShaderKind(number(std::uint64_t(TShaderKind::Compute)));
                text(t.glsl);
                t.uniformBlocks.resize(count());
                for (SUniformBlock& b : t.uniformBlocks)
                {
                    b.reg = std::uint32_t(number(U32));
                    text(b.glName);
                    b.d3dSize = std::uint32_t(number(U32));
                    b.glSize = std::uint32_t(number(U32));
                    b.ranges.resize(count());
                    for (SCopyRange& r : b.ranges)
                    {
                        r.d3dOffset = std::uint32_t(number(U32));
                        r.glOffset = std::uint32_t(number(U32));
                        r.size = std::uint32_t(number(U32));
                    }
                }
                t.samplers.resize(count());
                for (SCombinedSampler& c : t.samplers)
                {
                    text(c.glName);
                    c.textureReg = std::uint32_t(number(U32));
                    // Reverses the 32-bit detour of the writer: 4294967295 becomes -1 again.
                    c.samplerReg = std::int32_t(std::uint32_t(number(U32)));
                    c.kind = TSamplerKind(number(std::uint64_t(TSamplerKind::Buffer)));
                    c.shadow = number(1) != 0;
                    c.count = std::uint32_t(number(U32));
                    c.samplerArray = number(1) != 0;
                }
                t.images.resize(count());
                for (SImageBinding& i : t.images)
                {
                    text(i.glName);
                    i.reg = std::uint32_t(number(U32));
                    i.kind = TSamplerKind(number(std::uint64_t(TSamplerKind::Buffer)));
                }
                t.storageBuffers.resize(count());
                for (SStorageBuffer& b : t.storageBuffers)
                {
                    text(b.glName);
                    b.reg = std::uint32_t(number(U32));
                    b.uav = number(1) != 0;
                    b.stride = std::uint32_t(number(U32));
                }
                for (std::vector<SVarying>* list : {&t.inputs, &t.outputs})
                {
                    list->resize(count());
                    for (SVarying& v : *list)
                    {
                        text(v.semantic);
                        v.index = std::uint32_t(number(U32));
                        v.location = std::uint32_t(number(U32));
                        text(v.glName);
                        v.components = std::uint32_t(number(U32));
                        v.componentType = std::uint8_t(number(0xFF));
                        v.systemValue = number(1) != 0;
                    }
                }
                for (std::uint32_t& size : t.threadGroup)
                {
                    size = std::uint32_t(number(U32));
                }
                t.countGuards.resize(count());
                for (SCountGuard& g : t.countGuards)
                {
                    text(g.counter);
                    text(g.bound);
                    g.reg = std::uint32_t(number(U32));
                    g.d3dOffset = std::uint32_t(number(U32));
                    g.isUnsigned = number(1) != 0;
                    g.first = std::uint32_t(number(U32));
                    g.end = std::uint32_t(number(U32));
                }
                // Bytes left over also count as damage, so a longer entry with a valid beginning
                // is refused.
                return ok && at == in.size();
            }

            // 32 MiB, or 33,554,432 bytes, summed over keys, GLSL and error texts.
            static constexpr std::size_t MaxBytes = 32u << 20;
            // Guards the three members below, which have to change together.
            std::mutex m_mutex;
            std::unordered_map<std::string, SEntry> m_entries;
            // Holds the key of each entry in m_entries once, oldest at the front.
            std::deque<std::string> m_order;
            // The sum of cost() over the entries in the map.
            std::size_t m_bytes = 0;
        };
    } // namespace

    bool translateShader(const void* code, std::size_t size, STranslatedShader& out, std::string& error,
                         TShaderKind nextStage)
    {
        // Created on the first call, which C++ makes thread-safe for a local static, and shared by
        // every caller in the process.
        static CTranslationCache cache;
        return cache.translate(code, size, out, error, nextStage);
    }

    // counts[i] is the value for guards[i]; if the lists differ in length, the surplus is ignored.
    // Works on a copy, so one translation can be specialised again with other values.
    std::string specialiseCounts(const std::string& glsl, const std::vector<SCountGuard>& guards,
                                 const std::vector<std::int64_t>& counts)
    {
        std::string text = glsl;
        for (std::size_t i = 0; i < guards.size() && i < counts.size(); ++i)
        {
            const SCountGuard& g = guards[i];
            if (g.counter.empty())
            {
                // A selector: every read of the member becomes its value.
                if (counts[i] < 0 || counts[i] > g.end)
                {
                    // A value outside 0 to g.end leaves the reads in place, so the program still
                    // takes it from the constant buffer and stays correct for any value.
                    continue;
                }
                // With an unsigned member holding 3, "if (ps_cb0_.id == 1u)" becomes "if (3u ==
                // 1u)", which the GL compiler can fold. The suffix keeps both sides of the
                // comparison the same type.
                const std::string value = std::to_string(counts[i]) + (g.isUnsigned ? "u" : "");
                for (std::size_t at = text.find(g.bound); at != std::string::npos; at = text.find(g.bound, at))
                {
                    const std::size_t end = at + g.bound.size();
                    // Only a whole name is replaced: with "ps_cb0_.id" as the bound, "ps_cb0_.id2"
                    // is stepped over.
                    if ((at > 0 && isIdentifierCharacter(text[at - 1])) ||
                        (end < text.size() && isIdentifierCharacter(text[end])))
                    {
                        at = end;
                        continue;
                    }
                    text.replace(at, g.bound.size(), value);
                    // Continues behind the inserted number, so the search does not go over it
                    // again.
                    at += value.size();
                }
                continue;
            }
            // A loop count is clamped rather than skipped: with an end of 8, -2 becomes 0 and 20
            // becomes 8.
            const std::int64_t count = std::clamp<std::int64_t>(counts[i], 0, g.end);
            // Both texts come from the same helper and differ only in the bound. The first has to
            // equal the guard in the GLSL character for character, or nothing is replaced.
            const std::string from = Detail::unrolledGuardText(g.counter, g.bound);
            const std::string to = Detail::unrolledGuardText(g.counter, std::to_string(count) + (g.isUnsigned ? "u" : ""));
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            {
                text.replace(at, from.size(), to);
            }
        }
        return text;
    }
} // namespace Orvane::D3DCompiler
