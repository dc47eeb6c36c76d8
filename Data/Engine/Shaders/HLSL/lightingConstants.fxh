// Constants shared by the lighting code of generated material shaders.
#ifndef _ORVANE_LIGHTING_CONSTANTS_FXH
#define _ORVANE_LIGHTING_CONSTANTS_FXH

#define _ORVANE_PI 3.14159265358979
#define _ORVANE_TWO_PI 6.28318530717959
#define _ORVANE_INV_PI 0.318309886183791
#define _ORVANE_EPSILON 1e-6

#endif
