/*
 * Holds a planet's height and biome graphs through output links that have no destination node.
 * Both setters go through replacePlanetMaterialLink, which takes the old link off its source
 * before making a new one, and the destructor dismantles the graphs that are still attached.
 */
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    void replacePlanetMaterialLink(CRefPtr<CMaterialNodeLink>& link, CMaterialNode* node, TMaterialValueType type)
    {
        // Taking the link off its source's list needs the link itself, so it comes before the
        // reference is dropped.
        if (link)
        {
            CMaterialNode::_removeFromSourceOutputs(link.get());
            link = nullptr;
        }
        if (node == nullptr)
        {
            return;
        }
        link = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(node, nullptr, type));
        link->setManager(CMaterialManager::getCurrent());
        node->_addOutputLink(link.get());
    }

    CPlanetLayeredMaterial::CPlanetLayeredMaterial(bool cpuOnly)
        : CNamed(CNameTag(), CNameTag("PlanetLayeredMaterial")), m_cpuOnly(cpuOnly)
    {
    }

    CPlanetLayeredMaterial::~CPlanetLayeredMaterial()
    {
        for (CRefPtr<CMaterialNodeLink>* link : {&m_heightLink, &m_biomeLink})
        {
            // Disconnecting runs while the link still names its source, the only way from here
            // into the graph.
            if (*link && (*link)->getSource() != nullptr)
            {
                (*link)->getSource()->disconnectUpstream();
                CMaterialNode::_removeFromSourceOutputs(link->get());
            }
        }
        m_biomeLink = nullptr;
        m_heightLink = nullptr;
    }

    void CPlanetLayeredMaterial::setHeightNode(CMaterialNode* node)
    {
        replacePlanetMaterialLink(m_heightLink, node, TMaterialValueType::Float);
    }

    void CPlanetLayeredMaterial::setBiomeNode(CMaterialNode* node)
    {
        replacePlanetMaterialLink(m_biomeLink, node, TMaterialValueType::Float4);
    }
} // namespace Orvane::Engine
