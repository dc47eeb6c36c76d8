#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/IRenderResourceView.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTexture;

    // Asked before a target is bound: may change width and height to the size the target should have.
    using TRenderTargetResizeCallback = void (*)(C3DRenderer* renderer, const void* userData, std::uint32_t userDataSize,
                                                 std::uint32_t& width, std::uint32_t& height);

    // A texture as a render or depth target. A resize callback lets the target follow a size that is
    // only known when it is bound (the window's, another texture's).
    class CRenderTargetView : public C3DRenderResource, public IRenderResourceView
    {
    public:
        CRenderTargetView(C3DRenderer* renderer, CNameTag name, const SRenderTargetViewDesc& desc, CTexture* texture);
        ~CRenderTargetView() override;

        // Rebuilds the device view after the texture changed.
        virtual void recreate() = 0;
        // Resolves this multisampled target into the given one.
        virtual void resolveTo(CRenderTargetView* destination) = 0;

        // 2D textures only. The user data is copied (size bytes; none for size 0).
        void setResizeCallback(TRenderTargetResizeCallback callback, const void* userData, std::uint32_t size);
        // Asks the callback for the size and resizes the texture (and this view) when it differs.
        void applyResizeCallback();

        CRefPtr<C3DRenderResource> getResource() override;
        CTexture* getTexture() const;
        const SRenderTargetViewDesc& getDesc() const { return m_desc; }
        TRenderTargetResizeCallback getResizeCallback() const { return m_resizeCallback; }
        const std::uint8_t* getResizeUserData() const { return m_resizeUserData; }
        std::uint32_t getResizeUserDataSize() const { return m_resizeUserDataSize; }

    protected:
        CRefPtr<CTexture> m_texture;
        SRenderTargetViewDesc m_desc;
        std::uint8_t* m_resizeUserData = nullptr;
        std::uint32_t m_resizeUserDataSize = 0;
        TRenderTargetResizeCallback m_resizeCallback = nullptr;
    };
} // namespace Orvane::Engine
