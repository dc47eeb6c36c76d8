/*
 * Builds the memory layout of one vertex in three parallel tables, indexed by component, that hold
 * type, byte offset and byte size. The two add methods check their input, then _store places the
 * component at the current end of the vertex and moves that end on, so the order of the calls
 * decides the offsets. commit records the running size as the committed one. write and read move
 * the whole layout through a stream, and read also accepts a form that has no marker and no types.
 */
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::int32_t ColorComponent = static_cast<std::int32_t>(TVertexComponent::Color);
        constexpr std::int32_t FirstTexCoord = static_cast<std::int32_t>(TVertexComponent::TexCoord0);
    } // namespace

    CVertexFormat::CVertexFormat(C3DRenderer* renderer) : C3DRenderResourceNameless(renderer)
    {
    }

    std::uint32_t CVertexFormat::getTypeSize(TVertexComponentType type)
    {
        switch (type)
        {
        // Three types share 4 bytes and two share 8, so a size alone cannot give the type back.
        case TVertexComponentType::Half2:
        case TVertexComponentType::Float:
        case TVertexComponentType::Color:
            return 4;
        case TVertexComponentType::Half4:
        case TVertexComponentType::Float2:
            return 8;
        case TVertexComponentType::Float3:
            return 12;
        case TVertexComponentType::Float4:
            return 16;
        default:
            return 0;
        }
    }

    // Picks the float type for a size and never a half type: 8 gives Float2, not Half4. Any size
    // not listed, zero included, raises unless the component is the colour.
    TVertexComponentType CVertexFormat::typeFromSize(std::int32_t component, std::uint32_t size)
    {
        // Settled by component first, because a 4-byte colour would otherwise come out as Float.
        if (component == ColorComponent)
        {
            return TVertexComponentType::Color;
        }
        switch (size)
        {
        case 4:
            return TVertexComponentType::Float;
        case 8:
            return TVertexComponentType::Float2;
        case 12:
            return TVertexComponentType::Float3;
        case 16:
            return TVertexComponentType::Float4;
        default:
            break;
        }
        ORVANE_RAISE(CInternalErrorException, "Could not determine vertex format");
    }

    // Copies the layout but not the renderer, so later additions are still checked against this
    // object's own interpolator count.
    void CVertexFormat::assign(const CVertexFormat& other)
    {
        std::memcpy(m_types, other.m_types, sizeof(m_types));
        std::memcpy(m_offsets, other.m_offsets, sizeof(m_offsets));
        std::memcpy(m_sizes, other.m_sizes, sizeof(m_sizes));
        m_vertexSize = other.m_vertexSize;
        m_committedVertexSize = other.m_committedVertexSize;
        m_texCoordCount = other.m_texCoordCount;
    }

    // The next component added starts at offset 0 again; the renderer is kept.
    void CVertexFormat::clear()
    {
        std::memset(m_types, 0, sizeof(m_types));
        std::memset(m_offsets, 0, sizeof(m_offsets));
        std::memset(m_sizes, 0, sizeof(m_sizes));
        m_vertexSize = 0;
        m_committedVertexSize = 0;
        m_texCoordCount = 0;
    }

    // Holds the checks both add methods share and must run before _store, which indexes the tables
    // without a check of its own. It also updates m_texCoordCount, so it is more than a test.
    void CVertexFormat::_checkCommon(std::int32_t component, std::uint32_t size)
    {
        if (component == ColorComponent && size != 4)
        {
            ORVANE_RAISE(CInternalErrorException, "Vertex color should be 4 bytes");
        }
        if (component == static_cast<std::int32_t>(TVertexComponent::PointSize) && size != 4)
        {
            ORVANE_RAISE(CInternalErrorException, "Vertex point size should be 1 float");
        }
        if (component == static_cast<std::int32_t>(TVertexComponent::Weight) && size != 4)
        {
            ORVANE_RAISE(CInternalErrorException, "Vertex weight size should be 1 float");
        }
        // A negative index would write before the tables.
        if (component >= ComponentCount || component < 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid vertex component");
        }
        if (component >= FirstTexCoord)
        {
            // Without a renderer there is no limit to compare with. With 8 interpolators, texture
            // coordinates 0 to 7 pass and 8 raises.
            if (m_renderer != nullptr)
            {
                const std::uint32_t interpolators = m_renderer->getTextureInterpolatorCount();
                if (static_cast<std::uint32_t>(component - FirstTexCoord) >= interpolators)
                {
                    logPrint("Error with vertex format: component %d, tex interpolators: %d\n", component,
                             static_cast<int>(interpolators));
                    ORVANE_RAISE(CNotSupportedException,
                                 "Hardware does not support so many texture coordinates interpolators\n");
                }
            }
            // The maximum keeps the count from dropping when a lower texture coordinate is added
            // after a higher one.
            m_texCoordCount = std::max<std::uint16_t>(m_texCoordCount, static_cast<std::uint16_t>(component - 5));
        }
    }

    // Appends at the running size and returns the component's offset. A 12-byte position, a
    // 12-byte normal and a 4-byte colour, added in that order, get offsets 0, 12 and 24 and leave
    // m_vertexSize at 28.
    std::uint16_t CVertexFormat::_store(std::int32_t component, TVertexComponentType type, std::uint32_t size)
    {
        m_types[component] = type;
        // Taken before m_vertexSize grows below; afterwards it would point past the component.
        m_offsets[component] = m_vertexSize;
        m_sizes[component] = static_cast<std::uint16_t>(size);
        m_vertexSize = static_cast<std::uint16_t>(m_vertexSize + size);
        return m_offsets[component];
    }

    std::uint16_t CVertexFormat::addComponent(std::int32_t component, std::uint32_t size)
    {
        // Multiples of 4 keep the offsets 4-byte aligned, and the upper bound lets the size fit
        // its 16-bit table entry.
        if (size % 4 != 0 || size > 65535)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid component size");
        }
        if (component == static_cast<std::int32_t>(TVertexComponent::Position) && size != 8 && size != 12 && size != 16)
        {
            ORVANE_RAISE(CInternalErrorException, "Vertex position should be 2, 3, or 4 floats");
        }
        if (component == static_cast<std::int32_t>(TVertexComponent::Normal) && size != 12)
        {
            ORVANE_RAISE(CInternalErrorException, "Vertex normal should be 3 floats");
        }
        _checkCommon(component, size);
        // The type is worked out before _store is entered, so a size with no type, such as 20,
        // raises with the tables untouched.
        return _store(component, typeFromSize(component, size), size);
    }

    // Takes the size from the type, which is how the half types get in. The position and normal
    // rules of addComponent do not apply, so a normal may be Half4 here.
    std::uint16_t CVertexFormat::addComponentOfType(std::int32_t component, TVertexComponentType type)
    {
        const std::uint32_t size = getTypeSize(type);
        if (size % 4 != 0 || size > 65535)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid component size");
        }
        _checkCommon(component, size);
        return _store(component, type, size);
    }

    // Later additions move m_vertexSize alone, so the committed size lags behind until the next
    // call.
    std::uint16_t CVertexFormat::commit()
    {
        m_committedVertexSize = m_vertexSize;
        return m_committedVertexSize;
    }

    // Order and widths must stay in step with read: the marker and types take 32 bits each, the
    // offsets, sizes and closing totals 16.
    void CVertexFormat::write(CStream* stream) const
    {
        stream->writeUInt32(Magic);
        for (TVertexComponentType type : m_types)
        {
            stream->writeUInt32(static_cast<std::uint32_t>(type));
        }
        for (std::uint16_t offset : m_offsets)
        {
            stream->writeUInt16(offset);
        }
        for (std::uint16_t size : m_sizes)
        {
            stream->writeUInt16(size);
        }
        stream->writeUInt16(m_vertexSize);
        stream->writeUInt16(m_committedVertexSize);
        stream->writeUInt16(m_texCoordCount);
    }

    void CVertexFormat::read(CStream* stream)
    {
        // Kept for the form without a marker, where these first four bytes are already offsets and
        // have to be read again.
        const std::uint64_t start = stream->getPosition();
        if (stream->readUInt32() == Magic)
        {
            for (TVertexComponentType& type : m_types)
            {
                type = static_cast<TVertexComponentType>(stream->readUInt32());
            }
            for (std::uint16_t& offset : m_offsets)
            {
                offset = stream->readUInt16();
            }
            for (std::uint16_t& size : m_sizes)
            {
                size = stream->readUInt16();
            }
        }
        else
        {
            stream->setPosition(start);
            for (std::uint16_t& offset : m_offsets)
            {
                offset = stream->readUInt16();
            }
            for (std::uint16_t& size : m_sizes)
            {
                size = stream->readUInt16();
            }
            // This form stores no types, so they are derived from the sizes. A size of 0 means the
            // component is absent, and passing it on would raise for anything but the colour.
            for (std::int32_t component = 0; component < ComponentCount; ++component)
            {
                if (m_sizes[component] != 0)
                {
                    m_types[component] = typeFromSize(component, m_sizes[component]);
                }
            }
        }
        // Both forms end with the same three totals, so they are read once here.
        m_vertexSize = stream->readUInt16();
        m_committedVertexSize = stream->readUInt16();
        m_texCoordCount = stream->readUInt16();
    }
} // namespace Orvane::Engine
