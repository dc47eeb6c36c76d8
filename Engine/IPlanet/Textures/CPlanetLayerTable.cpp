/*
 * Keeps material layers and, for each biome, a tree of rules that say where those layers show by
 * altitude and slope, and bakes them into one RGBA8 image. Layers come first, since addRule
 * refuses a layer slot that is empty, and a parent rule must exist before its children can link to
 * it. generateWeightsTable then walks each biome's tree from the root rule, once per half of the
 * image, and every rule blends its layer over what its ancestors painted. Layers and rules are
 * addressed by slot, so removal empties a slot and leaves the other ids valid.
 */
#include "IPlanet/Textures/CPlanetLayerTable.h"

#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CTimer.h"

#include <algorithm>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t kFormatRGBA8 = 28;
        constexpr std::uint32_t kBlocksPerHalf = 4;
        // Keeps the last sample and the box edges inside their rows and columns.
        constexpr float kInside = 0.99999f;

        // Infinities clamp as well, to 1 or 0, which _computeTrapezoid relies on when two of its
        // thresholds are equal.
        float clampUnit(float x)
        {
            // NaN counts as 0.
            return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        }

        // The first and last index (inclusive) a pair of thresholds covers, within 0..count - 1.
        void boxRange(std::uint32_t count, float from, float to, std::int64_t& first, std::int64_t& last)
        {
            // With a count of 256 and thresholds 0.25 and 1, low is 63.999 and high is 255.997,
            // giving rows 63 to 255. Without kInside a threshold of 1 would give 256, one past the
            // end.
            const float scale = static_cast<float>(count);
            const float low = scale * clampUnit(from) * kInside;
            const float high = scale * clampUnit(to) * kInside;
            first = static_cast<std::int64_t>(low);
            last = static_cast<std::int64_t>(high);
        }

        // The slot an id names, or the first empty one (one appended when none is) for -1; the list
        // grows with empty slots up to it.
        template <typename T> std::uint64_t reserveSlot(CArray<T*>& slots, std::int32_t id)
        {
            // Callers reject ids below -1 first, as the cast would turn them into huge slots. For
            // slots {A, empty, B}, -1 yields 1; for a list of two, id 5 grows it to six.
            std::uint64_t slot = 0;
            if (id == -1)
            {
                while (slot < slots.getSize() && slots[slot] != nullptr)
                {
                    ++slot;
                }
            }
            else
            {
                slot = static_cast<std::uint64_t>(id);
            }
            while (slots.getSize() <= slot)
            {
                slots.add(nullptr);
            }
            return slot;
        }
    } // namespace

    CPlanetLayerTable::CPlanetLayerTable() = default;

    // The table owns its layers and rules through raw pointers. Empty slots are null, which delete
    // accepts.
    CPlanetLayerTable::~CPlanetLayerTable()
    {
        for (std::uint64_t i = 0; i < m_layers.getSize(); ++i)
        {
            delete m_layers[i];
        }
        for (CArray<SPlanetWeightRule*>& rules : m_rules)
        {
            for (std::uint64_t i = 0; i < rules.getSize(); ++i)
            {
                delete rules[i];
            }
        }
    }

    // Tests the range only: an id whose slot is empty passes, and each caller decides what that
    // means. The sign is tested before the cast to unsigned.
    void CPlanetLayerTable::_checkLayerID(std::int32_t id) const
    {
        if (id < 0 || static_cast<std::uint64_t>(id) >= m_layers.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Layer ID out of range\n");
        }
    }

    void CPlanetLayerTable::_checkBiome(std::uint32_t biome) const
    {
        if (biome >= BiomeCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid biome ID\n");
        }
    }

    // Stores the material under the given id, or under the first free slot for -1, and returns the
    // slot used. A taken slot raises an error; replacing a material is setLayer's job.
    std::int32_t CPlanetLayerTable::addLayer(std::int32_t id, CRenderMaterial* material)
    {
        if (id >= static_cast<std::int32_t>(MaxLayers))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many layers\n");
        }
        if (id < -1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Layer ID out of range\n");
        }
        const std::uint64_t slot = reserveSlot(m_layers, id);
        if (m_layers[slot] != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Layer already exists\n");
        }
        auto* layer = new SPlanetWeightLayer;
        layer->m_material = material;
        m_layers[slot] = layer;
        return static_cast<std::int32_t>(slot);
    }

    // Clears the id from the rules of every biome before the slot is emptied. Otherwise a layer
    // added later under the same id would be picked up by old rules. Removing an already empty
    // slot does nothing.
    void CPlanetLayerTable::removeLayer(std::int32_t id)
    {
        _checkLayerID(id);
        SPlanetWeightLayer*& layer = m_layers[static_cast<std::uint64_t>(id)];
        if (layer == nullptr)
        {
            return;
        }
        for (CArray<SPlanetWeightRule*>& rules : m_rules)
        {
            for (std::uint64_t i = 0; i < rules.getSize(); ++i)
            {
                if (SPlanetWeightRule* rule = rules[i])
                {
                    rule->m_layer1 = rule->m_layer1 == id ? -1 : rule->m_layer1;
                    rule->m_layer2 = rule->m_layer2 == id ? -1 : rule->m_layer2;
                }
            }
        }
        delete layer;
        layer = nullptr;
    }

    // Swaps the material of an existing layer, so rules that name the id follow along. An empty
    // slot is an error here, unlike in getLayer.
    void CPlanetLayerTable::setLayer(std::int32_t id, CRenderMaterial* material)
    {
        _checkLayerID(id);
        SPlanetWeightLayer* layer = m_layers[static_cast<std::uint64_t>(id)];
        if (layer == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid layer!\n");
        }
        if (layer->m_material.get() != material)
        {
            layer->m_material = material;
        }
    }

    // Returns null for an empty slot but raises for an id past the list.
    CRenderMaterial* CPlanetLayerTable::getLayer(std::int32_t id) const
    {
        _checkLayerID(id);
        const SPlanetWeightLayer* layer = m_layers[static_cast<std::uint64_t>(id)];
        return layer != nullptr ? layer->m_material.get() : nullptr;
    }

    // Counts slots, empty ones included, so a caller that walks them with getRule must expect
    // null.
    std::uint32_t CPlanetLayerTable::getRuleSlotCount(std::uint32_t biome) const
    {
        return biome < BiomeCount ? static_cast<std::uint32_t>(m_rules[biome].getSize()) : 0;
    }

    // Never raises: a bad biome, an id past the list and an empty slot all give null.
    const SPlanetWeightRule* CPlanetLayerTable::getRule(std::uint32_t biome, std::uint32_t id) const
    {
        if (biome >= BiomeCount || id >= m_rules[biome].getSize())
        {
            return nullptr;
        }
        return m_rules[biome][id];
    }

    // Altitudes come in world units and are normalised here, while slopes are stored as given and
    // so must already be on the 0 to 1 scale that baking samples.
    std::uint32_t CPlanetLayerTable::addRule(std::uint32_t biome, std::int32_t id, std::int32_t parent, std::int32_t layer1,
                                             std::int32_t layer2, const float altitude[4], const float slope[4])
    {
        _checkBiome(biome);
        if (altitude[1] < altitude[0])
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid height condition min > max\n");
        }
        if (slope[1] < slope[0])
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid slope condition min > max\n");
        }
        if (id < -1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Rule ID out of range\n");
        }
        CArray<SPlanetWeightRule*>& rules = m_rules[biome];
        const std::uint64_t slot = reserveSlot(rules, id);
        if (rules[slot] != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Rule already exists\n");
        }
        // Ids past the layer list raise the array's own range error.
        if (layer1 != -1 && m_layers[static_cast<std::uint64_t>(static_cast<std::int64_t>(layer1))] == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Layer 1 does not exist\n");
        }
        if (layer2 != -1 && m_layers[static_cast<std::uint64_t>(static_cast<std::int64_t>(layer2))] == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Layer 2 does not exist\n");
        }

        // Allocated after the layer checks, so an error raised there leaves no rule to free.
        auto* rule = new SPlanetWeightRule;
        rule->m_layer1 = layer1;
        rule->m_layer2 = layer2;
        rule->m_parent = parent == -1 ? NoRule : static_cast<std::uint32_t>(parent);
        // With limits of -100 and 300 the range is 400, and an altitude of 100 becomes 200 / 400 =
        // 0.5. Values outside the limits clamp to 0 or 1. The limits are applied now, so changing
        // them later does not move rules already stored.
        const float range = m_altitudeMax - m_altitudeMin;
        for (int i = 0; i < 4; ++i)
        {
            rule->m_altitude[i] = clampUnit((altitude[i] - m_altitudeMin) / range);
            rule->m_slope[i] = slope[i];
        }
        rules[slot] = rule;

        if (parent != -1)
        {
            // The rule stays stored when its parent is missing; a rule is never its own parent (baking
            // would never end).
            SPlanetWeightRule* parentRule = rules[static_cast<std::uint64_t>(static_cast<std::int64_t>(parent))];
            if (parentRule == nullptr || parentRule == rule)
            {
                ORVANE_RAISE(CInvalidOperationException, "Parent rule does not exist\n");
            }
            // Children are painted in the order they are added, so a later sibling covers an
            // earlier one where they overlap.
            parentRule->m_children.add(static_cast<std::uint32_t>(slot));
        }
        return static_cast<std::uint32_t>(slot);
    }

    // Remove children before their parent: a child whose parent slot is empty raises an error here
    // and stays in place.
    void CPlanetLayerTable::removeRule(std::uint32_t biome, std::uint32_t id)
    {
        _checkBiome(biome);
        CArray<SPlanetWeightRule*>& rules = m_rules[biome];
        if (id >= rules.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Rule ID out of range\n");
        }
        SPlanetWeightRule* rule = rules[id];
        if (rule == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Rule does not exist\n");
        }
        if (rule->m_parent != NoRule)
        {
            SPlanetWeightRule* parent = rule->m_parent < rules.getSize() ? rules[rule->m_parent] : nullptr;
            if (parent == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Parent rule does not exist\n");
            }
            // The id has to leave the parent's list, or a new rule put in this slot would be
            // painted as that parent's child.
            if (parent->m_children.removeElement(id) < 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Can't find ID of child parent rule\n");
            }
        }
        delete rule;
        rules[id] = nullptr;
    }

    // Rises from t[0] to t[1], stays at 1 up to t[2] and falls to 0 at t[3]. For {0.2, 0.4, 0.6,
    // 0.8}, 0.3 and 0.7 both give 0.5, and 0.1 gives -0.5, clamped to 0. Equal thresholds make a
    // hard edge: the division gives an infinity that clamps to 0.
    float CPlanetLayerTable::_computeTrapezoid(float x, const float t[4])
    {
        float factor = 1.0f;
        if (x < t[1])
        {
            factor = (x - t[0]) / (t[1] - t[0]);
        }
        else if (x > t[2])
        {
            factor = 1.0f - (x - t[2]) / (t[3] - t[2]);
        }
        return clampUnit(factor);
    }

    // The product means that both conditions must hold: a zero in either one hides the rule.
    float CPlanetLayerTable::_computeRuleWeight(const SPlanetWeightRule& rule, float altitude, float slope)
    {
        return _computeTrapezoid(slope, rule.m_slope) * _computeTrapezoid(altitude, rule.m_altitude);
    }

    // The image is size * 2 wide, for eight blocks of size / 4 slope columns, and size * 4 high,
    // with size altitude rows for each biome in turn.
    CRefPtr<C2DImage> CPlanetLayerTable::generateWeightsTable(const CNameTag& name, std::uint32_t size, std::uint32_t rootRule)
    {
        // Tests the length of the list, because addLayer compares just the id it is given and -1
        // can append a slot.
        if (m_layers.getSize() > MaxLayers)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many layers\n");
        }
        // The lower limit matters because _applyRule divides by its column count less one, and
        // that count is size / 4: a size of 4 would divide by zero.
        if (size < MinTableSize || size > MaxTableSize)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid weights table size\n");
        }
        CImageManager* images = CImageManager::getInstance();
        if (images == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No image manager for the weights table\n");
        }
        CRefPtr<C2DImage> image = images->create2D(name, size * 2, size * 4, kFormatRGBA8, nullptr, 1, 1);
        CTimer timer;
        timer.start();
        for (std::uint32_t biome = 0; biome < BiomeCount; ++biome)
        {
            // Half 0 paints each rule's first layer and half 1 its second. The root has no parent
            // weights, so it passes null.
            _applyRule(image->getPixels(), size, biome, rootRule, 0, nullptr);
            _applyRule(image->getPixels(), size, biome, rootRule, 1, nullptr);
        }
        logPrint("Time to generate weights table: %.3f ms\n", static_cast<double>(timer.getElapsed()) * 1000.0);
        return image;
    }

    // Works out the rule's weight for each altitude and slope cell, blends its layer into one half
    // of the biome's rows, then recurses with those weights. An empty slot or an id past the list
    // ends that branch.
    void CPlanetLayerTable::_applyRule(std::uint8_t* pixels, std::uint32_t size, std::uint32_t biome, std::uint32_t ruleID,
                                       std::uint32_t half, const float* parentWeights) const
    {
        const CArray<SPlanetWeightRule*>& rules = m_rules[biome];
        if (ruleID >= rules.getSize() || rules[ruleID] == nullptr)
        {
            return;
        }
        const SPlanetWeightRule& rule = *rules[ruleID];
        const std::uint32_t columns = size * 2 / 8;
        const std::uint32_t width = size * 2;

        std::int64_t k0 = 0;
        std::int64_t k1 = 0;
        std::int64_t l0 = 0;
        std::int64_t l1 = 0;
        // The outer thresholds bound the cells where the rule can have weight, and painting is
        // kept to that box.
        boxRange(size, rule.m_altitude[0], rule.m_altitude[3], k0, k1);
        boxRange(columns, rule.m_slope[0], rule.m_slope[3], l0, l1);

        // Each call has its own copy, so siblings all start from the same parent weights and don't
        // affect each other.
        std::vector<float> weights(static_cast<std::size_t>(size) * columns);
        if (parentWeights != nullptr)
        {
            std::copy(parentWeights, parentWeights + weights.size(), weights.begin());
        }
        // Maps the first index to 0 and the last to 0.99999, with rows as altitude and columns as
        // slope.
        const auto sample = [&](std::int64_t k, std::int64_t l) {
            const float altitude = static_cast<float>(k) / static_cast<float>(size - 1) * kInside;
            const float slope = static_cast<float>(l) / static_cast<float>(columns - 1) * kInside;
            return _computeRuleWeight(rule, altitude, slope);
        };
        for (std::int64_t k = 0; k < size; ++k)
        {
            for (std::int64_t l = 0; l < columns; ++l)
            {
                float& w = weights[static_cast<std::size_t>(k * columns + l)];
                if (parentWeights == nullptr)
                {
                    w = sample(k, l);
                }
                else if (k >= k0 && k <= k1 && l >= l0 && l <= l1)
                {
                    // Multiplying by the parent's weight keeps a child from showing more strongly
                    // than its parent: 0.5 under 0.5 gives 0.25.
                    w *= sample(k, l);
                }
            }
        }

        // A side whose layer was removed paints nothing, but still gates its children.
        const std::int32_t layer = half == 0 ? rule.m_layer1 : rule.m_layer2;
        if (layer >= 0)
        {
            // A block holds four layers, one per channel, so a half has room for 16. Layer 6 in
            // half 1 goes to block 4 + 1 = 5, channel 2.
            const std::uint32_t firstBlock = half * kBlocksPerHalf;
            const std::uint32_t layerBlock = firstBlock + (static_cast<std::uint32_t>(layer) >> 2);
            const std::uint32_t layerChannel = static_cast<std::uint32_t>(layer) & 3;
            for (std::int64_t k = k0; k <= k1; ++k)
            {
                // Biomes are stacked by rows: with size 256, row 10 of biome 1 is image row 266,
                // at byte 266 * 512 * 4.
                std::uint8_t* row = pixels + (static_cast<std::size_t>(biome) * size + static_cast<std::size_t>(k)) * width * 4;
                for (std::int64_t l = l0; l <= l1; ++l)
                {
                    const float w = weights[static_cast<std::size_t>(k * columns + l)];
                    // Every layer of this half fades by 1 - w first, so that the new layer takes
                    // its share from them and the total does not grow past full.
                    for (std::uint32_t block = firstBlock; block < firstBlock + kBlocksPerHalf; ++block)
                    {
                        std::uint8_t* texel = row + (static_cast<std::size_t>(block) * columns + static_cast<std::size_t>(l)) * 4;
                        for (std::uint32_t c = 0; c < 4; ++c)
                        {
                            texel[c] = static_cast<std::uint8_t>(static_cast<float>(texel[c]) * (1.0f - w));
                        }
                    }
                    std::uint8_t& byte =
                        row[(static_cast<std::size_t>(layerBlock) * columns + static_cast<std::size_t>(l)) * 4 + layerChannel];
                    // For w = 0.5 and an old byte of 200, the fade leaves 100 and the sum
                    // 227.99995 is cut to 227. The sum stays below 256 for any w from 0 to 1, so
                    // the byte can't wrap, and w = 1 gives 255.
                    byte = static_cast<std::uint8_t>(w * 255.9999f + static_cast<float>(byte));
                }
            }
        }

        for (std::uint64_t i = 0; i < rule.m_children.getSize(); ++i)
        {
            // Children come after their parent so that they paint over it. The pointer stays valid
            // because the vector lives until this call returns, and the child copies from it.
            _applyRule(pixels, size, biome, rule.m_children[i], half, weights.data());
        }
    }
} // namespace Orvane::Engine
