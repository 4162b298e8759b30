#include "framework/args.h"

#include <charconv>
#include <cstdlib>

#include "framework/unicode_escape.h"

namespace framework {

namespace arg_text {
namespace {

// One UTF-8 sequence from `text` at `i`; a broken one counts as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = b0 < 0x80           ? 1
                       : (b0 >> 5) == 0x6  ? 2
                       : (b0 >> 4) == 0xe  ? 3
                       : (b0 >> 3) == 0x1e ? 4
                                           : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xfffd;
  }
  char32_t cp = length == 1 ? b0 : b0 & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  i += length;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (needs_unicode_escape(cp)) {
          char hex[8];
          auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16).ptr;
          out += "\\u{";
          out.append(hex, end);
          out += '}';
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, end - buf);  // "-d.ddde+XX"
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  if (e == std::string_view::npos) return std::string(buf, end);  // inf, nan
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The point sits after digit number exponent + 1.
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

std::string unexpected(const nlohmann::json& found) {
  using T = nlohmann::json::value_t;
  switch (found.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned:
      return "integer `" + std::to_string(found.get<std::uint64_t>()) + "`";
    case T::number_integer:
      return "integer `" + std::to_string(found.get<std::int64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(found.get<double>()) + "`";
    case T::string:
      return "string " + quote_text(found.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    case T::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + unexpected(found) + ", expected " + std::string(expected);
}

}  // namespace arg_text

std::string ArgReader::invalid_args_text(std::string_view key, std::string_view detail) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += invoke_.command;
  text += "`: ";
  text += detail;
  return text;
}

Arg<const nlohmann::json*> ArgReader::lookup(std::string_view key) const {
  const nlohmann::json* body = invoke_.json();
  if (!body) {
    return std::unexpected(
        invalid_args_text(key, "command " + invoke_.command + " expected a value for key " +
                                   std::string(key) + " but the IPC call used a bytes payload"));
  }
  if (!body->is_object()) return nullptr;
  auto it = body->find(key);
  if (it == body->end()) return nullptr;
  return &*it;
}

Arg<nlohmann::json> ArgReader::required_value(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) {
    return std::unexpected(invalid_args_text(
        key, "command " + invoke_.command + " missing required key " + std::string(key)));
  }
  return **value;
}

Arg<std::optional<nlohmann::json>> ArgReader::optional_value(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::nullopt;
  return **value;
}

Arg<const std::string*> ArgReader::required_string_in_call(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) {
    return std::unexpected(invalid_args_text(
        key, "command " + invoke_.command + " missing required key " + std::string(key)));
  }
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_args_text(key, arg_text::invalid_type(**value, "a string")));
  }
  return &(*value)->get_ref<const std::string&>();
}

Arg<std::string> ArgReader::required_string(std::string_view key) const {
  auto text = required_string_in_call(key);
  if (!text) return std::unexpected(text.error());
  return **text;
}

Arg<std::string> take_required_string(Invoke& invoke, std::string_view key) {
  auto text = ArgReader(invoke).required_string_in_call(key);
  if (!text) return std::unexpected(text.error());
  // The reader only looks; the call itself is ours to change.
  return std::move(*const_cast<std::string*>(*text));
}

Arg<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_args_text(key, arg_text::invalid_type(**value, "a string")));
  }
  return (*value)->get<std::string>();
}

Arg<std::optional<double>> ArgReader::optional_f64(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_number()) {
    return std::unexpected(invalid_args_text(key, arg_text::invalid_type(**value, "f64")));
  }
  return (*value)->get<double>();
}

Arg<std::optional<float>> ArgReader::optional_f32(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  if (!(*value)->is_number()) {
    return std::unexpected(invalid_args_text(key, arg_text::invalid_type(**value, "f32")));
  }
  return static_cast<float>((*value)->get<double>());
}

Arg<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::nullopt;
  const nlohmann::json& v = **value;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::unexpected(
        invalid_args_text(key, "invalid value: " + arg_text::unexpected(v) + ", expected u64"));
  }
  return std::unexpected(invalid_args_text(key, arg_text::invalid_type(v, "u64")));
}

Arg<WindowHandle> ArgReader::window() const {
  if (auto window = invoke_.window()) return window;
  return std::unexpected(std::string("the calling web view has no window"));
}

Arg<AppHandle> ArgReader::app() const {
  if (invoke_.app) return invoke_.app;
  return std::unexpected(std::string("the application is not running"));
}

std::string ArgReader::state_missing_text(std::string_view key) const {
  return "state not managed for field `" + std::string(key) + "` on command `" + invoke_.command +
         "`; it must be put in the application state before the command runs";
}

}  // namespace framework
