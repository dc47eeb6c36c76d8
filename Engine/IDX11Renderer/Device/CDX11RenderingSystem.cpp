/*
 * Finds the display adapters, compiles HLSL source and wraps ready bytecode for the Direct3D 11
 * back end. Both shader paths build a CD3DDeviceShaderCode over a compiler blob and drop their own
 * blob reference afterwards. Compilation answers with a result object that carries the compiler's
 * lines, where null shader code marks failure; the bytecode path answers null instead. The debug
 * flags matter here only to the adapter listing, where any set bit asks for a debug DXGI factory.
 */
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"

#include "ID3DShared/CD3DDeviceShaderCode.h"
#include "ID3DShared/CD3DShaderIncludeFromDisk.h"
#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/DXGIFactory.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    namespace DX11RenderingSystemDetail
    {
        // The compiler's message text, one entry per line, without the line ends.
        CArray<CString> splitLines(const char* text, std::size_t size)
        {
            CArray<CString> lines;
            std::size_t start = 0;
            // The text ends at size or at the first null character, whichever comes first.
            // "a\r\n\nb" gives "a", "" and "b": empty lines are kept, but a final line end adds no
            // extra entry.
            while (start < size && text[start] != 0)
            {
                std::size_t end = start;
                while (end < size && text[end] != 0 && text[end] != '\n')
                {
                    ++end;
                }
                std::size_t length = end - start;
                if (length > 0 && text[start + length - 1] == '\r')
                {
                    --length;
                }
                lines.add(CString(text + start, static_cast<int>(length), true));
                start = end < size && text[end] == '\n' ? end + 1 : end;
            }
            return lines;
        }
    } // namespace DX11RenderingSystemDetail

    CDX11RenderingSystem::CDX11RenderingSystem() : CRenderingSystem("Orvane Application") {}

    void CDX11RenderingSystem::_enumerateAdapters(const TAdapterCallback& callback)
    {
        Platform::TResult result = Platform::TResult::Ok;
        D3D11::CRef<D3D11::CDxgiFactory> factory = createDXGIFactory(m_debugFlags != 0, result);
        if (!factory)
        {
            logPrint("Failed to create DXGI 1.1 factory!\n");
            return;
        }
        D3D11::CDxgiAdapter* dxgiAdapter = nullptr;
        // enumAdapters1 fails once the index passes the last adapter, which ends the loop. Each
        // success returns a counted pointer, so the skipping branch has to release it.
        for (std::uint32_t i = 0; D3D11::succeeded(factory->enumAdapters1(i, &dxgiAdapter)); ++i)
        {
            D3D11::SAdapterDesc1 desc;
            if (D3D11::failed(dxgiAdapter->getDesc1(&desc)) || desc.m_deviceId == 0)
            {
                dxgiAdapter->release();
                continue;
            }
            // The last argument follows the DXGI index, not the position among the visited
            // adapters: if index 0 is skipped, index 1 still gets false. The adapter's reference
            // is not released here but goes along with the pointer.
            auto adapter = CRefPtr<CDX11Adapter>::adopt(new CDX11Adapter(this, dxgiAdapter, i == 0));
            callback(adapter.get());
        }
    }

    CRefPtr<CShaderCompilerResult> CDX11RenderingSystem::_compileShader(const SShaderCompileRequest& request)
    {
        std::vector<D3DCompiler::SShaderMacro> defines;
        // Two extra entries: the back end's own define and the null pair that tells the compiler
        // where the array ends. Three request defines make five entries.
        defines.reserve(request.defineCount + 2);
        for (std::uint32_t i = 0; i < request.defineCount; ++i)
        {
            defines.push_back({request.defines[i].name, request.defines[i].value});
        }
        defines.push_back({"_ORVANE_D3D11", "1"});
        defines.push_back({nullptr, nullptr});

        const char* profile = CDX11Util::getShaderProfile(request.shaderType, request.shaderModel);

        const char* sourceName = request.fileName != nullptr ? request.fileName : "";
        // Includes beside the source file are found through its folder.
        const CUCString basePath = CDX11Util::getSourceFolder(CString(sourceName, true));
        CD3DShaderIncludeFromDisk include(basePath);

        const std::uint32_t flags = CDX11Util::getShaderCompileFlags(request.flags);
        const char* source = request.source != nullptr ? request.source : "";
        D3DCompiler::CBlob* code = nullptr;
        D3DCompiler::CBlob* messages = nullptr;
        const Platform::TResult result =
            D3DCompiler::compile(source, std::strlen(source), sourceName, defines.data(), &include,
                                 request.entryPoint != nullptr ? request.entryPoint : "", profile, flags, 0, &code,
                                 &messages);

        // A successful compile can also bring messages, as warnings, so they are read before the
        // result is checked. The text lives in the blob and has to be split before the release.
        CArray<CString> lines;
        if (messages != nullptr)
        {
            lines = DX11RenderingSystemDetail::splitLines(static_cast<const char*>(messages->getBufferPointer()),
                                                          messages->getBufferSize());
            messages->release();
        }
        if (D3DCompiler::failed(result) || code == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to compile shader '%s' for profile '%s'!\n", sourceName, profile);
            if (code != nullptr)
            {
                code->release();
            }
            return CRefPtr<CShaderCompilerResult>::adopt(
                new CShaderCompilerResult(nullptr, std::move(lines), request.flags, request.shaderType));
        }
        auto shaderCode = CRefPtr<CDeviceShaderCode>::adopt(new CD3DDeviceShaderCode(
            code, CString(request.entryPoint != nullptr ? request.entryPoint : "", true), request.shaderType));
        // Gives up the reference that compile returned, once the wrapper has been built over the
        // blob. Releasing it earlier could free the bytecode too soon.
        code->release();
        return CRefPtr<CShaderCompilerResult>::adopt(
            new CShaderCompilerResult(shaderCode.get(), std::move(lines), request.flags, request.shaderType));
    }

    CRefPtr<CDeviceShaderCode> CDX11RenderingSystem::createShaderCode(const void* bytes, std::uint64_t length)
    {
        D3DCompiler::CBlob* blob = nullptr;
        const Platform::TResult result = D3DCompiler::createBlob(static_cast<std::size_t>(length), &blob);
        if (D3DCompiler::failed(result) || blob == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create binary shader blob.\n");
            return nullptr;
        }
        // Empty input skips the copy, so bytes may be null when length is 0.
        if (length > 0)
        {
            std::memcpy(blob->getBufferPointer(), bytes, static_cast<std::size_t>(length));
        }
        // The caller supplies neither an entry point name nor a stage, so the object gets an empty
        // name and type 0.
        auto code = CRefPtr<CDeviceShaderCode>::adopt(new CD3DDeviceShaderCode(blob, CString(), 0));
        blob->release();
        return code;
    }
} // namespace Orvane::Engine
