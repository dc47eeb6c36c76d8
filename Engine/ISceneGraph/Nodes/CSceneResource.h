/*
 * Gives scene resources their scene, name and renderer, and a type mask that takes the place of
 * run-time type checks. Constructors run base first, so the mask grows along the class chain until
 * it tells what the resource may be cast to. CSceneNode tests a bit before a static_cast, so a bit
 * may be added only by the class it belongs to.
 */
#pragma once

#include "IKernel/Entities/CEntity.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CScene;
    class C3DRenderer;

    // Anything that lives in a scene: nodes, and also pipes, managers and loaders (type mask 0).
    class CSceneResource : public CEntity
    {
    public:
        // Type bits; a resource's mask holds the bits of its whole class chain.
        static constexpr std::uint32_t SceneNodeBit = 0x1;
        static constexpr std::uint32_t TransformNodeBit = 0x2;
        static constexpr std::uint32_t BoundedNodeBit = 0x4;
        static constexpr std::uint32_t ObjectBit = 0x8;
        static constexpr std::uint32_t LightBit = 0x10;
        static constexpr std::uint32_t CameraBit = 0x20;
        static constexpr std::uint32_t PerspectiveCameraBit = 0x100;
        static constexpr std::uint32_t OrthoCameraBit = 0x200;
        static constexpr std::uint32_t PointLightBit = 0x400;
        static constexpr std::uint32_t SpotLightBit = 0x800;
        static constexpr std::uint32_t InfiniteLightBit = 0x1000;
        static constexpr std::uint32_t HashSpaceBit = 0x2000;
        static constexpr std::uint32_t OctreeBit = 0x4000;
        static constexpr std::uint32_t CustomCameraBit = 0x80000;
        static constexpr std::uint32_t AtmosphereObjectBit = 0x100000;
        static constexpr std::uint32_t ImageLightBit = 0x200000;
        static constexpr std::uint32_t LightOccluderBit = 0x400000;
        static constexpr std::uint32_t SphereLightOccluderBit = 0x800000;
        static constexpr std::uint32_t RingLightOccluderBit = 0x1000000;
        static constexpr std::uint32_t ParticleSystemInstanceBit = 0x2000000;
        static constexpr std::uint32_t ParticleEmitterBit = 0x4000000;
        // The sum of the general, point, spot, infinite and image light bits: 0x10 + 0x400 + 0x800
        // + 0x1000 + 0x200000. A new light bit has to be added here too; the occluder bits are
        // left out.
        static constexpr std::uint32_t AllLightsMask = 0x201C10;

        CSceneResource(CNameTag name, CScene* scene, std::uint32_t creationFlags);
        CSceneResource(CScene* scene, std::uint32_t creationFlags);

        CScene* getScene() const { return m_scene; }
        CNameTag getName() const { return m_name; }
        void setName(CNameTag name) { m_name = name; }
        C3DRenderer* getRenderer() const { return m_renderer; }
        std::uint32_t getTypeMask() const { return m_typeMask; }
        std::uint32_t getType() const { return m_type; }
        std::uint32_t getCreationFlags() const { return m_creationFlags; }

        std::int32_t m_subResID = -1;

    protected:
        // Each constructor of the class chain adds its own bit.
        void _addTypeBit(std::uint32_t bit)
        {
            m_typeMask |= bit;
            // The mask gathers bits but the type is overwritten, so the most derived class wins: a
            // CPointLight ends with type 0x400 and still has the earlier bits in its mask.
            m_type = bit;
        }

        // A plain pointer: the resource holds no reference to its scene.
        CScene* m_scene = nullptr;
        CNameTag m_name;
        C3DRenderer* m_renderer = nullptr;
        std::uint32_t m_typeMask = 0;
        std::uint32_t m_type = 0;
        std::uint32_t m_creationFlags = 0;
    };
} // namespace Orvane::Engine
