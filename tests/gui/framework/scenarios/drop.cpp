// Files dragged from another window onto the web view: with the framework's
// handler on they reach the page as an event and the page stays; with it off
// the page handles the drop itself.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

// Files dropped on a window reach its page as an event; the page stays.
constexpr std::string_view drop_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    await api.event.listen("shell://drag-drop", (e) => {
      api.core.invoke("done", { paths: e.payload.paths, href: location.href });
    });
    api.core.invoke("drop_ready");
  });
})();
)js";

std::filesystem::path dropped_file;

void offer_dropped_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                        gpointer) {
  gchar* uri = g_filename_to_uri(dropped_file.c_str(), nullptr, nullptr);
  gchar* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, uris);
  g_free(uri);
}

// With the framework's handler off the page handles drops itself.
constexpr std::string_view page_drop_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    await api.event.listen("shell://drag-drop", () => api.core.invoke("done", { framework: true }));
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      api.core.invoke("done", { page: e.type });
    });
    api.core.invoke("drop_ready");
  });
})();
)js";

// A plain GTK window offering one file to drag, as a file manager would.
void open_drag_source(const std::filesystem::path& temp) {
  dropped_file = temp / "dropped file.txt";
  std::ofstream(dropped_file) << "dropped";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_container_add(GTK_CONTAINER(window), button);
  static const GtkTargetEntry target = {const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(offer_dropped_file), nullptr);
  gtk_widget_show_all(window);
}

// Drags from the source window onto the web view with the X test extension.
void drag_onto_main() {
  std::system(
      "xdotool mousemove 120 120 mousedown 1 sleep 0.2 mousemove 140 130 sleep 0.2 "
      "mousemove 500 400 sleep 0.3 mousemove 620 480 sleep 0.3 mousemove 640 500 sleep 0.3 "
      "mouseup 1");
}

bool drop_command(framework::Invoke& invoke, const Run&) {
  if (invoke.command != "drop_ready") return false;
  std::thread(drag_onto_main).detach();
  invoke.resolve(nullptr);
  return true;
}

framework::Status open_windows_for_the_drag(const framework::AppHandle& app, const Run& run) {
  open_drag_source(run.temp);
  if (auto main = app->get_window("main")) {
    main->set_inner_size(600, 500);
    main->center();
  }
  return {};
}

}  // namespace

GUI_SCENARIO(Scenario, drop){
    .window_manager = true,
    .init_script = [](const Run&) { return std::string(drop_script); },
    .command = drop_command,
    .done =
        [](const json& results, framework::Invoke&, const Run&) {
          expect_eq(results,
                    json{{"paths", {dropped_file.string()}},
                         {"href", "ombel-app://localhost/index.html"}},
                    "dropped file reached the page");
          return true;
        },
    .after_window = open_windows_for_the_drag,
};

GUI_SCENARIO(Scenario, page_drop){
    .window_manager = true,
    .drag_drop = false,
    .init_script = [](const Run&) { return std::string(page_drop_script); },
    .command = drop_command,
    .done =
        [](const json& results, framework::Invoke&, const Run&) {
          expect_eq(results, json{{"page", "drop"}}, "the page's own drop handler got the drop");
          return true;
        },
    .after_window = open_windows_for_the_drag,
};

}  // namespace framework_check
