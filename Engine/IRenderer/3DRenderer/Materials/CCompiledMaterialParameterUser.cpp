/*
 * Keeps a shader parameter's value as packed bytes in m_value, described by a value type and a
 * count, and hands it to the shader constant on request. The constructors size the buffer through
 * getElementSize; the setters then check the type with _expect and overwrite bytes in place, so
 * the buffer keeps its size. pushValue reads the same bytes back as the type says. Stored material
 * values take another path: readData fills a record from a stream, and applyValue copies it in if
 * type and count agree.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace CompiledMaterialParameterUserFile
    {
        constexpr const char* InvalidValue = "Invalid parameter value!";

        // The shader's constant decides the signedness, not the parameter, because the stored bits
        // are the same either way. A parameter of type Int pushed to a UInt constant goes out as
        // UInt; a constant that is not of the signed type gets the unsigned one.
        TShaderConstantType integerTypeOf(const CShaderConstant* constant, TShaderConstantType signedType,
                                          TShaderConstantType unsignedType)
        {
            return constant->getType() == signedType ? signedType : unsignedType;
        }
    } // namespace CompiledMaterialParameterUserFile

    using CompiledMaterialParameterUserFile::integerTypeOf;
    using CompiledMaterialParameterUserFile::InvalidValue;

    // Bytes of one element as packed in m_value and in streams, without padding: a Float3 takes
    // 12, not 16. An unsupported type raises, and callers also rely on that as their type check.
    std::uint32_t CCompiledMaterialParameterUser::getElementSize(int valueType)
    {
        switch (static_cast<TShaderConstantType>(valueType))
        {
        case TShaderConstantType::Float4x4:
            return 64;
        case TShaderConstantType::Float4:
        case TShaderConstantType::Int4:
        case TShaderConstantType::UInt4:
            return 16;
        case TShaderConstantType::Int:
        case TShaderConstantType::UInt:
        case TShaderConstantType::Float:
            return 4;
        // A Bool is a single byte here, which is why setBool writes m_value[0] alone.
        case TShaderConstantType::Bool:
            return 1;
        case TShaderConstantType::Float3:
        case TShaderConstantType::Int3:
        case TShaderConstantType::UInt3:
            return 12;
        case TShaderConstantType::Float2:
        case TShaderConstantType::Int2:
        case TShaderConstantType::UInt2:
            return 8;
        default:
            ORVANE_RAISE(CInvalidArgumentException, "Unsupported value type!");
        }
    }

    // The bytes are copied, so the caller keeps its buffer. That buffer must hold the full size
    // computed below, since nothing here can check its length.
    CCompiledMaterialParameterUser::CCompiledMaterialParameterUser(CCompiledMaterialTarget* target, const CString& name,
                                                                   int tracker, int source, int bindingFlags, int valueType,
                                                                   const void* value, std::uint32_t count)
        : CCompiledMaterialParameter(target, name, tracker, source, bindingFlags, valueType), m_count(count)
    {
        if (value == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Value cannot be null!");
        }
        const std::size_t size = static_cast<std::size_t>(getElementSize(valueType)) * _elementCount();
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(value);
        m_value.assign(bytes, bytes + size);
    }

    // Reads what write stores after the base fields: the count, then the bare bytes. The byte size
    // is not in the stream and is derived from type and count.
    CCompiledMaterialParameterUser::CCompiledMaterialParameterUser(CCompiledMaterialTarget* target, const CString& name,
                                                                   int tracker, int source, int bindingFlags, int valueType,
                                                                   CStream& stream)
        : CCompiledMaterialParameter(target, name, tracker, source, bindingFlags, valueType), m_count(0)
    {
        // Looked up before the count is read, so an unsupported type raises with the stream still
        // at the count.
        const std::uint32_t element = getElementSize(valueType);
        m_count = stream.readUInt32();
        // The product is taken in 64 bits. In 32 bits, 67108864 elements of 64 bytes would come to
        // 0 and slip through the check below.
        const std::uint64_t size = static_cast<std::uint64_t>(element) * _elementCount();
        // A count from a damaged record must not allocate past what the record can hold.
        _requireBytes(stream, size);
        m_value.resize(static_cast<std::size_t>(size));
        stream.readBytes(m_value.data(), size);
    }

    // Sends the stored bytes to the entry's constant through the call that fits the value type. An
    // entry without a constant is skipped.
    void CCompiledMaterialParameterUser::pushValue(std::uint32_t, SCompiledMaterialParameterShaderEntry& entry)
    {
        CShaderConstant* constant = entry.m_constant;
        if (constant == nullptr)
        {
            return;
        }
        // Counts of 0 and 1 both take the single-value path, which reads one whole element from
        // m_value.
        const bool array = m_count >= 2;
        const std::uint8_t* value = m_value.data();
        switch (static_cast<TShaderConstantType>(m_valueType))
        {
        case TShaderConstantType::Float4x4:
            array ? constant->setMatrix44Array(reinterpret_cast<const SMatrix44F*>(value), 0, m_count)
                  : constant->setMatrix44(*reinterpret_cast<const SMatrix44F*>(value));
            return;
        case TShaderConstantType::Float4:
            array ? constant->setVector4Array(reinterpret_cast<const SVec4DF*>(value), 0, m_count)
                  : constant->setVector4(*reinterpret_cast<const SVec4DF*>(value));
            return;
        case TShaderConstantType::Int:
        case TShaderConstantType::UInt:
        {
            // The type is chosen per push, so one parameter can feed a signed constant in one
            // shader and an unsigned one in another.
            const TShaderConstantType type = integerTypeOf(constant, TShaderConstantType::Int, TShaderConstantType::UInt);
            array ? constant->setScalar32Array(value, 0, m_count, type) : constant->setScalar32(value, type);
            return;
        }
        case TShaderConstantType::Bool:
            // Bool has no array form here, so a count of 2 or more raises.
            if (array)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Unsupported value type!");
            }
            constant->setBool(value[0]);
            return;
        // The array call steps through m_value by the size of SVec3DF, which has to match the 12
        // bytes given by getElementSize. The other vector and matrix casts depend on the same
        // agreement.
        case TShaderConstantType::Float3:
            array ? constant->setVector3Array(reinterpret_cast<const SVec3DF*>(value), 0, m_count)
                  : constant->setVector3(*reinterpret_cast<const SVec3DF*>(value));
            return;
        case TShaderConstantType::Float2:
            array ? constant->setVector2Array(reinterpret_cast<const SVec2DF*>(value), 0, m_count)
                  : constant->setVector2(*reinterpret_cast<const SVec2DF*>(value));
            return;
        case TShaderConstantType::Float:
            array ? constant->setFloatArray(reinterpret_cast<const float*>(value), 0, m_count)
                  : constant->setFloat(*reinterpret_cast<const float*>(value));
            return;
        case TShaderConstantType::Int2:
        case TShaderConstantType::UInt2:
        {
            const TShaderConstantType type = integerTypeOf(constant, TShaderConstantType::Int2, TShaderConstantType::UInt2);
            array ? constant->setScalar64Array(value, 0, m_count, type) : constant->setScalar64(value, type);
            return;
        }
        case TShaderConstantType::Int3:
        case TShaderConstantType::UInt3:
        {
            const TShaderConstantType type = integerTypeOf(constant, TShaderConstantType::Int3, TShaderConstantType::UInt3);
            array ? constant->setScalar96Array(value, 0, m_count, type) : constant->setScalar96(value, type);
            return;
        }
        case TShaderConstantType::Int4:
        case TShaderConstantType::UInt4:
        {
            const TShaderConstantType type = integerTypeOf(constant, TShaderConstantType::Int4, TShaderConstantType::UInt4);
            array ? constant->setScalar128Array(value, 0, m_count, type) : constant->setScalar128(value, type);
            return;
        }
        // The constructors already turn such types away through getElementSize, so getting here
        // would take a value type changed after construction.
        default:
            ORVANE_RAISE(CInvalidArgumentException, "Unsupported value type!");
        }
    }

    // The copy gets its own bytes, holding the value as it is now, so later setter calls on one do
    // not alter the other's buffer.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameterUser::clone() const
    {
        auto copy = std::make_unique<CCompiledMaterialParameterUser>(m_target, m_name, m_tracker, m_source, m_bindingFlags,
                                                                     m_valueType, m_value.data(), m_count);
        copy->m_parent = const_cast<CCompiledMaterialParameterUser*>(this);
        return copy;
    }

    void CCompiledMaterialParameterUser::write(CStream& stream) const
    {
        // Called only for its exception: an unsupported type fails here, before a partial record
        // reaches the stream.
        getElementSize(m_valueType);
        CCompiledMaterialParameter::write(stream);
        stream.writeUInt32(m_count);
        stream.writeBytes(m_value.data(), m_value.size());
    }

    // Raises unless the parameter has one of the given value types; an otherType of 0 means there
    // is no second choice. _expect(10, 14) lets 10 and 14 pass, while _expect(2) accepts 2 alone.
    // The setters call it before storing, so a refused call leaves the value untouched.
    void CCompiledMaterialParameterUser::_expect(int type, int otherType) const
    {
        if (m_valueType != type && (otherType == 0 || m_valueType != otherType))
        {
            ORVANE_RAISE(CInvalidOperationException, InvalidValue);
        }
    }

    // Overwrites the start of the buffer, so in an array parameter only element 0 changes. The
    // size is not checked here: callers must pass _expect first, which ties it to the element
    // size.
    void CCompiledMaterialParameterUser::_storeSingle(const void* value, std::uint32_t size)
    {
        std::memcpy(m_value.data(), value, size);
    }

    // Replaces count elements from index first on and leaves the rest as they were. With m_count
    // 4, first 3 and count 1 rewrite the last element, at byte 36 for a Float3; first 3 and count
    // 2 make 5 and raise.
    void CCompiledMaterialParameterUser::_storeArray(const void* values, std::uint32_t first, std::uint32_t count)
    {
        // Added in 64 bits, because a first of 4294967295 plus 1 would wrap to 0 in 32 bits and
        // pass.
        if (static_cast<std::uint64_t>(first) + count > m_count)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Array overflow!");
        }
        const std::uint32_t element = getElementSize(m_valueType);
        // With a count of 0 values may be null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (count > 0)
        {
            std::memcpy(m_value.data() + static_cast<std::size_t>(first) * element, values, static_cast<std::size_t>(count) * element);
        }
    }

    // Both raw setters refuse every call: their arguments carry no value type that _expect could
    // compare.
    void CCompiledMaterialParameterUser::setRawArray(std::uint32_t, const void*, std::uint32_t, std::uint32_t, std::uint32_t)
    {
        ORVANE_RAISE(CNotSupportedException, "This function is not supported in user parameters!");
    }

    void CCompiledMaterialParameterUser::setRaw(std::uint32_t, const void*, std::uint32_t)
    {
        ORVANE_RAISE(CNotSupportedException, "This function is not supported in user parameters!");
    }

    void CCompiledMaterialParameterUser::setMatrix44Array(std::uint32_t, const SMatrix44F* values, std::uint32_t first,
                                                          std::uint32_t count)
    {
        // The numbers given to _expect are value types in the numbering of TShaderConstantType, as
        // m_valueType is.
        _expect(1);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setInt4Array(std::uint32_t, const std::int32_t* values, std::uint32_t first,
                                                      std::uint32_t count)
    {
        // Two types pass because the integers are stored as plain bits; pushValue settles signed
        // or unsigned later from the constant.
        _expect(10, 14);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setInt3Array(std::uint32_t, const std::int32_t* values, std::uint32_t first,
                                                      std::uint32_t count)
    {
        _expect(9, 13);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setInt2Array(std::uint32_t, const std::int32_t* values, std::uint32_t first,
                                                      std::uint32_t count)
    {
        _expect(8, 12);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setVector4Array(std::uint32_t, const SVec4DF* values, std::uint32_t first,
                                                         std::uint32_t count)
    {
        _expect(2);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setVector3Array(std::uint32_t, const SVec3DF* values, std::uint32_t first,
                                                         std::uint32_t count)
    {
        _expect(5);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setVector2Array(std::uint32_t, const SVec2DF* values, std::uint32_t first,
                                                         std::uint32_t count)
    {
        _expect(6);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setIntArray(std::uint32_t, const std::int32_t* values, std::uint32_t first,
                                                     std::uint32_t count)
    {
        _expect(3, 15);
        _storeArray(values, first, count);
    }

    // The floats are copied during the call, so the caller's array need not outlive it. As in the
    // other array setters, first and count are in elements, not bytes.
    void CCompiledMaterialParameterUser::setFloatArray(std::uint32_t, const float* values, std::uint32_t first, std::uint32_t count)
    {
        _expect(7);
        _storeArray(values, first, count);
    }

    void CCompiledMaterialParameterUser::setMatrix44(std::uint32_t, const SMatrix44F& value)
    {
        _expect(1);
        _storeSingle(value.m, 64);
    }

    void CCompiledMaterialParameterUser::setInt4(std::uint32_t, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w)
    {
        _expect(10, 14);
        // Gathers the arguments into one contiguous block in x, y, z, w order, as the single
        // memcpy needs.
        const std::int32_t value[4] = {x, y, z, w};
        _storeSingle(value, sizeof(value));
    }

    void CCompiledMaterialParameterUser::setInt3(std::uint32_t, std::int32_t x, std::int32_t y, std::int32_t z)
    {
        _expect(9, 13);
        const std::int32_t value[3] = {x, y, z};
        _storeSingle(value, sizeof(value));
    }

    void CCompiledMaterialParameterUser::setInt2(std::uint32_t, std::int32_t x, std::int32_t y)
    {
        _expect(8, 12);
        const std::int32_t value[2] = {x, y};
        _storeSingle(value, sizeof(value));
    }

    void CCompiledMaterialParameterUser::setVector4(std::uint32_t, const SVec4DF& value)
    {
        _expect(2);
        // Copied by component, so this store does not depend on how SVec4DF is laid out.
        const float components[4] = {value.x, value.y, value.z, value.w};
        _storeSingle(components, sizeof(components));
    }

    void CCompiledMaterialParameterUser::setVector3(std::uint32_t, const SVec3DF& value)
    {
        _expect(5);
        const float components[3] = {value.x, value.y, value.z};
        _storeSingle(components, sizeof(components));
    }

    void CCompiledMaterialParameterUser::setVector2(std::uint32_t, const SVec2DF& value)
    {
        _expect(6);
        const float components[2] = {value.x, value.y};
        _storeSingle(components, sizeof(components));
    }

    void CCompiledMaterialParameterUser::setBool(std::uint32_t, std::uint32_t value)
    {
        _expect(4);
        // Only the low byte is kept, so 1 stores 1 and 256 stores 0.
        m_value[0] = static_cast<std::uint8_t>(value & 0xFFu);
    }

    void CCompiledMaterialParameterUser::setInt(std::uint32_t, std::int32_t value)
    {
        _expect(3, 15);
        _storeSingle(&value, sizeof(value));
    }

    void CCompiledMaterialParameterUser::setFloat(std::uint32_t, float value)
    {
        _expect(7);
        _storeSingle(&value, sizeof(value));
    }

    // Takes over a stored value only when it fits exactly. A record of the wrong kind raises,
    // whereas a different type or count is merely logged and the present value stays.
    void CCompiledMaterialParameterUser::applyValue(const SCompiledMaterialParameterValue& record)
    {
        if (record.m_kind != 2)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid info parameter type!");
        }
        // Stricter than the setters: a signed record is not accepted by a parameter of the
        // matching unsigned type. Counts must be equal too, so a record of 3 elements does not
        // partly fill a parameter of 4.
        if (record.m_valueType != m_valueType || record.m_count != m_count)
        {
            logPrintLevel(1, "Could not load parameter value info for parameter '%s' due to value type mismatch!\n",
                          record.m_name.getBuffer());
            return;
        }
        // If one of the size tests below fails, the old value stays and nothing is logged. The
        // test for 0 also keeps m_data[0] from being taken on an empty array.
        const std::uint64_t size = static_cast<std::uint64_t>(getElementSize(m_valueType)) * record.m_count;
        // A record whose data is shorter than its count says is not copied past its end.
        if (size > 0 && size <= record.m_data.getSize() && size <= m_value.size())
        {
            std::memcpy(m_value.data(), &record.m_data[0], static_cast<std::size_t>(size));
        }
    }

    // Loads the data bytes of a record whose m_valueType and m_count must already be set, since
    // the length comes from them: 5 elements of type Bool take 5 bytes.
    void SCompiledMaterialParameterValue::readData(CStream& stream, SCompiledMaterialParameterValue& record)
    {
        const int type = record.m_valueType;
        // Checked before the size lookup, so a bad type raises before the stream or the record's
        // old data is touched.
        if (type < 1 || type > 15 || type == static_cast<int>(TShaderConstantType::Struct))
        {
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized parameter value type!\n");
        }
        const std::uint64_t size = static_cast<std::uint64_t>(CCompiledMaterialParameterUser::getElementSize(type)) * record.m_count;
        // Must come before the resize, so that a huge count is measured against the stream before
        // memory is taken for it.
        CCompiledMaterialParameter::_requireBytes(stream, size);
        record.m_data.clear();
        record.m_data.resize(size, 0);
        // A count of 0 leaves m_data empty and reads nothing from the stream.
        if (size != 0)
        {
            stream.readBytes(record.m_data.getData(), size);
        }
    }
} // namespace Orvane::Engine
