/*
 * Checks what the front light, resupply and carrier components read from class XML, which defaults
 * they keep without it, and how replicated light values are taken over. Each test loads its
 * classes first, creates actors from them by class index and reads the component fields directly.
 * The replicated values are reached both through the components and through the actor component's
 * property list.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CResupplyComponent.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using SupportComponentsTest = CActorClassTest;
} // namespace

TEST_F(SupportComponentsTest, KeysAndDefaults)
{
    // The second class spells the resupply tags in lower case and names the light by its client
    // class, yet both are found below as the same component types as in the first class.
    loadClasses({"<Bare><CActorComponent/><CFrontLightComponent/><CResupplyComponent/><CCarrierComponent/></Bare>",
                 "<Full><CActorComponent/><CClientFrontLightComponent><Socket>Light_Front</Socket>"
                 "</CClientFrontLightComponent><cresupplycomponent><auraradius>2500.5</auraradius>"
                 "<HullRepairRate>3</HullRepairRate><AmmoRate>0.5</AmmoRate><MinDamageTime>4</MinDamageTime>"
                 "</cresupplycomponent></Full>"});
    CRefPtr<CMyEntity> bare = manager().createActor(0, 0);
    ASSERT_TRUE(manager().m_lastCreateResult);
    CFrontLightComponent* light = component<CFrontLightComponent>(bare.get());
    CResupplyComponent* resupply = component<CResupplyComponent>(bare.get());
    CCarrierComponent* carrier = component<CCarrierComponent>(bare.get());
    ASSERT_NE(light, nullptr);
    ASSERT_NE(resupply, nullptr);
    ASSERT_NE(carrier, nullptr);
    // An absent socket is stored as id 0, and the resupply defaults differ from zero for the
    // radius and the hull rate.
    EXPECT_EQ(light->m_socket, 0u);
    EXPECT_FALSE(light->m_frontLightState.getValue());
    EXPECT_EQ(resupply->m_auraRadius, 1.0);
    EXPECT_EQ(resupply->m_hullRepairRate, 10.0f);
    EXPECT_EQ(resupply->m_ammoRate, 0.0f);
    EXPECT_EQ(resupply->m_minDamageTime, 0.0f);
    EXPECT_EQ(carrier->m_awaitingSpawnCount.getValue(), 0);

    // The replicated values are the actor component's, under their names and flags.
    CActorComponent* actorComp = component<CActorComponent>(bare.get());
    struct SProperty
    {
        const char* name;
        std::uint32_t flags;
    };
    for (const SProperty& p : {SProperty{"m_frontLightState", 5}, SProperty{"m_frontLightPitch", 5},
                               SProperty{"m_frontLightYaw", 5}, SProperty{"m_awaitingSpawnCount", 29}})
    {
        // Properties are looked up by the hash of their name, so renaming one would make this
        // return null.
        const CPropertyBase* property = actorComp->getProperty(CNameTag::computeHash(p.name));
        ASSERT_NE(property, nullptr) << p.name;
        // The authority bit is masked out, so the comparison covers only the remaining flags.
        EXPECT_EQ(property->getFlags() & ~CPropertyBase::C_FLAG_AUTHORITY, p.flags) << p.name;
    }

    CRefPtr<CMyEntity> full = manager().createActor(1, 1);
    light = component<CFrontLightComponent>(full.get());
    resupply = component<CResupplyComponent>(full.get());
    ASSERT_NE(light, nullptr);
    ASSERT_NE(resupply, nullptr);
    EXPECT_EQ(light->m_socket, CNameTag::computeHash("Light_Front"));
    // The socket is kept as a hash, and the name table must still be able to turn it back into the
    // original text.
    EXPECT_STREQ(CNameTag::fromID(light->m_socket).getString().getBuffer(), "Light_Front");
    EXPECT_EQ(resupply->m_auraRadius, 2500.5);
    EXPECT_EQ(resupply->m_hullRepairRate, 3.0f);
    EXPECT_EQ(resupply->m_ammoRate, 0.5f);
    EXPECT_EQ(resupply->m_minDamageTime, 4.0f);
    // The second class lists no carrier component, so the lookup gives null.
    EXPECT_EQ(component<CCarrierComponent>(full.get()), nullptr);
}

TEST_F(SupportComponentsTest, FrontLightAimIsTakenOverEveryHalfSecond)
{
    loadClasses({"<Lit><CActorComponent/><CFrontLightComponent/></Lit>"});
    CRefPtr<CMyEntity> lit = manager().createActor(0, 0);
    CFrontLightComponent* light = component<CFrontLightComponent>(lit.get());
    ASSERT_NE(light, nullptr);
    // Sets only the cached value; getValue keeps returning the old one until the property
    // manager's ramp takes it over.
    light->m_frontLightPitch.setCachedValue(0.25f);
    light->m_frontLightYaw.setCachedValue(-0.5f);
    // After 0.4 seconds the half second is not yet over, so the pitch is still 0. The next 0.2
    // bring the total to 0.6, and both angles then take their full cached values, with no partial
    // step in between.
    manager().m_propertyManager->ramp(0.4f);
    EXPECT_EQ(light->m_frontLightPitch.getValue(), 0.0f);
    manager().m_propertyManager->ramp(0.2f);
    EXPECT_EQ(light->m_frontLightPitch.getValue(), 0.25f);
    EXPECT_EQ(light->m_frontLightYaw.getValue(), -0.5f);
}
