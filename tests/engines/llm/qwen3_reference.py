"""Tiny random Qwen3 models in the hub's 4-bit layout, and an independent numpy
forward pass over them, for the runtime's tests.

  qwen3_reference.py write DIR [--untied] [--seed N]
      writes config.json, model.safetensors and tokenizer.json into DIR
  qwen3_reference.py logits DIR TOKEN...
      prints the logits after every prefix of TOKENS as a JSON list of lists
"""
import json
import struct
import sys

import numpy as np

GROUP = 64
SHAPE = dict(hidden_size=192, intermediate_size=320, num_hidden_layers=2, num_attention_heads=4,
             num_key_value_heads=2, head_dim=64, vocab_size=320)
ADDED = ["<|endoftext|>", "<|im_start|>", "<|im_end|>", "<think>", "</think>"]
MERGES = [("h", "e"), ("l", "l"), ("ll", "o"), ("he", "llo"), ("Ġ", "w"), ("o", "r"), ("Ġw", "or"),
          ("l", "d"), ("Ġwor", "ld"), ("Ġ", "t")]


def to_bf16_bits(values):
    bits = np.ascontiguousarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return rounded.astype(np.uint16)


def from_bf16_bits(bits):
    return (bits.astype(np.uint32) << 16).view(np.float32).astype(np.float64)


def quantize(weight, rng):
    """Affine 4-bit, groups of 64 along the input; about half the groups get a
    negative scale anchored at their maximum, as MLX's quantizer sometimes does."""
    rows, cols = weight.shape
    groups = weight.reshape(rows, cols // GROUP, GROUP)
    low, high = groups.min(axis=2), groups.max(axis=2)
    negative = rng.random(low.shape) < 0.5
    scale = np.where(negative, -(high - low) / 15, (high - low) / 15)
    bias = np.where(negative, high, low)
    scale_bits, bias_bits = to_bf16_bits(scale), to_bf16_bits(bias)
    s, b = from_bf16_bits(scale_bits)[..., None], from_bf16_bits(bias_bits)[..., None]
    q = np.clip(np.rint((groups - b) / s), 0, 15).astype(np.uint32).reshape(rows, cols)
    packed = np.zeros((rows, cols // 8), dtype=np.uint32)
    for k in range(8):
        packed |= q[:, k::8] << (4 * k)
    return {"weight": packed, "scales": scale_bits, "biases": bias_bits}


def dequantize(packed, scale_bits, bias_bits):
    rows = packed.shape[0]
    q = np.zeros((rows, packed.shape[1] * 8), dtype=np.float64)
    for k in range(8):
        q[:, k::8] = (packed >> (4 * k)) & 0xF
    s = np.repeat(from_bf16_bits(scale_bits), GROUP, axis=1)
    b = np.repeat(from_bf16_bits(bias_bits), GROUP, axis=1)
    return s * q + b


def byte_chars():
    printable = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


def tokenizer_json():
    chars = byte_chars()
    vocab = {chars[b]: b for b in range(256)}
    for left, right in MERGES:
        vocab[left + right] = len(vocab)
    added = [{"id": 300 + i, "content": text, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for i, text in enumerate(ADDED)]
    return {"version": "1.0", "added_tokens": added, "normalizer": {"type": "NFC"},
            "model": {"type": "BPE", "vocab": vocab, "merges": [f"{a} {b}" for a, b in MERGES]}}


def write_safetensors(path, tensors, rng):
    dtypes = {np.uint32: "U32", np.uint16: "BF16"}
    header, blobs, offset = {"__metadata__": {"format": "mlx"}}, [], 0
    names = list(tensors)
    rng.shuffle(names)  # MLX writes in hash order, not by name
    for name in names:
        array = np.ascontiguousarray(tensors[name])
        data = array.tobytes()
        header[name] = {"dtype": dtypes[array.dtype.type], "shape": list(array.shape),
                        "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    # Compact and unpadded, like MLX's writer: tensor data need not be aligned.
    text = json.dumps(header, separators=(",", ":")).encode()
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for data in blobs:
            out.write(data)


def write_model(folder, tied, seed):
    rng = np.random.default_rng(seed)
    c = SHAPE
    h, inner, d = c["hidden_size"], c["intermediate_size"], c["head_dim"]
    tensors = {}

    def linear(name, rows, cols, spread):
        for key, value in quantize(rng.normal(0, spread, (rows, cols)), rng).items():
            tensors[f"{name}.{key}"] = value

    def norm(name, size):
        tensors[name] = to_bf16_bits(1 + 0.2 * rng.standard_normal(size))

    linear("model.embed_tokens", c["vocab_size"], h, 1.0)
    if not tied:
        linear("lm_head", c["vocab_size"], h, 0.2)
    norm("model.norm.weight", h)
    for i in range(c["num_hidden_layers"]):
        p = f"model.layers.{i}."
        linear(p + "self_attn.q_proj", c["num_attention_heads"] * d, h, h ** -0.5)
        linear(p + "self_attn.k_proj", c["num_key_value_heads"] * d, h, h ** -0.5)
        linear(p + "self_attn.v_proj", c["num_key_value_heads"] * d, h, h ** -0.5)
        linear(p + "self_attn.o_proj", h, c["num_attention_heads"] * d, (c["num_attention_heads"] * d) ** -0.5)
        linear(p + "mlp.gate_proj", inner, h, h ** -0.5)
        linear(p + "mlp.up_proj", inner, h, h ** -0.5)
        linear(p + "mlp.down_proj", h, inner, inner ** -0.5)
        for n in ("input_layernorm", "post_attention_layernorm"):
            norm(p + n + ".weight", h)
        norm(p + "self_attn.q_norm.weight", d)
        norm(p + "self_attn.k_norm.weight", d)
    write_safetensors(f"{folder}/model.safetensors", tensors, rng)

    config = dict(c, model_type="qwen3", architectures=["Qwen3ForCausalLM"], rope_theta=1000000,
                  rms_norm_eps=1e-6, tie_word_embeddings=tied, max_position_embeddings=256,
                  bos_token_id=300, eos_token_id=302, rope_scaling=None, hidden_act="silu",
                  quantization={"group_size": GROUP, "bits": 4},
                  quantization_config={"group_size": GROUP, "bits": 4})
    with open(f"{folder}/config.json", "w") as out:
        json.dump(config, out, indent=4, sort_keys=True)
    with open(f"{folder}/tokenizer.json", "w") as out:
        json.dump(tokenizer_json(), out)


def read_safetensors(path):
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
        data = f.read()
    kinds = {"U32": np.uint32, "BF16": np.uint16}
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        tensors[name] = np.frombuffer(data[begin:end], dtype=kinds[info["dtype"]]).reshape(info["shape"])
    return tensors


def rms_norm(x, weight, eps):
    return weight * x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps)


def rope(x, positions, theta):
    half = x.shape[-1] // 2
    inverse = theta ** (-np.arange(half) * 2.0 / x.shape[-1])
    angles = positions[:, None] * inverse[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)


def decoder_layer(x, p, matrix, vector, c):
    """One decoder layer (its tensors named under p) over every position of x, in float64."""
    n = len(x)
    eps, theta = c["rms_norm_eps"], c["rope_theta"]
    heads, kv_heads, d = c["num_attention_heads"], c["num_key_value_heads"], c["head_dim"]
    positions = np.arange(n, dtype=np.float64)
    causal = np.triu(np.full((n, n), -np.inf), k=1)
    a = rms_norm(x, vector(p + "input_layernorm.weight"), eps)
    q = (a @ matrix(p + "self_attn.q_proj").T).reshape(n, heads, d)
    k = (a @ matrix(p + "self_attn.k_proj").T).reshape(n, kv_heads, d)
    v = (a @ matrix(p + "self_attn.v_proj").T).reshape(n, kv_heads, d)
    q = rope(rms_norm(q, vector(p + "self_attn.q_norm.weight"), eps), positions, theta)
    k = rope(rms_norm(k, vector(p + "self_attn.k_norm.weight"), eps), positions, theta)
    out = np.zeros((n, heads, d))
    for head in range(heads):
        kv = head // (heads // kv_heads)
        scores = q[:, head, :] @ k[:, kv, :].T / np.sqrt(d) + causal
        weights = np.exp(scores - scores.max(axis=1, keepdims=True))
        weights /= weights.sum(axis=1, keepdims=True)
        out[:, head, :] = weights @ v[:, kv, :]
    x = x + out.reshape(n, heads * d) @ matrix(p + "self_attn.o_proj").T
    m = rms_norm(x, vector(p + "post_attention_layernorm.weight"), eps)
    gate, up = m @ matrix(p + "mlp.gate_proj").T, m @ matrix(p + "mlp.up_proj").T
    return x + (gate / (1 + np.exp(-gate)) * up) @ matrix(p + "mlp.down_proj").T


def reference_logits(folder, tokens):
    with open(f"{folder}/config.json") as f:
        c = json.load(f)
    t = read_safetensors(f"{folder}/model.safetensors")
    def matrix(name):
        return dequantize(t[name + ".weight"], t[name + ".scales"], t[name + ".biases"])

    def vector(name):
        return from_bf16_bits(t[name])

    embedding = matrix("model.embed_tokens")
    x = embedding[np.array(tokens)]
    for i in range(c["num_hidden_layers"]):
        x = decoder_layer(x, f"model.layers.{i}.", matrix, vector, c)
    final = rms_norm(x, vector("model.norm.weight"), c["rms_norm_eps"])
    output = embedding if c["tie_word_embeddings"] else matrix("lm_head")
    return final @ output.T


def main(argv):
    if argv[1] == "write":
        seed = int(argv[argv.index("--seed") + 1]) if "--seed" in argv else 1
        write_model(argv[2], "--untied" not in argv, seed)
    elif argv[1] == "logits":
        logits = reference_logits(argv[2], [int(token) for token in argv[3:]])
        print(json.dumps(logits.tolist()))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
