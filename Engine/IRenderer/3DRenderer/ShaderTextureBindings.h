#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;

    // A texture variable of a shader and the texture unit it reads.
    struct SShaderTextureBinding
    {
        CString m_name;
        std::uint32_t m_count = 0;
        std::uint32_t m_unit = 0;
        std::uint32_t m_boundUnit = 0;
        std::uint32_t m_boundCount = 0;
        // 1: a texture; the back end also uses 2 for a buffer.
        std::uint32_t m_kind = 1;
        // TShaderType bits of the stages that read it; the back end fills them.
        std::uint32_t m_stages = 0;
        // The shaders read it as an array of 2D slices; a plain 2D texture is then bound as an array of one.
        bool m_sliceArray = false;
    };

    // The texture bindings of a technique or compute shader, indexed by texture unit (entries may be empty).
    class CShaderTextureBindings
    {
    public:
        static constexpr std::uint32_t NoUnit = 0xFFFFFFFFu;

        CShaderTextureBindings() = default;
        ~CShaderTextureBindings() { clear(); }
        CShaderTextureBindings(const CShaderTextureBindings&) = delete;
        CShaderTextureBindings& operator=(const CShaderTextureBindings&) = delete;

        enum class TOwner
        {
            Technique,
            ComputeShader,
        };

        // Records the variable at the unit; throws "Invalid TMU ID!" past the renderer's units. An occupied
        // unit keeps its first binding; a different one is warned about.
        void bind(const C3DRenderer* renderer, std::uint32_t unit, const CString& name, std::uint32_t count,
                  TOwner owner, const CString& ownerName);
        // The unit of the first binding of exactly that name, else NoUnit.
        std::uint32_t findUnit(const CString& name) const;
        void clear();

        const CArray<SShaderTextureBinding*>& getBindings() const { return m_bindings; }
        // For the back end's reflection, which enters the bindings it finds (the table frees them).
        CArray<SShaderTextureBinding*>& getBindings() { return m_bindings; }

    private:
        CArray<SShaderTextureBinding*> m_bindings;
    };
} // namespace Orvane::Engine
