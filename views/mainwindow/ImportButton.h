#pragma once

#include <QToolButton>

class ImportManager;
class RecordingStore;

// The toolbar's Import button: opens the import dialog; reads "Importing…"
// and is disabled while an import copies or finalizes.
class ImportButton : public QToolButton {
    Q_OBJECT
public:
    ImportButton(ImportManager& importer, RecordingStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    ImportManager& m_importer;
    RecordingStore& m_store;
};
