/*
 * Supplies the planet module with its sky material and with new procedural materials. The
 * constructor looks the sky up by name and builds it in code only when the name is not taken, so
 * managers on a renderer share one compiled object. Procedural materials are created on request
 * and handed to the caller; the manager keeps no reference to them.
 */
#include "IPlanet/Materials/CPlanetMaterialManager.h"

#include "IPlanet/Materials/CPlanetProceduralMaterial.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"

namespace Orvane::Engine
{
    namespace
    {
        // Used for both the target and the compile call, which have to agree.
        constexpr std::uint32_t kSkyShaderModel = 5;
    }

    CPlanetMaterialManager::CPlanetMaterialManager(C3DRenderer* renderer, CNameTag name)
        : CMaterialManager(name, renderer)
    {
        // Without a renderer the sky stays null and nothing is thrown, so getSkyMaterial() can
        // return null here.
        if (renderer == nullptr)
        {
            return;
        }
        // The first manager on a renderer finds none and compiles it; later ones share it.
        CRefPtr<CNamed> skyMatNamed = CNameManager::findNamed(CNameTag(SkyMaterialName));
        if (skyMatNamed)
        {
            // An object of another kind under this name casts to null and ends in the exception
            // below; it is not replaced by a compiled sky.
            m_skyMaterial = CRefPtr<CCompiledMaterial>(dynamic_cast<CCompiledMaterial*>(skyMatNamed.get()));
        }
        else
        {
            m_skyMaterial = _compileSkyMaterial();
        }
        if (!m_skyMaterial)
        {
            ORVANE_RAISE(CInvalidOperationException, "Planet sky material compilation failed\n");
        }
    }

    CPlanetMaterialManager::~CPlanetMaterialManager() { m_skyMaterial = nullptr; }

    CRefPtr<CPlanetProceduralMaterial> CPlanetMaterialManager::createProceduralMaterial()
    {
        if (CRefPtr<CNamed> existing = CNameManager::findNamed(CNameTag()))
        {
            return CRefPtr<CPlanetProceduralMaterial>(dynamic_cast<CPlanetProceduralMaterial*>(existing.get()));
        }
        return CRefPtr<CPlanetProceduralMaterial>::adopt(new CPlanetProceduralMaterial(CNameTag(), getRenderer()));
    }

    CRefPtr<CCompiledMaterial> CPlanetMaterialManager::_compileSkyMaterial()
    {
        CRefPtr<CStandardMaterialCompiler> compiler = createStandardMaterialCompiler();
        CRefPtr<CMaterialTarget> target = createStandardMaterialTarget(kSkyShaderModel);
        CRefPtr<CStandardMaterial> material = createStandardMaterial();
        material->setTarget(target.get());
        // The same name the constructor searches for, which is how a later manager finds the
        // result.
        material->m_compiledName = CNameTag(SkyMaterialName);
        // Lighting model 2 compiles only subsystems 6 and 7; blended, front faces culled.
        material->m_settings = SMaterialSettings();
        // These follow the reset above, which would otherwise wipe them.
        material->m_settings.m_lightingModel = 2;
        material->m_settings.m_blendMode = 1;
        material->m_settings.m_cullMode = 1;
        return compiler->compile(*material, static_cast<int>(kSkyShaderModel));
    }
} // namespace Orvane::Engine
