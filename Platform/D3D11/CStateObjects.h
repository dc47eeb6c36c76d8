#pragma once
// Immutable state objects. Each keeps its description and the OpenGL values it maps to; equal
// descriptions give the same object, as the platform does. Shaders keep their compiled code and its
// OpenGL translation; programs are linked per combination of shaders on the OpenGL thread.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

#include <memory>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler
{
    struct STranslatedShader;
}

namespace Orvane::D3D11
{
    struct SGLBlendTarget
    {
        bool m_enable = false;
        std::uint32_t m_srcRgb = 0, m_dstRgb = 0, m_equationRgb = 0;
        std::uint32_t m_srcAlpha = 0, m_dstAlpha = 0, m_equationAlpha = 0;
        bool m_writeMask[4] = {true, true, true, true};
        // The same blend for a target whose red channel stores alpha (A8): the alpha slots in OpenGL's terms
        // of that channel.
        std::uint32_t m_srcAlphaInRed = 0, m_dstAlphaInRed = 0;
    };

    struct SGLBlend
    {
        bool m_alphaToCoverage = false;
        bool m_logicOpEnable = false;
        std::uint32_t m_logicOp = 0;
        SGLBlendTarget m_targets[RenderTargetSlots];
    };

    struct SGLStencilFace
    {
        std::uint32_t m_fail = 0, m_depthFail = 0, m_pass = 0, m_func = 0;
    };

    struct SGLDepthStencil
    {
        bool m_depthTest = true;
        bool m_depthWrite = true;
        std::uint32_t m_depthFunc = 0;
        bool m_stencilTest = false;
        std::uint32_t m_readMask = 0xFF, m_writeMask = 0xFF;
        SGLStencilFace m_front, m_back;
    };

    struct SGLRaster
    {
        std::uint32_t m_polygonMode = 0;
        bool m_cullEnable = true;
        std::uint32_t m_cullFace = 0;
        std::uint32_t m_frontFace = 0;
        float m_offsetUnits = 0.0f, m_offsetFactor = 0.0f, m_offsetClamp = 0.0f;
        bool m_depthClamp = false;
        bool m_scissorTest = false;
        bool m_multisample = false;
        bool m_lineSmooth = false;
    };

    // Default states (null state objects) in the same form.
    const SGLBlend& defaultGLBlend();
    const SGLDepthStencil& defaultGLDepthStencil();
    const SGLRaster& defaultGLRaster();

    class CBlendState : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "BlendState"; }
        void getDesc(SBlendDesc* desc) const;
        void getDesc1(SBlendDesc1* desc) const { *desc = m_desc; }
        const SGLBlend& gl() const { return m_gl; }

    private:
        CBlendState(CDevice* device, const SBlendDesc1& desc, std::uint32_t version);
        ~CBlendState() override;
        SBlendDesc1 m_desc;
        SGLBlend m_gl;
        friend class CDevice;
    };

    class CDepthStencilState : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "DepthStencilState"; }
        void getDesc(SDepthStencilDesc* desc) const { *desc = m_desc; }
        const SGLDepthStencil& gl() const { return m_gl; }

    private:
        CDepthStencilState(CDevice* device, const SDepthStencilDesc& desc);
        ~CDepthStencilState() override;
        SDepthStencilDesc m_desc;
        SGLDepthStencil m_gl;
        friend class CDevice;
    };

    class CRasterizerState : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "RasterizerState"; }
        void getDesc(SRasterizerDesc* desc) const { *desc = m_desc; }
        void getDesc1(SRasterizerDesc1* desc) const { *desc = m_desc; }
        const SGLRaster& gl() const { return m_gl; }

    private:
        CRasterizerState(CDevice* device, const SRasterizerDesc1& desc, std::uint32_t version);
        ~CRasterizerState() override;
        SRasterizerDesc1 m_desc;
        SGLRaster m_gl;
        friend class CDevice;
    };

    class CSamplerState : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "SamplerState"; }
        void getDesc(SSamplerDesc* desc) const { *desc = m_desc; }
        // OpenGL thread: the sampler object.
        std::uint32_t _glSampler() const { return m_glSampler; }
        void _glCreate();

    private:
        CSamplerState(CDevice* device, const SSamplerDesc& desc);
        ~CSamplerState() override;
        SSamplerDesc m_desc;
        std::uint32_t m_glSampler = 0;
        friend class CDevice;
    };

    // One vertex attribute of an input layout in OpenGL terms.
    struct SGLVertexAttribute
    {
        std::string m_semanticName;
        std::uint32_t m_semanticIndex = 0;
        std::uint32_t m_location = 0;
        std::uint32_t m_binding = 0; // the input slot
        std::uint32_t m_relativeOffset = 0;
        std::uint32_t m_size = 0; // components, or GL_BGRA
        std::uint32_t m_type = 0;
        bool m_normalized = false;
        bool m_integer = false;
        std::uint32_t m_format = 0;
    };

    struct SGLVertexBinding
    {
        std::uint32_t m_slot = 0;
        std::uint32_t m_divisor = 0; // 0 per vertex; n per n instances
    };

    // Attribute locations follow the vertex shader the layout is drawn with, so the vertex array objects are
    // made per layout and vertex shader on the OpenGL thread; the layout only keeps the formats.
    class CInputLayout : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "InputLayout"; }
        const std::vector<SGLVertexAttribute>& attributes() const { return m_attributes; }
        const std::vector<SGLVertexBinding>& bindings() const { return m_bindings; }
        // The shader bytecode the layout was made against.
        const std::vector<std::uint8_t>& bytecode() const { return m_bytecode; }

    private:
        CInputLayout(CDevice* device);
        ~CInputLayout() override;
        std::vector<SGLVertexAttribute> m_attributes;
        std::vector<SGLVertexBinding> m_bindings;
        std::vector<std::uint8_t> m_bytecode;
        friend class CDevice;
    };

    class CShader : public CDeviceChild
    {
    public:
        const char* getTypeName() const override
        {
            static const char* const names[] = {"VertexShader",   "HullShader",  "DomainShader",
                                                "GeometryShader", "PixelShader", "ComputeShader"};
            return names[static_cast<std::uint32_t>(m_stage)];
        }
        TShaderStage stage() const { return m_stage; }
        const std::vector<std::uint8_t>& bytecode() const { return m_bytecode; }
        // The OpenGL form of the code and its binding tables.
        const D3DCompiler::STranslatedShader& translation() const { return *m_translation; }
        // Shaders of equal identity make the same programs (D3DCompiler::programIdentity).
        const std::string& programIdentity() const { return m_programIdentity; }

    protected:
        CShader(CDevice* device, TShaderStage stage, const void* bytecode, std::size_t size,
                std::shared_ptr<const D3DCompiler::STranslatedShader> translation);
        ~CShader() override;
        TShaderStage m_stage;
        std::vector<std::uint8_t> m_bytecode;
        std::shared_ptr<const D3DCompiler::STranslatedShader> m_translation;
        std::string m_programIdentity;
        friend class CDevice;
    };

    std::uint32_t glComparison(TComparison comparison);

    // OpenGL thread: puts a state into effect (null pointers give the defaults).
    // Render targets in alphaTargets (a bit per slot) keep alpha in their red channel. Targets in identityTargets
    // that have no blending blend source one, destination zero instead, which stores the same values.
    void glApplyBlend(const CBlendState* state, const float factor[4], std::uint32_t sampleMask,
                      std::uint32_t alphaTargets = 0, std::uint32_t identityTargets = 0);
    void glApplyDepthStencil(const CDepthStencilState* state, std::uint32_t stencilRef);
    void glApplyRaster(const CRasterizerState* state);
    void glApplyViewports(const SViewport* viewports, std::uint32_t count);
    void glApplyScissorRects(const SRect* rects, std::uint32_t count);
} // namespace Orvane::D3D11
