#include "net/tag_socket.h"

#include <QEvent>
#include <algorithm>
#include <cstring>

#include "net/error_texts.h"
#include "platform/core/window_message.h"

namespace {

// Carriage returns right after a line of the longest length still belong to
// its line end.
constexpr int kCarriageReturnSlack = 2;

QString DottedAddress(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

}  // namespace

ETimedOutError::ETimedOutError() : Exception(LoadText(smTimedOut)) {}
ECanceledError::ECanceledError() : Exception(LoadText(smCanceled)) {}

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
      timeOutTimer_(new platform::TTimer(this, 1000)) {
  timeOutTimer_->OnTimer = [this] { TimeOutTimerTimer(); };
}

TagSocket::~TagSocket() {
  // No more notifications, and no lookup may write into this object any more.
  notifyWindow_.reset();
  DropPendingRequest();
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
    case kSocketMessage:
      // Left in the queue by a socket closed since.
      if (socketHandle_ == platform::INVALID_SOCKET ||
          message.WParam != static_cast<uintptr_t>(socketHandle_)) {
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
    default:
      return false;
  }
}

void TagSocket::ArmCountdown() {
  if (phaseCountdown_) return;
  timeOutTimer_->SetEnabled(true);
  countdown_ = timeOut_;
}

void TagSocket::StopCountdown() {
  if (phaseCountdown_) return;
  timeOutTimer_->SetEnabled(false);
}

void TagSocket::BeginPhaseCountdown() {
  phaseCountdown_ = false;
  ArmCountdown();
  phaseCountdown_ = true;
}

void TagSocket::EndPhaseCountdown() {
  phaseCountdown_ = false;
  StopCountdown();
}

void TagSocket::TimeOutTimerTimer() {
  --countdown_;
  if (countdown_ != 0) return;
  if (pendingRequest_ != 0) {
    platform::WSACancelAsyncRequest(pendingRequest_);
    pendingRequest_ = 0;
  }
  if (platform::WSAIsBlocking()) platform::WSACancelBlockingCall();
  StopCountdown();
  timedOut_ = true;
}

void TagSocket::DropPendingRequest() {
  if (pendingRequest_ != 0) platform::WSACancelAsyncRequest(pendingRequest_);
  pendingRequest_ = 0;
}

void TagSocket::RaiseError(int code) {
  EndPhaseCountdown();
  QString text = ErrorText(code);
  if (OnError) OnError(this, text);
  throw ESocketError(text);
}

void TagSocket::RaiseTimeOut() {
  EndPhaseCountdown();
  QString text = LoadText(smTimedOut);
  if (OnError) OnError(this, text);
  Close();
  throw ETimedOutError();
}

void TagSocket::ReportCancel() {
  EndPhaseCountdown();
  QString text = LoadText(smCanceled);
  if (OnError) OnError(this, text);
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
  phaseCountdown_ = false;
  lineBytes_ = 0;
  inBuffer_.clear();
  inStart_ = 0;
}

void TagSocket::Open() {
  if (OnOpen) OnOpen(this);
  if (server_.isEmpty()) RaiseError(smServerRequired);
  platform::WSADATA data;
  if (platform::WSAStartup(0x0101, &data) != 0) RaiseError(smInvalidWinsock);
  ++startupCount_;
  ResolveHost();
  ResolvePort();
  // A socket left open by a caller that skipped Close is not leaked.
  if (socketHandle_ != platform::INVALID_SOCKET) platform::closesocket(socketHandle_);
  socketHandle_ = platform::socket(AF_INET, SOCK_STREAM, 0);
  if (socketHandle_ == platform::INVALID_SOCKET) RaiseError(platform::WSAGetLastError());
}

void TagSocket::ResolveHost() {
  const QByteArray host = HostPart().toUtf8();
  remoteAddress_ = platform::inet_addr(host.constData());
  if (remoteAddress_ != INADDR_NONE) return;  // a dotted address needs no lookup

  pendingRequest_ = platform::WSAAsyncGetHostByName(
      notifyWindow_.get(), kHostLookupMessage, host.constData(), hostEntry_, sizeof(hostEntry_));
  if (pendingRequest_ == 0) RaiseError(platform::WSAGetLastError());
  ArmCountdown();
  WaitUntil([this] { return hostLookupDone_ || timedOut_ || canceled_; });
  StopCountdown();
  DropPendingRequest();
  if (notifyFailed_) RaiseError(notifyError_);
  if (timedOut_) RaiseTimeOut();
  if (canceled_) {
    ReportCancel();
    return;
  }
  platform::ProcessMessages();
  const auto* entry = reinterpret_cast<const platform::hostent*>(hostEntry_);
  hostAddress_ = DottedAddress(entry->h_addr_list[0]);
  remoteAddress_ = platform::inet_addr(hostAddress_.toLatin1().constData());
  if (remoteAddress_ == INADDR_NONE) RaiseError(smResolveError);
}

void TagSocket::ResolvePort() {
  const auto port = static_cast<uint16_t>(PortPart());
  if (port != 0) {
    remotePort_ = port;
    return;
  }
  if (serviceName_.isEmpty()) RaiseError(smServiceRequired);
  if (canceled_) ReportCancel();

  const QByteArray service = serviceName_.toUtf8();
  pendingRequest_ = platform::WSAAsyncGetServByName(notifyWindow_.get(), kServiceLookupMessage,
                                                    service.constData(), "tcp", serviceEntry_,
                                                    sizeof(serviceEntry_));
  if (pendingRequest_ == 0) {
    remotePort_ = defaultPort_;
    return;
  }
  ArmCountdown();
  WaitUntil([this] { return serviceLookupDone_ || canceled_ || timedOut_; });
  StopCountdown();
  DropPendingRequest();
  // A service that cannot be found is no error: the default port serves. A
  // time-out here ends the next wait at once (in Connect).
  if (notifyFailed_ || timedOut_) {
    remotePort_ = defaultPort_;
    return;
  }
  if (canceled_) {
    ReportCancel();
    return;
  }
  const auto* entry = reinterpret_cast<const platform::servent*>(serviceEntry_);
  remotePort_ = ntohs(static_cast<uint16_t>(entry->s_port));
}

void TagSocket::Connect() {
  if (canceled_) ReportCancel();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(remotePort_);
  address.sin_addr.s_addr = remoteAddress_;

  // This step waits for the outcome of its own connect notification; an
  // earlier lookup's failure must not end it.
  notifyFailed_ = false;
  // While canceled, nothing of this step raises: the exchange just runs out.
  if (platform::WSAAsyncSelect(socketHandle_, notifyWindow_.get(), kSocketMessage,
                               platform::FD_READ | platform::FD_WRITE | platform::FD_CONNECT |
                                   platform::FD_CLOSE) == platform::SOCKET_ERROR &&
      !canceled_) {
    RaiseError(platform::WSAGetLastError());
  }
  ArmCountdown();
  if (platform::connect(socketHandle_, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) == platform::SOCKET_ERROR) {
    const int code = platform::WSAGetLastError();
    if (code != platform::WSAEWOULDBLOCK && !canceled_) RaiseError(code);
  }
  WaitUntil([this] { return connected_ || canceled_ || timedOut_ || notifyFailed_; });
  StopCountdown();
  if (canceled_) {
    ReportCancel();
  } else if (timedOut_) {
    RaiseTimeOut();
  } else if (!connected_) {
    // Refused or unreachable: the notification's own code says why.
    RaiseError(notifyError_);
  }
}

void TagSocket::WriteLine(const QString& text) {
  WriteData(text.toUtf8() + "\r\n");
}

void TagSocket::WriteData(const QByteArray& data) {
  ArmCountdown();
  qsizetype position = 0;
  while (position < data.size() && !timedOut_ && !canceled_) {
    // The step's pump pass: timers, the window and Cancel run here.
    platform::ProcessMessages();
    if (canceled_) break;
    const uint32_t seen = socketEvents_;
    const int n = platform::send(socketHandle_, data.constData() + position,
                                 static_cast<int>(data.size() - position), 0);
    if (n == platform::SOCKET_ERROR) {
      const int code = platform::WSAGetLastError();
      if (code != platform::WSAEWOULDBLOCK && !canceled_) RaiseError(code);
      // A full send buffer: try again once FD_WRITE (or a tick) has come.
      if (code == platform::WSAEWOULDBLOCK) WaitForSocketEvent(seen);
    } else {
      position += n;
    }
  }
  StopCountdown();
  if (timedOut_) {
    RaiseTimeOut();
  } else if (canceled_) {
    ReportCancel();
  }
}

void TagSocket::WaitForData() {
  ArmCountdown();
  WaitUntil([this] {
    return Buffered() > 0 || dataReady_ || canceled_ || timedOut_ || notifyFailed_ || peerClosed_;
  });
  StopCountdown();
  if (canceled_) {
    ReportCancel();
  } else if (timedOut_) {
    RaiseTimeOut();
  } else if (notifyFailed_) {
    RaiseError(notifyError_);
  }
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
  const int n = platform::recv(socketHandle_, buffer, length, 0);
  if (n == 0 && length > 0) peerClosed_ = true;
  return n;
}

int TagSocket::FillBuffer() {
  if (inStart_ > 0) {
    inBuffer_.remove(0, inStart_);
    inStart_ = 0;
  }
  const qsizetype kept = inBuffer_.size();
  inBuffer_.resize(kept + kReceiveBlock);
  const int n = platform::recv(socketHandle_, inBuffer_.data() + kept, kReceiveBlock, 0);
  inBuffer_.resize(kept + std::max(n, 0));
  if (n == 0) peerClosed_ = true;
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

void TagSocket::ReadLine(QString& line) {
  line.clear();
  ArmCountdown();
  try {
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
          if (!canceled_) RaiseError(code);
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
      // A line the peer did not finish comes back empty.
      lineBytes_ += Buffered();
      TakeBuffered(Buffered());
    }
    if (timedOut_) {
      RaiseTimeOut();
    } else if (canceled_) {
      ReportCancel();
    } else if (length < 0 && !ended && notifyFailed_) {
      RaiseError(notifyError_);
    }
  } catch (...) {
    StopCountdown();
    throw;
  }
  StopCountdown();
}

void TagSocket::Close() {
  // A Close from inside OnClosing must not close (and report) twice.
  if (socketHandle_ != platform::INVALID_SOCKET && !closing_) {
    closing_ = true;
    if (OnClosing) OnClosing(this);
    platform::closesocket(socketHandle_);
    socketHandle_ = platform::INVALID_SOCKET;
    // Bytes of a closed socket are nobody's answer any more.
    inBuffer_.clear();
    inStart_ = 0;
    closing_ = false;
    if (OnClosed) OnClosed(this);
  }
}

void TagSocket::Cancel() {
  canceled_ = true;
  if (OnCancel) OnCancel(this);
  DropPendingRequest();
  Close();
}

QString TagSocket::HostPart() const {
  const qsizetype colon = server_.indexOf(QLatin1Char(':'));
  return colon < 0 ? server_ : server_.left(colon);
}

int32_t TagSocket::PortPart() const {
  const qsizetype colon = server_.indexOf(QLatin1Char(':'));
  if (colon < 0) return 0;
  bool ok = false;
  const int value = server_.mid(colon + 1).toInt(&ok, 10);
  return ok ? value : 0;
}
