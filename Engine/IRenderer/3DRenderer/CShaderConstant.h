#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CShaderConstant;

    enum class TShaderConstantType : std::uint32_t
    {
        Float4x4 = 1,
        Float4 = 2,
        Int = 3,
        Bool = 4,
        Float3 = 5,
        Float2 = 6,
        Float = 7,
        Int2 = 8,
        Int3 = 9,
        Int4 = 10,
        Struct = 11,
        UInt2 = 12,
        UInt3 = 13,
        UInt4 = 14,
        UInt = 15,
    };

    // What a bound constant is filled with from the renderer's transforms or viewport.
    enum class TShaderConstantBinding : std::uint32_t
    {
        None = 0,
        WorldViewProjection = 1,
        WorldView = 2,
        InverseWorldView = 3,
        World = 4,
        View = 5,
        Projection = 6,
        InverseWorld = 7,
        ViewProjection = 8,
        InverseView = 9,
        InverseProjection = 10,
        PreviousViewProjection = 12,
        PreviousWorldViewProjection = 13,
        ViewportSize = 14,
    };

    struct SShaderConstantCallback
    {
        // An owned copy of the caller's bytes.
        std::uint8_t* m_userData = nullptr;
        void (*m_function)(const void* userData, std::uint32_t size, CShaderConstant* constant) = nullptr;
        std::uint32_t m_userDataSize = 0;
    };

    struct SShaderConstantBinding
    {
        TShaderConstantBinding m_kind = TShaderConstantBinding::None;
        // The renderer's change counters when the value was last computed.
        std::uint32_t m_snapshots[7] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    };

    // One variable of a constant buffer: its bytes as the buffer lays them out, a dirty range, and an
    // optional binding to the renderer's matrices or viewport. Setters compare before writing where
    // that saves an upload.
    class CShaderConstant
    {
    public:
        // Storage is external (inside a buffer's value block, not owned) or, when null, owned.
        CShaderConstant(const CString& name, TShaderConstantType type, std::uint32_t count, const void* initialValues,
                        void* storage);
        virtual ~CShaderConstant();
        CShaderConstant(const CShaderConstant&) = delete;
        CShaderConstant& operator=(const CShaderConstant&) = delete;

        virtual bool isStruct() const { return false; }

        // Bytes of one element of a plain type.
        static std::uint32_t getElementSize(TShaderConstantType type);
        // The bytes count elements cover (the last element unpadded); throws for structs.
        static std::uint32_t getByteSize(TShaderConstantType type, std::uint32_t count);

        const CString& getName() const { return m_name; }
        TShaderConstantType getType() const { return m_type; }
        std::uint32_t getCount() const { return m_count; }
        std::uint32_t getStride() const { return m_stride; }
        std::uint32_t getDataSize() const;
        std::uint8_t* getData() const { return m_data; }
        bool isDirty() const { return (m_flags & DirtyFlag) != 0; }
        // The layout stores matrices transposed: writers of raw matrix bytes transpose them first.
        bool isTransposed() const { return (m_flags & TransposedFlag) != 0; }
        void setTransposed(bool transposed)
        {
            m_flags = transposed ? (m_flags | TransposedFlag) : (m_flags & ~TransposedFlag);
        }
        std::uint32_t getDirtyOffset() const { return m_dirtyOffset; }
        std::uint32_t getDirtyLength() const { return m_dirtyLength; }
        // After an upload.
        void clearDirty();

        void setFloat(float value);
        void setBool(std::uint32_t value);
        void setVector2(const SVec2DF& value);
        void setVector3(const SVec3DF& value);
        void setVector4(const SVec4DF& value);
        // Always marks dirty.
        void setMatrix44(const SMatrix44F& value);
        void setScalar32(const void* value, TShaderConstantType type);
        // Written as the constant's own integer type: signed for an int, else unsigned.
        void setInt(std::int32_t value);
        void setScalar64(const void* value, TShaderConstantType type);
        void setScalar96(const void* value, TShaderConstantType type);
        void setScalar128(const void* value, TShaderConstantType type);

        void setFloatArray(const float* values, std::uint32_t start, std::uint32_t count);
        void setVector2Array(const SVec2DF* values, std::uint32_t start, std::uint32_t count);
        void setVector3Array(const SVec3DF* values, std::uint32_t start, std::uint32_t count);
        void setVector4Array(const SVec4DF* values, std::uint32_t start, std::uint32_t count);
        void setScalar128Array(const void* values, std::uint32_t start, std::uint32_t count, TShaderConstantType type);
        void setMatrix44Array(const SMatrix44F* values, std::uint32_t start, std::uint32_t count);
        void setScalar32Array(const void* values, std::uint32_t start, std::uint32_t count, TShaderConstantType type);
        void setScalar64Array(const void* values, std::uint32_t start, std::uint32_t count, TShaderConstantType type);
        void setScalar96Array(const void* values, std::uint32_t start, std::uint32_t count, TShaderConstantType type);

        // Widens the dirty range to cover this one.
        void markDirty(std::uint32_t offset, std::uint32_t length);

        SShaderConstantBinding* setBinding(TShaderConstantBinding kind);
        const SShaderConstantBinding* getBinding() const { return m_binding; }
        // Recomputes a bound value when a renderer counter it depends on moved.
        void applyBinding(const C3DRenderer* renderer);

        // The callback gets a copy of size bytes of user data.
        void setUpdateCallback(void (*function)(const void*, std::uint32_t, CShaderConstant*), const void* userData,
                               std::uint32_t size);
        const SShaderConstantCallback* getUpdateCallback() const { return m_callback; }

    protected:
        static constexpr std::uint32_t DirtyFlag = 1;
        static constexpr std::uint32_t OwnedFlag = 2;
        static constexpr std::uint32_t TransposedFlag = 8;

        // Struct constants: type 11 with the struct's size as stride.
        CShaderConstant(const CString& name, std::uint32_t count, std::uint32_t stride, void* storage);

        void _checkType(TShaderConstantType type, std::uint32_t size) const;
        void _setSingle(TShaderConstantType type, const void* value, std::uint32_t size);
        void _setArray(TShaderConstantType type, const void* values, std::uint32_t elementSize, std::uint32_t start,
                       std::uint32_t count, std::uint32_t structStride);

        std::uint8_t* m_data = nullptr;
        SShaderConstantCallback* m_callback = nullptr;
        SShaderConstantBinding* m_binding = nullptr;
        CString m_name;
        TShaderConstantType m_type;
        std::uint32_t m_flags = DirtyFlag;
        std::uint16_t m_stride = 0;
        std::uint16_t m_count = 0;
        std::uint32_t m_dirtyOffset = 0;
        std::uint32_t m_dirtyLength = 0;
    };
} // namespace Orvane::Engine
