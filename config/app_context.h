// The compiled-in application context, generated at build time from the files in config/.
#pragma once

#include "framework/context.h"

// The table of the embedded front end (the Brotli-compressed placeholder page).
framework::AssetTable make_asset_table();

// Takes the asset table and builds every other field from this build's constants. A value
// that does not parse or a pattern that does not compile ends the process.
framework::AppContext build_app_context(framework::AssetTable assets);
