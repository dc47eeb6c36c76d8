// The spectrum passes are full-screen quads.

#include "passThrough.vsh"
