#pragma once

#include "IPlanet/Materials/SPlanetMaterialSettings.h"
#include "IPlanet/Textures/CPlanetLayerTable.h"

#include "IRenderer/3DRenderer/Materials/TMaterialValueType.h"

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CMaterialNode;
    class CMaterialNodeLink;

    // The ground of a terrestrial planet before compilation: settings, the layer table, the height graph
    // (a scalar) and the biome graph (a vector), each held through a link without destination.
    class CPlanetLayeredMaterial : public CNamed
    {
    public:
        explicit CPlanetLayeredMaterial(bool cpuOnly);
        // Dismantles the height and biome graphs, then drops the links, layers and rules.
        ~CPlanetLayeredMaterial() override;
        CPlanetLayeredMaterial(const CPlanetLayeredMaterial&) = delete;
        CPlanetLayeredMaterial& operator=(const CPlanetLayeredMaterial&) = delete;

        // Replaces the height link; null only drops it.
        void setHeightNode(CMaterialNode* node);
        void setBiomeNode(CMaterialNode* node);

        CMaterialNodeLink* getHeightLink() const { return m_heightLink.get(); }
        CMaterialNodeLink* getBiomeLink() const { return m_biomeLink.get(); }
        CPlanetLayerTable& getLayerTable() { return m_layerTable; }
        const CPlanetLayerTable& getLayerTable() const { return m_layerTable; }
        bool isCPUOnly() const { return m_cpuOnly; }

        SPlanetMaterialSettings m_settings;
        // The compiled material is named after it.
        CNameTag m_materialName;

    private:
        CPlanetLayerTable m_layerTable;
        CRefPtr<CMaterialNodeLink> m_heightLink;
        CRefPtr<CMaterialNodeLink> m_biomeLink;
        bool m_cpuOnly;
    };

    // Replaces the link that feeds a planet material's graph: the old one leaves its source's outgoing links,
    // a new one (no destination) joins the node's and the current material manager's lists.
    void replacePlanetMaterialLink(CRefPtr<CMaterialNodeLink>& link, CMaterialNode* node, TMaterialValueType type);
} // namespace Orvane::Engine
