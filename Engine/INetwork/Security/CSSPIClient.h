#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    // The text of a security status, or null for a status the table does not hold.
    const char* sspiStatusMessage(std::int32_t status);
    // Rows of the status table.
    std::size_t sspiStatusRowCount();

    // The client side of a TLS handshake run through the security service: it turns the server's
    // tokens into tokens for the server, and then encrypts single messages into one record each (preceded by
    // any record the TLS engine owes the server, such as its answer to a key update).
    // It does no input or output of its own.
    class CSSPIClient : public CManaged
    {
    public:
        // Bit 0 of m_flags: the system's trust store is left out; the named store and the target
        // name are always checked.
        static constexpr std::uint32_t C_FLAG_NO_SYSTEM_STORE = 1;

        // trustStore: the PEM file or folder the server's certificate must chain to (may be empty:
        // the system's store only).
        explicit CSSPIClient(std::uint32_t flags = 0, const CString& trustStore = CString());
        ~CSSPIClient() override;

        virtual bool finishHandshake();
        virtual void setError(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        // The first token into out; package names the security package ("Schannel"), target the server.
        virtual bool beginHandshake(CArray<std::uint8_t>& out, const CString& package, const CString& target);
        // A token from the server in, the reply (possibly empty) out.
        virtual bool continueHandshake(const CArray<std::uint8_t>& in, CArray<std::uint8_t>& out);
        virtual bool encrypt(const CArray<std::uint8_t>& plain, CArray<std::uint8_t>& out);
        virtual bool decrypt(const CArray<std::uint8_t>& cipher, CArray<std::uint8_t>& out);

        std::uint32_t getState() const { return m_state; }
        const CString& getLastError() const { return m_lastError; }
        std::uint32_t getHeaderSize() const { return m_headerSize; }
        std::uint32_t getTrailerSize() const { return m_trailerSize; }

        std::uint32_t m_state = 0;
        std::uint32_t m_headerSize = 0;
        std::uint32_t m_trailerSize = 0;
        CArray<std::uint8_t> m_tokenBuffer;
        // Records of the TLS engine's own (its answer to a key update) that the next encrypt sends first.
        CArray<std::uint8_t> m_pendingRecords;
        std::uintptr_t m_credentials[2] = {0, 0};
        std::uintptr_t m_context[2] = {0, 0};
        CString m_target;
        CString m_lastError;
        std::uint32_t m_flags;
        CString m_trustStore;

    private:
        std::uint32_t _requirements() const;
        bool _runContext(const CArray<std::uint8_t>* in, CArray<std::uint8_t>& out, std::int32_t& status);
    };
} // namespace Orvane::Engine
