/*
 * Gives the 2D sampling node its single coordinate input and its texture name. A new node holds
 * the dummy name until setTexture replaces it. The name check is static, so that the array and
 * cube nodes can apply it too.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    const char* const MaterialDummyTextureName = "_orvane_tex_dummy";

    CMaterialNodeSampleTexture2D::CMaterialNodeSampleTexture2D() : m_texture(MaterialDummyTextureName)
    {
        _declareInput(TMaterialValueType::Float2);
    }

    CRefPtr<CMaterialNode> CMaterialNodeSampleTexture2D::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSampleTexture2D(*this));
    }

    void CMaterialNodeSampleTexture2D::_checkTextureName(const CNameTag& texture)
    {
        if (texture.isEmptyOrUnnamed())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture must have a valid name\n");
        }
    }

    void CMaterialNodeSampleTexture2D::setTexture(const CNameTag& texture)
    {
        // Checked before the assignment, so a refused tag leaves the earlier name in place.
        CMaterialNodeSampleTexture2D::_checkTextureName(texture);
        m_texture = texture;
    }
} // namespace Orvane::Engine
