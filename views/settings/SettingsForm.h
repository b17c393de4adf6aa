#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The building blocks the settings tabs share: a scrolling page of sections,
// each with a headline header, its rows and a caption footer, and the radio
// group of option rows (a title above its description). Main thread; widgets
// are owned by their parents.

// Fills the tab with a scrolling page and returns its column of sections.
QVBoxLayout* makeFormPage(QWidget* tab);

class FormSection : public QWidget {
    Q_OBJECT
public:
    // An empty header or footer shows nothing in its place.
    FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    QVBoxLayout* rows() const { return m_rows; }
    QLabel* footer() const { return m_footer; }
    // Places a widget under the footer (a second footer line).
    void addFooterWidget(QWidget* widget);

private:
    QVBoxLayout* m_rows = nullptr;
    QVBoxLayout* m_outer = nullptr;
    QLabel* m_footer = nullptr;
};

// A caption text in the secondary colour that wraps.
QLabel* footnoteLabel(const QString& text, QWidget* parent);

struct OptionRow {
    QString title;
    QString detail;
};

// Radio buttons, one per option, each with its description under it. Choosing
// a row emits chosen(index); setSelected() shows a row (or none, with -1)
// without emitting.
class OptionGroup : public QWidget {
    Q_OBJECT
public:
    OptionGroup(const QList<OptionRow>& options, QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const;

signals:
    void chosen(int index);

private:
    QButtonGroup* m_buttons = nullptr;
};

// A size on disk in decimal megabytes or gigabytes ("0 MB", "812.4 MB", "1.62 GB").
QString formatDiskSize(qint64 bytes);

class QLayout;
// Removes every item of the layout; widgets go by deleteLater(), so a row whose
// own button caused the rebuild outlives the click that is being handled.
void clearLayout(QLayout* layout);

// Green, orange and yellow of the status symbols and texts.
QColor statusGreen();
QColor statusOrange();
