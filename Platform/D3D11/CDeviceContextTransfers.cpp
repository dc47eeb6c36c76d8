/*
 * Checks transfer calls on the calling thread, refusing bad ones there, and packs the OpenGL part
 * into a lambda for _submit that holds counted references to its resources. Copies branch on which
 * sides are staging resources, ending in a memmove, a read back, an upload or a copy between
 * OpenGL objects. map and unmap form a pair: map hands out a pointer and notes the map type in
 * m_mapped, and unmap reads that type back to decide what to upload. For dynamic buffers both also
 * steer m_mirrorState, which tells where the present contents of the OpenGL buffer are known: in
 * the shadow, in a second copy, in the storage, or nowhere.
 */
#include "Platform/D3D11/CDeviceContext.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLMipChain.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/RuntimeOptions.h"

// Must stand before the include: glcorearb.h declares the gl functions as callable prototypes only
// when this is defined, and otherwise gives just their pointer types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <memory>

// The context's copies, updates, resolves, mip generation and maps.
namespace Orvane::D3D11
{

    namespace
    {
        // A staging resource keeps its data in the CPU memory that memory() returns. The copy
        // helpers and updateSubresource pick their path by this test.
        bool isCpu(const CResource* r)
        {
            return r->usage() == TUsage::Staging;
        }

        // Byte offset of texel (x, y, z) inside a subresource laid out with the given pitches.
        std::size_t texelOffset(const SFormatInfo& f, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                std::uint32_t rowPitchBytes, std::uint32_t depthPitch)
        {
            // x and y are texels but the layout counts blocks, so both are divided by the block
            // size and a position inside a block falls back to the block's start. With 4x4 blocks
            // of 8 bytes and a row pitch of 64, texel (8, 4, 0) lies at 1 * 64 + 2 * 8 = 80. The
            // size_t casts keep large products from wrapping in 32 bits.
            return std::size_t(z) * depthPitch + std::size_t(y / f.m_blockSize) * rowPitchBytes +
                   std::size_t(x / f.m_blockSize) * f.m_bytesPerBlock;
        }

        // OpenGL position of a texel of a subresource (array layers are a coordinate there).
        void glPosition(const CTexture& t, std::uint32_t subresource, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                        GLint out[3])
        {
            // The caller names a layer through the subresource index, while OpenGL takes it as a
            // coordinate, so the layout supplies it.
            const SSubresourceLayout& l = t.layout(subresource);
            out[0] = GLint(x);
            out[1] = GLint(y);
            out[2] = GLint(z);
            // A 1D array has its layer in y and a 2D array in z, replacing what the caller passed
            // there. Other targets keep z, which is the slice of a 3D texture.
            if (t.glTarget() == GL_TEXTURE_1D_ARRAY)
            {
                out[1] = GLint(l.m_layer);
            }
            else if (t.glTarget() == GL_TEXTURE_2D_ARRAY || t.glTarget() == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
            {
                out[2] = GLint(l.m_layer);
            }
        }

        // Runs inside a submitted command with a box that the context has already checked: not
        // empty, inside the source and fitting the destination. Formats belong to one family, so
        // bytes move without conversion and the source's format info serves for both sides.
        void glCopyTextureRegion(CTexture& dst, std::uint32_t dstSub, std::uint32_t dx, std::uint32_t dy,
                                 std::uint32_t dz, CTexture& src, std::uint32_t srcSub, const SBox& box)
        {
            const SFormatInfo& f = src.formatInfo();
            const std::uint32_t w = box.m_right - box.m_left;
            const std::uint32_t h = box.m_bottom - box.m_top;
            const std::uint32_t d = box.m_back - box.m_front;
            const bool srcCpu = isCpu(&src);
            const bool dstCpu = isCpu(&dst);
            if (!srcCpu && !dstCpu)
            {
                // Both sides are OpenGL textures. glCopyImageSubData copies raw texels between
                // compatible formats, and it needs the mip level and the layer apart, which is why
                // the subresource index is split through the layout.
                GLint s[3], t[3];
                glPosition(src, srcSub, box.m_left, box.m_top, box.m_front, s);
                glPosition(dst, dstSub, dx, dy, dz, t);
                glCopyImageSubData(src._glName(), src.glTarget(), GLint(src.layout(srcSub).m_mip), s[0], s[1], s[2],
                                   dst._glName(), dst.glTarget(), GLint(dst.layout(dstSub).m_mip), t[0], t[1], t[2],
                                   GLsizei(w), GLsizei(h), GLsizei(d));
                return;
            }
            const SSubresourceLayout& sl = src.layout(srcSub);
            const SSubresourceLayout& dl = dst.layout(dstSub);
            if (srcCpu && dstCpu)
            {
                // Sizes are counted in stored rows: for block formats one row covers several texel
                // lines, so rows can be smaller than h.
                const std::uint32_t rowBytes = rowPitch(f, w);
                const std::uint32_t rows = rowCount(f, h);
                for (std::uint32_t z = 0; z < d; ++z)
                {
                    for (std::uint32_t y = 0; y < rows; ++y)
                    {
                        // y counts stored rows, so it is multiplied by the pitch directly; passing
                        // it through texelOffset would divide it by the block size a second time.
                        // memmove is used because a region copy may have the same subresource on
                        // both sides, where a row can overlap itself.
                        std::memmove(
                            dst.memory(dstSub) + texelOffset(f, dx, dy, dz + z, dl.m_rowPitch, dl.m_depthPitch) +
                                std::size_t(y) * dl.m_rowPitch,
                            src.memory(srcSub) +
                                texelOffset(f, box.m_left, box.m_top, box.m_front + z, sl.m_rowPitch, sl.m_depthPitch) +
                                std::size_t(y) * sl.m_rowPitch,
                            rowBytes);
                    }
                }
                return;
            }
            if (dstCpu)
            {
                // Read back into staging memory: the pointer already stands at the first target
                // texel, and the pitches are the staging layout's, so the rows land in place
                // without an intermediate copy.
                src._glRead(srcSub, box,
                            dst.memory(dstSub) + texelOffset(f, dx, dy, dz, dl.m_rowPitch, dl.m_depthPitch),
                            dl.m_rowPitch, dl.m_depthPitch);
            }
            else
            {
                // The write takes a box in destination coordinates: the source box's size moved to
                // (dx, dy, dz). A source box from 4 to 12 in x written at dx 16 gives 16 to 24.
                const SBox target{dx, dy, dz, dx + w, dy + h, dz + d};
                dst._glWrite(dstSub, target,
                             src.memory(srcSub) +
                                 texelOffset(f, box.m_left, box.m_top, box.m_front, sl.m_rowPitch, sl.m_depthPitch),
                             sl.m_rowPitch, sl.m_depthPitch);
            }
        }

        // The buffer counterpart, with offsets and size in bytes that the caller has checked. The
        // OpenGL names are asked for when the command runs, not when it is submitted.
        void glCopyBufferRegion(CBuffer& dst, std::uint32_t dstOffset, CBuffer& src, std::uint32_t srcOffset,
                                std::uint32_t size)
        {
            const bool srcCpu = isCpu(&src);
            const bool dstCpu = isCpu(&dst);
            if (srcCpu && dstCpu)
            {
                // The regions may lie in one and the same buffer, since copySubresourceRegion1
                // does not refuse equal resources, hence memmove.
                std::memmove(dst.memory(0) + dstOffset, src.memory(0) + srcOffset, size);
            }
            else if (srcCpu)
            {
                dst._glUpload(dstOffset, src.memory(0) + srcOffset, size);
            }
            else if (dstCpu)
            {
                // This read returns once the bytes have arrived, so when the command is done the
                // staging memory is complete and a map needs to wait for nothing else.
                glGetNamedBufferSubData(src._glCurrent(), srcOffset, size, dst.memory(0) + dstOffset);
            }
            else
            {
                glCopyNamedBufferSubData(src._glCurrent(), dst._glCurrent(), srcOffset, dstOffset, size);
                dst._glTouch();
            }
        }

        // Changed spans of a no-overwrite map, found page by page; `touched` flags the pages either side may hold
        // non-zero bytes in (the others are equal without reading them). Whole blocks go first: these buffers run
        // to megabytes and a map often changes a small part.
        constexpr std::size_t CompareBlock = 256;

        // An index beyond the list counts as possibly different. An empty list therefore means
        // that nothing is known and each page gets compared.
        bool pageMayDiffer(const std::vector<std::uint8_t>& touched, std::size_t index)
        {
            return index >= touched.size() || touched[index] != 0;
        }

        // Returns the offset of the first differing byte, or size when none is found. Pages
        // flagged as zero on both sides are skipped unread.
        std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size,
                                    const std::vector<std::uint8_t>& touched, std::size_t page)
        {
            for (std::size_t lo = 0; lo < size; lo += page)
            {
                if (!pageMayDiffer(touched, lo / page))
                {
                    continue;
                }
                std::size_t at = lo;
                const std::size_t hi = std::min(size, lo + page);
                // Equal blocks are passed 256 bytes at a time, and the length test keeps memcmp
                // inside the page. The loop stops at the first unequal block or at a remainder
                // shorter than a block.
                while (hi - at >= CompareBlock && std::memcmp(a + at, b + at, CompareBlock) == 0)
                {
                    at += CompareBlock;
                }
                // Finds the exact byte. With 4096-byte pages and the first change at 4700, the
                // block loop passes 4096 and 4352, stops at 4608, and this loop walks from there
                // to 4700.
                while (at < hi && a[at] == b[at])
                {
                    ++at;
                }
                if (at < hi)
                {
                    return at;
                }
            }
            return size;
        }

        // One past the last byte in [first, size) where a and b differ; a[first] differs from b[first].
        std::size_t lastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t first, std::size_t size,
                                   const std::vector<std::uint8_t>& touched, std::size_t page)
        {
            // Walks the pages from the end towards first, so the search stops at the last changed
            // page and leaves the ones before it unread.
            for (std::size_t hi = size; hi > first;)
            {
                // Start of the page that holds byte hi - 1. For size 10000 and 4096-byte pages, hi
                // goes 10000, 8192, 4096, with page starts 8192, 4096 and 0.
                const std::size_t pageStart = (hi - 1) / page * page;
                // The page holding first is cut off at first, because the bytes before it are
                // already known to be equal.
                const std::size_t lo = std::max(first, pageStart);
                if (pageMayDiffer(touched, pageStart / page))
                {
                    std::size_t at = hi;
                    while (at - lo >= CompareBlock &&
                           std::memcmp(a + at - CompareBlock, b + at - CompareBlock, CompareBlock) == 0)
                    {
                        at -= CompareBlock;
                    }
                    while (at > lo && a[at - 1] == b[at - 1])
                    {
                        --at;
                    }
                    if (at > lo)
                    {
                        // at is one past the differing byte, so it can serve directly as the
                        // exclusive end of the span.
                        return at;
                    }
                }
                hi = lo;
            }
            // If the byte at first differs and its page is flagged, the loop has returned by now.
            // This answer still gives a span of one byte, so the caller never gets an end at or
            // before first.
            return first + 1;
        }

        // The span from the first to the end of the last touched page (empty when none is).
        std::size_t touchedFrom(const std::vector<std::uint8_t>& touched, std::size_t page, std::size_t size)
        {
            for (std::size_t i = 0; i < touched.size(); ++i)
            {
                if (touched[i] != 0)
                {
                    return std::min(size, i * page);
                }
            }
            // Two different cases: an empty list means that nothing is known, so the span starts
            // at 0, while a list without a set flag gives size. Paired with touchedTo, the latter
            // yields first >= last, which the caller tests for.
            return touched.empty() ? 0 : size;
        }

        // Counterpart of touchedFrom for the exclusive end. Both must be called with the same
        // list, page size and size for their results to form one span.
        std::size_t touchedTo(const std::vector<std::uint8_t>& touched, std::size_t page, std::size_t size)
        {
            // Compares before decrementing, so the unsigned index runs down to 0 without wrapping.
            for (std::size_t i = touched.size(); i-- > 0;)
            {
                if (touched[i] != 0)
                {
                    // The last page may reach past the data: with size 10000 and 4096-byte pages,
                    // page 2 would end at 12288 and is clamped to 10000.
                    return std::min(size, (i + 1) * page);
                }
            }
            return touched.empty() ? size : 0;
        }
    } // namespace

    // Forwards with no copy flags, as copySubresourceRegion does through it, so the checks for all
    // region copies live in copySubresourceRegion1.
    TResult CDeviceContext::_copyRegion(CResource* destination, std::uint32_t dstSubresource, std::uint32_t dstX,
                                        std::uint32_t dstY, std::uint32_t dstZ, CResource* source,
                                        std::uint32_t srcSubresource, const SBox* srcBox)
    {
        return copySubresourceRegion1(destination, dstSubresource, dstX, dstY, dstZ, source, srcSubresource, srcBox, 0);
    }

    TResult CDeviceContext::copySubresourceRegion(CResource* destination, std::uint32_t dstSubresource,
                                                  std::uint32_t dstX, std::uint32_t dstY, std::uint32_t dstZ,
                                                  CResource* source, std::uint32_t srcSubresource, const SBox* srcBox)
    {
        return _copyRegion(destination, dstSubresource, dstX, dstY, dstZ, source, srcSubresource, srcBox);
    }

    TResult CDeviceContext::copySubresourceRegion1(CResource* destination, std::uint32_t dstSub, std::uint32_t dstX,
                                                   std::uint32_t dstY, std::uint32_t dstZ, CResource* source,
                                                   std::uint32_t srcSub, const SBox* srcBox, std::uint32_t copyFlags)
    {
        // Both resources must have the same dimension, because the casts below rely on the
        // destination's type alone. Flag bits other than Discard and NoOverwrite are refused;
        // those two take the same path as a plain copy.
        if (destination == nullptr || source == nullptr || destination->getType() != source->getType() ||
            destination->usage() == TUsage::Immutable || dstSub >= destination->subresourceCount() ||
            srcSub >= source->subresourceCount() || (copyFlags & ~(CopyFlag::Discard | CopyFlag::NoOverwrite)))
        {
            return TResult::InvalidArg;
        }
        if (destination->getType() == TResourceDimension::Buffer)
        {
            auto* dst = static_cast<CBuffer*>(destination);
            auto* src = static_cast<CBuffer*>(source);
            // For buffers the box counts bytes in x and must be exactly one unit high and deep, as
            // the default box over the whole source is.
            SBox box = srcBox ? *srcBox : SBox{0, 0, 0, src->desc().m_byteWidth, 1, 1};
            if (box.m_right <= box.m_left || box.m_right > src->desc().m_byteWidth || box.m_top != 0 ||
                box.m_bottom != 1 || box.m_front != 0 || box.m_back != 1 || dstY != 0 || dstZ != 0)
            {
                // A box of zero bytes is a copy of nothing and answers Ok. A reversed box, where
                // right is less than left, is refused here, unlike for textures.
                return box.m_right == box.m_left ? TResult::Ok : TResult::InvalidArg;
            }
            const std::uint32_t size = box.m_right - box.m_left;
            // Added in 64 bits: in 32 bits a dstX of 0xFFFFFFF0 plus a size of 32 would wrap to 16
            // and pass the test.
            if (std::uint64_t(dstX) + size > dst->desc().m_byteWidth)
            {
                return TResult::InvalidArg;
            }
            // The copy changes the OpenGL buffer without going through the shadow, so the next
            // no-overwrite map must not trust what the shadow or the mirror holds. On a deferred
            // context the call is only recorded and the contents do not change yet.
            if (dst->usage() == TUsage::Dynamic && m_type == TDeviceContextType::Immediate)
            {
                dst->invalidateMirror();
            }
            // The references keep both buffers alive until the command has run, and the list after
            // the lambda names them as touched, which is what a later map of either one waits on.
            _submit([d = CRef<CBuffer>(dst), s = CRef<CBuffer>(src), dstX, left = box.m_left, size](CGLExecutor&)
                    { glCopyBufferRegion(*d, dstX, *s, left, size); },
                    {dst, src});
            return TResult::Ok;
        }

        auto* dst = static_cast<CTexture*>(destination);
        auto* src = static_cast<CTexture*>(source);
        const SFormatInfo& f = src->formatInfo();
        // Bytes are copied unconverted, so the formats need only share a family, and the sample
        // counts must match because samples are not resolved here.
        if (!sameFamily(dst->info().m_format, src->info().m_format) ||
            dst->info().m_sampleDesc.m_count != src->info().m_sampleDesc.m_count)
        {
            return TResult::InvalidArg;
        }
        const SSubresourceLayout& sl = src->layout(srcSub);
        const SSubresourceLayout& dl = dst->layout(dstSub);
        SBox box = srcBox ? *srcBox : src->wholeBox(srcSub);
        if (box.m_right > sl.m_width || box.m_bottom > sl.m_height || box.m_back > sl.m_depth ||
            box.m_left >= box.m_right || box.m_top >= box.m_bottom || box.m_front >= box.m_back)
        {
            // An empty box copies nothing; one outside the source is refused.
            const bool empty = box.m_left >= box.m_right || box.m_top >= box.m_bottom || box.m_front >= box.m_back;
            return empty ? TResult::Ok : TResult::InvalidArg;
        }
        const std::uint32_t w = box.m_right - box.m_left;
        const std::uint32_t h = box.m_bottom - box.m_top;
        const std::uint32_t d = box.m_back - box.m_front;
        // Widened to 64 bits for the same reason as the buffer range: a large destination offset
        // must not wrap round to a small sum.
        if (std::uint64_t(dstX) + w > dl.m_width || std::uint64_t(dstY) + h > dl.m_height ||
            std::uint64_t(dstZ) + d > dl.m_depth)
        {
            return TResult::InvalidArg;
        }
        const std::uint32_t bs = f.m_blockSize;
        // Block formats can be copied only in whole blocks. Origins must be multiples of the block
        // size, and a partial width or height is accepted only where the box ends at the source's
        // edge. With blocks of 4 in a mip 10 wide, 8 to 10 passes and 4 to 6 is refused.
        if (bs > 1 && (box.m_left % bs || box.m_top % bs || dstX % bs || dstY % bs ||
                       (w % bs && box.m_right != sl.m_width) || (h % bs && box.m_bottom != sl.m_height)))
        {
            return TResult::InvalidArg;
        }
        // Depth-stencil and multisampled resources are copied only whole.
        const bool whole = box.m_left == 0 && box.m_top == 0 && box.m_front == 0 && w == sl.m_width &&
                           h == sl.m_height && d == sl.m_depth && dstX == 0 && dstY == 0 && dstZ == 0 &&
                           dl.m_width == sl.m_width && dl.m_height == sl.m_height;
        // Testing the source's sample count is enough, since the two counts were found equal
        // above.
        if (((src->bindFlags() | dst->bindFlags()) & Bind::DepthStencil || src->info().m_sampleDesc.m_count > 1) &&
            !whole)
        {
            return TResult::InvalidArg;
        }
        _submit(
            [dt = CRef<CTexture>(dst), st = CRef<CTexture>(src), dstSub, dstX, dstY, dstZ, srcSub, box](CGLExecutor& e)
            {
                e.enterTransfer("copy to", dt.get());
                glCopyTextureRegion(*dt, dstSub, dstX, dstY, dstZ, *st, srcSub, box);
            },
            {dst, src});
        return TResult::Ok;
    }

    // Copies the whole contents, so the two resources must match in size and layout. Unlike a
    // region copy, copying a resource onto itself is refused.
    TResult CDeviceContext::copyResource(CResource* destination, CResource* source)
    {
        if (destination == nullptr || source == nullptr || destination == source ||
            destination->getType() != source->getType() || destination->usage() == TUsage::Immutable)
        {
            return TResult::InvalidArg;
        }
        if (destination->getType() == TResourceDimension::Buffer)
        {
            auto* dst = static_cast<CBuffer*>(destination);
            auto* src = static_cast<CBuffer*>(source);
            if (dst->desc().m_byteWidth != src->desc().m_byteWidth)
            {
                return TResult::InvalidArg;
            }
            // As in the region copy: the shadow no longer describes the buffer once this copy has
            // run.
            if (dst->usage() == TUsage::Dynamic && m_type == TDeviceContextType::Immediate)
            {
                dst->invalidateMirror();
            }
            _submit([d = CRef<CBuffer>(dst), s = CRef<CBuffer>(src)](CGLExecutor&)
                    { glCopyBufferRegion(*d, 0, *s, 0, d->desc().m_byteWidth); },
                    {dst, src});
            return TResult::Ok;
        }
        auto* dst = static_cast<CTexture*>(destination);
        auto* src = static_cast<CTexture*>(source);
        const STextureInfo& a = dst->info();
        const STextureInfo& b = src->info();
        // Equal mip counts and array sizes make a subresource index mean the same mip and layer on
        // both sides, which the copy loop below relies on.
        if (!sameFamily(a.m_format, b.m_format) || a.m_width != b.m_width || a.m_height != b.m_height ||
            a.m_depth != b.m_depth || a.m_mipLevels != b.m_mipLevels || a.m_arraySize != b.m_arraySize ||
            a.m_sampleDesc.m_count != b.m_sampleDesc.m_count)
        {
            return TResult::InvalidArg;
        }
        _submit(
            [dt = CRef<CTexture>(dst), st = CRef<CTexture>(src)](CGLExecutor& e)
            {
                e.enterTransfer("copy to", dt.get());
                // A single command copies all subresources, so no other posted command can run
                // between two of them.
                for (std::uint32_t s = 0; s < st->subresourceCount(); ++s)
                {
                    glCopyTextureRegion(*dt, s, 0, 0, 0, *st, s, st->wholeBox(s));
                }
            },
            {dst, src});
        return TResult::Ok;
    }

    // Copies the caller's bytes before returning, so the caller may reuse or free its memory at
    // once, even though the write happens later. Dynamic resources are refused because they are
    // written through map, and depth-stencil ones take no partial writes.
    TResult CDeviceContext::updateSubresource(CResource* destination, std::uint32_t subresource, const SBox* box,
                                              const void* data, std::uint32_t rowPitchIn, std::uint32_t depthPitchIn)
    {
        if (destination == nullptr || data == nullptr || subresource >= destination->subresourceCount() ||
            destination->usage() == TUsage::Dynamic || destination->usage() == TUsage::Immutable ||
            (destination->bindFlags() & Bind::DepthStencil))
        {
            return TResult::InvalidArg;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (destination->getType() == TResourceDimension::Buffer)
        {
            auto* b = static_cast<CBuffer*>(destination);
            // A buffer uses only the left and right of the box, as byte offsets. data points at
            // the first byte to write, not at the start of the buffer, so left is not added to it.
            const std::uint32_t left = box ? box->m_left : 0;
            const std::uint32_t right = box ? box->m_right : b->desc().m_byteWidth;
            if (right > b->desc().m_byteWidth || left >= right)
            {
                // As for buffer copies, an empty range succeeds without doing anything and a
                // reversed or overlong one is refused.
                return left == right ? TResult::Ok : TResult::InvalidArg;
            }
            auto copy = std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + (right - left));
            _submit(
                [b = CRef<CBuffer>(b), left, copy](CGLExecutor&)
                {
                    // Even a staging buffer is written inside the command and not right away,
                    // which keeps the update in order with copies submitted before it.
                    if (isCpu(b.get()))
                    {
                        std::memcpy(b->memory(0) + left, copy->data(), copy->size());
                    }
                    else
                    {
                        b->_glUpload(left, copy->data(), std::uint32_t(copy->size()));
                    }
                },
                {b});
            return TResult::Ok;
        }
        auto* t = static_cast<CTexture*>(destination);
        if (t->info().m_sampleDesc.m_count > 1)
        {
            return TResult::InvalidArg;
        }
        const SFormatInfo& f = t->formatInfo();
        const SSubresourceLayout& l = t->layout(subresource);
        SBox region = box ? *box : t->wholeBox(subresource);
        if (region.m_right > l.m_width || region.m_bottom > l.m_height || region.m_back > l.m_depth ||
            region.m_left >= region.m_right || region.m_top >= region.m_bottom || region.m_front >= region.m_back)
        {
            const bool empty =
                region.m_left >= region.m_right || region.m_top >= region.m_bottom || region.m_front >= region.m_back;
            return empty ? TResult::Ok : TResult::InvalidArg;
        }
        const std::uint32_t w = region.m_right - region.m_left;
        const std::uint32_t rows = rowCount(f, region.m_bottom - region.m_top);
        const std::uint32_t depth = region.m_back - region.m_front;
        const std::uint32_t tightRow = rowPitch(f, w);
        // A pitch of zero means tightly packed. If tightRow is 32 and there are 4 rows, two zero
        // pitches become 32 and 128; a row pitch of 40 with a zero depth pitch becomes 40 and 160.
        const std::uint32_t srcRow = rowPitchIn ? rowPitchIn : tightRow;
        const std::uint32_t srcDepth = depthPitchIn ? depthPitchIn : srcRow * rows;
        // The copy is packed without the caller's padding, so its size depends on the region
        // alone, whatever pitches were passed.
        auto copy = std::make_shared<std::vector<std::uint8_t>>(std::size_t(tightRow) * rows * depth);
        for (std::uint32_t z = 0; z < depth; ++z)
        {
            for (std::uint32_t y = 0; y < rows; ++y)
            {
                // Reads with the caller's pitches and writes with the tight one. Only tightRow
                // bytes are read from a row, so the caller's last row need not be padded out to
                // the full pitch.
                std::memcpy(copy->data() + (std::size_t(z) * rows + y) * tightRow,
                            bytes + std::size_t(z) * srcDepth + std::size_t(y) * srcRow, tightRow);
            }
        }
        _submit(
            [t = CRef<CTexture>(t), subresource, region, copy, tightRow, rows](CGLExecutor&)
            {
                if (isCpu(t.get()))
                {
                    const SSubresourceLayout& lay = t->layout(subresource);
                    const SFormatInfo& fi = t->formatInfo();
                    const std::uint32_t depth = region.m_back - region.m_front;
                    for (std::uint32_t z = 0; z < depth; ++z)
                    {
                        for (std::uint32_t y = 0; y < rows; ++y)
                        {
                            // The staging layout has a row pitch of its own that may exceed
                            // tightRow, so the packed rows are spread out one by one. As in the
                            // region copy, y counts stored rows and stays outside texelOffset.
                            std::memcpy(t->memory(subresource) +
                                            texelOffset(fi, region.m_left, region.m_top, region.m_front + z,
                                                        lay.m_rowPitch, lay.m_depthPitch) +
                                            std::size_t(y) * lay.m_rowPitch,
                                        copy->data() + (std::size_t(z) * rows + y) * tightRow, tightRow);
                        }
                    }
                    return;
                }
                // The pitches passed here describe the packed copy and not the caller's memory,
                // which may be gone by now.
                t->_glWrite(subresource, region, copy->data(), tightRow, tightRow * rows);
            },
            {t});
        return TResult::Ok;
    }

    TResult CDeviceContext::resolveSubresource(CResource* destination, std::uint32_t dstSub, CResource* source,
                                               std::uint32_t srcSub, std::uint32_t format)
    {
        if (destination == nullptr || source == nullptr || destination->getType() != TResourceDimension::Texture2D ||
            source->getType() != TResourceDimension::Texture2D || dstSub >= destination->subresourceCount() ||
            srcSub >= source->subresourceCount())
        {
            return TResult::InvalidArg;
        }
        auto* dst = static_cast<CTexture*>(destination);
        auto* src = static_cast<CTexture*>(source);
        const SFormatInfo* f = findFormat(format);
        const SSubresourceLayout& sl = src->layout(srcSub);
        const SSubresourceLayout& dl = dst->layout(dstSub);
        // The format says how to read the samples, so it must be a concrete colour format, while
        // the textures need only belong to its family and may be typeless themselves. The source
        // must be multisampled, the destination must not be, and their sizes must agree for the
        // blit below.
        if (f == nullptr || f->is(FormatFlag::Typeless) || f->is(FormatFlag::Depth) ||
            !sameFamily(format, dst->info().m_format) || !sameFamily(format, src->info().m_format) ||
            src->info().m_sampleDesc.m_count < 2 || dst->info().m_sampleDesc.m_count != 1 ||
            dst->usage() != TUsage::Default || sl.m_width != dl.m_width || sl.m_height != dl.m_height)
        {
            return TResult::InvalidArg;
        }
        _submit(
            [dt = CRef<CTexture>(dst), st = CRef<CTexture>(src), dstSub, srcSub,
             srgb = f->is(FormatFlag::Srgb)](CGLExecutor& e)
            {
                e.enterTransfer("resolve to", dt.get());
                // The sRGB choice comes from the format argument, because either texture's own
                // format may differ from it within the family.
                e.prepareForTransfer(srgb);
                const GLuint read = e.scratchFramebuffer(0);
                const GLuint draw = e.scratchFramebuffer(1);
                const SSubresourceLayout& s = st->layout(srcSub);
                const SSubresourceLayout& d = dt->layout(dstSub);
                auto attach = [](GLuint fbo, CTexture& t, const SSubresourceLayout& l)
                {
                    // For array textures one layer has to be named, or the whole level would be
                    // attached as a layered image.
                    if (t.glTarget() == GL_TEXTURE_2D_ARRAY || t.glTarget() == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
                    {
                        glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, t._glName(), GLint(l.m_mip),
                                                       GLint(l.m_layer));
                    }
                    else
                    {
                        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, t._glName(), GLint(l.m_mip));
                    }
                };
                attach(read, *st, s);
                attach(draw, *dt, d);
                glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
                glNamedFramebufferDrawBuffer(draw, GL_COLOR_ATTACHMENT0);
                // Blitting from a multisampled to a single-sampled framebuffer resolves the
                // samples. OpenGL requires both rectangles to have the same size in that case,
                // which the check before the submit ensures.
                glBlitNamedFramebuffer(read, draw, 0, 0, GLint(s.m_width), GLint(s.m_height), 0, 0, GLint(d.m_width),
                                       GLint(d.m_height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
                // Attaching name 0 detaches the textures. The scratch framebuffers outlive this
                // command, and a texture left attached would keep its storage even after it is
                // deleted.
                glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, 0, 0);
                glNamedFramebufferTexture(draw, GL_COLOR_ATTACHMENT0, 0, 0);
            });
        return TResult::Ok;
    }

    TResult CDeviceContext::generateMips(CShaderResourceView* view)
    {
        // The view must look at a texture whose resource was created with the GenerateMips flag; a
        // buffer view has no texture and is refused.
        if (view == nullptr || view->texture() == nullptr || !(view->resource()->miscFlags() & Misc::GenerateMips))
        {
            return TResult::InvalidArg;
        }
        _submit(
            [v = CRef<CShaderResourceView>(view)](CGLExecutor& e)
            {
                e.enterTransfer("mips", v->resource());
                // A view of one mip has nothing to fill. The mip chain gets the first try, and
                // OpenGL's own generation is used when it answers false.
                if (v->mipCount() > 1 && !e.mipChain().generate(e, *v))
                {
                    e.prepareForTransfer(false);
                    glGenerateTextureMipmap(v->_glView());
                }
            });
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------
    // Maps.

    TResult CDeviceContext::map(CResource* resource, std::uint32_t subresource, TMap type, std::uint32_t flags,
                                SMappedSubresource* mapped)
    {
        // Cleared before any check, so a refused call leaves the caller with an empty result and
        // not with stale pointers.
        if (mapped)
        {
            *mapped = SMappedSubresource();
        }
        // The type may come from a cast integer, so its range is checked. Keeping it between 1 and
        // 5 also leaves 0 free, which m_mapped uses for a subresource that is not mapped.
        if (resource == nullptr || subresource >= resource->subresourceCount() || (flags & ~MapFlag::DoNotWait) ||
            static_cast<std::uint32_t>(type) < 1 || static_cast<std::uint32_t>(type) > 5)
        {
            return TResult::InvalidArg;
        }
        const bool discard = type == TMap::WriteDiscard;
        const bool noOverwrite = type == TMap::WriteNoOverwrite;
        const bool isBuffer = resource->getType() == TResourceDimension::Buffer;
        switch (resource->usage())
        {
        case TUsage::Dynamic:
            if (!discard && !noOverwrite)
            {
                return TResult::InvalidArg;
            }
            // No-overwrite is for buffers only, and for constant buffers and shader resource
            // buffers just when the device's options report support. A buffer with both bind flags
            // needs both options.
            if (noOverwrite)
            {
                const std::uint32_t bind = resource->bindFlags();
                const SFeatureDataOptions& o = m_device->options();
                if (!isBuffer || ((bind & Bind::ConstantBuffer) && !o.m_mapNoOverwriteOnDynamicConstantBuffer) ||
                    ((bind & Bind::ShaderResource) && !o.m_mapNoOverwriteOnDynamicBufferSRV))
                {
                    return TResult::InvalidArg;
                }
            }
            // Waiting is never needed for these maps, so asking not to wait is refused, as on the platform.
            if (flags & MapFlag::DoNotWait)
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Staging:
        {
            const std::uint32_t cpu = resource->cpuAccessFlags();
            const bool read = type == TMap::Read || type == TMap::ReadWrite;
            const bool write = type == TMap::Write || type == TMap::ReadWrite;
            // The map type must fit the CPU access the resource was created with, so ReadWrite
            // needs both flags. A deferred context cannot map staging memory, since its work runs
            // later and there is nothing it could wait for.
            if (discard || noOverwrite || (read && !(cpu & CpuAccess::Read)) || (write && !(cpu & CpuAccess::Write)) ||
                m_type == TDeviceContextType::Deferred)
            {
                return TResult::InvalidArg;
            }
            break;
        }
        default:
            return TResult::InvalidArg;
        }
        // Tested before any map state changes; otherwise a call without a place for the result
        // would leave the subresource marked as mapped.
        if (mapped == nullptr)
        {
            return TResult::InvalidArg;
        }
        const SSubresourceLayout& l = resource->layout(subresource);

        if (m_type == TDeviceContextType::Deferred)
        {
            // The key holds a raw pointer. The references in m_deferredKeep stop a new resource
            // from appearing at the same address and finding an old block.
            const auto key = std::make_pair(resource, subresource);
            auto it = m_deferredBlocks.find(key);
            if (noOverwrite && it == m_deferredBlocks.end())
            {
                // A deferred no-overwrite map continues a write-discard map of the same command list.
                return TResult::InvalidArg;
            }
            if (m_deferredMapped.count(key))
            {
                return TResult::InvalidArg;
            }
            if (discard)
            {
                // A discard starts from zeros, so bytes the caller leaves unwritten do not carry
                // over from an earlier map. This may also move the block, which ends the use of
                // pointers from earlier maps of the same key.
                m_deferredBlocks[key].assign(l.m_size, 0);
                m_deferredKeep.emplace_back(resource);
            }
            m_deferredMapped[key] = type;
            // The pointer stays valid while other resources are mapped, because a std::map does
            // not move its elements on insertion.
            mapped->m_data = m_deferredBlocks[key].data();
            mapped->m_rowPitch = l.m_rowPitch;
            mapped->m_depthPitch = l.m_depthPitch;
            return TResult::Ok;
        }

        {
            std::lock_guard lock(resource->m_mapLock);
            // One map at a time per subresource; the stored type is nonzero until unmap clears it.
            if (resource->m_mapped[subresource] != 0)
            {
                return TResult::InvalidArg;
            }
        }
        if (resource->usage() == TUsage::Staging)
        {
            CGLQueue& gl = m_device->_gl();
            if (flags & MapFlag::DoNotWait)
            {
                // Busy is answered before anything is marked as mapped, so the caller can simply
                // try again. _consumeBusyMap can bring about this answer even when the work is
                // done.
                if (m_device->_consumeBusyMap() || !gl.isDone(resource->_lastUse()))
                {
                    return TResult::DxgiWasStillDrawing;
                }
            }
            else
            {
                // Commands copy into and out of staging memory on the OpenGL thread, so the
                // pointer may be handed out only after the last of them has run.
                gl.waitFor(resource->_lastUse());
            }
        }
        if (isBuffer && static_cast<CBuffer*>(resource)->writesStorage())
        {
            // While no posted command reads or writes the buffer, a no-overwrite map writes its OpenGL storage
            // (memory of our own) in place: no shadow, no copy back, no upload. Other maps bring the shadow up to
            // that storage first, which nothing posted writes meanwhile.
            auto* b = static_cast<CBuffer*>(resource);
            std::uint8_t* storage = b->storage();
            const bool idle = storage != nullptr && m_device->_gl().isDone(b->_lastUse());
            std::lock_guard lock(b->m_mapLock);
            if (noOverwrite && idle)
            {
                // From here the storage is the only up-to-date copy and the shadow is behind.
                // m_mappedStorage tells unmap that there is nothing to upload.
                b->m_mirrorState = CBuffer::TMirror::InStorage;
                b->m_mappedStorage = true;
                resource->m_mapped[subresource] = static_cast<std::uint8_t>(type);
                mapped->m_data = storage;
                mapped->m_rowPitch = l.m_rowPitch;
                mapped->m_depthPitch = l.m_depthPitch;
                return TResult::Ok;
            }
            // Reached by a discard, or by a no-overwrite map while the buffer is in use, after
            // earlier writes went straight to the storage. Without this copy the shadow would lack
            // those writes and the next upload could put old bytes over them.
            if (b->m_mirrorState == CBuffer::TMirror::InStorage)
            {
                std::memcpy(b->memory(0), storage, b->desc().m_byteWidth);
                b->m_mirrorState = CBuffer::TMirror::InShadow;
            }
        }
        if (noOverwrite && isBuffer)
        {
            // Copies or command lists wrote the buffer behind the shadow's back: it is refreshed from the
            // current OpenGL buffer, so that no-overwrite maps see (and keep) the present contents.
            auto* b = static_cast<CBuffer*>(resource);
            CBuffer::TMirror state;
            {
                std::lock_guard lock(b->m_mapLock);
                state = b->m_mirrorState;
            }
            std::uint8_t* shadow = b->memory(0);
            const std::uint32_t size = b->desc().m_byteWidth;
            if (state == CBuffer::TMirror::Unknown)
            {
                // The shadow must be filled before its address is given out, so this goes through
                // sync and not through _submit. Running in the queue also places the read after
                // the copies posted before it.
                m_device->_gl().sync([b, shadow, size](CGLExecutor&)
                                     { glGetNamedBufferSubData(b->_glCurrent(), 0, size, shadow); });
            }
            std::uint8_t* view = nullptr;
            {
                std::lock_guard lock(b->m_mapLock);
                // The OpenGL buffer holds the shadow when it was refreshed, or holds what the mirror holds
                // (which the shadow holds too: every no-overwrite write reached both).
                view = b->m_memory.beginWrite();
                // With a view the memory itself tracks which pages get written, and unmap asks it
                // for the span. A null view leads to the slower way below, which compares the
                // shadow with a mirror.
                if (view != nullptr)
                {
                    b->m_mirrorState = CBuffer::TMirror::InShadow;
                    resource->m_mapped[subresource] = static_cast<std::uint8_t>(type);
                }
            }
            if (view != nullptr)
            {
                mapped->m_data = view;
                mapped->m_rowPitch = l.m_rowPitch;
                mapped->m_depthPitch = l.m_depthPitch;
                return TResult::Ok;
            }
            // The mirror holds what the OpenGL buffer holds, so that unmap can find the changed
            // bytes. If it is already current from an earlier map, it is kept and the copy is
            // saved.
            if (state != CBuffer::TMirror::InMirror)
            {
                // Pages the shadow never touched hold zeros, as the fresh mirror does.
                std::vector<std::uint8_t> touched;
                b->m_memory.touchedPages(touched);
                const std::size_t page = CZeroedMemory::pageSize();
                std::lock_guard lock(b->m_mapLock);
                b->m_mirror.allocate(size);
                for (std::size_t i = 0; i < touched.size(); ++i)
                {
                    if (touched[i] != 0)
                    {
                        const std::size_t at = i * page;
                        // The last page may be partial: with size 10000 and 4096-byte pages, page
                        // 2 starts at 8192 and copies 1808 bytes.
                        std::memcpy(b->m_mirror.data() + at, shadow + at, std::min<std::size_t>(page, size - at));
                    }
                }
                b->m_mirrorState = CBuffer::TMirror::InMirror;
            }
        }
        {
            // Common end for staging resources, textures, discards and no-overwrite maps that use
            // the mirror. The pointer is the staging memory itself or the shadow.
            std::lock_guard lock(resource->m_mapLock);
            resource->m_mapped[subresource] = static_cast<std::uint8_t>(type);
        }
        mapped->m_data = resource->memory(subresource);
        mapped->m_rowPitch = l.m_rowPitch;
        mapped->m_depthPitch = l.m_depthPitch;
        return TResult::Ok;
    }

    void CDeviceContext::unmap(CResource* resource, std::uint32_t subresource)
    {
        if (resource == nullptr || subresource >= resource->subresourceCount())
        {
            return;
        }
        if (m_type == TDeviceContextType::Deferred)
        {
            const auto key = std::make_pair(resource, subresource);
            auto it = m_deferredMapped.find(key);
            if (it == m_deferredMapped.end())
            {
                return;
            }
            // Only the mark goes; the block stays in m_deferredBlocks, so a later no-overwrite map
            // in the same recording finds the earlier writes.
            m_deferredMapped.erase(it);
            // A snapshot, because a later map may write the same block before the list is
            // executed. The whole block is sent for a no-overwrite map too, since no differences
            // are tracked while recording.
            auto data = std::make_shared<std::vector<std::uint8_t>>(m_deferredBlocks[key]);
            _submit(
                [r = CRef<CResource>(resource), subresource, data](CGLExecutor&)
                {
                    if (r->getType() == TResourceDimension::Buffer)
                    {
                        static_cast<CBuffer*>(r.get())->_glUpload(0, data->data(), std::uint32_t(data->size()));
                    }
                    else
                    {
                        auto* t = static_cast<CTexture*>(r.get());
                        const SSubresourceLayout& l = t->layout(subresource);
                        t->_glWrite(subresource, t->wholeBox(subresource), data->data(), l.m_rowPitch, l.m_depthPitch);
                    }
                },
                {resource});
            return;
        }
        std::uint8_t type;
        bool inStorage = false;
        {
            std::lock_guard lock(resource->m_mapLock);
            // Type and mark are taken and cleared under one lock, so a second unmap of the same
            // subresource reads 0 and returns below.
            type = resource->m_mapped[subresource];
            resource->m_mapped[subresource] = 0;
            if (type != 0 && resource->getType() == TResourceDimension::Buffer)
            {
                // The map wrote the OpenGL storage itself: nothing to send.
                auto* b = static_cast<CBuffer*>(resource);
                inStorage = b->m_mappedStorage;
                b->m_mappedStorage = false;
            }
        }
        // Nothing to send: the subresource was not mapped, the writes went into the storage, or it
        // is a staging resource, whose memory is the data.
        if (type == 0 || inStorage || resource->usage() != TUsage::Dynamic)
        {
            return;
        }
        const SSubresourceLayout& l = resource->layout(subresource);
        const std::uint8_t* shadow = resource->memory(subresource);
        const bool discard = static_cast<TMap>(type) == TMap::WriteDiscard;
        if (resource->getType() == TResourceDimension::Buffer)
        {
            // A discard replaces the contents, so it sends everything the shadow may hold; a no-overwrite map
            // sends only the bytes that differ from what the OpenGL buffer holds. Where the OpenGL buffer is known
            // to hold what the shadow held, pages the shadow never touched were zero then and now.
            auto* b = static_cast<CBuffer*>(resource);
            // The span starts as the whole buffer and stays so while the state is Unknown: the
            // OpenGL buffer may then hold nonzero bytes where the shadow has untouched zeros, so
            // no page may be left out.
            std::size_t first = 0;
            std::size_t last = l.m_size;
            std::vector<std::uint8_t> touched;
            const std::size_t page = CZeroedMemory::pageSize();
            {
                std::lock_guard lock(b->m_mapLock);
                if (b->m_memory.isWriting())
                {
                    // Only the pages written through the view go.
                    b->m_memory.endWrite(first, last);
                    // No page was written through the view, so the OpenGL buffer already holds the
                    // contents and no command is posted.
                    if (first >= last)
                    {
                        return;
                    }
                    b->m_mirrorState = CBuffer::TMirror::InShadow;
                }
                else
                {
                    if (b->m_mirrorState != CBuffer::TMirror::Unknown)
                    {
                        b->m_memory.touchedPages(touched);
                    }
                    if (!discard && b->m_mirrorState == CBuffer::TMirror::InMirror)
                    {
                        std::vector<std::uint8_t> mirrorTouched;
                        b->m_mirror.touchedPages(mirrorTouched);
                        for (std::size_t i = 0; i < touched.size() && i < mirrorTouched.size(); ++i)
                        {
                            // A page can be skipped only if it is zero on both sides, so the flags
                            // are joined: 1, 0 in the shadow and 0, 1 in the mirror give 1, 1.
                            touched[i] |= mirrorTouched[i];
                        }
                        // One span is sent, from the first to the last change, with the equal
                        // bytes between them. Changes at bytes 100 and 5000 give first = 100 and
                        // last = 5001, an upload of 4901 bytes.
                        first = firstDifference(shadow, b->m_mirror.data(), l.m_size, touched, page);
                        if (first == l.m_size)
                        {
                            return;
                        }
                        last = lastDifference(shadow, b->m_mirror.data(), first, l.m_size, touched, page);
                        // Brings the mirror level with what the upload will put into the OpenGL
                        // buffer. Otherwise the next unmap would find the same bytes changed and
                        // send them again.
                        std::memcpy(b->m_mirror.data() + first, shadow + first, last - first);
                    }
                    else
                    {
                        if (b->m_mirrorState != CBuffer::TMirror::Unknown)
                        {
                            first = touchedFrom(touched, page, l.m_size);
                            last = touchedTo(touched, page, l.m_size);
                            if (first >= last)
                            {
                                // With no touched page the helpers return size and 0, a reversed
                                // span that the vector below cannot be built from, so it is turned
                                // into an empty one.
                                first = last = 0;
                            }
                        }
                        // After this upload the shadow matches the OpenGL buffer and the mirror
                        // does not, so the next no-overwrite map that needs the mirror rebuilds it
                        // from the shadow.
                        b->m_mirrorState = CBuffer::TMirror::InShadow;
                    }
                }
            }
            // The bytes are copied because the caller may map the buffer again and write the
            // shadow before the command has run.
            auto data = std::make_shared<std::vector<std::uint8_t>>(shadow + first, shadow + last);
            // first is the offset in the buffer as well as in the shadow, so the bytes land where
            // they were written.
            _submit([b = CRef<CBuffer>(b), data, first](CGLExecutor&)
                    { b->_glUpload(std::uint32_t(first), data->data(), std::uint32_t(data->size())); },
                    {b});
            return;
        }
        // A texture's shadow holds the whole subresource; the OpenGL side gets a copy.
        auto data = std::make_shared<std::vector<std::uint8_t>>(shadow, shadow + l.m_size);
        // Textures have no difference tracking, and no-overwrite maps of them are refused, so each
        // upload follows a discard and replaces the whole subresource, using the layout's own
        // pitches.
        _submit(
            [r = CRef<CResource>(resource), subresource, data](CGLExecutor&)
            {
                auto* t = static_cast<CTexture*>(r.get());
                const SSubresourceLayout& lay = t->layout(subresource);
                t->_glWrite(subresource, t->wholeBox(subresource), data->data(), lay.m_rowPitch, lay.m_depthPitch);
            });
    }
} // namespace Orvane::D3D11
