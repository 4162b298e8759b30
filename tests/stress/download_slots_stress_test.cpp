// Several threads on one app-store slot at once: chunks, begins, cancels and installs. A checker
// looks at the slot under its lock all the while: the held download's file must exist, hold
// exactly `received` bytes and consist of whole chunks. Every thread must end (no deadlock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime.h"
#include "src/main/downloads/download_slots.h"
#include "src/main/downloads/update_commands.h"
#include "src/pulvik/blocking_work.h"
#include "src/pulvik/pulvik_install.h"
#include "tests/unit/downloads/stand_ins.h"
#include "tests/unit/downloads/temp_folder.h"

namespace {

using namespace ombel::downloads;
using namespace pulvik;

constexpr std::size_t kChunkBytes = 3000;
constexpr int kChunkers = 4;

std::string base64_of(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(g >> shift) & 63];
  }
  return out;
}

// What went wrong, first fault kept in full.
class Faults {
 public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (count_++ == 0) first_ = what;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::string first() const {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  std::string first_;
};

class DownloadSlotsStress : public TempFolderTest {
 protected:
  // A file of whole chunks, each one byte value repeated, and exactly `received` bytes long.
  static std::string whole_chunks_problem(const PendingDownload& download) {
    const std::string bytes = read_file(download.path);
    if (!std::filesystem::exists(download.path)) return "the held download's file is missing";
    if (bytes.size() != download.received) {
      return "received " + std::to_string(download.received) + " but " +
             std::to_string(bytes.size()) + " bytes on disk";
    }
    if (bytes.size() % kChunkBytes != 0)
      return "a torn chunk: size " + std::to_string(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      if (std::string_view(bytes).substr(at, kChunkBytes).find_first_not_of(bytes[at]) !=
          std::string_view::npos) {
        return "mixed chunk at " + std::to_string(at);
      }
    }
    return {};
  }

  // Runs every job on its own thread beside the checker until the jobs end; fails (and ends the
  // process, since stuck threads cannot be joined) when they do not end in time.
  void run(const std::vector<std::function<void()>>& jobs) {
    std::atomic<bool> done{false};
    std::thread checker([&] {
      while (!done) {
        auto looked = slot.with_lock([&](std::optional<PendingDownload>& content) {
          if (content) {
            if (auto problem = whole_chunks_problem(*content); !problem.empty()) {
              faults.add(problem + " (" + content->path.filename().string() + ")");
            }
          }
        });
        if (!looked) faults.add("checker: " + looked.error());
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    std::vector<std::future<void>> running;
    for (const auto& job : jobs) running.push_back(std::async(std::launch::async, job));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (auto& job : running) {
      if (job.wait_until(give_up) != std::future_status::ready) {
        std::fputs("download slots stress: a thread is stuck (deadlock?)\n", stderr);
        std::abort();
      }
    }
    done = true;
    checker.join();
  }

  std::function<void()> chunker(int id, int chunks) {
    return [this, id, chunks] {
      const std::string data = base64_of(std::string(kChunkBytes, static_cast<char>('a' + id)));
      for (int i = 0; i < chunks; ++i) {
        const auto received = ombel_pulvik_chunk(slot, data);
        if (!received && received.error() != kNoDownload) faults.add("chunk: " + received.error());
        if (received && received->get<std::uint64_t>() % kChunkBytes != 0) {
          faults.add("chunk: received " + received->dump());
        }
      }
    };
  }

  std::function<void()> canceller(int cancels) {
    return [this, cancels] {
      for (int i = 0; i < cancels; ++i) {
        if (auto done = ombel_pulvik_cancel(slot); !done) faults.add("cancel: " + done.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    };
  }

  // Begins under `name(i)` for i = 0 .. begins - 1.
  std::function<void()> beginner(int begins, std::function<std::string(int)> name) {
    return [this, begins, name = std::move(name)] {
      for (int i = 0; i < begins; ++i) {
        if (auto path = ombel_pulvik_begin(slot, name(i), std::nullopt); !path) {
          faults.add("begin: " + path.error());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
  }

  PulvikSlot slot;
  Faults faults;
};

bool expected_install_failure(const std::string& text) {
  return text == kNoDownload || text == "incomplete download";
}

TEST_F(DownloadSlotsStress, ChunksCancelsAndInstallsOfFreshDownloads) {
  StandIns programs;
  programs.add("cmd");
  framework::Runtime runtime{{.workers = 2}};
  std::atomic<int> installed{0};
  std::vector<std::function<void()>> jobs;
  for (int id = 0; id < kChunkers; ++id) jobs.push_back(chunker(id, 400));
  jobs.push_back(canceller(40));
  jobs.push_back(beginner(80, [](int i) { return "setup-" + std::to_string(i) + ".exe"; }));
  // The real install: the stand-in cmd runs each complete download, which is then deleted.
  jobs.push_back([&] {
    for (int i = 0; i < 30; ++i) {
      std::promise<framework::Reply> answered;
      auto future = answered.get_future();
      ombel_pulvik_install(slot, std::nullopt, blocking_pool(runtime),
                           [&answered](framework::Reply answer) { answered.set_value(answer); });
      if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        faults.add("install: no answer");
        return;
      }
      const auto answer = future.get();
      if (answer) {
        if (*answer != nlohmann::json{{"exit", 0}}) faults.add("install: " + answer->dump());
        ++installed;
      } else if (!expected_install_failure(answer.error())) {
        faults.add("install: " + answer.error());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  run(jobs);
  EXPECT_EQ(faults.count(), 0) << faults.first();

  // Each installed file was run by cmd, then deleted.
  const auto calls = programs.calls("cmd");
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(installed.load()));
  for (const auto& args : calls) {
    ASSERT_FALSE(args.empty());
    EXPECT_FALSE(std::filesystem::exists(args.back())) << args.back();
  }
}

// A page that starts the same download again while chunks still arrive: the new download must
// start from an empty file that it alone fills, and taking the old one must not delete it.
TEST_F(DownloadSlotsStress, RestartsUnderTheSameNameAmidChunksAndTakes) {
  std::vector<std::function<void()>> jobs;
  for (int id = 0; id < kChunkers; ++id) jobs.push_back(chunker(id, 600));
  jobs.push_back(canceller(30));
  jobs.push_back(beginner(150, [](int i) { return i % 4 == 3 ? "other.msi" : "same.exe"; }));
  jobs.push_back([&] {
    for (int i = 0; i < 60; ++i) {
      const auto taken = take_complete_download(slot);
      if (!taken && !expected_install_failure(taken.error())) faults.add("take: " + taken.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  });
  run(jobs);
  EXPECT_EQ(faults.count(), 0) << faults.count() << " faults, the first: " << faults.first();
}

// Chunks keep arriving while the page asks to install the update. Each check must see the file
// as the slot describes it: a chunk landing between the two must not read as an incomplete file.
TEST_F(TempFolderTest, UpdateInstallAmidChunksSeesTheFileItsSlotHolds) {
  StandIns programs;
  // No opener to start, so a call that passes its checks ends before any exit thread.
  programs.hide_system_programs();
  UpdateSlot update;
  const EmitEvent quiet = [](std::string_view,
                             std::string_view) -> std::expected<void, std::string> { return {}; };
  const AppExit never_exits{
      .request_exit = [](int) { return true; }, .cleanup = [] {}, .exit_process = [](int) {}};
  const std::string data = base64_of(std::string(kChunkBytes, 'u'));
  ASSERT_TRUE(ombel_update_begin(update, "pkg.deb", std::nullopt));
  ASSERT_TRUE(ombel_update_chunk(quiet, update, data));
  Faults faults;
  std::atomic<bool> done{false};
  std::thread chunks([&] {
    while (!done) {
      if (auto received = ombel_update_chunk(quiet, update, data); !received) {
        faults.add("chunk: " + received.error());
        return;
      }
    }
  });
  for (int i = 0; i < 3000 && faults.count() == 0; ++i) {
    const auto answer = ombel_update_install(never_exits, update);
    if (answer) {
      faults.add("install started with no opener on PATH: " + answer->dump());
    } else if (answer.error() != "Failed to start installer: program not found") {
      faults.add("install: " + answer.error());
    }
  }
  done = true;
  chunks.join();
  EXPECT_EQ(faults.count(), 0) << faults.first();
}

}  // namespace
