// The program's command handler and admission over the framework's test
// double: the real capability, the real command table, fake windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/app_context.h"
#include "framework/context.h"
#include "framework/testing/fake_app.h"
#include "src/main/command_table.h"
#include "src/main/downloads/download_slots.h"

namespace shell_test {

inline const std::shared_ptr<const framework::AppContext>& program_context() {
  static const auto built =
      std::make_shared<const framework::AppContext>(build_app_context(make_asset_table()));
  return built;
}

inline std::shared_ptr<framework::testing::FakeApp> program_app(bool with_slots = true) {
  framework::AppBuilder builder;
  builder.invoke_handler(ombel::handle_invoke);
  auto app = framework::testing::FakeApp::create(std::move(builder),
                                                 framework::make_app_services(program_context()));
  if (with_slots) {
    app->manage<ombel::downloads::UpdateSlot>();
    app->manage<ombel::downloads::PulvikSlot>();
  }
  return app;
}

// The one answer of a call, waiting for a task's.
inline framework::Reply answer_of(const framework::testing::CapturedReply& reply) {
  EXPECT_TRUE(reply.wait());
  EXPECT_EQ(reply.answers(), 1);
  return reply.reply().value_or(framework::Reply(std::unexpect, "(no answer)"));
}

inline std::string error_of(const framework::testing::CapturedReply& reply) {
  auto answer = answer_of(reply);
  return answer ? "(success: " + answer->dump() + ")" : answer.error();
}

}  // namespace shell_test
