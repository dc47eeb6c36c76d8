/*
 * Holds one mouse cursor for the whole process and hands it to the window layer. Setting an image
 * copies a rectangle of the source into a private image, shrinks it if it is too large, then
 * builds a native cursor from it and shows that. Refreshing rebuilds the cursor from the stored
 * image, or loads a standard one when there is no image to show. The image, kind and hot spot live
 * in one shared state object, and the public functions take its lock before touching them.
 */
#include "IInput/Windows/CWin32MouseCursor.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Images/NvFilter.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    using Platform::CWindowLayer;

    namespace
    {
        constexpr std::uint32_t CursorFormat = 28;
        constexpr std::uint32_t MaxCursorSize = 64;

        struct SCursorState
        {
            // Recursive because setImage and refreshCursor hold it while showImageCursor calls
            // createAlphaCursor, which locks it again on the same thread; a plain mutex would
            // deadlock there.
            std::recursive_mutex lock;
            CRefPtr<C2DImage> image;
            std::uint32_t kind = CWin32MouseCursor::Arrow;
            std::int32_t hotX = 0;
            std::int32_t hotY = 0;
        };

        // The state is built on first use and not deleted, so it stays usable for code that runs
        // during static destruction.
        SCursorState& state()
        {
            static SCursorState* instance = new SCursorState;
            return *instance;
        }

        void showImageCursor(std::int32_t hotX, std::int32_t hotY)
        {
            // createAlphaCursor reads the image from the shared state, so that must be set first.
            // The handle belongs to this function and is destroyed once it has been set, which
            // means a refresh converts the pixels anew.
            Platform::CursorHandle cursor = CWin32MouseCursor::createAlphaCursor(hotX, hotY);
            CWindowLayer::setCursor(cursor);
            CWindowLayer::destroyCursor(cursor);
        }
    } // namespace

    // The rectangle test checks x and y first, so the unsigned subtractions cannot wrap. With a
    // source 100 wide, x = 90 and width = 20 fail because 20 > 10, with no x + width that could
    // overflow.
    void CWin32MouseCursor::setImage(const C2DImage* source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height, std::int32_t hotX, std::int32_t hotY)
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // The old image goes before the checks, so a call that raises there leaves no image, while
        // the kind and hot spot keep their earlier values.
        s.image = nullptr;
        // Checked before anything is read: a rectangle outside the source would read past its pixels.
        if (source == nullptr || width == 0 || height == 0 || x > source->getWidth() || y > source->getHeight() ||
            width > source->getWidth() - x || height > source->getHeight() - y)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cursor rectangle outside the source image\n");
        }
        CImageManager* manager = CImageManager::getInstance();
        if (manager == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No image manager for the mouse cursor\n");
        }
        CRefPtr<C2DImage> image = manager->create2D(CNameTag(), width, height, CursorFormat, nullptr, 1, 1);
        if (CPixelFormat::getBytesPerPixel(source->getFormat()) != 4)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid source image format\n");
        }
        // Stored only after the format check, and before showImageCursor, which finds the image
        // through the state.
        s.image = image;
        // Both images are addressed as tightly packed rows of 4-byte pixels. For a source 100 wide
        // with x = 2 and y = 3, the first copy starts at byte 400 * 3 + 8 = 1208.
        const std::size_t sourceRow = static_cast<std::size_t>(source->getWidth()) * 4;
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (std::uint32_t i = 0; i < height; ++i)
        {
            std::memcpy(image->getPixels() + row * i, source->getPixels() + sourceRow * (y + i) + static_cast<std::size_t>(x) * 4,
                        row);
        }
        // Each axis is clamped on its own, so 128 x 32 becomes 64 x 32 and the proportions change.
        // The hot spot scales with it: hotX = 100 gives 64 * 100 / 128 = 50. Working in double
        // keeps a negative hot spot negative, and the cast drops the fraction.
        if (width > MaxCursorSize || height > MaxCursorSize)
        {
            const std::uint32_t newWidth = std::min(width, MaxCursorSize);
            const std::uint32_t newHeight = std::min(height, MaxCursorSize);
            hotX = static_cast<std::int32_t>(static_cast<double>(newWidth) * hotX / width);
            hotY = static_cast<std::int32_t>(static_cast<double>(newHeight) * hotY / height);
            SImageFilterSettings settings;
            settings.m_filter = 0;
            image->resize(newWidth, newHeight, false, &settings);
        }
        showImageCursor(hotX, hotY);
        // Written after the cursor is shown, so a failure while creating it leaves the previous
        // kind and hot spot. The stored hot spot is the scaled one, matching the resized image
        // that refreshCursor uses.
        s.kind = Image;
        s.hotX = hotX;
        s.hotY = hotY;
    }

    void CWin32MouseCursor::refreshCursor()
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // Kind 0 without an image (a failed setImage) shows the arrow instead of throwing every time.
        if (s.kind == Image && s.image)
        {
            showImageCursor(s.hotX, s.hotY);
            return;
        }
        // From here a standard cursor is shown, so the reference to an image is dropped and
        // getImage returns null afterwards.
        s.image = nullptr;
        Platform::TStandardCursor standard = Platform::TStandardCursor::Arrow;
        switch (s.kind)
        {
        case Wait:
            standard = Platform::TStandardCursor::Wait;
            break;
        case Cross:
            standard = Platform::TStandardCursor::Cross;
            break;
        case Size:
            standard = Platform::TStandardCursor::Size;
            break;
        // Arrow, and Image without an image, land here and keep the arrow chosen above.
        default:
            break;
        }
        CWindowLayer::setCursor(CWindowLayer::loadStandardCursor(standard));
    }

    // Converts the stored image to the bitmap layout of the window layer. It raises an exception
    // when there is no image, the pixels are not 4 bytes wide, the pixel data is null or the layer
    // returns handle 0, so a returned handle is nonzero.
    Platform::CursorHandle CWin32MouseCursor::createAlphaCursor(std::int32_t hotX, std::int32_t hotY)
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        if (!s.image)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid source image to create an alpha cursor\n");
        }
        const C2DImage& image = *s.image;
        if (CPixelFormat::getBytesPerPixel(image.getFormat()) != 4)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Icon must be RGBA!\n");
        }
        if (image.getPixels() == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mouse cursor image source data\n");
        }
        const std::uint32_t width = image.getWidth();
        const std::uint32_t height = image.getHeight();
        // Source rows are stepped by the pitch of the format, while the rows of the bitmap are
        // packed at width * 4 bytes.
        const std::uint32_t pitch = CPixelFormat::getRowPitch(width, image.getFormat());
        // A bottom-up BGRA bitmap: destination row r (from the bottom) is image row height - 1 - r.
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(width) * height * 4);
        for (std::uint32_t r = 0; r < height; ++r)
        {
            const std::uint8_t* source = image.getPixels() + static_cast<std::size_t>(pitch) * (height - 1 - r);
            std::uint8_t* destination = &bitmap[static_cast<std::size_t>(width) * 4 * r];
            for (std::uint32_t px = 0; px < width; ++px)
            {
                // Bytes 0 and 2 trade places and alpha stays: the pixel 10, 20, 30, 255 is written
                // as 30, 20, 10, 255.
                destination[4 * px + 0] = source[4 * px + 2];
                destination[4 * px + 1] = source[4 * px + 1];
                destination[4 * px + 2] = source[4 * px + 0];
                destination[4 * px + 3] = source[4 * px + 3];
            }
        }
        Platform::CursorHandle cursor = CWindowLayer::createCursor(width, height, hotX, hotY, bitmap.data());
        if (cursor == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create a device context for mouse cursor\n");
        }
        return cursor;
    }

    std::uint32_t CWin32MouseCursor::getKind()
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        return s.kind;
    }

    // The returned reference keeps the image alive even if another thread replaces the cursor
    // afterwards.
    CRefPtr<C2DImage> CWin32MouseCursor::getImage()
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        return s.image;
    }

    // Both coordinates are read under one lock, so they belong to the same setImage call.
    void CWin32MouseCursor::getHotSpot(std::int32_t& x, std::int32_t& y)
    {
        SCursorState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        x = s.hotX;
        y = s.hotY;
    }
} // namespace Orvane::Engine
