/*
 * Pairs a resource with the description of how it is accessed and hands both back through getters;
 * the constructor stores the two as given.
 */
#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/IRenderResourceView.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    // A texture or buffer as compute shaders write it.
    class CUnorderedAccessView : public C3DRenderResource, public IRenderResourceView
    {
    public:
        CUnorderedAccessView(C3DRenderer* renderer, CNameTag name, const SUnorderedAccessViewDesc& desc,
                             C3DRenderResource* resource);
        ~CUnorderedAccessView() override;

        CRefPtr<C3DRenderResource> getResource() override { return m_resource; }
        const SUnorderedAccessViewDesc& getDesc() const { return m_desc; }

    protected:
        // Counted reference, so the resource lives at least as long as the view that points at it.
        CRefPtr<C3DRenderResource> m_resource;
        SUnorderedAccessViewDesc m_desc;
    };
} // namespace Orvane::Engine
