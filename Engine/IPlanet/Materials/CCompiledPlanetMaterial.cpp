/*
 * Runs the full-screen passes that fill planet textures, each drawing one quad into a single
 * render target. The constructor prepares the render states and collects four noise textures,
 * which stay with the object until it is destroyed. A derived material calls _beginPass, then sets
 * its constants and binds its own textures, and ends with _endPass, which draws and hands over to
 * _releasePass for the unbinding. A pass given up after _beginPass needs _releasePass alone. The
 * noise table, the held textures and the detach order all use the same index, so they have to
 * change together.
 */
#include "IPlanet/Materials/CCompiledPlanetMaterial.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Ties a texture source to the sampler name under which shaders read it. The first message
        // is for a texture the constructor could not get, the second for each later attempt to
        // attach that empty slot.
        struct SNoiseTexture
        {
            int source;
            const char* sampler;
            const char* missing;
            const char* unattached;
        };

        // In the order the textures are held and attached.
        const SNoiseTexture kNoiseTextures[CCompiledPlanetMaterial::NoiseTextureCount] = {
            {CCompiledMaterialParameterTexture::SourceImprovedNoise, "g_impPermLUT",
             "WARNING: Could not load noise lookup table for CCompiledPlanetMaterial!\n",
             "WARNING: Failed to attach noise lookup table in CCompiledPlanetMaterial::_attachNoiseTextures()!\n"},
            {CCompiledMaterialParameterTexture::SourceGpuNoise, "g_noisePermLUT",
             "WARNING: Could not load noise permutation lookup table for CCompiledPlanetMaterial!\n",
             "WARNING: Failed to attach noise permutation lookup table in CCompiledPlanetMaterial::_attachNoiseTextures()!\n"},
            {CCompiledMaterialParameterTexture::SourceFractalNoise, "g_fractalNoiseTex",
             "WARNING: Could not load fractal noise texture for CCompiledPlanetMaterial!\n",
             "WARNING: Failed to attach fractal noise texture in CCompiledPlanetMaterial::_attachNoiseTextures()!\n"},
            {CCompiledMaterialParameterTexture::SourceRandomNoise, "g_randomNoiseTex",
             "WARNING: Could not load random noise texture for CCompiledPlanetMaterial!\n",
             "WARNING: Failed to attach random noise texture in CCompiledPlanetMaterial::_attachNoiseTextures()!\n"},
        };

        // Units come off in the order permutation, lookup, fractal, random.
        const int kDetachOrder[CCompiledPlanetMaterial::NoiseTextureCount] = {1, 0, 2, 3};

        // Comparison "less", both stencil faces keep with function "never".
        SDepthStencilStateDesc generationDepthStencil()
        {
            SDepthStencilStateDesc desc;
            desc.m_depthEnabled = 0;
            desc.m_depthWrite = 0;
            desc.m_depthFunction = 2;
            desc.m_stencilEnabled = 0;
            desc.m_frontFunction = 1;
            desc.m_backFunction = 1;
            return desc;
        }
    } // namespace

    CCompiledPlanetMaterial::CCompiledPlanetMaterial(CNameTag name, C3DRenderer* renderer) : CCompiledMaterial(name, renderer)
    {
        // The base part is already built here; the state blocks and noise slots stay empty, so the
        // getters return null.
        if (renderer == nullptr)
        {
            return;
        }
        // Without a state manager the three blocks stay null, but the noise textures are still
        // requested below.
        if (CStateBlockManager* states = renderer->getStateBlockManager())
        {
            const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
            m_blendState = states->createBlendStateBlock(SBlendStateDesc(), unnamed);
            m_depthStencilState = states->createDepthStencilStateBlock(generationDepthStencil(), unnamed);
            SRasterStateDesc raster;
            // With culling off, the quad is drawn whichever way its corners wind.
            raster.m_cullMode = 0;
            m_rasterState = states->createRasterStateBlock(raster, unnamed);
        }
        CTextureManager* textures = renderer->getTextureManager();
        for (int i = 0; i < NoiseTextureCount; ++i)
        {
            if (textures != nullptr)
            {
                m_noiseTextures[i] = CCompiledMaterialParameterTexture::obtainNoiseTexture(*textures, kNoiseTextures[i].source);
            }
            // A missing texture does not stop construction. This is also reached when there is no
            // texture manager, which gives one warning per slot.
            if (!m_noiseTextures[i])
            {
                logPrint("%s", kNoiseTextures[i].missing);
            }
        }
    }

    // Drops this object's references, textures first and then the state blocks, before the base
    // destructor runs.
    CCompiledPlanetMaterial::~CCompiledPlanetMaterial()
    {
        for (CRefPtr<CTexture>& texture : m_noiseTextures)
        {
            texture = nullptr;
        }
        m_depthStencilState = nullptr;
        m_blendState = nullptr;
        m_rasterState = nullptr;
    }

    // Null stands for both an index outside 0 to 3 and a slot whose texture was not obtained. The
    // caller gets a plain pointer without a reference of its own.
    CTexture* CCompiledPlanetMaterial::getNoiseTexture(int index) const
    {
        return index >= 0 && index < NoiseTextureCount ? m_noiseTextures[index].get() : nullptr;
    }

    void CCompiledPlanetMaterial::_attachNoiseTextures(CShaderTechnique* technique)
    {
        for (int i = 0; i < NoiseTextureCount; ++i)
        {
            if (!m_noiseTextures[i])
            {
                logPrint("%s", kNoiseTextures[i].unattached);
                continue;
            }
            // A null technique gives the invalid unit, so the warnings above still appear but
            // nothing is bound.
            const std::uint32_t unit = technique != nullptr ? technique->findTextureUnit(CString(kNoiseTextures[i].sampler))
                                                            : CShaderTechnique::InvalidTextureUnit;
            // A shader that does not use this noise has no such sampler, which is normal and
            // passes without a message.
            if (unit != CShaderTechnique::InvalidTextureUnit)
            {
                getRenderer()->getTextureUnit(unit)->attachTexture(m_noiseTextures[i].get());
            }
        }
    }

    // Looks the units up again by sampler name instead of remembering them, so it has to be given
    // the technique that was used for attaching.
    void CCompiledPlanetMaterial::_detachNoiseTextures(CShaderTechnique* technique)
    {
        for (const int i : kDetachOrder)
        {
            // An empty slot was never attached, so its unit is left alone.
            if (!m_noiseTextures[i] || technique == nullptr)
            {
                continue;
            }
            const std::uint32_t unit = technique->findTextureUnit(CString(kNoiseTextures[i].sampler));
            if (unit != CShaderTechnique::InvalidTextureUnit)
            {
                getRenderer()->getTextureUnit(unit)->detachTexture();
            }
        }
    }

    // Overwrites the renderer's matrices and states without saving the earlier ones; _releasePass
    // does not set them back itself.
    void CCompiledPlanetMaterial::_applyGenerationStates()
    {
        C3DRenderer* renderer = getRenderer();
        const SMatrix44F identity;
        // With all three matrices at identity, the transforms leave the quad's vertices where they
        // are.
        renderer->setProjectionMatrix(identity);
        renderer->setViewMatrix(identity);
        renderer->setWorldMatrix(identity);
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_rasterState.get());
        renderer->setDepthStencilState(m_depthStencilState.get(), 0);
    }

    // Dereferences the technique unchecked, so callers must pass a valid one, as _beginPass
    // ensures for a pass.
    CShaderConstant* CCompiledPlanetMaterial::_findConstant(CShaderTechnique* technique, const char* name)
    {
        // Starting from null makes the lookup's result the only test needed: if the technique does
        // not fill the pointer in, the caller sees null.
        CShaderConstant* constant = nullptr;
        technique->findConstantId(CString(name), &constant);
        return constant;
    }

    void CCompiledPlanetMaterial::_setConstant(CShaderTechnique* technique, const char* name, const SVec3DD& value)
    {
        if (CShaderConstant* constant = _findConstant(technique, name))
        {
            // The conversion to SVec3DF means the shader receives the vector in single precision.
            constant->setVector3(SVec3DF(value));
        }
    }

    void CCompiledPlanetMaterial::_setConstant(CShaderTechnique* technique, const char* name, const SVec4DF& value)
    {
        if (CShaderConstant* constant = _findConstant(technique, name))
        {
            constant->setVector4(value);
        }
    }

    // Shaders may declare just part of the frame, because absent names are skipped. For the same
    // reason a name that differs from the shader's is ignored silently, so renaming has to be done
    // on both sides.
    void CCompiledPlanetMaterial::_setFrameConstants(CShaderTechnique* technique, const SVec3DD& mapOrigin,
                                                     const SVec3DD& mapRight, const SVec3DD& mapForward,
                                                     const SVec3DD& planetOrigin, const SVec3DD& planetRight,
                                                     const SVec3DD& planetForward)
    {
        _setConstant(technique, "mapOriginWorld", mapOrigin);
        _setConstant(technique, "mapRightWorld", mapRight);
        _setConstant(technique, "mapForwardWorld", mapForward);
        _setConstant(technique, "planetOriginWorld", planetOrigin);
        _setConstant(technique, "planetRightWorld", planetRight);
        _setConstant(technique, "planetForwardWorld", planetForward);
    }

    // Once this returns, the caller must reach _endPass or _releasePass, or the target, technique
    // and noise textures stay bound.
    void CCompiledPlanetMaterial::_beginPass(CShaderTechnique* technique, CRenderTargetView* target, float r, float g, float b,
                                             float a)
    {
        if (target == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid planet generation target\n");
        }
        if (technique == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Planet material has no technique for this pass\n");
        }
        C3DRenderer* renderer = getRenderer();
        renderer->setRenderTargets(1, &target, nullptr);
        // The clear addresses the target by its slot, 0, so it has to follow the binding above.
        renderer->clearRenderTarget(0, SColorF(r, g, b, a));
        renderer->attachTechnique(technique);
        _attachNoiseTextures(technique);
        _applyGenerationStates();
    }

    // Must get the same technique as _beginPass, and boundUnits must list the units the caller
    // attached in between, since nothing else records them.
    void CCompiledPlanetMaterial::_endPass(CShaderTechnique* technique, std::span<const std::uint32_t> boundUnits)
    {
        C3DRenderer* renderer = getRenderer();
        // The pass draws one instance: its world matrix is the identity.
        CShaderConstant* instances = _findConstant(technique, "_orvane_instances");
        // A technique without this constant simply draws. The struct test has to come before the
        // downcast below, and the data pointer is checked before it is written through.
        if (instances != nullptr && instances->isStruct() && instances->getData() != nullptr)
        {
            const CShaderConstantType* type = static_cast<CShaderConstantStruct*>(instances)->getStructType();
            const SShaderConstantMemberInfo* member =
                type != nullptr ? type->findMember(CString("_orvane_matW").getHash()) : nullptr;
            const SMatrix44F identity;
            // The matrix must fit inside one instance element, or the copy would run past it. With
            // a 64-byte matrix and a stride of 64, offset 0 passes, while offset 16 would need 80
            // bytes and is skipped.
            if (member != nullptr && member->m_offset + sizeof(identity) <= instances->getStride())
            {
                // No element index is added, so just the first instance is written.
                std::memcpy(instances->getData() + member->m_offset, identity.m, sizeof(identity));
            }
            // Marks the whole block as changed, even when the matrix member was not found.
            instances->markDirty(0, instances->getDataSize());
        }
        // The draw needs everything still bound, so the release comes after it.
        renderer->renderFullScreenQuad(4);
        _releasePass(technique, boundUnits);
    }

    // Takes the bindings off from the inside out: the caller's units, the noise textures, the
    // technique and last the target.
    void CCompiledPlanetMaterial::_releasePass(CShaderTechnique* technique, std::span<const std::uint32_t> boundUnits)
    {
        C3DRenderer* renderer = getRenderer();
        for (const std::uint32_t unit : boundUnits)
        {
            if (unit != CShaderTechnique::InvalidTextureUnit)
            {
                renderer->getTextureUnit(unit)->detachTexture();
            }
        }
        // Needs the technique to find the sampler units, so it runs while that is still attached.
        _detachNoiseTextures(technique);
        renderer->detachTechnique();
        renderer->bindDefaultRenderTargets();
    }
} // namespace Orvane::Engine
