#!/usr/bin/env python3
"""Writes a tiny multilingual Whisper model in whisper.cpp's ggml format, for decode tests.

Its weights are chosen, not learned: every layer adds nothing to the residual stream, so the
decoder's output at a position depends only on the positional embedding there and on the token
fed in. The positional embedding spells out a fixed token sequence (" Hello", " tiny", " mod",
"el", then end of text), so whatever audio it is given, the model transcribes "Hello tiny model";
at position 0 it points at the German language token, so language detection finds "de".

Usage: make_tiny_whisper_model.py OUTPUT.bin [NAME=VALUE ...]
A NAME=VALUE pair overrides one header field (n_vocab, n_audio_head, n_text_head, ftype, or the mel
filters' filter_mels and filter_fft), for files that hold together but describe no real model.

With random=SEED the weights are random instead, and n_state and n_layer (with the head counts and
ftype) give the file the size of a real model, e.g. Whisper "tiny":
    n_state=384 n_layer=4 n_audio_head=6 n_text_head=6 ftype=1 random=1
Its transcripts mean nothing, but decoding it costs what decoding that real model costs, which is
what a speed comparison of libraries needs. The weight matrices are stored as 16-bit floats (ftype=1),
as in the published models; ftype=0 keeps every weight in 32 bits.
"""
import struct
import sys

import numpy as np

N_VOCAB = 51865  # multilingual
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 32
N_HEAD = 1
N_LAYER = 1
N_MELS = 80
N_FFT = 201

TOKEN_EOT = 50257
TOKEN_SOT = 50258
TOKEN_DE = TOKEN_SOT + 1 + 2  # language ids: en 0, zh 1, de 2
TOKEN_TIMESTAMP_0 = 50364
# The tokens the model speaks, in order, and where the prompt ends: sot, language, task and either
# "no timestamps" or a first timestamp fill positions 0..3, so the first text comes out at 3.
SPOKEN = [(1000, b" Hello"), (1001, b" tiny"), (1002, b" mod"), (1003, b"el")]
FIRST_TEXT_POSITION = 3


def main(path, overrides):
    h = dict(n_vocab=N_VOCAB, n_audio_head=N_HEAD, n_text_head=N_HEAD, ftype=1,
             filter_mels=N_MELS, filter_fft=N_FFT, n_state=N_STATE, n_layer=N_LAYER, random=None)
    for pair in overrides:
        name, value = pair.split("=")
        assert name in h, name
        h[name] = int(value)
    n_vocab = h["n_vocab"]
    n_layer = h["n_layer"]
    rng = np.random.default_rng(h["random"]) if h["random"] is not None else None
    out = open(path, "wb")
    out.write(struct.pack("<I", 0x67676D6C))
    out.write(struct.pack("<11i", n_vocab, N_AUDIO_CTX, h["n_state"], h["n_audio_head"], n_layer,
                          N_TEXT_CTX, h["n_state"], h["n_text_head"], n_layer, N_MELS, h["ftype"]))
    out.write(struct.pack("<2i", h["filter_mels"], h["filter_fft"]))
    out.write(np.zeros(h["filter_mels"] * h["filter_fft"], dtype="<f4").tobytes())

    # The library looks up the blank token " " by its text (220, as in the real vocabulary).
    words = dict(SPOKEN + [(220, b" ")])
    out.write(struct.pack("<i", min(TOKEN_EOT, n_vocab)))
    for i in range(min(TOKEN_EOT, n_vocab)):
        text = words.get(i, b"t%d" % i)
        out.write(struct.pack("<I", len(text)) + text)

    def tensor(name, shape, data=None):
        # shape in ggml's order (fastest-varying first); the data array is its reverse.
        if rng is not None:
            data = data if name.endswith("ln.weight") or name.endswith("ln_post.weight") else \
                rng.normal(0.0, 0.02, tuple(reversed(shape)))
        elif data is None:
            data = np.zeros(tuple(reversed(shape)), dtype="<f4")
        # The library keeps weight matrices (and convolutions) in the file's type, the rest in f32.
        half = h["ftype"] == 1 and name.endswith(".weight") and len(shape) >= 2
        raw = name.encode()
        out.write(struct.pack("<3i", len(shape), len(raw), 1 if half else 0))
        out.write(struct.pack("<%di" % len(shape), *shape))
        out.write(raw)
        out.write(np.ascontiguousarray(data, dtype="<f2" if half else "<f4").tobytes())

    def ones(n):
        return np.ones(n, dtype="<f4")

    s = h["n_state"]
    tensor("encoder.positional_embedding", [s, N_AUDIO_CTX])
    tensor("encoder.conv1.weight", [3, N_MELS, s])
    tensor("encoder.conv1.bias", [1, s])
    tensor("encoder.conv2.weight", [3, s, s])
    tensor("encoder.conv2.bias", [1, s])
    tensor("encoder.ln_post.weight", [s], ones(s))
    tensor("encoder.ln_post.bias", [s])

    def block(prefix, cross):
        tensor(prefix + "mlp_ln.weight", [s], ones(s))
        tensor(prefix + "mlp_ln.bias", [s])
        tensor(prefix + "mlp.0.weight", [s, 4 * s])
        tensor(prefix + "mlp.0.bias", [4 * s])
        tensor(prefix + "mlp.2.weight", [4 * s, s])
        tensor(prefix + "mlp.2.bias", [s])
        attentions = ["attn"] + (["cross_attn"] if cross else [])
        for attn in attentions:
            tensor(prefix + attn + "_ln.weight", [s], ones(s))
            tensor(prefix + attn + "_ln.bias", [s])
            tensor(prefix + attn + ".query.weight", [s, s])
            tensor(prefix + attn + ".query.bias", [s])
            tensor(prefix + attn + ".key.weight", [s, s])
            tensor(prefix + attn + ".value.weight", [s, s])
            tensor(prefix + attn + ".value.bias", [s])
            tensor(prefix + attn + ".out.weight", [s, s])
            tensor(prefix + attn + ".out.bias", [s])

    for layer in range(n_layer):
        block("encoder.blocks.%d." % layer, False)

    # Dimension 0 carries German, 1..n the spoken tokens, n+1 the end of text and n+2 the first
    # timestamp, which a decode with timestamps asks for at position 2 (after sot, language, task).
    positions = np.zeros((N_TEXT_CTX, s), dtype="<f4")
    # A vocabulary smaller than the real ones (an override) leaves out the tokens beyond it.
    embeddings = np.zeros((n_vocab, s), dtype="<f4")
    positions[0, 0] = 10.0
    if TOKEN_DE < n_vocab:
        embeddings[TOKEN_DE, 0] = 1.0
    sequence = [token for token, _ in SPOKEN] + [TOKEN_EOT]
    for j, token in enumerate(sequence):
        if token < n_vocab:
            embeddings[token, 1 + j] = 1.0
        positions[FIRST_TEXT_POSITION + j, 1 + j] = 10.0
    if TOKEN_TIMESTAMP_0 < n_vocab:
        embeddings[TOKEN_TIMESTAMP_0, len(sequence) + 1] = 1.0
    positions[FIRST_TEXT_POSITION - 1, len(sequence) + 1] = 10.0
    tensor("decoder.positional_embedding", [s, N_TEXT_CTX], positions)
    tensor("decoder.token_embedding.weight", [s, n_vocab], embeddings)
    # A large gain on the final norm makes each chosen token all but certain.
    tensor("decoder.ln.weight", [s], ones(s) * 10.0)
    tensor("decoder.ln.bias", [s])
    for layer in range(n_layer):
        block("decoder.blocks.%d." % layer, True)
    out.close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
