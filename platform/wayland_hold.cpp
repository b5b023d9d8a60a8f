/*
 * Finds out which hold protocols a Wayland compositor offers, and keeps a window held on the
 * window's own connection with a keyboard-shortcuts inhibitor or, where that is missing, an input
 * inhibitor. probe_wayland_hold opens a short connection of its own only to list globals, and
 * choose_held_driver picks the native path from that list. WaylandHold::take binds the seat and
 * managers on a private event queue and makes the inhibitor. tend() must then be called again and
 * again on the drawing thread: it handles that queue and judges focus and inhibitor state against
 * grace periods, reporting each loss of the hold once.
 */
#include "platform/wayland_hold.h"

#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <string_view>

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"

namespace mirupon::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Matches two protocols by literal name and two by their interface's name, whatever version the
// compositor lists.
void note_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto& offer = *static_cast<WaylandHoldOffer*>(data);
  const std::string_view name(interface);
  if (name == "ext_session_lock_manager_v1") offer.session_lock = true;
  if (name == zwlr_input_inhibit_manager_v1_interface.name) offer.input_inhibitor = true;
  if (name == "zwlr_layer_shell_v1") offer.layer_shell = true;
  if (name == zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) offer.shortcuts_inhibitor = true;
}

void ignore_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kProbeListener = {note_global, ignore_global_remove};

}  // namespace

std::optional<WaylandHoldOffer> probe_wayland_hold(const std::string& socket_path) {
  // An empty path gives no offer without trying to connect.
  if (socket_path.empty()) return std::nullopt;
  wl_display* display = wl_display_connect(socket_path.c_str());
  if (!display) return std::nullopt;
  WaylandHoldOffer offer;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kProbeListener, &offer);
  // One roundtrip is enough, since every global is announced before the sync is answered. A failed
  // roundtrip gives no offer, even for globals already noted.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) return std::nullopt;
  return offer;
}

HeldDriver choose_held_driver(const std::optional<WaylandHoldOffer>& offer, bool driver_named) {
  // A named driver, a failed probe, or an offer that cannot hold all keep the present driver.
  if (driver_named || !offer || !offer->holds()) return HeldDriver::kAsToday;
  return HeldDriver::kNativeWayland;
}

// One hold's state: proxies made on the window's display but kept on a private queue, plus the
// keyboard and inhibitor state that why_not_held judges.
struct WaylandHold::Impl {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  zwlr_input_inhibit_manager_v1* input_manager = nullptr;
  zwlr_input_inhibitor_v1* input_inhibitor = nullptr;
  zwp_keyboard_shortcuts_inhibit_manager_v1* shortcuts_manager = nullptr;
  zwp_keyboard_shortcuts_inhibitor_v1* shortcuts_inhibitor = nullptr;
  std::string description;

  // Where the keyboard is: whether the seat has one, whether it is on the
  // window, and since when it has been elsewhere.
  bool has_keyboard = false;
  bool focused = false;
  std::optional<Clock::time_point> away_since;
  bool ever_focused = false;
  std::optional<Clock::time_point> armed_at;  // the first tend(), with the first frame
  bool shortcuts_were_active = false;
  bool shortcuts_taken_back = false;
  bool broken = false;
  // Why the hold is lost now, and whether tend() has said so.
  std::optional<std::string> lost;
  bool told = false;

  ~Impl() { let_go(); }

  // Destroys the inhibitors and keyboard before their managers and the seat, then flushes so the
  // requests go out before the queue is destroyed. The display is only flushed, never
  // disconnected. Each field is nulled, so a second call does nothing.
  void let_go() {
    if (shortcuts_inhibitor) zwp_keyboard_shortcuts_inhibitor_v1_destroy(shortcuts_inhibitor);
    shortcuts_inhibitor = nullptr;
    if (input_inhibitor) zwlr_input_inhibitor_v1_destroy(input_inhibitor);
    input_inhibitor = nullptr;
    if (keyboard) wl_keyboard_release(keyboard);
    keyboard = nullptr;
    if (shortcuts_manager) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(shortcuts_manager);
    shortcuts_manager = nullptr;
    // The input inhibitor's manager has no destructor request.
    if (input_manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(input_manager));
    input_manager = nullptr;
    if (seat) wl_seat_release(seat);
    seat = nullptr;
    if (registry) wl_registry_destroy(registry);
    registry = nullptr;
    if (display) wl_display_flush(display);
    if (queue) wl_event_queue_destroy(queue);
    queue = nullptr;
  }

  // Why the window is not held at this moment, if it is not.
  std::optional<std::string> why_not_held(Clock::time_point now) const {
    // The order of the checks decides which reason wins: a broken connection, then the shortcuts,
    // then focus.
    if (broken) return "the connection to the compositor broke";
    if (shortcuts_taken_back) {
      // GNOME asks the person first and says "inactive" when the answer
      // is no; others say it when they take their shortcuts back.
      return shortcuts_were_active ? "the compositor gave its shortcuts back"
                                   : "the compositor refused to keep its shortcuts away";
    }
    // With no keyboard on the seat, focus is never judged. Focus away for less than kFocusGrace is
    // not yet a loss, so a brief switch passes.
    if (has_keyboard && !focused) {
      if (ever_focused && away_since && now - *away_since >= kFocusGrace) return "the keyboard went to another window";
      if (!ever_focused && armed_at && now - *armed_at >= kFirstFocusGrace) {
        return "the compositor never gave the window the keyboard";
      }
    }
    return std::nullopt;
  }

  // Entering any other surface starts the away timer afresh; entering ours clears it. ever_focused
  // only ever turns true.
  void keyboard_entered(wl_surface* where) {
    focused = where == surface;
    ever_focused = ever_focused || focused;
    away_since.reset();
    if (!focused) away_since = Clock::now();
  }

  void keyboard_left() {
    focused = false;
    away_since = Clock::now();
  }

  void capabilities(uint32_t capabilities) {
    has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    // A new keyboard counts as away from now until it enters our surface; before any focus, the
    // armed_at grace governs instead.
    if (has_keyboard && !keyboard) {
      keyboard = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(keyboard, &kKeyboardListener, this);
      focused = false;
      away_since = Clock::now();
    } else if (!has_keyboard && keyboard) {
      wl_keyboard_release(keyboard);
      keyboard = nullptr;
      focused = false;
      away_since.reset();
    }
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view which(interface);
    // Version 5 is needed for wl_seat_release in let_go.
    if (which == wl_seat_interface.name && !self->seat && version >= 5) {
      // The first seat is the one SDL takes.
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
      wl_seat_add_listener(self->seat, &kSeatListener, self);
    } else if (which == zwlr_input_inhibit_manager_v1_interface.name && !self->input_manager) {
      self->input_manager = static_cast<zwlr_input_inhibit_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (which == zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name && !self->shortcuts_manager) {
      self->shortcuts_manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    }
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {global, global_remove};

  static void seat_capabilities(void* data, wl_seat*, uint32_t capabilities) {
    static_cast<Impl*>(data)->capabilities(capabilities);
  }
  static void seat_name(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener kSeatListener = {seat_capabilities, seat_name};

  // The keymap's descriptor is closed at once, since no keys are read here; the other keyboard
  // events are ignored.
  static void keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
  static void enter(void* data, wl_keyboard*, uint32_t, wl_surface* where, wl_array*) {
    static_cast<Impl*>(data)->keyboard_entered(where);
  }
  static void leave(void* data, wl_keyboard*, uint32_t, wl_surface*) { static_cast<Impl*>(data)->keyboard_left(); }
  static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}
  static constexpr wl_keyboard_listener kKeyboardListener = {keymap, enter, leave, key, modifiers, repeat_info};

  static void shortcuts_active(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    auto* self = static_cast<Impl*>(data);
    // Clearing shortcuts_taken_back means a compositor that grants the inhibitor again restores
    // the hold at the next tend().
    self->shortcuts_were_active = true;
    self->shortcuts_taken_back = false;
  }
  static void shortcuts_inactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*) {
    // Inactive before any active is read as a refusal by why_not_held.
    static_cast<Impl*>(data)->shortcuts_taken_back = true;
  }
  static constexpr zwp_keyboard_shortcuts_inhibitor_v1_listener kShortcutsListener = {shortcuts_active,
                                                                                      shortcuts_inactive};
};

// On each failure it returns null with `error` set, and Impl's destructor releases whatever was
// made.
std::unique_ptr<WaylandHold> WaylandHold::take(wl_display* display, wl_surface* surface, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->surface = surface;
  // Our own queue: SDL dispatches only its own, and our objects' events
  // wait in ours until tend() handles them on the same thread.
  impl->queue = wl_display_create_queue(display);
  // A wrapper on our queue, so the registry and every object bound from it deliver events to our
  // queue, not SDL's.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (!impl->queue || !wrapper) {
    if (wrapper) wl_proxy_wrapper_destroy(wrapper);
    error = "cannot make an event queue on the window's Wayland connection";
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), impl->queue);
  impl->registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(impl->registry, &Impl::kRegistryListener, impl.get());
  // This roundtrip brings the globals, binding the seat and managers through global().
  if (wl_display_roundtrip_queue(display, impl->queue) < 0) {
    error = "the compositor closed the connection";
    return nullptr;
  }
  // The shortcuts inhibitor is preferred whenever both managers and a seat exist; the input
  // inhibitor gets no listener, so only the focus checks can tell of its loss.
  if (impl->shortcuts_manager && impl->seat) {
    impl->shortcuts_inhibitor =
        zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(impl->shortcuts_manager, surface, impl->seat);
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(impl->shortcuts_inhibitor, &Impl::kShortcutsListener, impl.get());
    impl->description = "the compositor's shortcuts kept away (zwp_keyboard_shortcuts_inhibit_manager_v1)";
  } else if (impl->input_manager) {
    // Only where nothing else holds: a compositor has one input inhibitor,
    // and while the saver has it the desktop's own locker (swaylock) cannot
    // start.
    impl->input_inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(impl->input_manager);
    impl->description = "input to this program alone (zwlr_input_inhibit_manager_v1)";
  }
  if (!impl->input_inhibitor && !impl->shortcuts_inhibitor) {
    error = "the compositor offers neither an input inhibitor nor a shortcuts inhibitor";
    return nullptr;
  }
  // The seat's keyboard and the inhibitors' first word.
  if (wl_display_roundtrip_queue(display, impl->queue) < 0) {
    error = "the compositor closed the connection when asked to hold the session";
    return nullptr;
  }
  return std::unique_ptr<WaylandHold>(new WaylandHold(std::move(impl)));
}

WaylandHold::WaylandHold(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandHold::~WaylandHold() = default;

const std::string& WaylandHold::description() const { return impl_->description; }

std::optional<std::string> WaylandHold::tend() {
  Impl& hold = *impl_;
  // Handles only events already read into our queue; it never reads the socket or waits.
  if (!hold.queue) return std::nullopt;
  if (!hold.broken && wl_display_dispatch_queue_pending(hold.display, hold.queue) < 0) hold.broken = true;
  const Clock::time_point now = Clock::now();
  // The first call starts the first-focus grace, so time spent before the first frame does not
  // count against it.
  if (!hold.armed_at) hold.armed_at = now;
  auto why = hold.why_not_held(now);
  // Held again: the next loss will be reported anew.
  if (!why) {
    hold.lost.reset();
    hold.told = false;
    return std::nullopt;
  }
  hold.lost = std::move(why);
  // Still lost and already reported: stays quiet, though `lost` keeps the latest reason.
  if (hold.told) return std::nullopt;
  hold.told = true;
  return hold.lost;
}

}  // namespace mirupon::platform
