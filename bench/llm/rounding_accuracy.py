"""How far the runtime's int8-activation arithmetic strays from an exact float64
forward pass, on two kinds of random models:

- the real 4B shape (bench/llm/write_random_qwen3.py): the logits after a
  prompt through the first L layers, as a share of the largest exact logit,
  and their correlation with the exact ones;
- tiny models (tests/engines/llm/qwen3_reference.py) at prompts of many
  lengths: how far each greedily chosen token falls below the exact
  reference's best logit, and the worst logit difference after the prompt as a
  share of the largest (the forward-pass test's measure); random prompts and
  ones made as the forward-pass test makes its long prompt.

  /usr/bin/python3 bench/llm/rounding_accuracy.py --logits-tool [NAME=]BUILD/bench/llm_logits [--logits-tool ...]
        [--model DIR_OF_4B] [--layers 1,36] [--tokens 16] [--lengths 12,16,...] [--threads 4]
        [--kernels avx512vnni,portable] [--skip-4b] [--skip-tiny]

Every figure is printed per tool (several builds side by side share one exact
reference) and kernel set (MIRVEL_LLM_KERNELS), one Markdown table each part.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests/engines/llm"))
import qwen3_reference as reference  # noqa: E402

GROUP = 64


def run_tool(tool, folder, threads, generate, tokens, kernels):
    environment = dict(os.environ, MIRVEL_LLM_KERNELS=kernels)
    done = subprocess.run([tool, folder, str(threads), str(generate)] + [str(t) for t in tokens], env=environment,
                          check=True, capture_output=True, text=True)
    result = json.loads(done.stdout)
    assert result["kernels"] == kernels, result["kernels"]
    return result["generated"], np.array(result["logits"], dtype=np.float64)


def compare(logits, exact):
    largest = np.abs(exact).max()
    return np.abs(logits - exact).max() / largest, np.corrcoef(logits, exact)[0, 1]


# ---- the real 4B shape, exact in float64, a layer at a time

class MappedWeights:
    def __init__(self, path):
        with open(path, "rb") as f:
            size = struct.unpack("<Q", f.read(8))[0]
            self.header = json.loads(f.read(size))
        self.path, self.start = path, 8 + size

    def tensor(self, name):
        info = self.header[name]
        kind = {"U32": np.uint32, "BF16": np.uint16}[info["dtype"]]
        begin, end = info["data_offsets"]
        count = (end - begin) // np.dtype(kind).itemsize
        return np.memmap(self.path, dtype=kind, mode="r", offset=self.start + begin, shape=(count,)).reshape(info["shape"])

    def matrix(self, name, rows=slice(None)):
        packed = np.ascontiguousarray(self.tensor(name + ".weight")[rows])
        count = packed.shape[0]
        nibbles = packed.view(np.uint8)
        q = np.empty((count, nibbles.shape[1] * 2), dtype=np.uint8)
        q[:, 0::2], q[:, 1::2] = nibbles & 15, nibbles >> 4
        scales = reference.from_bf16_bits(np.asarray(self.tensor(name + ".scales")[rows]))
        biases = reference.from_bf16_bits(np.asarray(self.tensor(name + ".biases")[rows]))
        groups = q.reshape(count, -1, GROUP).astype(np.float64)
        return (groups * scales[..., None] + biases[..., None]).reshape(count, -1)

    def vector(self, name):
        return reference.from_bf16_bits(np.asarray(self.tensor(name)))


def exact_layer(weights, config, i, x):
    return reference.decoder_layer(x, f"model.layers.{i}.", weights.matrix, weights.vector, config)


def exact_logits(weights, config, x):
    final = reference.rms_norm(x[-1:], weights.vector("model.norm.weight"), config["rms_norm_eps"])
    name = "model.embed_tokens" if config["tie_word_embeddings"] else "lm_head"
    rows = config["vocab_size"]
    return np.concatenate([(final @ weights.matrix(name, slice(r, min(rows, r + 8192))).T)[0]
                           for r in range(0, rows, 8192)])


def model_with_layers(model, config, layers, folder):
    os.makedirs(folder)
    for name in ("model.safetensors", "tokenizer.json"):
        os.symlink(os.path.join(model, name), os.path.join(folder, name))
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(dict(config, num_hidden_layers=layers), out)


def real_shape(args, kernel_sets, scratch):
    with open(os.path.join(args.model, "config.json")) as f:
        config = json.load(f)
    weights = MappedWeights(os.path.join(args.model, "model.safetensors"))
    tokens = np.random.default_rng(5).integers(0, 151643, args.tokens).tolist()
    x = np.concatenate([weights.matrix("model.embed_tokens", slice(t, t + 1)) for t in tokens])
    wanted = sorted(int(n) for n in args.layers.split(","))
    print(f"\n4B shape, {len(tokens)}-token prompt, last token's logits against float64\n")
    print("| layers | build | kernels | worst / largest logit | correlation |")
    print("|---|---|---|---|---|")
    for layer in range(wanted[-1]):
        x = exact_layer(weights, config, layer, x)
        if layer + 1 not in wanted:
            continue
        exact = exact_logits(weights, config, x)
        folder = os.path.join(scratch, f"layers-{layer + 1}")
        model_with_layers(args.model, config, layer + 1, folder)
        for (name, tool), kernels in ((t, k) for t in args.tools for k in kernel_sets):
            _, logits = run_tool(tool, folder, args.threads, 0, tokens, kernels)
            share, correlation = compare(logits, exact)
            print(f"| {layer + 1} | {name} | {kernels} | {100 * share:.1f} % | {correlation:.4f} |", flush=True)


# ---- tiny models, greedy steps at many prompt lengths

def test_style_prompt(n):
    """The forward-pass test's prompt, stretched as its long prompt is: repeats and added tokens."""
    base = [104, 101, 108, 108, 111, 300, 259, 32, 263, 17, 250, 301, 64, 312, 5, 199, 42, 42, 42, 303, 120, 266, 7]
    return [base[i * 7 % len(base)] + i % 5 for i in range(n)]


def tiny_models(args, kernel_sets, scratch):
    lengths = [int(n) for n in args.lengths.split(",")]
    print(f"\nTiny models, {args.generate} greedy tokens: worst gap below the exact best logit, and worst logit"
          " difference after the prompt as a share of the largest\n")
    print("| model | build | kernels | prompt | " + " | ".join(str(n) for n in lengths) + " |")
    print("|---|---|---|---|" + "---|" * len(lengths))
    for seed, tied in ((11, True), (12, False), (13, True)):
        folder = os.path.join(scratch, f"tiny-{seed}")
        os.makedirs(folder)
        reference.write_model(folder, tied, seed)
        config_path = os.path.join(folder, "config.json")
        with open(config_path) as f:
            config = json.load(f)
        config["max_position_embeddings"] = max(lengths) + args.generate + 16
        with open(config_path, "w") as out:
            json.dump(config, out)
        vocab = config["vocab_size"]
        for (name, tool), kernels, style in ((t, k, s) for t in args.tools for k in kernel_sets for s in ("random", "test")):
            cells = []
            for n in lengths:
                prompt = test_style_prompt(n) if style == "test" else np.random.default_rng(n).integers(0, vocab, n).tolist()
                generated, logits = run_tool(tool, folder, args.threads, args.generate, prompt, kernels)
                rows = reference.reference_logits(folder, prompt + generated)
                gaps = [rows[n - 1 + i].max() - rows[n - 1 + i][token] for i, token in enumerate(generated)]
                share, _ = compare(logits, rows[n - 1])
                cells.append(f"{max(gaps, default=0):.2f} / {100 * share:.1f} %")
            print(f"| {seed}{'' if tied else ' untied'} | {name} | {kernels} | {style} | " + " | ".join(cells) + " |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logits-tool", action="append", required=True)
    parser.add_argument("--model", default=os.path.join(ROOT, "build/bench-models/qwen3-4b"))
    parser.add_argument("--layers", default="1,36")
    parser.add_argument("--tokens", type=int, default=16)
    parser.add_argument("--lengths", default="12,16,24,32,40,47,64,128,300,600,900")
    parser.add_argument("--generate", type=int, default=8)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--kernels", default="avx512vnni,portable")
    parser.add_argument("--skip-4b", action="store_true")
    parser.add_argument("--skip-tiny", action="store_true")
    args = parser.parse_args()
    kernel_sets = args.kernels.split(",")
    args.tools = [tool.split("=", 1) if "=" in tool else (tool, tool) for tool in args.logits_tool]
    with tempfile.TemporaryDirectory(prefix="rounding-accuracy-") as scratch:
        if not args.skip_tiny:
            tiny_models(args, kernel_sets, scratch)
        if not args.skip_4b:
            real_shape(args, kernel_sets, scratch)


if __name__ == "__main__":
    main()
