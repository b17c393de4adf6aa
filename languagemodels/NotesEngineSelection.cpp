/*
 * Chooses the notes or refinement engine for one request from the stored engine setting. Cloud
 * services come from makeCloudService, which tries the Anthropic key, then the OpenAI key.
 * On-device ones come from the system model or a downloaded local Qwen3 variant. For notes,
 * Automatic tries the cloud first and falls back on device only when that attempt throws
 * NotesProviderError, and every non-cloud engine passes through wrappedForLongMeetings. Refinement
 * follows the same choice but is never wrapped.
 */
#include "languagemodels/NotesEngineSelection.h"

#include "languagemodels/CloudNotesServices.h"
#include "languagemodels/LocalNotesModels.h"
#include "languagemodels/MapReduceNotesProvider.h"
#include "languagemodels/NotesProviderError.h"
#include "languagemodels/OnDeviceNotesService.h"
#include "languagemodels/TierModels.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/Recording.h"
#include "platform/SystemLanguageModel.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<NotesEngineService> makeCloudService(const NotesEngines& engines)
{
    // Anthropic wins when both keys are usable, and both services get the model name for the tier
    // read at call time. With neither key usable, noKeyConfigured is thrown, which Automatic
    // catches to fall back on device.
    if (const std::optional<QString> key = engines.keys.usableKey(KeyStore::anthropicAccount))
        return std::make_unique<AnthropicNotesService>(engines.http, engines.settings, *key,
                                                       tierModels(engines.preferences.modelTier()).anthropic);
    if (const std::optional<QString> key = engines.keys.usableKey(KeyStore::openAIAccount))
        return std::make_unique<OpenAINotesService>(engines.http, engines.settings, *key,
                                                    tierModels(engines.preferences.modelTier()).openAI);
    throw NotesProviderError::noKeyConfigured();
}

MLXQwenVariant variantOf(NotesEngine engine)
{
    // Every engine other than mlxQwen3_8B maps to the 4B variant; only the two MLX engines are
    // passed in.
    return engine == NotesEngine::mlxQwen3_8B ? MLXQwenVariant::qwen3_8B : MLXQwenVariant::qwen3_4B;
}

std::unique_ptr<NotesEngineService> makeLocalService(const NotesEngines& engines, MLXQwenVariant variant,
                                                     bool forRefinement)
{
    // A null localModels (no runtime set up) is reported exactly like a variant that was never
    // downloaded.
    if (engines.localModels && engines.localModels->isDownloaded(variant))
        return engines.localModels->makeService(variant);
    // The refinement text leaves out the download size, while the notes text adds it as %2.
    const QString text =
        forRefinement
            //: Refinement error when the chosen local model was never downloaded
            ? QCoreApplication::translate("NotesEngineSelection",
                                          "The %1 model isn't downloaded yet. Open Settings → Engines & Keys to download it.")
                  .arg(displayLabel(variant))
            //: Notes error when the chosen local model was never downloaded
            : QCoreApplication::translate("NotesEngineSelection",
                                          "The %1 model isn't downloaded yet. Open Settings → Engines & Keys to download it (~%2).")
                  .arg(displayLabel(variant), downloadSize(variant));
    throw NotesProviderError::onDeviceUnavailable(text);
}

// Automatic without a cloud key: the system's own model where the system has
// one (Linux has none), else a downloaded local model, the smaller first.
std::unique_ptr<NotesEngineService> makeOnDeviceService(const NotesEngines& engines)
{
    // The system model is used only when it reports available; any other availability moves on to
    // the local models.
    if (engines.systemModel.availability() == SystemLanguageModel::Availability::available)
        return std::make_unique<OnDeviceNotesService>(engines.systemModel);
    // The first downloaded variant, in the order StringEnumCases lists MLXQwenVariant, is used.
    // With none downloaded, onDeviceUnavailable is thrown with the Automatic message.
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases) {
        if (engines.localModels && engines.localModels->isDownloaded(variant))
            return engines.localModels->makeService(variant);
    }
    throw NotesProviderError::onDeviceUnavailable(noUsableEngineMessage());
}

// The engine a non-cloud choice stands on, wrapped for a meeting with timed segments.
std::unique_ptr<NotesProvider> wrappedForLongMeetings(const NotesEngines& engines, std::unique_ptr<NotesProvider> base,
                                                      const std::optional<Recording>& recording)
{
    // No recording, no segments field and an empty list all give an empty list, and then the base
    // engine is returned unwrapped.
    QList<TranscriptSegment> segments = recording ? recording->segments.value_or(QList<TranscriptSegment>()) : QList<TranscriptSegment>();
    if (segments.isEmpty())
        return base;
    // recording must be present here, since segments would be empty without it; absent speaker
    // names become an empty SpeakerNames.
    SpeakerNames names = recording->speakerNames.value_or(SpeakerNames());
    return std::make_unique<MapReduceNotesProvider>(std::move(base), std::move(segments), std::move(names),
                                                    engines.mapReduceProgress);
}

}  // namespace

QString noUsableEngineMessage()
{
    //: Notes, chat and speaker naming error when Automatic finds neither a key nor a downloaded local model
    return QCoreApplication::translate("NotesEngineSelection", "Add an OpenAI or Anthropic API key in Settings → "
                                                               "Engines & Keys, or download a Qwen3 model there.");
}

std::unique_ptr<NotesEngineService> makeCloudNotesProvider(const NotesEngines& engines)
{
    return makeCloudService(engines);
}

std::unique_ptr<NotesEngineService> makeCloudRefinementProvider(const NotesEngines& engines)
{
    return makeCloudService(engines);
}

std::unique_ptr<NotesProvider> makeNotesProvider(const NotesEngines& engines, const std::optional<Recording>& recording)
{
    std::unique_ptr<NotesProvider> base;
    switch (const NotesEngine engine = engines.preferences.notesEngine()) {
    case NotesEngine::cloud:
        return makeCloudNotesProvider(engines);
    case NotesEngine::automatic:
        // Only a NotesProviderError from the cloud attempt triggers the fallback; a failure inside
        // makeOnDeviceService propagates to the caller.
        try {
            return makeCloudNotesProvider(engines);
        } catch (const NotesProviderError&) {
            base = makeOnDeviceService(engines);
        }
        break;
    case NotesEngine::mlxQwen3_4B:
    case NotesEngine::mlxQwen3_8B:
        base = makeLocalService(engines, variantOf(engine), false);
        break;
    }
    // Reached for Automatic without a key and for both local engines, so these are the cases
    // wrapped when the recording has segments.
    return wrappedForLongMeetings(engines, std::move(base), recording);
}

std::unique_ptr<NotesRefinementProvider> makeRefinementProvider(const NotesEngines& engines)
{
    switch (const NotesEngine engine = engines.preferences.notesEngine()) {
    case NotesEngine::cloud:
        return makeCloudRefinementProvider(engines);
    case NotesEngine::automatic:
        try {
            return makeCloudRefinementProvider(engines);
        } catch (const NotesProviderError&) {
            // The on-device service is returned as a NotesRefinementProvider, one of the two bases
            // of NotesEngineService.
            return makeOnDeviceService(engines);
        }
    case NotesEngine::mlxQwen3_4B:
    case NotesEngine::mlxQwen3_8B:
        return makeLocalService(engines, variantOf(engine), true);
    }
    // Reached only for a notesEngine value outside the listed cases, which then behaves as Cloud.
    return makeCloudRefinementProvider(engines);
}
