// Helpers of the sign-in suites: a private sign-in directory, the log lines as they are
// written, the stored record, and a credential the store cannot read.
#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/signin_client.h"
#include "shared-signin/src/vault.h"
#include "src/signin/signin_log.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace signin::testing {

// A fresh sign-in directory named by OMBEL_SIGNIN_DIR for one test (not created yet).
class PrivateSigninDir {
 public:
  PrivateSigninDir() {
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("signin-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(root_);
    dir_ = root_ / "dir";
    env_.set("OMBEL_SIGNIN_DIR", dir_.string());
  }
  ~PrivateSigninDir() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path lock_file() const { return dir_ / "device.lock"; }
  std::filesystem::path marker() const { return dir_ / "signed-out-at"; }
  // A lock file written just now, as a program that holds the lock leaves it.
  void hold_lock_elsewhere() const {
    std::filesystem::create_directories(dir_);
    std::FILE* f = std::fopen(lock_file().c_str(), "w");
    std::fputs("1\n", f);
    std::fclose(f);
  }
  void write_marker(long long stamp) const {
    std::filesystem::create_directories(dir_);
    std::FILE* f = std::fopen(marker().c_str(), "w");
    std::fprintf(f, "%lld\n", stamp);
    std::fclose(f);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  shared_signin::testing::ScopedEnv env_;
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

// Takes the device lock from whoever holds it first, as a peer that took it for abandoned
// would: waits for the lock file, deletes it and takes the lock itself.
class LockThief {
 public:
  explicit LockThief(const PrivateSigninDir& dir)
      : thread_([this, &dir] {
          while (!std::filesystem::exists(dir.lock_file())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          std::filesystem::remove(dir.lock_file());
          lock_ = shared_signin::acquire_device_lock(dir.path(), std::chrono::seconds(1));
        }) {}
  // Waits for the theft; true when the thief holds the lock.
  bool holds() {
    if (thread_.joinable()) thread_.join();
    return lock_ && lock_->has_value();
  }
  ~LockThief() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<std::expected<shared_signin::DeviceLock, shared_signin::LockError>> lock_;
  std::thread thread_;
};

// Every sign-in log message while it lives; `at_log` runs as each one is logged.
class LogCapture {
 public:
  explicit LogCapture(std::function<void(std::string_view)> at_log = {})
      : tap_([this, at_log = std::move(at_log)](std::string_view message) {
          if (at_log) at_log(message);
          const std::lock_guard guard(mutex_);
          lines_.emplace_back(message);
        }) {}
  std::vector<std::string> lines() const {
    const std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  SigninLogTap tap_;
};

inline shared_signin::SigninClient store_client() {
  return shared_signin::new_signin_client(::testing::TempDir());
}

// The stored record's text form, none when there is no readable record.
inline std::optional<std::string> stored_record() {
  auto record = shared_signin::read_shared_record(store_client());
  if (!record || !*record) return std::nullopt;
  return shared_signin::shared_record_to_json(**record);
}

inline void store_text(std::string_view text) {
  ASSERT_TRUE(shared_signin::vault_write(shared_signin::vault_identity(), text).has_value());
}

inline void clear_store() {
  ASSERT_TRUE(shared_signin::vault_delete(shared_signin::vault_identity()).has_value());
}

// Stores bytes that are not UTF-8 under the vault's identity, straight through the Secret
// Service: every later read of the record then fails in the store.
inline void store_unreadable_credential() {
  SecretSchema schema{};
  schema.name = "ir.ombel.desktop.Credential";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  const auto identity = shared_signin::vault_identity();
  SecretValue* value = secret_value_new("\xff\xfe\x01", 3, "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      &schema, SECRET_COLLECTION_DEFAULT, "unreadable", value, nullptr, &error, "service",
      identity.service.c_str(), "user", identity.user.c_str(), nullptr);
  secret_value_unref(value);
  if (error) g_error_free(error);
  ASSERT_TRUE(stored);
  ASSERT_FALSE(shared_signin::read_shared_record(store_client()).has_value());
}

}  // namespace signin::testing
