// Small COM helpers for the WebView2 engine: an owning interface pointer, the
// strings WebView2 hands out, and handler objects made from a function.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32_text.h"

namespace framework::win32 {

// Holds one reference; copy adds one, destruction releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference the caller already holds (the "out" parameters of COM calls).
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own (parameters COM lends for the length of a call).
  static ComPtr retain(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() {
    if (ptr_) ptr_->Release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For an "out" parameter: drops what is held and hands out the slot.
  T** put() {
    *this = nullptr;
    return &ptr_;
  }

  // QueryInterface for an interface of ours (with its `iid`).
  template <class U>
  ComPtr<U> as() const {
    ComPtr<U> out;
    if (ptr_) ptr_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* ptr_ = nullptr;
};

// A string that WebView2 allocated for us (freed with CoTaskMemFree), as UTF-8.
inline std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = platform::win32::to_utf8(text);
  ::CoTaskMemFree(text);
  return out;
}

// "0x80070002": how an HRESULT reads in a message.
inline std::string hresult_text(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// A handler object of interface `I` (one Invoke with `Args`) that calls `fn`.
// Reference counted as COM wants; the engine keeps no pointer to it.
template <class I, class... Args>
class Handler final : public I {
 public:
  using Function = std::function<HRESULT(Args...)>;
  static ComPtr<I> make(Function fn) { return ComPtr<I>::adopt(new Handler(std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid)) {
      *out = static_cast<I*>(this);
      AddRef();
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit Handler(Function fn) : fn_(std::move(fn)) {}
  std::atomic<ULONG> count_{1};
  Function fn_;
};

}  // namespace framework::win32
