/*
 * Gives texture and buffer views their OpenGL objects and attaches texture views to framebuffers.
 * For a texture, _glCreate makes an OpenGL texture view from the range fields, and _glAttach later
 * works on that name and target. For a buffer, _setBufferRange records the element range, and
 * _glBufferTexture makes or repoints a buffer texture on request. Those fields and m_format must
 * be filled in before the OpenGL calls read them. The destructor calls no OpenGL directly but
 * hands its cleanup to the device.
 */
#include "Platform/D3D11/CViews.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/Format.h"

// Must come before the header, which declares the OpenGL functions themselves only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace Orvane::D3D11
{
    CView::CView(CDevice* device, CResource* resource) : CDeviceChild(device), m_resource(resource) {}

    CView::~CView()
    {
        // Draw framebuffers may still hold this view, so the pipeline is told to forget it by uid.
        // The closures here copy the uid and texture names instead of capturing the view, which is
        // being destroyed.
        if (m_attachable)
        {
            m_device->_gl().post([uid = uid()](CGLExecutor& e) { e.pipeline().forgetView(uid); });
        }
        if (m_glView != 0)
        {
            m_device->_glDelete([name = m_glView] { glDeleteTextures(1, &name); });
        }
        if (m_glBufferTexture != 0)
        {
            m_device->_glDelete([name = m_glBufferTexture] { glDeleteTextures(1, &name); });
        }
    }

    // Picks the element size that turns the range into bytes: the stride for structured buffers,
    // the format's size for typed views, 4 for raw or formatless ones. With first 10 and count
    // 100, a 16-byte format gives offset 160 and size 1600, while a raw view gives 40 and 400.
    // m_format must already be set.
    void CView::_setBufferRange(std::uint32_t first, std::uint32_t count, bool raw)
    {
        const CBuffer* b = buffer();
        m_firstElement = first;
        m_numElements = count;
        if (b->miscFlags() & Misc::BufferStructured)
        {
            m_elementSize = b->desc().m_structureByteStride;
        }
        else if (const SFormatInfo* f = findFormat(m_format); f && !raw)
        {
            m_elementSize = f->m_bytesPerBlock;
        }
        else
        {
            m_elementSize = 4;
        }
    }

    std::uint32_t CView::_glBufferTexture()
    {
        CBuffer* b = buffer();
        if (b == nullptr)
        {
            return 0;
        }
        const SFormatInfo* f = findFormat(m_format);
        if (f == nullptr || f->m_glInternal == 0 || f->is(FormatFlag::Compressed) || m_numElements == 0)
        {
            return 0;
        }
        // A dynamic buffer moves through a ring of OpenGL buffers: the texture follows the current one.
        const GLuint source = b->_glCurrent();
        if (m_glBufferTexture == 0)
        {
            glCreateTextures(GL_TEXTURE_BUFFER, 1, &m_glBufferTexture);
        }
        // m_glBufferSource starts at 0, so the first real buffer is attached here; afterwards the
        // range is respecified only when the current buffer's name changes.
        if (source != m_glBufferSource)
        {
            glTextureBufferRange(m_glBufferTexture, f->m_glInternal, source, bufferOffset(), bufferSize());
            m_glBufferSource = source;
        }
        return m_glBufferTexture;
    }

    void CView::getResource(CResource** resource) const
    {
        if (resource)
        {
            *resource = m_resource.copyOut();
        }
    }

    CTexture* CView::texture() const
    {
        return m_resource->getType() == TResourceDimension::Buffer ? nullptr : static_cast<CTexture*>(m_resource.get());
    }

    CBuffer* CView::buffer() const
    {
        return m_resource->getType() == TResourceDimension::Buffer ? static_cast<CBuffer*>(m_resource.get()) : nullptr;
    }

    void CView::_glCreate()
    {
        CTexture* t = texture();
        if (t == nullptr || m_viewTarget == 0 || t->_glName() == 0)
        {
            return;
        }
        // Depth storage keeps its own internal format, because OpenGL lets a depth format be
        // viewed only as itself; the view's format then just selects the depth or stencil part
        // below.
        const SFormatInfo& f = *findFormat(m_format);
        const GLenum internal = t->hasDepthStorage() ? t->glInternalFormat() : f.m_glInternal;
        const bool is3D = t->getType() == TResourceDimension::Texture3D;
        const bool multisample =
            m_viewTarget == GL_TEXTURE_2D_MULTISAMPLE || m_viewTarget == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        // glTextureView needs a name that has no target yet, so glCreateTextures would not do
        // here.
        glGenTextures(1, &m_glView);
        // Levels are renumbered from the view's first: m_firstMip 2 with m_mipCount 3 shows mips 2
        // to 4 as levels 0 to 2. Multisample textures have one level, and OpenGL requires a single
        // layer for 3D views.
        glTextureView(m_glView, m_viewTarget, t->_glName(), internal, multisample ? 0 : m_firstMip,
                      multisample ? 1 : m_mipCount, is3D ? 0 : m_firstSlice, is3D ? 1 : m_sliceCount);
        m_glViewTarget = m_viewTarget;
        if (t->hasDepthStorage() && !multisample)
        {
            glTextureParameteri(m_glView, GL_DEPTH_STENCIL_TEXTURE_MODE,
                                f.is(FormatFlag::StencilView) ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT);
        }
        // Loads (texelFetch) sample with the view's own parameters, which must make every format complete.
        if (!multisample)
        {
            glTextureParameteri(m_glView, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
            glTextureParameteri(m_glView, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        if (f.is(FormatFlag::NoAlpha))
        {
            glTextureParameteri(m_glView, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        // The alpha value is stored in the red channel, so reads return (0, 0, 0, red).
        if (f.is(FormatFlag::AlphaOnly))
        {
            const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
            glTextureParameteriv(m_glView, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
    }

    void CView::_glAttach(std::uint32_t framebuffer, std::uint32_t attachment, std::uint32_t slice, bool layered)
    {
        const bool layeredTarget = m_glViewTarget == GL_TEXTURE_1D_ARRAY || m_glViewTarget == GL_TEXTURE_2D_ARRAY ||
                                   m_glViewTarget == GL_TEXTURE_2D_MULTISAMPLE_ARRAY ||
                                   m_glViewTarget == GL_TEXTURE_3D || m_glViewTarget == GL_TEXTURE_CUBE_MAP ||
                                   m_glViewTarget == GL_TEXTURE_CUBE_MAP_ARRAY;
        if (!layeredTarget)
        {
            glNamedFramebufferTexture(framebuffer, attachment, m_glView, 0);
        }
        else if (layered)
        {
            glNamedFramebufferTexture(framebuffer, attachment, m_glView, 0);
        }
        else
        {
            // 3D views cover every w-slice of their mip; the view's own slices are counted from its first.
            const std::uint32_t layer = m_glViewTarget == GL_TEXTURE_3D ? m_firstSlice + slice : slice;
            // With m_firstSlice 4 and slice 2, a 3D view attaches layer 6; an array view passes 2,
            // since its texture view already begins at layer 4. Level 0 is the view's first mip.
            glNamedFramebufferTextureLayer(framebuffer, attachment, m_glView, 0, GLint(layer));
        }
    }

    CShaderResourceView::CShaderResourceView(CDevice* device, CResource* resource, const SShaderResourceViewDesc& desc)
        : CView(device, resource), m_desc(desc)
    {
    }

    CRenderTargetView::CRenderTargetView(CDevice* device, CResource* resource, const SRenderTargetViewDesc& desc)
        : CView(device, resource), m_desc(desc)
    {
        // Makes the destructor drop framebuffers that hold this view.
        m_attachable = true;
    }

    CDepthStencilView::CDepthStencilView(CDevice* device, CResource* resource, const SDepthStencilViewDesc& desc)
        : CView(device, resource), m_desc(desc)
    {
        m_attachable = true;
    }

    CUnorderedAccessView::CUnorderedAccessView(CDevice* device, CResource* resource,
                                               const SUnorderedAccessViewDesc& desc)
        : CView(device, resource), m_desc(desc)
    {
    }
} // namespace Orvane::D3D11
