#pragma once

namespace tr::devsupport {
/// The licence notices of every library the engine links, as one UTF-8 text.
const char* licence_notices_utf8();
}
