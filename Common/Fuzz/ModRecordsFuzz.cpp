// The mod manager's reader of the name records mod libraries hand over, CGameModManager::admitMod.
#include "ModRecordInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runModRecordsInput(data, size);
    return 0;
}
