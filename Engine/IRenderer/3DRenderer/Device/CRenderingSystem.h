#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/System/TIterationContinueState.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    class CAdapter;
    class CRenderingDevice;
    class CDisplayOutput;

    using TAdapterCallback = std::function<TIterationContinueState(CAdapter* adapter)>;

    // Compiled shader bytes.
    class CDeviceShaderCode : public CReferenced
    {
    public:
        virtual const void* getBytes() const = 0;
        virtual std::uint64_t getSize() const = 0;
    };

    struct SShaderDefine
    {
        const char* name = nullptr;
        const char* value = nullptr;
    };

    struct SShaderCompileRequest
    {
        const char* source = nullptr;
        // Includes are looked up in its folder.
        const char* fileName = nullptr;
        const SShaderDefine* defines = nullptr;
        const char* entryPoint = nullptr;
        std::uint32_t flags = 0;
        // The renderer's shader type; the back end also takes 16 (hull) and 32 (domain).
        std::uint32_t shaderType = 0;
        std::uint32_t defineCount = 0;
        std::uint32_t shaderModel = 0;
    };

    class CShaderCompilerResult : public CReferenced
    {
    public:
        CShaderCompilerResult(CDeviceShaderCode* code, CArray<CString>&& messages, std::uint32_t flags,
                              std::uint32_t shaderType)
            : m_code(code), m_messages(std::move(messages)), m_flags(flags), m_shaderType(shaderType)
        {
        }

        CDeviceShaderCode* getCode() const { return m_code.get(); }
        const CArray<CString>& getMessages() const { return m_messages; }
        std::uint32_t getFlags() const { return m_flags; }
        std::uint32_t getShaderType() const { return m_shaderType; }

    private:
        CRefPtr<CDeviceShaderCode> m_code;
        CArray<CString> m_messages;
        std::uint32_t m_flags;
        std::uint32_t m_shaderType;
    };

    struct SAdapterDesc
    {
        std::uint32_t vendorID = 0;
        std::uint32_t deviceID = 0;
        char description[128] = {};
    };

    // The root of the device layer: lists adapters, compiles shaders.
    class CRenderingSystem : public CReferenced
    {
    public:
        explicit CRenderingSystem(const char* name) : m_name(name) {}

        // An empty callback throws.
        void enumerateAdapters(const TAdapterCallback& callback);

        virtual const char* getGeometryShaderExtension() const { return "gsh"; }
        virtual const char* getPixelShaderExtension() const { return "psh"; }
        virtual const char* getVertexShaderExtension() const { return "vsh"; }
        virtual const char* getComputeShaderExtension() const { return "csh"; }
        virtual const char* getHullShaderExtension() const { return "hsh"; }
        virtual const char* getDomainShaderExtension() const { return "dsh"; }
        virtual const char* getShaderHeaderExtension() const { return "fxh"; }
        virtual const char* getShaderSourceExtension() const { return "hlsl"; }

        // A copy of compiled bytes; empty on failure.
        virtual CRefPtr<CDeviceShaderCode> createShaderCode(const void* bytes, std::uint64_t length) = 0;
        // Appends one result per request: one request compiles on the calling thread, several in parallel.
        // True only when every result holds code.
        bool compileShaders(const SShaderCompileRequest* requests, std::uint32_t count,
                            CArray<CRefPtr<CShaderCompilerResult>>& results);

        const CString& getName() const { return m_name; }

    protected:
        virtual void _enumerateAdapters(const TAdapterCallback& callback) = 0;
        virtual CRefPtr<CShaderCompilerResult> _compileShader(const SShaderCompileRequest& request) = 0;

    private:
        CString m_name;
    };

    // One graphics adapter of a rendering system.
    class CAdapter : public CManaged
    {
    public:
        explicit CAdapter(CRenderingSystem* system) : m_system(system) {}

        // A zeroed record when the adapter cannot be read.
        virtual void getDesc(SAdapterDesc& desc) = 0;
        // False when the adapter has no output of that index.
        virtual bool getOutput(std::uint32_t index, CRefPtr<CDisplayOutput>& output) = 0;
        virtual bool isPrimary() = 0;
        // Flag bit 0 asks for a debug device.
        virtual CRefPtr<CRenderingDevice> createDevice(std::uint32_t flags) = 0;

        CRenderingSystem* getSystem() const { return m_system.get(); }

    private:
        CRefPtr<CRenderingSystem> m_system;
    };

    // Hands every hardware adapter to a callback, the primary one first.
    class CAdapterAllocator
    {
    public:
        virtual ~CAdapterAllocator() = default;
        // An empty callback throws "Invalid callback.\n".
        virtual void enumerateAdapters(const TAdapterCallback& callback) = 0;
    };
} // namespace Orvane::Engine
