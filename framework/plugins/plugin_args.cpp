/*
 * Reads typed command arguments through ArgReader and turns a missing or ill-typed value into an
 * error text tied to its key. The functions return an Arg, holding either the value or that text,
 * and pass on the reader's own errors unchanged. The required forms build on the optional ones
 * where both exist, so type checks stay in one place. The last two functions pick the window or
 * web view a command acts on, by label or from the call itself.
 */
#include "framework/plugins/plugin_args.h"

#include <limits>

namespace framework::plugin_args {
namespace {

std::string missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace

Arg<std::uint64_t> required_u64(const ArgReader& args, std::string_view command,
                                std::string_view key) {
  // There are two layers to check: the outer one says whether reading failed, the inner one
  // whether a number was given. The double dereference at the end is valid only after both tests.
  auto value = args.optional_u64(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(args.invalid_args_text(key, missing(command, key)));
  return **value;
}

Arg<ResourceId> required_rid(const ArgReader& args, std::string_view command,
                             std::string_view key) {
  auto value = required_u64(args, command, key);
  if (!value) return std::unexpected(value.error());
  // Must come before the cast, which could otherwise turn a number that is too large into a
  // different resource's id.
  if (*value > std::numeric_limits<ResourceId>::max()) {
    return std::unexpected(args.invalid_args_text(
        key, "invalid value: integer `" + std::to_string(*value) + "`, expected u32"));
  }
  return static_cast<ResourceId>(*value);
}

Arg<std::optional<bool>> optional_bool(const ArgReader& args, std::string_view key) {
  auto value = args.optional_value(key);
  if (!value) return std::unexpected(value.error());
  // An absent key and an explicit null both count as "not given", which is a success with an empty
  // optional and not an error.
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_boolean()) {
    return std::unexpected(
        args.invalid_args_text(key, arg_text::invalid_type(**value, "a boolean")));
  }
  return (*value)->get<bool>();
}

Arg<bool> required_bool(const ArgReader& args, std::string_view command, std::string_view key) {
  auto value = optional_bool(args, key);
  if (!value) return std::unexpected(value.error());
  // Because optional_bool maps null to empty, a null is reported here as a missing key. An
  // explicit false is present and passes.
  if (!*value) return std::unexpected(args.invalid_args_text(key, missing(command, key)));
  return **value;
}

// One item that is not a string fails the whole call, so no partial list is returned. An empty
// array is valid and gives an empty vector.
Arg<std::vector<std::string>> required_strings(const ArgReader& args, std::string_view key) {
  auto value = args.required_value(key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) {
    return std::unexpected(
        args.invalid_args_text(key, arg_text::invalid_type(*value, "a sequence")));
  }
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) {
      return std::unexpected(args.invalid_args_text(key, arg_text::invalid_type(item, "a string")));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Arg<std::vector<std::uint8_t>> required_bytes(const ArgReader& args, std::string_view key) {
  auto value = args.required_value(key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) {
    return std::unexpected(
        args.invalid_args_text(key, arg_text::invalid_type(*value, "a sequence")));
  }
  std::vector<std::uint8_t> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // A fraction or a string fails here as a wrong type, while an integer outside the range, such
    // as 256, gets the "invalid value" text below.
    if (!item.is_number_integer()) {
      return std::unexpected(args.invalid_args_text(key, arg_text::invalid_type(item, "u8")));
    }
    const auto n = item.get<std::int64_t>();
    // The range is tested on the wide signed value, because casting first would turn 256 into 0.
    if (n < 0 || n > 255) {
      return std::unexpected(args.invalid_args_text(
          key, "invalid value: " + arg_text::unexpected(item) + ", expected u8"));
    }
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::string window_not_found_text(std::string_view label) {
  return "window not found: " + std::string(label);
}

std::string webview_not_found_text(std::string_view label) {
  return "webview not found: " + std::string(label);
}

Arg<WindowHandle> target_window(const ArgReader& args, const Invoke& invoke) {
  auto label = args.optional_string("label");
  if (!label) return std::unexpected(label.error());
  // Without a label the choice is left to the reader's own window. A label that was given does not
  // fall back to it: an unknown one is an error, and so is a call without an app.
  if (!*label) return args.window();
  if (invoke.app) {
    if (auto window = invoke.app->get_window(**label)) return window;
  }
  return std::unexpected(window_not_found_text(**label));
}

Arg<WebviewHandle> target_webview(const ArgReader& args, const Invoke& invoke) {
  auto label = args.optional_string("label");
  if (!label) return std::unexpected(label.error());
  if (!*label) {
    // The calling web view may be absent, so it is tested before it is returned as a success.
    if (invoke.webview) return invoke.webview;
    return std::unexpected(std::string("the call has no web view"));
  }
  if (invoke.app) {
    for (const auto& window : invoke.app->windows()) {
      // Windows without a web view are passed over, and the first view with a matching label is
      // returned. The comparison uses the view's label, not the window's.
      if (auto view = window->webview(); view && view->label() == **label) return view;
    }
  }
  return std::unexpected(webview_not_found_text(**label));
}

}  // namespace framework::plugin_args
