#pragma once

#include <QString>

#include <exception>

// Base of every error whose text reaches the user: what() is that text, in UTF-8.
// Each error enumeration of the program derives one class from it, carrying its
// case as `kind()` so callers can branch without comparing texts.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};
