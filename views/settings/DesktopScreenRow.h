#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ModelPreferences;
class QLabel;
class QPushButton;

// The screen a Wayland desktop shared with Mirvel through its portal, with a
// button that shows the desktop's screen chooser anew; a chooser that gives no
// screen leaves its reason under the row. Main thread; does not own the
// preferences.
class DesktopScreenRow : public QWidget {
    Q_OBJECT
public:
    explicit DesktopScreenRow(ModelPreferences& prefs, QWidget* parent = nullptr);

    QLabel* screenLabel() const { return m_screen; }
    QPushButton* chooseButton() const { return m_choose; }
    QLabel* errorLabel() const { return m_error; }

private:
    static QCoro::Task<> choose(QPointer<DesktopScreenRow> row, ModelPreferences& prefs);
    void showGrant();

    ModelPreferences& m_prefs;
    QLabel* m_screen = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_error = nullptr;
};
