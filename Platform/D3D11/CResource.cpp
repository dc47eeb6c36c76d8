/*
 * Gives buffers and textures their CPU memory and their OpenGL objects, and moves data between the
 * two. Constructors work out the subresource layouts and allocate CPU memory for staging and
 * dynamic resources; the methods starting with _gl call OpenGL and need its context current;
 * destructors hand the object names to the device for deletion. Transfers look up a subresource in
 * m_layouts, turn its box and layer into OpenGL coordinates, and repack rows or reorder
 * depth-stencil bits where the two sides differ.
 */
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/Format.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

#ifndef GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD
#define GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD 0x9160
#endif

namespace Orvane::D3D11
{
    CResource::CResource(CDevice* device, TResourceDimension dimension, TUsage usage, std::uint32_t bind,
                         std::uint32_t cpu, std::uint32_t misc)
        : CDeviceChild(device), m_dimension(dimension), m_usage(usage), m_bindFlags(bind), m_cpuAccessFlags(cpu),
          m_miscFlags(misc)
    {
    }

    // Raises m_lastUse to the sequence and does not lower it: with 7 stored, marking 5 changes
    // nothing. A failed exchange reloads the stored value, so a larger number set by another
    // thread meanwhile ends the loop.
    void CResource::_markUse(std::uint64_t sequence)
    {
        std::uint64_t previous = m_lastUse.load();
        while (previous < sequence && !m_lastUse.compare_exchange_weak(previous, sequence))
        {
        }
    }

    void CResource::_allocateMemory(bool trackable, bool fromHeap)
    {
        std::size_t total = 0;
        // Gives each layout its offset in one shared block. Sizes of 20 and 8 get offsets 0 and 32
        // and a total of 40; the last one is not padded.
        for (SSubresourceLayout& l : m_layouts)
        {
            // Subresources start on 16-byte boundaries, as mapped memory does on the platform.
            total = (total + 15) & ~std::size_t(15);
            l.m_offset = total;
            total += l.m_size;
        }
        m_memory.allocate(total, trackable, false, fromHeap);
    }

    // ---------------------------------------------------------------------------------------------------

    CBuffer::CBuffer(CDevice* device, const SBufferDesc& desc)
        : CResource(device, TResourceDimension::Buffer, desc.m_usage, desc.m_bindFlags, desc.m_cpuAccessFlags,
                    desc.m_miscFlags),
          m_desc(desc)
    {
        // A buffer is a single subresource, one row whose pitches and size all equal its byte
        // width.
        SSubresourceLayout l;
        l.m_width = desc.m_byteWidth;
        l.m_rowPitch = desc.m_byteWidth;
        l.m_depthPitch = desc.m_byteWidth;
        l.m_size = desc.m_byteWidth;
        m_layouts.push_back(l);
        m_mapped.assign(1, 0);
        // Buffers of the other usages get no CPU memory here.
        if (desc.m_usage == TUsage::Staging || desc.m_usage == TUsage::Dynamic)
        {
            // A no-overwrite map of megabytes finds the pages it wrote instead of comparing the whole buffer.
            _allocateMemory(desc.m_usage == TUsage::Dynamic && desc.m_byteWidth >= TrackedWritesFrom);
        }
        if (desc.m_usage == TUsage::Dynamic)
        {
            // A new OpenGL buffer holds the initial data or zeros, as the shadow does.
            m_mirrorState = TMirror::InShadow;
        }
    }

    CBuffer::~CBuffer()
    {
        if (m_glBuffer != 0 && m_glMemory)
        {
            // The driver may still read pinned memory for work it has not finished; the memory goes with the
            // deletion, after the finish.
            m_device->_glDelete(
                [name = m_glBuffer, memory = m_glMemory]
                {
                    glDeleteBuffers(1, &name);
                    glFinish();
                });
        }
        else if (m_glBuffer != 0)
        {
            m_device->_glDelete([name = m_glBuffer] { glDeleteBuffers(1, &name); });
        }
        if (!m_glStd140Copies.empty())
        {
            // The names are gathered so that one deletion command covers all the copies.
            std::vector<GLuint> names;
            for (const SGLStd140Copy& c : m_glStd140Copies)
            {
                names.push_back(c.m_buffer);
            }
            m_device->_glDelete([names] { glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data()); });
        }
    }

    void CBuffer::invalidateMirror()
    {
        // The state is changed under the map lock, so code holding that lock sees it stay the same
        // throughout.
        std::lock_guard lock(m_mapLock);
        m_mirrorState = TMirror::Unknown;
    }

    bool CBuffer::writesStorage() const
    {
        // The bind flags are compared whole, not tested for a bit: a buffer that is bindable as a
        // vertex buffer and as something else does not qualify, nor does one with any misc flag.
        return m_desc.m_usage == TUsage::Dynamic && m_desc.m_byteWidth >= PinnedFrom && m_desc.m_miscFlags == 0 &&
               m_desc.m_bindFlags == Bind::VertexBuffer;
    }

    std::size_t CBuffer::memoryFootprint() const
    {
        // A staging buffer has only its CPU memory. For the others the OpenGL buffer adds the byte
        // width again, on top of the shadow and the mirror.
        const std::size_t gl = m_usage == TUsage::Staging ? 0 : m_desc.m_byteWidth;
        return m_memory.size() + m_mirror.size() + gl;
    }

    namespace
    {
        bool driverTakesPinnedMemory()
        {
            // Asked once, on the first call, which therefore needs a current context; the answer
            // then serves the whole process.
            static const bool pinned = []
            {
                GLint count = 0;
                glGetIntegerv(GL_NUM_EXTENSIONS, &count);
                // A core profile has no single extension string, so the names are read one by one.
                for (GLint i = 0; i < count; ++i)
                {
                    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
                    if (name != nullptr && std::strcmp(name, "GL_AMD_pinned_memory") == 0)
                    {
                        return true;
                    }
                }
                return false;
            }();
            return pinned;
        }
    } // namespace

    // Creates the OpenGL buffer, on memory of ours if it is large enough and the driver takes it,
    // otherwise with ordinary storage. Initial data, when given, must cover the whole byte width.
    void CBuffer::_glCreate(const std::vector<std::uint8_t>* initial)
    {
        if ((bindFlags() & Bind::ConstantBuffer) != 0)
        {
            // A copy of the constants is kept on the CPU, zeros where no initial data is given.
            // m_glConstantsKnown says whether it still matches the OpenGL buffer.
            m_glConstants.assign(m_desc.m_byteWidth, 0);
            if (initial != nullptr)
            {
                std::memcpy(m_glConstants.data(), initial->data(), std::min<std::size_t>(initial->size(), m_desc.m_byteWidth));
            }
            m_glConstantsKnown = true;
        }
        if (m_desc.m_byteWidth >= PinnedFrom && driverTakesPinnedMemory())
        {
            auto memory = std::make_shared<CZeroedMemory>();
            memory->allocate(m_desc.m_byteWidth, false, true);
            if (initial != nullptr)
            {
                std::memcpy(memory->data(), initial->data(), m_desc.m_byteWidth);
            }
            // Old errors are drained first, so that the check after the calls speaks of these
            // calls alone.
            while (glGetError() != GL_NO_ERROR)
            {
            }
            glCreateBuffers(1, &m_glBuffer);
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, m_glBuffer);
            // With this target the driver uses the given memory as the buffer's storage instead of
            // copying it, so the memory has to outlive the buffer.
            glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, m_desc.m_byteWidth, memory->data(), GL_DYNAMIC_DRAW);
            glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
            if (glGetError() == GL_NO_ERROR)
            {
                m_glMemory = std::move(memory);
                // The release order publishes the pointer after the memory has been filled, for
                // threads that load it with acquire.
                m_storage.store(m_glMemory->data(), std::memory_order_release);
                // Maps write this storage without passing through here.
                m_glConstantsKnown = false;
                return;
            }
            // The driver refused the memory. The name is dropped and an ordinary buffer made
            // below; the memory itself is freed when this block ends.
            glDeleteBuffers(1, &m_glBuffer);
            m_glBuffer = 0;
        }
        glCreateBuffers(1, &m_glBuffer);
        // This storage cannot be resized later, and GL_DYNAMIC_STORAGE_BIT is what permits the
        // glNamedBufferSubData call in _glUpload.
        glNamedBufferStorage(m_glBuffer, m_desc.m_byteWidth, initial != nullptr ? initial->data() : nullptr,
                             GL_DYNAMIC_STORAGE_BIT);
    }

    void CBuffer::_glUpload(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size)
    {
        if (m_glBuffer == 0)
        {
            return;
        }
        // Counted even for an upload of no bytes.
        ++m_glGeneration;
        if (size != 0)
        {
            glNamedBufferSubData(m_glBuffer, offset, size, data);
            // Comparing with the space left avoids a sum that could wrap, and the first test keeps
            // the subtraction from going below zero. With a copy of 256 bytes, offset 240 and size
            // 32 fail because only 16 are left, and the copy is then marked as unknown.
            if (m_glConstantsKnown && offset <= m_glConstants.size() && size <= m_glConstants.size() - offset)
            {
                std::memcpy(m_glConstants.data() + offset, data, size);
            }
            else
            {
                m_glConstantsKnown = false;
            }
        }
    }

    // ---------------------------------------------------------------------------------------------------

    namespace
    {
        // Direct3D keeps depth in the low 24 bits and stencil in the top 8, while OpenGL's 24_8
        // type has depth on top: 0xAB123456 becomes 0x123456AB.
        std::uint32_t toGL(std::uint32_t d3d)
        {
            return ((d3d & 0xFFFFFFu) << 8) | (d3d >> 24);
        }
        std::uint32_t fromGL(std::uint32_t gl)
        {
            // The inverse of toGL: 0x123456AB becomes 0xAB123456 again.
            return (gl >> 8) | ((gl & 0xFFu) << 24);
        }
    } // namespace

    // Settles the OpenGL formats and target, then the layout of each subresource. The OpenGL
    // texture itself is made later by _glCreate.
    CTexture::CTexture(CDevice* device, const STextureInfo& info, std::uint32_t interfaceVersion)
        : CResource(device, info.m_dimension, info.m_usage, info.m_bindFlags, info.m_cpuAccessFlags, info.m_miscFlags),
          m_info(info), m_formatInfo(findFormat(info.m_format))
    {
        m_interfaceVersion = interfaceVersion;
        // The format must be one that findFormat knows, as the result is used without a test.
        const SFormatInfo& f = *m_formatInfo;
        // A format that is not itself a depth format still gets depth storage if it has one and
        // the texture is bound as depth-stencil.
        m_depthStorage =
            f.is(FormatFlag::Depth) || (f.m_glDepthStorage != 0 && (info.m_bindFlags & Bind::DepthStencil));
        m_glInternal = m_depthStorage ? f.m_glDepthStorage : f.m_glInternal;
        m_glTransferFormat = f.m_glFormat;
        m_glTransferType = f.m_glType;
        m_swapD24S8 = f.is(FormatFlag::SwapD24S8);
        // With depth storage the transfer format has to be a depth one too, so the values taken
        // from the format table are replaced.
        if (m_depthStorage)
        {
            switch (m_glInternal)
            {
            case GL_DEPTH_COMPONENT32F:
                m_glTransferFormat = GL_DEPTH_COMPONENT;
                m_glTransferType = GL_FLOAT;
                break;
            case GL_DEPTH_COMPONENT16:
                m_glTransferFormat = GL_DEPTH_COMPONENT;
                m_glTransferType = GL_UNSIGNED_SHORT;
                break;
            case GL_DEPTH24_STENCIL8:
                m_glTransferFormat = GL_DEPTH_STENCIL;
                m_glTransferType = GL_UNSIGNED_INT_24_8;
                // The packed 24/8 storage needs the bits reordered even when the format does not
                // carry the flag.
                m_swapD24S8 = true;
                break;
            default:
                m_glTransferFormat = GL_DEPTH_STENCIL;
                // Here a texel is a float followed by a word with the stencil in its low 8 bits.
                m_glTransferType = GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
                break;
            }
        }

        // Cubes are kept as 2D arrays with one layer per face.
        const bool array = info.m_arraySize > 1 || (info.m_miscFlags & Misc::TextureCube);
        switch (info.m_dimension)
        {
        case TResourceDimension::Texture1D:
            // Only the array size counts for 1D textures; the cube flag plays no part.
            m_glTarget = info.m_arraySize > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
            break;
        case TResourceDimension::Texture3D:
            m_glTarget = GL_TEXTURE_3D;
            break;
        default:
            if (info.m_sampleDesc.m_count > 1)
            {
                m_glTarget = array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
            }
            else
            {
                m_glTarget = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
            }
            break;
        }

        // All mips of a layer come before the next layer, so the index is mip + layer * mipLevels:
        // with 3 mips, mip 1 of layer 2 is 7.
        for (std::uint32_t layer = 0; layer < info.m_arraySize; ++layer)
        {
            for (std::uint32_t mip = 0; mip < info.m_mipLevels; ++mip)
            {
                SSubresourceLayout l;
                l.m_mip = mip;
                l.m_layer = layer;
                l.m_width = mipDimension(info.m_width, mip);
                l.m_height = mipDimension(info.m_height, mip);
                l.m_depth = mipDimension(info.m_depth, mip);
                l.m_rowPitch = rowPitch(f, l.m_width);
                // Pitches are tight. A row pitch of 64 with 8 rows gives a depth pitch of 512, and
                // a depth of 4 a size of 2048.
                l.m_depthPitch = l.m_rowPitch * rowCount(f, l.m_height);
                l.m_size = std::size_t(l.m_depthPitch) * l.m_depth;
                m_layouts.push_back(l);
            }
        }
        m_mapped.assign(m_layouts.size(), 0);
        if (info.m_usage == TUsage::Staging || info.m_usage == TUsage::Dynamic)
        {
            // A staging texture is written whole, by each copy into it or by the application before a copy out:
            // from the heap, whose freed pages the next one reuses, instead of a mapping of its own whose pages
            // fault one at a time (a full-HD read back spent most of its time faulting).
            _allocateMemory(false, info.m_usage == TUsage::Staging);
        }
    }

    CTexture::~CTexture()
    {
        // The name is 0 for staging textures and for those whose _glCreate has not run.
        if (m_glName != 0)
        {
            m_device->_glDelete([name = m_glName] { glDeleteTextures(1, &name); });
        }
    }

    SBox CTexture::wholeBox(std::uint32_t subresource) const
    {
        const SSubresourceLayout& l = m_layouts[subresource];
        // The far edges are exclusive, so right minus left is the width.
        return SBox{0, 0, 0, l.m_width, l.m_height, l.m_depth};
    }

    // Allocates all levels and layers at once, then writes the initial data, if any, through
    // _glWrite.
    void CTexture::_glCreate(const std::vector<std::vector<std::uint8_t>>* initial)
    {
        // Staging textures live in CPU memory only. Their name stays 0, which makes _glWrite and
        // _glRead return at once.
        if (m_info.m_usage == TUsage::Staging)
        {
            return;
        }
        glCreateTextures(m_glTarget, 1, &m_glName);
        const STextureInfo& i = m_info;
        const GLsizei levels = static_cast<GLsizei>(i.m_mipLevels);
        const GLsizei layers = static_cast<GLsizei>(i.m_arraySize);
        switch (m_glTarget)
        {
        case GL_TEXTURE_1D:
            glTextureStorage1D(m_glName, levels, m_glInternal, i.m_width);
            break;
        case GL_TEXTURE_1D_ARRAY:
            // The layers of a 1D array take the place of the height; those of a 2D array take the
            // place of the depth below. glRegion follows the same rule.
            glTextureStorage2D(m_glName, levels, m_glInternal, i.m_width, layers);
            break;
        case GL_TEXTURE_2D:
            glTextureStorage2D(m_glName, levels, m_glInternal, i.m_width, i.m_height);
            break;
        case GL_TEXTURE_2D_ARRAY:
            glTextureStorage3D(m_glName, levels, m_glInternal, i.m_width, i.m_height, layers);
            break;
        case GL_TEXTURE_2D_MULTISAMPLE:
            glTextureStorage2DMultisample(m_glName, i.m_sampleDesc.m_count, m_glInternal, i.m_width, i.m_height,
                                          GL_TRUE);
            break;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            glTextureStorage3DMultisample(m_glName, i.m_sampleDesc.m_count, m_glInternal, i.m_width, i.m_height, layers,
                                          GL_TRUE);
            break;
        case GL_TEXTURE_3D:
            glTextureStorage3D(m_glName, levels, m_glInternal, i.m_width, i.m_height, i.m_depth);
            break;
        default:
            break;
        }
        // Multisample textures have a single level and were allocated without a level count.
        if (m_glTarget != GL_TEXTURE_2D_MULTISAMPLE && m_glTarget != GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        {
            // Level numbers start at 0, so 4 levels give a maximum of 3.
            glTextureParameteri(m_glName, GL_TEXTURE_MAX_LEVEL, levels - 1);
        }
        if (initial != nullptr)
        {
            // The initial data needs one tightly packed entry per subresource, in the order of
            // m_layouts.
            for (std::uint32_t s = 0; s < m_layouts.size(); ++s)
            {
                const SSubresourceLayout& l = m_layouts[s];
                _glWrite(s, wholeBox(s), (*initial)[s].data(), l.m_rowPitch, l.m_depthPitch);
            }
        }
    }

    namespace
    {
        // Offsets and sizes of a box in OpenGL's terms for a texture target: array layers move to y (1D
        // arrays) or z (2D arrays).
        struct SGLRegion
        {
            GLint x, y, z;
            GLsizei w, h, d;
        };

        // For a 1D array, a box from 4 to 12 in layer 3 becomes x 4, width 8, y 3, height 1. For
        // targets that are not arrays the box passes through unchanged and the layer is ignored.
        SGLRegion glRegion(GLenum target, const SBox& box, std::uint32_t layer)
        {
            SGLRegion r{GLint(box.m_left),
                        GLint(box.m_top),
                        GLint(box.m_front),
                        GLsizei(box.m_right - box.m_left),
                        GLsizei(box.m_bottom - box.m_top),
                        GLsizei(box.m_back - box.m_front)};
            if (target == GL_TEXTURE_1D_ARRAY)
            {
                r.y = GLint(layer);
                r.h = 1;
            }
            else if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
            {
                r.z = GLint(layer);
                r.d = 1;
            }
            return r;
        }
    } // namespace

    // Writes a box of one subresource from memory with the given pitches. The data pointer stands
    // for the first texel of the box, not of the subresource.
    void CTexture::_glWrite(std::uint32_t subresource, const SBox& box, const std::uint8_t* data,
                            std::uint32_t srcRowPitch, std::uint32_t srcDepthPitch)
    {
        if (m_glName == 0)
        {
            return;
        }
        const SFormatInfo& f = *m_formatInfo;
        const SSubresourceLayout& l = m_layouts[subresource];
        const std::uint32_t width = box.m_right - box.m_left;
        // Counted in stored rows, which for block-compressed formats are rows of blocks and not of
        // texels.
        const std::uint32_t rows = rowCount(f, box.m_bottom - box.m_top);
        const std::uint32_t depth = box.m_back - box.m_front;
        const std::uint32_t tightRow = rowPitch(f, width);
        // Rows that already follow each other go to OpenGL as they stand; others are packed first.
        const bool packed = !m_swapD24S8 && (rows <= 1 || srcRowPitch == tightRow) &&
                            (depth <= 1 || srcDepthPitch == std::size_t(tightRow) * rows);
        std::vector<std::uint8_t> tight;
        const std::uint8_t* pixels = data;
        if (!packed)
        {
            // Widened to size_t before multiplying, so that large boxes do not overflow 32 bits.
            tight.resize(std::size_t(tightRow) * rows * depth);
            pixels = tight.data();
            for (std::uint32_t z = 0; z < depth; ++z)
            {
                for (std::uint32_t y = 0; y < rows; ++y)
                {
                    // With a source pitch of 64 and a tight row of 48, row 2 is read at 128 and
                    // written at 96.
                    std::memcpy(&tight[(std::size_t(z) * rows + y) * tightRow],
                                data + std::size_t(z) * srcDepthPitch + std::size_t(y) * srcRowPitch, tightRow);
                }
            }
        }
        // The swap rules out the packed case above, so tight holds the whole box here and the
        // caller's data is not changed.
        if (m_swapD24S8)
        {
            for (std::size_t i = 0; i + 4 <= tight.size(); i += 4)
            {
                std::uint32_t v;
                // Copied through a local because a byte array does not promise the alignment of a
                // 32-bit value.
                std::memcpy(&v, &tight[i], 4);
                v = toGL(v);
                std::memcpy(&tight[i], &v, 4);
            }
        }
        const SGLRegion r = glRegion(m_glTarget, box, l.m_layer);
        const GLint level = GLint(l.m_mip);
        const GLsizei size = GLsizei(std::size_t(tightRow) * rows * depth);
        // Compressed data is described by the internal format and its size in bytes instead of a
        // transfer format and type. OpenGL expects the box to lie on block boundaries, except
        // where it reaches the edge of the level.
        if (f.is(FormatFlag::Compressed))
        {
            if (m_glTarget == GL_TEXTURE_2D)
            {
                glCompressedTextureSubImage2D(m_glName, level, r.x, r.y, r.w, r.h, m_glInternal, size, pixels);
            }
            else
            {
                glCompressedTextureSubImage3D(m_glName, level, r.x, r.y, r.z, r.w, r.h, r.d, m_glInternal, size,
                                              pixels);
            }
            return;
        }
        switch (m_glTarget)
        {
        case GL_TEXTURE_1D:
            glTextureSubImage1D(m_glName, level, r.x, r.w, m_glTransferFormat, m_glTransferType, pixels);
            break;
        // A 1D array shares the 2D call because its layer is the y coordinate.
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D:
            glTextureSubImage2D(m_glName, level, r.x, r.y, r.w, r.h, m_glTransferFormat, m_glTransferType,
                                pixels);
            break;
        default:
            // Serves 2D arrays, whose layer is in z, as well as 3D textures.
            glTextureSubImage3D(m_glName, level, r.x, r.y, r.z, r.w, r.h, r.d, m_glTransferFormat, m_glTransferType,
                                pixels);
            break;
        }
    }

    // The counterpart of _glWrite: reads a box into memory with the given pitches and blocks until
    // the data is there.
    void CTexture::_glRead(std::uint32_t subresource, const SBox& box, std::uint8_t* data, std::uint32_t dstRowPitch,
                           std::uint32_t dstDepthPitch)
    {
        if (m_glName == 0)
        {
            return;
        }
        const SFormatInfo& f = *m_formatInfo;
        const SSubresourceLayout& l = m_layouts[subresource];
        const std::uint32_t width = box.m_right - box.m_left;
        const std::uint32_t rows = rowCount(f, box.m_bottom - box.m_top);
        const std::uint32_t depth = box.m_back - box.m_front;
        const std::uint32_t tightRow = rowPitch(f, width);
        const std::size_t bytes = std::size_t(tightRow) * rows * depth;
        // Rows and slices that follow each other at the destination are read there; others go through a copy.
        const bool direct = dstRowPitch == tightRow && (depth <= 1 || dstDepthPitch == std::size_t(tightRow) * rows);
        // Left empty when OpenGL reads straight into the destination.
        std::vector<std::uint8_t> tight(direct ? 0 : bytes);
        std::uint8_t* read = direct ? data : tight.data();
        const SGLRegion r = glRegion(m_glTarget, box, l.m_layer);
        const GLsizei size = GLsizei(bytes);
        // With rasteriser threads, llvmpipe can let a read through while the threads still draw into the texture
        // when a later pass has sampled it (the read then copies a partly drawn picture). Only default textures
        // are drawn into (as targets, unordered views, resolve destinations); the wait is the one the driver makes
        // itself when it sees the drawing.
        if (m_usage == TUsage::Default)
        {
            glFinish();
        }
        // The size passed along is the room in the buffer; OpenGL raises an error rather than
        // write past it.
        if (f.is(FormatFlag::Compressed))
        {
            glGetCompressedTextureSubImage(m_glName, GLint(l.m_mip), r.x, r.y, r.z, r.w, r.h, r.d, size, read);
        }
        else
        {
            glGetTextureSubImage(m_glName, GLint(l.m_mip), r.x, r.y, r.z, r.w, r.h, r.d, m_glTransferFormat,
                                 m_glTransferType, size, read);
        }
        // Reordered in place, before any rows are spread out, so the direct and the copied route
        // share this step.
        if (m_swapD24S8)
        {
            for (std::size_t i = 0; i + 4 <= bytes; i += 4)
            {
                std::uint32_t v;
                std::memcpy(&v, read + i, 4);
                v = fromGL(v);
                std::memcpy(read + i, &v, 4);
            }
        }
        if (direct)
        {
            return;
        }
        // Only the tight part of a row is written; the bytes between the end of a row and the next
        // pitch keep their contents.
        for (std::uint32_t z = 0; z < depth; ++z)
        {
            for (std::uint32_t y = 0; y < rows; ++y)
            {
                std::memcpy(data + std::size_t(z) * dstDepthPitch + std::size_t(y) * dstRowPitch,
                            &tight[(std::size_t(z) * rows + y) * tightRow], tightRow);
            }
        }
    }

    void CTexture1D::getDesc(STexture1DDesc* desc) const
    {
        // Copied field by field, since m_info also describes 2D and 3D textures; height, depth and
        // sample count have no place in this description. The pointer must not be null.
        desc->m_width = m_info.m_width;
        desc->m_mipLevels = m_info.m_mipLevels;
        desc->m_arraySize = m_info.m_arraySize;
        desc->m_format = m_info.m_format;
        desc->m_usage = m_info.m_usage;
        desc->m_bindFlags = m_info.m_bindFlags;
        desc->m_cpuAccessFlags = m_info.m_cpuAccessFlags;
        desc->m_miscFlags = m_info.m_miscFlags;
    }

    void CTexture2D::getDesc(STexture2DDesc* desc) const
    {
        desc->m_width = m_info.m_width;
        desc->m_height = m_info.m_height;
        desc->m_mipLevels = m_info.m_mipLevels;
        desc->m_arraySize = m_info.m_arraySize;
        desc->m_format = m_info.m_format;
        desc->m_sampleDesc = m_info.m_sampleDesc;
        desc->m_usage = m_info.m_usage;
        desc->m_bindFlags = m_info.m_bindFlags;
        desc->m_cpuAccessFlags = m_info.m_cpuAccessFlags;
        desc->m_miscFlags = m_info.m_miscFlags;
    }

    void CTexture2D::getDesc1(STexture2DDesc1* desc) const
    {
        // The common fields are filled through the base description, which leaves only the layout
        // to add.
        getDesc(desc);
        desc->m_textureLayout = m_info.m_textureLayout;
    }

    void CTexture3D::getDesc(STexture3DDesc* desc) const
    {
        desc->m_width = m_info.m_width;
        desc->m_height = m_info.m_height;
        desc->m_depth = m_info.m_depth;
        desc->m_mipLevels = m_info.m_mipLevels;
        // A 3D texture has depth instead of an array size, so no layer count is reported.
        desc->m_format = m_info.m_format;
        desc->m_usage = m_info.m_usage;
        desc->m_bindFlags = m_info.m_bindFlags;
        desc->m_cpuAccessFlags = m_info.m_cpuAccessFlags;
        desc->m_miscFlags = m_info.m_miscFlags;
    }

    void CTexture3D::getDesc1(STexture3DDesc1* desc) const
    {
        // As for 2D textures, the older description is filled first and the layout added after it.
        getDesc(desc);
        desc->m_textureLayout = m_info.m_textureLayout;
    }
} // namespace Orvane::D3D11
