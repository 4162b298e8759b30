// The handle every operation of the shared sign-in library takes. Built by the caller for one
// operation and dropped when it ends; never shared between threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "shared-signin/src/net/http_client.h"

namespace shared_signin {

// Where the shared record lives in the credential store.
struct VaultIdentity {
  std::string service;
  std::string user;
};

// The identity every program of the platform uses: "ir.ombel.desktop.signin" / "shared".
VaultIdentity vault_identity();

inline constexpr std::chrono::milliseconds kLockTimeout{3000};

struct SigninClient {
  VaultIdentity vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_timeout = kLockTimeout;
  HttpClient net;
};

// A client for the sign-in directory `dir`: the platform's vault identity, a 3 s lock wait
// and a new signin_http_client().
SigninClient new_signin_client(std::filesystem::path dir);

// The same with a given HTTP client (tests hand in one that trusts their own CA).
SigninClient new_signin_client(std::filesystem::path dir, HttpClient net);

}  // namespace shared_signin
