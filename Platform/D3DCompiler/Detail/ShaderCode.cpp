/*
 * Turns a compiled shader and its reflection data into bytes and back, and strips debug
 * instructions from a SPIR-V module. Reflection is serialised on its own by writeReflection; its
 * bytes then travel as an opaque section of the code object, so readCodeObject hands them out
 * undecoded and readReflection has to run on them afterwards. The fields carry no names or tags:
 * reader and writer agree through the order and width of their calls, so a change on one side
 * needs the same change on the other. Sections do carry a tag and a size and can be passed over.
 */
#include "Platform/D3DCompiler/Detail/ShaderCode.h"

#include "Platform/D3DCompiler/Detail/ByteCodec.h"

#include <cstring>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // Puts the first character in the lowest byte, so the tag reads in order once it is stored
        // little-endian: 'O' 0x4F, 'V' 0x56, 'S' 0x53, 'C' 0x43 give 0x4353564F. The casts through
        // uint8_t keep a negative char from spreading its sign bits over the other bytes.
        constexpr std::uint32_t makeTag(char a, char b, char c, char d)
        {
            return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
                   (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
        }
        constexpr std::uint32_t MagicTag = makeTag('O', 'V', 'S', 'C');
        constexpr std::uint32_t ReflectionTag = makeTag('R', 'D', 'E', 'F');
        constexpr std::uint32_t SpirvTag = makeTag('S', 'P', 'R', 'V');
        constexpr std::uint32_t DebugTag = makeTag('S', 'D', 'B', 'G');
        constexpr std::uint32_t FormatVersion = 1;
        // Nesting limit for structure types read back from a code object.
        constexpr int MaxTypeDepth = 16;


        // Writes the type tree depth first: a type's own fields, the member count, then name and
        // type of one member after the other. The loop runs over members but also indexes
        // memberNames, so memberNames must be at least as long.
        void writeType(CWriter& w, const SReflType& t)
        {
            w.u32(std::uint32_t(t.typeClass));
            w.u32(std::uint32_t(t.type));
            w.u32(t.rows);
            w.u32(t.columns);
            w.u32(t.elements);
            w.u32(t.offset);
            w.str(t.name);
            w.u32(std::uint32_t(t.members.size()));
            for (std::size_t i = 0; i < t.members.size(); ++i)
            {
                w.str(t.memberNames[i]);
                writeType(w, t.members[i]);
            }
        }

        bool readType(CReader& r, SReflType& t, int depth)
        {
            // The outermost type comes in at depth 0, so nesting down to depth 16 is read and
            // depth 17 is refused. Without the limit the depth of the recursion would be set by
            // the bytes alone.
            if (depth > MaxTypeDepth)
            {
                return false;
            }
            t.typeClass = TVariableClass(r.u32());
            t.type = TVariableType(r.u32());
            t.rows = r.u32();
            t.columns = r.u32();
            t.elements = r.u32();
            t.offset = r.u32();
            t.name = r.str();
            std::uint32_t n = r.count(8);
            // Both vectors get their length before any member is read, so they still match when
            // the reader fails halfway and the loop stops early. The members not reached keep
            // their defaults.
            t.memberNames.resize(n);
            t.members.resize(n);
            for (std::uint32_t i = 0; i < n && !r.failed(); ++i)
            {
                t.memberNames[i] = r.str();
                if (!readType(r, t.members[i], depth + 1))
                {
                    return false;
                }
            }
            return !r.failed();
        }

        void writeParameters(CWriter& w, const std::vector<SReflParameter>& list)
        {
            w.u32(std::uint32_t(list.size()));
            for (const SReflParameter& p : list)
            {
                w.str(p.semanticName);
                w.u32(p.semanticIndex);
                w.u32(p.reg);
                w.u32(std::uint32_t(p.systemValue));
                w.u32(std::uint32_t(p.componentType));
                w.u8(p.mask);
                w.u8(p.readWriteMask);
                w.u32(p.stream);
            }
        }

        // Has no result of its own: a failed read stays recorded in the reader, and readReflection
        // tests for it at its end.
        void readParameters(CReader& r, std::vector<SReflParameter>& list)
        {
            list.resize(r.count(26));
            for (SReflParameter& p : list)
            {
                p.semanticName = r.str();
                p.semanticIndex = r.u32();
                p.reg = r.u32();
                p.systemValue = TSystemValue(r.u32());
                p.componentType = TComponentType(r.u32());
                p.mask = r.u8();
                p.readWriteMask = r.u8();
                p.stream = r.u32();
            }
        }
    } // namespace

    std::vector<std::uint8_t> writeReflection(const SReflection& refl)
    {
        CWriter w;
        w.u32(refl.version);
        w.u32(refl.flags);
        w.u32(refl.instructionCount);
        w.u32(std::uint32_t(refl.cbuffers.size()));
        for (const SReflCBuffer& cb : refl.cbuffers)
        {
            w.str(cb.name);
            w.u32(std::uint32_t(cb.type));
            w.u32(cb.size);
            w.u32(cb.flags);
            w.u32(std::uint32_t(cb.variables.size()));
            for (const SReflVariable& v : cb.variables)
            {
                w.str(v.name);
                w.u32(v.startOffset);
                w.u32(v.size);
                w.u32(v.flags);
                writeType(w, v.type);
            }
        }
        w.u32(std::uint32_t(refl.bindings.size()));
        for (const SReflBinding& b : refl.bindings)
        {
            w.str(b.name);
            w.u32(std::uint32_t(b.type));
            w.u32(b.bindPoint);
            w.u32(b.bindCount);
            w.u32(b.flags);
            w.u32(std::uint32_t(b.returnType));
            w.u32(std::uint32_t(b.dimension));
            w.u32(b.numSamples);
        }
        writeParameters(w, refl.inputs);
        writeParameters(w, refl.outputs);
        // The array has a fixed length of three, so no count goes in front of it, unlike the
        // vectors above.
        for (std::uint32_t g : refl.threadGroup)
        {
            w.u32(g);
        }
        w.u32(std::uint32_t(refl.inputPrimitive));
        w.u32(std::uint32_t(refl.outputTopology));
        w.u32(refl.maxOutputVertices);
        return std::move(w.bytes());
    }

    // Starts from a fresh SReflection, so nothing from an earlier use survives. When the result is
    // false, `refl` may be partly filled and must not be used.
    bool readReflection(const std::vector<std::uint8_t>& bytes, SReflection& refl)
    {
        CReader r(bytes.data(), bytes.size());
        refl = SReflection();
        refl.version = r.u32();
        refl.flags = r.u32();
        refl.instructionCount = r.u32();
        refl.cbuffers.resize(r.count(20));
        for (SReflCBuffer& cb : refl.cbuffers)
        {
            cb.name = r.str();
            cb.type = TCBufferType(r.u32());
            cb.size = r.u32();
            cb.flags = r.u32();
            cb.variables.resize(r.count(16));
            for (SReflVariable& v : cb.variables)
            {
                v.name = r.str();
                v.startOffset = r.u32();
                v.size = r.u32();
                v.flags = r.u32();
                if (!readType(r, v.type, 0))
                {
                    return false;
                }
            }
        }
        refl.bindings.resize(r.count(32));
        for (SReflBinding& b : refl.bindings)
        {
            b.name = r.str();
            b.type = TInputType(r.u32());
            b.bindPoint = r.u32();
            b.bindCount = r.u32();
            b.flags = r.u32();
            b.returnType = TReturnType(r.u32());
            b.dimension = TResourceDimension(r.u32());
            b.numSamples = r.u32();
        }
        readParameters(r, refl.inputs);
        readParameters(r, refl.outputs);
        for (std::uint32_t& g : refl.threadGroup)
        {
            g = r.u32();
        }
        refl.inputPrimitive = TPrimitive(r.u32());
        refl.outputTopology = TPrimitiveTopology(r.u32());
        refl.maxOutputVertices = r.u32();
        // Bytes left over after the last field are a failure too, since they show that the data
        // was not written with this sequence of fields.
        return !r.failed() && r.atEnd();
    }

    std::vector<std::uint8_t> writeCodeObject(const SCodeObject& object)
    {
        CWriter w;
        w.u32(MagicTag);
        w.u32(FormatVersion);
        w.u32(std::uint32_t(object.kind));
        // The module is written unconditionally, hence the 1; with reflection and source text the
        // count is 3. The reader loops this many times, so the sum has to follow the same
        // conditions as the blocks below.
        w.u32(1u + (object.hasReflection ? 1u : 0u) + (object.hasDebug ? 1u : 0u));
        if (object.hasReflection)
        {
            w.u32(ReflectionTag);
            // The recorded size excludes the padding: 10 bytes of reflection are stored as size 10
            // and followed by 2 filler bytes.
            w.u32(std::uint32_t(object.reflection.size()));
            w.raw(object.reflection.data(), object.reflection.size());
            w.pad4();
        }
        w.u32(SpirvTag);
        // The module consists of 32-bit words, so its byte size is a multiple of 4 and the section
        // needs no padding.
        w.u32(std::uint32_t(object.spirv.size() * 4));
        w.raw(object.spirv.data(), object.spirv.size() * 4);
        if (object.hasDebug)
        {
            w.u32(DebugTag);
            w.u32(std::uint32_t(object.debugSource.size()));
            w.raw(object.debugSource.data(), object.debugSource.size());
            w.pad4();
        }
        return std::move(w.bytes());
    }

    bool readCodeObject(const void* data, std::size_t size, SCodeObject& object, std::string& error)
    {
        object = SCodeObject();
        // The header is four 32-bit words, 16 bytes, so the reads up to the section count stay
        // within the data.
        if (data == nullptr || size < 16)
        {
            error = "not a compiled shader: too short";
            return false;
        }
        CReader r(static_cast<const std::uint8_t*>(data), size);
        if (r.u32() != MagicTag)
        {
            error = "not a compiled shader: bad signature";
            return false;
        }
        if (r.u32() != FormatVersion)
        {
            error = "compiled shader of an unknown format version";
            return false;
        }
        std::uint32_t kind = r.u32();
        // Treats Compute as the highest stage value, so a stage added after it in the enumeration
        // would be refused here.
        if (kind > std::uint32_t(TShaderKind::Compute))
        {
            error = "compiled shader of an unknown stage";
            return false;
        }
        object.kind = TShaderKind(kind);
        std::uint32_t sections = r.u32();
        bool hasSpirv = false;
        for (std::uint32_t i = 0; i < sections; ++i)
        {
            std::uint32_t tag = r.u32();
            std::uint32_t bytes = r.u32();
            // Leaves without a message of its own; the checks after the loop choose the error
            // text.
            if (!r.need(bytes))
            {
                break;
            }
            const std::uint8_t* p = r.here();
            // Where a tag occurs twice, the later section replaces the contents of the earlier
            // one.
            if (tag == ReflectionTag)
            {
                object.hasReflection = true;
                object.reflection.assign(p, p + bytes);
            }
            else if (tag == SpirvTag)
            {
                // The header of a SPIR-V module is five words, 20 bytes. The lower bound also
                // makes the look at spirv[0] after the loop valid.
                if (bytes % 4 != 0 || bytes < 20)
                {
                    error = "compiled shader with a malformed module";
                    return false;
                }
                object.spirv.resize(bytes / 4);
                // The section starts at a byte position with no promised alignment, so the words
                // are copied rather than read through a cast pointer.
                std::memcpy(object.spirv.data(), p, bytes);
                hasSpirv = true;
            }
            else if (tag == DebugTag)
            {
                object.hasDebug = true;
                object.debugSource.assign(reinterpret_cast<const char*>(p), bytes);
            }
            // Rounds the unpadded size up to the padded one, 10 to 12. The step is also taken for
            // a tag that no branch above handles, so such a section is ignored.
            r.skip((bytes + 3) & ~3u);
        }
        // Tested before the module, so an object that was cut off is reported as truncated and not
        // as one without a module.
        if (r.failed())
        {
            error = "compiled shader is truncated";
            return false;
        }
        // The constant is SPIR-V's magic number. A module stored in the opposite byte order fails
        // here as well.
        if (!hasSpirv || object.spirv[0] != 0x07230203u)
        {
            error = "compiled shader without a module";
            return false;
        }
        return true;
    }

    // Copies the five header words, then walks the instructions: the first word of an instruction
    // holds its length in words in the upper half and its opcode in the lower half. 0x00040003 is
    // an OpSource of 4 words, so all 4 are dropped. Names and semantic decorations are not in the
    // list, and collectIo still needs them. A module shorter than the header comes back unchanged.
    std::vector<std::uint32_t> stripSpirvDebug(const std::vector<std::uint32_t>& spirv)
    {
        // OpSourceContinued, OpSource, OpSourceExtension, OpString, OpLine, OpNoLine, OpModuleProcessed.
        auto isDebug = [](std::uint32_t op)
        { return op == 2 || op == 3 || op == 4 || op == 7 || op == 8 || op == 317 || op == 330; };
        std::vector<std::uint32_t> out;
        if (spirv.size() < 5)
        {
            return spirv;
        }
        out.assign(spirv.begin(), spirv.begin() + 5);
        std::size_t at = 5;
        while (at < spirv.size())
        {
            std::uint32_t words = spirv[at] >> 16;
            std::uint32_t op = spirv[at] & 0xFFFF;
            // A length of zero would keep the loop at the same place for good, and a length past
            // the end would copy beyond the vector.
            if (words == 0 || at + words > spirv.size())
            {
                // Malformed tail: keep it as it is rather than lose words.
                out.insert(out.end(), spirv.begin() + at, spirv.end());
                break;
            }
            if (!isDebug(op))
            {
                out.insert(out.end(), spirv.begin() + at, spirv.begin() + at + words);
            }
            at += words;
        }
        return out;
    }
} // namespace Orvane::D3DCompiler::Detail
