/*
 * Generates a flat ring mesh relative to the camera's position and builds the material graph that
 * can shade it. The constructor declares the mesh at its largest segment counts and fills it
 * through rebuild. After that, update compares the camera with m_origin and, once it has strayed
 * far enough, takes new counts from segmentsForDistance and calls rebuild again. The vertices are
 * stored relative to m_origin, so the origin, the vertex data and the object's position have to
 * change together. createMaterial is static and independent of any ring: its result can be passed
 * to the constructor as the material.
 */
#include "IPlanet/Planets/CPlanetRing.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        using T = TMaterialValueType;

        // These are the slots handed to both createStream and setStreamData, so a stream written
        // in rebuild must also be created in the constructor.
        enum : unsigned
        {
            PositionStream = 0,
            NormalStream = 1,
            TangentStream = 2,
            BitangentStream = 3,
            ColorStream = 4,
            RingUVStream = 5,
            DiscUVStream = 6,
        };

        constexpr std::uint32_t kShaderModel = 5;
        // Inputs of the ambient target.
        constexpr std::uint32_t kDiffuseInput = 0;
        constexpr std::uint32_t kSpecPowerInput = 3;
        constexpr std::uint32_t kTransparencyInput = 8;
        constexpr std::uint32_t kBlendTypeInput = 9;
        constexpr std::uint32_t kAmbientInput = 10;
        constexpr const char* kNoiseTexture = "$Engine/Textures/Procedural/fractalNoise.png";
        constexpr std::uint32_t kNoiseFormat = 28;
        // The ring texture's bands repeat this often around the ring.
        constexpr float kRingTextureRepeats = 720.0f;

        // A row of across vertices holds across - 1 quads, and each quad takes two triangles, so
        // six indices. With 20 around and 2 across: (12 - 6) * 20 = 120.
        std::uint32_t indexCount(const CPlanetRing::SSegments& s) { return static_cast<std::uint32_t>((6 * s.across - 6) * s.around); }
        // There is one row more than around, because the last row closes the circle with texture
        // coordinate 1 where the first row has 0. With 20 around and 2 across: 2 * 21 = 42.
        std::uint32_t vertexCount(const CPlanetRing::SSegments& s) { return static_cast<std::uint32_t>(s.across * (s.around + 1)); }

        // The two counts come from separate arguments because a rebuild with fewer segments
        // shortens the index range while the vertex count stays at the capacity.
        CPrimitive ringPrimitive(const CPlanetRing::SSegments& indices, const CPlanetRing::SSegments& vertices)
        {
            CPrimitive primitive;
            primitive.m_type = static_cast<std::uint32_t>(TPrimitiveType::TriangleList);
            primitive.m_indexStart = 0;
            primitive.m_indexCount = indexCount(indices);
            primitive.m_vertexCount = vertexCount(vertices);
            return primitive;
        }

        // The frequency scales the coordinates, so doubling it halves the size of the pattern on
        // the ring.
        CMaterialNodeRef noiseSample(CMaterialManager& manager, CNameTag texture, float frequency)
        {
            CRefPtr<CMaterialNodeSampleTexture2D> sample = manager.createSampleTexture2DNode();
            sample->setTexture(texture);
            sample->setInput(0, makeMulNode(makeTexCoordNode(1), makeConstantFloatNode(frequency), T::SameAsSource).get(), T::Float2);
            return sample;
        }
    } // namespace

    // m_segments starts at the maximum, so the first rebuild fills the whole capacity. The order
    // below matters: the object needs a mesh instance, which needs the mesh, so that first rebuild
    // runs while m_object is still empty.
    CPlanetRing::CPlanetRing(CScene* scene, CNameTag name, double innerRadius, double outerRadius, SSegments maxSegments,
                             CCompiledMaterial* material, bool renderObjects)
        : CTransformNode(name, scene, 0), m_innerRadius(innerRadius), m_outerRadius(outerRadius), m_maxSegments(maxSegments),
          m_segments(maxSegments), m_renderObjects(renderObjects)
    {
        if (!renderObjects)
        {
            return;
        }
        ORVANE_ASSERT(m_renderer != nullptr);
        // Without a renderer there is nothing to build the mesh with: the ring keeps its values only.
        if (m_renderer == nullptr)
        {
            return;
        }
        CString base = getName().getString();
        if (getName().isEmptyOrUnnamed())
        {
            base.format("PlanetRing%d", std::rand());
        }

        m_mesh = m_renderer->getGeometryManager()->createMesh(CNameTag(base + "_mesh"));
        m_mesh->createStream(PositionStream, TMeshStreamType::Float3, false);
        m_mesh->createStream(NormalStream, TMeshStreamType::Float3, true);
        m_mesh->createStream(TangentStream, TMeshStreamType::Float3, false);
        m_mesh->createStream(BitangentStream, TMeshStreamType::Float3, false);
        m_mesh->createStream(RingUVStream, TMeshStreamType::Float2, false);
        m_mesh->createStream(DiscUVStream, TMeshStreamType::Float2, false);
        m_mesh->createStream(ColorStream, TMeshStreamType::Color, false);
        m_mesh->beginPrimitive();
        // Primitive 0 is declared here at full capacity; rebuild later edits this same primitive
        // instead of adding one.
        m_mesh->setPrimitive(ringPrimitive(m_maxSegments, m_maxSegments));
        m_mesh->endPrimitive();
        rebuild(SVec3DD(0.0, 0.0, 0.0));

        // Without a material m_materialInstance stays empty and the mesh instance is created with
        // a null one.
        if (material != nullptr)
        {
            m_materialInstance = CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(base + "_matInstance"), material));
        }
        CRefPtr<CRenderMeshInstance> instance =
            m_mesh->getRenderMesh()->createInstance(CNameTag(base + "_meshInstance"), m_materialInstance.get());
        m_object = m_scene->getResourceManager()->createObject(instance.get(), CNameTag(base + "_object"));
        m_object->setLocalBox(m_object->getLocalBox().m_box);
        m_object->m_trackAtmosphere = false;
        m_object->m_receiveShadows = false;
        m_object->m_castShadows = false;
        // The first rebuild found no object to place, so the object gets its origin here.
        m_object->setPosition(m_origin);
        addChild(m_object.get());
    }

    CPlanetRing::~CPlanetRing()
    {
        // A parent may still list the object as a child, so it is detached before the ring gives
        // up its own reference. The object goes first, then the material instance and the mesh it
        // was made from.
        if (m_object && m_object->getParent() != nullptr)
        {
            m_object->getParent()->removeChild(m_object.get());
        }
        m_object = nullptr;
        m_materialInstance = nullptr;
        m_mesh = nullptr;
    }

    // Writes the ring with the current m_segments, which must not exceed m_maxSegments because the
    // mesh was declared for that size. It also needs at least 2 across and 1 around, since both h
    // and t divide by these counts.
    void CPlanetRing::rebuild(const SVec3DD& origin)
    {
        // The origin is stored even when there is no mesh, so getOrigin reports it for a ring
        // without render objects too.
        m_origin = origin;
        if (!m_mesh)
        {
            return;
        }
        const std::int32_t a = m_segments.around;
        const std::int32_t c = m_segments.across;
        const double r0 = m_innerRadius;
        const double r1 = m_outerRadius;

        m_mesh->beginVertices(0, vertexCount(m_segments) - 1);
        for (std::int32_t i = 0; i <= a; ++i)
        {
            // t runs from 0 to 1 inclusive around the ring, and h below does the same from the
            // inner to the outer edge. With 4 around, t is 0, 0.25, 0.5, 0.75 and 1.
            const float t = static_cast<float>(i) / static_cast<float>(a);
            const double theta = static_cast<double>(t) * 6.2831854820251465;
            SVec3DD d(std::cos(theta), 0.0, std::sin(theta));
            const double length = d.length();
            if (length > 0.0)
            {
                d = d / length;
            }
            for (std::int32_t j = 0; j < c; ++j)
            {
                const float h = static_cast<float>(j) / static_cast<float>(c - 1);
                const double r = r0 + (r1 - r0) * static_cast<double>(h);
                const auto v = static_cast<unsigned>(j + c * i);
                // The subtraction is done in double before the cast to float. Near 100,000,000
                // neighbouring floats are 8 units apart, so casting first would lose the detail
                // close to the camera.
                const SVec3DD position = r * d - origin;
                m_mesh->setStreamData(v, PositionStream,
                                      SVec3DF(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)));
                m_mesh->setStreamData(v, NormalStream, SVec3DF(0.0f, 1.0f, 0.0f));
                m_mesh->setStreamData(v, TangentStream, SVec3DF(1.0f, 0.0f, 0.0f));
                m_mesh->setStreamData(v, BitangentStream, SVec3DF(0.0f, 0.0f, 1.0f));
                m_mesh->setStreamData(v, RingUVStream, SVec2DF(h, t));
                // This maps the ring as a disc seen from above: the coordinates have length r /
                // r1, so they lie within -1 to 1. With radii 1 and 2 the inner edge is at 0.5 and
                // the outer edge at 1.
                m_mesh->setStreamData(v, DiscUVStream,
                                      SVec2DF(static_cast<float>(d.x * r / r1), static_cast<float>(d.z * r / r1)));
                m_mesh->setStreamData(v, ColorStream, SColorB(255, 255, 255, 255));
            }
        }
        m_mesh->endVertices();

        m_mesh->beginIndices(0, indexCount(m_segments) - 1);
        unsigned position = 0;
        for (std::int32_t i = 0; i < a; ++i)
        {
            for (std::int32_t j = 0; j < c - 1; ++j)
            {
                // p and q are neighbours across the ring, e and e + 1 the same pair one row
                // further around. With 10 across, the first quad has p = 0, q = 1, e = 10 and
                // gives the triangles 0, 1, 10 and 10, 1, 11, which share the diagonal from q to
                // e.
                const auto p = static_cast<unsigned>(j + c * i);
                const unsigned q = p + 1;
                const auto e = static_cast<unsigned>(j + c * (i + 1));
                for (unsigned index : {p, q, e, e, q, e + 1})
                {
                    m_mesh->setIndex(position++, index);
                }
            }
        }
        m_mesh->endIndices();
        m_mesh->beginPrimitive(0);
        // The index count follows the current segments, so indices left over from a finer build
        // lie past the end of the primitive and are not drawn.
        m_mesh->setPrimitive(ringPrimitive(m_segments, m_maxSegments));
        m_mesh->endPrimitive();

        // The bounds are recomputed from the new vertices first, because the object copies them
        // just below.
        m_mesh->updateBounds();
        m_mesh->updateBuffers();
        if (m_object)
        {
            // The object moves in the same call that shifts the vertices; the two offsets cancel,
            // so the ring stays where it was in the node's frame.
            m_object->setPosition(origin);
            m_object->setLocalBounds(m_mesh->getBoundingSphere(), m_mesh->getBoundingBox());
        }
    }

    // Both counts grow with the square root of the ratio of radius to distance. At four times the
    // outer radius the ratio is 0.25 and its root 0.5, giving 190 around and 6 across. The limits
    // are 20 by 2 far away and 360 by 10 within the outer radius.
    CPlanetRing::SSegments CPlanetRing::segmentsForDistance(double distance, double outerRadius)
    {
        // For a positive radius a distance of 0 divides to infinity, which the clamp turns into 1.
        const double f = std::clamp(outerRadius / distance, 0.0, 1.0);
        const double root = std::sqrt(f);
        return SSegments{static_cast<std::int32_t>(root * 340.0 + 20.0), static_cast<std::int32_t>(root * 8.0 + 2.0)};
    }

    void CPlanetRing::update(const SVec3DD& cameraPosition)
    {
        if (!m_object)
        {
            return;
        }
        // m_origin is in the node's frame, so the camera is brought there too; a moving or turning
        // node then counts as camera movement.
        const SVec3DD local = getInverseWorldMatrix().transformPoint(cameraPosition);
        // At a height of 5000 the camera may be up to 6000 from the last origin before a rebuild;
        // in the ring plane itself only 1000.
        if (local.distance(m_origin) < std::abs(local.y) + RebuildSlack)
        {
            return;
        }
        const SSegments wanted = segmentsForDistance(local.length(), m_outerRadius);
        // Within the outer radius the wanted counts reach 360 by 10, so a ring that is to be seen
        // from there needs at least that capacity. The check comes before m_segments changes, so a
        // refusal leaves the ring as it was.
        if (wanted.around > m_maxSegments.around || wanted.across > m_maxSegments.across)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Segment values cannot exceed max segment range\n");
        }
        m_segments = wanted;
        rebuild(local);
    }

    // Builds the node graph, attaches it to an ambient target and compiles it. The colours and the
    // ring texture are named parameters, while fadeFactor goes in as a constant, so another fade
    // rate needs another material.
    CRefPtr<CCompiledMaterial> CPlanetRing::createMaterial(CPlanetManager* manager, CNameTag name, float fadeFactor)
    {
        CPlanetMaterialManager& materials = *manager->getMaterialManager();
        C3DRenderer* renderer = manager->getRenderer();
        CRefPtr<CAmbientMaterial> material = materials.createAmbientMaterial();
        material->m_compiledName = name;
        material->m_settings.m_blendMode = 1;
        material->m_settings.m_cullMode = 0;
        material->m_settings.m_twoSidedMode = 1;

        CRefPtr<CMaterialTarget> target = materials.createAmbientMaterialTarget(kShaderModel);
        if (!target)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid target\n");
        }
        material->setTarget(target.get());

        CRefPtr<CTexture> noiseTexture = renderer->getTextureManager()->loadTexture(CString(kNoiseTexture), kNoiseFormat, true);
        CNameTag noiseName(kNoiseTexture);
        // If the texture does not load, the samples still refer to it by its path.
        if (noiseTexture)
        {
            // The coordinates are multiplied by 256 and more, far outside 0 to 1, so the texture
            // has to repeat.
            noiseTexture->setAddressMode(TTexAddressMode::Wrap);
            noiseTexture->setFilter(TTexFilter::Trilinear);
            noiseName = noiseTexture->getName();
        }
        const CMaterialNodeRef s0 = noiseSample(materials, noiseName, 256.0f);
        const CMaterialNodeRef s1 = noiseSample(materials, noiseName, 512.0f);
        const CMaterialNodeRef s2 = noiseSample(materials, noiseName, 1024.0f);
        const CMaterialNodeRef s3 = noiseSample(materials, noiseName, 2048.0f);
        // Each octave doubles the frequency and has a smaller weight. The weights 0.5, 0.263,
        // 0.138 and 0.1 add up to about 1, so the sum keeps the range of a single sample.
        const CMaterialNodeRef noise = makeMulAddNode(
            s3, makeConstantFloatNode(0.1f),
            makeMulAddNode(s2, makeConstantFloatNode(0.138f),
                           makeMulAddNode(s1, makeConstantFloatNode(0.263f),
                                          makeMulNode(s0, makeConstantFloatNode(0.5f), T::SameAsSource), T::SameAsSource),
                           T::SameAsSource),
            T::SameAsSource);

        const CMaterialNodeRef ring = makeTexture2DParameterNode(
            CNameTag(IRenderer::DummyTextureName), CString("ringDiffuse"),
            makeMulNode(makeTexCoordNode(0), makeConstantVectorNode(1.0f, kRingTextureRepeats, 1.0f, 1.0f), T::SameAsSource));
        const CMaterialNodeRef grey = makeSwizzleNode(noise, "xxxx");
        const CMaterialNodeRef diffuse =
            makeMulNode(makeUserVectorParameterNode(CString("diffuseColor"), SVec4DF(1.0f, 1.0f, 1.0f, 1.0f), 0), grey, T::SameAsSource);
        // The last factor maps a parameter of 0 to 0.1 and of 1 to 1, so a tenth of the ambient
        // light remains at 0.
        const CMaterialNodeRef ambient = makeMulNode(
            makeMulNode(makeUserVectorParameterNode(CString("ambientColor"), SVec4DF(1.0f, 1.0f, 1.0f, 1.0f), 0), grey, T::SameAsSource),
            makeMulAddNode(makeConstantParameterNode(), makeConstantFloatNode(0.9f), makeConstantFloatNode(0.1f), T::SameAsSource),
            T::SameAsSource);
        // 0 at the fade start, approaching 1 farther away.
        const CMaterialNodeRef fade = makeSubNode(
            makeConstantFloatNode(1.0f),
            makeExp2Node(makeMulNode(makeAddNode(makeCameraDistanceNode(1.0f), makeConstantFloatNode(-FadeStartDistance), T::SameAsSource),
                                     makeConstantFloatNode(-fadeFactor), T::SameAsSource)),
            T::SameAsSource);

        target->setInput(kDiffuseInput, makeMulNode(ring, diffuse, T::SameAsSource).get(), T::Float3);
        target->setInput(kAmbientInput, makeMulNode(ring, ambient, T::SameAsSource).get(), T::Float3);
        // Noise and the ring's second channel are averaged, then moved from 0 to 1 into 0.5 to 1.
        // Noise 0.4 and channel 0.6 average 0.5 and give 0.75.
        target->setInput(kSpecPowerInput,
                         makeMulAddNode(makeMulNode(makeAddNode(makeSwizzleNode(noise, "xxxx"), makeSwizzleNode(ring, "yyyy"), T::SameAsSource),
                                                    makeConstantFloatNode(0.5f), T::SameAsSource),
                                        makeConstantFloatNode(0.5f), makeConstantFloatNode(0.5f), T::SameAsSource)
                             .get(),
                         T::Float);
        // The texture's fourth channel is scaled by the fade. With a fadeFactor of 0.1, a distance
        // of 25 gives 1 - 1 = 0 and 35 gives 1 - 0.5 = 0.5.
        target->setInput(kTransparencyInput, makeMulNode(makeSwizzleNode(ring, "wwww"), fade, T::SameAsSource).get(), T::Float);
        target->setInput(kBlendTypeInput, makeConstantFloatNode(1.0f).get(), T::Float);

        CRefPtr<CAmbientMaterialCompiler> compiler = materials.createAmbientMaterialCompiler();
        CRefPtr<CCompiledMaterial> compiled = compiler->compile(*material, static_cast<int>(kShaderModel));
        compiler = nullptr;
        return compiled;
    }
} // namespace Orvane::Engine
