#pragma once

#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "Platform/D3D11/Descs.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A vertex format with the Direct3D 11 input elements of its components and a hash of them. The
    // hash covers the semantic names' addresses: it holds within one run and is never stored.
    class CDX11VertexFormat : public CVertexFormat
    {
    public:
        explicit CDX11VertexFormat(C3DRenderer* renderer);

        // The DXGI format of a component type; 0 for none.
        static std::uint32_t getElementFormat(TVertexComponentType type);

        void assign(const CVertexFormat& other) override;
        void clear() override;
        std::uint16_t commit() override;
        void read(CStream* stream) override;

        const D3D11::SInputElementDesc* getInputElements() const { return m_elements.getData(); }
        std::uint32_t getInputElementCount() const { return static_cast<std::uint32_t>(m_elements.getSize()); }
        std::uint32_t getLayoutHash() const { return m_layoutHash; }

    private:
        // One element per present component, in component order; a format without any fails the range check.
        void _rebuildInputElements();

        CArray<D3D11::SInputElementDesc> m_elements;
        std::uint32_t m_layoutHash = 0;
    };
} // namespace Orvane::Engine
