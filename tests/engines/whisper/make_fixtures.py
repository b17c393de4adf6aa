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
"""

import json
import os
import shutil
import sys
import wave

import numpy as np

sys.dont_write_bytecode = True
import reference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# <|startofprev|> " the" " and" <|startoftranscript|> <|en|> <|transcribe|> <|0.00|> " hello" <|0.50|>
PROMPT = [50361, 262, 290, 50258, 50259, 50359, 50364, 23748, 50389]

MODELS = {
    # name: (dtype, mel bins, vocabulary, width, heads, encoder layers, decoder layers, seconds of audio)
    "tiny-f32": ("F32", 80, 51865, 128, 2, 2, 2, 45.0),  # heads of 64, as in every real size
    "turbo-f16": ("F16", 128, 51866, 64, 4, 2, 1, 8.0),
}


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
    with open(path, "wb") as f:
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
    json.dump(config, open(path, "w"), indent=2)


def write_tokenizer(folder, vocab):
    shutil.copy(os.path.join(DATA, "vocab.json"), folder)
    shutil.copy(os.path.join(DATA, "merges.txt"), folder)
    added = json.load(open(os.path.join(DATA, "added_tokens.json"), encoding="utf-8"))
    if vocab == 51866:  # the large-v3 family: <|yue|> after <|su|>, every later id one up
        added = {k: (v + 1 if v >= 50358 else v) for k, v in added.items()}
        added["<|nospeech|>"] = added.pop("<|nocaptions|>")
        added["<|yue|>"] = 50358
    json.dump(added, open(os.path.join(folder, "added_tokens.json"), "w", encoding="utf-8"), ensure_ascii=False)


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
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(reference.SAMPLE_RATE)
        f.writeframes(np.round(audio * 32768).astype("<i2").tobytes())


def main(out):
    for name, (dtype, mels, vocab, d, heads, enc_layers, dec_layers, seconds) in MODELS.items():
        folder = os.path.join(out, name)
        os.makedirs(os.path.join(folder, "expected"), exist_ok=True)
        rng = np.random.default_rng(len(name) * 101 + mels)
        write_safetensors(os.path.join(folder, "model.safetensors"),
                          random_weights(rng, mels, vocab, d, enc_layers, dec_layers), dtype)
        write_config(os.path.join(folder, "config.json"), mels, vocab, d, heads, enc_layers, dec_layers)
        write_tokenizer(folder, vocab)
        audio = test_audio(seconds)
        audio.tofile(os.path.join(folder, "audio.f32"))
        write_wav(os.path.join(folder, "audio.wav"), audio)

        model = reference.Model(folder)
        mel = reference.log_mel_spectrogram(audio, mels, padding=reference.N_SAMPLES)
        mel.tofile(os.path.join(folder, "expected", "mel.f32"))
        encoded = model.encode(reference.pad_or_trim(mel))
        encoded.astype(np.float32).tofile(os.path.join(folder, "expected", "encoder.f32"))
        prompt = [t + 1 if vocab == 51866 and t >= 50358 else t for t in PROMPT]
        logits = model.decode(np.array(prompt), model.cross_cache(encoded), [])
        logits.astype(np.float32).tofile(os.path.join(folder, "expected", "prompt_logits.f32"))
        specials = reference.Specials(vocab)
        result = {
            "prompt": prompt,
            "language_probs": reference.detect_language(model, mel, specials).tolist(),
            "transcript": reference.transcribe(model, folder, audio),
        }
        json.dump(result, open(os.path.join(folder, "expected", "reference.json"), "w"), indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
