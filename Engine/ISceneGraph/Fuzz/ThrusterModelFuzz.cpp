// Feeds fuzzer bytes to the thruster model reader; the define must precede the include.
#define ORVANE_SCENE_FILE_READER runThrusterModelInput
#include "SceneFileFuzzMain.h"
