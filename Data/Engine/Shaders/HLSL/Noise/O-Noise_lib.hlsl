// Procedural noise of generated material shaders: the single-precision functions, one noise for materials
// and planets. The generated text declares the lookup textures they read before this library.
#ifndef _ORVANE_NOISE_LIB_HLSL
#define _ORVANE_NOISE_LIB_HLSL
#include "Noise/O-Noise_fp32.hlsl"
#endif
