// Text forms that several of the program's libraries show to pages or compare by.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace text {

// Text form of bytes that should be UTF-8: each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as the text a page is shown.
std::string path_text(const std::filesystem::path& path);

// Only A to Z lower-cased; every other byte is kept, so a file name's UTF-8 is never touched.
std::string ascii_lowered(std::string text);

}  // namespace text
