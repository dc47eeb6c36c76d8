#pragma once

#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class C3DRenderResource;

    // What every view (render target, shader resource, unordered access, data) shares: the resource
    // it shows.
    class IRenderResourceView
    {
    public:
        virtual ~IRenderResourceView() = default;
        virtual CRefPtr<C3DRenderResource> getResource() = 0;
    };
} // namespace Orvane::Engine
