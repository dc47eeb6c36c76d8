#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

// The login the client connects with, from the command line or the login dialog.
struct SLoginParameters
{
    std::int32_t m_authID = -1;
    Orvane::Engine::CString m_authToken;
    Orvane::Engine::CString m_host;
    std::int32_t m_port = 7778;
    Orvane::Engine::CString m_serverPassword;
    Orvane::Engine::CString m_userName;

    // The server password and the port are optional.
    bool isComplete() const
    {
        return m_authID != -1 && !m_authToken.isEmpty() && !m_host.isEmpty() && !m_userName.isEmpty();
    }
};
