#pragma once

// `vimble --headless`: the ping run without a display. The same model as the
// window's, under a QCoreApplication (no platform plugin, no window, no tray),
// started at once; every log line, a status line after each ping and the
// connection notices go to standard output, each line stamped with the local
// time. count > 0 ends the run after that many finished pings. Returns the
// exit status: 0 after a success (or a stop on request, or Stop After), 1
// when none of the counted pings succeeded or "Kill Vimble after 10 Errors"
// ended the run.
int RunHeadless(int argc, char** argv, int count);
