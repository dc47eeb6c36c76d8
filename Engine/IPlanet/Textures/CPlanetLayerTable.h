#pragma once

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DImage;
    class CRenderMaterial;

    // One layer slot: the slot counts as taken even when it holds no material.
    struct SPlanetWeightLayer
    {
        CRefPtr<CRenderMaterial> m_material;
    };

    // A weight rule of one biome: two trapezoids (relative altitude and slope) whose product paints the
    // rule's layers, first half of the table for layer 1, second half for layer 2.
    struct SPlanetWeightRule
    {
        std::int32_t m_layer1 = -1;
        std::int32_t m_layer2 = -1;
        std::uint32_t m_parent = 0xFFFFFFFFu;
        CArray<std::uint32_t> m_children;
        float m_altitude[4] = {};
        float m_slope[4] = {};
    };

    // Up to 16 ground layers and, per biome, a tree of weight rules, baked into an RGBA8 weights table of
    // 2a x 4a texels: biome b in rows b*a.., relative altitude down the rows, eight blocks of 2a/8 columns
    // (relative slope), layer L in block L >> 2 (plus 4 for layer 2), channel L & 3.
    class CPlanetLayerTable
    {
    public:
        static constexpr std::uint32_t MaxLayers = 16;
        static constexpr std::uint32_t BiomeCount = 4;
        static constexpr std::uint32_t NoRule = 0xFFFFFFFFu;
        // The compiler bakes at this size.
        static constexpr std::uint32_t DefaultTableSize = 256;
        // Below this a block has fewer than two columns; above it the table is wider than a texture may be.
        static constexpr std::uint32_t MinTableSize = 8;
        static constexpr std::uint32_t MaxTableSize = 8192;

        CPlanetLayerTable();
        virtual ~CPlanetLayerTable();
        CPlanetLayerTable(const CPlanetLayerTable&) = delete;
        CPlanetLayerTable& operator=(const CPlanetLayerTable&) = delete;

        // A new R8G8B8A8_UNORM image registered under the name, painted from the root rule of each biome.
        virtual CRefPtr<C2DImage> generateWeightsTable(const CNameTag& name, std::uint32_t size, std::uint32_t rootRule);

        // The slot given, or the first free one (appended when none is free) for -1; the table keeps a
        // reference to the material.
        virtual std::int32_t addLayer(std::int32_t id, CRenderMaterial* material);
        // Frees the slot; rules painting this layer paint nothing there any more (-1).
        virtual void removeLayer(std::int32_t id);
        virtual void setLayer(std::int32_t id, CRenderMaterial* material);
        // The slot's material; null for an empty slot.
        virtual CRenderMaterial* getLayer(std::int32_t id) const;

        // Altitudes are taken relative to the altitude range, slopes as given. Returns the rule id.
        virtual std::uint32_t addRule(std::uint32_t biome, std::int32_t id, std::int32_t parent, std::int32_t layer1,
                                      std::int32_t layer2, const float altitude[4], const float slope[4]);
        // Takes the rule out of its parent's children and frees it; its children keep their parent id.
        virtual void removeRule(std::uint32_t biome, std::uint32_t id);

        // Slots, taken and empty.
        std::uint32_t getLayerSlotCount() const { return static_cast<std::uint32_t>(m_layers.getSize()); }
        bool isLayerSlotTaken(std::uint32_t id) const { return id < m_layers.getSize() && m_layers[id] != nullptr; }
        std::uint32_t getRuleSlotCount(std::uint32_t biome) const;
        // The rule in the slot; null for an empty slot or one past the list.
        const SPlanetWeightRule* getRule(std::uint32_t biome, std::uint32_t id) const;

        // Trapezoid weight: rising from t[0] to t[1], 1 up to t[2], falling to t[3], clamped to [0, 1].
        static float _computeTrapezoid(float x, const float t[4]);
        static float _computeRuleWeight(const SPlanetWeightRule& rule, float altitude, float slope);

    private:
        void _checkLayerID(std::int32_t id) const;
        void _checkBiome(std::uint32_t biome) const;
        // Paints the rule and then its children for one half of the table; parent null at the root.
        void _applyRule(std::uint8_t* pixels, std::uint32_t size, std::uint32_t biome, std::uint32_t rule,
                        std::uint32_t half, const float* parentWeights) const;

        CArray<SPlanetWeightLayer*> m_layers;
        CArray<SPlanetWeightRule*> m_rules[BiomeCount];
        float m_altitudeMin = 0.0f;
        float m_altitudeMax = 1.0f;
    };
} // namespace Orvane::Engine
