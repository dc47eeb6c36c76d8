#pragma once

#include "Platform/D3D11/CViews.h"

namespace Orvane::Engine
{
    // Resources that compute shaders write through an unordered-access view.
    class CDX11UnorderedAccessViewInterface
    {
    public:
        // Null when the resource has none.
        virtual D3D11::CUnorderedAccessView* getUnorderedAccessView() const = 0;

    protected:
        ~CDX11UnorderedAccessViewInterface() = default;
    };

    // Resources that shaders read through a shader-resource view.
    class CDX11ShaderResourceViewInterface
    {
    public:
        // Null when the resource has none.
        virtual D3D11::CShaderResourceView* getShaderResourceView() const = 0;

    protected:
        ~CDX11ShaderResourceViewInterface() = default;
    };
} // namespace Orvane::Engine
