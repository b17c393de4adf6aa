#pragma once

#include <QCoroTask>

class CaptureManager;
class RecordingStore;

// A capture cut off without a stop (the program killed, a power cut) leaves
// its meeting without `endedAt`, but its file is written in fragments and plays
// up to the last one that reached the disk. Each such meeting whose media
// decodes gets `endedAt` = its start plus the file's duration and is saved
// once; a file that does not decode is left as it is. Only meetings without
// `endedAt` are probed, on a worker thread; the meeting under a running
// capture is never touched. Main thread.
QCoro::Task<> recoverInterruptedRecordings(RecordingStore& store, const CaptureManager& capture);
