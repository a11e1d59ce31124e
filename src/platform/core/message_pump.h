#pragma once

namespace platform {

// One pass of the message pump: dispatches what is pending (including what
// those handlers post in turn, up to a bounded number of passes) and returns.
// Never blocks.
void ProcessMessages();

// Blocks until at least one event arrives, then dispatches what is pending and
// returns. Waiting loops use this instead of spinning on ProcessMessages():
// every flag they watch is set inside an event handler, so after each return
// the loop simply looks at its flags again.
void WaitMessage();

// Wakes a WaitMessage() that blocks on the GUI thread. Safe from any thread;
// whoever sets a flag that a wait watches from outside an event should call it.
void WakeMessageWait();

}  // namespace platform
