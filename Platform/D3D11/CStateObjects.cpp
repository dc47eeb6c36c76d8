/*
 * Turns D3D11 blend, depth-stencil, rasterizer and sampler descriptors into OpenGL state and
 * applies it to the current context. Blend, depth-stencil and rasterizer objects translate their
 * descriptor once, in the constructor, so the glApply functions only read ready GL values and use
 * the default state when given null. A sampler keeps just its descriptor until _glCreate builds
 * the GL sampler from it. On destruction the state objects make the device forget them, while
 * input layouts and shaders post a command that drops what the pipeline holds under their uid. The
 * glApply functions and _glCreate call OpenGL directly and so need a current context on the
 * calling thread.
 */
#include "Platform/D3D11/CStateObjects.h"

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"
#include "Platform/D3D11/Format.h"

// Must come before the GL header: with it glcorearb.h declares the entry points as ordinary
// functions, so they can be called by name without loading pointers first.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>

namespace Orvane::D3D11
{
    namespace
    {
        // Serves both colour and alpha slots. GL_CONSTANT_COLOR and the other colour factors read
        // the alpha component when they stand in an alpha slot, so one mapping is enough. A value
        // outside the list falls through to GL_ONE.
        GLenum glBlendFactor(TBlend b)
        {
            switch (b)
            {
            case TBlend::Zero:
                return GL_ZERO;
            case TBlend::One:
                return GL_ONE;
            case TBlend::SrcColor:
                return GL_SRC_COLOR;
            case TBlend::InvSrcColor:
                return GL_ONE_MINUS_SRC_COLOR;
            case TBlend::SrcAlpha:
                return GL_SRC_ALPHA;
            case TBlend::InvSrcAlpha:
                return GL_ONE_MINUS_SRC_ALPHA;
            case TBlend::DestAlpha:
                return GL_DST_ALPHA;
            case TBlend::InvDestAlpha:
                return GL_ONE_MINUS_DST_ALPHA;
            case TBlend::DestColor:
                return GL_DST_COLOR;
            case TBlend::InvDestColor:
                return GL_ONE_MINUS_DST_COLOR;
            case TBlend::SrcAlphaSat:
                return GL_SRC_ALPHA_SATURATE;
            case TBlend::BlendFactor:
                return GL_CONSTANT_COLOR;
            case TBlend::InvBlendFactor:
                return GL_ONE_MINUS_CONSTANT_COLOR;
            case TBlend::Src1Color:
                return GL_SRC1_COLOR;
            case TBlend::InvSrc1Color:
                return GL_ONE_MINUS_SRC1_COLOR;
            case TBlend::Src1Alpha:
                return GL_SRC1_ALPHA;
            case TBlend::InvSrc1Alpha:
                return GL_ONE_MINUS_SRC1_ALPHA;
            }
            return GL_ONE;
        }

        // An alpha-slot factor for a channel that holds alpha: destination alpha is that channel's colour, the
        // blend factor's alpha a constant alpha, and the saturated source alpha is one in an alpha slot.
        GLenum glAlphaInRedFactor(TBlend b)
        {
            switch (b)
            {
            case TBlend::DestAlpha:
                return GL_DST_COLOR;
            case TBlend::InvDestAlpha:
                return GL_ONE_MINUS_DST_COLOR;
            case TBlend::SrcAlphaSat:
                return GL_ONE;
            case TBlend::BlendFactor:
                return GL_CONSTANT_ALPHA;
            case TBlend::InvBlendFactor:
                return GL_ONE_MINUS_CONSTANT_ALPHA;
            // The remaining factors read neither destination alpha nor the constant colour. Source
            // alpha is the same scalar in a colour slot as in an alpha slot, so the ordinary
            // mapping holds.
            default:
                return glBlendFactor(b);
            }
        }

        GLenum glBlendOp(TBlendOp op)
        {
            switch (op)
            {
            case TBlendOp::Subtract:
                return GL_FUNC_SUBTRACT;
            case TBlendOp::RevSubtract:
                return GL_FUNC_REVERSE_SUBTRACT;
            case TBlendOp::Min:
                return GL_MIN;
            case TBlendOp::Max:
                return GL_MAX;
            default:
                return GL_FUNC_ADD;
            }
        }

        // Looks the operation up by its numeric value, so the order of the table has to follow the
        // numbering of TLogicOp. Inserting or moving an entry shifts the meaning of those behind
        // it.
        GLenum toGLLogicOp(TLogicOp op)
        {
            static const GLenum table[] = {GL_CLEAR,       GL_SET,          GL_COPY,       GL_COPY_INVERTED,
                                           GL_NOOP,        GL_INVERT,       GL_AND,        GL_NAND,
                                           GL_OR,          GL_NOR,          GL_XOR,        GL_EQUIV,
                                           GL_AND_REVERSE, GL_AND_INVERTED, GL_OR_REVERSE, GL_OR_INVERTED};
            // The unsigned cast lets one comparison reject both ends of the range: a negative
            // value would turn into a very large one. Anything from 16 up becomes GL_NOOP, which
            // leaves the target as it is.
            auto i = static_cast<std::uint32_t>(op);
            return i < 16 ? table[i] : GL_NOOP;
        }

        // The GL names mislead here: GL_INCR and GL_DECR clamp at the ends of the range, so they
        // match the saturating operations, and the plain Incr and Decr need the _WRAP forms. Keep
        // and unlisted values give GL_KEEP.
        GLenum glStencilOp(TStencilOp op)
        {
            switch (op)
            {
            case TStencilOp::Zero:
                return GL_ZERO;
            case TStencilOp::Replace:
                return GL_REPLACE;
            case TStencilOp::IncrSat:
                return GL_INCR;
            case TStencilOp::DecrSat:
                return GL_DECR;
            case TStencilOp::Invert:
                return GL_INVERT;
            case TStencilOp::Incr:
                return GL_INCR_WRAP;
            case TStencilOp::Decr:
                return GL_DECR_WRAP;
            default:
                return GL_KEEP;
            }
        }

        GLenum glAddress(TTextureAddress a)
        {
            switch (a)
            {
            case TTextureAddress::Mirror:
                return GL_MIRRORED_REPEAT;
            case TTextureAddress::Clamp:
                return GL_CLAMP_TO_EDGE;
            case TTextureAddress::Border:
                return GL_CLAMP_TO_BORDER;
            case TTextureAddress::MirrorOnce:
                return GL_MIRROR_CLAMP_TO_EDGE;
            default:
                return GL_REPEAT;
            }
        }

        SGLBlend mapBlend(const SBlendDesc1& d)
        {
            SGLBlend g;
            g.m_alphaToCoverage = d.m_alphaToCoverageEnable != 0;
            for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
            {
                // Without independent blending slot 0 is copied into every GL target, so
                // glApplyBlend can index by slot and need not know about the flag.
                const SRenderTargetBlendDesc1& t = d.m_renderTarget[d.m_independentBlendEnable ? i : 0];
                SGLBlendTarget& o = g.m_targets[i];
                o.m_enable = t.m_blendEnable != 0;
                o.m_srcRgb = glBlendFactor(t.m_srcBlend);
                o.m_dstRgb = glBlendFactor(t.m_destBlend);
                o.m_equationRgb = glBlendOp(t.m_blendOp);
                o.m_srcAlpha = glBlendFactor(t.m_srcBlendAlpha);
                o.m_dstAlpha = glBlendFactor(t.m_destBlendAlpha);
                o.m_equationAlpha = glBlendOp(t.m_blendOpAlpha);
                // A second set of alpha factors is prepared for targets whose red channel holds
                // alpha. Whether a target is one of these depends on what is bound, which is known
                // only when glApplyBlend runs, so both sets are kept.
                o.m_srcAlphaInRed = glAlphaInRedFactor(t.m_srcBlendAlpha);
                o.m_dstAlphaInRed = glAlphaInRedFactor(t.m_destBlendAlpha);
                for (int c = 0; c < 4; ++c)
                {
                    // Bits 0 to 3 are red, green, blue and alpha. A mask of 9 (binary 1001) writes
                    // red and alpha and leaves green and blue alone.
                    o.m_writeMask[c] = (t.m_renderTargetWriteMask >> c) & 1;
                }
            }
            // OpenGL has a single logic operation for all draw buffers, so slot 0 decides, even
            // with independent blending on.
            g.m_logicOpEnable = d.m_renderTarget[0].m_logicOpEnable != 0;
            g.m_logicOp = toGLLogicOp(d.m_renderTarget[0].m_logicOp);
            return g;
        }

        // The braces fill SGLStencilFace by position: stencil fail, depth fail, pass, comparison.
        // Reordering its members without changing this line would swap operations silently
        // wherever the types agree.
        SGLStencilFace mapFace(const SDepthStencilOpDesc& f)
        {
            return SGLStencilFace{glStencilOp(f.m_stencilFailOp), glStencilOp(f.m_stencilDepthFailOp),
                                  glStencilOp(f.m_stencilPassOp), glComparison(f.m_stencilFunc)};
        }

        SGLDepthStencil mapDepthStencil(const SDepthStencilDesc& d)
        {
            SGLDepthStencil g;
            // OpenGL writes no depth while the depth test is off, so m_depthWrite takes effect
            // only together with this flag.
            g.m_depthTest = d.m_depthEnable != 0;
            g.m_depthWrite = d.m_depthWriteMask == TDepthWriteMask::All;
            g.m_depthFunc = glComparison(d.m_depthFunc);
            g.m_stencilTest = d.m_stencilEnable != 0;
            g.m_readMask = d.m_stencilReadMask;
            g.m_writeMask = d.m_stencilWriteMask;
            g.m_front = mapFace(d.m_frontFace);
            g.m_back = mapFace(d.m_backFace);
            return g;
        }

        SGLRaster mapRaster(const SRasterizerDesc& d)
        {
            SGLRaster g;
            g.m_polygonMode = d.m_fillMode == TFill::Wireframe ? GL_LINE : GL_FILL;
            // Culling is on only for Front and Back. With any other mode m_cullFace still gets
            // GL_BACK, which has no effect while culling is disabled.
            g.m_cullEnable = d.m_cullMode == TCull::Front || d.m_cullMode == TCull::Back;
            g.m_cullFace = d.m_cullMode == TCull::Front ? GL_FRONT : GL_BACK;
            g.m_frontFace = d.m_frontCounterClockwise ? GL_CCW : GL_CW;
            g.m_offsetUnits = static_cast<float>(d.m_depthBias);
            g.m_offsetFactor = d.m_slopeScaledDepthBias;
            g.m_offsetClamp = d.m_depthBiasClamp;
            // The sense is inverted: turning depth clipping off in D3D11 means fragments beyond
            // the near and far planes are kept with clamped depth, which is what GL_DEPTH_CLAMP
            // does.
            g.m_depthClamp = d.m_depthClipEnable == 0;
            g.m_scissorTest = d.m_scissorEnable != 0;
            g.m_multisample = d.m_multisampleEnable != 0;
            g.m_lineSmooth = d.m_antialiasedLineEnable != 0;
            return g;
        }

    } // namespace

    // Shared by the depth test, both stencil faces and comparison samplers. Always and any
    // unlisted value end up as GL_ALWAYS, so an unknown comparison passes instead of rejecting
    // everything.
    std::uint32_t glComparison(TComparison c)
    {
        switch (c)
        {
        case TComparison::Never:
            return GL_NEVER;
        case TComparison::Less:
            return GL_LESS;
        case TComparison::Equal:
            return GL_EQUAL;
        case TComparison::LessEqual:
            return GL_LEQUAL;
        case TComparison::Greater:
            return GL_GREATER;
        case TComparison::NotEqual:
            return GL_NOTEQUAL;
        case TComparison::GreaterEqual:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
        }
    }

    // Stands in for a null blend state. The values are those of a default-constructed descriptor,
    // run through the same mapping as real states. The local static is built once, on first use,
    // and C++ makes that initialization thread-safe.
    const SGLBlend& defaultGLBlend()
    {
        static const SGLBlend g = mapBlend(SBlendDesc1());
        return g;
    }

    const SGLDepthStencil& defaultGLDepthStencil()
    {
        static const SGLDepthStencil g = mapDepthStencil(SDepthStencilDesc());
        return g;
    }

    const SGLRaster& defaultGLRaster()
    {
        static const SGLRaster g = mapRaster(SRasterizerDesc());
        return g;
    }

    // ---------------------------------------------------------------------------------------------------

    CBlendState::CBlendState(CDevice* device, const SBlendDesc1& desc, std::uint32_t version)
        : CDeviceChild(device), m_desc(desc), m_gl(mapBlend(desc))
    {
        m_interfaceVersion = version;
    }

    // The device is told from the destructor body, while m_desc and m_gl are still intact and can
    // be read through the pointer. The other state classes keep the same order.
    CBlendState::~CBlendState()
    {
        m_device->_forgetState(this);
    }

    // Copies field by field because the source is the newer descriptor type; its logic operation
    // fields are not carried over. The result is the descriptor as given at creation: slots past 0
    // come back with their own values even if independent blending is off and m_gl ignores them.
    void CBlendState::getDesc(SBlendDesc* desc) const
    {
        desc->m_alphaToCoverageEnable = m_desc.m_alphaToCoverageEnable;
        desc->m_independentBlendEnable = m_desc.m_independentBlendEnable;
        for (std::uint32_t i = 0; i < RenderTargetSlots; ++i)
        {
            const SRenderTargetBlendDesc1& s = m_desc.m_renderTarget[i];
            SRenderTargetBlendDesc& t = desc->m_renderTarget[i];
            t.m_blendEnable = s.m_blendEnable;
            t.m_srcBlend = s.m_srcBlend;
            t.m_destBlend = s.m_destBlend;
            t.m_blendOp = s.m_blendOp;
            t.m_srcBlendAlpha = s.m_srcBlendAlpha;
            t.m_destBlendAlpha = s.m_destBlendAlpha;
            t.m_blendOpAlpha = s.m_blendOpAlpha;
            t.m_renderTargetWriteMask = s.m_renderTargetWriteMask;
        }
    }

    CDepthStencilState::CDepthStencilState(CDevice* device, const SDepthStencilDesc& desc)
        : CDeviceChild(device), m_desc(desc), m_gl(mapDepthStencil(desc))
    {
    }

    CDepthStencilState::~CDepthStencilState()
    {
        m_device->_forgetState(this);
    }

    // mapRaster takes an SRasterizerDesc, so whatever only SRasterizerDesc1 holds stays in m_desc
    // and does not reach m_gl.
    CRasterizerState::CRasterizerState(CDevice* device, const SRasterizerDesc1& desc, std::uint32_t version)
        : CDeviceChild(device), m_desc(desc), m_gl(mapRaster(desc))
    {
        m_interfaceVersion = version;
    }

    CRasterizerState::~CRasterizerState()
    {
        m_device->_forgetState(this);
    }

    CSamplerState::CSamplerState(CDevice* device, const SSamplerDesc& desc) : CDeviceChild(device), m_desc(desc) {}

    CSamplerState::~CSamplerState()
    {
        m_device->_forgetState(this);
        // Zero means _glCreate has not run, so there is no GL object to delete.
        if (m_glSampler != 0)
        {
            // The name is copied into the lambda, which therefore needs nothing from this object
            // and may run after it is gone. The address passed to GL is that of the lambda's own
            // copy.
            m_device->_glDelete([name = m_glSampler] { glDeleteSamplers(1, &name); });
        }
    }

    // Meant to run once per object: a second call would overwrite m_glSampler and lose the first
    // GL name. The sampler is set up by name, so no texture unit binding is disturbed.
    void CSamplerState::_glCreate()
    {
        glCreateSamplers(1, &m_glSampler);
        // The filter packs one bit per choice: 0x1 linear between mips, 0x4 linear magnification,
        // 0x10 linear minification, 0x40 anisotropic. For example 0x14 has the min and mag bits
        // but not the mip bit, giving GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR; 0x15 adds blending
        // between mips.
        const std::uint32_t f = m_desc.m_filter;
        const bool mipLinear = f & 0x1;
        const bool magLinear = f & 0x4;
        const bool minLinear = f & 0x10;
        const bool anisotropic = (f & 0x40) != 0;
        GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        // Anisotropic filtering overrides the separate bits: both minification and magnification
        // become linear, whatever the low bits say.
        glSamplerParameteri(m_glSampler, GL_TEXTURE_MIN_FILTER,
                            GLint(anisotropic ? GL_LINEAR_MIPMAP_LINEAR : minFilter));
        glSamplerParameteri(m_glSampler, GL_TEXTURE_MAG_FILTER,
                            GLint(magLinear || anisotropic ? GL_LINEAR : GL_NEAREST));
        // OpenGL rejects values below 1, so a descriptor with 0 is raised to 1, and 16 is the
        // upper bound. Plain filters get 1, which turns anisotropy off.
        glSamplerParameterf(m_glSampler, GL_TEXTURE_MAX_ANISOTROPY,
                            anisotropic ? float(std::clamp(m_desc.m_maxAnisotropy, 1u, 16u)) : 1.0f);
        glSamplerParameteri(m_glSampler, GL_TEXTURE_WRAP_S, GLint(glAddress(m_desc.m_addressU)));
        glSamplerParameteri(m_glSampler, GL_TEXTURE_WRAP_T, GLint(glAddress(m_desc.m_addressV)));
        glSamplerParameteri(m_glSampler, GL_TEXTURE_WRAP_R, GLint(glAddress(m_desc.m_addressW)));
        glSamplerParameterf(m_glSampler, GL_TEXTURE_LOD_BIAS, m_desc.m_mipLodBias);
        // D3D11 descriptors often use the largest float to mean no limit. The LOD range is cut to
        // -1000 and 1000, the OpenGL defaults, which lie far outside any real mip chain, so a
        // maximum of FLT_MAX becomes 1000 with no visible change.
        glSamplerParameterf(m_glSampler, GL_TEXTURE_MIN_LOD, std::max(m_desc.m_minLod, -1000.0f));
        glSamplerParameterf(m_glSampler, GL_TEXTURE_MAX_LOD, std::min(m_desc.m_maxLod, 1000.0f));
        glSamplerParameterfv(m_glSampler, GL_TEXTURE_BORDER_COLOR, m_desc.m_borderColor);
        // A new GL sampler starts with comparison off, so nothing needs resetting when the bit is
        // clear.
        if (f & Filter::ComparisonBit)
        {
            glSamplerParameteri(m_glSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(m_glSampler, GL_TEXTURE_COMPARE_FUNC, GLint(glComparison(m_desc.m_comparisonFunc)));
        }
    }

    CInputLayout::CInputLayout(CDevice* device) : CDeviceChild(device) {}

    CInputLayout::~CInputLayout()
    {
        // The command carries the uid by value and not the pointer, since this object may no
        // longer exist when the command runs.
        m_device->_gl().post([uid = m_uid](CGLExecutor& e) { e.pipeline().forgetInputLayout(uid); });
    }

    // The bytecode is copied, so the caller's buffer may go away after construction. The identity
    // is computed from that same buffer, and the translation is shared, not duplicated.
    CShader::CShader(CDevice* device, TShaderStage stage, const void* bytecode, std::size_t size,
                     std::shared_ptr<const D3DCompiler::STranslatedShader> translation)
        : CDeviceChild(device), m_stage(stage),
          m_bytecode(static_cast<const std::uint8_t*>(bytecode), static_cast<const std::uint8_t*>(bytecode) + size),
          m_translation(std::move(translation)), m_programIdentity(D3DCompiler::programIdentity(bytecode, size))
    {
    }

    CShader::~CShader()
    {
        // Programs and vertex arrays made with the shader go with it.
        m_device->_gl().post([uid = m_uid](CGLExecutor& e) { e.pipeline().forgetShader(uid); });
    }

    // ---------------------------------------------------------------------------------------------------

    void glApplyBlend(const CBlendState* state, const float factor[4], std::uint32_t sampleMask,
                      std::uint32_t alphaTargets, std::uint32_t identityTargets)
    {
        // Bit i of alphaTargets marks slot i as a target whose red channel holds alpha; bit i of
        // identityTargets asks for blending that changes nothing. A value of 2 in either concerns
        // slot 1 alone.
        const SGLBlend& g = state ? state->gl() : defaultGLBlend();
        for (GLuint i = 0; i < RenderTargetSlots; ++i)
        {
            const SGLBlendTarget& t = g.m_targets[i];
            // A state that really blends takes precedence over the identity request; otherwise its
            // own equation would be lost.
            const bool identity = (identityTargets >> i & 1) && !t.m_enable;
            if (t.m_enable || identity)
            {
                glEnablei(GL_BLEND, i);
            }
            else
            {
                glDisablei(GL_BLEND, i);
            }
            const bool alphaInRed = alphaTargets >> i & 1;
            if (identity)
            {
                // Source times one plus destination times zero gives the source, so the target
                // receives the same colour as with blending off although GL_BLEND is enabled.
                glBlendFuncSeparatei(i, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
                glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
            }
            else if (alphaInRed)
            {
                // Red holds alpha here, so the alpha equation and factors have to run in the
                // colour slot as well. The colour factors of the state have no channel to act on.
                glBlendFuncSeparatei(i, t.m_srcAlphaInRed, t.m_dstAlphaInRed, t.m_srcAlphaInRed, t.m_dstAlphaInRed);
                glBlendEquationSeparatei(i, t.m_equationAlpha, t.m_equationAlpha);
            }
            else
            {
                glBlendFuncSeparatei(i, t.m_srcRgb, t.m_dstRgb, t.m_srcAlpha, t.m_dstAlpha);
                glBlendEquationSeparatei(i, t.m_equationRgb, t.m_equationAlpha);
            }
            if (alphaInRed)
            {
                // Alpha's write bit now governs red, also for an identity target. A mask of 8
                // writes the channel, while 7, which is colour without alpha, writes nothing.
                glColorMaski(i, t.m_writeMask[3], GL_FALSE, GL_FALSE, GL_FALSE);
            }
            else
            {
                glColorMaski(i, t.m_writeMask[0], t.m_writeMask[1], t.m_writeMask[2], t.m_writeMask[3]);
            }
        }
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
        (g.m_alphaToCoverage ? glEnable : glDisable)(GL_SAMPLE_ALPHA_TO_COVERAGE);
        (g.m_logicOpEnable ? glEnable : glDisable)(GL_COLOR_LOGIC_OP);
        // Set even when the logic operation is disabled, where it has no effect. While it is
        // enabled OpenGL skips blending, so the factors set above do not apply.
        glLogicOp(g.m_logicOp);
        // The mask test stays on for good; a mask with all bits set lets every sample through.
        // Word 0 covers samples 0 to 31, which is all that a 32-bit mask can address.
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, sampleMask);
    }

    void glApplyDepthStencil(const CDepthStencilState* state, std::uint32_t stencilRef)
    {
        const SGLDepthStencil& g = state ? state->gl() : defaultGLDepthStencil();
        (g.m_depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
        // The depth and stencil write masks set here also limit later glClear calls, so a clear
        // after a state without depth writes leaves depth untouched unless the mask is opened
        // first.
        glDepthMask(g.m_depthWrite ? GL_TRUE : GL_FALSE);
        glDepthFunc(g.m_depthFunc);
        (g.m_stencilTest ? glEnable : glDisable)(GL_STENCIL_TEST);
        // Reference and read mask are common to both faces in D3D11, but OpenGL stores them per
        // face, so both calls must pass the same values. Only the comparison differs.
        glStencilFuncSeparate(GL_FRONT, g.m_front.m_func, GLint(stencilRef), g.m_readMask);
        glStencilFuncSeparate(GL_BACK, g.m_back.m_func, GLint(stencilRef), g.m_readMask);
        glStencilOpSeparate(GL_FRONT, g.m_front.m_fail, g.m_front.m_depthFail, g.m_front.m_pass);
        glStencilOpSeparate(GL_BACK, g.m_back.m_fail, g.m_back.m_depthFail, g.m_back.m_pass);
        glStencilMask(g.m_writeMask);
    }

    void glApplyRaster(const CRasterizerState* state)
    {
        const SGLRaster& g = state ? state->gl() : defaultGLRaster();
        glPolygonMode(GL_FRONT_AND_BACK, g.m_polygonMode);
        (g.m_cullEnable ? glEnable : glDisable)(GL_CULL_FACE);
        glCullFace(g.m_cullFace);
        glFrontFace(g.m_frontFace);
        // The clamp alone moves nothing: with constant and slope bias both zero there is no offset
        // to limit, so offsetting stays off.
        const bool offset = g.m_offsetUnits != 0.0f || g.m_offsetFactor != 0.0f;
        // OpenGL has a separate switch for each polygon mode. Setting all of them keeps the bias
        // working when the fill mode is wireframe and leaves no switch on from an earlier state.
        for (GLenum e : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
        {
            (offset ? glEnable : glDisable)(e);
        }
        // The clamped form is newer than the 4.5 entry points the library exports.
        using TOffsetClamp = void (*)(GLfloat, GLfloat, GLfloat);
        // The entry point is looked up once, on the first call, and reused afterwards. The core
        // name is tried before the EXT one, and both take factor, units and clamp in that order.
        static const auto offsetClamp = []
        {
            auto f = reinterpret_cast<TOffsetClamp>(eglGetProcAddress("glPolygonOffsetClamp"));
            return f ? f : reinterpret_cast<TOffsetClamp>(eglGetProcAddress("glPolygonOffsetClampEXT"));
        }();
        if (offsetClamp)
        {
            offsetClamp(g.m_offsetFactor, g.m_offsetUnits, g.m_offsetClamp);
        }
        else
        {
            // Without the clamped entry point the bias still applies, only without its limit
            // m_offsetClamp.
            glPolygonOffset(g.m_offsetFactor, g.m_offsetUnits);
        }
        (g.m_depthClamp ? glEnable : glDisable)(GL_DEPTH_CLAMP);
        (g.m_scissorTest ? glEnable : glDisable)(GL_SCISSOR_TEST);
        // Multisampled targets always rasterize with their samples, as on the platform.
        glEnable(GL_MULTISAMPLE);
        (g.m_lineSmooth ? glEnable : glDisable)(GL_LINE_SMOOTH);
    }

    void glApplyViewports(const SViewport* viewports, std::uint32_t count)
    {
        // Viewports at index count and above keep what an earlier call gave them.
        for (GLuint i = 0; i < count; ++i)
        {
            const SViewport& v = viewports[i];
            // The indexed float form keeps fractional origins and sizes. The top-left corner is
            // passed on as given, with no vertical flip here.
            glViewportIndexedf(i, v.m_topLeftX, v.m_topLeftY, v.m_width, v.m_height);
            glDepthRangeIndexed(i, v.m_minDepth, v.m_maxDepth);
        }
    }

    void glApplyScissorRects(const SRect* rects, std::uint32_t count)
    {
        for (GLuint i = 0; i < count; ++i)
        {
            const SRect& r = rects[i];
            // D3D11 gives edges while OpenGL wants a size, and a negative size is an error that
            // would leave the old box in force. Left 100 and right 40 therefore give width 0,
            // which rejects every fragment; left 10 and right 110 give 100.
            glScissorIndexed(i, r.m_left, r.m_top, std::max(0, r.m_right - r.m_left),
                             std::max(0, r.m_bottom - r.m_top));
        }
    }
} // namespace Orvane::D3D11
