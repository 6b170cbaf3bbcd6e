// paint-watch: how long a window takes to show and to paint its content.
//
//   paint-watch START TITLE [TIMEOUT_S]
//
// START is a CLOCK_REALTIME time in seconds (date +%s.%N) taken when the
// window was asked for. Prints "mapped S" when a viewable window titled
// TITLE exists, then "painted S" when its content first shows more than 50
// colours (a blank or single-colour window has one or two; a drawn page with
// text has hundreds) that were not on the screen there before it came, both
// in seconds since START. Polls every 10 ms, and
// lightly: the window manager's client list to find the window, then 16
// one-pixel rows across it (whole-window captures at this rate took a third
// of a core from the programs being timed). The figures are within about
// 10 ms of the frame.
// Exits 0 when painted, 2 when never mapped, 3 when never painted.
//
// Built by scripts/footprint.sh: cc -O2 -o paint-watch paint-watch.c -lX11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kColours = 50 };

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Windows come and go while we look: their errors are not ours.
static int IgnoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static int IsViewableTitled(Display* d, Window w, const char* title) {
  char* name = NULL;
  if (!XFetchName(d, w, &name) || name == NULL) return 0;
  const int same = strcmp(name, title) == 0;
  XFree(name);
  XWindowAttributes a;
  return same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Through the window manager's _NET_CLIENT_LIST: one request plus one per
// client. -1 when there is no such list.
static long FindInClientList(Display* d, const char* title) {
  Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True);
  if (list == None) return -1;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) != Success ||
      data == NULL) {
    return -1;
  }
  long found = 0;
  const Window* clients = (const Window*)data;
  for (unsigned long i = 0; i < count && found == 0; ++i) {
    if (IsViewableTitled(d, clients[i], title)) found = (long)clients[i];
  }
  XFree(data);
  return found;
}

static Window FindViewable(Display* d, Window w, const char* title) {
  if (IsViewableTitled(d, w, title)) return w;
  Window root, parent, *children = NULL;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindViewable(d, children[i], title);
  if (children != NULL) XFree(children);
  return found;
}

// The screen as it was before the window came. Without a compositor a newly
// mapped window shows what the screen held there until it draws; pixels
// still equal to this do not count.
static XImage* before = NULL;

// Distinct new pixel values on 16 rows spread over the window, counted up to
// kColours + 1.
static int Colours(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return -1;
  int ox = 0, oy = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
  unsigned long seen[kColours + 1];
  int n = 0;
  for (int row = 0; row < 16 && n <= kColours; ++row) {
    const int y = (2 * row + 1) * a.height / 32;
    XImage* im = XGetImage(d, w, 0, y, (unsigned)a.width, 1, AllPlanes, ZPixmap);
    if (im == NULL) return -1;
    for (int x = 0; x < a.width && n <= kColours; ++x) {
      const unsigned long p = XGetPixel(im, x, 0);
      const int sx = ox + x, sy = oy + y;
      if (before != NULL && sx >= 0 && sy >= 0 && sx < before->width && sy < before->height &&
          XGetPixel(before, sx, sy) == p) {
        continue;
      }
      int k = 0;
      while (k < n && seen[k] != p) ++k;
      if (k == n) seen[n++] = p;
    }
    XDestroyImage(im);
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s START TITLE [TIMEOUT_S]\n", argv[0]);
    return 64;
  }
  const double start = atof(argv[1]);
  const double end = Now() + (argc > 3 ? atof(argv[3]) : 20.0);
  XSetErrorHandler(IgnoreErrors);
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "paint-watch: no display\n");
    return 64;
  }
  XWindowAttributes root;
  if (XGetWindowAttributes(d, DefaultRootWindow(d), &root)) {
    before = XGetImage(d, DefaultRootWindow(d), 0, 0, (unsigned)root.width, (unsigned)root.height,
                       AllPlanes, ZPixmap);
  }
  Window w = 0;
  while (w == 0 && Now() < end) {
    const long listed = FindInClientList(d, argv[2]);
    w = listed >= 0 ? (Window)listed : FindViewable(d, DefaultRootWindow(d), argv[2]);
    if (w == 0) usleep(10000);
  }
  if (w == 0) return 2;
  printf("mapped %.3f\n", Now() - start);
  fflush(stdout);
  while (Now() < end) {
    if (Colours(d, w) > kColours) {
      printf("painted %.3f\n", Now() - start);
      return 0;
    }
    usleep(10000);
  }
  return 3;
}
