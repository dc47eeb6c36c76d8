#pragma once
// Views. Texture views are OpenGL texture views of exactly the view's format, mips and slices; clears and
// resolves attach them to framebuffers. Buffer views keep their element range for the binding code.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

namespace Orvane::D3D11
{
    class CResource;
    class CTexture;
    class CBuffer;

    class CView : public CDeviceChild
    {
    public:
        void getResource(CResource** resource) const;
        CResource* resource() const { return m_resource.get(); }
        // Null for buffer views.
        CTexture* texture() const;
        CBuffer* buffer() const;

        // Range of the view over its resource.
        std::uint32_t format() const { return m_format; }
        std::uint32_t firstMip() const { return m_firstMip; }
        std::uint32_t mipCount() const { return m_mipCount; }
        std::uint32_t firstSlice() const { return m_firstSlice; }
        std::uint32_t sliceCount() const { return m_sliceCount; }

        // OpenGL thread.
        std::uint32_t _glView() const { return m_glView; }
        // Buffer views read as typed elements: a buffer texture over the view's range of the buffer's current
        // OpenGL buffer (0 when the format cannot be one).
        std::uint32_t _glBufferTexture();
        // Byte range of a buffer view (element size from the structure stride, raw words or the format).
        std::uint32_t bufferOffset() const { return m_firstElement * m_elementSize; }
        std::uint32_t bufferSize() const { return m_numElements * m_elementSize; }
        void _setBufferRange(std::uint32_t first, std::uint32_t count, bool raw);
        std::uint32_t _glViewTarget() const { return m_glViewTarget; }
        void _glCreate();
        // Binds slice i (or all slices when layered) of the view to the framebuffer attachment point.
        void _glAttach(std::uint32_t framebuffer, std::uint32_t attachment, std::uint32_t slice, bool layered);

    protected:
        CView(CDevice* device, CResource* resource);
        ~CView() override;

        CRef<CResource> m_resource;
        std::uint32_t m_format = 0;
        std::uint32_t m_firstMip = 0;
        std::uint32_t m_mipCount = 1;
        std::uint32_t m_firstSlice = 0;
        std::uint32_t m_sliceCount = 1;
        std::uint32_t m_viewTarget = 0; // OpenGL target of the view texture (0: no view texture)
        std::uint32_t m_glView = 0;
        std::uint32_t m_glViewTarget = 0;
        bool m_attachable = false; // render-target and depth-stencil views: draw framebuffers hold them
        // Buffer views.
        std::uint32_t m_firstElement = 0;
        std::uint32_t m_numElements = 0;
        std::uint32_t m_elementSize = 0;
        std::uint32_t m_glBufferTexture = 0;
        std::uint32_t m_glBufferSource = 0;

        friend class CDevice;
    };

    class CShaderResourceView : public CView
    {
    public:
        const char* getTypeName() const override { return "ShaderResourceView"; }
        void getDesc(SShaderResourceViewDesc* desc) const { *desc = m_desc; }
        const SShaderResourceViewDesc& desc() const { return m_desc; }

    private:
        CShaderResourceView(CDevice* device, CResource* resource, const SShaderResourceViewDesc& desc);
        SShaderResourceViewDesc m_desc;
        friend class CDevice;
    };

    class CRenderTargetView : public CView
    {
    public:
        const char* getTypeName() const override { return "RenderTargetView"; }
        void getDesc(SRenderTargetViewDesc* desc) const { *desc = m_desc; }
        const SRenderTargetViewDesc& desc() const { return m_desc; }

    private:
        CRenderTargetView(CDevice* device, CResource* resource, const SRenderTargetViewDesc& desc);
        SRenderTargetViewDesc m_desc;
        friend class CDevice;
    };

    class CDepthStencilView : public CView
    {
    public:
        const char* getTypeName() const override { return "DepthStencilView"; }
        void getDesc(SDepthStencilViewDesc* desc) const { *desc = m_desc; }
        const SDepthStencilViewDesc& desc() const { return m_desc; }

    private:
        CDepthStencilView(CDevice* device, CResource* resource, const SDepthStencilViewDesc& desc);
        SDepthStencilViewDesc m_desc;
        friend class CDevice;
    };

    class CUnorderedAccessView : public CView
    {
    public:
        const char* getTypeName() const override { return "UnorderedAccessView"; }
        void getDesc(SUnorderedAccessViewDesc* desc) const { *desc = m_desc; }
        const SUnorderedAccessViewDesc& desc() const { return m_desc; }

    private:
        CUnorderedAccessView(CDevice* device, CResource* resource, const SUnorderedAccessViewDesc& desc);
        SUnorderedAccessViewDesc m_desc;
        friend class CDevice;
    };
} // namespace Orvane::D3D11
