#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStream;

    enum class TVertexComponent : std::int32_t
    {
        None = 0,
        Position = 1,
        Weight = 2,
        Normal = 3,
        PointSize = 4,
        Color = 5,
        TexCoord0 = 6,
        TexCoord15 = 21,
    };

    enum class TVertexComponentType : std::uint32_t
    {
        None = 0,
        Half2 = 1,
        Half4 = 2,
        Float = 3,
        Float2 = 4,
        Float3 = 5,
        Float4 = 6,
        Color = 7,
    };

    // The layout of one vertex: up to 22 components with type, offset and size. Built component by
    // component (each checked as it is added), committed, and stored as the "vFm1" block.
    class CVertexFormat : public C3DRenderResourceNameless
    {
    public:
        static constexpr std::int32_t ComponentCount = 22;
        static constexpr std::uint32_t Magic = 0x316D4676; // "vFm1"
        static constexpr std::uint32_t BlockSize = 186;

        explicit CVertexFormat(C3DRenderer* renderer);
        ~CVertexFormat() override = default;

        // Bytes of a component type; 0 outside 1-7.
        static std::uint32_t getTypeSize(TVertexComponentType type);
        // The Color component is Color; otherwise 4, 8, 12, 16 bytes give Float to Float4.
        static TVertexComponentType typeFromSize(std::int32_t component, std::uint32_t size);

        virtual void assign(const CVertexFormat& other);
        virtual void clear();
        // Both answer the new component's offset.
        virtual std::uint16_t addComponent(std::int32_t component, std::uint32_t size);
        virtual std::uint16_t addComponentOfType(std::int32_t component, TVertexComponentType type);
        virtual std::uint16_t commit();
        virtual void write(CStream* stream) const;
        // The "vFm1" block, or the older block without magic and type table.
        virtual void read(CStream* stream);

        TVertexComponentType getComponentType(std::int32_t component) const { return m_types[component]; }
        std::uint16_t getComponentOffset(std::int32_t component) const { return m_offsets[component]; }
        std::uint16_t getComponentSize(std::int32_t component) const { return m_sizes[component]; }
        std::uint16_t getVertexSize() const { return m_vertexSize; }
        std::uint16_t getCommittedVertexSize() const { return m_committedVertexSize; }
        std::uint16_t getTexCoordCount() const { return m_texCoordCount; }

    protected:
        void _checkCommon(std::int32_t component, std::uint32_t size);
        std::uint16_t _store(std::int32_t component, TVertexComponentType type, std::uint32_t size);

        TVertexComponentType m_types[ComponentCount] = {};
        std::uint16_t m_offsets[ComponentCount] = {};
        std::uint16_t m_sizes[ComponentCount] = {};
        std::uint16_t m_vertexSize = 0;
        std::uint16_t m_committedVertexSize = 0;
        std::uint16_t m_texCoordCount = 0;
    };
} // namespace Orvane::Engine
