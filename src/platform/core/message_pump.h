#pragma once

class QObject;
class QEvent;

namespace platform {

// One pass of the message pump: dispatches what is pending (including what
// those handlers post in turn, up to a bounded number of passes) and returns.
// Never blocks.
void ProcessMessages();

// The pump pass of a step that finds what it needs already there (a line
// already received, say): delivers posted messages at once, and makes a full
// pass (timers, sockets, input) only when the last full pass of this pump is
// a millisecond old or more. A burst of such steps thus costs no system call,
// while the rest of the program still runs at least every millisecond.
void ProcessMessagesWhenDue();

// Blocks until at least one event arrives, then dispatches what is pending and
// returns. Waiting loops use this instead of spinning on ProcessMessages():
// every flag they watch is set inside an event handler, so after each return
// the loop simply looks at its flags again.
void WaitMessage();

// Delivers event to receiver (which takes the event) as a posted message is
// delivered, in the order of these calls. Called on the GUI thread from
// inside a pass of this pump (a socket notifier, say), the event is delivered
// at the end of that pass, so the event loop needs no wake-up for it; any
// other caller posts it. Events posted before it are delivered before it.
void PostMessageFromPump(QObject* receiver, QEvent* event);

// Wakes a WaitMessage() that blocks on the GUI thread. Safe from any thread;
// whoever sets a flag that a wait watches from outside an event should call it.
void WakeMessageWait();

}  // namespace platform
