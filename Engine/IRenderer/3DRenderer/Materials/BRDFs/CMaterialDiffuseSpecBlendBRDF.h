#pragma once

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"

namespace Orvane::Engine
{
    // The base of the models that mix a diffuse and a specular lobe.
    class CMaterialDiffuseSpecBlendBRDF : public CMaterialGenericBRDF
    {
    public:
        using CMaterialGenericBRDF::CMaterialGenericBRDF;
    };
} // namespace Orvane::Engine
