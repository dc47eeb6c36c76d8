/*
 * Fills the boxes of a density tree with asteroids, dust and debris, and swaps the asteroids
 * between particles and real meshes by camera distance. nodeCreated places the content from hashed
 * seeds, update decides per node which form to show, and _serveQueue builds requested meshes in
 * small portions. Each queued asteroid stores its own position in m_requests, so whatever removes
 * a request must renumber those behind it. The counters and use counts are changed in matching
 * pairs when a node switches form or is released. The material builders at the end read the
 * per-particle values that nodeCreated packs, so both sides must agree on that layout.
 */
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
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/System/CTimer.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISpace/Scene/CDensityNode.h"

#include <cmath>
#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        constexpr float Pi = 3.14159265358979f;
        constexpr float TwoPi = 6.28318530717959f;

        // The constructor pairs these by index with the dust, debris and impostor members, so both
        // lists must keep the same order.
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

        // Uses three consecutive seeds, one per axis, so a caller that wants independent draws has
        // to start at seed + 3. With a minimum of 100, a size of 50 and a draw of 0.5, the
        // coordinate is 125.
        SVec3DD boxPoint(const SBox3DD& box, std::uint32_t seed)
        {
            const SVec3DD size = box.max - box.min;
            return SVec3DD(box.min.x + static_cast<double>(hashRandom(seed, 0.0f, 1.0f)) * size.x,
                           box.min.y + static_cast<double>(hashRandom(seed + 1, 0.0f, 1.0f)) * size.y,
                           box.min.z + static_cast<double>(hashRandom(seed + 2, 0.0f, 1.0f)) * size.z);
        }

        // The ring lies in the xz plane around the y axis, so height plays no part in the radius.
        double ringRadius(const SVec3DD& point) { return std::sqrt(point.x * point.x + point.z * point.z); }

        // The spin packs the axis in x, y and z and the angle in radians in w.
        SMatrix44F spinRotation(const SVec4DF& spin)
        {
            return SMatrix44F::rotationAxisAngle(SVec3DF(spin.x, spin.y, spin.z), spin.w);
        }

        // A world matrix without its translation, in single precision.
        SMatrix44F rotationPart(const SMatrix44D& world)
        {
            // The translation sits in row 3. It is cleared because body positions are set
            // separately; a scale in the world matrix would remain in the result.
            SMatrix44F rotation(world);
            rotation(3, 0) = 0.0f;
            rotation(3, 1) = 0.0f;
            rotation(3, 2) = 0.0f;
            return rotation;
        }
    } // namespace

    CAsteroidField::CAsteroidField(CNameTag name, CScene* scene, CSpaceManager* spaceManager, C2DImage* densityImage,
                                   const SBox3DD& rootBox, std::uint32_t maxDepth, CSceneNode* parentNode,
                                   CPhysicsSpace* physicsSpace, bool emittersWanted)
        : CDensityField(name, scene, rootBox, maxDepth), m_spaceManager(spaceManager), m_physicsSpace(physicsSpace),
          m_densityImage(densityImage), m_parentNode(parentNode), m_emittersWanted(emittersWanted)
    {
        // Checked before the pixels are read; _profileAt also relies on the profile having at
        // least one entry.
        if (densityImage == nullptr || densityImage->getWidth() == 0 || densityImage->getHeight() == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Asteroid field density image is missing or empty\n");
        }
        const std::uint32_t bytesPerPixel = CPixelFormat::getBytesPerPixel(densityImage->getFormat());
        // Only the first image row is used, as a profile across the ring: the first column is the
        // inner edge, the last one the outer edge.
        const std::uint8_t* row = densityImage->getPixels();
        m_densityProfile.reserve(densityImage->getWidth());
        for (std::uint32_t i = 0; i < densityImage->getWidth(); ++i)
        {
            // Takes the last byte of each pixel: with 4 bytes per pixel, column 0 reads byte 3 and
            // column 1 reads byte 7. Squaring thins out the middle values, so a byte of 128 gives
            // about 0.25 instead of 0.5.
            const float b = static_cast<float>(row[(i + 1) * bytesPerPixel - 1]) / 255.0f;
            m_densityProfile.add(b * b);
        }

        // Without emitters or a renderer the three emitter references stay null, which is why the
        // code that spawns or kills particles tests them first. Asteroids are still placed and can
        // still become meshes.
        if (emittersWanted && getRenderer() != nullptr)
        {
            auto system =
                CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, CNameTag::fromID(CNameTag::UnnamedID), 1));
            system->m_tracksAtmosphere = false;
            for (const char* emitterName : EmitterNames)
            {
                makeSilent(*system->createEmitter(CNameTag(emitterName)));
            }
            // The instance is created after the three emitters, so that the lookups by name below
            // find an emitter instance for each of them.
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
        // The emitters can go only after the tree, because releasing the nodes kills their
        // particles through these references.
        m_dustEmitter = nullptr;
        m_debrisEmitter = nullptr;
        m_impostorEmitter = nullptr;
        if (m_particleSystemInstance)
        {
            // The constructor may have made the instance a child of the parent node, so it is
            // detached before this reference is dropped; otherwise the parent would go on listing
            // it.
            if (m_particleSystemInstance->getParent() != nullptr)
            {
                m_particleSystemInstance->getParent()->removeChild(m_particleSystemInstance.get());
            }
            m_particleSystemInstance = nullptr;
        }
    }

    // Attributes that are absent leave the current values in place. The Dust and Cache children,
    // and Mode and Time below Cache, are used directly and therefore have to be present.
    void CAsteroidField::readConfiguration(CXMLNode& element)
    {
        m_impostorFactor = element.getAttributeFloat("ImpostorFactor", m_impostorFactor);
        CXMLNode* dust = element.getChild("Dust");
        m_dustIntensity = dust->getAttributeFloat("Intensity", m_dustIntensity);
        m_nearFadeFactor = dust->getAttributeFloat("NearFadeFactor", m_nearFadeFactor);
        // Read as text first so that an absent attribute can be told from a level of 0. Text that
        // does not start with a number is read as 0 by atoi.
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

    // Meshes must be added before nodes that use them are created, since nodeCreated derives spin
    // speed and orbit size from the stored mesh size.
    void CAsteroidField::addAsteroidMesh(std::uint32_t id, CRenderObject* mesh, CCollisionMesh* collisionMesh)
    {
        if (id >= MaxMeshID)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid asteroid mesh ID\n");
        }
        ORVANE_ASSERT_TEXT(mesh != nullptr || collisionMesh != nullptr, "mesh != nullptr || colMesh != nullptr");
        // IDs may arrive in any order: adding ID 5 to an empty list makes entries 0 to 5, of which
        // 0 to 4 stay blank until they are added themselves.
        while (m_meshes.getSize() <= id)
        {
            m_meshes.add(SAsteroidMesh());
        }
        // The entry is built afresh and replaces an earlier one with the same ID as a whole, use
        // count included.
        SAsteroidMesh entry;
        entry.m_mesh = mesh;
        entry.m_collisionMesh = collisionMesh;
        if (collisionMesh != nullptr)
        {
            // The bounds have to be current here, because the size is taken once and not refreshed
            // later. It is the diagonal of the box, so a box of 3 by 4 by 12 gives 13. The
            // collision mesh takes precedence over the visible one.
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

    // The result points into the mesh array, so it should not be kept across addAsteroidMesh,
    // which can grow that array. An ID that was only filled in as a gap is accepted and yields a
    // blank entry.
    SAsteroidMesh* CAsteroidField::getAsteroidMesh(std::uint32_t id)
    {
        if (id >= m_meshes.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh ID\n");
        }
        return &m_meshes[id];
    }

    // Levels are created on demand, up to and including the one asked for. This has an effect
    // beyond the lookup: nodeCreated gives no content, dust and debris included, to nodes at a
    // depth this list does not cover. The reference should not be held while deeper levels are
    // requested.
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

    // Both comparisons are strict, so a box that merely touches the slab does not count. With a
    // half thickness of 100, a box from y 100 to 300 is outside, while one from 99 to 300 reaches
    // in.
    bool CAsteroidField::_reachesSlab(const SBox3DD& box) const
    {
        return m_halfThickness > box.min.y && box.max.y > -m_halfThickness;
    }

    // Boxes wholly above or below the ring are not refined, as no asteroid could be placed in
    // them.
    bool CAsteroidField::canSplit(CDensityNode* node) { return _reachesSlab(node->getBox()); }

    // Expects u from 0 to 1. The factor 0.9999 keeps u = 1 inside the array: with 256 columns it
    // gives 255.97 and so index 255, where 256 would be out of range. Columns are not
    // interpolated.
    float CAsteroidField::_profileAt(double u) const
    {
        const double width = static_cast<double>(m_densityProfile.getSize());
        return m_densityProfile[static_cast<std::uint32_t>(u * 0.9999 * width)];
    }

    // Height is dropped, so points above one another share the same clumping. The scale of 0.002
    // means that 500 units of distance move the noise lookup by 1. A noise of 0 maps to 0.5, and
    // the result stays between 0 and 1 for use as a multiplier.
    float CAsteroidField::_clumpFactor(const SVec3DD& point)
    {
        const float noise = valueNoise(SVec3DD(point.x, 0.0, point.z).scaled(0.002));
        return MClamp(noise * 0.5f + 0.5f, 0.0f, 1.0f);
    }

    // The result is used by nodeCreated as the chance of keeping a random point. The inner radius
    // belongs to the ring, the outer one does not.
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
        // Falls off as a parabola from the middle plane: halfway up (t = 0.5) 75 percent of the
        // profile remains, and nothing is left at the surface.
        float d = (1.0f - t * t) * _profileAt(u);
        // The noise is evaluated only where it can matter; values of 0.001 or less pass on without
        // it.
        if (d > 0.001f)
        {
            d *= _clumpFactor(point);
        }
        return d;
    }

    // Computes the position directly from the total time instead of adding steps, so an asteroid
    // that was not animated for some frames lands in the right place at once. The orbit is an
    // ellipse around the base position, tilted by the orbit matrix.
    SVec3DD CAsteroidField::getAsteroidPosition(const SAsteroidObject& asteroid) const
    {
        if ((m_flags & OrbitFlag) == 0)
        {
            return asteroid.m_basePosition;
        }
        // With nodeCreated's orbit speed of 10 over the perimeter, the factor 0.1 gives asteroids
        // roughly the same average pace along their orbits, whatever the size. A circle of radius
        // 10 has speed 0.159, so the angle grows by 0.0159 per time unit and the asteroid covers
        // about 0.159 units.
        const double angle = static_cast<double>(asteroid.m_orbitSpeed) * m_time * 0.1 +
                             static_cast<double>(asteroid.m_orbitPhase);
        const SVec3DD offset(std::cos(angle) * asteroid.m_orbitRadii.x, 0.0,
                             std::sin(angle) * asteroid.m_orbitRadii.y);
        return asteroid.m_basePosition + asteroid.m_orbitMatrix.rotateVector(offset);
    }

    // Returns the particle index, which the caller has to keep, since it is the handle for killing
    // the particle later. The emitter must belong to m_particleSystemInstance, where the particle
    // and its data are looked up.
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
        // Comes after position and size are set, so that the bounds grow around the finished
        // particle.
        emitter._expandBounds(particle);
        *m_particleSystemInstance->getParticleData(0, index) = data;
        return index;
    }

    void CAsteroidField::nodeCreated(CDensityNode* node)
    {
        const SBox3DD& box = node->getBox();
        // Such a node keeps null node data, which the methods that walk the nodes take as having
        // nothing to show.
        if (!_reachesSlab(box) || node->getLevel() >= m_levels.getSize())
        {
            return;
        }
        const SAsteroidLevel& level = m_levels[node->getLevel()];
        // The seed depends only on the node ID and the field seed. With unchanged settings, a node
        // destroyed and created again under the same ID gets its asteroids back in the same
        // places.
        std::uint32_t s = hashInt(hashInt(static_cast<std::uint32_t>(node->getID()))) + m_seed * 5813u;

        // One level mesh serves every asteroid of the node.
        SAsteroidLevelMesh levelMesh;
        // Stays 0 when the level has no meshes; the node then has no asteroids but can still
        // receive dust and debris.
        std::uint32_t attempts = 0;
        if (level.m_meshes.getSize() > 0)
        {
            // Walks the running sum of the probabilities until it reaches the draw: with 0.2, 0.5
            // and 0.3 and a draw of 0.6 the sums are 0.2 and 0.7, so the second mesh is chosen.
            // The last mesh is preset in case the sum falls short of the draw.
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
        // Steps past the seed already spent on the mesh pick.
        s += 1;

        // The distance at which the node's particles have faded out. A box diagonal of 1000 with a
        // split factor of 2 gives g = 1500 and e = 30, the distance below which dust is invisible.
        // The reciprocal is stored too, so that the shaders can multiply by it.
        const float g = static_cast<float>((box.max - box.min).length()) * m_splitFactor * 0.75f;
        const float e = g * 0.02f;
        const SVec4DF farData(g, 1.0f / g, e, 0.0f);

        // Held by a plain pointer until the node takes it at the end, hence the catch block that
        // releases it.
        auto* data = new SAsteroidNodeData();
        try
        {
            // Each attempt owns 20 seeds, of which offsets up to 17 are used; a new draw must stay
            // below 20 or it would repeat one of the next attempt. A rejected attempt advances the
            // seed as well, so it does not shift those that follow.
            for (std::uint32_t attempt = 0; attempt < attempts; ++attempt, s += 20)
            {
                const SVec3DD p = boxPoint(box, s);
                const float d = density(p);
                // Keeps the point with a probability equal to the density: at 0.3 about three in
                // ten attempts survive, so the level's count is an upper limit. The lower bound
                // stops a density of 0 from passing when the draw is 0 too.
                if (!(d > 0.0001f && d >= hashRandom(s + 3, 0.0f, 1.0f)))
                {
                    continue;
                }
                SAsteroidObject asteroid;
                // The draws give an axis with no negative components; turning in both directions
                // comes from the sign of the spin speed.
                SVec3DF axis(hashRandom(s + 4, 0.0f, 1.0f), hashRandom(s + 5, 0.0f, 1.0f),
                             hashRandom(s + 6, 0.0f, 1.0f));
                axis.normalize();
                asteroid.m_spin = SVec4DF(axis.x, axis.y, axis.z, hashRandom(s + 7, 0.0f, TwoPi));
                // One of the two scales at even odds, with nothing in between.
                asteroid.m_scale =
                    hashRandom(s + 9, 0.0f, 1.0f) >= 0.5f ? levelMesh.m_maxScale : levelMesh.m_minScale;
                const float meshSize = m_meshes[levelMesh.m_meshID].m_size;
                const float extent = asteroid.m_scale * meshSize;
                // Larger asteroids turn more slowly: an extent of 10 allows at most 0.005 radians
                // per time unit either way. The mesh therefore needs a size above 0.
                asteroid.m_spinSpeed = hashRandom(s + 8, -1.0f, 1.0f) / extent * 0.05f;

                // Squaring with the sign kept favours small tilts. A draw of 0.5 gives 0.25 of a
                // right angle, or 22.5 degrees, so about half of the orbits are tilted less than
                // that; the extremes are 90 degrees either way.
                const float a = hashRandom(s + 13, -1.0f, 1.0f);
                const float phi = std::fabs(a) * a * Pi / 2.0f;
                const float psi = hashRandom(s + 14, 0.0f, TwoPi);
                asteroid.m_orbitMatrix =
                    SMatrix44F::rotationX(phi) * SMatrix44F::rotationY(psi) * SMatrix44F::rotationZ(phi * Pi / 2.0f);
                // The orbit scales with the asteroid, from 10 to 20 extents. The second radius
                // lies between 0.1 and 1.9 times the first and is mostly close to it: a draw of
                // 0.5 gives a factor of 1.225.
                const float radiusA = hashRandom(s + 16, 10.0f * extent, 20.0f * extent);
                const float b = hashRandom(s + 17, -1.0f, 1.0f);
                const float radiusB = (std::fabs(b) * b * 0.9f + 1.0f) * radiusA;
                asteroid.m_orbitRadii = SVec2DF(radiusA, radiusB);
                // 10 over the ellipse's perimeter (Ramanujan).
                asteroid.m_orbitSpeed =
                    3.1830988f / (3.0f * radiusA + 3.0f * radiusB -
                                  std::sqrt((3.0f * radiusA + radiusB) * (3.0f * radiusB + radiusA)));
                asteroid.m_orbitPhase = hashRandom(s + 11, 0.0f, TwoPi);
                // The impostor sits at the centre of the orbit and is not moved by the animation,
                // which updates m_position, the object and the body.
                if (m_impostorEmitter)
                {
                    asteroid.m_impostorParticle = _spawn(*m_impostorEmitter, p, 0.001f * asteroid.m_scale, farData, false);
                }
                asteroid.m_basePosition = p;
                asteroid.m_meshID = levelMesh.m_meshID;
                // Must follow the base position and the orbit values, which getAsteroidPosition
                // reads.
                asteroid.m_position = getAsteroidPosition(asteroid);
                data->m_asteroids.add(asteroid);
                ++m_impostors;
            }

            const std::uint32_t depth = node->getLevel();
            if (m_dustEmitter && depth >= m_dustMinLevel && depth <= m_dustMaxLevel)
            {
                // Coarser levels have fewer nodes for the same space, so their dust is larger: two
                // levels above the deepest dust level the factor is 1.65 squared, about 2.72. The
                // range test above keeps both unsigned subtractions from wrapping.
                const float sizeFactor = std::pow(1.65f, static_cast<float>(m_dustMaxLevel - depth));
                // Starts at 20 and adds 4 per level: with a minimum level of 2, a node at depth 5
                // makes 32 attempts.
                const std::uint32_t dustAttempts = 4 * (depth - m_dustMinLevel) + 20;
                for (std::uint32_t attempt = 0; attempt < dustAttempts; ++attempt, s += 15)
                {
                    const SVec3DD p = boxPoint(box, s);
                    // Repeats the draw boxPoint used for y, this time as a height within the dust
                    // slab, so dust can lie above or below its node's box. With a draw of 0.75, f
                    // = 0.4 and a half thickness of 100, the height is 0.4 * 0.5 * 100 = 20.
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
                    // There is no random rejection here, unlike for asteroids: a thin region gets
                    // a flatter dust layer, not fewer particles, until f drops to 0.01.
                    if (!(f > 0.01f))
                    {
                        continue;
                    }
                    // The dust slab is as thick as the local density.
                    const SVec3DD at(p.x, static_cast<double>(f) * (2.0 * ry - 1.0) * m_halfThickness, p.z);
                    // The fourth value carries the position across the ring, which the dust
                    // material uses to look up the ring colour.
                    const std::uint32_t index = _spawn(*m_dustEmitter, at, m_dustBaseSize * sizeFactor,
                                                       SVec4DF(g, 1.0f / g, e, static_cast<float>(u)), true);
                    m_particleSystemInstance->getParticle(index).m_texRect = farData;
                    data->m_dustParticles.add(index);
                }
            }

            // Debris belongs to a single tree level and follows the same density test as the
            // asteroids.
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
        // Attached last, so the node does not expose half-filled data to the rest of the field.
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

    // Takes back what the node holds and frees the data on each way out, including the raising
    // ones. It serves both a normal release and a creation that failed halfway, where the node
    // does not own the data yet.
    void CAsteroidField::_releaseNodeData(CDensityNode* node, SAsteroidNodeData* data)
    {
        // Has to run before each raise, or the data would leak and the node keep a pointer to it.
        // The comparison leaves the node alone if this data was never attached. Neither the data
        // nor its asteroids may be touched afterwards.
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
            // The mode tells which resources an asteroid may own: a particle in impostor mode, or
            // an object, a body or a queued request in mesh mode. Anything from the other set
            // means that the bookkeeping is broken.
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
                // Undoes the count made by requestMeshes, which also covers asteroids still
                // waiting in the queue.
                m_meshes[asteroid.m_meshID].m_useCount -= 1;
                _dropMesh(asteroid);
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

    // Takes one request out of the middle of the queue. The cancelled asteroid's own index is left
    // as it was, so the caller has to reset it.
    void CAsteroidField::_cancelRequest(std::uint32_t queueIndex)
    {
        m_requests.removeAt(queueIndex);
        // Starts at the slot that now holds the successor. With four requests and number 1
        // cancelled, the asteroids that had 2 and 3 become 1 and 2. Without this, _serveQueue
        // would raise on a wrong index.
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

    // Brings an asteroid back to having no object, body or request, whichever stage it had
    // reached. An object and a request exclude each other, since _serveQueue clears the index once
    // it has built the object.
    void CAsteroidField::_dropMesh(SAsteroidObject& asteroid)
    {
        if (asteroid.m_object)
        {
            if (asteroid.m_object->getParent() != nullptr)
            {
                asteroid.m_object->getParent()->removeChild(asteroid.m_object.get());
            }
        }
        else if (asteroid.m_queueIndex != -1)
        {
            _cancelRequest(static_cast<std::uint32_t>(asteroid.m_queueIndex));
        }
        asteroid.m_queueIndex = -1;
        // A body left in its space would stay there as an invisible collider.
        if (asteroid.m_body)
        {
            asteroid.m_body->removeFromSpace();
        }
        asteroid.m_object = nullptr;
        asteroid.m_body = nullptr;
    }

    // Null when there is no parent or it has no transform; field coordinates are then used as
    // world coordinates.
    CTransformNode* CAsteroidField::_transformParent() const
    {
        return dynamic_cast<CTransformNode*>(m_parentNode.get());
    }

    // May recompute the parent's matrix, so it belongs before the parallel loop and not inside it.
    SMatrix44D CAsteroidField::_updateParentTransform()
    {
        CTransformNode* parent = _transformParent();
        if (parent == nullptr)
        {
            return SMatrix44D();
        }
        if (parent->isTransformDirty())
        {
            parent->updateTransform();
        }
        return parent->getWorldMatrix();
    }

    // Expects a node in mesh mode, as the counters are moved without a check; update calls it only
    // when the mode changes. Requests that have not been served yet are cancelled along the way.
    void CAsteroidField::showImpostors(CDensityNode* node)
    {
        auto* data = static_cast<SAsteroidNodeData*>(node->getNodeData());
        if (data == nullptr)
        {
            return;
        }
        const SBox3DD& box = node->getBox();
        // Same values as in nodeCreated, needed again because the old particle was killed and the
        // new one starts without its fade data.
        const float g = static_cast<float>((box.max - box.min).length()) * m_splitFactor * 0.75f;
        const SVec4DF farData(g, 1.0f / g, g * 0.02f, 0.0f);
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            SAsteroidObject& asteroid = data->m_asteroids[i];
            _dropMesh(asteroid);
            // A particle still recorded here would be overwritten below and could no longer be
            // killed.
            if (asteroid.m_impostorParticle != SAsteroidObject::NoParticle)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid asteroid impostor particle ID\n");
            }
            if (m_impostorEmitter)
            {
                asteroid.m_impostorParticle =
                    _spawn(*m_impostorEmitter, asteroid.m_basePosition, 0.001f * asteroid.m_scale, farData, true);
            }
            m_meshes[asteroid.m_meshID].m_useCount -= 1;
            --m_meshObjects;
            ++m_impostors;
        }
    }

    // Only queues the work. Until _serveQueue reaches an asteroid it has neither particle nor
    // object, so it is not drawn in the meantime.
    void CAsteroidField::requestMeshes(CDensityNode* node)
    {
        auto* data = static_cast<SAsteroidNodeData*>(node->getNodeData());
        if (data == nullptr)
        {
            return;
        }
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            SAsteroidObject& asteroid = data->m_asteroids[i];
            if (asteroid.m_object)
            {
                ORVANE_RAISE(CInternalErrorException, "Asteroid group already exists\n");
            }
            // The size before adding is the position the request is about to take: with three
            // requests waiting, the new one gets index 3.
            asteroid.m_queueIndex = static_cast<std::int32_t>(m_requests.getSize());
            m_requests.add(SAsteroidRequest{node, static_cast<std::uint32_t>(i)});
            if (asteroid.m_impostorParticle != SAsteroidObject::NoParticle)
            {
                if (m_impostorEmitter)
                {
                    m_impostorEmitter->_killParticle(asteroid.m_impostorParticle);
                }
                // Cleared even without an emitter, because a particle index left on an asteroid in
                // mesh mode makes a later release raise.
                asteroid.m_impostorParticle = SAsteroidObject::NoParticle;
            }
            m_meshes[asteroid.m_meshID].m_useCount += 1;
            ++m_meshObjects;
            --m_impostors;
        }
    }

    // The camera arrives in world coordinates and is brought into the parent's space, where the
    // boxes and base positions are kept. The steps build on each other: refine the tree, switch
    // nodes between forms, animate, then build meshes.
    void CAsteroidField::update(const SVec3DD& camera, float dt)
    {
        const SVec3DD c = _updateParentTransform().inverse().transformPoint(camera);
        CDensityField::update(c, dt);
        m_time += static_cast<double>(dt);
        ++m_frameCount;

        if (m_dustEmitter && m_dustEmitter->getEmitter()->m_materialInstance)
        {
            static const std::uint32_t ringParams = hashString("ringParams");
            // Set each frame so that changed settings take effect. The dust shader reads y as
            // brightness and w as the rate of the near fade, negated here so that its power of two
            // shrinks with distance.
            m_dustEmitter->getEmitter()->m_materialInstance->setVectorParameter(
                ringParams, SVec4DF(static_cast<float>(m_innerRadius), m_dustIntensity,
                                    static_cast<float>(1.0 / (m_outerRadius - m_innerRadius)), -m_nearFadeFactor));
        }

        // Collected after the base update, so that the list reflects the tree as that call leaves
        // it.
        CArray<CDensityNode*> nodes;
        getRoot()->collect(nodes);
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            CDensityNode* node = nodes[i];
            auto* data = static_cast<SAsteroidNodeData*>(node->getNodeData());
            if (data == nullptr)
            {
                continue;
            }
            const SBox3DD& box = node->getBox();
            const double d = (c - box.getCenter()).length();
            const double g = (box.max - box.min).length();
            // With a diagonal of 200 and an impostor factor of 3, the node shows impostors beyond
            // 300 units from its centre. The stored mode lets each switch run once per crossing;
            // repeating one would count the same asteroids twice.
            if (d > g * static_cast<double>(m_impostorFactor) * 0.5)
            {
                if (!data->m_impostorMode)
                {
                    data->m_impostorMode = true;
                    showImpostors(node);
                }
            }
            else if (data->m_impostorMode)
            {
                data->m_impostorMode = false;
                requestMeshes(node);
            }
        }
        _animateNodes(nodes, c, dt, true);
        _serveQueue();
    }

    // The box is given in world coordinates and converted like the camera in update.
    void CAsteroidField::updateBox(const SBox3DD& box)
    {
        CDensityField::updateBox(box.transformed(_updateParentTransform().inverse()));
    }

    // Works without a camera: nodes still showing impostors are switched to meshes, and nodes with
    // content are animated on each call. The base update is not called from here, so the tree
    // keeps its present nodes.
    void CAsteroidField::updateAll(float dt)
    {
        m_time += static_cast<double>(dt);
        ++m_frameCount;
        CArray<CDensityNode*> nodes;
        getRoot()->collect(nodes);
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            auto* data = static_cast<SAsteroidNodeData*>(nodes[i]->getNodeData());
            if (data != nullptr && data->m_impostorMode)
            {
                data->m_impostorMode = false;
                requestMeshes(nodes[i]);
            }
        }
        // Called for its side effect: the parallel loop below reads the parent's matrix without
        // refreshing it.
        _updateParentTransform();
        // The camera is a dummy, as it is read only when throttling is on.
        _animateNodes(nodes, SVec3DD(), dt, false);
        _serveQueue();
    }

    // Runs one node per parallel index. The work must stay within that node's own asteroids; the
    // request queue and the counters are shared between nodes and are left to the serial steps.
    void CAsteroidField::_animateNodes(const CArray<CDensityNode*>& nodes, const SVec3DD& camera, float dt,
                                       bool throttled)
    {
        parallelFor(0, static_cast<std::int32_t>(nodes.getSize()),
                    [&](std::int32_t index)
                    {
                        CDensityNode* node = nodes[static_cast<std::uint64_t>(index)];
                        if (node->getNodeData() == nullptr)
                        {
                            return;
                        }
                        if (throttled)
                        {
                            const SBox3DD& box = node->getBox();
                            const float g = static_cast<float>((box.max - box.min).length());
                            const float d = static_cast<float>((camera - box.getCenter()).length());
                            // Gives a period from 1 to 51 frames, so the modulo below has no zero
                            // divisor. Up to half a diagonal away the node moves every frame; with
                            // a diagonal of 100 at distance 800, the ratio 0.0625 has the fourth
                            // root 0.5, and the node moves every 26th frame.
                            const float b = std::pow(MClamp(g * 0.5f / (d + 0.0001f), 0.0f, 1.0f), 0.25f);
                            const auto period = static_cast<std::uint32_t>(std::floor((1.0f - b) * 50.0f + 1.0f));
                            if (m_frameCount % period != 0)
                            {
                                return;
                            }
                        }
                        _animateNode(node, dt);
                    });
    }

    // Builds meshes in the order they were requested and leaves the rest for the next call, which
    // spreads the cost of a node switching to meshes over several frames.
    void CAsteroidField::_serveQueue()
    {
        CTimer timer;
        timer.start();
        // The time is checked between requests, so a slow one can run past the limit.
        while (!m_requests.isEmpty() && timer.getElapsed() <= 0.001f)
        {
            const SAsteroidRequest request = m_requests[0];
            auto* data = static_cast<SAsteroidNodeData*>(request.m_node->getNodeData());
            if (data == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid node data\n");
            }
            SAsteroidObject& asteroid = data->m_asteroids[request.m_index];
            if (asteroid.m_object)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid object\n");
            }
            if (asteroid.m_body)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid body\n");
            }
            // The front request must belong to an asteroid that knows itself as number 0; anything
            // else means that a removal missed the renumbering.
            if (asteroid.m_queueIndex != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid queue ID\n");
            }
            asteroid.m_object =
                _createAsteroidObject(asteroid.m_meshID, asteroid, asteroid.m_spin, asteroid.m_scale, asteroid.m_body);
            asteroid.m_queueIndex = -1;
            // The object was created at the base position, so it is moved to its place on the
            // orbit before it is first seen.
            _updateAsteroidTransform(asteroid);
            // The request goes; every later asteroid moves one place up.
            m_requests.removeAt(0);
            for (std::uint64_t i = 0; i < m_requests.getSize(); ++i)
            {
                auto* queued = static_cast<SAsteroidNodeData*>(m_requests[i].m_node->getNodeData());
                if (queued == nullptr)
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid node data\n");
                }
                queued->m_asteroids[m_requests[i].m_index].m_queueIndex -= 1;
            }
        }
    }

    // Returns the visible object and hands the body back through the reference. Either can stay
    // empty: an entry may lack a mesh or a collision mesh, and a field without a physics space
    // makes no bodies.
    CRefPtr<CObject> CAsteroidField::_createAsteroidObject(std::uint32_t meshID, SAsteroidObject& asteroid,
                                                            const SVec4DF& spin, float scale,
                                                            CRefPtr<CPhysicsBody>& body)
    {
        if (meshID >= m_meshes.getSize())
        {
            return CRefPtr<CObject>();
        }
        const SAsteroidMesh& entry = m_meshes[meshID];
        const SMatrix44F rotation = spinRotation(spin);
        CRefPtr<CObject> object;
        if (entry.m_mesh)
        {
            object = getScene()->getResourceManager()->createObject(entry.m_mesh.get(), CNameTag::fromID(CNameTag::UnnamedID));
            object->setPosition(asteroid.m_basePosition);
            object->setRotationMatrix(rotation);
            object->setScale(SVec3DD(scale, scale, scale));
            object->m_castShadows = m_castShadows;
            if (m_parentNode)
            {
                m_parentNode->addChild(object.get());
            }
        }
        if (entry.m_collisionMesh && m_physicsSpace != nullptr)
        {
            // The scale goes into the collision instance, since the body itself is given only a
            // position and a rotation.
            CPhysics* physics = m_physicsSpace->getPhysics();
            const auto instance = CRefPtr<CPhysicsCollisionMeshInstance>::adopt(
                physics->createCollisionMeshInstance(entry.m_collisionMesh.get(), static_cast<double>(scale)));
            // Static: the field moves its asteroids itself, the simulation never does.
            body = CRefPtr<CPhysicsBody>::adopt(physics->createMeshBody(instance.get(), PHYSICS_BODY_STATIC));
            // The object is placed relative to its parent node, but the body lives in world space,
            // so the parent's matrix is applied by hand: the asteroid's own rotation first, then
            // the parent's.
            const SMatrix44D world = _updateParentTransform();
            body->setPosition(world.transformPoint(asteroid.m_basePosition), true);
            body->setRotation(rotation * rotationPart(world), true);
            body->setUserData(m_bodyOwnerTag);
            body->setCollisionMask(m_bodyRayMask);
            // Added last, so the body enters the space with its transform, owner tag and mask
            // already set.
            m_physicsSpace->addBody(body.get());
        }
        return object;
    }

    // For single asteroids outside the parallel loop, as it may refresh the parent's matrix;
    // _animateNode passes a matrix it has only read.
    void CAsteroidField::_updateAsteroidTransform(SAsteroidObject& asteroid)
    {
        _placeAsteroid(asteroid, _updateParentTransform());
    }

    void CAsteroidField::_placeAsteroid(SAsteroidObject& asteroid, const SMatrix44D& world) const
    {
        // Updated even when there is nothing to move, so the stored position of an impostor
        // asteroid follows its orbit too.
        asteroid.m_position = getAsteroidPosition(asteroid);
        if (!asteroid.m_object && !asteroid.m_body)
        {
            return;
        }
        // Without the flag, object and body keep the rotation they were created with.
        const bool spins = (m_flags & SpinFlag) != 0;
        const SMatrix44F rotation = spinRotation(asteroid.m_spin);
        if (asteroid.m_object)
        {
            asteroid.m_object->setPosition(asteroid.m_position);
            if (spins)
            {
                asteroid.m_object->setRotationMatrix(rotation);
            }
        }
        if (asteroid.m_body)
        {
            asteroid.m_body->setPosition(world.transformPoint(asteroid.m_position), false);
            if (spins)
            {
                asteroid.m_body->setRotation(rotation * rotationPart(world), false);
            }
        }
    }

    void CAsteroidField::_animateNode(CDensityNode* node, float dt)
    {
        auto* data = static_cast<SAsteroidNodeData*>(node->getNodeData());
        if (data == nullptr)
        {
            return;
        }
        // Read only: the caller brought the parent's transform up to date before the parallel loop.
        CTransformNode* parent = _transformParent();
        const SMatrix44D world = parent != nullptr ? parent->getWorldMatrix() : SMatrix44D();
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            SAsteroidObject& asteroid = data->m_asteroids[i];
            // Advances for impostors as well, so a mesh built later starts with the current angle.
            // The angle is not wrapped at a full turn.
            asteroid.m_spin.w += dt * asteroid.m_spinSpeed;
            _placeAsteroid(asteroid, world);
        }
    }

    namespace
    {
        constexpr std::uint32_t ShaderModel5 = 5;

        // Target inputs of particle materials.
        enum : std::uint32_t
        {
            DiffuseInput = 0,
            NormalInput = 1,
            SpecPowerInput = 3,
            EmissiveInput = 4,
            TransparencyInput = 8,
            BlendTypeInput = 9,
            SpinInput = 12
        };

        CMaterialManager* managerOf(C3DRenderer* renderer)
        {
            // Falls back to the current manager both when no renderer is given and when the
            // renderer has none.
            CMaterialManager* manager = renderer != nullptr ? renderer->getMaterialManager() : nullptr;
            return manager != nullptr ? manager : CMaterialManager::getCurrent();
        }

        // A texture given by name, or the dummy texture (after the assertion) when it has none.
        CNameTag textureOrDummy(CNameTag texture, const char* assertion)
        {
            ORVANE_ASSERT_TEXT(!texture.isEmptyOrUnnamed(), assertion);
            return texture.isEmptyOrUnnamed() ? CNameTag("_orvane_tex_dummy") : texture;
        }

        // a op b with one side (index) linked through a channel of its source.
        CMaterialNodeRef withChannel(CRefPtr<CMaterialNodeBinaryBasicMath> node, std::uint32_t input, CMaterialNode* source,
                                     TMaterialValueType channel)
        {
            // The builders are given null for this side, because only setInput can select a
            // channel along with the source.
            node->setInput(input, source, channel);
            return node;
        }

        // The alpha-blended particle material of shader model 5 (render settings: blending on, alignment 4).
        CRefPtr<CParticleMaterial> blendedParticleMaterial(CMaterialManager* manager, CNameTag name)
        {
            CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(name);
            material->m_settings.m_blendMode = 1;
            material->m_settings.m_alignmentMode = 4;
            return material;
        }

        // Every particle turned by its own id.
        void linkSpin(CMaterialTarget& target)
        {
            // Scales the ID to radians, so an ID value of 0.25 means a quarter turn. Neighbouring
            // particles with the same texture then do not look alike.
            target.setInput(SpinInput,
                            makeMulNode(makeParticleUIDNode(), makeConstantFloatNode(6.2831855f), TMaterialValueType::SameAsSource).get(),
                            TMaterialValueType::Float);
        }

        CRefPtr<CCompiledMaterial> compileParticleMaterial(CMaterialManager* manager, CParticleMaterial& material)
        {
            CRefPtr<CParticleMaterialCompiler> compiler = createParticleMaterialCompiler(manager);
            CRefPtr<CCompiledMaterial> compiled = compiler->compile(material, static_cast<int>(ShaderModel5));
            return compiled;
        }
    } // namespace

    // Builds a glowing, unlit look: the colour goes to the emissive input and no diffuse input is
    // set. Visibility depends on camera distance, the texture's alpha and the ring's alpha.
    CRefPtr<CCompiledMaterial> createAsteroidDustMaterial(CNameTag name, C3DRenderer* renderer, CNameTag diffuseName,
                                                          CNameTag ringColorName)
    {
        CMaterialManager* manager = managerOf(renderer);
        CRefPtr<CParticleMaterial> material = blendedParticleMaterial(manager, name);
        CMaterialTarget& target = *material->getOrCreateTarget(ShaderModel5);
        constexpr TMaterialValueType Same = TMaterialValueType::SameAsSource;

        // The four values nodeCreated packs for dust: fade-out distance, its reciprocal, the
        // distance where the near fade starts, and the position across the ring.
        const CMaterialNodeRef up = makeParticleUserParamNode();
        // The name must match the one hashed in update. The default holds until update writes the
        // parameter, and its brightness of 0 leaves the dust without any glow.
        const CMaterialNodeRef rp =
            makeUserVectorParameterNode(CString("ringParams"), SVec4DF(0.0f, 0.0f, 0.0f, 1.0f), 0);
        const CMaterialNodeRef dust = makeTexture2DParameterNode(
            textureOrDummy(diffuseName, "!diffuseName.isEmptyOrUnnamed()"), CString("dustDiffuse"), nullptr);

        // Invisible nearer than up.z, then fading in at the near-fade rate (powers of two per unit).
        const CMaterialNodeRef beyond =
            makeMaxNode(withChannel(makeSubNode(makeCameraDistanceNode(1.0f), nullptr, Same), 1, up.get(), TMaterialValueType::Z),
                        makeConstantFloatNode(0.0f));
        // Rises from 0 towards 1, as w is negative: at a near-fade factor of 0.01 the dust reaches
        // 0.5 after 100 units beyond the start and 0.75 after 200.
        const CMaterialNodeRef near = makeSubNode(
            makeConstantFloatNode(1.0f),
            makeExp2Node(withChannel(makeMulNode(beyond, nullptr, Same), 1, rp.get(), TMaterialValueType::W)), Same);
        // Gone at g, where the node stops being refined.
        const CMaterialNodeRef far = makeSubNode(
            makeConstantFloatNode(1.0f),
            makeSaturateNode(withChannel(makeMulNode(makeCameraDistanceNode(1.0f), nullptr, Same), 1, up.get(),
                                         TMaterialValueType::Y)),
            Same);
        // The product is 0 at both ends, so dust appears neither right at the camera nor beyond
        // its node's range.
        const CMaterialNodeRef fade = makeMulNode(near, far, Same);

        CRefPtr<CMaterialNodeVector> ringUV = makeVectorNode(nullptr, makeConstantFloatNode(0.0f), nullptr, nullptr);
        ringUV->setInput(1, up.get(), TMaterialValueType::W);
        const CMaterialNodeRef ring = makeTexture2DParameterNode(
            textureOrDummy(ringColorName, "!ringColorName.isEmptyOrUnnamed()"), CString("ringColor"), ringUV);

        target.setInput(EmissiveInput,
                        withChannel(makeMulNode(makeMulNode(dust, ring, Same), nullptr, Same), 1, rp.get(),
                                    TMaterialValueType::Y)
                            .get(),
                        TMaterialValueType::Float3);
        // The alphas of ring and dust textures both multiply the fade, so dust disappears where
        // the ring colour is transparent.
        CRefPtr<CMaterialNodeBinaryBasicMath> ringFade = makeMulNode(fade, nullptr, Same);
        ringFade->setInput(1, ring.get(), TMaterialValueType::W);
        target.setInput(TransparencyInput,
                        withChannel(makeMulNode(nullptr, ringFade, Same), 0, dust.get(), TMaterialValueType::W).get(),
                        TMaterialValueType::Float);
        target.setInput(BlendTypeInput, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        linkSpin(target);
        return compileParticleMaterial(manager, *material);
    }

    // Unlike dust, debris is lit through diffuse, normal and specular inputs, and it has no near
    // fade.
    CRefPtr<CCompiledMaterial> createAsteroidDebrisMaterial(C3DRenderer* renderer, CNameTag diffuseName,
                                                            CNameTag normalMapName)
    {
        CMaterialManager* manager = managerOf(renderer);
        CRefPtr<CParticleMaterial> material = blendedParticleMaterial(manager, CNameTag::fromID(CNameTag::UnnamedID));
        CMaterialTarget& target = *material->getOrCreateTarget(ShaderModel5);
        constexpr TMaterialValueType Same = TMaterialValueType::SameAsSource;

        const CMaterialNodeRef up = makeParticleUserParamNode();
        // Holds the offset in xy and the size in zw: a cell of (0.5, 0, 0.25, 0.25) maps the
        // corner (1, 1) to (0.75, 0.25).
        const CMaterialNodeRef cell = makeParticleTexCoordNode();
        // The particle's cell of the sprite sheet.
        const CMaterialNodeRef uv = makeMulAddNode(makeTexCoordNode(0), makeSwizzleNode(cell, "zw"), cell,
                                                   TMaterialValueType::Float2);
        // Distance as a fraction of the range g, through the stored reciprocal.
        const CMaterialNodeRef scaled =
            withChannel(makeMulNode(makeCameraDistanceNode(1.0f), nullptr, Same), 1, up.get(), TMaterialValueType::Y);
        // Squaring keeps debris visible longer than the linear fade of the dust: at half the range
        // 0.75 is left instead of 0.5, and both reach 0 at g.
        const CMaterialNodeRef far =
            makeSubNode(makeConstantFloatNode(1.0f), makeSaturateNode(makeMulNode(scaled, scaled, Same)), Same);
        const CMaterialNodeRef diffuse = makeTexture2DParameterNode(
            textureOrDummy(diffuseName, "!diffuseName.isEmptyOrUnnamed()"), CString("debrisDiffuse"), uv);
        const CMaterialNodeRef normal = makeTexture2DParameterNode(
            textureOrDummy(normalMapName, "!nmapName.isEmptyOrUnnamed()"), CString("debrisNormal"), uv);

        target.setInput(DiffuseInput, diffuse.get(), TMaterialValueType::Float3);
        target.setInput(NormalInput, normal.get(), TMaterialValueType::Float3);
        target.setInput(SpecPowerInput, makeConstantFloatNode(0.85f).get(), TMaterialValueType::Float);
        target.setInput(TransparencyInput,
                        withChannel(makeMulNode(nullptr, far, Same), 0, diffuse.get(), TMaterialValueType::W).get(),
                        TMaterialValueType::Float);
        target.setInput(BlendTypeInput, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
        linkSpin(target);
        return compileParticleMaterial(manager, *material);
    }
} // namespace Orvane::Engine
