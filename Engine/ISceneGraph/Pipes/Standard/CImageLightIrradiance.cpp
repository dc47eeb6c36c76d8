/*
 * Fills one small cube per slot by drawing each of its faces with a program that reads the light
 * probe, and keeps the result until an input differs. create has to come first, since update gives
 * null without the technique. update grows the slot list, makes the slot's texture when it has
 * none, compares the stored inputs with the given ones and calls _draw only on a difference.
 * getCube reads the same entries and never draws.
 */
#include "ISceneGraph/Pipes/Standard/CImageLightIrradiance.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Orvane::Engine
{
    void CImageLightIrradiance::create(C3DRenderer* renderer)
    {
        m_renderer = renderer;
        m_technique = PostPasses::createTechnique(renderer, "_orvane_techDef_ImageLightIrradiance",
                                                  "_orvane_psDef_ImageLightIrradiance");
        PostPasses::createStates(renderer, "_orvane_ImageLightIrradiance", m_blend, m_raster, m_depth);
    }

    // Defaulted here and not in the header, which only forward-declares the cube proxy that the
    // entries release.
    CImageLightIrradiance::~CImageLightIrradiance() = default;

    // Drops the cubes and the probe references but keeps the technique and states, so a later
    // update can fill the slots again.
    void CImageLightIrradiance::release()
    {
        m_entries.clear();
    }

    CTexture* CImageLightIrradiance::getCube(std::uint32_t slot) const
    {
        return slot < m_entries.size() && m_entries[slot].m_cube ? m_entries[slot].m_cube->getTexture() : nullptr;
    }

    void CImageLightIrradiance::setSampleConstants(CShaderConstant* randomNumbers, CShaderConstant* angles,
                                                   const CArray<SVec2DF>& samples)
    {
        if (randomNumbers != nullptr)
        {
            randomNumbers->setVector2Array(samples.getData(), 0, static_cast<std::uint32_t>(samples.getSize()));
        }
        if (angles != nullptr)
        {
            std::array<SVec2DF, CLightPipeInterface::ImageLightSampleCount> values{};
            // The local array has a fixed size, so samples past ImageLightSampleCount get no
            // angle.
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples.getSize(), values.size()));
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // A y of 0.25 gives phi = pi / 2, stored as about (0, 1).
                const double phi = 2.0 * std::numbers::pi * samples[i].y;
                values[i] = SVec2DF(static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)));
            }
            angles->setVector2Array(values.data(), 0, count);
        }
    }

    CTexture* CImageLightIrradiance::update(std::uint32_t slot, CTexture* probe, const CArray<SVec2DF>& samples,
                                            std::uint32_t count, float weight)
    {
        if (!m_technique || probe == nullptr)
        {
            return nullptr;
        }
        // Slots may come in any order: slot 3 on an empty list makes entries 0 to 3, and 0 to 2
        // stay without a cube. The reference to the entry is taken after this, because resize can
        // move the entries.
        if (slot >= m_entries.size())
        {
            m_entries.resize(slot + 1);
        }
        SEntry& entry = m_entries[slot];
        if (!entry.m_cube)
        {
            STextureDesc desc;
            desc.m_type = TTexType::TexCube;
            desc.m_width = Size;
            desc.m_height = Size;
            desc.m_mipCount = 1;
            desc.m_arraySize = 1;
            desc.m_format = PostPasses::FormatRGBA16F;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            CRefPtr<CTexture> texture = m_renderer->getTextureManager()->createTexture(CNameTag(), desc, nullptr);
            if (!texture)
            {
                // The entry still has no cube, so the next call for this slot tries again.
                return nullptr;
            }
            texture->setAddressMode(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::LinearNoMip);
            entry.m_cube = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture));
        }
        // A new entry has a null probe and so always draws. The entry's reference keeps the old
        // probe alive, so another texture can't turn up at its address and pass for it. The
        // samples are not compared; they are read only when something else differs.
        if (entry.m_probe.get() != probe || entry.m_probeGeneration != probe->getContentGeneration() ||
            entry.m_count != count || entry.m_weight != weight)
        {
            // Stored before the draw because _draw reads probe, count and weight from the entry.
            entry.m_probe = probe;
            entry.m_probeGeneration = probe->getContentGeneration();
            entry.m_count = count;
            entry.m_weight = weight;
            _draw(entry, samples);
        }
        return entry.m_cube->getTexture();
    }

    void CImageLightIrradiance::_draw(SEntry& entry, const CArray<SVec2DF>& samples)
    {
        // Counts whole cubes, not faces.
        ++m_updates;
        CShaderTechnique* technique = m_technique.get();
        setSampleConstants(PostPasses::findConstant(technique, "_orvane_iblRandomNumbers"),
                           PostPasses::findConstant(technique, "_orvane_iblSampleAngles"), samples);
        if (CShaderConstant* constant = PostPasses::findConstant(technique, "_orvane_numSamples"))
        {
            constant->setInt(static_cast<std::int32_t>(entry.m_count));
        }
        if (CShaderConstant* constant = PostPasses::findConstant(technique, "_orvane_iblWeight"))
        {
            constant->setFloat(entry.m_weight);
        }
        CShaderConstant* face = PostPasses::findConstant(technique, "g_face");
        CTexture* probe = entry.m_probe.get();
        probe->setAddressMode(TTexAddressMode::Clamp);
        for (std::uint32_t slice = 0; slice < CRenderableCubeTextureProxy::FaceCount; ++slice)
        {
            if (face != nullptr)
            {
                // x picks the face; y is 2.0f / 32 = 0.0625, where an integer division would give
                // 0.
                face->setVector4(SVec4DF(static_cast<float>(slice), 2.0f / Size, 0.0f, 0.0f));
            }
            m_renderer->setBlendState(m_blend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            m_renderer->setRasterState(m_raster.get());
            m_renderer->setDepthStencilState(m_depth.get(), 0);
            PostPasses::drawNamed(m_renderer, technique, entry.m_cube->getRenderTargetView(slice),
                                  {{"_orvane_lightProbe", probe}});
        }
    }
} // namespace Orvane::Engine
