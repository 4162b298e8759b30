// The hot kernels, each beside a reference measured in the same run: decode_base64 beside a
// memcpy of the same bytes, URL parsing and one admission check beside a copy of the same text.
// bench/run prints the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "build_settings.h"
#include "config/app_context.h"
#include "src/main/downloads/base64.h"
#include "tests/support/base64_encode.h"
#include "weburl/url.h"

namespace {

constexpr std::size_t kChunkBytes = 2 << 20;  // the page's update chunks are 2 MiB

std::string random_bytes(std::size_t n) {
  std::mt19937_64 random(42);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

const std::string& chunk_text() {
  static const std::string text = encode_base64(random_bytes(kChunkBytes));
  return text;
}

const std::string& wrapped_chunk_text() {
  static const std::string text = encode_base64(random_bytes(kChunkBytes), 76);
  return text;
}

void decode_base64_2MiB(benchmark::State& state) {
  const std::string& text = chunk_text();
  for (auto _ : state) {
    auto bytes = ombel::downloads::decode_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decode_base64_2MiB);

void decode_base64_2MiB_lines(benchmark::State& state) {
  const std::string& text = wrapped_chunk_text();
  for (auto _ : state) {
    auto bytes = ombel::downloads::decode_base64(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decode_base64_2MiB_lines);

// The reference: the same bytes copied into a fresh buffer, as the decoder writes one.
void memcpy_2MiB_text(benchmark::State& state) {
  const std::string& text = chunk_text();
  for (auto _ : state) {
    std::string copy;
    copy.resize_and_overwrite(text.size(), [&](char* out, std::size_t n) {
      std::memcpy(out, text.data(), n);
      return n;
    });
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(memcpy_2MiB_text);

const std::vector<std::string>& urls() {
  static const std::vector<std::string> list = {
      std::string(build_settings::panel_url),
      "https://app.ombel.ir/api/sso/session?ticket=tk_0123456789abcdef&next=%2Fapp%2Ftimezone",
      "https://www.ombel.ir/",
      "https://user:pw@sub.ombel.ir:8443/a/./b/../c?q=1#frag",
  };
  return list;
}

void url_parse(benchmark::State& state) {
  const std::string& text = urls()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto url = weburl::parse(text);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(url_parse)->DenseRange(0, 3);

// The reference for every per-call figure: a copy of the same text.
void string_copy(benchmark::State& state) {
  const std::string& text = urls()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(string_copy)->DenseRange(0, 3);

struct AdmissionCase {
  const char* command;
  const char* window;
  const char* page;
};

// Admitted by the first remote grant, by the subdomain grant (the last one tried), and refused.
constexpr AdmissionCase kAdmissions[] = {
    {"ombel_update_chunk", "main", "https://app.ombel.ir/app/timezone?standalone=1&sv=1.0.0.13"},
    {"ombel_update_chunk", "ombel-battle-7", "https://games.ombel.ir/play"},
    {"ombel_update_chunk", "main", "https://evil.example/app/timezone"},
};

void admission_check(benchmark::State& state) {
  static const framework::AppContext context = build_app_context(make_asset_table());
  const AdmissionCase& c = kAdmissions[state.range(0)];
  const framework::CommittedPage page(false, c.page);
  const bool expect_admitted = state.range(0) < 2;
  if (context.authority.resolve_access(c.command, c.window, c.window, page).empty() ==
      expect_admitted) {
    state.SkipWithError("unexpected admission outcome");
    return;
  }
  for (auto _ : state) {
    auto grants = context.authority.resolve_access(c.command, c.window, c.window, page);
    benchmark::DoNotOptimize(grants);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(admission_check)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
