/*
 * Checks the life of the two procedural noise images inside an image manager, and the manager's
 * own rules for registration and ownership. The first test builds both images under a local
 * manager, looks them up by name, provokes the refusal of a second build, then releases and
 * rebuilds. The second test covers which of several managers is the process-wide one, and what
 * becomes of an image when its manager goes first. The noise images are shared global state, so
 * they have to be released before the manager of a scope is destroyed.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include "ImageFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Orvane::Engine;

TEST(NoiseImagesTest, ImagesAreRegisteredWithTheImageManagerAndRefuseASecondBuild)
{
    // Images left by an earlier test would make the builds below start from old state, so they go
    // first.
    releaseNoiseImages();
    {
        // Declared before the manager, so it is destroyed after it and the names last as long as
        // the images registered under them.
        Testing::CNameManagerScope names;
        CImageManager manager;
        ASSERT_EQ(CImageManager::getInstance(), &manager);
        initNoiseTables();
        initRandomNoiseImage();

        const struct
        {
            const char* name;
            C2DImage* image;
            uint8_t* pixels;
        } images[] = {{"gpuPermTable", getGpuPermImage(), g_gpuPermPixels},
                      {"_orvane_randomNoiseImg", getRandomNoiseImage(), g_randomNoisePixels}};
        for (const auto& entry : images)
        {
            ASSERT_NE(entry.image, nullptr);
            EXPECT_EQ(manager.find(CNameTag(entry.name)), entry.image) << entry.name;
            EXPECT_EQ(entry.image->getWidth(), 256u);
            EXPECT_EQ(entry.image->getHeight(), 256u);
            EXPECT_EQ(entry.image->getFormat(), 28u);
            EXPECT_EQ(entry.image->getMipCount(), 1u);
            EXPECT_EQ(entry.image->getArraySize(), 1u);
            EXPECT_EQ(entry.image->getDataSize(), 256u * 256u * 4u);
            EXPECT_EQ(entry.image->getPixels(), entry.pixels);
            // The pixel storage must start on a 16-byte boundary, not just be large enough.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(entry.pixels) % 16, 0u);
        }

        // The image of that name is still registered: a second build is refused, naming the image.
        try
        {
            initNoiseTables();
            ADD_FAILURE() << "no failure";
        }
        catch (const CInvalidDataException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "Image 'gpuPermTable' already exists\n");
            EXPECT_STREQ(error.getSourceFile().getBuffer(), "Resources/Images/CImageManager");
        }

        // Releasing the images unregisters them; then the tables build again.
        releaseNoiseImages();
        EXPECT_EQ(manager.getImageCount(), 0u);
        EXPECT_EQ(manager.find(CNameTag("gpuPermTable")), nullptr);
        initNoiseTables();
        EXPECT_EQ(manager.getImageCount(), 1u);
        releaseNoiseImages();
    }
    EXPECT_EQ(CImageManager::getInstance(), nullptr);
}

TEST(NoiseImagesTest, ImageManagerRegistrationAndCreation)
{
    Testing::CNameManagerScope names;
    CImageManager first;
    {
        // Only the first manager is the process-wide one, and only it clears the registration.
        CImageManager second;
        EXPECT_EQ(CImageManager::getInstance(), &first);
    }
    EXPECT_EQ(CImageManager::getInstance(), &first);

    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CRefPtr<C2DImage> image = first.create2D(CNameTag("two"), 2, 1, 28, pixels, 1, 1);
    ASSERT_NE(image.get(), nullptr);
    // Two pixels of four bytes use all eight bytes; byte 5 is the second byte of the second pixel.
    EXPECT_EQ(image->getPixels()[5], 6);
    EXPECT_EQ(image->getManager(), &first);
    // The lookup ignores case: the image was created as "two".
    EXPECT_EQ(first.find(CNameTag("TWO")), image.get());

    // An image outliving its manager is detached and deleted by its own last release.
    CRefPtr<C2DImage> survivor;
    {
        CImageManager local;
        // Null pixels are accepted: the image is still created and registered.
        survivor = local.create2D(CNameTag("survivor"), 4, 4, 28, nullptr, 1, 1);
        EXPECT_EQ(survivor->getManager(), &local);
    }
    EXPECT_EQ(survivor->getManager(), nullptr);
    survivor = nullptr;

    image = nullptr;
    // The manager counts images without keeping them alive, so dropping the last reference empties
    // it.
    EXPECT_EQ(first.getImageCount(), 0u);
}
