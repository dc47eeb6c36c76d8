#pragma once

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Pipes/CRenderable3DTextureProxy.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereObject;

    // One set of precomputed scattering tables of an atmosphere: the sizes the table pipe computes
    // them at, and the textures it fills. A set is usable once its inscatter texture exists.
    struct SAtmosphereTable
    {
        CAtmosphereObject* m_owner = nullptr;
        // Computed before the sets without it.
        bool m_highPriority = false;
        std::uint32_t m_transmittance_width = 0;
        std::uint32_t m_transmittance_height = 0;
        CRefPtr<CRenderTargetView> m_transmittance;
        std::uint32_t m_irradiance_width = 0;
        std::uint32_t m_irradiance_height = 0;
        CRefPtr<CRenderTargetView> m_deltaE;
        CRefPtr<CRenderTargetView> m_irradiance;
        // Inscatter resolution in altitude, view angle, sun angle and view-sun angle.
        std::uint32_t m_res_r = 0;
        std::uint32_t m_res_mu = 0;
        std::uint32_t m_res_mu_s = 0;
        std::uint32_t m_res_nu = 0;
        CRefPtr<CRenderable3DTextureProxy> m_deltaSR;
        CRefPtr<CRenderable3DTextureProxy> m_deltaSM;
        CRefPtr<CRenderable3DTextureProxy> m_inscatter;
        // Only tables with more than one scattering order have one.
        CRefPtr<CRenderable3DTextureProxy> m_deltaJ;
        std::uint32_t m_sky_width = 0;
        std::uint32_t m_sky_height = 0;
        // The light direction the sky-radiance table was last rendered for.
        SVec3DF m_skyLightDir;
        // The rotation into the sky-radiance table's frame.
        SMatrix44D m_skyTransform;
        CRefPtr<CRenderTargetView> m_skyRadiance;

        bool isUsable() const { return m_inscatter.get() != nullptr; }
        // The texture behind a 2D table's view or a volume's proxy; null when there is none.
        static CTexture* textureOf(const CRenderTargetView* view) { return view != nullptr ? view->getTexture() : nullptr; }
        static CTexture* textureOf(const CRenderable3DTextureProxy* volume)
        {
            return volume != nullptr ? volume->getTexture() : nullptr;
        }
        // Drops every texture.
        void releaseTextures();
    };
} // namespace Orvane::Engine
