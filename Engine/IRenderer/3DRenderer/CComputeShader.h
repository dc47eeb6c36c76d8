#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/ShaderTextureBindings.h"

#include <unordered_map>

namespace Orvane::Engine
{
    class CRenderTargetView;
    class CShaderConstantBuffer;
    class CShaderResourceView;
    class CTextureDataView;
    class CUnorderedAccessView;

    // A constant buffer of a compute shader and where the device reads it.
    struct SShaderConstantBufferBinding
    {
        CRefPtr<CShaderConstantBuffer> m_buffer;
        std::uint32_t m_register = 0xFFFFFFFFu;
        // TShaderType bits of the stages that read it.
        std::uint32_t m_stages = 0;
    };

    // A writable variable of a compute shader: one view slot per array element.
    struct SShaderUAVBinding
    {
        CString m_name;
        std::uint32_t m_register = 0;
        std::uint32_t m_kind = 0;
        CArray<CRefPtr<C3DRenderResource>> m_views;
        // Set when views are assigned; the back end clears it once it bound them.
        bool m_dirty = false;
    };

    // The compute stage: dispatched on its own, so it carries its constant buffers, texture and
    // unordered-access bindings. The back end's reflection fills them. A constant is addressed by the id
    // (buffer index << 16) | index of the constant in its buffer.
    class CComputeShader : public CShader
    {
    public:
        static constexpr const char* ResourceType = "ComputeShader";
        static constexpr std::uint32_t InvalidID = 0xFFFFFFFFu;

        CComputeShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                       std::uint32_t compileFlags, CResourceLocation* location)
            : CShader(renderer, name, source, model, compileFlags, location, CNameTag(ResourceType))
        {
        }
        ~CComputeShader() override;

        void addDefines(CArray<SNamedValue*>& defines) override { setNamedValue(defines, "IS_COMPUTE_SHADER", "true"); }
        TShaderType getType() const override { return TShaderType::Compute; }

        // Reflection: the next buffer index, and the next UAV id.
        std::uint32_t addConstantBuffer(CShaderConstantBuffer* buffer, std::uint32_t deviceRegister,
                                        std::uint32_t stages);
        std::uint32_t addUnorderedAccessBinding(const CString& name, std::uint32_t deviceRegister, std::uint32_t kind,
                                                std::uint32_t slots);
        // Empties every table; before a new reflection.
        void clearBindings();

        // The first constant of exactly that name (buffers in index order); InvalidID and null when none.
        virtual std::uint32_t findConstantId(const CString& name, CShaderConstant** constant) const;
        virtual void bindTexture(std::uint32_t unit, const CString& name, std::uint32_t count);
        virtual std::uint32_t findTextureUnit(const CString& name) const;
        virtual void setUnorderedAccessViews(std::uint32_t id, CUnorderedAccessView* const* views, std::uint32_t count);
        virtual void setUnorderedAccessViews(std::uint32_t id, CRenderTargetView* const* views, std::uint32_t count);
        virtual void setUnorderedAccessViews(std::uint32_t id, CShaderResourceView* const* views, std::uint32_t count);
        virtual void setUnorderedAccessViews(std::uint32_t id, CTextureDataView* const* views, std::uint32_t count);
        virtual std::uint32_t findUnorderedAccessView(const CString& name) const;

        virtual void setScalar128Array(std::uint32_t id, const void* values, std::uint32_t count);
        virtual void setScalar64Array(std::uint32_t id, const void* values, std::uint32_t count);
        virtual void setMatrix44Array(std::uint32_t id, const SMatrix44F* values, std::uint32_t count);
        virtual void setVector4Array(std::uint32_t id, const SVec4DF* values, std::uint32_t count);
        virtual void setVector3Array(std::uint32_t id, const SVec3DF* values, std::uint32_t count);
        virtual void setVector2Array(std::uint32_t id, const SVec2DF* values, std::uint32_t count);
        virtual void setScalar32Array(std::uint32_t id, const void* values, std::uint32_t count);
        virtual void setFloatArray(std::uint32_t id, const float* values, std::uint32_t count);
        // A null function removes the constant's callback.
        virtual void setConstantCallback(std::uint32_t id, void (*function)(const void*, std::uint32_t, CShaderConstant*),
                                         const void* userData, std::uint32_t size);
        virtual void setScalar128(std::uint32_t id, const void* value);
        virtual void setScalar64(std::uint32_t id, const void* value);
        virtual void setBool(std::uint32_t id, std::uint32_t value);
        virtual void setFloat(std::uint32_t id, float value);
        virtual void setScalar32(std::uint32_t id, const void* value);
        virtual void setMatrix44(std::uint32_t id, const SMatrix44F& value);
        virtual void setVector4(std::uint32_t id, const SVec4DF& value);
        virtual void setVector3(std::uint32_t id, const SVec3DF& value);
        virtual void setVector2(std::uint32_t id, const SVec2DF& value);
        virtual void setConstantBinding(std::uint32_t id, TShaderConstantBinding kind);
        virtual void applyBindings();
        virtual void applyBinding(std::uint32_t id);

        const CArray<SShaderConstantBufferBinding*>& getConstantBuffers() const { return m_bufferList; }
        const CArray<SShaderTextureBinding*>& getTextureBindings() const { return m_textures.getBindings(); }
        const CArray<SShaderUAVBinding*>& getUnorderedAccessBindings() const { return m_uavs; }

    protected:
        // "Invalid cstID!" for a buffer index past the list; "Buffer overrun!" past the buffer's constants.
        CShaderConstant* _constant(std::uint32_t id) const;
        // The same with "Invalid constant ID range" for the buffer index.
        CShaderConstant* _constantInRange(std::uint32_t id) const;
        template <typename TView> void _setViews(std::uint32_t id, TView* const* views, std::uint32_t count);

        std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*> m_bufferMap;
        CArray<SShaderConstantBufferBinding*> m_bufferList;
        CShaderTextureBindings m_textures;
        CArray<SShaderUAVBinding*> m_uavs;
    };
} // namespace Orvane::Engine
