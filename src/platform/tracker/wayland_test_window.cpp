// A native Wayland window for the tracker's compositor tests:
//   wayland_test_window APP_ID [fullscreen]
// Opens one GTK window whose Wayland app id is APP_ID (fullscreen when
// asked) and runs until killed; SIGUSR1 switches fullscreen on and off, as a
// video player's button does. Run with GDK_BACKEND=wayland.

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    g_printerr("usage: wayland_test_window APP_ID [fullscreen]\n");
    return 2;
  }
  // GTK names the toplevel's app id after the program name.
  g_set_prgname(argv[1]);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Lumivane test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  if (argc > 2 && std::strcmp(argv[2], "fullscreen") == 0)
    gtk_window_fullscreen(GTK_WINDOW(window));
  static bool fullscreen = argc > 2 && std::strcmp(argv[2], "fullscreen") == 0;
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer w) -> gboolean {
        fullscreen = !fullscreen;
        if (fullscreen)
          gtk_window_fullscreen(GTK_WINDOW(w));
        else
          gtk_window_unfullscreen(GTK_WINDOW(w));
        return G_SOURCE_CONTINUE;
      },
      window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
