// The browser hand-off address: the sign-in service redeems a ticket and sends the web view on
// to a path of the platform's origin.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin {

// The path, query and fragment of an address (or path) as a path that begins with exactly one
// "/"; "/" when there is none.
std::string normalize_next_path(std::string_view text);

// Percent-encodes every byte except ASCII letters, digits and "-._~" (uppercase hex digits).
std::string percent_encode_component(std::string_view text);

// SIGNIN_ORIGIN + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next path.
std::string session_url(std::string_view ticket, std::string_view next_path);

}  // namespace shared_signin
