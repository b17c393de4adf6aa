#pragma once

#include "library/Recording.h"

#include <QToolButton>

#include <array>
#include <optional>

class RecordingStore;

// The transcript's language in the header, corrected by hand or detected again
// from the transcript; writes only `transcriptLanguage` of the meeting found
// again by id. Main thread.
class TranscriptLanguageMenu : public QToolButton {
    Q_OBJECT
public:
    struct Language {
        const char* code;
        const char* name;  // in its own language
    };
    static constexpr std::array<Language, 6> languages{{{"es", "Español"},
                                                        {"en", "English"},
                                                        {"pt", "Português"},
                                                        {"fr", "Français"},
                                                        {"de", "Deutsch"},
                                                        {"it", "Italiano"}}};

    // "—" without a language; the table's name; else the code in upper case.
    static QString currentLabel(const std::optional<QString>& language);
    // The table row the language names (letter case ignored), if any.
    static std::optional<size_t> currentRow(const std::optional<QString>& language);

    TranscriptLanguageMenu(const Recording& recording, RecordingStore& store, QWidget* parent = nullptr);
    void setRecording(const Recording& recording);

    void setLanguage(const QString& code);
    void redetect();

private:
    void refreshMenu();

    Recording m_recording;
    RecordingStore& m_store;
};
