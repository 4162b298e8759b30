// The system credential store: one generic secret text per (service, user) pair.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The largest secret text in UTF-16 code units. The Windows credential blob holds 2560 bytes;
// every backend enforces the same limit so a secret fails alike everywhere.
inline constexpr std::size_t kCredentialMaxUtf16Units = 1280;

struct CredentialError {
  std::string message;  // the store's own description
};

// Stores `secret` (UTF-8) as the credential of (service, user), replacing any earlier one.
std::expected<void, CredentialError> credential_write(std::string_view service,
                                                      std::string_view user,
                                                      std::string_view secret);

// The credential of (service, user), none when there is none; a stored secret that is not
// valid UTF-8 is an error.
std::expected<std::optional<std::string>, CredentialError> credential_read(std::string_view service,
                                                                           std::string_view user);

// Deletes the credential of (service, user); deleting a missing one succeeds.
std::expected<void, CredentialError> credential_delete(std::string_view service,
                                                       std::string_view user);

// The number of UTF-16 code units of a UTF-8 text, none when the text is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

}  // namespace platform
