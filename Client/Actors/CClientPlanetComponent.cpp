/*
 * Builds an actor's planet from its XML element, attaches it to the actor's scene node and plays
 * the ambient sounds the camera hears there. Loading creates the planet first, then the wind grids
 * and the sound list; each update then reads the camera once, refreshes the grids and turns
 * altitude, air density and wind into one volume per sound. An update does nothing until a planet
 * exists, even if grids and sounds were read. Apart from that cycle, a colour can be dimmed along
 * a path through the atmosphere by a closed-form estimate, without stepping along the path.
 */
#include "Client/Actors/CClientPlanetComponent.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CWindGrid.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/PlanetHeightGraphs.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Procedural/CDataGrid.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C2DSound.h"
#include "ISpace/Fields/CAsteroidField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Used in both directions: a sound is created above this volume, and below it becomes a
    // candidate for release.
    constexpr float C_AUDIBLE = 0.001f;
    // Inaudible sounds are dropped only this far above the ground.
    constexpr double C_RELEASE_ALTITUDE = 10000.0;
    // Indexed through qualityRow by the geometry quality, so the table needs exactly the four rows
    // that function can return.
    constexpr float C_ASTEROID_IMPOSTOR_FACTORS[4] = {2.0f, 2.5f, 3.0f, 3.5f};
    constexpr float C_SMOOTH_SURFACE_DETAIL = 1.5f;

    const CClientEntitySystemDeclaration s_planetSystem("updateClientPlanet",
                                                        {getComponentTypeID<CClientPlanetComponent>()}, {},
                                                        CClientPlanetComponent::updateClientPlanet);

    // Keeps a setting inside the four-row tables: -1 gives row 0 and 7 gives row 3.
    std::size_t qualityRow(std::int32_t quality)
    {
        return static_cast<std::size_t>(std::clamp(quality, 0, 3));
    }

    // A child's number, or the value kept when the child is missing or empty.
    template <typename T> T childNumber(CXMLNode* element, const char* name, T value)
    {
        // The child is used without a null check, so this relies on getChild returning an empty
        // node for a missing name.
        CXMLNode* child = element->getChild(name);
        if (child->isEmpty() || child->getValue().isEmpty())
        {
            return value;
        }
        return static_cast<T>(child->getDoubleValue(static_cast<double>(value)));
    }

    // -1, 0 or 1. Zero gives 0, which computeOpticalDepth needs for a path that starts exactly
    // horizontal.
    float signOf(float value)
    {
        return static_cast<float>((value > 0.0f) - (value < 0.0f));
    }
} // namespace

CClientPlanetComponent::CClientPlanetComponent(CClient* client) : m_client(client) {}

// The wind grids were built with a pointer to this component, so they are released here while it
// is still whole, before the planet goes.
CClientPlanetComponent::~CClientPlanetComponent()
{
    for (CRefPtr<CDataGrid>& grid : m_windGrids)
    {
        grid = nullptr;
    }
    for (std::uint64_t i = 0; i < m_sounds.getSize(); ++i)
    {
        m_sounds[i].m_sound = nullptr;
    }
    if (m_planet)
    {
        // Nobody else may still hold the planet here: the reference dropped below has to be the
        // last one.
        ORVANE_ASSERT_TEXT(m_planet->getRefCount() == 1, "m_planet->getReferenceCount() == 1");
        // Undoes the attachment made in _buildPlanet, so the actor's node does not keep a child
        // whose planet has been released.
        if (CSceneNode* parent = m_planet->getNode()->getParent())
        {
            parent->removeChild(m_planet->getNode());
        }
        m_planet = nullptr;
    }
}

// A null or empty element is valid and leaves the component without a planet. The result is true
// even when no planet could be built, so callers can't use it to test for one.
bool CClientPlanetComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    _buildPlanet(element);
    _readWindGrids(element);
    _readSounds(element);
    return true;
}

// Leaves m_planet null when a component, the application or a builder for the type is absent.
// Everything after the creation step depends on the planet, so it comes last.
void CClientPlanetComponent::_buildPlanet(CXMLNode* element)
{
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (actorComp == nullptr || planetComp == nullptr || application == nullptr)
    {
        return;
    }
    // Gas giants have no height graph, so a null builder is an error for the other types only.
    // Past this check, null means gas giant, and the choice of loader below relies on that.
    const THeightGraphBuilder builder = heightGraphBuilderOf(planetComp->Type);
    if (builder == nullptr && planetComp->Type != TPlanetType::GasGiant)
    {
        logPrint("Warning: planet type %d builds no planet\n", static_cast<int>(planetComp->Type));
        return;
    }
    CPlanetManager* planets = application->m_planetManager.get();
    if (planets != nullptr)
    {
        SPlanetDesc desc;
        desc.m_radius = static_cast<float>(planetComp->Radius);
        desc.m_rotationSpeed = planetComp->RotationSpeed;
        desc.m_physicsSpace = application->m_physicsSpace;
        desc.m_createTerrainFaces = true;
        desc.m_lightOccluder = true;
        desc.m_ringGraphics = true;
        char name[48];
        // The actor ID keeps names distinct between planets, for example "clientPlanet42". The
        // longest takes 12 letters, 10 digits and the terminator, well within the buffer.
        std::snprintf(name, sizeof(name), "clientPlanet%u", actorComp->m_actorID);
        if (builder == nullptr)
        {
            m_planet = CRefPtr<CPlanet>(planets->loadGasGiantFromNode(CNameTag(name), desc, *element).get());
        }
        else
        {
            const CRefPtr<CMaterialManager> materials =
                CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag(), nullptr));
            m_planet = CRefPtr<CPlanet>(
                planets
                    ->loadTerrestrialPlanetFromNode(CNameTag(name), desc, *element, builder(materials), nullptr, true)
                    .get());
        }
    }
    // m_planet is also still null here when the application has no planet manager; the test below
    // then ends the build if the assertion lets execution go on.
    ORVANE_ASSERT_TEXT(m_planet, "m_planet != nullptr");
    if (!m_planet)
    {
        return;
    }
    _applyQuality(application->m_terrainQuality);
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    if (nodeComp != nullptr && nodeComp->m_node)
    {
        nodeComp->m_node->addChild(m_planet->getNode());
    }
    if (CAsteroidField* field = CPlanetComponent::tagAsteroidField(m_planet.get(), actorComp))
    {
        field->m_impostorFactor = C_ASTEROID_IMPOSTOR_FACTORS[qualityRow(application->m_geometryQuality)];
    }
}

// The terrain setting reaches the ground of a terrestrial planet or each layer of a gas giant. Any
// surface may be absent, hence the null tests.
void CClientPlanetComponent::_applyQuality(std::int32_t terrainQuality)
{
    const float detail = CApplication::getTerrainDetailFactor(terrainQuality);
    if (auto* terrestrial = dynamic_cast<CTerrestrialPlanet*>(m_planet.get()))
    {
        if (CPlanetSurface* ground = terrestrial->getGroundSurface())
        {
            ground->setDetailDistance(detail);
        }
        // Water and clouds are smooth: they need less detail than the ground at any quality.
        for (CPlanetSurface* surface : {terrestrial->getOceanSurface(), terrestrial->getCloudSurface()})
        {
            if (surface != nullptr)
            {
                surface->setDetailDistance(C_SMOOTH_SURFACE_DETAIL);
            }
        }
    }
    else if (auto* giant = dynamic_cast<CGasGiantPlanet*>(m_planet.get()))
    {
        for (std::uint32_t i = 0; i < CGasGiantPlanet::LayerCount; ++i)
        {
            if (CPlanetSurface* layer = giant->getLayerSurface(i))
            {
                layer->setDetailDistance(detail);
            }
        }
    }
}

// A grid without an ID goes to slot 0, an ID outside the array is logged and skipped, and a
// repeated ID replaces the earlier grid.
void CClientPlanetComponent::_readWindGrids(CXMLNode* element)
{
    CArray<CXMLNode*> grids = element->getChildren("WindGrid");
    for (std::uint64_t i = 0; i < grids.getSize(); ++i)
    {
        const CString idText = grids[i]->getAttribute("ID", CString());
        const int id = idText.isEmpty() ? 0 : parseIntC(idText.getBuffer());
        if (id < 0 || id >= static_cast<int>(C_MAX_WIND_GRIDS))
        {
            logPrint("Error: Invalid wind grid ID %d\n", id);
            continue;
        }
        CRefPtr<CWindGrid> grid = CRefPtr<CWindGrid>::adopt(new CWindGrid(m_client.get(), this, 1.0));
        m_windGrids[id] = grid;
        if (!grid->load(grids[i]))
        {
            logPrint("Error: Failed to load wind grid parameters\n");
        }
    }
}

// Fields missing from the XML keep the defaults of SClientPlanetSound. A sound without a name is
// left out, since the name's hash is what later creates it.
void CClientPlanetComponent::_readSounds(CXMLNode* element)
{
    CArray<CXMLNode*> sounds = element->getChild("Sounds")->getChildren("Sound");
    for (std::uint64_t i = 0; i < sounds.getSize(); ++i)
    {
        CXMLNode* node = sounds[i];
        SClientPlanetSound sound;
        sound.m_nameHash = CNameTag(node->getChild("Name")->getValue());
        if (sound.m_nameHash.getID() == 0)
        {
            continue;
        }
        // A louder peak would make the sound's own setter throw on an entity job.
        sound.m_volume = std::clamp(childNumber(node, "Volume", sound.m_volume), 0.0f, 1.0f);
        // A factor of zero or below makes the sound independent of wind; see the volume
        // calculation in update.
        sound.m_windFactor = childNumber(node, "Wind", sound.m_windFactor);
        CXMLNode* range = node->getChild("Altitude");
        if (!range->isEmpty())
        {
            sound.m_altitudeRange.x =
                static_cast<double>(range->getAttributeFloat("X", static_cast<float>(sound.m_altitudeRange.x)));
            sound.m_altitudeRange.y =
                static_cast<double>(range->getAttributeFloat("Y", static_cast<float>(sound.m_altitudeRange.y)));
        }
        sound.m_falloff = childNumber(node, "Falloff", sound.m_falloff);
        m_sounds.add(sound);
    }
}

void CClientPlanetComponent::updateClientPlanet(float dt, CMyEntity* entity)
{
    if (CClientPlanetComponent* comp = entity != nullptr ? *entity->getComponent<CClientPlanetComponent>() : nullptr)
    {
        comp->update(dt);
    }
}

// Moves each grid to the camera before sampling it, so the wind returned belongs to this frame.
// The result is the highest wind speed at the camera, or 0 without grids.
float CClientPlanetComponent::_updateWindGrids(const SVec3DD& camera, float dt)
{
    float strongest = 0.0f;
    for (CRefPtr<CDataGrid>& grid : m_windGrids)
    {
        if (grid)
        {
            // The cast holds because _readWindGrids is what fills the slots, and it stores
            // CWindGrid objects.
            auto* windGrid = static_cast<CWindGrid*>(grid.get());
            windGrid->update(camera, static_cast<double>(dt));
            strongest = std::max(strongest, windGrid->getWind(camera).length());
        }
    }
    return strongest;
}

// Runs as an entity job. The client lock covers just the camera read; the rest works on the local
// copy of its position.
void CClientPlanetComponent::update(float dt)
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CMyEntity* entity = m_entity.get();
    CPlanetComponent* planetComp = entity != nullptr ? *entity->getComponent<CPlanetComponent>() : nullptr;
    if (!m_planet || application == nullptr || !application->m_camera || planetComp == nullptr)
    {
        return;
    }
    // Every planet's job reads the one camera: the first to come refreshes it, under the client lock.
    SVec3DD camera;
    {
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        CCamera* cameraNode = application->m_camera.get();
        if (cameraNode->isTransformDirty())
        {
            cameraNode->updateTransform();
        }
        camera = cameraNode->getWorldPosition();
    }
    const float wind = _updateWindGrids(camera, dt);
    // Below the surface counts as altitude 0, so a range starting at 0 still applies there.
    // Capping the density at 1 stops thick air from amplifying a sound, while a density of 0
    // silences it.
    const double altitude = std::max(m_planet->getAltitude(camera), 0.0);
    const double density = std::min(planetComp->getAtmosphereDensity(camera), 1.0);

    for (std::uint64_t i = 0; i < m_sounds.getSize(); ++i)
    {
        SClientPlanetSound& sound = m_sounds[i];
        // Distance to the nearer end of the altitude range, 0 inside it. With a range of 0 to
        // 1000, a falloff of 0.01 and an altitude of 1100, it is 100, and the sound keeps exp(-1),
        // about 37 percent of its volume.
        double outside = 0.0;
        if (altitude < sound.m_altitudeRange.x)
        {
            outside = sound.m_altitudeRange.x - altitude;
        }
        else if (altitude > sound.m_altitudeRange.y)
        {
            outside = altitude - sound.m_altitudeRange.y;
        }
        float volume = static_cast<float>(std::exp(-outside * sound.m_falloff) * sound.m_volume * density);
        // Wind scales the sound up to its full volume: a factor of 0.05 gives half at wind 10 and
        // all of it from 20 upwards. Without wind grids such a sound stays silent.
        if (sound.m_windFactor > C_EPSILON)
        {
            volume *= std::clamp(sound.m_windFactor * wind, 0.0f, 1.0f);
        }
        // Near the ground a faint sound is kept and only turned down, so small changes in wind or
        // height don't destroy and recreate it.
        if (volume < C_AUDIBLE && sound.m_sound && altitude > C_RELEASE_ALTITUDE)
        {
            sound.m_sound->stop();
            sound.m_sound = nullptr;
        }
        else if (volume > C_AUDIBLE && !sound.m_sound && client->m_audioManager)
        {
            sound.m_sound = client->m_audioManager->create2DSound(sound.m_nameHash.getID(), false, false);
            // If creation fails, the pointer stays null and the next update tries again while the
            // sound is still audible.
            if (sound.m_sound)
            {
                sound.m_sound->setLooping(true);
                sound.m_sound->play();
            }
        }
        if (sound.m_sound)
        {
            // Clamped again because a negative falloff would make the volume grow outside the
            // range, past what the setter accepts.
            sound.m_sound->setVolumeAutoPause(std::clamp(volume, 0.0f, 1.0f));
        }
    }

    auto* standard = dynamic_cast<CStandardPlanet*>(m_planet.get());
    // The field takes its time from the client's clock rather than adding up dt, so it can't drift
    // from it.
    if (CAsteroidField* field = standard != nullptr ? standard->getAsteroidField() : nullptr)
    {
        field->m_time = client->m_time;
    }
}

// Returns what is left of the colour after travelling between two world positions. The path is
// moved into the planet's space, cut to the part inside the atmosphere and weighed by two optical
// depths. Without a planet or an atmosphere the colour comes back unchanged.
SVec3DF CClientPlanetComponent::computeTransmittance(const SVec3DF& colour, const SVec3DD& from, const SVec3DD& to)
{
    auto* standard = dynamic_cast<CStandardPlanet*>(m_planet.get());
    CAtmosphereObject* atmosphere = standard != nullptr ? standard->getAtmosphere() : nullptr;
    if (atmosphere == nullptr)
    {
        return colour;
    }
    const SPlanetAtmosphereDesc& values = standard->getAtmosphereValues();
    const float groundRadius = static_cast<float>(atmosphere->getPlanetRadius());
    const float topRadius = groundRadius + static_cast<float>(atmosphere->getThickness());

    CTransformNode* node = m_planet->getNode();
    if (node->isTransformDirty())
    {
        node->updateTransform();
    }
    const SMatrix44D& inverse = node->getInverseWorldMatrix();
    const SVec3DD a = inverse.transformPoint(from);
    const SVec3DD b = inverse.transformPoint(to);
    const SVec3DF x(a);
    // Subtracted in double before narrowing: at 6,000,000 units from the centre a float moves in
    // steps of 0.5, which would spoil short paths.
    const SVec3DF v(b - a);
    float length = v.length();
    // A path of zero length gets a zero direction instead of a division by zero; its depths come
    // out as 0 and the colour is kept.
    const SVec3DF u = length > 0.0f ? (1.0f / length) * v : SVec3DF(0.0f, 0.0f, 0.0f);
    // r is the start's distance from the planet's centre, held just above the ground so that the
    // density factor never exceeds 1. mu is the cosine between path and vertical: 1 straight up,
    // -1 straight down.
    float r = std::max(x.length(), groundRadius + 0.01f);
    float mu = u.dot(x) / r;

    // Discriminant of the path's line against the top sphere. When negative, the line misses the
    // atmosphere, and a length of 0 makes both depths 0.
    const float d = (mu * mu - 1.0f) * r * r + topRadius * topRadius;
    if (d < 0.0f)
    {
        length = 0.0f;
    }
    else
    {
        const float q = std::sqrt(d);
        // Signed distances along the path to where its line enters and leaves the top sphere. For
        // a top radius of 110, a start at 120 and a path straight down, q is 110, n is 10 and f is
        // 230.
        float n = -r * mu - q;
        float f = q - r * mu;
        if (n > 0.0f)
        {
            // From above the atmosphere: measure from where the path enters it.
            mu = (r * mu + n) / topRadius;
            r = topRadius;
            length = std::max(length - n, 0.0f);
            f -= n;
            n = 0.0f;
        }
        // Limits the path to the stretch ahead of the start and inside the sphere. In the example
        // that is at most 220; when the atmosphere lies behind the start, both ends become 0 and
        // so does the length.
        length = std::min(length, std::max(std::max(n, f), 0.0f) - std::max(std::min(n, f), 0.0f));
    }
    const float rayleigh = computeOpticalDepth(values.m_rayleighHeight, r, mu, length, groundRadius);
    const float mie = computeOpticalDepth(values.m_mieHeight, r, mu, length, groundRadius);
    // Exponential loss per colour channel: a combined exponent of 0 keeps the channel whole, and 1
    // leaves about 37 percent.
    const auto survives = [&](float c, int i)
    { return c * std::exp(-(rayleigh * values.m_rayleighScattering[i] + mie * values.m_mieExtinction[i])); };
    return SVec3DF(survives(colour.x, 0), survives(colour.y, 1), survives(colour.z, 2));
}

// Approximates the integral of exp(-height / H) over a path of length d that starts at radius r
// with cosine mu. The result is a length: a long path straight up from the ground gives about H. H
// and r must be above zero.
float CClientPlanetComponent::computeOpticalDepth(float H, float r, float mu, float d, float groundRadius)
{
    const float s = std::sqrt(0.5f * r / H);
    const float a0 = s * mu;
    const float a1 = s * (d / r + mu);
    const float g0 = signOf(a0);
    const float g1 = signOf(a1);
    // Applies when the path starts level or downwards and ends climbing, so it passes its lowest
    // point; the two end terms alone would miss that stretch.
    const float x = g1 > g0 ? std::exp(a0 * a0) : 0.0f;
    const float e0 = g0 / (std::sqrt(1.52f * a0 * a0 + 4.0f) + 2.3193f * std::fabs(a0));
    // The last exponent equals a0 * a0 - a1 * a1, written so that two large, nearly equal squares
    // are not subtracted.
    const float e1 =
        g1 / (std::sqrt(1.52f * a1 * a1 + 4.0f) + 2.3193f * std::fabs(a1)) * std::exp(-(d / (2.0f * r) + mu) * d / H);
    const float depth = std::sqrt(6.2831f * H * r) * std::exp((groundRadius - r) / H) * (e0 - e1 + x);
    // A steep path through the planet can overflow exp to infinity: with r / H at 750 and mu at -1
    // the exponent is 375. The upper limit keeps the depth finite, so a zero scattering
    // coefficient still yields 0 and not NaN; the lower one stops rounding from brightening the
    // colour.
    return std::clamp(depth, 0.0f, 1e8f);
}
