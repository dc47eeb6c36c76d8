#include "Platform/D3DCompiler/Detail/ResourceArrays.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        enum : std::uint32_t
        {
            OpName = 5,
            OpTypeImage = 25,
            OpTypeSampler = 26,
            OpTypeArray = 28,
            OpTypePointer = 32,
            OpConstant = 43,
            OpFunction = 54,
            OpVariable = 59,
            OpLoad = 61,
            OpAccessChain = 65,
            OpInBoundsAccessChain = 66,
            OpDecorate = 71,
            OpEntryPoint = 15,
            OpDecorateString = 5632,
            StorageUniformConstant = 0,
            DecorationBinding = 33,
            MaxElements = 128,
        };

        struct SInstruction
        {
            std::size_t at;
            std::uint32_t op;
            std::uint32_t words;
        };

        struct SCandidate
        {
            std::uint32_t length = 0;
            std::uint32_t elementPointer = 0;
            std::uint32_t firstId = 0;
            bool usable = true;
        };
    } // namespace

    std::vector<std::uint32_t> splitResourceArrays(const std::vector<std::uint32_t>& spirv)
    {
        if (spirv.size() < 5)
        {
            return spirv;
        }
        std::vector<SInstruction> list;
        for (std::size_t at = 5; at < spirv.size();)
        {
            std::uint32_t words = spirv[at] >> 16;
            if (words == 0 || at + words > spirv.size())
            {
                return spirv;
            }
            list.push_back({at, spirv[at] & 0xFFFF, words});
            at += words;
        }

        std::unordered_map<std::uint32_t, std::uint32_t> constants;
        std::set<std::uint32_t> opaque;
        std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> arrays;   // id -> element, length id
        std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers; // id -> storage, type
        std::map<std::uint32_t, SCandidate> candidates;
        for (const SInstruction& i : list)
        {
            const std::uint32_t* w = &spirv[i.at];
            if (i.op == OpConstant && i.words == 4)
            {
                constants[w[2]] = w[3];
            }
            else if ((i.op == OpTypeImage || i.op == OpTypeSampler) && i.words >= 2)
            {
                opaque.insert(w[1]);
            }
            else if (i.op == OpTypeArray && i.words == 4)
            {
                arrays[w[1]] = {w[2], w[3]};
            }
            else if (i.op == OpTypePointer && i.words == 4)
            {
                pointers[w[1]] = {w[2], w[3]};
            }
            else if (i.op == OpVariable && i.words >= 4 && w[3] == StorageUniformConstant)
            {
                auto pointer = pointers.find(w[1]);
                if (pointer == pointers.end())
                {
                    continue;
                }
                auto array = arrays.find(pointer->second.second);
                if (array == arrays.end() || opaque.count(array->second.first) == 0)
                {
                    continue;
                }
                auto length = constants.find(array->second.second);
                if (length != constants.end() && length->second > 0 && length->second <= MaxElements)
                {
                    candidates[w[2]].length = length->second;
                }
            }
        }
        if (candidates.empty())
        {
            return spirv;
        }

        // Every use must be an access chain with one constant index whose pointer is only loaded; anything else
        // keeps the array whole.
        std::unordered_map<std::uint32_t, std::uint32_t> chains; // access chain result -> array variable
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
                    if (index == constants.end() || index->second >= c->second.length ||
                        (c->second.elementPointer != 0 && c->second.elementPointer != w[1]))
                    {
                        c->second.usable = false;
                    }
                    c->second.elementPointer = w[1];
                    continue;
                }
            }
            // Instructions made of literal strings and decorations hold no uses (decorations are copied).
            static const std::set<std::uint32_t> noUses = {3, 4, 5, 6, 7, 10, 11, OpDecorate, 72, OpDecorateString, 5633};
            if (noUses.count(i.op) != 0 || (i.op == OpVariable && candidates.count(w[2]) != 0))
            {
                continue;
            }
            std::uint32_t first = 1;
            if (i.op == OpEntryPoint)
            {
                // Execution model, function, then the name (NUL-terminated, padded to words): ids follow.
                first = 3;
                while (first < i.words && (w[first] >> 24) != 0)
                {
                    ++first;
                }
                ++first;
            }
            for (std::uint32_t k = first; k < i.words; ++k)
            {
                auto c = candidates.find(w[k]);
                if (c != candidates.end())
                {
                    c->second.usable = false;
                }
                auto chain = chains.find(w[k]);
                if (chain != chains.end() && !(i.op == OpLoad && k == 3) && !(chain->first == w[2] && k == 2))
                {
                    candidates[chain->second].usable = false;
                }
            }
        }
        std::uint32_t bound = spirv[3];
        bool any = false;
        for (auto& [id, c] : candidates)
        {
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
            if ((i.op == OpVariable && split(w[2]) != nullptr) || (i.op == OpName && split(w[1]) != nullptr))
            {
                continue;
            }
            if ((i.op == OpDecorate || i.op == OpDecorateString) && i.words >= 3 && split(w[1]) != nullptr)
            {
                const SCandidate* c = split(w[1]);
                for (std::uint32_t e = 0; e < c->length; ++e)
                {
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
            if ((i.op == OpAccessChain || i.op == OpInBoundsAccessChain) && i.words == 5 && split(w[3]) != nullptr)
            {
                // Its loads read the element variable instead.
                elementOf[w[2]] = split(w[3])->firstId + constants[w[4]];
                continue;
            }
            if (i.op == OpLoad && i.words >= 4 && elementOf.count(w[3]) != 0)
            {
                std::size_t start = out.size();
                out.insert(out.end(), w, w + i.words);
                out[start + 3] = elementOf[w[3]];
                continue;
            }
            out.insert(out.end(), w, w + i.words);
        }
        return out;
    }
} // namespace Orvane::D3DCompiler::Detail
