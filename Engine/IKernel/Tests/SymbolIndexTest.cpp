/*
 * Checks that the symbol index names addresses just as libdwfl does, over the modules mapped into
 * the running test process. The test reports the process's own modules, a callback probes
 * addresses in each one through both sources and stores the disagreements, and the assertions run
 * after the libdwfl session has ended. The stored results hold plain strings and counts, so
 * nothing in them refers to that session.
 */
#include "IKernel/Debugging/CSymbolIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    struct SModuleCheck
    {
        std::string name;
        std::size_t addresses = 0;
        std::size_t named = 0;
        bool indexed = false;
        // Each entry reads offset from the module start: expected / actual.
        std::vector<std::string> mismatches;
    };

    // Around a sample of each symbol table's entries: below and at the start, inside, the last
    // byte, the end and the gap after; the symbol reader's own answer is the reference.
    int checkModule(Dwfl_Module* module, void**, const char* name, Dwarf_Addr start, void* argument)
    {
        auto& checks = *static_cast<std::vector<SModuleCheck>*>(argument);
        SModuleCheck check;
        check.name = name != nullptr ? name : "";
        CSymbolIndex index(module);
        check.indexed = index.isIndexed();
        Dwarf_Addr end = 0;
        dwfl_module_info(module, nullptr, nullptr, &end, nullptr, nullptr, nullptr, nullptr);
        std::vector<Dwarf_Addr> addresses = {start, start + 1, end - 1};
        const int count = dwfl_module_getsymtab(module);
        // Every symbol of a small table, about 60 spread over a large one (the reader scans the
        // whole table for each address).
        const int step = count > 600 ? count / 60 : 1;
        // Entry 0 of an ELF symbol table is reserved, so the walk starts at 1; with 6000 entries
        // the step is 100, giving 60 samples. A failed table read gives -1 and no samples.
        for (int i = 1; i < count; i += step)
        {
            GElf_Sym symbol;
            GElf_Addr value = 0;
            if (dwfl_module_getsym_info(module, i, &symbol, &value, nullptr, nullptr, nullptr) == nullptr ||
                value < start || value >= end)
            {
                continue;
            }
            // A symbol of size zero makes some of these addresses coincide, which only repeats a
            // comparison.
            for (Dwarf_Addr address : {value - 1, value, value + 1, value + symbol.st_size / 2, value + symbol.st_size - 1,
                                       value + symbol.st_size, value + symbol.st_size + 7})
            {
                addresses.push_back(address);
            }
        }
        for (Dwarf_Addr address : addresses)
        {
            const char* expected = dwfl_module_addrname(module, address);
            const char* actual = index.name(module, address);
            ++check.addresses;
            check.named += expected != nullptr;
            // Both null counts as agreement; strcmp is reached only when both names exist.
            if ((expected == nullptr) != (actual == nullptr) ||
                (expected != nullptr && std::strcmp(expected, actual) != 0))
            {
                check.mismatches.push_back(std::to_string(address - start) + ": " + (expected ? expected : "(none)") +
                                           " / " + (actual ? actual : "(none)"));
            }
        }
        checks.push_back(std::move(check));
        return DWARF_CB_OK;
    }
}

TEST(SymbolIndexTest, NamesEveryAddressAsTheSymbolReaderDoes)
{
    char* debugInfoPath = nullptr;
    const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                      &debugInfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    ASSERT_NE(dwfl, nullptr);
    dwfl_report_begin(dwfl);
    ASSERT_EQ(dwfl_linux_proc_report(dwfl, getpid()), 0);
    ASSERT_EQ(dwfl_report_end(dwfl, nullptr, nullptr), 0);
    std::vector<SModuleCheck> checks;
    dwfl_getmodules(dwfl, checkModule, &checks, 0);
    dwfl_end(dwfl);

    bool sawProgram = false;
    for (const SModuleCheck& check : checks)
    {
        SCOPED_TRACE(check.name);
        // The message is built only when the check fails, so front is not called on an empty list.
        EXPECT_TRUE(check.mismatches.empty()) << check.mismatches.size() << " of " << check.addresses << ", first "
                                              << check.mismatches.front();
        // The length test comes first because compare throws when its start lies past the end, as
        // size - 12 would for a shorter name.
        if (check.name.size() >= 12 && check.name.compare(check.name.size() - 12, 12, "IKernelTests") == 0)
        {
            sawProgram = true;
            // The program's own table (locals and globals, sized and not) is answered by the index.
            EXPECT_TRUE(check.indexed);
            EXPECT_GT(check.named, check.addresses / 2);
        }
    }
    EXPECT_TRUE(sawProgram);
    EXPECT_GE(checks.size(), 3u);
}
