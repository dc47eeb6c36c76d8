#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    template <typename T>
    class CArray;

    // A file version: four numbers read from "major.minor.build.revision". Text that does not give
    // four numbers (or gives -1) reads as 0xFFFFFFFF four times, which ranks above every version.
    struct SFileVersion
    {
        std::uint32_t major = 0;
        std::uint32_t minor = 0;
        std::uint32_t build = 0;
        std::uint32_t revision = 0;

        SFileVersion() = default;
        SFileVersion(std::uint32_t majorNumber, std::uint32_t minorNumber, std::uint32_t buildNumber,
                     std::uint32_t revisionNumber)
            : major(majorNumber), minor(minorNumber), build(buildNumber), revision(revisionNumber)
        {
        }
        explicit SFileVersion(const char* text);

        bool operator<(const SFileVersion& other) const;
        bool operator==(const SFileVersion& other) const = default;
    };

    // Path aliases and file-system operations. Engine paths use '\' or '/' as separators and "$Name"
    // aliases; every operation resolves the aliases first and turns the path into the system's form
    // (slashes, names matched without regard to case when the exact one is missing) only for the call.
    class CFileUtils
    {
    public:
        // Alias table: created once by the kernel install with $Exe, $Temp, $Cache and $Documents.
        // The file that marks "$Cache" as the folder the engine made for its cache, the only folder a
        // cache purge empties.
        static constexpr const char* CacheMarkName = ".engine-cache";

        static void initialise();
        // Frees the table (kernel uninstall); expansion then gives empty strings. Throws when there is none.
        static void shutdown();
        static bool isInitialised();
        // Stores the value expanded with the aliases known now; an empty value removes the alias.
        static void setAlias(const CString& name, const CString& value);
        static void removeAlias(const CString& name);
        // The stored value of an alias (exact name), or an empty string.
        static CString getAlias(const CString& name);
        static CString expandAliases(const CString& text);
        // Aliases, "$current" and "." / ".." resolved; no trailing separator; backslashes only.
        static CString resolvePath(const CString& text);
        // Normalisation alone ("./" removed, "dir/../" folded); throws when ".." has no parent.
        static CString normalisePath(const CString& text);

        // The working directory with a trailing separator, flagged UTF-8.
        static CString getCurrentDirectory();
        static bool setCurrentDirectory(const CString& path);

        static bool exists(const CString& path);
        static bool isDirectory(const CString& path);
        static std::uint64_t getFileSize(const CString& path);
        // Seconds since 1970, 0 for a missing path.
        static std::int64_t getModificationTime(const CString& path);
        // Creates the directory and its missing parents; throws when it cannot.
        static void createDirectory(const CString& path);
        // Appends directory + "\" + name for each entry (files and folders) whose name ends with
        // "." + extension (every entry for an empty extension); does not descend.
        static void listFiles(const CString& directory, CArray<CString>& files, const CString& extension);
        static void copyFile(const CString& source, const CString& destination);
        // Deletes a file, or a directory with everything in it. Symbolic links are removed, never followed.
        static void deleteDirectory(const CString& path);
        static bool moveDirectory(const CString& source, const CString& destination);
        static CString combinePath(const CString& base, const CString& path);
        static CString getDirectory(const CString& path);
        // "%d.%d.%d.%d" of the file's version record, or an empty string when it has none.
        static CString getFileVersion(const CString& path);
        // Keeps the user's copy of a data file at least as new as the minimum; may replace userPath
        // by sourcePath when the copy fails.
        static void checkUserDataFile(CString& userPath, const CString& sourcePath, const SFileVersion& minimum);

        // The system's form of a resolved engine path (separators as slashes, the existing entry found
        // without regard to case when the exact name is missing); aliases are not expanded here.
        static CString _toSystemPath(const CString& resolvedPath);
        // Aliases, then "$current", then normalisation: the first steps of a CFileName.
        static CString _expandAndNormalise(const CString& path);
    };
}
