#!/usr/bin/python3
"""Writes tiny stand-in speech models in the layouts sherpa-onnx reads, so the recognizers' whole path
from samples to text runs through the real library without real weights.

Usage: make_stand_in_models.py parakeet|sensevoice|paraformer FOLDER

Each model hears only whether there is sound: it averages the utterance's log-mel features and, above
the level of digital silence, gives a fixed text ("hello world" for Parakeet, "你好" for the others);
for silence it gives nothing."""

import sys

import numpy as np
import onnx
from onnx import TensorProto as T
from onnx import helper as h
from onnx import numpy_helper

LOW, HIGH = -10.0, 10.0
# Steepness of the sound/silence switch over the mean feature level.
GAIN = 10.0


def const(value, name):
    return numpy_helper.from_array(np.asarray(value), name)


def tensor(name, kind, shape):
    return h.make_tensor_value_info(name, kind, shape)


def save(path, nodes, inputs, outputs, initializers, metadata=None):
    graph = h.make_graph(nodes, "stand_in", inputs, outputs, initializers)
    model = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)])
    model.ir_version = 7
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.checker.check_model(model)
    onnx.save(model, path)


def write_tokens(folder, tokens):
    with open(f"{folder}/tokens.txt", "w", encoding="utf-8") as out:
        out.writelines(f"{token} {index}\n" for index, token in enumerate(tokens))


def gate_nodes(features, axes, bias, gate="gate"):
    """gate = sigmoid(GAIN * (mean(features over axes) - bias)), keeping the reduced axes."""
    return [
        h.make_node("ReduceMean", [features], ["level"], axes=axes, keepdims=1),
        h.make_node("Sub", ["level", bias], ["shifted"]),
        h.make_node("Mul", ["shifted", "gain"], ["scaled"]),
        h.make_node("Sigmoid", ["scaled"], [gate]),
    ]


# Features of silence sit at the log floor: about -16 for Parakeet's, far lower in int16 scale for the
# low-frame-rate models, whose sound lies well above 0.
PARAKEET_BIAS = -14.0
LFR_BIAS = 0.0
LFR_META = {
    "lfr_window_size": "7",
    "lfr_window_shift": "6",
    "neg_mean": ",".join(["0"] * 560),
    "inv_stddev": ",".join(["1"] * 560),
}


def paraformer(folder):
    tokens = ["<blank>", "<s>", "</s>", "你", "好"]
    vocab, length = len(tokens), 3
    write_tokens(folder, tokens)
    silence = np.full((1, length, vocab), LOW, np.float32)
    silence[0, 0, 2] = HIGH  # </s> at once
    sound = np.full((1, length, vocab), LOW, np.float32)
    sound[0, 0, 3] = sound[0, 1, 4] = sound[0, 2, 2] = HIGH
    save(
        f"{folder}/model.onnx",
        gate_nodes("speech", [1, 2], "bias")
        + [
            h.make_node("Mul", ["gate", "difference"], ["switched"]),
            h.make_node("Add", ["switched", "silence"], ["logits"]),
            h.make_node("Identity", ["length"], ["token_num"]),
        ],
        [tensor("speech", T.FLOAT, [None, None, 560]), tensor("speech_lengths", T.INT32, [None])],
        [tensor("logits", T.FLOAT, [1, length, vocab]), tensor("token_num", T.INT64, [1])],
        [
            const(silence, "silence"),
            const(sound - silence, "difference"),
            const(np.float32(GAIN), "gain"),
            const(np.float32(LFR_BIAS), "bias"),
            const(np.array([length], np.int64), "length"),
        ],
        {"vocab_size": str(vocab), **LFR_META},
    )


def sensevoice(folder):
    tokens = ["<blank>", "<s>", "</s>", "<|en|>", "<|zh|>", "<|NEUTRAL|>", "<|Speech|>", "<|withitn|>", "<|woitn|>", "你好"]
    vocab = len(tokens)
    write_tokens(folder, tokens)
    # The first four frames name the language, emotion, event and text normalisation.
    prefix = np.full((1, 4, vocab), LOW, np.float32)
    for frame, token in enumerate([4, 5, 6, 7]):
        prefix[0, frame, token] = HIGH
    silence = np.full((vocab,), LOW, np.float32)
    silence[0] = HIGH  # CTC blank
    sound = np.full((vocab,), LOW, np.float32)
    sound[9] = HIGH
    save(
        f"{folder}/model.onnx",
        gate_nodes("x", [1, 2], "bias")
        + [
            # One gate for every frame of the utterance.
            h.make_node("ReduceMean", ["x"], ["frames"], axes=[2], keepdims=1),
            h.make_node("Mul", ["frames", "zero"], ["zeros"]),
            h.make_node("Add", ["zeros", "gate"], ["gates"]),
            h.make_node("Mul", ["gates", "difference"], ["switched"]),
            h.make_node("Add", ["switched", "silence"], ["body"]),
            h.make_node("Concat", ["prefix", "body"], ["logits"], axis=1),
        ],
        [
            tensor("x", T.FLOAT, [None, None, 560]),
            tensor("x_length", T.INT32, [None]),
            tensor("language", T.INT32, [None]),
            tensor("text_norm", T.INT32, [None]),
        ],
        [tensor("logits", T.FLOAT, [None, None, vocab])],
        [
            const(prefix, "prefix"),
            const(silence, "silence"),
            const(sound - silence, "difference"),
            const(np.float32(0), "zero"),
            const(np.float32(GAIN), "gain"),
            const(np.float32(LFR_BIAS), "bias"),
        ],
        {
            "vocab_size": str(vocab),
            "normalize_samples": "0",
            "lang_auto": "0",
            "lang_zh": "3",
            "lang_en": "4",
            "lang_yue": "7",
            "lang_ja": "11",
            "lang_ko": "12",
            "lang_nospeech": "13",
            "with_itn": "14",
            "without_itn": "15",
            **LFR_META,
        },
    )


def parakeet(folder):
    tokens = ["<unk>", "▁hello", "▁world", "<blk>"]
    vocab = len(tokens)
    blank, width, hidden, durations = vocab - 1, 4, vocab, 5
    write_tokens(folder, tokens)
    # Encoder: every frame carries the utterance's mean feature level.
    save(
        f"{folder}/encoder.onnx",
        [
            h.make_node("ReduceMean", ["audio_signal"], ["level"], axes=[1, 2], keepdims=1),
            h.make_node("ReduceMean", ["audio_signal"], ["frames"], axes=[1], keepdims=1),
            h.make_node("Mul", ["frames", "zero"], ["zeros"]),
            h.make_node("Add", ["zeros", "ones"], ["spread"]),
            h.make_node("Mul", ["spread", "level"], ["outputs"]),
            h.make_node("Identity", ["length"], ["encoded_lengths"]),
        ],
        [tensor("audio_signal", T.FLOAT, [None, 80, None]), tensor("length", T.INT64, [None])],
        [tensor("outputs", T.FLOAT, [None, width, None]), tensor("encoded_lengths", T.INT64, [None])],
        [const(np.float32(0), "zero"), const(np.ones((1, width, 1), np.float32), "ones")],
        {
            "vocab_size": str(vocab - 1),
            "subsampling_factor": "1",
            "normalize_type": "",
            "pred_rnn_layers": "1",
            "pred_hidden": str(hidden),
            "feat_dim": "80",
            # The library tells a TDT model by its address.
            "url": "https://huggingface.co/nvidia/parakeet-tdt-0.6b-v2",
        },
    )
    # Decoder: the one-hot vector of the last token.
    save(
        f"{folder}/decoder.onnx",
        [
            h.make_node("Gather", ["table", "targets"], ["picked"], axis=0),
            h.make_node("Transpose", ["picked"], ["decoder_out"], perm=[0, 2, 1]),
            h.make_node("Identity", ["target_length"], ["prednet_lengths"]),
            h.make_node("Identity", ["states"], ["states_next"]),
            h.make_node("Identity", ["states2"], ["states2_next"]),
        ],
        [
            tensor("targets", T.INT32, [None, 1]),
            tensor("target_length", T.INT32, [None]),
            tensor("states", T.FLOAT, [1, None, hidden]),
            tensor("states2", T.FLOAT, [1, None, hidden]),
        ],
        [
            tensor("decoder_out", T.FLOAT, [None, hidden, 1]),
            tensor("prednet_lengths", T.INT32, [None]),
            tensor("states_next", T.FLOAT, [1, None, hidden]),
            tensor("states2_next", T.FLOAT, [1, None, hidden]),
        ],
        [const(np.eye(vocab, dtype=np.float32), "table")],
    )
    # Joiner: after nothing "hello", after "hello" "world", then blank; blank throughout for silence.
    # The last five outputs are the TDT durations; each step advances one frame.
    weights = np.full((hidden, vocab + durations), LOW, np.float32)
    weights[blank, 1] = weights[1, 2] = weights[2, blank] = weights[0, blank] = HIGH
    weights[:, vocab + 1] = HIGH
    silence = np.full((vocab + durations,), LOW, np.float32)
    silence[blank] = silence[vocab + 1] = HIGH
    save(
        f"{folder}/joiner.onnx",
        [h.make_node("Flatten", ["encoder_output"], ["encoded"], axis=1)]
        + gate_nodes("encoded", [1], "bias")
        + [
            h.make_node("Flatten", ["decoder_output"], ["decoded"], axis=1),
            h.make_node("MatMul", ["decoded", "weights"], ["next"]),
            h.make_node("Sub", ["next", "silence"], ["difference"]),
            h.make_node("Mul", ["gate", "difference"], ["switched"]),
            h.make_node("Add", ["switched", "silence"], ["flat"]),
            h.make_node("Unsqueeze", ["flat", "axes"], ["outputs"]),
        ],
        [tensor("encoder_output", T.FLOAT, [None, width, 1]), tensor("decoder_output", T.FLOAT, [None, hidden, 1])],
        [tensor("outputs", T.FLOAT, [None, 1, 1, vocab + durations])],
        [
            const(weights, "weights"),
            const(silence, "silence"),
            const(np.float32(GAIN), "gain"),
            const(np.float32(PARAKEET_BIAS), "bias"),
            const(np.array([1, 2], np.int64), "axes"),
        ],
    )


if __name__ == "__main__":
    kinds = {"parakeet": parakeet, "sensevoice": sensevoice, "paraformer": paraformer}
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit(__doc__)
    kinds[sys.argv[1]](sys.argv[2])
