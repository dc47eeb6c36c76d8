/*
 * Turns Direct3D 11 pipeline state plus a draw or dispatch call into OpenGL commands. A draw maps
 * the topology, finds or links a program for the bound shaders, then sets fixed-function state,
 * framebuffer, resources and vertex input before the GL draw; a dispatch needs only the program
 * and resources. Shader objects, programs, vertex arrays and framebuffers are cached under the
 * uids of the Direct3D objects they stand for, and the forget methods drop the entries of a uid.
 * Programs are also found by content, so equal code shares one program and a program can outlive
 * its shaders. Construction, destruction and nearly all methods call OpenGL, so its context must
 * be current.
 */
#include "Platform/D3D11/CGLPipeline.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPassCosts.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

// Must come before the include: glcorearb.h declares the functions as callable prototypes only
// when this is defined, and otherwise gives just the pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string_view>
#include <strings.h>
#include <vector>

namespace Orvane::D3D11
{
    namespace
    {
        using D3DCompiler::STranslatedShader;
        using D3DCompiler::TShaderKind;

        // bindResources binds as many bytes of this buffer as a uniform block is long, so the size
        // must cover the largest block a shader can declare.
        constexpr std::uint32_t ZeroBufferSize = 65536;
        // Linked programs whose shaders died, kept for shaders made again from the same code (the next test's
        // device, a renderer making its materials again): llvmpipe's machine code lives with the program.
        constexpr std::size_t KeptProgramLimit = 256;
        // On reaching this number bindFramebuffer empties the whole cache: with 64 entries held,
        // the next new combination deletes all of them and starts again at one.
        constexpr std::uint32_t FramebufferCacheLimit = 64;

        // A pass for the cost report: its shader, the resources it draws into and its viewport's size.
        std::string passName(const SPipelineState& s, TShaderStage stage)
        {
            const CShader* shader = s.m_stages[std::uint32_t(stage)].m_shader.get();
            // A draw without a pixel shader, such as a depth-only pass, goes by its vertex
            // shader's name.
            if (shader == nullptr && stage == TShaderStage::Pixel)
            {
                shader = s.m_stages[std::uint32_t(TShaderStage::Vertex)].m_shader.get();
            }
            std::string name = shader != nullptr ? shader->getDebugName() : std::string("(no shader)");
            // Render targets and viewport have no part in a dispatch, so its name ends here.
            if (stage == TShaderStage::Compute)
            {
                return "dispatch " + name;
            }
            // The arrow stands before the first output only and turns into a comma after it,
            // giving "name -> A, B, depth D 1280x720", or "name -> depth D 1024x1024" when no
            // render target is bound.
            const char* arrow = " -> ";
            for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
            {
                if (const CRenderTargetView* v = s.m_renderTargets[i].get())
                {
                    name += arrow + passCostName(*v->resource());
                    arrow = ", ";
                }
            }
            if (const CDepthStencilView* d = s.m_depthStencilView.get())
            {
                name += std::string(arrow) + "depth " + passCostName(*d->resource());
            }
            char size[48];
            // Only the first viewport is named, rounded to whole pixels; snprintf cuts the text to
            // the array if the numbers are very long.
            std::snprintf(size, sizeof(size), " %.0fx%.0f", double(s.m_viewports[0].m_width),
                          double(s.m_viewports[0].m_height));
            return name + size;
        }

        // Draws of one pixel shader into the same views are one pass: the lights drawn into the light buffer one
        // after another are charged apart.
        std::uint64_t passKeyOf(const SPipelineState& s)
        {
            // An empty slot counts as 0. The sum is unsigned and may wrap, which does no harm
            // because the key is only compared.
            std::uint64_t key = s.m_depthStencilView ? s.m_depthStencilView->uid() : 0;
            for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
            {
                // Multiplying before adding makes the slot matter: with no depth view, uid 5 in
                // slot 0 and nothing in slot 1 gives 5 * 1000003 after two steps, while the
                // reverse gives 5.
                key = key * 1000003u + (s.m_renderTargets[i] ? s.m_renderTargets[i]->uid() : 0);
            }
            const CShader* pixel = s.m_stages[std::uint32_t(TShaderStage::Pixel)].m_shader.get();
            key = key * 1000003u + (pixel != nullptr ? pixel->uid() : 0);
            // The first argument separates draws (1) from dispatches (2), so a folded draw key is
            // not mistaken for the uid of a compute shader.
            return passKey(1, key);
        }

        // Indexes by the number of the Direct3D stage, so the table must keep the order of
        // TShaderStage: vertex, hull, domain, geometry, pixel, compute. Hull becomes tessellation
        // control and domain becomes tessellation evaluation. The stage must be below
        // ShaderStageCount.
        GLenum glShaderType(std::uint32_t stage)
        {
            static const GLenum types[ShaderStageCount] = {GL_VERTEX_SHADER,          GL_TESS_CONTROL_SHADER,
                                                           GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER,
                                                           GL_FRAGMENT_SHADER,        GL_COMPUTE_SHADER};
            return types[stage];
        }

        // Folds both sizes and every copy range, in order, into one number. uniformSource finds a
        // buffer's converted copy by this number alone, so blocks of equal layout share a copy
        // even across programs, and any field that changes the copied bytes has to be mixed in
        // here.
        std::uint64_t layoutHash(const D3DCompiler::SUniformBlock& b)
        {
            std::uint64_t h = 1469598103934665603ull;
            auto mix = [&](std::uint32_t v)
            {
                h ^= v;
                h *= 1099511628211ull;
            };
            mix(b.d3dSize);
            mix(b.glSize);
            for (const D3DCompiler::SCopyRange& r : b.ranges)
            {
                mix(r.d3dOffset);
                mix(r.glOffset);
                mix(r.size);
            }
            return h;
        }

        // Gives the GL primitive mode and, for patch lists, the control points per patch; patch
        // stays 0 for everything else, which tells draw to leave GL_PATCH_VERTICES alone. Returns
        // false, with mode untouched, for a topology without a counterpart, and draw then skips
        // the call.
        bool glTopology(TPrimitiveTopology t, GLenum& mode, GLint& patch)
        {
            // The numeric value is needed for the adjacency and patch forms, which are matched by
            // their Direct3D numbers below.
            const auto v = static_cast<std::uint32_t>(t);
            patch = 0;
            switch (t)
            {
            case TPrimitiveTopology::PointList:
                mode = GL_POINTS;
                return true;
            case TPrimitiveTopology::LineList:
                mode = GL_LINES;
                return true;
            case TPrimitiveTopology::LineStrip:
                mode = GL_LINE_STRIP;
                return true;
            case TPrimitiveTopology::TriangleList:
                mode = GL_TRIANGLES;
                return true;
            case TPrimitiveTopology::TriangleStrip:
                mode = GL_TRIANGLE_STRIP;
                return true;
            default:
                break;
            }
            // Adjacency forms.
            switch (v)
            {
            case 10:
                mode = GL_LINES_ADJACENCY;
                return true;
            case 11:
                mode = GL_LINE_STRIP_ADJACENCY;
                return true;
            case 12:
                mode = GL_TRIANGLES_ADJACENCY;
                return true;
            case 13:
                mode = GL_TRIANGLE_STRIP_ADJACENCY;
                return true;
            default:
                break;
            }
            // Patch lists of 1 to 32 control points are numbered 33 to 64, so value 35 gives
            // patches of 35 - 32 = 3 points.
            if (v >= 33 && v <= 64)
            {
                mode = GL_PATCHES;
                patch = GLint(v - 32);
                return true;
            }
            return false;
        }

        // The GL target a GLSL sampler of this kind reads from. bindResources compares it with the
        // target of the bound view and leaves the unit empty when they differ.
        GLenum glSamplerTarget(D3DCompiler::TSamplerKind kind)
        {
            using D3DCompiler::TSamplerKind;
            switch (kind)
            {
            case TSamplerKind::Tex1D:
                return GL_TEXTURE_1D;
            case TSamplerKind::Tex1DArray:
                return GL_TEXTURE_1D_ARRAY;
            case TSamplerKind::Tex2D:
                return GL_TEXTURE_2D;
            case TSamplerKind::Tex2DArray:
                return GL_TEXTURE_2D_ARRAY;
            case TSamplerKind::Tex2DMS:
                return GL_TEXTURE_2D_MULTISAMPLE;
            case TSamplerKind::Tex2DMSArray:
                return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            case TSamplerKind::Tex3D:
                return GL_TEXTURE_3D;
            case TSamplerKind::Cube:
                return GL_TEXTURE_CUBE_MAP;
            case TSamplerKind::CubeArray:
                return GL_TEXTURE_CUBE_MAP_ARRAY;
            case TSamplerKind::Buffer:
                return GL_TEXTURE_BUFFER;
            }
            // Reached only by a value outside the enumerators. The switch has no default, so
            // compilers can warn about a kind added without a case.
            return GL_TEXTURE_2D;
        }

        // One linked program and where its Direct3D registers go.
        struct SProgram
        {
            // Nothing deletes this name when the struct is destroyed: whoever drops the last
            // reference must call glDeleteProgram or put the program among the kept ones.
            GLuint m_name = 0;
            struct SBlock
            {
                // m_binding is the program-wide uniform-buffer binding worked out from stage and
                // register; m_glSize is the block's size as GLSL lays it out, m_d3dSize its size
                // in the Direct3D constant buffer.
                std::uint32_t m_stage, m_reg, m_binding, m_glSize, m_d3dSize;
                // Empty when both layouts agree, in which case a large enough buffer is bound
                // directly and nothing is converted.
                std::vector<D3DCompiler::SCopyRange> m_ranges;
                // The layoutHash of the block, under which the converted copy is looked up on the
                // buffer.
                std::uint64_t m_layout;
            };
            struct STexture
            {
                std::uint32_t m_unit, m_stage, m_textureReg;
                // Negative when the texture is read without a sampler, as by a texel fetch.
                std::int32_t m_samplerReg;
                GLenum m_target; // what the GLSL sampler reads
            };
            struct SImage
            {
                std::uint32_t m_unit, m_stage, m_reg;
            };
            struct SStorage
            {
                std::uint32_t m_binding, m_stage, m_reg;
                // Chooses the register space of m_reg: unordered access views when true, the
                // stage's shader resources when false.
                bool m_uav;
            };
            std::vector<SBlock> m_blocks;
            std::vector<STexture> m_textures;
            std::vector<SImage> m_images;
            std::vector<SStorage> m_storage;
            // Kept from the vertex shader's translation so that vertexArray can match input layout
            // elements to attribute locations by semantic.
            std::vector<D3DCompiler::SVarying> m_vertexInputs;
            bool m_hasPixel = false;
            // Makes draw issue a memory barrier afterwards; dispatch issues one regardless.
            bool m_writesMemory = false;
            // While the program is live, m_liveByContent holds a view into this string, so it must
            // not be changed or moved from until that entry is erased.
            std::string m_content; // see contentOf
        };

        // Programs are linked per combination of shaders, the counts their unrolled loops run to (countsOf) and,
        // for the pixel shader, the render targets that store alpha alone (A8).
        struct SProgramKey
        {
            // 0 marks a stage that takes no part, so a shader's uid must not be 0.
            std::array<std::uint64_t, ShaderStageCount> m_uids{};
            std::uint32_t m_alphaTargets = 0;
            std::array<std::uint32_t, ShaderStageCount> m_counts{}; // see countsOf
            bool operator<(const SProgramKey& o) const
            {
                // Compares uids, then alpha targets, then counts. Every field that changes the
                // linked program has to take part, or two variants would fall on the same map
                // entry.
                if (m_uids != o.m_uids)
                {
                    return m_uids < o.m_uids;
                }
                return m_alphaTargets != o.m_alphaTargets ? m_alphaTargets < o.m_alphaTargets : m_counts < o.m_counts;
            }
        };

        // The counts a shader's unrolled loops run to in a draw, and the values of its selectors, four bits each
        // for its first eight: 1 + the value in the bound constant buffer, at most the loop's end; UnknownCount
        // where the buffer's bytes are not known or a selector's value is past its end (the program then reads the
        // member, as the shader made at creation does). 0 for a shader without either.
        constexpr std::uint32_t UnknownCount = 0;
        // Counts are stored as 1 + value in four bits, so 1 + 14 = 15 is the largest that fits.
        constexpr std::uint32_t MaxCount = 14;
        // Eight guards of four bits fill the 32-bit key; guards past the eighth are left reading
        // their member in the constant buffer.
        constexpr std::size_t CountedGuards = 8;

        // Packs guard i into bits 4i to 4i + 3, the order in which shaderObject unpacks them. Two
        // guards with values 3 and 5 become 4 and 6, giving the key 0x64. It runs for each draw,
        // because a write to a constant buffer can change which program is right.
        std::uint32_t countsOf(const CShader& shader, const SStageState& stage)
        {
            const std::vector<D3DCompiler::SCountGuard>& guards = shader.translation().countGuards;
            std::uint32_t key = 0;
            for (std::size_t i = 0; i < guards.size() && i < CountedGuards; ++i)
            {
                const D3DCompiler::SCountGuard& g = guards[i];
                std::uint32_t count = UnknownCount;
                // A register past the slots counts as unbound, and so as zeros.
                const CBuffer* buffer = g.reg < ConstantBufferSlots ? stage.m_constantBuffers[g.reg].get() : nullptr;
                // A guard whose end exceeds MaxCount would not fit its four bits and stays
                // UnknownCount.
                if (g.end <= MaxCount)
                {
                    std::int64_t value = 0; // an unbound or short buffer reads as zeros
                    const std::uint8_t* bytes = buffer != nullptr ? buffer->_glConstants() : nullptr;
                    // The buffer is bound but its contents are not available on the CPU, so
                    // nothing can be assumed about the value; the negative number turns into
                    // UnknownCount below.
                    if (buffer != nullptr && bytes == nullptr)
                    {
                        value = -1;
                    }
                    else if (bytes != nullptr && g.d3dOffset + 4 <= buffer->desc().m_byteWidth)
                    {
                        std::uint32_t word = 0;
                        // Copied bytewise because the offset into a byte array gives no promise of
                        // alignment for a 32-bit read.
                        std::memcpy(&word, bytes + g.d3dOffset, 4);
                        // Widening to 64 bits keeps both readings apart: the word 0xFFFFFFFF is
                        // 4294967295 when unsigned and -1 when signed.
                        value = g.isUnsigned ? std::int64_t(word) : std::int64_t(std::int32_t(word));
                        // An empty counter name marks a selector rather than a loop count. A
                        // negative selector is left negative and so becomes unknown, like one past
                        // its end.
                        if (g.counter.empty())
                        {
                            // A selector past the values programs are made for reads its member.
                            value = value > std::int64_t(g.end) ? -1 : value;
                        }
                        else
                        {
                            // A negative count is none.
                            value = std::max<std::int64_t>(value, 0);
                        }
                    }
                    // The added 1 keeps a known value of 0 apart from UnknownCount. For a loop
                    // ending at 8, a value of 20 is clamped to 8 and stored as 9, so all larger
                    // values share one program.
                    count = value < 0 ? UnknownCount : 1 + std::uint32_t(std::min<std::int64_t>(value, g.end));
                }
                key |= count << (4 * i);
            }
            return key;
        }

        // What a program is made from: each stage's code and the key's variant of it. Programs of equal content
        // are the same program, whichever shader objects they were made for: the code is the shader's program
        // identity, and a shader made with a translation of its own (no code object) adds that translation's GLSL.
        std::string contentOf(const CShader* const (&shaders)[ShaderStageCount], const SProgramKey& key)
        {
            // The uids are left out on purpose, since they would make equal code from two shader
            // objects look different. Each piece is of fixed size or carries its length, so two
            // different inputs cannot run together into the same bytes.
            std::string content(reinterpret_cast<const char*>(&key.m_alphaTargets), sizeof(key.m_alphaTargets));
            const auto field = [&content](const std::string& bytes)
            {
                // The length in front keeps the borders between fields: "ab" followed by "c" would
                // otherwise read the same as "a" followed by "bc".
                const std::uint64_t size = bytes.size();
                content.append(reinterpret_cast<const char*>(&size), sizeof(size));
                content += bytes;
            };
            for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
            {
                // Written for absent stages too, so that the position of each stage in the string
                // stays clear.
                const char present = shaders[i] != nullptr ? 1 : 0;
                content += present;
                if (shaders[i] == nullptr)
                {
                    continue;
                }
                content.append(reinterpret_cast<const char*>(&key.m_counts[i]), sizeof(key.m_counts[i]));
                const std::string& identity = shaders[i]->programIdentity();
                field(identity);
                // Without an identity the code itself has to tell programs apart: the bytecode,
                // from which other forms are translated, and the GLSL that is used as it stands.
                if (identity.empty())
                {
                    field(std::string(shaders[i]->bytecode().begin(), shaders[i]->bytecode().end()));
                    field(shaders[i]->translation().glsl);
                }
            }
            return content;
        }

        // A8 lives in a red-only texture: a pixel shader drawing into one stores its output's alpha in red,
        // through a main that runs the shader's own and moves the alpha over. Empty when the source has no
        // main to wrap.
        std::string alphaOutputSource(const STranslatedShader& t, std::uint32_t alphaTargets)
        {
            const std::string entry = "void main()";
            const std::size_t at = t.glsl.find(entry);
            // The text must hold the entry point exactly once. With a second match it would be
            // unclear which one to rename, so the result is empty and shaderObject goes on with
            // the unwrapped shader.
            if (at == std::string::npos || t.glsl.find(entry, at + 1) != std::string::npos)
            {
                return {};
            }
            std::string source = t.glsl;
            // As the old main becomes an ordinary function, an early return inside it only goes
            // back to the new main, and the moves appended below still run.
            source.replace(at, entry.size(), "void ps_shaderMain_()");
            source += "\nvoid main()\n{\n    ps_shaderMain_();\n";
            for (const D3DCompiler::SVarying& o : t.outputs)
            {
                // Bit n of alphaTargets stands for render target n: with a mask of 2 only the
                // output at location 1 is rewritten. Outputs with fewer than four components have
                // no alpha to move, and naming it would not compile.
                if (!o.systemValue && o.location < RenderTargetSlots && (alphaTargets >> o.location & 1) &&
                    o.components == 4)
                {
                    source += "    " + o.glName + ".r = " + o.glName + ".a;\n";
                }
            }
            return source + "}\n";
        }

        // Attribute locations come from the vertex shader and formats from the input layout, so a
        // vertex array belongs to the pair. forgetShader and forgetInputLayout each match one
        // half.
        struct SVertexArrayKey
        {
            std::uint64_t m_layout, m_shader;
            bool operator<(const SVertexArrayKey& o) const
            {
                return m_layout != o.m_layout ? m_layout < o.m_layout : m_shader < o.m_shader;
            }
        };

        using TFramebufferKey = std::array<std::uint64_t, RenderTargetSlots + 1>;

        // What the fixed-function state of OpenGL holds, by object identity (0: the default state).
        struct SApplied
        {
            // While false, applyFixed sets every group again whatever the other fields say.
            bool m_valid = false;
            std::uint64_t m_blend = 0;
            float m_blendFactor[4] = {};
            std::uint32_t m_sampleMask = 0;
            // Whether the last draw had a pixel shader; without one, applyFixed masks all color
            // writes.
            bool m_colorWrites = true;
            bool m_identityBlend = false;
            std::uint32_t m_alphaTargets = 0;
            std::uint64_t m_depthStencil = 0;
            std::uint32_t m_stencilRef = 0;
            std::uint64_t m_raster = 0;
            SViewport m_viewports[ViewportSlots];
            // A count no draw has, so a comparison cannot match before any viewports were
            // recorded. The scissor count starts the same way.
            std::uint32_t m_viewportCount = 0xFFFFFFFF;
            SRect m_scissors[ViewportSlots];
            std::uint32_t m_scissorCount = 0xFFFFFFFF;
        };
    } // namespace

    // Holds the caches and the GL objects they own. Names in m_shaderObjects, m_programs,
    // m_vertexArrays and m_framebuffers are deleted explicitly by the methods, not by destructors,
    // so erasing an entry without releasing its name first would leak it.
    struct CGLPipeline::SImpl
    {
        // (uid, next stage | alpha targets << 8 | counts << 32)
        std::map<std::pair<std::uint64_t, std::uint64_t>, GLuint> m_shaderObjects;
        // Shaders made from the same text share one compiled object: the stage and text -> the object and
        // how many shaders hold it, and back.
        struct SSharedObject
        {
            GLuint m_name = 0;
            // One for each m_shaderObjects entry that names the object; at zero the object is
            // deleted.
            std::size_t m_users = 0;
        };
        std::unordered_map<std::string, SSharedObject> m_objectsByText;
        // The way back from m_objectsByText; both maps gain and lose an object together. Only
        // objects from compileShader are listed, and variants made by shaderObject belong to their
        // single cache entry.
        std::unordered_map<GLuint, std::string> m_textOfObject;
        // Keys of equal content share one program (contentOf).
        std::map<SProgramKey, std::shared_ptr<SProgram>> m_programs;
        // The weak pointer does not count as a user, so releaseProgram can tell from use_count
        // when the last key has let go.
        std::unordered_map<std::string_view, std::weak_ptr<SProgram>> m_liveByContent; // views of m_content
        // Programs no shader holds any more, by content, and their contents oldest first.
        // A kept program's content is its key alone; the order points at the keys.
        std::unordered_map<std::string, std::shared_ptr<SProgram>> m_keptPrograms;
        // Pointers to the keys of an unordered_map stay valid when it rehashes, but not once the
        // entry is erased, so an entry leaves this list before it leaves the map.
        std::vector<const std::string*> m_keptOrder;
        // Borrowed from m_programs to save the lookup when consecutive draws use the same program.
        // It must be cleared before the entry it came from goes.
        SProgram* m_lastProgram = nullptr;
        SProgramKey m_lastKey;
        std::map<SVertexArrayKey, GLuint> m_vertexArrays;
        std::map<TFramebufferKey, GLuint> m_framebuffers;
        GLuint m_emptyVertexArray = 0;
        GLuint m_zeroBuffer = 0;
        // Takes the writes of shaders whose writable storage buffer is unbound; its contents have
        // no meaning.
        GLuint m_scratchStorage = 0;
        GLuint m_scratchIndices = 0;
        // In bytes. The scratch index buffer only grows, so it settles at the largest size asked
        // for.
        std::uint32_t m_scratchIndexSize = 0;
        bool m_primitiveRestart = false; // GL_PRIMITIVE_RESTART_FIXED_INDEX as last set (off by default)
        GLuint m_defaultSampler = 0;
        SApplied m_applied;
        // Counts actual attempts, failed ones included; programs found live or kept are not
        // counted.
        std::size_t m_linkAttempts = 0;
        // Counts programs taken back out of m_keptPrograms.
        std::size_t m_programsTaken = 0;
        std::string m_lastLinkError;

        SProgram* program(const SPipelineState& s, bool compute, std::uint32_t alphaTargets);
        GLuint shaderObject(const CShader& shader, TShaderKind next, std::uint32_t alphaTargets, std::uint32_t counts,
                            std::string& log);
        std::shared_ptr<SProgram> link(const SPipelineState& s, bool compute, const SProgramKey& key);
        void bindResources(const SPipelineState& s, const SProgram& p, bool compute);
        GLuint uniformSource(CBuffer* buffer, const SProgram::SBlock& block);
        GLuint vertexArray(const SPipelineState& s, const SProgram& p);
        void applyFixed(CGLExecutor& e, const SPipelineState& s, bool pixelShader, std::uint32_t alphaTargets);
        void bindFramebuffer(const SPipelineState& s);
        void dropProgramsWith(std::uint64_t uid);
        void releaseShaderObject(GLuint name);
        void releaseProgram(std::shared_ptr<SProgram> p);
        void keepProgram(std::shared_ptr<SProgram> p);
    };

    // Makes the objects that stand in for unbound resources. They last as long as the pipeline and
    // beginDevice leaves them alone.
    CGLPipeline::CGLPipeline() : m(std::make_unique<SImpl>())
    {
        // Bound for draws without an input layout, because the core profile refuses to draw with
        // no vertex array bound.
        glCreateVertexArrays(1, &m->m_emptyVertexArray);
        glCreateBuffers(1, &m->m_zeroBuffer);
        std::vector<std::uint8_t> zeros(ZeroBufferSize, 0);
        // With flags 0 the storage can be neither mapped nor written by glNamedBufferSubData, so
        // it keeps its zeros as long as no shader is given it for writing.
        glNamedBufferStorage(m->m_zeroBuffer, ZeroBufferSize, zeros.data(), 0);
        glCreateBuffers(1, &m->m_scratchStorage);
        // Reuses the start of the zero array as initial data, so this size must not exceed
        // ZeroBufferSize.
        glNamedBufferStorage(m->m_scratchStorage, 4096, zeros.data(), 0);
        // Unbound sampler slots read with the platform's default sampler state.
        glCreateSamplers(1, &m->m_defaultSampler);
        glSamplerParameteri(m->m_defaultSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m->m_defaultSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        {
            glSamplerParameteri(m->m_defaultSampler, wrap, GL_CLAMP_TO_EDGE);
        }
    }

    // Walks every cache and releases its GL names; the maps themselves go with SImpl.
    CGLPipeline::~CGLPipeline()
    {
        // Several entries may name the same object; the count in releaseShaderObject sees to it
        // that glDeleteShader is called once.
        for (auto& [key, name] : m->m_shaderObjects)
        {
            m->releaseShaderObject(name);
        }
        // Live programs are reached by content, not through m_programs, where one program can sit
        // under several keys and would be deleted more than once.
        for (auto& [content, weak] : m->m_liveByContent)
        {
            if (const std::shared_ptr<SProgram> p = weak.lock())
            {
                glDeleteProgram(p->m_name);
            }
        }
        // A program is either live or kept, never both, so this loop meets none of those deleted
        // above.
        for (auto& [content, p] : m->m_keptPrograms)
        {
            glDeleteProgram(p->m_name);
        }
        for (auto& [key, name] : m->m_vertexArrays)
        {
            glDeleteVertexArrays(1, &name);
        }
        for (auto& [key, name] : m->m_framebuffers)
        {
            glDeleteFramebuffers(1, &name);
        }
        glDeleteVertexArrays(1, &m->m_emptyVertexArray);
        // The scratch index buffer may never have been made; its name is then 0, which
        // glDeleteBuffers ignores.
        const GLuint buffers[] = {m->m_zeroBuffer, m->m_scratchStorage, m->m_scratchIndices};
        glDeleteBuffers(3, buffers);
        glDeleteSamplers(1, &m->m_defaultSampler);
    }

    // Empties the caches that belong to one device, and starts the counters again. Programs move
    // to the kept list, from which link can take them back when the same code appears.
    void CGLPipeline::beginDevice()
    {
        // Whatever the last device made is gone, including what its dropped commands would have forgotten:
        // its programs are kept for the next, the rest goes.
        m->m_lastProgram = nullptr;
        // The pointers are moved out one by one, so a program held by several keys is kept when
        // the last of them lets go, and remembered failures (null) simply vanish.
        for (auto& [key, p] : m->m_programs)
        {
            m->releaseProgram(std::move(p));
        }
        m->m_programs.clear();
        // Linked programs do not need their shader objects any more, so deleting these leaves the
        // kept programs usable.
        for (auto& [key, name] : m->m_shaderObjects)
        {
            m->releaseShaderObject(name);
        }
        m->m_shaderObjects.clear();
        for (auto& [key, name] : m->m_vertexArrays)
        {
            glDeleteVertexArrays(1, &name);
        }
        m->m_vertexArrays.clear();
        for (auto& [key, name] : m->m_framebuffers)
        {
            glDeleteFramebuffers(1, &name);
        }
        m->m_framebuffers.clear();
        m->m_linkAttempts = 0;
        m->m_programsTaken = 0;
        m->m_lastLinkError.clear();
    }

    // Counts keys, not GL programs: keys that share a program count separately, remembered link
    // failures count too, and kept programs do not.
    std::size_t CGLPipeline::programCount() const
    {
        return m->m_programs.size();
    }

    // Stays at or below FramebufferCacheLimit.
    std::size_t CGLPipeline::framebufferCount() const
    {
        return m->m_framebuffers.size();
    }

    std::size_t CGLPipeline::linkAttempts() const
    {
        return m->m_linkAttempts;
    }

    std::size_t CGLPipeline::programsTaken() const
    {
        return m->m_programsTaken;
    }

    // Empty after a successful link. Reusing a live or kept program does not touch it, so it can
    // still hold the message of an earlier failure; beginDevice clears it.
    const std::string& CGLPipeline::lastLinkError() const
    {
        return m->m_lastLinkError;
    }

    // Compiles a shader at creation, sharing the object when the same stage and text were compiled
    // before. On failure it fills log, stores nothing and returns false. The result is filed under
    // the pixel kind with no alpha targets and no counts, which is the variant shaderObject looks
    // for when the stage feeds the pixel shader directly.
    bool CGLPipeline::compileShader(std::uint64_t uid, std::uint32_t stage, const std::string& glsl, std::string& log)
    {
        // The stage goes into the key because equal text in two stages still needs two GL objects.
        std::string key = std::to_string(stage) + '\n' + glsl;
        auto shared = m->m_objectsByText.find(key);
        if (shared != m->m_objectsByText.end())
        {
            // No compile is needed, but the new holder must be counted, or forgetting one shader
            // would delete the object under the other.
            ++shared->second.m_users;
            m->m_shaderObjects[{uid, std::uint32_t(TShaderKind::Pixel)}] = shared->second.m_name;
            return true;
        }
        const GLuint shader = glCreateShader(glShaderType(stage));
        const char* text = glsl.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            GLint length = 0;
            glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            // The reported length includes the closing zero and is 0 when there is no log, so at
            // least one character is reserved.
            log.assign(std::size_t(std::max(length, 1)), '\0');
            glGetShaderInfoLog(shader, length, nullptr, log.data());
            // Drops the closing zero, which would otherwise remain part of the string.
            log.resize(std::strlen(log.c_str()));
            glDeleteShader(shader);
            return false;
        }
        m->m_shaderObjects[{uid, std::uint32_t(TShaderKind::Pixel)}] = shader;
        // Copies the key, so it has to come before the next line moves it away.
        m->m_textOfObject[shader] = key;
        m->m_objectsByText.emplace(std::move(key), SImpl::SSharedObject{shader, 1});
        return true;
    }

    // Removes everything filed under the shader's uid: its compiled variants, the programs linked
    // with it, and the vertex arrays that used its attribute locations.
    void CGLPipeline::forgetShader(std::uint64_t uid)
    {
        for (auto it = m->m_shaderObjects.begin(); it != m->m_shaderObjects.end();)
        {
            // Compares only the first half of the key, which takes in all variants of the shader.
            if (it->first.first == uid)
            {
                m->releaseShaderObject(it->second);
                it = m->m_shaderObjects.erase(it);
            }
            else
            {
                ++it;
            }
        }
        m->dropProgramsWith(uid);
        for (auto it = m->m_vertexArrays.begin(); it != m->m_vertexArrays.end();)
        {
            // Only vertex shaders appear in these keys, so for other stages the loop finds
            // nothing.
            if (it->first.m_shader == uid)
            {
                glDeleteVertexArrays(1, &it->second);
                it = m->m_vertexArrays.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Drops the vertex arrays built from this layout, whichever vertex shader they were paired
    // with.
    void CGLPipeline::forgetInputLayout(std::uint64_t uid)
    {
        for (auto it = m->m_vertexArrays.begin(); it != m->m_vertexArrays.end();)
        {
            if (it->first.m_layout == uid)
            {
                glDeleteVertexArrays(1, &it->second);
                it = m->m_vertexArrays.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Deletes the framebuffers that have the view in a color slot or the depth slot. The uid must
    // not be 0, since 0 fills the empty slots and would match almost any key.
    void CGLPipeline::forgetView(std::uint64_t uid)
    {
        // A framebuffer keeps its attachments' storage alive: it goes with any of its views.
        for (auto it = m->m_framebuffers.begin(); it != m->m_framebuffers.end();)
        {
            if (std::find(it->first.begin(), it->first.end(), uid) != it->first.end())
            {
                glDeleteFramebuffers(1, &it->second);
                it = m->m_framebuffers.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Gives up one holder's claim on a shader object and deletes it when no other is left. An
    // object without a text entry is a variant with a single holder and is deleted at once.
    void CGLPipeline::SImpl::releaseShaderObject(GLuint name)
    {
        auto text = m_textOfObject.find(name);
        if (text != m_textOfObject.end())
        {
            auto shared = m_objectsByText.find(text->second);
            if (--shared->second.m_users != 0)
            {
                return;
            }
            // Both entries must go along with the object, because OpenGL may hand out the same
            // name again for a later shader.
            m_objectsByText.erase(shared);
            m_textOfObject.erase(text);
        }
        glDeleteShader(name);
    }

    // Removes every program key that contains the uid, including those remembered as not linking,
    // so a later shader never meets a stale failure.
    void CGLPipeline::SImpl::dropProgramsWith(std::uint64_t uid)
    {
        for (auto it = m_programs.begin(); it != m_programs.end();)
        {
            const auto& uids = it->first.m_uids;
            if (std::find(uids.begin(), uids.end(), uid) != uids.end())
            {
                // The program may live on under another key, but the shortcut is dropped either
                // way; the next draw finds it again through the map.
                if (it->second.get() == m_lastProgram)
                {
                    m_lastProgram = nullptr;
                }
                // Moving matters: releaseProgram reads use_count, and a copy left in the map would
                // make the program look still in use.
                releaseProgram(std::move(it->second));
                it = m_programs.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // A key let go of its program: the last key's program is kept for shaders made again.
    void CGLPipeline::SImpl::releaseProgram(std::shared_ptr<SProgram> p)
    {
        // Null is a remembered link failure. A count above 1 means another key still holds the
        // program, so only this reference goes.
        if (p == nullptr || p.use_count() > 1)
        {
            return;
        }
        // Has to happen before keepProgram: the map key is a view of m_content, which keepProgram
        // moves from.
        m_liveByContent.erase(p->m_content);
        keepProgram(std::move(p));
    }

    // Files a program that no key holds under its content, as the newest, and deletes the oldest
    // once more than KeptProgramLimit are held.
    void CGLPipeline::SImpl::keepProgram(std::shared_ptr<SProgram> p)
    {
        // The content string becomes the map key. try_emplace leaves it unmoved when the key
        // already exists.
        auto [it, added] = m_keptPrograms.try_emplace(std::move(p->m_content));
        // A program of the same content was kept already: its GL name is deleted and its place in
        // the order given up, and the new one takes over the entry.
        if (!added)
        {
            glDeleteProgram(it->second->m_name);
            m_keptOrder.erase(std::find(m_keptOrder.begin(), m_keptOrder.end(), &it->first));
        }
        m_keptOrder.push_back(&it->first);
        it->second = std::move(p);
        if (m_keptOrder.size() > KeptProgramLimit)
        {
            // The front pointer refers to this entry's own key, so it is taken off the list before
            // the erase below destroys the string.
            auto oldest = m_keptPrograms.find(*m_keptOrder.front());
            m_keptOrder.erase(m_keptOrder.begin());
            glDeleteProgram(oldest->second->m_name);
            m_keptPrograms.erase(oldest);
        }
    }

    // ---------------------------------------------------------------------------------------------------
    // Programs.

    GLuint CGLPipeline::SImpl::shaderObject(const CShader& shader, TShaderKind next, std::uint32_t alphaTargets,
                                            std::uint32_t counts, std::string& log)
    {
        // Returns the compiled object for one variant of the shader, making it on first use, or 0
        // with log filled when translation or compiling fails. Failures are not cached here;
        // program remembers them for the whole combination.
        const std::uint32_t stage = static_cast<std::uint32_t>(shader.stage());
        // Varying names follow the stage that reads them; the pixel-stage form is made at creation.
        const bool feeds = stage <= static_cast<std::uint32_t>(TShaderStage::Geometry);
        // Pixel and compute shaders feed no later stage, so they always use the pixel kind and are
        // not compiled again for a different neighbor.
        const TShaderKind key = feeds ? next : TShaderKind::Pixel;
        const bool pixel = stage == static_cast<std::uint32_t>(TShaderStage::Pixel);
        // The low byte holds the next stage, the bits from 8 up the alpha targets, and the upper
        // half the counts. Alpha target 0 with counts 0x64 adds 0x100 and 0x64 << 32. Other stages
        // ignore the alpha targets, so they share one object across them.
        const std::uint64_t variant = std::uint64_t(key) | (pixel ? alphaTargets << 8 : 0) | (std::uint64_t(counts) << 32);
        auto it = m_shaderObjects.find({shader.uid(), variant});
        if (it != m_shaderObjects.end())
        {
            return it->second;
        }
        std::string glsl;
        if (pixel)
        {
            glsl = alphaTargets != 0 ? alphaOutputSource(shader.translation(), alphaTargets) : std::string();
            // The call repeats once with no alpha targets, which also files the object under the
            // plain variant; with 0 this branch cannot be taken again.
            if (glsl.empty() && alphaTargets != 0)
            {
                // Nothing to wrap: the shader as it was made.
                return shaderObject(shader, next, 0, counts, log);
            }
            if (glsl.empty())
            {
                glsl = shader.translation().glsl;
            }
        }
        else
        {
            STranslatedShader t;
            // The GLSL made at creation fits only a pixel shader as the next stage, so other
            // stages are translated again from the bytecode with varying names for the actual
            // reader.
            if (!D3DCompiler::translateShader(shader.bytecode().data(), shader.bytecode().size(), t, log, key))
            {
                return 0;
            }
            glsl = std::move(t.glsl);
        }
        // A key of 0 means no guard has a known value, and the source keeps reading its members.
        if (counts != 0)
        {
            const std::vector<D3DCompiler::SCountGuard>& guards = shader.translation().countGuards;
            std::vector<D3DCompiler::SCountGuard> known;
            std::vector<std::int64_t> values;
            for (std::size_t i = 0; i < guards.size() && i < CountedGuards; ++i)
            {
                // Undoes the packing of countsOf: 0x64 gives 4 for guard 0 and 6 for guard 1.
                const std::uint32_t count = (counts >> (4 * i)) & 0xF;
                if (count != UnknownCount)
                {
                    known.push_back(guards[i]);
                    // Takes off the 1 that was added to keep 0 for unknown, so 4 and 6 become the
                    // values 3 and 5.
                    values.push_back(count - 1);
                }
            }
            glsl = D3DCompiler::specialiseCounts(glsl, known, values);
        }
        const GLuint name = glCreateShader(glShaderType(stage));
        const char* text = glsl.c_str();
        glShaderSource(name, 1, &text, nullptr);
        glCompileShader(name);
        GLint ok = GL_FALSE;
        glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
        if (!ok)
        {
            // The array starts zeroed and one byte is held back, so the text is always terminated.
            char buffer[2048] = {};
            glGetShaderInfoLog(name, sizeof(buffer) - 1, nullptr, buffer);
            log = buffer;
            glDeleteShader(name);
            return 0;
        }
        // Filed without an entry in m_textOfObject, which makes this cache entry the sole holder.
        m_shaderObjects[{shader.uid(), variant}] = name;
        return name;
    }

    // Finds the program for the bound shaders, linking it on first use. Draws and dispatches use
    // the same cache and cannot collide, since a key holds either the compute stage or the others.
    // Null means the call must be skipped.
    SProgram* CGLPipeline::SImpl::program(const SPipelineState& s, bool compute, std::uint32_t alphaTargets)
    {
        SProgramKey key;
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            // For a dispatch this picks only the compute stage, for a draw every stage but that
            // one, so a compute shader left bound does not split the draw keys.
            const bool wanted = compute == (i == static_cast<std::uint32_t>(TShaderStage::Compute));
            if (wanted && s.m_stages[i].m_shader)
            {
                key.m_uids[i] = s.m_stages[i].m_shader->uid();
            }
        }
        // Alpha targets change only the pixel shader; without one they are cleared so that such
        // draws share a key.
        key.m_alphaTargets = key.m_uids[static_cast<std::uint32_t>(TShaderStage::Pixel)] != 0 ? alphaTargets : 0;
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            if (key.m_uids[i] != 0)
            {
                key.m_counts[i] = countsOf(*s.m_stages[i].m_shader, s.m_stages[i]);
            }
        }
        // The counts must be compared as well: with the same shaders bound, new constant buffer
        // contents can call for another program.
        if (m_lastProgram && m_lastKey.m_uids == key.m_uids && m_lastKey.m_alphaTargets == key.m_alphaTargets &&
            m_lastKey.m_counts == key.m_counts)
        {
            return m_lastProgram;
        }
        auto it = m_programs.find(key);
        if (it == m_programs.end())
        {
            // A combination that does not link is remembered as such (null): its draws are skipped without
            // linking and reporting again.
            std::shared_ptr<SProgram> p = link(s, compute, key);
            if (p)
            {
                // The key is a view into the program on the heap, so it survives the move of the
                // pointer below. When link returned a program that was already live, the content
                // is present and nothing is added.
                m_liveByContent.emplace(p->m_content, p);
            }
            it = m_programs.emplace(key, std::move(p)).first;
        }
        // A failure is not made the last program, because null there means there is no shortcut.
        if (it->second)
        {
            m_lastProgram = it->second.get();
            m_lastKey = key;
        }
        return it->second.get();
    }

    // Gives the program for a key in three steps: one live under another key with equal content,
    // one kept from earlier, or a fresh link. A fresh link also assigns GL bindings and units to
    // the Direct3D registers and records them in the program, which bindResources follows. Returns
    // null when the combination is incomplete or does not link.
    std::shared_ptr<SProgram> CGLPipeline::SImpl::link(const SPipelineState& s, bool compute, const SProgramKey& key)
    {
        const std::uint32_t alphaTargets = key.m_alphaTargets;
        const CShader* shaders[ShaderStageCount] = {};
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            const bool wanted = compute == (i == static_cast<std::uint32_t>(TShaderStage::Compute));
            shaders[i] = wanted ? s.m_stages[i].m_shader.get() : nullptr;
        }
        const CShader* vertex = shaders[static_cast<std::uint32_t>(TShaderStage::Vertex)];
        const CShader* csh = shaders[static_cast<std::uint32_t>(TShaderStage::Compute)];
        // A draw needs a vertex shader and a dispatch a compute shader. These cases do not count
        // as link attempts and leave no message.
        if ((compute && csh == nullptr) || (!compute && vertex == nullptr))
        {
            return nullptr;
        }
        // Hull and domain shaders come as a pair.
        if (!compute && (shaders[1] == nullptr) != (shaders[2] == nullptr))
        {
            return nullptr;
        }
        std::string content = contentOf(shaders, key);
        // Another live key's program of the same content (shaders made twice from one material, which llvmpipe
        // would otherwise compile twice).
        auto live = m_liveByContent.find(content);
        if (live != m_liveByContent.end())
        {
            if (std::shared_ptr<SProgram> p = live->second.lock())
            {
                return p;
            }
        }
        auto kept = m_keptPrograms.find(content);
        if (kept != m_keptPrograms.end())
        {
            // The list entry points at the map's key, so it goes first, before the map entry is
            // erased.
            m_keptOrder.erase(std::find(m_keptOrder.begin(), m_keptOrder.end(), &kept->first));
            std::shared_ptr<SProgram> p = std::move(kept->second);
            // The string lived on only as the map key while the program was kept; it is restored
            // because program makes a view of it right after.
            p->m_content = std::move(content);
            m_keptPrograms.erase(kept);
            ++m_programsTaken;
            return p;
        }

        ++m_linkAttempts;
        m_lastLinkError.clear();
        const GLuint name = glCreateProgram();
        std::vector<GLuint> attached;
        std::string log;
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            if (shaders[i] == nullptr)
            {
                continue;
            }
            // The first bound stage after this one up to the pixel stage. With vertex, geometry
            // and pixel bound, vertex feeds geometry and geometry feeds pixel. If none follows, as
            // in a vertex-only draw or a dispatch, the pixel kind stands.
            TShaderKind next = TShaderKind::Pixel;
            for (std::uint32_t j = i + 1; j <= static_cast<std::uint32_t>(TShaderStage::Pixel); ++j)
            {
                if (shaders[j])
                {
                    // Relies on TShaderKind and TShaderStage numbering the stages alike.
                    next = static_cast<TShaderKind>(j);
                    break;
                }
            }
            const GLuint object = shaderObject(*shaders[i], next, alphaTargets, key.m_counts[i], log);
            if (object == 0)
            {
                break;
            }
            glAttachShader(name, object);
            attached.push_back(object);
        }
        GLint ok = GL_FALSE;
        // Text in the log means a stage failed, so linking is passed over and that message is the
        // one reported.
        if (log.empty())
        {
            glLinkProgram(name);
            glGetProgramiv(name, GL_LINK_STATUS, &ok);
            if (!ok)
            {
                char buffer[2048] = {};
                glGetProgramInfoLog(name, sizeof(buffer) - 1, nullptr, buffer);
                log = buffer;
            }
        }
        // The objects belong to the shader cache, not the program. Left attached, a deleted shader
        // object would stay alive until the program went.
        for (GLuint object : attached)
        {
            glDetachShader(name, object);
        }
        if (!ok)
        {
            // Kept for lastLinkError. The null result is stored by program, so the message is
            // printed once for a combination and not for each draw.
            m_lastLinkError = log;
            std::fprintf(stderr, "Direct3D stand-in: the shaders could not be linked: %s\n", log.c_str());
            glDeleteProgram(name);
            return nullptr;
        }

        auto p = std::make_shared<SProgram>();
        p->m_name = name;
        p->m_content = std::move(content);
        p->m_hasPixel = shaders[static_cast<std::uint32_t>(TShaderStage::Pixel)] != nullptr;
        // Names that already have units. A uniform of one name in two stages is a single uniform
        // in the linked program, so the first stage to declare it decides its registers.
        std::map<std::string, std::uint32_t> units;
        // Texture units, image units and storage bindings are separate number spaces in OpenGL;
        // each is counted across all stages of the program.
        std::uint32_t nextUnit = 0, nextImage = 0, nextStorage = 0;
        for (std::uint32_t i = 0; i < ShaderStageCount; ++i)
        {
            if (shaders[i] == nullptr)
            {
                continue;
            }
            const STranslatedShader& t = shaders[i]->translation();
            if (i == static_cast<std::uint32_t>(TShaderStage::Vertex))
            {
                p->m_vertexInputs = t.inputs;
            }
            // Uniform-buffer bindings are global to the program: each stage has its own range.
            for (const D3DCompiler::SUniformBlock& b : t.uniformBlocks)
            {
                // No index means the linker dropped the block as unused, so there is nothing to
                // bind.
                const GLuint index = glGetUniformBlockIndex(name, b.glName.c_str());
                if (index == GL_INVALID_INDEX || b.reg >= ConstantBufferSlots)
                {
                    continue;
                }
                // Register 2 of the pixel stage, which has index 4, gets 4 * ConstantBufferSlots +
                // 2, so equal registers of two stages do not meet.
                const std::uint32_t binding = i * ConstantBufferSlots + b.reg;
                glUniformBlockBinding(name, index, binding);
                p->m_blocks.push_back({i, b.reg, binding, b.glSize, b.d3dSize, b.ranges, layoutHash(b)});
            }
            for (const D3DCompiler::SCombinedSampler& c : t.samplers)
            {
                const GLint location = glGetUniformLocation(name, c.glName.c_str());
                // A count of 0 is treated as a single texture.
                const std::uint32_t count = std::max(c.count, 1u);
                const std::uint32_t samplers = c.samplerArray ? count : 1;
                // The whole array must fit its registers. A negative sampler register passes this
                // test, as it stands for no sampler.
                if (location < 0 || c.textureReg + count > ShaderResourceSlots ||
                    c.samplerReg + std::int32_t(samplers) > std::int32_t(SamplerSlots))
                {
                    continue;
                }
                auto [it, added] = units.emplace(c.glName, nextUnit);
                if (!added)
                {
                    continue;
                }
                // An array of textures takes consecutive units, element i reading register textureReg + i (and
                // sampler samplerReg + i when the samplers form an array too).
                std::vector<GLint> arrayUnits(count);
                for (std::uint32_t e = 0; e < count; ++e)
                {
                    arrayUnits[e] = GLint(nextUnit);
                    // With nextUnit 5, texture register 3, sampler register 1 and two elements,
                    // units 5 and 6 read textures 3 and 4. They use samplers 1 and 2 if the
                    // samplers form an array, otherwise both use sampler 1.
                    const std::int32_t sampler = c.samplerReg < 0 || !c.samplerArray ? c.samplerReg : c.samplerReg + std::int32_t(e);
                    p->m_textures.push_back({nextUnit++, i, c.textureReg + e, sampler, glSamplerTarget(c.kind)});
                }
                // Unit numbers are stored in the program itself, so they are set once here and are
                // still right when a kept program is taken back.
                glProgramUniform1iv(name, location, GLsizei(count), arrayUnits.data());
            }
            for (const D3DCompiler::SImageBinding& b : t.images)
            {
                const GLint location = glGetUniformLocation(name, b.glName.c_str());
                if (location < 0 || b.reg >= UnorderedAccessSlots)
                {
                    continue;
                }
                glProgramUniform1i(name, location, GLint(nextImage));
                p->m_images.push_back({nextImage++, i, b.reg});
                // Any image counts as written, since the binding gives read and write access.
                p->m_writesMemory = true;
            }
            for (const D3DCompiler::SStorageBuffer& b : t.storageBuffers)
            {
                const GLuint index = glGetProgramResourceIndex(name, GL_SHADER_STORAGE_BLOCK, b.glName.c_str());
                // The register limit depends on the kind of view, as the two are numbered
                // separately.
                if (index == GL_INVALID_INDEX || b.reg >= (b.uav ? UnorderedAccessSlots : ShaderResourceSlots))
                {
                    continue;
                }
                glShaderStorageBlockBinding(name, index, nextStorage);
                p->m_storage.push_back({nextStorage++, i, b.reg, b.uav});
                p->m_writesMemory = p->m_writesMemory || b.uav;
            }
        }
        return p;
    }

    // ---------------------------------------------------------------------------------------------------
    // Resources.

    GLuint CGLPipeline::SImpl::uniformSource(CBuffer* buffer, const SProgram::SBlock& block)
    {
        // Returns the GL buffer to bind for a block: the zero buffer, the constant buffer itself,
        // or a copy rearranged into the GLSL layout that is refreshed only when the source
        // changed.
        if (buffer == nullptr || buffer->_glCurrent() == 0)
        {
            // An unbound constant buffer reads as zeros.
            return m_zeroBuffer;
        }
        const std::uint32_t have = buffer->desc().m_byteWidth;
        // Binding directly needs both equal offsets and enough bytes. A short buffer takes the
        // copy path even with equal layout, so that its missing end reads as zeros.
        if (block.m_ranges.empty() && have >= block.m_glSize)
        {
            return buffer->_glCurrent();
        }
        // Copies are stored with the buffer, one for each layout it has been read through.
        auto& copies = buffer->m_glStd140Copies;
        auto it = std::find_if(copies.begin(), copies.end(),
                               [&](const CBuffer::SGLStd140Copy& c) { return c.m_layout == block.m_layout; });
        if (it == copies.end())
        {
            CBuffer::SGLStd140Copy c;
            c.m_layout = block.m_layout;
            glCreateBuffers(1, &c.m_buffer);
            // Storage of size 0 is an error in OpenGL, so at least 16 bytes are made;
            // bindResources binds with the same minimum.
            glNamedBufferStorage(c.m_buffer, std::max<GLsizeiptr>(block.m_glSize, 16), nullptr, GL_DYNAMIC_STORAGE_BIT);
            // Generation 0 marks a copy that was never filled and forces the clear below.
            c.m_generation = 0;
            copies.push_back(c);
            // push_back may have moved the elements, so the iterator is taken anew.
            it = copies.end() - 1;
        }
        const GLuint source = buffer->_glCurrent();
        // Both are compared because the buffer can change its GL object as well as its contents.
        if (it->m_source != source || it->m_generation != buffer->_glGeneration())
        {
            // What the buffer does not cover reads as zeros, as it does from a short buffer in Direct3D.
            if (have < std::max(block.m_d3dSize, block.m_glSize) || it->m_generation == 0)
            {
                // Null data clears to zeros. Later refreshes from a long enough buffer can skip
                // it: they overwrite the same ranges and the gaps are still zero.
                glClearNamedBufferData(it->m_buffer, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            }
            if (block.m_ranges.empty())
            {
                // With 32 bytes in the buffer and a block of 48, 32 are copied and the last 16
                // stay zero.
                glCopyNamedBufferSubData(source, it->m_buffer, 0, 0, std::min(have, block.m_glSize));
            }
            for (const D3DCompiler::SCopyRange& r : block.m_ranges)
            {
                // Ranges that start past either end are skipped; the unsigned subtractions below
                // would wrap for them.
                if (r.d3dOffset >= have || r.glOffset >= block.m_glSize)
                {
                    continue;
                }
                // Cuts the range to what both sides hold: 16 bytes from offset 24 of a 32-byte
                // buffer become 8.
                const std::uint32_t size = std::min({r.size, have - r.d3dOffset, block.m_glSize - r.glOffset});
                glCopyNamedBufferSubData(source, it->m_buffer, r.d3dOffset, r.glOffset, size);
            }
            it->m_source = source;
            it->m_generation = buffer->_glGeneration();
        }
        return it->m_buffer;
    }

    void CGLPipeline::SImpl::bindResources(const SPipelineState& s, const SProgram& p, bool compute)
    {
        for (const SProgram::SBlock& b : p.m_blocks)
        {
            CBuffer* buffer = s.m_stages[b.m_stage].m_constantBuffers[b.m_reg].get();
            const GLuint source = uniformSource(buffer, b);
            glBindBufferRange(GL_UNIFORM_BUFFER, b.m_binding, source, 0, std::max<GLsizeiptr>(b.m_glSize, 16));
        }
        for (const SProgram::STexture& t : p.m_textures)
        {
            const SStageState& stage = s.m_stages[t.m_stage];
            CShaderResourceView* view = stage.m_shaderResources[t.m_textureReg].get();
            // A view of another dimension than the shader declares reads as nothing: a unit holds one texture
            // per target, and the sampler would otherwise read whatever an earlier draw left on its target.
            GLuint texture = 0;
            // A buffer view fits only a samplerBuffer; any other sampler gets an empty unit.
            if (view && view->buffer())
            {
                texture = t.m_target == GL_TEXTURE_BUFFER ? view->_glBufferTexture() : 0;
            }
            else if (view && view->_glViewTarget() == t.m_target)
            {
                texture = view->_glView();
            }
            // Binding 0 this way clears every target of the unit, not just one.
            glBindTextureUnit(t.m_unit, texture);
            if (t.m_samplerReg < 0)
            {
                // Removes a sampler object that an earlier program left on the unit, as it would
                // override the texture's own parameters.
                glBindSampler(t.m_unit, 0);
            }
            else
            {
                const CSamplerState* sampler = stage.m_samplers[t.m_samplerReg].get();
                glBindSampler(t.m_unit, sampler ? sampler->_glSampler() : m_defaultSampler);
            }
        }
        for (const SProgram::SImage& i : p.m_images)
        {
            // Views are taken from the compute state only, so the images of a draw are bound as
            // empty.
            CUnorderedAccessView* view = compute ? s.m_computeUnorderedAccessViews[i.m_reg].get() : nullptr;
            const SFormatInfo* f = view ? findFormat(view->format()) : nullptr;
            if (view == nullptr || f == nullptr)
            {
                glBindImageTexture(i.m_unit, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
                continue;
            }
            if (view->buffer())
            {
                glBindImageTexture(i.m_unit, view->_glBufferTexture(), 0, GL_FALSE, 0, GL_READ_WRITE, f->m_glInternal);
                continue;
            }
            const GLenum target = view->_glViewTarget();
            // A layered binding lets the shader address all slices; otherwise only layer 0 is
            // visible.
            const bool layered = target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY ||
                                 target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP;
            // The format passed is the view's, which decides how the texels are interpreted.
            glBindImageTexture(i.m_unit, view->_glView(), 0, layered ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                               f->m_glInternal);
        }
        for (const SProgram::SStorage& b : p.m_storage)
        {
            CView* view = nullptr;
            if (b.m_uav)
            {
                view = compute ? s.m_computeUnorderedAccessViews[b.m_reg].get() : nullptr;
            }
            else
            {
                // Shader resources are held per stage, unlike the unordered access views above.
                view = s.m_stages[b.m_stage].m_shaderResources[b.m_reg].get();
            }
            CBuffer* buffer = view ? view->buffer() : nullptr;
            if (buffer == nullptr || view->bufferSize() == 0)
            {
                // Reads of a missing buffer see zeros; writes land in scratch memory.
                glBindBufferRange(GL_SHADER_STORAGE_BUFFER, b.m_binding, b.m_uav ? m_scratchStorage : m_zeroBuffer, 0,
                                  16);
                continue;
            }
            glBindBufferRange(GL_SHADER_STORAGE_BUFFER, b.m_binding, buffer->_glCurrent(), view->bufferOffset(),
                              view->bufferSize());
        }
    }

    // ---------------------------------------------------------------------------------------------------
    // Vertex input, framebuffers and fixed-function state.

    GLuint CGLPipeline::SImpl::vertexArray(const SPipelineState& s, const SProgram& p)
    {
        // Returns the vertex array for the input layout and vertex shader, made on first use. It
        // holds formats and divisors only; draw attaches the buffers each time, so one array
        // serves any vertex buffers.
        const CInputLayout* layout = s.m_inputLayout.get();
        // Without a layout the shader gets no attributes and works from the vertex and instance
        // numbers.
        if (layout == nullptr)
        {
            return m_emptyVertexArray;
        }
        // Programs are shared between vertex shaders of one identity, whose inputs are the same: the vertex array
        // goes with the bound shader, which forgets it.
        const SVertexArrayKey key{layout->uid(), s.m_stages[static_cast<std::uint32_t>(TShaderStage::Vertex)].m_shader->uid()};
        auto it = m_vertexArrays.find(key);
        if (it != m_vertexArrays.end())
        {
            return it->second;
        }
        GLuint vao = 0;
        glCreateVertexArrays(1, &vao);
        // Attribute locations are the vertex shader's; elements it does not read stay disabled.
        for (const SGLVertexAttribute& a : layout->attributes())
        {
            // Semantics match by index and by name regardless of case, as in Direct3D: "TexCoord"
            // 1 finds "TEXCOORD" 1. System values are not fed from vertex buffers.
            auto input = std::find_if(p.m_vertexInputs.begin(), p.m_vertexInputs.end(),
                                      [&](const D3DCompiler::SVarying& v)
                                      {
                                          return !v.systemValue && v.index == a.m_semanticIndex &&
                                                 strcasecmp(v.semantic.c_str(), a.m_semanticName.c_str()) == 0;
                                      });
            if (input == p.m_vertexInputs.end())
            {
                continue;
            }
            const GLuint location = input->location;
            glEnableVertexArrayAttrib(vao, location);
            if (a.m_integer)
            {
                glVertexArrayAttribIFormat(vao, location, GLint(a.m_size), a.m_type, a.m_relativeOffset);
            }
            else
            {
                glVertexArrayAttribFormat(vao, location, GLint(a.m_size), a.m_type, a.m_normalized ? GL_TRUE : GL_FALSE,
                                          a.m_relativeOffset);
            }
            glVertexArrayAttribBinding(vao, location, a.m_binding);
        }
        for (const SGLVertexBinding& b : layout->bindings())
        {
            // Divisor 0 steps the slot once per vertex, n once every n instances.
            glVertexArrayBindingDivisor(vao, b.m_slot, b.m_divisor);
        }
        m_vertexArrays.emplace(key, vao);
        return vao;
    }

    // Looks up or builds the framebuffer for the bound views and binds it for drawing. The key
    // lists the uids of the render targets by slot with the depth view last, and 0 for an empty
    // slot.
    void CGLPipeline::SImpl::bindFramebuffer(const SPipelineState& s)
    {
        TFramebufferKey key{};
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            key[i] = s.m_renderTargets[i] ? s.m_renderTargets[i]->uid() : 0;
        }
        key[RenderTargetSlots] = s.m_depthStencilView ? s.m_depthStencilView->uid() : 0;
        auto it = m_framebuffers.find(key);
        if (it == m_framebuffers.end())
        {
            // Many live combinations of views: start over rather than grow without bound.
            if (m_framebuffers.size() >= FramebufferCacheLimit)
            {
                for (auto& [k, name] : m_framebuffers)
                {
                    glDeleteFramebuffers(1, &name);
                }
                m_framebuffers.clear();
            }
            GLuint fbo = 0;
            glCreateFramebuffers(1, &fbo);
            GLenum buffers[RenderTargetSlots];
            bool any = false;
            for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
            {
                CRenderTargetView* v = s.m_renderTargets[i].get();
                // Empty slots stay in the list as GL_NONE so that pixel output i always reaches
                // slot i: views in slots 0 and 2 give attachment 0, none, attachment 2.
                buffers[i] = v ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
                if (v)
                {
                    // A view of several slices is attached as layered, which lets a geometry
                    // shader choose the slice.
                    v->_glAttach(fbo, GL_COLOR_ATTACHMENT0 + i, 0, v->sliceCount() > 1);
                    any = true;
                }
            }
            glNamedFramebufferDrawBuffers(fbo, RenderTargetSlots, buffers);
            if (CDepthStencilView* d = s.m_depthStencilView.get())
            {
                // A format with stencil has to go to the combined attachment point, or the stencil
                // test would have no buffer.
                const bool stencil = findFormat(d->format())->is(FormatFlag::Stencil);
                d->_glAttach(fbo, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, 0, d->sliceCount() > 1);
                any = true;
            }
            // OpenGL treats a framebuffer without attachments as incomplete unless it has a
            // default size.
            if (!any)
            {
                // Drawing without outputs (side effects only) still rasterizes.
                glNamedFramebufferParameteri(fbo, GL_FRAMEBUFFER_DEFAULT_WIDTH, 16384);
                glNamedFramebufferParameteri(fbo, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 16384);
            }
            it = m_framebuffers.emplace(key, fbo).first;
        }
        // Only the draw binding changes; the read binding keeps what it had.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);
    }

    // Sets blending, depth-stencil, rasterizer, viewports and scissors, each group only when it
    // differs from what m_applied recorded. That record is true only while other code that changes
    // this GL state sets m_glStateDirty on the executor.
    void CGLPipeline::SImpl::applyFixed(CGLExecutor& e, const SPipelineState& s, bool pixelShader,
                                        std::uint32_t alphaTargets)
    {
        SApplied& a = m_applied;
        // Clears the flag as it is taken in, so one change elsewhere causes one full setting.
        if (e.m_glStateDirty)
        {
            a.m_valid = false;
            e.m_glStateDirty = false;
        }
        const bool all = !a.m_valid;
        const auto uid = [](const auto& ref) -> std::uint64_t { return ref ? ref->uid() : 0; };
        // llvmpipe compiles a pixel shader that overwrites its first target (no blending there, no depth or
        // stencil test, all channels written) a second time for the pixels inside triangles. The identity blend
        // stores the same values through the one function it compiles for other draws; compiling was the
        // larger part of a drawing test's time. With a depth or stencil test that second copy is not made, and
        // blending would only cost reading the target.
        const SGLDepthStencil& ds = s.m_depthStencilState ? s.m_depthStencilState->gl() : defaultGLDepthStencil();
        // True when there is no depth view or when both tests are off. It is compared with the
        // last value below, since it can change while the blend state object stays the same.
        const bool identityBlend = !s.m_depthStencilView || !(ds.m_depthTest || ds.m_stencilTest);
        if (all || a.m_blend != uid(s.m_blendState) ||
            std::memcmp(a.m_blendFactor, s.m_blendFactor, sizeof(float) * 4) || a.m_sampleMask != s.m_sampleMask ||
            a.m_colorWrites != pixelShader || a.m_alphaTargets != alphaTargets || a.m_identityBlend != identityBlend)
        {
            glApplyBlend(s.m_blendState.get(), s.m_blendFactor, s.m_sampleMask, alphaTargets, identityBlend ? 1u : 0u);
            if (!pixelShader)
            {
                // Without a pixel shader nothing reaches the render targets.
                for (GLuint i = 0; i < RenderTargetSlots; ++i)
                {
                    // Comes after glApplyBlend so that the masks set here hold. As m_colorWrites
                    // is part of the test above, the next draw with a pixel shader goes through
                    // glApplyBlend again.
                    glColorMaski(i, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                }
            }
            a.m_blend = uid(s.m_blendState);
            std::memcpy(a.m_blendFactor, s.m_blendFactor, sizeof(float) * 4);
            a.m_sampleMask = s.m_sampleMask;
            a.m_colorWrites = pixelShader;
            a.m_alphaTargets = alphaTargets;
            a.m_identityBlend = identityBlend;
        }
        if (all || a.m_depthStencil != uid(s.m_depthStencilState) || a.m_stencilRef != s.m_stencilRef)
        {
            // The reference value travels with the state because OpenGL takes it in the same call
            // as the stencil function.
            glApplyDepthStencil(s.m_depthStencilState.get(), s.m_stencilRef);
            a.m_depthStencil = uid(s.m_depthStencilState);
            a.m_stencilRef = s.m_stencilRef;
        }
        if (all || a.m_raster != uid(s.m_rasterizerState))
        {
            glApplyRaster(s.m_rasterizerState.get());
            a.m_raster = uid(s.m_rasterizerState);
        }
        // The count is compared first, so memcmp looks only at viewports in use. Comparing bytes
        // can at worst set equal values again.
        if (all || a.m_viewportCount != s.m_viewportCount ||
            std::memcmp(a.m_viewports, s.m_viewports, sizeof(SViewport) * s.m_viewportCount))
        {
            glApplyViewports(s.m_viewports, s.m_viewportCount);
            std::copy(s.m_viewports, s.m_viewports + s.m_viewportCount, a.m_viewports);
            a.m_viewportCount = s.m_viewportCount;
        }
        if (all || a.m_scissorCount != s.m_scissorRectCount ||
            std::memcmp(a.m_scissors, s.m_scissorRects, sizeof(SRect) * s.m_scissorRectCount))
        {
            // Without a rectangle the scissor test lets nothing through.
            const SRect none{0, 0, 0, 0};
            // One empty rectangle is passed when none is set; the recorded count below is still 0,
            // so the next such draw matches.
            glApplyScissorRects(s.m_scissorRectCount ? s.m_scissorRects : &none, std::max(s.m_scissorRectCount, 1u));
            std::copy(s.m_scissorRects, s.m_scissorRects + s.m_scissorRectCount, a.m_scissors);
            a.m_scissorCount = s.m_scissorRectCount;
        }
        // Nothing else in this method changes these two, so they are set only on a full pass.
        if (all)
        {
            // Writes to sRGB targets encode, as they do in Direct3D.
            glEnable(GL_FRAMEBUFFER_SRGB);
            glDisable(GL_RASTERIZER_DISCARD);
        }
        a.m_valid = true;
    }

    // ---------------------------------------------------------------------------------------------------

    void CGLPipeline::draw(CGLExecutor& e, const SDrawCall& c)
    {
        // Checks and program lookup come first, so a skipped draw leaves the GL state as it was.
        // The vertex array comes after the program because its attribute locations depend on the
        // shader's inputs.
        const SPipelineState& s = e.m_state;
        GLenum mode = GL_TRIANGLES;
        GLint patch = 0;
        // Without a viewport nothing can reach the targets.
        if (!glTopology(s.m_topology, mode, patch) || s.m_viewportCount == 0)
        {
            return;
        }
        const bool indexed = c.m_kind == TDrawKind::DrawIndexed || c.m_kind == TDrawKind::DrawIndexedInstanced ||
                             c.m_kind == TDrawKind::DrawIndexedInstancedIndirect;
        if (indexed && (!s.m_indexBuffer || s.m_indexBuffer->_glCurrent() == 0))
        {
            return;
        }
        std::uint32_t alphaTargets = 0;
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            const CRenderTargetView* v = s.m_renderTargets[i].get();
            if (v && findFormat(v->format())->is(FormatFlag::AlphaOnly))
            {
                // With A8 views in slots 0 and 2 the mask is 1 + 4 = 5. It selects the pixel
                // shader variant and is passed on to the blend state as well.
                alphaTargets |= 1u << i;
            }
        }
        SProgram* p = m->program(s, false, alphaTargets);
        if (p == nullptr)
        {
            return;
        }
        if (e.m_passCosts)
        {
            // The name is wrapped in a lambda, which leaves it to enter whether the string has to
            // be built.
            e.m_passCosts->enter(passKeyOf(s), [&s] { return passName(s, TShaderStage::Pixel); });
        }
        m->applyFixed(e, s, p->m_hasPixel, alphaTargets);
        m->bindFramebuffer(s);
        glUseProgram(p->m_name);
        m->bindResources(s, *p, false);

        const GLuint vao = m->vertexArray(s, *p);
        glBindVertexArray(vao);
        if (const CInputLayout* layout = s.m_inputLayout.get())
        {
            for (const SGLVertexBinding& b : layout->bindings())
            {
                const SVertexBufferBinding& vb = s.m_vertexBuffers[b.m_slot];
                if (vb.m_buffer && vb.m_buffer->_glCurrent() != 0)
                {
                    // Attached for every draw, because the cached vertex array may last have been
                    // used with other buffers.
                    glVertexArrayVertexBuffer(vao, b.m_slot, vb.m_buffer->_glCurrent(), vb.m_offset,
                                              GLsizei(vb.m_stride));
                }
                else
                {
                    // A missing vertex buffer reads as zeros.
                    glVertexArrayVertexBuffer(vao, b.m_slot, m->m_zeroBuffer, 0, 0);
                }
            }
        }
        // Any format other than R16Uint is taken as 32-bit indices.
        const GLenum indexType = s.m_indexFormat == Format::R16Uint ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        const std::uint32_t indexSize = indexType == GL_UNSIGNED_SHORT ? 2 : 4;
        if (indexed)
        {
            // The element buffer is part of the vertex array, so it is set for each indexed draw;
            // this also replaces the scratch buffer an indirect draw may have left there.
            glVertexArrayElementBuffer(vao, s.m_indexBuffer->_glCurrent());
            // The all-ones index cuts strips; in lists it is an ordinary vertex index.
            const bool restart = mode == GL_LINE_STRIP || mode == GL_TRIANGLE_STRIP ||
                                 mode == GL_LINE_STRIP_ADJACENCY || mode == GL_TRIANGLE_STRIP_ADJACENCY;
            // The cutting index follows the index type, 0xFFFF or 0xFFFFFFFF, so only the switch
            // itself needs tracking. Non-indexed draws leave it as it is.
            if (restart != m->m_primitiveRestart)
            {
                restart ? glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX) : glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
                m->m_primitiveRestart = restart;
            }
        }
        if (patch != 0)
        {
            glPatchParameteri(GL_PATCH_VERTICES, patch);
        }

        // OpenGL takes a byte offset dressed as a pointer: offset 64 and first index 6 with 16-bit
        // indices give 64 + 6 * 2 = 76.
        const auto indexOffset = [&](std::uint32_t first)
        { return reinterpret_cast<const void*>(std::uintptr_t(s.m_indexOffset) + std::uintptr_t(first) * indexSize); };
        switch (c.m_kind)
        {
        case TDrawKind::Draw:
            glDrawArrays(mode, GLint(c.m_first), GLsizei(c.m_count));
            break;
        case TDrawKind::DrawInstanced:
            // The first instance shifts only the fetch of per-instance attributes; the instance
            // number in the shader still starts at 0, as in Direct3D.
            glDrawArraysInstancedBaseInstance(mode, GLint(c.m_first), GLsizei(c.m_count), GLsizei(c.m_instances),
                                              c.m_firstInstance);
            break;
        case TDrawKind::DrawIndexed:
            glDrawElementsBaseVertex(mode, GLsizei(c.m_count), indexType, indexOffset(c.m_first), c.m_baseVertex);
            break;
        case TDrawKind::DrawIndexedInstanced:
            glDrawElementsInstancedBaseVertexBaseInstance(mode, GLsizei(c.m_count), indexType, indexOffset(c.m_first),
                                                          GLsizei(c.m_instances), c.m_baseVertex, c.m_firstInstance);
            break;
        case TDrawKind::DrawInstancedIndirect:
            // Direct3D and OpenGL lay out these arguments in the same order, so the application's
            // buffer is used unchanged.
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, c.m_arguments->_glCurrent());
            glDrawArraysIndirect(mode, reinterpret_cast<const void*>(std::uintptr_t(c.m_argumentOffset)));
            break;
        case TDrawKind::DrawIndexedInstancedIndirect:
        {
            // The arguments count from the start of the element buffer, which OpenGL cannot offset: an index
            // buffer bound at an offset is read through a copy that starts there.
            if (s.m_indexOffset != 0)
            {
                // The bytes from the offset to the end. Taking the smaller value keeps the
                // subtraction from wrapping when the offset lies past the end, which gives 0.
                const std::uint32_t size = s.m_indexBuffer->desc().m_byteWidth -
                                           std::min(s.m_indexOffset, s.m_indexBuffer->desc().m_byteWidth);
                if (size == 0)
                {
                    break;
                }
                // The storage is immutable, so growing means a new buffer. The first time through,
                // the deleted name is 0 and ignored.
                if (m->m_scratchIndexSize < size)
                {
                    glDeleteBuffers(1, &m->m_scratchIndices);
                    glCreateBuffers(1, &m->m_scratchIndices);
                    glNamedBufferStorage(m->m_scratchIndices, size, nullptr, 0);
                    m->m_scratchIndexSize = size;
                }
                // Copied for each such draw, since the index buffer or its offset may have changed
                // since the last one.
                glCopyNamedBufferSubData(s.m_indexBuffer->_glCurrent(), m->m_scratchIndices, s.m_indexOffset, 0, size);
                glVertexArrayElementBuffer(vao, m->m_scratchIndices);
            }
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, c.m_arguments->_glCurrent());
            glDrawElementsIndirect(mode, indexType, reinterpret_cast<const void*>(std::uintptr_t(c.m_argumentOffset)));
            break;
        }
        }
        // Makes what the shaders stored visible to any later command; OpenGL does not order such
        // writes by itself.
        if (p->m_writesMemory)
        {
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
    }

    // Runs the compute stage alone, so framebuffer, vertex input and fixed-function state are left
    // as the last draw set them. The program in use is replaced, which is harmless as draw sets
    // its own each time.
    void CGLPipeline::dispatch(CGLExecutor& e, const SDispatchCall& c)
    {
        const SPipelineState& s = e.m_state;
        SProgram* p = m->program(s, true, 0);
        if (p == nullptr)
        {
            return;
        }
        if (e.m_passCosts)
        {
            const CShader* shader = s.m_stages[std::uint32_t(TShaderStage::Compute)].m_shader.get();
            e.m_passCosts->enter(passKey(2, shader != nullptr ? shader->uid() : 0),
                                 [&s] { return passName(s, TShaderStage::Compute); });
        }
        glUseProgram(p->m_name);
        m->bindResources(s, *p, true);
        // With an argument buffer the three group counts are read from it at the byte offset, and
        // m_groups is not used.
        if (c.m_arguments)
        {
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, c.m_arguments->_glCurrent());
            glDispatchComputeIndirect(GLintptr(c.m_argumentOffset));
        }
        else
        {
            glDispatchCompute(c.m_groups[0], c.m_groups[1], c.m_groups[2]);
        }
        // Later commands of any kind see what the shader wrote.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
} // namespace Orvane::D3D11
