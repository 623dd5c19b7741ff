/* A tiny window manager for the end-to-end tests: it honours the EWMH maximise state
 * (_NET_WM_STATE_MAXIMIZED_VERT/HORZ) at map time and on request, so that a test can check
 * that a window really ends up maximised, as a desktop's manager would do it. Nothing else:
 * no frames, no focus policy. Build: cc -O2 -o mini-wm mini-wm.c -lX11 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Announces a few EWMH hints on the root window, then answers X events one at a time. Map and
   configure requests read _NET_WM_STATE from the window itself, so that property is the record of
   what is maximised, while the saved list holds only the geometry to return to. Maximising at map
   time and on a client message both go through set_maximized, which changes property and geometry
   together. */
static Display* dpy;
static Window root;
static Atom net_supported, net_check, net_wm_name, utf8, net_state, max_v, max_h, net_active;

/* A width or height of 0 means that no geometry has been recorded yet. Entries stay listed until
   the program ends. */
struct saved { Window w; int x, y; unsigned width, height; struct saved* next; };
static struct saved* saved_list;

static struct saved* saved_of(Window w, int create) {
  for (struct saved* s = saved_list; s; s = s->next)
    if (s->w == w) return s;
  if (!create) return NULL;
  struct saved* s = calloc(1, sizeof *s);
  s->w = w;
  s->next = saved_list;
  saved_list = s;
  return s;
}

/* Xlib's default handler ends the program on a protocol error, and a client may destroy its window
   while a request about it is still being answered. */
static int ignore_errors(Display* d, XErrorEvent* e) { (void)d; (void)e; return 0; }

static int has_state(Window w, Atom which) {
  Atom type; int format; unsigned long n, after; unsigned char* data = NULL; int found = 0;
  /* Xlib returns format 32 items as longs, the size of an Atom, hence the cast below. At most 64
     atoms are read. */
  if (XGetWindowProperty(dpy, w, net_state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success && data) {
    for (unsigned long i = 0; i < n; i++)
      if (((Atom*)data)[i] == which) found = 1;
    XFree(data);
  }
  return found;
}

static void set_maximized(Window w, int on) {
  struct saved* s = saved_of(w, 1);
  if (on) {
    XWindowAttributes a;
    /* Must come before the resize below, which replaces this geometry. */
    if (XGetWindowAttributes(dpy, w, &a)) { s->x = a.x; s->y = a.y; s->width = a.width; s->height = a.height; }
    Atom both[2] = {max_v, max_h};
    XChangeProperty(dpy, w, net_state, XA_ATOM, 32, PropModeReplace, (unsigned char*)both, 2);
    XMoveResizeWindow(dpy, w, 0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
  } else {
    XChangeProperty(dpy, w, net_state, XA_ATOM, 32, PropModeReplace, NULL, 0);
    /* A window never maximised here has a zeroed entry: its property is cleared but its size is
       left alone. */
    if (s->width && s->height) XMoveResizeWindow(dpy, w, s->x, s->y, s->width, s->height);
  }
}

int main(void) {
  dpy = XOpenDisplay(NULL);
  if (!dpy) { fprintf(stderr, "mini-wm: no display\n"); return 1; }
  root = DefaultRootWindow(dpy);
  XSetErrorHandler(ignore_errors);
  net_supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
  net_check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  net_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  max_v = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  max_h = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  net_active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);

  /* Redirection makes the server send map and configure requests here instead of carrying them
     out. */
  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
  Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(dpy, root, net_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(dpy, check, net_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(dpy, check, net_wm_name, utf8, 8, PropModeReplace, (unsigned char*)"mini-wm", 7);
  Atom supported[] = {net_supported, net_check, net_state, max_v, max_h};
  XChangeProperty(dpy, root, net_supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)supported, 5);
  /* The server has handled all the setup before the ready line is printed, and the flush gets that
     line through a pipe at once. */
  XSync(dpy, False);
  printf("mini-wm ready\n");
  fflush(stdout);

  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapRequest) {
      Window w = e.xmaprequest.window;
      if (has_state(w, max_v) && has_state(w, max_h)) set_maximized(w, 1);
      XMapWindow(dpy, w);
    } else if (e.type == ConfigureRequest) {
      XConfigureRequestEvent* r = &e.xconfigurerequest;
      XWindowChanges c = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
      /* A maximised window keeps its place and size; border and stacking changes still pass. */
      if (has_state(r->window, max_v) && has_state(r->window, max_h)) r->value_mask &= ~(CWX | CWY | CWWidth | CWHeight);
      XConfigureWindow(dpy, r->window, r->value_mask, &c);
    } else if (e.type == ClientMessage && e.xclient.message_type == net_state) {
      Window w = e.xclient.window;
      long action = e.xclient.data.l[0];
      Atom a1 = e.xclient.data.l[1], a2 = e.xclient.data.l[2];
      if (a1 == max_v || a1 == max_h || a2 == max_v || a2 == max_h) {
        int now = has_state(w, max_v) && has_state(w, max_h);
        /* 1 adds, 0 removes, anything else toggles: with only max_v set, now is 0, so a toggle
           maximises both ways. */
        int on = action == 1 ? 1 : action == 0 ? 0 : !now;
        set_maximized(w, on);
      }
    }
  }
}
