// Stands in for the optional animation driver libraries in tests: it loads and has the
// plug-in entry routine, and offers nothing through it. Start-up binds it when it lies in
// the game folder under the driver's names, which turns the second GPU switch on.
extern "C" void* tr_plugin_entry(unsigned) { return nullptr; }
