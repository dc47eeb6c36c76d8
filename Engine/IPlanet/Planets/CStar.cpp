/*
 * Shows a sun as one flat sphere whose colour reaches its material through a single vector
 * parameter. createSurface settles which material to draw with and swaps the new surface in. From
 * then on the terrain callbacks write getNodeColor into a node's material instance, so a new
 * spectrum or intensity shows on a node only once it is next created or updated. The spin and the
 * altitude queries need no surface: they work from the accumulated time and the fixed radius.
 */
#include "IPlanet/Planets/CStar.h"

#include "IPlanet/Materials/CPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetDescSections.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"
#include "IPlanet/Terrain/CTerrainNode.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLight.h"

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t kStarPatchSize = 65;
        constexpr std::uint32_t kStarMaxDepth = 4;
    } // namespace

    CStar::CStar(CNameTag name, CScene* scene, const SPlanetDesc& desc)
        : CPlanet(name, scene), m_radius(desc.m_radius), m_rotationSpeed(desc.m_rotationSpeed), m_physicsSpace(desc.m_physicsSpace)
    {
    }

    CStar::~CStar()
    {
        // The surface goes first, while the star still holds the material that may have been
        // handed to it.
        PlanetProceduralSurfaces::releaseSurface(*this, m_surface);
        m_givenMaterial = nullptr;
        m_physicsSpace = nullptr;
    }

    SVec4DF CStar::getNodeColor() const
    {
        // Black has no chromaticity: a star nobody gave a colour glows white rather than with a colour of NaNs.
        const SVec3DF xyz = m_spectrum.getXYZ();
        // Written as a negated test so that a NaN sum, which compares false with everything, is
        // also replaced by white.
        const bool black = !(xyz.x + xyz.y + xyz.z > 0.0f);
        const CRGBSpectrum spectrum = black ? CRGBSpectrum(1.0f, 1.0f, 1.0f) : m_spectrum;
        CRGBSpectrum rgb(0.0f, 0.0f, 0.0f);
        spectrumToRGB(m_intensity, spectrum, rgb, 1.0f);
        const float* c = rgb.getSamples();
        // The intensity goes into the RGB conversion and is also passed on unchanged in w.
        return SVec4DF(c[0], c[1], c[2], static_cast<float>(m_intensity));
    }

    void CStar::_setNodeColor(CTerrainNode* node) const
    {
        // A node without a material instance has nothing to colour and is skipped. A material
        // given from outside receives the colour under this same parameter name.
        if (CCompiledMaterialInstance* instance = node->getMaterialInstance())
        {
            instance->setVectorParameter(hashString(ColorParameterName), getNodeColor());
        }
    }

    void CStar::onNodeHeightmapCreated(CTerrainNode* node)
    {
        _setNodeColor(node);
        CPlanet::onNodeHeightmapCreated(node);
    }

    void CStar::onNodeUpdated(CTerrainNode* node)
    {
        _setNodeColor(node);
        CPlanet::onNodeUpdated(node);
    }

    bool CStar::update(CCamera* camera, float dt)
    {
        if (camera != nullptr && camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        // Time accumulates even at speed 0, so getRotationTime keeps counting for a star that does
        // not spin.
        m_rotationTime += dt;
        if (m_rotationSpeed != 0.0f)
        {
            // The matrix is rebuilt from the total time rather than turned a little further each
            // frame: speed 0.5 after a time of 4 gives an angle of 2.
            getNode()->setRotationMatrix(SMatrix44F::rotationY(m_rotationSpeed * m_rotationTime));
        }
        return CPlanet::update(camera, dt);
    }

    double CStar::getAltitude(const SVec3DD& point)
    {
        // The base call gives the distance from the centre, so a point 130 away from a star of
        // radius 100 has altitude 30, and a point inside has a negative one.
        return getAltitudeAboveSphere(point) - static_cast<double>(m_radius);
    }

    double CStar::getGroundRadius(const SVec3DD&)
    {
        return static_cast<double>(m_radius);
    }

    CRefPtr<CCompiledMaterial> CStar::_buildMaterial(CXMLNode& root)
    {
        using namespace PlanetProceduralSurfaces;
        CPlanetManager& manager = managerOf(*this);
        C3DRenderer* renderer = manager.getRenderer();
        // Only the wireframe flag and the cull mode of the Material section apply to a star.
        const SPlanetGroundMaterialSection section = readGroundMaterialSection(root, false);
        SPlanetMaterialSettings settings;
        settings.m_materialSettings.m_cullMode = section.m_cullMode;
        settings.m_materialSettings.m_wireframe = section.m_wireframe ? 1 : 0;

        CProceduralBuild build(manager, renderer, "_orvane_cstarm_", getName().getString(), "_surf_", settings);
        CRefPtr<CMaterialTarget> target = renderer->getMaterialManager()->createStandardMaterialTarget(TargetShaderModel);
        // This input reads the parameter that _setNodeColor writes, so the two must share the
        // name. White is the default until a node has been given its colour.
        target->setInput(EmissiveInput,
                         makeUserVectorParameterNode(ColorParameterName, SVec4DF(1.0f, 1.0f, 1.0f, 1.0f), 0).get(),
                         TMaterialValueType::Float3);
        build.material().setTarget(target.get());
        return build.compile();
    }

    void CStar::createSurface(CCompiledMaterial* material, CXMLNode& root)
    {
        CPlanetManager& manager = PlanetProceduralSurfaces::managerOf(*this);
        if (material != m_givenMaterial.get())
        {
            m_givenMaterial = material;
        }
        // A compiled material stays in this local and is not stored as the given one, so a later
        // call without a given material compiles again from its own root.
        CRefPtr<CCompiledMaterial> drawn = m_givenMaterial;
        if (!drawn && manager.getRenderer() != nullptr)
        {
            drawn = _buildMaterial(root);
        }

        SPlanetSurfaceDesc desc = PlanetProceduralSurfaces::flatSphereDesc(drawn.get(), m_radius, kStarPatchSize, kStarMaxDepth);
        desc.m_receiveShadows = false;
        // The new surface is made before the old one is replaced, so a failure here leaves the old
        // one in place.
        CRefPtr<CPlanetSurface> surface = manager.createSurface(CNameTag(getName().getString() + "_surface"), desc);
        PlanetProceduralSurfaces::replaceSurface(*this, m_surface, surface);
    }
} // namespace Orvane::Engine
