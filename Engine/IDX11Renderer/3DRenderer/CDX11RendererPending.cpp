/*
 * Raises CNotImplementedException for resource creation, geometry binding, draws and the immediate
 * mode. Each body consists of the raise alone, so a call allocates nothing and changes neither the
 * renderer nor the device before the exception leaves it. The parameters are unnamed because none
 * of them is read.
 */
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "IKernel/Debugging/CException.h"

// Buffers, vertex formats, occlusion queries, geometry binding, draws and the immediate-mode upload come with
// the geometry step, which moves each of these into its own file.
namespace Orvane::Engine
{
    // The caller never receives a null reference to test for; the exception is the only outcome,
    // whatever usage or initial data is passed.
    CRefPtr<CVertexBuffer> CDX11Renderer::createVertexBuffer(CVertexFormat*, TBufferUsage, const void*, std::uint32_t,
                                                             std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CVertexBufferGroup> CDX11Renderer::createVertexBufferGroup(CVertexBuffer* const*, std::uint32_t,
                                                                       CIndexBuffer*)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    // This overload differs from the one above only in taking an array of counted references
    // instead of raw pointers, so either kind of list ends in the same exception.
    CRefPtr<CVertexBufferGroup> CDX11Renderer::createVertexBufferGroup(const CRefPtr<CVertexBuffer>*, std::uint32_t,
                                                                       CIndexBuffer*)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CIndexBuffer> CDX11Renderer::createIndexBuffer(bool, TBufferUsage, const void*, std::uint32_t,
                                                           std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CStructuredBuffer> CDX11Renderer::createStructuredBuffer(TBufferUsage, std::uint32_t, std::uint32_t,
                                                                     std::uint32_t, const void*)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<CVertexFormat> CDX11Renderer::createVertexFormat()
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    CRefPtr<COcclusionQuery> CDX11Renderer::createOcclusionQuery()
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    // Raises even when nothing is bound, as no member is looked at first.
    void CDX11Renderer::_applyGeometryBindings()
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    void CDX11Renderer::_drawIndexed(TPrimitiveType, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    void CDX11Renderer::_drawVertices(TPrimitiveType, std::uint32_t, std::uint32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    // Failure shows up as the exception and not as a false result, so code that only tests the
    // return value doesn't catch it.
    bool CDX11Renderer::_uploadImmediateVertices(const SImmediateModeVertex*, std::uint32_t, std::uint32_t, bool)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }

    // No topology, layout or vertex buffer is set before the raise, so the input assembler keeps
    // its state.
    void CDX11Renderer::_drawImmediate(TPrimitiveType, std::uint32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.\n");
    }
} // namespace Orvane::Engine
