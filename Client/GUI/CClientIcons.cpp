/*
 * Turns the icon file into a hash map keyed by name-tag id, so that drawing code finds a picture
 * by an integer rather than by text. Loading only ever adds entries, and a lookup returns a
 * pointer into the map, which stays valid until the entries are cleared on destruction.
 */
#include "Client/GUI/CClientIcons.h"

#include "Client/GUI/CHUDPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SVec4DI.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdlib>
#include <memory>

using namespace Orvane::Engine;

CClientIcons::CClientIcons(CHUDPipe* pipe) : m_pipe(pipe)
{
    m_icons.max_load_factor(1.0f);
    m_icons.reserve(8);
}

CClientIcons::~CClientIcons()
{
    m_icons.clear();
    m_pipe.reset();
}

void CClientIcons::load(const CString& path)
{
    std::unique_ptr<CXML> document;
    try
    {
        document = std::make_unique<CXML>(path);
    }
    catch (const CException&)
    {
        logPrint("HUD icons: could not read '%s'\n", path.getBuffer());
        return;
    }
    CXMLNode* root = document->getRoot();
    if (root == nullptr)
    {
        return;
    }
    const CArray<CXMLNode*> icons = root->getChildren("Icon");
    for (std::uint64_t i = 0; i < icons.getSize(); ++i)
    {
        CXMLNode* icon = icons[i];
        const CString name = icon->getChild("Name")->getValue();
        const CString texture = icon->getChild("Texture")->getValue();
        // Text that does not start with a number becomes 0 and passes the test below; an empty
        // value or -1 drops the icon.
        const std::int32_t textureIndex = texture.isEmpty() ? -1 : std::atoi(texture.getBuffer());
        if (name.isEmpty() || textureIndex == -1)
        {
            continue;
        }
        SClientIcon record;
        record.m_texture = textureIndex;
        record.m_coords = icon->getChildVec4DF("Coords", SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
        const SVec4DI cell = icon->getVec4DI("ICoords64", SVec4DI(-1, -1, -1, -1));
        // A cell with both x and y given replaces "Coords". Cell (3, 2) gives u = 3 x 0.03125 =
        // 0.09375 and v = 0.0625, with the far corner at (0.125, 0.09375).
        if (cell.x != -1 && cell.y != -1)
        {
            const float u = static_cast<float>(cell.x) * C_CELL_SIZE;
            const float v = static_cast<float>(cell.y) * C_CELL_SIZE;
            record.m_coords = SVec4DF(u, v, u + C_CELL_SIZE, v + C_CELL_SIZE);
        }
        // The name tag enters the global table, so the id maps back to the name.
        record.m_id = CNameTag(name).getID();
        // emplace leaves an id that is already present untouched, also across several loads.
        m_icons.emplace(record.m_id, record);
    }
}

const SClientIcon* CClientIcons::find(std::uint32_t id) const
{
    const auto found = m_icons.find(id);
    return found != m_icons.end() ? &found->second : nullptr;
}
