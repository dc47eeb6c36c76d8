/*
 * Gives the array sampling node its two inputs and its texture name, which starts as the dummy and
 * passes the 2D node's check before it changes.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"

#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

namespace Orvane::Engine
{
    CMaterialNodeSampleTextureArray2D::CMaterialNodeSampleTextureArray2D() : m_texture(MaterialDummyTextureName)
    {
        // The order of declaration fixes the indices: coordinates first, slice second.
        _declareInput(TMaterialValueType::Float2);
        _declareInput(TMaterialValueType::Float);
    }

    CRefPtr<CMaterialNode> CMaterialNodeSampleTextureArray2D::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSampleTextureArray2D(*this));
    }

    void CMaterialNodeSampleTextureArray2D::setTexture(const CNameTag& texture)
    {
        CMaterialNodeSampleTexture2D::_checkTextureName(texture);
        m_texture = texture;
    }
} // namespace Orvane::Engine
