/*
 * Sets up the inputs of the texture parameter nodes and keeps a dummy texture as the default until
 * a named one is set.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"

#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

namespace Orvane::Engine
{
    CMaterialNodeTexture2DParameter::CMaterialNodeTexture2DParameter() : m_defaultTexture(MaterialDummyTextureName)
    {
        _declareInput(TMaterialValueType::Float2);
    }

    CMaterialNodeTextureArray2DParameter::CMaterialNodeTextureArray2DParameter()
    {
        // The base constructor has already declared the Float2 coordinates as input 0, so this
        // layer becomes input 1.
        _declareInput(TMaterialValueType::Float);
    }

    void CMaterialNodeTexture2DParameter::setDefaultTexture(const CNameTag& texture)
    {
        m_defaultTexture = texture.isEmptyOrUnnamed() ? CNameTag(MaterialDummyTextureName) : texture;
    }
} // namespace Orvane::Engine
