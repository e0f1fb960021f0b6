#pragma once
// Only in quillet-admin-bench: prints "painted {CLOCK_MONOTONIC ns} {phases JSON}" on standard
// output once the sign-in screen is in the page and a frame has been drawn after it.
#include <webkit2/webkit2.h>

namespace quillet::shell {

void install_bench_probe(WebKitUserContentManager* manager);

}  // namespace quillet::shell
