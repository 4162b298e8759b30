#include "src/main/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>

#include "config/app_context.h"

namespace {

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  pthread_t runner{};
  ombel::run_on_context_thread([&] {
    runner = pthread_self();
#ifdef _WIN32
    // The thread's reserved stack, from its lowest to its highest address.
    ULONG_PTR low = 0, high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    stack = high - low;
#else
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
#endif
    char buffer[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), buffer, sizeof buffer), 0);
    name = buffer;
  });
  EXPECT_FALSE(pthread_equal(runner, pthread_self()));
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "ombel-context");
}

TEST(ContextThread, GivesTheBuiltContextBack) {
  const framework::AppContext context = ombel::build_context_on_own_thread(make_asset_table());
  EXPECT_EQ(context.settings.identifier, "io.ombel.desktop.timezone");
}

}  // namespace
