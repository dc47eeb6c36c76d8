// The normal-map and interpolation passes are full-screen quads.

#include "passThrough.vsh"
