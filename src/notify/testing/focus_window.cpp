// A native window for the card tests that reports its own focus:
//   focus_window APP_ID
// Opens one GTK window with that app id (Wayland) or class (X11) and prints
// "active" or "inactive" on a line of its own each time the desktop marks
// the window focused or not, until killed.

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: focus_window APP_ID\n");
    return 2;
  }
  g_set_prgname(argv[1]);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Lumivane focus test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  // The compositor's or window manager's word (xdg_toplevel "activated",
  // _NET_WM_STATE_FOCUSED), which needs no keyboard: headless compositors
  // have none.
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer) {
                     if (event->changed_mask & GDK_WINDOW_STATE_FOCUSED) {
                       const bool focused = event->new_window_state & GDK_WINDOW_STATE_FOCUSED;
                       std::printf("%s\n", focused ? "active" : "inactive");
                       std::fflush(stdout);
                     }
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
