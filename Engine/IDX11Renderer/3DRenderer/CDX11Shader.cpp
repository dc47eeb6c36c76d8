/*
 * Holds the compiled bytecode of one shader stage with the D3D11 object made from it, and puts
 * that object and its resources on the device context. Code enters through loadCode or reloadCode
 * as a gzip blob or as source text; both ways end in _createObject and then _replace, so a failure
 * before that point leaves the former code in place. The kept bytecode later feeds reflect,
 * getCompressedCode and new input layouts, which produce nothing until a load has succeeded. bind
 * sets the shader alone, bindResources fills its slots, and unbindResources clears both.
 */
#include "IDX11Renderer/3DRenderer/CDX11Shader.h"

#include "ID3DShared/CD3DShaderIncludeFromDisk.h"
#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureUnit.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    namespace DX11ShaderDetail
    {
        // The name the compiler and the debug layer see.
        CString sourceName(CNameTag name)
        {
            return name.isEmptyOrUnnamed() ? CString("Unnamed CDX11Shader") : name.getString();
        }

        // The compiler input is measured with strlen and macros are passed as plain pointers, so a
        // string without a buffer has to become an empty one.
        const char* text(const CString& value)
        {
            return value.getBuffer() != nullptr ? value.getBuffer() : "";
        }

        // The view a texture unit's texture offers the shaders, as an array when they read one; null without one.
        D3D11::CShaderResourceView* viewOf(const CTextureUnit* unit, bool sliceArray)
        {
            const CTexture* texture = unit != nullptr ? unit->getTexture() : nullptr;
            if (texture == nullptr)
            {
                return nullptr;
            }
            // A texture without a view, or with a view of another type, ends as null here. The
            // caller stores that null in the slot, which unbinds whatever the slot held before.
            auto* view = dynamic_cast<CDX11ShaderResourceView*>(texture->getShaderResourceView());
            if (view == nullptr)
            {
                return nullptr;
            }
            return sliceArray ? view->getD3DArrayView() : view->getD3DView();
        }

        // The first slots of a stage, each kind only when it has any.
        void setSlots(D3D11::CDeviceContext* context, D3D11::TShaderStage stage, D3D11::CBuffer* const* buffers,
                      std::uint32_t bufferCount, D3D11::CShaderResourceView* const* views, std::uint32_t viewCount,
                      D3D11::CSamplerState* const* samplers, std::uint32_t samplerCount)
        {
            // Null entries inside a count are passed on and clear their slots, which is how
            // unbindResources uses this function. A count of zero leaves that kind of slot as it
            // was.
            if (bufferCount != 0)
            {
                context->setConstantBuffers(stage, 0, bufferCount, buffers);
            }
            if (viewCount != 0)
            {
                context->setShaderResources(stage, 0, viewCount, views);
            }
            if (samplerCount != 0)
            {
                context->setSamplers(stage, 0, samplerCount, samplers);
            }
        }
    } // namespace DX11ShaderDetail

    // The stage value doubles as a bit: the binding methods test it against the stage masks of the
    // bindings, so it has to be a single ShaderStage value.
    CDX11Shader::CDX11Shader(IDX11RendererAccess* access, std::uint32_t stage) : m_access(access), m_stage(stage) {}

    CDX11Shader::~CDX11Shader()
    {
        // The map holds plain pointers that own one reference each, taken when createInputLayout
        // stored them, so they have to be released by hand. The same goes for the bytecode blob
        // below.
        for (auto& entry : m_inputLayouts)
        {
            entry.second->release();
        }
        m_inputLayouts.clear();
        if (m_code != nullptr)
        {
            m_code->release();
            m_code = nullptr;
        }
        m_shader.reset();
    }

    // The entry point depends on the stage alone, so shader source has to define the function
    // under exactly this name to compile. An unknown stage raises instead of returning null.
    const char* CDX11Shader::getEntryPoint(std::uint32_t stage)
    {
        switch (stage)
        {
        case ShaderStage::Vertex:
            return "VSMain";
        case ShaderStage::Pixel:
            return "PSMain";
        case ShaderStage::Geometry:
            return "GSMain";
        case ShaderStage::Compute:
            return "CSMain";
        case ShaderStage::Hull:
            return "HSMain";
        case ShaderStage::Domain:
            return "DSMain";
        default:
            ORVANE_RAISE(CInvalidDataException, "Bad shader type.\n");
        }
    }

    const char* CDX11Shader::getStageWord(std::uint32_t stage)
    {
        switch (stage)
        {
        case ShaderStage::Vertex:
            return "vertex";
        case ShaderStage::Pixel:
            return "pixel";
        case ShaderStage::Geometry:
            return "geometry";
        case ShaderStage::Compute:
            return "compute";
        case ShaderStage::Hull:
            return "hull";
        case ShaderStage::Domain:
            return "domain";
        default:
            ORVANE_RAISE(CInvalidDataException, "Bad shader type.\n");
        }
    }

    // Covers fewer stages than getEntryPoint: hull and domain raise here. Code of those two stages
    // can be compiled and stored, but bind, bindResources and unbindResources raise for it.
    D3D11::TShaderStage CDX11Shader::_deviceStage() const
    {
        switch (m_stage)
        {
        case ShaderStage::Vertex:
            return D3D11::TShaderStage::Vertex;
        case ShaderStage::Pixel:
            return D3D11::TShaderStage::Pixel;
        case ShaderStage::Geometry:
            return D3D11::TShaderStage::Geometry;
        case ShaderStage::Compute:
            return D3D11::TShaderStage::Compute;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unknown shader type!\n");
        }
    }

    // On the hull and domain path the output pointer is not written, although the result is Ok.
    // Callers therefore set it to null beforehand, and _replace accepts a null shader.
    Platform::TResult CDX11Shader::_createObject(D3DCompiler::CBlob* code, D3D11::CShader** shader) const
    {
        D3D11::CDevice* device = m_access->getD3DDevice();
        const void* bytes = code->getBufferPointer();
        const std::size_t size = code->getBufferSize();
        switch (m_stage)
        {
        case ShaderStage::Vertex:
            return device->createVertexShader(bytes, size, shader);
        case ShaderStage::Pixel:
            return device->createPixelShader(bytes, size, shader);
        case ShaderStage::Geometry:
            return device->createGeometryShader(bytes, size, shader);
        case ShaderStage::Compute:
            return device->createComputeShader(bytes, size, shader);
        default:
            // Hull and domain code is kept without an object: nothing here draws with those stages.
            return Platform::TResult::Ok;
        }
    }

    void CDX11Shader::_logCreationReason() const
    {
        // Reads the last error the device recorded, so it belongs right after the failed creation,
        // before another shader call can change that text.
        const std::string reason = m_access->getD3DDevice()->lastShaderError();
        if (!reason.empty())
        {
            logPrint("Reason: %s\n", reason.c_str());
        }
    }

    // Takes over the caller's references to both the code and the shader. It is called only once
    // creation has succeeded, which is what lets a failed reload keep the earlier shader working.
    void CDX11Shader::_replace(D3DCompiler::CBlob* code, D3D11::CShader* shader, const char* debugName)
    {
        if (m_code != nullptr)
        {
            m_code->release();
        }
        m_code = code;
        m_shader = D3D11::CRef<D3D11::CShader>::adopt(shader);
        // The shader is null for hull and domain code, so there is no object to name.
        if (shader != nullptr)
        {
            shader->setDebugName(debugName);
        }
    }

    // Builds the include handler, macros and profile, compiles, creates the device object and
    // swaps both in at the end. Returns false after logging when compiling or creating fails, with
    // the members unchanged. The defines are only borrowed and have to stay alive for the whole
    // call.
    bool CDX11Shader::compile(CNameTag name, CResourceLocation* location, const CString& source, TShaderModel model,
                              std::uint32_t compileFlags, const CArray<SNamedValue*>& defines)
    {
        const CString sourceName = DX11ShaderDetail::sourceName(name);
        // Only a shader that came from a file has a folder to resolve its includes against. For
        // other locations, or none, the path stays empty.
        CUCString basePath;
        if (location != nullptr && location->getType() == TResourceLocationType::File)
        {
            basePath = CDX11Util::getSourceFolder(static_cast<CFileResourceLocation*>(location)->getPath());
        }
        CD3DShaderIncludeFromDisk include(basePath);

        // These entries point into the strings of the defines rather than copying them.
        std::vector<D3DCompiler::SShaderMacro> given;
        given.reserve(defines.getSize());
        for (std::uint64_t i = 0; i < defines.getSize(); ++i)
        {
            given.push_back({DX11ShaderDetail::text(defines[i]->name), DX11ShaderDetail::text(defines[i]->value)});
        }
        // The helper returns a new array, and the smart pointer deletes it on each way out of the
        // function, including a raise from getEntryPoint.
        const std::unique_ptr<D3DCompiler::SShaderMacro[]> macros(CDX11Util::createShaderMacros(
            static_cast<std::uint32_t>(given.size()), given.data(), static_cast<std::int32_t>(model)));

        const char* entryPoint = getEntryPoint(m_stage);
        const char* profile = CDX11Util::getShaderProfile(m_stage, static_cast<std::uint32_t>(model));
        const char* sourceText = DX11ShaderDetail::text(source);
        D3DCompiler::CBlob* code = nullptr;
        D3DCompiler::CBlob* messages = nullptr;
        const Platform::TResult result = D3DCompiler::compile(
            sourceText, std::strlen(sourceText), sourceName.getBuffer(), macros.get(), &include, entryPoint, profile,
            CDX11Util::getShaderCompileFlags(compileFlags), 0, &code, &messages);
        // Messages are handled before the result is checked, because the compiler can also deliver
        // warnings with a successful compile. The blob has to be released in both cases.
        if (messages != nullptr)
        {
            // strnlen stops at the terminator or at the end of the blob, whichever comes first, so
            // the text need not be terminated.
            const std::string text(static_cast<const char*>(messages->getBufferPointer()),
                                   strnlen(static_cast<const char*>(messages->getBufferPointer()),
                                           messages->getBufferSize()));
            messages->release();
            if (!text.empty())
            {
                logPrint("%s\n", text.c_str());
            }
        }
        if (D3DCompiler::failed(result) || code == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to compile shader '%s' for profile '%s'!\n", sourceName.getBuffer(),
                                  profile);
            if (code != nullptr)
            {
                code->release();
            }
            return false;
        }
        // Has to start as null, since _createObject leaves it alone for hull and domain code.
        D3D11::CShader* shader = nullptr;
        const Platform::TResult created = _createObject(code, &shader);
        if (D3D11::failed(created))
        {
            CD3DUtil::reportError(created, "Failed to create %s shader '%s' from compiled shader code!\n",
                                  getStageWord(m_stage), sourceName.getBuffer());
            _logCreationReason();
            // The blob still belongs to this function until _replace takes it, so this failure
            // path has to release it.
            code->release();
            return false;
        }
        _replace(code, shader, sourceName.getBuffer());
        return true;
    }

    // Reads the format getCompressedCode writes: a gzip stream holding a 32-bit length and then
    // that many bytes of bytecode. The bytes are unpacked and checked in full before a device
    // object is created, so a broken blob leaves the current shader as it was.
    bool CDX11Shader::loadFromBlob(CNameTag name, const SShaderBlob& blob)
    {
        if (blob.m_data == nullptr || blob.m_size == 0)
        {
            return false;
        }
        const CString sourceName = DX11ShaderDetail::sourceName(name);
        // Decompressed in pieces, so that a length word the payload does not back costs no allocation.
        std::vector<std::uint8_t> bytecode;
        std::uint32_t length = 0;
        bool damaged = false;
        try
        {
            auto memory = CRefPtr<CMemoryStream>::adopt(
                new CMemoryStream(blob.m_data, blob.m_size, blob.m_size, false, TStreamAccess::Read));
            auto unzip = CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_DECOMPRESS));
            length = unzip->readUInt32();
            if (length != 0)
            {
                constexpr std::uint32_t Piece = 65536;
                // A length of 150000 is read as 65536, 65536 and 18928 bytes. Memory grows by at
                // most one piece beyond what the stream has really delivered.
                while (bytecode.size() < length)
                {
                    const std::size_t offset = bytecode.size();
                    const std::size_t wanted = std::min<std::size_t>(Piece, length - offset);
                    bytecode.resize(offset + wanted);
                    const std::uint64_t read = unzip->readBytes(bytecode.data() + offset, wanted);
                    // Cuts the buffer back to the bytes received, so that its size can be compared
                    // with the announced length after the loop.
                    bytecode.resize(offset + static_cast<std::size_t>(read));
                    if (read < wanted)
                    {
                        break;
                    }
                }
            }
        }
        catch (const CException&)
        {
            // A damaged or short gzip stream does not hold the length it announced.
            damaged = true;
        }
        // Three cases end here: the stream raised, the length word was zero, or the data ran out
        // early. A stream with more data than announced passes, and the surplus is not read.
        if (damaged || length == 0 || bytecode.size() < length)
        {
            logPrint("Failed to load shader '%s' due to invalid shader blob size!\n", sourceName.getBuffer());
            return false;
        }

        D3DCompiler::CBlob* code = nullptr;
        const Platform::TResult result = D3DCompiler::createBlob(length, &code);
        if (D3DCompiler::failed(result) || code == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create compiled blob shader '%s' from compiled shader code!\n",
                                  sourceName.getBuffer());
            return false;
        }
        // The copy below writes exactly this many bytes, so a blob of another size would be
        // overrun or left partly unfilled. The blob is released first because raising leaves the
        // function.
        if (code->getBufferSize() != length)
        {
            code->release();
            ORVANE_RAISE(CInternalErrorException, "Invalid blob size!\n");
        }
        std::memcpy(code->getBufferPointer(), bytecode.data(), length);
        D3D11::CShader* shader = nullptr;
        const Platform::TResult created = _createObject(code, &shader);
        if (D3D11::failed(created))
        {
            CD3DUtil::reportError(created, "Failed to create shader '%s' from compiled shader code!\n",
                                  sourceName.getBuffer());
            _logCreationReason();
            code->release();
            return false;
        }
        _replace(code, shader, sourceName.getBuffer());
        return true;
    }

    // Compiles the shader's own source with its own settings. addDefines fills the array with
    // allocated entries that this function has to delete, whether compile returns or raises.
    bool CDX11Shader::_compileSource(CShader& shader)
    {
        CArray<SNamedValue*> defines;
        shader.addDefines(defines);
        const auto freeDefines = [&defines] {
            for (std::uint64_t i = 0; i < defines.getSize(); ++i)
            {
                delete defines[i];
            }
            defines.clear();
        };
        bool compiled = false;
        try
        {
            compiled = compile(shader.getName(), shader.getLocation(), shader.getSource(), shader.getShaderModel(),
                               shader.getCompileFlags(), defines);
        }
        catch (...)
        {
            // compile can raise, for instance on a bad stage, so the entries are freed before the
            // exception travels on.
            freeDefines();
            throw;
        }
        freeDefines();
        if (!compiled)
        {
            static const char* const Headings[] = {"\nVertex Shader Code:\n", "\nPixel Shader Code:\n",
                                                   "\nGeometry Shader Code:\n", "\nCompute Shader Code:\n"};
            // The index has to follow the order of the headings above.
            const std::uint32_t index = m_stage == ShaderStage::Vertex  ? 0
                                        : m_stage == ShaderStage::Pixel ? 1
                                        : m_stage == ShaderStage::Geometry ? 2
                                                                            : 3;
            logPrint("%s", Headings[index]);
            shader.printSource();
        }
        return compiled;
    }

    // A successful load can still yield no blob, which means the shader has source text to
    // compile. With a blob, its result is final: a damaged blob does not fall back to the source.
    bool CDX11Shader::loadCode(CShader& shader)
    {
        SShaderBlob* blob = nullptr;
        if (!shader.load(blob))
        {
            logPrint("Failed to compile shader '%s' - could not load code!\n",
                     DX11ShaderDetail::text(shader.getName().getString()));
            return false;
        }
        if (blob != nullptr)
        {
            const bool loaded = loadFromBlob(shader.getName(), *blob);
            // The blob belongs to this method after load and is no longer needed, since
            // loadFromBlob has copied the bytecode into a blob of its own.
            freeShaderBlob(blob);
            return loaded;
        }
        return _compileSource(shader);
    }

    // Takes the same two ways as loadCode. A false result means the shader in use before the call
    // is still in place, because the swap is the last step of either way.
    bool CDX11Shader::reloadCode(CShader& shader)
    {
        SShaderBlob* blob = nullptr;
        if (!shader.load(blob))
        {
            logPrint("Failed to reload %s shader '%s' - could not load code!\n", getStageWord(m_stage),
                     DX11ShaderDetail::text(shader.getName().getString()));
            return false;
        }
        if (blob != nullptr)
        {
            const bool loaded = loadFromBlob(shader.getName(), *blob);
            freeShaderBlob(blob);
            return loaded;
        }
        return _compileSource(shader);
    }

    // Packs the kept bytecode into the form loadFromBlob reads. The caller owns the returned array
    // and has to free it with delete[]. Without code, or when stripping fails, the result is null
    // and size stays 0.
    std::uint8_t* CDX11Shader::getCompressedCode(std::uint32_t& size, std::uint32_t compileFlags) const
    {
        size = 0;
        if (m_code == nullptr)
        {
            return nullptr;
        }
        D3DCompiler::CBlob* stripped = nullptr;
        const D3DCompiler::CBlob* source = m_code;
        // Stripping goes into a separate blob, so m_code keeps its debug information and
        // reflection data for later use.
        if ((compileFlags & 2) != 0)
        {
            const std::uint32_t flags = D3DCompiler::StripFlag::DebugInfo | D3DCompiler::StripFlag::TestBlobs |
                                        D3DCompiler::StripFlag::PrivateData;
            if (D3DCompiler::failed(D3DCompiler::stripShader(m_code->getBufferPointer(), m_code->getBufferSize(),
                                                             flags, &stripped)) ||
                stripped == nullptr)
            {
                logPrint("Warning: Failed to strip debug info out of shader!\n");
                return nullptr;
            }
            source = stripped;
        }
        const auto length = static_cast<std::uint32_t>(source->getBufferSize());
        // The payload before compression is the bytecode plus 4 bytes for the length word: 200
        // bytes of code make 204.
        auto memory = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(std::uint64_t(length) + 4));
        {
            // The inner block ends the compressor before the memory is copied. Closing writes the
            // rest of the gzip stream, and a copy taken earlier would be cut short.
            auto zip = CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
            zip->writeUInt32(length);
            zip->writeBytes(source->getBufferPointer(), length);
            zip->close();
        }
        // The source pointer may refer to this blob, so it can be released only after the bytes
        // have been written.
        if (stripped != nullptr)
        {
            stripped->release();
        }
        const CArray<char> bytes = memory->copyData();
        size = static_cast<std::uint32_t>(bytes.getSize());
        auto* result = new std::uint8_t[size];
        std::memcpy(result, bytes.getData(), size);
        return result;
    }

    // Fills the bindings from the kept bytecode. With no code, or when the reflection interface
    // cannot be created, it returns with the bindings unchanged, and the caller gets no result to
    // tell it so.
    void CDX11Shader::reflect(C3DRenderer* renderer, SShaderBindings& bindings, CNameTag name) const
    {
        if (m_code == nullptr)
        {
            return;
        }
        D3DCompiler::CShaderReflection* reflection = nullptr;
        const Platform::TResult result =
            D3DCompiler::reflect(m_code->getBufferPointer(), m_code->getBufferSize(), &reflection);
        const CString sourceName = DX11ShaderDetail::sourceName(name);
        if (D3DCompiler::failed(result) || reflection == nullptr)
        {
            CD3DUtil::reportError(result,
                                  "Failed to create reflection interface for shader '%s' from compiled shader code!\n",
                                  sourceName.getBuffer());
            return;
        }
        // The guard releases the interface even when reflectShader raises.
        struct SRelease
        {
            D3DCompiler::CShaderReflection* m_reflection;
            ~SRelease() { m_reflection->release(); }
        } release{reflection};
        CDX11Util::reflectShader(sourceName, renderer, reflection, bindings, m_stage);
    }

    // With no shader object loaded this passes null, which unbinds the stage.
    void CDX11Shader::bind() const
    {
        m_access->getD3DContext()->setShader(_deviceStage(), m_shader.get());
    }

    // Gathers everything into local tables first and hands them to the context at the end. An
    // invalid buffer or texture binding therefore raises before the stage's slots of those kinds
    // are touched, though some constant buffers may already have been uploaded.
    void CDX11Shader::bindResources(C3DRenderer* renderer, const SShaderBindings& bindings) const
    {
        const D3D11::TShaderStage stage = _deviceStage();
        D3D11::CDeviceContext* context = m_access->getD3DContext();

        // Slot arrays on the stack at the device's limits; the counts cover every register written.
        D3D11::CBuffer* buffers[D3D11::ConstantBufferSlots] = {};
        const std::uint32_t bufferCount = std::min(bindings.m_constantBufferSlots, D3D11::ConstantBufferSlots);
        if (bindings.m_constantBuffers != nullptr)
        {
            for (const auto& entry : *bindings.m_constantBuffers)
            {
                SShaderConstantBufferBinding* binding = entry.second;
                // Bindings are shared between stages, and the mask tells which of them use each
                // one.
                if ((binding->m_stages & m_stage) == 0 || !binding->m_buffer)
                {
                    continue;
                }
                // The upload comes before the register test, so a buffer without a register still
                // gets its pending contents to the device.
                binding->m_buffer->upload();
                if (binding->m_register == 0xFFFFFFFFu)
                {
                    continue;
                }
                // The count is already capped at the size of the local array, so this test also
                // keeps the write below inside it.
                if (binding->m_register >= bufferCount)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid constant buffer binding point\n");
                }
                const auto* buffer = dynamic_cast<const CDX11ShaderConstantBuffer*>(binding->m_buffer.get());
                buffers[binding->m_register] = buffer != nullptr ? buffer->getBuffer() : nullptr;
            }
        }

        // The view table is cleared only as far as it is used: most stages use a few of its 128 slots.
        D3D11::CShaderResourceView* views[D3D11::ShaderResourceSlots];
        D3D11::CSamplerState* samplers[D3D11::SamplerSlots] = {};
        std::uint32_t viewCount = std::min(bindings.m_resourceSlots, D3D11::ShaderResourceSlots);
        std::uint32_t samplerCount = std::min(bindings.m_samplerSlots, D3D11::SamplerSlots);
        // The table is not initialised where it is declared, so slots from viewCount on hold
        // garbage until the loop below clears them.
        std::fill_n(views, viewCount, nullptr);
        if (bindings.m_textures != nullptr)
        {
            const std::uint32_t unitCount = renderer->getTextureUnitCount();
            const CArray<SShaderTextureBinding*>& textures = *bindings.m_textures;
            for (std::uint64_t i = 0; i < textures.getSize(); ++i)
            {
                const SShaderTextureBinding* binding = textures[i];
                if (binding == nullptr || (binding->m_stages & m_stage) == 0)
                {
                    continue;
                }
                // A register past the units, the view slots or the sampler slots is never written.
                if (std::uint64_t(binding->m_unit) + binding->m_count > unitCount ||
                    std::uint64_t(binding->m_unit) + binding->m_count > D3D11::ShaderResourceSlots ||
                    (binding->m_boundCount != 0 &&
                     std::uint64_t(binding->m_boundUnit) + std::min(binding->m_boundCount, binding->m_count) >
                         D3D11::SamplerSlots))
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid shader resource bind points!");
                }
                // Extends the cleared part before writing past it. With viewCount 4 and a binding
                // of two textures at unit 6, slots 4 to 7 become null, the count becomes 8, and
                // the loop then fills 6 and 7. Without this, slots 4 and 5 would pass garbage
                // pointers to the device.
                if (binding->m_count != 0 && binding->m_unit + binding->m_count > viewCount)
                {
                    std::fill(views + viewCount, views + binding->m_unit + binding->m_count, nullptr);
                    viewCount = binding->m_unit + binding->m_count;
                }
                for (std::uint32_t j = 0; j < binding->m_count; ++j)
                {
                    const CTextureUnit* unit = renderer->getTextureUnit(binding->m_unit + j);
                    views[binding->m_unit + j] = DX11ShaderDetail::viewOf(unit, binding->m_sliceArray);
                    // Views and samplers have separate registers, and fewer samplers than textures
                    // may be bound. Two textures at unit 6 with one sampler at register 1 fill
                    // view slots 6 and 7 but only sampler slot 1, and raise samplerCount to at
                    // least 2.
                    if (j < binding->m_boundCount)
                    {
                        const auto* dx11Unit = dynamic_cast<const CDX11TextureUnit*>(unit);
                        samplers[binding->m_boundUnit + j] = dx11Unit != nullptr ? dx11Unit->getSamplerState() : nullptr;
                        samplerCount = std::max(samplerCount, binding->m_boundUnit + j + 1);
                    }
                }
            }
        }

        DX11ShaderDetail::setSlots(context, stage, buffers, bufferCount, views, viewCount, samplers, samplerCount);
        // Only the compute stage has its unordered access views set here, through a call of its
        // own, as the context method serves that stage alone.
        if (m_stage == ShaderStage::Compute && bindings.m_uavs != nullptr)
        {
            _bindUnorderedAccessViews(bindings);
        }
    }

    // Collects the views of all bindings in one table and sets them with a single call. An invalid
    // binding raises before that call, so the device keeps its former views.
    void CDX11Shader::_bindUnorderedAccessViews(const SShaderBindings& bindings) const
    {
        D3D11::CUnorderedAccessView* views[D3D11::UnorderedAccessSlots] = {};
        // D3D11 uses these values to set the hidden counters of append and counter buffers, so
        // each bind starts such a counter at 0 again; only -1 would keep it.
        const std::uint32_t initialCounts[D3D11::UnorderedAccessSlots] = {};
        std::uint32_t count = std::min(bindings.m_uavSlots, D3D11::UnorderedAccessSlots);
        const CArray<SShaderUAVBinding*>& uavs = *bindings.m_uavs;
        for (std::uint64_t i = 0; i < uavs.getSize(); ++i)
        {
            SShaderUAVBinding* binding = uavs[i];
            if (binding == nullptr)
            {
                continue;
            }
            // Checks the whole range once, so the writes in the inner loop need no test of their
            // own.
            if (std::uint64_t(binding->m_register) + binding->m_views.getSize() > D3D11::UnorderedAccessSlots)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid shader resource bind points!");
            }
            for (std::uint32_t j = 0; j < binding->m_views.getSize(); ++j)
            {
                C3DRenderResource* entry = binding->m_views[j].get();
                // An empty entry leaves its slot null and does not raise the count by itself.
                if (entry == nullptr)
                {
                    continue;
                }
                const auto* view = dynamic_cast<const CDX11UnorderedAccessView*>(entry);
                if (view == nullptr)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Unrecognized buffer type!\n");
                }
                views[binding->m_register + j] = view->getD3DView();
                // With a slot count of 1 and one view at register 2 the count becomes 3, and slot
                // 1 is passed as null.
                count = std::max(count, binding->m_register + j + 1);
            }
            // The mark is cleared once the binding's views are in the local table.
            binding->m_dirty = false;
        }
        if (count != 0)
        {
            m_access->getD3DContext()->csSetUnorderedAccessViews(0, count, views, initialCounts);
        }
    }

    // Counterpart of bindResources: passes null for the shader and for the slots the bindings
    // count. D3D11 does not allow a resource to be bound for writing and reading at once, so
    // clearing them frees the resources for another role.
    void CDX11Shader::unbindResources(const SShaderBindings& bindings) const
    {
        const D3D11::TShaderStage stage = _deviceStage();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        if (m_stage == ShaderStage::Compute)
        {
            // The unordered access views go first, so a compute shader's outputs are released
            // before the rest of the stage is cleared.
            D3D11::CUnorderedAccessView* const uavs[D3D11::UnorderedAccessSlots] = {};
            const std::uint32_t initialCounts[D3D11::UnorderedAccessSlots] = {};
            const std::uint32_t uavCount = std::min(bindings.m_uavSlots, D3D11::UnorderedAccessSlots);
            if (uavCount != 0)
            {
                context->csSetUnorderedAccessViews(0, uavCount, uavs, initialCounts);
            }
        }
        context->setShader(stage, nullptr);
        // These tables hold nothing but null and are not written to, so one static copy serves all
        // calls instead of being cleared on the stack each time.
        static D3D11::CShaderResourceView* const views[D3D11::ShaderResourceSlots] = {};
        static D3D11::CSamplerState* const samplers[D3D11::SamplerSlots] = {};
        static D3D11::CBuffer* const buffers[D3D11::ConstantBufferSlots] = {};
        const std::uint32_t viewCount = std::min(bindings.m_resourceSlots, D3D11::ShaderResourceSlots);
        const std::uint32_t samplerCount = std::min(bindings.m_samplerSlots, D3D11::SamplerSlots);
        const std::uint32_t bufferCount = std::min(bindings.m_constantBufferSlots, D3D11::ConstantBufferSlots);
        DX11ShaderDetail::setSlots(context, stage, buffers, bufferCount, views, viewCount, samplers, samplerCount);
    }

    // Returns the layout stored under the key, or creates and stores it. On a hit the elements are
    // not looked at, so the caller has to give different element lists different keys. The
    // returned pointer stays owned by this shader and is released in its destructor; a caller that
    // keeps it longer needs its own reference.
    D3D11::CInputLayout* CDX11Shader::createInputLayout(std::uint32_t key, const D3D11::SInputElementDesc* elements,
                                                        std::uint32_t count)
    {
        const auto found = m_inputLayouts.find(key);
        if (found != m_inputLayouts.end())
        {
            return found->second;
        }
        if (m_code == nullptr)
        {
            return nullptr;
        }
        D3D11::CInputLayout* layout = nullptr;
        // D3D11 checks the elements against the input signature in the bytecode, which is one
        // reason the code is kept after the shader object exists.
        const Platform::TResult result = m_access->getD3DDevice()->createInputLayout(
            elements, count, m_code->getBufferPointer(), m_code->getBufferSize(), &layout);
        // A failure is not stored, so the next call with the same key tries again.
        if (D3D11::failed(result) || layout == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create input layout for hash '%x'!\n", key);
            return nullptr;
        }
        m_inputLayouts[key] = layout;
        return layout;
    }
} // namespace Orvane::Engine
