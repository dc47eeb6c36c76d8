// Runs each fuzz input through the equipments list reader.
#define ORVANE_GAME_LIST_READER runEquipmentsInput
#include "GameListFuzzMain.h"
