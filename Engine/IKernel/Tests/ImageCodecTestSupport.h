/*
 * Moves image bytes between the tests, the codecs and Python. In memory, a buffer becomes a stream
 * ready for reading, and a written stream or a loaded image becomes a buffer that can be compared.
 * On disk, a scratch folder holds the image files and the script that checks or creates them, so
 * the folder object must live until the last of them has been used.
 */
#pragma once

// Helpers shared by the tests of the image file readers and writers: byte buffers, memory streams,
// the pixel pattern that Python's image library also computes, and a scratch folder.

#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace Orvane::Engine::Testing::ImageCodec
{
    using Bytes = std::vector<uint8_t>;

    inline CRefPtr<CMemoryStream> streamOf(const Bytes& bytes)
    {
        // The extra byte keeps the size above zero when the buffer is empty.
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(bytes.size() + 1));
        stream->writeBytes(bytes.data(), bytes.size());
        // Writing leaves the position at the end; readers start from the current position.
        stream->setPosition(0);
        return stream;
    }

    inline Bytes bytesOf(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        const uint8_t* begin = reinterpret_cast<const uint8_t*>(data.getData());
        return Bytes(begin, begin + data.getSize());
    }

    inline Bytes concat(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    inline Bytes pixelsOf(const C2DImage& image)
    {
        const uint8_t* p = image.getPixels();
        // Widening before the multiplication keeps a large image from overflowing 32 bits. The
        // count assumes 4 bytes a pixel and covers the first level of the first slice.
        return Bytes(p, p + static_cast<size_t>(image.getWidth()) * image.getHeight() * 4);
    }

    // The pattern that the outside tool and the test both compute.
    inline void patternPixel(uint32_t x, uint32_t y, uint8_t out[4])
    {
        // The casts keep the low 8 bits, as & 255 does in kPatternPython. For x = 10, y = 0 red is
        // 370 - 256 = 114 in both.
        out[0] = static_cast<uint8_t>(x * 37 + y * 11);
        out[1] = static_cast<uint8_t>(x * 5 + y * 71 + 3);
        out[2] = static_cast<uint8_t>(x * 13 + y * 3 + 7);
        out[3] = static_cast<uint8_t>(x * 7 + y * 29 + 100);
    }

    inline const char* kPatternPython = "def pattern(x, y):\n"
                                 "    return ((x*37+y*11)&255, (x*5+y*71+3)&255, (x*13+y*3+7)&255, (x*7+y*29+100)&255)\n";

    class TempFolder
    {
    public:
        TempFolder()
        {
            // mkdtemp replaces the X characters in place, so this has to be a writable array.
            char path[] = "/tmp/orvane_image_XXXXXX";
            m_path = mkdtemp(path);
        }
        ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
        std::string file(const char* name) const { return m_path + "/" + name; }

    private:
        std::string m_path;
    };

    inline Bytes readFile(const std::string& path)
    {
        // Stream buffer iterators take raw bytes and skip no whitespace. A file that can't be
        // opened gives an empty buffer.
        std::ifstream file(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    inline void writeFile(const std::string& path, const Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    inline int runPython(const TempFolder& folder, const std::string& body)
    {
        const std::string script = folder.file("check.py");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(script) << "import sys\nfrom PIL import Image\n" << kPatternPython << body;
        return Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + script + "'");
    }
} // namespace Orvane::Engine::Testing::ImageCodec
