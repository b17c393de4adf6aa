#pragma once

#include <QWidget>

class ImportManager;
class QPushButton;
class RecordingStore;

// The detail area while no meeting is selected (or the selected one is gone).
class EmptyDetailView : public QWidget {
    Q_OBJECT
public:
    EmptyDetailView(ImportManager& importer, RecordingStore& store, QWidget* parent = nullptr);

private:
    ImportManager& m_importer;
    RecordingStore& m_store;
    QPushButton* m_import;
};
