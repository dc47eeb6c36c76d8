// A mod whose entry throws in one phase (THROW_PHASE) and journals every other call, for the mod tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace
{
    struct ModInfo
    {
        char name[32];
        float priority;
        std::int32_t reserved;
    };

    void journal(std::uint32_t phase)
    {
        const char* path = std::getenv("ORVANE_TEST_MOD_JOURNAL");
        if (std::FILE* file = path != nullptr ? std::fopen(path, "a") : nullptr)
        {
            std::fprintf(file, "Throwing phase %u\n", phase);
            std::fclose(file);
        }
    }
} // namespace

extern "C" __attribute__((visibility("default"))) void QV_Notify(std::uint32_t phase, void* data)
{
    if (phase == THROW_PHASE)
    {
        throw std::runtime_error("the mod gave up");
    }
    journal(phase);
    if (phase == 0)
    {
        auto* info = static_cast<ModInfo*>(data);
        std::strcpy(info->name, "Throwing");
        info->priority = 3.0f;
    }
}
