#include "Client/Input/CClientInputSystem.h"

#include "Client/CClient.h"
#include "Client/Input/CClientCursor.h"

using namespace Orvane::Engine;

// Members are counted references declared in creation order, so a creation that throws releases the ones
// made before it in reverse order.
CClientInputSystem::CClientInputSystem(CClient* client)
    : m_client(client), m_cursor(CRefPtr<CClientCursor>::adopt(new CClientCursor(client)))
{
}

CClientInputSystem::~CClientInputSystem()
{
    // The dispatcher and the active control scheme are released before the cursor.
    m_cursor = nullptr;
    m_client.reset();
}
