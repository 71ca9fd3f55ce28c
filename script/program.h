#pragma once
// The loaded compiled-script tables (messages, command definitions, variables, source
// names, labels, script bodies). Filled by the loaders at start-up.

namespace tr::script {

struct Program {};

}  // namespace tr::script
