#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CPlanetProceduralMaterial;

    // The material manager of the planet module; on a renderer it always holds the compiled sky material.
    class CPlanetMaterialManager : public CMaterialManager
    {
    public:
        static constexpr const char* SkyMaterialName = "Engine/Materials/M_PlanetSky";

        // Finds the sky material, or compiles it in code when it is not an asset; throws when neither works.
        explicit CPlanetMaterialManager(C3DRenderer* renderer, CNameTag name = CNameTag::fromID(CNameTag::UnnamedID));
        ~CPlanetMaterialManager() override;

        CCompiledMaterial* getSkyMaterial() const { return m_skyMaterial.get(); }

        // A new procedural material on this manager's renderer; the object registered under the empty name
        // when it is one, none when that object is of another kind.
        CRefPtr<CPlanetProceduralMaterial> createProceduralMaterial();

    private:
        // The sky as an unlit material culling its front faces, seen from inside.
        CRefPtr<CCompiledMaterial> _compileSkyMaterial();

        CRefPtr<CCompiledMaterial> m_skyMaterial;
    };
} // namespace Orvane::Engine
