/*
 * Validates Direct3D 11 state descriptions and turns them into objects that equal descriptions
 * share. The blend, depth stencil, rasteriser and sampler creators check the caller's description,
 * build a normalised copy, make a byte key from it and pass key and factory to cachedState. That
 * template works under m_stateLock on the key-to-object cache, the object-to-entry map and the
 * count per kind. The older blend and rasteriser descriptions are widened and sent through the
 * newer creators, so both forms meet in one cache. Input layouts are not cached: their elements
 * are checked one by one and then against the inputs of the translated shader.
 */
#include "Platform/D3D11/CDevice.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

// Has to stand before the include, since the header declares the OpenGL functions as prototypes
// only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// The device's state objects (blend, depth stencil, rasteriser, sampler) and input layouts.
namespace Orvane::D3D11
{
    namespace
    {
        // The key is the kind letter followed by the raw bytes of desc, so T must hold plain
        // values and its padding takes part in the comparison. Floats are compared by bits: 0.0
        // and -0.0 give two keys. The letter keeps kinds apart in the shared cache and also
        // selects the count in cachedState.
        template <class T> std::string keyOf(char kind, const T& desc)
        {
            std::string key(1, kind);
            // The length is passed explicitly, so zero bytes inside the description do not end the
            // key early.
            key.append(reinterpret_cast<const char*>(&desc), sizeof(T));
            return key;
        }
    } // namespace

    // ---------------------------------------------------------------------------------------------------

    namespace
    {
        // The enumeration has a gap: 12 and 13 are refused, as are 0 and anything above 19.
        bool validBlend(TBlend b)
        {
            auto v = static_cast<std::uint32_t>(b);
            return (v >= 1 && v <= 11) || (v >= 14 && v <= 19);
        }
        // The alpha slots blend one channel: factors that take a colour are refused there.
        bool validAlphaBlend(TBlend b)
        {
            return validBlend(b) && b != TBlend::SrcColor && b != TBlend::InvSrcColor && b != TBlend::DestColor &&
                   b != TBlend::InvDestColor && b != TBlend::Src1Color && b != TBlend::InvSrc1Color;
        }
        // This check and the three range checks below start at 1, so a field left at zero is
        // refused rather than read as a default.
        bool validBlendOp(TBlendOp o)
        {
            auto v = static_cast<std::uint32_t>(o);
            return v >= 1 && v <= 5;
        }
        bool validComparison(TComparison c)
        {
            auto v = static_cast<std::uint32_t>(c);
            return v >= 1 && v <= 8;
        }
        bool validStencilOp(TStencilOp o)
        {
            auto v = static_cast<std::uint32_t>(o);
            return v >= 1 && v <= 8;
        }
        bool validAddress(TTextureAddress a)
        {
            auto v = static_cast<std::uint32_t>(a);
            return v >= 1 && v <= 5;
        }
    } // namespace

    // Equal descriptions give the live object of that description; a new one counts against the platform's
    // limit of unique objects per kind.
    template <class T, class Cache, class Entries, class Make>
    static TResult cachedState(Cache& cache, Entries& entries, std::map<char, std::uint32_t>& counts, std::mutex& lock,
                               const std::string& key, T** out, Make make)
    {
        // Without an output pointer the call is a validation only. The creators get here after
        // their own checks, so False tells the caller that the description was accepted; nothing
        // is created or counted.
        if (out == nullptr)
        {
            return TResult::False;
        }
        *out = nullptr;
        // Held over lookup, counting, creation and insertion, so two threads asking for the same
        // new description cannot both create it. make runs inside the lock too and must not take
        // this mutex again.
        std::lock_guard guard(lock);
        auto it = cache.find(key);
        if (it != cache.end() && it->second->_tryAddRef())
        {
            *out = static_cast<T*>(it->second);
            return TResult::Ok;
        }
        // An entry whose object is on its way out is taken over by the new object.
        if (it == cache.end())
        {
            // key[0] is the kind letter, so each kind has its own limit, and a missing count
            // starts at 0. Replacing the object of an existing key skips this block: the number of
            // entries stays the same, and it works even when the limit is reached.
            std::uint32_t& count = counts[key[0]];
            if (count >= UniqueStateObjectLimit)
            {
                return TResult::TooManyUniqueStateObjects;
            }
            ++count;
        }
        // No reference is added for the cache, which keeps just the raw pointer. The reference the
        // new object starts with goes to the caller.
        T* created = make();
        if (it != cache.end())
        {
            // Must come before the assignment, while it->second still names the old object.
            // Afterwards its reverse entry could no longer be found by that pointer and would go
            // on pointing at an entry that now belongs to the new object.
            entries.erase(it->second);
            it->second = created;
        }
        else
        {
            it = cache.emplace(key, created).first;
        }
        // Maps the object back to its place in the cache. An iterator is stored, so the cache must
        // be a container whose iterators survive later insertions.
        entries[created] = it;
        *out = created;
        return TResult::Ok;
    }

    TResult CDevice::createBlendState(const SBlendDesc* desc, CBlendState** state)
    {
        // Checked here as well as in createBlendState1, because the fields are read before that
        // call. The logic-op fields have no source in this description and keep what default
        // construction of SBlendDesc1 gives.
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        SBlendDesc1 wide;
        wide.m_alphaToCoverageEnable = desc->m_alphaToCoverageEnable;
        wide.m_independentBlendEnable = desc->m_independentBlendEnable;
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            const SRenderTargetBlendDesc& s = desc->m_renderTarget[i];
            SRenderTargetBlendDesc1& t = wide.m_renderTarget[i];
            t.m_blendEnable = s.m_blendEnable;
            t.m_srcBlend = s.m_srcBlend;
            t.m_destBlend = s.m_destBlend;
            t.m_blendOp = s.m_blendOp;
            t.m_srcBlendAlpha = s.m_srcBlendAlpha;
            t.m_destBlendAlpha = s.m_destBlendAlpha;
            t.m_blendOpAlpha = s.m_blendOpAlpha;
            t.m_renderTargetWriteMask = s.m_renderTargetWriteMask;
        }
        return createBlendState1(&wide, state);
    }

    // Reduces descriptions that mean the same to the same bytes: flags become 0 or 1, write masks
    // lose their upper bits, and slots that are not in use copy slot 0. A refused description
    // returns before cachedState and leaves *state as it was.
    TResult CDevice::createBlendState1(const SBlendDesc1* descIn, CBlendState** state)
    {
        if (descIn == nullptr)
        {
            return TResult::InvalidArg;
        }
        // Zero-filled copy so that padding does not make equal descriptions differ.
        SBlendDesc1 desc;
        std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
        desc.m_alphaToCoverageEnable = descIn->m_alphaToCoverageEnable != 0;
        desc.m_independentBlendEnable = descIn->m_independentBlendEnable != 0;
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            const SRenderTargetBlendDesc1& t = descIn->m_renderTarget[i];
            // With independent blending off, slot 0 speaks for every target. The others are
            // neither read nor checked, so leftovers in them cannot fail the call or split the
            // cache. Slot 0 is already normalised when it is copied, as the loop starts there.
            if (!desc.m_independentBlendEnable && i > 0)
            {
                desc.m_renderTarget[i] = desc.m_renderTarget[0];
                continue;
            }
            // Factors and operations are checked even if blending is off for the slot. A logic
            // operation is accepted on slot 0 alone and not together with blending there; without
            // independent blending it then spreads to the other slots through the copy above.
            if (!validBlend(t.m_srcBlend) || !validBlend(t.m_destBlend) || !validAlphaBlend(t.m_srcBlendAlpha) ||
                !validAlphaBlend(t.m_destBlendAlpha) || !validBlendOp(t.m_blendOp) || !validBlendOp(t.m_blendOpAlpha) ||
                static_cast<std::uint32_t>(t.m_logicOp) > 15 || (t.m_blendEnable && t.m_logicOpEnable) ||
                (t.m_logicOpEnable && i > 0))
            {
                return TResult::InvalidArg;
            }
            SRenderTargetBlendDesc1& o = desc.m_renderTarget[i];
            o.m_blendEnable = t.m_blendEnable != 0;
            o.m_logicOpEnable = t.m_logicOpEnable != 0;
            o.m_srcBlend = t.m_srcBlend;
            o.m_destBlend = t.m_destBlend;
            o.m_blendOp = t.m_blendOp;
            o.m_srcBlendAlpha = t.m_srcBlendAlpha;
            o.m_destBlendAlpha = t.m_destBlendAlpha;
            o.m_blendOpAlpha = t.m_blendOpAlpha;
            o.m_logicOp = t.m_logicOp;
            // One bit per colour channel counts: 0xFF and 0x0F both become 0x0F and share an
            // object.
            o.m_renderTargetWriteMask = t.m_renderTargetWriteMask & 0xF;
        }
        // The version is not part of the key, so a live object that is found again keeps the
        // version it was created with.
        const std::uint32_t version = m_interfaceVersion >= 1 ? m_resourceVersion : 0;
        // The factory captures locals by reference, which holds because cachedState calls it
        // before returning, and only when no live object was found.
        return cachedState<CBlendState>(m_stateCache, m_stateEntries, m_uniqueStates, m_stateLock, keyOf('B', desc),
                                        state, [&] { return new CBlendState(this, desc, version); });
    }

    // Fields are checked and kept even when the enable flags make them irrelevant. Two
    // descriptions with depth off but different depth comparisons therefore stay two objects.
    TResult CDevice::createDepthStencilState(const SDepthStencilDesc* descIn, CDepthStencilState** state)
    {
        if (descIn == nullptr)
        {
            return TResult::InvalidArg;
        }
        SDepthStencilDesc desc;
        std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
        desc.m_depthEnable = descIn->m_depthEnable != 0;
        desc.m_depthWriteMask = descIn->m_depthWriteMask;
        desc.m_depthFunc = descIn->m_depthFunc;
        desc.m_stencilEnable = descIn->m_stencilEnable != 0;
        desc.m_stencilReadMask = descIn->m_stencilReadMask;
        desc.m_stencilWriteMask = descIn->m_stencilWriteMask;
        desc.m_frontFace = descIn->m_frontFace;
        desc.m_backFace = descIn->m_backFace;
        const auto face = [](const SDepthStencilOpDesc& f)
        {
            return validStencilOp(f.m_stencilFailOp) && validStencilOp(f.m_stencilDepthFailOp) &&
                   validStencilOp(f.m_stencilPassOp) && validComparison(f.m_stencilFunc);
        };
        // The depth write mask is either 0, no writes, or 1, all writes.
        if (static_cast<std::uint32_t>(desc.m_depthWriteMask) > 1 || !validComparison(desc.m_depthFunc) ||
            !face(desc.m_frontFace) || !face(desc.m_backFace))
        {
            return TResult::InvalidArg;
        }
        return cachedState<CDepthStencilState>(m_stateCache, m_stateEntries, m_uniqueStates, m_stateLock,
                                               keyOf('D', desc), state,
                                               [&] { return new CDepthStencilState(this, desc); });
    }

    TResult CDevice::createRasterizerState(const SRasterizerDesc* desc, CRasterizerState** state)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        SRasterizerDesc1 wide;
        // Assigns the base part in one step, which leaves the forced sample count as the one field
        // to fill. With 0 there, the result equals a newer description that forces no count, and
        // both calls find the same object.
        static_cast<SRasterizerDesc&>(wide) = *desc;
        wide.m_forcedSampleCount = 0;
        return createRasterizerState1(&wide, state);
    }

    TResult CDevice::createRasterizerState1(const SRasterizerDesc1* descIn, CRasterizerState** state)
    {
        if (descIn == nullptr)
        {
            return TResult::InvalidArg;
        }
        SRasterizerDesc1 desc;
        std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
        static_cast<SRasterizerDesc&>(desc) = *descIn;
        desc.m_forcedSampleCount = descIn->m_forcedSampleCount;
        // Any nonzero flag becomes 1, so flags of 1 and 5 lead to the same key.
        desc.m_frontCounterClockwise = desc.m_frontCounterClockwise != 0;
        desc.m_depthClipEnable = desc.m_depthClipEnable != 0;
        desc.m_scissorEnable = desc.m_scissorEnable != 0;
        desc.m_multisampleEnable = desc.m_multisampleEnable != 0;
        desc.m_antialiasedLineEnable = desc.m_antialiasedLineEnable != 0;
        // A float differs from itself only when it is NaN, so the last two tests refuse NaN while
        // infinities pass. They depend on strict floating-point comparison in the build.
        if ((desc.m_fillMode != TFill::Solid && desc.m_fillMode != TFill::Wireframe) ||
            (desc.m_cullMode != TCull::None && desc.m_cullMode != TCull::Front && desc.m_cullMode != TCull::Back) ||
            desc.m_depthBiasClamp != desc.m_depthBiasClamp ||
            desc.m_slopeScaledDepthBias != desc.m_slopeScaledDepthBias)
        {
            return TResult::InvalidArg;
        }
        const std::uint32_t version = m_interfaceVersion >= 1 ? m_resourceVersion : 0;
        return cachedState<CRasterizerState>(m_stateCache, m_stateEntries, m_uniqueStates, m_stateLock,
                                             keyOf('R', desc), state,
                                             [&] { return new CRasterizerState(this, desc, version); });
    }

    TResult CDevice::createSamplerState(const SSamplerDesc* descIn, CSamplerState** state)
    {
        if (descIn == nullptr)
        {
            return TResult::InvalidArg;
        }
        const SSamplerDesc& d = *descIn;
        const bool anisotropic = (d.m_filter & 0x40) != 0;
        // Bits outside 0x1D5 are refused: 0x55 passes, 0x02 does not. Anisotropy and comparison
        // function are checked just when the filter uses them. The NaN tests are needed because
        // maxLod < minLod is false for NaN; equal limits are allowed.
        if ((d.m_filter & ~0x1D5u) || !validAddress(d.m_addressU) || !validAddress(d.m_addressV) ||
            !validAddress(d.m_addressW) || (anisotropic && (d.m_maxAnisotropy < 1 || d.m_maxAnisotropy > 16)) ||
            ((d.m_filter & Filter::ComparisonBit) && !validComparison(d.m_comparisonFunc)) ||
            d.m_minLod != d.m_minLod || d.m_maxLod != d.m_maxLod || d.m_maxLod < d.m_minLod)
        {
            return TResult::InvalidArg;
        }
        SSamplerDesc desc;
        std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
        // Taken over as given, unused fields included: two samplers without anisotropy that differ
        // in m_maxAnisotropy are separate objects.
        desc = d;
        return cachedState<CSamplerState>(m_stateCache, m_stateEntries, m_uniqueStates, m_stateLock, keyOf('S', desc),
                                          state,
                                          [&]
                                          {
                                              // Runs with m_stateLock held, and just for a new
                                              // object, so a cache hit posts nothing. The
                                              // reference in the command keeps the sampler alive
                                              // until _glCreate has run, even if the caller
                                              // releases it at once.
                                              auto* s = new CSamplerState(this, desc);
                                              CRef<CSamplerState> keep(s);
                                              m_gl->post([keep](CGLExecutor&) { keep->_glCreate(); });
                                              return s;
                                          });
    }

    // Checks everything before it allocates the layout, so the early returns have nothing to free.
    // Equal calls give separate layouts.
    TResult CDevice::createInputLayout(const SInputElementDesc* elements, std::uint32_t count, const void* bytecode,
                                       std::size_t bytecodeSize, CInputLayout** layout)
    {
        if (layout)
        {
            *layout = nullptr;
        }
        if (elements == nullptr || count == 0 || count > InputElementLimit || bytecode == nullptr || bytecodeSize == 0)
        {
            return TResult::InvalidArg;
        }
        // Clears the last message, so that one from an earlier call is not taken for this one's.
        _setShaderError({});
        std::vector<SGLVertexAttribute> attributes;
        std::uint32_t slotOffsets[VertexBufferSlots] = {};
        int slotClass[VertexBufferSlots];
        std::uint32_t slotRate[VertexBufferSlots] = {};
        // -1 marks a slot no element has used yet; 0 would not do, as it is the per-vertex class.
        std::fill(std::begin(slotClass), std::end(slotClass), -1);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SInputElementDesc& e = elements[i];
            const SFormatInfo* f = findFormat(e.m_format);
            // Bounds the input slot before it indexes the slot arrays below. A step rate is
            // refused on per-vertex data, where it has no meaning.
            if (e.m_semanticName == nullptr || e.m_semanticName[0] == '\0' || f == nullptr ||
                !f->is(FormatFlag::VertexInput) || e.m_inputSlot >= VertexBufferSlots ||
                (e.m_inputSlotClass == TInputClassification::PerVertex && e.m_instanceDataStepRate != 0) ||
                static_cast<std::uint32_t>(e.m_inputSlotClass) > 1)
            {
                return TResult::InvalidArg;
            }
            const int cls = static_cast<int>(e.m_inputSlotClass);
            // Elements of one slot share one binding with one divisor, so they must agree on class
            // and rate. Rate 1 followed by rate 2 in the same slot is refused.
            if (slotClass[e.m_inputSlot] != -1 &&
                (slotClass[e.m_inputSlot] != cls || slotRate[e.m_inputSlot] != e.m_instanceDataStepRate))
            {
                return TResult::InvalidArg;
            }
            slotClass[e.m_inputSlot] = cls;
            slotRate[e.m_inputSlot] = e.m_instanceDataStepRate;
            for (const SGLVertexAttribute& a : attributes)
            {
                // Semantic names ignore case: "position" 0 after "POSITION" 0 is a duplicate,
                // "POSITION" 1 is not.
                if (a.m_semanticIndex == e.m_semanticIndex &&
                    strcasecmp(a.m_semanticName.c_str(), e.m_semanticName) == 0)
                {
                    return TResult::InvalidArg;
                }
            }
            SGLVertexAttribute a;
            a.m_semanticName = e.m_semanticName;
            a.m_semanticIndex = e.m_semanticIndex;
            // The location is the element's place in the caller's array, not a register of the
            // shader.
            a.m_location = i;
            a.m_binding = e.m_inputSlot;
            // An appended element starts where the previous element of its slot ended. Elements of
            // 12 and 8 bytes, both appended to an empty slot, land at 0 and 12, and the next at
            // 20.
            a.m_relativeOffset =
                e.m_alignedByteOffset == AppendAlignedElement ? slotOffsets[e.m_inputSlot] : e.m_alignedByteOffset;
            // 2047 is the largest relative offset that every OpenGL implementation has to accept.
            // The bound also keeps the sum below from wrapping.
            if (a.m_relativeOffset > 2047)
            {
                return TResult::InvalidArg;
            }
            slotOffsets[e.m_inputSlot] = a.m_relativeOffset + f->m_bytesPerBlock;
            a.m_format = e.m_format;
            a.m_type = f->m_glType;
            // OpenGL takes GL_BGRA in place of a component count and then swaps red and blue on
            // fetch.
            a.m_size = f->m_glFormat == GL_BGRA ? GL_BGRA : f->m_components;
            a.m_normalized = f->is(FormatFlag::Normalized);
            a.m_integer = f->is(FormatFlag::UnsignedInt) || f->is(FormatFlag::SignedInt);
            attributes.push_back(std::move(a));
        }
        std::string error;
        // Comes after the cheaper element checks. The shared pointer keeps the translated shader
        // alive while its inputs are read.
        const std::shared_ptr<const D3DCompiler::STranslatedShader> shader =
            _translation(bytecode, bytecodeSize, error);
        if (!shader)
        {
            return TResult::InvalidArg;
        }
        // Every input the shader reads must be fed; elements it does not read are allowed.
        for (const D3DCompiler::SVarying& input : shader->inputs)
        {
            // System values come from the pipeline, not from a vertex buffer, so no element has to
            // feed them.
            if (input.systemValue)
            {
                continue;
            }
            const bool fed = std::any_of(elements, elements + count,
                                         [&](const SInputElementDesc& e)
                                         {
                                             return e.m_semanticName && e.m_semanticIndex == input.index &&
                                                    strcasecmp(e.m_semanticName, input.semantic.c_str()) == 0;
                                         });
            if (!fed)
            {
                _setShaderError("the input layout has no element for the shader's input " + input.semantic +
                                std::to_string(input.index));
                return TResult::InvalidArg;
            }
        }
        if (layout == nullptr)
        {
            return TResult::False;
        }
        auto* l = new CInputLayout(this);
        l->m_attributes = std::move(attributes);
        for (std::uint32_t s = 0; s < VertexBufferSlots; ++s)
        {
            if (slotClass[s] == -1)
            {
                continue;
            }
            SGLVertexBinding b;
            b.m_slot = s;
            // A step rate of 0 keeps the first element for every instance.
            b.m_divisor = slotClass[s] == 0 ? 0 : (slotRate[s] == 0 ? 0xFFFFFFFFu : slotRate[s]);
            l->m_bindings.push_back(b);
        }
        const auto* code = static_cast<const std::uint8_t*>(bytecode);
        // Copied, because the caller may free its bytecode after the call.
        l->m_bytecode.assign(code, code + bytecodeSize);
        *layout = l;
        return TResult::Ok;
    }
} // namespace Orvane::D3D11
