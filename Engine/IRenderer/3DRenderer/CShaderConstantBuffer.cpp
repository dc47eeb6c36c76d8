/*
 * Builds struct layouts for shader constants and keeps a buffer's constants together with the byte
 * block behind them. A layout holds its members twice, in a map for lookup by name hash and in an
 * array that gives order and ownership. The buffer takes over its block and constants at
 * construction; upload() then refreshes each constant, gathers the dirty flags and hands the block
 * to _writeDevice() at most once. Values move between buffers by name through copyValuesFrom(),
 * which only marks the targets dirty, so they reach the device at the next upload().
 */
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Orvane::Engine
{
    CShaderConstantType* CShaderConstantType::create(const CString& name, SShaderConstantMemberInfo** members,
                                                     std::uint32_t count)
    {
        auto* type = new CShaderConstantType(name);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t hash = members[i]->m_name.getHash();
            // Only hashes are compared, so two different names with equal hashes also count as
            // duplicates. With members a, b, a the failure comes at index 2: a and b are already
            // in the type and are freed with it.
            if (type->m_members.count(hash) != 0)
            {
                // The members not taken yet stay the caller's.
                delete type;
                ORVANE_ASSERT(false && "duplicate member");
                ORVANE_RAISE(CInternalErrorException, "Duplicate members will result in a memory leak!");
            }
            type->m_members.emplace(hash, members[i]);
            type->m_order.add(members[i]);
        }
        return type;
    }

    CShaderConstantType::~CShaderConstantType()
    {
        // Ownership runs through the array, and the map only borrows the same pointers. Deleting a
        // nested type frees its own members in turn; a plain member has null there, which delete
        // ignores.
        for (std::uint64_t i = 0; i < m_order.getSize(); ++i)
        {
            delete m_order[i]->m_nestedType;
            delete m_order[i];
        }
    }

    const SShaderConstantMemberInfo* CShaderConstantType::findMember(std::uint32_t nameHash) const
    {
        const auto found = m_members.find(nameHash);
        return found != m_members.end() ? found->second : nullptr;
    }

    void CShaderConstantType::forEachMember(void (*function)(const SShaderConstantMemberInfo*, void*),
                                            void* userData) const
    {
        for (std::uint64_t i = 0; i < m_order.getSize(); ++i)
        {
            function(m_order[i], userData);
        }
    }

    CShaderConstantBuffer::CShaderConstantBuffer(C3DRenderer* renderer, const CString& name, std::uint8_t* block,
                                                 std::uint32_t byteSize, CShaderConstant** constants,
                                                 std::uint32_t count)
        : C3DRenderResourceNameless(renderer), m_name(name), m_block(block), m_byteSize(byteSize)
    {
        // Only the pointers are copied, so the array that carried them stays with the caller.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_constants.add(constants[i]);
        }
    }

    CShaderConstantBuffer::~CShaderConstantBuffer()
    {
        // Constants go before the block because their storage may lie inside it.
        for (std::uint64_t i = 0; i < m_constants.getSize(); ++i)
        {
            delete m_constants[i];
        }
        freeBlock(m_block);
    }

    std::uint8_t* CShaderConstantBuffer::allocateBlock(std::uint32_t byteSize)
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 35 /
        // 16 * 16 = 32. Widening before the addition keeps a size near the 32-bit limit from
        // wrapping where size_t is 64 bits. A size of zero still gets 16 bytes.
        const std::size_t size = (static_cast<std::size_t>(byteSize) + 15) / 16 * 16;
        void* block = std::aligned_alloc(16, size == 0 ? 16 : size);
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
        std::memset(block, 0, size == 0 ? 16 : size);
        return static_cast<std::uint8_t*>(block);
    }

    void CShaderConstantBuffer::freeBlock(std::uint8_t* block)
    {
        std::free(block);
    }

    CShaderConstant* CShaderConstantBuffer::getConstant(std::uint32_t index) const
    {
        if (index >= m_constants.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Buffer overrun!");
        }
        return m_constants[index];
    }

    void CShaderConstantBuffer::upload()
    {
        bool dirty = false;
        for (std::uint64_t i = 0; i < m_constants.getSize(); ++i)
        {
            CShaderConstant* constant = m_constants[i];
            const SShaderConstantBinding* binding = constant->getBinding();
            // A binding wins over a callback; the callback runs only when there is no binding or
            // its kind is None.
            if (binding != nullptr && binding->m_kind != TShaderConstantBinding::None)
            {
                constant->applyBinding(m_renderer);
            }
            else if (const SShaderConstantCallback* callback = constant->getUpdateCallback())
            {
                callback->m_function(callback->m_userData, callback->m_userDataSize, constant);
            }
            // Tested after the refresh so that a value changed just above goes out in this same
            // upload. The loop doesn't stop at the first dirty constant, since the rest still need
            // refreshing and clearing.
            if (constant->isDirty())
            {
                dirty = true;
                constant->clearDirty();
            }
        }
        if (dirty)
        {
            _writeDevice();
        }
    }

    // Source constants with no namesake here are skipped, and targets with no source keep their
    // values. A type or size mismatch throws midway, leaving the constants handled before it
    // already changed.
    void CShaderConstantBuffer::copyValuesFrom(const CShaderConstantBuffer& other)
    {
        for (std::uint64_t i = 0; i < other.m_constants.getSize(); ++i)
        {
            const CShaderConstant* source = other.m_constants[i];
            CShaderConstant* target = nullptr;
            for (std::uint64_t k = 0; k < m_constants.getSize() && target == nullptr; ++k)
            {
                const CString& name = m_constants[k]->getName();
                // Lengths are compared first so that memcmp stays within both names.
                if (name.getLength() == source->getName().getLength() &&
                    std::memcmp(name.getBuffer(), source->getName().getBuffer(), name.getLength()) == 0)
                {
                    target = m_constants[k];
                }
            }
            if (target == nullptr)
            {
                continue;
            }
            if (target->getType() != source->getType())
            {
                ORVANE_RAISE(CInternalErrorException,
                             CString("Shader variable type change doesn't match for '") + source->getName() + "'\n");
            }
            // Equal types can still differ in element count, and the memcpy below relies on equal
            // sizes.
            if (target->getDataSize() != source->getDataSize())
            {
                ORVANE_RAISE(CInternalErrorException,
                             CString("Shader variable size change doesn't match for '") + source->getName() + "'\n");
            }
            const SShaderConstantBinding* binding = source->getBinding();
            // Passing None when the source is unbound keeps an earlier binding of the target from
            // replacing the copied value at the next upload.
            target->setBinding(binding != nullptr ? binding->m_kind : TShaderConstantBinding::None);
            std::memcpy(target->getData(), source->getData(), source->getDataSize());
            // The memcpy bypasses the setters, so the whole range has to be marked by hand or
            // upload() could skip the write.
            target->markDirty(0, target->getDataSize());
        }
    }
} // namespace Orvane::Engine
