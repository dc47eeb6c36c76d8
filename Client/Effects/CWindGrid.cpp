/*
 * Keeps a window of cells around a position near a planet, puts at most one dust particle in each
 * cell and works out the wind that carries it. load sets the tuning and finds the particle
 * instance the dust lives in; it must come before dust can appear. update clears the grid far
 * above the ground, else lets the base grid run, whose hooks spawn, animate and kill the
 * particles. A cell's random values come from a hash of its coordinates, so it gets the same draws
 * whenever it returns. The hooks and getWind take the client's recursive game lock around the
 * shared particle and planet data.
 */
#include "Client/Effects/CWindGrid.h"

#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"
#include "IPlanet/Planets/CStandardPlanet.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

using namespace Orvane::Engine;

namespace
{
    // Reached about 16.1 mean altitudes up, as exp(-16.1) is roughly 1e-7; update drops the whole
    // grid from there.
    constexpr float C_MIN_FADE = 1e-7f;
    // Cells whose computed density falls below this get no particle at all.
    constexpr float C_MIN_DUST = 0.001f;
    constexpr TNoiseType C_NOISE_TYPE = TNoiseType::Improved;

    // Scrambles the bits of one value. The arithmetic is unsigned, so overflow wraps and the same
    // input gives the same output everywhere.
    std::uint32_t mix(std::uint32_t v)
    {
        return (((1u - v * 1197700971u) >> 16) ^ (1u - v * 23028835u)) * (((v * 1761491497u + 2u) >> 24) + 1u);
    }

    // A child's text when present and not empty.
    const CString* childText(CXMLNode* element, const char* name)
    {
        CXMLNode* child = element->getChild(name);
        return child->isEmpty() || child->getValue().isEmpty() ? nullptr : &child->getValue();
    }

    // Unreadable text gives 0.
    template <typename T> void readNumber(CXMLNode* element, const char* name, T& value)
    {
        // A missing or empty child leaves the value untouched, so whatever the caller put there
        // serves as the default. Integer targets lose the fraction: "5.9" read into an octave
        // count gives 5.
        if (const CString* text = childText(element, name))
        {
            value = static_cast<T>(parseDoubleC(text->getBuffer()));
        }
    }

    // The settings are made between beginUpdate and endUpdate, so they count as one change to the
    // noise.
    void configureNoise(CFractalNoise& noise, std::int32_t octaves, float lacunarity, float h)
    {
        noise.beginUpdate();
        noise.setOctaves(static_cast<std::uint32_t>(octaves));
        noise.setNoiseType(C_NOISE_TYPE);
        noise.setLacunarity(lacunarity);
        noise.setH(h);
        noise.endUpdate();
    }

    // A zero vector stays zero instead of dividing by zero; in getWind that means no wind rather
    // than NaN velocities.
    SVec3DD normalizedOrZero(const SVec3DD& v)
    {
        const double length = v.length();
        return length > 0.0 ? SVec3DD(v.x / length, v.y / length, v.z / length) : SVec3DD(0.0, 0.0, 0.0);
    }
} // namespace

CWindGrid::CWindGrid(CClient* client, CClientPlanetComponent* planet, double cellSize)
    : CDataGrid(cellSize), m_client(client), m_planetComponent(planet), m_dustNoise(C_NOISE_TYPE, 8, 2.0f, 1.0f, 64),
      m_windNoise(C_NOISE_TYPE, 8, 2.0f, 1.0f, 64)
{
    // The same 6, 2 and 0.5 that load falls back to, so both noises have their default shape even
    // before load runs.
    configureNoise(m_dustNoise, 6, 2.0f, 0.5f);
    configureNoise(m_windNoise, 6, 2.0f, 0.5f);
}

CWindGrid::~CWindGrid()
{
    // The base's destructor would clear with its own hooks: the dust particles go here.
    clear();
    // Released only after clear, because onCubeRemoved needs the instance to kill each cell's
    // particle.
    m_dustEffect = nullptr;
}

// Tuning values absent from the element keep what the grid already has, except the noise shape and
// the effect name, which go back to fixed defaults. Returns true even when the dust effect is not
// found: the grid then places no dust, but getWind still works.
bool CWindGrid::load(CXMLNode* element)
{
    readNumber(element, "MinAltitude", m_minAltitude);
    readNumber(element, "MeanAltitude", m_meanAltitude);
    // Starts from the present size so that an element without GridDimension changes nothing. The
    // size must be odd for the window to have a middle cell: 5 gives two cells on either side of
    // it. A bad size raises before either grid setting is applied, though the altitudes above have
    // already been taken.
    std::int32_t dimension = static_cast<std::int32_t>(getGridSize());
    readNumber(element, "GridDimension", dimension);
    double cellSize = getCellSize();
    readNumber(element, "GridSize", cellSize);
    // A window of no cells has no centre either.
    if (dimension % 2 == 0 || dimension < 1)
    {
        ORVANE_RAISE(CInvalidArgumentException, "Invalid dimension size, must be odd\n");
    }
    _setGridSize(static_cast<std::uint32_t>(dimension));
    _setCellSize(cellSize);

    readNumber(element, "DustProbaOffset", m_dustProbaOffset);
    readNumber(element, "DustProbaScale", m_dustProbaScale);
    CXMLNode* colour = element->getChild("DustColor");
    if (!colour->isEmpty())
    {
        m_dustColor =
            SVec4DF(colour->getAttributeFloat("X", m_dustColor.x), colour->getAttributeFloat("Y", m_dustColor.y),
                    colour->getAttributeFloat("Z", m_dustColor.z), colour->getAttributeFloat("W", m_dustColor.w));
    }
    readNumber(element, "DustAlpha", m_dustAlpha);
    readNumber(element, "DustAmbient", m_dustAmbient);
    readNumber(element, "DustFrequency", m_dustFrequency);
    // Constants, not the noise's current settings: a second load without DustOctaves returns to 6
    // octaves.
    std::int32_t octaves = 6;
    float lacunarity = 2.0f;
    float h = 0.5f;
    readNumber(element, "DustOctaves", octaves);
    readNumber(element, "DustLacunarity", lacunarity);
    readNumber(element, "DustHFactor", h);
    configureNoise(m_dustNoise, octaves, lacunarity, h);
    CString effectName("WindDust");
    if (const CString* text = childText(element, "DustEffect"))
    {
        effectName = *text;
    }

    readNumber(element, "WindIntensity", m_windIntensity);
    readNumber(element, "WindFrequency", m_windFrequency);
    readNumber(element, "WindIntensityOffset", m_windIntensityOffset);
    readNumber(element, "WindIntensityScale", m_windIntensityScale);
    octaves = 6;
    lacunarity = 2.0f;
    h = 0.5f;
    readNumber(element, "WindOctaves", octaves);
    readNumber(element, "WindLacunarity", lacunarity);
    readNumber(element, "WindHFactor", h);
    configureNoise(m_windNoise, octaves, lacunarity, h);

    CClient* client = m_client.get();
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    CRefPtr<CClientEffect> effect =
        effects != nullptr ? effects->findEffect(CNameTag(effectName).getID()) : CRefPtr<CClientEffect>();
    CParticleSystemInstance* dustEffect = effect ? effect->m_instance.get() : nullptr;
    ORVANE_ASSERT_TEXT(dustEffect != nullptr, "dustEffect != nullptr");
    // This is the effect's own instance, not a copy, so the dust shares its particles with
    // whatever else uses that effect.
    m_dustEffect = dustEffect;
    return true;
}

// A repeatable value from 0 up to but not including 1 for a cell. Each coordinate is folded into
// the hash in turn, so (1, 2, 3) and (3, 2, 1) are hashed differently; k selects separate draws
// for one cell: 0 for place, 3 for size, 4 for lifetime. The mask keeps 29 bits, and dividing by
// 2^29 makes the largest result 536870911 / 536870912. Coordinates are cut to 32 bits first.
double CWindGrid::cellRandom(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t k)
{
    std::uint32_t h = mix(mix(static_cast<std::uint32_t>(x)));
    h = mix(mix(h + static_cast<std::uint32_t>(y)));
    h = mix(mix(h + static_cast<std::uint32_t>(z)));
    return static_cast<double>(mix(mix(h + k)) & 0x1fffffffu) * (1.0 / 536870912.0);
}

// When the planet, its entity or its shared component is gone the grid is left as it stands,
// neither advanced nor cleared.
void CWindGrid::update(const SVec3DD& position, double dt)
{
    CClientPlanetComponent* planet = m_planetComponent.get();
    CMyEntity* entity = planet != nullptr ? planet->m_entity.get() : nullptr;
    CPlanetComponent* shared = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    if (shared == nullptr)
    {
        return;
    }
    // Height above the lowest dust altitude. It is negative below that altitude, where the clamp
    // in the next step holds the fade at 1.
    const double d = (position - shared->getCentre()).length() - shared->Radius - m_minAltitude;
    const float fade = static_cast<float>(std::exp(-std::max(d, 0.0) / static_cast<double>(m_meanAltitude)));
    if (fade <= C_MIN_FADE)
    {
        clear();
        return;
    }
    CDataGrid::update(position, dt);
}

// The other hooks cast their cube to CWindCube without a check, which holds because cubes are made
// here.
CDataCube* CWindGrid::createCube(std::int64_t x, std::int64_t y, std::int64_t z)
{
    return new CWindCube(x, y, z);
}

// The scene's particle tint, or white without a scene, times the ambient factor and the dust
// colour. The W of the dust colour is left out here; updateCube multiplies it into the alpha it
// passes.
SVec4DF CWindGrid::_dustColor(float alpha) const
{
    CClient* client = m_client.get();
    const SVec4DF tint = client != nullptr && client->m_sceneComponent ? client->m_sceneComponent->m_particleTint
                                                                       : SVec4DF(1.0f, 1.0f, 1.0f, 1.0f);
    return SVec4DF(m_dustAmbient * tint.x * m_dustColor.x, m_dustAmbient * tint.y * m_dustColor.y,
                   m_dustAmbient * tint.z * m_dustColor.z, alpha);
}

// Decides whether a new cell gets dust. All the tests come before the spawn, so a rejected cell
// never leaves a particle behind that no cube would kill.
void CWindGrid::onCubeAdded(CDataCube* base)
{
    auto* cube = static_cast<CWindCube*>(base);
    CClient* client = m_client.get();
    CClientPlanetComponent* planet = m_planetComponent.get();
    if (client == nullptr || planet == nullptr)
    {
        return;
    }
    // Held to the end of the method. getWind takes it again further down, which works only because
    // the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    ORVANE_ASSERT_TEXT(m_dustEffect != nullptr, "m_dustEffect != nullptr");
    auto* stdPlanet = dynamic_cast<CStandardPlanet*>(planet->m_planet.get());
    ORVANE_ASSERT_TEXT(stdPlanet != nullptr, "stdPlanet != nullptr");
    // Without an emitter the instance cannot take dust.
    if (m_dustEffect == nullptr || stdPlanet == nullptr || m_dustEffect->getEmitterInstanceCount() == 0)
    {
        return;
    }
    CParticleEmitterInstance* emitter = m_dustEffect->getEmitterInstanceAt(0);
    // One draw serves all three axes, so the point lies on the cell's diagonal: with a cell size
    // of 10 and a draw of 0.25, cell (2, 0, -1) gives (22.5, 2.5, -7.5).
    const double u0 = cellRandom(cube->x, cube->y, cube->z, 0);
    const double cellSize = getCellSize();
    const SVec3DD position((static_cast<double>(cube->x) + u0) * cellSize,
                           (static_cast<double>(cube->y) + u0) * cellSize,
                           (static_cast<double>(cube->z) + u0) * cellSize);
    CTransformNode* node = stdPlanet->getNode();
    const CAtmosphereObject* atmosphere = stdPlanet->getAtmosphere();
    // Without an atmosphere the radius is worked back from the planet's altitude query, so the
    // altitude below comes out equal to that query's result.
    const double groundRadius = atmosphere != nullptr ? atmosphere->getPlanetRadius()
                                                      : (node->getWorldPosition() - position).length() -
                                                            stdPlanet->getAltitudeAboveSphere(position);
    const double altitude = (position - node->getWorldPosition()).length() - groundRadius;
    if (altitude < m_minAltitude)
    {
        return;
    }
    const double fade = std::exp(-std::max(altitude - m_minAltitude, 0.0) / static_cast<double>(m_meanAltitude));
    const SVec3DD noisePoint(position.x * m_dustFrequency, position.y * m_dustFrequency, position.z * m_dustFrequency);
    const float v = m_dustNoise.getValue(noisePoint);
    // Density is noise, scaled, offset and clamped, then thinned by height and by the overall
    // alpha. Noise 0.2 with scale 1 and offset 0.3 gives 0.5; a fade of 0.5 and an alpha of 0.4
    // bring it to 0.1. No random draw is involved: the value itself is compared with the
    // threshold.
    const float w =
        std::clamp(v * m_dustProbaScale + m_dustProbaOffset, 0.0f, 1.0f) * static_cast<float>(fade) * m_dustAlpha;
    if (w < C_MIN_DUST)
    {
        return;
    }
    const std::uint32_t index = emitter->_spawnParticle();
    SParticle& particle = m_dustEffect->getParticle(index);
    const SVec3DF wind = getWind(position);
    // Between 1.2 and 1.8 cell sizes, so dust in neighbouring cells can overlap.
    const float size =
        static_cast<float>((cellRandom(cube->x, cube->y, cube->z, 3) * 0.20000002 + 0.4) * 3.0 * cellSize);
    particle.m_position = position;
    particle.m_velocity = wind;
    particle.m_size = SVec3DF(size, size, size);
    // Starts fully transparent; updateCube raises the alpha, so a new cell does not pop into view.
    particle.m_color = _dustColor(0.0f);
    // The particle loops at its place until its cell goes: it never dies of age.
    particle.m_flags |= SParticle::ImmortalFlag;
    emitter->_expandBounds(particle);

    // The cube's only link to its particle: updateCube and onCubeRemoved find it by this index,
    // and a negative one means the cell has no dust.
    cube->m_particleIndex = static_cast<std::int32_t>(index);
    cube->m_density = std::clamp(w, 0.0f, 1.0f);
    cube->m_spawnPosition = position;
    cube->m_wind = SVec3DD(wind);
    // From 8 to just under 12, varied per cell so that neighbours do not restart in step.
    cube->m_lifetime = static_cast<float>(cellRandom(cube->x, cube->y, cube->z, 4) * 4.0 + 8.0);
    ++m_dustCount;
}

// Kills the cell's particle, which would otherwise stay, being immortal. Cells that got no dust
// pass through unchanged.
void CWindGrid::onCubeRemoved(CDataCube* base)
{
    auto* cube = static_cast<CWindCube*>(base);
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    ORVANE_ASSERT_TEXT(m_dustEffect != nullptr, "m_dustEffect != nullptr");
    if (cube->m_particleIndex < 0 || m_dustEffect == nullptr || m_dustEffect->getEmitterInstanceCount() == 0)
    {
        return;
    }
    m_dustEffect->getEmitterInstanceAt(0)->_killParticle(static_cast<std::uint32_t>(cube->m_particleIndex));
    // Marks the particle as gone, so a second call for this cube neither kills an index that may
    // have been reused nor lowers the count twice.
    cube->m_particleIndex = -1;
    --m_dustCount;
}

// The value is the time step. Both timers advance even in cells without dust; the rest needs a
// particle.
void CWindGrid::updateCube(CDataCube* base, double value)
{
    auto* cube = static_cast<CWindCube*>(base);
    const float dt = static_cast<float>(value);
    cube->m_windTimer += dt;
    cube->m_lifeTimer += dt;
    CClient* client = m_client.get();
    if (cube->m_particleIndex < 0 || client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    ORVANE_ASSERT_TEXT(m_dustEffect != nullptr, "m_dustEffect != nullptr");
    if (m_dustEffect == nullptr)
    {
        return;
    }
    SParticle& particle = m_dustEffect->getParticle(static_cast<std::uint32_t>(cube->m_particleIndex));
    // The jump back to the spawn point is not seen: the alpha is 0 at the end of a life and again
    // at the start of the next. This must stay ahead of the alpha computation, so that the reset
    // timer is the one used.
    if (cube->m_lifeTimer >= cube->m_lifetime)
    {
        cube->m_lifeTimer = 0.0f;
        particle.m_position = cube->m_spawnPosition;
    }
    // Fades in over the first fifth of the life and out over its last part.
    const float f = std::clamp(cube->m_lifeTimer / cube->m_lifetime, 0.0f, 1.0f);
    const float p = std::clamp(f / 0.2f, 0.0f, 1.0f);
    // A smooth step over the first fifth, times the life fraction itself, so the dust keeps
    // thickening until about 0.7, where the second smooth step takes it down. At 0.1 the result is
    // 0.05, at 0.85 it is 0.85 * 0.5 = 0.425, and at 1 it is 0, each before density and colour
    // alpha.
    const float g = f * p * p * (3.0f - 2.0f * p);
    const float q = std::clamp((g - 0.7f) / 0.3f, 0.0f, 1.0f);
    const float alpha = g * (1.0f - q * q * (3.0f - 2.0f * q)) * cube->m_density * m_dustColor.w;
    particle.m_color = _dustColor(alpha);
    // The wind is sampled again only about once a second per cell, since each getWind call
    // evaluates the noise four times; the blend below hides the steps.
    if (cube->m_windTimer >= 1.0f)
    {
        cube->m_wind = SVec3DD(getWind(particle.m_position));
        cube->m_windTimer = 0.0f;
    }
    // Half of the gap to the target wind closes every second whatever the frame rate: one step of
    // 1 leaves 0.5 of it, and two steps of 0.5 leave 0.707 * 0.707, also 0.5.
    const float k = 1.0f - std::pow(0.5f, dt);
    const SVec3DF wind(cube->m_wind);
    particle.m_velocity =
        SVec3DF(k * wind.x + (1.0f - k) * particle.m_velocity.x, k * wind.y + (1.0f - k) * particle.m_velocity.y,
                k * wind.z + (1.0f - k) * particle.m_velocity.z);
}

// The wind at a world position, from noise that drifts with the client's time. Zero when the
// client, the planet or its atmosphere is missing, so dust on a planet without an atmosphere stays
// still.
SVec3DF CWindGrid::getWind(const SVec3DD& position)
{
    CClient* client = m_client.get();
    CClientPlanetComponent* planet = m_planetComponent.get();
    if (client == nullptr || planet == nullptr)
    {
        return SVec3DF(0.0f, 0.0f, 0.0f);
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    auto* stdPlanet = dynamic_cast<CStandardPlanet*>(planet->m_planet.get());
    ORVANE_ASSERT_TEXT(stdPlanet != nullptr, "stdPlanet != nullptr");
    CMyEntity* entity = planet->m_entity.get();
    CPlanetComponent* shared = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    if (stdPlanet == nullptr || stdPlanet->getAtmosphere() == nullptr || shared == nullptr)
    {
        return SVec3DF(0.0f, 0.0f, 0.0f);
    }
    CTransformNode* node = stdPlanet->getNode();
    // The inverse matrix read next has to match the node's current place, so a pending change is
    // applied first.
    if (node->isTransformDirty())
    {
        node->updateTransform();
    }
    // Sampling in the planet's own frame ties the wind pattern to the planet as it moves and
    // turns.
    const SVec3DD local = node->getInverseWorldMatrix().transformPoint(position);
    const double t = 0.1 * client->m_time;
    const double frequency = m_windFrequency;
    // One noise serves for several values: the offset moves each to a different part of it, and
    // the time factor sets how fast it drifts. At client time 100, t is 10 and a factor of 0.01
    // shifts the sample by 0.1.
    const auto noiseAt = [&](double offset, double timeFactor)
    {
        return static_cast<double>(m_windNoise.getValue(SVec3DD((local.x + offset) * frequency + timeFactor * t,
                                                                (local.y + offset) * frequency + timeFactor * t,
                                                                (local.z + offset) * frequency + timeFactor * t)));
    };
    const SVec3DD direction =
        normalizedOrZero(SVec3DD(noiseAt(1.1437, 0.011), noiseAt(4.9672, 0.012), noiseAt(7.5679, 0.013)));
    float intensity =
        std::clamp(static_cast<float>(noiseAt(0.0, 0.01)) * m_windIntensityScale + m_windIntensityOffset, 0.0f, 1.0f);
    // Squaring favours calm air with occasional gusts: 0.6 becomes 0.18, and a full 1 becomes 0.5.
    intensity = intensity * intensity * 0.5f;
    SVec3DF wind = intensity * SVec3DF(direction);
    const SVec3DF up(normalizedOrZero(position - node->getWorldPosition()));
    // The same scalar off each axis: the flattening the dust has always shown.
    const float s = up.dot(wind);
    wind = SVec3DF(wind.x - s, wind.y - s, wind.z - s);
    // Height counts from the planet's shared radius here, without the minimum altitude that update
    // subtracts. One mean altitude up, about 37% of the wind is left; below the radius it keeps
    // full strength.
    const double fade = std::exp(-std::max(local.length() - shared->Radius, 0.0) / static_cast<double>(m_meanAltitude));
    return (static_cast<float>(fade) * m_windIntensity) * wind;
}
