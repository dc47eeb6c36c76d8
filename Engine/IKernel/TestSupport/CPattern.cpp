/*
 * Compiles a std::regex once per object and runs each query against it. SCompiled keeps that type
 * out of the header, and results leave as owned strings through groupsOf.
 */
#include "IKernel/TestSupport/CPattern.h"

#include <regex>

namespace Orvane::Engine::Testing
{
    struct CPattern::SCompiled
    {
        std::regex regex;
    };

    namespace
    {
        // The strings are copies because a match only holds iterators into the searched text. A
        // failed match has size 0 and gives an empty vector, which clears what the caller's groups
        // held before.
        std::vector<std::string> groupsOf(const std::smatch& match)
        {
            std::vector<std::string> groups;
            groups.reserve(match.size());
            for (const auto& group : match)
            {
                groups.push_back(group.str());
            }
            return groups;
        }
    } // namespace

    // A malformed pattern throws std::regex_error from here, so an existing object always has a
    // compiled expression.
    CPattern::CPattern(const std::string& pattern, bool ignoreCase)
        : m_compiled(std::make_unique<SCompiled>(SCompiled{std::regex(
              pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript)}))
    {
    }

    // Defined here because unique_ptr needs the complete SCompiled to delete it.
    CPattern::~CPattern() = default;

    bool CPattern::matches(const std::string& text, std::vector<std::string>* groups) const
    {
        std::smatch match;
        const bool found = std::regex_match(text, match, m_compiled->regex);
        if (groups != nullptr)
        {
            *groups = groupsOf(match);
        }
        return found;
    }

    bool CPattern::foundIn(const std::string& text, std::vector<std::string>* groups) const
    {
        std::smatch match;
        const bool found = std::regex_search(text, match, m_compiled->regex);
        if (groups != nullptr)
        {
            *groups = groupsOf(match);
        }
        return found;
    }

    std::vector<std::vector<std::string>> CPattern::allIn(const std::string& text) const
    {
        std::vector<std::vector<std::string>> all;
        // A default-constructed iterator marks the end. Matches do not overlap: two digits at a
        // time, 12345 gives 12 and 34.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), m_compiled->regex); it != std::sregex_iterator();
             ++it)
        {
            all.push_back(groupsOf(*it));
        }
        return all;
    }

    std::string CPattern::replacedIn(const std::string& text, const std::string& replacement, bool firstOnly) const
    {
        return std::regex_replace(text, m_compiled->regex, replacement,
                                  firstOnly ? std::regex_constants::format_first_only
                                            : std::regex_constants::format_default);
    }
} // namespace Orvane::Engine::Testing
