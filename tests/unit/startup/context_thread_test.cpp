#include "src/main/context_thread.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <string>
#include <thread>

#include "config/app_context.h"

namespace {

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  std::thread::id runner{};
  ombel::run_on_context_thread([&] {
    runner = std::this_thread::get_id();
#ifdef _WIN32
    // The thread's reserved stack, from its lowest to its highest address.
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    stack = high - low;
    // The name as debuggers and the system's tools read it.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    ASSERT_NE(get, nullptr);
    PWSTR description = nullptr;
    ASSERT_TRUE(SUCCEEDED(get(::GetCurrentThread(), &description)));
    for (const wchar_t* c = description; *c; ++c) name.push_back(static_cast<char>(*c));
    ::LocalFree(description);
#else
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
    char buffer[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), buffer, sizeof buffer), 0);
    name = buffer;
#endif
  });
  EXPECT_NE(runner, std::this_thread::get_id());
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "ombel-context");
}

TEST(ContextThread, GivesTheBuiltContextBack) {
  const framework::AppContext context = ombel::build_context_on_own_thread(make_asset_table());
  EXPECT_EQ(context.settings.identifier, "io.ombel.desktop.timezone");
}

}  // namespace
