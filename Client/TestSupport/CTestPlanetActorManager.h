#pragma once
// An actor manager without actors whose closest planet is one the test places: an actor id, a centre and a
// radius, as a planet component would report them; and actor classes known by name only, without a description.

#include "Common/Actors/CGameActorManager.h"

namespace Orvane::Engine::Testing
{
    class CTestPlanetActorManager : public CGameActorManager
    {
    public:
        explicit CTestPlanetActorManager(CApplication* application) : CGameActorManager(application) {}

        CRefPtr<CMyEntity> createActor(std::uint32_t, std::uint32_t) override { return CRefPtr<CMyEntity>(); }
        void destroyActorOfEntity(CMyEntity*) override {}
        void destroyActor(std::uint32_t) override {}

        std::uint32_t findClosestPlanet(const SVec3DD& point, double& distance, double& radius) override
        {
            distance = point.distance(m_planetCentre);
            radius = m_planetRadius;
            return m_planetID;
        }

        std::uint32_t addClass(const char* className)
        {
            SActorClassEntry entry;
            entry.m_className = CString(className);
            const std::uint32_t classID = m_actorClasses.add(std::move(entry));
            m_actorClassIDs.emplace(CNameTag(className).getID(), classID);
            return classID;
        }

        std::uint32_t m_planetID = 0xFFFFFFFFu;
        SVec3DD m_planetCentre{0.0, 0.0, 0.0};
        double m_planetRadius = 0.0;
    };
} // namespace Orvane::Engine::Testing
