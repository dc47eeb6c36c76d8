#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

class CClient;
class CClientCursor;
class CClientInputController;
class CClientInputEvents;

// The client's root of player input: it owns the named-event dispatcher, the navigation cursor and the active
// control scheme, and every other client object reaches them through it. The client creates it first among its managers and releases
// it last. Main thread only.
class CClientInputSystem : public Orvane::Engine::CReferenced
{
public:
    // Creates the members in order; when one creation throws, those made so far are released in reverse
    // order and the exception goes on to the client's start-up.
    explicit CClientInputSystem(CClient* client);
    ~CClientInputSystem() override;
    CClientInputSystem(const CClientInputSystem&) = delete;
    CClientInputSystem& operator=(const CClientInputSystem&) = delete;

    CClientInputEvents* getEvents() const { return m_events.get(); }
    CClientCursor* getCursor() const { return m_cursor.get(); }
    // Never null after construction.
    CClientInputController* getController() const { return m_controller.get(); }
    // The client's active control scheme, or null without a client or input system.
    static CClientInputController* activeScheme(const CClient* client);
    // Makes the scheme the active one, releasing the one before; a null scheme is refused.
    void setController(CClientInputController* controller);

private:
    // Never a counted reference: the client may go first.
    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CRefPtr<CClientInputEvents> m_events;
    Orvane::Engine::CRefPtr<CClientCursor> m_cursor;
    Orvane::Engine::CRefPtr<CClientInputController> m_controller;
};
