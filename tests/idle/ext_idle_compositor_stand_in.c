/* A stand-in compositor offering only wl_seat and ext-idle-notify-v1, for
 * the watcher's ext-idle-notify path where no compositor on this system
 * offers the protocol. Each notification says "idled" after its timeout
 * without input; SIGUSR1 is input (resumed, and the count starts again);
 * while the file named on the command line exists idling is inhibited. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <wayland-server.h>

#include "ext-idle-notify-v1-server-protocol.h"

/* One per ext_idle_notification_v1 object, owned by its resource and freed in notification_gone;
   idle records that "idled" was sent, so resumed is sent only after it and idled only once until
   input clears the flag. */
struct notification {
  struct wl_resource* resource;
  struct wl_event_source* timer;
  uint32_t timeout;
  int idle;
  struct wl_list link;
};

/* Every live notification, walked by input(); notification_gone unlinks an entry before freeing
   it. */
static struct wl_list notifications;
static const char* inhibit_file;

/* Checked each time a timer fires, so creating or removing the file takes effect at the next fire
   without any signal. */
static int inhibited(void) { return access(inhibit_file, F_OK) == 0; }

static int fire(void* data) {
  struct notification* n = data;
  /* While inhibited the timer is re-armed every 100 ms instead of sending idled, so idled follows
     removal of the file within about 100 ms rather than after a fresh timeout: with a 2000 ms
     timeout and the file removed at 5 s, idled comes near 5.1 s. */
  if (inhibited()) {
    wl_event_source_timer_update(n->timer, 100);
    return 0;
  }
  if (!n->idle) {
    n->idle = 1;
    ext_idle_notification_v1_send_idled(n->resource);
  }
  return 0;
}

/* Each notification sends resumed only if it had idled, clears the flag and re-arms its timer for
   the full timeout, so counting restarts from this input; in libwayland a delay of 0 disarms a
   timer, so a zero timeout never fires. */
static void input(void) {
  struct notification* n;
  wl_list_for_each(n, &notifications, link) {
    if (n->idle) ext_idle_notification_v1_send_resumed(n->resource);
    n->idle = 0;
    wl_event_source_timer_update(n->timer, (int)n->timeout);
  }
}

/* Runs from event-loop dispatch rather than inside a signal handler, so it can send protocol
   events and walk the list. */
static int on_signal(int signal_number, void* data) {
  (void)signal_number;
  (void)data;
  input();
  return 0;
}

/* Destroying the resource runs notification_gone. */
static void notification_destroy_request(struct wl_client* client, struct wl_resource* resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static const struct ext_idle_notification_v1_interface notification_impl = {notification_destroy_request};

/* The timer source is removed first so fire never gets a freed notification, and the entry is
   unlinked so input() no longer reaches it. */
static void notification_gone(struct wl_resource* resource) {
  struct notification* n = wl_resource_get_user_data(resource);
  wl_event_source_remove(n->timer);
  wl_list_remove(&n->link);
  free(n);
}

/* Set in main before clients can bind, and needed by get_idle_notification to add timers. */
static struct wl_event_loop* loop;

/* The seat is ignored, so every notification shares one idle state; calloc leaves idle at 0, and
   the timer is armed here so the timeout counts from the request. */
static void get_idle_notification(struct wl_client* client, struct wl_resource* resource, uint32_t id, uint32_t timeout,
                                  struct wl_resource* seat) {
  (void)seat;
  struct notification* n = calloc(1, sizeof *n);
  n->resource = wl_resource_create(client, &ext_idle_notification_v1_interface, wl_resource_get_version(resource), id);
  n->timeout = timeout;
  n->timer = wl_event_loop_add_timer(loop, fire, n);
  wl_resource_set_implementation(n->resource, &notification_impl, n, notification_gone);
  wl_list_insert(&notifications, &n->link);
  wl_event_source_timer_update(n->timer, (int)timeout);
}

static void notifier_destroy(struct wl_client* client, struct wl_resource* resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static const struct ext_idle_notifier_v1_interface notifier_impl = {notifier_destroy, get_idle_notification};

static void bind_notifier(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource* r = wl_resource_create(client, &ext_idle_notifier_v1_interface, (int)version, id);
  wl_resource_set_implementation(r, &notifier_impl, NULL, NULL);
}

static void seat_release(struct wl_client* client, struct wl_resource* resource) {
  (void)client;
  wl_resource_destroy(resource);
}
/* Serves get_pointer, get_keyboard and get_touch; with capabilities 0 the seat offers no devices. */
static void seat_get_nothing(struct wl_client* client, struct wl_resource* resource, uint32_t id) {
  (void)client;
  (void)resource;
  (void)id;
}
static const struct wl_seat_interface seat_impl = {seat_get_nothing, seat_get_nothing, seat_get_nothing, seat_release};

static void bind_seat(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource* r = wl_resource_create(client, &wl_seat_interface, (int)version, id);
  wl_resource_set_implementation(r, &seat_impl, NULL, NULL);
  /* A seat with no devices: the client needs a seat object to pass to get_idle_notification. */
  wl_seat_send_capabilities(r, 0);
}

int main(int argc, char** argv) {
  /* argv[1] is the socket name and argv[2] the inhibit file; any other count exits with 2. */
  if (argc != 3) return 2;
  inhibit_file = argv[2];
  wl_list_init(&notifications);
  struct wl_display* display = wl_display_create();
  if (wl_display_add_socket(display, argv[1]) != 0) {
    fprintf(stderr, "cannot add the socket %s\n", argv[1]);
    return 1;
  }
  loop = wl_display_get_event_loop(display);
  wl_global_create(display, &wl_seat_interface, 1, NULL, bind_seat);
  wl_global_create(display, &ext_idle_notifier_v1_interface, 1, NULL, bind_notifier);
  /* SIGUSR1 arrives through the event loop and counts as input for every notification. */
  wl_event_loop_add_signal(loop, SIGUSR1, on_signal, NULL);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
