/*
 * Draws a gas giant as up to eight cloud spheres around a planet that has no ground.
 * createCloudLayer() stores a layer's record, takes or compiles its material and puts a surface in
 * the slot of the same index; update() then turns and orders these surfaces each frame. Material
 * and surface are tied together by two texture names made from the layer index, so both must be
 * given the same strings. Altitude and ground queries use the bare planet radius and ignore the
 * layers.
 */
#include "IPlanet/Planets/CGasGiantPlanet.h"

#include "IPlanet/Materials/CPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

namespace Orvane::Engine
{
    namespace
    {
        using T = TMaterialValueType;

        constexpr std::uint32_t kLayerPatchSize = 65;
        // The bands are planet-sized: their normals hardly leave the sphere's.
        constexpr float kLayerNormalScale = 100000.0f;
        // The shader parameter through which a layer's colour table is bound.
        constexpr const char* kColorTableParameter = "_ors_cloudColorTex";

        CMaterialNodeRef constant(float value)
        {
            return makeConstantFloatNode(value);
        }

        CMaterialNodeRef constantVector(const SVec3DF& v)
        {
            return makeConstantVectorNode(v.x, v.y, v.z, 0.0f);
        }
    } // namespace

    CGasGiantPlanet::CGasGiantPlanet(CNameTag name, const SPlanetDesc& desc, CScene* scene) : CStandardPlanet(name, scene, desc)
    {
    }

    // Surfaces are released first, while the planet and the layer records with their materials and
    // textures still exist; the records let go of their references afterwards.
    CGasGiantPlanet::~CGasGiantPlanet()
    {
        for (CRefPtr<CPlanetSurface>& surface : m_layerSurfaces)
        {
            PlanetProceduralSurfaces::releaseSurface(*this, surface);
        }
        for (SGasGiantCloudLayerDesc& layer : m_layers)
        {
            layer.m_material = nullptr;
            layer.m_colorTableTexture = nullptr;
        }
    }

    // Two graphs go into one material: the visible surface, which reads the cloud texture by name,
    // and the density noise, which goes to the procedural inputs. Both must be in place before
    // build.compile() runs.
    CRefPtr<CCompiledMaterial> CGasGiantPlanet::_buildMaterial(std::uint32_t, const SGasGiantCloudLayerDesc& layer,
                                                              const CString& densityName, const CString& cloudName)
    {
        using namespace PlanetProceduralSurfaces;
        CPlanetManager& manager = managerOf(*this);
        C3DRenderer* renderer = manager.getRenderer();
        CMaterialManager* nodes = renderer->getMaterialManager();
        CProceduralBuild build(manager, renderer, "_orvane_cpggm_", getName().getString(), "_cloud_",
                               cloudSettings(layer.m_transparent));

        // The colour is read from the table at the density (the cloud texture's w), half way up its one row.
        CRefPtr<CMaterialNodeVector> coordinates = nodes->createVectorNode();
        coordinates->setInput(1, cloudTexture(cloudName).get(), T::W);
        coordinates->setInput(2, constant(0.5f).get(), T::Float);
        CRefPtr<CMaterialTarget> target = nodes->createStandardMaterialTarget(TargetShaderModel);
        // The table colour is scaled to a fifth, so a table value of 1.0 gives a diffuse of 0.2.
        target->setInput(DiffuseInput,
                         makeMulNode(constant(0.2f), makeTexture2DParameterNode(layer.m_colorTable, kColorTableParameter, coordinates),
                                     T::Float3)
                             .get(),
                         T::Float3);
        if (layer.m_transparent)
        {
            // Clear at the camera, approaching opaque far away.
            CMaterialNodeRef fade = makeExp2Node(makeMulNode(makeCameraDistanceNode(1.0f), constant(-0.001f), T::SameAsSource));
            target->setInput(TransparencyInput, makeSubNode(constant(1.0f), fade, T::Float).get(), T::Float);
        }
        target->setInput(NormalInput, cloudTexture(cloudName).get(), T::Float3);
        build.material().setTarget(target.get());

        // Three fractal noises, each warping the position of the next by its strength.
        const CMaterialNodeRef planet = planetPosition(renderer);
        CMaterialNodeRef noise;
        // Runs from entry 2 down to entry 0, and only the last result becomes the density. Entry 2
        // is sampled at an unwarped position. The strength used is that of the noise being warped:
        // entry 1 scales the shift by noise 2, and entry 0 the shift by noise 1.
        for (int k = 2; k >= 0; --k)
        {
            CMaterialNodeRef position =
                makeMulAddNode(planet, constantVector(layer.m_noiseScale[k]), constantVector(layer.m_noiseOffset[k]), T::Float3);
            // Null only on the first pass, when there is no earlier noise to warp with.
            if (noise)
            {
                position = makeMulAddNode(noise, constant(layer.m_noiseStrength[k]), position, T::Float3);
            }
            noise = makeFbmNode(position, constant(static_cast<float>(layer.m_noiseOctaves[k])), constant(layer.m_noiseWeight[k]),
                                constant(layer.m_noiseFrequency[k]), nullptr);
        }
        // Maps noise from -1..1 to 0..1 and clamps the rest: -1 gives 0, 0 gives 0.5, and 1.4
        // gives 1.2, cut to 1. The density is later a table coordinate, so it has to stay in that
        // range.
        const CMaterialNodeRef density = makeSaturateNode(makeMulAddNode(noise, constant(0.5f), constant(0.5f), T::SameAsSource));
        setCloudInputs(build.material(), density, kLayerNormalScale, densityName);

        CRefPtr<CCompiledMaterial> compiled = build.compile();
        ORVANE_ASSERT_TEXT(compiled != nullptr, "cmat != nullptr");
        return compiled;
    }

    void CGasGiantPlanet::createCloudLayer(std::uint32_t index, const SGasGiantCloudLayerDesc& layer)
    {
        // Rejected before the record is stored, so a bad index changes no layer.
        if (index >= LayerCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many cloud layers on gas giant planet\n");
        }
        CPlanetManager& manager = PlanetProceduralSurfaces::managerOf(*this);
        // update() reads the rotation speed from this copy, so later changes to the caller's
        // record have no effect until the layer is created again.
        m_layers[index] = layer;

        // Layer 3 gets "_orvane_ggcl_3_noiseTex" and "_orvane_ggcl_3_cloudTex"; the index keeps
        // the textures of different layers apart.
        const CString prefix = CString("_orvane_ggcl_") + CString::fromUInt(index);
        const CString densityName = prefix + "_noiseTex";
        const CString cloudName = prefix + "_cloudTex";
        // A material compiled here is passed to the surface but not written back, so getLayer()
        // still shows the record as it was given.
        CRefPtr<CCompiledMaterial> material = layer.m_material;
        if (!material && manager.getRenderer() != nullptr)
        {
            material = _buildMaterial(index, layer, densityName, cloudName);
        }

        SPlanetSurfaceDesc desc =
            PlanetProceduralSurfaces::cloudSurfaceDesc(material.get(), m_desc.m_radius + layer.m_altitude, kLayerPatchSize,
                                                       densityName, cloudName, m_desc.m_createTerrainFaces);
        desc.m_receiveShadows = false;
        CRefPtr<CPlanetSurface> surface = manager.createSurface(
            CNameTag(getName().getString() + "_cloudLayer" + CString::fromUInt(index)), desc);
        PlanetProceduralSurfaces::replaceSurface(*this, m_layerSurfaces[index], surface);
    }

    bool CGasGiantPlanet::update(CCamera* camera, float dt)
    {
        for (std::uint32_t i = 0; i < LayerCount; ++i)
        {
            CPlanetSurface* surface = m_layerSurfaces[i].get();
            if (surface == nullptr)
            {
                continue;
            }
            const float speed = m_layers[i].m_rotationSpeed;
            if (speed != 0.0f && surface->getNode() != nullptr)
            {
                // The angle is set from the total time, not added to the last one, so rounding
                // does not build up and a rebuilt layer returns to the angle it would have had. At
                // time 10 and speed 0.02 it is 0.2.
                surface->getNode()->setRotationMatrix(SMatrix44F::rotationY(m_rotationTime * speed));
            }
            // The slot index is the offset, so empty slots leave gaps: layers 0 and 3 get offsets
            // 0 and 3, and the higher index keeps the higher offset.
            surface->setRenderOrderOffset(i);
        }
        return CStandardPlanet::update(camera, dt);
    }

    double CGasGiantPlanet::getAltitude(const SVec3DD& point)
    {
        return getAltitudeAboveSphere(point);
    }

    // The same for every point, and cloud layer altitudes are not added.
    double CGasGiantPlanet::getGroundRadius(const SVec3DD&)
    {
        return static_cast<double>(m_desc.m_radius);
    }
} // namespace Orvane::Engine
