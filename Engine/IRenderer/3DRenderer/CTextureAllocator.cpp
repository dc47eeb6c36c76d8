/*
 * Lends out renderable textures and takes them back for reuse instead of destroying them. _acquire
 * finds the pool for a description, fills it with a batch when its free list is empty and moves
 * one texture to the used list. The allocator makes itself the manager of each pooled texture, so
 * the last release arrives in destroyObject and returnTexture moves the texture back to the free
 * list. update trims the spare ones, and disposeAll must run before the lists are taken apart,
 * because it stops returns from changing them.
 */
#include "IRenderer/3DRenderer/CTextureAllocator.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"

namespace Orvane::Engine
{
    namespace TextureAllocatorDetail
    {
        // The first allocator constructed while this is null; only that same one clears it again.
        CTextureAllocator* s_global = nullptr;

        constexpr std::uint32_t CubeDepthFormat = 40; // D32_FLOAT
    } // namespace TextureAllocatorDetail

    CTextureAllocator::CTextureAllocator(C3DRenderer* renderer, CTextureManager* textureManager)
        : C3DRenderResource(renderer, CNameTag::fromID(CNameTag::UnnamedID), CNameTag("CTextureAllocator")),
          m_textureManager(textureManager)
    {
        if (TextureAllocatorDetail::s_global == nullptr)
        {
            TextureAllocatorDetail::s_global = this;
        }
    }

    CTextureAllocator::~CTextureAllocator()
    {
        if (TextureAllocatorDetail::s_global == this)
        {
            TextureAllocatorDetail::s_global = nullptr;
        }
        // Sets m_closing before anything is torn down, so a release from here on no longer moves
        // textures between the lists walked below.
        disposeAll();
        for (CArray<STextureAllocatorEntry>* entries : {&m_entries2D, &m_entriesCube})
        {
            for (std::uint64_t e = 0; e < entries->getSize(); ++e)
            {
                STextureAllocatorEntry& entry = (*entries)[e];
                for (std::uint64_t i = 0; i < entry.m_free.getSize(); ++i)
                {
                    m_renderer->destroyResource(entry.m_free[i]);
                }
                for (std::uint64_t i = 0; i < entry.m_used.getSize(); ++i)
                {
                    CTexture* texture = entry.m_used[i];
                    // One whose holders let go while closing is nobody's: it would be lost.
                    if (texture->getRefCount() == 0)
                    {
                        m_renderer->destroyResource(texture);
                    }
                    else
                    {
                        // A texture still held outlives the allocator, so its last release must
                        // not call back into it.
                        texture->setManager(nullptr);
                    }
                }
                entry.m_free.clear();
                entry.m_used.clear();
            }
        }
    }

    CTextureAllocator* CTextureAllocator::getGlobal()
    {
        return TextureAllocatorDetail::s_global;
    }

    // Larger textures come in smaller batches, which limits the memory one empty pool can claim at
    // once. For example 512 by 512 is 262144 pixels and gives 8, while 1920 by 1080 is 2073600
    // pixels and gives 4.
    std::uint32_t CTextureAllocator::getBatchSize(std::uint32_t width, std::uint32_t height)
    {
        const std::uint32_t pixels = width * height;
        if (pixels >= 4194304)
        {
            return 1;
        }
        if (pixels >= 1048576)
        {
            return 4;
        }
        if (pixels >= 262144)
        {
            return 8;
        }
        if (pixels >= 65536)
        {
            return 32;
        }
        if (pixels >= 16384)
        {
            return 128;
        }
        if (pixels >= 4096)
        {
            return 256;
        }
        if (pixels >= 1024)
        {
            return 512;
        }
        if (pixels >= 256)
        {
            return 1024;
        }
        return 2048;
    }

    // Returns the index of the pool whose six key values all match, adding an empty pool when
    // there is none. An index stays valid when the array grows, where a reference might not.
    std::uint64_t CTextureAllocator::_findEntry(CArray<STextureAllocatorEntry>& entries, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t format, std::uint32_t sampleCount,
                                                std::uint32_t flags, bool mipmapped)
    {
        for (std::uint64_t i = 0; i < entries.getSize(); ++i)
        {
            const STextureAllocatorEntry& entry = entries[i];
            if (entry.m_width == width && entry.m_height == height && entry.m_format == format &&
                entry.m_sampleCount == sampleCount && entry.m_flags == flags && entry.m_mipmapped == mipmapped)
            {
                return i;
            }
        }
        STextureAllocatorEntry entry;
        entry.m_width = width;
        entry.m_height = height;
        entry.m_format = format;
        entry.m_sampleCount = sampleCount;
        entry.m_flags = flags;
        entry.m_mipmapped = mipmapped;
        entry.m_batchSize = getBatchSize(width, height);
        return entries.add(entry);
    }

    CRefPtr<CTexture> CTextureAllocator::_acquire(bool cube, std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t format, bool mipmapped)
    {
        CArray<STextureAllocatorEntry>& entries = cube ? m_entriesCube : m_entries2D;
        // Sample count and flags are 0 here and the description below leaves both at their
        // defaults; returnTexture searches with the texture's own values, so the two keys have to
        // agree.
        const std::uint64_t index = _findEntry(entries, width, height, format, 0, 0, mipmapped);
        if (entries[index].m_free.getSize() == 0)
        {
            STextureDesc desc;
            desc.m_type = cube ? TTexType::TexCube : TTexType::Tex2D;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_mipCount = mipmapped ? 0 : 1;
            desc.m_arraySize = 1;
            desc.m_format = format;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            const std::uint32_t batch = entries[index].m_batchSize;
            for (std::uint32_t i = 0; i < batch; ++i)
            {
                CRefPtr<CTexture> texture =
                    m_textureManager->createTexture(CNameTag::fromID(CNameTag::UnnamedID), desc, nullptr);
                // A failed creation ends the batch early, but the textures already made still
                // serve this request.
                if (!texture)
                {
                    break;
                }
                // Replaces the manager that createTexture set, so that the last release brings the
                // texture back here instead of destroying it.
                texture->setManager(this);
                // The new texture is entered as used because returnTexture expects to find it
                // there and counts it down again. With a batch of 8 and an empty pool, the loop
                // ends with 8 free and the count unchanged; handing one out leaves 7 free and 1
                // used.
                ++(cube ? m_countCube : m_count2D);
                entries[index].m_used.add(texture.get());
                // The creation reference goes: the texture lands in the free list.
                texture = nullptr;
            }
        }
        // The reference is taken only now, since the releases above run _findEntry, which can add
        // to the same array.
        STextureAllocatorEntry& entry = entries[index];
        if (entry.m_free.getSize() == 0)
        {
            return CRefPtr<CTexture>();
        }
        CTexture* texture = entry.m_free.removeLast();
        if (!texture->getName().isEmptyOrUnnamed())
        {
            texture->clearName();
        }
        CRefPtr<CTexture> result(texture);
        entry.m_used.add(texture);
        // An earlier holder may have changed these settings, so they are set anew for each loan.
        texture->setAddressMode(TTexAddressMode::Clamp);
        texture->setMipmapped(mipmapped);
        texture->setFilter(mipmapped ? TTexFilter::Trilinear : TTexFilter::LinearNoMip);
        ++(cube ? m_countCube : m_count2D);
        return result;
    }

    CRefPtr<CTexture> CTextureAllocator::acquireTexture(std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t format, bool mipmapped)
    {
        return _acquire(false, width, height, format, mipmapped);
    }

    CRefPtr<CTexture> CTextureAllocator::acquireCubeDepthTexture(std::uint32_t size)
    {
        return _acquire(true, size, size, TextureAllocatorDetail::CubeDepthFormat, false);
    }

    void CTextureAllocator::returnTexture(CTexture* texture)
    {
        // After disposeAll the texture stays in its used list, where the destructor finds it with
        // no references and destroys it.
        if (m_closing)
        {
            return;
        }
        const TTexType type = texture->getType();
        if (type != TTexType::Tex2D && type != TTexType::TexCube)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The texture type cannot be recognized by the cache\n");
        }
        if (!texture->getName().isEmptyOrUnnamed())
        {
            texture->clearName();
        }
        const bool cube = type == TTexType::TexCube;
        CArray<STextureAllocatorEntry>& entries = cube ? m_entriesCube : m_entries2D;
        const STextureDesc& desc = texture->getDesc();
        // The pool is looked up from the texture's present description and hasMips. A holder must
        // therefore not resize the texture or switch its mipmapping, or the search ends in another
        // pool and the removal below raises an error.
        STextureAllocatorEntry& entry = entries[_findEntry(entries, desc.m_width, desc.m_height, desc.m_format,
                                                           desc.m_aaSamples, desc.m_flags, texture->hasMips())];
        if (entry.m_used.removeElement(texture) < 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not find allocated used texture\n");
        }
        --(cube ? m_countCube : m_count2D);
        entry.m_free.add(texture);
    }

    void CTextureAllocator::update()
    {
        for (CArray<STextureAllocatorEntry>* entries : {&m_entries2D, &m_entriesCube})
        {
            for (std::uint64_t e = 0; e < entries->getSize(); ++e)
            {
                STextureAllocatorEntry& entry = (*entries)[e];
                const std::uint32_t batch = entry.m_batchSize;
                // With a batch of 8 and 19 in use, rest is 3 and up to 5 spare textures stay,
                // filling the third batch. With 21 in use, rest is 5, more than half, and nothing
                // is destroyed. With 16 in use, a whole batch of 8 may stay spare.
                const std::uint32_t rest = static_cast<std::uint32_t>(entry.m_used.getSize() % batch);
                // More than half of the last batch in use: the next frames will likely want the rest.
                if (rest > batch / 2)
                {
                    continue;
                }
                while (entry.m_free.getSize() > batch - rest)
                {
                    m_renderer->destroyResource(entry.m_free.removeLast());
                }
            }
        }
    }

    void CTextureAllocator::disposeAll()
    {
        // Must come before the loops: a release that drops the count to zero would otherwise run
        // returnTexture and change the lists being walked.
        m_closing = true;
        for (CArray<STextureAllocatorEntry>* entries : {&m_entries2D, &m_entriesCube})
        {
            for (std::uint64_t e = 0; e < entries->getSize(); ++e)
            {
                for (CArray<CTexture*>* list : {&(*entries)[e].m_free, &(*entries)[e].m_used})
                {
                    for (std::uint64_t i = 0; i < list->getSize(); ++i)
                    {
                        CTexture* texture = (*list)[i];
                        // The temporary reference keeps the texture alive while its hook runs.
                        texture->addRef();
                        texture->_onDestroy();
                        texture->release();
                    }
                }
            }
        }
    }

    // Pooled textures are tracked in the entries' lists, not by ID, so neither add nor remove has
    // any work to do.
    std::uint32_t CTextureAllocator::add(CManaged*)
    {
        return 0;
    }

    void CTextureAllocator::remove(CManaged*) {}

    // Recycles the texture instead of destroying it. The cast holds because _acquire makes this
    // allocator the manager of textures only.
    void CTextureAllocator::destroyObject(CManaged* object)
    {
        returnTexture(static_cast<CTexture*>(object));
    }
} // namespace Orvane::Engine
