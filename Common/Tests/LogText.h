#pragma once

// countOf, shared with the engine's tests.
#include "IKernel/Tests/LogCapture.h"
