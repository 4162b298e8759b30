// What the two halves of fake_programs share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fakes {

// Setup failures abort the test program.
[[noreturn]] void fail(const std::string& what);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fakes
