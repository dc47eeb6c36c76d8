/*
 * Shades the scene from a G-buffer in two stages. The offscreen stage numbers the enabled
 * atmospheres, then draws the visibility pipe's material entries into four colour targets and,
 * when one is set, a velocity target. The on-screen stage reads those targets back as textures and
 * builds up the lit picture: infinite lights or an emissive-only pass first, then point, spot and
 * image lights, and atmospheres last. The stages share the atmosphere numbers, which are written
 * per object and later index the shader arrays, so the offscreen stage must run first. Within the
 * second stage one flag tells the full-screen passes whether they may skip pixels without
 * geometry.
 */
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/Standard/SDefLightSorter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Orvane::Engine
{
    namespace DeferredLightPipeDetail
    {
        constexpr std::uint32_t FormatRGBA16UNorm = 11;
        constexpr std::uint32_t FormatRGBA16Float = 10;
        // Blend factors and operation of the state descriptions.
        constexpr std::uint32_t BlendZero = 0;
        constexpr std::uint32_t BlendOne = 1;
        constexpr std::uint32_t BlendSrcColor = 6;
        constexpr std::uint32_t BlendSrcAlpha = 8;
        constexpr std::uint32_t BlendInvSrcAlpha = 9;
        constexpr std::uint32_t CullFront = 1;
        constexpr std::uint32_t CullBack = 2;
        constexpr std::uint32_t LessEqual = 3;
        constexpr std::uint32_t NotEqual = 5;
        constexpr std::uint32_t GreaterEqual = 6;
        // Compared with the renderer's depth mode. In this mode nearer surfaces have larger depths
        // and the clear value is 0, so the constructor swaps the two volume comparisons.
        constexpr std::int32_t ReversedDepthMode = 3;
        // Size of the array in which _renderOnScreen keeps the bound targets, so that it can bind
        // them again between passes.
        constexpr std::uint32_t MaxBoundTargets = 16;
        // Arrays of the infinite-light program.
        constexpr std::uint32_t CascadeSlots = 8;
        // Also the size of the toPlanet array in _renderInfiniteLights. It must not fall below
        // MaxAtmospheres, because the loops there index by visible atmosphere without a check of
        // their own.
        constexpr std::uint32_t AtmosphereSlots = 16;
        // Light volumes are depth-tested only when the camera is clearly outside them.
        constexpr double PointOutsideFactor = 2.5;
        // Both factors multiply the squared radius and are compared with a squared distance: 2.5
        // means about 1.58 radii from the centre, 1.05 about 1.02 radii.
        constexpr double SpotOutsideFactor = 1.05;
        // From this coverage on a spot light is drawn as its exact pyramid, below it as a box
        // around the pyramid.
        constexpr float PyramidCoverage = 0.25f;
        // A sphere of 16 segments and 8 rings; the G-buffer is cleared to zero.
        constexpr std::uint32_t SphereSlices = 16;
        constexpr std::uint32_t SphereStacks = 8;
        // Divides a natural logarithm to give one of base 2, in imageLightWeight.
        constexpr float Ln2 = 0.6931472f;

        // All the light techniques share this vertex shader. Full-screen quads, spheres, boxes and
        // pyramids go through it, and differ by their matrices and pixel shader.
        const char* const VertexShader = "_orvane_vsDef_RenderInfLight";
        // The order must be that of the technique indices (InfiniteLight, PointLight and so on):
        // the constructor fills m_techniques by position, and the passes pick from it by index.
        const char* const PixelShaders[CDeferredLightPipe::TechniqueCount] = {
            "_orvane_psDef_RenderInfLight",   "_orvane_psDef_RenderPointLight",   "_orvane_psDef_RenderSpotLight",
            "_orvane_psDef_RenderImageLight", "_orvane_psDef_RenderEmissiveOnly", "_orvane_psDef_RenderAtmoExt",
            "_orvane_psDef_RenderAtmoIns",
        };
        // Runs parallel to PixelShaders: entry i names the technique made from pixel shader i, so
        // both arrays have to change together.
        const char* const TechniqueNames[CDeferredLightPipe::TechniqueCount] = {
            "_orvane_techDef_RenderInfLight",   "_orvane_techDef_RenderPointLight",   "_orvane_techDef_RenderSpotLight",
            "_orvane_techDef_RenderImageLight", "_orvane_techDef_RenderEmissiveOnly", "_orvane_techDef_RenderAtmoExt",
            "_orvane_techDef_RenderAtmoIns",
        };
        // Entry i is the texture unit that reads m_gBuffer[i].
        const char* const GBufferUnits[CDeferredLightPipe::GBufferCount] = {"GBuf0", "GBuf1", "GBuf2", "GBuf3"};

        // Hashed names of the per-atmosphere arrays in the infinite-light program. Each array is
        // indexed by the number an atmosphere got in _collectAtmospheres.
        struct SAtmosphereArrayIDs
        {
            std::uint32_t m_radius = hashString("_orvane_atmoRadius");
            std::uint32_t m_params = hashString("_orvane_atmoParams");
            std::uint32_t m_betaR = hashString("_orvane_atmoBetaR");
            std::uint32_t m_betaMEx = hashString("_orvane_atmobetaMEx");
        };

        // The names are hashed on the first call and kept for the life of the program, so the
        // light pass does not hash four strings each frame.
        const SAtmosphereArrayIDs& atmosphereArrayIDs()
        {
            static const SAtmosphereArrayIDs ids;
            return ids;
        }

        // A missing technique gives InvalidTextureUnit, which bindUnit and unbindUnit ignore.
        // Callers can therefore look up, bind and unbind a unit without testing whether the shader
        // has it.
        std::uint32_t findUnit(CShaderTechnique* technique, const char* name)
        {
            return technique != nullptr ? technique->findTextureUnit(CString(name))
                                        : CShaderTechnique::InvalidTextureUnit;
        }

        // Null textures are passed on to attachTexture; the unit is the one thing tested here.
        void bindUnit(C3DRenderer* renderer, std::uint32_t unit, CTexture* texture)
        {
            if (unit != CShaderTechnique::InvalidTextureUnit)
            {
                renderer->getTextureUnit(unit)->attachTexture(texture);
            }
        }

        void unbindUnit(C3DRenderer* renderer, std::uint32_t unit)
        {
            if (unit != CShaderTechnique::InvalidTextureUnit)
            {
                renderer->getTextureUnit(unit)->detachTexture();
            }
        }

        // Narrows to float, so the caller should pass values that are already small, such as
        // view-space positions, or directions and coefficients, not absolute world positions.
        SVec4DF vec4(const SVec3DD& v, float w)
        {
            return SVec4DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), w);
        }

        SVec4DF vec4(const SVec3DF& v, float w)
        {
            return SVec4DF(v.x, v.y, v.z, w);
        }

        // Colour and, for a point light, 1 / radius; for a spot light the cosine of half the outer cone.
        SVec4DF localProperties(const SRenderPointLight& light)
        {
            // The reciprocal is taken here once per light instead of per pixel. The radius must
            // not be zero, or the fourth component becomes infinite.
            return SVec4DF(light.m_color.x, light.m_color.y, light.m_color.z, 1.0f / light.m_radius);
        }

        SVec4DF localProperties(const SRenderSpotLight& light)
        {
            // The other cone value, m_cone.y, does not fit in here; _renderSpotLights sends it in
            // the fourth component of the spot direction.
            return SVec4DF(light.m_color.x, light.m_color.y, light.m_color.z, light.m_cone.x);
        }

        // Direction and colour of an infinite light; the direction in view space is returned.
        SVec3DF writeInfiniteLight(CShaderConstant* direction, CShaderConstant* properties,
                                   const SRenderInfiniteLight& light, const SMatrix44D& view)
        {
            // Rotation without translation, because a direction must not shift with the camera's
            // position. It is computed even when the shader lacks the constant, since callers turn
            // the result on into planet space.
            const SVec3DF viewDirection = view.rotateVector(light.m_direction);
            if (direction != nullptr)
            {
                direction->setVector4(vec4(viewDirection, 0.0f));
            }
            if (properties != nullptr)
            {
                properties->setVector4(SVec4DF(light.m_color.x, light.m_color.y, light.m_color.z, light.m_intensity));
            }
            return viewDirection;
        }

        // Scale along the axes, then the translation.
        SMatrix44F scaleTranslate(const SVec3DF& scale, const SVec3DF& translation)
        {
            // Six of the sixteen elements are written; the rest, such as element 15, come from the
            // default constructor. A radius of 5 at (1, 2, 3) puts 5 in elements 0, 5 and 10, and
            // 1, 2, 3 in elements 12 to 14.
            SMatrix44F world;
            world.m[0] = scale.x;
            world.m[5] = scale.y;
            world.m[10] = scale.z;
            world.m[12] = translation.x;
            world.m[13] = translation.y;
            world.m[14] = translation.z;
            return world;
        }

        using PostPasses::setMatrix;

        // A float4x4 or a 64-byte structure member, else the type error of the matrix constants.
        void requireType(CShaderConstant* constant, TShaderConstantType type, std::uint32_t structSize)
        {
            // A null constant passes, since a shader need not have it. A structure passes when its
            // stride equals the expected size, whatever its members are.
            if (constant != nullptr && constant->getType() != type &&
                !(constant->isStruct() && constant->getStride() == structSize))
            {
                ORVANE_RAISE(CInvalidOperationException, "Shader constant isn't of the specified type!\n");
            }
        }

        // Copies a value into one element of an instance array, at the offset the shader's layout
        // gives. A null member means the shader does not declare it and the value is dropped,
        // which is how optional members such as the inverse matrix are skipped. The size must not
        // exceed what the member holds.
        void writeBytes(std::uint8_t* element, const SShaderConstantMemberInfo* member, const void* value,
                        std::size_t size)
        {
            if (member != nullptr)
            {
                std::memcpy(element + member->m_offset, value, size);
            }
        }

        // The four G-buffer units of a technique.
        struct SGBufferUnits
        {
            // Kept from construction so that unbind releases the very units that were bound.
            // Entries are InvalidTextureUnit where the technique does not read that target.
            std::uint32_t m_units[CDeferredLightPipe::GBufferCount];

            // Looks up and binds in one step, so the technique should be attached before this is
            // constructed. A missing target binds null instead of leaving an earlier texture in
            // the unit.
            SGBufferUnits(C3DRenderer* renderer, CShaderTechnique* technique, const CRefPtr<CRenderTargetView>* views)
            {
                for (std::uint32_t i = 0; i < CDeferredLightPipe::GBufferCount; ++i)
                {
                    m_units[i] = findUnit(technique, GBufferUnits[i]);
                    bindUnit(renderer, m_units[i], views[i] != nullptr ? views[i]->getTexture() : nullptr);
                }
            }

            // Has to be called by hand, since there is no destructor to do it. The targets are
            // drawn into again in the next G-buffer pass, and a texture cannot be read and
            // rendered to at the same time.
            void unbind(C3DRenderer* renderer) const
            {
                for (std::uint32_t unit : m_units)
                {
                    unbindUnit(renderer, unit);
                }
            }
        };
    } // namespace DeferredLightPipeDetail

    namespace Deferred = DeferredLightPipeDetail;

    // Makes everything the passes need up front: targets, fixed states, techniques and the two
    // volume meshes. Without a renderer it stops after hashing the names, and the pipe draws
    // nothing, because both render entry points return early when there is no renderer.
    CDeferredLightPipe::CDeferredLightPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility)
        : CLightPipeInterface(scene, name), m_visibilityPipe(visibility), m_camInvProjID(hashString("g_camInvProj")),
          m_camInvViewID(hashString("g_camInvView")), m_shadowModeID(hashString("g_shadowMode")),
          m_hasEmissiveID(hashString("g_hasEmissive")), m_viewToPlanetID(hashString("g_viewToPlanet")),
          m_lightDirPlanetID(hashString("g_lightDirPlanet")), m_atmoIDID(hashString("_orvane_atmoID")),
          m_screenSizeID(hashString("g_screenSize"))
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr)
        {
            return;
        }

        // The scene's size now; the targets follow it from here on.
        std::uint32_t width = 1;
        // Width and height start at 1, so the targets still get a valid size should sceneSize
        // leave them as they are.
        std::uint32_t height = 1;
        PostPasses::sceneSize(renderer, width, height);
        CTextureManager* textures = renderer->getTextureManager();
        for (std::uint32_t i = 0; i < GBufferCount; ++i)
        {
            // The first three targets hold values from 0 to 1 in 16 bits; the fourth is floating
            // point and can hold values above 1.
            const std::uint32_t format = i < 3 ? Deferred::FormatRGBA16UNorm : Deferred::FormatRGBA16Float;
            m_gBuffer[i] =
                textures->createRenderTarget(CNameTag::fromID(CNameTag::UnnamedID), width, height, format, 0, 0, false);
            m_gBuffer[i]->setResizeCallback(&sceneResizeCallback, nullptr, 0);
            CTexture* texture = m_gBuffer[i]->getTexture();
            texture->setAddressMode(TTexAddressMode::Clamp);
            // Point filtering makes a light pass read exactly the surface of its pixel. Filtering
            // would mix the values of two surfaces along an edge.
            texture->setFilter(TTexFilter::Point);
        }

        CStateBlockManager* states = renderer->getStateBlockManager();
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        // Colour is source + target x (1 - source alpha), while the alpha result is 0 whatever was
        // there. This state belongs to the first pass on the target, so that the later ones build
        // their alpha up from 0.
        m_blendFirst = PostPasses::createBlendState(renderer, Deferred::BlendOne, Deferred::BlendInvSrcAlpha,
                                                    Deferred::BlendZero, Deferred::BlendZero);
        // The same colour rule as m_blendFirst, but alpha accumulates: source alpha 0.5 over a
        // stored 0.5 gives 0.5 + 0.5 x 0.5 = 0.75. With source alpha 0 this is a plain addition of
        // light.
        m_blendAdd = PostPasses::createBlendState(renderer, Deferred::BlendOne, Deferred::BlendInvSrcAlpha,
                                                  Deferred::BlendOne, Deferred::BlendInvSrcAlpha);
        // The source adds nothing of its own and just scales the target: a target of 0.5 under a
        // source of 0.8 becomes 0.4.
        m_blendMultiply = PostPasses::createBlendState(renderer, Deferred::BlendZero, Deferred::BlendSrcColor,
                                                       Deferred::BlendZero, Deferred::BlendSrcAlpha);
        SRasterStateDesc raster;
        raster.m_cullMode = Deferred::CullBack;
        // Back faces culled: for full-screen quads and for light volumes seen from outside.
        m_rasterCullBack = states->createRasterStateBlock(raster, unnamed);
        raster.m_cullMode = Deferred::CullFront;
        // Front faces culled: for volumes the camera is in or close to, whose front faces may lie
        // behind it or be cut by the near plane.
        m_rasterCullFront = states->createRasterStateBlock(raster, unnamed);
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 0;
        // The description is changed step by step and reused below, so writing stays off in all
        // four states. Light passes must not alter the depth of the G-buffer pass, as later passes
        // still test against it.
        depth.m_depthWrite = 0;
        m_depthOff = states->createDepthStencilStateBlock(depth, unnamed);
        depth.m_depthEnabled = 1;
        // For the front faces of a volume seen from outside: they pass where the volume starts no
        // farther away than the geometry. Pixels whose surface lies in front of the whole volume
        // are rejected.
        depth.m_depthFunction =
            renderer->getDepthMode() == Deferred::ReversedDepthMode ? Deferred::GreaterEqual : Deferred::LessEqual;
        m_depthTest = states->createDepthStencilStateBlock(depth, unnamed);
        // The opposite comparison, for back faces seen from inside: they pass where the volume
        // ends behind the surface, and pixels whose surface lies beyond the volume are rejected.
        depth.m_depthFunction =
            renderer->getDepthMode() == Deferred::ReversedDepthMode ? Deferred::LessEqual : Deferred::GreaterEqual;
        m_depthInside = states->createDepthStencilStateBlock(depth, unnamed);
        // For quads drawn at the clear depth. With a clear value of 1, a pixel holding 0.97 passes
        // and one still holding 1 is rejected as having no geometry.
        depth.m_depthFunction = Deferred::NotEqual;
        m_depthCovered = states->createDepthStencilStateBlock(depth, unnamed);
        // Must equal the value to which the bound depth is cleared; _renderFullScreenLight and the
        // atmosphere viewport place their fragments exactly here for the not-equal test.
        m_clearDepth = renderer->getDepthMode() == Deferred::ReversedDepthMode ? 0.0f : 1.0f;

        CShaderManager* shaders = renderer->getShaderManager();
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag(Deferred::VertexShader));
        const std::uint32_t wvp = hashString("g_matWVP");
        for (std::uint32_t i = 0; i < TechniqueCount; ++i)
        {
            CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag(Deferred::PixelShaders[i]));
            m_techniques[i] =
                shaders->createTechnique(CNameTag(Deferred::TechniqueNames[i]), vertex.get(), pixel.get(), nullptr);
            if (m_techniques[i])
            {
                // The renderer supplies this matrix, so a pass sets a world matrix before drawing
                // and does not write g_matWVP itself.
                m_techniques[i]->setConstantBinding(wvp, TShaderConstantBinding::WorldViewProjection);
            }
        }
        CRefPtr<CVertexShader> passThrough = shaders->findVertexShader(CNameTag("_orvane_passThrough"));
        CRefPtr<CPixelShader> debug = shaders->findPixelShader(CNameTag("_orvane_psDef_DebugShowGBuffer"));
        m_debugTechnique = shaders->createTechnique(CNameTag("_orvane_techDef_DebugShowGBuffer"), passThrough.get(),
                                                    debug.get(), nullptr);
        // The copy program is optional. Without it the technique stays null and _copyDepth hands
        // that null on to the draw.
        if (CRefPtr<CPixelShader> copyDepth = shaders->findPixelShader(CNameTag("_orvane_psDef_CopyDepth")))
        {
            m_copyDepthTechnique = shaders->createTechnique(CNameTag("_orvane_techDef_CopyDepth"), passThrough.get(),
                                                            copyDepth.get(), nullptr);
        }
        m_irradiance.create(renderer);

        CGeometryManager* geometry = renderer->getGeometryManager();
        // Radius 1, so the scale in the world matrix is directly the radius of the volume.
        m_sphereMesh = geometry->createSphere(Deferred::SphereSlices, Deferred::SphereStacks, 1.0f, false);
        m_boxMesh = geometry->createCube();
    }

    // The state blocks and other members not named here are released afterwards by their own
    // destructors.
    CDeferredLightPipe::~CDeferredLightPipe()
    {
        m_visibilityPipe = nullptr;
        m_irradiance.release();
        m_depthTarget = nullptr;
        m_depthCopy = nullptr;
        m_velocityTarget = nullptr;
        for (CRefPtr<CRenderTargetView>& target : m_gBuffer)
        {
            target = nullptr;
        }
        for (CRefPtr<CShaderTechnique>& technique : m_techniques)
        {
            technique = nullptr;
        }
        m_debugTechnique = nullptr;
        m_copyDepthTechnique = nullptr;
        m_sphereMesh = nullptr;
        m_boxMesh = nullptr;
    }

    // After this the pipe no longer sees render lists: _infiniteLights returns an empty list, and
    // the other light passes return on the null visibility pipe.
    void CDeferredLightPipe::removeAllDependencies()
    {
        CRenderPipe::removeAllDependencies();
        m_visibilityPipe = nullptr;
        m_irradiance.release();
    }

    // Gives the number an object writes into the G-buffer: 0 for no atmosphere, otherwise the
    // index in m_visibleAtmospheres plus one, so the third visible atmosphere gives 3. It reads
    // the table made by _collectAtmospheres, which must have run after the atmosphere joined the
    // scene.
    std::uint32_t CDeferredLightPipe::getAtmosphereID(CAtmosphereObject* atmosphere) const
    {
        if (atmosphere == nullptr)
        {
            return 0;
        }
        const std::int32_t slot = atmosphere->m_subResID;
        // A slot outside the table means the atmosphere was not among the scene's resources at the
        // last collection. That raises, since there is no number to give.
        if (slot < 0 || static_cast<std::uint64_t>(slot) >= m_atmosphereIndex.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
        }
        const std::uint32_t index = m_atmosphereIndex[static_cast<std::uint64_t>(slot)];
        // A known atmosphere without a number, being disabled, unparented or over the limit,
        // counts as none. Without this test NoAtmosphere + 1 would go into the G-buffer as a
        // number.
        return index == NoAtmosphere ? 0 : index + 1;
    }

    // Rebuilds the numbering from scratch on each call. m_visibleAtmospheres is dense and sets the
    // shader index; m_atmosphereIndex leads from a resource slot to that index. With slots 0, 3
    // and 5 of which 3 is disabled, the table has six entries: slot 0 gives 0, slot 5 gives 1, and
    // the others give NoAtmosphere.
    void CDeferredLightPipe::_collectAtmospheres()
    {
        m_atmosphereNodes.clear();
        m_atmosphereIndex.clear();
        m_visibleAtmospheres.clear();
        if (m_scene == nullptr)
        {
            // The lists are already empty here, so without a scene no atmosphere of an earlier
            // frame stays in use.
            return;
        }
        CArray<CSceneResource*> found;
        m_scene->forEachResource(AtmosphereResourceType, found);
        bool overflow = false;
        for (std::uint64_t i = 0; i < found.getSize(); ++i)
        {
            auto* atmosphere = dynamic_cast<CAtmosphereObject*>(found[i]);
            // Resources that are not atmospheres, or have no slot yet, cannot be put in the table.
            if (atmosphere == nullptr || atmosphere->m_subResID < 0)
            {
                continue;
            }
            m_atmosphereNodes.add(atmosphere);
            const auto slot = static_cast<std::uint64_t>(atmosphere->m_subResID);
            // Resources need not come in slot order, so the table grows on demand. Gaps are filled
            // with NoAtmosphere.
            if (m_atmosphereIndex.getSize() < slot + 1)
            {
                m_atmosphereIndex.resize(slot + 1, NoAtmosphere);
            }
            // Written before the checks below, so an atmosphere they skip still has a valid entry
            // and getAtmosphereID returns 0 for it instead of raising.
            m_atmosphereIndex[slot] = NoAtmosphere;
            if (atmosphere->getParent() == nullptr || !atmosphere->isEnabled())
            {
                continue;
            }
            // The G-buffer has room for 15 numbers; further atmospheres are neither numbered nor drawn.
            if (m_visibleAtmospheres.getSize() >= MaxAtmospheres)
            {
                // Goes on instead of leaving the loop, because the remaining atmospheres still
                // need their table entries.
                overflow = true;
                continue;
            }
            m_atmosphereIndex[slot] = static_cast<std::uint32_t>(m_visibleAtmospheres.getSize());
            m_visibleAtmospheres.add(atmosphere);
        }
        // The flag is never cleared here, so the warning appears once per pipe and not once per
        // frame.
        if (overflow && !m_atmosphereOverflowReported)
        {
            m_atmosphereOverflowReported = true;
            logPrint("Warning: CDeferredLightPipe: more than %u visible atmospheres, the rest are not lit\n",
                     MaxAtmospheres);
        }
    }

    // Fills the G-buffer for this camera. The atmospheres are collected first because
    // _renderInstanceGroup writes their numbers into the instance data, and _renderOnScreen later
    // uses the same numbering.
    void CDeferredLightPipe::_renderOffscreen(CCamera* camera)
    {
        ORVANE_ASSERT_TEXT(CThread::isMainThread(), "CThread::isMainThread()");
        _collectAtmospheres();
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr)
        {
            return;
        }
        // Has to come before the targets are bound below, because refreshing an irradiance cube
        // binds targets of its own.
        _updateImageLightIrradiance();
        // The pipe's own depth target when one is set, otherwise the renderer's default.
        CRenderTargetView* depth = m_depthTarget != nullptr ? m_depthTarget.get() : renderer->getDefaultDepthTarget();
        // The velocity target sits last and may be null; the count passed to setRenderTargets
        // decides whether that entry is used.
        CRenderTargetView* targets[GBufferCount + 1] = {m_gBuffer[0].get(), m_gBuffer[1].get(), m_gBuffer[2].get(),
                                                        m_gBuffer[3].get(), m_velocityTarget.get()};
        renderer->setRenderTargets(GBufferCount, targets, depth);
        // Done while just the four G-buffer targets are bound, so the velocity target keeps its
        // contents. Depth is not cleared either, which leaves the 1.0 without effect.
        renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
        renderer->setRenderTargets(m_velocityTarget != nullptr ? GBufferCount + 1 : GBufferCount, targets, depth);
        _renderGBuffer(camera);
    }

    // Draws the sorter's active list twice, once for each half of the materials. It keeps the
    // camera in m_camera, because the instance matrices are made relative to it.
    void CDeferredLightPipe::_renderGBuffer(CCamera* camera)
    {
        if (camera == nullptr)
        {
            return;
        }
        setCamera(camera, true, true);
        _updateCameraOffset(camera);
        m_camera = camera;
        if (m_visibilityPipe == nullptr)
        {
            return;
        }
        const CArray<SDefLightSorterMaterialEntry*>& active =
            m_visibilityPipe->getRenderLists().getDeferredSorter().getActiveList();
        // The loop counter is a member because _renderMaterialEntry reads it: round 0 takes
        // materials without SecondPassFlag, round 1 those with it. Each entry is thus drawn in one
        // round, and the list order holds within a round.
        for (m_gBufferPass = 0; m_gBufferPass < 2; ++m_gBufferPass)
        {
            for (std::uint64_t i = 0; i < active.getSize(); ++i)
            {
                // Sorter entries can outlive the frame that filled them, so one not used this
                // frame is passed over.
                if (active[i]->m_usedThisFrame != 0)
                {
                    _renderMaterialEntry(active[i]);
                }
            }
        }
        m_gBufferPass = 0;
    }

    // Draws the object groups of one material, if the material belongs to the current round and
    // has a target for the shader model. The target's begin and end calls enclose all groups, so
    // camera and subsystem state is set once per material.
    void CDeferredLightPipe::_renderMaterialEntry(SDefLightSorterMaterialEntry* entry)
    {
        CCompiledMaterial* material = entry->m_material;
        const std::int32_t shaderModel = getShaderModel();
        // Compiled materials have targets for shader models 2 to 5 only.
        if (material == nullptr || shaderModel < 2 || shaderModel > 5)
        {
            return;
        }
        CCompiledMaterialTarget* target = material->getTarget(shaderModel).get();
        // Turns the flag into the round number, 0 or 1, for the comparison with m_gBufferPass.
        const std::int32_t half = (material->getFlags() & SecondPassFlag) != 0 ? 1 : 0;
        if (half != m_gBufferPass || target == nullptr)
        {
            return;
        }
        _setGlobalParameters(material, target);
        if (entry->m_objects.empty())
        {
            return;
        }
        // The end calls below run in reverse order, subsystem before camera, and both must be
        // reached once these have been made.
        target->beginCameraParameters(0, m_cameraOffset);
        target->beginSubsystem(0);
        material->applyStateBlocks(0);
        for (auto& [key, group] : entry->m_objects)
        {
            (void)key;
            _renderInstanceGroup(group.get(), target);
        }
        target->endSubsystem(0);
        target->endCameraParameters(0);
    }

    // Draws all objects that share one mesh part by instancing. Matrices and atmosphere numbers
    // are written straight into the shader's instance array, in batches no longer than that array:
    // 250 objects with room for 100 give draws of 100, 100 and 50.
    void CDeferredLightPipe::_renderInstanceGroup(SDefLightSorterObjectEntry* entry, CCompiledMaterialTarget* target)
    {
        const std::uint64_t count = entry->m_objects.getSize();
        if (count == 0)
        {
            return;
        }
        CRenderObject* renderObject = entry->m_renderObject;
        CCompiledMaterialInstance* instance = renderObject->getMaterialInstance();
        const std::int32_t shaderModel = getShaderModel();
        CCompiledMaterialInstanceTarget* instanceTarget =
            instance != nullptr ? instance->getTarget(shaderModel) : nullptr;

        CShaderTechnique* technique = target->getTechnique(0);
        CShaderConstant* instances = technique != nullptr ? technique->findConstant(m_instancesID) : nullptr;
        // A count of zero is refused here because the batch loop advances by it and would
        // otherwise never end.
        const CShaderConstantType* layout = instances != nullptr && instances->isStruct() && instances->getCount() > 0
                                                ? static_cast<CShaderConstantStruct*>(instances)->getStructType()
                                                : nullptr;
        const SShaderConstantMemberInfo* world = layout != nullptr ? layout->findMember(m_matWID) : nullptr;
        // Optional: a shader without this member simply gets no previous matrix.
        const SShaderConstantMemberInfo* previous = layout != nullptr ? layout->findMember(m_matPrevWID) : nullptr;
        const SShaderConstantMemberInfo* inverse = nullptr;
        // The inverse is needed only if the target's flags ask for it. Otherwise the member stays
        // null, and neither the inversion nor the write takes place.
        if (layout != nullptr && (target->getInstanceDataFlags(0) & InverseWorldInstanceFlag) != 0)
        {
            inverse = layout->findMember(m_matInvWID);
            if (inverse == nullptr)
            {
                logPrintWide(L"Error: Instances shader constant for material does not contain valid inverse world "
                             L"matrix entry!\n");
                // Clearing the layout leads into the common error exit below, before anything has
                // been bound.
                layout = nullptr;
            }
        }
        const SShaderConstantMemberInfo* atmosphere = layout != nullptr ? layout->findMember(m_atmoIDID) : nullptr;
        // World matrix and atmosphere number are mandatory. The second light stage reads the
        // number from the G-buffer, so a material that cannot write it is not drawn.
        if (layout == nullptr || world == nullptr || atmosphere == nullptr)
        {
            const CString& name = instance != nullptr ? instance->getName().getString() : CString();
            logPrint("Error: Could not retrieve instances shader constant for material '%s'!\n",
                     name.getBuffer() != nullptr ? name.getBuffer() : "");
            return;
        }

        // Bound after the last early return, so the error paths have nothing to undo.
        renderObject->bindGeometry();
        renderObject->applyConstants();
        if (instanceTarget != nullptr)
        {
            // User parameters open before object parameters and close after them at the end; both
            // span all batches.
            instanceTarget->beginUserParameters(0);
            instanceTarget->beginObjectParameters(0);
        }
        const std::uint32_t length = instances->getCount();
        const std::uint32_t stride = instances->getStride();
        const bool transposed = instances->isTransposed();
        for (std::uint64_t first = 0; first < count; first += length)
        {
            const auto batch = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, count - first));
            // Marks just the elements this batch fills, so a short last batch does not upload the
            // whole array. The marking is needed because the loop writes through getData and not
            // through a setter that would do it.
            instances->markDirty(0, batch * stride);
            for (std::uint32_t i = 0; i < batch; ++i)
            {
                CObject* object = entry->m_objects[first + i];
                std::uint8_t* element = instances->getData() + std::uint64_t{i} * stride;
                SMatrix44F matrix;
                // Relative to the camera, so the float matrix keeps its precision far from the
                // world's origin.
                object->getRelativeWorldMatrixF(m_camera, matrix);
                SMatrix44F inverted;
                if (inverse != nullptr)
                {
                    // Copied before the transposition below, so both start from the same matrix
                    // and are transposed independently.
                    inverted = matrix;
                    inverted.invert();
                }
                if (transposed)
                {
                    matrix.transpose();
                    inverted.transpose();
                }
                Deferred::writeBytes(element, world, matrix.m, sizeof(matrix.m));
                Deferred::writeBytes(element, inverse, inverted.m, sizeof(inverted.m));
                if (previous != nullptr)
                {
                    SMatrix44F before;
                    object->getRelativePreviousWorldMatrix(m_camera, before);
                    Deferred::writeBytes(element, previous, before.m, sizeof(before.m));
                }
                // Written as a 32-bit unsigned integer, 0 meaning no atmosphere.
                const std::uint32_t atmosphereID = getAtmosphereID(object->getAtmosphere());
                Deferred::writeBytes(element, atmosphere, &atmosphereID, sizeof(atmosphereID));
            }
            if (instanceTarget != nullptr)
            {
                // Opened per batch, after the instance data is complete and directly before the
                // draw that uses it.
                instanceTarget->beginInstanceParameters(0);
            }
            renderObject->renderInstanced(batch);
            if (instanceTarget != nullptr)
            {
                instanceTarget->endInstanceParameters(0);
            }
        }
        if (instanceTarget != nullptr)
        {
            instanceTarget->endObjectParameters(0);
            instanceTarget->endUserParameters(0);
        }
        renderObject->unbindGeometry();
    }

    // Lights the G-buffer into the targets bound on entry. The pass order matters: the
    // infinite-light or emissive pass resets the target's alpha, the others add to it, and the
    // atmospheres come last because they dim the light already gathered. The targets are read back
    // first and bound again after steps that change them or the depth binding.
    void CDeferredLightPipe::_renderOnScreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        if (camera == nullptr || renderer == nullptr)
        {
            return;
        }
        m_camera = camera;
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        std::uint32_t count = 0;
        CRenderTargetView* targets[Deferred::MaxBoundTargets] = {};
        CRenderTargetView* depth = nullptr;
        renderer->getRenderTargets(Deferred::MaxBoundTargets, count, targets, depth);

        // The full-screen passes skip pixels without geometry by the depth the G-buffer pass wrote, when that is
        // the bound depth and tells geometry from none. A sun program that reads that depth as a texture reads a
        // copy of it meanwhile; where there is none to make, the passes run untested.
        CRenderTargetView* gBufferDepth = m_depthTarget ? m_depthTarget.get() : renderer->getDefaultDepthTarget();
        // Compares the textures and not the views, since two different views may stand for the
        // same depth.
        const bool depthBound = depth != nullptr && gBufferDepth != nullptr &&
                                depth->getTexture() == gBufferDepth->getTexture() && _depthTellsGeometry(*camera);
        // Having the unit g_depthTex is the sign that the infinite-light program reads the scene
        // depth.
        const bool sunReadsDepth = Deferred::findUnit(m_techniques[InfiniteLight].get(), "g_depthTex") !=
                                   CShaderTechnique::InvalidTextureUnit;
        // The starting value is the depth itself, or null when the default depth target is in use;
        // it is replaced below if a copy has to be made.
        m_sunDepth = m_depthTarget != nullptr ? m_depthTarget->getTexture() : nullptr;
        if (sunReadsDepth && depthBound && _infiniteLights().getSize() != 0)
        {
            // A full-screen pass of its own, drawn before the camera's matrices are set.
            m_sunDepth = _copyDepth();
            // The copy was drawn into a target of its own, so the caller's targets have to be put
            // back.
            renderer->setRenderTargets(count, targets, depth);
        }
        const SMatrix44D view = camera->getViewMatrix();
        setCamera(camera, false, false);
        _updateCameraOffset(camera);
        // Taken after setCamera and with the jitter included: positions rebuilt from the depth are
        // right only if this inverts the projection the geometry was drawn with.
        const SMatrix44F inverseProjection = renderer->getJitteredProjectionMatrix().inverse();
        // When the program reads the depth, testing is allowed only with a texture to read. If the
        // copy failed, m_sunDepth is null and the passes run on all pixels.
        m_coveredDepthBound = depthBound && (!sunReadsDepth || m_sunDepth != nullptr);
        // The first infinite light also adds the emissive part. With no such light, this pass does
        // it instead.
        if (_infiniteLights().getSize() == 0)
        {
            _renderEmissiveOnly(view, inverseProjection);
        }
        // Without the covered test the depth is unbound, which leaves the program free to read it
        // as a texture.
        renderer->setRenderTargets(count, targets, m_coveredDepthBound ? depth : nullptr);
        _renderInfiniteLights(view, inverseProjection);
        // Point and spot volumes test against the depth, so it is bound again whatever the
        // infinite lights did.
        renderer->setRenderTargets(count, targets, depth);
        _renderPointLights(view, inverseProjection);
        _renderSpotLights(view, inverseProjection);
        // Made in the offscreen pass as a rule; drawn here only for a probe drawn into since.
        if (_updateImageLightIrradiance())
        {
            // Drawing a cube has changed the bound targets.
            renderer->setRenderTargets(count, targets, depth);
        }
        _renderImageLights(view, inverseProjection);
        // The atmosphere passes read the scene depth too: they test the bound one only while they read the copy.
        m_coveredDepthBound = m_coveredDepthBound && m_sunDepth != nullptr && m_depthTarget != nullptr &&
                              m_sunDepth != m_depthTarget->getTexture();
        // As for the infinite lights: depth stays bound only while the shaders read a different
        // texture.
        renderer->setRenderTargets(count, targets, m_coveredDepthBound ? depth : nullptr);
        _renderAtmospheres(view, inverseProjection);
        renderer->setRenderTargets(count, targets, depth);
        // The flag describes the binding just undone. Leaving it set would make a later
        // _fullScreenDepthState call choose a test against a depth that may not be bound.
        m_coveredDepthBound = false;
    }

    // For a standard projection with a near plane of 0.1 the limit is 0.1 x 16777216 = 1677721.6:
    // a far plane of 100000 gives true, one of 10000000 gives false and the full-screen passes run
    // untested.
    bool CDeferredLightPipe::_depthTellsGeometry(const CCamera& camera) const
    {
        // Reversed depth keeps the clear (0) beyond any distance. A standard projection's depth, 1 - near / z past
        // a few near planes, rounds onto the clear (1) from near x 2^24 on: when that lies within the far plane,
        // the far geometry would pass for none.
        return m_clearDepth == 0.0f ||
               static_cast<double>(camera.getNearPlane()) * 16777216.0 >= static_cast<double>(camera.getFarPlane());
    }

    // Returns a texture holding the current depth, or null when the pipe has no depth target or
    // the copy target cannot be made. It changes the bound target and the fixed states, so the
    // caller must set both again.
    CTexture* CDeferredLightPipe::_copyDepth()
    {
        C3DRenderer* renderer = getRenderer();
        CTexture* source = m_depthTarget != nullptr ? m_depthTarget->getTexture() : nullptr;
        if (source == nullptr)
        {
            return nullptr;
        }
        // The copy is drawn, into a float colour target that the program reads as it reads the depth: copying the
        // depth target itself would make the driver wait until everything drawn into it has been drawn.
        CTexture* copy = m_depthCopy != nullptr ? m_depthCopy->getTexture() : nullptr;
        // The copy target is kept between frames and made anew when the depth changes size, so
        // texels always match one to one.
        if (copy == nullptr || copy->getWidth() != source->getWidth() || copy->getHeight() != source->getHeight())
        {
            m_depthCopy =
                PostPasses::createTarget(renderer, source->getWidth(), source->getHeight(), PostPasses::FormatR32F);
            copy = m_depthCopy != nullptr ? m_depthCopy->getTexture() : nullptr;
            if (copy == nullptr)
            {
                return nullptr;
            }
        }
        // Each pixel reads its own texel, unfiltered and unchanged: loaded by the copy program, else read by the
        // immediate mode's at the texel's centre.
        const TTexFilter filter = source->getFilter();
        // Changed for the length of the draw; the previous filter is put back below for the
        // texture's other users.
        source->setFilter(TTexFilter::Point);
        // The three resets keep blending, culling or depth tests left by an earlier pass from
        // altering the copied values.
        renderer->resetBlendState();
        renderer->resetRasterState();
        renderer->resetDepthStencilState();
        PostPasses::draw(renderer, m_copyDepthTechnique.get(), m_depthCopy.get(), source);
        source->setFilter(filter);
        return copy;
    }

    // Belongs together with _renderFullScreenLight: both follow m_coveredDepthBound, so the
    // not-equal test is always paired with a quad at the clear depth.
    CDepthStencilStateBlock* CDeferredLightPipe::_fullScreenDepthState() const
    {
        return m_coveredDepthBound ? m_depthCovered.get() : m_depthOff.get();
    }

    // With the test on, the quad lies at the clear depth, 1 for standard and 0 for reversed depth,
    // and so misses pixels without geometry. With the test off its depth does not matter.
    void CDeferredLightPipe::_renderFullScreenLight()
    {
        getRenderer()->renderFullScreenQuad(0, m_coveredDepthBound ? m_clearDepth : 0.0f);
    }

    // Writes the matrices that lead from the screen to view space and on to the world. The view
    // matrix is the renderer's current one, so setCamera must come first. The technique must not
    // be null.
    void CDeferredLightPipe::_setViewConstants(CShaderTechnique* technique, const SMatrix44F& inverseProjection)
    {
        C3DRenderer* renderer = getRenderer();
        Deferred::setMatrix(technique->findConstant(m_camInvProjID), inverseProjection);
        CShaderConstant* inverseView = technique->findConstant(m_camInvViewID);
        // Raises before the write if the shader declares this constant with another type.
        Deferred::requireType(inverseView, TShaderConstantType::Float4x4, 64);
        Deferred::setMatrix(inverseView, renderer->getViewMatrix().inverse());
        if (CShaderConstant* screen = technique->findConstant(m_screenSizeID))
        {
            SViewport viewport;
            renderer->getViewport(viewport);
            // The size of one pixel in texture coordinates: a 1920 x 1080 viewport gives about
            // 0.000521 and 0.000926. The viewport must not be empty.
            screen->setVector4(SVec4DF(1.0f / viewport.m_width, 1.0f / viewport.m_height, 0.0f, 0.0f));
        }
    }

    // Returns a reference, so the empty list is static and stays valid after the call. Callers can
    // loop over the result without testing the visibility pipe.
    const CArray<SRenderInfiniteLight>& CDeferredLightPipe::_infiniteLights() const
    {
        static const CArray<SRenderInfiniteLight> none;
        return m_visibilityPipe != nullptr ? m_visibilityPipe->getRenderLists().getInfiniteLights() : none;
    }

    // Sets the camera anew because earlier full-screen quads replace the renderer's matrices, and
    // does so before _setViewConstants reads them. The technique stays attached; the caller has to
    // detach it.
    void CDeferredLightPipe::_beginLightPass(CShaderTechnique* technique, const SMatrix44F& inverseProjection)
    {
        setCamera(m_camera, true, true);
        _updateCameraOffset(m_camera);
        m_camera->updateTransform();
        getRenderer()->attachTechnique(technique);
        _setViewConstants(technique, inverseProjection);
    }

    // Takes the place of the first infinite light as the pass that resets the target's alpha,
    // hence the same blend state.
    void CDeferredLightPipe::_renderEmissiveOnly(const SMatrix44D&, const SMatrix44F&)
    {
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* technique = m_techniques[EmissiveOnly].get();
        if (technique == nullptr)
        {
            return;
        }
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setDepthStencilState(_fullScreenDepthState(), 0);
        renderer->setRasterState(m_rasterCullBack.get());
        renderer->setBlendState(m_blendFirst.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->attachTechnique(technique);
        const Deferred::SGBufferUnits units(renderer, technique, m_gBuffer);
        _renderFullScreenLight();
        units.unbind(renderer);
        renderer->detachTechnique();
    }

    // Draws one full-screen quad per infinite light. Atmosphere data, view constants, occluders
    // and the G-buffer are set once; direction, colour, cascades and blend state are set for each
    // light. With an empty list it goes through the setup and draws nothing.
    void CDeferredLightPipe::_renderInfiniteLights(const SMatrix44D& view, const SMatrix44F& inverseProjection)
    {
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* technique = m_techniques[InfiniteLight].get();
        if (technique == nullptr)
        {
            return;
        }
        setCamera(m_camera, true, true);
        _updateCameraOffset(m_camera);
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setDepthStencilState(_fullScreenDepthState(), 0);
        renderer->setRasterState(m_rasterCullBack.get());
        renderer->attachTechnique(technique);

        CShaderConstant* shadowViews = technique->findConstant(m_lightShadowViewID);
        CShaderConstant* shadowProps = technique->findConstant(m_lightShadowPropsID);
        if (shadowViews != nullptr)
        {
            // The whole array is marked before the partial writes in the light loop: 8 matrices of
            // 64 bytes are 512 bytes.
            shadowViews->markDirty(0, Deferred::CascadeSlots * 64);
        }
        if (shadowProps != nullptr)
        {
            // Likewise 8 vectors of 16 bytes, 128 in all.
            shadowProps->markDirty(0, Deferred::CascadeSlots * 16);
        }

        const Deferred::SAtmosphereArrayIDs& atmosphereIDs = Deferred::atmosphereArrayIDs();
        CShaderConstant* radius = technique->findConstant(atmosphereIDs.m_radius);
        CShaderConstant* params = technique->findConstant(atmosphereIDs.m_params);
        CShaderConstant* betaR = technique->findConstant(atmosphereIDs.m_betaR);
        CShaderConstant* betaMEx = technique->findConstant(atmosphereIDs.m_betaMEx);
        for (CShaderConstant* array : {radius, params, betaR, betaMEx})
        {
            if (array != nullptr)
            {
                // 16 vectors of 16 bytes: the full 256 bytes, also when fewer atmospheres are
                // visible.
                array->markDirty(0, Deferred::AtmosphereSlots * 16);
            }
        }
        const std::uint64_t atmospheres = m_visibleAtmospheres.getSize();
        // The radius array decides for all four: a program without it gets none of the other
        // atmosphere arrays either.
        if (radius != nullptr)
        {
            for (std::uint64_t i = 0; i < atmospheres; ++i)
            {
                CAtmosphereObject* atmosphere = m_visibleAtmospheres[i];
                if (atmosphere->getAtmosphereType() != CAtmosphereObject::TAtmosphereType::Scattering)
                {
                    // Detached before raising, so the exception does not leave this technique
                    // attached for whoever draws next.
                    renderer->detachTechnique();
                    ORVANE_RAISE(CInvalidArgumentException, "Invalid type of atmosphere object\n");
                }
                const auto ground = static_cast<float>(atmosphere->getPlanetRadius());
                const auto top = static_cast<float>(atmosphere->getPlanetRadius() + atmosphere->getThickness());
                // Counts from 0, whereas the number in the G-buffer is one higher because 0 there
                // means no atmosphere.
                const auto index = static_cast<std::uint32_t>(i);
                // A planet of radius 6000 with 100 of air gives (6000, 6100, 6101, 0).
                const SVec4DF radiusValue(ground, top, top + 1.0f, 0.0f);
                radius->setVector4Array(&radiusValue, index, 1);
                if (params != nullptr)
                {
                    const SVec4DF value(atmosphere->getRayleighHeight(), atmosphere->getMieHeight(),
                                        atmosphere->getMieG(), 1.0f);
                    params->setVector4Array(&value, index, 1);
                }
                if (betaR != nullptr)
                {
                    const SVec4DF value = Deferred::vec4(atmosphere->getRayleighScattering(), 0.0f);
                    betaR->setVector4Array(&value, index, 1);
                }
                if (betaMEx != nullptr)
                {
                    const SVec4DF value = Deferred::vec4(atmosphere->getMieExtinction(), 0.0f);
                    betaMEx->setVector4Array(&value, index, 1);
                }
            }
        }

        _setViewConstants(technique, inverseProjection);
        _setLightOccluders(technique, m_visibilityPipe.get());
        const std::uint32_t depthUnit = Deferred::findUnit(technique, "g_depthTex");
        // Either the copy or the depth itself. In the second case _renderOnScreen has arranged
        // that the same depth is not bound for testing if the program reads it.
        Deferred::bindUnit(renderer, depthUnit, m_sunDepth);
        const Deferred::SGBufferUnits units(renderer, technique, m_gBuffer);

        // The planet-space view of every visible atmosphere is the same for every light.
        SMatrix44F toPlanet[Deferred::AtmosphereSlots];
        // Computed before the light loop, since it depends on the camera and the planet but not on
        // the light.
        for (std::uint64_t j = 0; j < atmospheres; ++j)
        {
            CTransformNode::getMatrixRelativeTo(m_visibleAtmospheres[j], toPlanet[j], m_camera);
        }
        CShaderConstant* direction = technique->findConstant(m_viewSpaceLightDirectionID);
        CShaderConstant* properties = technique->findConstant(m_lightPropertiesID);
        CShaderConstant* properties2 = technique->findConstant(m_lightProperties2ID);
        CShaderConstant* shadowMode = technique->findConstant(m_shadowModeID);
        CShaderConstant* hasEmissive = technique->findConstant(m_hasEmissiveID);
        CShaderConstant* viewToPlanet = technique->findConstant(m_viewToPlanetID);
        CShaderConstant* lightDirPlanet = technique->findConstant(m_lightDirPlanetID);
        const std::uint32_t shadowUnit = Deferred::findUnit(technique, "_orvane_lightShadowMap");
        CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
        CTexture* defaultShadowMap = manager != nullptr ? manager->getDefaultShadowMap() : nullptr;

        const CArray<SRenderInfiniteLight>& lights = _infiniteLights();
        for (std::uint64_t c = 0; c < lights.getSize(); ++c)
        {
            const SRenderInfiniteLight& light = lights[c];
            // The view-space direction is kept because the planet-space directions below are
            // derived from it.
            const SVec3DF viewDirection = Deferred::writeInfiniteLight(direction, properties, light, view);
            if (properties2 != nullptr)
            {
                properties2->setVector4(light.m_parameters);
            }
            if (shadowMode != nullptr)
            {
                shadowMode->setInt(light.m_cascadeCount);
            }
            if (hasEmissive != nullptr)
            {
                // The emissive part belongs to the surface and not to a light, so it is added with
                // the first light alone. Setting it for each would count it as often as there are
                // lights.
                hasEmissive->setBool(c == 0 ? 1u : 0u);
            }
            if (viewToPlanet != nullptr)
            {
                viewToPlanet->markDirty(0, Deferred::AtmosphereSlots * 64);
            }
            if (lightDirPlanet != nullptr)
            {
                lightDirPlanet->markDirty(0, Deferred::AtmosphereSlots * 16);
            }
            for (std::uint64_t j = 0; j < atmospheres; ++j)
            {
                const auto index = static_cast<std::uint32_t>(j);
                if (viewToPlanet != nullptr)
                {
                    viewToPlanet->setMatrix44Array(&toPlanet[j], index, 1);
                }
                if (lightDirPlanet != nullptr)
                {
                    // The matrix leads from view to planet space, so it takes the direction
                    // already turned into view space, not the world one.
                    const SVec4DF value = Deferred::vec4(toPlanet[j].rotateVector(SVec3DD(viewDirection)), 0.0f);
                    lightDirPlanet->setVector4Array(&value, index, 1);
                }
            }
            // The first light resets the target's alpha, the following ones add to what it left.
            renderer->setBlendState(c == 0 ? m_blendFirst.get() : m_blendAdd.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));

            if (shadowUnit != CShaderTechnique::InvalidTextureUnit)
            {
                // Keeps the index within the light's arrays: a negative count becomes 0 and one
                // above 8 becomes 8.
                const auto cascades = static_cast<std::uint32_t>(
                    std::clamp<std::int32_t>(light.m_cascadeCount, 0, Deferred::CascadeSlots));
                // Goes through all eight slots for each light, so that a light with fewer cascades
                // does not see the maps or matrices of the one before.
                for (std::uint32_t k = 0; k < Deferred::CascadeSlots; ++k)
                {
                    if (k < cascades)
                    {
                        // The maps are an array in the shader, so cascade k sits k units after the
                        // first.
                        Deferred::bindUnit(renderer, shadowUnit + k, light.m_shadowMaps[k].get());
                        if (shadowViews != nullptr)
                        {
                            // A copy, because the render list is constant and the same light's
                            // matrix must not be transposed twice.
                            SMatrix44F matrix = light.m_shadowMatrices[k];
                            if (shadowViews->isTransposed())
                            {
                                matrix.transpose();
                            }
                            shadowViews->setMatrix44Array(&matrix, k, 1);
                        }
                        if (shadowProps != nullptr)
                        {
                            shadowProps->setVector4Array(&light.m_cascadeParameters[k], k, 1);
                        }
                    }
                    else
                    {
                        // A slot without a cascade still gets a valid texture when the pipe
                        // manager has a default one.
                        Deferred::bindUnit(renderer, shadowUnit + k, defaultShadowMap);
                        if (shadowViews != nullptr)
                        {
                            shadowViews->setMatrix44Array(&m_nullShadowMatrix, k, 1);
                        }
                    }
                }
            }
            _renderFullScreenLight();
            if (shadowUnit != CShaderTechnique::InvalidTextureUnit)
            {
                // Released after each light's quad, so no shadow map is still bound for reading
                // when it is next rendered into.
                for (std::uint32_t k = 0; k < Deferred::CascadeSlots; ++k)
                {
                    Deferred::unbindUnit(renderer, shadowUnit + k);
                }
            }
        }
        units.unbind(renderer);
        Deferred::unbindUnit(renderer, depthUnit);
        renderer->detachTechnique();
    }

    // Per light of a local-light pass: the volume's states, depth-tested only from clearly outside.
    void CDeferredLightPipe::_setVolumeStates(const SSphere3DD& bounds, double outsideFactor, SVec3DD& centre)
    {
        C3DRenderer* renderer = getRenderer();
        // Subtracted in double precision before anything is narrowed to float. The caller gets the
        // centre back to place its mesh.
        centre = bounds.center - m_camera->getWorldPosition();
        const double r = bounds.radius;
        // Both sides are squared, which saves the root: with radius 10 and factor 2.5 the camera
        // counts as outside beyond the root of 250, about 15.8.
        if (centre.x * centre.x + centre.y * centre.y + centre.z * centre.z > outsideFactor * r * r)
        {
            renderer->setDepthStencilState(m_depthTest.get(), 0);
            renderer->setRasterState(m_rasterCullBack.get());
        }
        else
        {
            // From inside, the back faces; tested against the depth unless the volume reaches past the far plane,
            // where its faces are clipped away.
            const double reach = std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z) + r;
            // Reach is the farthest point of the volume. With the centre 90 away, radius 20 and a
            // far plane of 100 it is 110, above 99, so the test is switched off and the light is
            // drawn without it.
            const bool inFront = reach < 0.99 * static_cast<double>(m_camera->getFarPlane());
            renderer->setDepthStencilState(inFront ? m_depthInside.get() : m_depthOff.get(), 0);
            renderer->setRasterState(m_rasterCullFront.get());
        }
    }

    // Fills the constants that point and spot lights have in common; those a shader does not
    // declare are passed over. The position goes into the constant that holds the direction for an
    // infinite light.
    void CDeferredLightPipe::_writeLocalLight(CShaderTechnique* technique, const SVec4DF& position,
                                              const SVec4DF& properties, const SVec4DF& parameters, bool castShadows,
                                              const SVec4DF& shadowParameters, const SMatrix44F& shadowMatrix)
    {
        // Compared first: an unchanged position leaves the buffer clean.
        if (CShaderConstant* constant = technique->findConstant(m_viewSpaceLightDirectionID))
        {
            // Raises on a constant of another type before a position is written into it.
            Deferred::requireType(constant, TShaderConstantType::Float4, 16);
            constant->setVector4(position);
        }
        if (CShaderConstant* constant = technique->findConstant(m_lightPropertiesID))
        {
            constant->setVector4(properties);
        }
        if (CShaderConstant* constant = technique->findConstant(m_lightProperties2ID))
        {
            constant->setVector4(parameters);
        }
        if (CShaderConstant* constant = technique->findConstant(m_shadowModeID))
        {
            // Just 0 or 1 here, whereas the infinite lights send their number of cascades through
            // the same constant.
            constant->setInt(castShadows ? 1 : 0);
        }
        if (CShaderConstant* constant = technique->findConstant(m_lightShadowPropsID))
        {
            constant->setVector4(shadowParameters);
        }
        Deferred::setMatrix(technique->findConstant(m_lightShadowViewID), shadowMatrix);
    }

    // The loop shared by point and spot lights. For each light it writes the constants, binds the
    // shadow map, chooses the states by the camera's distance and then calls draw, which must set
    // the world matrix and render the volume. The technique must not be null; it is attached and
    // detached here.
    template <typename TRecord, typename TDraw>
    void CDeferredLightPipe::_renderLocalLights(CShaderTechnique* technique, const CArray<TRecord>& lights,
                                                const SMatrix44D& view, const SMatrix44F& inverseProjection,
                                                double outsideFactor, TDraw draw)
    {
        C3DRenderer* renderer = getRenderer();
        // Adding from the first light on, since the infinite or emissive pass has already started
        // the target.
        renderer->setBlendState(m_blendAdd.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        _beginLightPass(technique, inverseProjection);
        const Deferred::SGBufferUnits units(renderer, technique, m_gBuffer);
        const std::uint32_t shadowUnit = Deferred::findUnit(technique, "_orvane_lightShadowMap");
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            const TRecord& light = lights[i];
            // Transformed in double precision and narrowed afterwards, so distant world positions
            // lose little.
            _writeLocalLight(technique, Deferred::vec4(view.transformPoint(light.m_position), 0.0f),
                             Deferred::localProperties(light), light.m_parameters, light.m_castShadows,
                             light.m_shadowParameters, light.m_shadowMatrix);
            Deferred::bindUnit(renderer, shadowUnit, light.m_shadowMap.get());
            SVec3DD centre;
            _setVolumeStates(light.m_bounds, outsideFactor, centre);
            draw(light, centre);
            // Released before the next light binds its own map.
            Deferred::unbindUnit(renderer, shadowUnit);
        }
        units.unbind(renderer);
        renderer->detachTechnique();
    }

    void CDeferredLightPipe::_renderPointLights(const SMatrix44D& view, const SMatrix44F& inverseProjection)
    {
        CShaderTechnique* technique = m_techniques[PointLight].get();
        if (technique == nullptr || m_visibilityPipe == nullptr || m_sphereMesh == nullptr ||
            m_visibilityPipe->getRenderLists().getPointLights().getSize() == 0)
        {
            return;
        }
        C3DRenderer* renderer = getRenderer();
        // One mesh serves all point lights, so it is bound once around the whole loop.
        m_sphereMesh->bind();
        _renderLocalLights(technique, m_visibilityPipe->getRenderLists().getPointLights(), view, inverseProjection,
                           Deferred::PointOutsideFactor,
                           [&](const SRenderPointLight& light, const SVec3DD& centre)
                           {
                               // The unit sphere is scaled to the light's bounds and moved to its
                               // centre relative to the camera. The falloff uses m_radius instead,
                               // so the bounds decide just which pixels are shaded.
                               renderer->setWorldMatrix(Deferred::scaleTranslate(
                                   SVec3DF(static_cast<float>(light.m_bounds.radius)), SVec3DF(centre)));
                               m_sphereMesh->render();
                           });
        m_sphereMesh->unbind();
    }

    void CDeferredLightPipe::_renderSpotLights(const SMatrix44D& view, const SMatrix44F& inverseProjection)
    {
        CShaderTechnique* technique = m_techniques[SpotLight].get();
        if (technique == nullptr || m_visibilityPipe == nullptr ||
            m_visibilityPipe->getRenderLists().getSpotLights().getSize() == 0)
        {
            return;
        }
        // Looked up once before the loop; the lambda writes it for each light.
        CShaderConstant* spotDirection = technique->findConstant(m_spotLightDirectionID);
        const SVec3DD cameraPosition = m_camera->getWorldPosition();
        _renderLocalLights(technique, m_visibilityPipe->getRenderLists().getSpotLights(), view, inverseProjection,
                           Deferred::SpotOutsideFactor,
                           [&](const SRenderSpotLight& light, const SVec3DD&)
                           {
                               if (spotDirection != nullptr)
                               {
                                   // The second cone value travels in the fourth component, next
                                   // to the direction; the first went with the colour.
                                   spotDirection->setVector4(
                                       Deferred::vec4(view.rotateVector(light.m_direction), light.m_cone.y));
                               }
                               // The centre is not used for spot lights, because their volume is
                               // built from the frustum's corners.
                               _renderSpotVolume(light.m_frustum, cameraPosition, light.m_coverage);
                           });
    }

    // Draws the light's pyramid itself when it covers much of the screen, or else a box around it.
    // The box takes in more pixels outside the cone but reuses a ready mesh, while the pyramid is
    // sent vertex by vertex.
    void CDeferredLightPipe::_renderSpotVolume(const CPerspectiveFrustum& frustum, const SVec3DD& cameraPosition,
                                               float coverage)
    {
        C3DRenderer* renderer = getRenderer();
        // The apex, then the far corners in order around the rectangle.
        SVec3DF points[5];
        const unsigned int corners[5] = {0, 5, 6, 7, 8};
        for (int i = 0; i < 5; ++i)
        {
            // The camera's position is subtracted in double precision first, so the float vertices
            // stay accurate far from the origin.
            points[i] = SVec3DF(frustum.getCorner(corners[i]) - cameraPosition);
        }
        if (coverage >= Deferred::PyramidCoverage)
        {
            // Four triangles with the apex 0 form the sides, the last two close the far end. All
            // are wound alike, each shared edge running in opposite directions (3 to 0 in the
            // first, 0 to 3 in the fourth). This must be kept, since _setVolumeStates culls by
            // facing.
            static constexpr int Triangles[6][3] = {{4, 3, 0}, {1, 0, 2}, {0, 1, 4}, {3, 2, 0}, {4, 1, 2}, {4, 2, 3}};
            // The points are already relative to the camera, so no further transform is needed.
            renderer->setWorldMatrix(SMatrix44F());
            renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
            for (const auto& triangle : Triangles)
            {
                for (int corner : triangle)
                {
                    renderer->setVertexPosition(points[corner]);
                    renderer->emitVertex();
                }
            }
            renderer->endPrimitive();
            return;
        }
        if (m_boxMesh == nullptr)
        {
            return;
        }
        // Starts beyond reach, so the first point replaces both limits. This holds while
        // camera-relative coordinates stay within 1e11.
        SVec3DF minimum(1e11f, 1e11f, 1e11f);
        SVec3DF maximum(-1e11f, -1e11f, -1e11f);
        for (const SVec3DF& point : points)
        {
            minimum = SVec3DF(std::min(minimum.x, point.x), std::min(minimum.y, point.y), std::min(minimum.z, point.z));
            maximum = SVec3DF(std::max(maximum.x, point.x), std::max(maximum.y, point.y), std::max(maximum.z, point.z));
        }
        // Half the extent as scale and the middle as position, for a cube from -1 to 1. Limits of
        // (0, 0, -10) and (4, 6, 0) give scale (2, 3, 5) at (2, 3, -5).
        renderer->setWorldMatrix(Deferred::scaleTranslate(0.5f * (maximum - minimum), 0.5f * (maximum + minimum)));
        m_boxMesh->bind();
        m_boxMesh->render();
        m_boxMesh->unbind();
    }

    // Adds one full-screen quad per light probe. The irradiance cubes it reads must be up to date,
    // which is why _renderOnScreen calls _updateImageLightIrradiance just before.
    void CDeferredLightPipe::_renderImageLights(const SMatrix44D&, const SMatrix44F& inverseProjection)
    {
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* technique = m_techniques[ImageLight].get();
        if (technique == nullptr || m_visibilityPipe == nullptr)
        {
            return;
        }
        const CArray<SRenderImageLight>& lights = m_visibilityPipe->getRenderLists().getImageLightRecords();
        if (lights.getSize() == 0)
        {
            return;
        }
        renderer->setDepthStencilState(_fullScreenDepthState(), 0);
        renderer->setRasterState(m_rasterCullBack.get());
        renderer->setBlendState(m_blendAdd.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        _beginLightPass(technique, inverseProjection);
        static const std::uint32_t anglesID = hashString("_orvane_iblSampleAngles");
        // The sample set is the same for all probes and is sent once; the number of samples used
        // and the weight follow for each probe.
        CImageLightIrradiance::setSampleConstants(technique->findConstant(m_iblRandomNumbersID),
                                                  technique->findConstant(anglesID), m_iblSamples);
        const Deferred::SGBufferUnits units(renderer, technique, m_gBuffer);
        CShaderConstant* weight = technique->findConstant(m_iblWeightID);
        CShaderConstant* sampleCount = technique->findConstant(m_numSamplesID);
        const std::uint32_t probeUnit = Deferred::findUnit(technique, "_orvane_lightProbe");
        const std::uint32_t irradianceUnit = Deferred::findUnit(technique, "_orvane_iblIrradiance");
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            CTexture* texture = lights[i].m_texture.get();
            if (texture == nullptr)
            {
                // The index still advances, so it keeps matching the cube made for the same
                // position in the list.
                continue;
            }
            texture->setAddressMode(TTexAddressMode::Clamp);
            // Capped as in _updateImageLightIrradiance, so the cube and this pass work with the
            // same number of samples and the same weight.
            const std::uint32_t n = std::min(lights[i].m_sampleCount, ImageLightSampleCount);
            if (weight != nullptr)
            {
                weight->setFloat(imageLightWeight(texture->getWidth(), texture->getHeight(), n));
            }
            if (sampleCount != nullptr)
            {
                sampleCount->setInt(static_cast<std::int32_t>(n));
            }
            Deferred::bindUnit(renderer, probeUnit, texture);
            // Cubes are kept by position in the render list, the index under which they were
            // updated.
            Deferred::bindUnit(renderer, irradianceUnit, m_irradiance.getCube(static_cast<std::uint32_t>(i)));
            _renderFullScreenLight();
            Deferred::unbindUnit(renderer, irradianceUnit);
            Deferred::unbindUnit(renderer, probeUnit);
            // The quad took the matrices; the next light's constants are the camera's again.
            setCamera(m_camera, true, true);
        }
        units.unbind(renderer);
        renderer->detachTechnique();
    }

    // Brings the irradiance cube of each probe up to date and returns whether at least one was
    // drawn. On true the bound targets have changed and the caller has to set them again.
    bool CDeferredLightPipe::_updateImageLightIrradiance()
    {
        if (m_visibilityPipe == nullptr || !m_techniques[ImageLight])
        {
            return false;
        }
        // The counter is compared before and after, so the loop need not track which updates
        // really drew something.
        const std::uint32_t before = m_irradiance.getUpdateCount();
        const CArray<SRenderImageLight>& lights = m_visibilityPipe->getRenderLists().getImageLightRecords();
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            if (CTexture* texture = lights[i].m_texture.get())
            {
                const std::uint32_t n = std::min(lights[i].m_sampleCount, ImageLightSampleCount);
                m_irradiance.update(static_cast<std::uint32_t>(i), texture, m_iblSamples, n,
                                    imageLightWeight(texture->getWidth(), texture->getHeight(), n));
            }
        }
        return m_irradiance.getUpdateCount() != before;
    }

    // Half the base-2 logarithm of the texels per sample. A 1024 x 512 probe with 32 samples has
    // 524288 / 32 = 16384 texels each, log2 is 14 and the result 7; a texel of mip level 7 covers
    // 128 x 128, which is again 16384.
    float CDeferredLightPipe::imageLightWeight(std::uint32_t width, std::uint32_t height, std::uint32_t samples)
    {
        // A sample count of 0 is treated as 1 to avoid a division by zero. The product is formed
        // in double precision, so large sizes do not overflow 32 bits.
        const double texels = static_cast<double>(width) * static_cast<double>(height) / std::max(1u, samples);
        return 0.5f * static_cast<float>(std::log(texels)) / Deferred::Ln2;
    }

    // Draws a sphere around each visible planet, first to dim what lies behind the air and then to
    // add the light the air scatters. Atmospheres follow each other in list order, so the second
    // also dims what the first has added. Both programs are required; with one missing nothing is
    // drawn.
    void CDeferredLightPipe::_renderAtmospheres(const SMatrix44D& view, const SMatrix44F& inverseProjection)
    {
        C3DRenderer* renderer = getRenderer();
        CShaderTechnique* extinction = m_techniques[AtmosphereExtinction].get();
        CShaderTechnique* inscattering = m_techniques[AtmosphereInscattering].get();
        if (m_visibleAtmospheres.getSize() == 0 || m_sphereMesh == nullptr || extinction == nullptr ||
            inscattering == nullptr)
        {
            return;
        }
        setCamera(m_camera, true, true);
        _updateCameraOffset(m_camera);
        const SVec3DD cameraPosition = m_camera->getWorldPosition();
        m_sphereMesh->bind();
        CPipeManager* manager = m_scene != nullptr ? m_scene->getPipeManager() : nullptr;
        CTexture* white = manager != nullptr ? manager->getDefaultWhiteTexture() : nullptr;
        // White stands in until a ring occluder with a texture is found; the first one in the list
        // is the one looked at.
        CTexture* ringTexture = white;
        if (m_visibilityPipe != nullptr)
        {
            const CArray<CRefPtr<CLightOccluder>>& rings =
                m_visibilityPipe->getRenderLists().getOccluders(CRenderLists::RingOccluders);
            if (rings.getSize() > 0 && static_cast<CRingLightOccluder*>(rings[0].get())->getTexture() != nullptr)
            {
                ringTexture = static_cast<CRingLightOccluder*>(rings[0].get())->getTexture();
            }
        }
        CTexture* volumetric = m_volLightTexture != nullptr ? m_volLightTexture.get() : white;
        // While the real depth is bound for testing, the shaders read the copy. Otherwise they
        // read the depth itself, which _renderOnScreen has then unbound.
        CTexture* sceneDepth = m_coveredDepthBound ? m_sunDepth
                                                   : (m_depthTarget != nullptr ? m_depthTarget->getTexture() : nullptr);
        // Both passes change only pixels whose surface lies in the atmosphere. With the depth bound, every
        // fragment of the sphere lies at the cleared depth, so the covered test rejects the sky's pixels before
        // shading them, as it does for the full-screen passes.
        SViewport viewport;
        renderer->getViewport(viewport);
        if (m_coveredDepthBound)
        {
            // With both limits equal, each fragment gets the clear depth whatever the sphere's own
            // distance, which is what the not-equal test expects. The original viewport is kept to
            // be put back at the end.
            SViewport atClear = viewport;
            atClear.m_minDepth = m_clearDepth;
            atClear.m_maxDepth = m_clearDepth;
            renderer->setViewport(atClear);
        }

        for (std::uint64_t i = 0; i < m_visibleAtmospheres.getSize(); ++i)
        {
            CAtmosphereObject* atmosphere = m_visibleAtmospheres[i];
            const auto number = static_cast<std::int32_t>(i);
            SMatrix44F toPlanet;
            CTransformNode::getMatrixRelativeTo(atmosphere, toPlanet, m_camera);
            // A planet of radius 6000 with 100 of air gets a sphere of 6000 + 15 x 100 = 7500,
            // well outside the top of the air at 6100.
            const auto scale = static_cast<float>(atmosphere->getPlanetRadius() + 15.0 * atmosphere->getThickness());
            renderer->setWorldMatrix(
                Deferred::scaleTranslate(SVec3DF(scale), SVec3DF(atmosphere->getWorldPosition() - cameraPosition)));

            // Extinction: the target is multiplied by what the air lets through.
            renderer->setBlendState(m_blendMultiply.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            renderer->setDepthStencilState(_fullScreenDepthState(), 0);
            // Drawing the back faces shades each pixel once, whether the camera is inside the
            // sphere or outside it. This and the depth state also serve the in-scattering draws
            // below, which set neither.
            renderer->setRasterState(m_rasterCullFront.get());
            renderer->attachTechnique(extinction);
            _setAtmosphereConstants(extinction, atmosphere, number, toPlanet, inverseProjection);
            const std::uint32_t extinctionDepth = Deferred::findUnit(extinction, "g_depthTex");
            Deferred::bindUnit(renderer, extinctionDepth, sceneDepth);
            {
                const Deferred::SGBufferUnits units(renderer, extinction, m_gBuffer);
                m_sphereMesh->render();
                units.unbind(renderer);
            }
            Deferred::unbindUnit(renderer, extinctionDepth);
            // Undoes the bindTables call inside _setAtmosphereConstants and needs the technique it
            // was bound for.
            atmosphere->unbindTables(extinction);
            renderer->detachTechnique();

            // In-scattering, once per infinite light.
            renderer->setBlendState(m_blendAdd.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            // Must follow the extinction pass: light scattered towards the camera would otherwise
            // be dimmed by the same air a second time.
            renderer->attachTechnique(inscattering);
            _setLightOccluders(inscattering, m_visibilityPipe.get());
            const std::uint32_t ringUnit = Deferred::findUnit(inscattering, "_orvane_lightoccring_tex");
            const std::uint32_t volumetricUnit = Deferred::findUnit(inscattering, "_orvane_volLight_tex");
            Deferred::bindUnit(renderer, ringUnit, ringTexture);
            Deferred::bindUnit(renderer, volumetricUnit, volumetric);
            _setAtmosphereConstants(inscattering, atmosphere, number, toPlanet, inverseProjection);
            const std::uint32_t depthUnit = Deferred::findUnit(inscattering, "g_depthTex");
            Deferred::bindUnit(renderer, depthUnit, sceneDepth);
            const Deferred::SGBufferUnits units(renderer, inscattering, m_gBuffer);
            CShaderConstant* direction = inscattering->findConstant(m_viewSpaceLightDirectionID);
            CShaderConstant* planetDirection = inscattering->findConstant(m_lightDirPlanetID);
            CShaderConstant* properties = inscattering->findConstant(m_lightPropertiesID);
            const CArray<SRenderInfiniteLight>& lights = _infiniteLights();
            // With no infinite light the loop is empty, and the atmosphere just dims the picture.
            for (std::uint64_t c = 0; c < lights.getSize(); ++c)
            {
                const SVec3DF viewDirection = Deferred::writeInfiniteLight(direction, properties, lights[c], view);
                if (planetDirection != nullptr)
                {
                    // Turned from view to planet space with the same matrix the shader got for
                    // positions.
                    planetDirection->setVector4(Deferred::vec4(toPlanet.rotateVector(SVec3DD(viewDirection)), 0.0f));
                }
                m_sphereMesh->render();
            }
            units.unbind(renderer);
            Deferred::unbindUnit(renderer, depthUnit);
            Deferred::unbindUnit(renderer, volumetricUnit);
            Deferred::unbindUnit(renderer, ringUnit);
            atmosphere->unbindTables(inscattering);
            renderer->detachTechnique();
        }
        m_sphereMesh->unbind();
        // Put back in both cases; if the depth was not bound, this sets the viewport that was
        // already there.
        renderer->setViewport(viewport);
    }

    // Sets up what both atmosphere programs share. The technique must be attached and the camera
    // set. It leaves the atmosphere's tables bound, so the caller has to call unbindTables after
    // drawing.
    void CDeferredLightPipe::_setAtmosphereConstants(CShaderTechnique* technique, CAtmosphereObject* atmosphere,
                                                     std::int32_t number, const SMatrix44F& toPlanet,
                                                     const SMatrix44F& inverseProjection)
    {
        if (CShaderConstant* id = technique->findConstant(m_atmoIDID))
        {
            // The index counted from 0; getAtmosphereID writes the same index plus one into the
            // G-buffer.
            id->setInt(number);
        }
        _setViewConstants(technique, inverseProjection);
        CShaderConstant* viewToPlanet = technique->findConstant(m_viewToPlanetID);
        // Raises before the write if the shader declares something other than a matrix.
        Deferred::requireType(viewToPlanet, TShaderConstantType::Float4x4, 64);
        Deferred::setMatrix(viewToPlanet, toPlanet);
        atmosphere->setShaderConstants(technique);
        atmosphere->bindTables(technique);
    }
} // namespace Orvane::Engine
