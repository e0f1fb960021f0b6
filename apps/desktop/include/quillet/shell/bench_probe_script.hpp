#pragma once
// The start-up probe of quillet-admin-bench, injected in a world of its own. Its source is
// TypeScript, ui/src/bridge/bench-probe.ts; the build embeds what it builds from it, in a library
// only the benchmark window (and the test of the embedded scripts) links.
#include <string_view>

namespace quillet::shell {

// Posts the sign-in screen's start-up phases, as JSON text, to the quilletBench handler once a
// frame holding the screen has been drawn.
extern const std::string_view kBenchProbeScript;

}  // namespace quillet::shell
