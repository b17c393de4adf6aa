#pragma once

#include <QString>

// Where one downloadable local model stands, as the Whisper and the Qwen3
// model managers publish it for each of their models.
struct ModelDownloadState {
    enum class Kind { downloading, failed, unknown, notDownloaded, downloaded };
    Kind kind = Kind::unknown;
    double progress = 0;  // downloading
    QString message;      // failed

    static ModelDownloadState downloading(double progress) { return {Kind::downloading, progress, {}}; }
    static ModelDownloadState failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
    static ModelDownloadState of(Kind kind) { return {kind, 0, {}}; }
    bool operator==(const ModelDownloadState&) const = default;
};
