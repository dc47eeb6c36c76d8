#pragma once

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"

#include <vector>

namespace Orvane::Engine
{
    // A stored value record of a material instance.
    struct SCompiledMaterialParameterValue
    {
        CArray<std::uint8_t> m_data;
        CString m_name;
        int m_kind = 0;
        int m_valueType = 0;
        std::uint32_t m_count = 0;

        // Reads the value bytes of a user value (kind 2): count elements of the value type's size,
        // booleans one byte each. Value types without a size throw.
        static void readData(CStream& stream, SCompiledMaterialParameterValue& record);
    };

    // A value the game sets: the parameter keeps its own copy, written by the typed setters and pushed
    // into the constant of the subsystem being drawn.
    class CCompiledMaterialParameterUser : public CCompiledMaterialParameter
    {
    public:
        // Copies one element when count is below 2, else count elements.
        CCompiledMaterialParameterUser(CCompiledMaterialTarget* target, const CString& name, int tracker, int source,
                                       int bindingFlags, int valueType, const void* value, std::uint32_t count);
        // Reads the value fields of a parameter record.
        CCompiledMaterialParameterUser(CCompiledMaterialTarget* target, const CString& name, int tracker, int source,
                                       int bindingFlags, int valueType, CStream& stream);

        // Bytes of one element of a value type; throws "Unsupported value type!" for structs and unknown types.
        static std::uint32_t getElementSize(int valueType);

        void pushValue(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry) override;
        int getKind() const override { return 2; }
        std::unique_ptr<CCompiledMaterialParameter> clone() const override;
        void write(CStream& stream) const override;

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

        // Takes a material instance's stored value when its type and count match; logs and keeps the
        // value otherwise.
        void applyValue(const SCompiledMaterialParameterValue& record);

        const std::uint8_t* getValue() const { return m_value.data(); }
        // 0 and 1 both mean a single value.
        std::uint32_t getCount() const { return m_count; }

    private:
        std::uint32_t _elementCount() const { return m_count < 2 ? 1 : m_count; }
        // Throws "Invalid parameter value!" unless the value type is one of the two given.
        void _expect(int type, int otherType = 0) const;
        void _storeSingle(const void* value, std::uint32_t size);
        void _storeArray(const void* values, std::uint32_t first, std::uint32_t count);

        std::vector<std::uint8_t> m_value;
        std::uint32_t m_count;
    };
} // namespace Orvane::Engine
