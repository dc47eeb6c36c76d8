// Runs each fuzz input through the actor class reader.
#define ORVANE_GAME_LIST_READER runActorClassInput
#include "GameListFuzzMain.h"
