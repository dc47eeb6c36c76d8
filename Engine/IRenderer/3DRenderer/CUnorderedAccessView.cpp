/*
 * Hands the renderer, the name and a fixed kind tag to the base class, then keeps the resource and
 * the view's description as members.
 */
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"

namespace Orvane::Engine
{
    CUnorderedAccessView::CUnorderedAccessView(C3DRenderer* renderer, CNameTag name,
                                               const SUnorderedAccessViewDesc& desc, C3DRenderResource* resource)
        : C3DRenderResource(renderer, name, CNameTag("UnorderedAccessView")), m_resource(resource), m_desc(desc)
    {
    }

    CUnorderedAccessView::~CUnorderedAccessView() = default;
} // namespace Orvane::Engine
