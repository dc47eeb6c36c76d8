/*
 * Drives the image manager through its public calls: creating 2D, volume and cube images under
 * unique names, building texture arrays, loading by path or location, and reloading in place. Each
 * test opens a name manager scope before it makes a manager, since names are shared between the
 * two. DDS files are written to a temporary folder and read back, and a log capture checks the
 * failures that answer with null instead of throwing. Distinct fill bytes tell which source the
 * pixels came from, and pointer comparisons tell an image found again from a new one.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "IKernel/Types/CString.h"

#include "ImageFileTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A 4 × 4 RGBA8 DDS file whose every byte is `fill`.
    void writeDds(const std::string& path, uint8_t fill, uint32_t size = 4)
    {
        C2DImage image(CNameTag(), size, size, 28, nullptr, 1, 1);
        // Covers the whole block, 64 bytes at the default size and 256 at size 8, so a test may
        // probe whichever pixel byte it likes.
        std::memset(image.getPixels(), fill, image.getDataSize());
        // A fatal assertion returns from this helper only; the calling test carries on, and its
        // own checks then fail on the file.
        ASSERT_TRUE(saveImage(image, CString(path.c_str()), 0));
    }
} // namespace

// Names are shared by the three kinds of image: a name held by one kind is refused to the others,
// and it is released with the last reference.
TEST(ImageManagerTest, CreateFindAndTakenNames)
{
    // Locals die in reverse order: first the image references, then the manager, then the name
    // scope. Keep the scope first when adding locals.
    CNameManagerScope names;
    CImageManager manager;
    CRefPtr<C2DImage> flat = manager.create2D(CNameTag("mgr.flat"), 4, 4, 28, nullptr, 1, 1);
    CRefPtr<C3DImage> volume = manager.create3D(CNameTag("mgr.volume"), 4, 4, 4, 28, nullptr, 1, 1);
    CRefPtr<CCubeImage> cube = manager.createCube(CNameTag("mgr.cube"), 8, 28);
    EXPECT_EQ(manager.findImage(CNameTag("mgr.flat")).get(), flat.get());
    // findImage answers for 2D images only, so a volume's name gives null here although
    // findAnyImage returns it on the next check.
    EXPECT_EQ(manager.findImage(CNameTag("mgr.volume")).get(), nullptr);
    EXPECT_EQ(manager.findAnyImage(CNameTag("mgr.volume")).get(), volume.get());
    EXPECT_TRUE(manager.exists(CNameTag("mgr.cube")));
    EXPECT_FALSE(manager.exists(CNameTag("mgr.never")));
    // One cube counts as six array slices, one for each face.
    EXPECT_EQ(cube->getArraySize(), 6u);
    EXPECT_THROW(manager.createCube(CNameTag("mgr.zero"), 0, 28), CInvalidArgumentException);
    for (const char* taken : {"mgr.flat", "mgr.volume", "mgr.cube"})
    {
        // A plain try block is used instead of EXPECT_THROW because the message is checked too;
        // ADD_FAILURE reports a call that returns normally.
        try
        {
            manager.create3D(CNameTag(taken), 2, 2, 2, 28, nullptr, 1, 1);
            ADD_FAILURE() << taken;
        }
        catch (const CInvalidDataException& error)
        {
            // Searches for the sentence rather than comparing the whole text, so other text around
            // it does not fail the test.
            EXPECT_NE(std::string(CString(error.getMessage()).getBuffer()).find(std::string("Image '") + taken +
                                                                                "' already exists\n"),
                      std::string::npos);
        }
    }
    EXPECT_THROW(manager.addImage(CNameTag("mgr.flat"), *volume), CInvalidDataException);
    // The result is a 2D image, type 0, even though the source is a cube.
    CRefPtr<C2DImage> copy = manager.addImage(CNameTag("mgr.copy"), *cube);
    EXPECT_EQ(copy->getImageType(), 0u);
    EXPECT_EQ(manager.findImage(CNameTag("mgr.copy")).get(), copy.get());
    // The last release hands the image back, and its name is free again.
    copy = CRefPtr<C2DImage>();
    EXPECT_FALSE(manager.exists(CNameTag("mgr.copy")));
}

// Each entry adds its own slices in order, and an entry that is null or of the wrong size still
// takes one zeroed slice, so later entries keep their index.
TEST(ImageManagerTest, TextureArraysOfMixedEntries)
{
    CNameManagerScope names;
    CLogCapture log;
    CImageManager manager;
    C2DImage a(CNameTag("arr.a"), 64, 64, 28, nullptr, 1, 2);
    std::memset(a.getPixels(), 0xAA, a.getDataSize());
    C2DImage b(CNameTag("arr.b"), 32, 32, 28, nullptr, 1, 1);
    C2DImage c(CNameTag("arr.c"), 64, 64, 28, nullptr, 1, 1);
    std::memset(c.getPixels(), 0xCC, c.getDataSize());
    // The slices add up as 2 for a, 1 for the null, 1 for the refused b and 1 for c, which makes
    // 5.
    const CImage* entries[] = {&a, nullptr, &b, &c};
    CRefPtr<C2DImage> array = manager.create2DArray(CNameTag("arr.array"), entries, 4);
    ASSERT_NE(array.get(), nullptr);
    EXPECT_EQ(array->getArraySize(), 5u);
    // One 64 × 64 slice takes 16384 bytes, so a fills bytes 0 to 32767 and c starts at byte 65536.
    const size_t slice = 64 * 64 * 4;
    const uint8_t* pixels = array->getPixels();
    EXPECT_EQ(pixels[0], 0xAA);
    EXPECT_EQ(pixels[slice * 2 - 1], 0xAA);
    EXPECT_EQ(pixels[slice * 2], 0);     // null entry
    EXPECT_EQ(pixels[slice * 3], 0);     // refused B
    EXPECT_EQ(pixels[slice * 4], 0xCC); // C keeps its place
    EXPECT_NE(log.read().find("Error creating 2d texture array 'arr.array': Image 'arr.b' is not 64x64!\n"),
              std::string::npos);

    // Ends with the refused entry: it still counts, giving 2 + 1 + 1 = 4 slices.
    const CImage* anchor[] = {&a, nullptr, &b};
    EXPECT_EQ(manager.create2DArray(CNameTag("arr.anchor"), anchor, 3)->getArraySize(), 4u);

    // Seven levels are the full chain of a 64 × 64 image (64, 32, 16, 8, 4, 2, 1) and five are
    // not. When the entries disagree on the count, the array gets a single level.
    C2DImage seven(CNameTag("arr.7"), 64, 64, 28, nullptr, 7, 1);
    C2DImage five(CNameTag("arr.5"), 64, 64, 28, nullptr, 5, 1);
    const CImage* mips[] = {&seven, &five};
    EXPECT_EQ(manager.create2DArray(CNameTag("arr.mips"), mips, 2)->getMipCount(), 1u);
    // With nothing but null entries there is no image to take a size or format from, and the call
    // answers null instead of throwing.
    const CImage* none[] = {nullptr, nullptr};
    EXPECT_EQ(manager.create2DArray(CNameTag("arr.none"), none, 2).get(), nullptr);
}

// A path identifies an image: loading it twice gives one object, and reloading it changes that
// object rather than making a second.
TEST(ImageManagerTest, LoadingByPathFindsTheSameImageAgain)
{
    CNameManagerScope names;
    CLogCapture log;
    CTempFolder folder;
    CImageManager manager;
    C2DImage source(CNameTag("disk"), 4, 4, 28, nullptr, 1, 1);
    const std::string path = folder / "disk.dds";
    ASSERT_TRUE(saveImage(source, CString(path.c_str()), 0));
    CRefPtr<C2DImage> first = manager.load2D(CString(path.c_str()));
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(manager.load2D(CString(path.c_str())).get(), first.get());
    // locate reaches the same object by path without being told the image's kind.
    EXPECT_EQ(manager.locate(CString(path.c_str())).get(), first.get());
    ASSERT_NE(first->getLocation(), nullptr);
    EXPECT_EQ(first->getLocation()->getType(), TResourceLocationType::File);
    // Reloading by the same path finds the same image and replaces its pixels.
    writeDds(path, 0x5A);
    EXPECT_EQ(manager.reload(CString(path.c_str())).get(), first.get());
    EXPECT_EQ(first->getPixels()[3], 0x5A);

    // A path with no file behind it gives null and a logged warning, not an exception.
    EXPECT_EQ(manager.load2D(CString((folder / "missing.dds").c_str())).get(), nullptr);
    EXPECT_NE(log.read().find("Warning: 2D image file '" + (folder / "missing.dds") + "' does not exist"),
              std::string::npos);
    CCubeImage cube(CNameTag("cube"), 4, 28, 1, 1);
    ASSERT_TRUE(saveImage(cube, CString((folder / "cube.dds").c_str()), 0));
    // load2D refuses the cube file, but locate returns an image for the same path, so the null
    // comes from the kind of image and not from a failed read.
    EXPECT_EQ(manager.load2D(CString((folder / "cube.dds").c_str())).get(), nullptr);
    EXPECT_NE(manager.locate(CString((folder / "cube.dds").c_str())).get(), nullptr);
}

// Reloading from a stream writes into the existing image, so references held elsewhere see the new
// pixels; a stream of another size must change nothing.
TEST(ImageManagerTest, ReloadReplacesPixelsInPlace)
{
    CNameManagerScope names;
    CImageManager manager;
    CRefPtr<C2DImage> image = manager.create2D(CNameTag("reload.me"), 4, 4, 28, nullptr, 1, 1);
    C2DImage fresh(CNameTag("fresh"), 4, 4, 28, nullptr, 1, 1);
    std::memset(fresh.getPixels(), 0x5A, fresh.getDataSize());
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    serializeImage(fresh, *stream, 4, 0);
    // Writing leaves the position behind the last byte, so the stream is rewound before it is
    // read.
    stream->setPosition(0);
    EXPECT_EQ(manager.reloadFromStream(CNameTag("reload.me"), *stream).get(), image.get());
    EXPECT_EQ(image->getPixels()[7], 0x5A);

    // An 8 × 8 image holds 256 bytes where the target has 64, so its data cannot go into the
    // existing block.
    C2DImage larger(CNameTag("larger"), 8, 8, 28, nullptr, 1, 1);
    stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    serializeImage(larger, *stream, 4, 0);
    stream->setPosition(0);
    EXPECT_THROW(manager.reloadFromStream(CNameTag("reload.me"), *stream), CInvalidArgumentException);
    // Still the byte from the first reload: the size is refused before pixels are overwritten.
    EXPECT_EQ(image->getPixels()[7], 0x5A);
}


// Follows one registered name through its life: unloaded, loaded by a lookup, reloaded from disk,
// refused, released and loaded once more.
TEST(ImageManagerTest, ImageTypeLoadsRegisteredNamesOnDemandAndReloadsInPlace)
{
    CNameManagerScope names;
    CLogCapture log;
    CTempFolder folder;
    // The type goes in before the name that refers to it, because its callbacks are what load and
    // reload the entry.
    CNameManager::registerTypeManager(CNameTag("Image"), getImageResourceCallbacks(), nullptr);
    CImageManager manager;
    const std::string path = folder / "tile.dds";
    writeDds(path, 0x11);
    CRefPtr<CFileResourceLocation> location =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString(path.c_str())));
    CNameManager::registerNamed(CNameTag("tile"), CNameTag("Image"), location.get(), nullptr, false);

    // Registered but not loaded: not there yet, and a lookup loads it into this manager.
    EXPECT_FALSE(manager.exists(CNameTag("tile")));
    CRefPtr<C2DImage> tile = manager.findImage(CNameTag("tile"));
    ASSERT_NE(tile.get(), nullptr);
    EXPECT_EQ(tile->getManager(), &manager);
    // Compares pointers, so the image must hold the very location object that was registered, not
    // an equal one.
    EXPECT_EQ(tile->getLocation(), location.get());
    EXPECT_EQ(tile->getPixels()[0], 0x11);
    EXPECT_TRUE(manager.exists(CNameTag("tile")));
    EXPECT_EQ(manager.findAnyImage(CNameTag("tile")).get(), tile.get());

    // The type's reload reads the image's own location again, in place.
    writeDds(path, 0x22);
    // Kept from before the reload; the later reads through it are valid only because the reload
    // reuses the block.
    uint8_t* pixels = tile->getPixels();
    tile->reload();
    EXPECT_EQ(tile->getPixels(), pixels);
    EXPECT_EQ(pixels[15], 0x22);

    // A file of another size is refused and the old pixels stay.
    writeDds(path, 0x33, 8);
    // The file now has 256 bytes of pixels against the tile's 64, and reload reports this by
    // throwing.
    try
    {
        tile->reload();
        ADD_FAILURE() << "no failure";
    }
    catch (const CInvalidArgumentException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid data size!\n");
    }
    EXPECT_EQ(pixels[15], 0x22);

    // The last release destroys the image; the entry stays and loads again on the next lookup.
    tile = CRefPtr<C2DImage>();
    EXPECT_FALSE(manager.exists(CNameTag("tile")));
    EXPECT_EQ(manager.getImageCount(), 0u);
    CRefPtr<C2DImage> again = manager.findImage(CNameTag("tile"));
    ASSERT_NE(again.get(), nullptr);
    // The width is 8 because the file still holds the larger image that the reload refused; a new
    // image has no old size to match.
    EXPECT_EQ(again->getWidth(), 8u);
}

// Calls that promise a 2D image drop anything else, while loadFromFile keeps whatever kind the
// location holds.
TEST(ImageManagerTest, FindOrLoadByLocationKeepsOnly2DImages)
{
    CNameManagerScope names;
    CLogCapture log;
    CTempFolder folder;
    CImageManager manager;
    CCubeImage cube(CNameTag(), 4, 28, 1, 1);
    ASSERT_TRUE(saveImage(cube, CString((folder / "cube.dds").c_str()), 0));
    writeDds(folder / "flat.dds", 0x44);
    CRefPtr<CFileResourceLocation> cubeFile =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString((folder / "cube.dds").c_str())));
    CRefPtr<CFileResourceLocation> flatFile =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString((folder / "flat.dds").c_str())));

    EXPECT_EQ(manager.findImage2D(CNameTag("sky"), cubeFile.get()).get(), nullptr);
    // The refused cube leaves no entry behind, so the same name can be used by loadFromFile
    // further down.
    EXPECT_EQ(manager.find(CNameTag("sky")), nullptr);
    EXPECT_EQ(manager.getImageCount(), 0u);

    CRefPtr<C2DImage> flat = manager.findImage2D(CNameTag("flat"), flatFile.get());
    ASSERT_NE(flat.get(), nullptr);
    EXPECT_EQ(flat->getLocation(), flatFile.get());
    EXPECT_EQ(flat->getManager(), &manager);
    // Known now: the location is not read again.
    EXPECT_EQ(manager.findImage2D(CNameTag("flat"), cubeFile.get()).get(), flat.get());

    CRefPtr<CImage> loaded = manager.loadFromFile(CNameTag("sky"), cubeFile.get());
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_EQ(loaded->getImageType(), 2u);
    EXPECT_EQ(loaded->getLocation(), cubeFile.get());

    CRefPtr<C3DImage> volume = manager.create3D(CNameTag("vol"), 2, 2, 2, 28, nullptr, 1, 1);
    // Reloading a name held by a volume as a 2D image gives null and a log line, and does not
    // throw.
    EXPECT_EQ(manager.reloadFromLocation(CNameTag("vol"), flatFile.get()).get(), nullptr);
    EXPECT_NE(log.read().find("'vol' is not a C2DImage!\n"), std::string::npos);
    // An unknown name is loaded as by findImage2D.
    CRefPtr<C2DImage> fresh = manager.reloadFromLocation(CNameTag("fresh"), flatFile.get());
    ASSERT_NE(fresh.get(), nullptr);
    EXPECT_EQ(fresh->getPixels()[0], 0x44);
}

// Covers the type callbacks on their own, first with no image manager alive and then for an image
// built directly instead of through one.
TEST(ImageManagerTest, ImageTypeWithoutAManagerOrWithoutALocation)
{
    CNameManagerScope names;
    CLogCapture log;
    CTempFolder folder;
    CNameManager::registerTypeManager(CNameTag("Image"), getImageResourceCallbacks(), nullptr);
    writeDds(folder / "loose.dds", 0x66);
    CRefPtr<CFileResourceLocation> file =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString((folder / "loose.dds").c_str())));

    // No image manager: the name manager keeps what it loaded and destroys it through the type.
    CNameManager::registerNamed(CNameTag("loose"), CNameTag("Image"), file.get(), nullptr, false);
    // This lookup triggers the load, as only a name and a location have been registered so far.
    CRefPtr<CNamed> loose = CNameManager::findNamed(CNameTag("loose"));
    ASSERT_NE(loose.get(), nullptr);
    EXPECT_EQ(loose->getManager(), CNameManager::getManagerInterop());
    loose = CRefPtr<CNamed>();
    EXPECT_EQ(CNameManager::findLoaded(CNameTag("loose")).get(), nullptr);

    // An image that came from no location reloads from its entry's source, which becomes its location.
    CImageManager manager;
    CRefPtr<C2DImage> made = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("made"), 4, 4, 28, nullptr, 1, 1));
    // The image already exists under this name; registering it supplies the location that its
    // reload will read.
    CNameManager::registerNamed(CNameTag("made"), CNameTag("Image"), file.get(), nullptr, true);
    made->reload();
    EXPECT_EQ(made->getPixels()[9], 0x66);
    EXPECT_EQ(made->getLocation(), file.get());
}
