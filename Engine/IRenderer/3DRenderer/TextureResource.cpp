/*
 * Loads a texture resource in two steps: the first opens the location and either decodes an image
 * or keeps the TXB stream, the second makes the texture from it. A heap-allocated holder links
 * them, passed as a 64-bit integer in which 0 means that nothing was prepared. The second step
 * owns the holder and frees it. getTextureResourceCallbacks() hands out both steps and marks the
 * work to finish on the render thread.
 */
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/CImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace TextureResourceDetail
    {
        // What the prepare step hands the create step: a decoded image, or a TXB stream at offset 0.
        struct STextureResourceHolder
        {
            // At most one of the two is set; both stay empty when there is no image manager to
            // decode with.
            CRefPtr<CImage> m_image;
            CRefPtr<CStream> m_stream;
        };

        // The result stays 0 when the source is not a resource location, the stream does not open
        // or it has fewer than three bytes; createTextureResource() then returns null.
        void prepareTextureResource(CReferenced* source, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
            auto* location = dynamic_cast<CResourceLocation*>(source);
            if (location == nullptr)
            {
                return;
            }
            CRefPtr<CStream> stream = location->openStream();
            char magic[3] = {};
            if (!stream || stream->readBytes(magic, 3) != 3)
            {
                return;
            }
            // The test for the magic used up three bytes, and the TXB loader needs them again.
            stream->setPosition(0);
            auto* holder = new STextureResourceHolder();
            if (std::memcmp(magic, "TXB", 3) != 0)
            {
                // The image manager gets the location, not this stream, so the reference is
                // dropped before decoding starts.
                stream = nullptr;
                if (CImageManager* images = CImageManager::getInstance())
                {
                    holder->m_image = images->loadFromFile(CNameTag::fromID(CNameTag::UnnamedID), location);
                }
            }
            else
            {
                holder->m_stream = stream;
            }
            *result = reinterpret_cast<std::uintptr_t>(holder);
        }

        // Works on the image in place: it may be converted to another format or given mip levels
        // before the texture is made.
        CRefPtr<CTexture> createFromImage(CTextureManager& manager, CNameTag name, CImage* image,
                                          const STextureLoadOptions* options)
        {
            if (options != nullptr)
            {
                // Format 0 in the options keeps the image's own format, and an image already in
                // the wanted format is not converted.
                if (options->m_format != 0 && image->getFormat() != options->m_format)
                {
                    image->convert(options->m_format, TAlphaFill::One);
                }
                CRefPtr<CTexture> texture;
                // Image type 1 becomes a 3D texture and 2 a cube texture; any other value is
                // treated as 2D.
                switch (image->getImageType())
                {
                case 1:
                    texture = manager.createTexture3DFromImage(name, image, options->m_usage, options->m_flags,
                                                               options->m_generateMips);
                    break;
                case 2:
                    texture = manager.createTextureCubeFromImage(name, image, options->m_usage, options->m_flags,
                                                                 options->m_generateMips);
                    break;
                default:
                    texture = manager.createTexture2DFromImage(name, image, options->m_usage, options->m_flags,
                                                               options->m_generateMips);
                    break;
                }
                // Creation can give null, so the sampler settings are applied only to a texture
                // that exists.
                if (texture)
                {
                    texture->setAddressModeU(options->m_addressU);
                    texture->setAddressModeV(options->m_addressV);
                    texture->setAddressModeW(options->m_addressW);
                    texture->setFilter(options->m_filter);
                    texture->setMaxAnisotropy(options->m_maxAnisotropy);
                }
                return texture;
            }
            // Without options every level is kept, made when the file had only the top one.
            if (image->getMipCount() == 1)
            {
                image->generateMips(nullptr);
            }
            switch (image->getImageType())
            {
            case 1:
                return manager.createTexture3DFromImage(name, image, TTextureUsage::Static, 0, true);
            case 2:
                return manager.createTextureCubeFromImage(name, image, TTextureUsage::Static, 0, true);
            default:
                return manager.createTexture2DFromImage(name, image, TTextureUsage::Static, 0, true);
            }
        }

        // Takes over the holder made by prepareTextureResource() and returns the texture with one
        // reference for the caller, or null if there is none. userData may be null, which selects
        // the path without options in createFromImage().
        CManaged* createTextureResource(CReferenced*, std::uint32_t name, void*, void* userData, std::uint64_t result)
        {
            auto* holder = reinterpret_cast<STextureResourceHolder*>(static_cast<std::uintptr_t>(result));
            if (holder == nullptr)
            {
                return nullptr;
            }
            // The holder goes whatever happens below.
            struct SHolderGuard
            {
                // Being a local object, the guard also frees the holder on the early return
                // without a texture manager and when an exception leaves the function.
                STextureResourceHolder* m_holder;
                ~SHolderGuard() { delete m_holder; }
            } guard{holder};
            CTextureManager* manager = CTextureManager::getGlobal();
            if (manager == nullptr)
            {
                return nullptr;
            }
            const CNameTag tag = CNameTag::fromID(name);
            CRefPtr<CTexture> texture;
            if (holder->m_image)
            {
                texture = createFromImage(*manager, tag, holder->m_image.get(),
                                          static_cast<const STextureLoadOptions*>(userData));
            }
            else if (holder->m_stream)
            {
                // The options in userData are not passed on here; they only affect decoded images.
                texture = manager->loadTextureTXB(tag, *holder->m_stream);
            }
            // Lets go of the pixel data or stream before the loading screen is updated; the guard
            // later deletes an empty holder.
            holder->m_image = nullptr;
            holder->m_stream = nullptr;
            if (!texture)
            {
                return nullptr;
            }
            texture->getRenderer()->updateLoadingScreen(1.0f / 60.0f);
            // detach() gives up the reference without releasing it; otherwise the local pointer
            // would drop it on return.
            return texture.detach();
        }
    } // namespace TextureResourceDetail

    SNamedTypeCallbacks getTextureResourceCallbacks()
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = &TextureResourceDetail::prepareTextureResource;
        callbacks.create = &TextureResourceDetail::createTextureResource;
        callbacks.destroy = &destroyResourceObject;
        // The create step makes textures and updates the loading screen through the renderer, so
        // it is the part that needs this.
        callbacks.finishOnRenderThread = true;
        return callbacks;
    }
} // namespace Orvane::Engine
