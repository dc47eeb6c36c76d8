#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"

#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CMaterialNodeSampleTextureArray2D::CMaterialNodeSampleTextureArray2D() : m_texture(MaterialDummyTextureName)
    {
        _declareInput(TMaterialValueType::Float2);
        _declareInput(TMaterialValueType::Float);
    }

    CRefPtr<CMaterialNode> CMaterialNodeSampleTextureArray2D::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSampleTextureArray2D(*this));
    }

    void CMaterialNodeSampleTextureArray2D::setTexture(const CNameTag& texture)
    {
        if (texture.isEmptyOrUnnamed())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture must have a valid name\n");
        }
        m_texture = texture;
    }
} // namespace Orvane::Engine
