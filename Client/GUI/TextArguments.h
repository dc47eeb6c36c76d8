#pragma once

#include "IKernel/Types/CString.h"

#include <cstddef>

namespace Orvane::Engine
{
    class CApplication;
}

// Fills the placeholders "$(Arg<n>)" of a localised text (matched without regard to case): the one
// numbered 1 takes the argument, every other number (none, 0, 2, 12, ...) is removed. Characters between
// the digits and the closing parenthesis go with the placeholder; a placeholder without one runs to the end.
Orvane::Engine::CString substituteTextArguments(const Orvane::Engine::CString& text,
                                                const Orvane::Engine::CString& argument);

// The text of a localised id from the application's string table (the default table without one); empty when
// neither has it.
Orvane::Engine::CString localizedText(const Orvane::Engine::CApplication* application, const char* id);

// The text cut to at most maxBytes bytes, at the start of a UTF-8 character: a text from outside kept within the
// size its display holds.
Orvane::Engine::CString limitTextBytes(const Orvane::Engine::CString& text, std::size_t maxBytes);
