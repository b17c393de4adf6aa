#include "library/LocalWhisperModel.h"
#include "library/SettingsEnums.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

namespace {
// The stored raw values in picker order; each reads back as its own case, and
// the cases carry distinct, non-empty labels.
template <typename E>
void expectCases(const QStringList& rawValues)
{
    const QList<E> cases = allCases<E>();
    ASSERT_EQ(cases.size(), rawValues.size());
    QSet<QString> labels;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rawValues[i].toStdString());
        EXPECT_EQ(rawValue(cases[i]), rawValues[i]);
        EXPECT_EQ(fromRawValue<E>(rawValues[i]), cases[i]);
        EXPECT_FALSE(displayName(cases[i]).isEmpty());
        labels.insert(displayName(cases[i]));
    }
    EXPECT_EQ(labels.size(), cases.size());
}

template <typename E>
void expectDistinctDetails()
{
    QSet<QString> details;
    for (const E value : allCases<E>()) {
        EXPECT_FALSE(detail(value).isEmpty());
        details.insert(detail(value));
    }
    EXPECT_EQ(details.size(), allCases<E>().size());
}
}

TEST(SettingsEnums, StoreEachCaseByItsRawValueInPickerOrder)
{
    expectCases<ModelTier>({"economy", "balanced", "premium"});
    expectCases<TranscriptionSource>({"openAIAPI", "localWhisper"});
    expectCases<AudioSource>({"systemOnly", "microphoneOnly", "both"});
    expectCases<RecordingQuality>({"low", "standard", "high"});
    expectCases<NotesEngine>({"auto", "cloud", "mlxQwen3-4B", "mlxQwen3-8B"});
    expectCases<NotesTemplate>({"briefing", "keyTakeaways", "generalNotes"});
    expectCases<NotesLanguageOverride>({"auto", "spanish", "english", "portuguese", "french", "german", "italian"});
    expectCases<LocalWhisperModel>({"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small",
        "openai_whisper-medium", "openai_whisper-large-v3-v20240930_turbo"});

    expectDistinctDetails<ModelTier>();
    expectDistinctDetails<TranscriptionSource>();
    expectDistinctDetails<AudioSource>();
    expectDistinctDetails<RecordingQuality>();
    expectDistinctDetails<NotesEngine>();
    expectDistinctDetails<LocalWhisperModel>();
}

TEST(SettingsEnums, OnlyTheExactRawValueNamesACase)
{
    for (const char* text : {"Balanced", " balanced", "balanced ", "BALANCED", ""})
        EXPECT_FALSE(fromRawValue<ModelTier>(QString::fromUtf8(text)).has_value()) << text;
    // The case name with its underscore is not the stored form; the system
    // model's choice, which Linux lacks, names no engine here.
    for (const char* text : {"mlxQwen3_4B", "mlxQwen3_8B", "automatic", "appleFoundation"})
        EXPECT_FALSE(fromRawValue<NotesEngine>(QString::fromUtf8(text)).has_value()) << text;
    for (const char* text : {"local", "LocalWhisper"})
        EXPECT_FALSE(fromRawValue<TranscriptionSource>(QString::fromUtf8(text)).has_value()) << text;
    for (const char* text : {"largeV3Turbo", "openai_whisper-large-v3", "tiny"})
        EXPECT_FALSE(fromRawValue<LocalWhisperModel>(QString::fromUtf8(text)).has_value()) << text;
}

TEST(SettingsEnums, NotesLanguagesAreNamedInTheirOwnLanguageAndInEnglishForPrompts)
{
    const struct {
        NotesLanguageOverride language;
        const char* label;
        const char* promptName;
    } cases[] = {
        {NotesLanguageOverride::spanish, "Español", "Spanish"},
        {NotesLanguageOverride::english, "English", "English"},
        {NotesLanguageOverride::portuguese, "Português", "Portuguese"},
        {NotesLanguageOverride::french, "Français", "French"},
        {NotesLanguageOverride::german, "Deutsch", "German"},
        {NotesLanguageOverride::italian, "Italiano", "Italian"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.promptName);
        EXPECT_EQ(displayName(entry.language), QString::fromUtf8(entry.label));
        EXPECT_EQ(promptLanguageName(entry.language), QString::fromUtf8(entry.promptName));
    }
    EXPECT_FALSE(promptLanguageName(NotesLanguageOverride::automatic).has_value());
}

TEST(RecordDisplayChoice, ReadsADecimalDisplayIdOrElseTheActiveDisplay)
{
    constexpr quint32 largest = std::numeric_limits<quint32>::max();
    const struct {
        const char* text;
        std::optional<quint32> displayId;
    } cases[] = {
        {"7", 7u},
        {"+7", 7u},
        {"007", 7u},
        {"0", 0u},
        {"-0", 0u},
        {"-000", 0u},
        {"4294967295", largest},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7a", std::nullopt},
        {"0x7", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-7", std::nullopt},
        {"٧", std::nullopt}, // a digit, but not an ASCII one
        {"", std::nullopt},
        {"active", std::nullopt},
        {"main", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        const RecordDisplayChoice choice = RecordDisplayChoice::fromStoredValue(QString::fromUtf8(entry.text));
        EXPECT_EQ(choice.displayId(), entry.displayId);
        EXPECT_EQ(choice.isActive(), !entry.displayId.has_value());
    }
}

TEST(RecordDisplayChoice, StoredValueReadsBackAsTheSameChoice)
{
    const struct {
        RecordDisplayChoice choice;
        const char* stored;
    } cases[] = {
        {RecordDisplayChoice::active(), "active"},
        {RecordDisplayChoice::specific(0), "0"},
        {RecordDisplayChoice::specific(69733382), "69733382"},
        {RecordDisplayChoice::specific(std::numeric_limits<quint32>::max()), "4294967295"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.stored);
        EXPECT_EQ(entry.choice.storedValue(), QString::fromUtf8(entry.stored));
        EXPECT_EQ(RecordDisplayChoice::fromStoredValue(entry.choice.storedValue()), entry.choice);
    }
    EXPECT_NE(RecordDisplayChoice::active(), RecordDisplayChoice::specific(0));
    EXPECT_NE(RecordDisplayChoice::specific(1), RecordDisplayChoice::specific(2));
}
