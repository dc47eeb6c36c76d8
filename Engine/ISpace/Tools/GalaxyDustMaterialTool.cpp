// Writes the galaxy dust's compiled material ("cmat", its shaders embedded) as "<folder>/M_GalaxyDust.cmat": the
// material the galaxy pipe otherwise builds and compiles at every start, made by the pipe's own code around the dust
// atlas as the space module registers it, compiled with the particle material compiler for shader model 5 on the
// Direct3D 11 stand-in's first adapter. The engine's table of contents registers it. Run by
// Data/Engine/Materials/make_M_GalaxyDust.sh; built with the tests, never shipped.
#include "IDX11Renderer/Tools/DX11ToolRun.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tools/ToolFiles.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/ISpace.h"

#include <cstdio>
#include <filesystem>

using namespace Orvane::Engine;

namespace
{
    bool writeMaterial(const std::filesystem::path& folder)
    {
        // The atlas as the name manager gives it, so that the material names it as every start finds it.
        CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(CGalaxyPipe::DustTexturePath));
        auto* atlas = dynamic_cast<CTexture*>(named.get());
        if (atlas == nullptr)
        {
            std::fprintf(stderr, "No texture '%s'\n", CGalaxyPipe::DustTexturePath);
            return false;
        }
        CRefPtr<CParticleMaterial> material = CGalaxyPipe::makeDustMaterial(atlas);
        material->m_compiledName = CNameTag(CGalaxyPipe::DustMaterialName);
        CRefPtr<CCompiledMaterial> compiled =
            createParticleMaterialCompiler(CMaterialManager::getCurrent())->compile(*material, 5);
        if (!compiled)
        {
            std::fprintf(stderr, "The dust material did not compile (see the log)\n");
            return false;
        }
        CMemoryStream stream(65536);
        compiled->write(stream, true);
        return Tools::save(stream, folder / "M_GalaxyDust.cmat");
    }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "Usage: %s <output folder> <engine data folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const std::filesystem::path engine = std::filesystem::absolute(argv[2]);
    return Tools::runWithRenderer("GalaxyDustMaterialTool", engine / "Shaders" / "HLSL", [&](C3DRenderer&) {
        installISpace();
        CFileUtils::setAlias("Engine", CString(engine.string().c_str()));
        const bool written = writeMaterial(folder);
        uninstallISpace();
        return written;
    });
}
