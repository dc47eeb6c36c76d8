#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CCompiledMaterialTarget;
    class CShaderConstant;
    class CShaderTechnique;
    class CStream;
    struct SMaterialParameter;

    // Where a parameter reaches one material subsystem's shaders.
    struct SCompiledMaterialParameterShaderEntry
    {
        CRefPtr<CShaderTechnique> m_technique;
        // The constant of the parameter's name in the technique (owned by it); null when not found.
        CShaderConstant* m_constant = nullptr;
        // Texture parameters: the variable's first texture unit in the technique, -1 when none.
        int m_unit = -1;
    };

    // One named shader value of a compiled material target, shared by every subsystem that uses the
    // name. This class itself serves the values the engine fills through a tracker (matrices, light
    // data); its subclasses supply their own values when applied.
    class CCompiledMaterialParameter
    {
    public:
        static constexpr std::uint32_t SubsystemCount = 10;
        static constexpr int MaxBindingFlags = 9998;

        // Binding flags outside 1..9998 throw.
        CCompiledMaterialParameter(CCompiledMaterialTarget* target, const CString& name, int tracker, int source,
                                   int bindingFlags, int valueType);
        virtual ~CCompiledMaterialParameter();
        CCompiledMaterialParameter(const CCompiledMaterialParameter&) = delete;
        CCompiledMaterialParameter& operator=(const CCompiledMaterialParameter&) = delete;

        // Writes the parameter's own value into the entry's constant; tracked values are the engine's.
        virtual void pushValue(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry);
        virtual void bind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry);
        virtual void unbind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry);
        virtual bool hasBinding(const SCompiledMaterialParameterShaderEntry& entry) const;

        // 1 tracked, 2 user, 3 texture, 4 time, 5 scene.
        virtual int getKind() const { return 1; }
        // A copy of the same kind without entries of its own: it applies its value through this parameter's.
        virtual std::unique_ptr<CCompiledMaterialParameter> clone() const;
        // Null clears the parent; a parent of another kind is refused.
        virtual void setParent(CCompiledMaterialParameter* parent);
        // Another pass's declaration of the same name: must agree in name, tracker and source, and adds its stages.
        virtual void share(const SMaterialParameter& declaration);
        // The record header; subclasses append their own fields.
        virtual void write(CStream& stream) const;
        // Finds the constant of the parameter's name in the technique of a subsystem.
        virtual void bindSubsystem(std::uint32_t subsystem, CShaderTechnique* technique);

        // The setters write into the constant of one subsystem through this parameter's own entry; nothing
        // happens when the subsystem has none.
        virtual void setRawArray(std::uint32_t subsystem, const void* data, std::uint32_t elementSize, std::uint32_t first,
                                 std::uint32_t count);
        virtual void setMatrix44Array(std::uint32_t subsystem, const SMatrix44F* values, std::uint32_t first, std::uint32_t count);
        virtual void setInt4Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count);
        virtual void setInt3Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count);
        virtual void setInt2Array(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count);
        virtual void setVector4Array(std::uint32_t subsystem, const SVec4DF* values, std::uint32_t first, std::uint32_t count);
        virtual void setVector3Array(std::uint32_t subsystem, const SVec3DF* values, std::uint32_t first, std::uint32_t count);
        virtual void setVector2Array(std::uint32_t subsystem, const SVec2DF* values, std::uint32_t first, std::uint32_t count);
        virtual void setIntArray(std::uint32_t subsystem, const std::int32_t* values, std::uint32_t first, std::uint32_t count);
        virtual void setFloatArray(std::uint32_t subsystem, const float* values, std::uint32_t first, std::uint32_t count);
        virtual void setRaw(std::uint32_t subsystem, const void* data, std::uint32_t size);
        virtual void setMatrix44(std::uint32_t subsystem, const SMatrix44F& value);
        virtual void setInt4(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w);
        virtual void setInt3(std::uint32_t subsystem, std::int32_t x, std::int32_t y, std::int32_t z);
        virtual void setInt2(std::uint32_t subsystem, std::int32_t x, std::int32_t y);
        virtual void setVector4(std::uint32_t subsystem, const SVec4DF& value);
        virtual void setVector3(std::uint32_t subsystem, const SVec3DF& value);
        virtual void setVector2(std::uint32_t subsystem, const SVec2DF& value);
        virtual void setBool(std::uint32_t subsystem, std::uint32_t value);
        virtual void setInt(std::uint32_t subsystem, std::int32_t value);
        virtual void setFloat(std::uint32_t subsystem, float value);

        // Same name, tracker, source, binding flags and value type.
        bool equals(const CCompiledMaterialParameter& other) const;

        // Around the draws of a subsystem: push (untracked values) and bind, then unbind.
        void begin(std::uint32_t subsystem);
        void end(std::uint32_t subsystem);

        // One parameter record; null for an unknown kind, of which nothing more is read. The subsystems
        // of the record's mask are bound to the target's techniques.
        static std::unique_ptr<CCompiledMaterialParameter> read(CStream& stream, CCompiledMaterialTarget* target);

        // Counts in material records come from files: throws CInvalidDataException when what a count
        // announces needs more bytes than the stream has left (streams of unknown size are trusted).
        static void _requireBytes(CStream& stream, std::uint64_t needed);

        CCompiledMaterialTarget* getTarget() const { return m_target; }
        CCompiledMaterialParameter* getParent() const { return m_parent; }
        const CString& getName() const { return m_name; }
        const CNameTag& getNameTag() const { return m_nameTag; }
        const CArray<SCompiledMaterialParameterShaderEntry>& getEntries() const { return m_entries; }
        int getTracker() const { return m_tracker; }
        int getSource() const { return m_source; }
        int getBindingFlags() const { return m_bindingFlags; }
        int getValueType() const { return m_valueType; }
        // Bit i for every entry i bound to a technique.
        std::uint32_t getSubsystemMask() const;

    protected:
        void _checkBindingFlags() const;
        // The entry of a subsystem, grown to reach it.
        SCompiledMaterialParameterShaderEntry& _entryFor(std::uint32_t subsystem);
        // This parameter's own constant for a subsystem, null when it has none.
        CShaderConstant* _constantOf(std::uint32_t subsystem) const;

        CCompiledMaterialTarget* m_target;
        CCompiledMaterialParameter* m_parent = nullptr;
        CString m_name;
        CNameTag m_nameTag;
        CArray<SCompiledMaterialParameterShaderEntry> m_entries;
        int m_tracker;
        int m_source;
        int m_bindingFlags;
        int m_valueType;
    };
} // namespace Orvane::Engine
