/*
 * Sets a particle's align direction and its texture rectangle. The align direction is random,
 * fixed, taken from the velocity or made perpendicular to the camera's line of sight; for the
 * last, the emitter hook must run before the particle hooks, since it stores the camera position
 * they read. The texture behaviours that use a pack of Width by Height frames share one base for
 * the frame arithmetic and pick a frame at spawn or at each update from the life ratio. Frame
 * choices are recomputed from the particle's data or index, so no frame number is stored.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleOrientationBehaviors.h"

#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Keeps the frame within what 32 bits hold; negative and not-a-number values give frame 0.
        std::uint32_t truncatedFrame(float value)
        {
            if (!(value > 0.0f))
            {
                return 0;
            }
            // 4294967040 is 0xFFFFFF00, the largest float below 2 to the power 32. Converting a
            // float beyond the 32-bit range is undefined, hence the limit. In range the fraction
            // is dropped: 2.97 gives 2.
            return value >= 4294967040.0f ? 0xFFFFFF00u : static_cast<std::uint32_t>(value);
        }

        std::uint32_t atLeastOne(std::uint32_t value)
        {
            // Width, Height and Count serve as divisors, so a zero setting acts as 1 instead of
            // dividing by zero.
            return value == 0 ? 1 : value;
        }
    } // namespace

    CParticleOrthonormalizeBehavior::CParticleOrthonormalizeBehavior(CNameTag name) : CParticleBehavior(name)
    {
    }

    void CParticleOrthonormalizeBehavior::updateEmitter(CParticleEmitterInstance& emitter, float)
    {
        CScene* scene = emitter.getScene();
        CParticleSystemInstance* instance = emitter.getSystemInstance();
        SVec3DD camera;
        // When the scene, the instance or the camera position is missing, the emitter keeps the
        // position it had before.
        if (scene != nullptr && instance != nullptr && scene->getCameraWorldPosition(camera))
        {
            // Worked out once per emitter update and kept on the emitter, so the particle hooks,
            // which may run on several workers, only read it.
            emitter.m_hookCameraPosition = instance->getInverseWorldMatrix().transformPoint(camera);
        }
    }

    void CParticleOrthonormalizeBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                                 const SMatrix44D&, float)
    {
        if (particle.m_emitter == nullptr)
        {
            return;
        }
        // The difference is taken before narrowing to single precision, so small offsets survive
        // far from the origin.
        const SVec3DF v(particle.m_position - particle.m_emitter->m_hookCameraPosition);
        SVec3DF w = v.cross(particle.m_alignDir);
        w.normalize();
        // w is at right angles to the line of sight v and to the align direction; crossing it with
        // v leaves the part of the align direction perpendicular to v. With v = (0, 0, 1) and
        // align (0, 1, 1), w is (-1, 0, 0) and the result (0, 1, 0). The normalize below removes
        // the length of v.
        particle.m_alignDir = w.cross(v);
        particle.m_alignDir.normalize();
    }

    CRefPtr<CParticleBehavior> CParticleOrthonormalizeBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleOrthonormalizeBehavior(m_name));
    }

    void CParticleOrthonormalizeBehavior::writeXML(CXMLNode& parent) const
    {
        _createElement(parent, TypeName);
    }

    void CParticleOrthonormalizeBehavior::readXML(CXMLNode&)
    {
    }

    CParticleRandomAlignBehavior::CParticleRandomAlignBehavior(CNameTag name) : CParticleBehavior(name)
    {
    }

    void CParticleRandomAlignBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                               const SMatrix44D&, float)
    {
        particle.m_alignDir.randomDirection(1.0f);
    }

    CRefPtr<CParticleBehavior> CParticleRandomAlignBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleRandomAlignBehavior(m_name));
    }

    void CParticleRandomAlignBehavior::writeXML(CXMLNode& parent) const
    {
        _createElement(parent, TypeName);
    }

    void CParticleRandomAlignBehavior::readXML(CXMLNode&)
    {
    }

    CParticleCstAlignBehavior::CParticleCstAlignBehavior(CNameTag name, const SVec3DF& alignDir)
        : CParticleBehavior(name), m_alignDir(alignDir)
    {
    }

    void CParticleCstAlignBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                            const SMatrix44D&, float)
    {
        // Rotated at spawn only, so an instance that turns later does not turn the particles it
        // has already emitted. The vector is not normalized here.
        particle.m_alignDir = world.rotateVector(m_alignDir);
    }

    CRefPtr<CParticleBehavior> CParticleCstAlignBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleCstAlignBehavior(m_name, m_alignDir));
    }

    void CParticleCstAlignBehavior::writeXML(CXMLNode& parent) const
    {
        _writeVec3(*_createElement(parent, TypeName), "AlignDir", m_alignDir);
    }

    void CParticleCstAlignBehavior::readXML(CXMLNode& element)
    {
        m_alignDir = _readVec3(element, "AlignDir", SVec3DF::Zero);
    }

    CParticleAlignToVelocityBehavior::CParticleAlignToVelocityBehavior(CNameTag name) : CParticleBehavior(name)
    {
    }

    void CParticleAlignToVelocityBehavior::onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world,
                                                   const SMatrix44D& inverseWorld, float scale)
    {
        // Takes the velocity as it stands, so a hook that sets the spawn velocity has to run
        // before this one. The step of 0 has no effect, as update ignores it.
        update(particle, index, 0.0f, world, inverseWorld, scale);
    }

    void CParticleAlignToVelocityBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                                  const SMatrix44D&, float)
    {
        const float length = particle.m_velocity.length();
        // A velocity of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A particle at rest gets
        // the zero vector, which avoids a division by zero but drops the direction it had.
        particle.m_alignDir = length > 0.0f ? particle.m_velocity / length : SVec3DF::Zero;
    }

    CRefPtr<CParticleBehavior> CParticleAlignToVelocityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleAlignToVelocityBehavior(m_name));
    }

    void CParticleAlignToVelocityBehavior::writeXML(CXMLNode& parent) const
    {
        _createElement(parent, TypeName);
    }

    void CParticleAlignToVelocityBehavior::readXML(CXMLNode&)
    {
    }

    CParticleUVPackKeys::CParticleUVPackKeys(CNameTag name, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t count)
        : CParticleBehavior(name), m_width(width), m_height(height), m_count(count)
    {
    }

    std::uint32_t CParticleUVPackKeys::hashedFrame(std::uint32_t seed) const
    {
        // The same seed gives the same frame, so callers can ask again at each update without
        // storing the answer. A Count of 0 gives frame 0.
        return hashInt(hashInt(seed)) % atLeastOne(m_count);
    }

    void CParticleUVPackKeys::frameRect(SVec4DF& texRect, std::uint32_t frame) const
    {
        const std::uint32_t width = atLeastOne(m_width);
        // Frames run along a row first. In a pack of 4 by 2, frame 6 is column 2 of row 1, so x =
        // 0.5 and y = 0.5, with a size of 0.25 by 0.5. The frame is not limited here: frame 8
        // gives y = 1, past the last row.
        texRect.x = static_cast<float>(frame % width) / static_cast<float>(width);
        texRect.y = static_cast<float>(frame / width) / static_cast<float>(atLeastOne(m_height));
        _setFrameSize(texRect);
    }

    void CParticleUVPackKeys::_setFrameSize(SVec4DF& texRect) const
    {
        texRect.z = 1.0f / static_cast<float>(atLeastOne(m_width));
        texRect.w = 1.0f / static_cast<float>(atLeastOne(m_height));
    }

    void CParticleUVPackKeys::_writePackKeys(CXMLNode& element) const
    {
        _writeUInt(element, "Width", m_width);
        _writeUInt(element, "Height", m_height);
        _writeUInt(element, "Count", m_count);
    }

    void CParticleUVPackKeys::_readPackKeys(CXMLNode& element)
    {
        m_width = _readUInt(element, "Width");
        m_height = _readUInt(element, "Height");
        m_count = _readUInt(element, "Count");
    }

    CParticleStaticUVPackBehavior::CParticleStaticUVPackBehavior(CNameTag name, std::uint32_t width,
                                                                 std::uint32_t height, std::uint32_t count)
        : CParticleUVPackKeys(name, width, height, count)
    {
    }

    std::uint32_t CParticleStaticUVPackBehavior::particleSeed(const SParticle& particle)
    {
        // Turns the particle's random number into an integer seed, 0.5 giving 16384. The seed
        // stays the same as long as m_random does.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(particle.m_random * 32768.0));
    }

    void CParticleStaticUVPackBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                                const SMatrix44D&, float)
    {
        frameRect(particle.m_texRect, hashedFrame(particleSeed(particle)));
    }

    CRefPtr<CParticleBehavior> CParticleStaticUVPackBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleStaticUVPackBehavior(m_name, m_width, m_height, m_count));
    }

    void CParticleStaticUVPackBehavior::writeXML(CXMLNode& parent) const
    {
        _writePackKeys(*_createElement(parent, TypeName));
    }

    void CParticleStaticUVPackBehavior::readXML(CXMLNode& element)
    {
        _readPackKeys(element);
    }

    CParticleRandomUVPackBehavior::CParticleRandomUVPackBehavior(CNameTag name, std::uint32_t width,
                                                                 std::uint32_t height, std::uint32_t count,
                                                                 std::uint32_t freq)
        : CParticleUVPackKeys(name, width, height, count), m_freq(freq)
    {
    }

    void CParticleRandomUVPackBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                                const SMatrix44D&, float)
    {
        _setFrameSize(particle.m_texRect);
    }

    void CParticleRandomUVPackBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                               const SMatrix44D&, float)
    {
        // 0.99999 keeps t = 1 in the last of the Freq turns.
        const std::uint32_t turn = truncatedFrame(static_cast<float>(m_freq) * particle.m_lifeRatio * 0.99999f);
        // The turn shifts the seed, so a frame holds for one turn and is drawn again at the next,
        // which may hit the same frame. With Freq 4, a ratio of 0.5 gives 1.99998, turn 1, and a
        // ratio of 1 gives 3.99996, turn 3. Freq 0 keeps one frame for life.
        frameRect(particle.m_texRect, hashedFrame(turn + CParticleStaticUVPackBehavior::particleSeed(particle)));
    }

    CRefPtr<CParticleBehavior> CParticleRandomUVPackBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleRandomUVPackBehavior(m_name, m_width, m_height, m_count, m_freq));
    }

    void CParticleRandomUVPackBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writePackKeys(element);
        _writeUInt(element, "Freq", m_freq);
    }

    void CParticleRandomUVPackBehavior::readXML(CXMLNode& element)
    {
        _readPackKeys(element);
        m_freq = _readUInt(element, "Freq");
    }

    CParticleAnimatedUVPackBehavior::CParticleAnimatedUVPackBehavior(CNameTag name, std::uint32_t width,
                                                                     std::uint32_t height, std::uint32_t count,
                                                                     const SVec2DF& speedRange)
        : CParticleUVPackKeys(name, width, height, count), m_speedRange(speedRange)
    {
    }

    void CParticleAnimatedUVPackBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                                  const SMatrix44D&, float)
    {
        _setFrameSize(particle.m_texRect);
    }

    void CParticleAnimatedUVPackBehavior::update(SParticle& particle, std::uint32_t index, float, const SMatrix44D&,
                                                 const SMatrix44D&, float)
    {
        // The same index gives the same r at every update, so the speed needs no field on the
        // particle.
        const float r = hashRandom(index + 581u, 0.0f, 1.0f);
        const float speed = m_speedRange.x + (m_speedRange.y - m_speedRange.x) * r;
        // Speed counts the passes through Count frames in a lifetime. With speed 2, Count 8 and a
        // ratio of 0.25, the value is 3.99996, frame 3. The factor just below 1 makes a ratio of 1
        // end on frame 15, not 16.
        const float frames = speed * particle.m_lifeRatio * static_cast<float>(m_count) * 0.99999f;
        // The frame is not taken modulo Count. In a pack of 4 by 2, frame 15 gives y = 1.5, which
        // shows the image of frame 7 only where the texture repeats. A negative speed stays on
        // frame 0.
        frameRect(particle.m_texRect, truncatedFrame(frames));
    }

    CRefPtr<CParticleBehavior> CParticleAnimatedUVPackBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleAnimatedUVPackBehavior(m_name, m_width, m_height, m_count, m_speedRange));
    }

    void CParticleAnimatedUVPackBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writePackKeys(element);
        _writeVec2(element, "SpeedRange", m_speedRange);
    }

    void CParticleAnimatedUVPackBehavior::readXML(CXMLNode& element)
    {
        _readPackKeys(element);
        // Without the key each particle runs through the pack once in its life, whatever r is.
        m_speedRange = _readVec2(element, "SpeedRange", SVec2DF(1.0f, 1.0f));
    }

    CParticleCstTexCoordBehavior::CParticleCstTexCoordBehavior(CNameTag name, const SVec4DF& uvs)
        : CParticleBehavior(name), m_uvs(uvs)
    {
    }

    void CParticleCstTexCoordBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                               const SMatrix44D&, float)
    {
        // Same layout as frameRect fills in: corner in x and y, size in z and w. The whole
        // rectangle is replaced.
        particle.m_texRect = m_uvs;
    }

    CRefPtr<CParticleBehavior> CParticleCstTexCoordBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleCstTexCoordBehavior(m_name, m_uvs));
    }

    void CParticleCstTexCoordBehavior::writeXML(CXMLNode& parent) const
    {
        _writeVec4(*_createElement(parent, TypeName), "UVs", m_uvs);
    }

    void CParticleCstTexCoordBehavior::readXML(CXMLNode& element)
    {
        m_uvs = _readVec4(element, "UVs", SVec4DF(0.0f));
    }
} // namespace Orvane::Engine
