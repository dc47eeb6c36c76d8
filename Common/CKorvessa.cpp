#include "Common/CKorvessa.h"

#include "Common/Actors/CGameActorManager.h"

CKorvessa::~CKorvessa()
{
    m_actorManager = nullptr;
    m_application.reset();
}
