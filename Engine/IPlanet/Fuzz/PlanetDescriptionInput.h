#pragma once

#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as a planet description through the planet manager: parsed from memory, its Global
    // section over the defaults, then the root as a terrestrial planet (ring on), as a gas giant, and as
    // a star's surface. Engine exceptions are orderly refusals; anything else (a crash, a sanitizer report)
    // is a finding.
    inline void runPlanetDescriptionInput(CPlanetManager& manager, const std::uint8_t* data, std::size_t size)
    {
        try
        {
            CXML document(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
            CXMLNode& root = *document.getRoot();
            SPlanetDesc desc;
            readGlobalDesc(*root.getChild("Global"), desc);
            try
            {
                (void)manager.loadTerrestrialPlanetFromNode(CNameTag("fuzzTerrestrial"), desc, root, nullptr, nullptr, true);
            }
            catch (const CException&)
            {
            }
            try
            {
                (void)manager.loadGasGiantFromNode(CNameTag("fuzzGasGiant"), desc, root);
            }
            catch (const CException&)
            {
            }
            CRefPtr<CStar> star = manager.createStar(CNameTag("fuzzStar"), desc);
            star->createSurface(nullptr, root);
        }
        catch (const CException&)
        {
        }
    }
} // namespace Orvane::Engine::Fuzzing
