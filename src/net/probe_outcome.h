#pragma once

#include <QString>
#include <cstdint>

// Milliseconds from the start of TagHTTP::Get to the end of each phase; -1 where the phase was not
// reached (TlsMs stays -1 for a plain http ping, which has no handshake).
struct TProbeTimes {
  int32_t LookupMs = -1;
  int32_t ConnectMs = -1;
  int32_t TlsMs = -1;
  int32_t FirstByteMs = -1;
  int32_t EndMs = -1;
};

// How one exchange of a probe ended. An expected failure (a refused port, an
// unknown host, a time-out, a cancel) is a value of this type, never an
// exception.
struct TProbeOutcome {
  enum class TKind { Success, Failure, TimedOut, Canceled };
  TKind Kind = TKind::Success;
  int Code = 0;  // the error number of a failure (the error table's number), 0 otherwise
  QString Text;  // the text as the OnError handler left it; empty on success
  TProbeTimes Times;

  bool Succeeded() const { return Kind == TKind::Success; }
};
