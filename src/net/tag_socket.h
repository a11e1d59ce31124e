#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/probe_outcome.h"
#include "platform/core/message_pump.h"
#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/core/winsock.h"

using TNotifyEvent = std::function<void(QObject* sender)>;
using TmsErrorEvent = std::function<void(QObject* sender, QString& msg)>;
using TRecvNotifyEvent = std::function<void(QObject* sender, int32_t total)>;

class TTlsSession;

// A TCP client that never blocks the GUI thread and has no thread of its own.
//
// Each step (look up the host and the service, connect, send a line, receive
// a line) starts a non-blocking call or an asynchronous request whose
// completion arrives as a message to a hidden notification window. The step
// then waits in the message pump, blocked until the next event, so the rest of
// the program keeps running (and may call Cancel()) while it waits. A wait
// ends on its own notification, on Cancel() or when the time-out countdown
// armed for that step runs out.
//
// An error is reported through OnError with its text (the handler may change
// it) and recorded as the exchange's outcome; the step returns false, and so
// does every later step of the exchange, at once and without any event. A
// time-out is reported the same way after OnError has closed the socket. A
// cancel is no failure: each step that sees it reports it through OnError and
// returns true, and every later wait of the exchange ends at once. Outcome()
// tells how the exchange went.
//
// Descendants run an exchange as ResetState, Open, then Connect and their own
// steps while they return true, and Close once Open has succeeded.
//
// A host name may have several addresses of both families. Connect tries them
// in the resolver's order with the families interleaved, starting the next
// attempt when the current one has not connected within kConnectStaggerMs or
// at once when it fails; the first connection wins and the other attempts are
// closed without any event. The step as a whole is bounded by TimeOut.
class TagSocket : public QObject {
  Q_OBJECT
 public:
  // Notification messages of the hidden window.
  static constexpr uint32_t kHostLookupMessage = platform::WM_USER + 1;
  static constexpr uint32_t kServiceLookupMessage = platform::WM_USER + 2;
  static constexpr uint32_t kSocketMessage = platform::WM_USER + 3;
  // A received line holds at most this many bytes before its line end.
  static constexpr int kMaxLineLength = 255;
  // How long a connect attempt runs alone before the next address is tried.
  static constexpr int kConnectStaggerMs = 250;
  // The most one receive takes from the socket.
  static constexpr int kReceiveBlock = 16384;

  explicit TagSocket(QObject* owner = nullptr);
  ~TagSocket() override;
  TagSocket(const TagSocket&) = delete;
  TagSocket& operator=(const TagSocket&) = delete;

  // Host name, dotted IPv4 address or IPv6 address, optionally ":" and a
  // decimal port. An IPv6 address takes a port only in brackets
  // ("[2001:db8::1]:8080"); with two or more colons and no brackets the whole
  // text is an address without a port. Brackets around anything else ("[a]")
  // are part of the host, which Open then does not find ("[11001] Host not
  // found").
  const QString& Server() const { return server_; }
  void SetServer(const QString& server) { server_ = server; }
  // Looked up with protocol "tcp" when Server carries no port.
  const QString& ServiceName() const { return serviceName_; }
  void SetServiceName(const QString& name) { serviceName_ = name; }
  // Used when Server carries no port and the service lookup fails.
  uint16_t DefaultPort() const { return defaultPort_; }
  void SetDefaultPort(uint16_t port) { defaultPort_ = port; }
  // Seconds each waiting step may take (a descendant may bound a whole
  // exchange with it instead, see BeginPhaseCountdown); 0 or less never
  // expires.
  int32_t TimeOut() const { return timeOut_; }
  void SetTimeOut(int32_t seconds) { timeOut_ = seconds; }
  // The address found by the last host-name lookup, as text (dotted IPv4,
  // compressed IPv6); once Connect has succeeded, the address that answered.
  const QString& HostAddress() const { return hostAddress_; }

  TNotifyEvent OnOpen;
  TNotifyEvent OnClosing;
  TNotifyEvent OnClosed;
  TNotifyEvent OnCancel;
  TmsErrorEvent OnError;

  // Clears the per-exchange flags and the outcome, and starts the clock of
  // the outcome's times; called before every exchange.
  virtual void ResetState();
  // The steps of an exchange return false once it has failed (see above).
  // Fires OnOpen, starts the socket layer, resolves host and port, creates
  // the socket.
  virtual bool Open();
  // Connects to the resolved address. A refused or unreachable peer ends it at
  // once with the notification's own error text.
  bool Connect();
  // Sends text followed by CR LF.
  bool WriteLine(const QString& text);
  // Receives one line without its trailing CR and LF characters; empty when
  // nothing complete arrived. A line longer than kMaxLineLength bytes comes
  // back as its first kMaxLineLength bytes and the rest is read as the
  // following line(s); carriage returns right at such a cut are dropped.
  // Every byte counts, zero bytes included (the text is the bytes as Latin-1).
  // The socket is read in blocks: bytes after the line stay buffered for the
  // next ReadLine or Receive, so a line already here costs no system call
  // beyond the step's one pump pass.
  bool ReadLine(QString& line);
  // Runs a TLS handshake over the connected socket for host (its ASCII
  // form, an IPv6 address without brackets); from then on every send and
  // receive of the exchange goes through TLS. The handshake is driven by the
  // socket's notifications like every other step and bounded by the same
  // countdown. A refused certificate, a failed handshake and a close during
  // it each end the exchange with their own error; times' TlsMs marks its end.
  bool StartTls(const QString& host);
  // Closes the socket (fires OnClosing and OnClosed) when one is open.
  virtual void Close();
  // Marks the exchange as canceled, fires OnCancel, drops a pending lookup and
  // closes the socket. Allowed at any time, also from an event handler while
  // a step of this component waits.
  virtual void Cancel();

  // The parts of a Server text: the host (without the brackets of an IPv6
  // address) and, when a port separator is there, the text after it.
  struct TServerParts {
    QString Host;
    bool HasPort = false;
    QString PortText;
    bool Bracketed = false;
  };
  static TServerParts SplitServer(const QString& server);
  // A plain decimal port from 1 to 65535 (no sign, no blanks): true and port.
  static bool ParsePort(const QString& text, uint16_t& port);

  // Server's host part, and its port (0 when there is none or it is not a
  // valid port).
  QString HostPart() const;
  int32_t PortPart() const;

  // State of the current exchange.
  platform::SOCKET SocketHandle() const { return socketHandle_; }
  bool Canceled() const { return canceled_; }
  bool TimedOut() const { return timedOut_; }
  // An error or a time-out has ended the exchange.
  bool Failed() const { return failure_.Kind != TProbeOutcome::TKind::Success; }
  // How the current (or last) exchange went so far: its failure when one was
  // reported, else Canceled once Cancel was called, else Success; with the
  // times of the phases reached.
  TProbeOutcome Outcome() const;
  bool PeerClosed() const { return peerClosed_; }
  // The address connected to (before Connect: the first one to try), and
  // every address Connect tries, in order.
  const platform::TInetAddress& RemoteAddress() const { return remoteAddress_; }
  const std::vector<platform::TInetAddress>& RemoteAddresses() const { return addresses_; }
  uint16_t RemotePort() const { return remotePort_; }
  int StartupCount() const { return startupCount_; }

 protected:
  // Called by ReadLine with each complete line.
  virtual void LineReceived(const QString& line) = 0;

  // Reports: each stops the countdown first. An error or a time-out is
  // recorded as the outcome; both return false, for a step to return.
  bool ReportError(int code);
  // The same with a text whose "%1" stands for the argument.
  bool ReportError(int code, const QString& argument);
  // The same with "%1" and "%2".
  bool ReportError(int code, const QString& first, const QString& second);
  bool ReportTimeOut();
  void ReportCancel();
  // A property that cannot take a value: OnError with the text, and false.
  // No exchange runs, so its outcome stays as it is.
  bool RefuseSetting(int code);

  // Milliseconds since ResetState, for the outcome's times.
  int32_t ElapsedMs() const;
  TProbeTimes& Times() { return times_; }

  // Arm and stop the countdown of one waiting step. While a phase countdown
  // runs, both leave it alone.
  void ArmCountdown();
  void StopCountdown();
  // One countdown over a phase of several steps (a whole exchange, or a whole
  // response header): the steps inside it no longer re-arm it, so the phase as
  // a whole ends after TimeOut seconds however its data trickles in. Phases
  // nest: only the outermost arms and stops the countdown. A report (error,
  // time-out, cancel) ends every phase. A phase lasts as long as its
  // TPhaseCountdown, however the steps inside it end.
  class TPhaseCountdown {
   public:
    explicit TPhaseCountdown(TagSocket& socket) : socket_(socket) { socket_.BeginPhaseCountdown(); }
    ~TPhaseCountdown() { socket_.EndPhaseCountdown(); }
    TPhaseCountdown(const TPhaseCountdown&) = delete;
    TPhaseCountdown& operator=(const TPhaseCountdown&) = delete;

   private:
    TagSocket& socket_;
  };

  // Runs pump passes until done() holds, blocked in between until the next
  // event arrives. Every flag a wait looks at changes only inside an event
  // handler, so looking again after each delivered event is enough.
  template <class Done>
  void WaitUntil(Done done) {
    platform::ProcessMessages();
    while (!done()) platform::WaitMessage();
  }

  // Waits until data is there, the exchange is canceled or timed out, a
  // notification brought an error, or the peer has closed (nothing more can
  // come then). Reports the outcome (cancel, time-out, error); false on a
  // failure.
  bool WaitForData();

  // Takes up to length bytes: those ReadLine left buffered first, else one
  // recv() on the socket. The end of the data marks the peer as closed.
  int Receive(char* buffer, int length);
  // Sends data, waiting while the socket cannot take it all; nothing is sent
  // once the exchange is canceled.
  bool WriteData(const QByteArray& data);
  // After a send or receive that got nothing: blocks until the next socket
  // notification newer than `seen`, a cancel or a time-out.
  void WaitForSocketEvent(uint32_t seen);
  uint32_t SocketEvents() const { return socketEvents_; }

  // Bytes received and not yet taken (by ReadLine or Receive).
  qsizetype Buffered() const { return inBuffer_.size() - inStart_; }
  // Bytes received that can be taken without waiting: those buffered, and
  // those TLS holds, decrypted or not.
  bool InputPending() const;

  // Bytes taken by ReadLine since ResetState.
  int64_t LineBytes() const { return lineBytes_; }
  // The last ReadLine came back empty because the peer closed before a line
  // ended, and the bytes of that unfinished line (Latin-1, may be empty).
  bool LineCutByClose() const { return lineCutByClose_; }
  const QString& UnfinishedLine() const { return unfinishedLine_; }

  void ClearDataReady() { dataReady_ = false; }
  // Starts the count of LineBytes afresh (a proxy's answer before the site's).
  void ResetLineBytes() { lineBytes_ = 0; }

 private:
  class TNotifyWindow;
  friend class TNotifyWindow;
  friend struct TagSocketTestHooks;

  void BeginPhaseCountdown();
  void EndPhaseCountdown();
  // Records a failure and fires OnError with its text.
  bool Fail(TProbeOutcome::TKind kind, int code, QString text);
  // The first byte of the exchange's answer is the end of its wait.
  void NoteReceived(int count);

  bool WndProc(platform::TWindowMessage& message);
  void TimeOutTimerTimer();
  // Stops the countdown whatever phases run: the exchange is being reported.
  void EndAllPhases();
  void DropPendingRequest();
  bool ResolveHost();
  bool ResolvePort();
  // One connect attempt to addresses_[index] (the first on socketHandle_).
  void StartAttempt(size_t index);
  // Closes the attempts that did not win, without any event.
  void DropAttempts();
  // One recv() of up to kReceiveBlock bytes appended to the buffer.
  int FillBuffer();
  // The bytes of the complete line at the start of the buffer, line end
  // included (or up to its cut at the length limit); -1 while incomplete.
  qsizetype BufferedLineLength() const;
  void TakeBuffered(qsizetype count);
  // The socket as the exchange sees it: through TLS once StartTls has
  // succeeded, else plain. Both keep recv's and send's conventions
  // (SOCKET_ERROR with WSAGetLastError; 0 at the end of the data).
  int RecvData(char* buffer, int length);
  int SendData(const char* data, int length);
  // Sends what TLS has ready: 0 once all is sent, else SOCKET_ERROR.
  int FlushTls();
  // The steps of StartTls: receives records for the handshake (false on the
  // end of the data or an error), and reports a failed handshake.
  bool ReceiveTlsRecords();
  bool ReportTlsFailure();

  QString server_;
  QString serviceName_;
  uint16_t defaultPort_ = 0;
  int32_t timeOut_ = 60;
  QString hostAddress_;

  platform::SOCKET socketHandle_ = platform::INVALID_SOCKET;
  std::unique_ptr<TNotifyWindow> notifyWindow_;
  platform::TTimer* timeOutTimer_;
  int32_t countdown_ = 0;
  platform::HANDLE pendingRequest_ = 0;
  platform::TInetAddress remoteAddress_;
  std::vector<platform::TInetAddress> addresses_;
  bool lookedUp_ = false;

  // The connect race.
  struct TAttempt {
    platform::SOCKET Socket;
    platform::TInetAddress Address;
    bool Failed = false;
  };
  std::vector<TAttempt> attempts_;
  platform::SOCKET winner_ = platform::INVALID_SOCKET;
  platform::TTimer* staggerTimer_;
  bool racing_ = false;
  bool attemptFailed_ = false;
  bool staggerDue_ = false;
  int lastConnectError_ = 0;
  uint16_t remotePort_ = 0;
  int startupCount_ = 0;

  bool canceled_ = false;
  bool timedOut_ = false;
  bool hostLookupDone_ = false;
  bool serviceLookupDone_ = false;
  bool connected_ = false;
  bool dataReady_ = false;
  bool writeReady_ = false;
  bool peerClosed_ = false;
  bool notifyFailed_ = false;
  uint16_t notifyError_ = 0;

  // The failure reported in this exchange (Kind Success while none), the
  // text of its last cancel report, and the times of the phases.
  TProbeOutcome failure_;
  QString cancelText_;
  TProbeTimes times_;
  uint32_t startTick_ = 0;

  int phaseDepth_ = 0;  // nesting of BeginPhaseCountdown
  bool closing_ = false;
  uint32_t socketEvents_ = 0;
  int64_t lineBytes_ = 0;
  bool lineCutByClose_ = false;
  QString unfinishedLine_;
  // Received bytes not yet taken start at inStart_.
  QByteArray inBuffer_;
  qsizetype inStart_ = 0;
  // The TLS connection of the exchange, once StartTls has begun it.
  std::unique_ptr<TTlsSession> tls_;

  // Lookup results are written here by the socket layer.
  alignas(8) char hostEntry_[platform::MAXGETHOSTSTRUCT];
  alignas(8) char serviceEntry_[platform::MAXGETHOSTSTRUCT];
};
