/*
 * Rewrites GLSL text so that a loop indexing a sampler array with its counter becomes a run of
 * guarded copies in which the counter is a constant. The declarations are read first for array
 * lengths and uniform block names; then each loop's header, bound, continue expression and body
 * are checked, and a loop that does not fit is left as it stands. The copies are equivalent
 * because the bound cannot change and the body neither leaves the loop nor writes the counter. The
 * matching is purely textual, so it depends on how the GLSL is laid out, down to single spaces and
 * braced bodies.
 */
#include "Platform/D3DCompiler/Detail/SamplerLoops.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        bool isWordChar(char c)
        {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        }

        // Whether text holds word as a whole word at at.
        bool wordAt(std::string_view text, std::size_t at, std::string_view word)
        {
            // The neighbouring characters are checked so that a counter i is not found inside
            // index or _i. The start and the end of the text count as boundaries.
            return text.compare(at, word.size(), word) == 0 && (at == 0 || !isWordChar(text[at - 1])) &&
                   (at + word.size() >= text.size() || !isWordChar(text[at + word.size()]));
        }

        // The position of the bracket that closes the one at open; npos when it is not closed.
        std::size_t matching(std::string_view text, std::size_t open, char opening, char closing)
        {
            // open must be the position of the opening bracket itself, so that depth returns to 0
            // exactly at its partner: for "(a(b))" and open 0 the result is 5.
            int depth = 0;
            for (std::size_t at = open; at < text.size(); ++at)
            {
                if (text[at] == opening)
                {
                    ++depth;
                }
                else if (text[at] == closing && --depth == 0)
                {
                    return at;
                }
            }
            return std::string_view::npos;
        }

        // Top-level comma-separated parts of a loop's continue expression, trimmed.
        std::vector<std::string> splitCommas(std::string_view text)
        {
            std::vector<std::string> parts;
            int depth = 0;
            std::size_t start = 0;
            for (std::size_t at = 0; at <= text.size(); ++at)
            {
                // A comma is assumed after the last character so that the final part is stored
                // too. Commas inside brackets do not split: "i++, x = f(a, b)" gives "i++" and "x
                // = f(a, b)".
                const char c = at < text.size() ? text[at] : ',';
                depth += (c == '(' || c == '[') ? 1 : (c == ')' || c == ']') ? -1 : 0;
                if (c == ',' && depth == 0)
                {
                    std::string part(text.substr(start, at - start));
                    part.erase(0, part.find_first_not_of(' '));
                    part.erase(part.find_last_not_of(' ') + 1);
                    parts.push_back(part);
                    start = at + 1;
                }
            }
            return parts;
        }

        // Whether the body leaves its own loop (a break outside a nested loop or switch, a continue outside a
        // nested loop) or writes the counter. The back end braces the bodies of loops and switches.
        bool leavesOrWritesCounter(std::string_view body, const std::string& counter)
        {
            enum TKind
            {
                None,
                Loop,
                Switch
            };
            // Each entry is the brace depth at which a nested loop or switch opened. pending
            // carries the keyword's kind to the next opening brace, so the braces of an if add
            // depth but no entry, and a break inside that if still counts as leaving this loop.
            std::vector<std::pair<int, TKind>> nested;
            TKind pending = None;
            int depth = 0;
            for (std::size_t at = 0; at < body.size(); ++at)
            {
                const char c = body[at];
                if (c == '{')
                {
                    ++depth;
                    if (pending != None)
                    {
                        nested.emplace_back(depth, pending);
                        pending = None;
                    }
                    continue;
                }
                if (c == '}')
                {
                    if (!nested.empty() && nested.back().first == depth)
                    {
                        nested.pop_back();
                    }
                    --depth;
                    continue;
                }
                if (!isWordChar(c) || (at > 0 && isWordChar(body[at - 1])))
                {
                    continue;
                }
                if (wordAt(body, at, "while"))
                {
                    // The condition of a do-while ends a statement; a while loop's is followed by its body.
                    const std::size_t open = body.find('(', at);
                    const std::size_t close = open == std::string_view::npos ? open : matching(body, open, '(', ')');
                    const std::size_t next = close == std::string_view::npos ? close : body.find_first_not_of(" \n", close + 1);
                    if (next != std::string_view::npos && body[next] != ';')
                    {
                        pending = Loop;
                    }
                }
                else if (wordAt(body, at, "for") || wordAt(body, at, "do"))
                {
                    pending = Loop;
                }
                else if (wordAt(body, at, "switch"))
                {
                    pending = Switch;
                }
                else if (wordAt(body, at, "break") && nested.empty())
                {
                    // No nested loop or switch takes this break, so it would end the loop, and a
                    // copy would have nothing for it to leave.
                    return true;
                }
                else if (wordAt(body, at, "continue") &&
                         std::none_of(nested.begin(), nested.end(), [](const auto& n) { return n.second == Loop; }))
                {
                    // A switch does not take a continue, so one that is inside a switch alone
                    // still belongs to this loop.
                    return true;
                }
                else if (wordAt(body, at, counter))
                {
                    std::size_t after = body.find_first_not_of(' ', at + counter.size());
                    std::size_t before = body.find_last_not_of(' ', at == 0 ? 0 : at - 1);
                    const std::string_view next = after == std::string_view::npos ? std::string_view() : body.substr(after, 2);
                    // next holds the two characters after the counter: "i == 2" gives "==", which
                    // is a read, while "i = 2" gives an equals sign and a space, which is a write.
                    const bool assigned = (!next.empty() && next[0] == '=' && next.substr(0, 2) != "==") ||
                                          next == "++" || next == "--" || next == "+=" || next == "-=" || next == "*=" ||
                                          next == "/=";
                    // before is the last non-blank character in front of the counter, so for "++i"
                    // the pair ending there is "++".
                    const bool stepped = at > 0 && before != std::string_view::npos && before >= 1 &&
                                         (body.substr(before - 1, 2) == "++" || body.substr(before - 1, 2) == "--");
                    if (assigned || stepped)
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // The sampler arrays the shader declares, by name, with their lengths; and its uniform block instances.
        void readDeclarations(const std::string& glsl, std::map<std::string, std::size_t>& samplerArrays,
                              std::set<std::string>& blocks)
        {
            // "uniform sampler2D maps[4];" records maps with length 4. A declaration with a
            // qualifier in front of uniform, or with another word before the sampler type, does
            // not match and its loops stay as they are.
            static const std::regex samplerArray(R"(^uniform [a-zA-Z0-9]*sampler[a-zA-Z0-9]* (\w+)\[(\d+)\];)");
            static const std::regex blockEnd(R"(^\} (\w+);)");
            // A line goes to a pattern only when it starts as the pattern must: libstdc++'s search tries its
            // anchored pattern at every position of every line, a quarter of translating a shader.
            std::size_t start = 0;
            bool inBlock = false;
            while (start < glsl.size())
            {
                std::size_t end = glsl.find('\n', start);
                end = end == std::string::npos ? glsl.size() : end;
                const std::string_view line = std::string_view(glsl).substr(start, end - start);
                std::match_results<std::string_view::const_iterator> match;
                if (line.starts_with("uniform ") && line.find("sampler") != std::string_view::npos &&
                    std::regex_search(line.begin(), line.end(), match, samplerArray))
                {
                    samplerArrays[match[1].str()] = std::stoul(match[2].str());
                }
                else if (line.find("uniform ") != std::string::npos && !line.empty() && line.back() != ';')
                {
                    // A line that mentions uniform but does not end in a semicolon opens a block.
                    // The instance name follows only on the closing line, such as "} cb;", so the
                    // state is kept until then.
                    inBlock = true;
                }
                else if (inBlock && line.starts_with("} ") && std::regex_search(line.begin(), line.end(), match, blockEnd))
                {
                    blocks.insert(match[1].str());
                    inBlock = false;
                }
                start = end + 1;
            }
        }

        // A bound that no statement of the shader can change: a literal or a member of a uniform block.
        bool invariantBound(const std::string& bound, const std::set<std::string>& blocks)
        {
            static const std::regex literal(R"(^\d+u?$)");
            // Accepts forms such as cb.count, cb.limits[2] and cb.limits[2].x, provided cb is a
            // known block instance. A local variable is refused because the body might change it
            // between two copies.
            static const std::regex member(R"(^(\w+)\.\w+(\[\d+\])?(\.[xyzw])?$)");
            std::smatch match;
            if (std::regex_match(bound, literal))
            {
                return true;
            }
            return std::regex_match(bound, match, member) && blocks.count(match[1].str()) != 0;
        }
    } // namespace

    std::string unrolledGuardText(const std::string& counter, const std::string& bound)
    {
        // The brace is left open on purpose: the caller appends the body and closes it. A recorded
        // guard keeps the counter and the bound, from which this exact text can be built again.
        return "if (" + counter + " < " + bound + ")\n{";
    }

    // Returns how many loops were replaced and edits glsl in place. guards may be null; otherwise
    // entries are appended to it and earlier ones are kept.
    std::size_t unrollSamplerArrayLoops(std::string& glsl, std::vector<SUnrolledGuard>* guards)
    {
        std::map<std::string, std::size_t> samplerArrays;
        std::set<std::string> blocks;
        readDeclarations(glsl, samplerArrays, blocks);
        if (samplerArrays.empty())
        {
            return 0;
        }
        static const std::regex header(R"(^for \((int|uint) (\w+) = (\d+)u?; (\w+) < ([^;]+); (.*)\)$)");
        std::size_t unrolled = 0;
        std::size_t from = 0;
        while (true)
        {
            const std::size_t at = glsl.find("for (", from);
            if (at == std::string::npos)
            {
                break;
            }
            // The search moves on by one character, not past the loop, so loops nested in one that
            // is skipped are still tried.
            from = at + 1;
            if (at > 0 && isWordChar(glsl[at - 1]))
            {
                continue;
            }
            const std::size_t close = matching(glsl, at + 4, '(', ')');
            const std::size_t open = close == std::string::npos ? close : glsl.find_first_not_of(" \n", close + 1);
            if (open == std::string::npos || glsl[open] != '{')
            {
                continue;
            }
            std::smatch match;
            const std::string head = glsl.substr(at, close + 1 - at);
            if (!std::regex_match(head, match, header) || match[2].str() != match[4].str())
            {
                continue;
            }
            const std::string type = match[1].str();
            const std::string counter = match[2].str();
            const std::size_t first = std::stoul(match[3].str());
            const std::string bound = match[5].str();
            if (!invariantBound(bound, blocks))
            {
                continue;
            }
            std::vector<std::string> copies = splitCommas(match[6].str());
            // One part of the continue expression must be exactly the counter's increment by one.
            // The other parts remain in copies and run at the end of each unrolled copy, as they
            // did after each turn of the loop.
            const auto step = std::find_if(copies.begin(), copies.end(),
                                           [&](const std::string& c) { return c == counter + "++" || c == "++" + counter; });
            if (step == copies.end())
            {
                continue;
            }
            copies.erase(step);
            const std::size_t end = matching(glsl, open, '{', '}');
            if (end == std::string::npos)
            {
                break;
            }
            // This view points into glsl and is valid only until the replacement below, so slots
            // has to be complete before that.
            const std::string_view body = std::string_view(glsl).substr(open + 1, end - open - 1);
            // The loop is unrolled to the shortest array it indexes with its counter.
            std::size_t length = 0;
            for (const auto& [name, count] : samplerArrays)
            {
                if (body.find(name + "[" + counter + "]") != std::string_view::npos)
                {
                    // A body that indexes arrays of 4 and 8 elements is unrolled to 4, because a
                    // higher constant index would be outside the shorter one.
                    length = length == 0 ? count : std::min(length, count);
                }
            }
            if (length == 0 || leavesOrWritesCounter(body, counter))
            {
                continue;
            }
            std::string tail;
            for (const std::string& copy : copies)
            {
                tail += "    " + copy + ";\n";
            }
            std::string slots;
            const std::string literalSuffix = type == "uint" ? "u" : "";
            // With first 0, length 2 and bound cb.count, the copies declare i as 0 and 1, each
            // under "if (i < cb.count)"; when cb.count is 1, only the first one runs. The outer
            // braces give each copy its own scope for the constant.
            for (std::size_t k = first; k < length; ++k)
            {
                slots += "{\nconst " + type + " " + counter + " = " + std::to_string(k) + literalSuffix + ";\n" +
                         unrolledGuardText(counter, bound) + std::string(body) + tail + "}\n}\n";
            }
            glsl.replace(at, end + 1 - at, slots);
            ++unrolled;
            static const std::regex plainMember(R"(^\w+\.\w+$)");
            // Only a bound of the form block.member is recorded, not a literal, an array element
            // or a vector component. A nested loop copied by its outer loop is unrolled once per
            // copy and so adds one entry for each.
            if (guards != nullptr && std::regex_match(bound, plainMember))
            {
                guards->push_back({counter, bound, std::uint32_t(first), std::uint32_t(length), type == "uint"});
            }
            // Resuming at the start of the new text lets the loops inside the copied bodies be
            // unrolled as well. The search still ends, because each replacement removes a loop
            // header.
            from = at;
        }
        return unrolled;
    }
} // namespace Orvane::D3DCompiler::Detail
