// Feeds fuzzer bytes to the particle system reader; the define must precede the include.
#define ORVANE_SCENE_FILE_READER runParticleSystemInput
#include "SceneFileFuzzMain.h"
