// The stand-in WebView2's shared plumbing: the call log, COM objects and references,
// event handler lists, and work posted to the environment's thread (fake_webview2.cpp).
#pragma once

#include <windows.h>
// After windows.h.
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/webview2.h"
#include "platform/win32_text.h"

using namespace webview2;
using nlohmann::json;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

namespace fake_webview2 {

using namespace webview2;
using nlohmann::json;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

inline std::optional<std::wstring> env(const wchar_t* name) {
  return platform::win32::environment_variable(name);
}

// ---- the call log -------------------------------------------------------------------

inline std::mutex log_mutex;

inline void log(json record) {
  const std::optional<std::wstring> path = env(L"OMBEL_FAKE_WEBVIEW2_LOG");
  if (!path) return;
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(log_mutex);
  HANDLE h = ::CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  ::CloseHandle(h);
}

inline json merged(json base, const json& extra) {
  base.update(extra);
  return base;
}

inline std::string text(LPCWSTR s) { return s ? to_utf8(s) : std::string(); }

inline LPWSTR co_string(const std::string& utf8) {
  const std::wstring w = to_utf16(utf8).value_or(L"");
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

inline std::string read_stream(IStream* stream) {
  std::string data;
  if (!stream) return data;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) data.append(buffer, got);
  return data;
}

// ---- COM plumbing -------------------------------------------------------------------

template <class I>
class Object : public I {
 public:
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Owns one reference.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* raw, bool add = true) : p(raw) {
    if (p && add) p->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p) {}
  Ref& operator=(Ref o) {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p; }
};

#define FAKE_UNUSED(name, ...)                                           \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                 \
    log(json{{"call", #name}, {"unexpected", true}});                    \
    return E_NOTIMPL;                                                    \
  }

// Event handlers of one kind, with the tokens that registered them.
template <class H>
class Handlers {
 public:
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++next_;
    list_.emplace_back(token->value, Ref<H>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& e) { return e.first == token.value; });
    return S_OK;
  }
  template <class... A>
  void raise(A... args) {
    auto copy = list_;
    for (auto& [id, h] : copy) h->Invoke(args...);
  }
  bool empty() const { return list_.empty(); }

 private:
  std::int64_t next_ = 0;
  std::vector<std::pair<std::int64_t, Ref<H>>> list_;
};

// Runs `fn` later on the thread that made the environment, after what is queued.
void post(std::function<void()> fn);

}  // namespace fake_webview2
