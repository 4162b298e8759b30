// The application context in the form the framework builds the app from:
// identity, local pages, the window icon, admission and the page API scripts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/app_services.h"
#include "framework/context.h"

namespace ombel {

// The services keep the context alive for as long as the app runs.
framework::AppServices make_app_services(std::shared_ptr<const framework::AppContext> context);

// A capability address pattern ("https://*.ombel.ir") as the page API's
// injection allow-list entry ("https://*.ombel.ir/*"). The native admission
// check stays the one that decides; this only keeps the page API away from
// documents that could call nothing.
std::string injection_pattern(std::string_view remote_pattern);

}  // namespace ombel
