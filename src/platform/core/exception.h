#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// Base of every exception the program raises on purpose: it carries the text
// that the message loop shows when the exception escapes a handler.
class Exception : public std::exception {
 public:
  explicit Exception(const QString& message) { SetMessage(message); }

  const QString& Message() const { return message_; }
  void SetMessage(const QString& message) {
    message_ = message;
    utf8_ = message.toUtf8();
  }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// An operation that is not allowed in the current state of an object.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// A silent abort: the message loop swallows it without showing anything.
class EAbort : public Exception {
 public:
  EAbort() : Exception(QString()) {}
};

}  // namespace platform
