// Placeholder translation unit for a subsystem that has no sources yet.
namespace tr { [[maybe_unused]] static int empty_unit_marker; }
