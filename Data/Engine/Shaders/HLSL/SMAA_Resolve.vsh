// The full-screen quad of a morphological anti-aliasing pass.

#include "smaaCommon.fxh"

PostProcessPSInput VSMain(ImmediateModeVSInput input)
{
    return smaaVertex(input);
}
