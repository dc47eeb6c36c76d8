#include "IKernel/Debugging/CSymbolIndex.h"

#include <algorithm>
#include <gelf.h>

namespace Orvane::Engine
{
    namespace
    {
        // The reader's ranking of bindings: global over weak over local.
        std::uint8_t bindingRank(const GElf_Sym& symbol)
        {
            switch (GELF_ST_BIND(symbol.st_info))
            {
            case STB_GLOBAL:
                return 3;
            case STB_WEAK:
                return 2;
            case STB_LOCAL:
                return 1;
            default:
                return 0;
            }
        }
    }

    CSymbolIndex::CSymbolIndex(Dwfl_Module* module)
    {
        const int count = dwfl_module_getsymtab(module);
        m_firstGlobal = dwfl_module_getsymtab_first_global(module);
        Dwarf_Addr mainBias = 0;
        Elf* mainElf = dwfl_module_getelf(module, &mainBias);
        GElf_Ehdr header;
        // Relocatable files place their symbols by section: left to the reader.
        if (count < 0 || m_firstGlobal < 0 || mainElf == nullptr || gelf_getehdr(mainElf, &header) == nullptr ||
            header.e_type == ET_REL)
        {
            return;
        }
        m_usable = true;
        _add(module, m_firstGlobal == 0 ? 1 : m_firstGlobal, count, m_globals);
        if (m_firstGlobal > 1)
        {
            _add(module, 1, m_firstGlobal, m_locals);
        }
        _finish(m_globals);
        _finish(m_locals);
    }

    void CSymbolIndex::_add(Dwfl_Module* module, int first, int end, SPass& pass)
    {
        // Room for every symbol in each list: untouched room costs no memory, regrowth copies.
        const auto most = static_cast<std::size_t>(end - first);
        pass.sized.reserve(most);
        pass.sizeless.reserve(most);
        pass.reach.reserve(most);
        for (int i = first; i < end && m_usable; ++i)
        {
            GElf_Sym symbol;
            GElf_Addr value = 0;
            GElf_Word section = 0;
            Elf* elf = nullptr;
            Dwarf_Addr bias = 0;
            const char* name = dwfl_module_getsym_info(module, i, &symbol, &value, &section, &elf, &bias);
            const int type = GELF_ST_TYPE(symbol.st_info);
            // The symbols the reader never answers with.
            if (name == nullptr || name[0] == 0 || symbol.st_shndx == SHN_UNDEF || type == STT_SECTION ||
                type == STT_FILE || type == STT_TLS)
            {
                continue;
            }
            // A value the reader resolved through a function descriptor is tried at two places, and
            // a symbol reaching past the top of the address space breaks the sorted reach

            // (absolute and common symbols and those of unloaded sections are not moved).
            const bool moved = symbol.st_shndx != SHN_ABS && symbol.st_shndx != SHN_COMMON &&
                               section != static_cast<GElf_Word>(-1);
            const Dwarf_Addr placed = symbol.st_value + (moved ? bias : 0);
            if (value != placed || value + symbol.st_size < value)
            {
                m_usable = false;
                return;
            }
            SSymbol entry{value,
                          symbol.st_size,
                          i,
                          section,
                          bindingRank(symbol)};
            (entry.size != 0 ? pass.sized : pass.sizeless).push_back(entry);
            pass.reach.emplace_back(value, value + symbol.st_size);
        }
    }

    void CSymbolIndex::_finish(SPass& pass)
    {
        const auto byValue = [](const SSymbol& a, const SSymbol& b)
        { return a.value < b.value || (a.value == b.value && a.index < b.index); };
        std::sort(pass.sized.begin(), pass.sized.end(), byValue);
        std::sort(pass.sizeless.begin(), pass.sizeless.end(), byValue);
        pass.sizedReach.resize(pass.sized.size());
        Dwarf_Addr highest = 0;
        for (std::size_t i = 0; i < pass.sized.size(); ++i)
        {
            highest = std::max(highest, pass.sized[i].value + pass.sized[i].size);
            pass.sizedReach[i] = highest;
        }
        std::sort(pass.reach.begin(), pass.reach.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        highest = 0;
        for (auto& entry : pass.reach)
        {
            highest = std::max(highest, entry.second);
            entry.second = highest;
        }
    }

    // The reader's choice among the sized symbols holding the address, taken in table order: the
    // latest start wins, then the better binding, then the shorter one, then the first found.
    const CSymbolIndex::SSymbol* CSymbolIndex::_containing(const SPass& pass, Dwarf_Addr address)
    {
        auto after = std::upper_bound(pass.sized.begin(), pass.sized.end(), address,
                                      [](Dwarf_Addr a, const SSymbol& s) { return a < s.value; });
        std::size_t i = static_cast<std::size_t>(after - pass.sized.begin());
        std::vector<const SSymbol*> holding;
        while (i > 0 && pass.sizedReach[i - 1] > address)
        {
            --i;
            const SSymbol& symbol = pass.sized[i];
            if (address - symbol.value < symbol.size)
            {
                holding.push_back(&symbol);
            }
        }
        std::sort(holding.begin(), holding.end(), [](const SSymbol* a, const SSymbol* b) { return a->index < b->index; });
        const SSymbol* closest = nullptr;
        for (const SSymbol* symbol : holding)
        {
            if (closest == nullptr || closest->value < symbol->value || closest->binding < symbol->binding)
            {
                closest = symbol;
            }
            else if (closest->value == symbol->value &&
                     ((closest->size > symbol->size && closest->binding <= symbol->binding) ||
                      (closest->size >= symbol->size && closest->binding < symbol->binding)))
            {
                closest = symbol;
            }
        }
        return closest;
    }

    // The highest end of any symbol starting at or below the address: a sizeless label below it
    // lies inside another symbol and is not used.
    Dwarf_Addr CSymbolIndex::_reach(const SPass& pass, Dwarf_Addr address)
    {
        auto after = std::upper_bound(pass.reach.begin(), pass.reach.end(), address,
                                      [](Dwarf_Addr a, const auto& entry) { return a < entry.first; });
        return after == pass.reach.begin() ? 0 : (after - 1)->second;
    }

    // The last sizeless label in table order at exactly that value in the address's section.
    const CSymbolIndex::SSymbol* CSymbolIndex::_label(Dwfl_Module* module, const SPass& pass, Dwarf_Addr value,
                                                      Dwarf_Addr address)
    {
        auto range = std::equal_range(pass.sizeless.begin(), pass.sizeless.end(), SSymbol{value, 0, 0, 0, 0},
                                      [](const SSymbol& a, const SSymbol& b) { return a.value < b.value; });
        for (auto i = range.second; i != range.first;)
        {
            --i;
            if (_sameSection(module, *i, address))
            {
                return &*i;
            }
        }
        return nullptr;
    }

    namespace
    {
        // The number of the loaded section holding the address, as the reader finds it, or none.
        std::uint32_t loadedSectionOf(Dwfl_Module* module, Dwarf_Addr address)
        {
            Dwarf_Addr bias = 0;
            Elf_Scn* section = dwfl_module_address_section(module, &address, &bias);
            return section != nullptr ? static_cast<std::uint32_t>(elf_ndxscn(section)) : SHN_UNDEF;
        }
    }

    bool CSymbolIndex::_sameSection(Dwfl_Module* module, const SSymbol& symbol, Dwarf_Addr address)
    {
        // Absolute symbols and the like only name their own address.
        if (symbol.section >= SHN_LORESERVE)
        {
            return symbol.value == address;
        }
        return loadedSectionOf(module, symbol.value) == loadedSectionOf(module, address);
    }

    const char* CSymbolIndex::_nameOf(Dwfl_Module* module, const SSymbol* symbol)
    {
        if (symbol == nullptr)
        {
            return nullptr;
        }
        GElf_Sym entry;
        GElf_Addr value = 0;
        GElf_Word section = 0;
        Elf* elf = nullptr;
        Dwarf_Addr bias = 0;
        return dwfl_module_getsym_info(module, symbol->index, &entry, &value, &section, &elf, &bias);
    }

    const char* CSymbolIndex::name(Dwfl_Module* module, Dwarf_Addr address) const
    {
        if (!m_usable)
        {
            return dwfl_module_addrname(module, address);
        }
        // The globals first; the locals only when no global holds the address and no global label
        // sits exactly on it.
        if (const SSymbol* symbol = _containing(m_globals, address))
        {
            return _nameOf(module, symbol);
        }
        const Dwarf_Addr globalReach = _reach(m_globals, address);
        const SSymbol* globalLabel = _label(module, m_globals, globalReach, address);
        if (m_firstGlobal <= 1 || (globalLabel != nullptr && globalLabel->value == address))
        {
            return _nameOf(module, globalLabel);
        }
        if (const SSymbol* symbol = _containing(m_locals, address))
        {
            return _nameOf(module, symbol);
        }
        const Dwarf_Addr reach = std::max(globalReach, _reach(m_locals, address));
        if (const SSymbol* label = _label(module, m_locals, reach, address))
        {
            return _nameOf(module, label);
        }
        return reach == globalReach ? _nameOf(module, globalLabel) : nullptr;
    }
}
