// Writes the game's compiled materials ("cmat", their shaders embedded): under "<folder>/Textures" the trade routes'
// ribbon material and the named instance the client copies for every ribbon ("mati"), under "<folder>/Particles"
// the warp tunnel's material, which the tunnel mesh names, under "<folder>/Materials" the ships' lit hull material,
// which the hull meshes name, and under "<folder>/Particles/Effects" the glows the game's particle effects are drawn
// with. The table of contents of the game data registers them. Compiled with the engine's material compiler on the Direct3D 11 stand-in's first
// adapter, for the depth mode given. Run by Data/Dev/make_game_materials.sh; built with the tests, never shipped.
#include "IKernel/Tools/ToolFiles.h"
#include "IDX11Renderer/Tools/DX11ToolRun.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCameraDistance.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Tools::save;

namespace
{
    constexpr int C_SHADER_MODEL = 5;
    // Inputs of a standard material target.
    constexpr std::uint32_t C_DIFFUSE = 0;
    constexpr std::uint32_t C_SPECULAR = 2;
    constexpr std::uint32_t C_EMISSIVE = 4;
    constexpr std::uint32_t C_TRANSPARENCY = 8;
    constexpr std::uint32_t C_BLEND_TYPE = 9;
    // Settings: unlit; blended (premultiplied, no depth writes); no culling, the ribbon is seen from both sides.
    constexpr std::uint32_t C_UNLIT = 0;
    constexpr std::uint32_t C_BLENDED = 1;
    // The Disney lighting model, drawn opaque through the deferred lighting.
    constexpr std::uint32_t C_LIT = 0;
    constexpr std::uint32_t C_NO_CULLING = 0;

    const char* const C_TRADE_ROUTE_MATERIAL = "Textures/Effects/M_TradeRoute";
    const char* const C_TRADE_ROUTE_INSTANCE = "Textures/Effects/M_TradeRouteInstance";
    const char* const C_WARP_TUNNEL_MATERIAL = "Particles/Warp/M_WarpTunnel";
    const char* const C_HULL_MATERIAL = "Materials/Ships/M_Hull";
    const char* const C_COCKPIT_FRAME_MATERIAL = "Materials/Ships/M_CockpitFrame";
    const char* const C_COCKPIT_SCREEN_MATERIAL = "Materials/Ships/M_CockpitScreen";
    const char* const C_GLOW_MATERIAL = "Particles/Effects/M_Glow";
    const char* const C_STREAK_MATERIAL = "Particles/Effects/M_Streak";
    // Particle alignments: a sprite facing the camera; a sprite facing the camera whose length (its size's x)
    // lies along the particle's direction of flight as seen.
    constexpr std::uint32_t C_FACING_CAMERA = 2;
    constexpr std::uint32_t C_ALONG_FLIGHT = 4;
    // A particle's colour is a glow's: the emissive light of a colour of 1 at the sprite's middle.
    constexpr float C_PARTICLE_GLOW = 4.0f;
    // An unpainted hull's light grey.
    constexpr float C_HULL_GREY = 0.7f;
    // The hull component sets "emissivepower" to the engine's output times some 20000 to 50000: this gives a faint
    // blue glow at full output that leaves the paint readable.
    constexpr float C_HULL_GLOW = 1e-6f;
    // The cockpit sets "emissivepower" to the engine's output times its emissive intensity (15000): a screen's
    // brightest lines then glow at some 2000, above the sunlit hull, where the eye's adaptation shows them bright.
    constexpr float C_COCKPIT_GLOW = 0.13f;
    // The tunnel's "S_EmissivePower" runs from 500 at rest to 100000 at the speed of light: this brings it to
    // the brightness of the other glows.
    constexpr float C_WARP_TUNNEL_GLOW = 1e-4f;

    CMaterialNodeRef floatParameter(CMaterialManager& manager, const char* name, float value)
    {
        CRefPtr<CMaterialNodeUserFloatParameter> node =
            CMaterialManager::_registerNode(&manager, new CMaterialNodeUserFloatParameter());
        node->m_name = name;
        node->m_defaultValue = value;
        return node;
    }

    // The trade-route ribbon: light added onto the scene. "colour" gives its hue (rgb) and its fade (a); across the
    // ribbon (texture v from 0 to 1) it glows brightest along the middle, 4 v (1 - v). Near the eye it fades out so
    // that a ship flying along the route is not blinded: nothing within "startfade" of the camera, full brightness
    // from "startfade" + "depthoffade" on.
    CRefPtr<CStandardMaterial> additiveMaterial(CMaterialManager& manager, const char* name)
    {
        CRefPtr<CStandardMaterial> material = manager.createStandardMaterial();
        material->m_compiledName = CNameTag(name);
        material->m_settings.m_lightingModel = C_UNLIT;
        material->m_settings.m_blendMode = C_BLENDED;
        material->m_settings.m_cullMode = C_NO_CULLING;
        material->m_settings.m_receiveShadows = 0;
        return material;
    }

    // Light of the emissive colour times the transparency, added onto the scene: nothing behind is darkened.
    CRefPtr<CCompiledMaterial> compileAdditive(CMaterialManager& manager, CStandardMaterial& material,
                                               CMaterialNodeRef emissive, CMaterialNodeRef transparency)
    {
        CMaterialTarget* target = material.getOrCreateTarget(C_SHADER_MODEL).get();
        target->setInput(C_EMISSIVE, emissive.get(), TMaterialValueType::Float4);
        target->setInput(C_TRANSPARENCY, transparency.get(), TMaterialValueType::Float);
        target->setInput(C_BLEND_TYPE, makeConstantFloatNode(0.0f).get(), TMaterialValueType::Float);
        return manager.createStandardMaterialCompiler()->compile(material, C_SHADER_MODEL);
    }

    // 4 v (1 - v) of the texture's v: 0 at both edges, 1 in the middle.
    CMaterialNodeRef acrossV()
    {
        CMaterialNodeRef v = makeSwizzleNode(makeTexCoordNode(0), "yyyy");
        return makeMulNode(makeMulNode(makeConstantFloatNode(4.0f), v, TMaterialValueType::Float),
                           makeSubNode(makeConstantFloatNode(1.0f), v, TMaterialValueType::Float),
                           TMaterialValueType::Float);
    }

    CRefPtr<CCompiledMaterial> compileTradeRoute(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = additiveMaterial(manager, C_TRADE_ROUTE_MATERIAL);

        CRefPtr<CMaterialNodeUserVectorParameter> colour =
            makeUserVectorParameterNode("colour", SVec4DF(0.1f, 0.5f, 1.0f, 0.0f), 0);
        CMaterialNodeRef across = acrossV();
        CMaterialNodeRef nearFade = makeSaturateNode(
            makeDivNode(makeSubNode(makeCameraDistanceNode(1.0f), floatParameter(manager, "startfade", 250.0f),
                                         TMaterialValueType::Float),
                             floatParameter(manager, "depthoffade", 2000.0f), TMaterialValueType::Float));

        return compileAdditive(
            manager, *material, colour,
            makeMulNode(makeMulNode(makeSwizzleNode(colour, "wwww"), across, TMaterialValueType::Float), nearFade,
                        TMaterialValueType::Float));
    }

    // The warp tunnel: a violet glow of the tunnel's "S_EmissivePower" times its "S_Fade", fading out toward both
    // open ends of the tube (texture v 0 and 1). The tunnel's other parameters shape nothing here.
    CRefPtr<CCompiledMaterial> compileWarpTunnel(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = additiveMaterial(manager, C_WARP_TUNNEL_MATERIAL);
        CMaterialNodeRef power = makeMulNode(floatParameter(manager, "S_EmissivePower", 0.0f),
                                             floatParameter(manager, "S_Fade", 1.0f), TMaterialValueType::Float);
        CMaterialNodeRef emissive =
            makeMulNode(makeConstantVectorNode(0.4f * C_WARP_TUNNEL_GLOW, 0.3f * C_WARP_TUNNEL_GLOW, C_WARP_TUNNEL_GLOW, 1.0f),
                        makeSwizzleNode(power, "xxxx"), TMaterialValueType::Float4);
        return compileAdditive(manager, *material, emissive, acrossV());
    }

    // A material lit by the scene, drawn opaque through the deferred lighting.
    CRefPtr<CStandardMaterial> litMaterial(CMaterialManager& manager, const char* name)
    {
        CRefPtr<CStandardMaterial> material = manager.createStandardMaterial();
        material->m_compiledName = CNameTag(name);
        material->m_settings.m_lightingModel = C_LIT;
        return material;
    }

    // A ship's hull, lit by the scene: light grey, blended toward "PaintColour" by "PaintStrength" (0 at rest, so an
    // unpainted hull stays grey), glowing faintly blue by "emissivepower". These are the parameters the client's
    // hull component sets on each hull segment's material.
    CRefPtr<CCompiledMaterial> compileHull(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = litMaterial(manager, C_HULL_MATERIAL);
        CMaterialTarget* target = material->getOrCreateTarget(C_SHADER_MODEL).get();
        CMaterialNodeRef diffuse =
            makeLerpNode(makeConstantVectorNode(C_HULL_GREY, C_HULL_GREY, C_HULL_GREY, 1.0f),
                         makeUserVectorParameterNode("PaintColour", SVec4DF(1.0f, 1.0f, 1.0f, 1.0f), 0),
                         makeSwizzleNode(floatParameter(manager, "PaintStrength", 0.0f), "xxxx"));
        target->setInput(C_DIFFUSE, diffuse.get(), TMaterialValueType::Float4);
        CMaterialNodeRef glow =
            makeMulNode(makeConstantVectorNode(0.3f * C_HULL_GLOW, 0.5f * C_HULL_GLOW, C_HULL_GLOW, 1.0f),
                        makeSwizzleNode(floatParameter(manager, "emissivepower", 0.0f), "xxxx"), TMaterialValueType::Float4);
        target->setInput(C_EMISSIVE, glow.get(), TMaterialValueType::Float4);
        return manager.createStandardMaterialCompiler()->compile(*material, C_SHADER_MODEL);
    }

    // The cockpit's frame: a lit blue-grey metal, which the cockpit's lights show while the engine runs, and where
    // texture u is 6 or more (the glare shield's faces) a dark matt coating that keeps glare off the canopy.
    CRefPtr<CCompiledMaterial> compileCockpitFrame(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = litMaterial(manager, C_COCKPIT_FRAME_MATERIAL);
        CMaterialTarget* target = material->getOrCreateTarget(C_SHADER_MODEL).get();
        CMaterialNodeRef coated =
            makeStepNode(makeConstantFloatNode(5.5f), makeSwizzleNode(makeTexCoordNode(0), "x"));
        CMaterialNodeRef diffuse = makeLerpNode(makeConstantVectorNode(0.36f, 0.4f, 0.48f, 1.0f),
                                                makeConstantVectorNode(0.05f, 0.055f, 0.06f, 1.0f),
                                                makeSwizzleNode(coated, "xxxx"));
        target->setInput(C_DIFFUSE, diffuse.get(), TMaterialValueType::Float4);
        target->setInput(C_SPECULAR, makeConstantVectorNode(0.8f, 0.8f, 0.8f, 1.0f).get(), TMaterialValueType::Float4);
        return manager.createStandardMaterialCompiler()->compile(*material, C_SHADER_MODEL);
    }

    CMaterialNodeRef scalar(float value) { return makeConstantFloatNode(value); }

    CMaterialNodeRef times(CMaterialNodeRef a, CMaterialNodeRef b)
    {
        return makeMulNode(std::move(a), std::move(b), TMaterialValueType::Float);
    }

    // The cockpit's screens and lamps, dark glass that glows by "emissivepower" (the engine's output times the
    // cockpit's emissive intensity). Texture u's whole part says which (the mesh maps each face across itself and
    // adds the kind to u): 0 a green data screen, 2 an amber one, 4 a lamp of even pale blue light. A screen
    // shows a bright border, a faint grid and five rows of bars of different lengths over a dim ground.
    CRefPtr<CCompiledMaterial> compileCockpitScreen(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = litMaterial(manager, C_COCKPIT_SCREEN_MATERIAL);
        CMaterialTarget* target = material->getOrCreateTarget(C_SHADER_MODEL).get();
        target->setInput(C_DIFFUSE, makeConstantVectorNode(0.02f, 0.025f, 0.03f, 1.0f).get(), TMaterialValueType::Float4);

        CMaterialNodeRef texCoord = makeTexCoordNode(0);
        CMaterialNodeRef kindU = makeSwizzleNode(texCoord, "x");
        CMaterialNodeRef u = makeFracNode(kindU);
        CMaterialNodeRef v = makeSwizzleNode(texCoord, "y");
        const auto centred = [](CMaterialNodeRef a)
        { return makeAbsNode(makeSubNode(times(scalar(2.0f), std::move(a)), scalar(1.0f), TMaterialValueType::Float)); };
        CMaterialNodeRef border = makeStepNode(scalar(0.9f), makeMaxNode(centred(u), centred(v)));
        CMaterialNodeRef grid = makeMaxNode(makeStepNode(scalar(0.93f), makeFracNode(times(u, scalar(6.0f)))),
                                            makeStepNode(scalar(0.92f), makeFracNode(times(v, scalar(5.0f)))));
        CMaterialNodeRef rows = times(v, scalar(5.0f));
        CMaterialNodeRef inRow = makeFracNode(rows);
        CMaterialNodeRef row = makeSubNode(rows, inRow, TMaterialValueType::Float);
        // A length for each row: the golden ratio's steps wrap round without repeating soon.
        CMaterialNodeRef length = makeAddNode(
            times(makeFracNode(makeAddNode(times(row, scalar(0.618f)), scalar(0.27f), TMaterialValueType::Float)),
                  scalar(0.65f)),
            scalar(0.2f), TMaterialValueType::Float);
        CMaterialNodeRef bar = times(times(makeStepNode(scalar(0.3f), inRow), makeStepNode(inRow, scalar(0.75f))),
                                     times(makeStepNode(u, length), makeStepNode(scalar(0.08f), u)));
        CMaterialNodeRef screen = makeMinNode(
            makeAddNode(makeAddNode(scalar(0.18f), times(border, scalar(0.8f)), TMaterialValueType::Float),
                        makeAddNode(times(grid, scalar(0.3f)), times(bar, scalar(0.9f)), TMaterialValueType::Float),
                        TMaterialValueType::Float),
            scalar(1.0f));
        CMaterialNodeRef lamp = makeStepNode(scalar(3.5f), kindU);
        CMaterialNodeRef glow = makeLerpNode(screen, scalar(0.7f), lamp);
        CMaterialNodeRef colour =
            makeLerpNode(makeLerpNode(makeConstantVectorNode(0.3f, 1.0f, 0.65f, 1.0f),
                                      makeConstantVectorNode(1.0f, 0.62f, 0.18f, 1.0f), makeStepNode(scalar(1.5f), kindU)),
                         makeConstantVectorNode(0.55f, 0.8f, 1.0f, 1.0f), lamp);
        CMaterialNodeRef power = times(floatParameter(manager, "emissivepower", 0.0f), scalar(C_COCKPIT_GLOW));
        CMaterialNodeRef emissive =
            makeMulNode(colour, makeSwizzleNode(times(glow, power), "xxxx"), TMaterialValueType::Float4);
        target->setInput(C_EMISSIVE, emissive.get(), TMaterialValueType::Float4);
        return manager.createStandardMaterialCompiler()->compile(*material, C_SHADER_MODEL);
    }

    // 4 u (1 - u) of the texture's u.
    CMaterialNodeRef acrossU()
    {
        CMaterialNodeRef u = makeSwizzleNode(makeTexCoordNode(0), "xxxx");
        return makeMulNode(makeMulNode(makeConstantFloatNode(4.0f), u, TMaterialValueType::Float),
                           makeSubNode(makeConstantFloatNode(1.0f), u, TMaterialValueType::Float),
                           TMaterialValueType::Float);
    }

    // 0 within "from" kilometres of the eye, rising as the square of the way to 1 at "from" + "over".
    CMaterialNodeRef nearEyeFade(float from, float over)
    {
        CRefPtr<CMaterialNodeCameraDistance> distance = makeCameraDistanceNode(1.0f);
        // From the eye itself: a particle's position reaches the shaders relative to the camera.
        distance->m_useSceneCamera = 0;
        distance->m_space = 1;
        CMaterialNodeRef way = makeSaturateNode(makeDivNode(makeSubNode(distance, makeConstantFloatNode(from), TMaterialValueType::Float),
                                                            makeConstantFloatNode(over), TMaterialValueType::Float));
        return makeMulNode(way, way, TMaterialValueType::Float);
    }

    // A shot's streak lies in the sprite's plane at its full length whatever the angle it is seen at, so one that
    // passes a few metres from the eye (from the guns beside the cockpit) would lay a band of light across the view:
    // nothing of it shows within 6 m of the eye, a quarter of its light at 15 m, and all of it from 24 m, where
    // the camera behind the ship sees the guns.
    constexpr float C_STREAK_FADE_FROM = 0.006f;
    constexpr float C_STREAK_FADE_OVER = 0.018f;

    // A particle's glow: light of the particle's colour added onto the scene, brightest in the sprite's middle
    // and nothing at its edges, faded with the colour's alpha (and, for a streak, near the eye). The particle's
    // colour goes above 1 for the brightest.
    CRefPtr<CCompiledMaterial> compileParticleGlow(CMaterialManager& manager, const char* name,
                                                   std::uint32_t alignment)
    {
        CRefPtr<CParticleMaterial> material = manager.createParticleMaterial(CNameTag(name));
        material->m_compiledName = CNameTag(name);
        material->m_settings.m_alignmentMode = alignment;
        material->m_settings.m_blendMode = C_BLENDED;
        material->m_settings.m_cullMode = C_NO_CULLING;
        material->m_settings.m_receiveShadows = 0;
        CMaterialNodeRef falloff = makeMulNode(acrossU(), acrossV(), TMaterialValueType::Float);
        if (alignment == C_ALONG_FLIGHT)
        {
            falloff = makeMulNode(falloff, nearEyeFade(C_STREAK_FADE_FROM, C_STREAK_FADE_OVER), TMaterialValueType::Float);
        }
        CMaterialNodeRef colour = makeParticleColorNode();
        CMaterialTarget* target = material->getOrCreateTarget(C_SHADER_MODEL).get();
        CMaterialNodeRef emissive =
            makeMulNode(colour, makeSwizzleNode(makeMulNode(makeConstantFloatNode(C_PARTICLE_GLOW), falloff,
                                                            TMaterialValueType::Float),
                                                "xxxx"),
                        TMaterialValueType::Float4);
        target->setInput(C_EMISSIVE, emissive.get(), TMaterialValueType::Float4);
        target->setInput(C_TRANSPARENCY,
                         makeMulNode(makeSwizzleNode(colour, "wwww"), falloff, TMaterialValueType::Float).get(),
                         TMaterialValueType::Float);
        target->setInput(C_BLEND_TYPE, makeConstantFloatNode(0.0f).get(), TMaterialValueType::Float);
        return createParticleMaterialCompiler(&manager)->compile(*material, C_SHADER_MODEL);
    }

    // A named instance of the material that keeps the material's own parameter values.
    void writeInstance(const CCompiledMaterial& material, CMemoryStream& stream)
    {
        stream.writeUInt32(CCompiledMaterialInstance::Magic);
        stream.writeUInt16(CCompiledMaterialInstance::Version);
        stream.writeUInt32(material.getName().getID());
        stream.writeUInt16(0);
    }

    bool saveMaterial(const CRefPtr<CCompiledMaterial>& material, const char* name, const std::filesystem::path& folder)
    {
        if (!material)
        {
            std::fprintf(stderr, "The material '%s' did not compile (see the log)\n", name);
            return false;
        }
        CMemoryStream stream(65536);
        material->write(stream, true);
        return save(stream, folder / (std::string(name) + ".cmat"));
    }

    bool writeMaterials(C3DRenderer& renderer, const std::filesystem::path& folder)
    {
        CMaterialManager* manager = renderer.getMaterialManager();
        if (manager == nullptr)
        {
            return false;
        }
        CRefPtr<CCompiledMaterial> tradeRoute = compileTradeRoute(*manager);
        if (!saveMaterial(tradeRoute, C_TRADE_ROUTE_MATERIAL, folder) ||
            !saveMaterial(compileWarpTunnel(*manager), C_WARP_TUNNEL_MATERIAL, folder) ||
            !saveMaterial(compileHull(*manager), C_HULL_MATERIAL, folder) ||
            !saveMaterial(compileParticleGlow(*manager, C_GLOW_MATERIAL, C_FACING_CAMERA), C_GLOW_MATERIAL, folder) ||
            !saveMaterial(compileParticleGlow(*manager, C_STREAK_MATERIAL, C_ALONG_FLIGHT), C_STREAK_MATERIAL, folder) ||
            !saveMaterial(compileCockpitFrame(*manager), C_COCKPIT_FRAME_MATERIAL, folder) ||
            !saveMaterial(compileCockpitScreen(*manager), C_COCKPIT_SCREEN_MATERIAL, folder))
        {
            return false;
        }
        CMemoryStream instance(64);
        writeInstance(*tradeRoute, instance);
        return save(instance, folder / (std::string(C_TRADE_ROUTE_INSTANCE) + ".mati"));
    }

} // namespace

int main(int argc, char** argv)
{
    // The depth mode is the renderer's the shipped client configuration selects (0 standard, 3 reversed): each
    // material's depth comparisons are compiled in.
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "Usage: %s <data folder> <engine shader library folder> [depth mode]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const std::string mode = argc == 4 ? argv[3] : "0";
    if (mode != "0" && mode != "1" && mode != "2" && mode != "3")
    {
        std::fprintf(stderr, "The depth mode must be 0, 1, 2 or 3, not '%s'\n", mode.c_str());
        return 2;
    }
    return Orvane::Engine::Tools::runWithRenderer(
        "GameMaterialTool", argv[2], [&](C3DRenderer& renderer) { return writeMaterials(renderer, folder); },
        std::stoi(mode));
}
