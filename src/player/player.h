// The module player: records, process-wide state and operations.
//
// One thread owns everything here: LoadModule (or LoadModuleImage), then
// StartPlayer, then FillAudioBlock for every block of kBlockFrames stereo
// frames. Nothing is locked and, once a module is loaded, nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tables.h"

// The player's output: kOutputRate frames a second, each a left then a right
// signed 16-bit sample, made kBlockFrames frames at a time by FillAudioBlock.
// Everything that plays, stores or times that output (the audio thread, the
// tools, the tests) takes the rate and the block size from here.
constexpr int32_t kOutputRate = 44100;
constexpr int32_t kBlockFrames = 480;
// One block: its samples, interleaved, and its bytes (FillAudioBlock's result).
constexpr int32_t kBlockSamples = kBlockFrames * 2;
constexpr int32_t kBlockBytes = kBlockSamples * static_cast<int32_t>(sizeof(int16_t));

// One decoded pattern cell.
struct ModuleNote {
  int32_t sampleNumber;  // 0 = no sample in this cell
  int32_t fineNote;      // -1 for no period, else FineNoteTable[period]; negative = no note
  int32_t effect;        // 0..15
  int32_t parameter;     // 0..255
};

struct PatternRow {
  int32_t channelCount;
  ModuleNote* notes;  // channelCount cells, channel 0 first
};

struct Pattern {
  int32_t rowCount;  // always 64
  PatternRow* rows;
};

// One sample slot; slot 0 stands for "no sample" and is never filled.
struct ModuleSample {
  char name[23];
  int32_t length;      // bytes
  int32_t fineTune;    // -8..7; E5y overwrites it while playing
  int32_t volume;      // default volume, 0..64
  int32_t loopStart;   // bytes
  int32_t loopLength;  // bytes
  int32_t loopEnd;     // min(loopStart + loopLength, length)
  int32_t dataLength;  // bytes copied into data; equals length
  unsigned char* data;  // the sample's length bytes, then one guard byte (and 15 zero bytes of padding)
};

struct ChannelState {
  int32_t sampleNumber;
  int32_t position;  // fixed point, 10 fraction bits: 1024 = one sample byte
  int32_t fineNote;
  int32_t period;
  float frequency;  // sample bytes per second
  int32_t volume;
  int32_t mixVolume;
  int32_t portaTarget;
  int32_t portaSpeed;
  int32_t vibratoSpeed;
  int32_t vibratoDepth;
  int32_t tremoloSpeed;
  int32_t tremoloDepth;
  int32_t wavePosition;
  int32_t waveSecondHalf;
};

struct PlayerState {
  int32_t playing;
  int32_t blockFrames;
  int32_t initialTempo;
  int32_t channelCount;
  ChannelState* channels;
  char title[21];
  int32_t sampleSlotCount;
  ModuleSample* samples;
  int32_t songLength;
  int32_t orders[128];
  int32_t patternCount;
  Pattern* patterns;
  int32_t orderPosition;
  int32_t row;
  int32_t tick;
  int32_t speed;
  int32_t tempo;
  int32_t framesLeftInTick;
  PatternRow* currentRow;
};

// The one player of the process.
extern PlayerState g_PlayerState;

// Mono mix buffers; a block uses entries 0..blockFrames-1.
extern int16_t g_MixLeft[1024];
extern int16_t g_MixRight[1024];

// Called by RenderBlock after each tick boundary has been handled, with the
// index within the block of the first frame of that tick. Null (the default)
// calls nothing; brimora-modplay uses it to write its timeline.
extern void (*g_TickBoundaryHook)(int32_t frameInBlock);

// ---- Loader -----------------------------------------------------------------

// Loads the module image that the program carries. The image is trusted.
void LoadModule();

// Loads an image as it stands, trusting its counts and lengths (reads past
// `size` see zero bytes, so nothing outside the image is touched).
void LoadModuleFromImage(const unsigned char* image, size_t size);

// Loads an image from outside the program. It is checked first; see loader.cpp
// for what is rejected and what is repaired. Returns false with a message in
// *message when the image is rejected (the previous module stays loaded);
// returns true otherwise, with *message listing any repairs ("" if none).
bool LoadModuleImage(const unsigned char* image, size_t size, std::string* message);

// Frees everything the last load allocated and clears g_PlayerState. The
// program never calls it (its module lives until the process ends); the tools,
// tests and the fuzzer do before loading another image.
void ReleaseModule();

// ---- Sequencer ----------------------------------------------------------------

// Bound of the periods that E1y, E2y and 2xx push ever further, which would
// otherwise overflow a 32-bit integer after days of sliding. Beyond +-2^24 the
// mixer's step is 0 anyway (silence), so the bound changes no output.
constexpr int32_t kPeriodLimit = 1 << 24;

bool StartPlayer();
bool RenderBlock();
// Moves the song on by one block exactly as RenderBlock does (every tick
// boundary, row and effect, the hook included) without mixing: the mix
// buffers and the channels' positions stay as they are. The tools use it to
// find where a song ends without rendering it.
void AdvanceBlockUnmixed();
void ProcessRow();
void AddChannelVolume(int32_t channelIndex, int32_t delta);

// ---- Tick effects -------------------------------------------------------------
void ProcessTickEffects();
void TonePortamentoStep(int32_t channelIndex);
void VibratoStep(int32_t channelIndex);
void TremoloStep(int32_t channelIndex);

// ---- Mixer --------------------------------------------------------------------
// The code that mixes: kFastest takes the vector runs where the build and the
// processor have them; kPlain takes the plain loops alone, as a build without
// them does. Both give the same samples to the bit. Returns the path set
// before; call it only while nothing mixes.
enum class MixerPath { kFastest, kPlain };
MixerPath SetMixerPath(MixerPath path);
void MixChannels(int16_t* left, int16_t* right, int32_t frameCount);
// Writes blockFrames interleaved stereo frames (left first) and returns the
// byte count, or returns 0 and touches nothing while the player is stopped.
int32_t FillAudioBlock(int16_t* out);
// The cross-mix of FillAudioBlock: frame i of out gets
// left (L + R / 2) / 1.5 and right (R + L / 2) / 1.5, truncated toward zero.
void CrossMixFrames(const int16_t* left, const int16_t* right, int32_t frames, int16_t* out);

// Frequency rule: sets ch.frequency = kPeriodClock / period when period > 0.
// A period of 0 or below has no playback rate; the channel keeps the
// frequency it had (the rule row processing follows, applied everywhere).
void ApplyFrequencyRule(ChannelState& channel, int32_t period);
