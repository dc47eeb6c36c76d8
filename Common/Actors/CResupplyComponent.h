#pragma once

#include "Common/Entities/CMyEntityComponent.h"

namespace Orvane::Engine
{
    class CXMLNode;
}

// An actor that repairs and rearms others around it; the server applies the values.
class CResupplyComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    CResupplyComponent();
    ~CResupplyComponent() override;

    // "AuraRadius", "HullRepairRate", "AmmoRate", "MinDamageTime"; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    double m_auraRadius = 1.0;
    float m_hullRepairRate = 10.0f;
    float m_ammoRate = 0.0f;
    float m_minDamageTime = 0.0f;
};
