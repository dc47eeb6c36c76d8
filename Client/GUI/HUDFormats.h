#pragma once

#include "IKernel/Types/CString.h"

// A distance in kilometres as the HUD writes it: metres below 1 km, then Km, Mm and Gm, with one decimal
// below 100 of a unit and whole numbers (truncated) above.
Orvane::Engine::CString formatDistance(double kilometres);
// A speed in kilometres per second as the HUD writes it: m/s up to 1 km/s, then Km/s with two, one or no
// decimals; the sign is kept.
Orvane::Engine::CString formatSpeed(double kilometresPerSecond);
