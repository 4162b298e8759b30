// Which navigations a window's web view may make, decided before anything loads.
#pragma once

#include <string_view>

namespace framework {

struct NavigationRequest {
  std::string_view url;
  // The program itself asked for this load (a window's first page, navigate, a reload).
  bool from_program = false;
  // The window's committed top-level document is one of the program's own local pages.
  bool from_local_page = false;
  // The engine saw a user's click or key press behind it.
  bool user_gesture = false;
};

enum class NavigationVerdict {
  load,
  // Nothing loads; the document stays.
  refuse,
  // Nothing loads here; the address goes to the desktop's handler for its scheme.
  open_outside,
};

// Web pages may not open the program's local pages nor files; an address the engine cannot
// show (mailto:, tel:, another program's scheme) never loads, and reaches the program that
// handles it only when the user asked for it, as a browser asks before it starts another
// program.
NavigationVerdict judge_navigation(const NavigationRequest& request);

}  // namespace framework
