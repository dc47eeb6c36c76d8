// Clears, copies, resolves, mip generation and read-back through staging resources, checked pixel by pixel.

#include "D3D11TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // The tests drive resources through a device and its immediate context, then compare the
        // bytes the CPU reads back with values worked out by hand or by a model kept beside them.
        // The support fixture supplies m_device, m_context and helpers such as texture2D, buffer,
        // rtv, readBack and readBuffer, so a typical test creates, writes, copies and reads back
        // in that order. Maps have to be ended before the resource is read or copied, and raw
        // pointers from create calls are either adopted by a CRef or released by hand. Dynamic
        // buffers get the closest attention, because their CPU-side contents must stay in step
        // with the GPU side through discards, no-overwrite maps and copies. Two cases also
        // exercise the zeroed, page-tracking memory block directly.
        class CTransferTest : public CDeviceTest
        {
        };

        // The index counts 4-byte units, so the same helper reads texels of a 32-bit format and
        // dwords of a buffer. The word comes out in machine byte order: on a little-endian machine
        // the bytes FF 00 00 FF read as 0xFF0000FF, with red lowest. There is no bounds check, so
        // index * 4 + 3 must lie inside the vector.
        std::uint32_t pixel(const std::vector<std::uint8_t>& bytes, std::size_t index)
        {
            std::uint32_t v;
            // A byte vector makes no promise that this offset may be read as a 32-bit object, so
            // the value is copied instead of reached through a cast pointer.
            std::memcpy(&v, &bytes[index * 4], 4);
            return v;
        }
    } // namespace

    TEST_F(CTransferTest, ClearedRenderTargetReadsBackInEveryPixel)
    {
        CRef<CTexture2D> target =
            texture2D(1280, 720, Format::R8G8B8A8Unorm, Bind::RenderTarget | Bind::ShaderResource);
        CRef<CRenderTargetView> view = rtv(target.get());
        const float color[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        ASSERT_EQ(m_context->clearRenderTargetView(view.get(), color), TResult::Ok);

        const std::vector<std::uint8_t> bytes = readBack(target.get());
        // The size is asserted first because the loop below indexes the bytes without checks; it
        // also shows that rows come back packed, with no padding.
        ASSERT_EQ(bytes.size(), 1280u * 720u * 4u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < 1280u * 720u; ++i)
        {
            // Blue 0.15 becomes 0.15 * 255 = 38.25, stored as 38. The || chain yields 0 or 1, so a
            // pixel counts once however many of its channels differ, and the test reports one
            // total instead of a failure per pixel.
            wrong += bytes[i * 4] != 0 || bytes[i * 4 + 1] != 0 || bytes[i * 4 + 2] != 38 || bytes[i * 4 + 3] != 255;
        }
        EXPECT_EQ(wrong, 0u);
    }

    TEST_F(CTransferTest, ClearsEncodeByFormat)
    {
        struct SCase
        {
            std::uint32_t m_format;
            float m_color[4];
            // The four bytes of a texel read as one little-endian word, so the first channel in
            // memory is the lowest byte.
            std::uint32_t m_expected;
        };
        // In the first row 0.5 * 255 = 127.5 is stored as 128, giving bytes 00 80 FF FF and the
        // word 0xFFFF8000. In the last row red fills the low 10 bits (0x3FF) and alpha the top 2
        // bits (3 << 30 = 0xC0000000). The integer row's expected word is not compared, since the
        // loop checks three of its bytes instead.
        const SCase cases[] = {
            {Format::B8G8R8A8Unorm, {1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF8000u},     // bytes B, G, R, A
            {Format::R8G8B8A8UnormSrgb, {0.5f, 0.0f, 1.0f, 1.0f}, 0xFFFF00BCu}, // linear 0.5 encodes to 188
            {Format::R8G8B8A8Uint, {7.0f, 300.0f, 0.0f, 1.0f}, 0x01002C07u},    // 300 keeps its low 8 bits in OpenGL
            {Format::R10G10B10A2Unorm, {1.0f, 0.0f, 0.0f, 1.0f}, 0xC00003FFu},
        };
        for (const SCase& c : cases)
        {
            CRef<CTexture2D> target = texture2D(8, 4, c.m_format, Bind::RenderTarget);
            CRef<CRenderTargetView> view = rtv(target.get());
            ASSERT_EQ(m_context->clearRenderTargetView(view.get(), c.m_color), TResult::Ok);
            const std::vector<std::uint8_t> bytes = readBack(target.get());
            if (c.m_format == Format::R8G8B8A8Uint)
            {
                // Out-of-range integers are not specified; only the in-range channels are compared.
                EXPECT_EQ(bytes[0], 7u);
                EXPECT_EQ(bytes[2], 0u);
                EXPECT_EQ(bytes[3], 1u);
                continue;
            }
            // Index 31 is the last texel of the 8 x 4 target, so a clear that covers just part of
            // the surface fails here.
            EXPECT_EQ(pixel(bytes, 31), c.m_expected) << findFormat(c.m_format)->m_name;
        }
    }

    TEST_F(CTransferTest, ArraySliceClearLeavesOtherSlices)
    {
        CRef<CTexture2D> target = texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::RenderTarget, TUsage::Default, 1, 3);
        CRef<CRenderTargetView> all = rtv(target.get());
        const float black[4] = {0, 0, 0, 0};
        // Black gives the slices a known start, so the white clear that follows is the one thing
        // that can make them differ.
        m_context->clearRenderTargetView(all.get(), black);
        SRenderTargetViewDesc d;
        d.m_format = Format::R8G8B8A8Unorm;
        d.m_viewDimension = TRtvDimension::Texture2DArray;
        // The view covers slice 1 alone; a clear through it must not reach slices 0 and 2.
        d.m_firstArraySlice = 1;
        d.m_arraySize = 1;
        CRef<CRenderTargetView> middle = rtv(target.get(), &d);
        const float white[4] = {1, 1, 1, 1};
        m_context->clearRenderTargetView(middle.get(), white);
        // With one mip per slice the subresource number equals the slice number, so 0, 1 and 2
        // name the three slices directly.
        EXPECT_EQ(pixel(readBack(target.get(), 0), 5), 0u);
        EXPECT_EQ(pixel(readBack(target.get(), 1), 5), 0xFFFFFFFFu);
        EXPECT_EQ(pixel(readBack(target.get(), 2), 5), 0u);
    }

    TEST_F(CTransferTest, DepthStencilClearsAskedPartsOnly)
    {
        CRef<CTexture2D> depth = texture2D(16, 8, Format::D24UnormS8Uint, Bind::DepthStencil);
        CDepthStencilView* raw = nullptr;
        ASSERT_EQ(m_device->createDepthStencilView(depth.get(), nullptr, &raw), TResult::Ok);
        // Adopting takes over the reference the create call handed out, which is why no release
        // follows.
        CRef<CDepthStencilView> view = CRef<CDepthStencilView>::adopt(raw);
        m_context->clearDepthStencilView(view.get(), ClearFlag::Depth | ClearFlag::Stencil, 1.0f, 0x5A);
        // Depth 0.0 is passed without the Depth flag. If the call cleared depth anyway, the low 24
        // bits would turn from FFFFFF to 000000 in the word checked below.
        m_context->clearDepthStencilView(view.get(), ClearFlag::Stencil, 0.0f, 0x21);

        // Whole-resource copy into staging keeps the D24S8 layout: depth in the low 24 bits, stencil above.
        CRef<CTexture2D> staging = texture2D(16, 8, Format::D24UnormS8Uint, 0, TUsage::Staging, 1, 1, CpuAccess::Read);
        ASSERT_EQ(m_context->copyResource(staging.get(), depth.get()), TResult::Ok);
        SMappedSubresource m;
        ASSERT_EQ(m_context->map(staging.get(), 0, TMap::Read, 0, &m), TResult::Ok);
        std::uint32_t first;
        // The value is copied out before the unmap, because the mapped pointer may not be used
        // after it.
        std::memcpy(&first, m.m_data, 4);
        m_context->unmap(staging.get(), 0);
        // Depth 1.0 scales to 2^24 - 1 = 0xFFFFFF and the second stencil value 0x21 sits above it,
        // which together give 0x21FFFFFF.
        EXPECT_EQ(first, 0x21FFFFFFu);
    }

    TEST_F(CTransferTest, UnorderedAccessClearsOfTexturesAndBuffers)
    {
        CRef<CTexture2D> texture = texture2D(4, 4, Format::R32Uint, Bind::UnorderedAccess);
        CUnorderedAccessView* uav = nullptr;
        ASSERT_EQ(m_device->createUnorderedAccessView(texture.get(), nullptr, &uav), TResult::Ok);
        const std::uint32_t values[4] = {0xDEADBEEF, 1, 2, 3};
        // An integer clear stores the bits without conversion. The format has one channel, so the
        // first of the four values is the one that lands.
        m_context->clearUnorderedAccessViewUint(uav, values);
        // The view is released here because the same pointer variable receives the buffer's view
        // further down.
        uav->release();
        EXPECT_EQ(pixel(readBack(texture.get()), 15), 0xDEADBEEFu);

        // 64 bytes with a stride of 16 make four elements of four dwords each. No initial data is
        // given, and the checks below expect the untouched elements to read as zero.
        CRef<CBuffer> structured =
            buffer(64, TUsage::Default, Bind::UnorderedAccess, 0, nullptr, Misc::BufferStructured, 16);
        SUnorderedAccessViewDesc d;
        d.m_viewDimension = TUavDimension::Buffer;
        // Elements 1 and 2 cover bytes 16 to 47, that is dwords 4 to 11. The checks read the
        // dwords on both sides of each edge: 3 and 4, then 11 and 12.
        d.m_firstElement = 1;
        d.m_numElements = 2;
        ASSERT_EQ(m_device->createUnorderedAccessView(structured.get(), &d, &uav), TResult::Ok);
        const std::uint32_t seven[4] = {7, 7, 7, 7};
        m_context->clearUnorderedAccessViewUint(uav, seven);
        uav->release();
        const std::vector<std::uint8_t> bytes = readBuffer(structured.get());
        EXPECT_EQ(pixel(bytes, 3), 0u); // element 0 untouched
        EXPECT_EQ(pixel(bytes, 4), 7u); // elements 1 and 2 cleared
        EXPECT_EQ(pixel(bytes, 11), 7u);
        EXPECT_EQ(pixel(bytes, 12), 0u); // element 3 untouched
    }

    TEST_F(CTransferTest, RegionCopiesAndUpdatesLandWhereAsked)
    {
        std::vector<std::uint32_t> source(16 * 16);
        for (std::uint32_t i = 0; i < source.size(); ++i)
        {
            // Each texel holds its own index, y * 16 + x, so a value found in the destination
            // tells which source texel it came from.
            source[i] = i;
        }
        CRef<CTexture2D> from = texture2D(16, 16, Format::R8G8B8A8Unorm, Bind::ShaderResource, TUsage::Immutable, 1, 1,
                                          0, 0, source.data());
        // The typeless destination belongs to the same format family as the source, so the copy
        // between them is allowed although the formats differ.
        CRef<CTexture2D> to = texture2D(8, 8, Format::R8G8B8A8Typeless, Bind::ShaderResource);
        const std::uint32_t zeros[64] = {};
        // A null box updates the whole subresource; 32 is the row pitch of 8 texels of 4 bytes.
        // The zeros make stray writes visible later.
        ASSERT_EQ(m_context->updateSubresource(to.get(), 0, nullptr, zeros, 32, 0), TResult::Ok);
        const SBox box{4, 5, 0, 7, 7, 1}; // 3 x 2 texels from (4, 5)
        // The box corner (4, 5) lands at (1, 2), so its far texel (6, 6) lands at (3, 3). Those
        // are the two texels checked first, with the values 5 * 16 + 4 = 84 and 6 * 16 + 6 = 102.
        ASSERT_EQ(m_context->copySubresourceRegion(to.get(), 0, 1, 2, 0, from.get(), 0, &box), TResult::Ok);
        const std::uint32_t patch[2] = {0xAAAAAAAA, 0xBBBBBBBB};
        // Right and bottom are exclusive, so this is the last two texels of the bottom row, (6, 7)
        // and (7, 7). One row of two texels gives the pitch of 8 bytes.
        const SBox one{6, 7, 0, 8, 8, 1};
        ASSERT_EQ(m_context->updateSubresource(to.get(), 0, &one, patch, 8, 0), TResult::Ok);

        const std::vector<std::uint8_t> bytes = readBack(to.get());
        EXPECT_EQ(pixel(bytes, 2 * 8 + 1), 5u * 16 + 4);
        EXPECT_EQ(pixel(bytes, 3 * 8 + 3), 6u * 16 + 6);
        // The texel to the left of the copied block and the one just under it must still be zero,
        // which shows that the copy kept to its 3 x 2 size.
        EXPECT_EQ(pixel(bytes, 2 * 8 + 0), 0u);
        EXPECT_EQ(pixel(bytes, 4 * 8 + 1), 0u);
        EXPECT_EQ(pixel(bytes, 7 * 8 + 6), 0xAAAAAAAAu);
        EXPECT_EQ(pixel(bytes, 7 * 8 + 7), 0xBBBBBBBBu);

        // Copies outside either resource and copies between families are refused.
        const SBox outside{10, 10, 0, 17, 12, 1};
        EXPECT_EQ(m_context->copySubresourceRegion(to.get(), 0, 0, 0, 0, from.get(), 0, &outside), TResult::InvalidArg);
        // The 3 x 2 box placed at (6, 6) ends at x = 9 in a destination 8 wide. Its height still
        // fits, since 6 + 2 = 8, so the width alone is the reason to refuse.
        EXPECT_EQ(m_context->copySubresourceRegion(to.get(), 0, 6, 6, 0, from.get(), 0, &box), TResult::InvalidArg);
        // Size and bytes per texel match the source, so the format family is the one thing left
        // for copyResource to object to.
        CRef<CTexture2D> other = texture2D(16, 16, Format::R32Float, Bind::ShaderResource);
        EXPECT_EQ(m_context->copyResource(other.get(), from.get()), TResult::InvalidArg);
    }

    TEST_F(CTransferTest, StagingWritesTravelToTheGpuAndBack)
    {
        CRef<CTexture2D> upload =
            texture2D(4, 4, Format::R8G8B8A8Unorm, 0, TUsage::Staging, 1, 1, CpuAccess::Write | CpuAccess::Read);
        SMappedSubresource m;
        ASSERT_EQ(m_context->map(upload.get(), 0, TMap::Write, 0, &m), TResult::Ok);
        for (std::uint32_t y = 0; y < 4; ++y)
        {
            // Rows are reached through the pitch that map reports, because mapped rows may be
            // padded beyond the 16 bytes the texels take.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(m.m_data) + y * m.m_rowPitch);
            for (std::uint32_t x = 0; x < 4; ++x)
            {
                // The texel's index goes in the top byte and never exceeds 15, so it cannot carry:
                // texel 5 is 0x05102030. Swapped rows or columns therefore show up as a wrong top
                // byte.
                row[x] = 0x01000000u * (y * 4 + x) + 0x00102030u;
            }
        }
        m_context->unmap(upload.get(), 0);
        CRef<CTexture2D> gpu = texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::ShaderResource);
        // The upload texture must be unmapped before this copy, since a mapped subresource is not
        // available to the GPU.
        ASSERT_EQ(m_context->copyResource(gpu.get(), upload.get()), TResult::Ok);
        const std::vector<std::uint8_t> bytes = readBack(gpu.get());
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ(pixel(bytes, i), 0x01000000u * i + 0x00102030u);
        }
    }

    TEST_F(CTransferTest, ResolveAveragesSamples)
    {
        std::uint32_t levels = 0;
        ASSERT_EQ(m_device->checkMultisampleQualityLevels(Format::R8G8B8A8Unorm, 4, &levels), TResult::Ok);
        // The query succeeds even when the sample count is unsupported and reports that as zero
        // levels, so the test skips instead of failing.
        if (levels == 0)
        {
            GTEST_SKIP() << "4 samples are not offered by this OpenGL";
        }
        STexture2DDesc d;
        d.m_width = 8;
        d.m_height = 8;
        d.m_format = Format::R8G8B8A8Unorm;
        d.m_sampleDesc.m_count = 4;
        d.m_bindFlags = Bind::RenderTarget;
        CTexture2D* ms = nullptr;
        ASSERT_EQ(m_device->createTexture2D(&d, nullptr, &ms), TResult::Ok);
        CRef<CTexture2D> multisampled = CRef<CTexture2D>::adopt(ms);
        CRef<CRenderTargetView> view = rtv(multisampled.get());
        const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        // The clear gives the samples of each pixel one colour, so their average has to be that
        // colour.
        m_context->clearRenderTargetView(view.get(), color);
        CRef<CTexture2D> resolved = texture2D(8, 8, Format::R8G8B8A8Unorm, Bind::ShaderResource);
        ASSERT_EQ(m_context->resolveSubresource(resolved.get(), 0, multisampled.get(), 0, Format::R8G8B8A8Unorm),
                  TResult::Ok);
        // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, that is 0x33, 0x66 and 0x99. With red
        // lowest and alpha full this makes 0xFF996633 in the last texel.
        EXPECT_EQ(pixel(readBack(resolved.get()), 63), 0xFF996633u);
        // Single-sampled sources and depth formats are not resolved.
        EXPECT_EQ(m_context->resolveSubresource(resolved.get(), 0, resolved.get(), 0, Format::R8G8B8A8Unorm),
                  TResult::InvalidArg);
    }

    TEST_F(CTransferTest, GeneratedMipsAverageEachBlockLikeTheImageLibrary)
    {
        constexpr std::uint32_t size = 256;
        std::vector<std::uint8_t> image(size * size * 4);
        // The fixed seed yields the same noise on each run, so a failure can be repeated.
        std::mt19937 random(1234);
        for (auto& b : image)
        {
            b = static_cast<std::uint8_t>(random());
        }
        // A mip count of 0 asks for the full chain down to 1 x 1. From 256 that is 256, 128, 64,
        // 32, 16, 8, 4, 2 and 1, the nine levels asserted next.
        CRef<CTexture2D> texture =
            texture2D(size, size, Format::R8G8B8A8Unorm, Bind::RenderTarget | Bind::ShaderResource, TUsage::Default, 0,
                      1, 0, Misc::GenerateMips);
        ASSERT_EQ(texture->info().m_mipLevels, 9u);
        // Level 0 alone is uploaded; the other eight have to come from generateMips.
        ASSERT_EQ(m_context->updateSubresource(texture.get(), 0, nullptr, image.data(), size * 4, 0), TResult::Ok);
        CShaderResourceView* srv = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(texture.get(), nullptr, &srv), TResult::Ok);
        ASSERT_EQ(m_context->generateMips(srv), TResult::Ok);
        srv->release();

        // A folder of this test's own: the working folder is not the test's to write in.
        std::string folderName = (std::filesystem::temp_directory_path() / "orvane-mips-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and the path may be built from folderName only after this call.
        ASSERT_NE(mkdtemp(folderName.data()), nullptr);
        const std::filesystem::path folder(folderName);
        // Deletes the folder when the test function is left by any return. A failed ASSERT returns
        // early, so a plain delete at the end would be skipped.
        struct SRemove
        {
            std::filesystem::path path;
            ~SRemove()
            {
                // The overload that takes an error code reports failure through it, so a folder
                // that cannot be removed does not throw out of the destructor.
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } removeFolder{folder};
        const std::filesystem::path file = folder / "mip-chain.bin";
        {
            // The surrounding block closes the stream, which writes out its buffer before the
            // script opens the file.
            std::ofstream out(file, std::ios::binary);
            // Levels are written largest first, back to back and without a header. The script
            // finds each one from its size alone, so this order and the packed rows must match its
            // loop from 256 down to 1.
            for (std::uint32_t level = 0; level < 9; ++level)
            {
                const std::vector<std::uint8_t> bytes = readBack(texture.get(), level);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        // Each level must be the image library's 2 x 2 box reduction of the level above, within rounding.
        const std::string script =
            "import sys\n"
            "from PIL import Image\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "size, offset, levels = 256, 0, []\n"
            "while size >= 1:\n"
            "    n = size * size * 4\n"
            "    levels.append(Image.frombytes('RGBA', (size, size), data[offset:offset + n]))\n"
            "    offset += n\n"
            "    size //= 2\n"
            "worst = 0\n"
            "for upper, lower in zip(levels, levels[1:]):\n"
            "    # band by band: the library premultiplies alpha when it reduces RGBA images\n"
            "    expected = Image.merge('RGBA', [b.reduce(2) for b in upper.split()]).tobytes()\n"
            "    worst = max(worst, max(abs(a - b) for a, b in zip(expected, lower.tobytes())))\n"
            "print(worst)\n";
        const std::filesystem::path scriptFile = folder / "mip-check.py";
        // The temporary stream is destroyed at the end of this statement, so the script is
        // complete on disk before the interpreter starts.
        std::ofstream(scriptFile) << script;
        // Standard error is merged into the pipe, so a Python traceback ends up in output and is
        // printed with the status failure below.
        const std::string command = "/usr/bin/python3 " + scriptFile.string() + " " + file.string() + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        std::string output;
        // fgets takes at most 255 characters a time; a longer line arrives in pieces that are
        // simply joined.
        while (fgets(line, sizeof(line), pipe))
        {
            output += line;
        }
        const int status = pclose(pipe);
        // This has to pass before the parse: std::stoi throws on text that is not a number, which
        // is what output holds when the script fails.
        ASSERT_EQ(status, 0) << "python3 with PIL (python3-pil) is needed: " << output;
        // The two sides may round a mean such as 127.5 in different directions, which makes a
        // difference of 1 acceptable and 2 a failure.
        EXPECT_LE(std::stoi(output), 1) << "largest difference from the box filter";
    }

    // The mips of a cube drawn face by face (the image light's probe), of an sRGB texture that is not square, and
    // of a view that starts below the top level: each level the average of the 2 x 2 texels above it in every
    // face (sRGB averaged in linear light), the levels above the view untouched, and the context's own drawing
    // state as it was.
    TEST_F(CTransferTest, GeneratedMipsOfCubesSrgbAndMipRangesAverageTheLevelAbove)
    {
        struct SCase
        {
            const char* m_name;
            std::uint32_t m_format;
            std::uint32_t m_width;
            std::uint32_t m_height;
            std::uint32_t m_slices; // 6: a cube
            // The view starts at this level, which is the source of the generation; it and the
            // levels above it must keep their bytes.
            std::uint32_t m_firstMip;
        };
        // The 32 x 8 case has the levels 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so its
        // height reaches one texel before its width does. The 64 cubes have seven levels per face.
        const SCase cases[] = {
            {"float cube", Format::R32G32B32A32Float, 64, 64, 6, 0},
            {"sRGB 32 x 8", Format::R8G8B8A8UnormSrgb, 32, 8, 1, 0},
            {"float cube from mip 2", Format::R32G32B32A32Float, 64, 64, 6, 2},
        };
        // Turns an sRGB byte into linear light from 0 to 1 with the standard two-part curve; 188
        // gives about 0.503.
        const auto decode = [](std::uint8_t v)
        {
            const float c = float(v) / 255.0f;
            return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        };
        // The inverse curve, scaled to 0 to 255 but left unrounded. The comparison then measures
        // the distance from the exact value, and the tolerance absorbs the rounding to a byte.
        const auto encode = [](float l)
        {
            const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
            return std::clamp(c * 255.0f, 0.0f, 255.0f);
        };
        // One generator runs through the cases in turn, so adding or reordering cases changes the
        // noise that later ones get.
        std::mt19937 random(99);
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.m_name);
            const bool cube = c.m_slices == 6;
            const bool srgb = c.m_format == Format::R8G8B8A8UnormSrgb;
            CRef<CTexture2D> texture =
                texture2D(c.m_width, c.m_height, c.m_format, Bind::RenderTarget | Bind::ShaderResource, TUsage::Default,
                          0, c.m_slices, 0, Misc::GenerateMips | (cube ? Misc::TextureCube : 0u));
            const std::uint32_t levels = texture->info().m_mipLevels;
            // Four 8-bit channels take 4 bytes, four floats take 16.
            const std::uint32_t texel = srgb ? 4 : 16;
            // Every level of every slice gets noise, so that a level left alone shows.
            std::vector<std::vector<std::uint8_t>> before(levels * c.m_slices);
            for (std::uint32_t slice = 0; slice < c.m_slices; ++slice)
            {
                for (std::uint32_t level = 0; level < levels; ++level)
                {
                    // The shift reaches zero on the shorter side, as in 8 >> 4, while a level is
                    // never smaller than one texel.
                    const std::uint32_t w = std::max(1u, c.m_width >> level);
                    const std::uint32_t h = std::max(1u, c.m_height >> level);
                    // Subresources are numbered mip first, then slice. With 7 levels, level 2 of
                    // slice 1 is 2 + 1 * 7 = 9; the upload and the read-back below use the same
                    // number.
                    std::vector<std::uint8_t>& bytes = before[level + slice * levels];
                    bytes.resize(std::size_t(w) * h * texel);
                    if (srgb)
                    {
                        for (auto& b : bytes)
                        {
                            b = static_cast<std::uint8_t>(random());
                        }
                    }
                    else
                    {
                        // Real float values are drawn instead of raw random bytes, which could
                        // form NaN or infinity and spoil the averages. The range goes well above
                        // 1, so clamping to 0 to 1 on the way would show.
                        std::uniform_real_distribution<float> value(0.0f, 40.0f);
                        for (std::size_t i = 0; i < bytes.size(); i += 4)
                        {
                            const float v = value(random);
                            std::memcpy(&bytes[i], &v, 4);
                        }
                    }
                    ASSERT_EQ(m_context->updateSubresource(texture.get(), level + slice * levels, nullptr, bytes.data(),
                                                           w * texel, 0),
                              TResult::Ok);
                }
            }
            SShaderResourceViewDesc desc;
            desc.m_format = c.m_format;
            desc.m_viewDimension = cube ? TSrvDimension::TextureCube : TSrvDimension::Texture2D;
            // Generation reads this level and fills those after it. For a start at mip 2 of the 64
            // cube, levels 3 to 6 are made from the 16 x 16 level.
            desc.m_mostDetailedMip = c.m_firstMip;
            CShaderResourceView* srv = nullptr;
            ASSERT_EQ(m_device->createShaderResourceView(texture.get(), &desc, &srv), TResult::Ok);
            // A target of the context's own stays bound through the generation.
            const float clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            CRef<CTexture2D> bound = bindTarget(m_context.get(), 8, 8, Format::R8G8B8A8Unorm, clear);
            // generateMips runs with another target bound, so if it binds targets for its own work
            // it has to put this one back.
            ASSERT_EQ(m_context->generateMips(srv), TResult::Ok);
            srv->release();
            const float cleared[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            CRenderTargetView* views[1] = {nullptr};
            // The getter returns a view with a reference of its own, which the release below gives
            // back.
            m_context->omGetRenderTargets(1, views, nullptr);
            ASSERT_NE(views[0], nullptr);
            // Red goes in through the view the context returned and is looked for in the bound
            // texture. Were it some other target, the texture would still hold the first clear,
            // 0xFFBF8040, instead of 0xFF0000FF.
            m_context->clearRenderTargetView(views[0], cleared);
            views[0]->release();
            EXPECT_EQ(pixel(readBack(bound.get()), 63), 0xFF0000FFu);

            for (std::uint32_t slice = 0; slice < c.m_slices; ++slice)
            {
                // Holds the previous level as it was read back, so each level is judged against
                // its real source and errors do not add up down the chain.
                std::vector<std::uint8_t> above;
                double worst = 0.0;
                for (std::uint32_t level = 0; level < levels; ++level)
                {
                    const std::vector<std::uint8_t> bytes = readBack(texture.get(), level + slice * levels);
                    if (level <= c.m_firstMip)
                    {
                        // Levels up to the view's first must match the uploaded noise byte for
                        // byte. The loop then remembers them as the source for the next level.
                        EXPECT_EQ(bytes, before[level + slice * levels]) << "level " << level << " slice " << slice;
                        above = bytes;
                        continue;
                    }
                    const std::uint32_t w = std::max(1u, c.m_width >> level);
                    const std::uint32_t h = std::max(1u, c.m_height >> level);
                    // Size of the level above. level is at least 1 here, since level 0 always
                    // takes the branch that continues.
                    const std::uint32_t aw = std::max(1u, c.m_width >> (level - 1));
                    const std::uint32_t ah = std::max(1u, c.m_height >> (level - 1));
                    for (std::uint32_t y = 0; y < h; ++y)
                    {
                        for (std::uint32_t x = 0; x < w; ++x)
                        {
                            for (std::uint32_t k = 0; k < 4; ++k)
                            {
                                double sum = 0.0;
                                // j walks the 2 x 2 block: j / 2 is the row offset and j % 2 the
                                // column offset. Going from 4 x 1 to 2 x 1, row 1 is clamped to 0,
                                // so each texel of the single row counts twice and the sum is
                                // still divided by 4.
                                for (std::uint32_t j = 0; j < 4; ++j)
                                {
                                    // A side of one texel above is read twice.
                                    const std::size_t row = std::min(2 * y + j / 2, ah - 1);
                                    const std::size_t column = std::min(2 * x + j % 2, aw - 1);
                                    // This counts channels, not bytes. For 8-bit texels the two
                                    // are the same; the float branch multiplies by 4 to get a byte
                                    // offset.
                                    const std::size_t at = (row * aw + column) * 4 + k;
                                    if (srgb)
                                    {
                                        // sRGB formats store alpha without the curve, so the
                                        // fourth channel is only scaled.
                                        sum += k < 3 ? decode(above[at]) : above[at] / 255.0;
                                    }
                                    else
                                    {
                                        float v;
                                        std::memcpy(&v, &above[at * 4], 4);
                                        sum += v;
                                    }
                                }
                                const std::size_t at = (y * std::size_t(w) + x) * 4 + k;
                                if (srgb)
                                {
                                    // The mean is taken in linear light and encoded afterwards.
                                    // Two texels of 0 and two of 255 average to 0.5, which encodes
                                    // to about 188; averaging the bytes directly would give about
                                    // 128 and fail.
                                    const double expected = k < 3 ? encode(float(sum / 4.0)) : sum / 4.0 * 255.0;
                                    worst = std::max(worst, std::abs(expected - bytes[at]));
                                }
                                else
                                {
                                    float v;
                                    std::memcpy(&v, &bytes[at * 4], 4);
                                    worst = std::max(worst, std::abs(double(v) - sum / 4.0));
                                }
                            }
                        }
                    }
                    above = bytes;
                }
                // An 8-bit channel may be one step off, while floats of up to 40 have to agree
                // within 0.0001.
                EXPECT_LE(worst, srgb ? 1.0 : 1e-4) << "slice " << slice;
            }
        }
    }

    TEST_F(CTransferTest, DynamicBufferDiscardsReplaceAndNoOverwriteKeeps)
    {
        CRef<CBuffer> dynamic = buffer(16, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            SMappedSubresource m;
            ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
            // Each round fills all 16 bytes with its own value, so a read that still sees an
            // earlier round's storage gives the wrong word. For i = 3 the last dword is 0x01010101
            // * 0x13 = 0x13131313.
            std::memset(m.m_data, int(0x10 + i), 16);
            m_context->unmap(dynamic.get(), 0);
            EXPECT_EQ(pixel(readBuffer(dynamic.get()), 3), 0x01010101u * (0x10 + i));
        }

        // No-overwrite keeps the rest of the contents.
        SMappedSubresource m;
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
        // Byte 0 is the lowest byte of dword 0, so the word becomes 0x13131399 while the 0x13
        // bytes of the last discard stay around it.
        static_cast<std::uint8_t*>(m.m_data)[0] = 0x99;
        m_context->unmap(dynamic.get(), 0);
        const std::vector<std::uint8_t> bytes = readBuffer(dynamic.get());
        EXPECT_EQ(pixel(bytes, 0), 0x13131399u);
        EXPECT_EQ(pixel(bytes, 3), 0x13131313u);

        // Contents written by a copy are what a later no-overwrite map sees and keeps.
        const std::uint8_t fives[16] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        CRef<CBuffer> source = buffer(16, TUsage::Immutable, Bind::VertexBuffer, 0, fives);
        // The copy changes the buffer without going through a map. If the CPU-side contents were
        // not brought up to date, byte 8 would still read 0x13 in the next map.
        ASSERT_EQ(m_context->copyResource(dynamic.get(), source.get()), TResult::Ok);
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
        EXPECT_EQ(static_cast<std::uint8_t*>(m.m_data)[8], 5u);
        static_cast<std::uint8_t*>(m.m_data)[15] = 0x77;
        m_context->unmap(dynamic.get(), 0);
        const std::vector<std::uint8_t> after = readBuffer(dynamic.get());
        EXPECT_EQ(pixel(after, 0), 0x05050505u);
        // Byte 15 is the top byte of dword 3, hence 0x77 in front of the copied fives.
        EXPECT_EQ(pixel(after, 3), 0x77050505u);
    }

    // A dynamic buffer that is only ever discarded holds its map shadow and one OpenGL buffer; the copy that
    // no-overwrite maps compare against comes with the first of them.
    TEST_F(CTransferTest, DiscardOnlyDynamicBuffersKeepOneCopyEachSide)
    {
        constexpr std::uint32_t Size = 65536;
        CRef<CBuffer> dynamic = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        SMappedSubresource m;
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
            std::memset(m.m_data, 0x20 + i, Size);
            m_context->unmap(dynamic.get(), 0);
        }
        // Two blocks of 65536 bytes, 131072 in all, however many discards have run.
        EXPECT_EQ(dynamic->memoryFootprint(), 2u * Size);
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
        static_cast<std::uint8_t*>(m.m_data)[Size - 1] = 0x99;
        m_context->unmap(dynamic.get(), 0);
        // The copy made for comparing is still counted after the unmap, so the first no-overwrite
        // map raises the footprint for good as far as this check sees.
        EXPECT_EQ(dynamic->memoryFootprint(), 3u * Size);
        const std::vector<std::uint8_t> bytes = readBuffer(dynamic.get());
        // 0x23 is the value of the fourth discard, 0x20 + 3, and has to survive a map that changed
        // only the last byte.
        EXPECT_EQ(bytes[0], 0x23u);
        EXPECT_EQ(bytes[Size - 1], 0x99u);
    }

    // A no-overwrite map sends the span from the first to the last changed byte: changes on either side of
    // the block edges of that search, alone and together, all arrive.
    TEST_F(CTransferTest, NoOverwriteMapsSendEveryChangedByte)
    {
        constexpr std::uint32_t Size = 4096;
        CRef<CBuffer> dynamic = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        // A model of the buffer that receives the same writes as the map. It is never reset, so
        // each comparison also covers the changes of earlier rounds.
        std::vector<std::uint8_t> expected(Size, 0x11);
        SMappedSubresource m;
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
        std::memcpy(m.m_data, expected.data(), Size);
        m_context->unmap(dynamic.get(), 0);
        // 255 and 256 lie on either side of a 256-byte edge, and so do Size - 257 and Size - 256
        // near the end. The pair 1000 and 3000 leaves a long unchanged gap inside the span, and
        // the last entry makes the span the whole buffer.
        const std::vector<std::vector<std::uint32_t>> changes = {
            {0}, {Size - 1}, {255}, {256}, {Size - 256}, {Size - 257}, {255, 256}, {1000, 3000}, {0, Size - 1}};
        std::uint8_t value = 0x40;
        for (const std::vector<std::uint32_t>& change : changes)
        {
            ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
            for (std::uint32_t at : change)
            {
                static_cast<std::uint8_t*>(m.m_data)[at] = value;
                expected[at] = value;
            }
            // Some positions come up again in later entries. A new value each round makes sure
            // that every write really changes its byte, because a search for differences would not
            // notice an equal one.
            ++value;
            m_context->unmap(dynamic.get(), 0);
            // Comparing the whole buffer catches stray bytes as well as lost ones.
            EXPECT_EQ(readBuffer(dynamic.get()), expected) << change.front();
        }
    }

    // Buffers of megabytes keep their shadow in lazily zeroed pages and skip the pages never touched: bytes
    // never written read as zeros, and changes on page edges, far apart, after a discard and over initial data
    // all arrive.
    TEST_F(CTransferTest, LargeDynamicBuffersSendEveryChangeAcrossUntouchedPages)
    {
        const std::uint32_t page = static_cast<std::uint32_t>(CZeroedMemory::pageSize());
        // The three extra bytes leave a partial last page, so code that handles whole pages only
        // would lose the write at Size - 1.
        const std::uint32_t Size = 256 * page + 3;
        std::vector<std::uint8_t> initial(Size, 0);
        // One non-zero byte in otherwise zero data: it shows whether initial data reaches the
        // mapped memory and survives the maps that write elsewhere.
        initial[5 * page] = 0x31;
        for (const bool withInitial : {false, true})
        {
            CRef<CBuffer> dynamic = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write,
                                           withInitial ? initial.data() : nullptr);
            std::vector<std::uint8_t> expected = withInitial ? initial : std::vector<std::uint8_t>(Size, 0);
            struct SStep
            {
                TMap m_type;
                std::vector<std::uint32_t> m_at;
            };
            // The steps cover a lone byte inside a page, both ends of the buffer, both sides of a
            // page edge, a discard, two pages far apart, and the byte that initial data may have
            // set. They build on each other, so their order matters.
            const SStep steps[] = {
                {TMap::WriteNoOverwrite, {7 * page + 1}},
                {TMap::WriteNoOverwrite, {0, Size - 1}},
                {TMap::WriteNoOverwrite, {page - 1, page}},
                {TMap::WriteDiscard, {100 * page + 9}},
                {TMap::WriteNoOverwrite, {3 * page, 200 * page - 1}},
                {TMap::WriteNoOverwrite, {5 * page}},
            };
            std::uint8_t value = 0x50;
            for (const SStep& step : steps)
            {
                SMappedSubresource m;
                ASSERT_EQ(m_context->map(dynamic.get(), 0, step.m_type, 0, &m), TResult::Ok);
                auto* bytes = static_cast<std::uint8_t*>(m.m_data);
                // Checked before writing: the mapping must already show the current contents, 0x31
                // here with initial data and 0 without, until the last step overwrites it.
                EXPECT_EQ(bytes[5 * page], expected[5 * page]);
                // No step writes this page, so it has to read as zero in each map, also right
                // after the discard.
                EXPECT_EQ(bytes[150 * page], 0u);
                for (std::uint32_t at : step.m_at)
                {
                    bytes[at] = value;
                    // The model keeps earlier bytes through the discard step too. The API leaves
                    // contents undefined after a discard, so this holds the implementation to
                    // more: bytes not rewritten must still be there.
                    expected[at] = value;
                }
                ++value;
                m_context->unmap(dynamic.get(), 0);
                // An ASSERT, because later steps start from this state and would only repeat the
                // first mismatch.
                ASSERT_EQ(readBuffer(dynamic.get()), expected) << withInitial << " " << step.m_at.front();
            }
        }
    }

    TEST_F(CTransferTest, ZeroedMemoryTouchesOnlyThePagesWritten)
    {
        const std::size_t page = CZeroedMemory::pageSize();
        CZeroedMemory memory;
        memory.allocate(64 * page);
        // A single byte is enough to touch a page, and the offset of 3 keeps it away from the
        // page's edge.
        memory.data()[10 * page + 3] = 1;
        std::vector<std::uint8_t> touched;
        // Fills the vector with one entry per page and sets it to 1 where the page was touched.
        memory.touchedPages(touched);
        ASSERT_EQ(touched.size(), 64u);
        EXPECT_EQ(touched[10], 1u);
        EXPECT_EQ(std::count(touched.begin(), touched.end(), 1), 1);
        // Allocating the same size again must give zeroed memory; a block reused as it stands
        // would still hold the 1.
        memory.allocate(64 * page);
        EXPECT_EQ(memory.data()[10 * page + 3], 0u);
    }

    // A trackable block hands out a copy-on-write view: the pages written through it, and only those, reach the
    // block when the view ends, with their span; pages only read stay out of it.
    TEST_F(CTransferTest, ZeroedMemoryWriteViewsFindThePagesWritten)
    {
        const std::size_t page = CZeroedMemory::pageSize();
        CZeroedMemory plain;
        plain.allocate(64 * page);
        // The block was allocated without the second argument, so it cannot track writes and
        // answers with null. Callers have to be ready for that and take another path.
        EXPECT_EQ(plain.beginWrite(), nullptr);

        CZeroedMemory memory;
        // The true makes the block trackable. The 5 extra bytes form a partial page number 64
        // after the 64 whole ones.
        memory.allocate(64 * page + 5, true);
        // Written straight to the block before any view exists, so the view has to show it, yet it
        // must not count as a write of the view.
        memory.data()[20 * page] = 7;
        std::uint8_t* view = memory.beginWrite();
        ASSERT_NE(view, nullptr);
        // The refused call leaves the open view usable; it is read and written right after.
        EXPECT_EQ(memory.beginWrite(), nullptr) << "one view at a time";
        EXPECT_EQ(view[20 * page], 7u) << "the view reads the block";
        EXPECT_EQ(view[30 * page], 0u);
        view[3 * page + 1] = 1;
        // The last byte of page 7, so a span that stopped short of the page's end would miss it.
        view[7 * page + page - 1] = 2;
        EXPECT_EQ(memory.data()[3 * page + 1], 0u) << "the block keeps its contents until the view ends";
        std::size_t first = 0;
        std::size_t last = 0;
        // Ends the view, brings its pages into the block and reports their span through the two
        // references.
        memory.endWrite(first, last);
        EXPECT_FALSE(memory.isWriting());
        EXPECT_EQ(first, 3 * page);
        // The span is half open and made of whole pages: from the start of page 3 to the end of
        // page 7. It also takes in pages 4 to 6, which were not written, while page 20 was only
        // read and stays outside.
        EXPECT_EQ(last, 8 * page);
        EXPECT_EQ(memory.data()[3 * page + 1], 1u);
        EXPECT_EQ(memory.data()[7 * page + page - 1], 2u);
        EXPECT_EQ(memory.data()[20 * page], 7u);

        // The last, partial page; then a view that writes nothing.
        view = memory.beginWrite();
        ASSERT_NE(view, nullptr);
        // The very last byte of the block, at offset size - 1.
        view[64 * page + 4] = 9;
        memory.endWrite(first, last);
        EXPECT_EQ(first, 64 * page);
        // The end stops at the block's size instead of rounding up to 65 pages, so a caller can
        // copy the span without running past the block.
        EXPECT_EQ(last, 64 * page + 5);
        EXPECT_EQ(memory.data()[64 * page + 4], 9u);
        ASSERT_NE(memory.beginWrite(), nullptr);
        // first and last still hold the differing bounds of the previous view, so endWrite has to
        // update them even when nothing was written. An empty span is reported as equal bounds.
        memory.endWrite(first, last);
        EXPECT_EQ(first, last);
    }

    // No-overwrite maps of a dynamic buffer of megabytes write through such a view: a small write among
    // megabytes of earlier contents arrives, the rest is kept, and no mirror of the buffer is made to compare
    // against.
    TEST_F(CTransferTest, LargeNoOverwriteMapsKeepNoMirror)
    {
        constexpr std::uint32_t Size = 4u << 20;
        CRef<CBuffer> dynamic = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        std::vector<std::uint8_t> expected(Size);
        for (std::uint32_t i = 0; i < Size; ++i)
        {
            // 4096 * 7 is a multiple of 256, so i * 7 alone would repeat in every 4 KiB stretch.
            // Adding i / 4096 shifts each stretch by one, and contents that land a stretch too
            // early or late no longer match.
            expected[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        }
        SMappedSubresource m;
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
        std::memcpy(m.m_data, expected.data(), Size);
        m_context->unmap(dynamic.get(), 0);
        // None of the starts is aligned to 4 KiB, and each write of 65536 bytes stays inside the
        // buffer: the last one ends at Size - 4464.
        for (const std::uint32_t at : {1000u, Size / 2 + 17u, Size - 70000u})
        {
            ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
            auto* bytes = static_cast<std::uint8_t*>(m.m_data);
            // Read before the write: the mapped memory has to show the earlier contents, not zeros
            // or an unfilled page.
            EXPECT_EQ(bytes[at + 5], expected[at + 5]);
            std::memset(bytes + at, 0xA5, 65536);
            std::memset(expected.data() + at, 0xA5, 65536);
            m_context->unmap(dynamic.get(), 0);
            ASSERT_EQ(readBuffer(dynamic.get()), expected) << at;
        }
        // The shadow and the OpenGL buffer are all that is counted after three no-overwrite maps,
        // whereas the 65536-byte buffer in the test above reaches three times its size after one.
        EXPECT_EQ(dynamic->memoryFootprint(), 2u * Size);

        // Contents a copy wrote are what the next view reads and keeps.
        std::vector<std::uint8_t> fives(Size, 5);
        CRef<CBuffer> source = buffer(Size, TUsage::Immutable, Bind::VertexBuffer, 0, fives.data());
        ASSERT_EQ(m_context->copyResource(dynamic.get(), source.get()), TResult::Ok);
        ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
        // An offset the earlier writes did not touch. The old pattern would show here if the copy
        // had not reached the memory that the map exposes.
        EXPECT_EQ(static_cast<std::uint8_t*>(m.m_data)[Size / 3], 5u);
        static_cast<std::uint8_t*>(m.m_data)[Size - 1] = 0x77;
        m_context->unmap(dynamic.get(), 0);
        fives[Size - 1] = 0x77;
        EXPECT_EQ(readBuffer(dynamic.get()), fives);
    }

    TEST_F(CTransferTest, MapRulesFollowUsageAndOptions)
    {
        CRef<CBuffer> constants = buffer(64, TUsage::Dynamic, Bind::ConstantBuffer, CpuAccess::Write);
        CRef<CBuffer> defaults = buffer(64, TUsage::Default, Bind::VertexBuffer);
        CRef<CBuffer> readOnly = buffer(64, TUsage::Staging, 0, CpuAccess::Read);
        SMappedSubresource m;
        struct SCase
        {
            CBuffer* m_buffer;
            TMap m_type;
            std::uint32_t m_flags;
            TResult m_expected;
        };
        // Default usage gives the CPU no map at all. Dynamic buffers take the discard and
        // no-overwrite types but not plain writes or reads, and DoNotWait does not go with a
        // discard. A staging buffer with read access refuses both kinds of write. The last row is
        // the one that should succeed.
        const SCase cases[] = {
            {defaults.get(), TMap::WriteDiscard, 0, TResult::InvalidArg},
            {constants.get(), TMap::Write, 0, TResult::InvalidArg},
            {constants.get(), TMap::Read, 0, TResult::InvalidArg},
            {constants.get(), TMap::WriteDiscard, MapFlag::DoNotWait, TResult::InvalidArg},
            {readOnly.get(), TMap::Write, 0, TResult::InvalidArg},
            {readOnly.get(), TMap::WriteDiscard, 0, TResult::InvalidArg},
            {constants.get(), TMap::WriteNoOverwrite, 0, TResult::Ok},
        };
        for (const SCase& c : cases)
        {
            EXPECT_EQ(m_context->map(c.m_buffer, 0, c.m_type, c.m_flags, &m), c.m_expected) << int(c.m_type);
            // A refused map leaves nothing mapped, so only the accepted one is paired with an
            // unmap.
            if (c.m_expected == TResult::Ok)
            {
                m_context->unmap(c.m_buffer, 0);
            }
        }

        // A device without no-overwrite maps of dynamic constant buffers refuses them.
        runtimeOptions().m_mapNoOverwriteOnDynamicConstantBuffer = false;
        CRef<CDevice> older = makeDevice();
        CDeviceContext* context = nullptr;
        // The getter hands out a reference, which the release at the end of the test gives back.
        older->getImmediateContext(&context);
        SBufferDesc d;
        d.m_byteWidth = 64;
        d.m_usage = TUsage::Dynamic;
        d.m_bindFlags = Bind::ConstantBuffer;
        d.m_cpuAccessFlags = CpuAccess::Write;
        CBuffer* cb = nullptr;
        ASSERT_EQ(older->createBuffer(&d, nullptr, &cb), TResult::Ok);
        EXPECT_EQ(context->map(cb, 0, TMap::WriteNoOverwrite, 0, &m), TResult::InvalidArg);
        // The refusal must leave the buffer unmapped, or this map would fail as a second one. It
        // also shows that the option affects no-overwrite maps and not discards.
        EXPECT_EQ(context->map(cb, 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
        context->unmap(cb, 0);
        cb->release();
        context->release();
    }

    TEST_F(CTransferTest, DoNotWaitMapsAnswerStillDrawingWhileBusy)
    {
        CRef<CTexture2D> target = texture2D(64, 64, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        CRef<CTexture2D> staging = texture2D(64, 64, Format::R8G8B8A8Unorm, 0, TUsage::Staging, 1, 1, CpuAccess::Read);
        CRef<CRenderTargetView> view = rtv(target.get());
        const float color[4] = {1, 0, 0, 1};
        m_context->clearRenderTargetView(view.get(), color);
        m_context->copyResource(staging.get(), target.get());
        // Waits for the copy to finish, so that real GPU work cannot add busy answers to the
        // scripted ones.
        m_context->waitIdle();

        // Makes the next two DoNotWait maps report a busy GPU, which lets the test see that answer
        // without depending on timing.
        m_device->setScriptedBusyMaps(2);
        SMappedSubresource m;
        EXPECT_EQ(m_context->map(staging.get(), 0, TMap::Read, MapFlag::DoNotWait, &m), TResult::DxgiWasStillDrawing);
        // A busy answer maps nothing, so the call is simply repeated with no unmap in between.
        EXPECT_EQ(m_context->map(staging.get(), 0, TMap::Read, MapFlag::DoNotWait, &m), TResult::DxgiWasStillDrawing);
        ASSERT_EQ(m_context->map(staging.get(), 0, TMap::Read, MapFlag::DoNotWait, &m), TResult::Ok);
        // Red and alpha are full, so the first texel reads 0xFF0000FF. This shows that the map
        // after the busy answers exposes the copied pixels.
        EXPECT_EQ(*static_cast<std::uint32_t*>(m.m_data), 0xFF0000FFu);
        // A second map of a mapped subresource is refused until the unmap.
        SMappedSubresource again;
        EXPECT_EQ(m_context->map(staging.get(), 0, TMap::Read, 0, &again), TResult::InvalidArg);
        m_context->unmap(staging.get(), 0);
    }

    TEST_F(CTransferTest, UpdateSubresourceRefusesDynamicAndImmutableDestinations)
    {
        const std::uint8_t bytes[64] = {};
        CRef<CBuffer> dynamic = buffer(64, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        // An immutable buffer gets its contents at creation, since nothing may write it later.
        CRef<CBuffer> immutable = buffer(64, TUsage::Immutable, Bind::VertexBuffer, 0, bytes);
        CRef<CBuffer> plain = buffer(64, TUsage::Default, Bind::VertexBuffer);
        EXPECT_EQ(m_context->updateSubresource(dynamic.get(), 0, nullptr, bytes, 0, 0), TResult::InvalidArg);
        EXPECT_EQ(m_context->updateSubresource(immutable.get(), 0, nullptr, bytes, 0, 0), TResult::InvalidArg);
        // The same call on a default-usage buffer succeeds, so the two refusals above come from
        // the usage and not from the arguments. The pitches may be 0 because a buffer has no rows.
        EXPECT_EQ(m_context->updateSubresource(plain.get(), 0, nullptr, bytes, 0, 0), TResult::Ok);
        // For a buffer the box's left and right are byte offsets. 60 to 68 starts inside the 64
        // bytes and ends 4 past them.
        const SBox tooFar{60, 0, 0, 68, 1, 1};
        EXPECT_EQ(m_context->updateSubresource(plain.get(), 0, &tooFar, bytes, 0, 0), TResult::InvalidArg);
    }
} // namespace Orvane::D3D11::Test

namespace Orvane::D3D11::Test
{
    namespace
    {
        // Adds nothing to the device fixture; it gives the cases below a suite name of their own.
        class CTextureKindsTest : public CDeviceTest
        {
        };
    } // namespace

    TEST_F(CTextureKindsTest, InitialDataOfEveryKindReadsBackThroughStaging)
    {
        // Every texel holds its subresource number in the high byte and its index in the low bytes.
        auto fill = [](std::vector<std::uint32_t>& texels, std::uint32_t subresource)
        {
            for (std::uint32_t i = 0; i < texels.size(); ++i)
            {
                // Texel 5 of subresource 3 becomes 0x03000005. The index must stay under 2^24 so
                // as not to run into the subresource number; the largest texture here has 48
                // texels.
                texels[i] = (subresource << 24) | i;
            }
        };
        // Copies the whole resource to staging and checks the last texel of each subresource, the
        // one whose place depends on all pitches and sizes. A failed ASSERT in here returns from
        // the lambda only, so the caller still goes on to its releases.
        auto check = [&](CResource* gpu, CResource* staging, std::uint32_t subresources)
        {
            ASSERT_EQ(m_context->copyResource(staging, gpu), TResult::Ok);
            for (std::uint32_t s = 0; s < subresources; ++s)
            {
                SMappedSubresource m;
                ASSERT_EQ(m_context->map(staging, s, TMap::Read, 0, &m), TResult::Ok);
                const SSubresourceLayout& l = staging->layout(s);
                // For the 4 x 4 x 3 volume last is 47, which splits into x = 3, y = (47 / 4) % 4 =
                // 3 and z = 47 / 16 = 2.
                const std::uint32_t last = l.m_width * l.m_height * l.m_depth - 1;
                const std::uint32_t x = last % l.m_width;
                const std::uint32_t y = (last / l.m_width) % l.m_height;
                const std::uint32_t z = last / (l.m_width * l.m_height);
                std::uint32_t v;
                // Steps by the pitches from map, not by the texel sizes, because the mapped layout
                // may hold padding between rows and slices.
                std::memcpy(&v, static_cast<std::uint8_t*>(m.m_data) + z * m.m_depthPitch + y * m.m_rowPitch + x * 4,
                            4);
                EXPECT_EQ(v, (s << 24) | last) << "subresource " << s;
                m_context->unmap(staging, s);
            }
        };

        // A 1D array of 3 slices with 2 mips.
        {
            STexture1DDesc d;
            d.m_width = 8;
            d.m_mipLevels = 2;
            d.m_arraySize = 3;
            d.m_format = Format::R8G8B8A8Unorm;
            d.m_bindFlags = Bind::ShaderResource;
            std::vector<std::vector<std::uint32_t>> texels;
            std::vector<SSubresourceData> init;
            for (std::uint32_t s = 0; s < 6; ++s)
            {
                // Three slices of two mips make six subresources, numbered mip first within a
                // slice. Even numbers are therefore the 8-texel level and odd ones the 4-texel
                // level.
                texels.emplace_back(s % 2 == 0 ? 8 : 4);
                fill(texels.back(), s);
            }
            for (auto& t : texels)
            {
                // The pointers are gathered in a loop of their own, after texels has its final
                // size. The pitches are 0 because a 1D level is a single row.
                init.push_back({t.data(), 0, 0});
            }
            CTexture1D* gpu = nullptr;
            ASSERT_EQ(m_device->createTexture1D(&d, init.data(), &gpu), TResult::Ok);
            // The same description serves for the staging twin, so sizes, mips and slices match as
            // copyResource requires. Staging textures take no bind flags, and the read access is
            // what allows the map in check.
            d.m_usage = TUsage::Staging;
            d.m_bindFlags = 0;
            d.m_cpuAccessFlags = CpuAccess::Read;
            CTexture1D* staging = nullptr;
            ASSERT_EQ(m_device->createTexture1D(&d, nullptr, &staging), TResult::Ok);
            check(gpu, staging, 6);
            gpu->release();
            staging->release();
        }
        // A cube: six 4 x 4 faces.
        {
            STexture2DDesc d;
            d.m_width = d.m_height = 4;
            d.m_arraySize = 6;
            d.m_format = Format::R8G8B8A8Unorm;
            d.m_bindFlags = Bind::ShaderResource;
            d.m_miscFlags = Misc::TextureCube;
            std::vector<std::vector<std::uint32_t>> texels(6, std::vector<std::uint32_t>(16));
            std::vector<SSubresourceData> init;
            for (std::uint32_t s = 0; s < 6; ++s)
            {
                fill(texels[s], s);
                // Each face is one subresource with its own entry; 16 is the pitch of 4 texels of
                // 4 bytes.
                init.push_back({texels[s].data(), 16, 0});
            }
            CTexture2D* gpu = nullptr;
            ASSERT_EQ(m_device->createTexture2D(&d, init.data(), &gpu), TResult::Ok);
            CShaderResourceView* cube = nullptr;
            // With no description the view takes its kind from the texture. The cube flag must
            // lead to a cube view and not to an array of six 2D slices.
            ASSERT_EQ(m_device->createShaderResourceView(gpu, nullptr, &cube), TResult::Ok);
            EXPECT_EQ(cube->desc().m_viewDimension, TSrvDimension::TextureCube);
            cube->release();
            d.m_usage = TUsage::Staging;
            d.m_bindFlags = 0;
            d.m_cpuAccessFlags = CpuAccess::Read;
            CTexture2D* staging = nullptr;
            ASSERT_EQ(m_device->createTexture2D(&d, nullptr, &staging), TResult::Ok);
            check(gpu, staging, 6);
            gpu->release();
            staging->release();
        }
        // A 4 x 4 x 3 volume.
        {
            STexture3DDesc d;
            d.m_width = d.m_height = 4;
            d.m_depth = 3;
            d.m_format = Format::R8G8B8A8Unorm;
            d.m_bindFlags = Bind::ShaderResource;
            std::vector<std::uint32_t> texels(48);
            fill(texels, 0);
            // A row is 4 * 4 = 16 bytes and a slice 4 rows, 64 bytes, so the 48 texels fill
            // exactly three slices.
            const SSubresourceData init{texels.data(), 16, 64};
            CTexture3D* gpu = nullptr;
            ASSERT_EQ(m_device->createTexture3D(&d, &init, &gpu), TResult::Ok);
            d.m_usage = TUsage::Staging;
            d.m_bindFlags = 0;
            d.m_cpuAccessFlags = CpuAccess::Read;
            CTexture3D* staging = nullptr;
            ASSERT_EQ(m_device->createTexture3D(&d, nullptr, &staging), TResult::Ok);
            // The depth slices of a volume belong to one subresource, unlike the slices of an
            // array.
            check(gpu, staging, 1);
            gpu->release();
            staging->release();
        }
    }

    TEST_F(CTextureKindsTest, TexturesMadeWithoutDataReadBackZeroInEverySubresource)
    {
        // Each texture follows a released one of the same shape that held non-zero bytes, so storage handed on
        // from it would show.
        struct SCase
        {
            const char* name;
            std::uint32_t format;
            std::uint32_t bind;
            std::uint32_t size;
            std::uint32_t mips;
            std::uint32_t layers;
            std::uint32_t misc;
        };
        // The mix covers colour, half float, block-compressed and depth formats, with arrays, cube
        // faces and partial mip chains, since each may take a different route when it is zeroed.
        const SCase cases[] = {
            {"rgba8 array with mips", Format::R8G8B8A8Unorm, Bind::ShaderResource | Bind::RenderTarget, 64, 4, 3, 0},
            {"half float cube with mips", Format::R16G16B16A16Float, Bind::ShaderResource | Bind::RenderTarget, 32, 6, 6,
             Misc::TextureCube},
            {"block compressed with mips", Format::BC1Unorm, Bind::ShaderResource, 64, 3, 1, 0},
            {"depth and stencil", Format::D24UnormS8Uint, Bind::DepthStencil, 48, 1, 1, 0},
            {"float depth array", Format::D32Float, Bind::DepthStencil, 48, 1, 2, 0},
        };
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            STexture2DDesc d;
            d.m_width = d.m_height = c.size;
            d.m_mipLevels = c.mips;
            d.m_arraySize = c.layers;
            d.m_format = c.format;
            d.m_bindFlags = c.bind;
            d.m_miscFlags = c.misc;
            {
                // This reference lives only in the inner block, so the filled texture is let go
                // before the one under test is created.
                CRef<CTexture2D> previous = texture2D(c.size, c.size, c.format, c.bind, TUsage::Default, c.mips,
                                                      c.layers, 0, c.misc);
                ASSERT_NE(previous.get(), nullptr);
                for (std::uint32_t s = 0; s < previous->subresourceCount(); ++s)
                {
                    const SSubresourceLayout& l = previous->layout(s);
                    // Size and pitches come from the texture's own layout, so block-compressed
                    // levels, whose rows are rows of blocks, need no special case.
                    const std::vector<std::uint8_t> ones(l.m_size, 0x5A);
                    m_context->updateSubresource(previous.get(), s, nullptr, ones.data(), l.m_rowPitch,
                                                 l.m_depthPitch);
                }
                m_context->flush();
            }
            CTexture2D* gpu = nullptr;
            ASSERT_EQ(m_device->createTexture2D(&d, nullptr, &gpu), TResult::Ok);
            CRef<CTexture2D> texture = CRef<CTexture2D>::adopt(gpu);
            d.m_usage = TUsage::Staging;
            d.m_bindFlags = 0;
            // The cube flag is dropped: the staging twin is a plain array with the same size, mips
            // and layers, which is enough for the copy.
            d.m_miscFlags = 0;
            d.m_cpuAccessFlags = CpuAccess::Read;
            CTexture2D* read = nullptr;
            ASSERT_EQ(m_device->createTexture2D(&d, nullptr, &read), TResult::Ok);
            CRef<CTexture2D> staging = CRef<CTexture2D>::adopt(read);
            ASSERT_EQ(m_context->copyResource(staging.get(), texture.get()), TResult::Ok);
            for (std::uint32_t s = 0; s < texture->subresourceCount(); ++s)
            {
                SMappedSubresource m;
                ASSERT_EQ(m_context->map(staging.get(), s, TMap::Read, 0, &m), TResult::Ok);
                const SSubresourceLayout& l = staging->layout(s);
                // The number of bytes that hold texels in a row, taken from the format. Padding up
                // to the mapped pitch is not checked, because its contents mean nothing.
                const std::uint32_t row = rowPitch(staging->formatInfo(), l.m_width);
                // Counts rows of blocks for compressed formats: a BC1 level of 64 x 64 has 16 rows
                // of 16 blocks, 128 bytes each.
                const std::uint32_t rows = rowCount(staging->formatInfo(), l.m_height);
                std::size_t nonZero = 0;
                for (std::uint32_t y = 0; y < rows; ++y)
                {
                    const std::uint8_t* p = static_cast<const std::uint8_t*>(m.m_data) + std::size_t(y) * m.m_rowPitch;
                    // Non-zero bytes are summed over the subresource, so a failure shows how much
                    // was left over in one message.
                    nonZero += std::size_t(std::count_if(p, p + row, [](std::uint8_t b) { return b != 0; }));
                }
                EXPECT_EQ(nonZero, 0u) << "subresource " << s;
                m_context->unmap(staging.get(), s);
            }
        }
    }

    TEST_F(CTextureKindsTest, TypelessDepthIsClearedAsDepthAndReadAsFloats)
    {
        // The typeless format lets one texture carry both a depth view and a float shader view,
        // each naming its own concrete format.
        CRef<CTexture2D> depth = texture2D(8, 8, Format::R32Typeless, Bind::DepthStencil | Bind::ShaderResource);
        SDepthStencilViewDesc dd;
        dd.m_format = Format::D32Float;
        dd.m_viewDimension = TDsvDimension::Texture2D;
        CDepthStencilView* dsv = nullptr;
        ASSERT_EQ(m_device->createDepthStencilView(depth.get(), &dd, &dsv), TResult::Ok);
        SShaderResourceViewDesc sd;
        sd.m_format = Format::R32Float;
        sd.m_viewDimension = TSrvDimension::Texture2D;
        CShaderResourceView* srv = nullptr;
        // The shader view is created while the depth view exists, to show that both are accepted
        // on the one texture; the value itself is read back from the texture.
        ASSERT_EQ(m_device->createShaderResourceView(depth.get(), &sd, &srv), TResult::Ok);
        m_context->clearDepthStencilView(dsv, ClearFlag::Depth, 0.375f, 0);
        const std::vector<std::uint8_t> bytes = readBack(depth.get());
        float value;
        std::memcpy(&value, &bytes[4 * 63], 4);
        // 0.375 is 3/8, which a float holds exactly, so the comparison needs no tolerance. Index
        // 63 is the last texel of the 8 x 8 surface.
        EXPECT_EQ(value, 0.375f);
        dsv->release();
        srv->release();
    }
} // namespace Orvane::D3D11::Test
