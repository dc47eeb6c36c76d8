/*
 * Answers the shader compiler's include requests with heap buffers, which open hands out and close
 * frees. The text comes from a registered header or, failing that, from a file. Both paths
 * allocate with malloc because close receives only the pointer and calls free whatever the source
 * was. The two output parameters are written only on success.
 */
#include "ID3DShared/CD3DShaderIncludeFromDisk.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/System/CFile.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Orvane::Engine
{
    namespace ShaderIncludeDetail
    {
        char* copyWithTerminator(const void* bytes, std::size_t length)
        {
            char* copy = static_cast<char*>(std::malloc(length + 1));
            if (copy != nullptr)
            {
                if (length > 0)
                {
                    std::memcpy(copy, bytes, length);
                }
                copy[length] = 0;
            }
            return copy;
        }

        bool readWhole(const CString& path, const void** data, std::uint32_t* bytes)
        {
            CFile file(path.getBuffer(), TFileMode::Read);
            // The largest length let through is 4294967294, so the cast to 32 bits keeps its value
            // and adding one byte for the NUL can't wrap, even with a 32-bit size_t.
            if (!file.isOpen() || file.getLength() > std::numeric_limits<std::uint32_t>::max() - 1)
            {
                return false;
            }
            const auto length = static_cast<std::uint32_t>(file.getLength());
            char* buffer = static_cast<char*>(std::malloc(std::size_t(length) + 1));
            if (buffer == nullptr)
            {
                return false;
            }
            std::uint32_t read = 0;
            // An empty file skips the read and succeeds with size 0 and a lone NUL. A short read
            // counts as failure, so the compiler doesn't get a truncated include.
            if (length > 0 && (!file.read(buffer, length, &read) || read != length))
            {
                std::free(buffer);
                return false;
            }
            buffer[length] = 0;
            *data = buffer;
            *bytes = length;
            return true;
        }
    } // namespace ShaderIncludeDetail

    Platform::TResult CD3DShaderIncludeFromDisk::open(D3DCompiler::TIncludeType, const char* fileName, const void*,
                                                      const void** data, std::uint32_t* bytes)
    {
        if (data == nullptr || bytes == nullptr || fileName == nullptr)
        {
            return Platform::TResult::Fail;
        }
        try
        {
            CRefPtr<CNamed> named = CNameManager::isInstalled() ? CNameManager::findNamed(CNameTag(fileName))
                                                                : CRefPtr<CNamed>();
            // A null result, or an object of another type registered under the same name, fails
            // this cast and falls through to the disk search.
            if (auto* header = dynamic_cast<CShaderHeader*>(named.get()))
            {
                const CString& text = header->getText();
                // The header keeps its own text, so the compiler needs a separate buffer that
                // close can free.
                char* copy = ShaderIncludeDetail::copyWithTerminator(text.getBuffer(), text.getLength());
                if (copy == nullptr)
                {
                    return Platform::TResult::Fail;
                }
                *data = copy;
                *bytes = static_cast<std::uint32_t>(text.getLength());
                return Platform::TResult::Ok;
            }

            const CString name(fileName, true);
            CString candidates[4];
            std::uint32_t count = 0;
            candidates[count++] = name;
            // Without a base path the list holds three candidates; with one it holds four, which
            // fills the array exactly. The order of insertion is the search priority.
            if (!m_basePath.isEmpty())
            {
                char* base = wideToUtf8(m_basePath.getData());
                candidates[count++] = CFileUtils::combinePath(CString(base, true), name);
                // The converted text is a malloc allocation owned here, so it's freed once the
                // candidate path is built.
                std::free(base);
            }
            candidates[count++] = CFileUtils::combinePath(CString("$StdShaderLib"), name);
            candidates[count++] = CFileUtils::combinePath(CString("$Engine"), name);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                const CString path = CFileUtils::expandAliases(candidates[i]);
                if (CFileUtils::exists(path))
                {
                    // The first path that exists settles the request: if reading it fails, open
                    // fails too and later candidates aren't tried.
                    return ShaderIncludeDetail::readWhole(path, data, bytes) ? Platform::TResult::Ok
                                                                             : Platform::TResult::Fail;
                }
            }
        }
        catch (const CException&)
        {
            // A missing alias table or a malformed name: the compiler reports the include as missing.
        }
        // Reached when no candidate exists or a CException was caught.
        return Platform::TResult::Fail;
    }

    Platform::TResult CD3DShaderIncludeFromDisk::close(const void* data)
    {
        if (data == nullptr)
        {
            return Platform::TResult::Fail;
        }
        std::free(const_cast<void*>(data));
        return Platform::TResult::Ok;
    }
} // namespace Orvane::Engine
