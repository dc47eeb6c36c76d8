// State objects map to OpenGL state and sampler objects; input layouts to vertex attribute formats,
// bindings and divisors. Checked by reading the OpenGL state back.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <functional>

// Must come before the header, which declares the OpenGL functions as callable prototypes only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // Creates Direct3D state objects on the device, then looks at what they became: OpenGL
        // state read back inside a callback on the OpenGL thread, or the fields of the created
        // object. Other tests check which descriptions the device refuses, and how equal
        // descriptions share one object up to a fixed limit.
        class CStateTest : public CDeviceTest
        {
        protected:
            // Needs a current OpenGL context, so call it only inside a sync callback. It has room
            // for one value; a name that returns several would write past v.
            GLint glInteger(GLenum name)
            {
                GLint v = 0;
                glGetIntegerv(name, &v);
                return v;
            }
        };
    } // namespace

    TEST_F(CStateTest, BlendDepthAndRasterStatesApplyToOpenGL)
    {
        SBlendDesc blend;
        // Lets target 1 differ from target 0. Target 0 keeps its defaults, so blending must read
        // back as off for 0 and on for 1.
        blend.m_independentBlendEnable = 1;
        blend.m_renderTarget[1].m_blendEnable = 1;
        blend.m_renderTarget[1].m_srcBlend = TBlend::SrcAlpha;
        blend.m_renderTarget[1].m_destBlend = TBlend::InvSrcAlpha;
        blend.m_renderTarget[1].m_blendOp = TBlendOp::RevSubtract;
        // 0x5 is binary 0101: red (bit 0) and blue (bit 2) are written, green and alpha are not.
        blend.m_renderTarget[1].m_renderTargetWriteMask = 0x5;
        CBlendState* b = nullptr;
        ASSERT_EQ(m_device->createBlendState(&blend, &b), TResult::Ok);

        SDepthStencilDesc depth;
        depth.m_depthWriteMask = TDepthWriteMask::Zero;
        depth.m_depthFunc = TComparison::GreaterEqual;
        depth.m_stencilEnable = 1;
        // Front and back faces get different changes, so the readback shows that each face is
        // applied by itself.
        depth.m_frontFace.m_stencilPassOp = TStencilOp::Incr;
        depth.m_backFace.m_stencilFunc = TComparison::Equal;
        CDepthStencilState* d = nullptr;
        ASSERT_EQ(m_device->createDepthStencilState(&depth, &d), TResult::Ok);

        SRasterizerDesc raster;
        raster.m_cullMode = TCull::Front;
        raster.m_frontCounterClockwise = 1;
        // OpenGL has the opposite switch: turning depth clipping off must turn GL_DEPTH_CLAMP on.
        raster.m_depthClipEnable = 0;
        raster.m_scissorEnable = 1;
        CRasterizerState* r = nullptr;
        ASSERT_EQ(m_device->createRasterizerState(&raster, &r), TResult::Ok);

        const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        // OpenGL calls must run on the thread that owns the context. The callback captures locals
        // by reference, which relies on sync returning only after it has run.
        m_device->_gl().sync(
            [&](CGLExecutor&)
            {
                // The stencil reference reads back clamped to the bound framebuffer's stencil bits.
                GLuint framebuffer = 0;
                GLuint stencil = 0;
                glCreateRenderbuffers(1, &stencil);
                // This format has 8 stencil bits, enough for the reference 7 used below to read
                // back unchanged.
                glNamedRenderbufferStorage(stencil, GL_DEPTH24_STENCIL8, 4, 4);
                glCreateFramebuffers(1, &framebuffer);
                glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
                glApplyBlend(b, factor, 0xF0F0);
                glApplyDepthStencil(d, 7);
                glApplyRaster(r);
                EXPECT_FALSE(glIsEnabledi(GL_BLEND, 0));
                EXPECT_TRUE(glIsEnabledi(GL_BLEND, 1));
                GLint value = 0;
                // The indexed getters read draw buffer 1, the one whose blend description was
                // filled in.
                glGetIntegeri_v(GL_BLEND_SRC_RGB, 1, &value);
                EXPECT_EQ(value, GL_SRC_ALPHA);
                glGetIntegeri_v(GL_BLEND_DST_RGB, 1, &value);
                EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
                glGetIntegeri_v(GL_BLEND_EQUATION_RGB, 1, &value);
                EXPECT_EQ(value, GL_FUNC_REVERSE_SUBTRACT);
                GLboolean mask[4];
                glGetBooleani_v(GL_COLOR_WRITEMASK, 1, mask);
                EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);
                GLfloat color[4];
                glGetFloatv(GL_BLEND_COLOR, color);
                EXPECT_EQ(color[1], 0.5f);
                // The sample mask is read as 32-bit words; word 0 holds the mask passed to
                // glApplyBlend.
                glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &value);
                EXPECT_EQ(value, 0xF0F0);

                EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
                GLboolean depthWrite = GL_TRUE;
                glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
                EXPECT_FALSE(depthWrite);
                EXPECT_EQ(glInteger(GL_DEPTH_FUNC), GL_GEQUAL);
                EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
                // Direct3D's Incr wraps from the largest value to zero, so it maps to
                // GL_INCR_WRAP; plain GL_INCR would stop at the maximum.
                EXPECT_EQ(glInteger(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR_WRAP);
                EXPECT_EQ(glInteger(GL_STENCIL_BACK_FUNC), GL_EQUAL);
                EXPECT_EQ(glInteger(GL_STENCIL_REF), 7);

                EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
                EXPECT_EQ(glInteger(GL_CULL_FACE_MODE), GL_FRONT);
                EXPECT_EQ(glInteger(GL_FRONT_FACE), GL_CCW);
                EXPECT_TRUE(glIsEnabled(GL_DEPTH_CLAMP));
                EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

                // Null states are the platform defaults: no blending, depth test less with writes, back faces
                // culled with clockwise fronts.
                glApplyBlend(nullptr, factor, 0xFFFFFFFF);
                glApplyDepthStencil(nullptr, 0);
                glApplyRaster(nullptr);
                // Each value checked from here on was set differently above, so the checks prove
                // that null resets the state and does not merely leave it alone.
                EXPECT_FALSE(glIsEnabledi(GL_BLEND, 1));
                EXPECT_EQ(glInteger(GL_DEPTH_FUNC), GL_LESS);
                EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
                EXPECT_EQ(glInteger(GL_CULL_FACE_MODE), GL_BACK);
                EXPECT_EQ(glInteger(GL_FRONT_FACE), GL_CW);
                EXPECT_FALSE(glIsEnabled(GL_DEPTH_CLAMP));
                // Unbinds the framebuffer before the test's own objects are deleted.
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer);
                glDeleteRenderbuffers(1, &stencil);
                // OpenGL keeps an error until it is asked for, so this one check covers all the
                // calls in the callback.
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            });
        // The callback used the raw pointers, so the references are dropped only after sync.
        b->release();
        d->release();
        r->release();
    }

    TEST_F(CStateTest, SamplersBecomeSamplerObjects)
    {
        SSamplerDesc desc;
        desc.m_filter = 0x94; // comparison, linear min and mag, point mip
        desc.m_addressU = TTextureAddress::Wrap;
        desc.m_addressV = TTextureAddress::Border;
        desc.m_addressW = TTextureAddress::Mirror;
        desc.m_comparisonFunc = TComparison::LessEqual;
        desc.m_borderColor[0] = 0.5f;
        desc.m_maxLod = 4.0f;
        CSamplerState* s = nullptr;
        ASSERT_EQ(m_device->createSamplerState(&desc, &s), TResult::Ok);
        CSamplerState* same = nullptr;
        ASSERT_EQ(m_device->createSamplerState(&desc, &same), TResult::Ok);
        // An equal description returns the same live object with one more reference, which is why
        // same is released separately while s stays usable.
        EXPECT_EQ(s, same);
        same->release();
        m_device->_gl().sync(
            [&](CGLExecutor&)
            {
                const GLuint sampler = s->_glSampler();
                // ASSERT leaves only the callback here; the test itself goes on to release s.
                ASSERT_TRUE(glIsSampler(sampler));
                GLint v = 0;
                glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &v);
                // OpenGL folds the minify and mip filters into one value: linear within a level,
                // nearest between levels.
                EXPECT_EQ(v, GL_LINEAR_MIPMAP_NEAREST);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_MAG_FILTER, &v);
                EXPECT_EQ(v, GL_LINEAR);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_S, &v);
                EXPECT_EQ(v, GL_REPEAT);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_T, &v);
                EXPECT_EQ(v, GL_CLAMP_TO_BORDER);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_R, &v);
                EXPECT_EQ(v, GL_MIRRORED_REPEAT);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_COMPARE_MODE, &v);
                EXPECT_EQ(v, GL_COMPARE_REF_TO_TEXTURE);
                glGetSamplerParameteriv(sampler, GL_TEXTURE_COMPARE_FUNC, &v);
                EXPECT_EQ(v, GL_LEQUAL);
                // Four floats, because the border colour fills them all; the LOD query afterwards
                // writes only the first.
                GLfloat f[4];
                glGetSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, f);
                EXPECT_EQ(f[0], 0.5f);
                glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_LOD, f);
                EXPECT_EQ(f[0], 4.0f);
            });
        s->release();

        SSamplerDesc bad;
        bad.m_filter = Filter::Anisotropic;
        // Direct3D 11 allows an anisotropy of at most 16, so 17 is the first value over the limit.
        bad.m_maxAnisotropy = 17;
        EXPECT_EQ(m_device->createSamplerState(&bad, &s), TResult::InvalidArg);
    }

    TEST_F(CStateTest, InputLayoutsKeepAttributeFormatsAndDivisors)
    {
        // The layout is made against a vertex shader that reads all three elements.
        D3DCompiler::STranslatedShader vs;
        vs.kind = D3DCompiler::TShaderKind::Vertex;
        vs.glsl =
            "#version 450 core\nlayout(location=0) in vec3 a;\nlayout(location=1) in vec4 b;\n"
            "layout(location=2) in uvec2 c;\nvoid main() { gl_Position = vec4(a, 1.0) + b + vec4(c, 0.0, 0.0); }\n";
        // The locations 0, 1 and 2 match the layout qualifiers in the GLSL above, and the
        // semantics match the element descriptions below.
        vs.inputs = {{"POSITION", 0, 0, "a", 3, 0, false},
                     {"COLOR", 0, 1, "b", 4, 0, false},
                     {"TEXCOORD", 3, 2, "c", 2, 2, false}};
        // createInputLayout receives these bytes and not the shader object, so both calls must be
        // given the same four.
        const std::uint8_t bytecode[4] = {1, 2, 3, 4};
        CShader* shader = nullptr;
        ASSERT_EQ(m_device->_createShaderFromTranslation(TShaderStage::Vertex, bytecode, 4, vs, &shader), TResult::Ok);

        // Slot 0 holds position and colour together, slot 1 the per-instance element.
        // AppendAlignedElement places the colour straight after the 12 bytes of position, hence
        // the relative offset 12 checked below.
        const SInputElementDesc elements[] = {
            {"POSITION", 0, 6, 0, 0, TInputClassification::PerVertex, 0},
            {"COLOR", 0, Format::B8G8R8A8Unorm, 0, AppendAlignedElement, TInputClassification::PerVertex, 0},
            {"TEXCOORD", 3, 57, 1, 8, TInputClassification::PerInstance, 2},
        };
        CInputLayout* layout = nullptr;
        ASSERT_EQ(m_device->createInputLayout(elements, 3, bytecode, 4, &layout), TResult::Ok);
        const auto& a = layout->attributes();
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[1].m_relativeOffset, 12u);
        // For attributes, OpenGL accepts GL_BGRA in place of a component count; it swaps red and
        // blue on fetch and requires normalized data.
        EXPECT_EQ(a[1].m_size, GLuint(GL_BGRA));
        EXPECT_TRUE(a[1].m_normalized);
        // The shader reads this element as uvec2, so its values must arrive as integers and not be
        // converted to float.
        EXPECT_TRUE(a[2].m_integer);
        EXPECT_EQ(a[2].m_binding, 1u);
        // Divisors belong to the binding (the input slot).
        ASSERT_EQ(layout->bindings().size(), 2u);
        // Three elements give two bindings because two of them share slot 0. Divisor 0 advances
        // per vertex; 2 moves to the next element after every two instances.
        EXPECT_EQ(layout->bindings()[0].m_divisor, 0u);
        EXPECT_EQ(layout->bindings()[1].m_divisor, 2u);
        layout->release();

        // Per-vertex data with a step rate, mixed classes in one slot and repeated semantics are refused.
        const SInputElementDesc texcoord{"TEXCOORD", 3, 57, 2, 0};
        // The first row sets step rate 1 on per-vertex data, the second puts both classes in slot
        // 0. In the third, "position" repeats "POSITION", since Direct3D ignores case in semantic
        // names.
        const SInputElementDesc refused[][3] = {
            {{"POSITION", 0, 6, 0, 0, TInputClassification::PerVertex, 1}, {"COLOR", 0, 28, 1, 0}, texcoord},
            {{"POSITION", 0, 6, 0, 0}, {"COLOR", 0, 28, 0, 12, TInputClassification::PerInstance, 1}, texcoord},
            {{"POSITION", 0, 6, 0, 0}, {"position", 0, 28, 1, 0}, texcoord},
        };
        for (const auto& triple : refused)
        {
            EXPECT_EQ(m_device->createInputLayout(triple, 3, bytecode, 4, &layout), TResult::InvalidArg);
        }
        // Kept until all layouts have been tried against its bytecode.
        shader->release();
    }

    // The alpha slots of a blend description refuse every factor that takes a colour, as Direct3D does; the
    // colour slots keep them.
    TEST_F(CStateTest, BlendAlphaSlotsRefuseColourFactors)
    {
        // Includes the two factors that read the second pixel shader output, which are colours as
        // well.
        const TBlend colour[] = {TBlend::SrcColor,  TBlend::InvSrcColor, TBlend::DestColor,
                                 TBlend::InvDestColor, TBlend::Src1Color, TBlend::InvSrc1Color};
        for (TBlend factor : colour)
        {
            SCOPED_TRACE(static_cast<int>(factor));
            // Slots 0 and 1 are the alpha factors and must fail. Slot 2 is the source colour
            // factor and must succeed, which shows that the factor itself is valid.
            for (int slot = 0; slot < 3; ++slot)
            {
                // A fresh description for each slot means that only the factor under test departs
                // from the defaults, apart from the blend switch.
                SBlendDesc desc;
                SRenderTargetBlendDesc& t = desc.m_renderTarget[0];
                t.m_blendEnable = 1;
                (slot == 0 ? t.m_srcBlendAlpha : slot == 1 ? t.m_destBlendAlpha : t.m_srcBlend) = factor;
                CBlendState* state = nullptr;
                const TResult r = m_device->createBlendState(&desc, &state);
                EXPECT_EQ(r, slot == 2 ? TResult::Ok : TResult::InvalidArg);
                // Only the accepted case yields an object, and its reference must be given back.
                if (state)
                {
                    state->release();
                }
            }
        }
    }

    // A device keeps at most 4096 unique state objects of each kind: the next distinct description of that kind
    // is refused, an equal one still gives the live object, other kinds are unaffected, and a released object
    // makes room.
    TEST_F(CStateTest, UniqueStateObjectsStopAt4096PerKind)
    {
        // Pairs a name for failure messages with a function that builds the description numbered
        // i. Different numbers from 0 up to and including the limit must give different
        // descriptions, or the device would return an existing object and the count would fall
        // short.
        struct SKind
        {
            const char* m_name;
            // The common base type lets one loop serve every kind. On success the caller owns the
            // reference stored in the second argument.
            std::function<TResult(std::uint32_t, CDeviceChild**)> m_create;
        };
        CDevice* device = m_device.get();
        const SKind kinds[] = {
            {"sampler",
             [device](std::uint32_t i, CDeviceChild** out)
             {
                 SSamplerDesc d;
                 // Dividing by 64 is exact in float, so no two numbers round to the same bias: 1
                 // gives 0.015625 and 4096 gives 64.
                 d.m_mipLodBias = float(i) / 64.0f;
                 CSamplerState* s = nullptr;
                 const TResult r = device->createSamplerState(&d, &s);
                 *out = s;
                 return r;
             }},
            {"blend",
             [device](std::uint32_t i, CDeviceChild** out)
             {
                 SBlendDesc d;
                 // Without this, only target 0's write mask would matter and the numbers would
                 // collapse into four descriptions.
                 d.m_independentBlendEnable = 1;
                 // Spreads the number over seven masks, two bits each, 14 bits in all. 17 sets bit
                 // 0 in targets 0 and 2; 4096 is bit 12 and lands in target 6.
                 for (std::uint32_t t = 0; t < 7; ++t)
                 {
                     d.m_renderTarget[t].m_renderTargetWriteMask = std::uint8_t((i >> (2 * t)) & 3);
                 }
                 CBlendState* s = nullptr;
                 const TResult r = device->createBlendState(&d, &s);
                 *out = s;
                 return r;
             }},
            {"depth-stencil",
             [device](std::uint32_t i, CDeviceChild** out)
             {
                 SDepthStencilDesc d;
                 // The low byte goes to the read mask and the rest to the write mask: 4095 gives
                 // 255 and 15, 4096 gives 0 and 16.
                 d.m_stencilReadMask = std::uint8_t(i & 0xFF);
                 d.m_stencilWriteMask = std::uint8_t(i >> 8);
                 CDepthStencilState* s = nullptr;
                 const TResult r = device->createDepthStencilState(&d, &s);
                 *out = s;
                 return r;
             }},
            {"rasterizer",
             [device](std::uint32_t i, CDeviceChild** out)
             {
                 SRasterizerDesc d;
                 d.m_depthBias = std::int32_t(i);
                 CRasterizerState* s = nullptr;
                 const TResult r = device->createRasterizerState(&d, &s);
                 *out = s;
                 return r;
             }},
        };
        // Holds the objects of the finished kinds to the end of the test, so that a limit shared
        // between kinds would show up as a failure in the next one.
        std::vector<CRef<CDeviceChild>> kept;
        for (const SKind& kind : kinds)
        {
            SCOPED_TRACE(kind.m_name);
            // Position i holds the object made from description i; the checks on 17 and 5 below
            // depend on that order.
            std::vector<CRef<CDeviceChild>> live;
            for (std::uint32_t i = 0; i < UniqueStateObjectLimit; ++i)
            {
                CDeviceChild* s = nullptr;
                ASSERT_EQ(kind.m_create(i, &s), TResult::Ok) << i;
                live.push_back(CRef<CDeviceChild>::adopt(s));
            }
            CDeviceChild* s = nullptr;
            // Numbers 0 to 4095 are alive, so number 4096 is the first description over the limit.
            EXPECT_EQ(kind.m_create(UniqueStateObjectLimit, &s), TResult::TooManyUniqueStateObjects);
            EXPECT_EQ(s, nullptr);
            // Number 17 already exists. The device must find it although the limit is reached, so
            // a full table may refuse new descriptions only.
            ASSERT_EQ(kind.m_create(17, &s), TResult::Ok);
            EXPECT_EQ(s, live[17].get());
            s->release();
            m_context->waitIdle(); // the OpenGL thread's creation commands hold references too
            // With the thread idle this drops the last reference, leaving 4095 live objects and
            // room for exactly one.
            live[5].reset();
            // The description refused a moment ago now succeeds, which shows that the earlier
            // refusal left nothing behind.
            ASSERT_EQ(kind.m_create(UniqueStateObjectLimit, &s), TResult::Ok);
            kept.push_back(CRef<CDeviceChild>::adopt(s));
            // The full kinds stay full while the next kind fills.
            kept.insert(kept.end(), live.begin(), live.end());
        }
    }
} // namespace Orvane::D3D11::Test
