// The supervising run of a GUI check: it gives the scenario's runs one
// private temporary folder (their web data and XDG folders), runs each as a
// child of this same program, and after each run ends whatever that run left
// behind (web processes, an X server, a window manager), so the folder can go.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gui_check {

struct ChildEnd {
  int status = 0;  // as waitpid reports it; -1 when the run could not start
  std::string err;
};

// True in a run the supervisor started.
bool is_supervised_run();
// The temporary folder the supervisor made for its runs.
std::filesystem::path run_folder();

class Supervisor {
 public:
  // Becomes the subreaper of its runs and makes the folder ("/tmp/PREFIX-XXXXXX").
  explicit Supervisor(const std::string& prefix);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Runs this program again with `args`, its standard error captured and
  // passed on; then ends every process the run left.
  ChildEnd run(const std::vector<std::string>& args);
  // As `run`, and true when the run exited with 0; says why not otherwise.
  bool run_passes(const std::vector<std::string>& args);

 private:
  std::filesystem::path folder_;
};

// Every process this one adopted: ended and reaped.
void end_orphans();

}  // namespace gui_check
