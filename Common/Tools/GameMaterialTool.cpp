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

    // A ship's hull, lit by the scene: light grey, blended toward "PaintColour" by "PaintStrength" (0 at rest, so an
    // unpainted hull stays grey), glowing faintly blue by "emissivepower". These are the parameters the client's
    // hull component sets on each hull segment's material.
    CRefPtr<CCompiledMaterial> compileHull(CMaterialManager& manager)
    {
        CRefPtr<CStandardMaterial> material = manager.createStandardMaterial();
        material->m_compiledName = CNameTag(C_HULL_MATERIAL);
        material->m_settings.m_lightingModel = C_LIT;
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
            !saveMaterial(compileParticleGlow(*manager, C_STREAK_MATERIAL, C_ALONG_FLIGHT), C_STREAK_MATERIAL, folder))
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
