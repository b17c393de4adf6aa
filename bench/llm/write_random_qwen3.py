"""Writes a Qwen3 model folder of the real 4B or 8B shape in the hub's 4-bit
layout with random weights, for the runtime's speed benchmark (the numbers,
not the words, matter). Tokenizer files are copied from the reference package.

  write_random_qwen3.py 4B|8B FOLDER TOKENIZER_DIR
"""
import json
import os
import shutil
import struct
import sys

import numpy as np

SHAPES = {
    "4B": dict(hidden_size=2560, intermediate_size=9728, tie_word_embeddings=True),
    "8B": dict(hidden_size=4096, intermediate_size=12288, tie_word_embeddings=False),
}
COMMON = dict(num_hidden_layers=36, num_attention_heads=32, num_key_value_heads=8, head_dim=128,
              vocab_size=151936, max_position_embeddings=40960, rope_theta=1000000, rms_norm_eps=1e-6,
              model_type="qwen3", architectures=["Qwen3ForCausalLM"], bos_token_id=151643,
              eos_token_id=151645, rope_scaling=None, hidden_act="silu",
              quantization={"group_size": 64, "bits": 4})


def bf16(values):
    bits = np.asarray(values, dtype=np.float32).view(np.uint32)
    return (bits >> 16).astype(np.uint16)


def tensors(config, rng):
    h, inner = config["hidden_size"], config["intermediate_size"]
    q, kv = 32 * 128, 8 * 128

    def linear(name, rows, cols):
        yield name + ".weight", rng.integers(0, 2**32, size=(rows, cols // 8), dtype=np.uint32)
        # Centred 4-bit weights of about the spread trained layers have.
        scale = np.full((rows, cols // 64), 0.02 / np.sqrt(cols / 1024), dtype=np.float32)
        yield name + ".scales", bf16(scale)
        yield name + ".biases", bf16(-7.5 * scale)

    def norm(name, size):
        yield name, bf16(np.ones(size))

    yield from linear("model.embed_tokens", 151936, h)
    if not config["tie_word_embeddings"]:
        yield from linear("lm_head", 151936, h)
    yield from norm("model.norm.weight", h)
    for i in range(36):
        p = f"model.layers.{i}."
        yield from linear(p + "self_attn.q_proj", q, h)
        yield from linear(p + "self_attn.k_proj", kv, h)
        yield from linear(p + "self_attn.v_proj", kv, h)
        yield from linear(p + "self_attn.o_proj", h, q)
        yield from linear(p + "mlp.gate_proj", inner, h)
        yield from linear(p + "mlp.up_proj", inner, h)
        yield from linear(p + "mlp.down_proj", h, inner)
        yield from norm(p + "input_layernorm.weight", h)
        yield from norm(p + "post_attention_layernorm.weight", h)
        yield from norm(p + "self_attn.q_norm.weight", 128)
        yield from norm(p + "self_attn.k_norm.weight", 128)


def main(size, folder, tokenizer_dir):
    config = dict(COMMON, **SHAPES[size])
    os.makedirs(folder, exist_ok=True)
    header, offset, shapes = {"__metadata__": {"format": "mlx"}}, 0, []
    # First pass for the header (shapes only), second pass streams the data.
    for name, array in tensors(config, np.random.default_rng(0)):
        kind = "U32" if array.dtype == np.uint32 else "BF16"
        header[name] = {"dtype": kind, "shape": list(array.shape), "data_offsets": [offset, offset + array.nbytes]}
        offset += array.nbytes
    text = json.dumps(header, separators=(",", ":")).encode()
    with open(os.path.join(folder, "model.safetensors"), "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for _, array in tensors(config, np.random.default_rng(0)):
            out.write(array.tobytes())
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(config, out, indent=4, sort_keys=True)
    shutil.copy(os.path.join(tokenizer_dir, "tokenizer.json"), folder)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    main(*sys.argv[1:])
