// Handles, owners and access lists for the Windows backends: who the user is, which owners
// count as the user's own, and the private form of a folder's access list. For the Windows
// backends only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::win32 {

// An owned kernel handle; both null and INVALID_HANDLE_VALUE stand for none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  bool valid() const { return h_ != nullptr; }
  explicit operator bool() const { return valid(); }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Memory the system handed out with LocalAlloc.
template <typename T>
struct LocalFreer {
  T* p = nullptr;
  LocalFreer() = default;
  LocalFreer(const LocalFreer&) = delete;
  LocalFreer& operator=(const LocalFreer&) = delete;
  ~LocalFreer() {
    if (p) ::LocalFree(p);
  }
};

// Rights that change a folder or a file, or who may reach it.
inline constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                            FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                            WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The user's own account as SID text ("S-1-5-21-..."); none when the token cannot be read.
std::optional<std::wstring> user_sid_text();

// Whether `owner` is the user, or the owner the user's token gives new objects (the user, or
// Administrators for an elevated program).
bool is_users_own(PSID owner);

// Whether an allowing entry of `dacl` gives anyone other than the user, the system, the
// administrators or the owner placeholders any of `rights`. No list at all grants everything.
bool grants_others(PACL dacl, ACCESS_MASK rights);

// Full control for the user, the system and the administrators, passed on to what the folder
// holds, and nothing inherited from above: the form of mode 0700.
struct PrivateSecurity {
  LocalFreer<void> sd;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  PrivateSecurity();
  PACL dacl() const;
};

const PrivateSecurity& private_security();

}  // namespace platform::win32
