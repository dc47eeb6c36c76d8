#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CShaderConstantType;

    struct SShaderConstantMemberInfo
    {
        // Owned.
        CShaderConstantType* m_nestedType = nullptr;
        CString m_name;
        TShaderConstantType m_type = TShaderConstantType::Float;
        std::uint32_t m_offset = 0;
        // 8 for every member but a row-major matrix (0).
        std::uint32_t m_flags = 0;
        std::uint16_t m_elementSize = 0;
        std::uint16_t m_elementCount = 1;
    };

    // The layout of a struct-typed constant: members found by the hash of their exact name.
    class CShaderConstantType
    {
    public:
        // Takes the member infos; a name given twice throws "Duplicate members will result in a memory leak!".
        static CShaderConstantType* create(const CString& name, SShaderConstantMemberInfo** members,
                                           std::uint32_t count);
        ~CShaderConstantType();
        CShaderConstantType(const CShaderConstantType&) = delete;
        CShaderConstantType& operator=(const CShaderConstantType&) = delete;

        const CString& getName() const { return m_name; }
        const SShaderConstantMemberInfo* findMember(std::uint32_t nameHash) const;
        // In the order the members were given.
        void forEachMember(void (*function)(const SShaderConstantMemberInfo* member, void* userData),
                           void* userData) const;
        std::uint32_t getMemberCount() const { return static_cast<std::uint32_t>(m_order.getSize()); }

    private:
        explicit CShaderConstantType(const CString& name) : m_name(name) {}

        CString m_name;
        std::unordered_map<std::uint32_t, SShaderConstantMemberInfo*> m_members;
        CArray<SShaderConstantMemberInfo*> m_order;
    };

    // A block of constant bytes as the shader declares it, with the constants that live inside it. The
    // back end writes the block to its device buffer.
    class CShaderConstantBuffer : public C3DRenderResourceNameless
    {
    public:
        // Takes the block (16-byte aligned, from allocateBlock) and the constants.
        CShaderConstantBuffer(C3DRenderer* renderer, const CString& name, std::uint8_t* block, std::uint32_t byteSize,
                              CShaderConstant** constants, std::uint32_t count);
        ~CShaderConstantBuffer() override;

        static std::uint8_t* allocateBlock(std::uint32_t byteSize);
        static void freeBlock(std::uint8_t* block);

        // Applies bindings and update callbacks, then writes the block when a constant was dirty.
        virtual void upload();
        // Carries the values of same-named constants over from another buffer.
        virtual void copyValuesFrom(const CShaderConstantBuffer& other);

        const CString& getName() const { return m_name; }
        std::uint8_t* getBlock() const { return m_block; }
        std::uint32_t getByteSize() const { return m_byteSize; }
        std::uint32_t getConstantCount() const { return static_cast<std::uint32_t>(m_constants.getSize()); }
        // Throws "Buffer overrun!" at or past the count.
        CShaderConstant* getConstant(std::uint32_t index) const;

    protected:
        // Writes the whole block to the device buffer.
        virtual void _writeDevice() = 0;

        CString m_name;
        std::uint8_t* m_block;
        CArray<CShaderConstant*> m_constants;
        std::uint32_t m_byteSize;
    };
} // namespace Orvane::Engine
