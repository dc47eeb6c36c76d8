/*
 * Fills the global set of name ids from one table. Each row pairs a text with the way its id is
 * computed and the member that receives it; registerGlobalNameTags walks the rows and stores each
 * result through the row's member pointer. A new name therefore takes a member in the structure
 * and a row here, and no change to the loop.
 */
#include "Common/GlobalNameTags.h"

#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

using namespace Orvane::Engine;

// The members' initialisers are constants, so the ids are 0 before any dynamic initialisation
// runs, and a static constructor that reads them early sees 0 rather than garbage.
SGlobalNameTags g_nameTags;

namespace
{
    enum class TNameKind
    {
        // Name-tag hash of the lower-cased text, not entered into the name table.
        Event,
        // Plain hash of the text as it stands.
        Parameter,
        // A name tag: entered into the name table.
        Interned,
    };

    struct SNameTagEntry
    {
        const char* m_text;
        TNameKind m_kind;
        // Pointer to the member that receives the id, which lets one loop fill differently named
        // fields.
        std::uint32_t SGlobalNameTags::* m_id;
    };

    // A member without a row here keeps the id 0, and two rows naming the same member would leave
    // the later one's id.
    constexpr SNameTagEntry s_nameTagTable[] = {
        {"VoiceSquad", TNameKind::Event, &SGlobalNameTags::m_voiceSquad},
        {"TeamDetection", TNameKind::Event, &SGlobalNameTags::m_teamDetection},
        {"HitFeedback", TNameKind::Event, &SGlobalNameTags::m_hitFeedback},
        {"HitSelf", TNameKind::Event, &SGlobalNameTags::m_hitSelf},
        {"Ping", TNameKind::Event, &SGlobalNameTags::m_ping},
        {"NetRangeScale", TNameKind::Event, &SGlobalNameTags::m_netRangeScale},
        {"Death", TNameKind::Event, &SGlobalNameTags::m_death},
        {"SetSpawnShipType", TNameKind::Event, &SGlobalNameTags::m_setSpawnShipType},
        {"CycleTeam", TNameKind::Event, &SGlobalNameTags::m_cycleTeam},
        {"MoveActorToSelf", TNameKind::Event, &SGlobalNameTags::m_moveActorToSelf},
        {"TravelToTarget", TNameKind::Event, &SGlobalNameTags::m_travelToTarget},
        {"FireMissile", TNameKind::Event, &SGlobalNameTags::m_fireMissile},
        {"FireChaff", TNameKind::Event, &SGlobalNameTags::m_fireChaff},
        {"Spectator", TNameKind::Event, &SGlobalNameTags::m_spectator},
        {"Fade", TNameKind::Event, &SGlobalNameTags::m_fade},
        {"NextSpectator", TNameKind::Event, &SGlobalNameTags::m_nextSpectator},
        {"PrevSpectator", TNameKind::Event, &SGlobalNameTags::m_prevSpectator},
        {"Popup", TNameKind::Event, &SGlobalNameTags::m_popup},
        {"GenEffect", TNameKind::Event, &SGlobalNameTags::m_genEffect},
        {"WarpJam", TNameKind::Event, &SGlobalNameTags::m_warpJam},
        {"Scan", TNameKind::Event, &SGlobalNameTags::m_scan},
        {"emissivepower", TNameKind::Parameter, &SGlobalNameTags::m_emissivePower},
        {"PaintStrength", TNameKind::Parameter, &SGlobalNameTags::m_paintStrength},
        {"PaintColour", TNameKind::Parameter, &SGlobalNameTags::m_paintColour},
        {"colour", TNameKind::Parameter, &SGlobalNameTags::m_colour},
        {"T_ColourSkin", TNameKind::Parameter, &SGlobalNameTags::m_colourSkin},
        {"Ammo_Energy", TNameKind::Interned, &SGlobalNameTags::m_ammoEnergy},
        {"Ammo_Mg56mm", TNameKind::Interned, &SGlobalNameTags::m_ammoMg56mm},
        {"Ammo_Missile", TNameKind::Interned, &SGlobalNameTags::m_ammoMissile},
        {"Ammo_Mg96mm", TNameKind::Interned, &SGlobalNameTags::m_ammoMg96mm},
        {"Ammo_Torpedo", TNameKind::Interned, &SGlobalNameTags::m_ammoTorpedo},
        {"Ammo_Chaff", TNameKind::Interned, &SGlobalNameTags::m_ammoChaff},
        {"Radioactive", TNameKind::Interned, &SGlobalNameTags::m_radioactive},
        {"CWarpJamComponent", TNameKind::Event, &SGlobalNameTags::m_warpJamComponent},
        {"CScannerComponent", TNameKind::Event, &SGlobalNameTags::m_scannerComponent},
        {"Scanner1", TNameKind::Event, &SGlobalNameTags::m_scanner1},
        {"MineLauncher", TNameKind::Event, &SGlobalNameTags::m_mineLauncher},
    };
}

// Running it again computes the same hashes and overwrites the fields with them.
void registerGlobalNameTags()
{
    for (const SNameTagEntry& entry : s_nameTagTable)
    {
        const CString text(entry.m_text);
        std::uint32_t id = 0;
        switch (entry.m_kind)
        {
        case TNameKind::Event:
            id = CNameTag::computeHash(text);
            break;
        case TNameKind::Parameter:
            // Letter case counts here, so the table has to spell a parameter exactly as the
            // material does: "colour" and "Colour" are different texts to this hash.
            id = text.getHash();
            break;
        case TNameKind::Interned:
            // Constructing the tag is what enters the text into the name table; the temporary
            // itself is needed only until its id is read.
            id = CNameTag(text).getID();
            break;
        }
        g_nameTags.*entry.m_id = id;
    }
}
