// The identity set before GTK starts is the class of the windows it opens:
// desktops group windows and find the program's launcher by WM_CLASS.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/system.h"

namespace {

constexpr char kIdentity[] = "io.ombel.desktop.timezone";

int failures = 0;

void expect_eq(const std::string& actual, const std::string& expected, const char* what) {
  if (actual == expected) return;
  std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, actual.c_str(), expected.c_str());
  ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: the identity first, then GTK, which keeps a name already set.
  platform::set_app_identity(kIdentity);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) {
    std::fprintf(stderr, "not an X display\n");
    return 2;
  }
  expect_eq(g_get_prgname() ? g_get_prgname() : "", kIdentity, "program name");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  XClassHint hint{};
  const Status got = XGetClassHint(GDK_DISPLAY_XDISPLAY(display),
                                   GDK_WINDOW_XID(gtk_widget_get_window(window)), &hint);
  if (got == 0) {
    std::fprintf(stderr, "the window has no WM_CLASS\n");
    ++failures;
  } else {
    expect_eq(hint.res_name ? hint.res_name : "", kIdentity, "WM_CLASS instance name");
    // GTK's class is the program name with its first letter in capitals.
    expect_eq(hint.res_class ? hint.res_class : "", "Io.ombel.desktop.timezone",
              "WM_CLASS class name");
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  gtk_widget_destroy(window);
  return failures == 0 ? 0 : 1;
}
