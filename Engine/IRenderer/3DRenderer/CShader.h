#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/SNamedValue.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/ShaderTypes.h"

namespace Orvane::Engine
{
    // One programmable stage: its source text or where its code comes from, its model and compile
    // flags. The back end compiles it and keeps the device object.
    class CShader : public C3DRenderResource
    {
    public:
        // Without a location the source text becomes a memory location of its own.
        CShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                std::uint32_t compileFlags, CResourceLocation* location, CNameTag resourceType);
        ~CShader() override;

        // "SM2.0" ... "SM5.0"; throws "Unknown shader model!" for another code.
        static const char* getShaderModelName(TShaderModel model);

        // Sets the stage's define to "true".
        virtual void addDefines(CArray<SNamedValue*>& defines) = 0;
        // Reads the location again when it changed (or when there is no text yet). Answers the compiled
        // code in blob, or null in blob when the source text is to be compiled.
        virtual bool load(SShaderBlob*& blob);
        virtual void reload() override = 0;
        // The device code (released with releaseCode), or null with size 0.
        virtual std::uint8_t* getCode(std::uint32_t& size) = 0;
        virtual void releaseCode(std::uint8_t* code) = 0;
        // Logs the source with line numbers.
        virtual void printSource();
        virtual TShaderType getType() const = 0;
        // Writes the compiled code as a "sha#" blob; nothing without code.
        virtual void writeBlob(CStream* stream);

        const CString& getSource() const { return m_source; }
        TShaderModel getShaderModel() const { return m_shaderModel; }
        std::uint32_t getCompileFlags() const { return m_compileFlags; }
        CResourceLocation* getLocation() const { return m_location.get(); }

    protected:
        CRefPtr<CResourceLocation> m_location;
        CString m_source;
        TShaderModel m_shaderModel;
        std::uint32_t m_compileFlags;
    };

    class CVertexShader : public CShader
    {
    public:
        static constexpr const char* ResourceType = "VertexShader";
        CVertexShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                      std::uint32_t compileFlags, CResourceLocation* location)
            : CShader(renderer, name, source, model, compileFlags, location, CNameTag(ResourceType))
        {
        }
        void addDefines(CArray<SNamedValue*>& defines) override { setNamedValue(defines, "IS_VERTEX_SHADER", "true"); }
        TShaderType getType() const override { return TShaderType::Vertex; }
    };

    class CPixelShader : public CShader
    {
    public:
        static constexpr const char* ResourceType = "PixelShader";
        CPixelShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                     std::uint32_t compileFlags, CResourceLocation* location)
            : CShader(renderer, name, source, model, compileFlags, location, CNameTag(ResourceType))
        {
        }
        void addDefines(CArray<SNamedValue*>& defines) override { setNamedValue(defines, "IS_PIXEL_SHADER", "true"); }
        TShaderType getType() const override { return TShaderType::Pixel; }
    };

    class CGeometryShader : public CShader
    {
    public:
        static constexpr const char* ResourceType = "GeometryShader";
        CGeometryShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                        std::uint32_t compileFlags, CResourceLocation* location)
            : CShader(renderer, name, source, model, compileFlags, location, CNameTag(ResourceType))
        {
        }
        void addDefines(CArray<SNamedValue*>& defines) override
        {
            setNamedValue(defines, "IS_GEOMETRY_SHADER", "true");
        }
        TShaderType getType() const override { return TShaderType::Geometry; }
    };
} // namespace Orvane::Engine
