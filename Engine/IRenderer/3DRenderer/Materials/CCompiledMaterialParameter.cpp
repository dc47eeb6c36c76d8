/*
 * Ties one named shader value to the constant of that name in each subsystem's technique, and
 * applies it around draws. bindSubsystem fills an entry per subsystem with technique and constant;
 * begin then pushes and binds through that entry, and end unbinds through it. A clone has no
 * entries, so begin and end go through its parent's while the virtual calls still use the clone's
 * own value. The setters bypass the parent and reach only constants in the parameter's own
 * entries. write and read are a pair whose field order must stay equal, and read rebinds the saved
 * subsystems to the techniques the target already has.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTime.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace CompiledMaterialParameterFile
    {
        // The integer setters serve the signed and the unsigned constants alike: the constant's type decides.
        TShaderConstantType integerType(const CShaderConstant* constant, TShaderConstantType signedType,
                                        TShaderConstantType unsignedType)
        {
            // Compares only with the signed type: a UInt4 constant gives UInt4, but so does a
            // constant that is no integer at all. Nothing is refused here; the result is just the
            // type handed to the constant's setter.
            return constant->getType() == signedType ? signedType : unsignedType;
        }
    } // namespace CompiledMaterialParameterFile

    using CompiledMaterialParameterFile::integerType;

    // The value type is stored as given; only the binding flags are checked.
    CCompiledMaterialParameter::CCompiledMaterialParameter(CCompiledMaterialTarget* target, const CString& name, int tracker,
                                                           int source, int bindingFlags, int valueType)
        : m_target(target), m_name(name), m_nameTag(name), m_tracker(tracker), m_source(source), m_bindingFlags(bindingFlags),
          m_valueType(valueType)
    {
        // Runs after the initialisers because the check reads both the flags and the name, the
        // latter for its message.
        _checkBindingFlags();
    }

    // Releases the entries' references to their techniques. The target and parent are plain
    // pointers and are left alone.
    CCompiledMaterialParameter::~CCompiledMaterialParameter() = default;

    // Also called by bindSubsystem, because share can widen the flags after construction: 8192
    // joined with 4096 gives 12288, which is over the limit and throws at the next new binding.
    void CCompiledMaterialParameter::_checkBindingFlags() const
    {
        // Zero is refused too, so a parameter that names no stage cannot be built.
        if (m_bindingFlags < 1 || m_bindingFlags > MaxBindingFlags)
        {
            CString message;
            message.format("Invalid binding flags for parameter %s\n", m_name.getBuffer());
            ORVANE_RAISE(CInvalidOperationException, message.getBuffer());
        }
    }

    // Empty here: begin calls it only for tracker 0, and this class has no value of its own to
    // write.
    void CCompiledMaterialParameter::pushValue(std::uint32_t, SCompiledMaterialParameterShaderEntry&) {}

    // Called by begin for tracked and untracked parameters alike, after any push. A plain constant
    // needs nothing more.
    void CCompiledMaterialParameter::bind(std::uint32_t, SCompiledMaterialParameterShaderEntry&) {}

    void CCompiledMaterialParameter::unbind(std::uint32_t, SCompiledMaterialParameterShaderEntry&) {}

    // The gate begin and end use before they touch an entry. A kind that reaches the shader by
    // something other than a constant must override it, or its bind is never called.
    bool CCompiledMaterialParameter::hasBinding(const SCompiledMaterialParameterShaderEntry& entry) const
    {
        return entry.m_constant != nullptr;
    }

    // The constructor leaves m_entries empty, and nothing fills them here. Since begin looks just
    // one level up, the copy applies its value only while its parent is a parameter that holds
    // entries itself.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameter::clone() const
    {
        auto copy = std::make_unique<CCompiledMaterialParameter>(m_target, m_name, m_tracker, m_source, m_bindingFlags, m_valueType);
        // A plain pointer without a reference: this parameter must outlive the copy, or the copy
        // must get another parent first. The cast is needed because begin hands the parent's
        // entries on as non-const.
        copy->m_parent = const_cast<CCompiledMaterialParameter*>(this);
        return copy;
    }

    // Moves a copy to another parameter's entries, as when a rebuilt target brings new parameters.
    void CCompiledMaterialParameter::setParent(CCompiledMaterialParameter* parent)
    {
        // An all-ones pointer is not null and would pass the next test, so it is refused before
        // getKind is called on it.
        if (reinterpret_cast<std::uintptr_t>(parent) == ~static_cast<std::uintptr_t>(0))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid parent\n");
        }
        // Clearing leaves the tracker as it was; from here on begin uses this parameter's own
        // entries.
        if (parent == nullptr)
        {
            m_parent = nullptr;
            return;
        }
        // bind and pushValue of one kind expect entries filled by the same kind: a texture needs a
        // unit, the others a constant.
        if (parent->getKind() != getKind())
        {
            ORVANE_RAISE(CInternalErrorException, "Parameters must have the same type!\n");
        }
        m_parent = parent;
        // begin decides by the tracker whether to push. With a different tracker than the
        // parent's, a copy could write over a constant the engine fills, or never write its own
        // value.
        m_tracker = parent->m_tracker;
    }

    // All three checks come before the change, so a refused declaration leaves the flags
    // untouched.
    void CCompiledMaterialParameter::share(const SMaterialParameter& declaration)
    {
        // CString compares exact bytes and length; two empty names match.
        if (!(m_name == declaration.m_name))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot share compiled material parameter: name does not match\n");
        }
        if (m_tracker != static_cast<int>(declaration.m_tracker))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot share compiled material parameter: tracker does not match\n");
        }
        if (m_source != static_cast<int>(declaration.m_source))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot share compiled material parameter: source does not match\n");
        }
        // Stages are only ever added: flags 1 and a stage mask of 4 give 5. The upper limit is not
        // tested here but at the next new binding.
        m_bindingFlags |= static_cast<int>(declaration.m_stageMask);
    }

    // Entries 0 and 3 bound give 1 | 8 = 9. An entry that was grown but whose name was not found
    // has no technique and sets no bit.
    std::uint32_t CCompiledMaterialParameter::getSubsystemMask() const
    {
        std::uint32_t mask = 0;
        // Stops at 32 because shifting a 32-bit one by 32 or more is undefined.
        for (std::uint32_t i = 0; i < m_entries.getSize() && i < 32; ++i)
        {
            if (m_entries[i].m_technique)
            {
                mask |= 1u << i;
            }
        }
        return mask;
    }

    // read takes these fields in the same order, so a change here needs the same change there.
    void CCompiledMaterialParameter::write(CStream& stream) const
    {
        // The kind goes first because read uses it to choose the class, whose constructor may read
        // further fields behind this header.
        stream.writeUInt8(static_cast<std::uint8_t>(getKind()));
        stream.writeUInt8(static_cast<std::uint8_t>(m_valueType));
        stream.writeString(m_name);
        stream.writeUInt8(static_cast<std::uint8_t>(m_tracker));
        stream.writeUInt8(static_cast<std::uint8_t>(m_source));
        stream.writeUInt8(static_cast<std::uint8_t>(m_bindingFlags));
        // Only the mask is saved, not the techniques or constants; read finds those again by name.
        stream.writeUInt32(getSubsystemMask());
    }

    SCompiledMaterialParameterShaderEntry& CCompiledMaterialParameter::_entryFor(std::uint32_t subsystem)
    {
        // Reaching subsystem 3 from an array of one entry adds three, so the skipped ones exist
        // but are empty: no technique, no constant, unit -1.
        while (m_entries.getSize() <= subsystem)
        {
            m_entries.add(SCompiledMaterialParameterShaderEntry());
        }
        return m_entries[subsystem];
    }

    // A failed lookup leaves the entry as it was, so its technique and constant still belong
    // together.
    void CCompiledMaterialParameter::bindSubsystem(std::uint32_t subsystem, CShaderTechnique* technique)
    {
        SCompiledMaterialParameterShaderEntry& entry = _entryFor(subsystem);
        // Already bound to this technique, so the lookup is spared. A null technique on an entry
        // that was never bound also ends here, without a log line.
        if (entry.m_technique.get() == technique)
        {
            return;
        }
        _checkBindingFlags();
        // Preset to null so that the test below also catches a lookup that returns an id but no
        // constant.
        CShaderConstant* constant = nullptr;
        if (technique == nullptr || technique->findConstantId(m_name, &constant) == CShaderTechnique::InvalidConstantID ||
            constant == nullptr)
        {
            // Not an error: the parameter simply has no effect in this subsystem, because begin
            // finds no binding.
            logPrintLevel(1, "Cannot locate constant '%s' for compiled material parameter subsys %d\n", m_name.getBuffer(),
                          static_cast<int>(subsystem));
            return;
        }
        // Tells the constant which engine value fills it. begin then skips pushValue for this
        // parameter.
        if (m_tracker != 0)
        {
            constant->setBinding(static_cast<TShaderConstantBinding>(m_tracker));
        }
        // The reference on the technique also keeps the constant alive, since the technique owns
        // it. The two must be set together.
        entry.m_technique = technique;
        entry.m_constant = constant;
    }

    // Call before the draws of the subsystem, and end with the same subsystem after them.
    void CCompiledMaterialParameter::begin(std::uint32_t subsystem)
    {
        // Only the entries come from the parent. pushValue and bind below run on this object, so
        // an instance's copy writes its own value into the shared constant.
        CArray<SCompiledMaterialParameterShaderEntry>& entries = m_parent != nullptr ? m_parent->m_entries : m_entries;
        // Entries grow only as far as the highest subsystem asked for, so a missing one is normal.
        if (subsystem >= entries.getSize())
        {
            return;
        }
        SCompiledMaterialParameterShaderEntry& entry = entries[subsystem];
        if (!hasBinding(entry))
        {
            return;
        }
        // Tracker 0 means no engine value stands behind the constant, so the parameter must supply
        // it before each draw.
        if (m_tracker == 0)
        {
            pushValue(subsystem, entry);
        }
        bind(subsystem, entry);
    }

    void CCompiledMaterialParameter::end(std::uint32_t subsystem)
    {
        // Must pick the same entries as begin, or something else than what was bound would be
        // unbound.
        CArray<SCompiledMaterialParameterShaderEntry>& entries = m_parent != nullptr ? m_parent->m_entries : m_entries;
        if (subsystem < entries.getSize() && hasBinding(entries[subsystem]))
        {
            unbind(subsystem, entries[subsystem]);
        }
    }

    // Compares what was declared, not the state: two equal parameters may differ in target,
    // parent, entries and current value.
    bool CCompiledMaterialParameter::equals(const CCompiledMaterialParameter& other) const
    {
        return m_name == other.m_name && m_tracker == other.m_tracker && m_source == other.m_source &&
               m_bindingFlags == other.m_bindingFlags && m_valueType == other.m_valueType;
    }

    // Does not look at the parent, unlike begin. On a fresh clone it returns null, so the setters
    // do nothing there.
    CShaderConstant* CCompiledMaterialParameter::_constantOf(std::uint32_t subsystem) const
    {
        return subsystem < m_entries.getSize() ? m_entries[subsystem].m_constant : nullptr;
    }

    // The source elements lie tightly packed, while the constant's lie one stride apart.
    void CCompiledMaterialParameter::setRawArray(std::uint32_t subsystem, const void* data, std::uint32_t elementSize,
                                                 std::uint32_t first, std::uint32_t count)
    {
        CShaderConstant* constant = _constantOf(subsystem);
        if (constant == nullptr)
        {
            return;
        }
        // A wrong size would copy too few bytes of each element or read past the source.
        if (elementSize != CShaderConstant::getElementSize(constant->getType()))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid element size!\n");
        }
        // Widened to 64 bits before adding: first 4294967295 with count 2 would wrap to 1 in 32
        // bits and pass.
        if (static_cast<std::uint64_t>(first) + count > constant->getCount())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Buffer overrun!\n");
        }
        // Comes after the checks, so an empty write with a bad element size or start still throws.
        // It must come before the dirty range, where count - 1 would wrap.
        if (count == 0)
        {
            return;
        }
        // Elements of a constant array sit at its stride, which is wider than the element for small types.
        const std::uint32_t stride = constant->getStride();
        const std::uint8_t* source = static_cast<const std::uint8_t*>(data);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(constant->getData() + (first + i) * stride, source + i * elementSize, elementSize);
        }
        // The range ends with the last element's bytes, not its full stride. With first 2, count
        // 3, stride 16 and size 4 it starts at 32 and is 2 * 16 + 4 = 36 long, ending at 68.
        constant->markDirty(first * stride, (count - 1) * stride + elementSize);
    }

    // Writes the first element only; setRawArray reaches the others.
    void CCompiledMaterialParameter::setRaw(std::uint32_t subsystem, const void* data, std::uint32_t size)
    {
        CShaderConstant* constant = _constantOf(subsystem);
        if (constant == nullptr)
        {
            return;
        }
        if (size != CShaderConstant::getElementSize(constant->getType()))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid element size!\n");
        }
        // An unchanged value is not marked dirty. The comparison is by bytes, so 0.0 and -0.0
        // count as different.
        if (std::memcmp(constant->getData(), data, size) != 0)
        {
            std::memcpy(constant->getData(), data, size);
            constant->markDirty(0, size);
        }
    }

    // Like the typed setters below, it tests only that a constant exists and leaves the range to
    // the constant's own method.
    void CCompiledMaterialParameter::setMatrix44Array(std::uint32_t subsystem, const SMatrix44F* values, std::uint32_t first,
                                                      std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setMatrix44Array(values, first, count);
        }
    }

    // Four 32-bit integers per element make the 128 bits in the setter's name; three make 96, two
    // 64 and one 32.
    void CCompiledMaterialParameter::setInt4Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first,
                                                  std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setScalar128Array(values, first, count, integerType(constant, TShaderConstantType::Int4, TShaderConstantType::UInt4));
        }
    }

    void CCompiledMaterialParameter::setInt3Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first,
                                                  std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setScalar96Array(values, first, count, integerType(constant, TShaderConstantType::Int3, TShaderConstantType::UInt3));
        }
    }

    void CCompiledMaterialParameter::setInt2Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first,
                                                  std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setScalar64Array(values, first, count, integerType(constant, TShaderConstantType::Int2, TShaderConstantType::UInt2));
        }
    }

    void CCompiledMaterialParameter::setVector4Array(std::uint32_t subsystem, const SVec4DF* values, std::uint32_t first,
                                                     std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector4Array(values, first, count);
        }
    }

    void CCompiledMaterialParameter::setVector3Array(std::uint32_t subsystem, const SVec3DF* values, std::uint32_t first,
                                                     std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector3Array(values, first, count);
        }
    }

    void CCompiledMaterialParameter::setVector2Array(std::uint32_t subsystem, const SVec2DF* values, std::uint32_t first,
                                                     std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector2Array(values, first, count);
        }
    }

    void CCompiledMaterialParameter::setIntArray(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first,
                                                 std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setScalar32Array(values, first, count, integerType(constant, TShaderConstantType::Int, TShaderConstantType::UInt));
        }
    }

    void CCompiledMaterialParameter::setFloatArray(std::uint32_t subsystem, const float* values, std::uint32_t first,
                                                   std::uint32_t count)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setFloatArray(values, first, count);
        }
    }

    void CCompiledMaterialParameter::setMatrix44(std::uint32_t subsystem, const SMatrix44F& value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setMatrix44(value);
        }
    }

    // The components are gathered into an array because the constant's integer setters take a
    // pointer.
    void CCompiledMaterialParameter::setInt4(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z,
                                             std::int32_t w)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            const std::int32_t value[4] = {x, y, z, w};
            constant->setScalar128(value, integerType(constant, TShaderConstantType::Int4, TShaderConstantType::UInt4));
        }
    }

    void CCompiledMaterialParameter::setInt3(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            const std::int32_t value[3] = {x, y, z};
            constant->setScalar96(value, integerType(constant, TShaderConstantType::Int3, TShaderConstantType::UInt3));
        }
    }

    void CCompiledMaterialParameter::setInt2(std::uint32_t subsystem, std::int32_t x, std::int32_t y)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            const std::int32_t value[2] = {x, y};
            constant->setScalar64(value, integerType(constant, TShaderConstantType::Int2, TShaderConstantType::UInt2));
        }
    }

    void CCompiledMaterialParameter::setVector4(std::uint32_t subsystem, const SVec4DF& value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector4(value);
        }
    }

    void CCompiledMaterialParameter::setVector3(std::uint32_t subsystem, const SVec3DF& value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector3(value);
        }
    }

    void CCompiledMaterialParameter::setVector2(std::uint32_t subsystem, const SVec2DF& value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setVector2(value);
        }
    }

    // Takes a 32-bit word, not a C++ bool, and passes it on unchanged.
    void CCompiledMaterialParameter::setBool(std::uint32_t subsystem, std::uint32_t value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setBool(value);
        }
    }

    // Passes the address of the argument itself, which is valid only during the call.
    void CCompiledMaterialParameter::setInt(std::uint32_t subsystem, std::int32_t value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setScalar32(&value, integerType(constant, TShaderConstantType::Int, TShaderConstantType::UInt));
        }
    }

    void CCompiledMaterialParameter::setFloat(std::uint32_t subsystem, float value)
    {
        if (CShaderConstant* constant = _constantOf(subsystem))
        {
            constant->setFloat(value);
        }
    }

    // The size is 64 bits wide so that a caller can multiply a count without wrapping. Call it
    // before the loop that reads the elements; needing exactly what is left is accepted.
    void CCompiledMaterialParameter::_requireBytes(CStream& stream, std::uint64_t needed)
    {
        if (needed > stream.getBytesLeft())
        {
            ORVANE_RAISE(CInvalidDataException, "Material data runs past the end of the stream\n");
        }
    }

    // The target's techniques must exist before this is called, since binding looks them up at
    // once. Bad binding flags in the record throw from the constructor.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameter::read(CStream& stream, CCompiledMaterialTarget* target)
    {
        // Each field is read in its own statement because the order in which function arguments
        // are evaluated is not fixed.
        const int kind = stream.readUInt8();
        int valueType = stream.readUInt8();
        CString name;
        stream.readString(name);
        const int tracker = stream.readUInt8();
        const int source = stream.readUInt8();
        const int bindingFlags = stream.readUInt8();
        const std::uint32_t mask = stream.readUInt32();

        std::unique_ptr<CCompiledMaterialParameter> parameter;
        switch (kind)
        {
        // The numbers are those getKind returns and write stores. A new kind needs a case here,
        // with a constructor that reads exactly what its write appends.
        case 1:
            parameter = std::make_unique<CCompiledMaterialParameter>(target, name, tracker, source, bindingFlags, valueType);
            break;
        case 2:
            parameter = std::make_unique<CCompiledMaterialParameterUser>(target, name, tracker, source, bindingFlags, valueType, stream);
            break;
        case 3:
            // Takes no value type: the byte has been read to keep the stream in step, but textures
            // use 0.
            parameter = std::make_unique<CCompiledMaterialParameterTexture>(target, name, tracker, stream, source, bindingFlags);
            break;
        case 4:
            parameter = CCompiledMaterialParameterTime::read(target, name, tracker, source, bindingFlags, stream);
            break;
        case 5:
            parameter = std::make_unique<CCompiledMaterialParameterScene>(target, name, tracker, source, bindingFlags, valueType);
            break;
        default:
            // The stream now stands right behind the mask, at fields whose length is not known
            // here.
            return nullptr;
        }
        // With a null target the parameter stays unbound. Mask bits from 10 upwards are never
        // looked at.
        for (std::uint32_t i = 0; i < SubsystemCount && target != nullptr; ++i)
        {
            CShaderTechnique* technique = target->getTechnique(i);
            if ((mask & (1u << i)) != 0 && technique != nullptr)
            {
                // Virtual, so a texture parameter finds its unit here and the others their
                // constant. Mask 9 binds subsystems 0 and 3.
                parameter->bindSubsystem(i, technique);
            }
        }
        return parameter;
    }
} // namespace Orvane::Engine
