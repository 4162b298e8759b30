// Scenarios register themselves: a scenario file defines one with
// GUI_SCENARIO(Type, name){...}; and the check's main finds it by name. The CMake list of tests is
// read from the same lines, so adding a scenario touches its file only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace gui_check {

template <class Scenario>
class Registry {
 public:
  static Registry& instance() {
    static Registry registry;
    return registry;
  }
  bool add(std::string name, Scenario scenario) {
    return scenarios_.emplace(std::move(name), std::move(scenario)).second;
  }
  const Scenario* find(std::string_view name) const {
    const auto found = scenarios_.find(std::string(name));
    return found == scenarios_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, Scenario> scenarios_;
};

// Adds the scenario it is given to the registry, under its name.
template <class Scenario>
struct Registrar {
  const char* name;
  bool operator=(Scenario scenario) const {
    return Registry<Scenario>::instance().add(name, std::move(scenario));
  }
};

}  // namespace gui_check

#define GUI_SCENARIO_JOIN_(a, b) a##b
#define GUI_SCENARIO_JOIN(a, b) GUI_SCENARIO_JOIN_(a, b)
// Followed by the scenario: GUI_SCENARIO(Type, name){.field = ...}; or
// GUI_SCENARIO(Type, name) make_scenario(...);
#define GUI_SCENARIO(Type, name)                                            \
  [[maybe_unused]] static const bool GUI_SCENARIO_JOIN(registered_, name) = \
      ::gui_check::Registrar<Type>{#name} =
