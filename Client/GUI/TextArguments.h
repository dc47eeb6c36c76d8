#pragma once

#include "IKernel/Types/CString.h"

// Fills the placeholders "$(Arg<n>)" of a localised text (matched without regard to case): the one
// numbered 1 takes the argument, every other number (none, 0, 2, 12, ...) is removed. Characters between
// the digits and the closing parenthesis go with the placeholder; a placeholder without one runs to the end.
Orvane::Engine::CString substituteTextArguments(const Orvane::Engine::CString& text,
                                                const Orvane::Engine::CString& argument);
