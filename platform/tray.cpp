// The StatusNotifierItem: one private connection to the session bus, answered by polling.

#include "platform/tray.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tr::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kPeer = "org.freedesktop.DBus.Peer";
// The bus daemon answers at once; a second is plenty and keeps a stuck bus from hanging
// the frame step.
constexpr int kBusTimeoutMs = 1000;

// This is the reply to Introspect. It describes the same properties and methods that
// append_property and handle_call answer.
constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n  <signal name=\"NewIcon\"/>\n  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// GetAll emits the properties in this order. Every name here must be one that append_property
// handles, or its dictionary entry gets no value.
constexpr const char* kPropertyNames[] = {
    "Category",          "Id",          "Title",      "Status",          "WindowId",
    "IconName",          "IconPixmap",  "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
    "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu",
};

// This counter is shared by every Tray in the process, so each one asks for a different bus name.
// fetch_add(1) + 1 makes the first name end in 1.
std::atomic<int> g_item_count{0};

void append_string(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// a(iiay): no picture, or one.
void append_pixmaps(DBusMessageIter* it, const TrayPixmap* pixmap) {
  // The array is empty when there is no picture or either size is zero.
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &array);
  if (pixmap && pixmap->width > 0 && pixmap->height > 0) {
    const std::vector<std::uint8_t> argb = tray_argb32(*pixmap);
    DBusMessageIter entry, bytes;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
    const dbus_int32_t w = pixmap->width, h = pixmap->height;
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &w);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &h);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
    const unsigned char* data = argb.data();
    dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(argb.size()));
    dbus_message_iter_close_container(&entry, &bytes);
    dbus_message_iter_close_container(&array, &entry);
  }
  dbus_message_iter_close_container(it, &array);
}

}  // namespace

// The result is always width*height*4 bytes. Too short an input yields all zeros. Otherwise each
// BGRA pixel is reversed into A, R, G, B byte order, so 10, 20, 30, 255 becomes 255, 30, 20, 10.
std::vector<std::uint8_t> tray_argb32(const TrayPixmap& pixmap) {
  const std::size_t n = static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height);
  std::vector<std::uint8_t> out(n * 4);
  if (pixmap.bgra.size() < n * 4) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &pixmap.bgra[i * 4];
    out[i * 4 + 0] = p[3];
    out[i * 4 + 1] = p[2];
    out[i * 4 + 2] = p[1];
    out[i * 4 + 3] = p[0];
  }
  return out;
}

struct Tray::State {
  std::string address;
  DBusConnection* connection = nullptr;
  std::string name;  // our bus name while shown
  bool shown = false;
  std::string tooltip;
  bool has_pixmap = false;
  TrayPixmap pixmap;
  std::string last_error;
  std::vector<TrayClickEvent> clicks;

  // A call to the bus daemon, waited for (at most kBusTimeoutMs). Null on failure.
  DBusMessage* call_bus(const char* method, const char* arg, int extra_type = DBUS_TYPE_INVALID,
                        const void* extra = nullptr) {
    DBusMessage* m = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method);
    if (!m) return nullptr;
    // DBUS_TYPE_INVALID ends the argument list. When `extra_type` is left at its default, only the
    // string is sent (NameHasOwner, ReleaseName); RequestName adds its flags.
    dbus_message_append_args(m, DBUS_TYPE_STRING, &arg, extra_type, extra, DBUS_TYPE_INVALID);
    DBusError err;
    dbus_error_init(&err);
    // The call blocks for at most kBusTimeoutMs. The caller owns and must unref a non-null reply.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, m, kBusTimeoutMs, &err);
    dbus_message_unref(m);
    if (!reply) {
      last_error = std::string(method) + ": " + (err.message ? err.message : "no answer");
      dbus_error_free(&err);
    }
    return reply;
  }

  // This is a no-op once connected, so show can call it every time.
  bool connect() {
    if (connection) return true;
    // A bus address given to the constructor is used as it is; otherwise the session bus is looked
    // up below.
    std::string where = address;
    if (where.empty()) {
      // The session bus as the desktop announces it, or its usual socket. Never the
      // X11 auto-launch: a game must not start a bus daemon of its own.
      if (auto env = platform::getenv("DBUS_SESSION_BUS_ADDRESS"); env && !env->empty()) {
        where = *env;
      } else if (const std::string socket = runtime_dir() + "/bus"; runtime_dir() != "/tmp" && exists(socket)) {
        where = "unix:path=" + socket;
      } else {
        last_error = "no session bus";
        return false;
      }
    }
    DBusError err;
    dbus_error_init(&err);
    // A private connection is shared with no other user of libdbus, and libdbus requires such a
    // connection to be closed before its last unref, as done here and in disconnect.
    connection = dbus_connection_open_private(where.c_str(), &err);
    // A private connection is not registered with the bus daemon on its own. Without the Hello
    // done by dbus_bus_register, it has no unique name and cannot own names.
    if (connection && !dbus_bus_register(connection, &err)) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
    if (!connection) {
      last_error = std::string("session bus: ") + (err.message ? err.message : "cannot connect");
      dbus_error_free(&err);
      return false;
    }
    // Losing the bus then shows up as the Disconnected signal handled in handle, not as the end of
    // the process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // A watcher that starts (again) later gets the shown item registered anew.
    dbus_bus_add_match(connection,
                       "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                       nullptr);
    return true;
  }

  void disconnect() {
    if (!connection) return;
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
    // A bus name dies with its connection, so the item counts as hidden, and a later show starts
    // over with a new name.
    shown = false;
    name.clear();
  }

  bool watcher_present() {
    DBusMessage* reply = call_bus("NameHasOwner", kWatcherName);
    if (!reply) return false;
    dbus_bool_t has = FALSE;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    // A failed NameHasOwner call also returns false, with last_error already set by call_bus.
    if (!has) last_error = "no StatusNotifierWatcher on the session bus";
    return has != FALSE;
  }

  // Tells the watcher about the item; its answer is not waited for.
  void register_with_watcher() {
    DBusMessage* m = dbus_message_new_method_call(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem");
    if (!m) return;
    const char* n = name.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
    // With no reply expected, the watcher's answer is not awaited and the frame step never blocks
    // on it.
    dbus_message_set_no_reply(m, TRUE);
    dbus_connection_send(connection, m, nullptr);
    dbus_message_unref(m);
  }

  void signal(const char* member) {
    DBusMessage* m = dbus_message_new_signal(kItemPath, kItemInterface, member);
    if (!m) return;
    dbus_connection_send(connection, m, nullptr);
    dbus_message_unref(m);
  }

  // The value of one property in a variant; false for a name the item does not have.
  bool append_property(DBusMessageIter* it, std::string_view prop) {
    DBusMessageIter v;
    auto string_value = [&](const std::string& s) {
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &v);
      append_string(&v, s);
      dbus_message_iter_close_container(it, &v);
    };
    if (prop == "Category") string_value("ApplicationStatus");
    else if (prop == "Id") string_value("tavren");
    else if (prop == "Title") string_value(tooltip);
    else if (prop == "Status") string_value("Active");
    else if (prop == "IconName") string_value(has_pixmap ? std::string() : std::string(kTrayDefaultIconName));
    else if (prop == "OverlayIconName" || prop == "AttentionIconName" || prop == "AttentionMovieName") string_value("");
    else if (prop == "WindowId") {
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "i", &v);
      const dbus_int32_t zero = 0;
      dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &zero);
      dbus_message_iter_close_container(it, &v);
    } else if (prop == "ItemIsMenu") {
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "b", &v);
      const dbus_bool_t no = FALSE;
      dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &no);
      dbus_message_iter_close_container(it, &v);
    } else if (prop == "IconPixmap" || prop == "OverlayIconPixmap" || prop == "AttentionIconPixmap") {
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a(iiay)", &v);
      // Only IconPixmap can carry the picture; the overlay and attention pixmaps are always empty
      // arrays.
      append_pixmaps(&v, prop == "IconPixmap" && has_pixmap ? &pixmap : nullptr);
      dbus_message_iter_close_container(it, &v);
    } else if (prop == "ToolTip") {
      // (icon name, icon pictures, title, description)
      DBusMessageIter tip;
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "(sa(iiay)ss)", &v);
      dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &tip);
      append_string(&tip, "");
      append_pixmaps(&tip, nullptr);
      append_string(&tip, tooltip);
      append_string(&tip, "");
      dbus_message_iter_close_container(&v, &tip);
      dbus_message_iter_close_container(it, &v);
    } else {
      return false;
    }
    return true;
  }

  void reply_error(DBusMessage* call, const char* error, const char* text) {
    // A caller that asked for no reply gets no error either.
    if (dbus_message_get_no_reply(call)) return;
    if (DBusMessage* r = dbus_message_new_error(call, error, text)) {
      dbus_connection_send(connection, r, nullptr);
      dbus_message_unref(r);
    }
  }

  // This takes ownership of `reply`: it is unreffed whether or not it is sent, and a null reply,
  // from failed allocation, is ignored.
  void send_reply(DBusMessage* call, DBusMessage* reply) {
    if (!reply) return;
    if (!dbus_message_get_no_reply(call)) dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
  }

  void handle_properties(DBusMessage* call, const char* member) {
    const char* iface = nullptr;
    const char* prop = nullptr;
    if (std::strcmp(member, "Get") == 0 &&
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID)) {
      DBusMessage* r = dbus_message_new_method_return(call);
      if (!r) return;
      DBusMessageIter it;
      dbus_message_iter_init_append(r, &it);
      // Another interface, or an unknown property name, discards the half-built reply and answers
      // UnknownProperty.
      if (std::strcmp(iface, kItemInterface) != 0 || !append_property(&it, prop)) {
        dbus_message_unref(r);
        reply_error(call, "org.freedesktop.DBus.Error.UnknownProperty", prop);
        return;
      }
      send_reply(call, r);
    } else if (std::strcmp(member, "GetAll") == 0 &&
               dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID)) {
      DBusMessage* r = dbus_message_new_method_return(call);
      if (!r) return;
      DBusMessageIter it, dict;
      dbus_message_iter_init_append(r, &it);
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
      // GetAll on any other interface answers an empty dictionary rather than an error.
      if (std::strcmp(iface, kItemInterface) == 0) {
        for (const char* p : kPropertyNames) {
          DBusMessageIter entry;
          dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
          dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &p);
          append_property(&entry, p);
          dbus_message_iter_close_container(&dict, &entry);
        }
      }
      dbus_message_iter_close_container(&it, &dict);
      send_reply(call, r);
    } else if (std::strcmp(member, "Set") == 0) {
      reply_error(call, "org.freedesktop.DBus.Error.PropertyReadOnly", "the item's properties are read-only");
    } else {
      reply_error(call, DBUS_ERROR_UNKNOWN_METHOD, member);
    }
  }

  void handle_call(DBusMessage* m) {
    const char* path = dbus_message_get_path(m);
    const char* iface = dbus_message_get_interface(m);
    const char* member = dbus_message_get_member(m);
    if (!member) return;
    // Peer is checked before the path, so Ping is answered at any path and even while the item is
    // hidden.
    if (iface && std::strcmp(iface, kPeer) == 0) {
      if (std::strcmp(member, "Ping") == 0) send_reply(m, dbus_message_new_method_return(m));
      else reply_error(m, DBUS_ERROR_UNKNOWN_METHOD, member);
      return;
    }
    // While hidden, every call to the item other than Peer is answered as if the object did not
    // exist.
    if (!path || std::strcmp(path, kItemPath) != 0 || !shown) {
      reply_error(m, "org.freedesktop.DBus.Error.UnknownObject", path ? path : "");
      return;
    }
    // A call without an interface is first tried as an item method, then falls through to
    // Introspect below.
    if (!iface || std::strcmp(iface, kItemInterface) == 0) {
      const bool activate = std::strcmp(member, "Activate") == 0;
      const bool secondary = std::strcmp(member, "SecondaryActivate") == 0;
      const bool context = std::strcmp(member, "ContextMenu") == 0;
      if (activate || secondary || context) {
        dbus_int32_t x = 0, y = 0;
        if (!dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID)) {
          reply_error(m, DBUS_ERROR_INVALID_ARGS, "two integers expected");
          return;
        }
        // Clicks are only queued here; the caller receives them from poll, and hide discards any
        // not yet collected.
        clicks.push_back({activate ? TrayClick::kActivate : secondary ? TrayClick::kSecondaryActivate
                                                                      : TrayClick::kContextMenu,
                          x, y});
        send_reply(m, dbus_message_new_method_return(m));
        return;
      }
      if (std::strcmp(member, "Scroll") == 0) {  // the engine has no use for it
        send_reply(m, dbus_message_new_method_return(m));
        return;
      }
      // A member named with the item interface that is not one of its methods ends here. Only
      // calls with no interface go on to the checks below.
      if (iface) {
        reply_error(m, DBUS_ERROR_UNKNOWN_METHOD, member);
        return;
      }
    }
    if (iface && std::strcmp(iface, kProperties) == 0) {
      handle_properties(m, member);
    } else if ((!iface || std::strcmp(iface, kIntrospectable) == 0) && std::strcmp(member, "Introspect") == 0) {
      DBusMessage* r = dbus_message_new_method_return(m);
      if (r) dbus_message_append_args(r, DBUS_TYPE_STRING, &kIntrospection, DBUS_TYPE_INVALID);
      send_reply(m, r);
    } else {
      reply_error(m, DBUS_ERROR_UNKNOWN_METHOD, member);
    }
  }

  void handle(DBusMessage* m) {
    switch (dbus_message_get_type(m)) {
      case DBUS_MESSAGE_TYPE_METHOD_CALL: handle_call(m); break;
      case DBUS_MESSAGE_TYPE_SIGNAL:
        if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
          const char *n = nullptr, *old_owner = nullptr, *new_owner = nullptr;
          if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &n, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                                    &new_owner, DBUS_TYPE_INVALID) &&
              std::strcmp(n, kWatcherName) == 0 && new_owner[0] != '\0' && shown) {
            register_with_watcher();
          }
        } else if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) {
          last_error = "the session bus went away";
          // Disconnecting clears the connection, which stops the message loop in poll.
          disconnect();
        }
        break;
      case DBUS_MESSAGE_TYPE_ERROR:
        // The watcher refused the item (our own calls are the only ones with answers).
        if (const char* e = dbus_message_get_error_name(m)) last_error = e;
        break;
      default: break;
    }
  }
};

// The constructor only stores the address; the bus is first reached in show.
Tray::Tray(std::string bus_address) : s_(std::make_unique<State>()) { s_->address = std::move(bus_address); }

Tray::~Tray() {
  // hide must run while the connection still exists, so the name is released before disconnecting.
  hide();
  s_->disconnect();
}

bool Tray::show(std::string_view tooltip_utf8, const TrayPixmap* icon) {
  State& s = *s_;
  if (!s.connect()) return false;
  // The comparison runs against the previous state before it is overwritten. For example, going
  // from no picture to a picture, or changing one pixel of it, counts as an icon change.
  const bool icon_changed = (icon != nullptr) != s.has_pixmap || (icon && (icon->width != s.pixmap.width ||
                                                                          icon->height != s.pixmap.height ||
                                                                          icon->bgra != s.pixmap.bgra));
  const bool tip_changed = s.tooltip != tooltip_utf8;
  s.tooltip = std::string(tooltip_utf8);
  s.has_pixmap = icon != nullptr;
  s.pixmap = icon ? *icon : TrayPixmap{};
  // An item already shown keeps its name and registration; only the change signals go out.
  if (s.shown) {
    // Modify: the host reads the properties again when told they changed.
    if (icon_changed) s.signal("NewIcon");
    if (tip_changed) {
      s.signal("NewTitle");
      s.signal("NewToolTip");
    }
    dbus_connection_flush(s.connection);
    return true;
  }
  // Without a watcher no host could show the item, so no bus name is taken.
  if (!s.watcher_present()) return false;
  // Add: own the item's name, then tell the watcher.
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_item_count.fetch_add(1) + 1);
  // With DBUS_NAME_FLAG_DO_NOT_QUEUE, a name already owned fails at once instead of leaving this
  // connection waiting in the owner queue.
  const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
  DBusMessage* reply = s.call_bus("RequestName", name.c_str(), DBUS_TYPE_UINT32, &flags);
  if (!reply) return false;
  dbus_uint32_t result = 0;
  dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID);
  dbus_message_unref(reply);
  if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    s.last_error = "the bus name " + name + " is taken";
    return false;
  }
  s.name = name;
  s.shown = true;
  s.register_with_watcher();
  dbus_connection_flush(s.connection);
  return true;
}

void Tray::hide() {
  State& s = *s_;
  if (!s.shown || !s.connection) return;
  // The watcher drops an item whose name goes away.
  if (DBusMessage* reply = s.call_bus("ReleaseName", s.name.c_str())) dbus_message_unref(reply);
  s.shown = false;
  s.name.clear();
  s.clicks.clear();
}

bool Tray::shown() const { return s_->shown; }

std::vector<TrayClickEvent> Tray::poll() {
  State& s = *s_;
  if (!s.connection) return {};
  // A timeout of 0 moves whatever is ready without blocking the frame step. False means the
  // connection has closed.
  if (!dbus_connection_read_write(s.connection, 0)) {
    s.last_error = "the session bus went away";
    s.disconnect();
    return {};
  }
  // The loop checks the connection again each time, because handling a Disconnected signal closes
  // it partway through.
  while (s.connection) {
    DBusMessage* m = dbus_connection_pop_message(s.connection);
    if (!m) break;
    s.handle(m);
    dbus_message_unref(m);
  }
  // The flush sends the replies and errors queued while handling this batch.
  if (s.connection) dbus_connection_flush(s.connection);
  // The queued clicks are handed out and the queue is left empty, so each click is returned once.
  return std::exchange(s.clicks, {});
}

const std::string& Tray::last_error() const { return s_->last_error; }
// The name is empty while the item is not shown.
const std::string& Tray::service_name() const { return s_->name; }

}  // namespace tr::platform
