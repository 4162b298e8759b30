// The event group: pages listen for events by name and emit them to every
// window or to one.
#include "framework/args.h"
#include "framework/events.h"
#include "framework/plugins/groups.h"

namespace framework {
namespace {

// Page listeners belong to the calling web view.
bool has_webview(const Invoke& invoke) {
  // On false the call has already been rejected, so the caller must return without answering
  // again.
  if (invoke.webview) return true;
  invoke.reject("the call has no web view to listen in");
  return false;
}

void listen(Invoke invoke) {
  if (!has_webview(invoke)) return;
  ArgReader args(invoke);
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  // Checked before the listener is added, so a bad name never reaches the web view's listeners.
  if (auto valid = check_event_name(*event); !valid) return void(invoke.reject(valid.error()));
  invoke.resolve(invoke.webview->add_page_listener(*event));
}

void unlisten(Invoke invoke) {
  if (!has_webview(invoke)) return;
  ArgReader args(invoke);
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  // Read as optional so that two failures stay apart: an id of the wrong type gives the reader's
  // own error, a missing one the text below.
  auto id = args.optional_u64("id");
  if (!id) return void(invoke.reject(id.error()));
  // This tests whether an id is there, not its value: an id of 0 passes.
  if (!*id) {
    return void(invoke.reject(
        args.invalid_args_text("id", "command " + invoke.command + " missing required key id")));
  }
  // Removing a listener that is gone already is not an error: the page may
  // unlisten twice.
  invoke.webview->remove_page_listener(*event, **id);
  invoke.resolve(nullptr);
}

// Goes through the app and not the calling web view, so unlike `listen` it does not ask for one.
void emit(Invoke invoke) {
  ArgReader args(invoke);
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  auto payload = args.optional_value("payload");
  if (!payload) return void(invoke.reject(payload.error()));
  // An absent payload is sent as JSON null. The name is not checked here; an error from the app's
  // `emit` becomes the rejection.
  auto sent = invoke.app->emit(*event, payload->value_or(nullptr));
  if (!sent) return void(invoke.reject(sent.error()));
  invoke.resolve(nullptr);
}

void emit_to(Invoke invoke) {
  ArgReader args(invoke);
  // The target is read first, so a call that lacks both target and event is told about the target.
  auto target = args.required_string("target");
  if (!target) return void(invoke.reject(target.error()));
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  auto payload = args.optional_value("payload");
  if (!payload) return void(invoke.reject(payload.error()));
  // Differs from `emit` only in the target; the payload gets the same null when absent.
  auto sent = invoke.app->emit_to(*target, *event, payload->value_or(nullptr));
  if (!sent) return void(invoke.reject(sent.error()));
  invoke.resolve(nullptr);
}

}  // namespace

CommandGroup event_command_group() {
  return CommandGroup{
      .name = "event",
      .commands =
          {
              {"listen", listen},
              {"unlisten", unlisten},
              {"emit", emit},
              {"emit_to", emit_to},
          },
  };
}

}  // namespace framework
