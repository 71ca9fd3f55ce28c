#pragma once
// A bus daemon of the test's own and a fake StatusNotifierWatcher on it, for the tests of
// the notification-area icon.

#include <dbus/dbus.h>
#include <signal.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/tray.h"

namespace tr::platform::testing {

// A bus daemon of the test's own, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    if (!program_exists("dbus-daemon")) return;
    const auto out = run_for_output("dbus-daemon", {"--session", "--print-address=1", "--print-pid=1", "--fork"});
    if (!out) return;
    std::istringstream lines(*out);
    std::string pid;
    std::getline(lines, address_);
    std::getline(lines, pid);
    if (!pid.empty()) pid_ = std::stoi(pid);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool running() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = -1;
};

// The desktop's side: owns the watcher's name, records what the item sends and calls it.
// Every wait is bounded by a count of turns, each of which lets the item answer through
// `poll_item` (which polls the Tray, directly or through the engine).
class FakeWatcher {
 public:
  FakeWatcher(const std::string& address, std::function<void()> poll_item) : poll_item_(std::move(poll_item)) {
    c_ = dbus_connection_open_private(address.c_str(), nullptr);
    if (!c_ || !dbus_bus_register(c_, nullptr)) return;
    dbus_bus_add_match(c_, "type='signal',interface='org.kde.StatusNotifierItem'", nullptr);
  }
  ~FakeWatcher() {
    for (auto& r : replies_) dbus_message_unref(r.second);
    if (!c_) return;
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  bool own_name() {
    return dbus_bus_request_name(c_, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) ==
           DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  }
  bool name_has_owner(const std::string& name) { return dbus_bus_name_has_owner(c_, name.c_str(), nullptr); }

  // One turn: the item answers, the watcher reads what arrived.
  void turn() {
    if (poll_item_) poll_item_();
    dbus_connection_read_write(c_, 20);
    while (DBusMessage* m = dbus_connection_pop_message(c_)) {
      const int type = dbus_message_get_type(m);
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        // An answer to one of our calls (popping messages bypasses pending calls).
        replies_.emplace_back(dbus_message_get_reply_serial(m), m);
        continue;
      }
      const char* member = dbus_message_get_member(m);
      if (dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem")) {
        const char* s = nullptr;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID)) registered.push_back(s);
      } else if (dbus_message_is_signal(m, "org.kde.StatusNotifierItem", member ? member : "")) {
        signals.push_back(member);
      }
      dbus_message_unref(m);
    }
  }
  template <class Pred>
  bool turn_until(Pred done) {
    for (int i = 0; i < 200 && !done(); ++i) turn();
    return done();
  }

  // Calls the item and returns the answer (null when none came); the caller unrefs it.
  DBusMessage* call(const std::string& service, const char* iface, const char* method,
                    const std::function<void(DBusMessage*)>& args) {
    DBusMessage* m = dbus_message_new_method_call(service.c_str(), "/StatusNotifierItem", iface, method);
    args(m);
    dbus_uint32_t serial = 0;
    const bool sent = dbus_connection_send(c_, m, &serial);
    dbus_message_unref(m);
    if (!sent) return nullptr;
    dbus_connection_flush(c_);
    DBusMessage* reply = nullptr;
    turn_until([&] {
      for (auto it = replies_.begin(); it != replies_.end(); ++it) {
        if (it->first == serial) {
          reply = it->second;
          replies_.erase(it);
          return true;
        }
      }
      return false;
    });
    return reply;
  }
  DBusMessage* get(const std::string& service, const char* prop) {
    return call(service, "org.freedesktop.DBus.Properties", "Get", [&](DBusMessage* m) {
      const char* iface = "org.kde.StatusNotifierItem";
      dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
    });
  }
  std::optional<std::string> get_string(const std::string& service, const char* prop) {
    DBusMessage* r = get(service, prop);
    std::optional<std::string> out;
    DBusMessageIter it, v;
    if (r && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_iter_init(r, &it)) {
      dbus_message_iter_recurse(&it, &v);
      if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&v, &s);
        out = s;
      }
    }
    if (r) dbus_message_unref(r);
    return out;
  }
  bool click(const std::string& service, const char* method, dbus_int32_t x, dbus_int32_t y) {
    DBusMessage* r = call(service, "org.kde.StatusNotifierItem", method, [&](DBusMessage* m) {
      dbus_message_append_args(m, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
    });
    const bool ok = r && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (r) dbus_message_unref(r);
    return ok;
  }

  bool connected() const { return c_ != nullptr; }
  std::vector<std::string> registered, signals;

 private:
  DBusConnection* c_ = nullptr;
  std::function<void()> poll_item_;
  std::vector<std::pair<dbus_uint32_t, DBusMessage*>> replies_;
};

}  // namespace tr::platform::testing
