/*
 * Makes a dialog's end awaitable: the awaiter shows the dialog, waits for finished or destroyed,
 * and resumes the coroutine through a queued call on the application object.
 */
#include "views/common/AwaitDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <coroutine>

namespace {
class DialogFinished {
public:
    explicit DialogFinished(QDialog& dialog) : m_dialog(&dialog) {}

    // A dialog already gone makes co_await return Rejected without suspending.
    bool await_ready() const { return !m_dialog; }

    void await_suspend(std::coroutine_handle<> awaiter)
    {
        const auto finish = [this, awaiter](int result) {
            // Both connections drop first, so whichever signal comes second cannot resume twice.
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            m_result = result;
            // Queued, so resumption happens after the signal's emission has returned.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [awaiter] { awaiter.resume(); },
                                      Qt::QueuedConnection);
        };
        m_finished = QObject::connect(m_dialog, &QDialog::finished, finish);
        m_destroyed = QObject::connect(m_dialog, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
        m_dialog->show();
    }

    int await_resume() const { return m_result; }

private:
    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    int m_result = QDialog::Rejected;
};
}

QCoro::Task<int> showDialog(QDialog& dialog)
{
    DialogFinished finished(dialog);
    co_return co_await finished;
}
