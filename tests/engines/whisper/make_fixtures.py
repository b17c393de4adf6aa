"""Writes small random Whisper models in the hub's folder layout, test audio, and
what the numpy reference computes for them.

usage: make_fixtures.py OUTPUT_FOLDER

OUTPUT_FOLDER/<model>/        config.json, model.safetensors, vocab.json, added_tokens.json, merges.txt
OUTPUT_FOLDER/<model>/expected/
  mel.f32             log-mel of the audio plus 30 s of silence  [mels, frames]
  encoder.f32         encoder output of the first 30 s            [1500, width]
  prompt_logits.f32   logits of every token of PROMPT             [len(PROMPT), vocabulary]
  reference.json      language probabilities and the greedy transcript
OUTPUT_FOLDER/<model>/audio.f32, audio.wav  the same 16 kHz mono samples
OUTPUT_FOLDER/inputs.sha256  what they were made from

Fixtures made from the same inputs are left alone: another test run on the same
build tree may be reading them. Every file is written under a temporary name and
then takes the place of the old one in one step, so a reader (which maps the
weights) sees the old file or the new one, never one cut short.
"""

import contextlib
import hashlib
import json
import os
import sys
import wave

import numpy as np

sys.dont_write_bytecode = True
import reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# <|startofprev|> " the" " and" <|startoftranscript|> <|en|> <|transcribe|> <|0.00|> " hello" <|0.50|>
PROMPT = [50361, 262, 290, 50258, 50259, 50359, 50364, 23748, 50389]

STAMP = "inputs.sha256"
EXPECTED = ["mel.f32", "encoder.f32", "prompt_logits.f32", "reference.json"]

MODELS = {
    # name: (dtype, mel bins, vocabulary, width, heads, encoder layers, decoder layers, seconds of audio)
    "tiny-f32": ("F32", 80, 51865, 128, 2, 2, 2, 45.0),  # heads of 64, as in every real size
    "turbo-f16": ("F16", 128, 51866, 64, 4, 2, 1, 8.0),
}


@contextlib.contextmanager
def replacing(path, mode="wb", **options):
    """An open file that takes the place of `path` once it is written whole."""
    temporary = f"{path}.{os.getpid()}.partial"
    try:
        with open(temporary, mode, **options) as f:
            yield f
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def write_array(path, values):
    with replacing(path) as f:
        values.tofile(f)


def write_json(path, value, **options):
    with replacing(path, "w", encoding="utf-8") as f:
        json.dump(value, f, **options)


def copy_file(source, folder):
    with open(source, "rb") as original, replacing(os.path.join(folder, os.path.basename(source))) as f:
        f.write(original.read())


def inputs_digest():
    """This script, the reference and its data: what the fixtures are made from."""
    digest = hashlib.sha256()
    sources = [os.path.abspath(__file__), os.path.join(HERE, "reference.py")]
    sources += sorted(os.path.join(DATA, name) for name in os.listdir(DATA))
    for path in sources:
        with open(path, "rb") as f:
            digest.update(os.path.basename(path).encode() + b"\0" + f.read())
    return digest.hexdigest()


def sinusoids(length, channels):
    increment = np.log(10000) / (channels // 2 - 1)
    inverse = np.exp(-increment * np.arange(channels // 2))
    scaled = np.arange(length)[:, None] * inverse[None, :]
    return np.concatenate([np.sin(scaled), np.cos(scaled)], axis=1).astype(np.float32)


def random_weights(rng, mels, vocab, d, enc_layers, dec_layers):
    t = {}

    def normal(name, shape, scale):
        t[name] = (rng.standard_normal(shape) * scale).astype(np.float32)

    def norm(name):
        t[name + ".weight"] = (1.0 + 0.1 * rng.standard_normal(d)).astype(np.float32)
        t[name + ".bias"] = (0.1 * rng.standard_normal(d)).astype(np.float32)

    def attention(name):
        for proj in ("q", "k", "v", "out"):
            normal(f"{name}.{proj}_proj.weight", (d, d), d ** -0.5)
            if proj != "k":
                normal(f"{name}.{proj}_proj.bias", (d,), 0.05)

    def mlp(name):
        normal(name + ".fc1.weight", (4 * d, d), d ** -0.5)
        normal(name + ".fc1.bias", (4 * d,), 0.05)
        normal(name + ".fc2.weight", (d, 4 * d), (4 * d) ** -0.5)
        normal(name + ".fc2.bias", (d,), 0.05)

    e = "model.encoder."
    normal(e + "conv1.weight", (d, mels, 3), (mels * 3) ** -0.5)
    normal(e + "conv1.bias", (d,), 0.05)
    normal(e + "conv2.weight", (d, d, 3), (d * 3) ** -0.5)
    normal(e + "conv2.bias", (d,), 0.05)
    t[e + "embed_positions.weight"] = sinusoids(1500, d)
    for i in range(enc_layers):
        p = f"{e}layers.{i}."
        norm(p + "self_attn_layer_norm")
        attention(p + "self_attn")
        norm(p + "final_layer_norm")
        mlp(p[:-1])
    norm(e + "layer_norm")
    dd = "model.decoder."
    normal(dd + "embed_tokens.weight", (vocab, d), 0.2)
    normal(dd + "embed_positions.weight", (448, d), 1.0)
    for i in range(dec_layers):
        p = f"{dd}layers.{i}."
        norm(p + "self_attn_layer_norm")
        attention(p + "self_attn")
        norm(p + "encoder_attn_layer_norm")
        attention(p + "encoder_attn")
        norm(p + "final_layer_norm")
        mlp(p[:-1])
    norm(dd + "layer_norm")
    return t


def write_safetensors(path, tensors, dtype, half_exact=False):
    """half_exact: float32 values that float16 holds exactly, as in the hub's float32 checkpoints."""
    header, chunks, offset = {}, [], 0
    for name in sorted(tensors):
        values = tensors[name].astype(np.float16).astype(np.float32) if half_exact else tensors[name]
        raw = values.astype(np.float16 if dtype == "F16" else np.float32).tobytes()
        header[name] = {"dtype": dtype, "shape": list(tensors[name].shape), "data_offsets": [offset, offset + len(raw)]}
        chunks.append(raw)
        offset += len(raw)
    header["__metadata__"] = {"format": "pt"}
    text = json.dumps(header).encode()
    text += b" " * (-len(text) % 8)
    with replacing(path) as f:
        f.write(len(text).to_bytes(8, "little"))
        f.write(text)
        for chunk in chunks:
            f.write(chunk)


def write_config(path, mels, vocab, d, heads, enc_layers, dec_layers):
    config = {
        "architectures": ["WhisperForConditionalGeneration"], "model_type": "whisper", "activation_function": "gelu",
        "d_model": d, "encoder_layers": enc_layers, "decoder_layers": dec_layers,
        "encoder_attention_heads": heads, "decoder_attention_heads": heads,
        "encoder_ffn_dim": 4 * d, "decoder_ffn_dim": 4 * d, "num_mel_bins": mels,
        "max_source_positions": 1500, "max_target_positions": 448, "vocab_size": vocab,
        "scale_embedding": False, "bos_token_id": 50257, "eos_token_id": 50257, "decoder_start_token_id": 50258,
    }
    write_json(path, config, indent=2)


def write_tokenizer(folder, vocab):
    copy_file(os.path.join(DATA, "vocab.json"), folder)
    copy_file(os.path.join(DATA, "merges.txt"), folder)
    added = json.load(open(os.path.join(DATA, "added_tokens.json"), encoding="utf-8"))
    if vocab == 51866:  # the large-v3 family: <|yue|> after <|su|>, every later id one up
        added = {k: (v + 1 if v >= 50358 else v) for k, v in added.items()}
        added["<|nospeech|>"] = added.pop("<|nocaptions|>")
        added["<|yue|>"] = 50358
    write_json(os.path.join(folder, "added_tokens.json"), added, ensure_ascii=False)


def test_audio(seconds):
    rng = np.random.default_rng(7)
    t = np.arange(int(seconds * reference.SAMPLE_RATE)) / reference.SAMPLE_RATE
    voice = 0.3 * np.sin(2 * np.pi * (180 + 40 * np.sin(2 * np.pi * 0.5 * t)) * t)
    voice += 0.15 * np.sin(2 * np.pi * 720 * t) * (np.sin(2 * np.pi * 3 * t) > 0)
    envelope = (np.sin(2 * np.pi * 0.2 * t) > -0.3).astype(np.float64)
    audio = voice * envelope + 0.01 * rng.standard_normal(t.size)
    # Whole 16-bit steps, so a 16-bit WAV of it decodes to exactly these samples.
    return (np.round(audio * 32768) / 32768).astype(np.float32)


def write_wav(path, audio):
    with replacing(path) as file, wave.open(file, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(reference.SAMPLE_RATE)
        f.writeframes(np.round(audio * 32768).astype("<i2").tobytes())


def made_from(out, digest):
    """Whether every fixture is there, made from inputs with that digest."""
    files = ["config.json", "model.safetensors", "vocab.json", "added_tokens.json", "merges.txt", "audio.f32",
             "audio.wav"] + [os.path.join("expected", name) for name in EXPECTED]
    if not all(os.path.isfile(os.path.join(out, model, name)) for model in MODELS for name in files):
        return False
    with contextlib.suppress(OSError), open(os.path.join(out, STAMP), encoding="utf-8") as f:
        return f.read().strip() == digest
    return False


def main(out):
    digest = inputs_digest()
    if made_from(out, digest):
        return
    for name, (dtype, mels, vocab, d, heads, enc_layers, dec_layers, seconds) in MODELS.items():
        folder = os.path.join(out, name)
        os.makedirs(os.path.join(folder, "expected"), exist_ok=True)
        rng = np.random.default_rng(len(name) * 101 + mels)
        write_safetensors(os.path.join(folder, "model.safetensors"),
                          random_weights(rng, mels, vocab, d, enc_layers, dec_layers), dtype)
        write_config(os.path.join(folder, "config.json"), mels, vocab, d, heads, enc_layers, dec_layers)
        write_tokenizer(folder, vocab)
        audio = test_audio(seconds)
        write_array(os.path.join(folder, "audio.f32"), audio)
        write_wav(os.path.join(folder, "audio.wav"), audio)

        model = reference.Model(folder)
        mel = reference.log_mel_spectrogram(audio, mels, padding=reference.N_SAMPLES)
        write_array(os.path.join(folder, "expected", "mel.f32"), mel)
        encoded = model.encode(reference.pad_or_trim(mel))
        write_array(os.path.join(folder, "expected", "encoder.f32"), encoded.astype(np.float32))
        prompt = [t + 1 if vocab == 51866 and t >= 50358 else t for t in PROMPT]
        logits = model.decode(np.array(prompt), model.cross_cache(encoded), [])
        write_array(os.path.join(folder, "expected", "prompt_logits.f32"), logits.astype(np.float32))
        specials = reference.Specials(vocab)
        result = {
            "prompt": prompt,
            "language_probs": reference.detect_language(model, mel, specials).tolist(),
            "transcript": reference.transcribe(model, folder, audio),
        }
        write_json(os.path.join(folder, "expected", "reference.json"), result, indent=1)
    with replacing(os.path.join(out, STAMP), "w", encoding="utf-8") as f:
        f.write(digest + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
