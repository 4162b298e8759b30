/*
 * Decides whether an object's owner and access list leave it to the current user, and builds the
 * security attributes that give new objects such a list. The checks compare binary SIDs with those
 * of the process token, which identity() reads once and keeps until exit. The same user SID,
 * turned into text, goes into the list that private_security() hands out, so checking and creating
 * agree on who the user is.
 */
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include "platform/win32_security.h"

namespace platform::win32 {
namespace {

// The user and the owner the user's token gives new objects (the user, or Administrators for
// an elevated program): the owners that count as the user's own.
struct Identity {
  std::vector<BYTE> user, owner;
};

// Filled on the first call only. A failed read leaves its vector empty and is kept as well: later
// calls do not try again, and same_sid() matches nothing against an empty vector.
const Identity& identity() {
  static const Identity id = [] {
    Identity out;
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return out;
    Handle token(raw);
    const auto read = [&](TOKEN_INFORMATION_CLASS cls) {
      DWORD size = 0;
      ::GetTokenInformation(token.get(), cls, nullptr, 0, &size);
      std::vector<BYTE> buffer(size);
      if (size == 0 || !::GetTokenInformation(token.get(), cls, buffer.data(), size, &size)) {
        return std::vector<BYTE>();
      }
      PSID sid = cls == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
      // The SID lies inside buffer, which dies when this lambda returns, so its bytes are copied
      // out.
      const BYTE* bytes = static_cast<const BYTE*>(sid);
      return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
    };
    out.user = read(TokenUser);
    out.owner = read(TokenOwner);
    return out;
  }();
  return id;
}

bool same_sid(PSID sid, const std::vector<BYTE>& other) {
  return !other.empty() && ::IsValidSid(sid) && ::EqualSid(sid, const_cast<BYTE*>(other.data()));
}

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

// Who may hold rights besides the user: the system itself and the machine's administrators,
// and the placeholders that stand for the owner.
bool is_trusted(PSID sid) {
  return same_sid(sid, identity().user) || is_well_known(sid, WinLocalSystemSid) ||
         is_well_known(sid, WinBuiltinAdministratorsSid) ||
         is_well_known(sid, WinCreatorOwnerSid) || is_well_known(sid, WinCreatorOwnerRightsSid);
}

}  // namespace

bool is_users_own(PSID owner) {
  const Identity& id = identity();
  return owner && (same_sid(owner, id.user) || same_sid(owner, id.owner));
}

// Errs towards yes: a list or entry that cannot be read counts as granting. One shared bit is
// enough, so asking about write and delete together also finds an entry that allows only delete.
bool grants_others(PACL dacl, ACCESS_MASK rights) {
  if (!dacl) return true;  // no list at all: everyone may do everything
  ACL_SIZE_INFORMATION size{};
  if (!::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return true;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return true;
    const auto* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;  // denials only take rights away
    }
    // A callback entry begins with the same header, mask and SID as a plain one, so one cast
    // serves both.
    const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if ((ace->Mask & rights) != 0 && !is_trusted(sid)) return true;
  }
  return false;
}

std::optional<std::wstring> user_sid_text() {
  const Identity& id = identity();
  LocalFreer<wchar_t> text;
  if (id.user.empty() || !::ConvertSidToStringSidW(const_cast<BYTE*>(id.user.data()), &text.p)) {
    return std::nullopt;
  }
  return std::wstring(text.p);
}

PrivateSecurity::PrivateSecurity() {
  const std::optional<std::wstring> user = user_sid_text();
  if (!user) return;
  // P keeps inherited entries out. The three entries give full access to the user, the system and
  // the administrators, and OICI passes them on to files and folders created inside.
  const std::wstring text =
      L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR out = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &out,
                                                             nullptr)) {
    sd.p = out;
    attributes.lpSecurityDescriptor = out;
  }
}

// The result points into the descriptor held by sd: callers must not free it or keep it longer
// than this object.
PACL PrivateSecurity::dacl() const {
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  if (!sd.p || !::GetSecurityDescriptorDacl(sd.p, &present, &list, &defaulted)) return nullptr;
  return list;
}

const PrivateSecurity& private_security() {
  static const PrivateSecurity security;
  return security;
}

}  // namespace platform::win32
