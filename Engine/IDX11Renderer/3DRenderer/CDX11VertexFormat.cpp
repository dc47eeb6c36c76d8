/*
 * Turns the components of a vertex format into Direct3D 11 input elements and a checksum over
 * them, from which two layouts can be told apart by one number. Committing, reading from a stream
 * and assigning a plain format all end in the same rebuild, which works from the sizes, types and
 * offsets that the base class has filled in just before. Assigning a format of this class copies
 * the finished elements and hash instead, and clearing drops both.
 */
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"

#include "ID3DShared/CD3DUtil.h"
#include "IKernel/Types/CCrc32.h"

#include <algorithm>
#include <iterator>

namespace Orvane::Engine
{
    // Six 4-byte fields after an 8-byte name pointer fill 32 bytes exactly, so no padding with
    // stray values gets into the hash.
    static_assert(sizeof(D3D11::SInputElementDesc) == 32, "the layout hash covers 32 bytes per element");

    CDX11VertexFormat::CDX11VertexFormat(C3DRenderer* renderer) : CVertexFormat(renderer) {}

    std::uint32_t CDX11VertexFormat::getElementFormat(TVertexComponentType type)
    {
        switch (type)
        {
        case TVertexComponentType::Half2:
            return 34; // R16G16_FLOAT
        case TVertexComponentType::Half4:
            return 10; // R16G16B16A16_FLOAT
        case TVertexComponentType::Float:
            return 41; // R32_FLOAT
        case TVertexComponentType::Float2:
            return 16; // R32G32_FLOAT
        case TVertexComponentType::Float3:
            return 6; // R32G32B32_FLOAT
        case TVertexComponentType::Float4:
            return 2; // R32G32B32A32_FLOAT
        case TVertexComponentType::Color:
            return 28; // R8G8B8A8_UNORM
        default:
            return 0;
        }
    }

    void CDX11VertexFormat::assign(const CVertexFormat& other)
    {
        // The base goes first: the test for present components and the rebuild below read the
        // sizes it copies.
        CVertexFormat::assign(other);
        if (const auto* dx11 = dynamic_cast<const CDX11VertexFormat*>(&other))
        {
            m_elements = dx11->m_elements;
            m_layoutHash = dx11->m_layoutHash;
        }
        else if (std::any_of(std::begin(m_sizes) + 1, std::end(m_sizes), [](std::uint16_t size) { return size != 0; }))
        {
            // A plain format (one read from a file) carries no elements of ours: build them.
            _rebuildInputElements();
        }
        else
        {
            // A format without components may not reach the rebuild, which indexes the first
            // element, so it gets its empty state here.
            m_elements.clear();
            m_layoutHash = 0;
        }
    }

    void CDX11VertexFormat::clear()
    {
        CVertexFormat::clear();
        m_elements.clear();
        m_elements.reserve(0);
        m_layoutHash = 0;
    }

    std::uint16_t CDX11VertexFormat::commit()
    {
        // The rebuild copies the offsets into the elements, so it has to wait for the base to
        // commit them.
        const std::uint16_t size = CVertexFormat::commit();
        _rebuildInputElements();
        return size;
    }

    void CDX11VertexFormat::read(CStream* stream)
    {
        CVertexFormat::read(stream);
        _rebuildInputElements();
    }

    void CDX11VertexFormat::_rebuildInputElements()
    {
        m_elements.clear();
        std::uint32_t present = 0;
        // Component 0 is skipped here and in the loop below; both loops must agree for the
        // reserved count to fit.
        for (std::int32_t component = 1; component < ComponentCount; ++component)
        {
            present += m_sizes[component] != 0 ? 1 : 0;
        }
        m_elements.reserve(present);
        for (std::int32_t component = 1; component < ComponentCount; ++component)
        {
            if (m_sizes[component] == 0)
            {
                continue;
            }
            D3D11::SInputElementDesc element;
            CD3DUtil::getVertexSemantic(static_cast<TVertexComponent>(component), element.m_semanticName,
                                        element.m_semanticIndex);
            element.m_format = getElementFormat(m_types[component]);
            element.m_inputSlot = 0;
            element.m_alignedByteOffset = m_offsets[component];
            element.m_inputSlotClass = D3D11::TInputClassification::PerVertex;
            element.m_instanceDataStepRate = 0;
            m_elements.add(element);
        }
        // Indexing the first element makes an empty format fail the range check.
        const D3D11::SInputElementDesc& first = m_elements[0];
        CCrc32 crc;
        // Hashes the elements as one contiguous block: three components give 3 * 32 = 96 bytes.
        crc.update(&first, static_cast<unsigned int>(m_elements.getSize() * sizeof(D3D11::SInputElementDesc)));
        m_layoutHash = crc.getValue();
    }
} // namespace Orvane::Engine
