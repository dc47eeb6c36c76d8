/*
 * Checks how images become files and come back: which reader takes a stream, which extensions a
 * save accepts, and which location an image keeps. A test typically builds a C2DImage in memory,
 * writes it through saveImage, save or serialize, and passes the bytes to readImage, which wraps
 * them in a new memory stream for deserializeImage. Refusals are seen from outside, as a null or
 * false result, as text in the captured log, or as a file that did not change. The kind numbers of
 * the extension table are the ones serialize takes.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Types/CString.h"

#include "ImageFileTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

TEST(ImageFileTest, EmptyOrMissingStreamGivesNoImageAndTheReason)
{
    CLogCapture log;
    // Empty and null streams fail differently: no bytes count as an unsupported format, while a
    // null stream counts as a source that could not open. Each has its own log text, checked
    // below.
    EXPECT_EQ(readImage({}, "empty").get(), nullptr);
    EXPECT_EQ(deserializeImage(CNameTag("gone"), nullptr, nullptr), nullptr);
    const std::string text = log.read();
    EXPECT_NE(text.find("Image 'empty' could not be deserialized due to being an unsupported format.\n"),
              std::string::npos);
    EXPECT_NE(text.find("Image 'gone' could not be deserialized because its source stream was unable to open.\n"),
              std::string::npos);
}

TEST(ImageFileTest, ReaderOrderLeavesThePlacesOfTheOtherFormats)
{
    uint32_t count = 0;
    const TImageReader* readers = getImageReaders(count);
    // A wrong count has to end the test here, because the lines below index up to readers[5].
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(readers[0], &loadImageDDS);
    EXPECT_EQ(readers[1], &loadImagePNG);
    // Slots 2, 3 and 5 only have to be filled, whichever readers they hold; DDS, PNG and JPEG are
    // pinned to 0, 1 and 4.
    EXPECT_NE(readers[2], nullptr);
    EXPECT_NE(readers[3], nullptr);
    EXPECT_NE(readers[5], nullptr);
    EXPECT_EQ(readers[4], &loadImageJPEG);
}

TEST(ImageFileTest, ReadingGoesByContentNotByName)
{
    CAliasScope aliases;
    CTempFolder folder;
    C2DImage image(CNameTag("shot"), 3, 2, 28, nullptr, 1, 1);
    ASSERT_TRUE(saveImage(image, CString((folder / "shot.png").c_str()), 90));
    // The bytes are PNG but the name says dds, so a reader chosen by name would fail on them.
    CRefPtr<CImage> read = readImage(readBytesOf(folder / "shot.png"), "shot.dds");
    ASSERT_NE(read.get(), nullptr);
    // The image was built with format 28, yet a PNG is expected to read back as 29.
    EXPECT_EQ(read->getFormat(), 29u);
    EXPECT_EQ(read->getWidth(), 3u);
}

TEST(ImageFileTest, ExtensionTableIsLowerCaseAndWhole)
{
    // Several extensions share a kind, such as tga, tpic and vst for 1. The -1 rows rule out
    // looser matching: "PNG" by case, "pn" as a prefix of an entry, "pngx" as an entry with more
    // behind it.
    const struct
    {
        const char* extension;
        int32_t kind;
    } cases[] = {{"png", 2}, {"dds", 4}, {"bmp", 0}, {"tga", 1}, {"tpic", 1}, {"vst", 1}, {"jpg", 3},
                 {"jpe", 3}, {"jfif", 3}, {"PNG", -1}, {"pn", -1}, {"pngx", -1}, {"", -1}};
    for (const auto& entry : cases)
    {
        EXPECT_EQ(getImageFileTypeForExtension(CString(entry.extension)), entry.kind) << entry.extension;
    }
}

TEST(ImageFileTest, RefusedExtensionLeavesAnExistingFileUntouched)
{
    CAliasScope aliases;
    CLogCapture log;
    CTempFolder folder;
    const std::string path = folder / "keep.PNG";
    writeText(path, "precious");
    C2DImage image(CNameTag("keep"), 2, 2, 28, nullptr, 1, 1);
    // The extension must be judged before the file is opened for writing, since opening would
    // already have emptied it.
    EXPECT_FALSE(saveImage(image, CString(path.c_str()), 90));
    EXPECT_EQ(readText(path), "precious");
    EXPECT_NE(log.read().find("Cannot save '" + path + "' due to an unsupported extension!\n"), std::string::npos);
    // The same rule for a path with no file yet: a refusal must not leave an empty one behind.
    EXPECT_FALSE(saveImage(image, CString((folder / "new.Dds").c_str()), 90));
    EXPECT_FALSE(pathExists(folder / "new.Dds"));
}

TEST(ImageFileTest, DdsSaveWritesEveryLevelAndReadsBack)
{
    CAliasScope aliases;
    CTempFolder folder;
    C2DImage image(CNameTag("chain"), 8, 4, 28, nullptr, 4, 2);
    // Multiplying by an odd number modulo 256 gives 256 different bytes before the pattern repeats
    // (i = 37 gives 259, stored as 3), so a shifted or swapped level shows up in the comparison.
    for (uint32_t i = 0; i < image.getDataSize(); ++i)
    {
        image.getPixels()[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(saveImage(image, CString((folder / "chain.dds").c_str()), 0));
    const std::vector<unsigned char> bytes = readBytesOf(folder / "chain.dds");
    // 148 bytes stand before the pixels. The exact total shows that all levels of both slices are
    // written and nothing follows them.
    EXPECT_EQ(bytes.size(), 148u + image.getDataSize());
    CRefPtr<CImage> read = readImage(bytes);
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->getImageType(), 0u);
    // Four levels are the whole chain of an 8 × 4 image: 8 × 4, 4 × 2, 2 × 1 and 1 × 1.
    EXPECT_EQ(read->getMipCount(), 4u);
    EXPECT_EQ(read->getArraySize(), 2u);
    EXPECT_EQ(std::vector<unsigned char>(read->getPixels(), read->getPixels() + read->getDataSize()),
              std::vector<unsigned char>(image.getPixels(), image.getPixels() + image.getDataSize()));
}

TEST(ImageFileTest, TheImageWritesEveryKindItself)
{
    CAliasScope aliases;
    // Three levels and two slices give the single-picture formats something to drop, which the
    // counts of 1 below confirm.
    C2DImage image(CNameTag("kinds"), 4, 2, 28, nullptr, 3, 2);
    for (uint32_t i = 0; i < image.getDataSize(); ++i)
    {
        image.getPixels()[i] = static_cast<uint8_t>(i * 13);
    }
    // BMP, TGA, PNG and JPEG carry the top level of the first slice; each reads back at that size.
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        // Write-only, as a file being saved: the writers' buffered streams extend it freely.
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(256, TStreamAccess::Write));
        image.serialize(*stream, kind, 90);
        const CArray<char> written = stream->copyData();
        CRefPtr<CImage> read = readImage(std::vector<unsigned char>(written.getData(),
                                                                    written.getData() + written.getSize()));
        ASSERT_NE(read.get(), nullptr) << kind;
        EXPECT_EQ(read->getWidth(), 4u) << kind;
        EXPECT_EQ(read->getHeight(), 2u) << kind;
        EXPECT_EQ(read->getArraySize(), 1u) << kind;
        EXPECT_EQ(read->getMipCount(), 1u) << kind;
    }
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(16));
    try
    {
        // Kinds run from 0 to 4, so 5 is the first one out of range. Reaching the next line means
        // nothing was thrown.
        image.serialize(*stream, 5, 0);
        ADD_FAILURE() << "no failure";
    }
    catch (const CInvalidOperationException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Attempted to serialize an unsupported image format!\n");
    }
}

TEST(ImageFileTest, SaveGoesByTheLowerCaseExtension)
{
    CAliasScope aliases;
    CLogCapture log;
    CTempFolder folder;
    C2DImage image(CNameTag("saved"), 3, 2, 28, nullptr, 1, 1);
    image.save(CString((folder / "saved.png").c_str()), 90);
    CRefPtr<CImage> read = readImage(readBytesOf(folder / "saved.png"));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->getWidth(), 3u);
    // This call is judged by the log and the folder, not by a return value.
    image.save(CString((folder / "saved.PNG").c_str()), 90);
    EXPECT_NE(log.read().find("Cannot save '" + (folder / "saved.PNG") + "' due to an unsupported extension!\n"),
              std::string::npos);
    // Needs a file system that tells case apart, because saved.png from the first save is still in
    // the folder.
    EXPECT_FALSE(pathExists(folder / "saved.PNG"));
}

TEST(ImageFileTest, ImagesKeepTheLocationTheyCameFrom)
{
    CAliasScope aliases;
    CLogCapture log;
    CTempFolder folder;
    C2DImage image(CNameTag("origin"), 4, 4, 28, nullptr, 3, 1);
    EXPECT_EQ(image.getLocation(), nullptr);
    ASSERT_TRUE(saveImage(image, CString((folder / "origin.dds").c_str()), 0));
    CRefPtr<CFileResourceLocation> file =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString((folder / "origin.dds").c_str())));
    // The count is taken before loading, so the checks below measure only the references that
    // images add.
    const int32_t held = file->getRefCount();

    CRefPtr<CImage> read = CRefPtr<CImage>::adopt(loadImageFile(CNameTag("read"), file.get()));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->getLocation(), file.get());
    EXPECT_EQ(file->getRefCount(), held + 1);
    // A copy shares the location; levels taken out of an image come from no file.
    C2DImage copy(*read, CNameTag("copy"));
    EXPECT_EQ(copy.getLocation(), file.get());
    // The level gets the shared unknown location rather than null, unlike the image built in
    // memory above.
    CRefPtr<CImage> level = CRefPtr<CImage>::adopt(read->extractMips(1, CNameTag("level")));
    EXPECT_EQ(level->getLocation(), CUnknownResourceLocation::getInstance());
    // Dropping both leaves `copy` as the only image on the file. The count stays at held + 1 only
    // if the copy took a reference of its own.
    read = CRefPtr<CImage>();
    level = CRefPtr<CImage>();
    EXPECT_EQ(file->getRefCount(), held + 1);

    // No stream on the location: the reason is logged and there is no image.
    EXPECT_EQ(loadImageFile(CNameTag("nowhere"), CUnknownResourceLocation::getInstance()), nullptr);
    EXPECT_EQ(loadImageFile(CNameTag("none"), nullptr), nullptr);
    EXPECT_NE(log.read().find("Image 'nowhere' could not be deserialized because its source stream was unable to "
                              "open.\n"),
              std::string::npos);
    // The file location opens for reading: the file stays as it was and the reason is logged.
    const std::vector<unsigned char> before = readBytesOf(folder / "origin.dds");
    // Kind 1 is TGA while the file holds DDS, so even a complete write would change the bytes
    // compared next.
    copy.saveToLocation(1, 0);
    EXPECT_EQ(readBytesOf(folder / "origin.dds"), before);
    EXPECT_NE(log.read().find("Image 'copy' cannot be saved to its location: it opens for reading only\n"),
              std::string::npos);
    // Saving to a location that gives no stream does nothing.
    copy.setLocation(CUnknownResourceLocation::getInstance());
    copy.saveToLocation(4, 0);
    // `image` started with a null location, so this covers null where the call before covers the
    // unknown location. Both pass simply by returning.
    image.saveToLocation(4, 0);
}
