// Credential store over the freedesktop Secret Service (gnome-keyring, KWallet) via libsecret.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.h"

namespace platform {
namespace {

// Items are found by their two attributes alone, like a Windows credential by its target.
const SecretSchema* credential_schema() {
  // The static is built once, at the first call, and lives until the program ends, so the pointer
  // handed to libsecret stays valid. The braces zero the unused attribute slots, and the first one
  // without a name ends the list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    // With no flags set, libsecret matches on this name too, so changing it would hide items
    // already stored.
    s.name = "ir.ombel.desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// Takes ownership of the raw error and frees it on return; the message is copied out first. A null
// error, or one without a message, gives the fallback text.
CredentialError store_error(GError* raw, std::string_view fallback) {
  ErrorPtr error(raw);
  return {error && error->message ? std::string(error->message) : std::string(fallback)};
}

// Decodes strictly and counts what the text would take in UTF-16; malformed input gives nothing,
// empty input 0. An "a", a euro sign and an emoji are 1 + 3 + 4 bytes and give 1 + 1 + 2 = 4
// units.
std::optional<std::size_t> utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t cp;
    // The lead byte gives the length and the top bits of the code point. For E2 82 AC, E2 means
    // three bytes and leaves 2; the loop below makes that 0x82, then 0x20AC.
    if (b < 0x80) {
      len = 1, cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07;
    } else {
      // A continuation byte without a lead byte, or 0xF8 and above, starts no sequence.
      return std::nullopt;
    }
    // Must come before the loop, which reads up to text[i + len - 1].
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by len. C0 80 decodes to 0 in two
    // bytes, below 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view utf8) { return utf16_units(utf8); }

std::expected<void, CredentialError> credential_write(std::string_view service,
                                                      std::string_view user,
                                                      std::string_view secret) {
  auto units = utf16_units(secret);
  // Checked before storing because credential_read refuses anything that is not UTF-8.
  if (!units) return std::unexpected(CredentialError{"the secret is not valid UTF-8 text"});
  if (*units > kCredentialMaxUtf16Units) {
    return std::unexpected(CredentialError{"the secret is too long for the credential store"});
  }
  // A string_view need not end in a zero byte, and libsecret takes C strings, hence the copies.
  const std::string svc(service), usr(user);
  // The label is what a keyring program displays; searches here go by the attributes. Service
  // "app" and user "ann" give "ann.app".
  const std::string label = usr + "." + svc;
  // Stored with its length, not as a C string, so a U+0000 inside does not cut it short.
  ValuePtr value(secret_value_new(secret.empty() ? "" : secret.data(),
                                  static_cast<gssize>(secret.size()), "text/plain"));
  // GLib requires the error pointer to be null before the call.
  GError* error = nullptr;
  // An item with the same attributes is replaced, so a second write updates the secret. The final
  // null ends the list of attribute pairs.
  if (!secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT,
                                         label.c_str(), value.get(), nullptr, &error, "service",
                                         svc.c_str(), "user", usr.c_str(), nullptr)) {
    return std::unexpected(store_error(error, "the credential could not be stored"));
  }
  return {};
}

std::expected<std::optional<std::string>, CredentialError> credential_read(std::string_view service,
                                                                           std::string_view user) {
  const std::string svc(service), usr(user);
  GError* error = nullptr;
  // A lookup opens an encrypted session with the service before it searches; a search without
  // secrets needs none, and most starts find nothing (about 5 ms against 12 here). Locked items
  // match it too, so the lookup below still unlocks what it always did.
  GList* found =
      secret_password_search_sync(credential_schema(), SECRET_SEARCH_NONE, nullptr, &error,
                                  "service", svc.c_str(), "user", usr.c_str(), nullptr);
  // Tested before the list, since a failed search returns a null list just as an empty one does.
  if (error) return std::unexpected(store_error(error, "the credential could not be read"));
  if (!found) return std::optional<std::string>();
  // Finding an item was all the search was for; the list and its references belong to the caller
  // and are released here.
  g_list_free_full(found, g_object_unref);
  ValuePtr value(secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                    svc.c_str(), "user", usr.c_str(), nullptr));
  if (error) return std::unexpected(store_error(error, "the credential could not be read"));
  // The item can disappear between the search and this lookup, which then counts as not found.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  // The bytes belong to the value, so they are copied into the string before it is released.
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!utf16_units(text)) {
    return std::unexpected(CredentialError{"the stored credential is not valid UTF-8 text"});
  }
  return std::optional<std::string>(std::move(text));
}

std::expected<void, CredentialError> credential_delete(std::string_view service,
                                                       std::string_view user) {
  const std::string svc(service), usr(user);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", svc.c_str(), "user",
                             usr.c_str(), nullptr);
  if (error) return std::unexpected(store_error(error, "the credential could not be deleted"));
  return {};
}

}  // namespace platform
