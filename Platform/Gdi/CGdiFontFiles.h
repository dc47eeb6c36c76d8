#pragma once

#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>

namespace Orvane::Platform
{
    // GetFontResourceInfoW: with FontResourceInfoLogFonts, fills the buffer with one SLogFontW per font of
    // the file (as many as *size bytes hold) and sets *size to the bytes written.
    using GetFontResourceInfoWProc = bool (*)(const char16_t* path, std::uint32_t* size, void* buffer,
                                              std::uint32_t queryType);

    // Font files made available to the process, and the library lookup that finds the font-resource query.
    // Installed files are fontconfig application fonts of the current configuration: the font calls of
    // CGdiFonts find them by face from then on, for the life of the process (FrPrivate or not).
    class CGdiFontFiles
    {
    public:
        // The number of fonts the file added; 0 when fontconfig or FreeType cannot read it.
        static int addFontResourceExW(const char16_t* path, std::uint32_t flags, void* reserved);

        // "gdi32.dll" (any case) gives a module whose only export is "GetFontResourceInfoW"; null otherwise.
        static void* loadLibraryA(const char* name);
        static void* getProcAddress(void* module, const char* name);

        // The face descriptions of the file's fonts: the family name of the name table (Windows
        // platform, US English, else FreeType's family name), weight from the OS/2 table, italic from the
        // style. False when the file cannot be read or the query type is another one.
        static bool getFontResourceInfoW(const char16_t* path, std::uint32_t* size, void* buffer, std::uint32_t queryType);
    };
} // namespace Orvane::Platform
