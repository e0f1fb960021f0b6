#pragma once
// The organisations the dev server can start with, each written through a Seeder.
#include "seeder.hpp"

namespace quillet::devserver {

// The demo organisation: nested tenants, people, folders, groups, devices, single sign-on,
// provisioning tokens, policies and a month of audit history, with something in every view
// that needs attention.
void seed_demo(Seeder& s);
// One organisation with only the demo administrator.
void seed_empty(Seeder& s);
// An organisation where nothing needs attention.
void seed_healthy(Seeder& s);
// 10 000 users, 1 000 organisations, 2 000 folders and 50 000 audit events.
void seed_large(Seeder& s);
// The same tree ten times over: 100 000 users, 10 000 organisations, 10 000 folders and
// 120 000 audit events.
void seed_huge(Seeder& s);

}  // namespace quillet::devserver
