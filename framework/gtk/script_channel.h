// The page channel's key: a fresh one for each web view, which only the page API it serves
// holds.
#pragma once

#include <string>

namespace framework::gtk {

std::string new_channel_key();

}  // namespace framework::gtk
