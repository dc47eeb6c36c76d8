#pragma once

#include <elfutils/libdwfl.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Orvane::Engine
{
    // One module's symbols sorted once, answering which symbol names an address exactly as
    // dwfl_module_addrname does (same preference between aliases, sized and sizeless, global, weak
    // and local symbols): the reader scans the whole symbol table for every address it is asked.
    // Holds symbol numbers only, so a module reported again for the same file at the same place is
    // answered by the same index.
    class CSymbolIndex
    {
    public:
        explicit CSymbolIndex(Dwfl_Module* module);

        // The name of the symbol the address belongs to, or null; the module is the one indexed
        // (or the same file reported again at the same place).
        const char* name(Dwfl_Module* module, Dwarf_Addr address) const;

        // Whether answers come from the index rather than from the reader itself.
        bool isIndexed() const { return m_usable; }

    private:
        struct SSymbol
        {
            Dwarf_Addr value;
            std::uint64_t size;
            std::int32_t index;
            std::uint32_t section;
            std::uint8_t binding;
        };

        // The global symbols, searched first, or the local ones.
        struct SPass
        {
            std::vector<SSymbol> sized;          // by value
            std::vector<Dwarf_Addr> sizedReach;  // highest end of sized[0..i]
            // Every symbol's value, sorted, with the highest value + size of those up to it.
            std::vector<std::pair<Dwarf_Addr, Dwarf_Addr>> reach;
            std::vector<SSymbol> sizeless;       // by value, then symbol number
        };

        void _add(Dwfl_Module* module, int first, int end, SPass& pass);
        static void _finish(SPass& pass);
        static const SSymbol* _containing(const SPass& pass, Dwarf_Addr address);
        static Dwarf_Addr _reach(const SPass& pass, Dwarf_Addr address);
        static const SSymbol* _label(Dwfl_Module* module, const SPass& pass, Dwarf_Addr value, Dwarf_Addr address);
        static bool _sameSection(Dwfl_Module* module, const SSymbol& symbol, Dwarf_Addr address);
        static const char* _nameOf(Dwfl_Module* module, const SSymbol* symbol);

        // False where the index cannot promise the reader's answer: the reader is then asked itself.
        bool m_usable = false;
        int m_firstGlobal = 0;
        SPass m_globals;
        SPass m_locals;
    };
}
