/*
 * Gives the cube sampling node its direction input and its texture name, which starts as the dummy
 * name. A new name goes through the check of the 2D node, so a refused tag throws before the
 * member changes.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureCube.h"

#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

namespace Orvane::Engine
{
    CMaterialNodeSampleTextureCube::CMaterialNodeSampleTextureCube() : m_texture(MaterialDummyTextureName)
    {
        _declareInput(TMaterialValueType::Float3);
    }

    CRefPtr<CMaterialNode> CMaterialNodeSampleTextureCube::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSampleTextureCube(*this));
    }

    void CMaterialNodeSampleTextureCube::setTexture(const CNameTag& texture)
    {
        CMaterialNodeSampleTexture2D::_checkTextureName(texture);
        m_texture = texture;
    }
} // namespace Orvane::Engine
