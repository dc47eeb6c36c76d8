#include "ISpace/Fields/CAsteroidField.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISpace/Scene/CDensityNode.h"

#include <cmath>
#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        constexpr float Pi = 3.14159265358979f;
        constexpr float TwoPi = 6.28318530717959f;

        const char* const EmitterNames[3] = {"DustParticleEmitter", "DebrisParticleEmitter",
                                             "ImpostorParticleEmitter"};

        // The emitters only hold what the field places: nothing spawns on its own, nothing ages out.
        void makeSilent(CParticleEmitter& emitter)
        {
            emitter.m_sorting = false;
            emitter.m_spawnRate = C1DLookup();
            emitter.m_spawnRate.addKey(0.0f, 0.0f);
            emitter.m_spawnRate.addKey(1.0f, 0.0f);
            emitter.m_lifeTime = C1DLookup();
            emitter.m_lifeTime.addKey(0.0f, 0.0f);
            emitter.m_lifeTime.addKey(1.0f, 0.0f);
            emitter.m_lifeTimeVar = emitter.m_lifeTime;
        }

        SVec3DD boxPoint(const SBox3DD& box, std::uint32_t seed)
        {
            const SVec3DD size = box.max - box.min;
            return SVec3DD(box.min.x + static_cast<double>(hashRandom(seed, 0.0f, 1.0f)) * size.x,
                           box.min.y + static_cast<double>(hashRandom(seed + 1, 0.0f, 1.0f)) * size.y,
                           box.min.z + static_cast<double>(hashRandom(seed + 2, 0.0f, 1.0f)) * size.z);
        }

        double ringRadius(const SVec3DD& point) { return std::sqrt(point.x * point.x + point.z * point.z); }
    } // namespace

    CAsteroidField::CAsteroidField(CNameTag name, CScene* scene, CSpaceManager* spaceManager, C2DImage* densityImage,
                                   const SBox3DD& rootBox, std::uint32_t maxDepth, CSceneNode* parentNode,
                                   CPhysicsSpace* physicsSpace, bool emittersWanted)
        : CDensityField(name, scene, rootBox, maxDepth), m_spaceManager(spaceManager), m_physicsSpace(physicsSpace),
          m_densityImage(densityImage), m_parentNode(parentNode), m_emittersWanted(emittersWanted)
    {
        if (densityImage == nullptr || densityImage->getWidth() == 0 || densityImage->getHeight() == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Asteroid field density image is missing or empty\n");
        }
        const std::uint32_t bytesPerPixel = CPixelFormat::getBytesPerPixel(densityImage->getFormat());
        const std::uint8_t* row = densityImage->getPixels();
        m_densityProfile.reserve(densityImage->getWidth());
        for (std::uint32_t i = 0; i < densityImage->getWidth(); ++i)
        {
            const float b = static_cast<float>(row[(i + 1) * bytesPerPixel - 1]) / 255.0f;
            m_densityProfile.add(b * b);
        }

        if (emittersWanted && getRenderer() != nullptr)
        {
            auto system =
                CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, CNameTag::fromID(CNameTag::UnnamedID), 1));
            system->m_tracksAtmosphere = false;
            for (const char* emitterName : EmitterNames)
            {
                makeSilent(*system->createEmitter(CNameTag(emitterName)));
            }
            m_particleSystemInstance = system->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
            if (parentNode != nullptr)
            {
                parentNode->addChild(m_particleSystemInstance.get());
            }
            CRefPtr<CParticleEmitterInstance>* emitters[3] = {&m_dustEmitter, &m_debrisEmitter, &m_impostorEmitter};
            for (int k = 0; k < 3; ++k)
            {
                *emitters[k] = m_particleSystemInstance->findEmitterInstance(CNameTag(EmitterNames[k]));
                (*emitters[k])->m_state = 2;
            }
        }
    }

    CAsteroidField::~CAsteroidField()
    {
        // The tree goes while this class's nodeDestroyed still runs, so every node's particles, objects
        // and bodies are released; the base destructor finds no tree left.
        _destroyTree();
        m_dustEmitter = nullptr;
        m_debrisEmitter = nullptr;
        m_impostorEmitter = nullptr;
        if (m_particleSystemInstance)
        {
            if (m_particleSystemInstance->getParent() != nullptr)
            {
                m_particleSystemInstance->getParent()->removeChild(m_particleSystemInstance.get());
            }
            m_particleSystemInstance = nullptr;
        }
    }

    void CAsteroidField::readConfiguration(CXMLNode& element)
    {
        m_impostorFactor = element.getAttributeFloat("ImpostorFactor", m_impostorFactor);
        CXMLNode* dust = element.getChild("Dust");
        m_dustIntensity = dust->getAttributeFloat("Intensity", m_dustIntensity);
        m_nearFadeFactor = dust->getAttributeFloat("NearFadeFactor", m_nearFadeFactor);
        const CString minLevel = dust->getAttribute("MinLevel", CString());
        if (minLevel.getLength() > 0)
        {
            m_dustMinLevel = static_cast<std::uint32_t>(std::atoi(minLevel.getBuffer()));
        }
        const CString maxLevel = dust->getAttribute("MaxLevel", CString());
        if (maxLevel.getLength() > 0)
        {
            m_dustMaxLevel = static_cast<std::uint32_t>(std::atoi(maxLevel.getBuffer()));
        }
        m_dustBaseSize = dust->getAttributeFloat("BaseSize", m_dustBaseSize);
        CXMLNode* cache = element.getChild("Cache");
        static const char* const modes[2] = {"None", "Time"};
        m_cacheMode = static_cast<std::int32_t>(cache->getChild("Mode")->getEnum(modes, 2, 0));
        m_cacheTime = cache->getChild("Time")->getFloatValue(m_cacheTime);
    }

    void CAsteroidField::addAsteroidMesh(std::uint32_t id, CRenderMeshInstance* mesh, CCollisionMesh* collisionMesh)
    {
        if (id >= MaxMeshID)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid asteroid mesh ID\n");
        }
        ORVANE_ASSERT_TEXT(mesh != nullptr || collisionMesh != nullptr, "mesh != nullptr || colMesh != nullptr");
        while (m_meshes.getSize() <= id)
        {
            m_meshes.add(SAsteroidMesh());
        }
        SAsteroidMesh entry;
        entry.m_mesh = mesh;
        entry.m_collisionMesh = collisionMesh;
        if (collisionMesh != nullptr)
        {
            if (collisionMesh->isBoundsDirty())
            {
                collisionMesh->computeBounds();
            }
            entry.m_size = static_cast<float>(collisionMesh->getBounds().getSize().length());
        }
        else if (mesh != nullptr)
        {
            entry.m_size = static_cast<float>(mesh->getBoundingBox().getSize().length());
        }
        m_meshes[id] = entry;
    }

    SAsteroidMesh* CAsteroidField::getAsteroidMesh(std::uint32_t id)
    {
        if (id >= m_meshes.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh ID\n");
        }
        return &m_meshes[id];
    }

    SAsteroidLevel& CAsteroidField::getLevel(std::uint32_t depth)
    {
        if (depth >= MaxLevels)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid depth level\n");
        }
        while (m_levels.getSize() <= depth)
        {
            m_levels.add(SAsteroidLevel());
        }
        return m_levels[depth];
    }

    bool CAsteroidField::_reachesSlab(const SBox3DD& box) const
    {
        return m_halfThickness > box.min.y && box.max.y > -m_halfThickness;
    }

    bool CAsteroidField::canSplit(CDensityNode* node) { return _reachesSlab(node->getBox()); }

    float CAsteroidField::_profileAt(double u) const
    {
        const double width = static_cast<double>(m_densityProfile.getSize());
        return m_densityProfile[static_cast<std::uint32_t>(u * 0.9999 * width)];
    }

    float CAsteroidField::_clumpFactor(const SVec3DD& point)
    {
        const float noise = valueNoise(SVec3DD(point.x, 0.0, point.z).scaled(0.002));
        return MClamp(noise * 0.5f + 0.5f, 0.0f, 1.0f);
    }

    float CAsteroidField::density(const SVec3DD& point) const
    {
        const double r = ringRadius(point);
        if (r < m_innerRadius || r >= m_outerRadius)
        {
            return 0.0f;
        }
        if (std::fabs(point.y) > m_halfThickness)
        {
            return 0.0f;
        }
        const float t = static_cast<float>(std::fabs(point.y) / m_halfThickness);
        const double u = std::clamp((r - m_innerRadius) / (m_outerRadius - m_innerRadius), 0.0, 1.0);
        float d = (1.0f - t * t) * _profileAt(u);
        if (d > 0.001f)
        {
            d *= _clumpFactor(point);
        }
        return d;
    }

    SVec3DD CAsteroidField::getAsteroidPosition(const SAsteroidObject& asteroid) const
    {
        if ((m_flags & OrbitFlag) == 0)
        {
            return asteroid.m_basePosition;
        }
        const double angle = static_cast<double>(asteroid.m_orbitSpeed) * m_time * 0.1 +
                             static_cast<double>(asteroid.m_orbitPhase);
        const SVec3DD offset(std::cos(angle) * asteroid.m_orbitRadii.x, 0.0,
                             std::sin(angle) * asteroid.m_orbitRadii.y);
        return asteroid.m_basePosition + asteroid.m_orbitMatrix.rotateVector(offset);
    }

    std::uint32_t CAsteroidField::_spawn(CParticleEmitterInstance& emitter, const SVec3DD& position, float size,
                                         const SVec4DF& data, bool randomAlignment)
    {
        const std::uint32_t index = emitter._spawnParticle();
        SParticle& particle = m_particleSystemInstance->getParticle(index);
        particle.m_position.x = position.x;
        particle.m_position.y = position.y;
        particle.m_position.z = position.z;
        particle.m_size = SVec3DF(size, size, size);
        particle.m_lifeRatio = 0.0f;
        if (randomAlignment)
        {
            particle.m_alignDir.randomDirection(1.0f);
        }
        emitter._expandBounds(particle);
        *m_particleSystemInstance->getParticleData(0, index) = data;
        return index;
    }

    void CAsteroidField::nodeCreated(CDensityNode* node)
    {
        const SBox3DD& box = node->getBox();
        if (!_reachesSlab(box) || node->getLevel() >= m_levels.getSize())
        {
            return;
        }
        const SAsteroidLevel& level = m_levels[node->getLevel()];
        std::uint32_t s = hashInt(hashInt(static_cast<std::uint32_t>(node->getID()))) + m_seed * 5813u;

        // One level mesh serves every asteroid of the node.
        SAsteroidLevelMesh levelMesh;
        std::uint32_t attempts = 0;
        if (level.m_meshes.getSize() > 0)
        {
            const float pick = hashRandom(s, 0.0f, 1.0f);
            float sum = 0.0f;
            std::uint64_t chosen = level.m_meshes.getSize() - 1;
            for (std::uint64_t i = 0; i < level.m_meshes.getSize(); ++i)
            {
                sum += level.m_meshes[i].m_probability;
                if (sum >= pick)
                {
                    chosen = i;
                    break;
                }
            }
            levelMesh = level.m_meshes[chosen];
            attempts = level.m_count;
        }
        s += 1;

        const float g = static_cast<float>((box.max - box.min).length()) * m_splitFactor * 0.75f;
        const float e = g * 0.02f;
        const SVec4DF farData(g, 1.0f / g, e, 0.0f);

        auto* data = new SAsteroidNodeData();
        try
        {
            for (std::uint32_t attempt = 0; attempt < attempts; ++attempt, s += 20)
            {
                const SVec3DD p = boxPoint(box, s);
                const float d = density(p);
                if (!(d > 0.0001f && d >= hashRandom(s + 3, 0.0f, 1.0f)))
                {
                    continue;
                }
                SAsteroidObject asteroid;
                SVec3DF axis(hashRandom(s + 4, 0.0f, 1.0f), hashRandom(s + 5, 0.0f, 1.0f),
                             hashRandom(s + 6, 0.0f, 1.0f));
                axis.normalize();
                asteroid.m_spin = SVec4DF(axis.x, axis.y, axis.z, hashRandom(s + 7, 0.0f, TwoPi));
                asteroid.m_scale =
                    hashRandom(s + 9, 0.0f, 1.0f) >= 0.5f ? levelMesh.m_maxScale : levelMesh.m_minScale;
                const float meshSize = m_meshes[levelMesh.m_meshID].m_size;
                const float extent = asteroid.m_scale * meshSize;
                asteroid.m_spinSpeed = hashRandom(s + 8, -1.0f, 1.0f) / extent * 0.05f;

                const float a = hashRandom(s + 13, -1.0f, 1.0f);
                const float phi = std::fabs(a) * a * Pi / 2.0f;
                const float psi = hashRandom(s + 14, 0.0f, TwoPi);
                asteroid.m_orbitMatrix =
                    SMatrix44F::rotationX(phi) * SMatrix44F::rotationY(psi) * SMatrix44F::rotationZ(phi * Pi / 2.0f);
                const float radiusA = hashRandom(s + 16, 10.0f * extent, 20.0f * extent);
                const float b = hashRandom(s + 17, -1.0f, 1.0f);
                const float radiusB = (std::fabs(b) * b * 0.9f + 1.0f) * radiusA;
                asteroid.m_orbitRadii = SVec2DF(radiusA, radiusB);
                // 10 over the ellipse's perimeter (Ramanujan).
                asteroid.m_orbitSpeed =
                    3.1830988f / (3.0f * radiusA + 3.0f * radiusB -
                                  std::sqrt((3.0f * radiusA + radiusB) * (3.0f * radiusB + radiusA)));
                asteroid.m_orbitPhase = hashRandom(s + 11, 0.0f, TwoPi);
                if (m_impostorEmitter)
                {
                    asteroid.m_impostorParticle = _spawn(*m_impostorEmitter, p, 0.001f * asteroid.m_scale, farData, false);
                }
                asteroid.m_basePosition = p;
                asteroid.m_meshID = levelMesh.m_meshID;
                asteroid.m_position = getAsteroidPosition(asteroid);
                data->m_asteroids.add(asteroid);
                ++m_impostors;
            }

            const std::uint32_t depth = node->getLevel();
            if (m_dustEmitter && depth >= m_dustMinLevel && depth <= m_dustMaxLevel)
            {
                const float sizeFactor = std::pow(1.65f, static_cast<float>(m_dustMaxLevel - depth));
                const std::uint32_t dustAttempts = 4 * (depth - m_dustMinLevel) + 20;
                for (std::uint32_t attempt = 0; attempt < dustAttempts; ++attempt, s += 15)
                {
                    const SVec3DD p = boxPoint(box, s);
                    const double ry = static_cast<double>(hashRandom(s + 1, 0.0f, 1.0f));
                    const double r = ringRadius(p);
                    if (!(m_innerRadius <= r && r < m_outerRadius))
                    {
                        continue;
                    }
                    const double u = std::clamp((r - m_innerRadius) / (m_outerRadius - m_innerRadius), 0.0, 1.0);
                    float f = _profileAt(u);
                    if (f > 0.001f)
                    {
                        f *= _clumpFactor(p);
                    }
                    if (!(f > 0.01f))
                    {
                        continue;
                    }
                    // The dust slab is as thick as the local density.
                    const SVec3DD at(p.x, static_cast<double>(f) * (2.0 * ry - 1.0) * m_halfThickness, p.z);
                    const std::uint32_t index = _spawn(*m_dustEmitter, at, m_dustBaseSize * sizeFactor,
                                                       SVec4DF(g, 1.0f / g, e, static_cast<float>(u)), true);
                    m_particleSystemInstance->getParticle(index).m_texRect = farData;
                    data->m_dustParticles.add(index);
                }
            }

            if (m_debrisEmitter && depth == DebrisLevel)
            {
                for (std::uint32_t attempt = 0; attempt < DebrisAttempts; ++attempt, s += 15)
                {
                    const SVec3DD p = boxPoint(box, s);
                    const float d = density(p);
                    if (!(d > 0.0001f && d >= hashRandom(s + 3, 0.0f, 1.0f)))
                    {
                        continue;
                    }
                    data->m_debrisParticles.add(
                        _spawn(*m_debrisEmitter, p, 0.003f * hashRandom(s, 0.5f, 2.0f), farData, true));
                }
            }
        }
        catch (...)
        {
            // What was made so far goes back, as a release would take it.
            _releaseNodeData(node, data);
            throw;
        }
        node->setNodeData(data);
    }

    void CAsteroidField::nodeDestroyed(CDensityNode* node)
    {
        auto* data = static_cast<SAsteroidNodeData*>(node->getNodeData());
        if (data != nullptr)
        {
            // The data stays in the node while requests are cancelled: later requests of the same node
            // are renumbered through it.
            _releaseNodeData(node, data);
        }
    }

    void CAsteroidField::_releaseNodeData(CDensityNode* node, SAsteroidNodeData* data)
    {
        const auto drop = [node, data]
        {
            if (node->getNodeData() == data)
            {
                node->setNodeData(nullptr);
            }
            delete data;
        };
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            SAsteroidObject& asteroid = data->m_asteroids[i];
            if (data->m_impostorMode)
            {
                if (asteroid.m_object)
                {
                    drop();
                    ORVANE_RAISE(CInternalErrorException, "Object descriptor has an object\n");
                }
                if (asteroid.m_queueIndex != -1)
                {
                    drop();
                    ORVANE_RAISE(CInternalErrorException, "Object has been queued\n");
                }
                --m_impostors;
                if (asteroid.m_impostorParticle != SAsteroidObject::NoParticle && m_impostorEmitter)
                {
                    m_impostorEmitter->_killParticle(asteroid.m_impostorParticle);
                }
                ORVANE_ASSERT_TEXT(asteroid.m_body == nullptr, "obj->m_body == nullptr");
            }
            else
            {
                m_meshes[asteroid.m_meshID].m_useCount -= 1;
                if (asteroid.m_object)
                {
                    if (m_parentNode)
                    {
                        m_parentNode->removeChild(asteroid.m_object.get());
                    }
                }
                else if (asteroid.m_queueIndex != -1)
                {
                    _cancelRequest(static_cast<std::uint32_t>(asteroid.m_queueIndex));
                    asteroid.m_queueIndex = -1;
                }
                asteroid.m_object = nullptr;
                asteroid.m_body = nullptr;
                if (asteroid.m_impostorParticle != SAsteroidObject::NoParticle)
                {
                    drop();
                    ORVANE_RAISE(CInvalidOperationException, "Invalid asteroid impostor particle ID\n");
                }
                --m_meshObjects;
            }
        }
        if (m_dustEmitter)
        {
            for (std::uint64_t i = 0; i < data->m_dustParticles.getSize(); ++i)
            {
                m_dustEmitter->_killParticle(data->m_dustParticles[i]);
            }
        }
        if (m_debrisEmitter)
        {
            for (std::uint64_t i = 0; i < data->m_debrisParticles.getSize(); ++i)
            {
                m_debrisEmitter->_killParticle(data->m_debrisParticles[i]);
            }
        }
        drop();
    }

    void CAsteroidField::_cancelRequest(std::uint32_t queueIndex)
    {
        m_requests.removeAt(queueIndex);
        for (std::uint64_t i = queueIndex; i < m_requests.getSize(); ++i)
        {
            const SAsteroidRequest& request = m_requests[i];
            auto* data = static_cast<SAsteroidNodeData*>(request.m_node->getNodeData());
            if (data == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid node data\n");
            }
            data->m_asteroids[request.m_index].m_queueIndex -= 1;
        }
    }
} // namespace Orvane::Engine
