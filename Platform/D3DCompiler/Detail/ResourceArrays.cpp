/*
 * Reshapes arrays of textures and samplers in SPIR-V modules through two separate passes, both
 * built on one decoding step that lists the instructions and finds the arrays. Each pass first
 * checks the mentions of an array, its element pointers and, when pairing, its loaded elements,
 * and only then writes a new module with replacements and with new declarations in front of the
 * first function. New ids are taken from the header's id bound, which is raised to cover them. A
 * module that cannot be decoded or has nothing to rewrite comes back unchanged. The scans compare
 * raw words with ids, so a literal that happens to equal an id can keep an array whole but not
 * cause a rewrite.
 */
#include "Platform/D3DCompiler/Detail/ResourceArrays.h"

#include "Platform/D3DCompiler/Detail/SpirvAnalysis.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // Opcodes, storage classes and decorations carry their numbers from the SPIR-V
        // specification and must not be renumbered. MaxElements is this code's own limit: a longer
        // array is left alone by both passes.
        enum : std::uint32_t
        {
            OpName = 5,
            OpTypeImage = 25,
            OpTypeSampler = 26,
            OpTypeSampledImage = 27,
            OpTypeArray = 28,
            OpTypePointer = 32,
            OpConstant = 43,
            OpFunction = 54,
            OpVariable = 59,
            OpLoad = 61,
            OpAccessChain = 65,
            OpSampledImage = 86,
            OpInBoundsAccessChain = 66,
            OpDecorate = 71,
            OpEntryPoint = 15,
            OpDecorateString = 5632,
            StorageUniformConstant = 0,
            StorageInput = 1,
            StorageUniform = 2,
            StoragePushConstant = 9,
            OpCompositeExtract = 81,
            DecorationBufferBlock = 3,
            DecorationBinding = 33,
            MaxElements = 128,
        };

        // One decoded instruction: at is the index of its first word in the module, and words is
        // its length including that first word. Operands are read through &spirv[at], so w[0] is
        // the opcode word and w[1] the first operand.
        struct SInstruction
        {
            std::size_t at;
            std::uint32_t op;
            std::uint32_t words;
        };

        // What splitResourceArrays knows of one array. elementPointer stays 0 until an access
        // chain indexes the array, and firstId stays 0 unless the array is to be split; SPIR-V has
        // no id 0, so it can mark both. usable only goes from true to false, so one unsuitable use
        // decides for the whole array.
        struct SCandidate
        {
            std::uint32_t length = 0;
            std::uint32_t elementPointer = 0;
            std::uint32_t firstId = 0;
            bool usable = true;
        };


        // The instructions after the header and the arrays of textures or samplers the module declares.
        struct SModule
        {
            std::vector<SInstruction> list;
            // Holds only constants whose value is one word. A 64-bit constant takes five words in
            // all and is treated as unknown, just like an index computed at run time.
            std::unordered_map<std::uint32_t, std::uint32_t> constants;
            std::unordered_map<std::uint32_t, std::uint32_t> opaqueOps; // image or sampler type -> its opcode
            std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers; // id -> storage, type
            struct SArray
            {
                std::uint32_t element = 0;
                std::uint32_t length = 0;
                // The id is kept beside the number because pairResourceArrays declares its
                // combined array type with the same length constant.
                std::uint32_t lengthId = 0;
            };
            std::map<std::uint32_t, SArray> opaqueArrays; // by variable
        };

        // Cuts the words after the five-word header into instructions, then follows each resource
        // variable from its pointer type to the array type and the element type. The result is
        // false for a header that is too short, for an instruction of zero words, on which the
        // walk would never advance, and for one running past the end. m may be partly filled by
        // then, so callers must not use it.
        bool readModule(const std::vector<std::uint32_t>& spirv, SModule& m)
        {
            if (spirv.size() < 5)
            {
                return false;
            }
            for (std::size_t at = 5; at < spirv.size();)
            {
                // The upper 16 bits of an instruction's first word are its length and the lower 16
                // its opcode: 0x0004003B is four words of opcode 59, an OpVariable.
                std::uint32_t words = spirv[at] >> 16;
                if (words == 0 || at + words > spirv.size())
                {
                    return false;
                }
                m.list.push_back({at, spirv[at] & 0xFFFF, words});
                at += words;
            }
            std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> arrays; // id -> element, length id
            // One pass is enough because SPIR-V declares types and constants before whatever
            // refers to them, so the lookups for a variable find what earlier turns stored.
            for (const SInstruction& i : m.list)
            {
                const std::uint32_t* w = &spirv[i.at];
                if (i.op == OpConstant && i.words == 4)
                {
                    m.constants[w[2]] = w[3];
                }
                else if ((i.op == OpTypeImage || i.op == OpTypeSampler) && i.words >= 2)
                {
                    m.opaqueOps[w[1]] = i.op;
                }
                else if (i.op == OpTypeArray && i.words == 4)
                {
                    arrays[w[1]] = {w[2], w[3]};
                }
                else if (i.op == OpTypePointer && i.words == 4)
                {
                    m.pointers[w[1]] = {w[2], w[3]};
                }
                else if (i.op == OpVariable && i.words >= 4 && w[3] == StorageUniformConstant)
                {
                    auto pointer = m.pointers.find(w[1]);
                    if (pointer == m.pointers.end())
                    {
                        continue;
                    }
                    auto array = arrays.find(pointer->second.second);
                    if (array == arrays.end() || m.opaqueOps.count(array->second.first) == 0)
                    {
                        continue;
                    }
                    auto length = m.constants.find(array->second.second);
                    // A length that is unknown, such as a specialization constant, or that is zero
                    // or above MaxElements keeps the array out of opaqueArrays, and neither pass
                    // will then touch it.
                    if (length != m.constants.end() && length->second > 0 && length->second <= MaxElements)
                    {
                        m.opaqueArrays[w[2]] = {array->second.first, length->second, array->second.second};
                    }
                }
            }
            return true;
        }

        // Operand positions that hold ids: every operand but those of the entry point's name.
        std::uint32_t firstIdOperand(const std::uint32_t* w, const SInstruction& i)
        {
            if (i.op != OpEntryPoint)
            {
                return 1;
            }
            // Execution model, function, then the name (NUL-terminated, padded to words): ids follow.
            std::uint32_t first = 3;
            // The name ends in the first word whose top byte is zero. "main" fills word 3, its
            // terminator is in word 4, and the ids start at word 5. Without a terminator the
            // result lies beyond the instruction, and the callers' loops do not run.
            while (first < i.words && (w[first] >> 24) != 0)
            {
                ++first;
            }
            return first + 1;
        }

        // Instructions made of literal strings and decorations hold no uses.
        bool holdsNoUses(std::uint32_t op)
        {
            // Literal text or numbers could equal an id by chance and rule out an array for
            // nothing. Names and decorations do refer to ids, but both passes deal with those
            // separately when they write the output.
            static const std::set<std::uint32_t> noUses = {3, 4, 5, 6, 7, 10, 11, OpDecorate, 72, OpDecorateString, 5633};
            return noUses.count(op) != 0;
        }
    } // namespace

    std::vector<std::uint32_t> splitResourceArrays(const std::vector<std::uint32_t>& spirv)
    {
        SModule m;
        if (!readModule(spirv, m))
        {
            return spirv;
        }
        const std::vector<SInstruction>& list = m.list;
        const auto& constants = m.constants;
        // Ordered by id, so the new ids and the order of the new variables follow from the module
        // alone and do not vary with hashing.
        std::map<std::uint32_t, SCandidate> candidates;
        for (const auto& [id, array] : m.opaqueArrays)
        {
            candidates[id].length = array.length;
        }
        if (candidates.empty())
        {
            return spirv;
        }

        // Every use must be an access chain with one constant index whose pointer is only loaded; anything else
        // keeps the array whole.
        std::unordered_map<std::uint32_t, std::uint32_t> chains; // access chain result -> array variable
        // The element pointers are gathered in a loop of their own, so that the next loop can
        // recognise them in whatever instruction mentions them.
        for (const SInstruction& i : list)
        {
            const std::uint32_t* w = &spirv[i.at];
            if ((i.op == OpAccessChain || i.op == OpInBoundsAccessChain) && i.words == 5 && candidates.count(w[3]) != 0)
            {
                chains[w[2]] = w[3];
            }
        }
        for (const SInstruction& i : list)
        {
            const std::uint32_t* w = &spirv[i.at];
            bool chain = (i.op == OpAccessChain || i.op == OpInBoundsAccessChain) && i.words == 5;
            if (chain)
            {
                auto c = candidates.find(w[3]);
                if (c != candidates.end())
                {
                    auto index = constants.find(w[4]);
                    // The index must be a known constant below the length: with length 4, index 3
                    // passes and index 4 keeps the array whole. The chains of one array must also
                    // agree on their result type, because it becomes the type of the element
                    // variables.
                    if (index == constants.end() || index->second >= c->second.length ||
                        (c->second.elementPointer != 0 && c->second.elementPointer != w[1]))
                    {
                        c->second.usable = false;
                    }
                    c->second.elementPointer = w[1];
                    continue;
                }
            }
            // Decorations are copied per element.
            if (holdsNoUses(i.op) || (i.op == OpVariable && candidates.count(w[2]) != 0))
            {
                continue;
            }
            // The scan includes the interface ids of an entry point, so an array listed there
            // stays whole, as does one passed to a function.
            for (std::uint32_t k = firstIdOperand(w, i); k < i.words; ++k)
            {
                auto c = candidates.find(w[k]);
                if (c != candidates.end())
                {
                    c->second.usable = false;
                }
                auto chain = chains.find(w[k]);
                // An element pointer may only be the pointer operand of a load, since that is the
                // one use the output redirects. Anywhere else it would still name the chain that
                // is dropped.
                if (chain != chains.end() && !(i.op == OpLoad && k == 3) && !(chain->first == w[2] && k == 2))
                {
                    candidates[chain->second].usable = false;
                }
            }
        }
        // Header word 3 is the id bound and ids lie below it, so numbers from it upwards are free.
        // With bound 40 and an array of 3, the elements get ids 40, 41 and 42 and the bound
        // becomes 43.
        std::uint32_t bound = spirv[3];
        bool any = false;
        for (auto& [id, c] : candidates)
        {
            // An array that no chain indexes has no element pointer type to declare variables
            // with, so it stays as it is.
            if (c.usable && c.elementPointer != 0)
            {
                c.firstId = bound;
                bound += c.length;
                any = true;
            }
        }
        if (!any)
        {
            return spirv;
        }
        auto split = [&](std::uint32_t id) -> const SCandidate*
        {
            auto c = candidates.find(id);
            return c != candidates.end() && c->second.firstId != 0 ? &c->second : nullptr;
        };

        std::vector<std::uint32_t> out(spirv.begin(), spirv.begin() + 5);
        out[3] = bound;
        bool variablesWritten = false;
        std::unordered_map<std::uint32_t, std::uint32_t> elementOf; // access chain result -> element variable
        for (const SInstruction& i : list)
        {
            const std::uint32_t* w = &spirv[i.at];
            // The flag makes this happen once, before the first of possibly several functions,
            // which also puts the variables ahead of the loads that read them. Arrays that stay
            // whole have firstId 0 and are passed over.
            if (i.op == OpFunction && !variablesWritten)
            {
                // Every type exists by the first function: the element variables go here.
                for (const auto& [id, c] : candidates)
                {
                    for (std::uint32_t e = 0; c.firstId != 0 && e < c.length; ++e)
                    {
                        out.insert(out.end(), {(4u << 16) | OpVariable, c.elementPointer, c.firstId + e,
                                               std::uint32_t(StorageUniformConstant)});
                    }
                }
                variablesWritten = true;
            }
            // The array variable and its name are dropped: after the rewrite nothing in the output
            // refers to that id.
            if ((i.op == OpVariable && split(w[2]) != nullptr) || (i.op == OpName && split(w[1]) != nullptr))
            {
                continue;
            }
            if ((i.op == OpDecorate || i.op == OpDecorateString) && i.words >= 3 && split(w[1]) != nullptr)
            {
                const SCandidate* c = split(w[1]);
                for (std::uint32_t e = 0; e < c->length; ++e)
                {
                    // The instruction is copied first and then patched: word 1 is the decorated id
                    // and, for a binding, word 3 is its number. An array of 3 at binding 5 yields
                    // bindings 5, 6 and 7. Other decorations keep their operands for each element.
                    std::size_t start = out.size();
                    out.insert(out.end(), w, w + i.words);
                    out[start + 1] = c->firstId + e;
                    if (i.op == OpDecorate && w[2] == DecorationBinding && i.words == 4)
                    {
                        out[start + 3] = w[3] + e;
                    }
                }
                continue;
            }
            // The chain is dropped and its result is remembered for the loads that follow.
            // constants.at finds the index because an unknown one has already made the array
            // unusable. With firstId 40, index 2 leads to variable 42.
            if ((i.op == OpAccessChain || i.op == OpInBoundsAccessChain) && i.words == 5 && split(w[3]) != nullptr)
            {
                // Its loads read the element variable instead.
                elementOf[w[2]] = split(w[3])->firstId + constants.at(w[4]);
                continue;
            }
            if (i.op == OpLoad && i.words >= 4 && elementOf.count(w[3]) != 0)
            {
                std::size_t start = out.size();
                // Only the pointer operand changes. The result id and any memory operands stay, so
                // code that reads the loaded value needs no edit.
                out.insert(out.end(), w, w + i.words);
                out[start + 3] = elementOf[w[3]];
                continue;
            }
            out.insert(out.end(), w, w + i.words);
        }
        return out;
    }

    namespace
    {
        // An element selected by an access chain. The same record is attached to the value loaded
        // through the chain, so a sample can be traced back to both arrays and both indices.
        struct SElementUse
        {
            std::uint32_t array = 0;
            std::uint32_t index = 0; // id of the index
        };

        // Stored under its texture array. The first sample met sets samplers and sampledType; the
        // remaining ids stay 0 until the pairing has passed its checks.
        struct SPairing
        {
            std::uint32_t samplers = 0;
            std::uint32_t sampledType = 0;
            std::uint32_t arrayType = 0;
            std::uint32_t arrayPointer = 0;
            std::uint32_t elementPointer = 0;
            std::uint32_t variable = 0;
        };

        // Five words mean exactly one index: opcode, result type, result, base, index. A longer
        // chain is not recognised, so its mention of an array counts as an unsuitable use.
        bool isChain(const SInstruction& i)
        {
            return (i.op == OpAccessChain || i.op == OpInBoundsAccessChain) && i.words == 5;
        }

        // Whether two ids hold the same value wherever both are defined: the same constant, or the same pure
        // operation on the same values, down to loads of memory the shader cannot write. The texture and the
        // sampler index of one sample are often computed twice ("maps[i % 2]" with "samplers[i % 2]").
        class CValues
        {
        public:
            // Keeps references to the words and the module and pointers into m.list, so both must
            // outlive this object and the list must not change meanwhile. Instructions of other
            // kinds are not recorded, so their results match nothing but their own id.
            CValues(const std::vector<std::uint32_t>& spirv, const SModule& m) : m_spirv(spirv), m_module(m)
            {
                for (const SInstruction& i : m.list)
                {
                    const std::uint32_t* w = &spirv[i.at];
                    if (i.words >= 3 && (i.op == OpVariable || pure(i.op) || i.op == OpLoad || i.op == OpConstant))
                    {
                        m_definitions[w[2]] = &i;
                    }
                    else if (i.op == OpDecorate && i.words == 3 && w[2] == DecorationBufferBlock)
                    {
                        m_storageBlocks.insert(w[1]);
                    }
                }
            }

            // Compares two expression trees from the top down. For i % 2 computed twice from a
            // constant buffer, the two operations are compared at depth 0, the loads of i at depth
            // 1 and their access chains at depth 2, where both name the same variable and the ids
            // are equal. An unrecorded id or a depth above 8 gives false, which at worst leaves
            // arrays unpaired.
            bool same(std::uint32_t a, std::uint32_t b, int depth = 0) const
            {
                if (a == b)
                {
                    return true;
                }
                auto da = m_definitions.find(a);
                auto db = m_definitions.find(b);
                if (depth > 8 || da == m_definitions.end() || db == m_definitions.end())
                {
                    return false;
                }
                const SInstruction& ia = *da->second;
                const SInstruction& ib = *db->second;
                const std::uint32_t* wa = &m_spirv[ia.at];
                const std::uint32_t* wb = &m_spirv[ib.at];
                if (ia.op != ib.op || ia.words != ib.words || wa[1] != wb[1])
                {
                    return false;
                }
                if (ia.op == OpConstant)
                {
                    // The value words are literals and are compared as numbers, not followed as
                    // ids. A 64-bit constant has two of them.
                    return std::equal(wa + 3, wa + ia.words, wb + 3);
                }
                // Two loads from memory the shader writes may see different values when a store
                // falls between them, even through the same pointer.
                if (ia.op == OpLoad && !readOnly(wa[3]))
                {
                    return false;
                }
                // Composite extraction and loads carry literals after their first operand.
                const std::uint32_t ids = ia.op == OpCompositeExtract || ia.op == OpLoad ? 4 : ia.words;
                for (std::uint32_t k = 3; k < ia.words; ++k)
                {
                    if (k < ids ? !same(wa[k], wb[k], depth + 1) : wa[k] != wb[k])
                    {
                        return false;
                    }
                }
                // Two different variables of the same type get this far with equal operands, yet
                // they are separate memory. A variable matches only itself, through the id
                // comparison at the top.
                return ia.op != OpVariable;
            }

        private:
            static bool pure(std::uint32_t op)
            {
                // An operation belongs here only if its result depends on its operands alone.
                // Except for composite extraction, same also takes all its operands for ids, so an
                // operation with literal operands needs a case there too.
                static const std::set<std::uint32_t> ops = {
                    OpAccessChain, OpInBoundsAccessChain, OpCompositeExtract,
                    109, 110, 111, 112, 113, 114, 124,                // conversions, bit casts
                    126, 128, 130, 132, 134, 135, 137, 138, 139,      // integer arithmetic
                    169, 194, 195, 196, 197, 198, 199, 200};          // select, shifts, bitwise
                return ops.count(op) != 0;
            }

            // Loads from constant buffers, inputs and resources read what the shader cannot change; storage
            // buffers share the constant buffers' storage class and are told apart by their block decoration.
            bool readOnly(std::uint32_t pointer) const
            {
                // Follows access chains back to the variable whose storage decides. A base that is
                // no recorded variable, such as a function parameter, counts as writable, and so
                // does a path of more than 16 steps.
                for (int depth = 0; depth < 16; ++depth)
                {
                    auto d = m_definitions.find(pointer);
                    if (d == m_definitions.end())
                    {
                        return false;
                    }
                    const SInstruction& i = *d->second;
                    const std::uint32_t* w = &m_spirv[i.at];
                    if (i.op == OpAccessChain || i.op == OpInBoundsAccessChain)
                    {
                        pointer = w[3];
                        continue;
                    }
                    auto type = m_module.pointers.find(w[1]);
                    if (i.op != OpVariable || type == m_module.pointers.end())
                    {
                        return false;
                    }
                    const std::uint32_t storage = type->second.first;
                    if (storage == StorageUniform)
                    {
                        return m_storageBlocks.count(type->second.second) == 0;
                    }
                    return storage == StorageUniformConstant || storage == StorageInput ||
                           storage == StoragePushConstant;
                }
                return false;
            }

            const std::vector<std::uint32_t>& m_spirv;
            const SModule& m_module;
            std::unordered_map<std::uint32_t, const SInstruction*> m_definitions;
            std::set<std::uint32_t> m_storageBlocks;
        };
    } // namespace

    std::vector<std::uint32_t> pairResourceArrays(const std::vector<std::uint32_t>& spirv,
                                                  std::vector<SPairedArrays>& pairs)
    {
        // Emptied before anything can return, so pairs holds no entries whenever the module comes
        // back unchanged.
        pairs.clear();
        SModule m;
        if (!readModule(spirv, m) || m.opaqueArrays.empty())
        {
            return spirv;
        }
        const auto isArrayOf = [&](std::uint32_t var, std::uint32_t op)
        {
            auto a = m.opaqueArrays.find(var);
            return a != m.opaqueArrays.end() && m.opaqueOps.at(a->second.element) == op;
        };

        std::unordered_map<std::uint32_t, std::uint32_t> bindings;
        std::unordered_map<std::uint32_t, std::uint32_t> sampledImageTypes; // sampled image type -> image type
        std::unordered_map<std::uint32_t, SElementUse> chains;              // chain result -> element
        std::unordered_map<std::uint32_t, SElementUse> loads;               // load result -> element
        // A single pass suffices here because a chain comes before the loads of its result. Chains
        // with constant and with computed indices are both recorded.
        for (const SInstruction& i : m.list)
        {
            const std::uint32_t* w = &spirv[i.at];
            if (i.op == OpDecorate && i.words == 4 && w[2] == DecorationBinding)
            {
                bindings[w[1]] = w[3];
            }
            else if (i.op == OpTypeSampledImage && i.words == 3)
            {
                sampledImageTypes[w[1]] = w[2];
            }
            else if (isChain(i) && m.opaqueArrays.count(w[3]) != 0)
            {
                chains[w[2]] = {w[3], w[4]};
            }
            else if (i.op == OpLoad && i.words >= 4 && chains.count(w[3]) != 0)
            {
                loads[w[2]] = chains[w[3]];
            }
        }
        if (loads.empty())
        {
            return spirv;
        }

        // Texture array -> its sampler array; arrays used in any other way are spoilt.
        std::map<std::uint32_t, SPairing> pairings;
        std::set<std::uint32_t> spoilt;
        std::set<std::size_t> sampledAt; // instructions that sample a paired element
        const CValues values(spirv, m);
        for (std::size_t n = 0; n < m.list.size(); ++n)
        {
            const SInstruction& i = m.list[n];
            const std::uint32_t* w = &spirv[i.at];
            if (i.op != OpSampledImage || i.words != 5)
            {
                continue;
            }
            auto image = loads.find(w[3]);
            auto sampler = loads.find(w[4]);
            if (image == loads.end() || sampler == loads.end())
            {
                continue; // the element's other uses spoil its array below
            }
            const std::uint32_t images = image->second.array;
            const std::uint32_t samplers = sampler->second.array;
            // insert leaves an existing entry alone, so the first sample of a texture array sets
            // its sampler array and sampled type, and later samples are held against them. The two
            // index ids may differ as long as their values are the same.
            auto [p, added] = pairings.insert({images, SPairing{samplers, w[1]}});
            if (!isArrayOf(images, OpTypeImage) || !isArrayOf(samplers, OpTypeSampler) ||
                !values.same(image->second.index, sampler->second.index) || p->second.samplers != samplers ||
                p->second.sampledType != w[1] || sampledImageTypes.count(w[1]) == 0)
            {
                // Both arrays are given up, because a sample that does not fit still needs them as
                // separate variables.
                spoilt.insert({images, samplers});
                continue;
            }
            sampledAt.insert(n);
        }
        // A sampler array serves one texture array; every other use of an element or array spoils it.
        std::map<std::uint32_t, std::uint32_t> partner;
        for (const auto& [images, p] : pairings)
        {
            // If texture arrays A and B are both sampled with S, the insert for B fails and
            // partner[S] gives A, so A, B and S are all spoilt.
            if (!partner.insert({p.samplers, images}).second)
            {
                spoilt.insert({images, p.samplers, partner[p.samplers]});
            }
        }
        for (std::size_t n = 0; n < m.list.size(); ++n)
        {
            const SInstruction& i = m.list[n];
            const std::uint32_t* w = &spirv[i.at];
            if (holdsNoUses(i.op) || sampledAt.count(n) != 0 ||
                (i.op == OpVariable && m.opaqueArrays.count(w[2]) != 0))
            {
                continue;
            }
            const bool chain = isChain(i) && m.opaqueArrays.count(w[3]) != 0;
            const bool load = i.op == OpLoad && i.words >= 4 && chains.count(w[3]) != 0;
            // The excused positions are the links of the accepted path: a chain's base and result,
            // a load's pointer and result. Fitting samples were skipped above, so a loaded element
            // found here has another use, such as a fetch without a sampler.
            for (std::uint32_t k = firstIdOperand(w, i); k < i.words; ++k)
            {
                if (m.opaqueArrays.count(w[k]) != 0 && !(chain && k == 3))
                {
                    spoilt.insert(w[k]);
                }
                auto c = chains.find(w[k]);
                if (c != chains.end() && !(chain && k == 2) && !(load && k == 3))
                {
                    spoilt.insert(c->second.array);
                }
                auto l = loads.find(w[k]);
                if (l != loads.end() && !(load && k == 2))
                {
                    spoilt.insert(l->second.array);
                }
            }
        }

        std::uint32_t bound = spirv[3];
        std::map<std::uint32_t, std::uint32_t> elementPointers; // sampled image type -> pointer to it
        // A pointer type the module already has is reused. Otherwise one new id is entered in this
        // map below, and pairings with the same sampled type share it.
        for (const auto& [id, pointer] : m.pointers)
        {
            if (pointer.first == StorageUniformConstant)
            {
                elementPointers[pointer.second] = id;
            }
        }
        for (auto it = pairings.begin(); it != pairings.end();)
        {
            const std::uint32_t images = it->first;
            SPairing& p = it->second;
            // The lengths must agree because one array now stands for both, and both bindings must
            // be known because they are reported to the caller. Rejected pairings are erased
            // before they take any ids.
            if (spoilt.count(images) != 0 || spoilt.count(p.samplers) != 0 ||
                m.opaqueArrays.at(images).length != m.opaqueArrays.at(p.samplers).length ||
                bindings.count(images) == 0 || bindings.count(p.samplers) == 0)
            {
                it = pairings.erase(it);
                continue;
            }
            p.arrayType = bound++;
            p.arrayPointer = bound++;
            p.variable = bound++;
            auto pointer = elementPointers.find(p.sampledType);
            if (pointer == elementPointers.end())
            {
                pointer = elementPointers.insert({p.sampledType, bound++}).first;
            }
            p.elementPointer = pointer->second;
            // The output gives the combined variable no decorations, so its registers reach the
            // caller only through this entry. Taking the remainder removes whole multiples of
            // RegisterClassStride from the bindings.
            pairs.push_back({p.variable, sampledImageTypes.at(p.sampledType), bindings.at(images) % RegisterClassStride,
                             bindings.at(p.samplers) % RegisterClassStride, m.opaqueArrays.at(images).length});
            ++it;
        }
        if (pairings.empty())
        {
            return spirv;
        }
        std::set<std::uint32_t> paired; // both arrays of every pairing
        for (const auto& [images, p] : pairings)
        {
            paired.insert({images, p.samplers});
        }
        std::vector<std::uint32_t> out(spirv.begin(), spirv.begin() + 5);
        bool declared = false;
        for (std::size_t n = 0; n < m.list.size(); ++n)
        {
            const SInstruction& i = m.list[n];
            const std::uint32_t* w = &spirv[i.at];
            if (i.op == OpFunction && !declared)
            {
                // Every type exists by the first function: the combined arrays go here.
                std::set<std::uint32_t> pointersWritten;
                for (const auto& [images, p] : pairings)
                {
                    out.insert(out.end(), {(4u << 16) | OpTypeArray, p.arrayType, p.sampledType,
                                           m.opaqueArrays.at(images).lengthId});
                    out.insert(out.end(), {(4u << 16) | OpTypePointer, p.arrayPointer,
                                           std::uint32_t(StorageUniformConstant), p.arrayType});
                    // Only a pointer type absent from the input needs declaring, and only once
                    // when several pairings share it.
                    if (m.pointers.count(p.elementPointer) == 0 && pointersWritten.insert(p.elementPointer).second)
                    {
                        out.insert(out.end(), {(4u << 16) | OpTypePointer, p.elementPointer,
                                               std::uint32_t(StorageUniformConstant), p.sampledType});
                    }
                    out.insert(out.end(), {(4u << 16) | OpVariable, p.arrayPointer, p.variable,
                                           std::uint32_t(StorageUniformConstant)});
                }
                declared = true;
            }
            const bool declaration = (i.op == OpVariable && paired.count(w[2]) != 0) ||
                                     ((i.op == OpName || i.op == OpDecorate || i.op == OpDecorateString) &&
                                      i.words >= 2 && paired.count(w[1]) != 0);
            const bool element = (isChain(i) && paired.count(w[3]) != 0) ||
                                 (i.op == OpLoad && i.words >= 4 && chains.count(w[3]) != 0 &&
                                  paired.count(chains.at(w[3]).array) != 0);
            // The chains and loads can go together with the declarations, because the loaded
            // elements of a surviving pairing are used only by samples, which are replaced below.
            if (declaration || element)
            {
                continue;
            }
            if (sampledAt.count(n) != 0)
            {
                const SElementUse& image = loads.at(w[3]);
                auto p = pairings.find(image.array);
                // A sample that fitted may belong to a pairing rejected afterwards; it is then
                // copied as it was.
                if (p != pairings.end())
                {
                    // The sampled image is the combined array's element.
                    const std::uint32_t chain = bound++;
                    // The load takes over the sample's result type and id, so the instructions
                    // that consume it are copied untouched. The texture's index serves for both
                    // arrays, since the two indices were found to hold the same value.
                    out.insert(out.end(), {(5u << 16) | OpAccessChain, p->second.elementPointer, chain,
                                           p->second.variable, image.index});
                    out.insert(out.end(), {(4u << 16) | OpLoad, w[1], w[2], chain});
                    continue;
                }
            }
            out.insert(out.end(), w, w + i.words);
        }
        // Set last, because each replaced sample above took one more id for its chain.
        out[3] = bound;
        return out;
    }
} // namespace Orvane::D3DCompiler::Detail
