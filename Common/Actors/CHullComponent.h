#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/SColorB.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CXMLNode;
}

class CActorComponent;

// An actor's structure: hit points, armour, skin and paints, the bobble head, the timing of its death,
// the credits its death is worth and the drag factor of its body.
class CHullComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint8_t C_ALIVE = 0;
    static constexpr std::uint8_t C_DYING = 1;
    static constexpr std::uint8_t C_DEAD = 2;

    // The properties belong to the actor component.
    explicit CHullComponent(CActorComponent* actorComp);
    ~CHullComponent() override;

    // Always true; the document's empty node changes nothing.
    bool load(Orvane::Engine::CXMLNode* element);

    Orvane::Engine::CPropertyCValue<float> m_hitPoints;
    Orvane::Engine::CPropertyValue<float> m_maxHitPoints;
    Orvane::Engine::CPropertyValue<unsigned int> m_skinHashName;
    Orvane::Engine::CPropertyValue<Orvane::Engine::SColorB> m_primaryPaint;
    Orvane::Engine::CPropertyValue<Orvane::Engine::SColorB> m_secondaryPaint;
    Orvane::Engine::CPropertyValue<unsigned int> m_bobbleHeadName;
    float m_dyingDuration = 2.5f;
    // The dying time left when the death effects start.
    float m_deathTiming = 1.0f;
    float m_dyingTimer = 0.0f;
    std::uint8_t m_deathState = C_ALIVE;
    std::int32_t m_deathCredits = 0;
    float m_drag = 1.0f;
    Orvane::Engine::CPropertyValue<float> m_armorPoints;
};
