// A failed setup step ends the program at once, abnormally, with its text.
#include <signal.h>
#include <sys/wait.h>

#include "tests/gui/framework/scenario.h"

namespace framework_check {

// The step that fails is our own before_window, so the run needs no broken system to reach the
// failure path.
GUI_SCENARIO(Scenario, setup_failure){
    .before_window = [](const framework::AppHandle&, const Run&) -> framework::Status {
      return std::unexpected("no main window");
    },
    .supervise =
        [](gui_check::Supervisor& supervisor) {
          // An abort ends the whole process, so the scenario runs in a child and is judged from
          // its wait status and captured standard error.
          const gui_check::ChildEnd end = supervisor.run({"setup_failure"});
          // WTERMSIG means something only once WIFSIGNALED holds, hence the order.
          expect_eq(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGABRT, true,
                    "ended by abort");
          // The tail is the text before_window returns, so change both together.
          expect_eq(end.err.find("Failed to setup app: no main window\n") != std::string::npos,
                    true, "the setup failure text on standard error");
          return gui_check::finish("setup_failure", 0);
        },
};

}  // namespace framework_check
