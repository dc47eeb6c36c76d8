#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

class CClient;
class CClientSoundPool;

namespace Orvane::Engine
{
    class C2DSound;
    class C3DSound;
    class CTransformNode;
    class CSound;
    class CXMLNode;
} // namespace Orvane::Engine

// A sound the client plays without a place (interface sounds, alerts, messages).
struct SClientSoundEffect2D
{
    Orvane::Engine::CString m_name;
    Orvane::Engine::CString m_path;
    Orvane::Engine::CNameTag m_pathTag;
    float m_volume = 1.0f;
    bool m_looping = false;
    // Numbered variants "<path>_00" and on; 0 plays the path itself.
    std::uint32_t m_variations = 0;
};

// A positioned sound the client plays by name; the distance range is half of the file's.
struct SClientSoundEffect3D
{
    Orvane::Engine::CString m_name;
    Orvane::Engine::CString m_path;
    Orvane::Engine::CNameTag m_pathTag;
    float m_volume = 1.0f;
    bool m_looping = false;
    Orvane::Engine::SVec2DF m_distanceRange{0.05f, 10.0f};
    Orvane::Engine::SVec2DF m_volumeRange{0.0f, 1.0f};
    float m_pitch = 1.0f;
    // Upper bound of a random start position, seconds.
    float m_randomOffset = 0.0f;
    std::uint32_t m_variations = 0;
    float m_fadeLength = 0.0f;
    // Fraction of the maximum distance beyond which the sound is not worth starting.
    double m_cutoffRange = 0.75;
    float m_dopplerLimit = 10000.0f;
};

// Every sound the client plays by name: the definitions of "Audio.xml", keyed by the name's hash, the
// creation of 2D and 3D sounds from them, and the per-frame "Muffle" of every live 3D sound. Owns the
// sound pool. The maps are read-only once loaded, so jobs look definitions up without a lock.
class CClientAudioManager : public Orvane::Engine::CReferenced
{
public:
    static constexpr float C_SOUND_SPEED = 1000000.0f;

    // Takes the application's sound manager (which must exist), sets its speed of sound and switches it
    // to listener-relative placement.
    explicit CClientAudioManager(CClient* owner);
    ~CClientAudioManager() override;
    CClientAudioManager(const CClientAudioManager&) = delete;
    CClientAudioManager& operator=(const CClientAudioManager&) = delete;

    // Reads the definitions file; a malformed file or a duplicate name throws. Creates each variant of
    // every event once; an event that cannot be created leaves its definition out.
    bool load(const Orvane::Engine::CString& path);
    // Empty for hash 0; an unknown name throws CInvalidDataException.
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> create2DSound(std::uint32_t nameHash, bool play,
                                                                    bool autoRelease);
    Orvane::Engine::CRefPtr<Orvane::Engine::C3DSound> create3DSound(std::uint32_t nameHash,
                                                                    const Orvane::Engine::SVec3DD& position,
                                                                    const Orvane::Engine::SVec3DD& velocity, bool play,
                                                                    bool autoRelease);
    // A 3D sound of that name made, hung on the node through a sound component (stopped when detached) and
    // started; nothing when the sound cannot be made.
    void attach3DSound(std::uint32_t nameHash, Orvane::Engine::CTransformNode* node, bool autoRelease);
    // Whether a sound of that name at the position would be within its cut-off distance of the listener.
    bool isAudible(Orvane::Engine::CNameTag name, const Orvane::Engine::SVec3DD& position, double scale);
    const SClientSoundEffect3D* find3DSoundDefinition(std::uint32_t nameHash) const;
    const SClientSoundEffect2D* find2DSoundDefinition(std::uint32_t nameHash) const;
    CClientSoundPool* getSoundPool() const { return m_soundPool.get(); }
    Orvane::Engine::CSound* getSoundManager() const { return m_soundManager.get(); }
    // Once per frame on the main thread: the pool's expiry, then the muffling of every live 3D sound.
    void update();

    // 1 - exp(-0.5 d / (0.25 density + 1)): farther sounds are more muffled, less so in an atmosphere.
    static float computeMuffle(double distance, double atmosphereDensity);

    Orvane::Engine::CWeakPtr<CClient> m_owner;

private:
    void _load2D(Orvane::Engine::CXMLNode* node);
    void _load3D(Orvane::Engine::CXMLNode* node);
    // The camera's world position, its transform refreshed first; false without a camera.
    bool _cameraPosition(Orvane::Engine::SVec3DD& position) const;
    // Atmosphere density at the camera: 0 until the client scene reports one.
    double _atmosphereDensity() const;
    // Full muffling while a menu is open: never until the menus report one.
    bool _isMenuOpen() const;

    Orvane::Engine::CRefPtr<Orvane::Engine::CSound> m_soundManager;
    std::unordered_map<std::uint32_t, SClientSoundEffect2D> m_sounds2D;
    std::unordered_map<std::uint32_t, SClientSoundEffect3D> m_sounds3D;
    Orvane::Engine::CRefPtr<CClientSoundPool> m_soundPool;
    Orvane::Engine::CNameTag m_muffleTag;
};
