#pragma once

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"

namespace Orvane::Engine
{
    class CTexture;
    class CTextureManager;
    struct SCompiledMaterialParameterValue;

    // The textures of a shader texture variable: per subsystem the variable's first texture unit (kept in
    // the entry) and the number of consecutive units it takes. Sources 3, 4, 5 and 7 are the noise
    // library's lookup textures, which the parameter finds or makes itself.
    class CCompiledMaterialParameterTexture : public CCompiledMaterialParameter
    {
    public:
        static constexpr int SourceImprovedNoise = 3;
        static constexpr int SourceGpuNoise = 4;
        static constexpr int SourceFractalNoise = 5;
        static constexpr int SourceRandomNoise = 7;
        static constexpr std::uint32_t TextureArraySize = 5;

        // Holds the count textures given (entries may be null), then provides the lookup texture of the source.
        CCompiledMaterialParameterTexture(CCompiledMaterialTarget* target, const CString& name, int tracker,
                                          const CRefPtr<CTexture>* textures, std::uint32_t count, int source, int bindingFlags);
        // Reads the texture fields of a parameter record; the list is taken as stored.
        CCompiledMaterialParameterTexture(CCompiledMaterialTarget* target, const CString& name, int tracker, CStream& stream,
                                          int source, int bindingFlags);
        ~CCompiledMaterialParameterTexture() override;

        // Attaches the textures to the units of the entry, one unit per texture.
        void bind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry) override;
        void unbind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry) override;
        bool hasBinding(const SCompiledMaterialParameterShaderEntry& entry) const override;
        int getKind() const override { return 3; }
        std::unique_ptr<CCompiledMaterialParameter> clone() const override;
        void write(CStream& stream) const override;
        // Finds the texture unit of the variable instead of a constant.
        void bindSubsystem(std::uint32_t subsystem, CShaderTechnique* technique) override;

        void setRawArray(std::uint32_t subsystem, const void* data, std::uint32_t elementSize, std::uint32_t first,
                         std::uint32_t count) override;
        void setMatrix44Array(std::uint32_t subsystem, const SMatrix44F* values, std::uint32_t first, std::uint32_t count) override;
        void setInt4Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count) override;
        void setInt3Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count) override;
        void setInt2Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count) override;
        void setVector4Array(std::uint32_t subsystem, const SVec4DF* values, std::uint32_t first, std::uint32_t count) override;
        void setVector3Array(std::uint32_t subsystem, const SVec3DF* values, std::uint32_t first, std::uint32_t count) override;
        void setVector2Array(std::uint32_t subsystem, const SVec2DF* values, std::uint32_t first, std::uint32_t count) override;
        void setIntArray(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count) override;
        void setFloatArray(std::uint32_t subsystem, const float* values, std::uint32_t first, std::uint32_t count) override;
        void setRaw(std::uint32_t subsystem, const void* data, std::uint32_t size) override;
        void setMatrix44(std::uint32_t subsystem, const SMatrix44F& value) override;
        void setInt4(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) override;
        void setInt3(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z) override;
        void setInt2(std::uint32_t subsystem, std::int32_t x, std::int32_t y) override;
        void setVector4(std::uint32_t subsystem, const SVec4DF& value) override;
        void setVector3(std::uint32_t subsystem, const SVec3DF& value) override;
        void setVector2(std::uint32_t subsystem, const SVec2DF& value) override;
        void setBool(std::uint32_t subsystem, std::uint32_t value) override;
        void setInt(std::uint32_t subsystem, std::int32_t value) override;
        void setFloat(std::uint32_t subsystem, float value) override;

        // Makes the lookup texture of a noise source the only texture; other sources keep their list.
        virtual void _onInitialize();

        // The noise library's lookup texture of a source (3, 4, 5 or 7), shared by everything that samples
        // it: the registered texture, else one made once from the kernel's tables or the fractal-noise file
        // and given its sampling. Null when it cannot be had (the reason is logged).
        static CRefPtr<CTexture> obtainNoiseTexture(CTextureManager& textures, int source);

        void setTexture(CTexture* texture);
        void setTextureArray(const CRefPtr<CTexture> (&textures)[TextureArraySize]);
        // Takes the textures named by a material instance's stored texture record.
        void applyValue(const SCompiledMaterialParameterValue& record);

        const CArray<CRefPtr<CTexture>>& getTextures() const { return m_textures; }
        int getUnitCount(std::uint32_t subsystem) const { return subsystem < SubsystemCount ? m_unitCounts[subsystem] : 0; }
        void setUnitCount(std::uint32_t subsystem, int count)
        {
            if (subsystem < SubsystemCount)
            {
                m_unitCounts[subsystem] = count;
            }
        }

    private:
        // The texture of a name id; null for the empty and unnamed ids, for unknown names and (with a
        // warning) for objects of another kind.
        static CRefPtr<CTexture> _findTexture(std::uint32_t id);

        CArray<CRefPtr<CTexture>> m_textures;
        int m_unitCounts[SubsystemCount] = {};
    };
} // namespace Orvane::Engine
