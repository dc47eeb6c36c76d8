/*
 * Computes the size a render target should have from the swap chain, the scene scale or another
 * named texture. Each callback receives the target's current size in width and height and
 * overwrites it, or leaves it alone when there is no swap chain to ask. The ratio callbacks unpack
 * raw user data bytes after checking their exact length, then run the sizes through scaleSize. A
 * texture that can't be found gives a 1 x 1 target and a log line instead of an exception.
 */
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace ResizeCallbacksDetail
    {
        // size × ratio truncated, at least 1 (also for negative or not-a-number results).
        std::uint32_t scaleSize(std::uint32_t size, float ratio)
        {
            // For example 1366 * 0.3 is about 409.8 and becomes 409.
            const float scaled = static_cast<float>(size) * ratio;
            // Written as a negated comparison because a not-a-number value fails every comparison;
            // a plain "scaled < 1" would let it through to the cast.
            if (!(scaled >= 1.0f))
            {
                return 1;
            }
            // Converting a float that doesn't fit the integer type is undefined, so large results
            // are capped first. 4294967040 is the largest float below 2^32 and equals 0xFFFFFF00.
            if (scaled >= 4294967040.0f)
            {
                return 0xFFFFFF00u;
            }
            return static_cast<std::uint32_t>(scaled);
        }

        // The size of the named texture or render-target view's texture; false when there is none.
        bool namedTextureSize(CNameTag name, std::uint32_t& width, std::uint32_t& height)
        {
            // The counted pointer keeps the object alive while the raw texture pointer below is
            // read, so it has to stay in scope until both sizes are copied.
            CRefPtr<CNamed> found = CNameManager::findLoaded(name);
            const CTexture* texture = dynamic_cast<const CTexture*>(found.get());
            if (texture == nullptr)
            {
                if (const auto* view = dynamic_cast<const CRenderTargetView*>(found.get()))
                {
                    texture = view->getTexture();
                }
            }
            // Reached for an unknown name, for an object of another kind and for a view that has
            // no texture; width and height are still untouched.
            if (texture == nullptr)
            {
                return false;
            }
            width = texture->getWidth();
            height = texture->getHeight();
            return true;
        }

        // A ratio of the swap chain's size scaled first by scale (the scene's part of it); nothing changes
        // without a swap chain.
        void ratioOfSwapChain(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize, float scale,
                              std::uint32_t& width, std::uint32_t& height, const char* invalid)
        {
            CSwapChain* swapChain = renderer->getSwapChain();
            // This comes before the user data check, so bad user data raises nothing while there
            // is no swap chain.
            if (swapChain == nullptr)
            {
                return;
            }
            // Two 4-byte floats, nothing more or less.
            if (userData == nullptr || userDataSize != 8)
            {
                ORVANE_RAISE(CInvalidArgumentException, invalid);
            }
            float ratios[2];
            // Copied rather than cast, because a byte buffer gives no promise of float alignment.
            std::memcpy(ratios, userData, sizeof(ratios));
            SSwapChainDesc desc;
            swapChain->getDescription(desc);
            // Truncates once here and again below, so ratios apply to the whole-pixel scene size
            // that sceneResizeCallback produces. A width of 101 with scale 0.5 and ratio 2 becomes
            // 50 and then 100, not 101.
            if (scale != 1.0f)
            {
                desc.m_width = scaleSize(desc.m_width, scale);
                desc.m_height = scaleSize(desc.m_height, scale);
            }
            width = scaleSize(desc.m_width, ratios[0]);
            height = scaleSize(desc.m_height, ratios[1]);
        }

        // Reads the first four bytes as the tag's id; the callers have already checked that the
        // buffer is long enough.
        CNameTag nameOf(const void* userData)
        {
            std::uint32_t id = 0;
            std::memcpy(&id, userData, sizeof(id));
            return CNameTag::fromID(id);
        }
    } // namespace ResizeCallbacksDetail

    void ratioResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                             std::uint32_t& width, std::uint32_t& height)
    {
        ResizeCallbacksDetail::ratioOfSwapChain(renderer, userData, userDataSize, 1.0f, width, height,
                                                "Invalid user data for ratioResizeCallback()!\n");
    }

    void sceneResizeCallback(C3DRenderer* renderer, const void*, std::uint32_t, std::uint32_t& width,
                             std::uint32_t& height)
    {
        if (CSwapChain* swapChain = renderer->getSwapChain())
        {
            SSwapChainDesc desc;
            swapChain->getDescription(desc);
            width = ResizeCallbacksDetail::scaleSize(desc.m_width, renderer->getSceneScale());
            height = ResizeCallbacksDetail::scaleSize(desc.m_height, renderer->getSceneScale());
        }
    }

    void sceneRatioResizeCallback(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                                  std::uint32_t& width, std::uint32_t& height)
    {
        ResizeCallbacksDetail::ratioOfSwapChain(renderer, userData, userDataSize, renderer->getSceneScale(), width,
                                                height, "Invalid user data for sceneRatioResizeCallback()!\n");
    }

    void textureMatchCallback(C3DRenderer*, const void* userData, std::uint32_t userDataSize, std::uint32_t& width,
                              std::uint32_t& height)
    {
        if (userData == nullptr || userDataSize != 4)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid user data for textureMatchCallback()\n");
        }
        const CNameTag name = ResizeCallbacksDetail::nameOf(userData);
        if (!ResizeCallbacksDetail::namedTextureSize(name, width, height))
        {
            // The target still gets a valid size, so the caller can go on and resize it; a later
            // call looks the name up again.
            width = 1;
            height = 1;
            logPrint("textureMatchCallback couldn't find texture called '%s'\n", name.getString().getBuffer());
        }
    }

    void backBufferResizeCallback(C3DRenderer* renderer, const void*, std::uint32_t, std::uint32_t& width,
                                  std::uint32_t& height)
    {
        if (CSwapChain* swapChain = renderer->getSwapChain())
        {
            SSwapChainDesc desc;
            swapChain->getDescription(desc);
            // Taken over without scaleSize, so the minimum of 1 is not applied here.
            width = desc.m_width;
            height = desc.m_height;
        }
    }

    void textureRatioCallback(C3DRenderer*, const void* userData, std::uint32_t userDataSize, std::uint32_t& width,
                              std::uint32_t& height)
    {
        // Layout: bytes 0 to 3 hold the id, 4 to 7 the x ratio and 8 to 11 the y ratio.
        if (userData == nullptr || userDataSize != 12)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid user data for textureRatioCallback()\n");
        }
        const CNameTag name = ResizeCallbacksDetail::nameOf(userData);
        float ratios[2];
        std::memcpy(ratios, static_cast<const std::uint8_t*>(userData) + 4, sizeof(ratios));
        std::uint32_t textureWidth = 0;
        std::uint32_t textureHeight = 0;
        if (!ResizeCallbacksDetail::namedTextureSize(name, textureWidth, textureHeight))
        {
            width = 1;
            height = 1;
            logPrint("textureRatioCallback couldn't find texture called '%s'\n", name.getString().getBuffer());
            return;
        }
        // A 512 x 256 texture with ratios 0.5 and 0.25 gives 256 x 64.
        width = ResizeCallbacksDetail::scaleSize(textureWidth, ratios[0]);
        height = ResizeCallbacksDetail::scaleSize(textureHeight, ratios[1]);
    }
} // namespace Orvane::Engine
