// The web view engine this build's windows run on: the one place that picks it.
#pragma once

#include "framework/app_builder.h"

namespace ombel {

// Prepares the process for the engine (called once, before any window) and gives
// its application build.
framework::AppBuild web_view_engine();

}  // namespace ombel
