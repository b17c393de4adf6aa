#pragma once

class CaptureManager;
class ChatManager;
class ImportManager;
class KeyStore;
class MapReduceProgress;
class MeetingDetector;
class ModelPreferences;
class NotesManager;
class RecordingStore;
class TranscriptionManager;

// The shared objects the application makes at start, keeps for the whole run
// and hands down, in one piece, to the main window and the meeting screens.
// Only borrowed: the application owns each of them. Main thread.
struct AppManagers {
    RecordingStore& store;
    CaptureManager& capture;
    TranscriptionManager& transcription;
    NotesManager& notes;
    ChatManager& chat;
    ImportManager& importer;
    MeetingDetector& detector;
    KeyStore& keys;
    ModelPreferences& preferences;
    MapReduceProgress& mapReduceProgress;
};
