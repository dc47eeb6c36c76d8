/*
 * Holds a shader's source text, fetches it again when its location changes, and saves compiled
 * code as a blob. load either refreshes m_source for compilation or hands ready-made code to the
 * caller, depending on what the stream contains. writeBlob works in the other direction, taking
 * the code from the back end through getCode and returning it with releaseCode.
 */
#include "IRenderer/3DRenderer/CShader.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CStream.h"

#include <string>

namespace Orvane::Engine
{
    CShader::CShader(C3DRenderer* renderer, CNameTag name, const CString& source, TShaderModel model,
                     std::uint32_t compileFlags, CResourceLocation* location, CNameTag resourceType)
        : C3DRenderResource(renderer, name, resourceType), m_location(location), m_source(source),
          m_shaderModel(model), m_compileFlags(compileFlags)
    {
        // Wrapping the text in a memory location gives load a location to ask in this case too.
        if (location == nullptr)
        {
            auto* memory = new CMemoryResourceLocation(source.getBuffer(), static_cast<std::uint32_t>(source.getLength()));
            if (CResourceLocationManager* manager = CResourceLocationManager::getInstance())
            {
                memory->setManager(manager);
            }
            m_location = CRefPtr<CResourceLocation>::adopt(memory);
        }
    }

    CShader::~CShader() = default;

    const char* CShader::getShaderModelName(TShaderModel model)
    {
        switch (model)
        {
        case TShaderModel::SM20:
            return "SM2.0";
        case TShaderModel::SM30:
            return "SM3.0";
        case TShaderModel::SM40:
            return "SM4.0";
        case TShaderModel::SM41:
            return "SM4.1";
        case TShaderModel::SM50:
            return "SM5.0";
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown shader model!");
    }

    // The early returns leave blob as it was passed in, so the caller has to set it to null
    // beforehand.
    bool CShader::load(SShaderBlob*& blob)
    {
        const bool hasSource = m_source.getLength() != 0;
        if (!hasSource && !m_location)
        {
            logPrint("Warning: Can't load shader '%s' without a resource location!\n", getName().getString().getBuffer());
            return false;
        }
        // True with nothing read means that the text in m_source is still current. An empty text
        // skips this and reads the location even if it hasn't changed.
        if (hasSource && (!m_location || !m_location->hasChanged()))
        {
            return true;
        }
        CRefPtr<CStream> stream = m_location->openStream();
        if (!stream)
        {
            logPrint("Warning: Can't load shader '%s', failed to open resource stream!\n",
                     getName().getString().getBuffer());
            return false;
        }
        blob = readShaderBlob(stream.get());
        // Type 0 marks plain source text: it moves into m_source and the blob is freed here. A
        // blob of another type is passed on and becomes the caller's to free.
        if (blob != nullptr && blob->m_shaderType == 0)
        {
            if (blob->m_size != 0)
            {
                // The size counts the terminating NUL.
                m_source = CString(std::string(reinterpret_cast<const char*>(blob->m_data), blob->m_size - 1).c_str());
            }
            freeShaderBlob(blob);
            blob = nullptr;
        }
        // A failed open has returned earlier, so no snapshot is taken for it.
        m_location->snapshot();
        return true;
    }

    void CShader::printSource()
    {
        const char* text = m_source.getBuffer();
        const std::string source(text != nullptr ? text : "");
        int line = 1;
        std::size_t start = 0;
        for (std::size_t i = 0; i < source.size(); ++i)
        {
            if (source[i] == '\n')
            {
                // The piece includes its own newline, which is why this format has none and the
                // last one does.
                logPrint("(%d)\t%s", line++, source.substr(start, i + 1 - start).c_str());
                start = i + 1;
            }
        }
        logPrint("(%d)\t%s\n", line, source.substr(start).c_str());
    }

    void CShader::writeBlob(CStream* stream)
    {
        std::uint32_t size = 0;
        std::uint8_t* code = getCode(size);
        if (code == nullptr)
        {
            // Leaves before the first write, so the stream gets no header without code behind it.
            return;
        }
        stream->writeUInt32(ShaderBlobMagic);
        stream->writeUInt16(1);
        stream->writeUInt32(size);
        // Model, type and flags take one byte each. Only the low eight bits of the flags are
        // stored, so 0x1234 would be written as 0x34.
        stream->writeUInt8(static_cast<std::uint8_t>(static_cast<std::uint32_t>(m_shaderModel) & 0xFF));
        stream->writeUInt8(static_cast<std::uint8_t>(getType()));
        stream->writeUInt8(static_cast<std::uint8_t>(m_compileFlags & 0xFF));
        stream->writeUInt8(0);
        stream->writeBytes(code, size);
        // The buffer belongs to the back end until released, so it is given back only after its
        // bytes are written.
        releaseCode(code);
    }
} // namespace Orvane::Engine
