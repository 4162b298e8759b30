#include "framework/context.h"

#include <brotli/decode.h>

#include <memory>
#include <optional>
#include <string>


namespace framework {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> decode_brotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  std::uint8_t buffer[4096];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored file is not what was written.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::string> AssetTable::get(std::string_view path) const {
  for (const StoredAsset& file : files_) {
    if (file.path == path) return decode_brotli(file.brotli);
  }
  return std::nullopt;
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> paths;
  paths.reserve(files_.size());
  for (const StoredAsset& file : files_) paths.push_back(file.path);
  return paths;
}

AppServices make_app_services(std::shared_ptr<const AppContext> context) {
  AppServices services;
  services.info = AppInfo{
      .identifier = context->settings.identifier,
      .name = context->settings.product_name.value_or(std::string()),
      .version = context->settings.version,
  };
  const IconImage& icon = context->default_window_icon;
  services.default_window_icon = WindowIcon{
      .rgba = std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()),
      .width = icon.width,
      .height = icon.height,
  };
  services.page_api_scripts = context->page_api_scripts;
  for (std::string_view source : context->authority.remote_page_patterns()) {
    services.page_api_pages.emplace_back(source);
  }
  services.page_api_local_pages = context->authority.admits_local_pages();
  services.asset = [context](std::string_view path) { return context->assets.get(path); };
  services.admit =
      [context](std::string_view key, std::string_view window_label, std::string_view webview_label,
                const CommittedPage& page) -> std::optional<std::vector<const CommandGrant*>> {
    auto grants = context->authority.resolve_access(key, window_label, webview_label, page);
    if (grants.empty()) return std::nullopt;
    return grants;
  };
  return services;
}

}  // namespace framework
