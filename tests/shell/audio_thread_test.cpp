// The audio thread: its set-up failures (one box, COM left, no module loaded)
// and its three-buffer cycle on the source voice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <xaudio2.h>

#include "audio_thread.h"
#include "null_backend.h"
#include "player.h"
#include "scenario.h"

namespace {

// These lines are the log text of each set-up call when it succeeds, result included. The tests
// compare them as whole strings, so any change to an argument, a result or the logging format
// shows up here.
const char kCoInit[] = "CoInitializeEx(null, 0x0) -> 0x0";
const char kCreate[] = "CoCreateInstance(CLSID_XAudio2, null, 0x1, IID_IXAudio2) -> 0x0 XAudio21";
const char kInitialize[] = "Initialize(XAudio21, 0x0, 0xffffffff) -> 0x0";
const char kMastering[] =
    "CreateMasteringVoice(XAudio21, 0, 0, 0x0, 0, null) -> 0x0 MasteringVoice1";
// The braces hold the wave format: PCM, 2 channels, 44100 Hz, 16 bits. The other two numbers
// follow from these: a frame is 2 * 16 / 8 = 4 bytes, and a second is 44100 * 4 = 176400 bytes.
const char kSource[] =
    "CreateSourceVoice(XAudio21, {1, 2, 44100, 176400, 4, 16, 0}, 0x0, 2, null, null, null) -> "
    "0x0 SourceVoice1";

struct AudioFailureCase {
  const char* name;
  const char* failingCall;
  // The complete log in order, not an excerpt, so an extra call fails the case just as a missing
  // one does.
  std::vector<std::string> expected;
};

// googletest prints the parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const AudioFailureCase& c) { return out << c.name; }

class AudioSetUpFailure : public testing::TestWithParam<AudioFailureCase> {};

// Calls the thread procedure directly, without CreateThread, so its return value becomes the
// child's exit status.
TEST_P(AudioSetUpFailure, ShowsOneBoxLeavesComAndNeverLoadsTheModule) {
  const AudioFailureCase c = GetParam();
  const ScenarioResult r =
      RunScenario([&] { nullbackend::FailCall(c.failingCall, XAUDIO2_E_DEVICE_INVALIDATED); },
                  [] {
                    const DWORD exitCode = AudioThreadProc(nullptr);
                    // The player state changes only in the forked child, so the parent cannot look
                    // at it; the finding travels back as a note.
                    Note(g_PlayerState.samples == nullptr && g_PlayerState.patterns == nullptr
                             ? "module not loaded"
                             : "module loaded");
                    return static_cast<int>(exitCode);
                  });
  // RunScenario fills in status only for a child that exited, so this has to hold before status
  // means anything.
  ASSERT_TRUE(r.exited);
  // A failed set-up still ends the thread procedure with 0; the message box is the only sign of
  // it.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.calls, c.expected);
  EXPECT_EQ(r.notes, std::vector<std::string>{"module not loaded"});
}

// Two steps share this box: creating the engine object and initialising it.
const std::string kEngineBox =
    "MessageBoxA(null, \"Failed to init XAudio2 engine\", \"Error\", 0x0) -> 1";

// Each case repeats the successful lines up to its step, then gives the failing line, whose
// 0x88960004 is XAUDIO2_E_DEVICE_INVALIDATED. The order of clean-up differs by step: when
// Initialize fails the engine is released before the box appears, while for either voice the box
// comes first and the release follows. If CoCreateInstance fails there is no engine to release.
INSTANTIATE_TEST_SUITE_P(
    Steps, AudioSetUpFailure,
    testing::Values(
        AudioFailureCase{
            "CreateEngine",
            "CoCreateInstance",
            {kCoInit, "CoCreateInstance(CLSID_XAudio2, null, 0x1, IID_IXAudio2) -> 0x88960004",
             kEngineBox, "CoUninitialize()"}},
        AudioFailureCase{"InitializeEngine",
                         "Initialize",
                         {kCoInit, kCreate, "Initialize(XAudio21, 0x0, 0xffffffff) -> 0x88960004",
                          "Release(XAudio21) -> 0", kEngineBox, "CoUninitialize()"}},
        AudioFailureCase{"MasteringVoice",
                         "CreateMasteringVoice",
                         {kCoInit, kCreate, kInitialize,
                          "CreateMasteringVoice(XAudio21, 0, 0, 0x0, 0, null) -> 0x88960004",
                          "MessageBoxA(null, \"Failed creating mastering voice\", \"Error\", 0x0) "
                          "-> 1",
                          "Release(XAudio21) -> 0", "CoUninitialize()"}},
        AudioFailureCase{"SourceVoice",
                         "CreateSourceVoice",
                         {kCoInit, kCreate, kInitialize, kMastering,
                          "CreateSourceVoice(XAudio21, {1, 2, 44100, 176400, 4, 16, 0}, 0x0, 2, "
                          "null, null, null) -> 0x88960004",
                          "MessageBoxA(null, \"Xaudio2: CreateSourceVoice\", \"Error\", 0x0) -> 1",
                          "Release(XAudio21) -> 0", "CoUninitialize()"}}),
    [](const testing::TestParamInfo<AudioFailureCase>& info) {
      // The name becomes the last part of the test's name, where googletest accepts only letters,
      // digits and underscores.
      return std::string(info.param.name);
    });

TEST(AudioSetUp, AFailedComInitialisationIsIgnored) {
  const ScenarioResult r = RunScenario(
      [] {
        nullbackend::FailCall("CoInitializeEx", RPC_E_CHANGED_MODE);
        // Ends the child with status 3 at the first Start. A set-up that gave up would return 0,
        // as the failure cases show, so 3 proves that the voice was reached.
        nullbackend::ExitOnCall("Start", 1, 3);
      },
      [] { return static_cast<int>(AudioThreadProc(nullptr)); });
  EXPECT_EQ(r.status, 3) << r.Text();
  EXPECT_EQ(r.Count("MessageBoxA"), 0u);
}

// Fingerprints of the player's first blocks, rendered on their own.
std::vector<std::string> PlayerBlockFingerprints(int blocks) {
  // Runs in a child of its own, so the player begins from its initial state and leaves nothing
  // behind in the test process.
  const ScenarioResult r = RunScenario(
      [] {},
      [blocks] {
        LoadModule();
        StartPlayer();
        int16_t block[kBlockSamples] = {};
        for (int i = 0; i < blocks; ++i) {
          // The same array is refilled for every block, so the fingerprint must be taken before
          // the next pass overwrites it.
          FillAudioBlock(block);
          char text[40];
          std::snprintf(text, sizeof text, "fnv=0x%llx",
                        static_cast<unsigned long long>(nullbackend::Fnv1a(block, kBlockBytes)));
          Note(text);
        }
        return 0;
      });
  return r.notes;
}

// Builds the log line for one submitted buffer. 1920 bytes at 4 bytes a frame are 480 frames,
// about 10.9 ms of sound at 44100 Hz.
std::string Submission(int buffer, const std::string& fingerprint) {
  return "SubmitSourceBuffer(SourceVoice1, {0x40, 1920, data" + std::to_string(buffer) + " " +
         fingerprint + ", 0, 0, 0, 0, 0, null}, null) -> 0x0";
}

// The eighth GetState ends the child with 0, and the expected log holds exactly eight. The body
// adds 100, so a thread procedure that returned by itself could not be mistaken for that exit.
TEST(AudioStream, KeepsThreeBuffersQueuedInACycle) {
  // The simulated voice: each Sleep lets one queued buffer finish.
  const ScenarioResult r =
      RunScenario([] { nullbackend::ExitOnCall("GetState", 8, 0); },
                  [] { return static_cast<int>(AudioThreadProc(nullptr)) + 100; });
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.Text();
  // Five blocks are submitted before the exit. Block n goes into buffer n % 3, so blocks 3 and 4
  // land in buffers 0 and 1.
  const std::vector<std::string> blocks = PlayerBlockFingerprints(5);
  ASSERT_EQ(blocks.size(), 5u);
  const std::vector<std::string> expected = {
      kCoInit, kCreate, kInitialize, kMastering, kSource, "Start(SourceVoice1, 0x0, 0) -> 0x0",
      // Nothing queued yet: buffers 0, 1 and 2 go out without a pause.
      "GetState(SourceVoice1) -> queued=0", Submission(0, blocks[0]),
      "GetState(SourceVoice1) -> queued=1", Submission(1, blocks[1]),
      "GetState(SourceVoice1) -> queued=2", Submission(2, blocks[2]),
      // Three queued: wait 1 ms and look again.
      "GetState(SourceVoice1) -> queued=3", "Sleep(1)",
      // One finished: refill buffer 0, the oldest, with the next block.
      "GetState(SourceVoice1) -> queued=2", Submission(0, blocks[3]),
      "GetState(SourceVoice1) -> queued=3", "Sleep(1)", "GetState(SourceVoice1) -> queued=2",
      Submission(1, blocks[4]), "GetState(SourceVoice1) -> queued=3"};
  EXPECT_EQ(r.calls, expected);
}

TEST(AudioStream, SleepsWhileThreeOrMoreAreQueuedAndSubmitsOnePerPoll) {
  const ScenarioResult r = RunScenario(
      [] {
        // Scripts the queue length for each poll in place of the simulated voice. 3, 4 and 3 must
        // each cause a sleep, and 2, 0 and 1 one submission each; even an empty queue gets a
        // single buffer before the next poll. The seventh poll ends the run.
        for (UINT32 queued : {3u, 4u, 3u, 2u, 0u, 1u, 3u}) nullbackend::QueueBuffersQueued(queued);
        nullbackend::ExitOnCall("GetState", 7, 0);
      },
      [] { return static_cast<int>(AudioThreadProc(nullptr)) + 100; });
  ASSERT_EQ(r.status, 0) << r.Text();
  std::vector<std::string> polls;
  for (const std::string& line : r.Only({"GetState", "Sleep", "SubmitSourceBuffer"})) {
    // Cuts the fingerprint and what follows it, since only the buffer order matters here. Lines
    // without one stay whole, because find then returns npos.
    polls.push_back(line.substr(0, line.find(" fnv=")));
  }
  const std::vector<std::string> expected = {
      "GetState(SourceVoice1) -> queued=3", "Sleep(1)",
      "GetState(SourceVoice1) -> queued=4", "Sleep(1)",
      "GetState(SourceVoice1) -> queued=3", "Sleep(1)",
      "GetState(SourceVoice1) -> queued=2", "SubmitSourceBuffer(SourceVoice1, {0x40, 1920, data0",
      "GetState(SourceVoice1) -> queued=0", "SubmitSourceBuffer(SourceVoice1, {0x40, 1920, data1",
      "GetState(SourceVoice1) -> queued=1", "SubmitSourceBuffer(SourceVoice1, {0x40, 1920, data2",
      "GetState(SourceVoice1) -> queued=3"};
  EXPECT_EQ(polls, expected);
}

}  // namespace
