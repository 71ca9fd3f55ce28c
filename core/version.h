#pragma once
// The product version. The engine, trcom, trpack and the other tools print it for
// --version, so an author can tell at a glance that their tools belong together.
// CMakeLists.txt reads the project version from this line.

namespace tr {

inline constexpr char kProductVersion[] = "0.1.0";

}  // namespace tr
