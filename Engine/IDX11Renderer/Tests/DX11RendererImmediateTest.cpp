#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/3DRenderer/DX11ImmediateLayout.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        const float ImmediateBlackClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};

        class DX11RendererImmediate : public CDX11RendererDrawTest
        {
        protected:
            // A primitive of count vertices whose x coordinates are first, first + 1, ...
            void emitNumbered(TPrimitiveType type, std::uint32_t count, float first)
            {
                m_renderer->beginPrimitive(type, ImmediateFormat::Position);
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    m_renderer->setVertexPosition(first + static_cast<float>(i), 0.0f, 0.0f);
                    m_renderer->emitVertex();
                }
                m_renderer->endPrimitive();
            }

            // The x coordinate of each vertex in the immediate buffer, read through a staging copy.
            std::vector<float> bufferedX()
            {
                const std::vector<std::uint8_t> bytes = readDeviceBuffer(*m_device, m_renderer->getImmediateBuffer());
                std::vector<float> xs(DX11ImmediateLayout::BufferVertices);
                for (std::size_t i = 0; i < xs.size(); ++i)
                {
                    std::memcpy(&xs[i], bytes.data() + i * DX11ImmediateLayout::Stride, sizeof(float));
                }
                return xs;
            }

            std::string attachedName() const
            {
                CShaderTechnique* technique = m_renderer->getAttachedTechnique();
                return technique != nullptr ? technique->getName().getString().getBuffer() : "none";
            }
        };
    } // namespace

    TEST_F(DX11RendererImmediate, TriangleTakesTheCurrentColour)
    {
        bindTarget(16, 16, ImmediateBlackClear);
        m_renderer->beginFrame();
        m_renderer->setColor(SColorF(1.0f, 0.0f, 0.0f, 1.0f));
        m_renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        // Set colours are overridden by the current colour without the colour bit.
        m_renderer->setVertexColor(SColorF(0.0f, 0.0f, 1.0f, 1.0f));
        for (const SVec2DF& corner : {SVec2DF(-0.5f, -0.5f), SVec2DF(0.0f, 0.5f), SVec2DF(0.5f, -0.5f)})
        {
            m_renderer->setVertexPosition(corner);
            m_renderer->emitVertex();
        }
        m_renderer->endPrimitive();
        EXPECT_EQ(m_renderer->getTriangleCount(), 1u);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 1u);
        EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr) << "the plain technique is detached again";

        const std::vector<std::uint8_t> pixels = readTarget();
        EXPECT_EQ(pixelAt(pixels, 8, 8), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << log();
        EXPECT_EQ(pixelAt(pixels, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(log().find("ERROR: Could not bind input assembly layout"), std::string::npos);
        m_renderer->endFrame();
    }

    // The engine's matrices are row-vector ones with the translation in the last row: a world matrix
    // moving by half the view to the right and an orthographic projection over [0, 2] x [-1, 1] put the
    // triangle drawn around the origin in the left quarter's middle.
    TEST_F(DX11RendererImmediate, MatricesApplyAsRowVectorTransforms)
    {
        bindTarget(16, 16, ImmediateBlackClear);
        m_renderer->beginFrame();
        m_renderer->setWorldMatrix(SMatrix44F::translation(SVec3DF(0.5f, 0.0f, 0.0f)));
        m_renderer->setProjectionMatrix(SMatrix44F::orthoOffCenter(0.0f, 2.0f, -1.0f, 1.0f, -1.0f, 1.0f));
        m_renderer->setColor(SColorF(1.0f, 0.0f, 0.0f, 1.0f));
        m_renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        for (const SVec2DF& corner : {SVec2DF(-0.25f, -0.25f), SVec2DF(0.0f, 0.25f), SVec2DF(0.25f, -0.25f)})
        {
            m_renderer->setVertexPosition(corner);
            m_renderer->emitVertex();
        }
        m_renderer->endPrimitive();
        const std::vector<std::uint8_t> pixels = readTarget();
        // x 0.5 is a quarter of [0, 2]: pixel column 4.
        EXPECT_EQ(pixelAt(pixels, 4, 8), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << log();
        EXPECT_EQ(pixelAt(pixels, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        EXPECT_EQ(pixelAt(pixels, 12, 8), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
        m_renderer->endFrame();
    }

    // A strip longer than the buffer goes in two chunks, the second starting two vertices back.
    TEST_F(DX11RendererImmediate, LongStripIsDrawnInOverlappingChunks)
    {
        m_renderer->beginFrame();
        emitNumbered(TPrimitiveType::TriangleStrip, 2000, 0.0f);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 2u);
        EXPECT_EQ(m_renderer->getTriangleCount(), 1998u);
        EXPECT_EQ(m_renderer->getImmediateWritePosition(), 978u);
        const std::vector<float> xs = bufferedX();
        EXPECT_EQ(xs[0], 1022.0f);
        EXPECT_EQ(xs[977], 1999.0f);
        m_renderer->endFrame();
    }

    // The list's first chunk is drawn, the two left over are refused, and the primitive is closed all the
    // same: the next one begins and draws.
    TEST_F(DX11RendererImmediate, ListWithALeftOverIsDrawnInPartThenRefusedAndClosed)
    {
        m_renderer->beginFrame();
        EXPECT_EQ(messageOf([&] { emitNumbered(TPrimitiveType::TriangleList, 1025, 0.0f); }),
                  "Immediate primitive does not contain enough vertices\n");
        EXPECT_EQ(m_renderer->getDrawCallCount(), 1u);
        EXPECT_EQ(bufferedX()[1022], 1022.0f);
        EXPECT_FALSE(m_renderer->isPrimitiveOpen());
        EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr);

        emitNumbered(TPrimitiveType::TriangleList, 1024, 0.0f);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 2u) << "1,024 vertices fit one draw";
        m_renderer->endFrame();
    }

    // Small primitives go behind the cursor; one that does not fit discards and starts at 0.
    TEST_F(DX11RendererImmediate, PrimitivesAppendBehindTheCursorUntilOneDoesNotFit)
    {
        m_renderer->beginFrame();
        emitNumbered(TPrimitiveType::PointList, 1020, 0.0f);
        EXPECT_EQ(m_renderer->getImmediateWritePosition(), 1020u);
        emitNumbered(TPrimitiveType::TriangleList, 6, 5000.0f);
        EXPECT_EQ(m_renderer->getImmediateWritePosition(), 6u);
        emitNumbered(TPrimitiveType::LineList, 2, 7000.0f);
        EXPECT_EQ(m_renderer->getImmediateWritePosition(), 8u);
        const std::vector<float> xs = bufferedX();
        EXPECT_EQ(xs[0], 5000.0f);
        EXPECT_EQ(xs[5], 5005.0f);
        EXPECT_EQ(xs[6], 7000.0f);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 3u);
        m_renderer->endFrame();
    }

    TEST_F(DX11RendererImmediate, TheFormatChoosesTheImmediateTechniqueUnlessOneIsAttached)
    {
        const std::pair<std::uint32_t, const char*> cases[] = {
            {ImmediateFormat::Position, "_orvane_techImmediateMode"},
            {ImmediateFormat::Position | ImmediateFormat::TexCoord0, "_orvane_techImmediateModeTex"},
            {ImmediateFormat::Position | ImmediateFormat::CubeTexCoord, "_orvane_techImmediateModeTexCube"},
        };
        for (const auto& [mask, name] : cases)
        {
            m_renderer->beginPrimitive(TPrimitiveType::PointList, mask);
            EXPECT_EQ(attachedName(), name);
            m_renderer->emitVertex();
            m_renderer->endPrimitive();
            EXPECT_EQ(attachedName(), "none");
        }

        CRefPtr<CShaderTechnique> own = coloredTechnique();
        m_renderer->attachTechnique(own.get());
        m_renderer->beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position | ImmediateFormat::TexCoord0);
        m_renderer->emitVertex();
        m_renderer->endPrimitive();
        EXPECT_EQ(m_renderer->getAttachedTechnique(), own.get());
        m_renderer->detachTechnique();
    }
} // namespace Orvane::Engine::Testing
