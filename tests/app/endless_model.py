"""Writes a random Qwen3 model in the hub's 4-bit layout (the llm tests' tokenizer
and writer, a larger shape) whose replies never end on their own: the output
rows of its stop tokens are zero, so another token always wins. Generating the
local notes' few thousand tokens on it takes a good while on any machine, which
is what the quit tests need.

  endless_model.py DIR
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engines", "llm"))
import qwen3_reference as ref  # noqa: E402

STOP_TOKENS = (300, 302)  # <|endoftext|>, <|im_end|>


def main(folder):
    ref.SHAPE = dict(hidden_size=1024, intermediate_size=3072, num_hidden_layers=8, num_attention_heads=16,
                     num_key_value_heads=4, head_dim=64, vocab_size=320)
    ref.write_model(folder, False, 5)
    path = os.path.join(folder, "model.safetensors")
    tensors = {name: np.array(value) for name, value in ref.read_safetensors(path).items()}
    for part in ("weight", "scales", "biases"):
        for token in STOP_TOKENS:
            tensors[f"lm_head.{part}"][token] = 0
    ref.write_safetensors(path, tensors, np.random.default_rng(5))

    config_path = os.path.join(folder, "config.json")
    config = json.load(open(config_path))
    config["max_position_embeddings"] = 16384
    with open(config_path, "w") as out:
        json.dump(config, out, indent=4, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
