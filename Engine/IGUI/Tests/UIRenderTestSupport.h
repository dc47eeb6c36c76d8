/*
 * Gives UI render tests a renderer that logs scissor changes and draws as text, and a fixture that
 * runs a render context over it. A call goes to the base recorder first and is then added to one
 * shared list, so a test can check the order of clipping against drawing. The fixture installs the
 * name manager before it makes the renderer, technique and context, and takes them down in
 * reverse. Tests read the batch back as raw bytes and drain the log between steps.
 */
#pragma once

#include "IGUI/CUIRenderContext.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // The recording renderer with every scissor rectangle and every draw kept in one ordered log.
    class CUIRecordingRenderer : public CRecordingRenderer
    {
    public:
        struct SScissor
        {
            std::int32_t left, top, right, bottom;
            bool operator==(const SScissor& other) const
            {
                return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
            }
        };

        void setScissorRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
        {
            CRecordingRenderer::setScissorRect(left, top, right, bottom);
            m_scissorRects.push_back(SScissor{left, top, right, bottom});
            m_events.push_back("scissor " + std::to_string(left) + "," + std::to_string(top) + "," +
                               std::to_string(right) + "," + std::to_string(bottom));
        }
        std::vector<SScissor> m_scissorRects;
        // "scissor l,t,r,b", "triangles N" (indexed draw of N indices), "lines N" (immediate, N vertices).
        std::vector<std::string> m_events;

    protected:
        void _drawIndexed(TPrimitiveType type, std::uint32_t start, std::uint32_t count, std::int32_t base,
                          std::uint32_t instances) override
        {
            CRecordingRenderer::_drawIndexed(type, start, count, base, instances);
            m_events.push_back("triangles " + std::to_string(count));
        }
        void _drawImmediate(TPrimitiveType type, std::uint32_t position, std::uint32_t count) override
        {
            CRecordingRenderer::_drawImmediate(type, position, count);
            // The primitive type is not logged, so the word is the same for any immediate draw.
            m_events.push_back("lines " + std::to_string(count));
        }
    };

    // One vertex of the UI batch as the buffer holds it.
    struct SUITestVertex
    {
        float x, y, z;
        std::uint8_t r, g, b, a;
    };

    // A renderer with a technique attached, as the GUI pass has, and a render context over it.
    class UIRenderFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            CNameManager::install();
            m_renderer = new CUIRecordingRenderer;
            m_renderer->init();
            m_technique = m_renderer->createShaderTechnique(
                CNameTag("UITest"),
                m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr);
            m_renderer->attachTechnique(m_technique.get());
            m_context = CRefPtr<CUIRenderContext>::adopt(new CUIRenderContext(m_renderer));
        }
        void TearDown() override
        {
            // Derived fixtures let go first, then the context, then the technique, because the
            // renderer is a plain pointer deleted by hand and must outlive what was made from it.
            _releaseUI();
            m_context = nullptr;
            m_renderer->detachTechnique();
            m_technique = nullptr;
            delete m_renderer;
            CNameManager::uninstall();
        }
        // Lets a derived fixture drop what holds render resources before the renderer goes.
        virtual void _releaseUI() {}

        SUITestVertex vertex(std::uint32_t index) const
        {
            const auto& bytes = static_cast<CRecordingVertexBuffer*>(m_context->m_verts.get())->m_contents;
            SUITestVertex v;
            // A vertex takes 44 bytes, with the position in the first 12 and the colour in the 4
            // at offset 24. Index 2 therefore reads bytes 88 to 99 and 112 to 115. A change to the
            // batch's vertex layout must be followed here.
            std::memcpy(&v.x, &bytes[index * 44], 12);
            std::memcpy(&v.r, &bytes[index * 44 + 24], 4);
            return v;
        }
        std::uint32_t index(std::uint32_t position) const
        {
            const auto& bytes = static_cast<CRecordingBuffer<CIndexBuffer>*>(m_context->m_indices.get())->m_contents;
            std::uint32_t value;
            std::memcpy(&value, &bytes[position * 4], 4);
            return value;
        }
        // Swapping with an empty list clears the log, so the next call returns just what happened
        // since. m_scissorRects is not cleared and keeps growing.
        std::vector<std::string> takeEvents()
        {
            std::vector<std::string> events;
            events.swap(m_renderer->m_events);
            return events;
        }

        CUIRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CShaderTechnique> m_technique;
        CRefPtr<CUIRenderContext> m_context;
    };
} // namespace Orvane::Engine::Testing
