#pragma once

#include "IGUI/CUIBrush.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CBuffer.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CUIShape;

    // The classic GUI's drawing surface: triangles in screen pixels, batched into one dynamic vertex
    // buffer and one dynamic index buffer and drawn with one indexed draw whenever the batch must end
    // (full buffers, a clip change, a line, the end of the pass). The caller provides the technique,
    // the render states and the viewport; the context sets only the scissor and the line colour.
    class CUIRenderContext : public CReferenced
    {
    public:
        static constexpr std::uint32_t VertexCount = 65536;
        static constexpr std::uint32_t VertexSize = 44;
        static constexpr std::uint32_t PositionOffset = 0;
        static constexpr std::uint32_t ColorOffset = 24;

        explicit CUIRenderContext(C3DRenderer* renderer);
        ~CUIRenderContext() override;
        CUIRenderContext(const CUIRenderContext&) = delete;
        CUIRenderContext& operator=(const CUIRenderContext&) = delete;

        // The low byte of the integer nearest to channel * 255 (ties to even): values outside 0..1 wrap.
        static std::uint8_t packChannel(float channel);

        // Draws what is batched and unmaps the buffers.
        virtual void flush();
        virtual void setBrush(CUIBrush* brush);
        // Pushes the rectangle, transformed and intersected with the current clip, and sends it to the
        // scissor.
        virtual void pushClipRect(float left, float top, float right, float bottom);
        virtual void popClipRect();
        // Sends the rectangle as it is to the scissor; the clip stack stays.
        virtual void setScissorRect(float left, float top, float right, float bottom);
        // Sends the current clip rectangle to the scissor again.
        virtual void applyClipRect();
        // The pushed matrix applies before the ones pushed earlier.
        virtual void pushMatrix(const SMatrix44F& matrix);
        virtual void pushTranslation(float x, float y);
        virtual void pushRotation(float angle);
        virtual void pushScale(float scale);
        virtual void popMatrix();
        // Reserves room for a primitive: out receives where its vertices go (VertexSize bytes each);
        // its indices count from 0 and are copied rebased. A primitive larger than the buffers is
        // refused: false, nothing written, out null.
        virtual bool allocate(std::uint32_t nbVerts, std::uint32_t nbIndices, void*& out, const std::uint32_t* indices);
        // Adds the primitive of the last allocate to the batch.
        virtual void commit();
        virtual void drawShape(const CUIShape* shape);
        virtual void fillRect(float left, float top, float right, float bottom);
        // Goes through the renderer's immediate mode, after everything batched before it.
        virtual void drawLine(float x0, float y0, float x1, float y1);
        virtual void finish();

        // The current clip rectangle, or the default (0, 0, 9999, 9999) when none is pushed.
        SVec4DF getCurrentClipRect() const;

        CWeakPtr<C3DRenderer> m_renderer;
        CRefPtr<CVertexBuffer> m_verts;
        CRefPtr<CIndexBuffer> m_indices;
        std::uint8_t* m_vertsData = nullptr;
        std::uint32_t* m_indicesData = nullptr;
        std::uint32_t m_nbVerts = 0;
        std::uint32_t m_nbIndices = 0;
        std::uint32_t m_pendingVerts = 0;
        std::uint32_t m_pendingIndices = 0;
        CArray<SMatrix44F> m_localMatrices;
        CArray<SMatrix44F> m_matrixStack;
        SMatrix44F m_matrix;
        CRefPtr<CUIBrush> m_brush;
        CArray<SVec4DF> m_clipRects;
        // The display scale (DPI / 96) of the monitor the application's window is on, for the code that
        // lays out by it; nothing drawn here is scaled by it.
        float m_scale = 1.0f;

    private:
        void _sendScissor(const SVec4DF& rect);
        void _writeVertex(std::uint8_t* vertex, float x, float y, const std::uint8_t color[4]) const;
        static void _packColor(const SColorF& color, std::uint8_t packed[4]);
    };
} // namespace Orvane::Engine
