// Credential store over the Windows Credential Manager: one generic credential per
// (service, user), target "user.service", the secret as UTF-16LE without a terminator.
#include <windows.h>
// After windows.h.
#include <wincred.h>

#include <cstring>

#include "platform/credential_store.h"
#include "platform/process.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

// Owns the wide strings that CREDENTIALW points into, so it must outlive the CredWriteW call.
struct Identity {
  std::wstring target;
  std::wstring user;
};

// Service "app" and user "ann" give the target "ann.app". A zero character is refused because the
// API would end the name there and address another credential; the user is part of the target, so
// one search covers both.
std::expected<Identity, CredentialError> identity(std::string_view service, std::string_view user) {
  auto target = win32::to_utf16(std::string(user) + "." + std::string(service));
  auto name = win32::to_utf16(user);
  if (!target || !name || target->find(L'\0') != std::wstring::npos)
    return std::unexpected(CredentialError{"the credential's name is not valid text"});
  return Identity{std::move(*target), std::move(*name)};
}

// Call it right after the failing call, before another one replaces the thread's last error.
CredentialError last_error() {
  return {system_error_text(static_cast<int>(::GetLastError()))};
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  auto wide = win32::to_utf16(utf8);
  if (!wide) return std::nullopt;
  return wide->size();
}

std::expected<void, CredentialError> credential_write(std::string_view service,
                                                      std::string_view user,
                                                      std::string_view secret) {
  auto id = identity(service, user);
  if (!id) return std::unexpected(id.error());
  auto blob = win32::to_utf16(secret);
  if (!blob) return std::unexpected(CredentialError{"the secret is not valid UTF-8 text"});
  // The store's own limit is 2560 bytes; wine does not enforce it, so we do.
  if (blob->size() > kCredentialMaxUtf16Units) {
    return std::unexpected(CredentialError{"the secret is too long for the credential store"});
  }
  // A named, writable string, because the Comment field takes a non-const pointer.
  std::wstring comment = L"Stored by an Ombel desktop program";
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = id->target.data();
  cred.UserName = id->user.data();
  cred.Comment = comment.data();
  // The size is in bytes: 5 units are stored as 10.
  cred.CredentialBlobSize = static_cast<DWORD>(blob->size() * sizeof(wchar_t));
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob->data());
  // Keeps the credential beyond this logon session; for a roaming user it is available on other
  // computers too.
  cred.Persist = CRED_PERSIST_ENTERPRISE;
  // An existing credential of the same target and type is overwritten.
  if (!::CredWriteW(&cred, 0)) return std::unexpected(last_error());
  return {};
}

std::expected<std::optional<std::string>, CredentialError> credential_read(std::string_view service,
                                                                           std::string_view user) {
  auto id = identity(service, user);
  if (!id) return std::unexpected(id.error());
  PCREDENTIALW cred = nullptr;
  if (!::CredReadW(id->target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    // Nothing stored is a success holding an empty optional, so callers can tell it from a
    // failure.
    if (::GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>();
    return std::unexpected(last_error());
  }
  // Copied out because the parity test below runs after the credential is freed.
  const DWORD size = cred->CredentialBlobSize;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  // Copies whole units, so the copy fits the string: a blob of 5 bytes gives 2 units and 4 bytes,
  // and is then refused below.
  if (size > 0 && cred->CredentialBlob) std::memcpy(text.data(), cred->CredentialBlob, size & ~1u);
  ::CredFree(cred);
  if (size % 2 != 0)
    return std::unexpected(CredentialError{"the stored credential is not UTF-16 text"});
  auto utf8 = win32::to_utf8_strict(text);
  if (!utf8) return std::unexpected(CredentialError{"the stored credential is not UTF-16 text"});
  return std::optional<std::string>(std::move(*utf8));
}

std::expected<void, CredentialError> credential_delete(std::string_view service,
                                                       std::string_view user) {
  auto id = identity(service, user);
  if (!id) return std::unexpected(id.error());
  // Deleting a credential that does not exist counts as success.
  if (!::CredDeleteW(id->target.c_str(), CRED_TYPE_GENERIC, 0) &&
      ::GetLastError() != ERROR_NOT_FOUND)
    return std::unexpected(last_error());
  return {};
}

}  // namespace platform
