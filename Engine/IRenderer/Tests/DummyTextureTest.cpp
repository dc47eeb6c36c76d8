/*
 * Guards the committed checkerboard image in two ways. First the generator script is run into a
 * temporary folder and its output is compared byte for byte with the committed file; then a small
 * Python script, written to the same folder, decodes the committed file and prints its header
 * fields and four sample pixels for comparison.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace DummyTextureTest
{
    std::string readBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string runPython(const std::string& command)
    {
        return Orvane::Engine::Testing::runPythonOutput(command);
    }
} // namespace DummyTextureTest

TEST(DummyTexture, TheCheckerboardIsWhatItsGeneratorMakes)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/";
    Orvane::Engine::Testing::CTempFolder temp;
    const std::string made = temp / "checkerboard.png";
    ASSERT_EQ(Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + folder + "make_checkerboard.py' '" + made + "'"), 0);
    const std::string committed = DummyTextureTest::readBytes(folder + "checkerboard.png");
    // An unreadable file comes back from readBytes as an empty string, so without this check two
    // missing files would compare equal.
    ASSERT_FALSE(committed.empty());
    EXPECT_EQ(DummyTextureTest::readBytes(made), committed);

    // Decoded by Python's zlib: 256 x 256 RGBA, 32-pixel squares, magenta at the top left.
    const std::string script =
        "import struct, sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "w, h, depth, kind = struct.unpack('>IIBB', data[16:26])\n"
        "idat = b''\n"
        "pos = 8\n"
        "while pos < len(data):\n"
        "    n = struct.unpack('>I', data[pos:pos + 4])[0]\n"
        "    if data[pos + 4:pos + 8] == b'IDAT': idat += data[pos + 8:pos + 8 + n]\n"
        "    pos += 12 + n\n"
        "rows = zlib.decompress(idat)\n"
        "px = lambda x, y: tuple(rows[y * (w * 4 + 1) + 1 + x * 4:y * (w * 4 + 1) + 5 + x * 4])\n"
        "print(w, h, depth, kind, px(0, 0), px(32, 0), px(31, 31), px(255, 255))\n";
    // The unnamed stream closes at the end of this statement, so the script is on disk before
    // Python opens it.
    std::ofstream(temp / "check.py") << script;
    // The script skips each row's filter byte without undoing a filter, so the sampled rows must
    // be stored unfiltered.
    EXPECT_EQ(DummyTextureTest::runPython("/usr/bin/python3 '" + (temp / "check.py") + "' '" + folder +
                                          "checkerboard.png'"),
              "256 256 8 6 (255, 0, 255, 255) (48, 48, 48, 255) (255, 0, 255, 255) (255, 0, 255, 255)\n");
}
