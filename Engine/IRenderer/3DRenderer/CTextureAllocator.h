#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTexture;
    class CTextureManager;

    // One pool of scratch textures that share a description.
    struct STextureAllocatorEntry
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_format = 0;
        std::uint32_t m_sampleCount = 0;
        std::uint32_t m_flags = 0;
        bool m_mipmapped = false;
        // Textures made at once when the free list runs dry.
        std::uint32_t m_batchSize = 1;
        CArray<CTexture*> m_free;
        CArray<CTexture*> m_used;
    };

    // Pools of scratch render textures keyed by their description. Textures are made in batches sized by
    // their pixel count, come back to their pool on their holder's last release and are trimmed once a
    // frame to about one spare batch.
    class CTextureAllocator : public C3DRenderResource, public CManager
    {
    public:
        CTextureAllocator(C3DRenderer* renderer, CTextureManager* textureManager);
        ~CTextureAllocator() override;
        CTextureAllocator(const CTextureAllocator&) = delete;
        CTextureAllocator& operator=(const CTextureAllocator&) = delete;

        static CTextureAllocator* getGlobal();
        // Textures made at once for a pool of that pixel count.
        static std::uint32_t getBatchSize(std::uint32_t width, std::uint32_t height);

        // A renderable 2D texture, unnamed, clamped, filtered linearly (trilinearly when mipmapped).
        CRefPtr<CTexture> acquireTexture(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                         bool mipmapped);
        // A cube of D32_FLOAT faces of size × size.
        CRefPtr<CTexture> acquireCubeDepthTexture(std::uint32_t size);
        // The per-frame sweep: destroys spare textures beyond one batch.
        void update();
        // Puts a texture whose last holder let go back into its free list.
        void returnTexture(CTexture* texture);
        // Runs every pooled texture's hook; from then on returned textures stay where they are.
        void disposeAll();

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        const CArray<STextureAllocatorEntry>& get2DEntries() const { return m_entries2D; }
        const CArray<STextureAllocatorEntry>& getCubeEntries() const { return m_entriesCube; }
        std::uint32_t get2DCount() const { return m_count2D; }
        std::uint32_t getCubeCount() const { return m_countCube; }

    private:
        static std::uint64_t _findEntry(CArray<STextureAllocatorEntry>& entries, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t format, std::uint32_t sampleCount,
                                        std::uint32_t flags, bool mipmapped);
        CRefPtr<CTexture> _acquire(bool cube, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                   bool mipmapped);

        CArray<STextureAllocatorEntry> m_entries2D;
        CArray<STextureAllocatorEntry> m_entriesCube;
        // Not counted: the renderer deletes the allocator before the texture manager.
        CTextureManager* m_textureManager;
        std::uint32_t m_count2D = 0;
        std::uint32_t m_countCube = 0;
        bool m_closing = false;
    };
} // namespace Orvane::Engine
