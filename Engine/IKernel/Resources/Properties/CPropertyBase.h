#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPropertyManager;
    class CPropertyOwner;
    class CStream;

    // One named, replicated property of a CPropertyOwner, keyed in its owner and on the wire by the
    // name tag id of its name. Typed values and the wire record are CPropertyValue<T>'s.
    class CPropertyBase
    {
    public:
        // A local assignment of the value already held does nothing.
        static constexpr std::uint32_t C_FLAG_SKIP_SAME_VALUE = 0x1;
        // This side is the authority: peer values pass validators, local assignments set the synced value.
        static constexpr std::uint32_t C_FLAG_AUTHORITY = 0x2;
        // Replicated under an authority: C_FLAG_AUTHORITY follows the manager's switch at construction.
        static constexpr std::uint32_t C_FLAG_REPLICATED = 0x4;
        // Set by the game on some properties; no effect here.
        static constexpr std::uint32_t C_FLAG_GAME = 0x8;
        // Only the authority changes the value.
        static constexpr std::uint32_t C_FLAG_AUTHORITY_ONLY = 0x10;

        // Registers with the owner, which must not be null.
        CPropertyBase(CPropertyOwner* parent, const CString& name, std::uint32_t size, std::uint32_t flags);
        // Unregisters from the owner, when the owner is still there.
        virtual ~CPropertyBase();
        CPropertyBase(const CPropertyBase&) = delete;
        CPropertyBase& operator=(const CPropertyBase&) = delete;

        // Reads exactly the value's size and takes the value; false (nothing taken) when the stream
        // ends inside the value.
        virtual bool read(CStream* stream, void* context) = 0;
        // Owner id (16 bits), name hash, value.
        virtual void write(CStream* stream) = 0;
        // Name hash, value.
        virtual void writeValue(CStream* stream) = 0;
        virtual void ramp(float timeStep) = 0;
        // The local value differs from the value the property was built with.
        virtual bool isChanged() const = 0;

        CPropertyOwner* getParent() const { return m_parent; }
        std::uint32_t getNameHash() const { return m_nameHash; }
        std::uint32_t getSize() const { return m_size; }
        std::uint32_t getFlags() const { return m_flags; }
        const CString& getName() const { return m_name; }

    protected:
        // The owner's manager, or null once the owner is gone.
        CPropertyManager* _getManager() const;

        CPropertyOwner* m_parent;
        std::uint32_t m_nameHash;
        std::uint32_t m_size;
        std::uint32_t m_flags;
        CString m_name;

    private:
        friend class CPropertyOwner;
    };
}
