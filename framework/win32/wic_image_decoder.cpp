#include "framework/win32/wic_image_decoder.h"

#include <windows.h>
// After windows.h.
#include <wincodec.h>

#include <limits>
#include <vector>

#include "framework/win32/com.h"

namespace framework::win32 {
namespace {

std::string cannot_read(HRESULT result) {
  return "the image cannot be read: " + hresult_text(result);
}

// COM on this thread for one decode: the desktop is asked from any thread.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // A thread already in another apartment still has COM.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// The first frame of a PNG or ICO file in memory, as RGBA rows top-down.
std::expected<Image, std::string> decode_with_wic(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(std::string("the image cannot be read: the data is too large"));
  }
  ComScope com;
  if (!com.usable()) return std::unexpected(cannot_read(com.result()));
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IWICImagingFactory), reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr)) return std::unexpected("no image decoder: " + hresult_text(hr));
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  if (SUCCEEDED(hr)) {
    // WIC only reads through the pointer.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  ComPtr<IWICFormatConverter> converter;
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(converter.put());
  // Straight (not premultiplied) BGRA is the format every WIC converts to.
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                               WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
  }
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
  if (FAILED(hr)) return std::unexpected(cannot_read(hr));
  if (width == 0 || height == 0 || width > (1u << 15) || height > (1u << 15)) {
    return std::unexpected(std::string("an image must be between 1 and 32768 pixels on each side"));
  }
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data());
  if (FAILED(hr)) return std::unexpected(cannot_read(hr));
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return make_image(std::move(pixels), width, height);
}

}  // namespace

std::expected<Image, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> picked;
  bool png = false;
  if (looks_like_png(bytes)) {
    png = true;
  } else if (looks_like_ico(bytes)) {
    // The largest entry, by the same rule as on Linux, whatever WIC would pick.
    auto pick = pick_ico_entry(bytes);
    if (!pick) return std::unexpected(pick.error());
    png = pick->png;
    picked = std::move(pick->bytes);
    bytes = picked;
  } else {
    return std::unexpected(std::string(unsupported_image_text));
  }
  if (png && !png_is_complete(bytes)) {
    return std::unexpected(std::string("the image cannot be read: the PNG data ends early"));
  }
  return decode_with_wic(bytes);
}

}  // namespace framework::win32
