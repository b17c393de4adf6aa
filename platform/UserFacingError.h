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

// The text a caught failure shows the user: what() of a standard exception
// (every error of this program is one), else a generic sentence.
inline QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
