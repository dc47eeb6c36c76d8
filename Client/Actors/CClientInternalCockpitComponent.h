#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DSound;
    class CCollisionMesh;
    class CLight;
    class CMyEntity;
    class CObject;
    class CXMLNode;
} // namespace Orvane::Engine

// The cockpit interior of the player's own ship, shown in the Cockpit view: an alert light and sound that react
// to damage, emissive materials and lights that follow the engine's power, an optional bobble head on a socket
// of the model and sparks inside the cockpit of a badly damaged hull.
class CClientInternalCockpitComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    enum TSound : std::uint32_t
    {
        DamageAlert,
        ProximityAlert,
        CockpitWind1,
        CockpitWind2,
        SoundCount,
    };

    CClientInternalCockpitComponent();
    // The lights and the model leave their parents.
    ~CClientInternalCockpitComponent() override;

    // The component's element. Without an "Object" that gives a scene object under the actor's node nothing
    // else is read and the cockpit stays empty. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // (Re)creates the bobble head from the ship's bobble-head name on the model's socket.
    void setupBobbleHead();
    // A hit of damage d (a fraction of the maximum hit points) with the fraction remaining left.
    void onDamage(float damage, float remaining);
    // The spark tries of one frame: how many sparks were asked for.
    std::uint32_t updateSparks(float dt, float hitPoints, float maxHitPoints, bool cockpitView);

    // The procedure of "updateInternalCockpit".
    static void updateInternalCockpit(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_model;
    Orvane::Engine::SVec3DD m_viewPosition;
    Orvane::Engine::CRefPtr<Orvane::Engine::CLight> m_alertLight;
    float m_alertTime = 0.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CLight> m_proximityLight;
    float m_emissiveIntensity = 15000.0f;
    float m_yawLimits[2];
    float m_pitchLimits[2];
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_sounds[SoundCount];
    Orvane::Engine::CNameTag m_bobbleHeadSocket;
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_bobbleHead;
    Orvane::Engine::CRefPtr<Orvane::Engine::CCollisionMesh> m_cockpitBody;
    float m_sparkTime = 0.0f;
    float m_sparkBurst = 0.0f;
    // The model's own lights, which follow the engine's power; the alert and proximity lights are not among them.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CLight>> m_cockpitLights;

private:
    void _update(float dt);
    bool _emitSpark(float q);
    void _dropBobbleHead();
    Orvane::Engine::CRefPtr<Orvane::Engine::CLight> _loadLight(Orvane::Engine::CXMLNode* element);
};
