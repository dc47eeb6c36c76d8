#include "IPlanet/Planets/SPlanetSurfaceDesc.h"

#include "IPlanet/Planets/CPlanetSurface.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"

namespace Orvane::Engine
{
    // Out of line: the counted members need the complete surface and material classes.
    SPlanetSurfaceDesc::SPlanetSurfaceDesc() = default;
    SPlanetSurfaceDesc::SPlanetSurfaceDesc(const SPlanetSurfaceDesc& other) = default;
    SPlanetSurfaceDesc& SPlanetSurfaceDesc::operator=(const SPlanetSurfaceDesc& other) = default;
    SPlanetSurfaceDesc::~SPlanetSurfaceDesc() = default;
} // namespace Orvane::Engine
