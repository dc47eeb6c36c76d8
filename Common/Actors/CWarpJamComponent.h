#pragma once

#include "Common/Entities/CMyEntityComponent.h"

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

// A warp jammer: its radius and the seconds of jamming left.
class CWarpJamComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr float C_JAM_TIME = 30.0f;

    CWarpJamComponent();
    ~CWarpJamComponent() override;

    // "Radius"; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // The procedure of "updateWarpJam".
    static void updateWarpJam(float dt, Orvane::Engine::CMyEntity* entity);

    float m_jamTimer = 0.0f;
    float m_jamRadius = 1.0f;
};
