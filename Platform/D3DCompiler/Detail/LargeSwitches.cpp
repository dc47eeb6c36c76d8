/*
 * Rewrites GLSL text line by line, relying on the exact indentation of the back end's output
 * rather than on a parser. splitLargeSwitches finds a switch header, readSections cuts its body
 * into sections, group numbers them, and rewrite builds the replacement lines, which take the old
 * ones' place in the line list. The scan then goes on inside the replacement, so a large switch
 * nested in a case body is reached later. The caller's string is only written at the end, after
 * every switch has been handled.
 */
#include "Platform/D3DCompiler/Detail/LargeSwitches.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    namespace
    {
        // One case body of a switch with the labels that lead to it.
        struct SSection
        {
            // Several labels share one section when they stand directly above the same block, so
            // there can be more labels than sections.
            std::vector<std::string> m_labels; // "case N:" lines, trimmed
            bool m_default = false;
            std::vector<std::string> m_block; // "{" ... "}" at the labels' indentation
            // Decides where group may cut: the section after one that falls through has to stay in
            // the same group.
            bool m_fallsThrough = true;
            // Set by group: the group's number, and below it the section's place within that
            // group, counted from 0. rewrite emits both as case numbers.
            std::size_t m_group = 0;
            std::size_t m_index = 0;
        };

        std::string pad(std::size_t n)
        {
            return std::string(n, ' ');
        }

        bool startsWith(std::string_view text, std::string_view prefix)
        {
            return text.substr(0, prefix.size()) == prefix;
        }

        // The view points into the line passed in, so it is valid only while that string lives
        // unchanged. A blank line gives an empty view.
        std::string_view trimmed(const std::string& line)
        {
            const std::size_t at = line.find_first_not_of(' ');
            return at == std::string::npos ? std::string_view() : std::string_view(line).substr(at);
        }

        // A body whose last statement leaves the switch does not run on into the next one. Anything else counts
        // as falling through, which only keeps a group boundary away from it.
        bool endsTheCase(std::string_view last)
        {
            return last == "break;" || last == "continue;" || last == "discard;" || startsWith(last, "return") ||
                   startsWith(last, "terminateInvocation");
        }

        // Text that ends in a newline yields a last empty string, which the joining loop in
        // splitLargeSwitches needs to restore that newline. "a\n" becomes "a" and "".
        std::vector<std::string> lines(const std::string& text)
        {
            std::vector<std::string> out;
            std::size_t start = 0;
            while (start <= text.size())
            {
                const std::size_t end = text.find('\n', start);
                if (end == std::string::npos)
                {
                    out.push_back(text.substr(start));
                    break;
                }
                out.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            return out;
        }

        // The sections of the switch whose braces are at lines open and close (indentation indent). False when
        // the body is not labels followed by a braced block each.
        bool readSections(const std::vector<std::string>& text, std::size_t open, std::size_t close, std::size_t indent,
                          std::vector<SSection>& sections, std::size_t& labels)
        {
            // Labels and block braces stand exactly four spaces deeper than the switch. Comparing
            // whole lines at that depth keeps the braces and labels of nested statements from
            // being taken for this switch's own.
            const std::string labelPad = pad(indent + 4);
            const std::string blockOpen = labelPad + "{";
            const std::string blockClose = labelPad + "}";
            labels = 0;
            std::size_t at = open + 1;
            while (at < close)
            {
                SSection section;
                // Gathers the run of labels above one block. A deeper or shallower line ends the
                // run, and the check after the loop then refuses it unless it is the opening
                // brace.
                while (at < close && startsWith(text[at], labelPad) && text[at].size() > labelPad.size() &&
                       text[at][labelPad.size()] != ' ' && text[at] != blockOpen)
                {
                    const std::string_view label = trimmed(text[at]);
                    if (label == "default:")
                    {
                        section.m_default = true;
                    }
                    else if (startsWith(label, "case ") && label.back() == ':')
                    {
                        // default is not counted: labels holds case labels only, and that number
                        // is what is compared with MaxSwitchCases.
                        section.m_labels.emplace_back(label);
                        ++labels;
                    }
                    else
                    {
                        return false;
                    }
                    ++at;
                }
                // Also refuses labels at the end of the body with no block after them, and a block
                // with no label.
                if ((section.m_labels.empty() && !section.m_default) || at >= close || text[at] != blockOpen)
                {
                    return false;
                }
                std::size_t end = at + 1;
                while (end < close && text[end] != blockClose)
                {
                    ++end;
                }
                if (end >= close)
                {
                    return false;
                }
                section.m_block.assign(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(end) + 1);
                // An empty block falls through. So does one whose last line is a closing brace,
                // even if each path inside it leaves the switch; that errs on the side of keeping
                // two sections together.
                section.m_fallsThrough = end == at + 1 || !endsTheCase(trimmed(text[end - 1]));
                sections.push_back(std::move(section));
                at = end + 1;
            }
            return true;
        }

        // Groups of at most MaxSwitchCases bodies that end where no body runs on into the next.
        bool group(std::vector<SSection>& sections)
        {
            std::size_t first = 0;
            std::size_t number = 0;
            while (first < sections.size())
            {
                // The limit counts sections, not labels, because each section gets a single case
                // in its group's switch. With 150 sections that all end in break, the groups start
                // at 0, 64 and 128, and section 130 becomes group 2, index 2.
                std::size_t end = std::min(first + MaxSwitchCases, sections.size());
                if (end < sections.size())
                {
                    // Moves the cut back until the section before it leaves the switch. If section
                    // 63 runs on into 64, the first group ends after section 62 and both go to the
                    // next one. The last group needs no such step, as nothing follows it.
                    while (end > first && sections[end - 1].m_fallsThrough)
                    {
                        --end;
                    }
                    // A full group's worth of sections in a row fall through, so there is no place
                    // to cut.
                    if (end == first)
                    {
                        return false;
                    }
                }
                for (std::size_t i = first; i < end; ++i)
                {
                    sections[i].m_group = number;
                    sections[i].m_index = i - first;
                }
                ++number;
                first = end;
            }
            return true;
        }

        // Builds the replacement in three parts: variables holding the selector, group and case;
        // label switches that set the last two; and a switch over groups with one inner switch
        // each. The selector expression is evaluated once, as in the original. sections must
        // already have been numbered by group.
        std::vector<std::string> rewrite(const std::string& selector, std::size_t indent,
                                         const std::vector<SSection>& sections, std::size_t id)
        {
            const std::string base = pad(indent);
            const std::string in1 = pad(indent + 4), in2 = pad(indent + 8), in3 = pad(indent + 12),
                              in4 = pad(indent + 16);
            // The number differs for each rewritten switch, so the variables of one nested in
            // another's body do not hide the outer ones.
            const std::string name = "switch_" + std::to_string(id);
            bool unsignedLabels = false;
            // Stays -1 without a default section. No group has that number, so an unmatched
            // selector then runs no body, as in the original switch.
            long defaultGroup = -1;
            std::size_t defaultIndex = 0;
            std::size_t groups = 0;
            for (const SSection& s : sections)
            {
                for (const std::string& label : s.m_labels)
                {
                    // The character before the colon: "case 5u:" makes the selector variable uint,
                    // since GLSL wants labels and selector of one type.
                    unsignedLabels = unsignedLabels || label[label.size() - 2] == 'u';
                }
                if (s.m_default)
                {
                    defaultGroup = long(s.m_group);
                    defaultIndex = s.m_index;
                }
                groups = std::max(groups, s.m_group + 1);
            }
            const std::string type = unsignedLabels ? "uint" : "int";
            std::vector<std::string> out;
            out.push_back(base + "{");
            out.push_back(in1 + type + " " + name + "_selector = " + type + "(" + selector + ");");
            // The default section's numbers are the starting values, so the label switches need no
            // default of their own and a section reached only by default adds nothing to them.
            out.push_back(in1 + "int " + name + "_group = " + std::to_string(defaultGroup) + ";");
            out.push_back(in1 + "int " + name + "_case = " + std::to_string(defaultIndex) + ";");
            // The labels pick the group and case number, in switches of at most MaxSwitchCases labels.
            std::size_t inChunk = MaxSwitchCases;
            bool chunkOpen = false;
            for (const SSection& s : sections)
            {
                std::size_t done = 0;
                while (done < s.m_labels.size())
                {
                    // inChunk starts out full, so the first label opens the first switch. These
                    // switches run one after another, and since labels are distinct at most one of
                    // them matches.
                    if (inChunk == MaxSwitchCases)
                    {
                        if (chunkOpen)
                        {
                            out.push_back(in1 + "}");
                        }
                        chunkOpen = true;
                        out.push_back(in1 + "switch (" + name + "_selector)");
                        out.push_back(in1 + "{");
                        inChunk = 0;
                    }
                    // A section's labels may straddle two switches. With 60 labels already placed
                    // and 10 to come, 4 go into the current switch and 6 into a new one, and both
                    // set the same group and case.
                    const std::size_t take = std::min(s.m_labels.size() - done, MaxSwitchCases - inChunk);
                    for (std::size_t i = 0; i < take; ++i)
                    {
                        out.push_back(in2 + s.m_labels[done + i]);
                    }
                    out.push_back(in2 + "{");
                    out.push_back(in3 + name + "_group = " + std::to_string(s.m_group) + ";");
                    out.push_back(in3 + name + "_case = " + std::to_string(s.m_index) + ";");
                    out.push_back(in3 + "break;");
                    out.push_back(in2 + "}");
                    done += take;
                    inChunk += take;
                }
            }
            if (chunkOpen)
            {
                out.push_back(in1 + "}");
            }
            // The bodies, group by group; a break leaves the inner switch and then the group's case.
            out.push_back(in1 + "switch (" + name + "_group)");
            out.push_back(in1 + "{");
            for (std::size_t g = 0; g < groups; ++g)
            {
                out.push_back(in2 + "case " + std::to_string(g) + ":");
                out.push_back(in2 + "{");
                out.push_back(in3 + "switch (" + name + "_case)");
                out.push_back(in3 + "{");
                // Sections keep their original order within the group, so a body that falls
                // through still runs on into the right one.
                for (const SSection& s : sections)
                {
                    if (s.m_group != g)
                    {
                        continue;
                    }
                    out.push_back(in4 + "case " + std::to_string(s.m_index) + ":");
                    for (const std::string& line : s.m_block)
                    {
                        // Twelve more spaces bring the block from indent + 4 to indent + 16, level
                        // with its new case label. That keeps the layout readSections expects,
                        // also for switches nested in the body. No loop is added around the body,
                        // so its continue still reaches the original loop.
                        out.push_back(line.empty() ? line : pad(12) + line);
                    }
                }
                out.push_back(in3 + "}");
                out.push_back(in3 + "break;");
                out.push_back(in2 + "}");
            }
            out.push_back(in1 + "}");
            out.push_back(base + "}");
            return out;
        }
    } // namespace

    // When it returns false, glsl is left as it was.
    bool splitLargeSwitches(std::string& glsl, std::string& error)
    {
        if (glsl.find("switch (") == std::string::npos)
        {
            return true;
        }
        std::vector<std::string> text = lines(glsl);
        std::size_t rewritten = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const std::size_t indent = text[i].find_first_not_of(' ');
            if (indent == std::string::npos)
            {
                continue;
            }
            const std::string_view statement = std::string_view(text[i]).substr(indent);
            if (!startsWith(statement, "switch (") || statement.back() != ')' || i + 1 >= text.size() ||
                text[i + 1] != pad(indent) + "{")
            {
                continue;
            }
            // The first closing brace at the switch's own indentation is its end, since nested
            // ones are deeper. If there is none, close stops at the end of the text and the switch
            // counts as unreadable.
            std::size_t close = i + 2;
            while (close < text.size() && text[close] != pad(indent) + "}")
            {
                ++close;
            }
            std::vector<SSection> sections;
            std::size_t labels = 0;
            const bool readable = close < text.size() && readSections(text, i + 1, close, indent, sections, labels);
            // Left as it is, but the scan goes on through its body, where a nested switch may
            // still be large.
            if (readable && labels <= MaxSwitchCases)
            {
                continue;
            }
            if (!readable || !group(sections))
            {
                // Only a count of the labels tells whether the switch is large.
                std::size_t count = 0;
                // Labels of nested switches are counted too, as the indentation is ignored here.
                // An unreadable switch with few labels is passed over without an error.
                for (std::size_t j = i + 2; j < close && j < text.size(); ++j)
                {
                    count += startsWith(trimmed(text[j]), "case ") ? 1 : 0;
                }
                if (count <= MaxSwitchCases)
                {
                    continue;
                }
                error = "a switch of " + std::to_string(count) + " cases cannot be split into switches of at most " +
                        std::to_string(MaxSwitchCases) +
                        " cases, and the OpenGL driver skips the cases of larger ones";
                return false;
            }
            // Drops the 8 characters of "switch (" and the final parenthesis. It has to be a copy,
            // because statement points into a line that is erased below.
            const std::string selector(statement.substr(8, statement.size() - 9));
            std::vector<std::string> replacement = rewrite(selector, indent, sections, rewritten++);
            text.erase(text.begin() + std::ptrdiff_t(i), text.begin() + std::ptrdiff_t(close) + 1);
            text.insert(text.begin() + std::ptrdiff_t(i), replacement.begin(), replacement.end());
        }
        if (rewritten == 0)
        {
            return true;
        }
        glsl.clear();
        // Newlines go between lines only, the reverse of how lines split them.
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            glsl += text[i];
            if (i + 1 < text.size())
            {
                glsl += '\n';
            }
        }
        return true;
    }
} // namespace Orvane::D3DCompiler::Detail
