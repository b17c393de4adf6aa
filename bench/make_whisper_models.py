"""Random-weight Whisper models of the real shapes, for the benchmark.

usage: make_whisper_models.py OUTPUT_FOLDER [tiny base small large-v3-turbo]

The float32 models hold values float16 represents exactly, like the hub's
float32 checkpoints converted from float16 originals; turbo is stored in float16."""

import os
import sys

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "engines", "whisper"))
import make_fixtures  # noqa: E402

SHAPES = {
    # name: (dtype, mel bins, vocabulary, width, heads, encoder layers, decoder layers)
    "tiny": ("F32", 80, 51865, 384, 6, 4, 4),
    "base": ("F32", 80, 51865, 512, 8, 6, 6),
    "small": ("F32", 80, 51865, 768, 12, 12, 12),
    "large-v3-turbo": ("F16", 128, 51866, 1280, 20, 32, 4),
}


def main(out, names):
    for name in names or SHAPES:
        dtype, mels, vocab, d, heads, enc, dec = SHAPES[name]
        folder = os.path.join(out, name)
        if os.path.exists(os.path.join(folder, "model.safetensors")):
            continue
        os.makedirs(folder, exist_ok=True)
        rng = np.random.default_rng(d)
        make_fixtures.write_safetensors(os.path.join(folder, "model.safetensors"),
                                        make_fixtures.random_weights(rng, mels, vocab, d, enc, dec), dtype,
                                        half_exact=True)
        make_fixtures.write_config(os.path.join(folder, "config.json"), mels, vocab, d, heads, enc, dec)
        make_fixtures.write_tokenizer(folder, vocab)
        print("wrote", folder, flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
