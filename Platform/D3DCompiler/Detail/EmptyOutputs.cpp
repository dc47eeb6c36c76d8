/*
 * Rewrites a SPIR-V module in place so that output variables of an empty structure type, when no
 * entry point lists them, become private. One pass over the instructions collects the empty
 * structures, pointer types, entry point interfaces and output variables; a second decides for
 * each pointer type, and a third changes the storage class words. No instruction changes its
 * length, so the word offsets gathered in the first pass stay valid to the end.
 */
#include "Platform/D3DCompiler/Detail/EmptyOutputs.h"

#include <unordered_map>
#include <unordered_set>

namespace Orvane::D3DCompiler::Detail
{
    namespace EmptyOutputsDetail
    {
        constexpr std::uint32_t OpEntryPoint = 15;
        constexpr std::uint32_t OpTypeStruct = 30;
        constexpr std::uint32_t OpTypePointer = 32;
        constexpr std::uint32_t OpVariable = 59;
        constexpr std::uint32_t StorageOutput = 3;
        constexpr std::uint32_t StoragePrivate = 6;

        // Words of the literal string starting at word `at`, bounded by `end`.
        std::size_t stringWords(const std::vector<std::uint32_t>& spirv, std::size_t at, std::size_t end)
        {
            // A SPIR-V string ends in the word whose top byte is zero: "main" fills one word with
            // its letters and needs a second for the terminator, so the result is 2.
            for (std::size_t i = at; i < end; ++i)
            {
                if ((spirv[i] >> 24) == 0)
                {
                    return i - at + 1;
                }
            }
            return end - at;
        }
    } // namespace EmptyOutputsDetail

    void privatiseEmptyOutputs(std::vector<std::uint32_t>& spirv)
    {
        using namespace EmptyOutputsDetail;
        std::unordered_set<std::uint32_t> emptyStructs;
        std::unordered_map<std::uint32_t, std::size_t> pointers; // pointer type id -> its instruction's word
        std::unordered_set<std::uint32_t> listed;                // ids in any entry point's interface
        std::vector<std::size_t> variables;
        // The first five words are the module header. Each instruction then starts with a word
        // that holds its length in the upper half and its opcode in the lower.
        for (std::size_t at = 5; at < spirv.size();)
        {
            const std::uint32_t words = spirv[at] >> 16;
            const std::uint32_t op = spirv[at] & 0xFFFF;
            if (words == 0 || at + words > spirv.size())
            {
                return; // malformed: left for the module check to refuse
            }
            // Two words are the opcode and the result id alone, so the structure has no members.
            if (op == OpTypeStruct && words == 2)
            {
                emptyStructs.insert(spirv[at + 1]);
            }
            else if (op == OpTypePointer && words == 4)
            {
                pointers[spirv[at + 1]] = at;
            }
            else if (op == OpVariable && words >= 4 && spirv[at + 3] == StorageOutput)
            {
                variables.push_back(at);
            }
            else if (op == OpEntryPoint && words >= 4)
            {
                const std::size_t end = at + words;
                // The interface ids follow the entry point's name, whose length varies.
                for (std::size_t i = at + 3 + stringWords(spirv, at + 3, end); i < end; ++i)
                {
                    listed.insert(spirv[i]);
                }
            }
            at += words;
        }

        // A pointer type is changed only when every output variable of it is an unlisted empty structure.
        std::unordered_map<std::uint32_t, bool> convertible;
        for (std::size_t at : variables)
        {
            const auto pointer = pointers.find(spirv[at + 1]);
            const bool empty = pointer != pointers.end() && spirv[pointer->second + 2] == StorageOutput &&
                               emptyStructs.count(spirv[pointer->second + 3]) != 0;
            auto [entry, added] = convertible.emplace(spirv[at + 1], true);
            // One variable that fails the test rules out its whole pointer type: if two share a
            // type and one is listed, both stay outputs, because the pointer and its variables
            // must name the same storage class.
            entry->second = entry->second && empty && listed.count(spirv[at + 2]) == 0;
        }
        for (std::size_t at : variables)
        {
            if (convertible[spirv[at + 1]])
            {
                spirv[pointers[spirv[at + 1]] + 2] = StoragePrivate;
                spirv[at + 3] = StoragePrivate;
            }
        }
    }
} // namespace Orvane::D3DCompiler::Detail
