#pragma once
// The one way a page's call comes in, whichever shell carried it (the window's script message
// or the browser console's request): the command's name and the bytes of its arguments go in,
// the framed answer comes out, {"ok": value} or {"err": "message"}.
//
// The life of a call, from the page to the vault server and back. Each hop exists for one
// reason; the ones before the front door differ by shell, the rest are shared.
//
//  1. ui/src/api.ts (page, main thread): AdminApi names the command and its arguments; their
//     names and types are checked by tsc against ui/src/generated/page-contract.ts, which is
//     written from the command table. In the window it calls window.__quillet.invoke; in a
//     browser tab it posts to /ipc/{name} with the tab's token.
//  2. ui/src/bridge/invoke-script.ts (page's world): frames the call as UTF-8 bytes, refuses
//     one over the size limit, and hands it to the relay by an event. The page's own world
//     never sees window.webkit, so a script the page loads cannot post to the window.
//  3. ui/src/bridge/relay-script.ts (isolated world): the only script that can post to the
//     window's handler; posts the bytes as numbers (zeroed once read, where a string would
//     linger in the engine), a save, which holds no secret, as text, and passes the answer back.
//  4. apps/desktop/src/gtk/script_bridge.cpp (GTK main loop): reads the numbers into one
//     buffer and zeroes the engine's array; answers are handed back to the main loop, the only
//     thread that may touch the page. The browser console's hop here is
//     apps/web/src/web_bridge.cpp (an HTTP worker): the token and Host checks, the body read
//     into one wiped buffer.
//  5. apps/desktop/src/command_bridge.cpp (main loop): the frame's name and size limit, and
//     the calls named host_… that the shell answers itself (saving a file), which never reach
//     the front door.
//  6. page_frame.cpp: splits "{name length} {name} {arguments}" without copying the arguments.
//  7. This front door, answer_call (the caller's thread): the only entry both shells share.
//  8. argument_reader.cpp: reads the arguments' JSON text, moving each secret out into a
//     self-wiping string and blanking it in the text, so no reader holds a copy of the master
//     password.
//  9. executor.cpp: runs the command on the serial worker (one at a time, in arrival order,
//     so commands that change the session never race) or, for the table's background
//     commands (the sign-ins, with their key derivation, and creating a shared folder) on a
//     small pool, so that they hold up no other call; `done` runs on that worker.
// 10. command_table.cpp with arguments.cpp (worker): finds the row, reads each argument in row
//     order with its kind (the first failure answers), and calls the handler.
// 11. The handler in commands/ (worker), through session_request.hpp and commands/
//     admin_request.hpp: the session check, one request, and one token refresh and repeat
//     on "unauthorized".
// 12. core's api_client.cpp (worker, blocking): the HTTPS request to the vault server with
//     its deadline and answer-size cap.
//
// The answer goes back the same way: answer_text.cpp frames the handler's value or message,
// `done` carries it from the worker to the shell (the main loop, or the HTTP worker waiting on
// it), and the relay and the invoke script settle the page's promise by the call's id.
#include <functional>
#include <span>
#include <string>

#include "quillet/backend/executor.hpp"

namespace quillet::backend {

using FramedReply = std::function<void(std::string framed)>;

// `arguments` is the JSON text of an object of arguments; anything else (no text, an array, a
// scalar, text that is not JSON) is a bytes payload, which the table answers for itself. The
// text is changed in place (its secrets are blanked out) and may hold the master password: the
// caller wipes it. `done` runs once, on a worker thread. True when the call carried a secret.
bool answer_call(Executor& executor, std::string name, std::span<char> arguments, FramedReply done);

}  // namespace quillet::backend
