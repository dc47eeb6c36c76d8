// Runs each fuzz input through the weapons list reader.
#define ORVANE_GAME_LIST_READER runWeaponsInput
#include "GameListFuzzMain.h"
