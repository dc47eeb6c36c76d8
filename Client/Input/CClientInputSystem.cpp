#include "Client/Input/CClientInputSystem.h"

#include "Client/CClient.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientTargetController.h"
#include "IKernel/Debugging/CException.h"

using namespace Orvane::Engine;

// Members are counted references declared in creation order, so a creation that throws releases the ones
// made before it in reverse order.
CClientInputSystem::CClientInputSystem(CClient* client)
    : m_client(client), m_events(CRefPtr<CClientInputEvents>::adopt(new CClientInputEvents(client))),
      m_cursor(CRefPtr<CClientCursor>::adopt(new CClientCursor(client))),
      m_controller(CRefPtr<CClientInputController>::adopt(new CClientTargetController(client)))
{
}

CClientInputSystem::~CClientInputSystem()
{
    // The dispatcher goes first, then the active scheme, then the cursor.
    m_events = nullptr;
    m_controller = nullptr;
    m_cursor = nullptr;
    m_client.reset();
}

void CClientInputSystem::setController(CClientInputController* controller)
{
    if (controller == nullptr)
    {
        ORVANE_RAISE(CInvalidArgumentException, "The input system needs a control scheme\n");
    }
    m_controller = controller;
}

CClientInputController* CClientInputSystem::activeScheme(const CClient* client)
{
    return client != nullptr && client->m_inputSystem != nullptr ? client->m_inputSystem->getController() : nullptr;
}
