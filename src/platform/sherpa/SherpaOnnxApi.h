#pragma once

// Our own declarations of the parts of sherpa-onnx's C interface that we call, for the library version
// named below and no other: the library ships no header, and a struct laid out for another version
// would be read wrongly, so the loader refuses any other version. Field order follows the library's
// published bindings of that version; every struct is zero-filled before use, so a field we do not
// name is empty or 0, which the library reads as "not used".

#include <cstdint>

namespace sherpa {

inline constexpr const char* kPinnedVersion = "1.13.8";
// The rate of the samples every model of ours takes.
inline constexpr int kSampleRate = 16000;

extern "C" {

struct SileroVadModelConfig
{
    const char* model;
    float threshold;
    float minSilenceDuration;
    float minSpeechDuration;
    int32_t windowSize;
    float maxSpeechDuration;
};

// The TEN VAD model's settings, the same shape as Silero's; unused here.
using TenVadModelConfig = SileroVadModelConfig;

struct VadModelConfig
{
    SileroVadModelConfig sileroVad;
    int32_t sampleRate;
    int32_t numThreads;
    const char* provider;
    int32_t debug;
    TenVadModelConfig tenVad;
};

struct SpeechSegment
{
    int32_t start;
    float* samples;
    int32_t n;
};

struct FeatureConfig
{
    int32_t sampleRate;
    int32_t featureDim;
};

struct OfflineTransducerModelConfig
{
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct OneModelConfig
{
    const char* model;
};

struct OfflineWhisperModelConfig
{
    const char* encoder;
    const char* decoder;
    const char* language;
    const char* task;
    int32_t tailPaddings;
    int32_t enableTokenTimestamps;
    int32_t enableSegmentTimestamps;
};

struct OfflineSenseVoiceModelConfig
{
    const char* model;
    const char* language;
    int32_t useItn;
};

struct OfflineMoonshineModelConfig
{
    const char* preprocessor;
    const char* encoder;
    const char* uncachedDecoder;
    const char* cachedDecoder;
    const char* mergedDecoder;
};

struct OfflineFireRedAsrModelConfig
{
    const char* encoder;
    const char* decoder;
};

struct OfflineCanaryModelConfig
{
    const char* encoder;
    const char* decoder;
    const char* srcLang;
    const char* tgtLang;
    int32_t usePnc;
};

struct OfflineFunAsrNanoModelConfig
{
    const char* encoderAdaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* systemPrompt;
    const char* userPrompt;
    int32_t maxNewTokens;
    float temperature;
    float topP;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};

struct OfflineQwen3AsrModelConfig
{
    const char* convFrontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t maxTotalLen;
    int32_t maxNewTokens;
    float temperature;
    float topP;
    int32_t seed;
    const char* hotwords;
};

struct OfflineCohereTranscribeModelConfig
{
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t usePunct;
    int32_t useItn;
};

struct OfflineModelConfig
{
    OfflineTransducerModelConfig transducer;
    OneModelConfig paraformer;
    OneModelConfig nemoCtc;
    OfflineWhisperModelConfig whisper;
    OneModelConfig tdnn;
    const char* tokens;
    int32_t numThreads;
    int32_t debug;
    const char* provider;
    const char* modelType;
    const char* modelingUnit;
    const char* bpeVocab;
    const char* teleSpeechCtc;
    OfflineSenseVoiceModelConfig senseVoice;
    OfflineMoonshineModelConfig moonshine;
    OfflineFireRedAsrModelConfig fireRedAsr;
    OneModelConfig dolphin;
    OneModelConfig zipformerCtc;
    OfflineCanaryModelConfig canary;
    OneModelConfig wenetCtc;
    OneModelConfig omnilingual;
    OneModelConfig medAsr;
    OfflineFunAsrNanoModelConfig funAsrNano;
    OneModelConfig fireRedAsrCtc;
    OfflineQwen3AsrModelConfig qwen3Asr;
    OfflineCohereTranscribeModelConfig cohereTranscribe;
};

struct OfflineLMConfig
{
    const char* model;
    float scale;
};

struct HomophoneReplacerConfig
{
    const char* dictDir;
    const char* lexicon;
    const char* ruleFsts;
};

struct OfflineRecognizerConfig
{
    FeatureConfig featConfig;
    OfflineModelConfig modelConfig;
    OfflineLMConfig lmConfig;
    const char* decodingMethod;
    int32_t maxActivePaths;
    const char* hotwordsFile;
    float hotwordsScore;
    const char* ruleFsts;
    const char* ruleFars;
    float blankPenalty;
    HomophoneReplacerConfig hr;
};

// Opaque handles.
struct VoiceActivityDetector;
struct OfflineRecognizer;
struct OfflineStream;

} // extern "C"

// The functions we call, as the library exports them (each named "SherpaOnnx" + the member's name).
struct Api
{
    const char* (*GetVersionStr)();

    const VoiceActivityDetector* (*CreateVoiceActivityDetector)(const VadModelConfig*, float bufferSizeInSeconds);
    void (*DestroyVoiceActivityDetector)(const VoiceActivityDetector*);
    void (*VoiceActivityDetectorAcceptWaveform)(const VoiceActivityDetector*, const float* samples, int32_t n);
    int32_t (*VoiceActivityDetectorEmpty)(const VoiceActivityDetector*);
    void (*VoiceActivityDetectorPop)(const VoiceActivityDetector*);
    const SpeechSegment* (*VoiceActivityDetectorFront)(const VoiceActivityDetector*);
    void (*DestroySpeechSegment)(const SpeechSegment*);
    void (*VoiceActivityDetectorReset)(const VoiceActivityDetector*);
    void (*VoiceActivityDetectorFlush)(const VoiceActivityDetector*);

    const OfflineRecognizer* (*CreateOfflineRecognizer)(const OfflineRecognizerConfig*);
    void (*DestroyOfflineRecognizer)(const OfflineRecognizer*);
    const OfflineStream* (*CreateOfflineStream)(const OfflineRecognizer*);
    void (*DestroyOfflineStream)(const OfflineStream*);
    void (*AcceptWaveformOffline)(const OfflineStream*, int32_t sampleRate, const float* samples, int32_t n);
    void (*DecodeOfflineStream)(const OfflineRecognizer*, const OfflineStream*);
    const char* (*GetOfflineStreamResultAsJson)(const OfflineStream*);
    void (*DestroyOfflineStreamResultJson)(const char*);
};

} // namespace sherpa
