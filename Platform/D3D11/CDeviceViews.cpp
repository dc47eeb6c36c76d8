/*
 * Checks view descriptions against the buffer or texture beneath them and creates the view
 * objects. Each creator clears the output pointer, refuses a resource without the matching bind
 * flag, derives a description from the resource if none is given, and settles format and range
 * before it allocates. viewFormatFits, fitRange and bufferRange hold the shared rules; targetRange
 * builds on fitRange and also picks the OpenGL target for views that show one mip. A null output
 * pointer is tested after the checks, so False means the description would have been accepted.
 * Buffer views just record their range, while texture views have _glCreate posted to the OpenGL
 * queue once their fields are set.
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

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// The device's views: shader resource, render target, depth stencil and unordered access.
namespace Orvane::D3D11
{
    namespace
    {
        // Gives 0 for buffers and unknown dimensions. createShaderResourceView has refused those
        // before it asks, so a texture view does not get 0.
        std::uint32_t srvTarget(TSrvDimension d)
        {
            switch (d)
            {
            case TSrvDimension::Texture1D:
                return GL_TEXTURE_1D;
            case TSrvDimension::Texture1DArray:
                return GL_TEXTURE_1D_ARRAY;
            case TSrvDimension::Texture2D:
                return GL_TEXTURE_2D;
            case TSrvDimension::Texture2DArray:
                return GL_TEXTURE_2D_ARRAY;
            case TSrvDimension::Texture2DMS:
                return GL_TEXTURE_2D_MULTISAMPLE;
            case TSrvDimension::Texture2DMSArray:
                return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
            case TSrvDimension::Texture3D:
                return GL_TEXTURE_3D;
            case TSrvDimension::TextureCube:
                return GL_TEXTURE_CUBE_MAP;
            case TSrvDimension::TextureCubeArray:
                return GL_TEXTURE_CUBE_MAP_ARRAY;
            default:
                return 0;
            }
        }

        // Checks a texture view's format against its texture: same family, not typeless, and for textures
        // stored as depth only the formats that read depth or stencil (or the depth formats for depth views).
        bool viewFormatFits(const CTexture& t, std::uint32_t format, bool depthView)
        {
            const SFormatInfo* f = findFormat(format);
            // Typeless formats are refused for the view, not for the texture. A null description
            // takes over the texture's own format, so a typeless texture fails here and needs a
            // description with a typed format of its family.
            if (f == nullptr || f->is(FormatFlag::Typeless) || !sameFamily(format, t.info().m_format))
            {
                return false;
            }
            if (depthView)
            {
                // Needs both sides: a depth format for the view and a texture whose storage was
                // made as depth.
                return f->is(FormatFlag::Depth) && t.hasDepthStorage();
            }
            if (t.hasDepthStorage())
            {
                // Depth storage is read by shaders through the formats flagged for its depth or
                // its stencil part; other members of the family are refused.
                return f->is(FormatFlag::DepthView) || f->is(FormatFlag::StencilView);
            }
            // For colour storage the DepthView flag alone is no reason to refuse, as such a format
            // can be an ordinary colour format too. It is refused when its OpenGL format is the
            // packed GL_DEPTH24_STENCIL8, which colour storage cannot supply.
            return !f->is(FormatFlag::Depth) &&
                   !(f->is(FormatFlag::StencilView) ||
                     (f->is(FormatFlag::DepthView) && f->m_glInternal == GL_DEPTH24_STENCIL8));
        }

        // Resolves mip and slice ranges; false when outside the texture.
        bool fitRange(std::uint32_t first, std::uint32_t& count, std::uint32_t total)
        {
            // 0xFFFFFFFF asks for all that is left: from 2 in a total of 6 it becomes 4. If first
            // is not below total, count becomes 0 and fails below instead of wrapping in the
            // subtraction. The caller sees the resolved count, since it is changed in place.
            if (count == 0xFFFFFFFF)
            {
                count = first < total ? total - first : 0;
            }
            return first < total && count >= 1 && first + count <= total;
        }
    } // namespace

    // ---------------------------------------------------------------------------------------------------

    namespace
    {
        // Finds the size of one element and checks that the range ends inside the buffer. A
        // structured buffer uses its stride whatever raw and format say. An element size of 0
        // stands for "not viewable this way" and fails at the end.
        bool bufferRange(const CBuffer& b, std::uint32_t format, std::uint32_t first, std::uint32_t count, bool raw)
        {
            std::uint32_t element = 0;
            if (b.miscFlags() & Misc::BufferStructured)
            {
                element = b.desc().m_structureByteStride;
            }
            else if (raw)
            {
                // Raw views count in words of 4 bytes and need a buffer created for them;
                // otherwise the size stays 0 and the view is refused.
                element = (b.miscFlags() & Misc::BufferAllowRawViews) ? 4 : 0;
            }
            else if (const SFormatInfo* f = findFormat(format); f && !f->is(FormatFlag::Compressed))
            {
                element = f->m_bytesPerBlock;
            }
            // Calculated in 64 bits, so a large first or count cannot wrap round to a small sum.
            // With 16-byte elements in a 64-byte buffer, first 1 and count 3 end at 64 and fit;
            // count 4 ends at 80 and does not.
            return element != 0 && count > 0 &&
                   std::uint64_t(first + std::uint64_t(count)) * element <= b.desc().m_byteWidth;
        }
    } // namespace

    // Buffers are handled completely in the first branch, which returns; the rest deals with
    // textures. In both, the view keeps the description and also the values resolved from it.
    TResult CDevice::createShaderResourceView(CResource* resource, const SShaderResourceViewDesc* descIn,
                                              CShaderResourceView** view)
    {
        if (view)
        {
            *view = nullptr;
        }
        if (resource == nullptr || !(resource->bindFlags() & Bind::ShaderResource))
        {
            return TResult::InvalidArg;
        }
        SShaderResourceViewDesc d;
        if (resource->getType() == TResourceDimension::Buffer)
        {
            auto* b = static_cast<CBuffer*>(resource);
            if (descIn == nullptr)
            {
                // A default view needs an element size, and only a structured buffer carries one
                // itself. A typed or raw view has to name its format.
                if (!(b->miscFlags() & Misc::BufferStructured))
                {
                    return TResult::InvalidArg;
                }
                d.m_viewDimension = TSrvDimension::Buffer;
                // Whole elements in the buffer: 1024 bytes with a stride of 16 give 64. This
                // relies on a structured buffer having a nonzero stride.
                d.m_numElements = b->desc().m_byteWidth / b->desc().m_structureByteStride;
            }
            else
            {
                d = *descIn;
            }
            const bool structured = (b->miscFlags() & Misc::BufferStructured) != 0;
            // The raw bit counts with the BufferEx dimension alone; on a plain Buffer view it is
            // ignored and the format decides.
            const bool raw = d.m_viewDimension == TSrvDimension::BufferEx && (d.m_bufferFlags & 1);
            // The three kinds exclude each other by format: structured takes none, raw takes
            // R32Typeless, and typed needs a format that is known. bufferRange comes last, when
            // the kind is settled.
            if ((d.m_viewDimension != TSrvDimension::Buffer && d.m_viewDimension != TSrvDimension::BufferEx) ||
                (structured && d.m_format != 0) || (!structured && !raw && findFormat(d.m_format) == nullptr) ||
                (raw && d.m_format != Format::R32Typeless) ||
                !bufferRange(*b, d.m_format, d.m_firstElement, d.m_numElements, raw))
            {
                return TResult::InvalidArg;
            }
            if (view == nullptr)
            {
                return TResult::False;
            }
            auto* v = new CShaderResourceView(this, resource, d);
            v->m_format = d.m_format;
            v->_setBufferRange(d.m_firstElement, d.m_numElements, raw);
            *view = v;
            return TResult::Ok;
        }

        // Buffers have returned above, which leaves textures for this cast.
        auto* t = static_cast<CTexture*>(resource);
        const STextureInfo& ti = t->info();
        const bool cube = (ti.m_miscFlags & Misc::TextureCube) != 0;
        if (descIn == nullptr)
        {
            // The mip fields are not touched for the default view and keep the values
            // SShaderResourceViewDesc is constructed with.
            d.m_format = ti.m_format;
            switch (ti.m_dimension)
            {
            case TResourceDimension::Texture1D:
                d.m_viewDimension = ti.m_arraySize > 1 ? TSrvDimension::Texture1DArray : TSrvDimension::Texture1D;
                break;
            case TResourceDimension::Texture3D:
                d.m_viewDimension = TSrvDimension::Texture3D;
                break;
            default:
                // What is left is 2D. Multisampling is asked first, then cube: a cube texture with
                // 6 slices becomes TextureCube, one with 12 a TextureCubeArray.
                if (ti.m_sampleDesc.m_count > 1)
                {
                    d.m_viewDimension =
                        ti.m_arraySize > 1 ? TSrvDimension::Texture2DMSArray : TSrvDimension::Texture2DMS;
                }
                else if (cube)
                {
                    d.m_viewDimension =
                        ti.m_arraySize > 6 ? TSrvDimension::TextureCubeArray : TSrvDimension::TextureCube;
                }
                else
                {
                    d.m_viewDimension = ti.m_arraySize > 1 ? TSrvDimension::Texture2DArray : TSrvDimension::Texture2D;
                }
                break;
            }
            // A cube array counts cubes, not faces: 12 slices give 2 here and are multiplied back
            // to 12 below.
            d.m_arraySize = d.m_viewDimension == TSrvDimension::TextureCubeArray ? ti.m_arraySize / 6 : ti.m_arraySize;
        }
        else
        {
            d = *descIn;
        }
        if (!viewFormatFits(*t, d.m_format, false))
        {
            return TResult::InvalidArg;
        }
        std::uint32_t firstMip = d.m_mostDetailedMip;
        std::uint32_t mips = d.m_mipLevels;
        // Views that are not arrays keep these values and show slice 0, even of a texture with
        // several slices.
        std::uint32_t firstSlice = 0;
        std::uint32_t slices = 1;
        const bool ms = ti.m_sampleDesc.m_count > 1;
        bool dimensionOk = false;
        switch (d.m_viewDimension)
        {
        case TSrvDimension::Texture1D:
        case TSrvDimension::Texture2D:
            // The view's dimension must match that of the texture, and a multisampled texture is
            // refused because it has view dimensions of its own.
            dimensionOk =
                ti.m_dimension == (d.m_viewDimension == TSrvDimension::Texture1D ? TResourceDimension::Texture1D
                                                                                 : TResourceDimension::Texture2D) &&
                !ms;
            break;
        case TSrvDimension::Texture1DArray:
        case TSrvDimension::Texture2DArray:
            dimensionOk = ti.m_dimension == (d.m_viewDimension == TSrvDimension::Texture1DArray
                                                 ? TResourceDimension::Texture1D
                                                 : TResourceDimension::Texture2D) &&
                          !ms;
            firstSlice = d.m_firstArraySlice;
            slices = d.m_arraySize;
            break;
        case TSrvDimension::Texture2DMS:
            dimensionOk = ms;
            // A multisampled texture has a single mip level, so the mip fields of the description
            // are ignored.
            firstMip = 0;
            mips = 1;
            break;
        case TSrvDimension::Texture2DMSArray:
            dimensionOk = ms;
            firstMip = 0;
            mips = 1;
            firstSlice = d.m_firstArraySlice;
            slices = d.m_arraySize;
            break;
        case TSrvDimension::Texture3D:
            dimensionOk = ti.m_dimension == TResourceDimension::Texture3D;
            break;
        case TSrvDimension::TextureCube:
            dimensionOk = cube;
            // Covers the first six faces, whatever slice fields the description holds and even
            // when the texture has more cubes.
            slices = 6;
            break;
        case TSrvDimension::TextureCubeArray:
            // Cube arrays need feature level 10.1, also when the default description chose them.
            dimensionOk = cube && m_featureLevel >= TFeatureLevel::Level10_1;
            firstSlice = d.m_firstArraySlice;
            // The size is given in cubes but the first slice in faces: first 6 with one cube
            // covers slices 6 to 11.
            slices = d.m_arraySize * 6;
            break;
        default:
            break;
        }
        // Also resolves "all the rest" in mips and slices: from mip 2 of 5 levels the count
        // becomes 3.
        if (!dimensionOk || !fitRange(firstMip, mips, ti.m_mipLevels) || !fitRange(firstSlice, slices, ti.m_arraySize))
        {
            return TResult::InvalidArg;
        }
        if (view == nullptr)
        {
            return TResult::False;
        }
        // d goes in as the caller gave it, perhaps with 0xFFFFFFFF in its counts. The fields below
        // take the resolved numbers.
        auto* v = new CShaderResourceView(this, resource, d);
        v->m_format = d.m_format;
        v->m_firstMip = firstMip;
        v->m_mipCount = mips;
        v->m_firstSlice = firstSlice;
        v->m_sliceCount = slices;
        v->m_viewTarget = srvTarget(d.m_viewDimension);
        // The fields are complete before the post, as the queue may run the command at any time
        // afterwards. The captured reference keeps the view alive until then, even if the caller
        // releases it first.
        CRef<CShaderResourceView> keep(v);
        m_gl->post([keep](CGLExecutor&) { keep->_glCreate(); });
        *view = v;
        return TResult::Ok;
    }

    namespace
    {
        // Shared checks of render-target, depth-stencil and unordered-access views of textures: mip slice,
        // slice range and the OpenGL target of the one-mip view.
        bool targetRange(const CTexture& t, bool arrayView, bool ms, bool volume, std::uint32_t mip,
                         std::uint32_t& first, std::uint32_t& count, std::uint32_t& glTarget)
        {
            const STextureInfo& ti = t.info();
            // Sampling has to agree both ways: a multisampled view on a plain texture fails just
            // like a plain view on a multisampled one.
            if (mip >= ti.m_mipLevels || (ms != (ti.m_sampleDesc.m_count > 1)))
            {
                return false;
            }
            if (volume)
            {
                if (ti.m_dimension != TResourceDimension::Texture3D)
                {
                    return false;
                }
                glTarget = GL_TEXTURE_3D;
                // The slices of a volume are its depth layers, which shrink with the mip. A depth
                // of 16 leaves 4 at mip 2, so first 2 with count 2 fits there and count 3 does
                // not.
                return fitRange(first, count, mipDimension(ti.m_depth, mip));
            }
            if (ti.m_dimension == TResourceDimension::Texture3D)
            {
                // A 3D texture can be seen through a volume view alone, as its depth layers are
                // not array slices.
                return false;
            }
            const bool oneD = ti.m_dimension == TResourceDimension::Texture1D;
            // A view that is not an array always means slice 0. The caller's values are
            // overwritten, so leftovers in its description have no effect on the range stored in
            // the view.
            if (!arrayView)
            {
                first = 0;
                count = 1;
            }
            if (ms)
            {
                glTarget = arrayView ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
            }
            else if (oneD)
            {
                glTarget = arrayView ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
            }
            else
            {
                // Cube textures arrive here too; their faces are addressed as layers of a 2D
                // array.
                glTarget = arrayView ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
            }
            return fitRange(first, count, ti.m_arraySize);
        }
    } // namespace

    TResult CDevice::createRenderTargetView(CResource* resource, const SRenderTargetViewDesc* descIn,
                                            CRenderTargetView** view)
    {
        if (view)
        {
            *view = nullptr;
        }
        // Buffers are refused before the cast to CTexture, so this creator has no buffer branch.
        if (resource == nullptr || !(resource->bindFlags() & Bind::RenderTarget) ||
            resource->getType() == TResourceDimension::Buffer)
        {
            return TResult::InvalidArg;
        }
        auto* t = static_cast<CTexture*>(resource);
        const STextureInfo& ti = t->info();
        SRenderTargetViewDesc d;
        if (descIn == nullptr)
        {
            d.m_format = ti.m_format;
            const bool ms = ti.m_sampleDesc.m_count > 1;
            switch (ti.m_dimension)
            {
            case TResourceDimension::Texture1D:
                d.m_viewDimension = ti.m_arraySize > 1 ? TRtvDimension::Texture1DArray : TRtvDimension::Texture1D;
                break;
            case TResourceDimension::Texture3D:
                d.m_viewDimension = TRtvDimension::Texture3D;
                // For a 3D view the array size counts depth layers. The default takes the full
                // depth, and targetRange measures it against the depth of the chosen mip.
                d.m_arraySize = ti.m_depth;
                break;
            default:
                d.m_viewDimension = ti.m_arraySize > 1
                                        ? (ms ? TRtvDimension::Texture2DMSArray : TRtvDimension::Texture2DArray)
                                        : (ms ? TRtvDimension::Texture2DMS : TRtvDimension::Texture2D);
                break;
            }
            if (d.m_viewDimension != TRtvDimension::Texture3D)
            {
                d.m_arraySize = ti.m_arraySize;
            }
        }
        else
        {
            d = *descIn;
        }
        const SFormatInfo* f = findFormat(d.m_format);
        // Renderable is asked of the view's format rather than the texture's, so a typeless
        // texture can be drawn to through a typed format. The depth view argument is false, as
        // this is a colour target.
        if (f == nullptr || !f->is(FormatFlag::Renderable) || !viewFormatFits(*t, d.m_format, false))
        {
            return TResult::InvalidArg;
        }
        std::uint32_t first = d.m_firstArraySlice;
        std::uint32_t count = d.m_arraySize;
        std::uint32_t glTarget = 0;
        std::uint32_t mip = d.m_mipSlice;
        bool ok = false;
        switch (d.m_viewDimension)
        {
        case TRtvDimension::Texture1D:
        case TRtvDimension::Texture2D:
            // targetRange takes the OpenGL target from the texture, not from the view's dimension.
            // The second comparison therefore requires that both are 1D or neither is, and refuses
            // a Texture1D view on a 2D texture.
            ok = targetRange(*t, false, false, false, mip, first, count, glTarget) &&
                 (ti.m_dimension == TResourceDimension::Texture1D) == (d.m_viewDimension == TRtvDimension::Texture1D);
            break;
        case TRtvDimension::Texture1DArray:
        case TRtvDimension::Texture2DArray:
            ok = targetRange(*t, true, false, false, mip, first, count, glTarget) &&
                 (ti.m_dimension == TResourceDimension::Texture1D) ==
                     (d.m_viewDimension == TRtvDimension::Texture1DArray);
            break;
        case TRtvDimension::Texture2DMS:
            // Set to 0 for the view's field as well as for the check, so a mip slice in the
            // description is ignored for multisampled targets.
            mip = 0;
            ok = targetRange(*t, false, true, false, 0, first, count, glTarget);
            break;
        case TRtvDimension::Texture2DMSArray:
            mip = 0;
            ok = targetRange(*t, true, true, false, 0, first, count, glTarget);
            break;
        case TRtvDimension::Texture3D:
            // The volume branch returns before the array flag is looked at, so the first argument
            // after the texture makes no difference here.
            ok = targetRange(*t, true, false, true, mip, first, count, glTarget);
            break;
        default:
            break;
        }
        if (!ok)
        {
            return TResult::InvalidArg;
        }
        if (view == nullptr)
        {
            return TResult::False;
        }
        // As with shader resource views, d holds the request and the fields the result: a count of
        // 0xFFFFFFFF is stored as the actual number of slices.
        auto* v = new CRenderTargetView(this, resource, d);
        v->m_format = d.m_format;
        v->m_firstMip = mip;
        v->m_mipCount = 1;
        v->m_firstSlice = first;
        v->m_sliceCount = count;
        v->m_viewTarget = glTarget;
        CRef<CRenderTargetView> keep(v);
        m_gl->post([keep](CGLExecutor&) { keep->_glCreate(); });
        *view = v;
        return TResult::Ok;
    }

    // Like createRenderTargetView, but the format must be a depth format and the texture must have
    // depth storage. The description also carries flags, which are checked together with the
    // format.
    TResult CDevice::createDepthStencilView(CResource* resource, const SDepthStencilViewDesc* descIn,
                                            CDepthStencilView** view)
    {
        if (view)
        {
            *view = nullptr;
        }
        if (resource == nullptr || !(resource->bindFlags() & Bind::DepthStencil) ||
            resource->getType() == TResourceDimension::Buffer)
        {
            return TResult::InvalidArg;
        }
        auto* t = static_cast<CTexture*>(resource);
        const STextureInfo& ti = t->info();
        SDepthStencilViewDesc d;
        if (descIn == nullptr)
        {
            d.m_format = ti.m_format;
            const bool ms = ti.m_sampleDesc.m_count > 1;
            // There is no case for 3D: such a texture gets a 2D dimension here and is then refused
            // by targetRange.
            if (ti.m_dimension == TResourceDimension::Texture1D)
            {
                d.m_viewDimension = ti.m_arraySize > 1 ? TDsvDimension::Texture1DArray : TDsvDimension::Texture1D;
            }
            else
            {
                d.m_viewDimension = ti.m_arraySize > 1
                                        ? (ms ? TDsvDimension::Texture2DMSArray : TDsvDimension::Texture2DArray)
                                        : (ms ? TDsvDimension::Texture2DMS : TDsvDimension::Texture2D);
            }
            d.m_arraySize = ti.m_arraySize;
        }
        else
        {
            d = *descIn;
        }
        // The two lowest bits, which make depth and stencil read-only, are accepted. With any
        // other bit set the call fails.
        if (!viewFormatFits(*t, d.m_format, true) || (d.m_flags & ~3u))
        {
            return TResult::InvalidArg;
        }
        std::uint32_t first = d.m_firstArraySlice;
        std::uint32_t count = d.m_arraySize;
        std::uint32_t glTarget = 0;
        std::uint32_t mip = d.m_mipSlice;
        bool ok = false;
        switch (d.m_viewDimension)
        {
        case TDsvDimension::Texture1D:
        case TDsvDimension::Texture2D:
            ok = targetRange(*t, false, false, false, mip, first, count, glTarget);
            break;
        case TDsvDimension::Texture1DArray:
        case TDsvDimension::Texture2DArray:
            ok = targetRange(*t, true, false, false, mip, first, count, glTarget);
            break;
        case TDsvDimension::Texture2DMS:
            // Multisampled depth has one level as well, so the description's mip slice is replaced
            // before it is stored.
            mip = 0;
            ok = targetRange(*t, false, true, false, 0, first, count, glTarget);
            break;
        case TDsvDimension::Texture2DMSArray:
            mip = 0;
            ok = targetRange(*t, true, true, false, 0, first, count, glTarget);
            break;
        default:
            break;
        }
        if (!ok)
        {
            return TResult::InvalidArg;
        }
        if (view == nullptr)
        {
            return TResult::False;
        }
        auto* v = new CDepthStencilView(this, resource, d);
        v->m_format = d.m_format;
        v->m_firstMip = mip;
        v->m_firstSlice = first;
        v->m_sliceCount = count;
        v->m_viewTarget = glTarget;
        CRef<CDepthStencilView> keep(v);
        m_gl->post([keep](CGLExecutor&) { keep->_glCreate(); });
        *view = v;
        return TResult::Ok;
    }

    // Follows the shader resource creator for buffers and the render target creator for textures,
    // with the extra limits of shader writes.
    TResult CDevice::createUnorderedAccessView(CResource* resource, const SUnorderedAccessViewDesc* descIn,
                                               CUnorderedAccessView** view)
    {
        if (view)
        {
            *view = nullptr;
        }
        // The feature level is tested ahead of the buffer branch, so it applies to buffers and
        // textures alike.
        if (resource == nullptr || !(resource->bindFlags() & Bind::UnorderedAccess) ||
            m_featureLevel < TFeatureLevel::Level11_0)
        {
            return TResult::InvalidArg;
        }
        SUnorderedAccessViewDesc d;
        if (resource->getType() == TResourceDimension::Buffer)
        {
            auto* b = static_cast<CBuffer*>(resource);
            const bool structured = (b->miscFlags() & Misc::BufferStructured) != 0;
            if (descIn == nullptr)
            {
                // As for shader resources, only a structured buffer can supply a default, because
                // its stride gives the element count.
                if (!structured)
                {
                    return TResult::InvalidArg;
                }
                d.m_viewDimension = TUavDimension::Buffer;
                d.m_numElements = b->desc().m_byteWidth / b->desc().m_structureByteStride;
            }
            else
            {
                d = *descIn;
            }
            // Here the flag alone makes the view raw. There is no separate BufferEx dimension as
            // there is for shader resource views.
            const bool raw = (d.m_bufferFlags & BufferUavFlag::Raw) != 0;
            // Append and counter views are refused on anything but a structured buffer. The other
            // format rules match those of buffer shader resource views.
            if (d.m_viewDimension != TUavDimension::Buffer || (structured && d.m_format != 0) ||
                (raw && d.m_format != Format::R32Typeless) ||
                (!structured && !raw && findFormat(d.m_format) == nullptr) ||
                ((d.m_bufferFlags & (BufferUavFlag::Append | BufferUavFlag::Counter)) && !structured) ||
                !bufferRange(*b, d.m_format, d.m_firstElement, d.m_numElements, raw))
            {
                return TResult::InvalidArg;
            }
            if (view == nullptr)
            {
                return TResult::False;
            }
            auto* v = new CUnorderedAccessView(this, resource, d);
            v->m_format = d.m_format;
            v->_setBufferRange(d.m_firstElement, d.m_numElements, raw);
            *view = v;
            return TResult::Ok;
        }
        auto* t = static_cast<CTexture*>(resource);
        const STextureInfo& ti = t->info();
        if (descIn == nullptr)
        {
            d.m_format = ti.m_format;
            // Multisampling is not considered: such a texture gets a plain 2D dimension and is
            // refused by targetRange, which is called with ms false throughout this method.
            if (ti.m_dimension == TResourceDimension::Texture1D)
            {
                d.m_viewDimension = ti.m_arraySize > 1 ? TUavDimension::Texture1DArray : TUavDimension::Texture1D;
                d.m_arraySize = ti.m_arraySize;
            }
            else if (ti.m_dimension == TResourceDimension::Texture3D)
            {
                d.m_viewDimension = TUavDimension::Texture3D;
                d.m_arraySize = ti.m_depth;
            }
            else
            {
                d.m_viewDimension = ti.m_arraySize > 1 ? TUavDimension::Texture2DArray : TUavDimension::Texture2D;
                d.m_arraySize = ti.m_arraySize;
            }
        }
        else
        {
            d = *descIn;
        }
        // The second test is needed because viewFormatFits, asked for a view that is not a depth
        // view, accepts depth storage for reading. Shaders may not write to it through this view.
        if (!viewFormatFits(*t, d.m_format, false) || t->hasDepthStorage())
        {
            return TResult::InvalidArg;
        }
        std::uint32_t first = d.m_firstArraySlice;
        std::uint32_t count = d.m_arraySize;
        std::uint32_t glTarget = 0;
        bool ok = false;
        switch (d.m_viewDimension)
        {
        case TUavDimension::Texture1D:
        case TUavDimension::Texture2D:
            ok = targetRange(*t, false, false, false, d.m_mipSlice, first, count, glTarget);
            break;
        case TUavDimension::Texture1DArray:
        case TUavDimension::Texture2DArray:
            ok = targetRange(*t, true, false, false, d.m_mipSlice, first, count, glTarget);
            break;
        case TUavDimension::Texture3D:
            // First and count are depth layers of the chosen mip, not of the top level: for a
            // depth of 8, mip 1 offers 4.
            ok = targetRange(*t, true, false, true, d.m_mipSlice, first, count, glTarget);
            break;
        default:
            break;
        }
        if (!ok)
        {
            return TResult::InvalidArg;
        }
        if (view == nullptr)
        {
            return TResult::False;
        }
        auto* v = new CUnorderedAccessView(this, resource, d);
        v->m_format = d.m_format;
        // Taken straight from the description, as no case above replaces the mip slice.
        v->m_firstMip = d.m_mipSlice;
        v->m_firstSlice = first;
        v->m_sliceCount = count;
        v->m_viewTarget = glTarget;
        // Holds the view for the queued command, so it outlives an early release by the caller.
        CRef<CUnorderedAccessView> keep(v);
        m_gl->post([keep](CGLExecutor&) { keep->_glCreate(); });
        *view = v;
        return TResult::Ok;
    }
} // namespace Orvane::D3D11
