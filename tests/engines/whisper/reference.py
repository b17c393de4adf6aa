"""An independent numpy model of Whisper inference, written from the original
Python implementation's structure (audio front end, model, greedy decoding and
the long-form transcribe loop), to check the C++ engine against."""

import json
import math
import zlib

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_SAMPLES = 30 * SAMPLE_RATE
N_FRAMES = N_SAMPLES // HOP

LANGUAGES = ("en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur "
             "hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si "
             "km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha "
             "ba jw su yue").split()

MULTILINGUAL_NON_SPEECH = [
    1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93, 359, 503, 522, 542,
    873, 893, 902, 918, 922, 931, 1350, 1853, 1982, 2460, 2627, 3246, 3253, 3268, 3536, 3846, 3961, 4183, 4667,
    6585, 6647, 7273, 9061, 9383, 10428, 10929, 11938, 12033, 12331, 12562, 13793, 14157, 14635, 15265, 15618,
    16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130, 26161, 26435, 28279, 29464, 31650, 32302, 32470,
    36865, 42863, 47425, 49870, 50254]


# ---------------------------------------------------------------- front end

def slaney_mel_filters(n_mels):
    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        mel = f / (200.0 / 3)
        log = f >= 1000.0
        return np.where(log, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0), mel)

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        return np.where(m >= 15.0, 1000.0 * np.exp(np.log(6.4) / 27.0 * (m - 15.0)), m * (200.0 / 3))

    fft_freqs = np.linspace(0, SAMPLE_RATE / 2, N_FFT // 2 + 1)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, N_FFT // 2 + 1))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (mel_f[2:n_mels + 2] - mel_f[:n_mels]))[:, None]
    return weights.astype(np.float32)


def log_mel_spectrogram(audio, n_mels, padding=0):
    audio = np.asarray(audio, dtype=np.float32)
    if padding:
        audio = np.concatenate([audio, np.zeros(padding, dtype=np.float32)])
    window = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)).astype(np.float32)
    padded = np.pad(audio, N_FFT // 2, mode="reflect")
    frames = np.lib.stride_tricks.sliding_window_view(padded, N_FFT)[::HOP]
    spectrum = np.fft.rfft(frames.astype(np.float64) * window, axis=-1)
    power = (np.abs(spectrum) ** 2)[:-1].astype(np.float32).T  # drop the last frame
    mel = slaney_mel_filters(n_mels) @ power
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return ((log_spec + 4.0) / 4.0).astype(np.float32)


def pad_or_trim(mel, length=N_FRAMES):
    if mel.shape[-1] > length:
        return mel[:, :length]
    return np.pad(mel, ((0, 0), (0, length - mel.shape[-1])))


# ---------------------------------------------------------------- model

def erf(x):
    """Abramowitz and Stegun 7.1.26 in float64: within 1.5e-7 of erf, below float32's resolution of gelu."""
    sign = np.sign(x)
    a = np.abs(x)
    t = 1.0 / (1.0 + 0.3275911 * a)
    poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))))
    return sign * (1.0 - poly * np.exp(-a * a))


def gelu(x):
    x64 = x.astype(np.float64)
    return (0.5 * x64 * (1.0 + erf(x64 / math.sqrt(2.0)))).astype(np.float32)


def layer_norm(x, p, name):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return ((x - mean) / np.sqrt(var + 1e-5) * p[name + ".weight"] + p[name + ".bias"]).astype(np.float32)


def linear(x, p, name, bias=True):
    y = x @ p[name + ".weight"].T
    return y + p[name + ".bias"] if bias else y


def conv1d(x, p, name, stride):
    w, b = p[name + ".weight"], p[name + ".bias"]
    channels, frames = x.shape
    padded = np.pad(x, ((0, 0), (1, 1)))
    out_frames = (frames + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], out_frames), dtype=np.float32)
    for k in range(3):
        out += w[:, :, k] @ padded[:, k:k + stride * (out_frames - 1) + 1:stride]
    return out + b[:, None]


def qkv_attention(q, k, v, heads, mask=None):
    n_q, d = q.shape
    scale = (d // heads) ** -0.25
    q = q.reshape(n_q, heads, -1).transpose(1, 0, 2) * scale
    k = k.reshape(k.shape[0], heads, -1).transpose(1, 2, 0) * scale
    v = v.reshape(v.shape[0], heads, -1).transpose(1, 0, 2)
    qk = (q @ k).astype(np.float32)
    if mask is not None:
        qk = qk + mask
    qk = qk - qk.max(-1, keepdims=True)
    w = np.exp(qk)
    w /= w.sum(-1, keepdims=True)
    return (w @ v).transpose(1, 0, 2).reshape(n_q, d)


class Model:
    def __init__(self, folder):
        self.config = json.load(open(f"{folder}/config.json"))
        self.p = read_safetensors(f"{folder}/model.safetensors")
        c = self.config
        self.n_mels = c["num_mel_bins"]
        self.vocab = c["vocab_size"]

    def encode(self, mel):
        p, c = self.p, self.config
        x = gelu(conv1d(mel, p, "model.encoder.conv1", 1))
        x = gelu(conv1d(x, p, "model.encoder.conv2", 2)).T
        x = x + p["model.encoder.embed_positions.weight"]
        for i in range(c["encoder_layers"]):
            pre = f"model.encoder.layers.{i}."
            h = layer_norm(x, p, pre + "self_attn_layer_norm")
            a = pre + "self_attn."
            x = x + linear(qkv_attention(linear(h, p, a + "q_proj"), linear(h, p, a + "k_proj", False),
                                         linear(h, p, a + "v_proj"), c["encoder_attention_heads"]),
                           p, a + "out_proj")
            h = layer_norm(x, p, pre + "final_layer_norm")
            x = x + linear(gelu(linear(h, p, pre + "fc1")), p, pre + "fc2")
        return layer_norm(x, p, "model.encoder.layer_norm")

    def cross_cache(self, audio):
        p, c = self.p, self.config
        cache = []
        for i in range(c["decoder_layers"]):
            a = f"model.decoder.layers.{i}.encoder_attn."
            cache.append((linear(audio, p, a + "k_proj", False), linear(audio, p, a + "v_proj")))
        return cache

    def decode(self, tokens, cross, cache):
        """Logits of every new token; `cache` holds each layer's self-attention keys and values."""
        p, c = self.p, self.config
        offset = cache[0][0].shape[0] if cache else 0
        n = len(tokens)
        x = p["model.decoder.embed_tokens.weight"][tokens] + p["model.decoder.embed_positions.weight"][offset:offset + n]
        mask = np.triu(np.full((n, offset + n), -np.inf, dtype=np.float32), k=offset + 1)
        heads = c["decoder_attention_heads"]
        for i in range(c["decoder_layers"]):
            pre = f"model.decoder.layers.{i}."
            a = pre + "self_attn."
            h = layer_norm(x, p, pre + "self_attn_layer_norm")
            k, v = linear(h, p, a + "k_proj", False), linear(h, p, a + "v_proj")
            if len(cache) > i:
                k = np.concatenate([cache[i][0], k])
                v = np.concatenate([cache[i][1], v])
                cache[i] = (k, v)
            else:
                cache.append((k, v))
            x = x + linear(qkv_attention(linear(h, p, a + "q_proj"), k, v, heads, mask), p, a + "out_proj")
            a = pre + "encoder_attn."
            h = layer_norm(x, p, pre + "encoder_attn_layer_norm")
            x = x + linear(qkv_attention(linear(h, p, a + "q_proj"), cross[i][0], cross[i][1], heads), p, a + "out_proj")
            h = layer_norm(x, p, pre + "final_layer_norm")
            x = x + linear(gelu(linear(h, p, pre + "fc1")), p, pre + "fc2")
        x = layer_norm(x, p, "model.decoder.layer_norm")
        return (x @ p["model.decoder.embed_tokens.weight"].T).astype(np.float32)


def read_safetensors(path):
    data = open(path, "rb").read()
    n = int.from_bytes(data[:8], "little")
    header = json.loads(data[8:8 + n])
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        dtype = {"F32": np.float32, "F16": np.float16}[info["dtype"]]
        raw = np.frombuffer(data[8 + n + begin:8 + n + end], dtype=dtype)
        tensors[name] = raw.reshape(info["shape"]).astype(np.float32)
    return tensors


# ---------------------------------------------------------------- tokens and decoding

class Specials:
    def __init__(self, vocab):
        multilingual = vocab >= 51865
        self.eot = 50257 if multilingual else 50256
        self.sot = self.eot + 1
        self.languages = vocab - 51765 - int(multilingual)
        self.translate = self.sot + 1 + self.languages
        self.transcribe = self.translate + 1
        self.sot_lm = self.transcribe + 1
        self.sot_prev = self.sot_lm + 1
        self.no_speech = self.sot_prev + 1
        self.no_timestamps = self.no_speech + 1
        self.timestamp_begin = self.no_timestamps + 1


class TextDecoder:
    def __init__(self, folder):
        byte_encoder = bytes_to_unicode()
        byte_decoder = {v: k for k, v in byte_encoder.items()}
        self.pieces = {}
        for text, i in json.load(open(f"{folder}/vocab.json", encoding="utf-8")).items():
            self.pieces[i] = bytes(byte_decoder[ch] for ch in text)
        for text, i in json.load(open(f"{folder}/added_tokens.json", encoding="utf-8")).items():
            self.pieces[i] = text.encode("utf-8")

    def decode(self, ids, timestamp_begin):
        return b"".join(self.pieces.get(i, b"") for i in ids if i < timestamp_begin).decode("utf-8", errors="replace")


def bytes_to_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, [chr(c) for c in cs]))


def log_softmax(x):
    x = x.astype(np.float32)
    m = x.max()
    return x - m - np.log(np.exp(x - m).sum())


def apply_timestamp_rules(logits, sampled, s, max_initial_index=50):
    logits[s.no_timestamps] = -np.inf
    last_ts = len(sampled) >= 1 and sampled[-1] >= s.timestamp_begin
    penultimate_ts = len(sampled) < 2 or sampled[-2] >= s.timestamp_begin
    if last_ts:
        if penultimate_ts:
            logits[s.timestamp_begin:] = -np.inf
        else:
            logits[:s.eot] = -np.inf
    timestamps = [t for t in sampled if t >= s.timestamp_begin]
    if timestamps:
        last = timestamps[-1] if last_ts and not penultimate_ts else timestamps[-1] + 1
        logits[s.timestamp_begin:last] = -np.inf
    if not sampled:
        logits[:s.timestamp_begin] = -np.inf
        logits[s.timestamp_begin + max_initial_index + 1:] = -np.inf
    logprobs = log_softmax(logits)
    ts = logprobs[s.timestamp_begin:]
    m = ts.max()
    ts_logprob = m + np.log(np.exp(ts - m).sum()) if np.isfinite(m) else -np.inf
    if ts_logprob > logprobs[:s.timestamp_begin].max():
        logits[:s.timestamp_begin] = -np.inf


def greedy_decode(model, cross, initial, sot_index, s, text, sample_len=224):
    suppress = MULTILINGUAL_NON_SPEECH + [s.translate, s.transcribe, s.sot, s.sot_prev, s.sot_lm, s.no_speech]
    cache = []
    logits = model.decode(np.array(initial), cross, cache)
    no_speech = float(np.exp(log_softmax(logits[sot_index]))[s.no_speech])
    last = logits[-1]
    tokens = list(initial)
    sum_logprob = np.float32(0)
    for i in range(sample_len):
        l = last.copy()
        sampled = tokens[len(initial):]
        if not sampled:
            l[[220, s.eot]] = -np.inf
        l[suppress] = -np.inf
        apply_timestamp_rules(l, sampled, s)
        nxt = int(np.argmax(l))
        sum_logprob += log_softmax(l)[nxt]
        tokens.append(nxt)
        if nxt == s.eot or len(tokens) > 448:
            break
        last = model.decode(np.array([nxt]), cross, cache)[-1]
    sampled = tokens[len(initial):]
    if s.eot in sampled:
        sampled = sampled[:sampled.index(s.eot)]
    avg = float(sum_logprob) / (len(sampled) + 1)
    txt = text.decode(sampled, s.timestamp_begin).strip().encode("utf-8")
    ratio = len(txt) / len(zlib.compress(txt)) if txt else 0.0
    return sampled, avg, no_speech, ratio


def detect_language(model, mel, s):
    audio = model.encode(pad_or_trim(mel))
    logits = model.decode(np.array([s.sot]), model.cross_cache(audio), [])[0]
    lang = logits[s.sot + 1:s.sot + 1 + s.languages].astype(np.float64)
    probs = np.exp(lang - lang.max())
    return probs / probs.sum()


def transcribe(model, folder, audio, language=None):
    """The original transcribe loop at temperature 0 with its default thresholds."""
    s = Specials(model.vocab)
    text = TextDecoder(folder)
    mel = log_mel_spectrogram(audio, model.n_mels, padding=N_SAMPLES)
    content_frames = mel.shape[-1] - N_FRAMES
    if language is None:
        language = LANGUAGES[int(np.argmax(detect_language(model, mel, s)))]
    sot_sequence = [s.sot, s.sot + 1 + LANGUAGES.index(language), s.transcribe]
    seek, all_tokens, segments, windows, prompt_reset = 0, [], [], [], 0
    while seek < content_frames:
        time_offset = float(seek * HOP / SAMPLE_RATE)
        size = min(N_FRAMES, content_frames - seek)
        audio_features = model.encode(pad_or_trim(mel[:, seek:seek + size]))
        cross = model.cross_cache(audio_features)
        prompt = all_tokens[prompt_reset:]
        initial = ([s.sot_prev] + prompt[-223:] if prompt else []) + sot_sequence
        tokens, avg, no_speech, ratio = greedy_decode(model, cross, initial, initial.index(s.sot), s, text)
        windows.append({"start": time_offset, "tokens": tokens, "avg_logprob": avg, "no_speech_prob": no_speech,
                        "compression_ratio": ratio})
        if no_speech > 0.6 and not avg > -1.0:
            seek += size
            windows[-1]["skipped"] = True
            continue
        is_ts = [t >= s.timestamp_begin for t in tokens]
        single_ending = is_ts[-2:] == [False, True]
        consecutive = [i for i in range(1, len(tokens)) if is_ts[i - 1] and is_ts[i]]
        current = []

        def segment(toks, start, end):
            body = text.decode([t for t in toks if t < s.eot], s.timestamp_begin)
            current.append({"start": start, "end": end, "text": body, "tokens": list(toks)})

        if consecutive:
            if single_ending:
                consecutive.append(len(tokens))
            last = 0
            for cut in consecutive:
                part = tokens[last:cut]
                segment(part, time_offset + (part[0] - s.timestamp_begin) * 0.02,
                        time_offset + (part[-1] - s.timestamp_begin) * 0.02)
                last = cut
            seek += size if single_ending else (tokens[last - 1] - s.timestamp_begin) * 2
        else:
            duration = size * HOP / SAMPLE_RATE
            stamps = [t for t in tokens if t >= s.timestamp_begin]
            if stamps and stamps[-1] != s.timestamp_begin:
                duration = (stamps[-1] - s.timestamp_begin) * 0.02
            segment(tokens, time_offset, time_offset + duration)
            seek += size
        for seg in current:
            if seg["start"] == seg["end"] or seg["text"].strip() == "":
                seg["text"], seg["tokens"] = "", []
        segments += current
        all_tokens += [t for seg in current for t in seg["tokens"]]
    return {"language": language, "text": text.decode(all_tokens, s.timestamp_begin), "segments": segments,
            "windows": windows}
