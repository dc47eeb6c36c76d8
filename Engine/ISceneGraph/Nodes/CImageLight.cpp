/*
 * Gives a scene an environment light without limits in space and draws its cube texture as a sky
 * box around a camera. The constructor fixes the bounds and calls createResources, which gets the
 * technique and the state blocks from the renderer's managers. renderProbe draws with these and
 * returns early while the renderer, the technique or the texture is missing. The depth mode is
 * read once, in createResources, and feeds both the shader constant and the depth test, so the two
 * agree.
 */
#include "ISceneGraph/Nodes/CImageLight.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    namespace CImageLightDetail
    {
        constexpr double Unbounded = 999999999999.0;
        // The renderer's depth mode with reversed depth.
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr std::uint32_t LessEqual = 3;
        constexpr std::uint32_t GreaterEqual = 6;

        // A face's corners as the six vertices of its two triangles: the +z face, turned onto each face
        // by proper rotations so every face keeps the same winding seen from the centre.
        constexpr float FrontFace[6][3] = {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}};

        // Faces 0 to 3 turn the corner about the y axis onto +z, +x, -z and -x; face 4 turns it
        // about the x axis onto +y, and any other index onto -y. On face 1 the corner (-1, 1, 1)
        // becomes (1, 1, 1): z moves into x, and since z is 1 for all six vertices they all land
        // on x = 1.
        SVec3DF onFace(int face, const float* p)
        {
            const float x = p[0];
            const float y = p[1];
            const float z = p[2];
            switch (face)
            {
            case 0:
                return SVec3DF(x, y, z);
            case 1:
                return SVec3DF(z, y, -x);
            case 2:
                return SVec3DF(-x, y, -z);
            case 3:
                return SVec3DF(-z, y, x);
            case 4:
                return SVec3DF(x, z, -y);
            default:
                return SVec3DF(x, -z, y);
            }
        }
    } // namespace CImageLightDetail

    CImageLight::CImageLight(CNameTag name, CScene* scene, CTexture* environment)
        : CLight(name, scene, 2), m_environmentTexture(environment)
    {
        m_lightType = TLightType::Image;
        _addTypeBit(ImageLightBit);
        const double r = CImageLightDetail::Unbounded;
        // Replaces the finite bounds that CLight's constructor computed. They last because
        // updateVolume is empty in this class and does not compute them again.
        setLocalBounds(SSphere3DD(SVec3DD(), r), SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
        // A virtual call in a constructor runs this class's version, even if a derived class
        // overrides it. The scene must not be null, as createResources goes through it to the
        // renderer.
        createResources();
    }

    CImageLight::~CImageLight()
    {
        m_probeBlendState = nullptr;
        m_probeDepthState = nullptr;
        m_probeRasterState = nullptr;
        m_probeTechnique = nullptr;
        m_environmentTexture = nullptr;
    }

    void CImageLight::createResources()
    {
        C3DRenderer* renderer = m_scene->getRenderer();
        if (renderer == nullptr)
        {
            // A scene without a renderer draws nothing; the light still lights what it holds.
            return;
        }
        CShaderManager* shaders = renderer->getShaderManager();
        // Fixed at creation: after a change of depth mode this method has to run again for the
        // shader constant and the depth test to follow.
        const bool reversed = renderer->getDepthMode() == CImageLightDetail::ReversedDepthMode;
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag("_orvane_vsSkybox"));
        CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag("_orvane_psSkyboxLightProbe"));
        m_probeTechnique =
            shaders->createTechnique(CNameTag("_orvane_skyboxLightProbe"), vertex.get(), pixel.get(), nullptr);
        if (m_probeTechnique)
        {
            CShaderConstant* constant = nullptr;
            std::uint32_t id = m_probeTechnique->findConstantId(CString("g_matWVP"), &constant);
            if (constant != nullptr)
            {
                // Ties the matrix to the world, view and projection matrices that renderProbe sets
                // on the renderer, so no code here has to multiply them.
                m_probeTechnique->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
            }
            // Cleared before each lookup, so the constant found before cannot pass for a hit on
            // this one.
            constant = nullptr;
            m_probeTechnique->findConstantId(CString("g_isReversed"), &constant);
            if (constant != nullptr)
            {
                constant->setBool(reversed ? 1u : 0u);
            }
            constant = nullptr;
            m_probeTechnique->findConstantId(CString("g_color"), &constant);
            if (constant != nullptr)
            {
                constant->setVector4(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f));
            }
        }

        CStateBlockManager* states = renderer->getStateBlockManager();
        m_probeBlendState = states->createBlendStateBlock(SBlendStateDesc(), CNameTag("_orvane_skybox_bstate"));
        m_probeRasterState = states->createRasterStateBlock(SRasterStateDesc(), CNameTag("_orvane_skybox_rstate"));
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        // The box leaves no depth behind, so it cannot hide what is drawn after it.
        depth.m_depthWrite = 0;
        // With reversed depth the nearer surface has the larger value, so the comparison turns
        // round. Equal depth passes in both modes.
        depth.m_depthFunction = reversed ? CImageLightDetail::GreaterEqual : CImageLightDetail::LessEqual;
        depth.m_stencilEnabled = 0;
        m_probeDepthState = states->createDepthStencilStateBlock(depth, CNameTag("_orvane_skybox_dstate"));
    }

    void CImageLight::renderProbe(CCamera* camera)
    {
        C3DRenderer* renderer = m_scene->getRenderer();
        if (renderer == nullptr || !m_probeTechnique || !m_environmentTexture)
        {
            return;
        }
        const float farPlane = camera->getFarPlane();
        // The midpoint of the two planes: near 1 and far 101 give 101 - 50 = 51. The corners are
        // at 1 on each axis, so this is half the box's edge, and here its corners are about 88
        // away, still short of the far plane.
        const float size = farPlane - (farPlane - camera->getNearPlane()) * 0.5f;
        SMatrix44F world;
        world(0, 0) = size;
        world(1, 1) = size;
        world(2, 2) = size;
        // Rotation only: the box stays centred on the camera.
        SMatrix44F view(camera->getViewMatrix());
        // The translation is in row 3 of the matrix; clearing it leaves the camera's rotation.
        view(3, 0) = 0.0f;
        view(3, 1) = 0.0f;
        view(3, 2) = 0.0f;
        renderer->setWorldMatrix(world);
        renderer->setViewMatrix(view);
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setBlendState(m_probeBlendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_probeRasterState.get());
        renderer->setDepthStencilState(m_probeDepthState.get(), 0);

        CTexture* texture = m_environmentTexture.get();
        // Kept so that it can be put back after the draw, since the texture may be in use
        // elsewhere with its own filter.
        const TTexFilter filter = texture->getFilter();
        texture->setFilter(TTexFilter::Trilinear);
        texture->setAddressModeU(TTexAddressMode::Clamp);
        texture->setAddressModeV(TTexAddressMode::Clamp);
        texture->setAddressModeW(TTexAddressMode::Clamp);
        CTextureUnit* unit = renderer->getTextureUnit(0);
        unit->attachTexture(texture);

        renderer->attachTechnique(m_probeTechnique.get());
        renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        // Six faces of two triangles each, 36 vertices in all; position is the one attribute sent.
        for (int face = 0; face < 6; ++face)
        {
            for (const float* corner : CImageLightDetail::FrontFace)
            {
                renderer->setVertexPosition(CImageLightDetail::onFace(face, corner));
                renderer->emitVertex();
            }
        }
        renderer->endPrimitive();
        renderer->detachTechnique();
        unit->detachTexture();
        texture->setFilter(filter);
    }
} // namespace Orvane::Engine
