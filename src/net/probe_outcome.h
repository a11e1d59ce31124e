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

  // The phases a ping goes through, in order, and how long each took (ms), or
  // -1 where it did not happen: the lookup from the start, the connect from
  // the lookup's end, the handshake from the connect's end, the wait for the
  // first byte from the end of the handshake (else of the connect).
  enum class TPhase { Lookup, Connect, Tls, FirstByte };
  static constexpr int kPhaseCount = 4;
  int32_t PhaseMs(TPhase phase) const {
    switch (phase) {
      case TPhase::Lookup:
        return LookupMs;
      case TPhase::Connect:
        return Length(LookupMs, ConnectMs);
      case TPhase::Tls:
        return Length(ConnectMs, TlsMs);
      case TPhase::FirstByte:
        return Length(TlsMs >= 0 ? TlsMs : ConnectMs, FirstByteMs);
    }
    return -1;
  }

  // The times whose phases last as given (each -1 where the phase did not
  // happen): the inverse of PhaseMs, for figures kept as lengths.
  static TProbeTimes FromPhaseLengths(int32_t lookup, int32_t connect, int32_t tls,
                                      int32_t firstByte) {
    TProbeTimes t;
    t.LookupMs = lookup;
    t.ConnectMs = lookup >= 0 && connect >= 0 ? lookup + connect : -1;
    t.TlsMs = t.ConnectMs >= 0 && tls >= 0 ? t.ConnectMs + tls : -1;
    const int32_t waitFrom = t.TlsMs >= 0 ? t.TlsMs : t.ConnectMs;
    t.FirstByteMs = waitFrom >= 0 && firstByte >= 0 ? waitFrom + firstByte : -1;
    return t;
  }

 private:
  static int32_t Length(int32_t from, int32_t to) {
    return from >= 0 && to >= from ? to - from : -1;
  }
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
