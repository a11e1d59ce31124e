#include "net/tag_socket.h"

#include <QEvent>
#include <algorithm>
#include <cstring>

#include "net/error_texts.h"
#include "net/tls_context.h"
#include "net/tls_session.h"
#include "platform/core/clock.h"
#include "platform/core/window_message.h"

namespace {

// Carriage returns right after a line of the longest length still belong to
// its line end.
constexpr int kCarriageReturnSlack = 2;

QString AddressText(const platform::TInetAddress& address) {
  return QString::fromStdString(platform::InetNtop(address));
}

// Orders the addresses for the connect race: the resolver's order within each
// family, the families taking turns, starting with the family of the first.
std::vector<platform::TInetAddress> Interleaved(const std::vector<platform::TInetAddress>& found) {
  std::vector<platform::TInetAddress> first, other, result;
  for (const platform::TInetAddress& a : found) {
    (a.family == found.front().family ? first : other).push_back(a);
  }
  for (size_t i = 0; i < first.size() || i < other.size(); ++i) {
    if (i < first.size()) result.push_back(first[i]);
    if (i < other.size()) result.push_back(other[i]);
  }
  return result;
}

bool IsNoneAddress(const platform::TInetAddress& address) {
  uint32_t v4 = 0;
  std::memcpy(&v4, address.bytes, 4);
  return address.family == AF_INET && v4 == INADDR_NONE;
}

}  // namespace

// The hidden window: receives the three notification messages on the GUI
// thread and hands them to its component.
class TagSocket::TNotifyWindow : public QObject {
 public:
  explicit TNotifyWindow(TagSocket* owner) : owner_(owner) {}

  bool event(QEvent* e) override {
    if (e->type() == platform::TWindowMessage::EventType() &&
        owner_->WndProc(*static_cast<platform::TWindowMessage*>(e))) {
      return true;
    }
    return QObject::event(e);
  }

 private:
  TagSocket* owner_;
};

TagSocket::TagSocket(QObject* owner)
    : QObject(owner),
      notifyWindow_(std::make_unique<TNotifyWindow>(this)),
      timeOutTimer_(new platform::TTimer(this, 1000)),
      staggerTimer_(new platform::TTimer(this, kConnectStaggerMs)) {
  timeOutTimer_->OnTimer = [this] { TimeOutTimerTimer(); };
  staggerTimer_->OnTimer = [this] {
    staggerTimer_->SetEnabled(false);
    staggerDue_ = true;
  };
}

TagSocket::~TagSocket() {
  // No more notifications, and no lookup may write into this object any more.
  notifyWindow_.reset();
  DropPendingRequest();
  DropAttempts();
  // A socket still open is released here; its events would reach nobody, so
  // none are fired.
  if (socketHandle_ != platform::INVALID_SOCKET) {
    platform::closesocket(socketHandle_);
    socketHandle_ = platform::INVALID_SOCKET;
  }
  for (; startupCount_ > 0; --startupCount_) platform::WSACleanup();
}

bool TagSocket::WndProc(platform::TWindowMessage& message) {
  const uint16_t error = platform::WSAGETSELECTERROR(message.LParam);
  switch (message.Msg) {
    case kHostLookupMessage:
    case kServiceLookupMessage:
      // A result that was cancelled or belongs to an earlier request is late.
      if (pendingRequest_ == 0 || message.WParam != pendingRequest_) return true;
      if (message.Msg == kHostLookupMessage) {
        hostLookupDone_ = true;
      } else {
        serviceLookupDone_ = true;
      }
      notifyError_ = error;
      notifyFailed_ = error != 0;
      return true;
    case kSocketMessage: {
      const auto socket = static_cast<platform::SOCKET>(message.WParam);
      if (racing_ && platform::WSAGETSELECTEVENT(message.LParam) == platform::FD_CONNECT) {
        // The outcome of one attempt of the connect race: a failure moves the
        // race on; only the first success counts as the connect.
        auto it = std::find_if(attempts_.begin(), attempts_.end(),
                               [socket](const TAttempt& a) { return a.Socket == socket; });
        if (it == attempts_.end() || it->Failed) return true;
        if (error != 0) {
          it->Failed = true;
          lastConnectError_ = error;
          attemptFailed_ = true;
          return true;
        }
        if (winner_ == platform::INVALID_SOCKET) winner_ = socket;
      }
      // Left in the queue by a socket closed since, or from an attempt that
      // lost the race (the socket Open created included, once another won).
      const platform::SOCKET current =
          winner_ != platform::INVALID_SOCKET ? winner_ : socketHandle_;
      if (socket == platform::INVALID_SOCKET || socket != current) {
        return true;
      }
      ++socketEvents_;
      notifyError_ = error;
      notifyFailed_ = error != 0;
      if (error == 0) {
        switch (platform::WSAGETSELECTEVENT(message.LParam)) {
          case platform::FD_READ:
            dataReady_ = true;
            break;
          case platform::FD_WRITE:
            writeReady_ = true;
            break;
          case platform::FD_CONNECT:
            connected_ = true;
            break;
          case platform::FD_CLOSE:
            peerClosed_ = true;
            break;
          default:
            break;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

void TagSocket::ArmCountdown() {
  if (phaseDepth_ > 0) return;
  timeOutTimer_->SetEnabled(true);
  countdown_ = timeOut_;
}

void TagSocket::StopCountdown() {
  if (phaseDepth_ > 0) return;
  timeOutTimer_->SetEnabled(false);
}

void TagSocket::BeginPhaseCountdown() {
  if (phaseDepth_ == 0) {
    // A countdown left running by a step outside the phase starts afresh: the
    // phase gets its whole TimeOut.
    timeOutTimer_->SetEnabled(false);
    ArmCountdown();
  }
  ++phaseDepth_;
}

void TagSocket::EndPhaseCountdown() {
  if (phaseDepth_ == 0) return;  // a report has ended it already
  --phaseDepth_;
  StopCountdown();
}

void TagSocket::EndAllPhases() {
  phaseDepth_ = 0;
  StopCountdown();
}

void TagSocket::TimeOutTimerTimer() {
  --countdown_;
  if (countdown_ != 0) return;
  if (pendingRequest_ != 0) {
    platform::WSACancelAsyncRequest(pendingRequest_);
    pendingRequest_ = 0;
  }
  // Stopped also inside a phase: the time-out has come, nothing is left to
  // count.
  timeOutTimer_->SetEnabled(false);
  timedOut_ = true;
}

void TagSocket::DropPendingRequest() {
  if (pendingRequest_ != 0) platform::WSACancelAsyncRequest(pendingRequest_);
  pendingRequest_ = 0;
}

bool TagSocket::Fail(TProbeOutcome::TKind kind, int code, QString text) {
  EndAllPhases();
  if (OnError) OnError(this, text);
  // The first failure ends the exchange; a report after it (from a handler
  // that runs a step again) does not replace it.
  if (!Failed()) {
    failure_.Kind = kind;
    failure_.Code = kind == TProbeOutcome::TKind::Failure ? code : 0;
    failure_.Text = text;
  }
  return false;
}

bool TagSocket::ReportError(int code, const QString& first, const QString& second) {
  return Fail(TProbeOutcome::TKind::Failure, code, ErrorText(code).arg(first, second));
}

bool TagSocket::ReportError(int code, const QString& argument) {
  return Fail(TProbeOutcome::TKind::Failure, code, ErrorText(code).arg(argument));
}

bool TagSocket::ReportError(int code) {
  return Fail(TProbeOutcome::TKind::Failure, code, ErrorText(code));
}

bool TagSocket::ReportTimeOut() {
  Fail(TProbeOutcome::TKind::TimedOut, 0, LoadText(smTimedOut));
  // What a time-out left of the exchange is nobody's answer.
  Close();
  return false;
}

void TagSocket::ReportCancel() {
  EndAllPhases();
  QString text = LoadText(smCanceled);
  if (OnError) OnError(this, text);
  cancelText_ = text;
}

bool TagSocket::RefuseSetting(int code) {
  QString text = ErrorText(code);
  if (OnError) OnError(this, text);
  return false;
}

TProbeOutcome TagSocket::Outcome() const {
  TProbeOutcome outcome = failure_;
  if (!Failed() && canceled_) {
    outcome.Kind = TProbeOutcome::TKind::Canceled;
    outcome.Text = cancelText_;
  }
  outcome.Times = times_;
  return outcome;
}

int32_t TagSocket::ElapsedMs() const {
  return static_cast<int32_t>(platform::GetTickCount() - startTick_);
}

void TagSocket::NoteReceived(int count) {
  if (count > 0 && times_.FirstByteMs < 0) times_.FirstByteMs = ElapsedMs();
}

void TagSocket::ResetState() {
  canceled_ = false;
  timedOut_ = false;
  notifyFailed_ = false;
  hostLookupDone_ = false;
  serviceLookupDone_ = false;
  connected_ = false;
  dataReady_ = false;
  writeReady_ = false;
  peerClosed_ = false;
  DropPendingRequest();
  winner_ = platform::INVALID_SOCKET;
  phaseDepth_ = 0;
  lineBytes_ = 0;
  lineCutByClose_ = false;
  unfinishedLine_.clear();
  inBuffer_.clear();
  inStart_ = 0;
  tls_.reset();
  failure_ = TProbeOutcome();
  cancelText_.clear();
  times_ = TProbeTimes();
  startTick_ = platform::GetTickCount();
}

bool TagSocket::Open() {
  if (Failed()) return false;
  if (OnOpen) OnOpen(this);
  if (server_.isEmpty()) return ReportError(smServerRequired);
  // A port that is there but unusable fails at once, before any lookup: it
  // must never be cut down to another port, nor replaced by the default one.
  const TServerParts parts = SplitServer(server_);
  uint16_t port = 0;
  if (parts.HasPort && !parts.PortText.isEmpty() && !ParsePort(parts.PortText, port)) {
    return ReportError(smInvalidPort, parts.PortText);
  }
  platform::WSADATA data;
  if (platform::WSAStartup(0x0101, &data) != 0) return ReportError(smInvalidWinsock);
  ++startupCount_;
  if (!ResolveHost() || !ResolvePort()) return false;
  if (!canceled_) times_.LookupMs = ElapsedMs();
  // A socket left open by a caller that skipped Close is not leaked.
  if (socketHandle_ != platform::INVALID_SOCKET) platform::closesocket(socketHandle_);
  // The family of the first address to try (IPv4 when a cancel left none).
  socketHandle_ =
      platform::socket(remoteAddress_.family == AF_INET6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (socketHandle_ == platform::INVALID_SOCKET) return ReportError(platform::WSAGetLastError());
  return true;
}

bool TagSocket::ResolveHost() {
  const TServerParts parts = SplitServer(server_);
  const QByteArray host = parts.Host.toUtf8();
  lookedUp_ = false;
  addresses_.clear();
  // An address needs no lookup: dotted IPv4 as inet_addr reads it, or IPv6.
  platform::TInetAddress literal;
  const uint32_t v4 = parts.Bracketed ? INADDR_NONE : platform::inet_addr(host.constData());
  if (v4 != INADDR_NONE) {
    literal.family = AF_INET;
    std::memcpy(literal.bytes, &v4, 4);
  } else if (!host.contains(':') || !platform::InetPton(host.toStdString(), literal) ||
             literal.family != AF_INET6) {
    literal.family = 0;
  }
  if (literal.family != 0) {
    remoteAddress_ = literal;
    addresses_ = {literal};
    return true;
  }
  // Brackets around anything but an IPv6 address make no host name: no
  // lookup is asked for it.
  if (host.contains('[') || host.contains(']')) return ReportError(platform::WSAHOST_NOT_FOUND);

  pendingRequest_ = platform::WSAAsyncGetAddrsByName(
      notifyWindow_.get(), kHostLookupMessage, host.constData(), hostEntry_, sizeof(hostEntry_));
  if (pendingRequest_ == 0) return ReportError(platform::WSAGetLastError());
  ArmCountdown();
  WaitUntil([this] { return hostLookupDone_ || timedOut_ || canceled_; });
  StopCountdown();
  DropPendingRequest();
  if (notifyFailed_) return ReportError(notifyError_);
  if (timedOut_) return ReportTimeOut();
  if (canceled_) {
    ReportCancel();
    return true;
  }
  platform::ProcessMessages();
  const auto* entry = reinterpret_cast<const platform::hostaddrs*>(hostEntry_);
  std::vector<platform::TInetAddress> found;
  for (int32_t i = 0; i < entry->h_count; ++i) {
    // The all-ones IPv4 address cannot be told from inet_addr's failure.
    if (!IsNoneAddress(entry->h_addrs[i])) found.push_back(entry->h_addrs[i]);
  }
  if (entry->h_count > 0) hostAddress_ = AddressText(entry->h_addrs[0]);
  if (found.empty()) return ReportError(smResolveError);
  addresses_ = Interleaved(found);
  remoteAddress_ = addresses_.front();
  lookedUp_ = true;
  return true;
}

bool TagSocket::ResolvePort() {
  // Open has refused a port text that is there but no valid port, so 0 means
  // no port (or an empty one).
  const auto port = static_cast<uint16_t>(PortPart());
  if (port != 0) {
    remotePort_ = port;
    return true;
  }
  if (serviceName_.isEmpty()) return ReportError(smServiceRequired);
  if (canceled_) ReportCancel();

  const QByteArray service = serviceName_.toUtf8();
  pendingRequest_ = platform::WSAAsyncGetServByName(notifyWindow_.get(), kServiceLookupMessage,
                                                    service.constData(), "tcp", serviceEntry_,
                                                    sizeof(serviceEntry_));
  if (pendingRequest_ == 0) {
    remotePort_ = defaultPort_;
    return true;
  }
  ArmCountdown();
  WaitUntil([this] { return serviceLookupDone_ || canceled_ || timedOut_; });
  StopCountdown();
  DropPendingRequest();
  // A service that cannot be found is no error: the default port serves. A
  // time-out here ends the next wait at once (in Connect).
  if (notifyFailed_ || timedOut_) {
    remotePort_ = defaultPort_;
    return true;
  }
  if (canceled_) {
    ReportCancel();
    return true;
  }
  const auto* entry = reinterpret_cast<const platform::servent*>(serviceEntry_);
  remotePort_ = ntohs(static_cast<uint16_t>(entry->s_port));
  return true;
}

bool TagSocket::Connect() {
  if (Failed()) return false;
  if (canceled_) ReportCancel();
  // This step waits for the outcome of its own connect notifications; an
  // earlier lookup's failure must not end it.
  notifyFailed_ = false;
  attempts_.clear();
  winner_ = platform::INVALID_SOCKET;
  attemptFailed_ = false;
  staggerDue_ = false;
  lastConnectError_ = 0;
  racing_ = true;
  // One countdown for the whole race. While canceled, nothing of this step
  // fails: the exchange just runs out.
  ArmCountdown();
  size_t next = 0;
  if (addresses_.empty()) addresses_ = {remoteAddress_};
  StartAttempt(next++);
  for (;;) {
    WaitUntil(
        [this] { return connected_ || canceled_ || timedOut_ || attemptFailed_ || staggerDue_; });
    if (connected_ || canceled_ || timedOut_) break;
    const bool startNext = attemptFailed_ || staggerDue_;
    attemptFailed_ = false;
    staggerDue_ = false;
    if (startNext && next < addresses_.size()) {
      StartAttempt(next++);
    } else if (std::all_of(attempts_.begin(), attempts_.end(),
                           [](const TAttempt& a) { return a.Failed; })) {
      break;  // every address has failed
    }
  }
  racing_ = false;
  staggerTimer_->SetEnabled(false);
  StopCountdown();
  if (canceled_) {
    DropAttempts();
    ReportCancel();
    return true;
  }
  if (timedOut_ || !connected_) {
    DropAttempts();
    if (timedOut_) return ReportTimeOut();
    // Refused or unreachable everywhere: the last failure's own code says why.
    return ReportError(lastConnectError_);
  }
  // The winner becomes the exchange's socket; the socket Open created is
  // closed quietly when another attempt won.
  for (const TAttempt& a : attempts_) {
    if (a.Socket == winner_) remoteAddress_ = a.Address;
  }
  if (winner_ != socketHandle_) {
    platform::closesocket(socketHandle_);
    socketHandle_ = winner_;
  }
  DropAttempts();
  if (lookedUp_) hostAddress_ = AddressText(remoteAddress_);
  times_.ConnectMs = ElapsedMs();
  return true;
}

void TagSocket::StartAttempt(size_t index) {
  const platform::TInetAddress& address = addresses_[index];
  const platform::SOCKET s =
      index == 0 ? socketHandle_ : platform::socket(address.family, SOCK_STREAM, 0);
  attempts_.push_back(TAttempt{s, address});
  TAttempt& attempt = attempts_.back();
  sockaddr_storage storage;
  const int length = platform::MakeSockAddr(address, remotePort_, storage);
  bool failed = s == platform::INVALID_SOCKET;
  if (!failed) {
    failed =
        platform::WSAAsyncSelect(s, notifyWindow_.get(), kSocketMessage,
                                 platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT |
                                     platform::FD_CLOSE) == platform::SOCKET_ERROR;
  }
  if (!failed && platform::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) ==
                     platform::SOCKET_ERROR) {
    failed = platform::WSAGetLastError() != platform::WSAEWOULDBLOCK;
  }
  if (failed) {
    // Failing at once moves the race on at once.
    lastConnectError_ = platform::WSAGetLastError();
    attempt.Failed = true;
    attemptFailed_ = true;
    return;
  }
  // The next address gets its turn when this one has not answered in time.
  staggerTimer_->SetEnabled(false);
  staggerTimer_->SetEnabled(true);
}

void TagSocket::DropAttempts() {
  for (const TAttempt& a : attempts_) {
    if (a.Socket != socketHandle_ && a.Socket != platform::INVALID_SOCKET) {
      platform::closesocket(a.Socket);
    }
  }
  attempts_.clear();
}

bool TagSocket::WriteLine(const QString& text) {
  return WriteData(text.toUtf8() + "\r\n");
}

bool TagSocket::WriteData(const QByteArray& data) {
  if (Failed()) return false;
  ArmCountdown();
  qsizetype position = 0;
  // Over TLS, the data is sent once its records are.
  const auto unsent = [&] { return position < data.size() || (tls_ && !tls_->Output().isEmpty()); };
  while (unsent() && !timedOut_ && !canceled_) {
    // The step's pump pass: timers, the window and Cancel run here.
    platform::ProcessMessages();
    if (canceled_) break;
    const uint32_t seen = socketEvents_;
    const int n = SendData(data.constData() + position, static_cast<int>(data.size() - position));
    if (n == platform::SOCKET_ERROR) {
      const int code = platform::WSAGetLastError();
      if (code != platform::WSAEWOULDBLOCK && !canceled_) return ReportError(code);
      // A full send buffer: try again once FD_WRITE (or a tick) has come.
      if (code == platform::WSAEWOULDBLOCK) WaitForSocketEvent(seen);
    } else {
      position += n;
    }
  }
  StopCountdown();
  if (timedOut_) return ReportTimeOut();
  if (canceled_) ReportCancel();
  return true;
}

bool TagSocket::WaitForData() {
  if (Failed()) return false;
  ArmCountdown();
  WaitUntil([this] {
    return InputPending() || dataReady_ || canceled_ || timedOut_ || notifyFailed_ || peerClosed_;
  });
  StopCountdown();
  if (canceled_) {
    ReportCancel();
  } else if (timedOut_) {
    return ReportTimeOut();
  } else if (notifyFailed_) {
    return ReportError(notifyError_);
  }
  return true;
}

void TagSocket::WaitForSocketEvent(uint32_t seen) {
  WaitUntil([this, seen] { return socketEvents_ != seen || canceled_ || timedOut_; });
}

int TagSocket::Receive(char* buffer, int length) {
  if (length > 0 && Buffered() > 0) {
    const int n = static_cast<int>(std::min<qsizetype>(length, Buffered()));
    std::memcpy(buffer, inBuffer_.constData() + inStart_, static_cast<size_t>(n));
    TakeBuffered(n);
    return n;
  }
  const int n = RecvData(buffer, length);
  if (n == 0 && length > 0) peerClosed_ = true;
  NoteReceived(n);
  return n;
}

int TagSocket::FillBuffer() {
  if (inStart_ > 0) {
    inBuffer_.remove(0, inStart_);
    inStart_ = 0;
  }
  const qsizetype kept = inBuffer_.size();
  inBuffer_.resize(kept + kReceiveBlock);
  const int n = RecvData(inBuffer_.data() + kept, kReceiveBlock);
  inBuffer_.resize(kept + std::max(n, 0));
  if (n == 0) peerClosed_ = true;
  NoteReceived(n);
  return n;
}

void TagSocket::TakeBuffered(qsizetype count) {
  inStart_ += count;
  if (inStart_ == inBuffer_.size()) {
    inBuffer_.clear();
    inStart_ = 0;
  }
}

qsizetype TagSocket::BufferedLineLength() const {
  const char* bytes = inBuffer_.constData() + inStart_;
  const qsizetype available = Buffered();
  for (qsizetype take = 0; take < available; ++take) {
    const char c = bytes[take];
    if (c == '\n') return take + 1;
    const int limit = c == '\r' ? kMaxLineLength + kCarriageReturnSlack : kMaxLineLength;
    if (take >= limit) return take;  // cut here
  }
  return -1;
}

bool TagSocket::ReadLine(QString& line) {
  line.clear();
  lineCutByClose_ = false;
  unfinishedLine_.clear();
  if (Failed()) return false;
  ArmCountdown();
  // The step's pump pass: timers, the window and Cancel run here. A line
  // already received is taken at once, with a full pass at least every
  // millisecond.
  qsizetype length = BufferedLineLength();
  if (length >= 0) {
    platform::ProcessMessagesWhenDue();
  } else {
    platform::ProcessMessages();
  }
  dataReady_ = false;
  length = BufferedLineLength();  // a Cancel in that pass dropped the buffer
  bool ended = false;             // the peer closed before the line was complete
  // Only when the line is not here yet: receive, and wait while nothing comes.
  while (length < 0 && !ended && !timedOut_ && !notifyFailed_) {
    if (canceled_) {
      ReportCancel();
      break;
    }
    const uint32_t seen = socketEvents_;
    const int n = FillBuffer();
    if (n > 0) {
      length = BufferedLineLength();
    } else if (n == 0) {
      ended = true;
    } else {
      const int code = platform::WSAGetLastError();
      if (code != platform::WSAEWOULDBLOCK) {
        // The report stops the countdown.
        if (!canceled_) return ReportError(code);
      } else {
        WaitForSocketEvent(seen);
      }
    }
  }

  if (length >= 0) {
    const char* bytes = inBuffer_.constData() + inStart_;
    qsizetype end = length;
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) --end;
    line = QString::fromLatin1(bytes, end);
    TakeBuffered(length);
    lineBytes_ += length;
    LineReceived(line);
  } else if (ended) {
    // A line the peer did not finish comes back empty; its bytes stay
    // known for a caller that must tell what they were.
    lineCutByClose_ = true;
    unfinishedLine_ = QString::fromLatin1(inBuffer_.constData() + inStart_, Buffered());
    lineBytes_ += Buffered();
    TakeBuffered(Buffered());
  }
  bool ok = true;
  if (timedOut_) {
    ok = ReportTimeOut();
  } else if (canceled_) {
    ReportCancel();
  } else if (length < 0 && !ended && notifyFailed_) {
    ok = ReportError(notifyError_);
  }
  StopCountdown();
  return ok;
}

void TagSocket::Close() {
  // Attempts of a connect race still running go quietly.
  DropAttempts();
  // A Close from inside OnClosing must not close (and report) twice.
  if (socketHandle_ != platform::INVALID_SOCKET && !closing_) {
    closing_ = true;
    if (OnClosing) OnClosing(this);
    platform::closesocket(socketHandle_);
    socketHandle_ = platform::INVALID_SOCKET;
    // Bytes of a closed socket are nobody's answer any more.
    inBuffer_.clear();
    inStart_ = 0;
    tls_.reset();
    closing_ = false;
    if (OnClosed) OnClosed(this);
  }
}

bool TagSocket::StartTls(const QString& host) {
  if (Failed()) return false;
  if (canceled_) {
    ReportCancel();
    return true;
  }
  tls_ = std::make_unique<TTlsSession>(TlsClientContext(), host);
  if (!tls_->Valid()) {
    tls_.reset();
    return ReportError(smTlsHandshakeFailed, QStringLiteral("no TLS context"));
  }
  // Bytes that came after a proxy's answer are the first of the handshake.
  if (Buffered() > 0) {
    tls_->Feed(inBuffer_.constData() + inStart_, Buffered());
    TakeBuffered(Buffered());
  }
  ArmCountdown();
  bool done = false;
  while (!done && !canceled_ && !timedOut_) {
    const uint32_t seen = socketEvents_;
    const TTlsSession::TStep step = tls_->Handshake();
    if (step == TTlsSession::TStep::Failed) {
      // The alert that tells the peer why still goes out.
      FlushTls();
      return ReportTlsFailure();
    }
    // Records the handshake produced go out before it waits for the peer; a
    // full send buffer waits for the socket to take more. The last ones
    // (TLS 1.3's Finished) leave with the request, in one segment.
    if (step != TTlsSession::TStep::Done && FlushTls() == platform::SOCKET_ERROR) {
      if (platform::WSAGetLastError() != platform::WSAEWOULDBLOCK) {
        return ReportError(smClosedInTlsHandshake);
      }
      WaitForSocketEvent(seen);
      continue;
    }
    if (step == TTlsSession::TStep::Done) {
      done = true;
    } else if (!ReceiveTlsRecords()) {
      return false;
    }
  }
  StopCountdown();
  if (canceled_) {
    ReportCancel();
    return true;
  }
  if (timedOut_) return ReportTimeOut();
  times_.TlsMs = ElapsedMs();
  return true;
}

bool TagSocket::ReceiveTlsRecords() {
  const uint32_t seen = socketEvents_;
  char block[kReceiveBlock];
  const int n = platform::recv(socketHandle_, block, kReceiveBlock, 0);
  if (n > 0) {
    tls_->Feed(block, n);
    return true;
  }
  const int code = n == 0 ? 0 : platform::WSAGetLastError();
  if (code == platform::WSAEWOULDBLOCK) {
    WaitForSocketEvent(seen);
    return true;
  }
  // A close or a reset: the peer gave up the handshake.
  if (canceled_) return true;
  peerClosed_ = n == 0;
  return ReportError(smClosedInTlsHandshake);
}

bool TagSocket::ReportTlsFailure() {
  // Nothing of the exchange may go to a peer that failed the handshake.
  const int code = tls_->CertificateRefused() ? smCertificateRefused : smTlsHandshakeFailed;
  const QString reason = tls_->Reason();
  tls_.reset();
  return ReportError(code, reason);
}

int TagSocket::FlushTls() {
  while (!tls_->Output().isEmpty()) {
    const QByteArray& output = tls_->Output();
    const int n =
        platform::send(socketHandle_, output.constData(),
                       static_cast<int>(std::min<qsizetype>(output.size(), INT32_MAX)), 0);
    if (n == platform::SOCKET_ERROR) return n;
    tls_->Sent(n);
  }
  return 0;
}

int TagSocket::SendData(const char* data, int length) {
  if (!tls_) return platform::send(socketHandle_, data, length, 0);
  // The new data is taken whole, its records after any earlier ones.
  if (length > 0 && !tls_->Write(data, length)) {
    platform::WSASetLastError(platform::WSAECONNRESET);
    return platform::SOCKET_ERROR;
  }
  // What the socket cannot take now is sent on a later call, which (with no
  // new data) reports the full send buffer for its caller to wait.
  if (FlushTls() == platform::SOCKET_ERROR &&
      (platform::WSAGetLastError() != platform::WSAEWOULDBLOCK || length == 0)) {
    return platform::SOCKET_ERROR;
  }
  return length;
}

int TagSocket::RecvData(char* buffer, int length) {
  if (!tls_) return platform::recv(socketHandle_, buffer, length, 0);
  for (;;) {
    // Plaintext TLS already holds comes first, without a system call.
    const int n = tls_->Read(buffer, length);
    if (n >= 0) return n;
    if (n == TTlsSession::kFailed) {
      // Records that are no valid TLS after the handshake: the connection is
      // as broken as a reset one.
      platform::WSASetLastError(platform::WSAECONNRESET);
      return platform::SOCKET_ERROR;
    }
    char block[kReceiveBlock];
    const int got = platform::recv(socketHandle_, block, kReceiveBlock, 0);
    if (got > 0) {
      tls_->Feed(block, got);
    } else if (got == 0) {
      // The end of the data, close_notify or not: the framing of the answer
      // decides whether it came too early.
      tls_->FeedEnd();
      return std::max(tls_->Read(buffer, length), 0);
    } else {
      return got;
    }
  }
}

bool TagSocket::InputPending() const {
  return Buffered() > 0 || (tls_ && tls_->Pending());
}

void TagSocket::Cancel() {
  canceled_ = true;
  if (OnCancel) OnCancel(this);
  DropPendingRequest();
  Close();
}

TagSocket::TServerParts TagSocket::SplitServer(const QString& server) {
  TServerParts parts;
  parts.Host = server;
  if (server.startsWith(QLatin1Char('['))) {
    // "[address]" or "[address]:port" with an IPv6 address in the brackets.
    // Anything else ("[a]", "[]", "[::1]x") is split as an unbracketed text
    // below, and its host, brackets and all, is one no lookup may find.
    const qsizetype close = server.indexOf(QLatin1Char(']'));
    platform::TInetAddress address;
    if (close > 0 && (close + 1 == server.size() || server.at(close + 1) == QLatin1Char(':')) &&
        platform::InetPton(server.mid(1, close - 1).toStdString(), address) &&
        address.family == AF_INET6) {
      parts.Host = server.mid(1, close - 1);
      parts.Bracketed = true;
      parts.HasPort = close + 1 < server.size();
      if (parts.HasPort) parts.PortText = server.mid(close + 2);
      return parts;
    }
  }
  // The colons of an IPv6 address are never a port separator.
  if (server.count(QLatin1Char(':')) != 1) return parts;
  const qsizetype colon = server.indexOf(QLatin1Char(':'));
  parts.Host = server.left(colon);
  parts.HasPort = true;
  parts.PortText = server.mid(colon + 1);
  return parts;
}

bool TagSocket::ParsePort(const QString& text, uint16_t& port) {
  if (text.isEmpty()) return false;
  uint32_t value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + static_cast<uint32_t>(c.unicode() - '0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

QString TagSocket::HostPart() const {
  return SplitServer(server_).Host;
}

int32_t TagSocket::PortPart() const {
  const TServerParts parts = SplitServer(server_);
  uint16_t port = 0;
  return parts.HasPort && ParsePort(parts.PortText, port) ? port : 0;
}
