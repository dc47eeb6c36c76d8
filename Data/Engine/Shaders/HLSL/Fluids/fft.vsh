// The FFT stages are full-screen quads.

#include "passThrough.vsh"
