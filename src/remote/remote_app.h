// Which build of the shell this is, as far as the remote-desktop commands care.
#pragma once

#include <string_view>

namespace remote {

// True when the built-in panel address is the remote-desktop panel's. The
// program passes its compiled-in address; a command-line start address never
// counts.
bool is_remote_desktop_app(std::string_view panel_url);

}  // namespace remote
