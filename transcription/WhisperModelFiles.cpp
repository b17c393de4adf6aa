/*
 * Decides whether a folder holds a usable local Whisper model and fetches one from the model hub.
 * isComplete checks the required names on disk, while download hands the same list, plus the
 * optional extras, to the hub client with a target folder named after the model's raw value. The
 * folder a download fills is therefore the one a later isComplete check inspects, and a folder
 * missing any required file never counts as installed.
 */
#include "transcription/WhisperModelFiles.h"

#include "platform/ModelHubClient.h"

#include <QFileInfo>

namespace {
// Fetched when the repository has them; the rest of a repository (other weight formats) is left behind.
const QStringList optionalFiles = {
    QStringLiteral("tokenizer.json"),      QStringLiteral("tokenizer_config.json"),
    QStringLiteral("merges.txt"),          QStringLiteral("normalizer.json"),
    QStringLiteral("special_tokens_map.json"), QStringLiteral("preprocessor_config.json"),
    QStringLiteral("generation_config.json"),
};
}

const QStringList& WhisperModelFiles::requiredFiles()
{
    // A function-local static, built once on first use, so isComplete and download always share
    // one list.
    static const QStringList files = {QStringLiteral("config.json"), QStringLiteral("model.safetensors"),
                                      QStringLiteral("vocab.json"), QStringLiteral("added_tokens.json")};
    return files;
}

bool WhisperModelFiles::isComplete(const QString& folder)
{
    return std::all_of(requiredFiles().cbegin(), requiredFiles().cend(),
                       [&folder](const QString& name) { return QFileInfo(folder + u'/' + name).isFile(); });
}

QCoro::Task<QString> WhisperModelFiles::download(ModelHubClient& hub, QString repository, LocalWhisperModel model,
                                                 QString baseFolder, std::function<void(double)> progress,
                                                 std::stop_token stop)
{
    ModelHubClient::Download request;
    request.repository = std::move(repository);
    request.requiredFiles = requiredFiles();
    request.optionalFiles = optionalFiles;
    // One folder per model directly under the base folder; the manager's leftover cleanup and
    // deletion build this same path.
    request.targetFolder = baseFolder + u'/' + rawValue(model);
    request.progress = std::move(progress);
    request.stop = std::move(stop);
    // The request is moved into the hub call; awaiting it returns the folder, and any hub error
    // propagates unchanged to the caller.
    auto downloading = hub.download(std::move(request));
    co_return co_await downloading;
}
