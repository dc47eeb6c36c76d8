/*
 * Reads a SPIR-V module through SPIRV-Cross and describes it in Direct3D's terms: constant
 * buffers, bindings, stage signatures and stage properties. analyseModule drives the work and
 * stops at the first resource it cannot express, with a message in `error`. CLayout places
 * constant-buffer members twice, by HLSL's packing and by std140, and yields the byte ranges that
 * map one to the other; with rewriting on, it also changes the module's decorations to std140.
 * Resources the shader does not use are still recorded in SAnalysis but left out of the
 * reflection. Signatures come from collectIo, which assigns registers, and signatureOf, which
 * splits matrices into rows.
 */
#include "Platform/D3DCompiler/Detail/SpirvAnalysis.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_map>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        constexpr SpvDecoration SemanticDecoration = SpvDecoration(5635); // HlslSemanticGOOGLE
        constexpr int MaxStructDepth = 16;
        // Direct3D's limit of a constant buffer: 4096 registers.
        constexpr std::uint32_t MaxBufferBytes = 65536;

        // Works for any positive `a`, not just powers of two: roundUp(20, 16) is 35 / 16 * 16 =
        // 32, and a multiple stays as it is.
        std::uint32_t roundUp(std::uint32_t v, std::uint32_t a)
        {
            return (v + a - 1) / a * a;
        }

        // Size and placement rules of one member type, in both layouts.
        struct SShape
        {
            std::uint32_t d3dSize = 0;
            bool d3dRegisterStart = false; // arrays, matrices and structures begin a register
            std::uint32_t d3dStride = 0;   // arrays: distance of elements
            std::uint32_t glSize = 0;
            std::uint32_t glAlign = 4;
            std::uint32_t glStride = 0;
            std::uint32_t elements = 0; // 0 when not an array
        };

        // The three vectors run parallel, with one entry per member. rowMajor is kept here because
        // the module attaches a matrix's orientation to the structure member and not to the matrix
        // type, so it is lost once a walk has gone down to the member's type.
        struct SStructLayout
        {
            std::uint32_t d3dSize = 0; // end of the last member; the next member may pack after it
            std::uint32_t glSize = 0;  // rounded to 16 as std140 wants
            std::vector<std::uint32_t> d3dOffsets;
            std::vector<std::uint32_t> glOffsets;
            std::vector<bool> rowMajor;
        };

        // Works out both layouts and remembers them per structure id. structLayout and measure
        // call each other: a structure measures its members, and a member that is a structure asks
        // for its layout. Failures give null or false and leave the reason in m_error, which the
        // caller fetches with takeError.
        class CLayout
        {
        public:
            CLayout(spvc_compiler compiler, bool rewrite) : m_compiler(compiler), m_rewrite(rewrite) {}

            // Places the members one after the other in both layouts. For { float a; float2 b;
            // float3 c; } Direct3D gets 0, 4 and 16, because c would run from 12 to 24 across a
            // register border; std140 gets 0, 8 and 16. The returned pointer leads into m_structs
            // and stays valid while further structures are added, as a std::map does not move its
            // nodes.
            const SStructLayout* structLayout(spvc_type_id id, int depth)
            {
                auto found = m_structs.find(id);
                if (found != m_structs.end())
                {
                    return &found->second;
                }
                if (depth > MaxStructDepth)
                {
                    m_error = "structures nested too deeply";
                    return nullptr;
                }
                spvc_type type = spvc_compiler_get_type_handle(m_compiler, id);
                SStructLayout layout;
                unsigned count = spvc_type_get_num_member_types(type);
                std::uint32_t d3d = 0;
                std::uint32_t gl = 0;
                for (unsigned i = 0; i < count; ++i)
                {
                    spvc_type_id memberType = spvc_type_get_member_type(type, i);
                    bool rowMajor = spvc_compiler_has_member_decoration(m_compiler, id, i, SpvDecorationRowMajor);
                    SShape shape;
                    if (!measure(memberType, rowMajor, shape, depth + 1))
                    {
                        return nullptr;
                    }
                    // A vector may share a register with what comes before it but may not cross
                    // into the next one: at offset 8 a float3 would need 8 + 12 = 20 bytes, so it
                    // moves to 16, while at offset 4 it fits exactly. Arrays, matrices and
                    // structures move up even where they would fit.
                    if (shape.d3dRegisterStart || (d3d % 16) + shape.d3dSize > 16)
                    {
                        d3d = roundUp(d3d, 16);
                    }
                    layout.d3dOffsets.push_back(d3d);
                    d3d += shape.d3dSize;
                    // The std140 size of arrays and structures includes their trailing padding,
                    // which Direct3D leaves free for the next member. After float3 a[2] a float
                    // lands at 28 in Direct3D and at 32 in std140.
                    gl = roundUp(gl, shape.glAlign);
                    layout.glOffsets.push_back(gl);
                    gl += shape.glSize;
                    layout.rowMajor.push_back(rowMajor);
                    // Testing after each member, and not once at the end, keeps both running
                    // offsets small enough that the 32-bit sums cannot wrap.
                    if (d3d > MaxBufferBytes || gl > MaxBufferBytes)
                    {
                        m_error = "constant buffer larger than 64 KiB";
                        return nullptr;
                    }
                    // Makes the module itself follow std140, in step with the glOffsets recorded
                    // here. The offset is a decoration of the structure's member, but the array
                    // stride belongs to the array type, so it is set on memberType. A structure
                    // found in the cache was already rewritten on its first visit.
                    if (m_rewrite)
                    {
                        spvc_compiler_set_member_decoration(m_compiler, id, i, SpvDecorationOffset, layout.glOffsets.back());
                        if (shape.elements > 0)
                        {
                            spvc_compiler_set_decoration(m_compiler, memberType, SpvDecorationArrayStride, shape.glStride);
                        }
                    }
                }
                layout.d3dSize = d3d;
                // std140 pads a structure to a multiple of 16, whereas d3dSize keeps the plain
                // end: a structure of one float3 has sizes 16 and 12, so a float behind it in
                // Direct3D still fits at 12.
                layout.glSize = roundUp(gl, 16);
                // Stored only when all members succeeded, so the cache holds no half-finished
                // layouts.
                return &m_structs.emplace(id, std::move(layout)).first->second;
            }

            // Finds the size, alignment and stride of one member type. The array dimensions are
            // multiplied into a single count first, then one element is measured, then the two are
            // combined. `rowMajor` comes from the enclosing structure and matters for matrices
            // only. On false, `shape` is not filled and m_error says why.
            bool measure(spvc_type_id id, bool rowMajor, SShape& shape, int depth)
            {
                spvc_type type = spvc_compiler_get_type_handle(m_compiler, id);
                std::uint32_t elements = 0;
                unsigned dims = spvc_type_get_num_array_dimensions(type);
                for (unsigned d = 0; d < dims; ++d)
                {
                    // A run-time array reports the dimension 0, and a dimension given by a
                    // specialisation constant is not a literal; neither has a size that could be
                    // laid out here.
                    if (!spvc_type_array_dimension_is_literal(type, d) || spvc_type_get_array_dimension(type, d) == 0)
                    {
                        m_error = "constant buffers cannot hold arrays without a fixed size";
                        return false;
                    }
                    // Arrays of arrays become one flat run, so float a[2][3] has 6 elements. The
                    // first dimension multiplies 1 because 0 stands for "not an array". The
                    // product is formed in 64 bits and limited to 16384 at each step, so a huge
                    // dimension is caught before the value is narrowed.
                    std::uint64_t product =
                        std::uint64_t(elements == 0 ? 1 : elements) * spvc_type_get_array_dimension(type, d);
                    if (product > MaxBufferBytes / 4)
                    {
                        m_error = "constant buffer larger than 64 KiB";
                        return false;
                    }
                    elements = std::uint32_t(product);
                }
                SShape element;
                spvc_basetype base = spvc_type_get_basetype(type);
                if (base == SPVC_BASETYPE_STRUCT)
                {
                    const SStructLayout* s = structLayout(spvc_type_get_base_type_id(type), depth);
                    if (s == nullptr)
                    {
                        return false;
                    }
                    element.d3dSize = s->d3dSize;
                    element.d3dRegisterStart = true;
                    element.glSize = s->glSize;
                    element.glAlign = 16;
                }
                else
                {
                    std::uint32_t width = spvc_type_get_bit_width(type) / 8;
                    // A boolean takes a whole 32-bit word in a constant buffer, whatever width its
                    // type reports.
                    if (base == SPVC_BASETYPE_BOOLEAN)
                    {
                        width = 4;
                    }
                    if (width != 4 && width != 8)
                    {
                        m_error = "constant buffers hold only 32-bit and 64-bit values";
                        return false;
                    }
                    std::uint32_t vecsize = spvc_type_get_vector_size(type);
                    std::uint32_t columns = spvc_type_get_columns(type);
                    // A matrix is stored as a run of vectors with one 16-byte register for each,
                    // in both layouts. The orientation decides which side is the run. With 4
                    // columns of 3 floats, row-major gives 3 vectors of 4 floats and 48 bytes in
                    // both layouts. Column-major gives 4 vectors of 3 floats: 16 * 3 + 12 = 60
                    // bytes in Direct3D, where a float may follow at 60, but 64 in std140.
                    if (columns > 1)
                    {
                        std::uint32_t vectors = rowMajor ? vecsize : columns;
                        std::uint32_t length = rowMajor ? columns : vecsize;
                        // What counts is whether one stored vector fits a register: two doubles
                        // take 16 bytes and pass, three take 24 and are refused.
                        if (width * length > 16)
                        {
                            m_error = "double matrices are not supported in constant buffers";
                            return false;
                        }
                        element.d3dSize = 16 * (vectors - 1) + width * length;
                        element.d3dRegisterStart = true;
                        element.glSize = 16 * vectors;
                        element.glAlign = 16;
                    }
                    else
                    {
                        element.d3dSize = width * vecsize;
                        element.glSize = width * vecsize;
                        // std140 aligns a three-component vector like a four-component one but
                        // does not enlarge it: a float3 has alignment 16 and size 12, so a float
                        // may still follow it at offset 12. A float2 is aligned to 8.
                        element.glAlign = width * (vecsize == 1 ? 1 : vecsize == 2 ? 2 : 4);
                        if (element.d3dSize > 16)
                        {
                            m_error = "double vectors of more than two components are not supported in constant buffers";
                            return false;
                        }
                    }
                }
                // A plain value keeps elements and both strides at 0, which structLayout and emit
                // read as "not an array".
                if (elements == 0)
                {
                    shape = element;
                    return true;
                }
                // Checked in 64 bits ahead of the 32-bit multiplications below.
                if (std::uint64_t(roundUp(element.glSize, 16)) * elements > MaxBufferBytes)
                {
                    m_error = "constant buffer larger than 64 KiB";
                    return false;
                }
                shape.elements = elements;
                shape.d3dStride = roundUp(element.d3dSize, 16);
                // Direct3D does not pad the last element: float a[3] has stride 16 and size 16 * 2
                // + 4 = 36. The std140 size of the same array is 48.
                shape.d3dSize = shape.d3dStride * (elements - 1) + element.d3dSize;
                shape.d3dRegisterStart = true;
                shape.glStride = roundUp(element.glSize, 16);
                shape.glSize = shape.glStride * elements;
                shape.glAlign = 16;
                return true;
            }

            // The byte ranges of every value of a type: Direct3D offset, std140 offset, size.
            void emit(spvc_type_id id, bool rowMajor, std::uint32_t d3d, std::uint32_t gl, std::vector<SCopyRange>& out)
            {
                SShape shape;
                // There is no result to report a failure with, so the list is simply left short
                // and m_error set. analyseModule asks hasError after the call for this reason.
                if (!measure(id, rowMajor, shape, 0))
                {
                    return;
                }
                std::uint32_t count = shape.elements == 0 ? 1 : shape.elements;
                for (std::uint32_t e = 0; e < count; ++e)
                {
                    // Passes on the id of the array itself. That is enough for emitElement, which
                    // looks at the base type, vector size and columns and disregards the
                    // dimensions. For a value that is no array the strides are 0 and the loop runs
                    // once.
                    emitElement(id, rowMajor, d3d + e * shape.d3dStride, gl + e * shape.glStride, out);
                }
            }

            std::string takeError() { return std::move(m_error); }
            bool hasError() const { return !m_error.empty(); }

        private:
            // Extends the last range when the new piece follows it directly in both layouts, and
            // otherwise starts another. A float3 at 0 and a float at 12 in both layouts become one
            // range of 16 bytes. For { float a; float3 b; } b sits at 4 and at 16, so the list is
            // {0, 0, 4} and {4, 16, 12}. Comparing with the last entry alone works because the
            // members are visited in ascending order.
            void add(std::uint32_t d3d, std::uint32_t gl, std::uint32_t size, std::vector<SCopyRange>& out)
            {
                if (!out.empty() && out.back().d3dOffset + out.back().size == d3d &&
                    out.back().glOffset + out.back().size == gl)
                {
                    out.back().size += size;
                    return;
                }
                out.push_back({d3d, gl, size});
            }

            void emitElement(spvc_type_id id, bool rowMajor, std::uint32_t d3d, std::uint32_t gl,
                             std::vector<SCopyRange>& out)
            {
                spvc_type type = spvc_compiler_get_type_handle(m_compiler, id);
                spvc_basetype base = spvc_type_get_basetype(type);
                if (base == SPVC_BASETYPE_STRUCT)
                {
                    // emit has measured this type just before, so the layout comes from the cache
                    // and the depth of 0 does not reopen the nesting limit.
                    spvc_type_id structId = spvc_type_get_base_type_id(type);
                    const SStructLayout* s = structLayout(structId, 0);
                    if (s == nullptr)
                    {
                        return;
                    }
                    for (std::size_t i = 0; i < s->d3dOffsets.size(); ++i)
                    {
                        // Member offsets count from the start of their structure, so the position
                        // of this element is added in both layouts. The recursion through emit
                        // then takes care of members that are arrays or structures themselves.
                        emit(spvc_type_get_member_type(type, unsigned(i)), s->rowMajor[i], d3d + s->d3dOffsets[i],
                             gl + s->glOffsets[i], out);
                    }
                    return;
                }
                std::uint32_t width = base == SPVC_BASETYPE_BOOLEAN ? 4 : spvc_type_get_bit_width(type) / 8;
                std::uint32_t vecsize = spvc_type_get_vector_size(type);
                std::uint32_t columns = spvc_type_get_columns(type);
                if (columns > 1)
                {
                    std::uint32_t vectors = rowMajor ? vecsize : columns;
                    std::uint32_t length = rowMajor ? columns : vecsize;
                    for (std::uint32_t v = 0; v < vectors; ++v)
                    {
                        // Vectors are 16 bytes apart in both layouts, but just the bytes in use
                        // are listed. In Direct3D's layout the rest of the last register may
                        // already belong to the next member.
                        add(d3d + 16 * v, gl + 16 * v, width * length, out);
                    }
                    return;
                }
                add(d3d, gl, width * vecsize, out);
            }

            spvc_compiler m_compiler;
            bool m_rewrite;
            std::map<spvc_type_id, SStructLayout> m_structs;
            // Empty as long as nothing has failed; hasError relies on that.
            std::string m_error;
        };

        TVariableType variableType(spvc_basetype base)
        {
            switch (base)
            {
            case SPVC_BASETYPE_BOOLEAN:
                return TVariableType::Bool;
            case SPVC_BASETYPE_INT32:
                return TVariableType::Int;
            case SPVC_BASETYPE_UINT32:
                return TVariableType::UInt;
            case SPVC_BASETYPE_FP32:
                return TVariableType::Float;
            case SPVC_BASETYPE_FP64:
                return TVariableType::Double;
            default:
                return TVariableType::Void;
            }
        }

        const char* typeWord(TVariableType t)
        {
            switch (t)
            {
            case TVariableType::Bool:
                return "bool";
            case TVariableType::Int:
                return "int";
            case TVariableType::UInt:
                return "uint";
            case TVariableType::Float:
                return "float";
            case TVariableType::Double:
                return "double";
            default:
                return "void";
            }
        }

        // The Direct3D description of a member type: HLSL's rows are the module's columns, and HLSL's
        // column-major matrices are the module's row-major ones.
        void describeType(spvc_compiler compiler, CLayout& layout, spvc_type_id id, bool rowMajor,
                          std::uint32_t offset, SReflType& out, int depth, const std::string& path,
                          const std::set<std::string>* boolMembers)
        {
            // `offset` is relative to the enclosing structure. `path` is the dotted name from the
            // buffer's member downwards, such as "light.enabled", without array indices, and is
            // the key looked up in boolMembers.
            spvc_type type = spvc_compiler_get_type_handle(compiler, id);
            out.offset = offset;
            out.elements = 0;
            unsigned dims = spvc_type_get_num_array_dimensions(type);
            for (unsigned d = 0; d < dims; ++d)
            {
                // Flattens arrays of arrays the way measure does, so [2][3] is described as 6
                // elements. A type that is no array keeps 0.
                out.elements = (out.elements == 0 ? 1 : out.elements) * spvc_type_get_array_dimension(type, d);
            }
            spvc_basetype base = spvc_type_get_basetype(type);
            if (base == SPVC_BASETYPE_STRUCT)
            {
                spvc_type_id structId = spvc_type_get_base_type_id(type);
                out.typeClass = TVariableClass::Struct;
                out.type = TVariableType::Void;
                out.name = spvc_compiler_get_name(compiler, structId);
                const SStructLayout* s = layout.structLayout(structId, depth);
                out.rows = 1;
                // Gives a structure's size in 32-bit words, rounded up: 28 bytes are 7 columns in
                // 1 row. A structure without a layout gets 0 columns and no members.
                out.columns = s != nullptr ? (s->d3dSize + 3) / 4 : 0;
                if (s == nullptr || depth > MaxStructDepth)
                {
                    return;
                }
                unsigned count = spvc_type_get_num_member_types(type);
                out.members.resize(count);
                out.memberNames.resize(count);
                for (unsigned i = 0; i < count; ++i)
                {
                    out.memberNames[i] = spvc_compiler_get_member_name(compiler, structId, i);
                    describeType(compiler, layout, spvc_type_get_member_type(type, i), s->rowMajor[i],
                                 s->d3dOffsets[i], out.members[i], depth + 1, path + "." + out.memberNames[i],
                                 boolMembers);
                }
                return;
            }
            out.type = variableType(base);
            // The caller's list overrides the type found in the module. It has to happen before
            // typeWord runs, so that the type's name also says "bool", as in "bool2" for a
            // two-component vector.
            if (boolMembers != nullptr && boolMembers->count(path) != 0)
            {
                out.type = TVariableType::Bool;
            }
            std::uint32_t vecsize = spvc_type_get_vector_size(type);
            std::uint32_t columns = spvc_type_get_columns(type);
            std::string word = typeWord(out.type);
            if (columns > 1)
            {
                // With 4 columns of 3 floats in the module, the description has 4 rows, 3 columns
                // and the name "float4x3". A row-major decoration makes its class MatrixColumns.
                out.typeClass = rowMajor ? TVariableClass::MatrixColumns : TVariableClass::MatrixRows;
                out.rows = columns;
                out.columns = vecsize;
                out.name = word + std::to_string(out.rows) + "x" + std::to_string(out.columns);
            }
            else if (vecsize > 1)
            {
                out.typeClass = TVariableClass::Vector;
                out.rows = 1;
                out.columns = vecsize;
                out.name = word + std::to_string(vecsize);
            }
            else
            {
                out.typeClass = TVariableClass::Scalar;
                out.rows = 1;
                out.columns = 1;
                out.name = word;
            }
        }

        // Splits a binding number into a register class and a register: a binding of 2 *
        // RegisterClassStride + 5 means class 2, register 5. The class is capped at 3 so that the
        // cast stays within the four classes, and the result is false where the number was beyond
        // them. A variable without a binding reads as 0, which is class 0, register 0.
        bool registerOf(spvc_compiler compiler, spvc_variable_id var, TRegisterClass& cls, std::uint32_t& reg)
        {
            std::uint32_t binding = spvc_compiler_get_decoration(compiler, var, SpvDecorationBinding);
            cls = TRegisterClass(std::min<std::uint32_t>(binding / RegisterClassStride, 3));
            reg = binding % RegisterClassStride;
            return binding / RegisterClassStride <= 3;
        }

        TResourceDimension imageDimension(spvc_type type)
        {
            bool arrayed = spvc_type_get_image_arrayed(type);
            bool ms = spvc_type_get_image_multisampled(type);
            switch (spvc_type_get_image_dimension(type))
            {
            case SpvDim1D:
                return arrayed ? TResourceDimension::Texture1DArray : TResourceDimension::Texture1D;
            case SpvDim2D:
                if (ms)
                {
                    return arrayed ? TResourceDimension::Texture2DMSArray : TResourceDimension::Texture2DMS;
                }
                return arrayed ? TResourceDimension::Texture2DArray : TResourceDimension::Texture2D;
            case SpvDim3D:
                return TResourceDimension::Texture3D;
            case SpvDimCube:
                return arrayed ? TResourceDimension::TextureCubeArray : TResourceDimension::TextureCube;
            case SpvDimBuffer:
                return TResourceDimension::Buffer;
            default:
                return TResourceDimension::Unknown;
            }
        }

        // A texture's return type follows from the type of its sampled components. Whatever is
        // neither an integer nor a double is reported as Float.
        TReturnType returnType(spvc_compiler compiler, spvc_type image)
        {
            spvc_type sampled = spvc_compiler_get_type_handle(compiler, spvc_type_get_image_sampled_type(image));
            switch (spvc_type_get_basetype(sampled))
            {
            case SPVC_BASETYPE_INT32:
                return TReturnType::SInt;
            case SPVC_BASETYPE_UINT32:
                return TReturnType::UInt;
            case SPVC_BASETYPE_FP64:
                return TReturnType::Double;
            default:
                return TReturnType::Float;
            }
        }

        // Number of registers an array of resources takes, with dimensions multiplied: [2][3]
        // gives 6, a single resource 1.
        std::uint32_t arrayCount(spvc_type type)
        {
            std::uint32_t count = 1;
            unsigned dims = spvc_type_get_num_array_dimensions(type);
            for (unsigned d = 0; d < dims; ++d)
            {
                if (spvc_type_array_dimension_is_literal(type, d))
                {
                    // An array without a size reports the dimension 0, which would otherwise turn
                    // the whole product into 0.
                    count *= std::max<std::uint32_t>(1, spvc_type_get_array_dimension(type, d));
                }
            }
            return count;
        }

        // Samplers used for comparison sampling: traced from the depth-compare instructions back through the
        // sampled image and the load of the sampler variable.
        std::set<std::uint32_t> comparisonSamplers(const std::vector<std::uint32_t>& spirv)
        {
            std::unordered_map<std::uint32_t, std::uint32_t> loads;         // result -> pointer
            std::unordered_map<std::uint32_t, std::uint32_t> sampledImages; // result -> sampler value
            std::vector<std::uint32_t> drefOperands;
            // Starts behind the five-word header and steps from instruction to instruction by the
            // length in the upper half of the first word. A length of zero or one past the end
            // stops the walk; what was gathered until then is still used.
            for (std::size_t at = 5; at < spirv.size();)
            {
                std::uint32_t words = spirv[at] >> 16;
                std::uint32_t op = spirv[at] & 0xFFFF;
                if (words == 0 || at + words > spirv.size())
                {
                    break;
                }
                // The operands after the opcode word are the result type, the result id and then
                // the pointer, hence at + 2 and at + 3. OpSampledImage has the image at + 3 and
                // the sampler at + 4. The word counts are checked so that the operands read belong
                // to the same instruction.
                if (op == 61 && words >= 4) // OpLoad
                {
                    loads[spirv[at + 2]] = spirv[at + 3];
                }
                else if (op == 86 && words >= 5) // OpSampledImage
                {
                    sampledImages[spirv[at + 2]] = spirv[at + 4];
                }
                else if ((op >= 89 && op <= 92) || op == 97) // depth-compare sampling and gathers
                {
                    if (words >= 4)
                    {
                        drefOperands.push_back(spirv[at + 3]);
                    }
                }
                at += words;
            }
            std::set<std::uint32_t> out;
            // Resolved after the walk, when both maps are complete. The chain runs from the
            // compare instruction's operand to its sampled image, from there to the sampler value,
            // and from there to the pointer it was loaded from. That pointer equals the sampler's
            // resource id where the variable is loaded directly. Operands with a missing link are
            // passed over.
            for (std::uint32_t operand : drefOperands)
            {
                auto si = sampledImages.find(operand);
                if (si == sampledImages.end())
                {
                    continue;
                }
                auto load = loads.find(si->second);
                if (load != loads.end())
                {
                    out.insert(load->second);
                }
            }
            return out;
        }

        // Expects the semantic in upper case and without its index, as collectIo prepares it,
        // since names are compared exactly. A name that is not in the table is an ordinary
        // semantic and gives Undefined.
        TSystemValue systemValueOf(const std::string& semantic, TShaderKind kind, bool output)
        {
            static const std::pair<const char*, TSystemValue> table[] = {
                {"SV_POSITION", TSystemValue::Position},
                {"SV_CLIPDISTANCE", TSystemValue::ClipDistance},
                {"SV_CULLDISTANCE", TSystemValue::CullDistance},
                {"SV_RENDERTARGETARRAYINDEX", TSystemValue::RenderTargetArrayIndex},
                {"SV_VIEWPORTARRAYINDEX", TSystemValue::ViewportArrayIndex},
                {"SV_VERTEXID", TSystemValue::VertexId},
                {"SV_PRIMITIVEID", TSystemValue::PrimitiveId},
                {"SV_INSTANCEID", TSystemValue::InstanceId},
                {"SV_ISFRONTFACE", TSystemValue::IsFrontFace},
                {"SV_SAMPLEINDEX", TSystemValue::SampleIndex},
                {"SV_TARGET", TSystemValue::Target},
                {"SV_DEPTH", TSystemValue::Depth},
                {"SV_COVERAGE", TSystemValue::Coverage},
                {"SV_DEPTHGREATEREQUAL", TSystemValue::DepthGreaterEqual},
                {"SV_DEPTHLESSEQUAL", TSystemValue::DepthLessEqual},
            };
            // A vertex shader's inputs are plain attributes, whatever their names.
            if (kind == TShaderKind::Vertex && !output && semantic != "SV_VERTEXID" && semantic != "SV_INSTANCEID")
            {
                return TSystemValue::Undefined;
            }
            for (const auto& [name, value] : table)
            {
                if (semantic == name)
                {
                    return value;
                }
            }
            return TSystemValue::Undefined;
        }

        // Gathers the stage's inputs or outputs, the user-defined variables and the built-in ones,
        // into one list and fills in their signature entries. The work has three steps whose order
        // matters: collect, sort by id, then hand out registers, because a register depends on
        // everything that precedes it in the list.
        void collectIo(spvc_compiler compiler, spvc_resources resources, bool output, TShaderKind kind,
                       std::vector<SIoVariable>& out)
        {
            const spvc_reflected_resource* list = nullptr;
            std::size_t count = 0;
            spvc_resources_get_resource_list_for_type(
                resources, output ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
            for (std::size_t i = 0; i < count; ++i)
            {
                SIoVariable v;
                v.var = list[i].id;
                v.typeId = list[i].type_id;
                v.location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
                out.push_back(v);
            }
            const spvc_reflected_builtin_resource* builtins = nullptr;
            count = 0;
            spvc_resources_get_builtin_resource_list_for_type(
                resources, output ? SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT,
                &builtins, &count);
            for (std::size_t i = 0; i < count; ++i)
            {
                SIoVariable v;
                v.var = builtins[i].resource.id;
                v.typeId = builtins[i].value_type_id;
                v.builtin = true;
                out.push_back(v);
            }
            // Declaration order is the order of the entry point's parameters.
            std::sort(out.begin(), out.end(), [](const SIoVariable& a, const SIoVariable& b) { return a.var < b.var; });
            // Next free register. It is local to the call, so inputs and outputs are numbered
            // separately, both from 0.
            std::uint32_t reg = 0;
            for (SIoVariable& v : out)
            {
                const char* semantic = spvc_compiler_get_decoration_string(compiler, v.var, SemanticDecoration);
                std::string full = semantic != nullptr ? semantic : "";
                // Without a semantic decoration the variable's own name takes its place.
                if (full.empty())
                {
                    full = spvc_compiler_get_name(compiler, v.var);
                }
                for (char& c : full)
                {
                    // toupper has undefined behaviour for negative arguments other than EOF, hence
                    // the detour over unsigned char.
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                }
                splitSemantic(full, v.param.semanticName, v.param.semanticIndex);
                v.param.systemValue = systemValueOf(v.param.semanticName, kind, output);

                spvc_type type = spvc_compiler_get_type_handle(compiler, v.typeId);
                v.components = std::max(1u, spvc_type_get_vector_size(type));
                spvc_basetype base = spvc_type_get_basetype(type);
                // Codes for the component type: 1 signed integer, 2 unsigned integer, 0 for the
                // rest, which the parameter next to it reports as Float32.
                v.componentType = base == SPVC_BASETYPE_INT32 ? 1 : base == SPVC_BASETYPE_UINT32 ? 2 : 0;
                v.param.componentType = base == SPVC_BASETYPE_INT32    ? TComponentType::SInt32
                                        : base == SPVC_BASETYPE_UINT32 ? TComponentType::UInt32
                                                                       : TComponentType::Float32;
                // One bit per component from x upwards: 3 components give (1 << 3) - 1 = 7, and 4
                // give 15. The cap at 4 keeps the value within the four component bits.
                v.param.mask = std::uint8_t((1u << std::min(4u, v.components)) - 1);
                v.param.readWriteMask = output ? 0 : v.param.mask;
                // A render target's register is its semantic index, so SV_Target2 is register 2
                // even where targets 0 and 1 are not written. These outputs leave the running
                // counter alone.
                if (kind == TShaderKind::Pixel && output && v.param.systemValue == TSystemValue::Target)
                {
                    v.param.reg = v.param.semanticIndex;
                }
                else if (v.param.systemValue == TSystemValue::Depth ||
                         v.param.systemValue == TSystemValue::DepthGreaterEqual ||
                         v.param.systemValue == TSystemValue::DepthLessEqual ||
                         v.param.systemValue == TSystemValue::Coverage)
                {
                    // Depth and coverage values have no register. signatureOf knows this value and
                    // does not count upwards from it.
                    v.param.reg = 0xFFFFFFFF;
                }
                else
                {
                    v.param.reg = reg;
                    // A matrix takes one register for each of its module columns: one with 4
                    // columns that starts at register 1 fills 1 to 4, and the next variable gets
                    // 5. Scalars and vectors take one.
                    reg += std::max(1u, spvc_type_get_columns(type));
                }
            }
        }

        // The signature lists a matrix as one parameter per row, with consecutive semantic indices.
        std::vector<SReflParameter> signatureOf(spvc_compiler compiler, const std::vector<SIoVariable>& list)
        {
            std::vector<SReflParameter> out;
            for (const SIoVariable& v : list)
            {
                std::uint32_t rows = std::max(1u, spvc_type_get_columns(spvc_compiler_get_type_handle(compiler, v.typeId)));
                for (std::uint32_t r = 0; r < rows; ++r)
                {
                    // The rows are copies of the same entry that differ in index and register: a
                    // three-row matrix with semantic TEXCOORD2 at register 4 becomes TEXCOORD 2, 3
                    // and 4 at registers 4, 5 and 6.
                    SReflParameter p = v.param;
                    p.semanticIndex += r;
                    if (p.reg != 0xFFFFFFFF)
                    {
                        p.reg += r;
                    }
                    out.push_back(p);
                }
            }
            return out;
        }
    } // namespace

    // Cuts the trailing digits off as the index: "TEXCOORD3" gives "TEXCOORD" and 3, and
    // "SV_TARGET" keeps its name and gets 0. Digits inside the name stay, so "A2B" is left whole.
    void splitSemantic(const std::string& semantic, std::string& name, std::uint32_t& index)
    {
        std::size_t end = semantic.size();
        while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1])))
        {
            --end;
        }
        name = semantic.substr(0, end);
        index = 0;
        // Up to six digits are converted, so stoul cannot overflow and throw. A longer run of
        // digits is still removed from the name, but the index stays 0.
        if (end < semantic.size() && semantic.size() - end <= 6)
        {
            index = std::uint32_t(std::stoul(semantic.substr(end)));
        }
    }
} // namespace Orvane::D3DCompiler::Detail

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // Copies the list into a vector that can be used in a range-based for loop. A failing
        // query looks the same as having no resources of that type.
        std::vector<spvc_reflected_resource> resourceList(spvc_resources resources, spvc_resource_type type)
        {
            const spvc_reflected_resource* list = nullptr;
            std::size_t count = 0;
            if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS)
            {
                return {};
            }
            return std::vector<spvc_reflected_resource>(list, list + count);
        }

        // Structured buffer elements are packed tightly on 4-byte boundaries; `same` turns false where the
        // module's offsets or strides say otherwise.
        std::uint32_t tightSize(spvc_compiler compiler, spvc_type_id id, bool& same, int depth)
        {
            // `same` is cleared here and never set, so one flag gathers the verdict over the whole
            // nested type. The caller has to start it as true.
            if (depth > MaxStructDepth)
            {
                same = false;
                return 0;
            }
            spvc_type type = spvc_compiler_get_type_handle(compiler, id);
            std::uint32_t element = 0;
            spvc_basetype base = spvc_type_get_basetype(type);
            if (base == SPVC_BASETYPE_STRUCT)
            {
                spvc_type_id structId = spvc_type_get_base_type_id(type);
                unsigned count = spvc_type_get_num_member_types(type);
                for (unsigned i = 0; i < count; ++i)
                {
                    // `element` is the sum of the members so far, which is where tight packing
                    // puts this one. With { float a; float3 b; } b is expected at 4, so a module
                    // that places it at 16 clears the flag. The sum goes on with the tight size
                    // either way.
                    if (spvc_compiler_get_member_decoration(compiler, structId, i, SpvDecorationOffset) != element)
                    {
                        same = false;
                    }
                    element += tightSize(compiler, spvc_type_get_member_type(type, i), same, depth + 1);
                }
            }
            else
            {
                std::uint32_t width = base == SPVC_BASETYPE_BOOLEAN ? 4 : spvc_type_get_bit_width(type) / 8;
                element = width * spvc_type_get_vector_size(type) * std::max(1u, spvc_type_get_columns(type));
                if (spvc_type_get_columns(type) > 1 &&
                    spvc_compiler_get_decoration(compiler, id, SpvDecorationMatrixStride) != 0)
                {
                    same = false;
                }
            }
            std::uint32_t elements = 1;
            unsigned dims = spvc_type_get_num_array_dimensions(type);
            for (unsigned d = 0; d < dims; ++d)
            {
                if (spvc_type_array_dimension_is_literal(type, d))
                {
                    elements *= spvc_type_get_array_dimension(type, d);
                }
            }
            // An array's stride must equal the tight size of its element, or there is padding
            // between the elements: for float3 that is 12, and a stride of 16 clears the flag.
            if (dims > 0 && spvc_compiler_get_decoration(compiler, id, SpvDecorationArrayStride) != element)
            {
                same = false;
            }
            return element * elements;
        }

        template <class T> void sortByRegister(std::vector<T>& list)
        {
            // Stable, so entries that share a register keep the order in which they were found.
            std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.bindPoint < b.bindPoint; });
        }
    } // namespace

    // `rewriteStd140` makes the call change the decorations in `compiler`, so text generated from
    // it afterwards follows the std140 offsets reported in `out`. `boolMembers` may be null, and
    // so may `combined`, which lists the ids of combined texture-samplers to tolerate. On false,
    // `error` is set and `out` may be partly filled.
    bool analyseModule(spvc_compiler compiler, const std::vector<std::uint32_t>& spirv, TShaderKind kind,
                       bool rewriteStd140, SAnalysis& out, std::string& error,
                       const std::set<std::string>* boolMembers, const std::set<std::uint32_t>* combined)
    {
        out = SAnalysis();
        spvc_resources all = nullptr;
        spvc_resources active = nullptr;
        spvc_set activeSet = nullptr;
        // Two views of the module are needed: `all` holds what is declared and `active` what the
        // entry point really uses. The second depends on the set of active variables, so the three
        // calls have to run in this order.
        if (spvc_compiler_create_shader_resources(compiler, &all) != SPVC_SUCCESS ||
            spvc_compiler_get_active_interface_variables(compiler, &activeSet) != SPVC_SUCCESS ||
            spvc_compiler_create_shader_resources_for_active_variables(compiler, &active, activeSet) != SPVC_SUCCESS)
        {
            error = "cannot read the resources of the shader module";
            return false;
        }
        // Ids of the resources in use. The loops below walk `all` and look each id up here to
        // decide whether it also goes into the reflection.
        std::set<spvc_variable_id> activeIds;
        for (spvc_resource_type t :
             {SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_IMAGE,
              SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS})
        {
            for (const spvc_reflected_resource& r : resourceList(active, t))
            {
                activeIds.insert(r.id);
            }
        }
        for (const spvc_reflected_resource& r : resourceList(all, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE))
        {
            if (combined == nullptr || combined->count(r.id) == 0)
            {
                error = "combined texture-sampler objects (sampler2D and the like) are not supported";
                return false;
            }
        }

        SReflection& refl = out.reflection;
        // Takes the module's length in 32-bit words, header included, as the count.
        refl.instructionCount = std::uint32_t(spirv.size());
        CLayout layout(compiler, rewriteStd140);
        // The four kinds are gathered apart so that each can be sorted by register and then
        // appended in a fixed order at the end.
        std::vector<SReflBinding> samplers;
        std::vector<SReflBinding> textures;
        std::vector<SReflBinding> uavs;
        std::vector<SReflBinding> cbuffers;
        std::vector<std::pair<std::uint32_t, SReflCBuffer>> cbufferDescs;

        for (const spvc_reflected_resource& r : resourceList(all, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER))
        {
            SBlockInfo block;
            block.var = r.id;
            block.blockType = r.base_type_id;
            TRegisterClass cls;
            if (!registerOf(compiler, r.id, cls, block.reg) || cls != TRegisterClass::B)
            {
                error = "constant buffer '" + std::string(r.name) + "' outside the b registers";
                return false;
            }
            block.active = activeIds.count(r.id) != 0;
            const SStructLayout* s = layout.structLayout(r.base_type_id, 0);
            if (s == nullptr)
            {
                error = "constant buffer '" + std::string(r.name) + "': " + layout.takeError();
                return false;
            }
            // Rounds up to whole registers, so 28 bytes become 32. The lower bounds give even an
            // empty buffer 16 bytes in both layouts.
            block.d3dSize = roundUp(std::max<std::uint32_t>(s->d3dSize, 1), 16);
            block.glSize = std::max<std::uint32_t>(s->glSize, 16);
            layout.emit(r.base_type_id, false, 0, 0, block.ranges);
            // emit returns nothing, so its failures show up only here.
            if (layout.hasError())
            {
                error = "constant buffer '" + std::string(r.name) + "': " + layout.takeError();
                return false;
            }
            for (std::size_t i = 0; i < s->d3dOffsets.size(); ++i)
            {
                const char* member = spvc_compiler_get_member_name(compiler, r.base_type_id, unsigned(i));
                block.members.emplace_back(member != nullptr ? member : "", s->d3dOffsets[i]);
            }
            // When no range changes its offset the two layouts agree, and the list is emptied: an
            // empty list means that the data needs no rearranging. For { float4 a; float b; } the
            // single range {0, 0, 20} is dropped. For { float a; float3 b; } the ranges stay.
            bool identical = std::all_of(block.ranges.begin(), block.ranges.end(),
                                         [](const SCopyRange& c) { return c.d3dOffset == c.glOffset; });
            if (identical)
            {
                block.ranges.clear();
            }
            // Everything in this block feeds the reflection. A buffer the shader does not use
            // skips it but is still added to out.blocks below.
            if (block.active)
            {
                SReflCBuffer cb;
                cb.name = spvc_compiler_get_name(compiler, r.base_type_id);
                // Direct3D calls the buffer of loose global variables "$Globals", so programs that
                // look it up by that name find it.
                if (cb.name == "$Global")
                {
                    cb.name = "$Globals";
                }
                cb.size = block.d3dSize;
                std::set<unsigned> used;
                const spvc_buffer_range* ranges = nullptr;
                std::size_t rangeCount = 0;
                // The active ranges give the indices of the members the shader reads, and these
                // get the Used flag. If the query fails no member is marked.
                if (spvc_compiler_get_active_buffer_ranges(compiler, r.id, &ranges, &rangeCount) == SPVC_SUCCESS)
                {
                    for (std::size_t i = 0; i < rangeCount; ++i)
                    {
                        used.insert(ranges[i].index);
                    }
                }
                spvc_type type = spvc_compiler_get_type_handle(compiler, r.base_type_id);
                for (std::size_t i = 0; i < s->d3dOffsets.size(); ++i)
                {
                    SReflVariable v;
                    spvc_type_id memberType = spvc_type_get_member_type(type, unsigned(i));
                    v.name = spvc_compiler_get_member_name(compiler, r.base_type_id, unsigned(i));
                    v.startOffset = s->d3dOffsets[i];
                    SShape shape;
                    // A separate measurer with rewriting off, so that asking for a size neither
                    // touches the module's decorations nor leaves an error in `layout`. The size
                    // excludes padding after the last element: float3 a[2] is reported with 28
                    // bytes.
                    CLayout sizes(compiler, false);
                    sizes.measure(memberType, s->rowMajor[i], shape, 0);
                    v.size = shape.d3dSize;
                    v.flags = used.count(unsigned(i)) != 0 ? VariableFlag::Used : 0;
                    // Passes offset 0 because the variable's place in the buffer is already in
                    // startOffset. The offsets of nested members then count from the start of
                    // their own structure.
                    describeType(compiler, layout, memberType, s->rowMajor[i], 0, v.type, 0, v.name, boolMembers);
                    cb.variables.push_back(std::move(v));
                }
                cbufferDescs.emplace_back(block.reg, std::move(cb));
                SReflBinding b;
                // `cb` has been moved from by now, so the name is taken from its new place in
                // cbufferDescs.
                b.name = cbufferDescs.back().second.name;
                b.type = TInputType::CBuffer;
                b.bindPoint = block.reg;
                cbuffers.push_back(b);
            }
            out.blocks.push_back(std::move(block));
        }
        // The module's order need not follow the registers, so the descriptions are sorted by
        // them. This matches the order in which the constant-buffer bindings end up.
        std::stable_sort(cbufferDescs.begin(), cbufferDescs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& entry : cbufferDescs)
        {
            refl.cbuffers.push_back(std::move(entry.second));
        }

        for (const spvc_reflected_resource& r : resourceList(all, SPVC_RESOURCE_TYPE_STORAGE_BUFFER))
        {
            // The front end gives append, consume and counter buffers a second buffer for the counter.
            std::string bufferName = r.name;
            std::size_t counter = bufferName.rfind("@count");
            // Matches the suffix at the very end of the name, where its 6 characters have to
            // finish it: "particles@count" is refused and reported as "particles", while
            // "a@counts" is let through.
            if (counter != std::string::npos && counter + 6 == bufferName.size())
            {
                error = "buffer '" + bufferName.substr(0, counter) +
                        "': append, consume and counter buffers are not supported";
                return false;
            }
            SResourceInfo info;
            info.var = r.id;
            info.baseType = r.base_type_id;
            if (!registerOf(compiler, r.id, info.registerClass, info.reg) ||
                (info.registerClass != TRegisterClass::T && info.registerClass != TRegisterClass::U))
            {
                error = "buffer '" + std::string(r.name) + "' outside the t and u registers";
                return false;
            }
            info.active = activeIds.count(r.id) != 0;
            info.count = arrayCount(spvc_compiler_get_type_handle(compiler, r.type_id));
            spvc_type block = spvc_compiler_get_type_handle(compiler, r.base_type_id);
            // The elements of a structured buffer are the first member of its block, an array with
            // one dimension. A block of another shape is marked as not having the same layout and
            // gets no stride here.
            if (spvc_type_get_num_member_types(block) > 0)
            {
                spvc_type_id data = spvc_type_get_member_type(block, 0);
                spvc_type dataType = spvc_compiler_get_type_handle(compiler, data);
                if (spvc_type_get_num_array_dimensions(dataType) == 1)
                {
                    info.stride = tightSize(compiler, spvc_type_get_base_type_id(dataType), info.sameLayout, 0);
                    // Even when the inside of an element agrees, the distance between elements may
                    // not: a float3 is 12 bytes when packed tightly, but a module that spaces them
                    // 16 apart needs a conversion.
                    info.sameLayout = info.sameLayout &&
                                      spvc_compiler_get_decoration(compiler, data, SpvDecorationArrayStride) == info.stride;
                }
                else
                {
                    info.sameLayout = false;
                }
            }
            if (info.active)
            {
                SReflBinding b;
                b.name = r.name;
                b.type = info.registerClass == TRegisterClass::U ? TInputType::UavRwStructured : TInputType::Structured;
                b.bindPoint = info.reg;
                b.returnType = TReturnType::Mixed;
                b.dimension = TResourceDimension::Buffer;
                // For structured buffers Direct3D's reflection reports the element stride in the
                // field that holds the sample count of textures.
                b.numSamples = info.stride;
                (info.registerClass == TRegisterClass::U ? uavs : textures).push_back(b);
            }
            out.storageBuffers.push_back(info);
        }

        std::set<std::uint32_t> comparison = comparisonSamplers(spirv);
        // One routine for samplers, textures and read-write textures, which differ in the register
        // class they must lie in and in a few fields. `list` receives every resource of the type,
        // while `bindings` receives those in use. On false the message is already in `error`.
        auto collectImages = [&](spvc_resource_type type, TRegisterClass expected, std::vector<SResourceInfo>& list,
                                 std::vector<SReflBinding>& bindings, const char* what) -> bool
        {
            for (const spvc_reflected_resource& r : resourceList(all, type))
            {
                SResourceInfo info;
                info.var = r.id;
                info.baseType = r.base_type_id;
                bool known = registerOf(compiler, r.id, info.registerClass, info.reg);
                // The front end clones a texture that is also sampled with comparison into a depth image and
                // leaves the clone's binding without the class offset.
                if (known && type == SPVC_RESOURCE_TYPE_SEPARATE_IMAGE && info.registerClass == TRegisterClass::B)
                {
                    info.registerClass = TRegisterClass::T;
                }
                if (!known || info.registerClass != expected)
                {
                    error = std::string(what) + " '" + r.name + "' in the wrong register class";
                    return false;
                }
                info.active = activeIds.count(r.id) != 0;
                info.count = arrayCount(spvc_compiler_get_type_handle(compiler, r.type_id));
                if (info.active)
                {
                    spvc_type t = spvc_compiler_get_type_handle(compiler, r.type_id);
                    SReflBinding b;
                    b.name = r.name;
                    b.bindPoint = info.reg;
                    b.bindCount = arrayCount(t);
                    if (type == SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS)
                    {
                        b.type = TInputType::Sampler;
                        // The flag tells programs that the sampler needs a comparison function. It
                        // comes from how the shader uses the sampler, as traced by
                        // comparisonSamplers, and not from its declared type.
                        b.flags = comparison.count(r.id) != 0 ? InputFlag::ComparisonSampler : 0;
                    }
                    else
                    {
                        spvc_type image = spvc_compiler_get_type_handle(compiler, r.base_type_id);
                        b.type = type == SPVC_RESOURCE_TYPE_STORAGE_IMAGE ? TInputType::UavRwTyped : TInputType::Texture;
                        b.returnType = returnType(compiler, image);
                        b.dimension = imageDimension(image);
                        if (b.type == TInputType::Texture)
                        {
                            b.flags = InputFlag::TextureComponents;
                            // Direct3D reports the sample count of a texture that is not
                            // multisampled as -1, which is 0xFFFFFFFF in this unsigned field.
                            b.numSamples = spvc_type_get_image_multisampled(image) ? 0 : 0xFFFFFFFF;
                        }
                    }
                    // A texture and its depth clone share a register, and Direct3D's view of the
                    // shader has one texture there, so the first one found is listed. Both still
                    // go into `list`, because they are separate variables in the module.
                    bool seen = std::any_of(bindings.begin(), bindings.end(), [&](const SReflBinding& other)
                                            { return other.type == b.type && other.bindPoint == b.bindPoint; });
                    if (!seen)
                    {
                        bindings.push_back(b);
                    }
                }
                list.push_back(info);
            }
            return true;
        };
        // The first call that fails ends the chain, so `error` names the first offending resource
        // in the order samplers, textures, read-write textures.
        if (!collectImages(SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, TRegisterClass::S, out.samplers, samplers, "sampler") ||
            !collectImages(SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, TRegisterClass::T, out.images, textures, "texture") ||
            !collectImages(SPVC_RESOURCE_TYPE_STORAGE_IMAGE, TRegisterClass::U, out.storageImages, uavs,
                           "read-write texture"))
        {
            return false;
        }
        sortByRegister(samplers);
        sortByRegister(textures);
        sortByRegister(uavs);
        sortByRegister(cbuffers);
        // Samplers come first, then textures with read-only structured buffers, then read-write
        // resources, then constant buffers, each group sorted by register on its own.
        for (auto* group : {&samplers, &textures, &uavs, &cbuffers})
        {
            refl.bindings.insert(refl.bindings.end(), group->begin(), group->end());
        }

        collectIo(compiler, all, false, kind, out.inputs);
        collectIo(compiler, all, true, kind, out.outputs);
        // out.inputs keeps one entry per variable, while the reflection gets one per row, so the
        // two lists differ in length as soon as a matrix is passed between stages.
        refl.inputs = signatureOf(compiler, out.inputs);
        refl.outputs = signatureOf(compiler, out.outputs);

        const SpvExecutionMode* modes = nullptr;
        std::size_t modeCount = 0;
        spvc_compiler_get_execution_modes(compiler, &modes, &modeCount);
        // Picks up what the entry point declares about its stage. Properties that a stage does not
        // declare keep their defaults: a thread group of 0, 0, 0, no output vertices and undefined
        // primitive types. Other modes are ignored.
        for (std::size_t i = 0; i < modeCount; ++i)
        {
            switch (modes[i])
            {
            case SpvExecutionModeLocalSize:
                // The mode has three arguments, the group's size in x, y and z, so [numthreads(8,
                // 4, 1)] gives threadGroup 8, 4, 1.
                for (unsigned c = 0; c < 3; ++c)
                {
                    refl.threadGroup[c] = spvc_compiler_get_execution_mode_argument_by_index(compiler, modes[i], c);
                }
                break;
            case SpvExecutionModeOutputVertices:
                refl.maxOutputVertices = spvc_compiler_get_execution_mode_argument(compiler, modes[i]);
                break;
            case SpvExecutionModeInputPoints:
                refl.inputPrimitive = TPrimitive::Point;
                break;
            case SpvExecutionModeInputLines:
                refl.inputPrimitive = TPrimitive::Line;
                break;
            case SpvExecutionModeInputLinesAdjacency:
                refl.inputPrimitive = TPrimitive::LineAdj;
                break;
            case SpvExecutionModeTriangles:
                refl.inputPrimitive = TPrimitive::Triangle;
                break;
            case SpvExecutionModeInputTrianglesAdjacency:
                refl.inputPrimitive = TPrimitive::TriangleAdj;
                break;
            case SpvExecutionModeOutputPoints:
                refl.outputTopology = TPrimitiveTopology::PointList;
                break;
            case SpvExecutionModeOutputLineStrip:
                refl.outputTopology = TPrimitiveTopology::LineStrip;
                break;
            case SpvExecutionModeOutputTriangleStrip:
                refl.outputTopology = TPrimitiveTopology::TriangleStrip;
                break;
            default:
                break;
            }
        }
        return true;
    }
} // namespace Orvane::D3DCompiler::Detail
