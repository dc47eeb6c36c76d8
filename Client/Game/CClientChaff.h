#pragma once

#include "Common/Game/CGameProjectile.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

// A chaff cloud as the client shows it: a scene node carrying the chaff effect and its sound, which fades
// out over the cloud's lifetime.
class CClientChaff : public CGameChaff
{
public:
    using CGameChaff::CGameChaff;
    // Takes the node out of the scene.
    ~CClientChaff() override;
    CClientChaff(const CClientChaff&) = delete;
    CClientChaff& operator=(const CClientChaff&) = delete;

    // The node to the cloud's drawn place and orientation; its 3D sound fades with the age.
    void updateVisual();

    // The volume of the cloud's sound at that age: 1 - (age / lifetime)^0.25, 0 from the lifetime on.
    static float fadeVolume(float age, float lifeTime);

    Orvane::Engine::CRefPtr<Orvane::Engine::CTransformNode> m_node;
};
