// Constants shared by the lighting code of generated material shaders.
#ifndef _ORVANE_LIGHTING_CONSTANTS_FXH
#define _ORVANE_LIGHTING_CONSTANTS_FXH

#define _ORVANE_PI 3.14159265358979
#define _ORVANE_TWO_PI 6.28318530717959
#define _ORVANE_INV_PI 0.318309886183791
#define _ORVANE_EPSILON 1e-6
// Refractive index of vacuum.
#define _ORVANE_REFRACT_VACUUM 1.0
// The largest dielectric reflectance at normal incidence that a specular input of 1 stands for
// (0.04, an index of 1.5, is a specular input of 0.5).
#define _ORVANE_MAX_SCHLICK_DIEL_IOR 0.08
// Emissive light is stored compressed like every light of the lighting buffers; one unit of emission
// stands for this much light.
#define _ORVANE_LIGHT_COMPRESSION_SCALAR 1.0

#endif
