/*
 * Loads and saves mesh sockets as flat stream records and looks them up by name id. Reading and
 * writing use the same field order, name then position then rotation, so a change to one needs the
 * same change in the other. Only the id of the name is kept in memory; writing turns it back into
 * text.
 */
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"

#include "IKernel/Resources/CStream.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    CRefPtr<CMeshSocket> CMeshSocket::read(CStream& stream)
    {
        auto socket = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
        CString name;
        stream.readString(name);
        // An empty name gives id 0, not the 0xFFFFFFFF of a default-constructed socket.
        socket->m_nameID = name.getLength() != 0 ? CNameTag(name).getID() : 0u;
        socket->m_position.x = stream.readFloat();
        socket->m_position.y = stream.readFloat();
        socket->m_position.z = stream.readFloat();
        socket->m_rotation.x = stream.readFloat();
        socket->m_rotation.y = stream.readFloat();
        socket->m_rotation.z = stream.readFloat();
        socket->m_rotation.w = stream.readFloat();
        return socket;
    }

    void CMeshSocket::write(CStream& stream) const
    {
        stream.writeString(CNameTag::fromID(m_nameID).getString());
        stream.writeFloat(m_position.x);
        stream.writeFloat(m_position.y);
        stream.writeFloat(m_position.z);
        stream.writeFloat(m_rotation.x);
        stream.writeFloat(m_rotation.y);
        stream.writeFloat(m_rotation.z);
        stream.writeFloat(m_rotation.w);
    }

    CRefPtr<CMeshSocket> CMeshSocket::findSocket(const CArray<CRefPtr<CMeshSocket>>& sockets, unsigned nameID)
    {
        // Entries are dereferenced directly, so the array must hold no null.
        for (std::uint64_t i = 0; i < sockets.getSize(); ++i)
        {
            if (sockets[i]->m_nameID == nameID)
            {
                return sockets[i];
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
