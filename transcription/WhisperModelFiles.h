#pragma once

#include "library/LocalWhisperModel.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

class ModelHubClient;

// What makes a folder a local Whisper model, and its download from the model
// hub. A folder counts only when it holds every file the recognizer reads, so
// a download killed midway never looks installed.
namespace WhisperModelFiles {
// The files the recognizer reads.
const QStringList& requiredFiles();
// True when `folder` holds every required file.
bool isComplete(const QString& folder);
// Fetches the model from `repository` ("<owner>/<name>") into
// "<baseFolder>/<raw value>" and returns that folder; throws the hub client's errors.
QCoro::Task<QString> download(ModelHubClient& hub, QString repository, LocalWhisperModel model, QString baseFolder,
                              std::function<void(double)> progress, std::stop_token stop);
}
