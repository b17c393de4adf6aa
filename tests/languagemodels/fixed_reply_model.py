"""Turns a tiny random Qwen3 model written by qwen3_reference.py (untied) into
one that answers every chat prompt greedily with one fixed text, so the notes
engine's whole road through the runtime can be checked against a known reply.

  fixed_reply_model.py DIR REPLY_FILE

How: the reply becomes one added token R. Row 0 of every layer's output
projections is zeroed, so the residual stream's first component is the current
token's embedding; the final norm keeps only that component, and the head sees
only it: positive (the "\\n" that opens the assistant's turn) picks R, negative
(R itself) picks <|im_end|>, which ends the reply. The context grows to hold
the real notes prompts.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engines", "llm"))
import qwen3_reference as ref  # noqa: E402

NEWLINE = 10      # byte-level id of "\n", the last token of every chat prompt
REPLY = 305       # a free added-token id below the vocabulary size
END = 302         # <|im_end|>
ONE, MINUS_ONE = 0x3F80, 0xBF80  # bf16


def main(folder, reply_file):
    with open(reply_file, encoding="utf-8") as f:
        reply = f.read()
    path = os.path.join(folder, "model.safetensors")
    tensors = {name: np.array(value) for name, value in ref.read_safetensors(path).items()}
    config = json.load(open(os.path.join(folder, "config.json")))

    for i in range(config["num_hidden_layers"]):
        for name in ("self_attn.o_proj", "mlp.down_proj"):
            for part in ("scales", "biases"):
                tensors[f"model.layers.{i}.{name}.{part}"][0, :] = 0

    norm = np.zeros_like(tensors["model.norm.weight"])
    norm[0] = ONE
    tensors["model.norm.weight"] = norm

    embed = ref.dequantize(tensors["model.embed_tokens.weight"], tensors["model.embed_tokens.scales"],
                           tensors["model.embed_tokens.biases"])
    embed[NEWLINE, 0] = 4.0
    embed[REPLY, 0] = -4.0
    for part, value in ref.quantize(embed, np.random.default_rng(7)).items():
        tensors[f"model.embed_tokens.{part}"] = value

    for part in ("weight", "scales", "biases"):
        tensors[f"lm_head.{part}"][:] = 0
    for row, scale in ((REPLY, ONE), (END, MINUS_ONE)):
        tensors["lm_head.weight"][row, 0] = 1
        tensors["lm_head.scales"][row, 0] = scale

    ref.write_safetensors(path, tensors, np.random.default_rng(7))

    config["max_position_embeddings"] = 16384
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(config, out, indent=4, sort_keys=True)
    tokenizer = json.load(open(os.path.join(folder, "tokenizer.json"), encoding="utf-8"))
    tokenizer["added_tokens"].append({"id": REPLY, "content": reply, "single_word": False, "lstrip": False,
                                      "rstrip": False, "normalized": False, "special": False})
    with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as out:
        json.dump(tokenizer, out, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
