#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A regular expression of the standard library's ECMAScript grammar, for tests that check texts. Its
    // templates are compiled once here: in each test program that used std::regex they took about 1.5 s of
    // compile time.
    class CPattern
    {
    public:
        explicit CPattern(const std::string& pattern, bool ignoreCase = false);
        ~CPattern();
        CPattern(const CPattern&) = delete;
        CPattern& operator=(const CPattern&) = delete;

        // The whole text matches. groups, when given, receives the match and then each group (empty for a
        // group that took no part), or nothing when the text does not match.
        bool matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
        // Some part of the text matches; groups as for matches(), of the first match.
        bool foundIn(const std::string& text, std::vector<std::string>* groups = nullptr) const;
        // Every match in the text in turn, each as the match and then its groups.
        std::vector<std::vector<std::string>> allIn(const std::string& text) const;
        // The text with every match, or the first one only, replaced by replacement ("$1" is the first group).
        std::string replacedIn(const std::string& text, const std::string& replacement, bool firstOnly = false) const;

    private:
        struct SCompiled;
        std::unique_ptr<SCompiled> m_compiled;
    };
} // namespace Orvane::Engine::Testing
