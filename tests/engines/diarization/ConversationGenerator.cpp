/*
 * Generates synthetic 16 kHz mono conversations, each with a reference of who spoke when. Each
 * sentence comes from an external speech synthesiser, is cached as a WAV file, and is trimmed and
 * brought to one loudness by utterance(). Layout then places clips on a timeline at a moving
 * cursor, mixes each one in at its speaker's gain and records a ReferenceTurn for it. A Layout is
 * driven by the case or meeting functions and finished once, which adds a noise floor and sorts
 * the turns. applyRoomAndChannel then adds reverberation, scaled noise and a channel effect, in
 * that order.
 */
#include "ConversationGenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>

namespace conversation {
namespace {

// All audio here is at this rate. readWav rejects any other rate, and writeWav always writes this
// one.
constexpr int rate = 16000;
// Every trimmed utterance is scaled to this RMS. noiseRms sets the floor that finish() and the
// long recording's hiss add.
constexpr double speechRms = 0.1;    // −20 dBFS
constexpr double noiseRms = 0.001;   // −60 dBFS

// The languages festival's recorded speakers talk; each voice says its own
// language's sentences, written in the character set its lexicon reads.
enum class Language { english, italian, czech, finnish, catalan, russian, hindi };

struct Voice {
    // Starts the cache file name of every utterance, together with the pitch and the sentence key,
    // so it must tell voices apart.
    QString name;
    QString program;
    QStringList arguments;  // the text and output file follow
    // Voices that can speak higher or lower hold "PITCH" in an argument, for
    // `pitch` in the synthesiser's own unit.
    double pitch = 0;
    // Selects the sentence list textOf() gives. For festival voices it also selects the character
    // set the text file is written in.
    Language language = Language::english;
};

// Distinct voices: flite's recorded speakers and espeak-ng variants at their own pitch.
const std::vector<Voice>& voices()
{
    // layOut picks these by position. Entry 6 pairs with entry 1 in the one-synthesiser case, and
    // entries 7 and 8 are the call and the user in the two-track case.
    static const std::vector<Voice> list = {
        {"flite-slt", "flite", {"-voice", "slt"}},
        {"espeak-m3", "espeak-ng", {"-v", "en-us+m3", "-p", "35", "-s", "165"}},
        {"flite-awb", "flite", {"-voice", "awb"}},
        {"espeak-f2", "espeak-ng", {"-v", "en+f2", "-p", "70", "-s", "175"}},
        {"flite-rms", "flite", {"-voice", "rms"}},
        {"espeak-m1", "espeak-ng", {"-v", "en-gb+m1", "-p", "50", "-s", "150"}},
        // The first espeak-ng voice again, higher and faster: one synthesiser, two people.
        {"espeak-m3-high", "espeak-ng", {"-v", "en-us+m3", "-p", "65", "-s", "195"}},
        // Two voices as espeak-ng speaks them unless told otherwise.
        {"espeak-m3-plain", "espeak-ng", {"-v", "en+m3"}},
        {"espeak-f2-plain", "espeak-ng", {"-v", "en+f2"}},
    };
    return list;
}

// Meetings take their voices from the distinct ones only.
constexpr int distinctVoices = 6;

// Voices of speakers of their own. espeak-ng applies a variant only to a
// voice named by its file: "en-gb+f3" is plain "en-gb", a man, to the last
// bit, so British variants go by "en-gb-x-rp". flite's rms ignores a pitch target.
const QString espeak = QStringLiteral("espeak-ng"), flite = QStringLiteral("flite"),
              festival = QStringLiteral("text2wave");
// The ked voice's intonation parameters as a festival -eval expression. utterance() replaces PITCH
// with the voice's pitch, so the mean F0 target follows atPitchStep.
const QString lrIntonation =
    QStringLiteral("(set! int_lr_params '((target_f0_mean PITCH) (target_f0_std 15) (model_f0_mean 170) (model_f0_std 34)))");

// Joins a voice as callers name it (pairVoice() matches info's name) to how it is synthesised.
struct PairVoice {
    VoiceInfo info;
    Voice voice;
};

const std::vector<PairVoice>& pairVoiceTable()
{
    // rms has no pitch value and no PITCH argument, so hasPitchControl() is false for it. The
    // espeak-ng entries start at 50, the middle of their scale.
    static const std::vector<PairVoice> list = {
        {{"flite slt", true, true}, {"pair-slt", flite, {"-voice", "slt", "--setf", "int_f0_target_mean=PITCH"}, 172}},
        {{"flite awb", false, true}, {"pair-awb", flite, {"-voice", "awb", "--setf", "int_f0_target_mean=PITCH"}, 132}},
        {{"flite rms", false, true}, {"pair-rms", flite, {"-voice", "rms"}}},
        {{"flite kal", false, true}, {"pair-kal", flite, {"-voice", "kal16", "--setf", "int_f0_target_mean=PITCH"}, 95}},
        {{"festival ked", false, true}, {"pair-ked", festival, {"-eval", "(voice_ked_diphone)", "-eval", lrIntonation}, 105}},
        {{"en-us+m3", false, false}, {"pair-us-m3", espeak, {"-v", "en-us+m3", "-p", "PITCH"}, 50}},
        {{"en-gb", false, false}, {"pair-gb", espeak, {"-v", "en-gb", "-p", "PITCH"}, 50}},
        {{"en-gb-x-rp+m1", false, false}, {"pair-rp-m1", espeak, {"-v", "en-gb-x-rp+m1", "-p", "PITCH"}, 50}},
        {{"en-gb-x-rp+f3", true, false}, {"pair-rp-f3", espeak, {"-v", "en-gb-x-rp+f3", "-p", "PITCH"}, 50}},
        {{"en-gb-x-rp+f4", true, false}, {"pair-rp-f4", espeak, {"-v", "en-gb-x-rp+f4", "-p", "PITCH"}, 50}},
        {{"en-us+f2", true, false}, {"pair-us-f2", espeak, {"-v", "en-us+f2", "-p", "PITCH"}, 50}},
        {{"en-gb-scotland+f1", true, false}, {"pair-sc-f1", espeak, {"-v", "en-gb-scotland+f1", "-p", "PITCH"}, 50}},
        {{"en-029+m2", false, false}, {"pair-029-m2", espeak, {"-v", "en-029+m2", "-p", "PITCH"}, 50}},
    };
    return list;
}

const std::vector<PairVoice>& maleVariantTable()
{
    // Built once by an immediately called lambda: en-us+m1 to en-us+m8, each reachable through
    // pairVoice() under its espeak-ng name.
    static const std::vector<PairVoice> list = [] {
        std::vector<PairVoice> variants;
        for (int v = 1; v <= 8; ++v) {
            const QString name = QStringLiteral("en-us+m%1").arg(v);
            variants.push_back({{name.toStdString(), false, false},
                                {"pair-us-m" + QString::number(v), espeak, {"-v", name, "-p", "PITCH"}, 50}});
        }
        return variants;
    }();
    return list;
}

// festival's other speakers recorded from people, one each (its kal and slt
// are flite's kal and slt again), and espeak-ng's voices named after people.
const std::vector<PairVoice>& meetingVoiceTable()
{
    // The festival voices keep pitch 0, so atPitchStep leaves them unchanged, and each carries a
    // language for its own sentences. The espeak-ng entries speak English.
    static const std::vector<PairVoice> list = {
        {{"festival it-lp", true, true}, {"meet-it-lp", festival, {"-eval", "(voice_lp_diphone)"}, 0, Language::italian}},
        {{"festival it-pc", false, true}, {"meet-it-pc", festival, {"-eval", "(voice_pc_diphone)"}, 0, Language::italian}},
        {{"festival cs-dita", true, true}, {"meet-cs-dita", festival, {"-eval", "(voice_czech_dita)"}, 0, Language::czech}},
        {{"festival cs-machac", false, true},
         {"meet-cs-machac", festival, {"-eval", "(voice_czech_machac)"}, 0, Language::czech}},
        {{"festival cs-ph", false, true}, {"meet-cs-ph", festival, {"-eval", "(voice_czech_ph)"}, 0, Language::czech}},
        {{"festival cs-krb", false, true}, {"meet-cs-krb", festival, {"-eval", "(voice_czech_krb)"}, 0, Language::czech}},
        {{"festival fi-lj", true, true},
         {"meet-fi-lj", festival, {"-eval", "(voice_suo_fi_lj_diphone)"}, 0, Language::finnish}},
        {{"festival fi-mv", false, true},
         {"meet-fi-mv", festival, {"-eval", "(voice_hy_fi_mv_diphone)"}, 0, Language::finnish}},
        {{"festival ca-ona", true, true},
         {"meet-ca-ona", festival, {"-eval", "(voice_upc_ca_ona_hts)"}, 0, Language::catalan}},
        {{"festival ru-nsh", false, true},
         {"meet-ru-nsh", festival, {"-eval", "(voice_msu_ru_nsh_clunits)"}, 0, Language::russian}},
        {{"festival hi-nsk", false, true},
         {"meet-hi-nsk", festival, {"-eval", "(voice_hindi_NSK_diphone)"}, 0, Language::hindi}},
        {{"en-us+Annie", true, false}, {"meet-us-annie", espeak, {"-v", "en-us+Annie", "-p", "PITCH"}, 50}},
        {{"en-us+Alicia", true, false}, {"meet-us-alicia", espeak, {"-v", "en-us+Alicia", "-p", "PITCH"}, 50}},
        {{"en-us+linda", true, false}, {"meet-us-linda", espeak, {"-v", "en-us+linda", "-p", "PITCH"}, 50}},
        {{"en-us+belinda", true, false}, {"meet-us-belinda", espeak, {"-v", "en-us+belinda", "-p", "PITCH"}, 50}},
        {{"en-us+steph", true, false}, {"meet-us-steph", espeak, {"-v", "en-us+steph", "-p", "PITCH"}, 50}},
        {{"en-us+Andy", false, false}, {"meet-us-andy", espeak, {"-v", "en-us+Andy", "-p", "PITCH"}, 50}},
        {{"en-us+Lee", false, false}, {"meet-us-lee", espeak, {"-v", "en-us+Lee", "-p", "PITCH"}, 50}},
        {{"en-us+michel", false, false}, {"meet-us-michel", espeak, {"-v", "en-us+michel", "-p", "PITCH"}, 50}},
        {{"en-us+john", false, false}, {"meet-us-john", espeak, {"-v", "en-us+john", "-p", "PITCH"}, 50}},
        {{"en-us+robert", false, false}, {"meet-us-robert", espeak, {"-v", "en-us+robert", "-p", "PITCH"}, 50}},
    };
    return list;
}

const Voice& pairVoice(const std::string& name)
{
    // Searches the three tables in order and returns the first entry whose name matches. The
    // reference points into a static table, so it stays valid. An unknown name throws
    // invalid_argument.
    for (const auto* table : {&pairVoiceTable(), &maleVariantTable(), &meetingVoiceTable()})
        for (const PairVoice& v : *table)
            if (v.info.name == name)
                return v.voice;
    throw std::invalid_argument("no voice " + name);
}

// One speaker's voice a little higher or lower: `steps` of about 6 %.
Voice atPitchStep(const Voice& voice, int steps)
{
    // A voice without a pitch value is returned unchanged, whatever the steps.
    if (voice.pitch == 0)
        return voice;
    Voice shifted = voice;
    // espeak-ng's pitch runs 0-99 around 50, about 1 % of frequency a unit;
    // the others take a frequency.
    shifted.pitch = voice.program == espeak ? voice.pitch + 6 * steps : std::round(voice.pitch * (1 + 0.06 * steps));
    return shifted;
}

// Other people talking in the background: voices nobody in a conversation has.
const std::vector<Voice>& backgroundVoices()
{
    // None of these appear in the speaker tables. babble() gives stream n the nth of these six
    // voices.
    static const std::vector<Voice> list = {
        {"espeak-f4", "espeak-ng", {"-v", "en+f4", "-p", "55", "-s", "160"}},
        {"espeak-m6", "espeak-ng", {"-v", "en+m6", "-p", "40", "-s", "170"}},
        {"espeak-f3", "espeak-ng", {"-v", "en-gb+f3", "-p", "80", "-s", "150"}},
        {"espeak-m5", "espeak-ng", {"-v", "en-us+m5", "-p", "25", "-s", "180"}},
        {"espeak-m7", "espeak-ng", {"-v", "en+m7", "-p", "45", "-s", "155"}},
        {"espeak-f1", "espeak-ng", {"-v", "en-us+f1", "-p", "60", "-s", "185"}},
    };
    return list;
}

// Cache keys use each sentence's index, 's0' to 's19'. Reordering the list would make existing
// cached files sound a different sentence than the key suggests.
const std::vector<const char*> sentences = {
    "Let us review the budget for the next quarter before we decide anything.",
    "I think the release should wait until the tests are green again.",
    "The customer asked for a demo on Thursday afternoon, if that works for everyone.",
    "We moved the server to the new data centre last week without any downtime.",
    "Can you send me the numbers from the marketing campaign when you have them?",
    "The design team finished the mock ups, and they look really promising.",
    "My main concern is the hiring plan, because we are already behind schedule.",
    "Let me share my screen so that everybody can see the latest figures.",
    "We should schedule a follow up meeting with the legal department.",
    "The new onboarding flow reduced support tickets by almost a third.",
    "I will write the summary tonight and circulate it tomorrow morning.",
    "Does anybody object to moving the deadline by two weeks?",
    "The prototype runs on the old hardware, but it is rather slow.",
    "Our partners in Berlin would like to join the next planning session.",
    "I spoke with the vendor, and they can deliver the parts in March.",
    "Please remember to update the documentation before the next sprint.",
    "The survey results show that most users prefer the simpler layout.",
    "We need a decision on the pricing model by the end of the month.",
    "Honestly, I am not convinced that this feature is worth the effort.",
    "Let us keep the agenda short today, since several people are travelling.",
};

// Meeting talk in festival's other languages, ten sentences each.
struct LanguageText {
    // The iconv name that encoded() converts the UTF-8 text into; it is used only when writing
    // festival's text file.
    const char* characterSet;  // what festival's lexicon for it reads
    std::vector<const char*> sentences;
};

const LanguageText& textOf(Language language)
{
    // English reuses the twenty sentences above; each other language has ten.
    static const LanguageText english{"UTF-8", sentences};
    static const LanguageText italian{"ISO-8859-1", {
        "Dobbiamo rivedere il bilancio del prossimo trimestre prima di decidere.",
        "Secondo me il rilascio deve aspettare finché i test non sono di nuovo verdi.",
        "Il cliente ha chiesto una dimostrazione per giovedì pomeriggio.",
        "La settimana scorsa abbiamo spostato il server nel nuovo centro dati.",
        "Puoi mandarmi i numeri della campagna quando li hai?",
        "Il gruppo di design ha finito i prototipi e sono molto promettenti.",
        "La mia preoccupazione principale è il piano delle assunzioni.",
        "Condivido lo schermo così tutti possono vedere le ultime cifre.",
        "Dovremmo fissare un altro incontro con l'ufficio legale.",
        "Scriverò il riassunto stasera e lo manderò domani mattina.",
    }};
    static const LanguageText czech{"ISO-8859-2", {
        "Musíme projít rozpočet na příští čtvrtletí, než se rozhodneme.",
        "Myslím, že vydání by mělo počkat, dokud testy zase neprojdou.",
        "Zákazník chce ukázku ve čtvrtek odpoledne, jestli to všem vyhovuje.",
        "Minulý týden jsme přesunuli server do nového datového centra.",
        "Můžeš mi poslat čísla z kampaně, až je budeš mít?",
        "Návrháři dokončili první verzi a vypadá opravdu slibně.",
        "Moje hlavní starost je nábor, protože už máme zpoždění.",
        "Nasdílím obrazovku, aby všichni viděli nejnovější čísla.",
        "Měli bychom domluvit další schůzku s právním oddělením.",
        "Shrnutí napíšu dnes večer a zítra ráno ho rozešlu.",
    }};
    static const LanguageText finnish{"ISO-8859-1", {
        "Meidän täytyy käydä läpi ensi neljänneksen budjetti ennen päätöstä.",
        "Minusta julkaisun pitää odottaa, kunnes testit menevät taas läpi.",
        "Asiakas pyysi esittelyä torstaina iltapäivällä, jos se sopii kaikille.",
        "Siirsimme palvelimen uuteen konesaliin viime viikolla ilman katkoja.",
        "Voitko lähettää minulle kampanjan luvut, kun saat ne?",
        "Suunnittelijat saivat luonnokset valmiiksi, ja ne näyttävät hyviltä.",
        "Suurin huoleni on rekrytointi, koska olemme jo myöhässä.",
        "Jaan näyttöni, niin kaikki näkevät uusimmat luvut.",
        "Meidän pitäisi sopia uusi tapaaminen lakiosaston kanssa.",
        "Kirjoitan yhteenvedon tänä iltana ja lähetän sen huomenna aamulla.",
    }};
    static const LanguageText catalan{"ISO-8859-1", {
        "Hem de revisar el pressupost del proper trimestre abans de decidir res.",
        "Crec que la versió ha d'esperar fins que les proves tornin a passar.",
        "El client ha demanat una demostració dijous a la tarda.",
        "La setmana passada vam traslladar el servidor al nou centre de dades.",
        "Em pots enviar les xifres de la campanya quan les tinguis?",
        "L'equip de disseny ha acabat els prototips i semblen molt prometedors.",
        "La meva preocupació principal és el pla de contractació.",
        "Comparteixo la pantalla perquè tothom vegi les últimes xifres.",
        "Hauríem de fixar una altra reunió amb el departament jurídic.",
        "Escriuré el resum aquesta nit i l'enviaré demà al matí.",
    }};
    static const LanguageText russian{"UTF-8", {
        "Нам нужно обсудить бюджет на следующий квартал, прежде чем что-то решать.",
        "Я думаю, что выпуск должен подождать, пока тесты снова не пройдут.",
        "Клиент попросил показать работу в четверг после обеда.",
        "На прошлой неделе мы перенесли сервер в новый центр обработки данных.",
        "Пришлите мне, пожалуйста, цифры по рекламной кампании.",
        "Дизайнеры закончили макеты, и они выглядят очень хорошо.",
        "Больше всего меня беспокоит найм, мы уже отстаём от графика.",
        "Сейчас я покажу экран, чтобы все видели последние цифры.",
        "Нужно назначить ещё одну встречу с юристами.",
        "Я напишу итоги сегодня вечером и разошлю их завтра утром.",
    }};
    static const LanguageText hindi{"UTF-8", {
        "हमें अगली तिमाही के बजट की समीक्षा करनी चाहिए।",
        "मुझे लगता है कि जब तक जांच ठीक न हो जाए तब तक रुकना चाहिए।",
        "ग्राहक ने गुरुवार दोपहर को एक प्रदर्शन मांगा है।",
        "पिछले सप्ताह हमने सर्वर को नए केंद्र में भेज दिया।",
        "क्या आप मुझे अभियान के आंकड़े भेज सकते हैं?",
        "डिजाइन टीम ने नमूने पूरे कर लिए हैं और वे बहुत अच्छे हैं।",
        "मेरी सबसे बड़ी चिंता भर्ती की योजना है।",
        "मैं अपनी स्क्रीन दिखाता हूं ताकि सब लोग नए आंकड़े देख सकें।",
        "हमें कानूनी विभाग के साथ एक और बैठक रखनी चाहिए।",
        "मैं आज रात सारांश लिखूंगा और कल सुबह भेज दूंगा।",
    }};
    // English falls through the switch to the English text after it.
    switch (language) {
    case Language::english:
        break;
    case Language::italian:
        return italian;
    case Language::czech:
        return czech;
    case Language::finnish:
        return finnish;
    case Language::catalan:
        return catalan;
    case Language::russian:
        return russian;
    case Language::hindi:
        return hindi;
    }
    return english;
}

// The text in festival's character set for the language; throws when it has no such characters.
QByteArray encoded(const char* text, const char* characterSet)
{
    // Converts from UTF-8. A character set that iconv does not know throws before any text is
    // converted.
    iconv_t converter = iconv_open(characterSet, "UTF-8");
    if (converter == iconv_t(-1))
        throw std::runtime_error(std::string("no converter to ") + characterSet);
    std::string in(text);
    // The buffer holds four bytes per input byte, so a single iconv call can take the whole text
    // in one pass.
    QByteArray out(qsizetype(in.size() * 4), '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = std::size_t(out.size());
    const std::size_t done = iconv(converter, &from, &left, &to, &room);
    iconv_close(converter);
    // iconv returns -1 when a character has no equivalent in the target set, or when the output
    // does not fit.
    if (done == std::size_t(-1))
        throw std::runtime_error(std::string("cannot write \"") + text + "\" in " + characterSet);
    // room is the unused tail of the buffer, so truncating it leaves just the converted bytes.
    out.truncate(out.size() - qsizetype(room));
    return out;
}

// A quick exchange: each line a turn of its own, said in order.
const std::vector<const char*> exchangeLines = {
    "Hello there, can you hear me?", "Yes, I can hear you fine.", "Good. Let us look at the plan.",
    "Sure, which part first?",       "The budget for next quarter.", "Right, it went up a little.",
    "By how much exactly?",          "About ten percent, I think.",  "That seems fine to me.",
    "Great, then we agree.",         "Next item is hiring.",         "We need two more people.",
    "OK, let us talk later.",        "Thanks, bye for now.",
};

const std::vector<const char*> backChannelWords = {"yes", "okay", "right", "sure", "yeah", "mm hmm"};

QString cacheFolder()
{
    // The folder comes from a build-time macro and is created on each call if missing, so cached
    // utterances outlive a single test run.
    const QString folder = QStringLiteral(MIRVEL_VOICE_CACHE);
    QDir().mkpath(folder);
    return folder;
}

std::vector<float> readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    std::vector<float> samples;
    int channels = 1, sampleRate = 0, bits = 0;
    // Walks the RIFF chunks after the 12-byte RIFF/WAVE header. Each chunk is a four-byte id, a
    // little-endian size and a body.
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        const QByteArray sizeBytes = data.mid(at + 4, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, sizeBytes.constData(), 4);
        const char* body = data.constData() + at + 8;
        // Reads the channel count, sample rate and bits per sample from their fixed offsets in the
        // fmt body.
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= data.size()) {
            std::uint16_t c = 0, b = 0;
            std::uint32_t r = 0;
            std::memcpy(&c, body + 2, 2);
            std::memcpy(&r, body + 4, 4);
            std::memcpy(&b, body + 14, 2);
            channels = c, sampleRate = int(r), bits = b;
        } else if (id == "data") {
            // The data chunk is limited to the bytes actually present in the file. Only the first
            // channel's 16-bit sample of each frame is kept, divided by 32768.
            const qsizetype available = std::min<qsizetype>(size, data.size() - at - 8);
            for (qsizetype i = 0; i + 2 * channels <= available; i += 2 * channels) {
                std::int16_t v = 0;
                std::memcpy(&v, body + i, 2);
                samples.push_back(float(v) / 32768.0f);
            }
        }
        // A chunk of odd size is followed by one pad byte before the next chunk.
        at += 8 + qsizetype(size) + (size & 1);
    }
    // Anything other than 16 kHz 16-bit throws, even after samples were read.
    if (sampleRate != rate || bits != 16)
        throw std::runtime_error("unexpected format in " + path.toStdString());
    return samples;
}

// A synthesiser's sentence takes a moment; a tool over a whole recording
// takes longer the longer it is, an hour's meeting over a minute on a busy machine.
int timeLimitMs(std::size_t samples = 0)
{
    // The limit is one minute plus 100 ms per second of audio. For an hour, that is 60 000 + 3600
    // × 100 = 420 000 ms.
    return 60000 + int(samples / rate) * 100;
}

void run(const QString& program, const QStringList& arguments, int limitMs = timeLimitMs())
{
    QProcess process;
    process.start(program, arguments);
    // A timeout, a crash or a non-zero exit throws, with the tool's standard error in the message.
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + " failed: " + QString::fromUtf8(process.readAllStandardError())).toStdString());
}

// The utterance trimmed to its voiced part and brought to one loudness.
std::vector<float> utterance(const Voice& voice, const QString& key, const char* text)
{
    const QString pitch = QString::number(voice.pitch);
    // The name joins the voice name, a '-p' pitch suffix for pitched voices only, and the text
    // key. For example, pair-awb at pitch 148 saying sentence 3 is 'pair-awb-p148-s3.wav'.
    const QString cached =
        cacheFolder() + "/" + voice.name + (voice.pitch != 0 ? "-p" + pitch : QString()) + "-" + key + ".wav";
    if (!QFile::exists(cached)) {
        // Made beside the cache and renamed into place, on the same file
        // system, so that parallel test runs never read half a file.
        QTemporaryDir scratch(cacheFolder() + "/making-XXXXXX");
        const QString raw = scratch.filePath("raw.wav"), converted = scratch.filePath("16k.wav");
        QStringList arguments = voice.arguments;
        // Every PITCH placeholder in the arguments becomes the pitch written in the cache name.
        for (QString& a : arguments)
            a.replace("PITCH", pitch);
        if (voice.program == flite) {
            run(flite, arguments + QStringList{"-t", text, "-o", raw});
        } else if (voice.program == festival) {
            // festival reads the text from a file written in its lexicon's character set, not from
            // the command line.
            const QString script = scratch.filePath("text.txt");
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly) || file.write(encoded(text, textOf(voice.language).characterSet)) < 0)
                throw std::runtime_error("cannot write " + script.toStdString());
            file.close();
            run(festival, arguments + QStringList{script, "-o", raw});
        } else {
            run(espeak, arguments + QStringList{"-w", raw, text});
        }
        // sox converts whatever the synthesiser wrote to 16 kHz mono 16-bit without dither, the
        // only format readWav accepts.
        run("sox", {"-D", raw, "-r", "16000", "-c", "1", "-b", "16", converted});
        // Fails only when another run got there first, with the same sound.
        QFile::rename(converted, cached);
    }
    std::vector<float> samples = readWav(cached);
    // A frame of 160 samples is 10 ms at 16 kHz. power holds each whole frame's mean square, and a
    // tail shorter than one frame is dropped.
    constexpr std::size_t frame = 160;
    double loudest = 0;
    std::vector<double> power;
    for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
        double sum = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            sum += double(samples[i]) * samples[i];
        power.push_back(sum / frame);
        loudest = std::max(loudest, sum / frame);
    }
    const double voiced = loudest * 1e-4;  // 40 dB below the loudest frame
    std::size_t first = power.size(), last = 0;
    // first and last are the outermost frames above the threshold. Quieter frames between them
    // stay, so pauses inside a sentence are kept.
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] > voiced) {
            first = std::min(first, i);
            last = i;
        }
    // When no frame rises above the threshold, first stays past last and the call throws.
    if (first > last)
        throw std::runtime_error("silent utterance " + cached.toStdString());
    std::vector<float> trimmed(samples.begin() + std::ptrdiff_t(first * frame),
                               samples.begin() + std::ptrdiff_t((last + 1) * frame));
    double sum = 0;
    for (float v : trimmed)
        sum += double(v) * v;
    // The gain brings the trimmed clip's RMS to speechRms: an RMS of 0.05 gets a gain of 2.
    // Clamping keeps every sample within [−1, 1].
    const float gain = float(speechRms / std::sqrt(sum / double(trimmed.size())));
    for (float& v : trimmed)
        v = std::clamp(v * gain, -1.0f, 1.0f);
    return trimmed;
}

// The clip played `factor` times as fast, by linear interpolation.
std::vector<float> retimed(const std::vector<float>& clip, double factor)
{
    // The output length is the input length divided by factor: 1000 samples at 1.03 give 970.
    // Sample i is read at i × 1.03, interpolated between its two neighbours, and the last input
    // sample serves as the right neighbour at the end.
    std::vector<float> out(std::size_t(double(clip.size()) / factor));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * factor;
        const std::size_t left = std::min(std::size_t(at), clip.size() - 1);
        const std::size_t right = std::min(left + 1, clip.size() - 1);
        const float share = float(at - double(left));
        out[i] = clip[left] * (1 - share) + clip[right] * share;
    }
    return out;
}

// Places clips on one timeline. m_cursor is where the next clip goes, and m_lastStart/m_lastEnd
// span the last clip said; pause, overlap and say move them. Each clip is mixed into the samples
// at its speaker's gain and recorded as a reference turn. finish() moves the conversation out, so
// it ends the layout.
class Layout {
public:
    // Speakers are given as positions in voices().
    Layout(const std::vector<int>& voiceOfSpeaker, unsigned seed, const Conditions& conditions = {})
        : Layout(voicesAt(voiceOfSpeaker), seed, conditions) {}

    // The two random sequences start from different seeds, both derived from one seed. Every
    // speaker's gain is 1 unless farSpeaker lowers the last one.
    Layout(std::vector<Voice> voiceOfSpeaker, unsigned seed, const Conditions& conditions = {})
        : m_voice(std::move(voiceOfSpeaker)), m_gain(m_voice.size(), 1.0f), m_random(seed),
          m_conditionRandom(seed * 7919u + 17u), m_conditions(conditions)
    {
        m_conversation.speakers = int(m_voice.size());
        // With farSpeaker and at least two speakers, the last speaker is 10 to 15 dB quieter; 12
        // dB gives a gain of 10^(−12/20) ≈ 0.25. The draw comes from the condition sequence, so
        // the main sequence is unaffected.
        if (conditions.farSpeaker && m_voice.size() > 1)
            m_gain.back() = float(std::pow(10.0, -uniform(m_conditionRandom, 10, 15) / 20));
    }

    std::mt19937& random() { return m_random; }
    std::mt19937& conditionRandom() { return m_conditionRandom; }
    const Conditions& conditions() const { return m_conditions; }
    // The time at the cursor, in seconds. The generator loops stop once it reaches their length.
    double seconds() const { return double(m_cursor) / rate; }
    // Long meetings say each sentence many times; a real voice never says one
    // twice alike, so each saying is played a little faster or slower.
    void varySayings() { m_varied = true; }
    // Each speaker's sound, without the others and without noise; kept only
    // when asked, since an hour's meeting would hold one such copy per voice.
    void keepTracks() { m_tracks.resize(m_voice.size()); }
    const std::vector<std::vector<float>>& tracks() const { return m_tracks; }
    // speaker must be below the number of voices. The gain applies to clips said after this call.
    void setGain(int speaker, float gain) { m_gain[std::size_t(speaker)] = gain; }
    // Each sentence at a pitch of its own, as one person speaks higher or
    // lower as the talk goes: up to two steps either way.
    void varyPitch() { m_pitchVaries = true; }
    // Every sentence from now on `steps` of about 6 % higher (or lower, below 0).
    void setPitchStep(int steps) { m_pitchStep = steps; }

    void pause(double lowest, double highest)
    {
        // Moves the cursor forward by lowest to highest seconds, drawn from the main sequence;
        // nothing is written.
        m_cursor += std::size_t(uniform(m_random, lowest, highest) * rate);
    }

    // The next turn starts before the last one ends, by at most half of it.
    void overlap()
    {
        const std::size_t back = std::size_t(uniform(m_conditionRandom, 0.2, 0.6) * rate);
        // The cursor goes back from the last clip's end by 0.2 to 0.6 s, but never before the
        // clip's midpoint. A clip from 1 s to 3 s with a 0.4 s draw restarts at 2.6 s; a clip from
        // 1.0 s to 1.6 s with the same draw restarts at 1.3 s. min() keeps the subtraction from
        // going below zero.
        m_cursor = std::max(m_lastStart + (m_lastEnd - m_lastStart) / 2, m_lastEnd - std::min(back, m_lastEnd));
    }

    void sentence(int speaker, double longest = 0)
    {
        // The sentence list follows the speaker's language, so the index ranges over ten or twenty
        // sentences.
        const std::vector<const char*>& said = textOf(voice(speaker).language).sentences;
        // The sentence and any per-sentence pitch step come from the main sequence, so varyPitch
        // shifts every later draw.
        const std::size_t index = std::uniform_int_distribution<std::size_t>(0, said.size() - 1)(m_random);
        const Voice spoken = m_pitchVaries ? atPitchStep(voice(speaker), std::uniform_int_distribution<int>(-2, 2)(m_random))
                                           : atPitchStep(voice(speaker), m_pitchStep);
        // A longest of 0 leaves the clip whole; a positive value cuts it after that many seconds.
        say(speaker, utterance(spoken, "s" + QString::number(index), said[index]), longest, m_cursor);
    }

    // One turn of `seconds`: sentences one after another with short breaths
    // between, the last cut off where the turn ends.
    void turn(int speaker, double seconds)
    {
        const std::size_t end = m_cursor + std::size_t(seconds * rate);
        // A sentence starts only while more than half a second of the turn is left, and each is
        // cut to what remains. In a 3 s turn, a 2.2 s sentence and a 0.2 s breath leave 0.6 s, so
        // one more sentence is cut to 0.6 s.
        for (bool first = true; m_cursor + rate / 2 < end; first = false) {
            if (!first)
                pause(0.1, 0.3);
            // This is checked again after the breath, which may have used up the rest of the turn.
            if (m_cursor + rate / 2 < end)
                sentence(speaker, double(end - m_cursor) / rate);
        }
    }

    // The exchange's line `index`.
    void line(int speaker, std::size_t index)
    {
        // Lines are cached under 'l' plus their index and are not cut to any length.
        say(speaker, utterance(voice(speaker), "l" + QString::number(index), exchangeLines[index]), 0, m_cursor);
    }

    void backChannel(int speaker)
    {
        // The word is cut to 0.6 s and placed at the cursor like any other clip.
        say(speaker, backChannelWord(speaker, m_random), 0.6, m_cursor);
    }

    // A short word by `speaker` somewhere in the middle of the last turn.
    void backChannelDuringLastTurn(int speaker)
    {
        const std::size_t length = m_lastEnd - m_lastStart;
        // The word starts 30 to 60 % of the way into the last clip; the position is drawn from the
        // condition sequence.
        const std::size_t at = m_lastStart + std::size_t(uniform(m_conditionRandom, 0.3, 0.6) * double(length));
        // say() moves the cursor and the last clip to the word. Restoring them keeps the next
        // pause or overlap tied to the main turn; the last end grows only if the word outlasts
        // that turn.
        const std::size_t resume = m_cursor, lastStart = m_lastStart, lastEnd = m_lastEnd;
        say(speaker, backChannelWord(speaker, m_conditionRandom), 0.6, at);
        m_cursor = std::max(resume, m_cursor);
        m_lastStart = lastStart;
        m_lastEnd = std::max(lastEnd, m_lastEnd);
    }

    Conversation finish()
    {
        // A clip that ends after the cursor, such as a back-channel, still gets the closing half
        // second of silence after it.
        m_cursor = std::max(m_cursor, m_lastEnd);
        pause(0.5, 0.5);
        // The samples are stretched to the cursor, so the noise floor covers the whole recording,
        // stretches with no speech included.
        m_conversation.samples.resize(m_cursor, 0.0f);
        std::normal_distribution<float> noise(0.0f, float(noiseRms));
        for (float& v : m_conversation.samples)
            v += noise(m_random);
        // Back-channels are recorded after the turn they sit in, so the turns are sorted by start.
        std::sort(m_conversation.reference.begin(), m_conversation.reference.end(),
                  [](const ReferenceTurn& a, const ReferenceTurn& b) { return a.start < b.start; });
        return std::move(m_conversation);
    }

private:
    static double uniform(std::mt19937& random, double lowest, double highest)
    {
        return std::uniform_real_distribution<double>(lowest, highest)(random);
    }

    static std::vector<Voice> voicesAt(const std::vector<int>& indices)
    {
        std::vector<Voice> list;
        for (int i : indices)
            list.push_back(voices()[std::size_t(i)]);
        return list;
    }

    const Voice& voice(int speaker) const { return m_voice[std::size_t(speaker)]; }

    std::vector<float> backChannelWord(int speaker, std::mt19937& random) const
    {
        const std::size_t index = std::uniform_int_distribution<std::size_t>(0, backChannelWords.size() - 1)(random);
        // Back-channel words are cached under 'b' plus their index. The caller chooses which
        // random sequence picks the word.
        return utterance(voice(speaker), "b" + QString::number(index), backChannelWords[index]);
    }

    // Mixes the clip in at `at` and moves the cursor to its end.
    void say(int speaker, std::vector<float> clip, double longest, std::size_t at)
    {
        // When sayings vary, each clip plays 3 % slower to 3 % faster; the factor is drawn before
        // the length cap is applied.
        if (m_varied)
            clip = retimed(clip, uniform(m_random, 0.97, 1.03));
        if (longest > 0 && clip.size() > std::size_t(longest * rate))
            clip.resize(std::size_t(longest * rate));
        std::vector<float>& samples = m_conversation.samples;
        // The mix grows to fit a clip that reaches past its current end, and overlapping clips add
        // together.
        samples.resize(std::max(samples.size(), at + clip.size()), 0.0f);
        const float gain = m_gain[std::size_t(speaker)];
        for (std::size_t i = 0; i < clip.size(); ++i)
            samples[at + i] += clip[i] * gain;
        if (!m_tracks.empty()) {
            std::vector<float>& track = m_tracks[std::size_t(speaker)];
            track.resize(std::max(track.size(), at + clip.size()), 0.0f);
            for (std::size_t i = 0; i < clip.size(); ++i)
                track[at + i] += clip[i] * gain;
        }
        // The reference turn spans the clip as it was mixed, after retiming and cutting.
        m_conversation.reference.push_back({speaker, double(at) / rate, double(at + clip.size()) / rate});
        m_lastStart = at;
        m_lastEnd = m_cursor = at + clip.size();
    }

    std::vector<Voice> m_voice;
    std::vector<float> m_gain;
    // One sample vector per speaker after keepTracks(); empty otherwise.
    std::vector<std::vector<float>> m_tracks;
    std::mt19937 m_random;
    // Conditions draw from their own sequence, so a clean conversation stays
    // the same whatever conditions other runs ask for.
    std::mt19937 m_conditionRandom;
    Conditions m_conditions;
    bool m_varied = false;
    bool m_pitchVaries = false;
    int m_pitchStep = 0;
    // Sample index where the next clip is placed.
    std::size_t m_cursor = 0;
    // Start and end of the last clip said, used by overlap() and by back-channels.
    std::size_t m_lastStart = 0;
    std::size_t m_lastEnd = 0;
    Conversation m_conversation;
};

// Random turns, never the same speaker twice in a row; the conditions pick
// which changes of turn overlap and which turns get a back-channel.
void takeTurns(Layout& layout, int speakers, int turns)
{
    // Marks min(overlaps, turns − 1) distinct turns as overlapping, never the first, drawing until
    // that many are set.
    std::vector<bool> overlapped(std::size_t(turns), false);
    for (int chosen = 0; chosen < std::min(layout.conditions().overlaps, turns - 1);) {
        const int t = std::uniform_int_distribution<int>(1, turns - 1)(layout.conditionRandom());
        if (!overlapped[std::size_t(t)]) {
            overlapped[std::size_t(t)] = true;
            ++chosen;
        }
    }
    int current = 0;
    for (int t = 0; t < turns; ++t) {
        if (t > 0) {
            layout.pause(0.3, 0.9);
            // overlap() sets the cursor from the last clip, which replaces the pause just taken.
            // The pause's draw still advances the main sequence, so the sentences stay the same
            // with or without overlaps.
            if (overlapped[std::size_t(t)])
                layout.overlap();
        }
        layout.sentence(current);
        // The next speaker is current + 1 plus 0 to speakers − 2, modulo speakers, so it is never
        // current. With three speakers and current 1, it is 2 or 0. This needs at least two
        // speakers.
        const int next = (current + 1 + std::uniform_int_distribution<int>(0, speakers - 2)(layout.random())) % speakers;
        // A 40 % chance, drawn from the condition sequence, that the next speaker says a
        // back-channel inside this turn.
        if (layout.conditions().backChannelsInTurns
            && std::uniform_real_distribution<double>(0, 1)(layout.conditionRandom()) < 0.4)
            layout.backChannelDuringLastTurn(next);
        current = next;
    }
}

// Runs a sound tool on the samples through WAV files and reads back as many
// samples. sox runs without dither (-D): the same seed gives the same sound.
std::vector<float> throughTool(const std::vector<float>& samples, const QString& program, QStringList arguments,
                               const QString& outputName = "out.wav")
{
    // IN and OUT in the arguments become the temporary file paths. The result is cut or
    // zero-padded to the input length, so the reference times still match.
    QTemporaryDir scratch;
    const QString in = scratch.filePath("in.wav"), out = scratch.filePath(outputName);
    writeWav(in.toStdString(), samples);
    for (QString& a : arguments)
        a.replace("IN", in).replace("OUT", out);
    run(program, arguments, timeLimitMs(samples.size()));
    std::vector<float> result = readWav(out);
    result.resize(samples.size(), 0.0f);
    return result;
}

double rms(const std::vector<float>& samples, const std::vector<ReferenceTurn>& within)
{
    double sum = 0, count = 0;
    // With no turns given, every sample counts. Otherwise only samples inside some turn count,
    // each counted once even where turns overlap.
    std::vector<bool> voiced(samples.size(), within.empty());
    for (const ReferenceTurn& t : within)
        for (std::size_t i = std::size_t(t.start * rate); i < std::min(samples.size(), std::size_t(t.end * rate)); ++i)
            voiced[i] = true;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (voiced[i]) {
            sum += double(samples[i]) * samples[i];
            count += 1;
        }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

void scaleTo(std::vector<float>& samples, double from, double to)
{
    // A level of zero or below leaves the samples unchanged instead of dividing by it.
    if (from <= 0)
        return;
    for (float& v : samples)
        v = float(v * to / from);
}

// Pink noise by Paul Kellet's filter of white noise, brown by leaky integration.
std::vector<float> colouredNoise(std::size_t length, Conditions::Noise colour, std::mt19937& random)
{
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> noise(length);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, brown = 0;
    // Pink noise is a sum of one-pole filters of white noise plus a term delayed by one sample.
    // Brown noise is white noise through a leaky integrator. The levels do not matter, because
    // addNoise rescales the noise.
    for (float& v : noise) {
        const double w = white(random);
        if (colour == Conditions::Noise::pink) {
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            v = float(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
            b6 = w * 0.115926;
        } else {
            brown = 0.995 * brown + w * 0.1;
            v = float(brown);
        }
    }
    return noise;
}

// Many other voices at once, far away: sentences laid end to end in six
// streams, one background voice each, and summed.
std::vector<float> babble(std::size_t length, std::mt19937& random)
{
    std::vector<float> sum(length, 0.0f);
    for (int stream = 0; stream < 6; ++stream) {
        // Each stream starts up to one second in, then lays sentences end to end with 0.2 s
        // between them; the last one is cut at the end.
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, rate)(random);
        while (at < length) {
            const Voice& voice = backgroundVoices()[std::size_t(stream)];
            const std::size_t index = std::uniform_int_distribution<std::size_t>(0, sentences.size() - 1)(random);
            // Background clips go through the same cache, under the background voice's name.
            const std::vector<float> clip = utterance(voice, "s" + QString::number(index), sentences[index]);
            for (std::size_t i = 0; i < clip.size() && at + i < length; ++i)
                sum[at + i] += clip[i];
            at += clip.size() + std::size_t(0.2 * rate);
        }
    }
    return sum;
}

// What a recording of a call makes of two voices: the call's on the system
// audio's track (48 kHz stereo), the user's on the microphone's (44.1 kHz
// mono), both in AAC as the recorder writes them, then read back mixed to
// 16 kHz mono as transcription reads a recording: stereo folded to mono at
// -3 dB a side, the tracks summed. Both sinks are silent between turns.
std::vector<float> recordedOnTwoTracks(const std::vector<float>& call, const std::vector<float>& user,
                                       std::size_t length)
{
    QTemporaryDir scratch;
    const QString callIn = scratch.filePath("call.wav"), userIn = scratch.filePath("user.wav"),
                  recording = scratch.filePath("recording.mp4"), out = scratch.filePath("out.wav");
    writeWav(callIn.toStdString(), call);
    writeWav(userIn.toStdString(), user);
    // The first run writes both tracks into one MP4 as two AAC streams, each at its own rate and
    // bit rate. The second run decodes both streams, folds the call's stereo to mono and sums the
    // two without normalising.
    run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", callIn, "-i", userIn, "-filter_complex",
                   "[0]aresample=48000,pan=stereo|c0=c0|c1=c0[call];[1]aresample=44100[user]", "-map", "[call]",
                   "-map", "[user]", "-c:a", "aac", "-b:a:0", "128k", "-b:a:1", "80k", recording},
        timeLimitMs(length));
    run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", recording, "-filter_complex",
                   "[0:0]aresample=16000,pan=mono|c0=0.7071*c0+0.7071*c1[call];[0:1]aresample=16000[user];"
                   "[call][user]amix=inputs=2:normalize=0",
                   "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", out},
        timeLimitMs(length));
    std::vector<float> mixed = readWav(out);
    // Cut or padded to the mix's length, so the reference times still hold.
    mixed.resize(length, 0.0f);
    return mixed;
}

void addNoise(Conversation& c, const Conditions& conditions, std::mt19937& random)
{
    const std::size_t length = c.samples.size();
    std::vector<float> noise = conditions.noise == Conditions::Noise::babble
                                   ? babble(length, random)
                                   : colouredNoise(length, conditions.noise, random);
    if (conditions.noiseDrifts) {
        // Drift swings the noise level by ±5 dB along a 40 s sine with a random phase.
        const double phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
        for (std::size_t i = 0; i < length; ++i)
            noise[i] *= float(std::pow(10.0, 5.0 * std::sin(2 * std::numbers::pi * double(i) / (40.0 * rate) + phase) / 20));
    }
    // The noise is scaled so that speech RMS, measured inside the reference turns, over noise RMS
    // equals the SNR. Speech at 0.1 with 20 dB gives a noise RMS of 0.01.
    scaleTo(noise, rms(noise, {}), rms(c.samples, c.reference) / std::pow(10.0, conditions.snrDb / 20));
    for (std::size_t i = 0; i < length; ++i)
        c.samples[i] += noise[i];
}

void applyRoomAndChannel(Conversation& c, const Conditions& conditions, unsigned seed)
{
    if (c.samples.empty())
        return;
    // A sequence of its own, separate from the layout's two, used for the noise and babble draws.
    std::mt19937 random(seed * 104729u + 3u);
    // sox reverb: reverberance %, high-frequency damping %, room scale %.
    static const QStringList rooms[] = {{}, {"30", "50", "20"}, {"50", "50", "60"}, {"75", "40", "100"}};
    if (conditions.room != Conditions::Room::dry) {
        // The speech level is measured before the reverberation and restored after it, so the room
        // changes the sound's colour but not its level.
        const double level = rms(c.samples, c.reference);
        c.samples = throughTool(c.samples, "sox", QStringList{"-D", "-G", "IN", "OUT", "reverb"} + rooms[int(conditions.room)]);
        scaleTo(c.samples, rms(c.samples, c.reference), level);
    }
    // Noise is added after the room, so it is not reverberated, and before the channel, which
    // shapes speech and noise alike.
    if (conditions.noise != Conditions::Noise::none)
        addNoise(c, conditions, random);
    switch (conditions.channel) {
    case Conditions::Channel::direct:
        break;
    case Conditions::Channel::aac24k: {
        // What the app's own audio extraction writes, decoded again.
        QTemporaryDir scratch;
        const QString in = scratch.filePath("in.wav"), coded = scratch.filePath("coded.m4a"),
                      out = scratch.filePath("out.wav");
        writeWav(in.toStdString(), c.samples);
        const int limitMs = timeLimitMs(c.samples.size());
        // Encoded as 24 kbit/s AAC and decoded back to 16 kHz mono 16-bit; the result is then
        // fitted to the original length.
        run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", in, "-c:a", "aac", "-b:a", "24k", coded}, limitMs);
        run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", coded, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", out},
            limitMs);
        std::vector<float> decoded = readWav(out);
        decoded.resize(c.samples.size(), 0.0f);
        c.samples = std::move(decoded);
        break;
    }
    case Conditions::Channel::telephone:
        // A band-pass from 300 to 3400 Hz.
        c.samples = throughTool(c.samples, "sox", {"-D", "-G", "IN", "OUT", "sinc", "300-3400"});
        break;
    case Conditions::Channel::clipped:
        // A microphone gain set far too high: the loud half of every vowel is cut flat.
        for (float& v : c.samples)
            v = std::clamp(v * 4.0f, -1.0f, 1.0f) * 0.25f;
        break;
    }
}

}

const std::vector<CaseInfo>& allCases()
{
    // Pairs each case with its display name; layOut handles every one of them.
    static const std::vector<CaseInfo> cases = {
        {Case::twoAlternating, "two alternating"}, {Case::threeSpeakers, "three speakers"},
        {Case::fourSpeakers, "four speakers"},     {Case::oneDominant, "one dominant"},
        {Case::talksOnce, "talks once for 3 s"},   {Case::backChannels, "back-channels"},
        {Case::oneSpeaker, "one speaker"},         {Case::silenceOnly, "silence only"},
        {Case::oneSynthesiser, "one synthesiser"}, {Case::twoTracks, "two tracks, 30 s"},
        {Case::callInLongRecording, "call amid silence"},
    };
    return cases;
}

namespace {

// The conditions reach the Layout only for the far speaker, overlaps and back-channels inside
// turns. Room, noise and channel are applied later, in generate().
Conversation layOut(Case id, unsigned seed, const Conditions& conditions)
{
    switch (id) {
    case Case::twoAlternating: {
        Layout layout({0, 1}, seed, conditions);
        takeTurns(layout, 2, 16);
        return layout.finish();
    }
    case Case::threeSpeakers: {
        Layout layout({2, 3, 4}, seed, conditions);
        takeTurns(layout, 3, 18);
        return layout.finish();
    }
    case Case::fourSpeakers: {
        Layout layout({0, 1, 2, 3}, seed, conditions);
        takeTurns(layout, 4, 22);
        return layout.finish();
    }
    case Case::oneDominant: {
        // Speaker 0 says three sentences for each one of speaker 1's, and speaker 1's sentence is
        // cut at 2.5 s.
        Layout layout({4, 1}, seed, conditions);
        for (int t = 0; t < 6; ++t) {
            for (int s = 0; s < 3; ++s) {
                layout.sentence(0);
                layout.pause(0.3, 0.8);
            }
            layout.sentence(1, 2.5);
            layout.pause(0.3, 0.8);
        }
        return layout.finish();
    }
    case Case::talksOnce: {
        // The turns alternate between speakers 0 and 1 only. Speaker 2 speaks once, between the
        // two halves, cut at 3 s.
        Layout layout({0, 2, 5}, seed, conditions);
        takeTurns(layout, 2, 8);
        layout.pause(0.3, 0.9);
        layout.sentence(2, 3.0);
        layout.pause(0.3, 0.9);
        takeTurns(layout, 2, 8);
        return layout.finish();
    }
    case Case::backChannels: {
        Layout layout({1, 4}, seed, conditions);
        for (int t = 0; t < 12; ++t) {
            // Turns go 0, 0, 1, 1, and so on, and the other speaker answers each one with a
            // back-channel word after a pause.
            const int talker = t % 4 < 2 ? 0 : 1;
            layout.sentence(talker);
            layout.pause(0.3, 0.6);
            layout.backChannel(1 - talker);
            layout.pause(0.3, 0.6);
        }
        return layout.finish();
    }
    case Case::oneSpeaker: {
        Layout layout(std::vector<int>{3}, seed, conditions);
        for (int t = 0; t < 12; ++t) {
            layout.sentence(0);
            layout.pause(0.3, 0.9);
        }
        return layout.finish();
    }
    case Case::silenceOnly: {
        // No voices at all: 20 s of silence, plus finish()'s half second and noise floor.
        Layout layout(std::vector<int>{}, seed, conditions);
        layout.pause(20, 20);
        return layout.finish();
    }
    case Case::oneSynthesiser: {
        // Voices 1 and 6 are one espeak-ng voice at two pitches and speeds.
        Layout layout({1, 6}, seed, conditions);
        takeTurns(layout, 2, 16);
        return layout.finish();
    }
    case Case::twoTracks: {
        // The microphone hears the user about as loud as the call sounds
        // once its track is folded to mono.
        Layout layout({7, 8}, seed, conditions);
        layout.setGain(1, 1.4f);
        layout.keepTracks();
        for (std::size_t t = 0; t < exchangeLines.size(); ++t) {
            layout.pause(0.1, 0.6);
            // Lines alternate between call and user, in the exchange's order.
            layout.line(int(t % 2), t);
        }
        Conversation c = layout.finish();
        // The mix is replaced by the two kept tracks as a recording renders them; the reference
        // turns stay as laid out.
        c.samples = recordedOnTwoTracks(layout.tracks()[0], layout.tracks()[1], c.samples.size());
        return c;
    }
    case Case::callInLongRecording: {
        // Recording began 20 s before the call and ran on for a minute after
        // it; the microphone hisses faintly all along.
        constexpr std::size_t before = 20 * rate, after = 60 * rate;
        // Builds the two-track call first, then adds 20 s of silence before it and 60 s after, and
        // shifts every turn by 20 s.
        Conversation c = layOut(Case::twoTracks, seed, conditions);
        c.samples.insert(c.samples.begin(), before, 0.0f);
        c.samples.resize(c.samples.size() + after, 0.0f);
        // The hiss draws from its own sequence, seeded with the case seed.
        std::mt19937 random(seed);
        std::normal_distribution<float> hiss(0.0f, float(noiseRms));
        for (float& v : c.samples)
            v += hiss(random);
        for (ReferenceTurn& turn : c.reference) {
            turn.start += double(before) / rate;
            turn.end += double(before) / rate;
        }
        return c;
    }
    }
    return {};
}

}

Conversation generate(Case id, unsigned seed, const Conditions& conditions)
{
    Conversation c = layOut(id, seed, conditions);
    // Room, noise and channel are applied to the finished samples, after the layout.
    applyRoomAndChannel(c, conditions, seed);
    return c;
}

std::string describe(const Conditions& conditions)
{
    std::string parts;
    // Joins the parts with ', '. Pink noise at 10 dB that drifts, with a far speaker, reads 'pink
    // 10 dB drifting, far speaker'.
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    // Each array is indexed by its enum's value, with slot 0 as the unnamed default.
    static const char* noises[] = {"", "pink", "brown", "babble"};
    static const char* rooms[] = {"", "small office", "meeting room", "large room"};
    static const char* channels[] = {"", "AAC 24k", "telephone", "clipped"};
    if (conditions.noise != Conditions::Noise::none)
        add(std::string(noises[int(conditions.noise)]) + " " + std::to_string(int(conditions.snrDb)) + " dB"
            + (conditions.noiseDrifts ? " drifting" : ""));
    if (conditions.room != Conditions::Room::dry)
        add(rooms[int(conditions.room)]);
    if (conditions.farSpeaker)
        add("far speaker");
    if (conditions.channel != Conditions::Channel::direct)
        add(channels[int(conditions.channel)]);
    if (conditions.overlaps > 0)
        add(std::to_string(conditions.overlaps) + " overlaps");
    if (conditions.backChannelsInTurns)
        add("back-channels in turns");
    return parts.empty() ? "clean" : parts;
}

Conversation generateMeeting(double seconds, int speakers, unsigned seed)
{
    std::vector<int> voiceOfSpeaker;
    // Speaker s gets voice s % 6, so a seventh speaker sounds like the first.
    for (int s = 0; s < speakers; ++s)
        voiceOfSpeaker.push_back(s % distinctVoices);
    Layout layout(voiceOfSpeaker, seed);
    layout.varySayings();
    int current = 0;
    // Sentences continue until the cursor passes the length, so the last one may end after it.
    while (layout.seconds() < seconds) {
        layout.sentence(current);
        // The pause comes before the speaker draw; with a single speaker the draw is skipped.
        layout.pause(0.3, 0.9);
        // Now and then one speaker says two sentences in a row.
        if (speakers > 1 && std::uniform_real_distribution<double>(0, 1)(layout.random()) < 0.7)
            current = (current + 1 + std::uniform_int_distribution<int>(0, speakers - 2)(layout.random())) % speakers;
    }
    return layout.finish();
}

namespace {
std::vector<VoiceInfo> infosOf(const std::vector<PairVoice>& table)
{
    std::vector<VoiceInfo> infos;
    for (const PairVoice& v : table)
        infos.push_back(v.info);
    return infos;
}
}

const std::vector<VoiceInfo>& pairVoices()
{
    static const std::vector<VoiceInfo> list = infosOf(pairVoiceTable());
    return list;
}

const std::vector<VoiceInfo>& espeakMaleVariants()
{
    static const std::vector<VoiceInfo> list = infosOf(maleVariantTable());
    return list;
}

Conversation generateDialogue(const std::string& first, const std::string& second, unsigned seed,
                              const Conditions& conditions, bool onTwoTracks)
{
    // Both voices are looked up by name in the pair, variant or meeting tables; an unknown name
    // throws.
    Layout layout({pairVoice(first), pairVoice(second)}, seed, conditions);
    if (onTwoTracks) {
        // On two tracks, the second speaker is the user on the microphone track, 1.4 times as loud
        // as the call.
        layout.setGain(1, 1.4f);
        layout.keepTracks();
    }
    // Twelve sentences, alternating, with the first speaker first.
    for (int t = 0; t < 12; ++t) {
        if (t > 0)
            layout.pause(0.3, 0.9);
        layout.sentence(t % 2);
    }
    Conversation c = layout.finish();
    if (onTwoTracks)
        c.samples = recordedOnTwoTracks(layout.tracks()[0], layout.tracks()[1], c.samples.size());
    applyRoomAndChannel(c, conditions, seed);
    return c;
}

Conversation generateMonologue(const std::string& voice, double seconds, unsigned seed, PitchCourse pitch,
                               const Conditions& conditions)
{
    Layout layout({pairVoice(voice)}, seed, conditions);
    layout.varySayings();
    if (pitch == PitchCourse::perSentence)
        layout.varyPitch();
    while (layout.seconds() < seconds) {
        // lowThenHigh speaks two steps low for the first half and two steps high after it.
        // perSentence draws a step for each sentence instead.
        if (pitch == PitchCourse::lowThenHigh)
            layout.setPitchStep(layout.seconds() < seconds / 2 ? -2 : 2);
        layout.sentence(0);
        layout.pause(0.3, 0.9);
    }
    Conversation c = layout.finish();
    applyRoomAndChannel(c, conditions, seed);
    return c;
}

const std::vector<VoiceInfo>& meetingVoices()
{
    static const std::vector<VoiceInfo> list = [] {
        std::vector<VoiceInfo> all = infosOf(pairVoiceTable());
        const std::vector<VoiceInfo> more = infosOf(meetingVoiceTable());
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    return list;
}

bool hasPitchControl(const std::string& voice)
{
    // True when the voice has a pitch value, which is also when atPitchStep can move it.
    return pairVoice(voice).pitch != 0;
}

Conversation generateMeetingOf(const std::vector<std::string>& voices, double seconds, unsigned seed,
                               const Conditions& conditions)
{
    std::vector<Voice> speakers;
    for (const std::string& name : voices)
        speakers.push_back(pairVoice(name));
    Layout layout(speakers, seed, conditions);
    layout.varySayings();
    // Some talk more than others.
    std::vector<double> share;
    // Each speaker's weight is drawn from 0.5 to 1.5 before the first turn.
    for (std::size_t s = 0; s < voices.size(); ++s)
        share.push_back(std::uniform_real_distribution<double>(0.5, 1.5)(layout.random()));
    int current = std::uniform_int_distribution<int>(0, int(voices.size()) - 1)(layout.random());
    while (layout.seconds() < seconds) {
        // Turns last 3 to 8 s, and Layout::turn splits each into sentences.
        layout.turn(current, std::uniform_real_distribution<double>(3, 8)(layout.random()));
        layout.pause(0.2, 0.8);
        if (voices.size() > 1) {
            std::vector<double> others = share;
            others[std::size_t(current)] = 0;
            // The next speaker is drawn by weight among the others. With weights 1.0, 0.5 and 1.5
            // and speaker 0 current, speaker 1 is chosen a quarter of the time and speaker 2 three
            // quarters.
            current = std::discrete_distribution<int>(others.begin(), others.end())(layout.random());
        }
    }
    Conversation c = layout.finish();
    applyRoomAndChannel(c, conditions, seed);
    return c;
}

void writeWav(const std::string& path, const std::vector<float>& samples)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the
    // old file or the whole new one.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path);
    auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per mono 16-bit sample. The RIFF size counts the 36 header bytes after it plus the
    // data.
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    file.write("RIFF");
    put32(36 + bytes);
    file.write("WAVEfmt ");
    put32(16);
    // PCM format and one channel, followed by the rate, a byte rate of rate × 2, a block align of
    // 2 and 16 bits.
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    file.write("data");
    put32(bytes);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    file.write(reinterpret_cast<const char*>(pcm.data()), qint64(bytes));
    if (!file.commit())
        throw std::runtime_error("cannot write " + path);
}

}
