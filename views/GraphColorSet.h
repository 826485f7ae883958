#pragma once

#include "TargetGraphColors.h"

// The colours a graph draws a series in; the same set a target gives its
// graphs.
using GraphColorSet = TargetGraphColors;
