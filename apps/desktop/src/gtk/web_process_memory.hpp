#pragma once
// The engine's helper processes (the page's web process above all) inherit this process's
// environment. What they free should not keep what the page held: the master password typed
// into the page passes through the web process's strings.

namespace quillet::shell::gtk {

// Call before the first web view exists: the engine's allocator then hands its blocks to the
// C library's, and the C library fills each block it is given back. Only processes started
// afterwards are affected; this one has its own fill (core/wipe_on_free).
void fill_freed_memory_of_web_processes();

}  // namespace quillet::shell::gtk
