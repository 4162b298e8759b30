// The GTK 3 + WebKitGTK backend of the framework. Build on the main thread;
// `run()` on the same thread.
#pragma once

#include <expected>
#include <string>

#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/context.h"

namespace framework::gtk {

// Fails when GTK cannot start (no display) or the web context cannot be made.
std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppServices services);
// The same from the program's application context, which the app then keeps.
std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppContext context);

}  // namespace framework::gtk
